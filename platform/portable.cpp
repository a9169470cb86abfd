// The parts of the platform layer that are the same on every system:
// the code page's text walks, ASCII comparison, UTC calendar arithmetic,
// and local time through the C runtime's own conversion.
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/calendar.h"
#include "platform/platform.h"

// Counting days in eras of 400 years (146097 days), with years starting
// in March so that the leap day ends them.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

bool IsCivilDate(int64_t year, int month, int day) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap);
}

void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = (unsigned)(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = (int64_t)yoe + era * 400 + (*month <= 2);
}

int ReverseFindChar(const char* text, char ch) {
    int result = -1;
    for (int i = 0; text[i] != 0; i += CharLength(text, i))
        if (text[i] == ch && CharLength(text, i) == 1) result = i;
    return result;
}

bool EndsWithBackslash(const char* text) {
    return ReverseFindChar(text, '\\') >= (int)strlen(text) - 1;
}

bool EqualAsciiNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool UtcCalendar(int32_t time, SYSTEMTIME* out) {
    if (time < 0) return false;
    const int64_t days = time / 86400;
    const int32_t seconds = time % 86400;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    out->wYear = (WORD)year;
    out->wMonth = (WORD)month;
    out->wDayOfWeek = (WORD)((days + 4) % 7);  // 1970-01-01 was a Thursday
    out->wDay = (WORD)day;
    out->wHour = (WORD)(seconds / 3600);
    out->wMinute = (WORD)(seconds / 60 % 60);
    out->wSecond = (WORD)(seconds % 60);
    out->wMilliseconds = 0;
    return true;
}

int32_t TimeFromLocalFields(int year, int month, int day, int hour,
                            int minute, int second) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    // Like the 32-bit runtime on Windows: only times from 1970 on exist.
    if (t == (time_t)-1 || t < 0) return -1;
    return t > INT32_MAX ? -1 : (int32_t)t;
}
