// Calendar time in UTC.
#include "core/utc-time.h"

#include <cstdint>

namespace {

// Floor division, so that days before 1970 count correctly.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Leap years in 1..year of the proleptic Gregorian calendar (negative for years before 1).
int64_t LeapYearsThrough(int64_t year) {
    return FloorDiv(year, 4) - FloorDiv(year, 100) + FloorDiv(year, 400);
}

bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

} // namespace

time_t mktime_from_utc(const struct tm* t) {
    if (!t || t->tm_mon < 0 || t->tm_mon > 11)
        return -1;
    int64_t year = int64_t(t->tm_year) + 1900;
    int64_t days = 365 * (year - 1970) + LeapYearsThrough(year - 1) - LeapYearsThrough(1969) +
                   kDaysBeforeMonth[t->tm_mon] + (t->tm_mon >= 2 && IsLeapYear(year) ? 1 : 0) +
                   t->tm_mday - 1;
    return static_cast<time_t>(days * 86400 + int64_t(t->tm_hour) * 3600 + int64_t(t->tm_min) * 60 +
                               t->tm_sec);
}
