/*
 * Converts between cell values and text in both directions: values become grid text or formula-bar
 * text, and typed text becomes a value plus the number format it implies. Typed text goes through
 * a chain of readers, from the strictest form to the loosest, and each reader leaves what it can't
 * read to the next. Reading and writing share the same locale rules, so text from the formula bar
 * can be typed back. Functions that build standard containers have an inner body ending in
 * _unguarded and a public wrapper near the end that turns bad_alloc into kErrNoMemory. Text handed
 * to callers is a heap copy of 16-bit units.
 */
#include "sheet/core/text/cell-text.h"

#include "sheet/core/base/datetime.h"
#include "sheet/core/base/engine-clock.h"
#include "sheet/core/base/format-print.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/wb-forms.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Named rather than anonymous: the library is built as unity sources.
namespace celltext {

using Units = std::vector<uint16_t>;

// A zero decimal_char counts as unset, so both a missing locale and a partly filled one read and
// write '.'.
uint16_t DecimalOf(const xls_locale* locale) {
    return locale && locale->decimal_char ? locale->decimal_char : '.';
}

// A malloc copy of narrow ASCII text.
uint16_t* DupAscii(const char* s) {
    size_t n = std::strlen(s);
    auto* out = static_cast<uint16_t*>(std::malloc((n + 1) * sizeof(uint16_t)));
    if (!out)
        return nullptr;
    // The bound is inclusive so that the terminating zero is copied along with the characters.
    for (size_t i = 0; i <= n; ++i)
        out[i] = uint16_t(static_cast<unsigned char>(s[i]));
    return out;
}

uint16_t* DupUnits(const uint16_t* s, size_t n) {
    return ucs2_dupl(s, n);
}

bool IsSpaceUnit(uint16_t c) {
    return c == ' ';
}

// True for an empty rest as well, so the readers use it as their test for the end of input. Only
// U+0020 counts; a tab or a no-break space makes the text something other than a number.
bool OnlySpaces(const uint16_t* p) {
    while (*p == ' ')
        ++p;
    return *p == 0;
}

bool IsDigitUnit(uint16_t c) {
    return c >= '0' && c <= '9';
}

// Shortest of 15 to 17 significant digits that reads back as the same double.
std::string RoundTripText(double v) {
    char buffer[64];
    // 0.1 stops at 15 digits, while 0.1 + 0.2 prints as 0.3 at 15 and 16 and needs 17 to give
    // 0.30000000000000004. If no pass compares equal, the 17-digit text stays in the buffer.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
        if (std::strtod(buffer, nullptr) == v)
            break;
    }
    return buffer;
}

// Trims a fixed-point text: "12.500" becomes "12.5" and "3.000" becomes "3". Text without a point
// is left alone, since the zeros of "100" are part of the number.
void StripZeros(std::string* s) {
    if (s->find('.') == std::string::npos)
        return;
    while (!s->empty() && s->back() == '0')
        s->pop_back();
    if (!s->empty() && s->back() == '.')
        s->pop_back();
}

// The editable text of a number without a date, time or percent format.
std::string PlainNumberText(double v) {
    // Negative zero compares equal too, so it shows as "0" and not "-0".
    if (v == 0)
        return "0";
    const double a = std::fabs(v);
    // Outside this span the digits are kept whole so that editing the text again gives the
    // same number.
    if (!(a >= 1e-19 && a < 1e11))
        return RoundTripText(v);
    // The limit counts characters, not digits. From 1 up, 16 leaves 15 digits and the point; below
    // 1, the leading "0." and the zeros after it get extra room, down to 0.0001. Smaller numbers
    // share the limit of 21, so each further leading zero costs a digit.
    const int limit = a >= 1        ? 16
                      : a >= 0.1    ? 17
                      : a >= 0.01   ? 18
                      : a >= 0.001  ? 19
                      : a >= 0.0001 ? 20
                                    : 21;
    // The minus sign gets a place of its own, so that -x shows the same digits as x.
    const size_t most = size_t(v < 0 ? limit + 1 : limit);
    std::string s;
    char buffer[64];
    // Goes from the most decimals to the fewest and keeps the first text that fits once its zeros
    // are gone. For 1/3 the limit is 17: 17 and 16 decimals give 19 and 18 characters, and 15
    // decimals give "0.333333333333333", which fits.
    for (int decimals = limit; decimals >= 0; --decimals) {
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
        s = buffer;
        StripZeros(&s);
        if (s.size() <= most)
            break;
    }
    // A tiny number that fills the whole width has probably lost digits to its leading zeros, so
    // it changes to the round-trip form with an exponent. 0.0000015 is short and stays as it is; a
    // third of 1e-6 does not.
    if (s.size() >= size_t(limit) && a < 1e-5)
        s = RoundTripText(v);
    return s;
}

// Widens the text and swaps '.' for the locale's decimal character. The result ends with a zero
// unit, which is counted in out->size().
void ReplacePoint(std::string* s, uint16_t decimal, Units* out) {
    out->clear();
    for (char c : *s)
        out->push_back(c == '.' ? decimal : uint16_t(static_cast<unsigned char>(c)));
    out->push_back(0);
}

// An order other than the two tested falls to month first, which is also the order used without a
// locale.
const char* DateFormat(int32_t order) {
    return order == XLS_DATE_ORDER_DMY   ? "D/M/YYYY"
           : order == XLS_DATE_ORDER_YMD ? "YYYY/M/D"
                                         : "M/D/YYYY";
}

