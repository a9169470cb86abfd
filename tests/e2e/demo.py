#!/usr/bin/env python3
"""The installer at work under Wine.

  demo.py --interactive        run it on the user's display; list what it
                               installed when it ends
  demo.py SHOTS_DIR            a scripted walk on a virtual display through
                               the read-me and install branches, a PNG of
                               every dialog and message box on the way

Uses the build folders the way the tests do (QUORVALINEX_WINDOWS_BUILD_DIR,
LZHX); the prefix lives under E2E_WORK.
"""
import collections
import json
import os
import shutil
import subprocess
import sys

import steps
import search_drives
import search_scenarios
import wine_env
from resource_ids import (FOLDER, IDCANCEL, IDC_INSTALL, IDC_PROGRESS, IDC_VIEW_README, IDNO, IDOK,
                          IDS_ERR_EXTRACT, IDYES, MENU, PROGRESS, SEARCH)
from steps import BOX, SETUP, SETUP_DIR
from texts import S


# Wine 8 draws the caption buttons with the Marlett font and looks for it in
# the prefix's own Fonts folder only; Debian ships it in fonts-wine. Without
# it the buttons show as the letters "0 1 r".
MARLETT = "/usr/share/wine/fonts/marlett.ttf"
PAINT_WAIT_S = 30


def add_frame_font(w):
    if not os.path.exists(MARLETT):
        sys.exit("demo: %s is missing; install fonts-wine (scripts/install-deps.sh)" % MARLETT)
    shutil.copy(MARLETT, os.path.join(w.prefix, "drive_c", "windows", "Fonts"))


def grab(png, rect):
    """The rectangle's pixels in a screenshot, as raw RGB bytes."""
    left, top, right, bottom = rect
    return subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (
        right - left, bottom - top, left, top), "+repage", "-depth", "8", "rgb:-"],
        stdout=subprocess.PIPE, check=True).stdout


def mostly_black(rgb):
    pixels = [rgb[i:i + 3] for i in range(0, len(rgb), 3)]
    return pixels.count(b"\0\0\0") >= len(pixels) // 2


def looks_painted(window_rgb, client_rgb):
    """A window just mapped is black until painted; one whose face is drawn
    but not its controls is one flat colour."""
    client = collections.Counter(client_rgb[i:i + 3] for i in range(0, len(client_rgb), 3))
    commonest = client.most_common(1)[0][1] if client else 0
    return not mostly_black(window_rgb) and commonest < sum(client.values())


def x_window_at(display, rect):
    """The topmost X window with exactly the rectangle's place and size."""
    left, top, right, bottom = rect
    place = "%dx%d+%d+%d" % (right - left, bottom - top, left, top)
    tree = subprocess.run(["xwininfo", "-root", "-children", "-display", display],
                          stdout=subprocess.PIPE, check=True).stdout.decode("utf-8", "replace")
    for line in tree.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[0].startswith("0x") and fields[-2] == place:
            return fields[0]
    return None


def picture(w, rect, png):
    """A screenshot; where the window's place on it is black, the window is
    laid on it from its own X window. Under Xvfb a message box lying wholly
    inside the dialog below it stays black on the screen for good while its
    X window holds the right pixels; yet a window's own image can lag behind
    the screen (a progress bar shown empty), so the screen comes first."""
    w.screenshot(png)
    xid = x_window_at(w.display.name, rect)
    if xid is None or not mostly_black(grab(png, rect)):
        return
    own = png + ".own.png"
    xwd = subprocess.run(["xwd", "-id", xid, "-silent", "-display", w.display.name],
                         stdout=subprocess.PIPE, check=True).stdout
    subprocess.run(["convert", "xwd:-", own], input=xwd, check=True)
    subprocess.run(["convert", png, own, "-geometry", "+%d+%d" % (rect[0], rect[1]),
                    "-composite", png], check=True)
    os.remove(own)


class Walk:
    def __init__(self, w, shots):
        self.w, self.shots, self.count = w, shots, 0

    def shot(self, name, pattern, window=None, moving=False):
        """Saves the window matching pattern (or one just dumped, which may be
        gone by the next dump), cropped with a small margin, once it is
        painted: not mostly black, not one flat colour, and, unless it is
        moving (a bar, a marquee), the same in two screenshots in a row."""
        self.count += 1
        path = os.path.join(self.shots, "%02d-%s.png" % (self.count, name))
        full = path + ".full.png"
        given = window
        previous = None

        def painted():
            nonlocal previous
            shown = given or self.w.dump(self.w.wait(pattern))
            picture(self.w, shown.rect, full)
            seen = (shown.rect, grab(full, shown.rect))
            if looks_painted(seen[1], grab(full, shown.client)) and (moving or seen == previous):
                return shown
            previous = seen
            return None

        window = wine_env.poll(painted, PAINT_WAIT_S, 0)
        if not window:
            raise AssertionError("%s was not painted within %d s" % (pattern, PAINT_WAIT_S))
        left, top, right, bottom = window.rect
        m = 8
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (
            right - left + 2 * m, bottom - top + 2 * m, max(left - m, 0), max(top - m, 0)),
            "+repage", path], check=True)
        os.remove(full)
        print("  " + os.path.basename(path) + "  " + window.title)
        return window


