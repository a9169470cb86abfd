"""The builds the end-to-end scripts and the benchmarks need, made one way:
a preset's build folder brought up to date, or an installer for Windows in a
build folder of its own, configured with its own cache options (a payload,
a signing key, a host lzhpack) and possibly from another source tree.
CMake's output goes to standard error, so that a script's standard output
stays its own.
"""
import os
import shutil
import subprocess
import sys

SRC = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
QUIET = {"stdout": sys.stderr, "stdin": subprocess.DEVNULL}


def preset(name, targets):
    """build/NAME configured from its preset if it is not yet, then the
    targets built."""
    if not os.path.exists(os.path.join(SRC, "build", name, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", name], check=True, cwd=SRC, **QUIET)
    subprocess.run(["cmake", "--build", "--preset", name, "--target"] + list(targets),
                   check=True, cwd=SRC, **QUIET)


def configured_from(build_dir):
    """The source tree build_dir was configured from, None if it was not."""
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    return None


def windows_installer(build_dir, options, target="QuorvalinexSetup", tree=SRC):
    """The installer built for Windows from tree in build_dir, configured
    once with the cache options {NAME: value}; a folder configured from
    another tree is made anew. Returns the executable's path."""
    source = configured_from(build_dir)
    if source is not None and os.path.realpath(source) != os.path.realpath(tree):
        shutil.rmtree(build_dir)
        source = None
    if source is None:
        subprocess.run(["cmake", "-S", tree, "-B", build_dir, "-G", "Ninja",
                        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(tree, "cmake", "mingw-i686.cmake"),
                        "-DCMAKE_BUILD_TYPE=MinSizeRel"] +
                       ["-D%s=%s" % item for item in sorted(options.items())],
                       check=True, **QUIET)
    subprocess.run(["cmake", "--build", build_dir, "--target", target, "-j", "2"],
                   check=True, **QUIET)
    return os.path.join(build_dir, "installer", "QuorvalinexSetup.exe")
