// uidriver: reads and drives another process's windows for the end-to-end
// tests. Run inside the same Wine prefix as the program under test.
//
//   uidriver.exe COMMAND ARGS... [; COMMAND ARGS...]...
//
// Commands run in order; each prints one line (UTF-8, JSON for dumps) to
// standard output, which the harness sends to a file. The exit status is 0
// when every command succeeded, 1 on a timeout or a missing window, 2 on a
// usage error; the first failing command ends the run.
//
// A window WINDOW is one of
//   dlg:ID[+ID...]  a visible top-level dialog (#32770) with children of
//               every id given (Wine's message box is dlg:1088+65535: its
//               icon and its text static)
//   class:NAME  a visible top-level window of class NAME
//   exe:NAME    a visible top-level window of a process whose image is NAME
// The topmost match in z-order wins.
//
// Commands:
//   wait WINDOW MS [POLL]   wait until WINDOW exists; prints its handle. It
//                         looks every 10 ms, or every POLL ms (a timing
//                         chain: each look costs about 1 ms under Wine, so
//                         the default keeps the driver off the other core)
//   gone WINDOW MS          wait until no window matches WINDOW
//   waittext WINDOW ID TEXT MS   wait until a child shows TEXT
//   waitpos WINDOW ID MIN MS     wait until a progress bar stands at MIN or more
//                         (both poll in-process: chained with a click they act
//                         within milliseconds of the state being reached)
//   watchtext WINDOW ID COUNT MS  watch a child's text until it has shown COUNT
//                         different texts, the window is gone or MS pass;
//                         prints the texts seen (a JSON list), in order
//   dump WINDOW             JSON: title, rectangles, every child's id, class,
//                         text, visibility, style, check state, bar position
//   list                  JSON: every visible top-level window
//   settext WINDOW ID TEXT  WM_SETTEXT on a child (an empty TEXT is allowed)
//   click WINDOW ID         posts BM_CLICK to a child, so a handler that opens
//                         a message box does not block the driver
//   key WINDOW esc|enter    posts the key to the dialog's focused control, as
//                         the dialog manager sees a real key press
//   close WINDOW            posts WM_CLOSE
//   sysclose WINDOW         posts WM_SYSCOMMAND SC_CLOSE (the caption's close box)
//   redraw WINDOW           invalidates the window and its children (a picture
//                         of a window that missed its first paint)
//   select WINDOW PATH      selects the folder PATH (X:\...) in the shell's
//                         folder browser WINDOW: its drive, then each folder by
//                         its name in the tree, opening every level
//   shortpath PATH          prints GetShortPathNameW of PATH, "null" on failure
//   showbox TYPE TEXT     shows a message box of MB_ type TYPE and exits with
//                         the button pressed: a target for the harness's own test
//   stamp                 prints a monotonic clock in milliseconds (timings
//                         between commands of one run)
//   answer WINDOW MS        sends WM_NULL to WINDOW every 5 ms until it is
//                         gone or MS have passed; prints how many replies
//                         came and their median, 95th percentile and slowest
//                         time in ms (a busy thread answers only when it looks
//                         at its queue)
//   loadlib NAME          LoadLibrary with the default search order; exits 0
//                         when loaded (shows that a planted DLL would be found)
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const UINT kMessageTimeoutMs = 3000;
const DWORD kPollMs = 10;
const DWORD kRetryMs = 5000;

void Out(const std::string& line) {
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), (DWORD)text.size(), &written,
              nullptr);
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr,
                                nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

std::string Json(const std::wstring& w) {
    std::string s = Utf8(w), r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += (char)c;
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            r += buf;
        } else {
            r += (char)c;
        }
    }
    return r + "\"";
}

std::string Hex(HWND w) {
    char buf[32];
    snprintf(buf, sizeof buf, "\"0x%lx\"", (unsigned long)(ULONG_PTR)w);
    return buf;
}

