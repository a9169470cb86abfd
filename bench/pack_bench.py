#!/usr/bin/env python3
"""Packing benchmark: each lzhpack level against `jlha ao52q` (-lh5-, level-2
headers), side by side in one run, on two corpora made at bench time by
pack_gen.py: real binaries from installed Debian packages (--real) and the
generated mix.

Every round runs each level and then jlha, alternately, on the same files
on tmpfs; a row gives the median wall and CPU seconds and the median of the
paired wall-time ratios, with the targets: -1 at most 0.2x jlha's wall time
at no more than its size, the default at most 0.45x at 0.975x its size,
--best 0.965x its size at no more than 2x its wall time. Every lzhpack
archive is extracted with lzhx (and lhasa and 7z when installed) and
compared with the corpus. The load average is printed before and after:
figures taken above 1.5 are not valid.

With --runs it times instead two single files, each level against jlha and
against reading the file (cat): 256 MB of zeros, where packing should cost
little more than reading, and the real corpus's DLL, a real executable.

usage: pack_bench.py BUILD_DIR [ROUNDS] [MB]
       pack_bench.py --runs BUILD_DIR [ROUNDS]
  BUILD_DIR  a native build holding tools/lzhpack/lzhpack and tools/lzhx/lzhx
  ROUNDS     runs of each program (default 5)
  MB         size of the generated corpus in megabytes (default 32)
"""
import filecmp
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LEVELS = [
    # label, options, (largest wall ratio, largest size ratio) to meet
    ("-1", ["-1"], (0.20, 1.000)),
    ("default", [], (0.45, 0.975)),
    ("--best", ["--best"], (2.00, 0.965)),
]
JLHA = "jlha ao52q"


