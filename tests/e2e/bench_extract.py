#!/usr/bin/env python3
"""Benchmark (prints figures, asserts nothing): the installer's extraction
under Wine against the engine natively, on real binaries.

    python3 tests/e2e/bench_extract.py [--rounds N] [--baseline-tree DIR]

The payload is taken from installed Debian packages at bench time (the
MinGW C++ runtime DLL and a MinGW static library, two licence texts; fixed
file times), packed by build/native/tools/lzhpack/lzhpack into an installer
built in its own folder (build/bench-installer). In each round the programs
below run once each, in turn, every one into a fresh folder on tmpfs:

  lzhx          `lzhx x SETUP.exe DIR` natively, process start included
  engine        engine_run natively: the engine alone, timed inside,
                driven by StepMany as lzhx drives it
  engine.exe    engine_run.exe under Wine, timed inside (no Wine start)
  engine.exe+steps  the same one Step at a time, as dialog 102 drives it
  engine.exe+progress  the same asking Progress() after every step, as
                dialog 102 did before it asked only when a redraw may be due
  setup         the installer under Wine: from the click on OK in dialog 103
                (the folder exists, so dialog 102 opens at once; the
                shortcut boxes are cleared) to the completion question,
                timed inside one uidriver run, which has found dialog 103
                before it starts the clock and looks for the question
                every millisecond
  dialogs       the same with the sample installer (build/windows, a 13 KB
                payload): the dialogs' own share, whatever the payload
  setup+mouse   the same while xdotool moves the pointer over dialog 102
                every 2 ms (about what a 500 Hz mouse reports)
  answers       not timed: a run with the pointer moving in which uidriver
                sends dialog 102 a message every 5 ms; the time to its reply
                (the thread answers when it looks at its queue, as it
                notices input): median, 95th percentile and slowest

With --baseline-tree, an installer built the same way from another source
tree (an earlier commit: `git archive COMMIT | tar -x -C DIR`) runs in the
same rounds as `base`, `base+mouse` and their answers. Every extraction
is compared byte for byte with lzhx's. Figures: the median of the rounds
for each program and the ratios of those medians; the load average before
and after.

The native and Windows builds of the presets are brought up to date first
(lzhx, lzhpack, engine_run; uidriver.exe, engine_run.exe and the sample
installer). E2E_WORK (default /dev/shm/quorvalinex-bench) holds the Wine
prefix.
"""
import argparse
import filecmp
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SRC = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
os.environ.setdefault("E2E_WORK", "/dev/shm/quorvalinex-bench")
os.environ.setdefault("QUORVALINEX_WINDOWS_BUILD_DIR", os.path.join(SRC, "build", "windows"))
os.environ.setdefault("LZHX", os.path.join(SRC, "build", "native", "tools", "lzhx", "lzhx"))

import runner  # noqa: E402
import scenarios  # noqa: E402
import wine_env  # noqa: E402
from resource_ids import (FOLDER, IDC_ADD_DESKTOP, IDC_ADD_START_MENU,  # noqa: E402
                          IDC_FOLDER_EDIT, IDC_INSTALL, IDNO, IDOK, IDS_ASK_LAUNCH,
                          IDS_ASK_SEARCH, MENU, PROGRESS)
from scenarios import BOX, S  # noqa: E402

NATIVE = os.path.join(SRC, "build", "native")
PAYLOAD = ("/usr/lib/gcc/i686-w64-mingw32/*-win32/libstdc++-6.dll",
           "/usr/i686-w64-mingw32/lib/libmingwex.a",
           "/usr/share/common-licenses/GPL-3",
           "/usr/share/common-licenses/LGPL-3")
PAYLOAD_TIME = 1094040000          # 2004-09-01 12:00 UTC
DEST = "C:\\Bench\\"
MOUSE_STEP_S = 0.002


def build_tools():
    quiet = {"stdout": sys.stderr, "stdin": subprocess.DEVNULL, "cwd": SRC}
    for preset, targets in (("native", ["lzhx", "lzhpack", "engine_run"]),
                            ("windows", ["uidriver", "engine_run", "QuorvalinexSetup"])):
        if not os.path.exists(os.path.join(SRC, "build", preset, "CMakeCache.txt")):
            subprocess.run(["cmake", "--preset", preset], check=True, **quiet)
        subprocess.run(["cmake", "--build", "--preset", preset, "--target"] + targets,
                       check=True, **quiet)


def make_payload(folder):
    os.makedirs(folder, exist_ok=True)
    for pattern in PAYLOAD:
        found = sorted(glob.glob(pattern))
        if not found:
            sys.exit("bench: no file matches %s (scripts/install-deps.sh installs it)" % pattern)
        target = os.path.join(folder, os.path.basename(found[-1]))
        shutil.copyfile(found[-1], target)
        os.utime(target, (PAYLOAD_TIME, PAYLOAD_TIME))


def configured_from(build_dir):
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    return None


