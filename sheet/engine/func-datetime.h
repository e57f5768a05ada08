// Date and time worksheet functions: DATE, TIME and NOW.
#pragma once

#include "sheet/core/xls-value.h"

#include <ctime>

/// DATE(year, month, day): the serial of the date; month and day counts beyond their ranges
/// roll over into the following (or preceding) years and months.
xls_value_t xls_func_date(xls_recalc_env* env, xls_value_t* args, int count);
/// TIME(hour, minute, second): the fraction of a day.
xls_value_t xls_func_time(xls_recalc_env* env, xls_value_t* args, int count);
/// NOW(): the engine clock's local date and time as a serial with fraction.
xls_value_t xls_func_now(xls_recalc_env* env, xls_value_t* args, int count);
