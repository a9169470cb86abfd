"""What the scenario scripts share: check(), and the command line that runs
one scenario in a fresh copy of the prepared prefix.

    SCRIPT NAME      runs one scenario (exit 77: something it needs is not
                     built, or the machine cannot give what it needs)
    SCRIPT --list    the script's scenarios, one a line: the name, then any
                     ctest fixture it needs beside the prefix. This is the
                     list tests/e2e/CMakeLists.txt makes its tests from.
"""
import os
import sys

import wine_env

SKIP = 77   # ctest's SKIP_RETURN_CODE for the e2e tests


def check(what, got, expected):
    if got != expected:
        raise AssertionError("%s: got %r, expected %r" % (what, got, expected))


def table(*scenarios):
    """{name: function} of scenario functions, in the order given."""
    return {f.__name__: f for f in scenarios}


def run(tag, scenario, needed=(), cannot=None):
    """Runs scenario(w) in a prefix of its own named after tag. Skipped when
    a file in needed or the window driver is missing, or when cannot says
    why the machine cannot run it."""
    for path in list(needed) + [wine_env.uidriver_exe()]:
        if not os.path.exists(path):
            print("skipped: %s is not built" % path)
            return SKIP
    if cannot:
        print("skipped: " + cannot)
        return SKIP
    with wine_env.WinePrefix(tag) as w:
        scenario(w)
    print("%s: ok" % tag)
    return 0


def main(scenarios, group="", needed=lambda name: (), fixtures=None, cannot=None,
         given=lambda w: w):
    """The command line of a scenario script (see above). scenarios: {name:
    function}; group: the tests' group (e2e.GROUP.NAME); needed(name): the
    built files the scenario runs; fixtures: {name: [ctest fixture, ...]}
    beside the prefix; cannot: why this machine cannot run any of them;
    given(w): what each function is called with."""
    args = sys.argv[1:]
    if args == ["--list"]:
        for name in scenarios:
            print(" ".join([name] + list((fixtures or {}).get(name, ()))))
        return 0
    if len(args) != 1 or args[0] not in scenarios:
        sys.exit("usage: %s --list|%s" % (os.path.basename(sys.argv[0]), "|".join(scenarios)))
    name = args[0]
    return run(group + "-" + name if group else name,
               lambda w: scenarios[name](given(w)), needed(name), cannot)