// The formula-bar text of a plain value into out (terminated).
ResultCode ValueText(const xls_basic_value_t* v, const uint16_t* format, const xls_locale* locale,
                     uint32_t flags, bool useCellFormat, Units* out) {
    out->clear();
    switch (v->kind) {
    case XLS_BASIC_EMPTY:
        out->push_back(0);
        return kResultOk;
    case XLS_BASIC_STRING: {
        // The apostrophe makes the text read back as text: '007 typed into
        // xls_autoformat_edit_string gives the string 007 and not the number 7.
        if (flags & XLS_BAR_QUOTE_TEXT)
            out->push_back('\'');
        const uint16_t* s = v->string;
        out->insert(out->end(), s, s + ucs2_len(s));
        out->push_back(0);
        return kResultOk;
    }
    case XLS_BASIC_ERROR:
    case XLS_BASIC_BOOL: {
        const uint16_t* s =
            v->kind == XLS_BASIC_ERROR
                ? xls_error_str(biff_error_t(v->error), locale)
                : xls_bool_str(v->boolean ? BIFF_BOOL_TRUE : BIFF_BOOL_FALSE, locale);
        out->assign(s, s + ucs2_len(s));
        out->push_back(0);
        return kResultOk;
    }
    // An array is represented by its first element. An element that is itself an array gives empty
    // text, which also keeps the recursion to one level.
    case XLS_BASIC_ARRAY:
        if (v->array.elements && v->array.rows > 0 && v->array.columns > 0 &&
            v->array.elements[0].kind != XLS_BASIC_ARRAY)
            return ValueText(&v->array.elements[0], format, locale, flags, useCellFormat, out);
        out->push_back(0);
        return kResultOk;
    case XLS_BASIC_INTEGER:
    case XLS_BASIC_DOUBLE:
        break;
    default:
        return kErrFailed;
    }
    const double d = xls_basic_value_todouble(v);
    // Without a format the number is written plainly, with no date, time or percent handling.
    uint32_t family = format ? xls_nf_parser::format_family(format) : kNfFamilyPlain;
    // A time of 1 or more holds whole days that a time of day can't show, so 1.5 is written with
    // its date as well.
    if (family == kNfFamilyTime && d >= 1)
        family = kNfFamilyDateTime;
    // A date with a time of day has to show it, or editing the cell would drop it. A fraction
    // below 1e-10 of a day, under 9 microseconds, is taken as rounding noise.
    if (family == kNfFamilyDate && d - std::floor(d) >= 1e-10)
        family = kNfFamilyDateTime;
    const bool isDate =
        family == kNfFamilyDate || family == kNfFamilyTime || family == kNfFamilyDateTime;
    // Negative numbers have no date text here; they go on to the plain number text below, so -1 in
    // a date cell is edited as -1.
    if (isDate && d >= 0) {
        const int32_t order = locale ? locale->date_order : XLS_DATE_ORDER_MDY;
        const bool clock24 = locale && locale->clock_24;
        std::string fixed;
        Units fixedUnits;
        const uint16_t* chosen = nullptr;
        if (family == kNfFamilyDateTime) {
            fixed = std::string(DateFormat(order)) + (clock24 ? " h:mm:ss" : " h:mm:ss AM/PM");
        } else if (family == kNfFamilyDate) {
            fixed = DateFormat(order);
        } else if (useCellFormat) {
            // The cell's own format is used only for a pure time of day. Dates always get the
            // fixed form for the locale's order, with a four-digit year.
            chosen = format;
        } else {
            fixed = clock24 ? "h:mm:ss" : "h:mm:ss AM/PM";
        }
        // chosen points into fixedUnits, which therefore is declared outside this block and must
        // stay unchanged until the number is printed.
        if (!chosen) {
            fixedUnits.assign(fixed.begin(), fixed.end());
            fixedUnits.push_back(0);
            chosen = fixedUnits.data();
        }
        uint16_t buffer[kXlsFormattedMax + 1];
        DRGBValue colour{};
        uint32_t n = xls_print_formatted_number(d, (flags & XLS_BAR_1904) != 0, locale, chosen,
                                                buffer, &colour);
        // Nothing to show is a display text too: ";;;" hides every value, "##" one that rounds
        // to nothing.
        out->assign(buffer, buffer + n);
        out->push_back(0);
        return kResultOk;
    }
    std::string text;
    if (family == kNfFamilyPercent) {
        if (std::fabs(d) >= 1e250) {
            text = "0%";
        } else {
            char buffer[64];
            // The cell stores the fraction, so 0.125 is written as "12.5%".
            // xls_autoformat_edit_string divides by 100 on the way back.
            std::snprintf(buffer, sizeof buffer, "%.15g%%", d * 100);
            text = buffer;
        }
    } else {
        text = PlainNumberText(d);
    }
    ReplacePoint(&text, DecimalOf(locale), out);
    return kResultOk;
}

// Width of text in pixels in the font (10 points of the sans family without one).
double TextWidth(const biff_font* font, const uint16_t* text, uint32_t n) {
    int family = FE_SANS;
    fe_match(font, &family, FE_SANS);
    fe_info info{};
    fe_font_info(family, &info);
    // The font height is in twentieths of a point: 220 means 11 points.
    const double points = font != nullptr ? font->height / 20.0 : 10.0;
    // info starts zeroed, so a font without a usable em size gets 2048 here and the division below
    // never meets zero.
    const double unitsPerEm = info.units_per_em > 0 ? info.units_per_em : 2048;
    return points * fe_string_width(family, text, n) / unitsPerEm;
}

// '#' as many as fit in width pixels.
uint16_t* Hashes(const biff_font* font, uint32_t width) {
    const uint16_t hash[1] = {'#'};
    const double each = TextWidth(font, hash, 1);
    // The cast rounds down so that the last '#' does not stick out: 50 pixels with a '#' of 8
    // gives 6. A font that reports no width for '#' gives an empty text instead of a division by
    // zero.
    uint32_t count = each > 0 ? uint32_t(double(width) / each) : 0;
    // One unit of the display limit is kept for the terminator.
    if (count > kXlsDisplayTextUnits - 1)
        count = kXlsDisplayTextUnits - 1;
    auto* out = static_cast<uint16_t*>(std::malloc((count + 1) * sizeof(uint16_t)));
    if (!out)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = '#';
    out[count] = 0;
    return out;
}

// Tells whether a number format really shows a percentage. A '%' inside quotes, in brackets, or
// right after '\\', '_' or '*' doesn't count, so 0.0% matches and 0\\% does not. A null format has
// none.
bool HasUnescapedPercent(const uint16_t* format) {
    if (!format)
        return false;
    bool quoted = false;
    for (const uint16_t* p = format; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && (*p == '\\' || *p == '_' || *p == '*')) {
            // Skips the unit that the escape applies to. An escape at the very end has nothing
            // after it, and a step there would carry the loop past the terminator.
            if (p[1])
                ++p;
        } else if (!quoted && *p == '[') {
            // Stops on the closing bracket, or on the last unit when the bracket is never closed,
            // so the loop's own step still lands on valid text.
            while (p[1] && *p != ']')
                ++p;
        } else if (!quoted && *p == '%') {
            return true;
        }
    }
    return false;
}

