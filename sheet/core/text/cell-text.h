// The spreadsheet engine's text boundary with the person at the grid: the display text of a cell
// (through its number format, fitted to the column width), the formula-bar text (the formula as
// typed, or an editable form of the value), and the reading of typed text (formulas, numbers,
// percentages, money, grouped numbers, dates and times, booleans, error literals, text) with the
// number format that the typing implies. The current date for dates typed without a year comes
// from the engine clock (engine-clock.h).
#pragma once

#include "core/rect.h"
#include "core/result.h"
#include "sheet/core/base/font-metrics.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/xls-value.h"

#include <cstdint>

struct xls_locale;
struct xls_sheet_t;
struct xls_file;

/// Units of the display-text buffer (the terminator included).
constexpr uint32_t kXlsDisplayTextUnits = 511;

/// In and out of xls_format_cell.
struct xls_format_cell_params {
    const xls_value_t* value;
    const uint16_t* format;
    /// Bit 0: the workbook counts dates from 1904.
    uint32_t flags;
    /// Pixels; 0 fits nothing.
    uint32_t width;
    const biff_font* font;
    const xls_locale* locale;
    /// Out: malloc UCS-2, owned by the caller.
    uint16_t* text;
    /// Out: bit 0 the text has a colour of its own.
    uint32_t out_flags;
    DRGBValue colour;
};

/// Bits of xls_formula_bar_params::flags.
enum : uint32_t {
    XLS_BAR_1904 = 0x01,
    XLS_BAR_QUOTE_TEXT = 0x02,
};

/// In and out of xls_create_formula_bar_str.
struct xls_formula_bar_params {
    xls_sheet_t* sheet;
    int32_t row;
    int32_t col;
    const xls_value_t* value;
    const uint16_t* format;
    const xls_locale* locale;
    uint32_t flags;
    /// Out: malloc UCS-2, owned by the caller.
    uint16_t* text;
};

/// Bits of xls_autoformat_result::flags.
enum : uint32_t { XLS_AUTOFORMAT_FORCED_TEXT = 0x01 };

/// What typing a text gives. Free with xls_autoformat_result_free.
struct xls_autoformat_result {
    xls_parser_error_t error;
    xls_value_t value;
    /// The implied number format (malloc UCS-2, owned), or null when none applies.
    uint16_t* format;
    uint32_t flags;
};

/// A work area that a caller keeps between calls: formulas may be forbidden.
struct auto_format_help_t {
    bool no_formulas;
};

void xls_autoformat_result_free(xls_autoformat_result* result);

/// Fills the display text. kErrNoMemory; kErrMissingObject for null params or value.
OSTX_NODISCARD ResultCode xls_format_cell(xls_format_cell_params* params);
/// xls_format_cell's display text when the value shown is a number and no width is given,
/// written to `buffer` (kXlsDisplayTextUnits + 1 units, terminated) without allocating: its
/// length, or -1 for any other value (xls_format_cell gives that text).
int32_t xls_format_number_cell(const xls_format_cell_params* params, uint16_t* buffer);
/// Fills the formula-bar text. kErrFailed for a range value; kErrNoMemory.
OSTX_NODISCARD ResultCode xls_create_formula_bar_str(xls_formula_bar_params* params,
                                                     bool use_cell_format);
/// Interprets typed text (length units) for the cell (col, row) of sheet whose current format
/// is `format` (null: none). A formula that does not parse leaves the error record set and no
/// value, and answers 0.
OSTX_NODISCARD ResultCode xls_autoformat_edit_string(xls_sheet_t* sheet, int32_t col, int32_t row,
                                                     const uint16_t* format, const uint16_t* text,
                                                     int32_t length, const xls_locale* locale,
                                                     xls_autoformat_result* result,
                                                     auto_format_help_t* help);
/// Re-reads text against a cell's format into *value: what it held is freed and replaced where
/// the format's category reads the text, and left as it was where it reads nothing.
OSTX_NODISCARD ResultCode xls_formatted_string_to_value(xls_sheet_t* sheet,
                                                        const xls_locale* locale,
                                                        const uint16_t* text,
                                                        const uint16_t* format, xls_value_t* value);
/// A boolean (the locale's texts, any case), an error literal, or a plain number followed only
/// by spaces. *out owns nothing afterwards.
bool xls_format_match_simple(const uint16_t* text, const xls_locale* locale, xls_value_t* out);
/// Reads a typed date and/or time. *not_date (when given) is true when the text is neither, and
/// the value is then untouched; *format (when given) receives the implied format (malloc).
OSTX_NODISCARD ResultCode xls_parse_datetime_input(xls_file* wb, const xls_locale* locale,
                                                   auto_format_help_t* help, const uint16_t* text,
                                                   xls_value_t* out, uint16_t** format,
                                                   bool* not_date);
/// Years since 1900 of a typed year: below 30 is 2000 + year, 1900 and above whole, others
/// 1900 + year.
int32_t number_to_year(int32_t year);
/// Reads a number written with thousands separators; extra is one more unit that may end a
/// group ('%' or a currency sign; 0 for none). *rejected is set when the text is not that.
OSTX_NODISCARD ResultCode xls_parse_grouped_number(const uint16_t* text, uint16_t extra,
                                                   double* out, const xls_locale* locale,
                                                   bool* rejected);

/// The formula-bar text of a plain number without a date, time or percent format, as formula
/// text writes constants: appended to b. The decimal character is the locale's.
OSTX_NODISCARD ResultCode xls_append_number_text(ucs2_str_builder* b, double value,
                                                 const xls_locale* locale);
