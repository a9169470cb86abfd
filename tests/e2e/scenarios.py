#!/usr/bin/env python3
"""End-to-end scenarios: QuorvalinexSetup.exe under Wine, driven through its
windows as a user would. Each scenario runs in a fresh copy of the prepared
prefix (wine_env.WinePrefix) and checks the texts the user reads, the files
left on disk and the exit code.

usage: scenarios.py NAME|--list     (exit 77: the Windows build is missing)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import lzh_layout
import runner
import texts
import wine_env
from resource_ids import (BROWSER, FOLDER, IDCANCEL, IDC_ADD_DESKTOP, IDC_ADD_START_MENU,
                          IDC_BROWSE, IDC_FOLDER_EDIT, IDC_FOLDER_LABEL, IDC_INSTALL,
                          IDC_MEMBER_NAME, IDC_PROGRESS, IDC_VIEW_README, IDNO, IDOK,
                          IDS_ASK_CREATE_FOLDER, IDS_ASK_LAUNCH, IDS_ASK_OVERWRITE_INSTALL,
                          IDS_ASK_OVERWRITE_README, IDS_ASK_SEARCH, IDS_DESKTOP_NAME,
                          IDS_ERR_BAD_PATH, IDS_ERR_CREATE_FOLDER, IDS_ERR_EXTRACT,
                          IDS_INSTALL_FOLDER, IDS_README_FOLDER, IDS_START_MENU_NAME, IDYES, MENU,
                          PROGRESS)
from runner import check
from texts import S

SETUP_DIR = "C:\\Setup"
SETUP = SETUP_DIR + "\\QuorvalinexSetup.exe"
DEFAULT_FOLDER = "C:\\Program Files\\Quorvalinex\\"
OPTION_KEY = r"HKCU\Software\Tallowen\Quorvalinex\Option"

BOX = wine_env.BOX


def setup_exe():
    return os.environ.get("QUORVALINEX_SETUP_EXE") or os.path.join(
        wine_env.windows_build_dir(), "installer", "QuorvalinexSetup.exe")


def lzhx():
    return os.environ.get("LZHX") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "native",
        "tools", "lzhx", "lzhx")


class Reference:
    """The members as the native tool extracts them from the same executable:
    what every extraction under Wine must reproduce, bytes and times.
    Removed again at the end of its with block."""

    def __init__(self, exe):
        self.dir = tempfile.mkdtemp(prefix="reference-", dir=wine_env.work_root())
        subprocess.run([lzhx(), "x", exe, self.dir], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, TZ=wine_env.TZ))
        self.names = [m.name for m in lzh_layout.members(exe)]

    def check_file(self, unix_path, name):
        ref = os.path.join(self.dir, name)
        with open(unix_path, "rb") as a, open(ref, "rb") as b:
            if a.read() != b.read():
                raise AssertionError("%s differs from the archive's member" % unix_path)
        check(name + " time", int(os.stat(unix_path).st_mtime), int(os.stat(ref).st_mtime))

    def check_folder(self, unix_dir, names=None):
        for name in self.names if names is None else names:
            self.check_file(os.path.join(unix_dir, name), name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(["rm", "-rf", self.dir])
        return False


# -- steps shared by the scenarios ---------------------------------------------

def start(w, exe=None, cwd=SETUP_DIR, setup=SETUP):
    w.put_file(exe or setup_exe(), setup)
    program = w.start(setup, cwd_win=cwd)
    deadline = time.monotonic() + wine_env.WAIT_MS / 1000
    while not w.exists(MENU):
        if program.poll() is not None:
            raise AssertionError("the installer ended with %d before dialog 101" % program.returncode)
        if time.monotonic() > deadline:
            raise AssertionError("no dialog 101")
        time.sleep(0.2)
    menu = w.dump(MENU)
    check("menu title", menu.title, texts.TITLE)
    for cid, text in texts.DIALOG_101.items():
        check("menu button %d" % cid, menu.text(cid), text)
    if texts.DIALOG_101_PROMPT not in [c["text"] for c in menu.data["children"]]:
        raise AssertionError("dialog 101 lacks its prompt")
    return menu


def ask(w, button, text):
    """Answers the message box that must show text with the installer's
    caption; returns the box."""
    box = w.answer(button, text)
    check("box caption", box.title, texts.TITLE)
    return box


def open_folder_dialog(w, readme):
    folder = w.dump(w.wait(FOLDER))
    check("folder title", folder.title, texts.TITLE)
    check("folder label", folder.text(IDC_FOLDER_LABEL),
          S[IDS_README_FOLDER] if readme else S[IDS_INSTALL_FOLDER])
    for cid, text in texts.DIALOG_103.items():
        check("folder control %d" % cid, folder.text(cid), text)
    for cid in (IDC_ADD_START_MENU, IDC_ADD_DESKTOP):
        check("check box %d shown" % cid, folder.visible(cid), not readme)
        if not readme:
            check("check box %d ticked" % cid, folder.checked(cid), True)
    return folder


def enter_folder(w, text):
    w.set_text(FOLDER, IDC_FOLDER_EDIT, text)
    w.click(FOLDER, IDOK)


def install_into(w, dest, ask_create=True):
    """Dialog 101 -> install -> no search -> dialog 103 with dest -> OK, and
    Yes to creating the folder when asked."""
    w.click(MENU, IDC_INSTALL)
    ask(w, IDNO, S[IDS_ASK_SEARCH])
    open_folder_dialog(w, readme=False)
    enter_folder(w, dest)
    if ask_create:
        ask(w, IDYES, texts.folder_question(dest, IDS_ASK_CREATE_FOLDER))


def refused(w, typed):
    """After a refused OK the dialog stays with the text as typed."""
    check("text kept", w.dump(FOLDER).text(IDC_FOLDER_EDIT), typed)


def close_notepad(w, name="ReadMe.txt"):
    """Notepad opens untitled and takes the file's name once it has read
    it: wait for the name."""
    w.wait("class:Notepad")
    deadline = time.monotonic() + wine_env.WAIT_MS / 1000
    pad = w.dump("class:Notepad")
    while not pad.title.startswith(name):
        if time.monotonic() > deadline:
            raise AssertionError("notepad shows %r" % pad.title)
        time.sleep(0.2)
        pad = w.dump("class:Notepad")
    w.close_window("class:Notepad")
    w.gone("class:Notepad")


def finish(w):
    """Cancel in dialog 101 ends the program with 0."""
    w.wait(MENU)
    w.click(MENU, IDCANCEL)
    check("exit code", w.exit_code(), 0)


def wait_for_box_without(w, forbidden, ms=wine_env.WAIT_MS):
    """Waits for the next message box, failing if a forbidden dialog shows
    up on the way."""
    deadline = time.monotonic() + ms / 1000
    while time.monotonic() < deadline:
        if w.exists(forbidden):
            raise AssertionError("unexpected window %s" % forbidden)
        if w.exists(BOX):
            return
        time.sleep(0.2)
    raise AssertionError("no message box")


EARLIER_TIME = 946684800   # 2000-01-01: the time of an earlier installation's files


class EarlierCopy:
    """An earlier installation in a folder: a file for each of the given
    member names, with other contents and an older time. check() compares
    every file byte for byte after an extraction over it that ended after
    `done` members: those have the archive's contents, every other file of
    the earlier copy is exactly as it was, and nothing else is there (no
    temporary file, no part of a member)."""

    def __init__(self, w, folder, names):
        self.unix = w.unix_path(folder)
        os.makedirs(self.unix, exist_ok=True)
        self.old = {}
        for i, name in enumerate(names):
            data = ("%s of the earlier release\r\n" % name).encode("cp932") * (20 + i)
            path = os.path.join(self.unix, name)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (EARLIER_TIME, EARLIER_TIME))
            self.old[name] = data

    def check(self, ref, members, done):
        names = [m.name for m in members]
        expected = set(names[:done]) | set(self.old)
        check("files left", sorted(os.listdir(self.unix)), sorted(expected))
        ref.check_folder(self.unix, names[:done])
        for name in set(self.old) - set(names[:done]):
            path = os.path.join(self.unix, name)
            with open(path, "rb") as f:
                check(name + " of the earlier copy kept", f.read() == self.old[name], True)
            check(name + " time kept", int(os.stat(path).st_mtime), EARLIER_TIME)


def damaged_copy(w, member, in_header=False):
    """A copy of the installer with one byte of the member's data flipped,
    or one byte of its header's extended records (28 bytes in), which its
    header CRC no longer matches."""
    bad = os.path.join(w.dir, "corrupt.exe")
    with open(setup_exe(), "rb") as f:
        data = bytearray(f.read())
    at = member.offset + 28 if in_header else member.data_offset + member.packed // 2
    data[at] ^= 0x20
    with open(bad, "wb") as f:
        f.write(data)
    return bad


def shortcut_paths(w):
    programs = w.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                             "Programs", S[IDS_START_MENU_NAME] + ".lnk")
    desktop = w.user_folder("Desktop", S[IDS_DESKTOP_NAME] + ".lnk")
    return programs, desktop


def check_shortcut(path, target):
    with open(path, "rb") as f:
        data = f.read()
    if target.encode("cp932") not in data and target.encode("utf-16-le") not in data:
        raise AssertionError("%s does not point at %s" % (path, target))


# -- scenarios ---------------------------------------------------------------------

def menu_cancel(w):
    """The stop button, Esc and the caption's close box each end with 0."""
    for how in ("button", "esc", "close box"):
        start(w)
        if how == "button":
            w.click(MENU, IDCANCEL)
        elif how == "esc":
            w.key(MENU, "esc")
        else:
            w.driver("sysclose", MENU)
        check("exit code after " + how, w.exit_code(), 0)