// Accepts a null text, which contains nothing.
bool Contains(const uint16_t* text, uint16_t unit) {
    for (; text && *text; ++text) {
        if (*text == unit)
            return true;
    }
    return false;
}

// A number filling the whole of [text, text + n): plain or with thousands separators.
bool ReadNumberPart(const uint16_t* text, size_t n, uint16_t extra, const xls_locale* locale,
                    double* out, bool* grouped) {
    // The range is a slice of a longer text, and the readers below need a terminator right where
    // it ends.
    Units part(text, text + n);
    part.push_back(0);
    *grouped = false;
    // Plain first (spaces before and after allowed).
    const uint16_t* end = nullptr;
    double d = 0;
    const bool comma = DecimalOf(locale) == ',';
    // Past the double range a typed number is text, not infinity.
    if (ucs2_tog(part.data(), &end, &d, comma) == kResultOk && end && OnlySpaces(end) &&
        std::isfinite(d)) {
        *out = d;
        return true;
    }
    bool rejected = true;
    // A plain read of "1,234" stops at the separator, so this second attempt handles grouped
    // digits. Both the code and the rejected flag must be checked, because a rejection also
    // returns kResultOk.
    if (xls_parse_grouped_number(part.data(), extra, &d, locale, &rejected) == kResultOk &&
        !rejected) {
        *out = d;
        *grouped = true;
        return true;
    }
    return false;
}

} // namespace celltext

using celltext::Units;

// Writes the same digits as the formula bar shows for a number without a special format.
static ResultCode xls_append_number_text_unguarded(ucs2_str_builder* b, double value,
                                                   const xls_locale* locale) {
    std::string text = celltext::PlainNumberText(value);
    Units units;
    celltext::ReplacePoint(&text, celltext::DecimalOf(locale), &units);
    return ucs2_str_builder_append(b, units.data());
}

// Releases what the result owns but not the struct, which belongs to the caller. The value is set
// to empty and the format to null so that a second call doesn't release the same memory again.
void xls_autoformat_result_free(xls_autoformat_result* result) {
    if (!result)
        return;
    xls_free_value(&result->value);
    xls_value_empty(&result->value);
    std::free(result->format);
    result->format = nullptr;
}

namespace {

/// The basic value a cell's display text shows: an array's first element (the empty value when
/// that is an array too). Null when the value has none.
const xls_basic_value_t* ShownBasic(const xls_value_t* value, const xls_basic_value_t* empty) {
    const xls_basic_value_t* basic = nullptr;
    if (xls_basic_value(value, &basic) != kResultOk || !basic)
        return nullptr;
    if (basic->kind == XLS_BASIC_ARRAY) {
        const auto& a = basic->array;
        // The pointer returned leads into the caller's value or to the caller's empty one, so it
        // must not be used after either is gone.
        basic = (a.elements && a.rows > 0 && a.columns > 0 && a.elements[0].kind != XLS_BASIC_ARRAY)
                    ? &a.elements[0]
                    : empty;
    }
    return basic;
}

} // namespace

// A short path for numbers that writes to the caller's buffer and allocates no text itself. It
// returns the number of units written, or -1 when the cell needs xls_format_cell instead. No
// buffer size is passed, so the buffer must hold whatever the printer can write; xls_format_cell
// gives it kXlsDisplayTextUnits + 1 units. The colour is dropped.
int32_t xls_format_number_cell(const xls_format_cell_params* params, uint16_t* buffer) {
    // A positive width is turned away because the text may then have to be replaced by '#', which
    // is done in xls_format_cell.
    if (!params || !params->value || params->width > 0 || params->value->kind == XLS_VALUE_RANGE)
        return -1;
    const xls_basic_value_t emptyValue{};
    const xls_basic_value_t* basic = ShownBasic(params->value, &emptyValue);
    if (!basic || (basic->kind != XLS_BASIC_INTEGER && basic->kind != XLS_BASIC_DOUBLE))
        return -1;
    DRGBValue colour{};
    return int32_t(xls_print_formatted_number(xls_basic_value_todouble(basic),
                                              (params->flags & 1) != 0, params->width, params->font,
                                              params->locale, params->format, buffer, &colour));
}

// Builds the text shown in the grid. On success params->text is a new copy for the caller to
// release; the outputs are reset first, so after a later failure the text is null.
ResultCode xls_format_cell(xls_format_cell_params* params) {
    if (!params || !params->value)
        return kErrMissingObject;
    params->text = nullptr;
    params->out_flags = 0;
    params->colour = DRGBValue{};
    const xls_value_t* value = params->value;
    const xls_locale* locale = params->locale;
    // A range can't be shown in one cell, so it displays as the locale's #VALUE! error text.
    if (value->kind == XLS_VALUE_RANGE) {
        params->text = ucs2_dup(xls_error_str(BIFF_ERR_VALUE, locale));
        return params->text ? kResultOk : kErrNoMemory;
    }
    const xls_basic_value_t emptyValue{};
    const xls_basic_value_t* basic = ShownBasic(value, &emptyValue);
    if (!basic)
        return kErrFailed;
    // Strings return before the width check, so a long text is never replaced by '#'.
    if (basic->kind == XLS_BASIC_STRING) {
        params->text = ucs2_dup(basic->string ? basic->string : xls_empty_str);
        return params->text ? kResultOk : kErrNoMemory;
    }
    uint16_t* text = nullptr;
    if (basic->kind == XLS_BASIC_INTEGER || basic->kind == XLS_BASIC_DOUBLE) {
        uint16_t buffer[kXlsDisplayTextUnits + 1];
        DRGBValue colour{};
        uint32_t n = xls_print_formatted_number(
            xls_basic_value_todouble(basic), (params->flags & 1) != 0, params->width, params->font,
            locale, params->format, buffer, &colour);
        // Nothing to show is a display text too: ";;;" hides every value, "##" one that rounds
        // to nothing.
        if (colour.extra || colour.red || colour.green || colour.blue) {
            // Bit 0 tells the caller that the format chose a colour. A colour whose parts are all
            // zero counts as no choice and leaves the bit clear.
            params->out_flags |= 1;
            params->colour = colour;
        }
        text = ucs2_dupl(buffer, n);
    } else {
        text = xls_basic_value_tostring(basic, locale);
    }
    if (!text)
        return kErrNoMemory;
    // A width of 0 means no limit. Otherwise a number, boolean or error that is too wide is
    // replaced as a whole, since a cut number would read as a different one.
    if (params->width > 0) {
        uint32_t n = uint32_t(ucs2_len(text));
        if (celltext::TextWidth(params->font, text, n) > double(params->width)) {
            std::free(text);
            text = celltext::Hashes(params->font, params->width);
            if (!text)
                return kErrNoMemory;
        }
    }
    params->text = text;
    return kResultOk;
}

