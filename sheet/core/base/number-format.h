// Number formats of the spreadsheet format language: the built-in formats that BIFF and
// SpreadsheetML (ECMA-376 Part 1, 18.8.30) refer to by number, the currency table of the
// currency formats and pickers, and the reader that turns a format text into the description
// the format pickers edit (and writes a new text when that description changes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sheet/core/base/xls-locale.h"

/// Index 0 to 70 into the currency table; -1 for none.
using xls_currency = int32_t;
constexpr xls_currency kXlsCurrencyCount = 71;

/// Placement code bits of a currency.
constexpr uint32_t kXlsCurrencyAfter = 1; ///< the symbol follows the number
constexpr uint32_t kXlsCurrencySpace = 2; ///< "\ " separates symbol and number

/// The built-in format text of `id` (0 to 49), or null for an id without text (23 to 36) or
/// above 49. Id 13 is "# ??/??". The locale, when given, chooses id 22's date order.
const uint16_t* xls_default_format_by_index(uint32_t id, const xls_locale* locale);

/// The symbol text of a currency as written into formats, and its placement code; null (and
/// the code untouched) for an index outside 0 to 70.
const uint16_t* xls_currency_format(xls_currency index, uint32_t* placement);

/// Categories of a format description.
enum : uint32_t {
    kNfCustom = 0,
    kNfGeneral = 1,
    kNfNumber = 2,
    kNfCurrency = 3,
    kNfDate = 4,
    kNfTime = 5,
    kNfPercent = 6,
    kNfScientific = 7,
    kNfText = 8,
};

/// Format families that xls_nf_parser::format_family answers.
enum : uint32_t {
    kNfFamilyPlain = 0,
    kNfFamilyDate = 5,
    kNfFamilyTime = 6,
    kNfFamilyDateTime = 7,
    kNfFamilyPercent = 8,
};

/// Reads a format text into the pickers' description and writes a new text for a changed one.
struct xls_nf_parser {
    /// What the pickers show and edit.
    struct inf {
        uint32_t category = kNfCustom;
        uint32_t decimals = 2;
        uint8_t thousands = 0;
        uint8_t red = 0;
        uint8_t parens = 0;
        xls_currency currency = -1;
        uint32_t date_index = 0;
        /// The custom date text, terminated; sized to the text it was read from, so a long
        /// format text from a file is kept whole. Empty vector reads as the empty text.
        std::vector<uint16_t> custom_date;
        /// 0 the locale's date format, 1 "M/D" ... 9 "YYYY/M/D", 10 the custom date text.
        uint32_t date_choice = 1;
        uint32_t time_index = 0;
        std::vector<uint16_t> custom_time;
        /// 0 the locale's time format, 1 "h:mm AM/PM" ... 10 "[h]:mm:ss", 11 the custom text.
        uint32_t time_choice = 3;
    };

    inf initial;
    inf current;
    const uint16_t* text = nullptr; ///< the initial text (borrowed)
    bool changed = false;
    std::vector<uint16_t> rewritten; ///< the text written for the current description

    xls_nf_parser();

    /// Reads `format` (null keeps the defaults) into the initial description and makes it
    /// current; keeps the text pointer.
    void init(const uint16_t* format, const xls_locale* locale);
    /// kNfFamilyPlain, kNfFamilyDate, kNfFamilyTime, kNfFamilyDateTime or kNfFamilyPercent.
    static uint32_t format_family(const uint16_t* format);
    /// Applies a description edited by a picker.
    void make_changes(const inf* next, const xls_locale* locale);
    /// The rewritten text when the description changed, else the initial text (may be null).
    void get_current_number_format(const uint16_t** out) const;
};

/// Equal as the pickers see them (only the fields the category uses are compared).
bool nf_infos_equal(const xls_nf_parser::inf& a, const xls_nf_parser::inf& b);

/// Splits a format text of `n` units at each ';' outside quotes and brackets and not right
/// after '_', '\' or '*', into at most `maxSections` sections (the last keeps the rest): the
/// (start, length) of each.
std::vector<std::pair<size_t, size_t>> xls_nf_split_sections(const uint16_t* text, size_t n,
                                                             size_t maxSections = SIZE_MAX);
