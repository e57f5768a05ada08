/*
 * Fills a locale in two independent parts: separators and format texts from a built-in table, and
 * names and texts fetched through a localization loader. It also turns a typed function name into
 * a function number. A successful string load also builds a hashed name index, kept in a
 * process-wide map under the locale's address and guarded by a shared mutex. Lookups use the
 * shared English index when the locale has no function names, then the locale's own index if its
 * pointers still match, then a plain scan. A locale must pass through xls_free_locale_strings
 * before its memory goes away, or its map entry stays behind.
 */
#include "sheet/core/base/xls-locale.h"

#include "sheet/core/base/func-name-index.h"
#include "sheet/core/base/func-table.h"
#include "sheet/core/base/localization-loader.h"
#include "sheet/core/base/ucs2-string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace {

// One row of built-in settings, copied field by field into a locale by xls_init_locale_formats.
struct LocaleSettings {
    char16_t decimal, thousands, dateSep, timeSep;
    int32_t dateOrder;
    int32_t clock24;
    int32_t currency;
    // Copied by position into format_text, so the texts of each row must keep the order of that
    // array's slots.
    const char16_t* formats[XLS_LOCALE_FMT_COUNT];
};

// Types 1 to 9, then every other type. Type 1 puts the day first, as every one of its format
// texts does, so that typed dates and the General display of dates read the same way.
const LocaleSettings kSettings[10] = {
    {u'.',
     u',',
     u'/',
     u':',
     XLS_DATE_ORDER_DMY,
     1,
     16,
     {u"dd/mm/yyyy", u"dd\\-mmm\\-yy", u"dd\\-mmm", u"mmm\\-yy", u"h:mm", u"hh:mm:ss",
      u"dd\\ mmmm\\ yyyy", u"hh:mm:ss"}},
    {u',',
     u'.',
     u'/',
     u':',
     XLS_DATE_ORDER_DMY,
     1,
     42,
     {u"dd/mm/yyyy", u"dd\\-mmm\\-yy", u"dd\\-mmm", u"mmm\\-yy", u"h:mm", u"h:mm:ss",
      u"dddd\\,\\ dd\\ \\\"de\\\"\\ mmmm\\ \\\"de\\\"\\ yyyy", u"h:mm:ss"}},
    {u',',
     u'.',
     u'.',
     u':',
     XLS_DATE_ORDER_DMY,
     1,
     34,
     {u"dd/mm/yyyy", u"dd/\\ mmm\\ yy", u"dd/\\ mmm", u"mmm\\ yy", u"h:mm", u"h:mm:ss",
      u"dddd\\,\\ d/\\ mmmm\\ yyyy", u"hh:mm:ss"}},
    {u',',
     u' ',
     u'/',
     u':',
     XLS_DATE_ORDER_DMY,
     1,
     29,
     {u"dd/mm/yyyy", u"dd\\-mmm\\-yy", u"dd\\-mmm", u"mmm\\-yy", u"h:mm", u"h:mm:ss",
      u"dddd\\ d\\ mmmm\\ yyyy", u"h:mm:ss"}},
    {u',',
     u'.',
     u'/',
     u'.',
     XLS_DATE_ORDER_DMY,
     1,
     37,
     {u"dd/mm/yyyy", u"dd\\-mmm\\-yy", u"dd\\-mmm", u"mmm\\-yy", u"h:mm", u"h:mm:ss",
      u"dddd\\ d\\ mmmm\\ yyyy", u"h:mm:ss"}},
    {u',',
     u'.',
     u'/',
     u':',
     XLS_DATE_ORDER_DMY,
     1,
     63,
     {u"d/m/yyyy", u"d/mmm/yy", u"d/mmm", u"mmm/yy", u"hh:mm", u"hh:mm:ss",
      u"dddd\\,\\ d\\ \\\"de\\\"\\ mmmm\\ \\\"de\\\"\\ yyyy", u"hh:mm:ss"}},
    {u',',
     u' ',
     u'.',
     u':',
     XLS_DATE_ORDER_DMY,
     1,
     27,
     {u"d/m/yyyy", u"d/mmm/yy", u"d/mmm", u"mmm/yy", u"h:mm", u"h:mm:ss", u"d\\.\\ mmm\\t\\a yyyy",
      u"h:mm:ss"}},
    {u',',
     u' ',
     u'.',
     u':',
     XLS_DATE_ORDER_DMY,
     1,
     70,
     {u"dd/mm/yyyy", u"dd/mmm/yy", u"dd/mmm", u"mmm/yy", u"h:mm", u"h:mm:ss",
      u"dd\\ mmm\\ yyyy\\ \\\u0433\\.", u"h:mm:ss"}},
    {u'.',
     u',',
     u'/',
     u':',
     XLS_DATE_ORDER_DMY,
     0,
     14,
     {u"dd/mm/yyyy", u"dd\\-mmm\\-yy", u"dd\\-mmm", u"mmm\\-yy", u"h:mm", u"h:mm:ss",
      u"dddd\\,\\ dd\\ \\\"de\\\"\\ mmmm\\ \\\"de\\\"\\ yyyy", u"h:mm:ss"}},
    {u'.',
     u',',
     u'/',
     u':',
     XLS_DATE_ORDER_MDY,
     0,
     6,
     {u"m/d/yyyy", u"d\\-mmm\\-yy", u"d\\-mmm", u"mmm\\-yy", u"h:mm", u"h:mm:ss",
      u"dddd\\,\\ mmmm\\ dd\\,\\ yyyy", u"h:mm:ss\\ AM/PM"}},
};

