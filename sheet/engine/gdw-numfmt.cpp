// Number-format objects of the format screen: a format text read into the description the
// pickers edit (category, decimal places, separator, negatives, currency), the default formats
// and the currency picker's rows, and samples rendered through a candidate format.
#include "sheet/engine/gdw.h"

#include "sheet/core/base/number-format.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-value.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/formats/xls-sheet-view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

// Each object pairs a parser, which holds an editable description, with a private copy of the text
// it was made from. A setter copies the description, changes it and has the parser write a new
// format text, while a getter reads the description and leaves the text alone. Apart from the
// category, a setting can be read or changed only while the current category has it, so the
// category has to be set first. Edits and currency rows use the locale captured at creation, which
// must outlive the object; samples and previews use the locale of the handle passed in.
struct gdw_number_format {
    xls_nf_parser parser;
    /// The handle's locale when the object was made; not owned.
    const xls_locale* locale = nullptr;
    /// The text the object was made from (malloc); null for none.
    uint16_t* text = nullptr;
};

namespace {

// The sheet type for which the active-cell preview returns early, before it asks for a selection
// or reads a cell.
constexpr uint32_t kNumfmtChartSheet = 2;
/// The most decimal places a format takes; more would only grow the format text.
constexpr uint32_t kNumfmtMaxDecimals = 30;
/// The currency of a locale that names none.
constexpr xls_currency kNumfmtFallbackCurrency = 6;

// The index is the picker row that RowCurrency turns into a currency, so the order here and that
// mapping must change together. A label has to be ASCII and fit in 64 units, since
// gdw_file_get_currency_description widens it byte by byte into a buffer of that size. A list
// shorter than kGdwCurrencyRows would still compile and leave null labels at its end.
constexpr const char* kCurrencyLabels[kGdwCurrencyRows] = {
    "$ English (United States)",
    "$ Chinese (Singapore)",
    "$ English (Australia)",
    "$ English (Canada)",
    "$ English (Caribbean)",
    "$ English (New Zealand)",
    "$",
    "$ French (Canada)",
    "$ Malay (Brunei Darussalam)",
    "$ Spanish (Argentina)",
    "$ Spanish (Chile)",
    "$ Spanish (Colombia)",
    "$ Spanish (Ecuador)",
    "$ Spanish (El Salvador)",
    "$ Spanish (Mexico)",
    "$ Spanish (Puerto Rico)",
    "GBP English (United Kingdom)",
    "GBP Welsh",
    "JPY Japanese",
    "cny Chinese",
    "EUR Basque",
    "EUR Catalan",
    "EUR Dutch (Belgium)",
    "EUR Dutch (Netherlands)",
    "EUR English (Ireland)",
    "EUR Euro (EUR 123)",
    "EUR Euro (123 EUR)",
    "EUR Finnish",
    "EUR French (Belgium)",
    "EUR French (France)",
    "EUR French (Luxembourg)",
    "EUR French (Monaco)",
    "EUR Galician",
    "EUR German (Austria)",
    "EUR German (Germany)",
    "EUR German (Luxembourg)",
    "EUR Greek",
    "EUR Italian (Italy)",
    "EUR Portuguese (Portugal)",
    "EUR Sami, Inari (Finland)",
    "EUR Sami, Northern (Finland)",
    "EUR Sami, Skolt (Finland)",
    "EUR Spanish (International Sort)",
    "EUR Spanish (Traditional Sort)",
    "EUR Swedish (Finland)",
    "CHF German (Liechtenstein)",
    "Ft Hungarian",
    "HK$ Chinese (Hong Kong)",
    "kr Danish",
    "kr Estonian",
    "kr Faeroese",
    "kr Norwegian (Bokmal)",
    "kr Norwegian (Nynorsk)",
    "kr Swedish",
    "kr. Icelandic",
    "Lm Maltese",
    "Ls Latvian",
    "Lt Lithuanian",
    "NT$ Chinese (Taiwan)",
    "P Chinese (Macau)",
    "Php English (Philippines)",
    "R English (South Africa)",
    "R Malay (Malaysia)",
    "R$ Portuguese (Brazil)",
    "SFr. French (Switzerland)",
    "SFr. German (Switzerland)",
    "SFr. Italian (Switzerland)",
    "SIT Slovenian",
    "TL Turkish",
    "zl Polish",
    "p. Russian",
};

// Stand in for a locale without a date list. The position is the index callers pick by: 0 to 3 put
// the month first, 4 to 7 the day.
constexpr const char16_t* kBuiltInDates[] = {
    u"M/D;@", u"M/D/YY;@", u"MM/DD/YY;@", u"M/D/YYYY",
    u"D/M;@", u"D/M/YY;@", u"DD/MM/YY;@", u"DD/MM/YYYY;@",
};
constexpr const char16_t* kBuiltInTimes[] = {
    u"[$-409]h:mm AM/PM;@",
    u"[$-409]h:mm:ss AM/PM;@",
    u"h:mm;@",
    u"h:mm:ss;@",
};
// Taken from the arrays, so a new entry moves the reported list count and the index bound
// together. They give 8 dates and 4 times.
constexpr uint32_t kBuiltInDateCount = sizeof(kBuiltInDates) / sizeof(kBuiltInDates[0]);
constexpr uint32_t kBuiltInTimeCount = sizeof(kBuiltInTimes) / sizeof(kBuiltInTimes[0]);

/// The system codes whose texts the locale gives when a sample is rendered.
constexpr char16_t kSystemLongDate[] = u"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy";
// SampleFormat compares the whole text, so this code with anything added to it is rendered as it
// stands. Each doubled backslash is a single one in the text.
constexpr char16_t kSystemTime[] = u"[$-F400]h:mm:ss\\ AM/PM";

// Changes the pointer type without copying, because the string helpers take uint16_t units and the
// literals are char16_t.
const uint16_t* U(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

// Gives literals the same ownership as the duplicated locale texts, so whoever receives a default
// format can free it without knowing where it came from.
uint16_t* NumfmtDup(const char16_t* s) {
    return ucs2_dup(U(s));
}

// Callers index the locale's currencies with rows below this value, so a negative or oversized
// count is pulled into range first. A missing locale counts as 0, which sends lookups to the
// built-in table.
int32_t LocaleCurrencyCount(const xls_locale* locale) {
    return locale ? std::clamp<int32_t>(locale->currency_count, 0, kXlsLocaleCurrencyCount) : 0;
}

/// The currency of a picker row: the locale's entry where it has one, else the table's (rows 0
/// and 6 trade places, every other row is its own currency).
xls_currency RowCurrency(const xls_locale* locale, uint32_t row) {
    // The row must be below kGdwCurrencyRows, which both callers ensure. A row above INT32_MAX
    // would turn negative in this cast and pass the test.
    if (int32_t(row) < LocaleCurrencyCount(locale))
        return locale->currencies[row].index;
    // Currency 6 is also kNumfmtFallbackCurrency, so without locale entries a format that fell
    // back to it shows up as row 0.
    if (row == 0)
        return 6;
    if (row == 6)
        return 0;
    return xls_currency(row);
}

// The locale's list counts only with both a positive count and a list pointer; otherwise the
// built-in dates are used. get_default_number_format tests the same two things, so the count and
// the texts come from the same list.
uint32_t DateCount(const xls_locale* locale) {
    return locale && locale->date_format_count > 0 && locale->date_formats
               ? uint32_t(locale->date_format_count)
               : kBuiltInDateCount;
}

uint32_t TimeCount(const xls_locale* locale) {
    return locale && locale->time_format_count > 0 && locale->time_formats
               ? uint32_t(locale->time_format_count)
               : kBuiltInTimeCount;
}

uint32_t DefaultListCount(const xls_locale* locale, uint32_t category) {
    switch (category) {
    case GDW_NF_OTHER:
        // A count of zero makes gdw_file_number_format_create_from_default refuse each index, so
        // no default object can be made for this category.
        return 0;
    case GDW_NF_DATE:
        return DateCount(locale);
    case GDW_NF_TIME:
        return TimeCount(locale);
    default:
        // Callers have already refused categories above GDW_NF_TEXT, so this answer is not given
        // for an unknown number.
        return 1;
    }
}

// Also governs the thousands separator, whose getter and setter pass this same test. Percent and
// scientific formats therefore accept a separator too.
bool UsesDecimals(uint32_t category) {
    return category == GDW_NF_NUMBER || category == GDW_NF_CURRENCY || category == GDW_NF_PERCENT ||
           category == GDW_NF_SCIENTIFIC;
}

// Narrower than UsesDecimals: asking for red or parentheses on a percent or scientific format ends
// in kErrBadArgument.
bool UsesNegatives(uint32_t category) {
    return category == GDW_NF_NUMBER || category == GDW_NF_CURRENCY;
}

/// Copies the description, lets edit change it and has the parser write the new text.
template <typename Edit> void NumfmtChange(gdw_number_format* f, Edit edit) {
    // The edit works on a copy, so the parser still holds the old description when make_changes
    // receives the new one.
    xls_nf_parser::inf next = f->parser.current;
    edit(next);
    f->parser.make_changes(&next, f->locale);
}

/// A setter's steps: a format is needed, the category must take the setting (`allowed`), then
/// the description changes.
template <typename Allowed, typename Edit>
ResultCode NumfmtSet(gdw_number_format* f, Allowed allowed, Edit edit) {
    if (!f)
        return kErrMissingObject;
    if (!allowed(f->parser.current.category))
        return kErrBadArgument;
    NumfmtChange(f, edit);
    return kResultOk;
}

// The text is borrowed: callers here do not free it, and they fetch it again for each use instead
// of keeping it across an edit. It can be null, which callers have to allow for.
const uint16_t* CurrentText(const gdw_number_format* f) {
    const uint16_t* text = nullptr;
    f->parser.get_current_number_format(&text);
    return text;
}

/// The format a sample is shown with: the system long date and time codes become the locale's
/// texts.
const uint16_t* SampleFormat(const gdw_number_format* f, const xls_locale* locale) {
    const uint16_t* text = CurrentText(f);
    // Without a locale there is nothing to put in place of a system code, so the format's own text
    // is used. The result is borrowed in each case, from the parser or from the locale.
    if (!text || !locale)
        return text;
    if (ucs2_cmp(text, U(kSystemLongDate)) == 0)
        return locale->format_text[XLS_LOCALE_FMT_LONG_DATE];
    if (ucs2_cmp(text, U(kSystemTime)) == 0)
        return locale->format_text[XLS_LOCALE_FMT_LONG_TIME];
    return text;
}

// Lets a unique_ptr own text that came from malloc, for which the default delete would be
// undefined behaviour.
struct NumfmtFreeText {
    void operator()(uint16_t* p) const { std::free(p); }
};

/// Formats a value with the format text; the text (malloc) and the colour the format gave.
ResultCode FormatWith(gdw_file* h, const xls_value_t* value, const uint16_t* format,
                      uint16_t** text, DRGBValue* colour, bool* coloured) {
    xls_format_cell_params p{};
    p.value = value;
    p.format = format;
    // Bit 0 tells the formatter that the workbook counts days from 1904. The same serial number
    // then means a day 1462 days later than under the 1900 system.
    p.flags = xls_1904_dates(h->workbook) ? 1 : 0;
    p.locale = h->locale;
    // Returns before the outputs are written, so after a failure the caller's null text and
    // cleared colour flag still stand.
    OSTX_TRY(xls_format_cell(&p));
    *text = p.text;
    *colour = p.colour;
    *coloured = (p.out_flags & 1) != 0;
    return kResultOk;
}

} // namespace

// ---- Defaults and the currency picker ----

uint16_t* get_default_number_format(const xls_locale* locale, uint32_t category, uint32_t index) {
    // The caller owns the result and releases it with std::free. Null stands for a default that
    // does not exist and for a failed allocation alike.
    switch (category) {
    case GDW_NF_GENERAL:
        return index == 0 ? NumfmtDup(u"General") : nullptr;
    case GDW_NF_NUMBER:
        return index == 0 ? NumfmtDup(u"0") : nullptr;
    case GDW_NF_CURRENCY: {
        // A missing locale gives -1, which the range test below catches together with a locale
        // currency outside the known ones. Both end up as kNumfmtFallbackCurrency.
        xls_currency c = locale ? locale->default_currency : -1;
        if (c < 0 || c >= kXlsCurrencyCount)
            c = kNumfmtFallbackCurrency;
        uint32_t placement = 0;
        const uint16_t* symbol = xls_currency_format(c, &placement);
        const size_t n = symbol ? ucs2_len(symbol) : 0;
        // The 5 covers the four characters of 0.00 and the terminator, which the second memcpy
        // brings along. A symbol text of one unit takes 6 units, 12 bytes, with the digits copied
        // to out + 1.
        auto* out = static_cast<uint16_t*>(std::malloc((n + 5) * sizeof(uint16_t)));
        if (!out)
            return nullptr;
        // With no symbol the pointer may be null, and memcpy must not get a null pointer even for
        // zero bytes. The result is then plain 0.00.
        if (n)
            std::memcpy(out, symbol, n * sizeof(uint16_t));
        std::memcpy(out + n, u"0.00", 5 * sizeof(uint16_t));
        return out;
    }
    case GDW_NF_DATE:
        // Comparing as int64_t keeps the unsigned index from being mixed with a signed count, so a
        // zero or negative count simply fails the test.
        if (locale && int64_t(index) < locale->date_format_count && locale->date_formats)
            return ucs2_dup(locale->date_formats[index]);
        // Also reached when the locale's list is shorter than the index. With 3 locale dates,
        // index 5 gives a built-in text here, although creation from a default refuses it earlier
        // because DateCount is 3.
        return index < kBuiltInDateCount ? NumfmtDup(kBuiltInDates[index]) : nullptr;
    case GDW_NF_TIME:
        if (locale && int64_t(index) < locale->time_format_count && locale->time_formats)
            return ucs2_dup(locale->time_formats[index]);
        return index < kBuiltInTimeCount ? NumfmtDup(kBuiltInTimes[index]) : nullptr;
    case GDW_NF_PERCENT:
        // The index is not tested from here on; creation from a default lets only 0 through for
        // these categories.
        return NumfmtDup(u"0%");
    case GDW_NF_SCIENTIFIC:
        return NumfmtDup(u"0.00E+00");
    case GDW_NF_TEXT:
        return NumfmtDup(u"@");
    default:
        return nullptr;
    }
}

ResultCode gdw_file_get_number_format_default_list_count(gdw_file* handle, uint32_t category,
                                                         uint32_t* out) {
    if (!handle || !out || !handle->workbook)
        return kErrMissingObject;
    if (category > GDW_NF_TEXT)
        return kErrBadArgument;
    *out = DefaultListCount(handle->locale, category);
    return kResultOk;
}

ResultCode gdw_file_get_currency_default_list_count(gdw_file* handle, uint32_t* out) {
    if (!handle || !out)
        return kErrMissingObject;
    // The count can be smaller than the number of rows that can be described. A locale with 10
    // currencies reports 10, yet asking for the description of row 20 still answers with the
    // table's label.
    const int32_t n = LocaleCurrencyCount(handle->locale);
    *out = n > 0 ? uint32_t(n) : kGdwCurrencyRows;
    return kResultOk;
}

ResultCode gdw_file_get_currency_description(gdw_file* handle, uint32_t row, uint16_t* buffer,
                                             uint16_t* length) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    // This bound covers both the label table and the signed cast in the next test.
    if (row >= kGdwCurrencyRows)
        return kErrBadArgument;
    const xls_locale* locale = handle->locale;
    // An entry without text falls through to the table's label, while RowCurrency still takes the
    // currency from that entry.
    if (int32_t(row) < LocaleCurrencyCount(locale) && locale->currencies[row].text) {
        const uint16_t* text = locale->currencies[row].text;
        gdw_ucs2_copy_out(text, uint32_t(ucs2_len(text)), buffer, length);
        return kResultOk;
    }
    // The labels are ASCII: each byte widens to one unit.
    const char* label = kCurrencyLabels[row];
    // Not terminated: the count n goes to the copy instead, and a label that reached 64 units
    // would be cut there.
    uint16_t wide[64];
    uint32_t n = 0;
    for (; label[n] && n < sizeof(wide) / sizeof(wide[0]); ++n)
        wide[n] = uint8_t(label[n]);
    gdw_ucs2_copy_out(wide, n, buffer, length);
    return kResultOk;
}

