// Interim definitions of what values need from the packed expressions and the current workbook,
// so that values build and test on their own: an unparsed expression's text and a node array
// are freed, nodes are not copied, and no string belongs to a shared-string block. Remove this
// file when the real definitions are merged.
#include "sheet/core/xls-value.h"

#include <cstdlib>

void expr_free(xls_packed_expr_t* expr, int flag) {
    if (!expr)
        return;
    if (expr->flags & XLS_EXPR_UNPARSED) {
        if (!(expr->flags & XLS_EXPR_ARRAY))
            std::free(expr->text);
        return;
    }
    if (flag)
        std::free(expr->nodes);
}

ResultCode expr_copy(xls_packed_expr_t* dst, const xls_packed_expr_t* src) {
    *dst = xls_packed_expr_t{};
    if (!(src->flags & XLS_EXPR_UNPARSED) && src->count == 0) {
        dst->flags = src->flags;
        return kResultOk;
    }
    return kErrNotImplemented;
}

bool gdw_value_is_sst_str(const uint16_t*) {
    return false;
}