// The position is the first index into day_names, and the text is the tail of the loader id, as in
// "full-sun" and "part-sun". Reordering would file names under the wrong day; the same holds for
// the months below.
constexpr const char* kDays[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
// The position is the index into error_text.
constexpr const char* kErrorIds[7] = {"err-null", "err-div0", "err-value", "err-ref",
                                      "err-name", "err-num",  "err-na"};

/// "fn-" and the function's lower-case English name, by function number; built on first use
/// from the function table (constant afterwards, so threads may share it).
struct FunctionIds {
    // Room for "fn-", 28 characters of the name and the terminator; a longer name is cut. The
    // function table must have at least kXlsLocaleFunctionCount rows, because they are read
    // without a check.
    char ids[kXlsLocaleFunctionCount][32];
    FunctionIds() {
        for (int n = 0; n < kXlsLocaleFunctionCount; ++n) {
            char* out = ids[n];
            std::memcpy(out, "fn-", 3);
            size_t at = 3;
            const uint16_t* name = xls_func_table[n].name;
            for (; name && *name && at + 1 < sizeof ids[n]; ++name) {
                const uint16_t unit = *name;
                // Makes "fn-sum" from SUM. Units other than capital letters are reduced to their
                // low seven bits to fit a char.
                out[at++] = char(unit >= 'A' && unit <= 'Z' ? unit - 'A' + 'a' : unit & 0x7F);
            }
            out[at] = 0;
        }
    }
};

const FunctionIds& Ids() {
    static const FunctionIds ids;
    return ids;
}

/// Fetches one string; a missing id leaves *slot null.
ResultCode Fetch(const DXmlLocalizationLoader* loader, const char* id, uint16_t** slot) {
    // The text belongs to the locale from here on and is released with std::free.
    return loader->AllocLocalizedStringForId(id, slot);
}

/// Fetches a set of names in order: once one was found, every later one must be too.
ResultCode FetchSet(const DXmlLocalizationLoader* loader, const char* const* ids, int count,
                    uint16_t** const* slots, ResultCode incomplete) {
    // A set that is missing altogether passes with null slots, and so do gaps before the first
    // name found: null, null, text, text is accepted, while text, null returns the incomplete
    // code. Names fetched before a failure stay in their slots for the caller to free.
    bool seen = false;
    for (int i = 0; i < count; ++i) {
        OSTX_TRY(Fetch(loader, ids[i], slots[i]));
        if (*slots[i])
            seen = true;
        else if (seen)
            return incomplete;
    }
    return 0;
}

// Expects *count to be 0 and *formats null on entry, which xls_init_locale_strings ensures by
// freeing first. The array is handed to the locale before it is filled, so that after a failure
// halfway the texts already fetched can still be found and freed.
ResultCode FetchFormats(const DXmlLocalizationLoader* loader, bool date, int32_t* count,
                        uint16_t*** formats) {
    int32_t n = 0;
    OSTX_TRY(date ? loader->GetDateFormatCount(&n) : loader->GetTimeFormatCount(&n));
    if (n <= 0)
        return 0;
    auto** array = static_cast<uint16_t**>(std::calloc(size_t(n), sizeof(uint16_t*)));
    if (!array)
        return kErrNoMemory;
    *formats = array;
    // Kept texts are packed together: with three positions and the middle one missing, the count
    // is 2 and the third slot stays null. An index into the array is therefore not the loader's
    // position.
    for (int32_t position = 0; position < n; ++position) {
        uint16_t* text = nullptr;
        OSTX_TRY(date ? loader->AllocLocalizedDateFormatString(position, &text)
                      : loader->AllocLocalizedTimeFormatString(position, &text));
        // A position the file skips is left out: the array holds only texts.
        if (text)
            array[(*count)++] = text;
    }
    return 0;
}

// Writes straight into the locale and returns at the first error without cleaning up;
// xls_init_locale_strings then frees what was fetched. Day names, month names and currencies are
// checked for gaps, while the other texts may be missing and are left null.
ResultCode InitStrings(xls_locale* locale, const DXmlLocalizationLoader* loader) {
    {
        // ids points into names, so both must live until FetchSet returns.
        const char* ids[14];
        char names[14][16];
        uint16_t** slots[14];
        for (int d = 0; d < 7; ++d) {
            for (int k = 0; k < 2; ++k) {
                // Full and part names alternate: day 2 with k 1 is entry 5, "part-tue", stored in
                // day_names[2][1]. As they form one set, a missing short name after a found full
                // name fails the load.
                const int i = d * 2 + k;
                std::snprintf(names[i], sizeof names[i], "%s-%s", k ? "part" : "full", kDays[d]);
                ids[i] = names[i];
                slots[i] = &locale->day_names[d][k];
            }
        }
        OSTX_TRY(FetchSet(loader, ids, 14, slots, kErrLocaleDayNames));
    }
    {
        const char* ids[36];
        char names[36][16];
        uint16_t** slots[36];
        static constexpr const char* kForms[3] = {"full", "part", "char"};
        for (int m = 0; m < 12; ++m) {
            for (int k = 0; k < 3; ++k) {
                // Three forms per month: month 4 with k 2 is entry 14, "char-may", stored in
                // month_names[4][2].
                const int i = m * 3 + k;
                std::snprintf(names[i], sizeof names[i], "%s-%s", kForms[k], kMonths[m]);
                ids[i] = names[i];
                slots[i] = &locale->month_names[m][k];
            }
        }
        OSTX_TRY(FetchSet(loader, ids, 36, slots, kErrLocaleMonthNames));
    }
    OSTX_TRY(Fetch(loader, "default_new_sheet", &locale->new_sheet_name));
    OSTX_TRY(Fetch(loader, "default_new_chart", &locale->new_chart_name));
    OSTX_TRY(Fetch(loader, "sheet1", &locale->sheet_names[0]));
    OSTX_TRY(Fetch(loader, "sheet2", &locale->sheet_names[1]));
    OSTX_TRY(Fetch(loader, "sheet3", &locale->sheet_names[2]));
    // A function without a localized name keeps a null slot, and FunctionName then falls back to
    // the table's own name.
    for (int n = 0; n < kXlsLocaleFunctionCount; ++n)
        OSTX_TRY(Fetch(loader, Ids().ids[n], &locale->function_names[n]));
    for (int e = 0; e < 7; ++e) {
        // The locale's field points to const text, so the loader writes to a local pointer first.
        uint16_t* text = nullptr;
        OSTX_TRY(Fetch(loader, kErrorIds[e], &text));
        locale->error_text[e] = text;
    }
    uint16_t* text = nullptr;
    OSTX_TRY(Fetch(loader, "true", &text));
    locale->true_text = text;
    text = nullptr;
    OSTX_TRY(Fetch(loader, "false", &text));
    locale->false_text = text;

    // Same gap rule as FetchSet: currencies may be missing before the first one found, but not
    // after it.
    bool seen = false;
    for (int32_t c = 0; c < kXlsLocaleCurrencyCount; ++c) {
        uint16_t* currency = nullptr;
        OSTX_TRY(loader->AllocLocalizedCurrencyStringForId(c, &currency));
        if (!currency) {
            if (seen)
                return kErrLocaleCurrencyTexts;
            continue;
        }
        seen = true;
        // The loader's number is stored because it can differ from the array position: if 0 and 1
        // are missing, currency 2 lands in entry 0 with index 2.
        locale->currencies[locale->currency_count].index = c;
        locale->currencies[locale->currency_count].text = currency;
        ++locale->currency_count;
    }
    OSTX_TRY(FetchFormats(loader, true, &locale->date_format_count, &locale->date_formats));
    OSTX_TRY(FetchFormats(loader, false, &locale->time_format_count, &locale->time_formats));
    return 0;
}

// For fields declared as pointers to const that still own heap memory. Such a field must hold null
// or an allocated text; a string literal placed there would be passed to std::free.
void FreeText(const uint16_t** slot) {
    std::free(const_cast<uint16_t*>(*slot));
    *slot = nullptr;
}

void FreeText(uint16_t** slot) {
    std::free(*slot);
    *slot = nullptr;
}

// Hashed function names of the locales whose texts xls_init_locale_strings made, by the
// locale's address, with the text pointers each index was made from. Freeing a locale's texts
// drops its entry; a locale whose names were replaced since no longer matches its pointers.
struct FunctionIndexes {
    struct Entry {
        const uint16_t* names[kXlsLocaleFunctionCount];
        XlsFuncNameIndex index;
    };
    // Lookups hold it shared; adding and dropping entries hold it exclusively.
    std::shared_mutex mutex;
    std::unordered_map<const xls_locale*, std::unique_ptr<Entry>> entries;
};

FunctionIndexes& Indexes() {
    // Allocated once and not deleted, so a locale freed while static objects are being destroyed
    // can still drop its entry.
    static FunctionIndexes* const indexes = new FunctionIndexes();
    return *indexes;
}

// The name a function has under the locale.
const uint16_t* FunctionName(const xls_locale* locale, int number) {
    // Functions numbered past the locale's array have no slot there and keep the table's name.
    // number must not be negative, as only the upper bound is tested.
    if (number < kXlsLocaleFunctionCount && locale->function_names[number])
        return locale->function_names[number];
    return xls_func_table[number].name;
}

void AddFunctionIndex(const xls_locale* locale) {
    try {
        // The entry is built before the lock is taken, so lookups for other locales wait only
        // while it is stored.
        auto entry = std::make_unique<FunctionIndexes::Entry>();
        std::memcpy(entry->names, locale->function_names, sizeof entry->names);
        // Runs over the whole function table, so functions without a localized name can be found
        // under the table's name too.
        for (int i = 0; i < xls_func_table_count; ++i)
            entry->index.Add(FunctionName(locale, i), i);
        FunctionIndexes& all = Indexes();
        std::unique_lock lock(all.mutex);
        all.entries[locale] = std::move(entry);
    } catch (const std::bad_alloc&) {
        // Without an index the names are scanned.
    }
}

void DropFunctionIndex(const xls_locale* locale) {
    FunctionIndexes& all = Indexes();
    // The exclusive lock waits for running lookups, which use an entry under the shared lock,
    // before the entry is destroyed.
    std::unique_lock lock(all.mutex);
    all.entries.erase(locale);
}

// Tells a locale without localized function names from a loaded one, so that it can use the shared
// table index.
bool HasNoFunctionNames(const xls_locale* locale) {
    for (const uint16_t* name : locale->function_names)
        if (name)
            return false;
    return true;
}

// Resets the pointer and count as well, so that a second call does nothing and a later
// FetchFormats starts from zero.
void FreeFormats(int32_t* count, uint16_t*** formats) {
    if (*formats)
        for (int32_t i = 0; i < *count; ++i)
            std::free((*formats)[i]);
    std::free(*formats);
    *formats = nullptr;
    *count = 0;
}

} // namespace