// Produces the text to edit. A parsed formula is written out from its expression, an unparsed one
// gives its stored source, and anything else is written by ValueText. A range has no such text and
// fails.
static ResultCode xls_create_formula_bar_str_unguarded(xls_formula_bar_params* params,
                                                       bool use_cell_format) {
    if (!params || !params->value)
        return kErrMissingObject;
    params->text = nullptr;
    const xls_value_t* value = params->value;
    if (value->kind == XLS_VALUE_RANGE)
        return kErrFailed;
    const xls_basic_value_t* basic = &value->basic;
    if (value->kind == XLS_VALUE_FORMULA) {
        const xls_packed_expr_t& expr = value->formula.expr;
        if (!(expr.flags & XLS_EXPR_UNPARSED)) {
            return xls_expr_to_input_str(params->sheet, params->row, params->col, &expr,
                                         &params->text, params->locale);
        }
        // An unparsed expression that is not shared carries its own source text. A shared one goes
        // on to the formula's cached result instead.
        if (!(expr.flags & XLS_EXPR_SHARED)) {
            params->text = ucs2_dup(expr.text ? expr.text : xls_empty_str);
            return params->text ? kResultOk : kErrNoMemory;
        }
        basic = &value->formula.cached;
    }
    Units text;
    OSTX_TRY(celltext::ValueText(basic, params->format, params->locale, params->flags,
                                 use_cell_format, &text));
    // ValueText ends its output with a zero unit on success, so the size is at least 1 and the
    // subtraction can't wrap.
    params->text = ucs2_dupl(text.data(), text.size() - 1);
    return params->text ? kResultOk : kErrNoMemory;
}

// Reads the forms that need no new layout: booleans, errors, integers and decimals, in that order.
// The whole text must be used up, apart from trailing spaces. out is emptied first, so it must not
// own anything the caller still needs freed.
bool xls_format_match_simple(const uint16_t* text, const xls_locale* locale, xls_value_t* out) {
    if (out)
        xls_value_empty(out);
    if (!text || !text[0] || !out)
        return false;
    if (ucs2_cmpi(text, xls_bool_str(BIFF_BOOL_TRUE, locale)) == 0) {
        xls_value_bool(out, 1);
        return true;
    }
    if (ucs2_cmpi(text, xls_bool_str(BIFF_BOOL_FALSE, locale)) == 0) {
        xls_value_bool(out, 0);
        return true;
    }
    // Text that starts with '#' is either an error name or not a simple value; it is not tried as
    // a number.
    if (text[0] == '#') {
        biff_error_t code = BIFF_ERR_NULL;
        if (xls_match_error_str(text, ucs2_len(text), locale, &code) > 0) {
            xls_value_error(out, code);
            return true;
        }
        return false;
    }
    if ((text[0] == '+' || text[0] == '-') && text[1] == 0)
        return false;
    const uint16_t* end = nullptr;
    int32_t integer = 0;
    // Integers come first so that "12" keeps the integer kind. "1.5" stops at the point, fails the
    // check for trailing spaces and is read as a double below. The digit test rejects a stop that
    // follows no digit.
    if (ucs2_tol(text, &end, &integer) == kResultOk && end && end > text &&
        celltext::IsDigitUnit(end[-1]) && celltext::OnlySpaces(end)) {
        xls_value_long(out, integer);
        return true;
    }
    double d = 0;
    end = nullptr;
    // Text beyond the range of a double, such as 1e999, is not accepted as infinity.
    if (ucs2_tog(text, &end, &d, celltext::DecimalOf(locale) == ',') == kResultOk && end &&
        celltext::OnlySpaces(end) && std::isfinite(d)) {
        xls_value_double(out, d);
        return true;
    }
    return false;
}

// Gives the year as struct tm counts it, from 1900. Below 30 means the 2000s, and 30 to 99 the
// 1900s: 25 gives 125 for 2025, 99 stays 99 for 1999, and 2024 gives 124.
int32_t number_to_year(int32_t year) {
    if (year < 30)
        return 100 + year;
    if (year >= 1900)
        return year - 1900;
    return year;
}

// Accepts only numbers with at least one thousands separator. Text of another shape gives
// kResultOk with *rejected true and *out untouched; error codes are kept for missing arguments and
// lack of memory.
static ResultCode xls_parse_grouped_number_unguarded(const uint16_t* text, uint16_t extra,
                                                     double* out, const xls_locale* locale,
                                                     bool* rejected) {
    if (!text || !out || !rejected)
        return kErrMissingObject;
    *rejected = true;
    const uint16_t sep = xls_thousand_separator(locale);
    const uint16_t dec = celltext::DecimalOf(locale);
    // Collects the number as plain ASCII with '.' as its point, so the final conversion does not
    // depend on the locale.
    std::string digits;
    const uint16_t* p = text;
    while (*p == ' ')
        ++p;
    if (*p == '-' || *p == '+')
        digits += char(*p++);
    size_t lead = 0;
    while (celltext::IsDigitUnit(*p)) {
        digits += char(*p++);
        ++lead;
    }
    // Without a separator the text belongs to the plain number readers. The first group may have
    // any length from one digit up, so "1234,567" passes as 1234567.
    if (lead == 0 || *p != sep)
        return kResultOk;
    while (*p == sep) {
        ++p;
        // Three digits must follow each separator: "1,234,567" becomes 1234567, and "1,23" is
        // rejected.
        for (int k = 0; k < 3; ++k) {
            if (!celltext::IsDigitUnit(*p))
                return kResultOk;
            digits += char(*p++);
        }
        // Looks at what follows the group, so a fourth digit as in "1,2345" is refused here and
        // not left over.
        const uint16_t c = *p;
        if (!(c == sep || c == dec || c == ' ' || c == 0 || (extra && c == extra)))
            return kResultOk;
    }
    if (*p == dec) {
        ++p;
        digits += '.';
        while (celltext::IsDigitUnit(*p))
            digits += char(*p++);
    }
    if (extra && *p == extra)
        ++p;
    if (!celltext::OnlySpaces(p))
        return kResultOk;
    Units units(digits.begin(), digits.end());
    units.push_back(0);
    double d = 0;
    const uint16_t* end = nullptr;
    ResultCode rc = ucs2_tog(units.data(), &end, &d, false);
    // Lack of memory is passed on, since it says nothing about the text. Other failures mean that
    // the text is not such a number.
    if (rc == kErrNoMemory)
        return rc;
    if (rc != kResultOk || !std::isfinite(d))
        return kResultOk;
    *out = d;
    *rejected = false;
    return kResultOk;
}

