#!/usr/bin/env python3
"""The installer under faults of its surroundings, end to end under Wine: a
drive too small for the payload, a destination that fills up, a
destination that cannot be written, an installer file cut short inside its
archive.

The destinations are small or read-only tmpfs mounts, inside the prefix's
drive C or mapped as a drive of their own (the tests run as root, which
ignores permission bits, so a read-only mount is the honest way to refuse
writing).

usage: fault_scenarios.py NAME|--list   (exit 77: Windows build missing or no mount)
"""
import contextlib
import errno
import os
import subprocess
import sys
import threading
import time

import lzh_layout
import runner
import scenarios
from resource_ids import (IDNO, IDOK, IDS_ASK_LAUNCH, IDS_ERR_CREATE_FILE, IDS_ERR_CREATE_FOLDER,
                          IDS_ERR_EXTRACT, IDS_ERR_FILE_ACCESS, MENU)
from runner import check
from scenarios import Reference, ask, big_exe, finish, install_into, setup_exe, start
from texts import S

# The cluster the installer counts files in, and tmpfs's page.
PAGE = 4096


@contextlib.contextmanager
def tmpfs(path, options):
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], check=True)
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", path], check=False)


def check_cut_short(w, ref, dest, members):
    """Members before the first missing one are whole; none after it was
    written: nothing half-written is left behind."""
    left = set(os.listdir(w.unix_path(dest)))
    names = [m.name for m in members]
    done = 0
    while done < len(names) and names[done] in left:
        done += 1
    check("files left", sorted(left), sorted(names[:done]))
    ref.check_folder(w.unix_path(dest), names[:done])
    return done