// Keeps the result different from the decimal character, since a number using one character for
// both could not be read back. Unset characters count as '.' and ','. With a decimal ',' and no
// thousands character, the default ',' clashes and '.' is returned.
uint16_t xls_thousand_separator(const xls_locale* locale) {
    if (!locale)
        return ',';
    const uint16_t decimal = locale->decimal_char ? locale->decimal_char : '.';
    const uint16_t thousands = locale->thousands_char ? locale->thousands_char : ',';
    if (thousands != decimal)
        return thousands;
    return decimal == ',' ? '.' : ',';
}

ResultCode xls_init_locale_formats(xls_locale* locale, ost_locale_type_t type) {
    if (!locale)
        return kErrMissingObject;
    // Type 3 reads row 2; a type outside 1 to 9 reads the last row.
    const int index = (type >= 1 && type <= 9) ? int(type) - 1 : 9;
    const LocaleSettings& s = kSettings[index];
    locale->decimal_char = s.decimal;
    locale->thousands_char = s.thousands;
    locale->date_sep = s.dateSep;
    locale->time_sep = s.timeSep;
    locale->date_order = s.dateOrder;
    locale->clock_24 = s.clock24;
    locale->default_currency = s.currency;
    for (int f = 0; f < XLS_LOCALE_FMT_COUNT; ++f) {
        uint16_t* out = locale->format_text[f];
        int i = 0;
        // Stops one unit short of the buffer to leave room for the terminator, so a longer format
        // is cut.
        for (const char16_t* p = s.formats[f]; *p && i + 1 < kXlsLocaleFormatTextUnits; ++p)
            out[i++] = uint16_t(*p);
        out[i] = 0;
    }
    return 0;
}

