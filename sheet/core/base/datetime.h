// Date arithmetic of the spreadsheet engine. A date serial counts whole days from a base date
// (the fraction is the time of day) in one of two date systems chosen per workbook: the 1900
// system (serial 1 = 1 January 1900, serial 60 = the 29 February 1900 that the calendar lacks,
// kept for compatibility with stored workbooks) and the 1904 system (serial 0 = 1 January 1904).
// A day number is a continuous count of proleptic Gregorian days, day 1 = 1 January of year 1.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <ctime>

/// A record failed validation.
constexpr ResultCode kErrDateInvalid = 0x0737170F;
/// A record gave day number 0.
constexpr ResultCode kErrDateDayZero = 0x07371710;
/// Month subtraction would go before the start of the record's years.
constexpr ResultCode kErrDateBeforeStart = 0x0737170E;

/// Day number of 31 December 1899 (1900-system serial 0) and of 1 January 1904 (1904 serial 0).
constexpr uint32_t kDateDay1899Dec31 = 693595;
constexpr uint32_t kDateDay1904Jan1 = 695056;

/// 00:00:00 on 1 January 1900, tm_isdst -1. kErrMissingObject for a null record.
OSTX_NODISCARD ResultCode datetime_init(struct tm* record);
/// 0 when tm_year is 0-8099, tm_mon 0-11, tm_mday 1-31 (not checked against the month),
/// tm_hour 0-23, tm_min and tm_sec 0-59; else kErrDateInvalid.
OSTX_NODISCARD ResultCode datetime_validate_tm(const struct tm* record);
/// Gregorian leap year of a full year number (2000, not 100).
bool datetime_is_leap_year(int year);
/// Fills tm_mday, tm_mon, tm_year and tm_wday of the day number; tm_isdst 0.
void datetime_day_to_tm(struct tm* record, uint32_t day);
/// Day number of the record's year, month and day; kErrDateDayZero when that is 0.
OSTX_NODISCARD ResultCode datetime_tm_to_day(const struct tm* record, uint32_t* day);
uint32_t datetime_serial_to_julian(int32_t serial, bool dates1904);
int32_t datetime_julian_to_serial(uint32_t day, bool dates1904);
void datetime_serial_to_tm(struct tm* record, int32_t serial, bool dates1904);
OSTX_NODISCARD ResultCode datetime_tm_to_serial(const struct tm* record, bool dates1904,
                                                int32_t* serial);
/// Moves the record forward by count months, its day cut down to the new month's length.
OSTX_NODISCARD ResultCode datetime_add_months(struct tm* record, uint16_t count);
/// Moves the record back; kErrDateBeforeStart when count / 12 is not below tm_year.
OSTX_NODISCARD ResultCode datetime_subtract_months(struct tm* record, uint16_t count);
/// Day number of the record plus (minus) count days; the error of datetime_tm_to_day.
OSTX_NODISCARD ResultCode datetime_add_days(const struct tm* record, uint16_t count, uint32_t* day);
OSTX_NODISCARD ResultCode datetime_subtract_days(const struct tm* record, uint16_t count,
                                                 uint32_t* day);
/// The calendar date a whole serial shows, as the date functions and the number formats read it:
/// the date of its day number, except that in the 1900 system serial 0 shows as day 0 of January
/// 1900 and serial 60 as 29 February 1900. tm_wday is the serial's weekday (0 Sunday), counted
/// so that 1900-system serials 1 to 60 fall on the weekdays that system has always given them
/// (serial 1 a Sunday). kErrDateInvalid when the day number lies before 31 December 1899 or
/// beyond the 32-bit day numbers.
OSTX_NODISCARD ResultCode datetime_serial_to_date(struct tm* record, int64_t serial,
                                                  bool dates1904);
/// Serial of the record's date plus its time of day as a fraction.
OSTX_NODISCARD ResultCode datetime_assemble_time(const struct tm* record, double* serial,
                                                 bool dates1904);
/// Seconds of the day (0-86399) of a serial, rounded to the nearest second when wholeSeconds,
/// else to the nearest millisecond before truncation.
uint32_t datetime_serial_raw_to_seconds(double serial, bool wholeSeconds);