def scripted(shots):
    os.makedirs(shots, exist_ok=True)
    with wine_env.WinePrefix("demo") as w:
        add_frame_font(w)
        walk = Walk(w, shots)
        # The search walks one fixed drive, D:, holding a generated tree
        # large enough for dialog 104 to stay a moment; nothing is found.
        tree = os.path.join(w.dir, "search-tree")
        search_scenarios.bulk(tree, 30000)
        search_drives.map_drives(w, {"d": (tree, "fixed")})
        steps.start(w)
        walk.shot("menu", MENU)

        # Read-me branch: a refused path, then the default folder.
        w.click(MENU, IDC_VIEW_README)
        walk.shot("readme-folder", FOLDER)
        steps.enter_folder(w, SETUP)
        walk.shot("error-2017", BOX)
        w.click(BOX, IDOK)
        w.gone(BOX)
        steps.enter_folder(w, SETUP_DIR + "\\")
        walk.shot("readme-opened", "class:Notepad")
        steps.close_notepad(w)

        # Install branch: a search that finds nothing, then the default
        # folder, shortcuts on.
        w.wait(MENU)
        w.click(MENU, IDC_INSTALL)
        walk.shot("question-2008", BOX)
        w.click(BOX, IDYES)
        walk.shot("search", SEARCH, moving=True)
        for shot, window, button in (("install-folder", FOLDER, IDOK),
                                     ("question-2009", BOX, IDYES),
                                     ("question-2012", BOX, IDYES)):
            walk.shot(shot, window)
            w.click(window, button)
        walk.shot("application", "exe:Quorval.exe")
        w.close_window("exe:Quorval.exe")
        w.exit_code()

        print("Installed in " + steps.DEFAULT_FOLDER + ":")
        folder = w.unix_path(steps.DEFAULT_FOLDER)
        for name in sorted(os.listdir(folder)):
            print("  %-20s %9d bytes" % (name, os.path.getsize(os.path.join(folder, name))))
        print("Shortcuts:")
        for path in steps.shortcut_paths(w):
            print("  " + os.path.relpath(path, os.path.join(w.prefix, "drive_c")).replace("/", "\\")
                  + ("" if os.path.exists(path) else "  (missing)"))

        # The sample payload is extracted within a tick or two; an installer
        # with a large payload shows dialog 102 at work, and its Stop.
        big = steps.big_exe()
        if os.path.exists(big):
            steps.start(w, exe=big)
            w.click(MENU, IDC_INSTALL)
            w.click(w.wait(BOX), IDNO)
            steps.enter_folder(w, "C:\\Big\\")
            # One driver run answers the question, finds the bar moving and
            # dumps its window, so that the picture is taken while the dialog
            # is still there (a driver started per step costs a Wine process
            # start each, longer than a small payload's whole extraction).
            lines = w.driver("click", w.wait(BOX), IDYES, ";",
                             "waitpos", PROGRESS, IDC_PROGRESS, 10, wine_env.WAIT_MS, ";",
                             "dump", PROGRESS)
            dump = next(line for line in lines if line.startswith("{"))
            walk.shot("progress", PROGRESS, wine_env.Window(json.loads(dump)), moving=True)
            w.click(PROGRESS, IDCANCEL, check=False)
            # A fast machine may finish before the Stop arrives.
            box = walk.shot("after-stop", BOX)
            if box.text(wine_env.BOX_TEXT) == S[IDS_ERR_EXTRACT]:
                w.click(BOX, IDOK)
                steps.finish(w)
            else:
                w.click(BOX, IDNO)
                w.exit_code()
    print("Screenshots: " + os.path.abspath(shots))


def interactive():
    with wine_env.WinePrefix("interactive", use_display=True) as w:
        add_frame_font(w)
        w.put_file(steps.setup_exe(), SETUP)
        print("QuorvalinexSetup.exe is running on " + w.display.name + " (" + w.prefix + ")")
        code = w.start(SETUP).wait()
        print("exit code %d" % code)
        folder = w.unix_path(steps.DEFAULT_FOLDER)
        if os.path.isdir(folder):
            print("Installed in " + steps.DEFAULT_FOLDER + ": " + ", ".join(sorted(os.listdir(folder))))


if __name__ == "__main__":
    if sys.argv[1:] == ["--interactive"]:
        interactive()
    elif len(sys.argv) == 2:
        scripted(sys.argv[1])
    else:
        sys.exit(__doc__)
