// Date and time worksheet functions: DATE, TIME, the parts of a serial, NOW and TODAY.
#pragma once

#include "sheet/core/workbook/xls-value.h"

#include <ctime>

/// DATE(year, month, day): the serial of the date; month and day counts beyond their ranges
/// roll over into the following (or preceding) years and months.
xls_value_t xls_func_date(xls_recalc_env* env, xls_value_t* args, int count);
/// TIME(hour, minute, second): the fraction of a day.
xls_value_t xls_func_time(xls_recalc_env* env, xls_value_t* args, int count);
/// NOW(): the engine clock's local date and time as a serial with fraction.
xls_value_t xls_func_now(xls_recalc_env* env, xls_value_t* args, int count);
/// DAY, MONTH, YEAR(serial): the parts of the date a whole serial shows (the same date a "d",
/// "m" or "yyyy" format shows); #NUM! before 31 December 1899, YEAR also from the year 10000.
xls_value_t xls_func_day(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_month(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_year(xls_recalc_env* env, xls_value_t* args, int count);
/// WEEKDAY(serial, type = 1): type 1 Sunday 1 .. Saturday 7, 2 Monday 1 .. Sunday 7, 3 Monday
/// 0 .. Sunday 6.
xls_value_t xls_func_weekday(xls_recalc_env* env, xls_value_t* args, int count);
/// HOUR, MINUTE, SECOND(serial): of the time rounded to the nearest second.
xls_value_t xls_func_hour(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_minute(xls_recalc_env* env, xls_value_t* args, int count);
xls_value_t xls_func_second(xls_recalc_env* env, xls_value_t* args, int count);
/// TODAY(): the engine clock's local date as a whole serial.
xls_value_t xls_func_today(xls_recalc_env* env, xls_value_t* args, int count);
