#!/usr/bin/env python3
"""Extraction speed: `lzhx x` against `bsdtar -xf`, `7z x` and `lhasa x` on
the same -lh5- archives (level-2 headers, packed by `jlha a2q`), made at
bench time from

  real       binaries and texts of installed Debian packages: the MinGW
             runtime's C++ DLL (21.5 MB), a 1.9 MB static library and three
             licence texts;
  generated  MB megabytes of mixed data (bench/extract_gen.py: half text,
             a quarter records, a quarter random bytes; fixed seed).

The tools take turns (the order rotates every round) and each run extracts
into a fresh folder on /dev/shm, removed after it; only the extracting
process is timed. For every tool: the median wall and CPU (user + system)
time, MB/s of output, peak RSS, and the median of the per-round ratios of
its wall and CPU time to bsdtar's. Every tool's output is compared with the
inputs once. The row `floor` is bench/extract_floor.cpp: the archive read
in 16 KB pieces, the members' sizes CRC'd and written in 64 KB chunks,
nothing decoded (its files have the right sizes, not the right bytes): the
least any extractor does, so that the table shows how far from that limit
lzhx is. With valgrind installed, lzhx's instructions per output byte
(callgrind) are printed too.

usage: bench/extract_bench.py [--runs N] [--mb MB] [--corpus real|generated|both]
  LZHX=path   the lzhx to time (default build/native/tools/lzhx/lzhx)
  FLOOR=path  the extract_floor to time (default build/native/bench/extract_floor)
"""
import argparse
import filecmp
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FLOOR = os.environ.get("FLOOR") or os.path.join(ROOT, "build", "native", "bench", "extract_floor")
SHM = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()

# Real binaries: the first of each list that is installed.
REAL_FILES = [
    ["/usr/lib/gcc/i686-w64-mingw32/12-posix/libstdc++-6.dll",
     "/usr/lib/gcc/i686-w64-mingw32/12-win32/libstdc++-6.dll"],
    ["/usr/i686-w64-mingw32/lib/libmingwex.a"],
    ["/usr/share/common-licenses/GPL-3"],
    ["/usr/share/common-licenses/Apache-2.0"],
    ["/usr/share/common-licenses/LGPL-2.1"],
]


def real_corpus(folder):
    os.makedirs(folder)
    for choices in REAL_FILES:
        found = next((p for p in choices if os.path.exists(p)), None)
        if found is None:
            sys.exit("missing: %s (scripts/install-deps.sh installs it)" % choices[0])
        shutil.copy(found, folder)


def generated_corpus(folder, mb):
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "extract_gen.py"), folder,
                    str(mb)], check=True)


def pack(folder, archive):
    names = sorted(os.listdir(folder))
    subprocess.run(["jlha", "a2q", archive] + names, cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))


def command(tool, lzhx, archive, out):
    return {
        "lzhx": [lzhx, "x", archive, out],
        "floor": [FLOOR, archive, out],
        "bsdtar": ["bsdtar", "-xf", archive, "-C", out],
        "7z": ["7z", "x", "-y", "-o" + out, archive],
        "lhasa": ["lhasa", "xq", archive],
    }[tool]


def run_once(tool, lzhx, archive, inputs=None):
    """Wall s, CPU s and peak RSS KB of one extraction into a fresh folder;
    with inputs, the output is compared with them."""
    out = tempfile.mkdtemp(prefix="extract-", dir=SHM)
    try:
        cmd = ["/usr/bin/time", "-f", "%U %S %M"] + command(tool, lzhx, archive, out)
        start = time.perf_counter()
        p = subprocess.run(cmd, cwd=out, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True)
        wall = time.perf_counter() - start
        if p.returncode != 0:
            sys.exit("%s failed: %s" % (tool, p.stderr[-500:]))
        user, system, kb = p.stderr.strip().splitlines()[-1].split()
        if inputs:
            # lhasa gives names in capitals (as from MS-DOS) in lower case.
            produced = {n.lower(): n for n in os.listdir(out)}
            for name in os.listdir(inputs):
                got = os.path.join(out, produced.get(name.lower(), name))
                want = os.path.join(inputs, name)
                same = os.path.exists(got) and (
                    os.path.getsize(got) == os.path.getsize(want) if tool == "floor"
                    else filecmp.cmp(want, got, shallow=False))
                if not same:
                    sys.exit("%s: wrong output for %s" % (tool, name))
        return wall, float(user) + float(system), int(kb)
    finally:
        shutil.rmtree(out)


