/*
 * Computes the date and time worksheet functions. Each function that takes arguments converts them
 * first and returns the first conversion error as its result; values outside the supported range
 * become #NUM!. Calendar work goes through records of type tm and day numbers, and the workbook's
 * date system (1900 or 1904) decides which serial a day gets. DATE, TIME, NOW and TODAY also leave
 * a number format in the recalculation environment, and do so only once they have a valid result.
 */
#include "sheet/engine/func-datetime.h"

#include "sheet/core/base/datetime.h"
#include "sheet/core/base/engine-clock.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/format-infer.h"
#include "sheet/core/workbook/func-helpers.h"
#include "sheet/core/workbook/wb-forms.h"

#include <cmath>

namespace funcdatetime {

/// Month and day counts past which no date can stay before the year 10000.
constexpr double kMaxMonthCount = 12.0 * 20000;
// 7,320,000 days, so a count that passes the check can be cast and added in 64 bits without
// overflow.
constexpr double kMaxDayCount = 366.0 * 20000;

// Without an environment the 1900 date system applies.
bool Dates1904(const xls_recalc_env* env) {
    return env && xls_1904_dates(xls_wb_from_sheet(env->sheet));
}

/// The result format of a date or time function: the cell's own when it shows a date or a
/// time, else the built-in one.
void SetResultFormat(xls_recalc_env* env, uint32_t builtin) {
    if (!env)
        return;
    xls_file* wb = xls_wb_from_sheet(env->sheet);
    uint32_t index = 0;
    const uint16_t* text = nullptr;
    // A cell already formatted as a date or time keeps its format, so recalculating does not
    // replace the user's choice. A failed lookup, a null text or another category falls through to
    // the built-in format.
    if (xls_cell_number_format(env->sheet, env->cell.col, env->cell.row, env->locale, &index,
                               &text) == kResultOk &&
        text) {
        xls_nf_parser parser;
        parser.init(text, env->locale);
        if (parser.current.category == kNfDate || parser.current.category == kNfTime) {
            env->result_format = const_cast<uint16_t*>(text);
            return;
        }
    }
    env->result_format = const_cast<uint16_t*>(xls_get_number_format(wb, builtin, env->locale));
}

xls_value_t Num() {
    xls_value_t v;
    xls_value_error(&v, BIFF_ERR_NUM);
    return v;
}

/// A month or day count: truncated when positive, rounded when zero or negative.
double Count(double d) {
    // For example 2.9 counts as 2, while -1.6 counts as -2.
    return d > 0 ? xls_math_fake_trunc(d) : xls_math_fake_round(d);
}

} // namespace funcdatetime

