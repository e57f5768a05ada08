#include "sheet/engine/func-lookup.h"

#include "sheet/core/xls-eval.h"
#include "sheet/core/xls-recalc-env.h"

xls_value_t xls_func_row(xls_recalc_env* env, xls_value_t* args, int count) {
    xls_value_t result;
    if (count != 1 || args[0].kind != XLS_VALUE_RANGE || !args[0].range) {
        xls_value_error(&result, BIFF_ERR_VALUE);
        return result;
    }
    const xls_cell_ref_t& first = args[0].range->first;
    const cell_t base = env ? env->cell : cell_t{0, 0};
    const int32_t row =
        first.row_rel ? int32_t((uint32_t(base.row) + uint32_t(first.row)) & 0xFFFF) : first.row;
    const int32_t number = row + 1;
    const int32_t height = xls_value_area_getheight(&args[0], base);
    const int32_t width = xls_value_area_getwidth(&args[0], base);
    if (height == 1 && width == 1) {
        xls_value_long(&result, number);
        return result;
    }
    if (height <= 0 || width <= 0 || width > 0xFFFF ||
        int64_t(height) * width > kXlsEvalMaxArrayCells ||
        xls_value_array(&result, height, uint16_t(width)) != kResultOk) {
        xls_free_value(&result);
        xls_value_error(&result, BIFF_ERR_NA);
        return result;
    }
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            xls_basic_value_t& e = result.basic.array.elements[size_t(r) * width + c];
            e.kind = XLS_BASIC_INTEGER;
            e.integer = number + r;
        }
    return result;
}
