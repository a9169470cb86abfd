// Linux side of the platform layer: the runtime services that depend on
// the system, the code page's byte classes and local time.
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/calendar.h"
#include "platform/platform.h"

uint32_t LastSystemError() { return (uint32_t)errno; }

uint32_t DiskFullError() { return ENOSPC; }

// Code page 932: lead bytes 0x81-0x9F and 0xE0-0xFC, trail bytes 0x40-0x7E
// and 0x80-0xFC.
bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

bool LocalDate(int32_t time, int* year, int* month, int* day) {
    if (time < 0) return false;
    time_t t = time;
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr) return false;
    *year = tm.tm_year + 1900;
    *month = tm.tm_mon + 1;
    *day = tm.tm_mday;
    return true;
}



BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    if (st->wYear < 1601 || st->wYear > 30827 || !IsCivilDate(st->wYear, st->wMonth, st->wDay) ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
        return FALSE;
    int64_t secs = DaysFromCivil(st->wYear, st->wMonth, st->wDay) * 86400 +
                   st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    int64_t ticks = secs * 10000000 + st->wMilliseconds * 10000LL + kFileTimeAt1970;
    ft->dwLowDateTime = (DWORD)ticks;
    ft->dwHighDateTime = (DWORD)(ticks >> 32);
    return TRUE;
}