// Settles year and month first, takes the day number of the first of that month, and only then
// adds the day count, so day overflow rolls through real month lengths. Arguments not given count
// as 0.
xls_value_t xls_func_date(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    double in[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < count; ++i)
        if (xls_value_todouble(&args[i], &result, &in[i], env, XLS_CVT_PROPAGATE_ERROR) !=
            kResultOk)
            return result;
    const double year = xls_math_fake_trunc(in[0]);
    const double months = funcdatetime::Count(in[1]);
    const double days = funcdatetime::Count(in[2]);
    // The comparisons are negated so that NaN fails them too; this must come before the casts to
    // integers below.
    if (!(year >= 0 && year < 10000) || !(std::fabs(months) <= funcdatetime::kMaxMonthCount) ||
        !(std::fabs(days) <= funcdatetime::kMaxDayCount))
        return funcdatetime::Num();

    // Whole counts: the month and day arithmetic is done here rather than through the 16-bit
    // record helpers, so that DATE(2000,1,65537) lands 65,536 days after 1 January 2000.
    struct tm record;
    (void)datetime_init(&record); // a record on the stack is never null
    // Years below 1900 are offsets from 1900: 100 means 2000, and 1899 means 3799.
    record.tm_year = year >= 1900 ? int(year) - 1900 : int(year);
    if (months > 0) {
        // Months are counted from zero here, hence the -1. DATE(2000,14,1) gives 100 * 12 + 13 =
        // 1213, which is year 101 and month 1: February 2001.
        const int64_t total = int64_t(record.tm_year) * 12 + int64_t(months) - 1;
        record.tm_year = int(total / 12);
        record.tm_mon = int(total % 12);
    } else {
        // Months to go back from January: month 0 is one back, month -1 two back.
        const int64_t back = 1 - int64_t(months);
        // Leaves tm_year at least 1 after the subtraction, so the borrow of one more year below
        // cannot make it negative.
        if (back / 12 >= record.tm_year)
            return funcdatetime::Num();
        record.tm_year -= int(back / 12);
        const int rest = int(back % 12);
        if (record.tm_mon < rest) {
            record.tm_year -= 1;
            // Borrows a year: month 0 of 2000 has rest 1, and from January this gives 12 - 1 = 11,
            // December 1999.
            record.tm_mon = 12 - (rest - record.tm_mon);
        } else {
            record.tm_mon -= rest;
        }
    }
    if (record.tm_year + 1900 >= 10000)
        return funcdatetime::Num();
    // Noted before the day count is added, because the 1900 system needs its own rule for this
    // month.
    const bool february1900 = record.tm_year == 0 && record.tm_mon == 1;
    uint32_t base = 0;
    if (datetime_tm_to_day(&record, &base) != kResultOk)
        return funcdatetime::Num();
    // Day 1 is the base itself, so day 0 is the last day of the month before.
    const int64_t day =
        days > 0 ? int64_t(base) + int64_t(days) - 1 : int64_t(base) - (1 - int64_t(days));
    // Must precede the casts to uint32_t, where a negative day would wrap to a huge one.
    if (day < 1)
        return funcdatetime::Num();
    // Converted back to a date to catch day counts that carry a valid month past the year 9999.
    struct tm landed {};
    datetime_day_to_tm(&landed, uint32_t(day));
    if (landed.tm_year + 1900 >= 10000)
        return funcdatetime::Num();
    const bool dates1904 = funcdatetime::Dates1904(env);
    double serial;
    // The 1900 system counts a 29 February 1900 that the calendar lacks. DATE(1900,2,29) therefore
    // becomes 29 + 31 = 60 directly, and DATE(1900,2,30) becomes 61, the serial of 1 March.
    if (!dates1904 && february1900 && days > 28)
        serial = days + 31;
    else
        serial = datetime_julian_to_serial(uint32_t(day), dates1904);
    xls_value_double(&result, serial);
    funcdatetime::SetResultFormat(env, kXlsFormatShortDate);
    return result;
}