// ---- Objects ----

ResultCode gdw_number_format_init(gdw_file* handle, const uint16_t* text, gdw_number_format** out) {
    if (!handle || !out || !handle->workbook)
        return kErrMissingObject;
    auto* f = new (std::nothrow) gdw_number_format;
    if (!f)
        return kErrNoMemory;
    if (text) {
        // The copy frees the caller from keeping its text alive. Creation from a default depends
        // on this, because its own text is released as soon as this call returns.
        f->text = ucs2_dup(text);
        if (!f->text) {
            delete f;
            return kErrNoMemory;
        }
    }
    f->locale = handle->locale;
    // Turns an allocation failure inside the parser into a result code. The struct has no
    // destructor that frees the text, so the text is freed by hand before the object, and the
    // output pointer is not written.
    try {
        f->parser.init(f->text, f->locale);
    } catch (const std::bad_alloc&) {
        std::free(f->text);
        delete f;
        return kErrNoMemory;
    }
    *out = f;
    return kResultOk;
}

ResultCode gdw_number_format_release(gdw_number_format** format) {
    // Because the caller's pointer is cleared below, releasing twice through the same pointer is
    // harmless and reports success.
    if (!format || !*format)
        return kResultOk;
    std::free((*format)->text);
    delete *format;
    *format = nullptr;
    return kResultOk;
}