namespace celltext {

// Reads an integer (leading spaces and a sign allowed) at p; false without digits.
bool ReadInt(const uint16_t*& p, int32_t* value) {
    const uint16_t* end = nullptr;
    // The test for no progress comes before end[-1], which would otherwise look before the start
    // of the text. p moves only on success. A sign is accepted, so callers have to check for
    // negative values.
    if (ucs2_tol(p, &end, value) != kResultOk || !end || end == p || !IsDigitUnit(end[-1]))
        return false;
    p = end;
    return true;
}

// Matches the start of the text in either case; word must be in capitals. p moves only after a
// full match, and the terminator counts as a mismatch, so short text is not overrun.
bool MatchWord(const uint16_t*& p, const char* word) {
    size_t n = std::strlen(word);
    for (size_t i = 0; i < n; ++i) {
        if (ucs2_toupper(p[i]) != uint16_t(word[i]))
            return false;
    }
    p += n;
    return true;
}

// month counts from 0, so 1 is February, and it must be 0 to 11 because it indexes the table. year
// is the full year, not the struct tm one.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 1 && datetime_is_leap_year(year))
        return 29;
    return kDays[month];
}

} // namespace celltext

// Reads a date, a time, or a date followed by a time. Text that is neither gives kResultOk with
// *not_date still true, so callers must check the flag. On success *format, if asked for, is a new
// copy that the caller owns.
static ResultCode xls_parse_datetime_input_unguarded(xls_file* wb, const xls_locale* locale,
                                                     auto_format_help_t* help, const uint16_t* text,
                                                     xls_value_t* out, uint16_t** format,
                                                     bool* not_date) {
    (void)help;
    if (not_date)
        *not_date = true;
    if (format)
        *format = nullptr;
    if (!text || !out)
        return kErrMissingObject;
    const uint16_t dsep = locale && locale->date_sep ? locale->date_sep : '/';
    const uint16_t tsep = locale && locale->time_sep ? locale->time_sep : ':';
    const uint16_t dec = celltext::DecimalOf(locale);
    const int32_t order = locale ? locale->date_order : XLS_DATE_ORDER_MDY;
    // '/' and ':' are accepted in every locale, next to the locale's own separators.
    auto isDateSep = [&](uint16_t c) { return c == dsep || c == '/'; };
    auto isTimeSep = [&](uint16_t c) { return c == tsep || c == ':'; };
    int dateSeps = 0, timeSeps = 0, decimals = 0;
    bool isDate = false, isTime = false;
    const size_t n = ucs2_len(text);
    for (size_t i = 0; i < n; ++i) {
        if (isDateSep(text[i])) {
            ++dateSeps;
            // A separator at the very end is counted but doesn't make the text a date, so "5/"
            // stays text.
            isDate |= i + 1 < n;
        } else if (isTimeSep(text[i])) {
            ++timeSeps;
            isTime |= i + 1 < n;
        } else if (text[i] == dec) {
            ++decimals;
        }
    }
    // Two separators are the most that a date or a time can have.
    if ((!isDate && !isTime) || dateSeps >= 3 || timeSeps >= 3)
        return kResultOk;

    const bool dates1904 = xls_1904_dates(wb);
    struct tm date;
    (void)datetime_init(&date); // a valid record: only null fails
    const uint16_t* p = text;
    if (isDate) {
        int32_t parts[3] = {0, 0, 0};
        int count = 0;
        if (!celltext::ReadInt(p, &parts[count++]))
            return kResultOk;
        while (count < 3 && isDateSep(*p)) {
            ++p;
            if (!celltext::ReadInt(p, &parts[count++]))
                return kResultOk;
        }
        // A first number that is not followed by a separator ends up here: "1 1/2" has a date
        // separator, but only 1 is read before the space, so it is not a date.
        if (count < 2)
            return kResultOk;
        int32_t year = -1, month = 0, day = 0;
        if (order == XLS_DATE_ORDER_DMY) {
            day = parts[0];
            // With only two parts, a year-first locale falls to the last case and reads them as
            // month and day.
            month = parts[1];
        } else if (order == XLS_DATE_ORDER_YMD && count == 3) {
            year = parts[0];
            month = parts[1];
            day = parts[2];
        } else {
            month = parts[0];
            day = parts[1];
        }
        if (count == 3 && order != XLS_DATE_ORDER_YMD)
            year = parts[2];
        if (year < 0 && count == 3)
            return kResultOk;
        // Without a typed year the current one from the engine clock is used, so "3/4" depends on
        // when it is entered.
        if (count == 2) {
            struct tm now;
            xls_clock_now(&now);
            date.tm_year = now.tm_year;
        } else {
            date.tm_year = number_to_year(year);
        }
        // struct tm counts months from 0. The record must be complete before it is validated, and
        // validated before its month is used for DaysInMonth.
        date.tm_mon = month - 1;
        date.tm_mday = day;
        if (datetime_validate_tm(&date) != kResultOk)
            return kResultOk;
        // A day the month does not have is not a date (2/30 stays text).
        if (day > celltext::DaysInMonth(date.tm_year + 1900, date.tm_mon))
            return kResultOk;
        if (!isTime) {
            if (!celltext::OnlySpaces(p))
                return kResultOk;
        } else {
            // A time after the date needs at least one space: "3/4 6:30" is read and "3/4x6:30" is
            // not.
            if (*p != ' ')
                return kResultOk;
            while (*p == ' ')
                ++p;
        }
    }
    double seconds = 0;
    bool ampm = false, hasSeconds = false;
    if (isTime) {
        int32_t first = 0, second = 0, third = 0;
        if (!celltext::ReadInt(p, &first) || !isTimeSep(*p))
            return kResultOk;
        ++p;
        if (!celltext::ReadInt(p, &second))
            return kResultOk;
        int32_t hours = first, minutes = second, secs = 0;
        // One time separator with a decimal point means minutes and seconds: "12:30.5" is 12
        // minutes and 30.5 seconds, not half past twelve.
        if (timeSeps == 1 && decimals == 1 && *p == dec) {
            // mm:ss.f
            hours = 0;
            minutes = first;
            secs = second;
            hasSeconds = true;
        } else if (isTimeSep(*p)) {
            ++p;
            if (!celltext::ReadInt(p, &third))
                return kResultOk;
            secs = third;
            hasSeconds = true;
        }
        double fraction = 0;
        if (hasSeconds && *p == dec) {
            ++p;
            double scale = 0.1;
            while (celltext::IsDigitUnit(*p)) {
                fraction += scale * (*p - '0');
                scale /= 10;
                ++p;
            }
            // Keeps whole milliseconds. A fraction of .9996 rounds up to 1 and simply adds a
            // second to the sum below, so 12:30:59.9996 becomes 12:31:00.
            fraction = std::round(fraction * 1000) / 1000;
        }
        while (*p == ' ')
            ++p;
        // The longer word is tried first; matching "A" in "AM" would leave an "M" behind and turn
        // the text away.
        if (celltext::MatchWord(p, "AM") || celltext::MatchWord(p, "A")) {
            ampm = true;
            if (hours > 12)
                return kResultOk;
            // 12 AM is midnight, hour 0. In the PM branch 12 stays as it is and 1 to 11 gain
            // twelve hours.
            if (hours == 12)
                hours = 0;
        } else if (celltext::MatchWord(p, "PM") || celltext::MatchWord(p, "P")) {
            ampm = true;
            if (hours > 12)
                return kResultOk;
            if (hours < 12)
                hours += 12;
        }
        if (!celltext::OnlySpaces(p))
            return kResultOk;
        // Checked after the AM/PM step, on the 24-hour value. The tests below zero are needed
        // because ReadInt accepts a sign.
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || secs < 0 || secs > 59)
            return kResultOk;
        seconds = hours * 3600.0 + minutes * 60.0 + secs + fraction;
    }
    // Stays 0 for a time alone, so the value is then just the fraction of a day.
    int32_t serial = 0;
    if (isDate) {
        ResultCode rc = datetime_tm_to_serial(&date, dates1904, &serial);
        if (rc != kResultOk)
            return kResultOk;
    }
    std::string implied;
    const char* datePart = celltext::DateFormat(order);
    // A date with a time gets hours and minutes only, even if seconds or AM/PM were typed; the
    // value still holds the seconds. AM/PM affects the format of a lone time.
    if (isDate && isTime)
        implied = std::string(datePart) + " h:mm";
    else if (isDate)
        implied = datePart;
    else if (ampm)
        implied = hasSeconds ? "[$-409]h:mm:ss AM/PM;@" : "[$-409]h:mm AM/PM;@";
    else
        implied = hasSeconds ? "h:mm:ss" : "h:mm";
    // The format is allocated before out is written, so running out of memory here leaves the
    // value alone and *not_date true.
    if (format) {
        *format = celltext::DupAscii(implied.c_str());
        if (!*format)
            return kErrNoMemory;
    }
    // Days are whole numbers and the time is a part of a day: 12:00 is 43200 / 86400, or 0.5.
    xls_value_double(out, double(serial) + seconds / 86400.0);
    if (not_date)
        *not_date = false;
    return kResultOk;
}