def readme_branch(w):
    with Reference(setup_exe()) as ref:
        # Started from another folder: the default is the installer's own.
        start(w, cwd="C:\\")
        w.click(MENU, IDC_VIEW_README)
        folder = open_folder_dialog(w, readme=True)
        check("read-me default", folder.text(IDC_FOLDER_EDIT), SETUP_DIR + "\\")
        w.click(FOLDER, IDOK)
        close_notepad(w)
        readme = w.unix_path(SETUP_DIR + "\\ReadMe.txt")
        ref.check_file(readme, "ReadMe.txt")
        check("files beside the installer",
              sorted(os.listdir(w.unix_path(SETUP_DIR))), ["QuorvalinexSetup.exe", "ReadMe.txt"])

        # Second pass: the file is there; No keeps the dialog, Yes overwrites.
        with open(readme, "wb") as f:
            f.write(b"old")
        w.wait(MENU)
        w.click(MENU, IDC_VIEW_README)
        check("default again", open_folder_dialog(w, True).text(IDC_FOLDER_EDIT), SETUP_DIR + "\\")
        w.click(FOLDER, IDOK)
        ask(w, IDNO, texts.folder_question(SETUP_DIR + "\\", IDS_ASK_OVERWRITE_README))
        refused(w, SETUP_DIR + "\\")
        w.click(FOLDER, IDOK)
        ask(w, IDYES, texts.folder_question(SETUP_DIR + "\\", IDS_ASK_OVERWRITE_README))
        close_notepad(w)
        ref.check_file(readme, "ReadMe.txt")

        # The read-me form is the install form made shorter by the distance
        # from the first check box to the OK button, buttons raised to it.
        w.wait(MENU)
        w.click(MENU, IDC_VIEW_README)
        short = open_folder_dialog(w, readme=True)
        w.click(FOLDER, IDCANCEL)
        w.wait(MENU)
        w.click(MENU, IDC_INSTALL)
        ask(w, IDNO, S[IDS_ASK_SEARCH])
        tall = open_folder_dialog(w, readme=False)
        d = tall.crect(IDOK)[1] - tall.crect(IDC_ADD_START_MENU)[1]
        check("shorter by", (tall.rect[3] - tall.rect[1]) - (short.rect[3] - short.rect[1]), d)
        for cid in (IDOK, IDCANCEL):
            moved = [v - o for v, o in zip(short.crect(cid), short.rect[:2] * 2)]
            where = [v - o for v, o in zip(tall.crect(cid), tall.rect[:2] * 2)]
            check("button %d raised" % cid, moved, [where[0], where[1] - d, where[2], where[3] - d])
        w.click(FOLDER, IDCANCEL)
        finish(w)