def room_needed(members):
    """What a fresh install holds at its fullest: every member in whole
    pages."""
    return sum(-(-m.original // PAGE) * PAGE for m in members)


def too_small_drive(w):
    """A fresh install onto a drive (a tmpfs mapped as E:) one page too
    small for the payload, where the first 14 members would fit: message
    2015 at once, no file written in the folder made for it; then the
    installer installs elsewhere as if nothing had happened."""
    small = os.path.join(w.dir, "small-drive")
    with Reference(setup_exe()) as ref:
        members = lzh_layout.members(setup_exe())
        with tmpfs(small, "size=%d" % (room_needed(members) - PAGE)):
            os.symlink(small, os.path.join(w.prefix, "dosdevices", "e:"))
            start(w)
            install_into(w, "E:\\Quorvalinex\\")
            ask(w, IDOK, S[IDS_ERR_FILE_ACCESS])
            w.wait(MENU)
            check("on the drive", os.listdir(small), ["Quorvalinex"])
            check("files written", os.listdir(os.path.join(small, "Quorvalinex")), [])

            good = "C:\\Roomy\\"
            install_into(w, good)
            ask(w, IDNO, S[IDS_ASK_LAUNCH])
            check("exit code", w.exit_code(), 0)
            ref.check_folder(w.unix_path(good))


def fill_once_there(path, mount, seconds=120):
    """Fills the file system at mount once path exists, as another program
    would; polls every millisecond."""
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return
        time.sleep(0.001)
    try:
        with open(os.path.join(mount, "other-data"), "wb") as f:
            while True:
                f.write(b"\x5a" * (1 << 20))
    except OSError as e:
        if e.errno != errno.ENOSPC:
            raise


def disk_filled_during_run(w):
    """Another program fills the destination while the large member is
    written, after the look at the destination found room for the run:
    message 2015, that member's temporary file deleted, the member before it
    whole. What fails after the look ends the run as before it."""
    small = w.unix_path("C:\\Small")
    members = lzh_layout.members(big_exe())
    large = max(members, key=lambda m: m.original)
    index = members.index(large)
    dest = "C:\\Small\\Big\\"
    with Reference(big_exe()) as ref:
        with tmpfs(small, "size=%d" % (room_needed(members) + 256 * PAGE)):
            filler = threading.Thread(target=fill_once_there, daemon=True, args=(
                os.path.join(w.unix_path(dest), members[index - 1].name), small))
            filler.start()
            start(w, exe=big_exe())
            install_into(w, dest)
            ask(w, IDOK, S[IDS_ERR_FILE_ACCESS])
            w.wait(MENU)
            filler.join()
            check("members whole", check_cut_short(w, ref, dest, members), index)
            finish(w)


def disk_full_over_earlier_copy(w):
    """An earlier installation on a disk without room for the new one: its
    Quorval.exe took one page, the new one takes four, and the disk has two
    pages free. Message 2015 before the first member, and every file of the
    earlier copy is left byte for byte."""
    small = w.unix_path("C:\\Small")
    with Reference(setup_exe()) as ref:
        with tmpfs(small, "size=1m"):
            members = lzh_layout.members(setup_exe())
            dest = "C:\\Small\\Quorvalinex\\"
            earlier = scenarios.EarlierCopy(w, dest, [m.name for m in members])
            page = os.statvfs(small).f_frsize
            check("the earlier Quorval.exe takes one page",
                  os.stat(os.path.join(earlier.unix, "Quorval.exe")).st_size <= page, True)
            check("the new one takes four", members[0].original > 3 * page, True)
            free = os.statvfs(small).f_bavail * page
            with open(os.path.join(small, "other-data"), "wb") as f:
                f.write(b"\x5a" * (free - 2 * page))
            start(w)
            install_into(w, dest, ask_create=False)
            ask(w, IDOK, S[IDS_ERR_FILE_ACCESS])
            w.wait(MENU)
            earlier.check(ref, members, 0)
            finish(w)


def read_only_destination(w):
    """A destination that cannot be written: a file that cannot be made
    gives 2014, a folder that cannot be made 2013; nothing is left behind
    and dialog 101 comes back each time."""
    ro = w.unix_path("C:\\Locked")
    with tmpfs(ro, "ro,size=64k"):
        start(w)
        for dest, ask_create, sid in (
                ("C:\\Locked\\", False, IDS_ERR_CREATE_FILE),
                ("C:\\Locked\\Sub\\", True, IDS_ERR_CREATE_FOLDER)):
            install_into(w, dest, ask_create)
            ask(w, IDOK, S[sid])
            w.wait(MENU)
            check("files in " + dest, os.listdir(ro), [])
        finish(w)


def cut_running_file(path, size):
    """Puts a cut copy in the running installer's place. Cutting the file
    itself would also take away the resources stored after the archive
    (dialogs, strings) from the running program; the replaced file's pages
    stay with the process while a new open by name finds the cut copy."""
    cut = path + ".cut"
    with open(path, "rb") as src, open(cut, "wb") as dst:
        dst.write(src.read(size))
    os.replace(cut, path)


def cut_installer(w, cuts):
    """The installer file cut inside its archive at each (name, offset):
    the archive falls short of its record, so message 2016 comes before
    anything is written, not even the folder made. The loader refuses to
    start a cut executable (its resource section runs past the end), so the
    file is cut once the program runs, before the extraction opens it
    again: what the engine reads is the file cut short (see
    cut_running_file)."""
    members = lzh_layout.members(setup_exe())
    for what, cut in cuts(members[len(members) // 2]):
        dest = "C:\\Cut%s\\" % what.capitalize()
        start(w)
        cut_running_file(w.unix_path(scenarios.SETUP), cut)
        install_into(w, dest)
        ask(w, IDOK, S[IDS_ERR_EXTRACT])
        w.wait(MENU)
        check(what + ": folder made", os.path.exists(w.unix_path(dest)), False)
        finish(w)


def truncated_installer(w):
    """Cut in the middle of a member's data, and 30 bytes into a header."""
    cut_installer(w, lambda m: [("data", m.data_offset + m.packed // 2),
                                ("header", m.offset + 30)])


def truncated_at_member_start(w):
    """Cut within the first 21 bytes of a member's header, too few for any
    header. (A cut exactly where a header begins reads as an archive
    without its end mark, which is a complete archive to every reader.)"""
    cut_installer(w, lambda m: [("headbyte", m.offset + 1), ("head21", m.offset + 21)])


# On the installer with the large payload, which ctest's fixture builds.
BIG_SCENARIOS = runner.table(disk_filled_during_run)
SCENARIOS = dict(BIG_SCENARIOS, **runner.table(
    too_small_drive, disk_full_over_earlier_copy, read_only_destination, truncated_installer,
    truncated_at_member_start))


if __name__ == "__main__":
    sys.exit(runner.main(
        SCENARIOS, group="fault",
        needed=lambda name: [big_exe() if name in BIG_SCENARIOS else setup_exe()],
        fixtures={name: ["big_installer"] for name in BIG_SCENARIOS},
        cannot=None if os.geteuid() == 0 else "mounting a small file system needs root"))