// Turns typed text into a value and its format; the first reading that fits wins. The order is
// empty, forced text, text cell, formula, simple value, percentage, date or time, money, grouped
// number, and last the text itself.
static ResultCode xls_autoformat_edit_string_unguarded(xls_sheet_t* sheet, int32_t col, int32_t row,
                                                       const uint16_t* format, const uint16_t* text,
                                                       int32_t length, const xls_locale* locale,
                                                       xls_autoformat_result* result,
                                                       auto_format_help_t* help) {
    if (!result)
        return kErrMissingObject;
    std::memset(result, 0, sizeof(*result));
    xls_value_empty(&result->value);
    if (!text && length > 0)
        return kErrMissingObject;
    size_t n = length < 0 ? ucs2_len(text) : size_t(length);
    // The counted text may have no terminator, and the readers need one. A negative length means
    // that the text is already terminated.
    Units typed(text, text + n);
    typed.push_back(0);
    // A NUL inside the counted text ends it.
    n = ucs2_len(typed.data());
    const uint16_t* t = typed.data();
    static const uint16_t kAt[] = {'@', 0};
    // The format that the typed text suggests, owned here until it is given to result. Null means
    // no suggestion, and the cell's format is then kept.
    uint16_t* implied = nullptr;
    ResultCode rc = kResultOk;

    auto makeString = [&](const uint16_t* s, size_t count) -> ResultCode {
        uint16_t* copy = celltext::DupUnits(s, count);
        if (!copy)
            return kErrNoMemory;
        xls_value_string(&result->value, copy);
        return kResultOk;
    };

    bool done = false;
    if (n == 0) {
        done = true;
    } else if (t[0] == '\'') {
        // The apostrophe is not part of the string; the flag records that it was typed.
        rc = makeString(t + 1, n - 1);
        result->flags |= XLS_AUTOFORMAT_FORCED_TEXT;
        done = true;
    } else if (format && ucs2_cmp(format, kAt) == 0) {
        rc = makeString(t, n);
        // A lone "=" or a text starting with "==" is not a formula and goes on as ordinary input,
        // as does every formula when help forbids them.
        done = true;
    } else if (t[0] == '=' && n >= 2 && t[1] != '=' && !(help && help->no_formulas)) {
        xls_packed_expr_t packed{};
        rc = xls_parser(t + 1, locale, sheet, col, row, &result->error, &packed);
        // Returns at once so that result->error keeps the parser's report, without a format. The
        // code can be kResultOk while error.code is set, so callers have to look at both.
        if (rc != kResultOk || result->error.code != XLS_PARSE_OK)
            return rc;
        xls_create_expr_value(&result->value, &packed, nullptr);
        done = true;
    }
    if (!done && xls_format_match_simple(t, locale, &result->value)) {
        const uint32_t kind = result->value.basic.kind;
        // The kind is checked because "TRUE" and "FALSE" contain an E too. "1e5" gives 100000 with
        // a scientific format.
        if ((kind == XLS_BASIC_INTEGER || kind == XLS_BASIC_DOUBLE) &&
            (celltext::Contains(t, 'E') || celltext::Contains(t, 'e'))) {
            implied = celltext::DupAscii("0.00E+00");
            if (!implied)
                rc = kErrNoMemory;
        }
        done = true;
    }
    const uint16_t dec = celltext::DecimalOf(locale);
    if (!done) {
        // Percentages: a number with '%' right after it, or a leading '%', then spaces.
        size_t end = n;
        while (end > 0 && t[end - 1] == ' ')
            --end;
        const uint16_t* body = nullptr;
        size_t bodyLength = 0;
        // The '%' must touch the number: "50%" is read, "50 %" is not. In both branches end - 1 is
        // the length without the sign.
        if (end > 1 && t[end - 1] == '%' && t[end - 2] != ' ') {
            body = t;
            bodyLength = end - 1;
        } else if (end > 1 && t[0] == '%') {
            body = t + 1;
            bodyLength = end - 1;
        }
        double d = 0;
        bool grouped = false;
        if (body && celltext::ReadNumberPart(body, bodyLength, 0, locale, &d, &grouped)) {
            // Stores the number as typed, 12.5 for "12.5%". The division by 100 happens once, at
            // the end, when the final format is known.
            xls_value_double(&result->value, d);
            bool hasPoint = false;
            for (size_t i = 0; i < bodyLength; ++i)
                hasPoint |= body[i] == dec;
            // A cell that already shows percentages keeps its own format, so typing 12% doesn't
            // replace 0.0%.
            implied = celltext::HasUnescapedPercent(format)
                          ? ucs2_dup(format)
                          : celltext::DupAscii(hasPoint ? "0.00%" : "0%");
            if (!implied)
                rc = kErrNoMemory;
            done = true;
        }
    }
    if (!done && rc == kResultOk) {
        bool notDate = true;
        rc = xls_parse_datetime_input(xls_wb_from_sheet(sheet), locale, help, t, &result->value,
                                      &implied, &notDate);
        done = !notDate;
    }
    if (!done && rc == kResultOk) {
        // Money: a currency sign before or after the number, then spaces.
        size_t end = n;
        while (end > 0 && t[end - 1] == ' ')
            --end;
        size_t start = 0;
        while (start < end && t[start] == ' ')
            ++start;
        int32_t currency = -1;
        const uint16_t* body = nullptr;
        size_t bodyLength = 0;
        uint16_t sign = 0;
        // There must be at least one unit besides the sign; a lone "$" is text.
        if (end > start + 1) {
            const uint16_t first = t[start], last = t[end - 1];
            auto isSign = [](uint16_t c) { return c == '$' || c == 0x20AC || c == 0x00A3; };
            if (isSign(first)) {
                sign = first;
                body = t + start + 1;
                bodyLength = end - start - 1;
                // These numbers select entries for xls_currency_format. The dollar and the euro
                // sign (0x20AC) have separate entries for before and after the number; the pound
                // sign (0x00A3) uses the same one on both sides.
                currency = first == '$' ? 0 : first == 0x20AC ? 25 : 16;
            } else if (isSign(last)) {
                sign = last;
                body = t + start;
                bodyLength = end - start - 1;
                currency = last == '$' ? 7 : last == 0x20AC ? 26 : 16;
            }
        }
        double d = 0;
        bool grouped = false;
        // The sign must touch the number, so "$ 5" stays text. Passing sign as extra lets a
        // grouped number carry it at its end as well.
        if (body && bodyLength > 0 && body[0] != ' ' && body[bodyLength - 1] != ' ' &&
            celltext::ReadNumberPart(body, bodyLength, sign, locale, &d, &grouped)) {
            bool hasPoint = false;
            for (size_t i = 0; i < bodyLength; ++i)
                hasPoint |= body[i] == dec;
            uint32_t placement = 0;
            // The entry, not the typed position, decides where the symbol goes and whether a space
            // separates it from the digits.
            const uint16_t* symbol = xls_currency_format(currency, &placement);
            Units f;
            static const char kNumber[] = "#,##0";
            Units number(kNumber, kNumber + 5);
            if (hasPoint) {
                for (char c : std::string(".00"))
                    number.push_back(uint16_t(c));
            }
            // In a number format the backslash makes the next unit literal, so this shows one
            // space.
            const Units space = {'\\', ' '};
            const Units sym(symbol, symbol + ucs2_len(symbol));
            if (placement & kXlsCurrencyAfter) {
                f = number;
                if (placement & kXlsCurrencySpace)
                    f.insert(f.end(), space.begin(), space.end());
                f.insert(f.end(), sym.begin(), sym.end());
            } else {
                f = sym;
                if (placement & kXlsCurrencySpace)
                    f.insert(f.end(), space.begin(), space.end());
                f.insert(f.end(), number.begin(), number.end());
            }
            implied = celltext::DupUnits(f.data(), f.size());
            if (!implied)
                rc = kErrNoMemory;
            xls_value_double(&result->value, d);
            done = true;
        }
    }
    if (!done && rc == kResultOk) {
        double d = 0;
        bool rejected = true;
        rc = xls_parse_grouped_number(t, 0, &d, locale, &rejected);
        if (rc == kResultOk && !rejected) {
            xls_value_double(&result->value, d);
            // "1,234" gives 1234 with "#,##0"; a typed decimal character asks for two decimals.
            implied = celltext::DupAscii(celltext::Contains(t, dec) ? "#,##0.00" : "#,##0");
            if (!implied)
                rc = kErrNoMemory;
            done = true;
        }
    }
    // Nothing fitted, so the text is kept exactly as typed, with its spaces.
    if (!done && rc == kResultOk)
        rc = makeString(t, n);
    // The shared way out for failures after the formula step: the suggestion is still owned here,
    // and the result is emptied so that the caller gets no half-filled one.
    if (rc != kResultOk) {
        std::free(implied);
        xls_autoformat_result_free(result);
        return rc;
    }
    if (!implied) {
        implied = format ? ucs2_dup(format) : celltext::DupAscii("General");
        if (!implied) {
            xls_autoformat_result_free(result);
            return kErrNoMemory;
        }
    }
    result->format = implied;
    xls_value_t& v = result->value;
    // Percent cells store fractions, and the final format decides. "12%" becomes 0.12, and a plain
    // 12 typed into a cell formatted 0% becomes 0.12 as well. Formulas are left out because their
    // result is not typed text.
    if (v.kind == XLS_VALUE_PLAIN &&
        (v.basic.kind == XLS_BASIC_INTEGER || v.basic.kind == XLS_BASIC_DOUBLE) &&
        xls_nf_parser::format_family(implied) == kNfFamilyPercent) {
        xls_value_double(&v, xls_basic_value_todouble(&v.basic) / 100.0);
    }
    return kResultOk;
}

