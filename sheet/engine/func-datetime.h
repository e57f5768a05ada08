// Date and time worksheet functions: DATE, TIME and NOW.
#pragma once

#include "sheet/core/xls-value.h"

#include <ctime>

/// DATE(year, month, day): the serial of the date; month and day counts beyond their ranges
/// roll over into the following (or preceding) years and months.
xls_value_t xls_func_date(xls_recalc_env* env, xls_value_t* args, int count);
/// TIME(hour, minute, second): the fraction of a day.
xls_value_t xls_func_time(xls_recalc_env* env, xls_value_t* args, int count);
/// NOW(): the local date and time as a serial with fraction.
xls_value_t xls_func_now(xls_recalc_env* env, xls_value_t* args, int count);

/// The clock NOW reads: fills a local-time record; false when the time cannot be had. Null
/// puts back the system clock. Per thread, so that tests and tools can fix the time.
using xls_clock_fn = bool (*)(struct tm* out);
void xls_func_set_clock(xls_clock_fn clock);