ResultCode gdw_file_number_format_create_from_default(gdw_file* handle, uint32_t category,
                                                      uint32_t index, gdw_number_format** out) {
    if (!handle || !handle->workbook)
        return kErrMissingObject;
    // The count test also turns away GDW_NF_OTHER, whose count is 0. Dates and times accept
    // several indexes, the remaining categories just 0.
    if (category > GDW_NF_TEXT || index >= DefaultListCount(handle->locale, category))
        return kErrBadArgument;
    std::unique_ptr<uint16_t, NumfmtFreeText> text(
        get_default_number_format(handle->locale, category, index));
    if (!text)
        return kErrBadArgument;
    return gdw_number_format_init(handle, text.get(), out);
}

ResultCode gdw_cell_format_get_number_format(gdw_file* handle, const gdw_cell_format* format,
                                             gdw_number_format** out) {
    if (!format)
        return kErrMissingObject;
    // The handle and the output are checked by the callee. A cell format without a number format
    // passes null, which makes an object with no text of its own.
    return gdw_number_format_init(handle, format->number_format, out);
}

ResultCode gdw_cell_format_set_number_format(gdw_cell_format* format,
                                             const gdw_number_format* number) {
    if (!format || !number)
        return kErrMissingObject;
    const uint16_t* text = CurrentText(number);
    if (!text)
        return kErrBadArgument;
    // The length parameter has 16 bits, so longer texts are capped first. Without the cap a length
    // of 65536 would wrap to 0.
    return gdw_cell_format_set_string_value(format, GDW_FMT_NUMBER_FORMAT, text,
                                            uint16_t(std::min<size_t>(ucs2_len(text), 0xFFFF)));
}