def folder_checks(w):
    with Reference(setup_exe()) as ref:
        os.makedirs(w.unix_path("C:\\Work"))
        start(w, cwd="C:\\Work")

        # An existing file is not a folder: error 2017, the dialog stays.
        w.click(MENU, IDC_VIEW_README)
        open_folder_dialog(w, readme=True)
        enter_folder(w, SETUP)
        ask(w, IDOK, S[IDS_ERR_BAD_PATH])
        refused(w, SETUP)

        # A missing folder: question 2009; No stays, Yes lets the engine
        # create every level.
        deep = "C:\\New\\Deep\\Er"
        enter_folder(w, deep)
        ask(w, IDNO, texts.folder_question(deep, IDS_ASK_CREATE_FOLDER))
        refused(w, deep)
        w.click(FOLDER, IDOK)
        ask(w, IDYES, texts.folder_question(deep, IDS_ASK_CREATE_FOLDER))
        close_notepad(w)
        ref.check_file(w.unix_path(deep + "\\ReadMe.txt"), "ReadMe.txt")

        # An empty text is the current directory; a relative one resolves
        # against it.
        for typed, where, exists in (("", "C:\\Work", True), ("sub", "C:\\Work\\sub", False)):
            w.wait(MENU)
            w.click(MENU, IDC_VIEW_README)
            open_folder_dialog(w, readme=True)
            enter_folder(w, typed)
            if not exists:
                ask(w, IDYES, texts.folder_question(where, IDS_ASK_CREATE_FOLDER))
            close_notepad(w)
            ref.check_file(w.unix_path(where + "\\ReadMe.txt"), "ReadMe.txt")

        # A drive root keeps its backslash in the question.
        w.wait(MENU)
        w.click(MENU, IDC_VIEW_README)
        open_folder_dialog(w, readme=True)
        with open(w.unix_path("C:\\ReadMe.txt"), "wb") as f:
            f.write(b"old")
        enter_folder(w, "C:\\")
        ask(w, IDNO, "C:\\\n\n" + S[IDS_ASK_OVERWRITE_README])
        w.click(FOLDER, IDCANCEL)
        finish(w)


