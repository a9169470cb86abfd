// The Windows side of the work pacing: the performance counter as the clock,
// the look at the thread's queue, and the end of a work dialog's timer.
#include "installer/installer.h"

namespace {

int64_t PerformanceTicks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace

CWorkSlice NewWorkSlice(int msPerLook, int unitsPerClockRead) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    int64_t ticksPerLook = frequency.QuadPart * msPerLook / 1000;
    if (ticksPerLook < 1) ticksPerLook = 1;
    return CWorkSlice(PerformanceTicks, ticksPerLook, unitsPerClockRead);
}

bool MessageWaiting() {
    MSG msg;
    return PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) != 0;
}

void KillWorkTimer(HWND window) {
    if (g_timerId != 0) KillTimer(window, g_timerId);
    g_timerId = 0;
}