const uint16_t* gdw_number_format_text(const gdw_number_format* format) {
    return format ? CurrentText(format) : nullptr;
}

// ---- Accessors ----

/// A getter's steps: a format and an output are needed, the category must have the setting
/// (`allowed`), then `value` reads it from the description.
template <typename Out, typename Allowed, typename Value>
ResultCode NumfmtGet(const gdw_number_format* f, Out* out, Allowed allowed, Value value) {
    // The output type is deduced from the pointer, so one body serves both 32-bit and 8-bit
    // settings. The output is written only on success.
    if (!f || !out)
        return kErrMissingObject;
    if (!allowed(f->parser.current.category))
        return kErrBadArgument;
    *out = Out(value(f->parser.current));
    return kResultOk;
}

ResultCode gdw_number_format_get_category(const gdw_number_format* format, uint32_t* out) {
    // There is no category test here, since each description has a category. Its answer tells a
    // caller which of the other getters will accept the format.
    if (!format || !out)
        return kErrMissingObject;
    *out = format->parser.current.category;
    return kResultOk;
}

ResultCode gdw_number_format_get_decimal_places(const gdw_number_format* format, uint32_t* out) {
    return NumfmtGet(format, out, UsesDecimals,
                     [](const xls_nf_parser::inf& d) { return d.decimals; });
}

