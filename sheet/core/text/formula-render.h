// Formula text rendering: a packed expression turned back into the text the user edits ("="
// first, braces around array formulas), with A1 references ('$' for absolute parts), the
// locale's function names, separators and error texts, and parentheses placed by the operator
// table so that the text parses back to the same tree. Texts and quoted sheet names are written
// as the workbook formats quote them: a double quote doubled inside a text, an apostrophe doubled
// inside a sheet name, nothing else escaped.
#pragma once

#include "core/result.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/xls-expr.h"

#include <cstdint>

struct xls_locale;
struct xls_sheet_t;

/// Nodes nested deeper than this are not rendered (kErrFailed): trees come from files.
constexpr int32_t kXlsRenderMaxDepth = 4096;

/// The whole text as a malloc UCS-2 string in *out (null on failure): 0, kErrNoMemory,
/// kErrFailed (too deep, too long, a malformed node) or kErrMissingObject.
OSTX_NODISCARD ResultCode xls_expr_to_input_str(xls_sheet_t* sheet, int32_t row, int32_t col,
                                                const xls_packed_expr_t* packed, uint16_t** out,
                                                const xls_locale* locale);

/// Appends the same text to b (its length as it was on failure): for callers that render many
/// formulas through one builder.
OSTX_NODISCARD ResultCode xls_expr_append_input_str(ucs2_str_builder* b, xls_sheet_t* sheet,
                                                    int32_t row, int32_t col,
                                                    const xls_packed_expr_t* packed,
                                                    const xls_locale* locale);

/// Appends the text of node's subtree at precedence level `level`, relative references resolved
/// from (row, col). kErrMissingObject for a missing node, kErrFailed for kinds the text cannot
/// show (20, 29 and above) or nesting beyond kXlsRenderMaxDepth; append failures as they come.
OSTX_NODISCARD ResultCode expr_render_node(ucs2_str_builder* b, xls_sheet_t* sheet, int32_t row,
                                           int32_t col, const xls_packed_expr_t* packed,
                                           const xls_expr_t* node, int32_t level,
                                           const xls_locale* locale);

/// Appends the letters of a 0-based column in bijective base 26 (A, Z, AA, ZZ, AAA ...).
OSTX_NODISCARD ResultCode xls_expr_render_colname(ucs2_str_builder* b, uint32_t col);