ResultCode xls_init_locale_strings(xls_locale* locale, const DXmlLocalizationLoader* loader) {
    if (!locale || !loader)
        return kErrMissingObject;
    // Frees the old texts first, so the locale must have been zeroed or loaded before;
    // uninitialized pointers would be passed to std::free. It also resets the counts that loading
    // adds to.
    xls_free_locale_strings(locale);
    // The load is all or nothing: an error frees whatever was fetched. The index is made only
    // after success because it records the final name pointers.
    const ResultCode rc = InitStrings(locale, loader);
    if (rc != 0)
        xls_free_locale_strings(locale);
    else
        AddFunctionIndex(locale);
    return rc;
}

void xls_free_locale_strings(xls_locale* locale) {
    if (!locale)
        return;
    // Dropped before the names are freed. The heap may hand the same addresses to other texts
    // later, and a leftover entry could then wrongly match them.
    DropFunctionIndex(locale);
    for (auto& day : locale->day_names)
        for (uint16_t*& name : day)
            FreeText(&name);
    for (auto& month : locale->month_names)
        for (uint16_t*& name : month)
            FreeText(&name);
    for (uint16_t*& name : locale->sheet_names)
        FreeText(&name);
    FreeText(&locale->new_sheet_name);
    FreeText(&locale->new_chart_name);
    for (uint16_t*& name : locale->function_names)
        FreeText(&name);
    for (const uint16_t*& text : locale->error_text)
        FreeText(&text);
    FreeText(&locale->true_text);
    FreeText(&locale->false_text);
    // The second bound keeps the loop inside the array even if the count is too high.
    for (int32_t c = 0; c < locale->currency_count && c < kXlsLocaleCurrencyCount; ++c) {
        FreeText(&locale->currencies[c].text);
        locale->currencies[c].index = 0;
    }
    locale->currency_count = 0;
    FreeFormats(&locale->date_format_count, &locale->date_formats);
    FreeFormats(&locale->time_format_count, &locale->time_formats);
}

