// What the lookup, criteria, text and logic functions share when they read their arguments and
// make their results: the basic value an argument stands for, the cells and sheets a range
// covers, a pinned cell that gives itself back, and text results kept within the length a cell
// can hold.
#pragma once

#include "core/result.h"
#include "sheet/core/base/xls-expr-pos.h"
#include "sheet/core/workbook/xls-value.h"

#include <cstddef>
#include <cstdint>

struct xls_cell_t;
struct xls_file;

namespace funcargs {

/// The plain value or cached result, an array standing for its first element; null for a range
/// or an array without elements.
const xls_basic_value_t* First(const xls_value_t* value);
/// The same for a basic value.
const xls_basic_value_t* First(const xls_basic_value_t* value);

bool IsNumber(const xls_basic_value_t* b);
double Number(const xls_basic_value_t* b);

/// A range on a deleted sheet (or on the workbook as a whole).
bool IsDeleted(const xls_range_ref_t* range);

/// The sheets (by position in the workbook) and the absolute, ordered rectangle of a range.
struct RangeBox {
    xls_file* wb = nullptr;
    int32_t firstSheet = 0;
    int32_t lastSheet = 0;
    cell_rect_t rect{};
    int32_t rows() const { return rect.last_row - rect.first_row + 1; }
    int32_t cols() const { return rect.last_col - rect.first_col + 1; }
};
/// False for a deleted range or one whose sheets are not of the formula's workbook.
bool Box(const xls_range_ref_t* range, xls_recalc_env* env, RangeBox* box);

/// A cell fetched pinned, given back when the holder goes.
class PinnedCell {
public:
    PinnedCell() = default;
    ~PinnedCell();
    PinnedCell(const PinnedCell&) = delete;
    PinnedCell& operator=(const PinnedCell&) = delete;
    /// Fetches (col, row) of sheet; the cell is null when it has no record.
    OSTX_NODISCARD ResultCode Fetch(xls_sheet_t* sheet, int32_t col, int32_t row);
    xls_cell_t* cell() const { return m_cell; }
    /// The cell's value, or null without a record.
    const xls_value_t* value() const;

private:
    xls_cell_t* m_cell = nullptr;
};

xls_value_t Error(biff_error_t code);
xls_value_t Long(int32_t number);
xls_value_t Double(double number);
xls_value_t Bool(bool value);
/// A copy of a basic value as a plain value; XLS_ERR_NO_MEMORY when it cannot be copied.
xls_value_t CopyOf(const xls_basic_value_t* value);

/// Builds a text result in a malloc buffer, refusing to grow past kXlsMaxTextUnits.
class TextBuilder {
public:
    TextBuilder() = default;
    ~TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;
    /// False when the text would pass the limit or memory runs out (the builder is unchanged).
    bool Append(const uint16_t* units, size_t count);
    bool Append(uint16_t unit) { return Append(&unit, 1); }
    /// True when the last failure was the limit rather than memory.
    bool overLimit() const { return m_overLimit; }
    size_t length() const { return m_length; }
    /// The text as a string value (the builder then holds nothing); the error of the last
    /// failure when there was one.
    xls_value_t Take();
    /// The error value a failed Append stands for: #VALUE! past the limit, else out of memory.
    xls_value_t Failure() const;

private:
    uint16_t* m_buffer = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    bool m_overLimit = false;
    bool m_failed = false;
};

/// A text result from a malloc string (taken over): #VALUE! when it is longer than
/// kXlsMaxTextUnits, out of memory when it is null.
xls_value_t TextResult(uint16_t* text);

} // namespace funcargs