// Reads text under a given format and suggests no new one. value must be initialised, since its
// old content is released when it is replaced. Under percent and general formats, text that can't
// be read leaves the old value in place and still returns kResultOk.
static ResultCode xls_formatted_string_to_value_unguarded(xls_sheet_t* sheet,
                                                          const xls_locale* locale,
                                                          const uint16_t* text,
                                                          const uint16_t* format,
                                                          xls_value_t* value) {
    if (!value)
        return kErrMissingObject;
    if (!text || !text[0]) {
        xls_free_value(value);
        xls_value_empty(value);
        return kResultOk;
    }
    xls_nf_parser parser;
    parser.init(format, locale);
    const uint32_t category = parser.initial.category;
    auto setString = [&](const uint16_t* s) -> ResultCode {
        // The copy is made before the old value is released, so text may point into that value,
        // and a failed copy leaves it intact.
        uint16_t* copy = ucs2_dup(s);
        if (!copy)
            return kErrNoMemory;
        xls_free_value(value);
        xls_value_string(value, copy);
        return kResultOk;
    };
    if (category == kNfDate || category == kNfTime) {
        xls_value_t read;
        xls_value_empty(&read);
        bool notDate = true;
        OSTX_TRY(xls_parse_datetime_input(xls_wb_from_sheet(sheet), locale, nullptr, text, &read,
                                          nullptr, &notDate));
        // Not a date: text, without the apostrophe that may mark it as such.
        if (notDate)
            return setString(text[0] == '\'' ? text + 1 : text);
        // The old value is released only after the new one has been read, so an error above leaves
        // it unchanged.
        xls_free_value(value);
        *value = read;
        return kResultOk;
    }
    if (category == kNfText)
        return setString(text[0] == '\'' ? text + 1 : text);
    if (category == kNfPercent) {
        double d = 0;
        const uint16_t* end = nullptr;
        ResultCode rc = ucs2_tog(text, &end, &d, celltext::DecimalOf(locale) == ',');
        if (rc == kErrNoMemory)
            return rc;
        // Only a whole number (a '%' may follow it) reads; "12abc" is not 12%.
        if (rc == kResultOk && end && *end == '%')
            ++end;
        if (rc == kResultOk && end && celltext::OnlySpaces(end) && std::isfinite(d)) {
            // The text is taken as a percentage with or without the sign: "12%" and "12" both
            // store 0.12.
            xls_free_value(value);
            xls_value_double(value, d / 100.0);
        }
        return kResultOk;
    }
    xls_value_t read;
    if (xls_format_match_simple(text, locale, &read)) {
        xls_free_value(value);
        *value = read;
    }
    return kResultOk;
}