const char* xls_locale_function_id(int number) {
    if (number < 0 || number >= kXlsLocaleFunctionCount)
        return nullptr;
    // The id stays valid for the rest of the program and is not the caller's to free.
    return Ids().ids[number];
}

// Returns the function number, or -1 for null text, a negative length or a scan without a match.
// length counts 16-bit units, and text needs no terminator.
int xls_locale_find_function(const xls_locale* locale, const uint16_t* text, int32_t length) {
    if (!text || length < 0)
        return -1;
    if (!locale || HasNoFunctionNames(locale))
        return xls_func_table_index().Find(text, length);
    {
        FunctionIndexes& all = Indexes();
        // Held until Find has returned, so that another thread cannot drop the entry while it is
        // in use.
        std::shared_lock lock(all.mutex);
        auto it = all.entries.find(locale);
        // Compares the name pointers, not the texts, so a changed name is noticed when its pointer
        // is replaced, not when its text is edited in place. When the pointers match, the index's
        // answer is final and no scan follows.
        if (it != all.entries.end() &&
            std::memcmp(it->second->names, locale->function_names, sizeof it->second->names) == 0)
            return it->second->index.Find(text, length);
    }
    // The comparison below is given a terminated string, so the text is copied and a 0 added.
    std::vector<uint16_t> name(text, text + length);
    name.push_back(0);
    // Used when the index could not be allocated, or when names were set or replaced outside
    // xls_init_locale_strings. If two functions share a name, the lower number wins.
    for (int i = 0; i < xls_func_table_count; ++i) {
        const uint16_t* candidate = FunctionName(locale, i);
        if (candidate && ucs2_cmpi(candidate, name.data()) == 0)
            return i;
    }
    return -1;
}