def install_default(w):
    with Reference(setup_exe()) as ref:
        programs_lnk, desktop_lnk = shortcut_paths(w)
        target = DEFAULT_FOLDER + "Quorval.exe"
        for answer in (IDNO, IDYES):
            start(w)
            w.click(MENU, IDC_INSTALL)
            ask(w, IDNO, S[IDS_ASK_SEARCH])
            folder = open_folder_dialog(w, readme=False)
            check("default folder", folder.text(IDC_FOLDER_EDIT), DEFAULT_FOLDER)
            w.click(FOLDER, IDOK)
            if answer == IDNO:   # first run: the folder is still missing
                ask(w, IDYES, texts.folder_question(DEFAULT_FOLDER, IDS_ASK_CREATE_FOLDER))
            w.wait(BOX)
            check("members", len(ref.names), 15)
            ref.check_folder(w.unix_path(DEFAULT_FOLDER))
            check_shortcut(programs_lnk, target)
            check_shortcut(desktop_lnk, target)
            ask(w, answer, S[IDS_ASK_LAUNCH])
            if answer == IDYES:
                w.wait("exe:Quorval.exe")
                w.close_window("exe:Quorval.exe")
                w.gone("exe:Quorval.exe")
            check("exit code", w.exit_code(), 0)


def install_registry_yes(w):
    """A known folder, confirmed: no dialog 103 and no shortcut."""
    with Reference(setup_exe()) as ref:
        known = "C:\\Apps\\Quorvalinex\\"
        w.reg_add(OPTION_KEY, "ProgramFolder", known)
        start(w)
        w.click(MENU, IDC_INSTALL)
        ask(w, IDYES, texts.folder_question(known, IDS_ASK_OVERWRITE_INSTALL))
        wait_for_box_without(w, FOLDER)
        ref.check_folder(w.unix_path(known))
        for path in shortcut_paths(w):
            check("no shortcut " + path, os.path.exists(path), False)
        ask(w, IDNO, S[IDS_ASK_LAUNCH])
        check("exit code", w.exit_code(), 0)


def install_registry_no(w):
    """A known folder, declined: dialog 103 proposes it."""
    known = "C:\\Apps\\Old"
    w.reg_add(OPTION_KEY, "ProgramFolder", known)
    start(w)
    w.click(MENU, IDC_INSTALL)
    ask(w, IDNO, texts.folder_question(known, IDS_ASK_OVERWRITE_INSTALL))
    check("proposed", open_folder_dialog(w, readme=False).text(IDC_FOLDER_EDIT), known)
    w.click(FOLDER, IDCANCEL)
    finish(w)


def corrupt_over_earlier_copy(w):
    """A damaged installer run over an earlier installation (a folder typed
    in dialog 103 that holds the application), damaged in the last member's
    data and then in the first member's header (which the engine's scan
    would pass over, extracting the other 14): message 2016 before anything
    is written, every file of the earlier copy left byte for byte."""
    with Reference(setup_exe()) as ref:
        members = lzh_layout.members(setup_exe())
        dest = "C:\\Apps\\Quorvalinex\\"
        earlier = EarlierCopy(w, dest, [m.name for m in members])
        for member, in_header in ((members[-1], False), (members[0], True)):
            start(w, exe=damaged_copy(w, member, in_header))
            install_into(w, dest, ask_create=False)   # an existing folder: no question
            ask(w, IDOK, S[IDS_ERR_EXTRACT])
            w.wait(MENU)
            earlier.check(ref, members, 0)
            finish(w)


