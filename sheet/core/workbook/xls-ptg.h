// BIFF8 formula tokens ([MS-XLS] 2.5.198 Ptg: a token byte whose bits 5 and 6 carry the token
// class, fixed-size data, and the extra data of array constants after the token stream) to and
// from packed expressions. Cell formulas, shared formulas, names and chart series references of
// binary workbooks are stored this way. A token the engine does not support, or one that does
// not fit in the formula's bytes, makes the formula unsupported (kErrXlsUnsupported): the
// workbook then keeps the formula as it was read.
#pragma once

#include "core/result.h"
#include "sheet/core/base/cell-pos.h"
#include "sheet/core/workbook/xls-expr.h"

#include <cstdint>

struct xls_file;
struct xls_sheet_t;

/// Unsupported token, function, name or tExp target; or tokens that do not fit their formula.
constexpr ResultCode kErrXlsUnsupported = 0x07371715;
/// The formula's tokens do not fit the record the format gives them.
constexpr ResultCode kErrXlsFormulaTooLong = 0x0737175C;

/// Nodes the work buffer is made with; a formula that uses this many or more takes the buffer's
/// array over (the next read makes a new one).
constexpr uint32_t kPtgWorkNodes = 300;

/// Where a formula is decoded from.
struct xls_ptg_source {
    /// The token stream (cce bytes), then the extra data of its array constants.
    const uint8_t* tokens;
    uint32_t token_length;
    uint32_t extra_length;
    /// The formula's cell; relative references become offsets from it.
    cell_t cell;
    /// A shared formula: every relative reference is already an offset (as in tRefN).
    bool shared;
};

/// Decodes a formula into *out (flags 0). `work` is a node buffer reused across calls (zeroed
/// before the first). The formula's sheet gives tExp's shared formulas; the workbook gives
/// names and the EXTERNSHEET table. *not_computable is set when the formula calls a function
/// without an implementation or refers to an array formula. kErrXlsUnsupported (out empty),
/// kErrNoMemory, kErrFailed for an operand stack that runs dry, and the EXTERNSHEET table's
/// codes where a token needs it.
OSTX_NODISCARD ResultCode expr_read_formula(xls_file* wb, xls_sheet_t* sheet,
                                            const xls_ptg_source* source, dynamic_expr_t* work,
                                            xls_packed_expr_t* out, bool* not_computable);
/// Frees the work buffer's node array.
void expr_read_formula_done(dynamic_expr_t* work);

/// Where a formula is written from (the callers' record kinds): the class context and, for 2,
/// shared-formula encoding.
using xls_write_context_t = int;

/// Write contexts: 0 and 2 a cell formula (2 shared: relative references as offsets, tRefN and
/// tAreaN), 5 a chart series reference; the others (names, conditions...) class context 1.
constexpr int kXlsWriteCell = 0;
constexpr int kXlsWriteShared = 2;
constexpr int kXlsWriteChartSeries = 5;
constexpr int kXlsWriteName = 1;

/// Adaptor: 1 keeps a one-cell 3-D range an area; 0 lets it be written as tRef3d.
enum xls_expr_adaptor_t : int { XLS_ADAPTOR_NONE = 0, XLS_ADAPTOR_KEEP_AREA = 1 };

/// Writes the tokens of the expression's root for the cell (row, col) of sheet, then the extra
/// data of its array constants, into buffer (capacity bytes): *token_length gets the tokens'
/// bytes, *total_length tokens and extra data. kErrXlsFormulaTooLong when the buffer is too
/// small; kErrFailed when a sheet reference has no EXTERNSHEET entry (never written as entry 0,
/// which may be another workbook's); kErrXlsUnsupported for a node that has no token;
/// kErrMissingObject.
OSTX_NODISCARD ResultCode expr_write_formula(xls_file* wb, uint8_t* buffer, uint32_t capacity,
                                             uint32_t* token_length, uint32_t* total_length,
                                             xls_sheet_t* sheet, int32_t row, int32_t col,
                                             const xls_packed_expr_t* packed,
                                             xls_write_context_t write_context,
                                             xls_expr_adaptor_t adaptor);
