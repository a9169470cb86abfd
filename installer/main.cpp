// The installer's entry and its flow: the choice dialog, then the read-me
// branch (back to the choice) or the install branch (to the end).
#include <cstring>

#include "installer/ansi_path.h"
#include "installer/installer.h"
#include "installer/scoped.h"
#include "installer/system_calls.h"

#include "resources/resource.h"

namespace {

const char kOptionKey[] = "Software\\Tallowen\\Quorvalinex\\Option";
const char kFolderValue[] = "ProgramFolder";

void CloseRegistryKey(HKEY key) { RegCloseKey(key); }
using CRegistryKey = CScoped<HKEY, nullptr, CloseRegistryKey>;

INT_PTR RunDialog(int id, DLGPROC procedure) {
    return DialogBoxParamA(g_instance, MAKEINTRESOURCEA(id), nullptr, procedure, 0);
}

// The own path by a name the engine's ANSI calls open, even from a folder
// named outside the code page (AnsiPathOf). A truncated path would name
// another file: with no usable name the text stays empty and HasOwnPath
// stops each branch.
void StoreModulePath(HINSTANCE instance) {
    wchar_t path[kPathSize];
    DWORD length = GetModuleFileNameW(instance, path, kPathSize);
    if (length == 0 || length >= (DWORD)kPathSize || !AnsiPathOf(path, g_modulePath))
        g_modulePath[0] = '\0';
}

// Without a name for its own file the installer can extract nothing: each
// branch says so at once, before any question or folder is proposed (a
// folder cut from that path would only be '?' text).
bool HasOwnPath() {
    if (g_modulePath[0] != '\0') return true;
    ShowError(nullptr, IDS_ERR_EXTRACT);
    return false;
}

void RunReadMeBranch() {
    if (!HasOwnPath()) return;
    memcpy(g_folder, g_modulePath, sizeof g_folder);
    CutAfterLastBackslash(g_folder);
    g_member[0] = '\0';
    AppendText(g_member, kPathSize, kReadMeMember);
    if (RunDialog(IDD_FOLDER, FolderDlgProc) != IDOK) return;
    if (RunDialog(IDD_EXTRACT, ExtractDlgProc) != IDOK) {
        ReportExtractError();
        return;
    }
    // Dialog 103 accepted only a folder with room for the member's name.
    AppendText(g_folder, kPathSize, g_member);
    sys::ShellExecuteA(nullptr, "open", g_folder, nullptr, nullptr, SW_SHOWNORMAL);
}

// Whatever bytes the value holds become the folder text, cut at the length
// returned. A failed query may have written into the buffer, so it is
// emptied again.
void ReadRegistryFolder() {
    g_folder[0] = '\0';
    HKEY opened;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kOptionKey, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return;
    CRegistryKey key(opened);
    DWORD size = kPathSize - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key.Get(), kFolderValue, nullptr, &type, (BYTE*)g_folder, &size) ==
            ERROR_SUCCESS &&
        size <= (DWORD)kPathSize - 1)
        g_folder[size] = '\0';
    else
        g_folder[0] = '\0';
}

// The Windows drive's root (or the whole Windows folder when it is not
// on a drive) followed by the default folder's tail.
void ComputeDefaultFolder() {
    UINT length = GetWindowsDirectoryA(g_folder, kPathSize);
    if (length == 0 || length >= (UINT)kPathSize) g_folder[0] = '\0';
    DriveRootOf(g_folder, kPathSize);
    LoadStringA(g_instance, IDS_DEFAULT_FOLDER, g_text, kScratchTextSize);
    // A text that no longer fits is refused by dialog 103, which shows it.
    AppendText(g_folder, kPathSize, g_text);
    AppendText(g_folder, kPathSize, "\\");
}

// True when every member was extracted; false to go back to the choice.
bool RunInstallBranch() {
    if (!HasOwnPath()) return false;
    ReadRegistryFolder();
    if (g_folder[0] == '\0' && AskYesNo(nullptr, IDS_ASK_SEARCH, nullptr)) {
        if (RunDialog(IDD_SEARCH, SearchDlgProc) != IDOK) return false;
    }
    g_member[0] = '\0';
    bool askFolder = true;
    if (g_folder[0] != '\0') {
        askFolder = !AskYesNo(nullptr, IDS_ASK_OVERWRITE_INSTALL, g_folder);
        // A folder used as found must take the separator and the file name;
        // one too long for that goes to the folder dialog, which says so.
        if (!askFolder && !PrepareInstallFolder(g_folder, kExeName)) {
            ShowError(nullptr, IDS_ERR_BAD_PATH);
            askFolder = true;
        }
    } else {
        ComputeDefaultFolder();
    }
    g_addStartMenu = false;
    g_addDesktop = false;
    if (askFolder && RunDialog(IDD_FOLDER, FolderDlgProc) != IDOK) return false;
    if (RunDialog(IDD_EXTRACT, ExtractDlgProc) != IDOK) {
        ReportExtractError();
        return false;
    }
    return true;
}

// The special folder lies in the user's profile, named after the user (a
// family name may hold U+20BB7): it is reached by a name the ANSI calls take.
void MakeShortcut(int folderId, UINT nameId) {
    LPITEMIDLIST found = nullptr;
    if (FAILED(sys::SHGetSpecialFolderLocation(nullptr, folderId, &found)) || found == nullptr)
        return;
    CShellItem item(found);
    wchar_t folder[MAX_PATH];
    if (!sys::SHGetPathFromIDListW(item.Get(), folder) || !AnsiPathOf(folder, g_text) ||
        !AppendBackslashIfMissing(g_text, kScratchTextSize))
        return;
    LoadStringA(g_instance, nameId, g_caption, kScratchTextSize);
    if (AppendText(g_text, kScratchTextSize, g_caption) &&
        AppendText(g_text, kScratchTextSize, ".lnk"))
        CreateShortcut(g_folder, g_text, g_caption);
}

void FinishInstall() {
    // Every folder that reaches here has room for the name (dialog 103 or
    // PrepareInstallFolder).
    AppendText(g_folder, kPathSize, kExeName);
    if (g_addStartMenu || g_addDesktop) {
        sys::CoInitialize(nullptr);
        if (g_addStartMenu) MakeShortcut(CSIDL_PROGRAMS, IDS_START_MENU_NAME);
        if (g_addDesktop) MakeShortcut(CSIDL_DESKTOP, IDS_DESKTOP_NAME);
        sys::CoUninitialize();
    }
    if (AskYesNo(nullptr, IDS_ASK_LAUNCH, nullptr))
        sys::ShellExecuteA(nullptr, "open", g_folder, nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    sys::RestrictDllSearch();
    // Only a damaged system lacks these; without them no dialog could work.
    if (!sys::LoadSystemCalls()) return 0;
    // Dialog 102 holds a progress bar, whose class must exist before it.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    sys::InitCommonControlsEx(&controls);

    g_instance = instance;
    StoreModulePath(instance);
    for (;;) {
        INT_PTR choice = RunDialog(IDD_MENU, MenuDlgProc);
        if (choice == IDC_VIEW_README) {
            RunReadMeBranch();
        } else if (choice == IDC_INSTALL) {
            if (RunInstallBranch()) break;
        } else {
            return 0;
        }
    }
    FinishInstall();
    return 0;
}