def instructions_per_byte(lzhx, archive, output_bytes):
    if shutil.which("valgrind") is None:
        return None
    out = tempfile.mkdtemp(prefix="extract-", dir=SHM)
    try:
        p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                            lzhx, "x", archive, out], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        m = re.search(r"refs:\s+([\d,]+)", p.stderr)
        return int(m.group(1).replace(",", "")) / output_bytes if m else None
    finally:
        shutil.rmtree(out)


def bench(name, inputs, archive, lzhx, runs):
    tools = ["lzhx", "bsdtar", "7z", "lhasa", "floor"]
    output_bytes = sum(os.path.getsize(os.path.join(inputs, f)) for f in os.listdir(inputs))
    for tool in tools:
        run_once(tool, lzhx, archive, inputs)  # checks the output, warms the caches
    times = {t: [] for t in tools}
    load_before = open("/proc/loadavg").read().split()[0]
    for r in range(runs):
        order = tools[r % len(tools):] + tools[:r % len(tools)]
        for tool in order:
            times[tool].append(run_once(tool, lzhx, archive))
    mb = output_bytes / 1048576
    print("\n%s: %d bytes of output from an archive of %d bytes, %d runs each, load %s before,"
          " %s after" % (name, output_bytes, os.path.getsize(archive), runs, load_before,
                         open("/proc/loadavg").read().split()[0]))
    print("%-7s %8s %8s %8s %8s %9s %12s %11s" % ("tool", "wall s", "MB/s", "cpu s", "MB/s",
                                                  "peak KB", "wall/bsdtar", "cpu/bsdtar"))
    for tool in tools:
        wall = statistics.median(t[0] for t in times[tool])
        cpu = statistics.median(t[1] for t in times[tool])
        peak = max(t[2] for t in times[tool])
        wall_ratio = statistics.median(a[0] / b[0] for a, b in zip(times[tool], times["bsdtar"]))
        cpu_ratio = statistics.median(a[1] / max(b[1], 0.001)
                                      for a, b in zip(times[tool], times["bsdtar"]))
        print("%-7s %8.3f %8.1f %8.3f %8.1f %9d %12.2f %11.2f"
              % (tool, wall, mb / wall, cpu, mb / max(cpu, 0.001), peak, wall_ratio, cpu_ratio))
    ipb = instructions_per_byte(lzhx, archive, output_bytes)
    if ipb is not None:
        print("lzhx: %.1f instructions per output byte" % ipb)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--mb", type=int, default=64, help="size of the generated corpus")
    parser.add_argument("--corpus", choices=["real", "generated", "both"], default="both")
    args = parser.parse_args()
    lzhx = os.environ.get("LZHX") or os.path.join(ROOT, "build", "native", "tools", "lzhx", "lzhx")
    for tool in ("jlha", "lhasa", "7z", "bsdtar", "/usr/bin/time", lzhx, FLOOR):
        if shutil.which(tool) is None:
            sys.exit("missing: %s (scripts/install-deps.sh; cmake --build --preset native)" % tool)
    work = tempfile.mkdtemp(prefix="extract-bench-", dir=SHM)
    try:
        corpora = ["real", "generated"] if args.corpus == "both" else [args.corpus]
        for name in corpora:
            inputs = os.path.join(work, name)
            if name == "real":
                real_corpus(inputs)
            else:
                generated_corpus(inputs, args.mb)
            archive = os.path.join(work, name + ".lzh")
            pack(inputs, archive)
            bench(name, inputs, archive, lzhx, args.runs)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
