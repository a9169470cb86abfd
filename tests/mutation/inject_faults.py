#!/usr/bin/env python3
"""Measures how many deliberately made faults the fast test tiers catch.

Each fault is one text replacement in one source file, given in a JSON
list of {"id": "...", "file": "engine/x.cpp", "old": "...", "new": "..."};
`old` must occur exactly once. A fault with an "equivalent" field changes
nothing a test could see (it says why); it is left out unless --all. The
tree is copied to a scratch folder with a build folder of its own (the
first run builds it whole, later ones only what a fault touches) and must
pass its tests as it is; then for each fault in turn the file is changed,
the tree rebuilt under nice, `ctest -L 'unit|fault'` run until the first
failure, and the file restored. A fault is caught when a test fails (a
crash or a time-out counts); it survived when every test passes.

  python3 tests/mutation/inject_faults.py [--faults FILE] [--from ID] [ID...]
      [--all] [--scratch DIR] [--targets T...] [--tests REGEX]

faults.json here holds the faults of a first measurement: N1-N9, faults
that once passed every test, then every check of a few files. A pattern
that the code no longer holds is reported, not counted. --targets and
--tests narrow the rebuild and the run while a new test is being written;
a measurement uses neither. About a minute per fault on two cores.
"""
import argparse, json, os, shutil, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument('--faults', default=os.path.join(here, 'faults.json'))
ap.add_argument('ids', nargs='*', help='only the faults whose ids begin so (N1, A02, ...)')
ap.add_argument('--all', action='store_true', help='equivalent faults too')
ap.add_argument('--from', dest='start', help='skip the faults before this id')
ap.add_argument('--scratch', default='/tmp/lzh-faults')
ap.add_argument('--targets', nargs='*', default=[])
ap.add_argument('--tests', help='ctest -R regex instead of the unit and fault tiers')
args = ap.parse_args()

tree = os.path.dirname(os.path.dirname(here))
work, build = os.path.join(args.scratch, 'src'), os.path.join(args.scratch, 'build')

def sync(a, b):
    """Copies what differs, so that the scratch build stays incremental."""
    os.makedirs(b, exist_ok=True)
    for name in os.listdir(a):
        if name in ('build', '.git'):
            continue
        pa, pb = os.path.join(a, name), os.path.join(b, name)
        if os.path.isdir(pa):
            sync(pa, pb)
        elif not os.path.exists(pb) or open(pa, 'rb').read() != open(pb, 'rb').read():
            # A fresh time, not the tree's: a file left faulty by a stopped
            # run is older than its object, and copy2 would leave that stale.
            shutil.copy(pa, pb)

def rebuild():
    targets = ['--target'] + args.targets if args.targets else []
    return subprocess.run(['nice', 'cmake', '--build', build, '-j2'] + targets,
                          capture_output=True, text=True)

sync(tree, work)
if not os.path.exists(os.path.join(build, 'build.ninja')):
    subprocess.run(['cmake', '-S', work, '-B', build, '-G', 'Ninja',
                    '-DCMAKE_BUILD_TYPE=RelWithDebInfo'], check=True, stdout=subprocess.DEVNULL)
if rebuild().returncode != 0:
    sys.exit('the unchanged tree does not build')
select = ['-R', args.tests] if args.tests else ['-L', 'unit|fault']
# A test that fails without any fault would count every fault as caught.
if subprocess.run(['nice', 'ctest', '--test-dir', build, '-j2', '--timeout', '90'] + select,
                  capture_output=True).returncode != 0:
    sys.exit('the unchanged tree fails its tests')

counts = {'caught': 0, 'SURVIVED': 0}
start = args.start
for fault in json.load(open(args.faults)):
    if start and not fault['id'].startswith(start):
        continue
    start = None
    if args.ids and not any(fault['id'].startswith(i) for i in args.ids):
        continue
    if 'equivalent' in fault and not args.all:
        print(f"{fault['id']}: left out, equivalent: {fault['equivalent']}", flush=True)
        continue
    path = os.path.join(work, fault['file'])
    text = open(path).read()
    if text.count(fault['old']) != 1:
        print(f"{fault['id']}: pattern found {text.count(fault['old'])} times", flush=True)
        continue
    detail = ''
    try:
        open(path, 'w').write(text.replace(fault['old'], fault['new']))
        if rebuild().returncode != 0:
            outcome = 'does not build'
        else:
            run = subprocess.run(['nice', 'ctest', '--test-dir', build, '-j2', '--timeout', '90',
                                  '--stop-on-failure'] + select, capture_output=True, text=True)
            outcome = 'caught' if run.returncode != 0 else 'SURVIVED'
            lines = run.stdout.splitlines()
            at = next((k for k, l in enumerate(lines) if 'tests FAILED' in l), len(lines))
            detail = '; '.join(l.strip().split('  # GetParam')[0] for l in lines[at + 1:] if ' - ' in l)
    finally:
        open(path, 'w').write(text)
    counts[outcome] = counts.get(outcome, 0) + 1
    print(f"{fault['id']}: {outcome}  {detail}", flush=True)
rebuild()
total = counts['caught'] + counts['SURVIVED']
if total:
    print(f"caught {counts['caught']} of {total} ({100.0 * counts['caught'] / total:.1f} %)")
