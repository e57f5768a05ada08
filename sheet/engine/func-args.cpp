/*
 * Common ground for worksheet functions that read arguments and make results. An argument is
 * reduced to a basic value by First, then checked and converted by IsNumber and Number; a range
 * goes through Box to sheet positions and a rectangle, whose cells are fetched through PinnedCell.
 * Text results are built in a malloc buffer that passes to the returned value.
 */
#include "sheet/engine/func-args.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/cell-read.h"
#include "sheet/core/workbook/xls-expr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace funcargs {

const xls_basic_value_t* First(const xls_basic_value_t* b) {
    if (!b || b->kind != XLS_BASIC_ARRAY)
        return b;
    if (b->array.rows <= 0 || b->array.columns == 0 || !b->array.elements)
        return nullptr;
    return &b->array.elements[0];
}

const xls_basic_value_t* First(const xls_value_t* value) {
    const xls_basic_value_t* b = nullptr;
    if (!value || xls_basic_value(value, &b) != kResultOk)
        return nullptr;
    return First(b);
}

bool IsNumber(const xls_basic_value_t* b) {
    return b && (b->kind == XLS_BASIC_INTEGER || b->kind == XLS_BASIC_DOUBLE);
}

// Call only after IsNumber has answered true: b is not checked for null, and whatever is not an
// integer is read as a double.
double Number(const xls_basic_value_t* b) {
    return b->kind == XLS_BASIC_INTEGER ? double(b->integer) : b->number;
}

bool IsDeleted(const xls_range_ref_t* range) {
    return !range || xls_sheet_is_marker(range->first.sheet) ||
           xls_sheet_is_marker(range->last.sheet);
}

bool Box(const xls_range_ref_t* range, xls_recalc_env* env, RangeBox* box) {
    if (IsDeleted(range))
        return false;
    xls_sheet_t* first = nullptr;
    xls_sheet_t* last = nullptr;
    expr_range_to_rect(range, &env->cell, env->sheet, &box->rect, &first, &last);
    box->firstSheet = xls_sheet_position(first);
    box->lastSheet = xls_sheet_position(last);
    if (box->firstSheet < 0 || box->lastSheet < 0)
        return false;
    // A range may name its sheets in reverse; swapping lets callers loop upward, so positions 4
    // and 2 become 2 to 4.
    if (box->firstSheet > box->lastSheet)
        std::swap(box->firstSheet, box->lastSheet);
    box->wb = xls_wb_from_sheet(first);
    return box->wb != nullptr;
}

PinnedCell::~PinnedCell() {
    xls_cell_release(m_cell);
}

ResultCode PinnedCell::Fetch(xls_sheet_t* sheet, int32_t col, int32_t row) {
    // The previous cell is given back first, so one holder can serve many fetches. Clearing the
    // pointer keeps the destructor from releasing that cell again if the fetch fails.
    xls_cell_release(m_cell);
    m_cell = nullptr;
    return xls_cell_fetch(sheet, col, row, &m_cell);
}

const xls_value_t* PinnedCell::value() const {
    return m_cell ? &m_cell->value : nullptr;
}

xls_value_t Error(biff_error_t code) {
    xls_value_t v;
    xls_value_error(&v, code);
    return v;
}

xls_value_t Long(int32_t number) {
    xls_value_t v;
    xls_value_long(&v, number);
    return v;
}

xls_value_t Double(double number) {
    xls_value_t v;
    xls_value_double(&v, number);
    return v;
}

xls_value_t Bool(bool value) {
    xls_value_t v;
    xls_value_bool(&v, value ? 1 : 0);
    return v;
}

xls_value_t CopyOf(const xls_basic_value_t* value) {
    xls_value_t v;
    xls_value_empty(&v);
    if (!value)
        return v;
    if (xls_copy_basic_value(&v.basic, value) != kResultOk) {
        xls_value_empty(&v);
        xls_value_error(&v, XLS_ERR_NO_MEMORY);
    }
    return v;
}

TextBuilder::~TextBuilder() {
    std::free(m_buffer);
}

bool TextBuilder::Append(const uint16_t* units, size_t count) {
    // m_length never passes the limit, so the subtraction cannot wrap, whereas m_length + count
    // could for a huge count.
    if (count > kXlsMaxTextUnits - m_length) {
        m_overLimit = m_failed = true;
        return false;
    }
    // One unit beyond the text is kept for the terminator that Take writes. After 5 units the
    // capacity is 6; 3 more need 9, so the doubled 12 is asked for.
    if (m_length + count + 1 > m_capacity) {
        const size_t wanted =
            std::min(std::max(m_capacity * 2, m_length + count + 1), kXlsMaxTextUnits + 1);
        auto* grown = static_cast<uint16_t*>(std::realloc(m_buffer, wanted * sizeof(uint16_t)));
        if (!grown) {
            m_overLimit = false;
            m_failed = true;
            return false;
        }
        m_buffer = grown;
        m_capacity = wanted;
    }
    if (count)
        std::memcpy(m_buffer + m_length, units, count * sizeof(uint16_t));
    m_length += count;
    return true;
}

xls_value_t TextBuilder::Failure() const {
    return Error(m_overLimit ? BIFF_ERR_VALUE : XLS_ERR_NO_MEMORY);
}

xls_value_t TextBuilder::Take() {
    // m_failed is never cleared, so a text that lost a piece is not handed out even if a later
    // Append succeeded.
    if (m_failed)
        return Failure();
    // Nothing was appended: a buffer for the terminator alone makes the result an empty string
    // instead of a null pointer.
    if (!m_buffer) {
        m_buffer = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t)));
        if (!m_buffer)
            return Error(XLS_ERR_NO_MEMORY);
        m_capacity = 1;
    }
    m_buffer[m_length] = 0;
    xls_value_t v;
    xls_value_string(&v, m_buffer);
    // The value holds the buffer now; forgetting it here keeps the destructor from freeing it.
    m_buffer = nullptr;
    m_length = m_capacity = 0;
    return v;
}

xls_value_t TextResult(uint16_t* text) {
    if (!text)
        return Error(XLS_ERR_NO_MEMORY);
    if (ucs2_len(text) > kXlsMaxTextUnits) {
        std::free(text);
        return Error(BIFF_ERR_VALUE);
    }
    xls_value_t v;
    xls_value_string(&v, text);
    return v;
}

} // namespace funcargs
