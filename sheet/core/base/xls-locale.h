// The locale record: every text the spreadsheet engine reads or writes for people depends on it
// (separators, date order, day and month names, error and boolean texts, localized function
// names, default sheet names, currency texts, the pickers' date and time formats). It is filled
// in two steps: xls_init_locale_formats sets what a locale type fixes, xls_init_locale_strings
// takes the localized texts from a loaded localization file. A null text (or a zero separator)
// means the engine's built-in default.
#pragma once

#include "core/result.h"

#include <cstdint>

class DXmlLocalizationLoader;

/// Locale types the host chooses from; any value not listed behaves as OST_LOCALE_DEFAULT.
enum ost_locale_type_t : int32_t {
    OST_LOCALE_DEFAULT = 0, ///< English (United States)
    OST_LOCALE_UK = 1,      ///< English (United Kingdom)
    OST_LOCALE_SPAIN = 2,   ///< Spanish
    OST_LOCALE_GERMANY = 3, ///< German
    OST_LOCALE_FRANCE = 4,  ///< French
    OST_LOCALE_ITALY = 5,   ///< Italian
    OST_LOCALE_BRAZIL = 6,  ///< Portuguese (Brazil)
    OST_LOCALE_FINLAND = 7, ///< Finnish
    OST_LOCALE_RUSSIA = 8,  ///< Russian
    OST_LOCALE_MEXICO = 9,  ///< Spanish (Mexico)
};

/// Date orders of xls_locale::date_order.
enum : int32_t {
    XLS_DATE_ORDER_MDY = 0,
    XLS_DATE_ORDER_DMY = 1,
    XLS_DATE_ORDER_YMD = 2,
};

/// Worksheet functions with a localized name (the BIFF8 function numbers 0 to 379).
constexpr int kXlsLocaleFunctionCount = 380;
/// Entries of the currency table (indexes 0 to 70).
constexpr int kXlsLocaleCurrencyCount = 71;
/// UCS-2 units of each of the eight format-text buffers, the terminating zero included.
constexpr int kXlsLocaleFormatTextUnits = 40;

/// Slots of xls_locale::format_text.
enum : int {
    XLS_LOCALE_FMT_14 = 0, ///< short date (built-in format 14)
    XLS_LOCALE_FMT_15 = 1, ///< day, month name, year (15)
    XLS_LOCALE_FMT_16 = 2, ///< day and month name (16)
    XLS_LOCALE_FMT_17 = 3, ///< month name and year (17)
    XLS_LOCALE_FMT_20 = 4, ///< hours and minutes (20)
    XLS_LOCALE_FMT_21 = 5, ///< hours, minutes and seconds (21)
    XLS_LOCALE_FMT_LONG_DATE = 6,
    XLS_LOCALE_FMT_LONG_TIME = 7,
    XLS_LOCALE_FMT_COUNT = 8,
};

/// Codes of the locale strings.
constexpr ResultCode kErrLocaleDayNames = 0x07371755;   ///< a day name missing after another
constexpr ResultCode kErrLocaleMonthNames = 0x07371756; ///< a month name missing after another
constexpr ResultCode kErrLocaleCurrencyTexts =
    0x07371757; ///< a currency text missing after another

/// A localized currency text and the index of the currency table it names.
struct xls_locale_currency {
    int32_t index;
    uint16_t* text;
};

struct xls_locale {
    /// The decimal character of printed numbers; 0 reads as '.'.
    uint16_t decimal_char;
    /// The thousands separator; read it through xls_thousand_separator.
    uint16_t thousands_char;
    /// Day names, Sunday first: [day][0] the full name, [day][1] the short name.
    uint16_t* day_names[7][2];
    /// Month names, January first: [month][0] full, [1] short, [2] the initial.
    uint16_t* month_names[12][3];
    /// The names of the three sheets of a new workbook.
    uint16_t* sheet_names[3];
    /// The default names of a new sheet and of a new chart.
    uint16_t* new_sheet_name;
    uint16_t* new_chart_name;
    /// Localized worksheet function names by BIFF8 function number.
    uint16_t* function_names[kXlsLocaleFunctionCount];
    /// Error texts in ERROR.TYPE order: #NULL!, #DIV/0!, #VALUE!, #REF!, #NAME?, #NUM!, #N/A.
    const uint16_t* error_text[7];
    const uint16_t* true_text;
    const uint16_t* false_text;
    uint16_t time_sep;
    uint16_t date_sep;
    /// XLS_DATE_ORDER_*.
    int32_t date_order;
    /// Nonzero: times and date-times in the formula bar without AM/PM.
    int32_t clock_24;
    /// The time and date formats offered by the format pickers (malloc arrays of malloc texts).
    int32_t time_format_count;
    uint16_t** time_formats;
    int32_t date_format_count;
    uint16_t** date_formats;
    /// Index of the currency table of the default currency.
    int32_t default_currency;
    /// Localized currency texts, the first currency_count of currencies in use.
    int32_t currency_count;
    xls_locale_currency currencies[kXlsLocaleCurrencyCount];
    /// Texts of built-in formats 14, 15, 16, 17, 20, 21, the long date and the long time
    /// (XLS_LOCALE_FMT_*), zero-terminated; a backslash escapes the next character.
    uint16_t format_text[XLS_LOCALE_FMT_COUNT][kXlsLocaleFormatTextUnits];
};

/// The thousands separator to print: the locale's, unless it equals the decimal character;
/// then '.' when the decimal character is ',' and ',' otherwise. A null locale gives ','.
uint16_t xls_thousand_separator(const xls_locale* locale);

/// Sets the separators, date order, 24-hour flag, default currency and the eight format texts
/// of the locale type; other fields are left alone. kErrMissingObject for a null locale.
OSTX_NODISCARD ResultCode xls_init_locale_formats(xls_locale* locale, ost_locale_type_t type);

/// Takes day and month names, sheet and chart names, function names, error and boolean texts,
/// currency texts and the pickers' formats from a loaded localization file. Texts the file
/// lacks stay null. kErrMissingObject for a null argument; kErrLocaleDayNames,
/// kErrLocaleMonthNames or kErrLocaleCurrencyTexts when a set is incomplete; any failure
/// (kErrNoMemory, the loader's codes) frees all of the locale's strings and is returned.
/// Strings held before are freed first.
OSTX_NODISCARD ResultCode xls_init_locale_strings(xls_locale* locale,
                                                  const DXmlLocalizationLoader* loader);

/// Frees every string and both format arrays and clears the pointers and counts (error and
/// boolean texts included: they must have come from xls_init_locale_strings or malloc). A
/// null locale does nothing.
void xls_free_locale_strings(xls_locale* locale);

/// The first function number whose name under the locale equals text (length units) without
/// regard to case (as ucs2_cmpi compares): the localized name where the locale has one, the
/// table's name otherwise; a null locale has the table's names. -1 when none. Hashed for a null
/// locale, one without function names, and one whose names came from xls_init_locale_strings
/// and were not replaced since (texts are replaced, never edited in place); others are scanned.
int xls_locale_find_function(const xls_locale* locale, const uint16_t* text, int32_t length);

/// The string id of a function's localized name: "fn-" and the English name in lower case
/// ("fn-sum"); null for a number outside 0 to 379.
const char* xls_locale_function_id(int number);