ResultCode gdw_number_format_get_thousand_separator(const gdw_number_format* format, uint8_t* out) {
    return NumfmtGet(format, out, UsesDecimals,
                     [](const xls_nf_parser::inf& d) { return d.thousands; });
}

ResultCode gdw_number_format_get_red_negative(const gdw_number_format* format, uint8_t* out) {
    return NumfmtGet(format, out, UsesNegatives, [](const xls_nf_parser::inf& d) { return d.red; });
}

ResultCode gdw_number_format_get_parenthesis_negative(const gdw_number_format* format,
                                                      uint8_t* out) {
    return NumfmtGet(format, out, UsesNegatives,
                     [](const xls_nf_parser::inf& d) { return d.parens; });
}

ResultCode gdw_number_format_get_currency(const gdw_number_format* format, uint32_t* row) {
    if (!format || !row)
        return kErrMissingObject;
    if (format->parser.current.category != GDW_NF_CURRENCY)
        return kErrBadArgument;
    // Reverses RowCurrency by trying rows in order, so the lowest row wins if a locale lists a
    // currency twice. Without locale entries, currency 0 is found at row 6, since rows 0 to 5 give
    // 6, 1, 2, 3, 4 and 5. A currency no row maps to is reported as kErrBadArgument.
    for (uint32_t r = 0; r < kGdwCurrencyRows; ++r) {
        if (RowCurrency(format->locale, r) == format->parser.current.currency) {
            *row = r;
            return kResultOk;
        }
    }
    return kErrBadArgument;
}

