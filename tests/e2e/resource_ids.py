"""The installer's resource numbers, read from resources/resource.h, so that
the scenarios name dialogs, controls and strings as the installer's code
does:

    from resource_ids import IDC_INSTALL, IDS_ASK_SEARCH, MENU

A name the header does not define fails at the import. Beside them: the
system's own ids that the dialogs use, and the dialogs as uidriver.exe
finds them.
"""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                      "resources", "resource.h")


def read(path=HEADER):
    """{name: number} of every `#define ID?_NAME number` in the header."""
    with open(path, encoding="ascii") as f:
        found = re.findall(r"^#define\s+(ID[A-Z]_\w+)\s+(\d+)\s*$", f.read(), re.M)
    if not found:
        raise RuntimeError("no resource ids in " + path)
    return {name: int(value) for name, value in found}


_IDS = read()
globals().update(_IDS)

# Buttons and message-box answers (winuser.h).
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7


def dialog_with(*control_ids):
    """uidriver's pattern for a dialog by the controls it has."""
    return "dlg:" + "+".join(str(cid) for cid in control_ids)


# The installer's dialogs, each by a control only it has.
MENU = dialog_with(_IDS["IDC_VIEW_README"])
PROGRESS = dialog_with(_IDS["IDC_PROGRESS"])
FOLDER = dialog_with(_IDS["IDC_FOLDER_EDIT"])
SEARCH = dialog_with(_IDS["IDC_MARQUEE"])
# The shell's folder browser, by its tree view.
BROWSER = dialog_with(14145)