std::string Rect(const RECT& r) {
    char buf[80];
    snprintf(buf, sizeof buf, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
    return buf;
}

std::wstring ClassOf(HWND w) {
    wchar_t buf[256] = {0};
    GetClassNameW(w, buf, 256);
    return buf;
}

// GetWindowTextW never sends a message, so a busy target cannot block us;
// an edit control keeps its text to itself and has to be asked.
std::wstring TextOf(HWND w) {
    std::vector<wchar_t> buf(4096, 0);
    if (lstrcmpiW(ClassOf(w).c_str(), L"Edit") == 0) {
        DWORD_PTR got = 0;
        if (SendMessageTimeoutW(w, WM_GETTEXT, buf.size(), (LPARAM)buf.data(),
                                SMTO_ABORTIFHUNG, kMessageTimeoutMs, &got))
            return std::wstring(buf.data());
    }
    GetWindowTextW(w, buf.data(), (int)buf.size());
    return std::wstring(buf.data());
}

std::wstring ImageOf(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!p) return std::wstring();
    wchar_t buf[MAX_PATH] = {0};
    DWORD size = MAX_PATH;
    std::wstring name;
    if (QueryFullProcessImageNameW(p, 0, buf, &size)) {
        name = buf;
        size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos) name = name.substr(slash + 1);
    }
    CloseHandle(p);
    return name;
}

struct WindowPattern {
    enum Kind { DIALOG, CLASS, EXE } kind;
    std::vector<int> ids;
    std::wstring name;
};

bool ParsePattern(const std::wstring& s, WindowPattern* pattern) {
    size_t colon = s.find(L':');
    if (colon == std::wstring::npos) return false;
    std::wstring kind = s.substr(0, colon), rest = s.substr(colon + 1);
    if (kind == L"dlg") {
        pattern->kind = WindowPattern::DIALOG;
        const wchar_t* p = rest.c_str();
        for (;;) {
            wchar_t* end = nullptr;
            pattern->ids.push_back((int)wcstol(p, &end, 0));
            if (end == p) return false;
            if (*end != L'+') return *end == 0;
            p = end + 1;
        }
    } else if (kind == L"class") {
        pattern->kind = WindowPattern::CLASS;
    } else if (kind == L"exe") {
        pattern->kind = WindowPattern::EXE;
    } else {
        return false;
    }
    pattern->name = rest;
    return true;
}

bool Matches(HWND w, const WindowPattern& pattern) {
    if (!IsWindowVisible(w)) return false;
    switch (pattern.kind) {
    case WindowPattern::DIALOG:
        if (ClassOf(w) != L"#32770") return false;
        for (int id : pattern.ids)
            if (!GetDlgItem(w, id)) return false;
        return true;
    case WindowPattern::CLASS:
        return lstrcmpiW(ClassOf(w).c_str(), pattern.name.c_str()) == 0;
    case WindowPattern::EXE:
        return lstrcmpiW(ImageOf(w).c_str(), pattern.name.c_str()) == 0;
    }
    return false;
}

struct FindState {
    const WindowPattern* pattern;
    HWND found;
};

BOOL CALLBACK FindProc(HWND w, LPARAM param) {
    FindState* state = (FindState*)param;
    if (Matches(w, *state->pattern)) {
        state->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND Find(const WindowPattern& pattern) {
    FindState state = {&pattern, nullptr};
    EnumWindows(FindProc, (LPARAM)&state);
    return state.found;
}

HWND WaitFor(const WindowPattern& pattern, DWORD ms, DWORD pollMs = kPollMs) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND w = Find(pattern);
        if (w || GetTickCount() - start >= ms) return w;
        Sleep(pollMs);
    }
}

std::string ChildJson(HWND child) {
    std::wstring cls = ClassOf(child);
    LONG style = GetWindowLongW(child, GWL_STYLE);
    RECT r;
    GetWindowRect(child, &r);
    std::string s = "{\"id\":" + std::to_string(GetDlgCtrlID(child)) + ",\"class\":" +
                    Json(cls) + ",\"text\":" + Json(TextOf(child)) +
                    ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false") +
                    ",\"enabled\":" + (IsWindowEnabled(child) ? "true" : "false") +
                    ",\"style\":" + std::to_string((unsigned long)style) +
                    ",\"rect\":" + Rect(r);
    DWORD_PTR value = 0;
    if (lstrcmpiW(cls.c_str(), L"Button") == 0 &&
        SendMessageTimeoutW(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                            &value))
        s += ",\"check\":" + std::to_string((unsigned long)value);
    if (lstrcmpiW(cls.c_str(), PROGRESS_CLASSW) == 0 &&
        SendMessageTimeoutW(child, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                            &value))
        s += ",\"pos\":" + std::to_string((long)value);
    return s + "}";
}

