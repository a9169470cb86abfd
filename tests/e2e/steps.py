"""Steps the end-to-end scenarios share: where the installer and lzhx are,
the installer started and answered as a user would, and the references its
extractions are compared with. Scenario scripts and the benchmarks import
them from here; each scenario is a function of one script (scenarios.py and
the scripts beside it).
"""
import os
import subprocess
import tempfile

import lzh_layout
import texts
import wine_env
from resource_ids import (FOLDER, IDCANCEL, IDC_ADD_DESKTOP, IDC_ADD_START_MENU,
                          IDC_FOLDER_EDIT, IDC_FOLDER_LABEL, IDC_INSTALL, IDNO, IDOK, IDYES,
                          IDS_ASK_CREATE_FOLDER, IDS_ASK_SEARCH, IDS_DESKTOP_NAME,
                          IDS_INSTALL_FOLDER, IDS_README_FOLDER, IDS_START_MENU_NAME, MENU)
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


def big_exe():
    return os.path.join(os.environ.get("E2E_BIG_BUILD_DIR", ""), "build", "installer",
                        "QuorvalinexSetup.exe")


def start(w, exe=None, cwd=SETUP_DIR, setup=SETUP):
    w.put_file(exe or setup_exe(), setup)
    program = w.start(setup, cwd_win=cwd)

    def menu_up():
        if w.exists(MENU):
            return True
        if program.poll() is not None:
            raise AssertionError("the installer ended with %d before dialog 101" % program.returncode)
        return False

    if not wine_env.poll(menu_up, wine_env.WAIT_MS / 1000, 0.2):
        raise AssertionError("no dialog 101")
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
    titles = []

    def named():
        titles.append(w.dump("class:Notepad").title)
        return titles[-1].startswith(name)

    if not wine_env.poll(named, wine_env.WAIT_MS / 1000, 0.2):
        raise AssertionError("notepad shows %r" % titles[-1])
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
    def box_up():
        if w.exists(forbidden):
            raise AssertionError("unexpected window %s" % forbidden)
        return w.exists(BOX)

    if not wine_env.poll(box_up, ms / 1000, 0.2):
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
