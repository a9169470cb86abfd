// Test-only failures of the POSIX file calls (fault_injection.h); compiled
// into the fault tests' platform library only.
#include <cerrno>

#include "platform/posix_internal.h"

namespace {

long g_faultCounter = 0;
long g_faultAt = -1;
FaultAction g_faultAction = FAULT_FAIL;
bool g_faultFired = false;
std::vector<FaultRecord> g_faultTrace;

}  // namespace

// Records the call; the action to take on it, or -1 for none.
int FaultHit(FaultCall call, int fd, unsigned size, const char* path) {
    g_faultTrace.push_back({call, fd, size, path ? path : ""});
    if (call == FAULT_CALL_CLOSE) return -1;
    long n = g_faultCounter++;
    if (n != g_faultAt) return -1;
    if (g_faultAction != FAULT_FAIL && call != FAULT_CALL_READ && call != FAULT_CALL_WRITE)
        return -1;
    g_faultFired = true;
    errno = EIO;
    return g_faultAction;
}

// The trace names the descriptor an opened file got.
void FaultNoteOpened(int fd) {
    if (!g_faultTrace.empty() && g_faultTrace.back().call == FAULT_CALL_CREATE)
        g_faultTrace.back().fd = fd;
}

void FaultArm(long n, FaultAction action) {
    g_faultCounter = 0;
    g_faultAt = n;
    g_faultAction = action;
    g_faultFired = false;
    g_faultTrace.clear();
}

void FaultDisarm() { g_faultAt = -1; }
bool FaultFired() { return g_faultFired; }
const std::vector<FaultRecord>& FaultTrace() { return g_faultTrace; }