BOOL CALLBACK ChildProc(HWND child, LPARAM param) {
    std::vector<HWND>* list = (std::vector<HWND>*)param;
    list->push_back(child);
    return TRUE;
}

std::string WindowJson(HWND w, bool withChildren) {
    RECT r, client;
    GetWindowRect(w, &r);
    GetClientRect(w, &client);
    POINT origin = {0, 0};
    ClientToScreen(w, &origin);
    OffsetRect(&client, origin.x, origin.y);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    std::string s = "{\"hwnd\":" + Hex(w) + ",\"class\":" + Json(ClassOf(w)) +
                    ",\"title\":" + Json(TextOf(w)) + ",\"image\":" + Json(ImageOf(w)) +
                    ",\"pid\":" + std::to_string((unsigned long)pid) +
                    ",\"owner\":" + Hex(GetWindow(w, GW_OWNER)) +
                    ",\"enabled\":" + (IsWindowEnabled(w) ? "true" : "false") +
                    ",\"rect\":" + Rect(r) + ",\"client\":" + Rect(client);
    if (withChildren) {
        std::vector<HWND> children;
        EnumChildWindows(w, ChildProc, (LPARAM)&children);
        s += ",\"children\":[";
        for (size_t i = 0; i < children.size(); ++i) {
            if (GetParent(children[i]) != w) continue;  // direct children only
            if (s.back() == '}') s += ",";
            s += ChildJson(children[i]);
        }
        s += "]";
    }
    return s + "}";
}

BOOL CALLBACK ListProc(HWND w, LPARAM param) {
    std::string* s = (std::string*)param;
    if (!IsWindowVisible(w)) return TRUE;
    if (s->back() == '}') *s += ",";
    *s += WindowJson(w, false);
    return TRUE;
}

// A modal dialog's message loop hands keys to IsDialogMessage only when they
// are addressed to one of its windows, so the key goes to the focused control.
HWND FocusOf(HWND dialog) {
    GUITHREADINFO info;
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    if (GetGUIThreadInfo(thread, &info) && info.hwndFocus &&
        (info.hwndFocus == dialog || IsChild(dialog, info.hwndFocus)))
        return info.hwndFocus;
    return dialog;
}

// Memory in another process, for the messages whose parameters point to
// data (the browser's selection path, a tree item's text).
class RemoteBlock {
public:
    RemoteBlock(HANDLE process, SIZE_T bytes)
        : m_process(process),
          m_address(VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE)) {}
    ~RemoteBlock() {
        if (m_address) VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
    }
    char* At(SIZE_T offset) const { return (char*)m_address + offset; }
    bool Write(SIZE_T offset, const void* data, SIZE_T bytes) const {
        return m_address && WriteProcessMemory(m_process, At(offset), data, bytes, nullptr);
    }
    bool Read(SIZE_T offset, void* data, SIZE_T bytes) const {
        return m_address && ReadProcessMemory(m_process, At(offset), data, bytes, nullptr);
    }

private:
    HANDLE m_process;
    void* m_address;
};

bool Send(HWND w, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* answer) {
    return SendMessageTimeoutW(w, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageTimeoutMs,
                               answer) != 0;
}

std::wstring ItemText(HWND tree, HANDLE process, DWORD_PTR item) {
    const int kChars = MAX_PATH;
    RemoteBlock block(process, sizeof(TVITEMW) + kChars * sizeof(wchar_t));
    TVITEMW query = {};
    query.mask = TVIF_TEXT | TVIF_HANDLE;
    query.hItem = (HTREEITEM)item;
    query.pszText = (wchar_t*)block.At(sizeof query);
    query.cchTextMax = kChars;
    wchar_t text[kChars] = {0};
    DWORD_PTR answer = 0;
    if (!block.Write(0, &query, sizeof query) ||
        !Send(tree, TVM_GETITEMW, 0, (LPARAM)block.At(0), &answer) ||
        !block.Read(sizeof query, text, sizeof text))
        return std::wstring();
    text[kChars - 1] = 0;
    return text;
}

// The child of `parent` shown as `name`, after expanding `parent`; 0 if none.
DWORD_PTR ChildNamed(HWND tree, HANDLE process, DWORD_PTR parent, const std::wstring& name) {
    DWORD_PTR item = 0, answer = 0;
    if (!Send(tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)parent, &answer) ||
        !Send(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)parent, &item))
        return 0;
    while (item != 0 && ItemText(tree, process, item) != name)
        if (!Send(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item, &item)) return 0;
    return item;
}

