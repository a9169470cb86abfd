// What the POSIX files of the platform layer share among themselves and
// nothing else: the drive a path lies on, and the hooks through which the
// test build makes calls fail.
#ifndef PLATFORM_POSIX_INTERNAL_H
#define PLATFORM_POSIX_INTERNAL_H

#include <cerrno>

#include "platform/fault_injection.h"
#include "platform/platform.h"

// True when the path starts with the root of a mapped drive ("X:\" or
// "X:/").
bool OnMappedDrive(const char* path);

// Backslashes made '/' in place, on the code page 932 bytes, where a
// trail byte 0x5C stays part of its double-byte character.
void SlashSeparators(char* text);

// A call refused here rather than by the system still leaves its reason,
// as Windows leaves one for GetLastError.
inline BOOL Refuse(int error) {
    errno = error;
    return FALSE;
}

inline HANDLE RefuseOpen(int error) {
    errno = error;
    return INVALID_HANDLE_VALUE;
}

// Whether a file held open with one access and share mode may be opened
// again with another, as Windows decides it.
inline bool ShareModesAllow(DWORD heldAccess, DWORD heldShare, DWORD access, DWORD share) {
    if ((access & GENERIC_READ) && !(heldShare & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(heldShare & FILE_SHARE_WRITE)) return false;
    if ((heldAccess & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
    if ((heldAccess & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
    return true;
}

// The fault to inject into this call, or -1 for none (always -1 outside
// the fault-injection build); CloseHandle calls are recorded only.
#ifdef LZH_FAULT_INJECTION
int FaultHit(FaultCall call, int fd, unsigned size, const char* path);
void FaultNoteOpened(int fd);
#else
inline int FaultHit(FaultCall, int, unsigned, const char*) { return -1; }
inline void FaultNoteOpened(int) {}
#endif

#endif
