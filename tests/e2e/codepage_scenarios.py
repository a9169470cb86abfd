#!/usr/bin/env python3
"""The installer and folders whose names code page 932 cannot write (Hangul,
emoji, kanji such as U+20BB7 that Japanese family names use, letters that
have only a best-fit look-alike), end to end under Wine: started from such
a folder, browsing to one in dialog 103, and a user profile named so.

The installer's ANSI calls reach such a folder by its short (8.3) name,
which is what dialog 103 shows. Wine always makes short names, so a folder
without a usable one is a folder whose short form does not fit in a path:
its short name of each level (8 characters) is longer than its long one.

usage: codepage_scenarios.py NAME|--list   (exit 77: Windows build missing)
"""
import json
import os
import shutil
import sys

import runner
from resource_ids import (BROWSER, FOLDER, IDC_BROWSE, IDC_FOLDER_EDIT, IDC_INSTALL,
                          IDC_VIEW_README, IDNO, IDOK, IDS_ASK_CREATE_FOLDER, IDS_ASK_LAUNCH,
                          IDS_ASK_SEARCH, IDS_DESKTOP_NAME, IDS_ERR_EXTRACT, IDS_START_MENU_NAME,
                          IDYES, MENU)
from runner import check
from steps import (DEFAULT_FOLDER, Reference, ask, check_shortcut, close_notepad, finish,
                   open_folder_dialog, setup_exe, shortcut_paths, start, wait_for_box_without)
from texts import S, folder_question

EXE_NAME = "QuorvalinexSetup.exe"
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"

# (what, folder, whether the ANSI calls must take its short form)
FOLDERS = [
    ("Hangul", "C:\\설치 파일", True),
    ("emoji", "C:\\Setup 📦", True),
    ("U+20BB7 and a code page 932 folder below it", "C:\\𠮷田\\ダウンロード", True),
    ("a letter with only a best-fit look-alike (Cafe)", "C:\\Café", True),
    ("code page 932 kanji, trail byte 0x5C", "C:\\表示", False),
]

# Thirty levels of one Hangul letter: 83 characters with the installer's
# name, but 8 for each level in short form, past any path's 259.
NO_SHORT_FORM = "C:\\" + "\\".join(["김"] * 30)


def short_form(w, path):
    lines = w.driver("shortpath", path)
    return None if lines == ["null"] else json.loads(lines[0])


def ansi_name(w, folder, lossy):
    """The folder as the installer must show it, with its backslash."""
    if not lossy:
        return folder + "\\"
    name = short_form(w, folder)
    if name is None or not name.isascii():
        raise AssertionError("no ASCII short form for %r: %r" % (folder, name))
    return name + "\\"


def browse_to(w, folder):
    """Dialog 103's browse button, the folder chosen in the shell's tree, OK."""
    w.click(FOLDER, IDC_BROWSE)
    w.wait(BROWSER)
    w.driver("select", BROWSER, folder)
    w.click(BROWSER, IDOK)
    w.gone(BROWSER)


def started_from_folder(w):
    """From each folder the read-me goes by default into the installer's own
    folder (shown by its short name where needed) and the install branch
    installs every member."""
    with Reference(setup_exe()) as ref:
        for what, folder, lossy in FOLDERS:
            setup = folder + "\\" + EXE_NAME
            start(w, setup=setup, cwd=folder)
            w.click(MENU, IDC_VIEW_README)
            default = open_folder_dialog(w, readme=True).text(IDC_FOLDER_EDIT)
            check(what + ": read-me folder", default, ansi_name(w, folder, lossy))
            w.click(FOLDER, IDOK)
            close_notepad(w)
            ref.check_file(w.unix_path(folder + "\\ReadMe.txt"), "ReadMe.txt")
            check(what + ": files beside the installer",
                  sorted(os.listdir(w.unix_path(folder))), [EXE_NAME, "ReadMe.txt"])

            w.wait(MENU)
            w.click(MENU, IDC_INSTALL)
            ask(w, IDNO, S[IDS_ASK_SEARCH])
            check(what + ": install folder",
                  open_folder_dialog(w, readme=False).text(IDC_FOLDER_EDIT), DEFAULT_FOLDER)
            w.click(FOLDER, IDOK)
            ask(w, IDYES, folder_question(DEFAULT_FOLDER, IDS_ASK_CREATE_FOLDER))
            ask(w, IDNO, S[IDS_ASK_LAUNCH])
            ref.check_folder(w.unix_path(DEFAULT_FOLDER))
            check(what + ": exit code", w.exit_code(), 0)
            shutil.rmtree(w.unix_path(DEFAULT_FOLDER))