// Selects a folder in the shell's folder browser as a user would: the drive
// through BFFM_SETSELECTIONW (its item's name is the system's wording), then
// each folder below it by its name in the tree, opening every level.
bool SelectInBrowser(HWND browser, const std::wstring& path) {
    HWND tree = GetDlgItem(browser, 14145);
    DWORD pid = 0;
    GetWindowThreadProcessId(browser, &pid);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!tree || !process || path.size() < 3 || path.compare(1, 2, L":\\") != 0) {
        if (process) CloseHandle(process);
        return false;
    }
    // The browser's answer is no help (a dialog procedure's result is not
    // the message's): the selected item must show the drive's letter.
    std::wstring drive = path.substr(0, 3);
    DWORD_PTR item = 0, answer = 0;
    {
        RemoteBlock text(process, (drive.size() + 1) * sizeof(wchar_t));
        if (text.Write(0, drive.c_str(), (drive.size() + 1) * sizeof(wchar_t)) &&
            Send(browser, BFFM_SETSELECTIONW, TRUE, (LPARAM)text.At(0), &answer) &&
            Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, &item) &&
            ItemText(tree, process, item).find(L"(" + drive.substr(0, 2) + L")") ==
                std::wstring::npos)
            item = 0;
    }
    for (size_t start = 3; item != 0 && start < path.size();) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        item = ChildNamed(tree, process, item, path.substr(start, end - start));
        start = end + 1;
    }
    bool ok = item != 0 && Send(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)item, &answer) && answer;
    CloseHandle(process);
    return ok;
}

int Usage() {
    Out("usage: uidriver.exe COMMAND ARGS... [; COMMAND ARGS...]");
    return 2;
}

const int kUsage = 2;

// One command of a run, as its handler sees it.
struct Call {
    const std::vector<std::wstring>& args;  // args[0] is the command's name
    WindowPattern pattern;                  // args[1], for commands on a window
    HWND window;                            // the window an action works on
    std::string result;                     // an action's line, printed once it is final
};

DWORD Number(const std::wstring& text) { return (DWORD)wcstoul(text.c_str(), nullptr, 10); }

// args[2] as a time in ms where a command takes one, 0 when it is missing.
DWORD Milliseconds(const Call& call) { return call.args.size() > 2 ? Number(call.args[2]) : 0; }

int Done(Call* call, bool ok) {
    call->result = ok ? "ok" : "failed";
    return ok ? 0 : 1;
}

// ---- Commands that need no window: print their line themselves.

int ShowBox(Call* call) {
    return MessageBoxW(nullptr, call->args[2].c_str(), L"uidriver",
                       (UINT)wcstoul(call->args[1].c_str(), nullptr, 0));
}

int Stamp(Call*) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", now.QuadPart * 1000.0 / frequency.QuadPart);
    Out(buf);
    return 0;
}

int LoadLib(Call* call) {
    HMODULE module = LoadLibraryW(call->args[1].c_str());
    Out(module ? "loaded" : "not loaded, error " + std::to_string(GetLastError()));
    return module ? 0 : 1;
}

int ShortPath(Call* call) {
    wchar_t path[MAX_PATH];
    DWORD length = GetShortPathNameW(call->args[1].c_str(), path, MAX_PATH);
    Out(length == 0 || length >= MAX_PATH ? "null" : Json(path));
    return 0;
}

int List(Call*) {
    std::string s = "[";
    EnumWindows(ListProc, (LPARAM)&s);
    Out(s + "]");
    return 0;
}

// ---- Commands that watch a window pattern: print their line themselves.

int Wait(Call* call) {
    DWORD pollMs = call->args.size() > 3 ? Number(call->args[3]) : kPollMs;
    HWND w = WaitFor(call->pattern, Milliseconds(*call), pollMs);
    Out(w ? Hex(w) : "null");
    return w ? 0 : 1;
}

int Gone(Call* call) {
    DWORD ms = Milliseconds(*call), start = GetTickCount();
    while (Find(call->pattern)) {
        if (GetTickCount() - start >= ms) {
            Out("still there");
            return 1;
        }
        Sleep(kPollMs);
    }
    Out("gone");
    return 0;
}

