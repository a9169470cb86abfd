// Calendar arithmetic that needs no time zone, shared by both platforms
// and by the archive writer: days between 1970-01-01 and a date of the
// proleptic Gregorian calendar, and back.
#ifndef PLATFORM_CALENDAR_H
#define PLATFORM_CALENDAR_H

#include <cstdint>

// A FILETIME counts 100 ns intervals since 1601-01-01: this many of them
// lie before 1970-01-01.
const int64_t kFileTimeAt1970 = 116444736000000000LL;

// Days from 1970-01-01 to the date (negative before it); month 1-12.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

// True when the calendar has the date: month 1-12, day 1 to the month's
// last (29 February only in a leap year).
bool IsCivilDate(int64_t year, int month, int day);

// The date of a day counted from 1970-01-01.
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day);

#endif