ResultCode gdw_number_format_set_category(gdw_number_format* format, uint32_t category) {
    if (!format)
        return kErrMissingObject;
    // A category outside the range from GDW_NF_GENERAL to GDW_NF_TEXT is not refused: it is stored
    // as 0 and the call still succeeds.
    const uint32_t next = category >= GDW_NF_GENERAL && category <= GDW_NF_TEXT ? category : 0;
    // Read before the edit, which overwrites the category as its first step.
    const bool was_currency = format->parser.current.category == GDW_NF_CURRENCY;
    NumfmtChange(format, [&](xls_nf_parser::inf& d) {
        d.category = next;
        if (next != GDW_NF_CURRENCY)
            return;
        // A currency already in the description is kept; just a negative one is replaced.
        if (d.currency < 0)
            d.currency = kNumfmtFallbackCurrency;
        // Two places are set on entering the category, so a number with 0 places becomes a
        // currency with 2. Choosing currency again keeps the places the user had picked.
        if (!was_currency)
            d.decimals = 2;
    });
    return kResultOk;
}

ResultCode gdw_number_format_set_decimal_places(gdw_number_format* format, uint32_t places) {
    return NumfmtSet(
        format, [&](uint32_t c) { return UsesDecimals(c) && places <= kNumfmtMaxDecimals; },
        [&](xls_nf_parser::inf& d) { d.decimals = places; });
}

ResultCode gdw_number_format_set_thousand_separator(gdw_number_format* format, uint8_t value) {
    // Any non-zero value counts as on and is stored as 1. The setters for red and parentheses do
    // the same.
    return NumfmtSet(format, UsesDecimals,
                     [&](xls_nf_parser::inf& d) { d.thousands = value ? 1 : 0; });
}

ResultCode gdw_number_format_set_red_negative(gdw_number_format* format, uint8_t value) {
    return NumfmtSet(format, UsesNegatives, [&](xls_nf_parser::inf& d) { d.red = value ? 1 : 0; });
}

ResultCode gdw_number_format_set_parenthesis_negative(gdw_number_format* format, uint8_t value) {
    return NumfmtSet(format, UsesNegatives,
                     [&](xls_nf_parser::inf& d) { d.parens = value ? 1 : 0; });
}

ResultCode gdw_number_format_set_currency(gdw_number_format* format, uint32_t row) {
    if (!format)
        return kErrMissingObject;
    // The row is bounded here because RowCurrency does not check it.
    if (row >= kGdwCurrencyRows || format->parser.current.category != GDW_NF_CURRENCY)
        return kErrBadArgument;
    const xls_currency currency = RowCurrency(format->locale, row);
    NumfmtChange(format, [&](xls_nf_parser::inf& d) { d.currency = currency; });
    return kResultOk;
}

// ---- Samples ----