xls_value_t xls_func_time(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    int32_t in[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < count; ++i) {
        if (xls_value_tolong(&args[i], &result, &in[i], env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
            return result;
        if (in[i] < 0 || in[i] > 32767)
            return funcdatetime::Num();
    }
    // Only the hour wraps at a day: TIME(25,30,0) uses hour 1 and gives (3600 + 1800) / 86400 =
    // 0.0625.
    const int32_t hour = in[0] % 24;
    xls_value_double(&result, (hour * 3600.0 + in[1] * 60.0 + in[2]) / 86400.0);
    funcdatetime::SetResultFormat(env, kXlsFormatTimeAmPm);
    return result;
}

xls_value_t xls_func_now(xls_recalc_env* env, xls_value_t*, int) {
    xls_value_t result;
    struct tm now {};
    xls_clock_now(&now);
    double serial = 0;
    if (datetime_assemble_time(&now, &serial, funcdatetime::Dates1904(env)) != kResultOk)
        return funcdatetime::Num();
    xls_value_double(&result, serial);
    funcdatetime::SetResultFormat(env, kXlsFormatDateTime);
    return result;
}

namespace funcdatetime {

xls_value_t Integer(int32_t n) {
    xls_value_t v;
    xls_value_long(&v, n);
    return v;
}

/// The date a whole-serial argument shows; false with the result set when the argument fails
/// to convert or shows no date.
bool DateOf(xls_recalc_env* env, xls_value_t* args, int count, struct tm* record, int32_t* serial,
            xls_value_t* result) {
    *serial = 0;
    // A missing argument leaves the serial at 0, which is then looked up like a given one.
    if (count > 0 &&
        xls_value_tolong(&args[0], result, serial, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return false;
    if (datetime_serial_to_date(record, *serial, Dates1904(env)) != kResultOk) {
        xls_value_error(result, BIFF_ERR_NUM);
        return false;
    }
    return true;
}

/// Seconds of the day of a serial argument, rounded to the nearest second; false with the
/// result set when the argument fails or lies from 1 January 10000 on.
bool SecondsOf(xls_recalc_env* env, xls_value_t* args, int count, uint32_t* seconds,
               xls_value_t* result) {
    double serial = 0;
    if (count > 0 &&
        xls_value_todouble(&args[0], result, &serial, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return false;
    // The serial of 1 January 10000 in each system; the two differ by the 1462 days between their
    // starting points.
    const double end = Dates1904(env) ? 2957004.0 : 2958466.0;
    // The negated comparison turns away NaN and positive infinity, the finite test negative
    // infinity.
    if (!(serial < end) || !std::isfinite(serial)) {
        xls_value_error(result, BIFF_ERR_NUM);
        return false;
    }
    *seconds = datetime_serial_raw_to_seconds(serial, true);
    return true;
}

} // namespace funcdatetime

xls_value_t xls_func_day(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    struct tm record {};
    int32_t serial = 0;
    if (!funcdatetime::DateOf(env, args, count, &record, &serial, &result))
        return result;
    return funcdatetime::Integer(record.tm_mday);
}

xls_value_t xls_func_month(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    struct tm record {};
    int32_t serial = 0;
    if (!funcdatetime::DateOf(env, args, count, &record, &serial, &result))
        return result;
    return funcdatetime::Integer(record.tm_mon + 1);
}

xls_value_t xls_func_year(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    struct tm record {};
    int32_t serial = 0;
    if (!funcdatetime::DateOf(env, args, count, &record, &serial, &result))
        return result;
    // Widened before the addition so that 1900 cannot overflow an int.
    const int64_t year = int64_t(record.tm_year) + 1900;
    if (year >= 10000)
        return funcdatetime::Num();
    return funcdatetime::Integer(int32_t(year));
}

xls_value_t xls_func_weekday(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    int32_t serial = 0;
    int32_t type = 1;
    if (count > 0 &&
        xls_value_tolong(&args[0], &result, &serial, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return result;
    if (count > 1 &&
        xls_value_tolong(&args[1], &result, &type, env, XLS_CVT_PROPAGATE_ERROR) != kResultOk)
        return result;
    // The type is checked before the date, though both arguments are converted first, so a
    // conversion error in either wins over #NUM!.
    if (type < 1 || type > 3)
        return funcdatetime::Num();
    struct tm record {};
    if (datetime_serial_to_date(&record, serial, funcdatetime::Dates1904(env)) != kResultOk)
        return funcdatetime::Num();
    // tm_wday has Sunday as 0, so adding 6 modulo 7 turns Sunday into 6 and Monday into 0.
    const int monday0 = (record.tm_wday + 6) % 7; // 0 Monday .. 6 Sunday
    switch (type) {
    case 1:
        // Sunday: (6 + 1) % 7 + 1 = 1. Saturday: (5 + 1) % 7 + 1 = 7.
        return funcdatetime::Integer((monday0 + 1) % 7 + 1);
    case 2:
        return funcdatetime::Integer(monday0 + 1);
    default:
        return funcdatetime::Integer(monday0);
    }
}

xls_value_t xls_func_hour(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    uint32_t s = 0;
    if (!funcdatetime::SecondsOf(env, args, count, &s, &result))
        return result;
    return funcdatetime::Integer(int32_t(s / 3600));
}

xls_value_t xls_func_minute(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    uint32_t s = 0;
    if (!funcdatetime::SecondsOf(env, args, count, &s, &result))
        return result;
    // 3725 seconds are 62 whole minutes, which leaves minute 2 after the hour.
    return funcdatetime::Integer(int32_t(s / 60 % 60));
}

xls_value_t xls_func_second(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    xls_value_empty(&result);
    uint32_t s = 0;
    if (!funcdatetime::SecondsOf(env, args, count, &s, &result))
        return result;
    return funcdatetime::Integer(int32_t(s % 60));
}

xls_value_t xls_func_today(xls_recalc_env* env, xls_value_t*, int) {
    struct tm now {};
    xls_clock_now(&now);
    int32_t serial = 0;
    // Yields a whole serial, unlike NOW, which assembles the time of day as well.
    if (datetime_tm_to_serial(&now, funcdatetime::Dates1904(env), &serial) != kResultOk)
        return funcdatetime::Num();
    xls_value_t result = funcdatetime::Integer(serial);
    funcdatetime::SetResultFormat(env, kXlsFormatShortDate);
    return result;
}