def timed(command, cwd=None):
    """Wall seconds and CPU seconds (user + system) of one child run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def check_archive(archive, corpus, names, lzhx, work):
    """Extracts with every reader at hand; exits on any difference."""
    readers = [("lzhx", lambda out: [lzhx, "x", archive, out], None)]
    if shutil.which("lhasa"):
        readers.append(("lhasa", lambda out: ["lhasa", "xq", archive], "cwd"))
    if shutil.which("7z"):
        readers.append(("7z", lambda out: ["7z", "x", "-y", "-o" + out, archive], None))
    for label, command, in_folder in readers:
        out = os.path.join(work, "check-" + label)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        subprocess.run(command(out), cwd=out if in_folder else None, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for n in names:
            if not filecmp.cmp(os.path.join(corpus, n), os.path.join(out, n), shallow=False):
                sys.exit("%s: %s extracts %s differently" % (archive, label, n))
        shutil.rmtree(out)
    return [label for label, _, _ in readers]


def bench(title, corpus, lzhpack, lzhx, rounds, work):
    names = sorted(os.listdir(corpus))
    total = sum(os.path.getsize(os.path.join(corpus, n)) for n in names)
    theirs = os.path.join(work, "jlha.lzh")
    ours = {label: os.path.join(work, "lzhpack%s.lzh" % label) for label, _, _ in LEVELS}
    walls = {label: [] for label, _, _ in LEVELS}
    cpus = {label: [] for label, _, _ in LEVELS}
    ratios = {label: [] for label, _, _ in LEVELS}
    jlha_walls, jlha_cpus = [], []
    for _ in range(rounds):
        for label, options, _ in LEVELS:
            # lzhpack then jlha, in turn, so that a change of load meets both.
            wall, cpu = timed([lzhpack, "--time=0"] + options + [ours[label]] + names, corpus)
            walls[label].append(wall)
            cpus[label].append(cpu)
            if os.path.exists(theirs):
                os.remove(theirs)  # jlha would add to an old archive
            jwall, jcpu = timed(JLHA.split() + [theirs] + names, corpus)
            jlha_walls.append(jwall)
            jlha_cpus.append(jcpu)
            ratios[label].append(wall / jwall)
    readers = []
    for label, _, _ in LEVELS:
        readers = check_archive(ours[label], corpus, names, lzhx, work)
    size_j = os.path.getsize(theirs)

    print("\n%s: %d files, %d bytes; medians of %d rounds" % (title, len(names), total, rounds))
    print("| packer | archive bytes | size vs jlha | wall s | cpu s | wall vs jlha | target "
          "(wall, size) | met |")
    print("|---|---|---|---|---|---|---|---|")
    print("| %s | %s | 1 | %.2f | %.2f | 1 | | |" % (
        JLHA, format(size_j, ","), statistics.median(jlha_walls),
        statistics.median(jlha_cpus)))
    for label, _, (max_wall, max_size) in LEVELS:
        size = os.path.getsize(ours[label])
        ratio = statistics.median(ratios[label])
        met = ratio <= max_wall and size <= max_size * size_j
        print("| lzhpack %s | %s | %.4f | %.2f | %.2f | %.3f | <= %.2fx, <= %.3fx | %s |" % (
            label, format(size, ","), size / size_j, statistics.median(walls[label]),
            statistics.median(cpus[label]), ratio, max_wall, max_size, "yes" if met else "NO"))
    print("every lzhpack archive extracts identically with: " + ", ".join(readers))


def bench_one_file(path, lzhpack, lzhx, rounds, work):
    """Each level, jlha and cat in turn on one file: sizes, median walls and
    the medians of the paired ratios to jlha and to cat."""
    folder, name = os.path.split(path)
    commands = [("lzhpack " + label, [lzhpack, "--time=0"] + options +
                 [os.path.join(work, "lzhpack%s.lzh" % label), name])
                for label, options, _ in LEVELS]
    theirs = os.path.join(work, "jlha.lzh")
    commands.append((JLHA, JLHA.split() + [theirs, name]))
    walls = {label: [] for label, _ in commands}
    reads = []
    for _ in range(rounds):
        for label, command in commands:
            if label == JLHA and os.path.exists(theirs):
                os.remove(theirs)  # jlha would add to an old archive
            walls[label].append(timed(command, folder)[0])
        reads.append(timed(["cat", path], folder)[0])
    for label, _, _ in LEVELS:
        check_archive(os.path.join(work, "lzhpack%s.lzh" % label), folder, [name], lzhx, work)
    print("\n%s: %d bytes; medians of %d rounds, cat %.3f s" % (
        name, os.path.getsize(path), rounds, statistics.median(reads)))
    print("| packer | archive bytes | wall s | wall vs jlha | wall vs cat |")
    print("|---|---|---|---|---|")
    for label, command in commands:
        archive = command[-2]
        ratio = statistics.median([w / j for w, j in zip(walls[label], walls[JLHA])])
        per_read = statistics.median([w / r for w, r in zip(walls[label], reads)])
        print("| %s | %s | %.3f | %.3f | %.1f |" % (
            label, format(os.path.getsize(archive), ","), statistics.median(walls[label]),
            ratio, per_read))


def bench_runs(lzhpack, lzhx, rounds, work):
    zeros = os.path.join(work, "zeros.bin")
    with open(zeros, "wb") as f:
        f.truncate(256 << 20)
    real = os.path.join(work, "real")
    taken = pack_gen_real(real)
    dll = os.path.join(real, os.path.basename(taken[0]))
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    for path in (zeros, dll):
        bench_one_file(path, lzhpack, lzhx, rounds, work)
    print("\nload average after: %.2f %.2f %.2f" % os.getloadavg())


def pack_gen_real(folder):
    """The real corpus, the DLL first."""
    out = subprocess.run([sys.executable, os.path.join(HERE, "pack_gen.py"), "--real", folder],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return [line.split()[1] for line in out.splitlines()]


def main():
    runs = "--runs" in sys.argv
    if runs:
        sys.argv.remove("--runs")
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    mb = sys.argv[3] if len(sys.argv) > 3 else "32"
    lzhpack = os.path.join(build, "tools/lzhpack/lzhpack")
    lzhx = os.path.join(build, "tools/lzhx/lzhx")
    if not shutil.which("jlha"):
        sys.exit("needs jlha (Debian package jlha-utils)")
    # On tmpfs where there is one, so that the disk is out of the figures.
    work = tempfile.mkdtemp(prefix="pack_bench.",
                            dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        if runs:
            bench_runs(lzhpack, lzhx, rounds, work)
            return
        real = os.path.join(work, "real")
        generated = os.path.join(work, "generated")
        gen = [sys.executable, os.path.join(HERE, "pack_gen.py")]
        subprocess.run(gen + ["--real", real], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(gen + [generated, mb], check=True)
        print("load average before: %.2f %.2f %.2f" % os.getloadavg())
        bench("real binaries (pack_gen.py --real)", real, lzhpack, lzhx, rounds, work)
        bench("generated (pack_gen.py, %s MB)" % mb, generated, lzhpack, lzhx, rounds, work)
        print("\nload average after: %.2f %.2f %.2f" % os.getloadavg())
        if max(os.getloadavg()[:2]) > 1.5:
            print("the load was above 1.5: these figures are not valid")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
