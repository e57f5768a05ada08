/*
 * Converts between broken-down dates, continuous day numbers and the serials of both date systems,
 * with the day number as the meeting point: a serial becomes a day number and then a date, and the
 * way back runs in reverse. Month steps change the record itself, while day steps answer a new day
 * number and leave the record alone. The 1900 system's extra serial 60 is handled only where
 * serials and day numbers meet.
 */
#include "sheet/core/base/datetime.h"

#include <cmath>

namespace {

// Days before each month, by leap year and zero-based month. The thirteenth entry, the year's
// length, lets December's length come from a subtraction too.
constexpr int kDaysBefore[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

int DaysInMonth(int month, int fullYear) {
    const int leap = datetime_is_leap_year(fullYear) ? 1 : 0;
    return kDaysBefore[leap][month + 1] - kDaysBefore[leap][month];
}

// Keeps a month step inside its target month: 31 January plus one month becomes 28 February, or 29
// in a leap year.
void ClampDay(struct tm* record) {
    const int last = DaysInMonth(record->tm_mon, record->tm_year + 1900);
    if (record->tm_mday > last)
        record->tm_mday = last;
}

} // namespace

ResultCode datetime_init(struct tm* record) {
    if (!record)
        return kErrMissingObject;
    *record = {};
    record->tm_mday = 1;
    record->tm_isdst = -1;
    return 0;
}

ResultCode datetime_validate_tm(const struct tm* record) {
    // The casts to unsigned turn negative fields into huge values, so one comparison checks both
    // ends of a range.
    if (!record || unsigned(record->tm_year) > 8099 || unsigned(record->tm_mon) > 11 ||
        record->tm_mday < 1 || record->tm_mday > 31 || unsigned(record->tm_hour) > 23 ||
        unsigned(record->tm_min) > 59 || unsigned(record->tm_sec) > 59)
        return kErrDateInvalid;
    return 0;
}

bool datetime_is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

void datetime_day_to_tm(struct tm* record, uint32_t day) {
    // Civil date from a day count over 400-year cycles, shifted so that years start on
    // 1 March (the leap day is then the last day of a year). Day 1 is 0001-01-01, which is
    // day 306 of year 0 counted from 1 March.
    const int64_t z = int64_t(day) + 305;
    // 146097 is the number of days in 400 Gregorian years; doe is the day within that cycle.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives the year of the cycle,
    // 0 to 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Counted from March, month lengths repeat in runs of five months with 153 days. Day 1 gives z
    // = 306, doy = 306 and mp = 10, hence month 1, mday 1 and year 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t mday = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9; // 1-12
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    record->tm_mday = int(mday);
    record->tm_mon = int(month - 1);
    record->tm_year = int(year - 1900);
    record->tm_wday = int(day % 7);
    record->tm_isdst = 0;
}

ResultCode datetime_tm_to_day(const struct tm* record, uint32_t* day) {
    if (!record || !day)
        return kErrMissingObject;
    if (unsigned(record->tm_mon) > 11)
        return kErrDateInvalid;
    // Whole years before the record's year. For 1 January 1900 y is 1899, and 693135 + 474 + 4 -
    // 18 + 0 + 1 gives 693596, one past kDateDay1899Dec31.
    const uint32_t y = uint16_t(record->tm_year + 1899);
    const int leap = datetime_is_leap_year(record->tm_year + 1900) ? 1 : 0;
    const uint32_t result = 365 * y + y / 4 + y / 400 - y / 100 +
                            uint32_t(kDaysBefore[leap][record->tm_mon]) + uint32_t(record->tm_mday);
    if (result == 0)
        return kErrDateDayZero;
    *day = result;
    return 0;
}

uint32_t datetime_serial_to_julian(int32_t serial, bool dates1904) {
    if (dates1904)
        return uint32_t(serial) + kDateDay1904Jan1;
    // Serials 59 and 60 both land on 28 February 1900: the calendar has no 29 February 1900.
    return uint32_t(serial) + (serial <= 59 ? kDateDay1899Dec31 : kDateDay1899Dec31 - 1);
}

int32_t datetime_julian_to_serial(uint32_t day, bool dates1904) {
    if (dates1904)
        return int32_t(day - kDateDay1904Jan1);
    // 28 February 1900 gives 59 and stays; 1 March gives 60 and becomes 61. Serial 60 is therefore
    // never answered.
    const int32_t s = int32_t(day - kDateDay1899Dec31);
    return s > 59 ? s + 1 : s;
}

void datetime_serial_to_tm(struct tm* record, int32_t serial, bool dates1904) {
    datetime_day_to_tm(record, datetime_serial_to_julian(serial, dates1904));
}

ResultCode datetime_serial_to_date(struct tm* record, int64_t serial, bool dates1904) {
    if (!record)
        return kErrMissingObject;
    // Summed in 64 bits so that the range check sees the true day number before it is narrowed.
    const int64_t day = dates1904      ? serial + kDateDay1904Jan1
                        : serial <= 59 ? serial + kDateDay1899Dec31
                                       : serial + kDateDay1899Dec31 - 1;
    // The lower bound is the same day in both systems, so 1904 serials down to -1461 pass.
    if (day < int64_t(kDateDay1899Dec31) || day > int64_t(UINT32_MAX))
        return kErrDateInvalid;
    datetime_day_to_tm(record, uint32_t(day));
    if (!dates1904 && serial == 0) {
        // Serial 0 was converted to 31 December 1899, so all three date fields have to be
        // replaced.
        record->tm_mday = 0;
        record->tm_mon = 0;
        record->tm_year = 0;
    } else if (!dates1904 && serial == 60) {
        // Serial 60 was converted to 28 February 1900; month and year already fit, and only the
        // day changes.
        record->tm_mday = 29;
    }
    // 1 January 1904 (1904 serial 0) was a Friday; 1900 serial 1 counts as a Sunday.
    record->tm_wday = int(((serial % 7) + 7 + (dates1904 ? 5 : 6)) % 7);
    return kResultOk;
}

ResultCode datetime_tm_to_serial(const struct tm* record, bool dates1904, int32_t* serial) {
    if (!serial)
        return kErrMissingObject;
    uint32_t day = 0;
    OSTX_TRY(datetime_tm_to_day(record, &day));
    *serial = datetime_julian_to_serial(day, dates1904);
    return 0;
}

ResultCode datetime_add_months(struct tm* record, uint16_t count) {
    if (!record)
        return kErrMissingObject;
    if (unsigned(record->tm_mon) > 11)
        return kErrDateInvalid;
    // Months are counted from January of the record's year: November (10) plus 3 gives 13, which
    // is February of the next year.
    const uint16_t m = uint16_t(count + record->tm_mon);
    record->tm_mon = m % 12;
    record->tm_year += m / 12;
    ClampDay(record);
    return 0;
}

ResultCode datetime_subtract_months(struct tm* record, uint16_t count) {
    if (!record)
        return kErrMissingObject;
    if (unsigned(record->tm_mon) > 11)
        return kErrDateInvalid;
    // Leaves tm_year at 1 or more after the whole years are taken off, so the borrow below cannot
    // take it under 0.
    if (count / 12 >= record->tm_year)
        return kErrDateBeforeStart;
    record->tm_year -= count / 12;
    const int rest = count % 12;
    if (record->tm_mon < rest) {
        record->tm_year -= 1;
        // Borrows a year: January (0) less 3 months gives 12 - 3 = 9, October of the year before.
        record->tm_mon = 12 - (rest - record->tm_mon);
    } else {
        record->tm_mon -= rest;
    }
    ClampDay(record);
    return 0;
}

ResultCode datetime_add_days(const struct tm* record, uint16_t count, uint32_t* day) {
    if (!day)
        return kErrMissingObject;
    uint32_t base = 0;
    OSTX_TRY(datetime_tm_to_day(record, &base));
    *day = base + count;
    return 0;
}

ResultCode datetime_subtract_days(const struct tm* record, uint16_t count, uint32_t* day) {
    if (!day)
        return kErrMissingObject;
    uint32_t base = 0;
    OSTX_TRY(datetime_tm_to_day(record, &base));
    *day = base - count;
    return 0;
}

ResultCode datetime_assemble_time(const struct tm* record, double* serial, bool dates1904) {
    if (!serial)
        return kErrMissingObject;
    int32_t whole = 0;
    // A null record is caught down this chain, in datetime_tm_to_day, before the time fields are
    // read below. 12:30:00 adds 45000 / 86400 to the whole serial.
    OSTX_TRY(datetime_tm_to_serial(record, dates1904, &whole));
    *serial = double(whole) +
              double(record->tm_hour * 3600 + record->tm_min * 60 + record->tm_sec) / 86400.0;
    return 0;
}

uint32_t datetime_serial_raw_to_seconds(double serial, bool wholeSeconds) {
    if (!std::isfinite(serial))
        return 0;
    // Adds half a second or half a millisecond, as a fraction of a day, so that the truncation
    // below rounds. A time less than half a second before midnight can so wrap to 0; the change of
    // day is not reported.
    const double y = serial + (wholeSeconds ? 5.787037037037037e-6 : 5.787037037037037e-9);
    // floor, unlike a cast, keeps the fraction positive for negative serials: -0.25 counts as
    // 0.75, which is 18:00.
    const double seconds = (y - std::floor(y)) * 86400.0;
    const uint32_t s = uint32_t(seconds);
    // Floating-point rounding can bring the product up to 86400, which is not a second of the day.
    return s > 86399 ? 86399 : s;
}
