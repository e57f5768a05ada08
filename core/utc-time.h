// Calendar time in UTC.
#pragma once

#include <ctime>

/// Seconds since 1970-01-01 00:00 UTC of a broken-down UTC time (tm_year from 1900, tm_mon
/// 0..11, tm_mday from 1), over the whole range of time_t; -1 for a month outside 0..11.
time_t mktime_from_utc(const struct tm* t);
