#!/usr/bin/env python3
"""The installer's check of its archive against the record its build left of
it (length and CRC-32, engine/payload_record.h), against the install it
comes before: the engine natively (bench/engine_run, timed inside the
process) on two installers built for Windows at bench time, each in its own
build folder:

  real   the speed corpus of tests/e2e/bench_extract.py: the MinGW C++
         runtime DLL, a MinGW static library and two licence texts from
         installed Debian packages (22.4 MB in 4 -lh5- members);
  big    tests/e2e/big_installer.py's payload with a large member of 128 MB
         (text-like lines with a tenth of random bytes; fixed seed).

In each round three runs, in turn (the order rotating every round), each
into a fresh folder on /dev/shm removed after it:

  install   engine_run ARCHIVE DIR: Begin, as before the check
  verified  engine_run --verified: BeginVerified, the installer's run (the
            check, then the same install)
  check     engine_run --check: the check alone, nothing written

Figures: for each, the median of the milliseconds engine_run measures
inside (wall) and of the process's CPU time (user and system, as the
system accounts it: on a loaded machine it moves less than the wall time);
the check's cost as ratios of the medians, verified / install - 1 and
check / install, and the median of each round's own verified / install,
which holds when the machine's speed drifts between rounds. The load average before and after. The verified run's
files are compared with the install's.

usage: bench/payload_check_bench.py [--rounds N] [--installers real,big]
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
SHM = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
NATIVE = os.path.join(ROOT, "build", "native")
ENGINE_RUN = os.path.join(NATIVE, "bench", "engine_run", "engine_run")
BIG_MB = 128


def build_native():
    quiet = {"stdout": sys.stderr, "stdin": subprocess.DEVNULL, "cwd": ROOT}
    if not os.path.exists(os.path.join(NATIVE, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", "native"], check=True, **quiet)
    subprocess.run(["cmake", "--build", "--preset", "native", "--target", "engine_run",
                    "lzhpack"], check=True, **quiet)


def real_installer():
    import bench_extract   # its payload and its build of an installer
    payload = os.path.join(ROOT, "build", "bench-installer-payload")
    bench_extract.make_payload(payload)
    return bench_extract.build_installer(ROOT, os.path.join(ROOT, "build", "bench-installer"),
                                         payload)


def big_installer():
    import big_installer as big
    return big.build(os.path.join(ROOT, "build", "bench-big%d" % BIG_MB), BIG_MB)


def run(option, exe):
    """The run's wall and CPU milliseconds, and its output folder."""
    out = tempfile.mkdtemp(prefix="payload-check-", dir=SHM)
    args = [ENGINE_RUN] + ([option] if option else []) + [exe, out + "/"]
    child = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    line = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.stdout.close()
    if status != 0:
        sys.exit("%s failed: %s" % (" ".join(args), status))
    return float(line.split()[0]), (usage.ru_utime + usage.ru_stime) * 1000, out


def same_files(a, b):
    names = sorted(os.listdir(a))
    return names == sorted(os.listdir(b)) and all(
        filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False) for n in names)


def load():
    return open("/proc/loadavg").read().split()[0]


OPTIONS = {"install": None, "verified": "--verified", "check": "--check"}


def bench(name, exe, rounds):
    wall = {k: [] for k in OPTIONS}
    cpu = {k: [] for k in OPTIONS}
    size = os.path.getsize(exe)
    order = list(OPTIONS)
    for r in range(rounds):
        folders = {}
        for k in order[r % 3:] + order[:r % 3]:
            ms, cpu_ms, folders[k] = run(OPTIONS[k], exe)
            wall[k].append(ms)
            cpu[k].append(cpu_ms)
        if r == 0 and not same_files(folders["install"], folders["verified"]):
            sys.exit("%s: the verified run's files differ from the install's" % name)
        for folder in folders.values():
            shutil.rmtree(folder)
    print("%s (%.1f MB installer), %d rounds, medians:" % (name, size / 1e6, rounds))
    for label, times in (("wall", wall), ("CPU", cpu)):
        m = {k: statistics.median(v) for k, v in times.items()}
        paired = statistics.median(v / i for v, i in zip(times["verified"], times["install"]))
        print("  %-4s install %7.1f ms, verified %7.1f ms, check %6.1f ms: verified / install"
              " - 1 = %+.1f %% (by round %+.1f %%), check / install = %.1f %%"
              % (label, m["install"], m["verified"], m["check"],
                 100 * (m["verified"] / m["install"] - 1), 100 * (paired - 1),
                 100 * m["check"] / m["install"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--installers", default="real,big")
    args = parser.parse_args()
    build_native()
    makers = {"real": real_installer, "big": big_installer}
    chosen = [(name, makers[name]()) for name in args.installers.split(",")]
    print("load average before: %s" % load())
    for name, exe in chosen:
        bench(name, exe, args.rounds)
    print("load average after: %s" % load())


if __name__ == "__main__":
    main()