def corrupt_installer(w):
    """One byte of a middle member's data flipped: message 2016, back to
    dialog 101, and nothing written, not even the folder the user agreed
    to create."""
    members = lzh_layout.members(setup_exe())
    dest = "C:\\Broken\\"
    start(w, exe=damaged_copy(w, members[len(members) // 2]))
    install_into(w, dest)
    ask(w, IDOK, S[IDS_ERR_EXTRACT])
    w.wait(MENU)
    check("folder made", os.path.exists(w.unix_path(dest)), False)
    finish(w)


def readme_of_corrupt_installer(w):
    """The read-me branch checks the whole archive too: with the last
    member damaged, message 2016 and no read-me written beside the
    installer."""
    members = lzh_layout.members(setup_exe())
    start(w, exe=damaged_copy(w, members[-1]))
    w.click(MENU, IDC_VIEW_README)
    open_folder_dialog(w, readme=True)
    w.click(FOLDER, IDOK)
    ask(w, IDOK, S[IDS_ERR_EXTRACT])
    w.wait(MENU)
    check("files beside the installer", os.listdir(w.unix_path(SETUP_DIR)),
          ["QuorvalinexSetup.exe"])
    finish(w)


def big_exe():
    return os.path.join(os.environ.get("E2E_BIG_BUILD_DIR", ""), "build", "installer",
                        "QuorvalinexSetup.exe")


def stop_in_large_member(w, large):
    """From the Yes that starts the extraction to a Stop in the middle of
    the large member, in one driver run: the Stop lands within milliseconds
    of the bar passing 10 % of it, where a driver started afterwards may
    come too late (starting a Wine process can take longer than the members
    before it). Checks dialog 102 on the way and answers message 2016."""
    lines = w.driver("click", BOX, IDYES, ";",
                     "wait", PROGRESS, wine_env.WAIT_MS, ";",
                     "dump", PROGRESS, ";",
                     "waittext", PROGRESS, IDC_MEMBER_NAME, large.name, wine_env.WAIT_MS, ";",
                     "waitpos", PROGRESS, IDC_PROGRESS, 10, wine_env.WAIT_MS, ";",
                     "click", PROGRESS, IDCANCEL, timeout=300)
    progress = wine_env.Window(json.loads(next(l for l in lines if l.startswith("{"))))
    check("progress title", progress.title, texts.TITLE)
    check("stop button", progress.text(IDCANCEL), texts.DIALOG_102[IDCANCEL])
    if texts.DIALOG_102_PROMPT not in [c["text"] for c in progress.data["children"]]:
        raise AssertionError("dialog 102 lacks its prompt")
    ask(w, IDOK, S[IDS_ERR_EXTRACT])
    w.wait(MENU)


def big_members():
    members = lzh_layout.members(big_exe())
    large = max(members, key=lambda m: m.original)
    check("members before the large one", members.index(large) > 0, True)
    return members, large


def stop_extraction(w):
    """Stop in dialog 102 in the middle of a large member: its partial file
    is deleted, the members before it stay, message 2016, dialog 101."""
    members, large = big_members()
    index = members.index(large)
    with Reference(big_exe()) as ref:
        dest = "C:\\Big\\"
        start(w, exe=big_exe())
        w.click(MENU, IDC_INSTALL)
        ask(w, IDNO, S[IDS_ASK_SEARCH])
        open_folder_dialog(w, readme=False)
        enter_folder(w, dest)
        box = w.dump(w.wait(BOX))
        check("question", box.text(wine_env.BOX_TEXT),
              texts.folder_question(dest, IDS_ASK_CREATE_FOLDER))
        check("box caption", box.title, texts.TITLE)
        stop_in_large_member(w, large)
        before = [m.name for m in members[:index]]
        check("files left", sorted(os.listdir(w.unix_path(dest))), sorted(before))
        ref.check_folder(w.unix_path(dest), before)
        finish(w)


def stop_over_earlier_copy(w):
    """Stop while the large member is written over an earlier installation
    (question 2011 answered Yes): the members before it are replaced, and
    its own earlier file and every later one are left byte for byte."""
    members, large = big_members()
    with Reference(big_exe()) as ref:
        known = "C:\\Apps\\Big\\"
        earlier = EarlierCopy(w, known, [m.name for m in members])
        w.reg_add(OPTION_KEY, "ProgramFolder", known)
        start(w, exe=big_exe())
        w.click(MENU, IDC_INSTALL)
        box = w.dump(w.wait(BOX))
        check("question", box.text(wine_env.BOX_TEXT),
              texts.folder_question(known, IDS_ASK_OVERWRITE_INSTALL))
        stop_in_large_member(w, large)
        earlier.check(ref, members, members.index(large))
        finish(w)


def uncreatable_folder(w):
    """A folder below a file cannot be made: message 2013, back to 101."""
    start(w)
    w.click(MENU, IDC_VIEW_README)
    open_folder_dialog(w, readme=True)
    below_file = SETUP + "\\sub"
    enter_folder(w, below_file)
    ask(w, IDYES, texts.folder_question(below_file, IDS_ASK_CREATE_FOLDER))
    ask(w, IDOK, S[IDS_ERR_CREATE_FOLDER])
    finish(w)


# Names of system DLLs that the installer's process loads, directly or
# through the system's own DLLs, at start or later (shell link, folder
# browser, shell open).
PLANTED_NAMES = ("shcore version uxtheme comctl32 comdlg32 msimg32 propsys dwmapi cryptbase "
                 "profapi userenv secur32 wininet urlmon msctf oleaut32 shfolder linkinfo "
                 "ntshrui apphelp combase shlwapi imm32 winmm").split()


def planted_dll(w):
    """DLLs named like system ones, dropped beside the installer, are never
    loaded by it, through every branch that loads DLLs late."""
    planted = os.path.join(os.path.dirname(wine_env.uidriver_exe()), "planted.dll")
    log = w.unix_path("C:\\planted.log")

    def loaded_by(image):
        if not os.path.exists(log):
            return []
        with open(log, "rb") as f:
            lines = f.read().decode("utf-16-le").splitlines()
        return [line for line in lines if line.endswith(image)]

    # Control: Wine does hand a planted system-named DLL to an ordinary
    # program from its own folder, and the log shows it.
    w.put_file(planted, "C:\\Control\\shcore.dll")
    w.put_file(wine_env.uidriver_exe(), "C:\\Control\\control.exe")
    w.start("C:\\Control\\control.exe", "list", cwd_win="C:\\Control")
    w.exit_code()
    check("control program loaded the planted DLL", len(loaded_by("control.exe")) > 0, True)

    for name in PLANTED_NAMES:
        w.put_file(planted, SETUP_DIR + "\\" + name + ".dll")
    start(w)
    w.click(MENU, IDC_VIEW_README)
    open_folder_dialog(w, readme=True)
    w.click(FOLDER, IDC_BROWSE)                       # the shell's folder browser
    w.wait(BROWSER)                         # its tree view
    w.click(BROWSER, IDCANCEL)
    w.gone(BROWSER)
    w.click(FOLDER, IDOK)
    close_notepad(w)
    w.wait(MENU)
    w.click(MENU, IDC_INSTALL)
    ask(w, IDNO, S[IDS_ASK_SEARCH])
    open_folder_dialog(w, readme=False)
    w.click(FOLDER, IDOK)
    ask(w, IDYES, texts.folder_question(DEFAULT_FOLDER, IDS_ASK_CREATE_FOLDER))
    ask(w, IDYES, S[IDS_ASK_LAUNCH])
    w.wait("exe:Quorval.exe")
    w.close_window("exe:Quorval.exe")
    check("exit code", w.exit_code(), 0)
    check("planted DLLs loaded by the installer", loaded_by("QuorvalinexSetup.exe"), [])


# On the installer with the large payload, which ctest's fixture builds.
BIG_SCENARIOS = runner.table(stop_extraction, stop_over_earlier_copy)
SCENARIOS = dict(BIG_SCENARIOS, **runner.table(
    menu_cancel, readme_branch, folder_checks, install_default, install_registry_yes,
    install_registry_no, corrupt_installer, corrupt_over_earlier_copy,
    readme_of_corrupt_installer, uncreatable_folder, planted_dll))


if __name__ == "__main__":
    sys.exit(runner.main(
        SCENARIOS, needed=lambda name: [big_exe() if name in BIG_SCENARIOS else setup_exe()],
        fixtures={name: ["big_installer"] for name in BIG_SCENARIOS}))
