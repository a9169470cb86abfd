#!/usr/bin/env python3
"""The installer signed as a vendor signs it: a Windows build folder of its
own, configured with QUORVALINEX_SIGN_CERT and QUORVALINEX_SIGN_KEY, and a
throw-away self-signed code-signing certificate made here by openssl.

usage: signed_installer.py build DIR     certificate, configure, build
       signed_installer.py check DIR     osslsigncode verifies the signature;
                                         lzhx lists and extracts the members;
                                         the signature is all that was added
       signed_installer.py install DIR   the signed installer installs under
                                         Wine (exit 77: not built)

DIR is the fixture's folder. The check also compares the build's unsigned
file with the Windows build's (QUORVALINEX_WINDOWS_BUILD_DIR): two builds of
the same sources, in two folders at two times, must give the same bytes.
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile

import builds
import lzh_layout
import runner
import scenarios
import steps
import wine_env

MEMBERS = 15
DESCRIPTION = "Quorvalinex 1.22 Setup"


def paths(root):
    build = os.path.join(root, "build", "installer")
    return {
        "cert": os.path.join(root, "cert.pem"),
        "key": os.path.join(root, "key.pem"),
        "build": os.path.join(root, "build"),
        "signed": os.path.join(build, "QuorvalinexSetup.exe"),
        "unsigned": os.path.join(build, "unsigned", "QuorvalinexSetup.exe"),
    }


def run(args, **kw):
    return subprocess.run(args, stdin=subprocess.DEVNULL, check=True, **kw)


def build(root):
    p = paths(root)
    os.makedirs(root, exist_ok=True)
    # A fresh certificate every run: nothing about it may matter.
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
         "-keyout", p["key"], "-out", p["cert"], "-subj", "/CN=Quorvalinex test signer",
         "-addext", "extendedKeyUsage=codeSigning"], stdout=sys.stderr, stderr=sys.stderr)
    builds.windows_installer(p["build"], {"QUORVALINEX_SIGN_CERT": p["cert"],
                                          "QUORVALINEX_SIGN_KEY": p["key"]},
                             target="QuorvalinexSetup_signed")
    print(p["signed"])


def lzhx(*args):
    return run([steps.lzhx()] + list(args), stdout=subprocess.PIPE).stdout.decode(
        "utf-8", "replace")


def check(root):
    p = paths(root)
    report = run(["osslsigncode", "verify", "-CAfile", p["cert"], "-in", p["signed"]],
                 stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
    for needed in (r"Signature verification: ok", r"Message digest algorithm\s*:\s*SHA256",
                   r"Text description\s*:\s*" + DESCRIPTION):
        runner.check("osslsigncode verify says " + needed,
                        re.search(needed, report) is not None, True)

    # The members are listed and extracted from the signed file as from the
    # unsigned one.
    names = sorted(m.name for m in lzh_layout.members(p["signed"]))
    runner.check("members", len(names), MEMBERS)
    listing = lzhx("l", p["signed"])
    runner.check("members listed", [n for n in names if n not in listing], [])
    work = tempfile.mkdtemp(prefix="signed-", dir=root)
    try:
        for name in ("signed", "unsigned"):
            os.makedirs(os.path.join(work, name))
            run([steps.lzhx(), "x", p[name], os.path.join(work, name)],
                stdout=subprocess.DEVNULL)
        runner.check("members extracted", sorted(os.listdir(os.path.join(work, "signed"))),
                        names)
        same, differ, errors = filecmp.cmpfiles(os.path.join(work, "signed"),
                                                os.path.join(work, "unsigned"), names,
                                                shallow=False)
        runner.check("members that differ", differ + errors, [])

        # Signing adds the signature and nothing else: taking it away again
        # gives the linked file back.
        stripped = os.path.join(work, "stripped.exe")
        run(["osslsigncode", "remove-signature", "-in", p["signed"], "-out", stripped],
            stdout=subprocess.DEVNULL)
        runner.check("unsigned again", filecmp.cmp(stripped, p["unsigned"], shallow=False),
                        True)
    finally:
        shutil.rmtree(work)

    other = os.path.join(wine_env.windows_build_dir(), "installer", "QuorvalinexSetup.exe")
    runner.check("same bytes as " + other,
                    filecmp.cmp(p["unsigned"], other, shallow=False), True)
    print("signed installer: ok")


def install(root):
    signed = paths(root)["signed"]
    os.environ["QUORVALINEX_SETUP_EXE"] = signed
    return runner.run("signed_install", scenarios.install_default, needed=[signed])


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("build", "check", "install"):
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "build":
        build(root)
    elif sys.argv[1] == "check":
        check(root)
    else:
        sys.exit(install(root))