int WatchText(Call* call) {
    int id = (int)wcstol(call->args[2].c_str(), nullptr, 0);
    size_t count = (size_t)wcstoul(call->args[3].c_str(), nullptr, 10);
    DWORD limit = Number(call->args[4]);
    DWORD start = GetTickCount();
    std::vector<std::wstring> seen;
    while (seen.size() < count && GetTickCount() - start < limit) {
        HWND w = Find(call->pattern);
        HWND child = w ? GetDlgItem(w, id) : nullptr;
        if (!child) break;
        std::wstring text = TextOf(child);
        bool known = false;
        for (const std::wstring& t : seen) known = known || t == text;
        if (!known) seen.push_back(text);
        Sleep(kPollMs);
    }
    std::string list = "[";
    for (size_t i = 0; i < seen.size(); ++i) list += (i ? "," : "") + Json(seen[i]);
    Out(list + "]");
    return 0;
}

int Answer(Call* call) {
    HWND w = WaitFor(call->pattern, 0);
    if (!w) {
        Out("null");
        return 1;
    }
    DWORD ms = Milliseconds(*call);
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> replies;
    DWORD start = GetTickCount();
    while (IsWindow(w) && GetTickCount() - start < ms) {
        DWORD_PTR answer = 0;
        QueryPerformanceCounter(&before);
        bool replied = SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG,
                                           kMessageTimeoutMs, &answer) != 0;
        QueryPerformanceCounter(&after);
        if (replied)
            replies.push_back((after.QuadPart - before.QuadPart) * 1000.0 / frequency.QuadPart);
        Sleep(5);
    }
    std::sort(replies.begin(), replies.end());
    size_t n = replies.size();
    char buf[96];
    snprintf(buf, sizeof buf, "%u %.2f %.2f %.2f", (unsigned)n, n ? replies[n / 2] : 0.0,
             n ? replies[n * 95 / 100] : 0.0, n ? replies.back() : 0.0);
    Out(buf);
    return 0;
}

// waittext and waitpos: poll a child every millisecond until it shows the
// text or the bar stands at the position.
int WaitControl(Call* call, bool text) {
    const std::vector<std::wstring>& args = call->args;
    int id = (int)wcstol(args[2].c_str(), nullptr, 0);
    long min = wcstol(args[3].c_str(), nullptr, 10);
    DWORD limit = Number(args[4]);
    DWORD start = GetTickCount();
    std::wstring seen;
    for (;;) {
        HWND w = Find(call->pattern);
        HWND child = w ? GetDlgItem(w, id) : nullptr;
        DWORD_PTR pos = 0;
        if (child && text) {
            seen = TextOf(child);
            if (seen == args[3]) break;
        } else if (child && SendMessageTimeoutW(child, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG,
                                                kMessageTimeoutMs, &pos)) {
            seen = std::to_wstring((long)pos);
            if ((long)pos >= min) break;
        }
        if (GetTickCount() - start >= limit) {
            Out("timeout, last seen " + Json(seen));
            return 1;
        }
        Sleep(1);
    }
    Out(Json(seen));
    return 0;
}

int WaitText(Call* call) { return WaitControl(call, true); }
int WaitPos(Call* call) { return WaitControl(call, false); }

// ---- Actions on a found window: leave their line in call->result; 1 when
// the window refused, kUsage for an argument they cannot use.

int Dump(Call* call) {
    call->result = WindowJson(call->window, true);
    return 0;
}

int Redraw(Call* call) {
    return Done(call, RedrawWindow(call->window, nullptr, nullptr,
                                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN));
}

int Close(Call* call) { return Done(call, PostMessageW(call->window, WM_CLOSE, 0, 0)); }

int SysClose(Call* call) {
    return Done(call, PostMessageW(call->window, WM_SYSCOMMAND, SC_CLOSE, 0));
}

int Select(Call* call) { return Done(call, SelectInBrowser(call->window, call->args[2])); }