def build_installer(tree, build_dir, payload):
    quiet = {"stdout": sys.stderr, "stdin": subprocess.DEVNULL}
    lzhpack = os.path.join(NATIVE, "tools", "lzhpack", "lzhpack")
    source = configured_from(build_dir)
    if source is not None and os.path.realpath(source) != os.path.realpath(tree):
        shutil.rmtree(build_dir)        # a baseline from another tree
        source = None
    if source is None:
        subprocess.run(["cmake", "-S", tree, "-B", build_dir, "-G", "Ninja",
                        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(tree, "cmake", "mingw-i686.cmake"),
                        "-DCMAKE_BUILD_TYPE=MinSizeRel",
                        "-DLZHPACK_HOST_EXECUTABLE=" + lzhpack,
                        "-DQUORVALINEX_PAYLOAD_DIR=" + payload], check=True, **quiet)
    subprocess.run(["cmake", "--build", build_dir, "--target", "QuorvalinexSetup", "-j", "2"],
                   check=True, **quiet)
    return os.path.join(build_dir, "installer", "QuorvalinexSetup.exe")


def fresh_dir(tag):
    return tempfile.mkdtemp(prefix="bench-%s-" % tag, dir=wine_env.work_root())


def check_same(folder, reference):
    names = sorted(os.listdir(reference))
    runner.check("members extracted", sorted(os.listdir(folder)), names)
    for name in names:
        if not filecmp.cmp(os.path.join(folder, name), os.path.join(reference, name),
                           shallow=False):
            raise AssertionError("%s differs from lzhx's" % name)