ResultCode xls_append_number_text(ucs2_str_builder* b, double value, const xls_locale* locale) {
    // Running out of memory in a standard container is reported as a result, not thrown on.
    try {
        return xls_append_number_text_unguarded(b, value, locale);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

ResultCode xls_create_formula_bar_str(xls_formula_bar_params* params, bool use_cell_format) {
    // Running out of memory in a standard container is reported as a result, not thrown on.
    try {
        return xls_create_formula_bar_str_unguarded(params, use_cell_format);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// The readers above call this wrapper and not the inner body, so lack of memory reaches them as a
// code rather than as an exception.
ResultCode xls_parse_grouped_number(const uint16_t* text, uint16_t extra, double* out,
                                    const xls_locale* locale, bool* rejected) {
    // Running out of memory in a standard container is reported as a result, not thrown on.
    try {
        return xls_parse_grouped_number_unguarded(text, extra, out, locale, rejected);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

ResultCode xls_parse_datetime_input(xls_file* wb, const xls_locale* locale,
                                    auto_format_help_t* help, const uint16_t* text,
                                    xls_value_t* out, uint16_t** format, bool* not_date) {
    // Running out of memory in a standard container is reported as a result, not thrown on.
    try {
        return xls_parse_datetime_input_unguarded(wb, locale, help, text, out, format, not_date);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

// row and col matter only to the formula parser. On success the caller owns the value and the
// format and releases both with xls_autoformat_result_free.
ResultCode xls_autoformat_edit_string(xls_sheet_t* sheet, int32_t col, int32_t row,
                                      const uint16_t* format, const uint16_t* text, int32_t length,
                                      const xls_locale* locale, xls_autoformat_result* result,
                                      auto_format_help_t* help) {
    // Running out of memory in a standard container is reported as a result, not thrown on.
    try {
        return xls_autoformat_edit_string_unguarded(sheet, col, row, format, text, length, locale,
                                                    result, help);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

ResultCode xls_formatted_string_to_value(xls_sheet_t* sheet, const xls_locale* locale,
                                         const uint16_t* text, const uint16_t* format,
                                         xls_value_t* value) {
    // Running out of memory in a standard container is reported as a result, not thrown on.
    try {
        return xls_formatted_string_to_value_unguarded(sheet, locale, text, format, value);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}