ResultCode gdw_file_generate_number_format_sample(gdw_file* handle, const gdw_number_format* format,
                                                  const uint16_t* sample, uint32_t count,
                                                  uint16_t* buffer, uint16_t* length,
                                                  uint8_t* colour) {
    // A null sample is accepted with a count of 0 and is then read as an empty string.
    if (!handle || !format || (!sample && count > 0))
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    const uint16_t empty = 0;
    if (!sample)
        sample = &empty;
    // A text format shows the sample unchanged, so it is neither read as a value nor formatted.
    // This path does not write the colour, which keeps what the caller put there.
    if (format->parser.current.category == GDW_NF_TEXT) {
        gdw_ucs2_copy_out(sample, count, buffer, length);
        return kResultOk;
    }
    GdwCallScope scope(handle);
    const uint16_t* text = SampleFormat(format, handle->locale);
    xls_sheet_t* sheet = xls_get_active_sheet(handle->workbook);
    xls_autoformat_result typed{};
    // A sample is a value to show, never a formula to compute.
    auto_format_help_t help{true};
    // Reads the sample as an entry for row 0, column 0 under this format, which yields the typed
    // value to render. The length parameter is signed, so a count above INT32_MAX is capped to
    // keep it from turning negative.
    ResultCode rc = xls_autoformat_edit_string(sheet, 0, 0, text, sample,
                                               int32_t(std::min<uint32_t>(count, INT32_MAX)),
                                               handle->locale, &typed, &help);
    uint16_t* shown = nullptr;
    DRGBValue rgb{};
    bool coloured = false;
    if (rc == kResultOk)
        rc = FormatWith(handle, &typed.value, text, &shown, &rgb, &coloured);
    // The formatter reads the value inside this result, so it is freed only after that call. The
    // error code is carried along instead of returned at once, so the free runs on failure too.
    xls_autoformat_result_free(&typed);
    std::unique_ptr<uint16_t, NumfmtFreeText> owned(shown);
    if (rc != kResultOk)
        return rc;
    gdw_ucs2_copy_out(shown, shown ? uint32_t(ucs2_len(shown)) : 0, buffer, length);
    if (colour) {
        // The caller's array needs three bytes, in the order red, green, blue. A format that gave
        // no colour yields black.
        colour[0] = coloured ? rgb.red : 0;
        colour[1] = coloured ? rgb.green : 0;
        colour[2] = coloured ? rgb.blue : 0;
    }
    return kResultOk;
}

ResultCode gdw_file_generate_active_cell_number_format_preview(gdw_file* handle,
                                                               const gdw_number_format* format,
                                                               uint16_t* buffer, uint16_t* length,
                                                               uint8_t* colour) {
    if (!handle || !format)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    GdwCallScope scope(handle);
    xls_sheet_t* sheet = xls_get_active_sheet(handle->workbook);
    // Without cells to show, the call succeeds and leaves the text, length and colour untouched.
    if (!sheet || xls_sheet_type(sheet) == kNumfmtChartSheet)
        return kResultOk;
    int32_t col = 0, row = 0;
    // Just the selection's first corner, its anchor, is requested; the far corner is not needed.
    OSTX_TRY(xls_sheet_get_sel(sheet, &col, &row, nullptr, nullptr));
    xls_read_cell_info info(XLS_READ_VALUE);
    OSTX_TRY(xls_read_cell(sheet, uint32_t(col), uint32_t(row), &info, handle->locale));
    uint16_t* shown = nullptr;
    DRGBValue rgb{};
    bool coloured = false;
    // A missing or valueless cell leaves the text null, which is copied out below as empty with a
    // black colour. An early return here leaks nothing, because FormatWith sets the text pointer
    // only on success.
    if ((info.flags & XLS_READ_EXISTS) && info.value)
        OSTX_TRY(
            FormatWith(handle, info.value.value(), CurrentText(format), &shown, &rgb, &coloured));
    std::unique_ptr<uint16_t, NumfmtFreeText> owned(shown);
    gdw_ucs2_copy_out(shown, shown ? uint32_t(ucs2_len(shown)) : 0, buffer, length);
    if (colour) {
        colour[0] = coloured ? rgb.red : 0;
        colour[1] = coloured ? rgb.green : 0;
        colour[2] = coloured ? rgb.blue : 0;
    }
    return kResultOk;
}