class Bench:
    def __init__(self, w, setups, reference, sample):
        self.w = w
        self.setups = setups          # tag -> executable
        self.reference = reference
        self.sample = sample          # (executable, its members extracted)
        self.center = None

    def lzhx(self):
        out = fresh_dir("lzhx")
        start = time.monotonic()
        subprocess.run([scenarios.lzhx(), "x", self.setups["setup"], out], check=True,
                       stdout=subprocess.DEVNULL)
        ms = (time.monotonic() - start) * 1000
        check_same(out, self.reference)
        shutil.rmtree(out)
        return ms

    def engine(self):
        out = fresh_dir("engine")
        line = subprocess.run([os.path.join(NATIVE, "bench", "engine_run", "engine_run"),
                               self.setups["setup"], out + "/"], check=True,
                              stdout=subprocess.PIPE, text=True).stdout
        check_same(out, self.reference)
        shutil.rmtree(out)
        return float(line.split()[0])

    def engine_exe(self, *options):
        folder = self.w.unix_path(DEST)
        shutil.rmtree(folder, ignore_errors=True)
        lines = self.w.run(r"C:\e2e\engine_run.exe", *options, r"C:\e2e\archive.exe", DEST)
        check_same(folder, self.reference)
        return float(lines[0].split()[0])

    def setup(self, tag, mouse, answers=False):
        """Milliseconds from the click to the completion question; with
        answers, the replies' [median, 95th percentile, slowest] instead.
        The tag "dialogs" runs the sample installer."""
        w = self.w
        folder = w.unix_path(DEST)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        exe, reference = self.sample if tag == "dialogs" else (self.setups[tag], self.reference)
        scenarios.start(w, exe=exe)
        w.click(MENU, IDC_INSTALL)
        scenarios.ask(w, IDNO, S[IDS_ASK_SEARCH])
        w.wait(FOLDER)
        w.set_text(FOLDER, IDC_FOLDER_EDIT, DEST)
        # No shortcuts: the time is the extraction's.
        for box in (IDC_ADD_START_MENU, IDC_ADD_DESKTOP):
            w.click(FOLDER, box)
        if answers:
            chain = ["click", FOLDER, IDOK, ";", "wait", PROGRESS, 60000, ";",
                     "answer", PROGRESS, 600000, ";", "wait", BOX, 600000]
        else:
            # The driver's first window lookup takes 10-40 ms (its own
            # start), so it finds dialog 103 once before the clock starts;
            # it looks for the question every millisecond (a look costs
            # about one), not every 10 ms as a test does.
            chain = ["wait", FOLDER, 0, ";", "stamp", ";", "click", FOLDER, IDOK, ";",
                     "wait", BOX, 600000, 1, ";", "stamp"]
        mover = self.move_mouse() if mouse else None
        try:
            lines = w.driver(*chain, timeout=900)
        finally:
            if mover:
                mover.kill()
                mover.wait()
        if answers:
            result = [float(x) for x in lines[2].split()[1:]]
        else:
            result = float(lines[-1]) - float(lines[1])
        scenarios.ask(w, IDNO, S[IDS_ASK_LAUNCH])
        runner.check("exit code", w.exit_code(), 0)
        check_same(folder, reference)
        return result

    def move_mouse(self):
        """xdotool in a loop over dialog 102's middle (dialogs are centred),
        never near its Stop button."""
        x, y = self.center
        path = []
        for i in range(40):
            dx = (i % 20) * 4 - 40
            path += ["mousemove", str(x + dx), str(y + (8 if i < 20 else -8)),
                     "sleep", str(MOUSE_STEP_S)]
        script = "while :; do xdotool %s; done" % " ".join(path)
        return subprocess.Popen(["sh", "-c", script], env=self.w.env, start_new_session=True,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def find_center(self):
        """The middle of the screen, where the centred dialog 102 lies."""
        out = subprocess.run(["xdotool", "getdisplaygeometry"], env=self.w.env, check=True,
                             stdout=subprocess.PIPE, text=True).stdout.split()
        self.center = (int(out[0]) // 2, int(out[1]) // 2)


def uptime():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--baseline-tree", help="source tree of the installer to compare with")
    args = parser.parse_args()

    build_tools()
    root = os.path.join(SRC, "build", "bench-installer")
    payload = os.path.join(root, "payload")
    make_payload(payload)
    setups = {"setup": build_installer(SRC, os.path.join(root, "build"), payload)}
    if args.baseline_tree:
        setups["base"] = build_installer(os.path.abspath(args.baseline_tree),
                                         os.path.join(root, "baseline"), payload)
    reference = fresh_dir("reference")
    subprocess.run([scenarios.lzhx(), "x", setups["setup"], reference], check=True,
                   stdout=subprocess.DEVNULL)
    total = sum(os.path.getsize(os.path.join(reference, n)) for n in os.listdir(reference))
    sample_exe = os.path.join(wine_env.windows_build_dir(), "installer", "QuorvalinexSetup.exe")
    sample_reference = fresh_dir("sample")
    subprocess.run([scenarios.lzhx(), "x", sample_exe, sample_reference], check=True,
                   stdout=subprocess.DEVNULL)

    load_before = uptime()
    times = {}
    with wine_env.WinePrefix("bench") as w:
        w.put_file(os.path.join(wine_env.windows_build_dir(), "bench", "engine_run",
                                "engine_run.exe"), r"C:\e2e\engine_run.exe")
        w.put_file(setups["setup"], r"C:\e2e\archive.exe")
        bench = Bench(w, setups, reference, (sample_exe, sample_reference))
        bench.find_center()
        programs = [("lzhx", bench.lzhx), ("engine", bench.engine),
                    ("engine.exe", bench.engine_exe),
                    ("engine.exe+steps", lambda: bench.engine_exe("--steps")),
                    ("engine.exe+progress", lambda: bench.engine_exe("--progress"))]
        for tag in setups:
            programs.append((tag, lambda tag=tag: bench.setup(tag, False)))
            programs.append((tag + "+mouse", lambda tag=tag: bench.setup(tag, True)))
        programs.append(("dialogs", lambda: bench.setup("dialogs", False)))
        bench.engine_exe()              # the prefix's first run, not counted
        replies = {}
        for _ in range(args.rounds):
            for name, run in programs:
                times.setdefault(name, []).append(run())
            for tag in setups:
                replies.setdefault(tag, []).append(bench.setup(tag, True, answers=True))
    shutil.rmtree(reference)
    shutil.rmtree(sample_reference)

    median = {name: statistics.median(runs) for name, runs in times.items()}
    print("payload: %d members, %.1f MB; %d rounds; load average %s before, %s after"
          % (len(os.listdir(payload)), total / 2**20, args.rounds, load_before, uptime()))
    for name, runs in times.items():
        rate = "" if name == "dialogs" else "%6.1f MB/s" % (total / 2**20 / median[name] * 1000)
        print("%-19s median %7.0f ms %11s   runs: %s" % (
            name, median[name], rate, " ".join("%.0f" % t for t in runs)))
    print("engine.exe / engine  %.2f   (the i686 engine under Wine against the native one)"
          % (median["engine.exe"] / median["engine"]))
    print("engine.exe+steps / engine.exe  %.2f   (one Step at a time against StepMany)"
          % (median["engine.exe+steps"] / median["engine.exe"]))
    print("engine.exe+progress / engine.exe+steps  %.2f   (Progress() after every step)"
          % (median["engine.exe+progress"] / median["engine.exe+steps"]))
    print("dialogs / lzhx      %.2f   (the sample installer: the dialogs alone)"
          % (median["dialogs"] / median["lzhx"]))
    for tag in setups:
        print("%-11s / lzhx    %.2f   (target <= 1.5)" % (tag, median[tag] / median["lzhx"]))
        print("%-11s / %-7s %.2f   (target <= 1.2)" % (tag + "+mouse", tag,
                                                     median[tag + "+mouse"] / median[tag]))
    for tag, runs in replies.items():
        print("%-11s answers with the pointer moving (medians of the rounds): median %.1f ms,"
              " 95th percentile %.1f ms, slowest %.1f ms" % (
                  tag, *(statistics.median(r[i] for r in runs) for i in range(3))))


if __name__ == "__main__":
    main()