def no_short_form(w):
    """Started from a folder that has no name the ANSI calls take, each
    branch shows message 2016 at once: no folder proposed, no question."""
    check("short form of the folder", short_form(w, NO_SHORT_FORM), None)
    start(w, setup=NO_SHORT_FORM + "\\" + EXE_NAME, cwd=NO_SHORT_FORM)
    for branch in (IDC_VIEW_README, IDC_INSTALL):
        w.click(MENU, branch)
        wait_for_box_without(w, FOLDER)
        ask(w, IDOK, S[IDS_ERR_EXTRACT])
        w.wait(MENU)
    check("files beside the installer", os.listdir(w.unix_path(NO_SHORT_FORM)), [EXE_NAME])
    check("install folder made", os.path.exists(w.unix_path(DEFAULT_FOLDER)), False)
    finish(w)


def browsed_folder(w):
    """A folder chosen in the browser goes into dialog 103 by its short name
    and receives the read-me or the application; one without a usable name
    is refused at once with message 2016 over dialog 103, which keeps its
    text."""
    readme_dir, app_dir = "C:\\한국어", "C:\\𠮷田\\App"
    for folder in (readme_dir, app_dir, NO_SHORT_FORM):
        os.makedirs(w.unix_path(folder))
    with Reference(setup_exe()) as ref:
        start(w)
        w.click(MENU, IDC_VIEW_README)
        open_folder_dialog(w, readme=True)
        browse_to(w, readme_dir)
        check("read-me folder", w.dump(FOLDER).text(IDC_FOLDER_EDIT),
              ansi_name(w, readme_dir, True))
        w.click(FOLDER, IDOK)
        close_notepad(w)
        ref.check_file(w.unix_path(readme_dir + "\\ReadMe.txt"), "ReadMe.txt")

        w.wait(MENU)
        w.click(MENU, IDC_INSTALL)
        ask(w, IDNO, S[IDS_ASK_SEARCH])
        dialog = open_folder_dialog(w, readme=False)
        browse_to(w, NO_SHORT_FORM)
        box = ask(w, IDOK, S[IDS_ERR_EXTRACT])
        check("message owner", box.data["owner"], dialog.hwnd)
        check("text kept", w.dump(FOLDER).text(IDC_FOLDER_EDIT), DEFAULT_FOLDER)

        browse_to(w, app_dir)
        installed = ansi_name(w, app_dir, True)
        check("install folder", w.dump(FOLDER).text(IDC_FOLDER_EDIT), installed)
        w.click(FOLDER, IDOK)          # an existing folder: no question
        ask(w, IDNO, S[IDS_ASK_LAUNCH])
        ref.check_folder(w.unix_path(app_dir))
        for path in shortcut_paths(w):
            check_shortcut(path, installed + "Quorval.exe")
        check("exit code", w.exit_code(), 0)


def profile_folder(w):
    """A user whose profile folder is named outside the code page gets both
    shortcuts, in the folders the shell names for that user."""
    profile = "C:\\users\\𠮷田"
    desktop, programs = profile + "\\Desktop", profile + "\\Start Menu\\Programs"
    for key, folder in (("Desktop", desktop), ("Programs", programs)):
        os.makedirs(w.unix_path(folder))
        w.reg_add(SHELL_FOLDERS, key, folder)
    start(w)
    w.click(MENU, IDC_INSTALL)
    ask(w, IDNO, S[IDS_ASK_SEARCH])
    open_folder_dialog(w, readme=False)
    w.click(FOLDER, IDOK)
    ask(w, IDYES, folder_question(DEFAULT_FOLDER, IDS_ASK_CREATE_FOLDER))
    ask(w, IDNO, S[IDS_ASK_LAUNCH])
    target = DEFAULT_FOLDER + "Quorval.exe"
    check_shortcut(w.unix_path(desktop + "\\" + S[IDS_DESKTOP_NAME] + ".lnk"), target)
    check_shortcut(w.unix_path(programs + "\\" + S[IDS_START_MENU_NAME] + ".lnk"), target)
    check("exit code", w.exit_code(), 0)


SCENARIOS = runner.table(started_from_folder, no_short_form, browsed_folder, profile_folder)


if __name__ == "__main__":
    sys.exit(runner.main(SCENARIOS, group="codepage", needed=lambda name: [setup_exe()]))
