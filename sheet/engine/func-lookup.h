// Lookup and reference worksheet functions: ROW.
#pragma once

#include "sheet/core/xls-value.h"

/// ROW(reference): the 1-based row of a one-cell reference, or an array of the row numbers of
/// a larger one (height x width, each row holding its own number).
xls_value_t xls_func_row(xls_recalc_env* env, xls_value_t* args, int count);