int Key(Call* call) {
    const std::wstring& name = call->args[2];
    WPARAM vk = name == L"esc" ? VK_ESCAPE : name == L"enter" ? VK_RETURN : 0;
    if (!vk) return kUsage;
    HWND target = FocusOf(call->window);
    UINT scan = MapVirtualKeyW((UINT)vk, MAPVK_VK_TO_VSC);
    // The key-down alone may close the window, so the key-up can find it
    // gone: only the key-down counts.
    BOOL ok = PostMessageW(target, WM_KEYDOWN, vk, 1 | (scan << 16));
    if (ok) PostMessageW(target, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
    call->result = ok ? "ok"
                      : "failed: error " + std::to_string(GetLastError()) + " target " +
                            Hex(target) + " dialog " + Hex(call->window);
    return ok ? 0 : 1;
}

// The child args[2] names, or null with "no such control" as the result.
HWND Control(Call* call) {
    HWND child = GetDlgItem(call->window, (int)wcstol(call->args[2].c_str(), nullptr, 0));
    if (!child) call->result = "no such control";
    return child;
}

int Click(Call* call) {
    HWND child = Control(call);
    return child ? Done(call, PostMessageW(child, BM_CLICK, 0, 0)) : 1;
}

int SetText(Call* call) {
    HWND child = Control(call);
    if (!child) return 1;
    std::wstring text = call->args.size() > 3 ? call->args[3] : std::wstring();
    DWORD_PTR answer = 0;
    return Done(call, SendMessageTimeoutW(child, WM_SETTEXT, 0, (LPARAM)text.c_str(),
                                          SMTO_ABORTIFHUNG, kMessageTimeoutMs, &answer) != 0);
}

// What a command needs before its handler runs.
enum Needs {
    kNothing,  // prints its own line
    kPattern,  // args[1] as a window pattern; prints its own line
    kWindow,   // a window matching args[1], found again while it is being replaced
};

struct Command {
    const wchar_t* name;
    Needs needs;
    size_t minArgs, maxArgs;  // counting the name
    int (*handler)(Call* call);
};

const size_t kAny = (size_t)-1;

const Command kCommands[] = {
    {L"showbox", kNothing, 3, 3, ShowBox},
    {L"stamp", kNothing, 1, kAny, Stamp},
    {L"loadlib", kNothing, 2, 2, LoadLib},
    {L"shortpath", kNothing, 2, 2, ShortPath},
    {L"list", kNothing, 1, kAny, List},
    {L"wait", kPattern, 2, kAny, Wait},
    {L"gone", kPattern, 2, kAny, Gone},
    {L"watchtext", kPattern, 5, kAny, WatchText},
    {L"answer", kPattern, 2, kAny, Answer},
    {L"waittext", kPattern, 5, kAny, WaitText},
    {L"waitpos", kPattern, 5, kAny, WaitPos},
    {L"dump", kWindow, 2, kAny, Dump},
    {L"redraw", kWindow, 2, kAny, Redraw},
    {L"close", kWindow, 2, kAny, Close},
    {L"sysclose", kWindow, 2, kAny, SysClose},
    {L"select", kWindow, 3, kAny, Select},
    {L"key", kWindow, 3, kAny, Key},
    {L"click", kWindow, 3, kAny, Click},
    {L"settext", kWindow, 3, kAny, SetText},
};

// A window found a moment before it is destroyed (a dialog replaced by the
// next) refuses the action: find it again and retry for a while.
int ActOnWindow(const Command& command, Call* call) {
    DWORD start = GetTickCount();
    for (;;) {
        call->window = Find(call->pattern);
        call->result = "null";
        int status = call->window ? command.handler(call) : 1;
        if (status == kUsage) return Usage();
        bool vanished = status != 0 && (!call->window || !IsWindow(call->window));
        if (!vanished || GetTickCount() - start >= kRetryMs) {
            Out(call->result);
            return status;
        }
        Sleep(kPollMs);
    }
}

// Runs one command; args[0] is its name.
int Run(const std::vector<std::wstring>& args) {
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (args[0] == c.name) command = &c;
    if (!command || args.size() < command->minArgs || args.size() > command->maxArgs)
        return Usage();
    Call call = {args, WindowPattern(), nullptr, "null"};
    if (command->needs != kNothing && !ParsePattern(args[1], &call.pattern)) return Usage();
    if (command->needs == kWindow) return ActOnWindow(*command, &call);
    return command->handler(&call);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return Usage();
    std::vector<std::wstring> command;
    for (int i = 1; i <= argc; ++i) {
        if (i == argc || std::wstring(argv[i]) == L";") {
            if (command.empty()) return Usage();
            int status = Run(command);
            if (status != 0) return status;
            command.clear();
        } else {
            command.push_back(argv[i]);
        }
    }
    return 0;
}
