// Dialog 102: drives the engine in slices paced by a timer, showing the
// current member's name and its percentage.

#include "installer/installer.h"

#include <commctrl.h>

#include "installer/progress_watch.h"
#include "resources/resource.h"

namespace {

// A slice gives way whenever a message waits, and every input message does:
// the next tick resumes the work, so the period is the longest pause after
// input (10 ms is the shortest period Windows keeps). A tick also ends the
// slice that runs when it comes, so slices last about one period.
const UINT kTimerPeriod = 10;
// A look at the queue costs 0.1-0.4 ms under Wine in the middle of a
// decode: about one per period, which still answers input within 10 ms.
const int kMsPerLook = 10;
// An -lh5- step takes tens of ns and a clock read about 0.1 us under Wine;
// 256 stored steps (16 KB each) still take only a few ms.
const int kStepsPerClockRead = 256;

void OnInitDialog(HWND window) {
    SendDlgItemMessageA(window, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    // Made before Begin, so that WM_DESTROY always has a timer to remove.
    g_timerId = SetTimer(window, 1, kTimerPeriod, nullptr);
    // The archive is checked against its record in the first slices, before
    // the folder is made or any member written.
    if (!g_extractor.BeginVerified(g_modulePath, g_folder, g_member)) {
        EndDialog(window, IDCANCEL);
        return;
    }
    ShowProgress(window, 0);
    // The first slice comes as soon as the dialog's loop runs, once the
    // dialog is shown, not one period later.
    PostMessageA(window, WM_WORK_STEP, 0, 0);
}

// Runs steps until the extraction ends or a message waits. The slice never
// goes back to the message loop between redraws, so every change is painted
// at once. With a slice every 10 ms, bringing the bar up to date whenever
// one gives way would paint it a hundred times a second (a paint of the bar
// costs 1-2.5 ms under Wine): the bar is redrawn only by the rule, which
// runs on from what the bar shows. A member still at 0 % when the slice
// gives way gets its name into the label, which a member that began while 0
// was the last drawing would otherwise lack until a later member's start.
void OnWorkStep(HWND window) {
    CProgressWatch watch(g_extractor);
    watch.Start((int)SendDlgItemMessageA(window, IDC_PROGRESS, PBM_GETPOS, 0, 0));
    CWorkSlice slice = NewWorkSlice(kMsPerLook, kStepsPerClockRead);
    slice.Start();
    for (;;) {
        bool done = false;
        if (!g_extractor.Step(&done)) {
            EndDialog(window, IDCANCEL);
            return;
        }
        if (done) {
            ShowProgress(window, 100);
            EndDialog(window, IDOK);
            return;
        }
        // Asked before the look: the watch must see every step for the next
        // slice's watch to start from the bar.
        const int percent = watch.AfterStep();
        if (percent != CProgressWatch::kNoDrawing) ShowProgress(window, percent);
        if (slice.TimeToLook() && MessageWaiting()) {
            if (g_extractor.Progress() == 0) ShowProgress(window, 0);
            return;
        }
    }
}

// Stop is handled only between slices, so the engine is never re-entered.
bool OnCommand(HWND window, WPARAM wParam) {
    if (wParam != IDCANCEL) return false;
    g_extractor.Abort();
    EndDialog(window, IDCANCEL);
    return true;
}

}  // namespace

void ShowProgress(HWND window, int percent) {
    HWND bar = GetDlgItem(window, IDC_PROGRESS);
    SendMessageA(bar, PBM_SETPOS, (WPARAM)percent, 0);
    UpdateWindow(bar);
    if (percent != 0) return;
    HWND label = GetDlgItem(window, IDC_MEMBER_NAME);
    SetWindowTextA(label, g_extractor.CurrentName());
    UpdateWindow(label);
}

INT_PTR CALLBACK ExtractDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: OnInitDialog(window); return TRUE;
    case WM_TIMER: PostMessageA(window, WM_WORK_STEP, 0, 0); return TRUE;
    case WM_WORK_STEP: OnWorkStep(window); return TRUE;
    case WM_COMMAND: return OnCommand(window, wParam);
    case WM_DESTROY: KillWorkTimer(window); return TRUE;
    default: return FALSE;
    }
}
