// The locale record by locale type, the localization file loader and the locale's strings.
#include "sheet/core/base/func-table.h"
#include "sheet/core/base/localization-loader.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-locale.h"

#include "core/vfile.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace test_locale {

namespace {

// Null becomes a visible text, so a missing string shows up as a failed comparison instead of a
// crash, and stays distinct from an empty one.
std::u16string U(const uint16_t* s) {
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string(u"<null>");
}

// Frees the strings when the scope ends, also when an ASSERT leaves the test early. The locale
// starts zeroed, so freeing is fine even if no strings were ever loaded.
struct LocaleHolder {
    xls_locale locale{};
    ~LocaleHolder() { xls_free_locale_strings(&locale); }
};

TEST(Locale, FormatsByType) {
    // One row holds everything the type decides: separators, date order, clock, default currency
    // and three of the format texts. Types 10 and -3 expect the same values as type 0.
    struct Case {
        int type;
        char16_t decimal, thousands, dateSep, timeSep;
        int32_t order, clock24, currency;
        const char16_t* fmt14;
        const char16_t* longDate;
        const char16_t* longTime;
    } cases[] = {
        {0, '.', ',', '/', ':', 0, 0, 6, u"m/d/yyyy", u"dddd\\,\\ mmmm\\ dd\\,\\ yyyy",
         u"h:mm:ss\\ AM/PM"},
        {1, '.', ',', '/', ':', 1, 1, 16, u"dd/mm/yyyy", u"dd\\ mmmm\\ yyyy", u"hh:mm:ss"},
        {2, ',', '.', '/', ':', 1, 1, 42, u"dd/mm/yyyy",
         u"dddd\\,\\ dd\\ \\\"de\\\"\\ mmmm\\ \\\"de\\\"\\ yyyy", u"h:mm:ss"},
        {3, ',', '.', '.', ':', 1, 1, 34, u"dd/mm/yyyy", u"dddd\\,\\ d/\\ mmmm\\ yyyy",
         u"hh:mm:ss"},
        {4, ',', ' ', '/', ':', 1, 1, 29, u"dd/mm/yyyy", u"dddd\\ d\\ mmmm\\ yyyy", u"h:mm:ss"},
        {5, ',', '.', '/', '.', 1, 1, 37, u"dd/mm/yyyy", u"dddd\\ d\\ mmmm\\ yyyy", u"h:mm:ss"},
        {6, ',', '.', '/', ':', 1, 1, 63, u"d/m/yyyy",
         u"dddd\\,\\ d\\ \\\"de\\\"\\ mmmm\\ \\\"de\\\"\\ yyyy", u"hh:mm:ss"},
        {7, ',', ' ', '.', ':', 1, 1, 27, u"d/m/yyyy", u"d\\.\\ mmm\\t\\a yyyy", u"h:mm:ss"},
        {8, ',', ' ', '.', ':', 1, 1, 70, u"dd/mm/yyyy", u"dd\\ mmm\\ yyyy\\ \\\u0433\\.",
         u"h:mm:ss"},
        {9, '.', ',', '/', ':', 1, 0, 14, u"dd/mm/yyyy",
         u"dddd\\,\\ dd\\ \\\"de\\\"\\ mmmm\\ \\\"de\\\"\\ yyyy", u"h:mm:ss"},
        {10, '.', ',', '/', ':', 0, 0, 6, u"m/d/yyyy", u"dddd\\,\\ mmmm\\ dd\\,\\ yyyy",
         u"h:mm:ss\\ AM/PM"},
        {-3, '.', ',', '/', ':', 0, 0, 6, u"m/d/yyyy", u"dddd\\,\\ mmmm\\ dd\\,\\ yyyy",
         u"h:mm:ss\\ AM/PM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A zeroed record for each row, so a field that the call failed to set cannot pass with
        // the value of the row before.
        xls_locale locale{};
        ASSERT_EQ(xls_init_locale_formats(&locale, ost_locale_type_t(c.type)), 0u);
        EXPECT_EQ(locale.decimal_char, c.decimal);
        EXPECT_EQ(locale.thousands_char, c.thousands);
        EXPECT_EQ(locale.date_sep, c.dateSep);
        EXPECT_EQ(locale.time_sep, c.timeSep);
        EXPECT_EQ(locale.date_order, c.order);
        EXPECT_EQ(locale.clock_24, c.clock24);
        EXPECT_EQ(locale.default_currency, c.currency);
        EXPECT_EQ(U(locale.format_text[XLS_LOCALE_FMT_14]), c.fmt14);
        EXPECT_EQ(U(locale.format_text[XLS_LOCALE_FMT_LONG_DATE]), c.longDate);
        EXPECT_EQ(U(locale.format_text[XLS_LOCALE_FMT_LONG_TIME]), c.longTime);
    }
    // A missing locale is reported as an error code and not dereferenced.
    EXPECT_EQ(xls_init_locale_formats(nullptr, OST_LOCALE_UK), kErrMissingObject);

    // The middle formats of two types that differ there.
    xls_locale german{};
    ASSERT_EQ(xls_init_locale_formats(&german, OST_LOCALE_GERMANY), 0u);
    EXPECT_EQ(U(german.format_text[XLS_LOCALE_FMT_15]), u"dd/\\ mmm\\ yy");
    EXPECT_EQ(U(german.format_text[XLS_LOCALE_FMT_16]), u"dd/\\ mmm");
    EXPECT_EQ(U(german.format_text[XLS_LOCALE_FMT_17]), u"mmm\\ yy");
    EXPECT_EQ(U(german.format_text[XLS_LOCALE_FMT_21]), u"h:mm:ss");
    xls_locale brazil{};
    ASSERT_EQ(xls_init_locale_formats(&brazil, OST_LOCALE_BRAZIL), 0u);
    EXPECT_EQ(U(brazil.format_text[XLS_LOCALE_FMT_20]), u"hh:mm");
    EXPECT_EQ(U(brazil.format_text[XLS_LOCALE_FMT_15]), u"d/mmm/yy");
}

// The separator shown must differ from the decimal character. When the stored two are equal, the
// other of point and comma is taken.
TEST(Locale, ThousandSeparator) {
    struct Case {
        // The last row shows the order of the steps: the zero decimal is first read as a point,
        // the stored thousands point then equals it, and so a comma is shown. In the row before it
        // both are zero and the result is the comma as well.
        uint16_t decimal, thousands, shown;
    } cases[] = {
        {'.', ',', ','}, {',', '.', '.'},
        {',', ' ', ' '}, {',', ',', '.'}, // equal to the decimal comma: a point
        {'.', '.', ','},                  // equal to the decimal point: a comma
        {0, 0, ','},                      // defaults
        {0, '.', ','},                    // a zero decimal reads as '.'
    };
    for (const Case& c : cases) {
        xls_locale locale{};
        locale.decimal_char = c.decimal;
        locale.thousands_char = c.thousands;
        EXPECT_EQ(xls_thousand_separator(&locale), c.shown) << c.decimal << " " << c.thousands;
    }
    // Without a locale the answer is the comma, the same as for a locale with both characters
    // unset.
    EXPECT_EQ(xls_thousand_separator(nullptr), u',');
}

// Parses from memory, so most tests need no file on disk. The result code goes back to the caller,
// because some tests expect a failure.
ResultCode Load(DXmlLocalizationLoader* loader, const std::string& xml) {
    return loader->InitFromMemory(xml.data(), xml.size());
}

// The items are pasted in without any escaping, which lets a test pass broken or misplaced tags.
// The default component is the one the loader reports as LOCALIZATION_SPREADSHEET.
std::string Wrap(const std::string& items, const char* component = "gdw") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<localization component=\"") +
           component + "\" locale=\"de_DE\">\n" + items + "</localization>\n";
}

std::string Text(const DXmlLocalizationLoader& loader, const char* id) {
    char* text = nullptr;
    EXPECT_EQ(loader.AllocLocalizedStringForId(id, &text), 0u);
    std::string result = text ? text : "<none>";
    std::free(text);
    return result;
}

TEST(LocalizationLoader, EachIdGetsItsOwnText) {
    DXmlLocalizationLoader loader;
    // Items without an id and elements of another name do not fail the load. Tags inside an item
    // are dropped and the text around them is joined, so "Be", "t" and "a" give "Beta".
    ASSERT_EQ(Load(&loader, Wrap("<string id=\"a\">Alpha</string>\n"
                                 "<string id=\"empty\"></string>\n"
                                 "<string id=\"short\"/>\n"
                                 "<string id=\"b\">Be<i/>t<i>a</i></string>\n"
                                 "<string>no id</string>\n"
                                 "<string id=\"fn-sum\">SUMME</string>\n"
                                 "<string id=\"a\">second a</string>\n"
                                 "<string id=\"amp\">x &amp; y</string>\n"
                                 "<string id=\"utf\">M\xC3\xA4rz</string>\n"
                                 "<other id=\"c\">ignored</other>\n")),
              0u);
    struct Case {
        const char* id;
        const char* text;
    } cases[] = {
        {"a", "Alpha"},                               // the first of two wins
        {"empty", ""},                                // an empty item does not pass its place on
        {"short", ""},          {"b", "Beta"},        // pieces are joined
        {"fn-sum", "SUMME"},    {"amp", "x &amp; y"}, // kept as written
        {"utf", "M\xC3\xA4rz"}, {"c", "<none>"},      // not a string item
        {"A", "<none>"},                              // ids compare exactly
        {"", "<none>"},                               // the item without id matches nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(loader, c.id), c.text) << c.id;

    // The overload for wide text converts from UTF-8: the two bytes C3 A4 become the single unit
    // 00E4.
    uint16_t* wide = nullptr;
    ASSERT_EQ(loader.AllocLocalizedStringForId("utf", &wide), 0u);
    EXPECT_EQ(U(wide), u"M\u00E4rz");
    std::free(wide);
    // The pointer still holds the address freed above, so the null checked next must have been
    // written by this call.
    ASSERT_EQ(loader.AllocLocalizedStringForId("missing", &wide), 0u);
    EXPECT_EQ(wide, nullptr);
    EXPECT_EQ(loader.GetComponent(), uint32_t(LOCALIZATION_SPREADSHEET));
    EXPECT_STREQ(loader.GetLocaleCode(), "de_DE");
}

// Currencies, date formats and time formats are looked up by number, each kind on its own: the id
// 0 is used here by a date format and a time format without a clash.
TEST(LocalizationLoader, NumberedKindsAndCounts) {
    DXmlLocalizationLoader loader;
    // Ids of these kinds are read as numbers, so "07" is found under 7, whereas string ids have to
    // match exactly.
    ASSERT_EQ(Load(&loader, Wrap("<currency id=\"34\">EUR</currency>"
                                 "<currency id=\"6\"></currency>"
                                 "<currency id=\"07\">seven</currency>"
                                 "<dateformat id=\"0\">TT.MM.JJJJ</dateformat>"
                                 "<dateformat id=\"1\">T. MMMM JJJJ</dateformat>"
                                 "<timeformat id=\"0\">hh:mm</timeformat>")),
              0u);
    char* text = nullptr;
    ASSERT_EQ(loader.AllocLocalizedCurrencyStringForId(34, &text), 0u);
    EXPECT_STREQ(text, "EUR");
    std::free(text);
    // An item that is present but empty gives an empty text, not null.
    ASSERT_EQ(loader.AllocLocalizedCurrencyStringForId(6, &text), 0u);
    EXPECT_STREQ(text, "");
    std::free(text);
    ASSERT_EQ(loader.AllocLocalizedCurrencyStringForId(7, &text), 0u);
    EXPECT_STREQ(text, "seven");
    std::free(text);
    // A number that is not in the file succeeds with a null text, as unknown string ids do.
    ASSERT_EQ(loader.AllocLocalizedCurrencyStringForId(35, &text), 0u);
    EXPECT_EQ(text, nullptr);
    ASSERT_EQ(loader.AllocLocalizedDateFormatString(1, &text), 0u);
    EXPECT_STREQ(text, "T. MMMM JJJJ");
    std::free(text);
    uint16_t* wide = nullptr;
    ASSERT_EQ(loader.AllocLocalizedTimeFormatString(0, &wide), 0u);
    EXPECT_EQ(U(wide), u"hh:mm");
    std::free(wide);
    // Starts at -1 so that an untouched count cannot pass for a real one.
    int32_t count = -1;
    ASSERT_EQ(loader.GetDateFormatCount(&count), 0u);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(loader.GetTimeFormatCount(&count), 0u);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(loader.GetDateFormatCount(nullptr), kErrMissingObject);
}

// The tags have to nest properly: an item may not hold another item, each end tag must match its
// start, and items are accepted only inside the localization element, which may not contain
// itself. Other elements are let through, both inside an item and around the whole.
TEST(LocalizationLoader, Failures) {
    struct Case {
        std::string xml;
        ResultCode rc;
        // Stays 0 in every failing row, also where the header named a known component before the
        // misplaced tag was met.
        uint32_t component;
    } cases[] = {
        {Wrap("", "pgw"), 0, LOCALIZATION_WORD_PROCESSING},
        {Wrap("", "sgw"), 0, LOCALIZATION_PRESENTATION},
        {Wrap("", "xyz"), kErrLocalizationComponent, 0},
        {"<localization locale=\"en_US\"/>", kErrLocalizationComponent, 0},
        {Wrap("<string id=\"a\"><string id=\"b\">x</string></string>"), kErrLocalizationMisplaced,
         0},
        {Wrap("<string id=\"a\">x</currency>"), kErrLocalizationMisplaced, 0},
        {Wrap("</string>"), kErrLocalizationMisplaced, 0},
        {Wrap("<localization component=\"gdw\"/>"), kErrLocalizationMisplaced, 0},
        {"<string id=\"a\">outside</string>", kErrLocalizationMisplaced, 0},
        {"</localization>", kErrLocalizationMisplaced, 0},
        {Wrap("<string id=\"a\"><b>bold</b> text</string>"), 0, LOCALIZATION_SPREADSHEET},
        {"<x><localization component=\"gdw\"></localization></x>", 0, LOCALIZATION_SPREADSHEET},
        {"", 0, 0}, // an empty file loads and names no component
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        DXmlLocalizationLoader loader;
        EXPECT_EQ(Load(&loader, c.xml), c.rc);
        EXPECT_EQ(loader.GetComponent(), c.component);
        // Being loaded depends on the result code alone, so the empty text counts as loaded
        // although it names no component.
        EXPECT_EQ(loader.IsLoaded(), c.rc == 0);
        char* text = nullptr;
        if (c.rc != 0) {
            // After a failed load the lookups are refused with an error, even for "a", which
            // several of the failing texts do contain. Items read before the failure are not
            // handed out.
            EXPECT_EQ(loader.AllocLocalizedStringForId("a", &text), kErrNotInitialised);
        }
    }
}

TEST(LocalizationLoader, ArgumentsFilesAndLocaleCode) {
    DXmlLocalizationLoader loader;
    char* text = nullptr;
    // Before any load a lookup fails with its own code, unlike a lookup of an unknown id after a
    // load, which returns 0.
    EXPECT_EQ(loader.AllocLocalizedStringForId("a", &text), kErrNotInitialised);
    EXPECT_EQ(loader.GetComponent(), 0u);
    // Init takes a narrow or a wide path, so a bare nullptr would be ambiguous. The casts pick the
    // overload, and both have to refuse null.
    EXPECT_EQ(loader.Init(static_cast<const char*>(nullptr)), kErrMissingObject);
    EXPECT_EQ(loader.Init(static_cast<const uint16_t*>(nullptr)), kErrMissingObject);

    testsupport::ScopedDir dir;
    const std::string path = dir / "strings.xml";
    testsupport::WriteAll(path, std::string("<localization component=\"gdw\" "
                                            "locale=\"en_US_POSIX\"><string id=\"true\">"
                                            "JA</string></localization>"));
    ASSERT_EQ(loader.Init(path.c_str()), 0u);
    // Only the first six characters of the locale attribute are kept: "en_US_POSIX" is cut to
    // "en_US_", with the second underscore still in it.
    EXPECT_STREQ(loader.GetLocaleCode(), "en_US_");
    EXPECT_EQ(Text(loader, "true"), "JA");
    EXPECT_EQ(loader.AllocLocalizedStringForId(nullptr, &text), kErrMissingObject);
    // Once a file is loaded, a null id and a null output pointer are each reported as missing
    // objects. The cast selects the narrow overload.
    EXPECT_EQ(loader.AllocLocalizedStringForId("true", static_cast<char**>(nullptr)),
              kErrMissingObject);

    // Widens the path one char at a time, which is right only while the path is plain ASCII.
    std::u16string widePath(path.begin(), path.end());
    DXmlLocalizationLoader again;
    ASSERT_EQ(again.Init(reinterpret_cast<const uint16_t*>(widePath.c_str())), 0u);
    EXPECT_EQ(Text(again, "true"), "JA");

    // This loader already holds a file, so the call also tests what a failed load does to earlier
    // content.
    EXPECT_EQ(again.Init((dir / "missing.xml").c_str()), kErrFileCannotOpen);
    EXPECT_FALSE(again.IsLoaded()); // a failed load forgets the earlier one
}

/// A complete set of day, month and currency names, minus the ids in `skip`.
std::string Names(const std::string& skip = "") {
    // The order sets the indexes expected later: Sunday is day 0 and January is month 0.
    static const char* days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string xml;
    // Leaves an id out if skip is exactly that id or contains it with a space on both sides, so a
    // list in skip needs a leading and a trailing space too. The spaces keep short ids apart: with
    // " 70 " the id 7 is looked up as " 7 ", is not found and stays in.
    auto add = [&](const std::string& tag, const std::string& id, const std::string& text) {
        if (" " + id + " " == " " + skip + " " || skip.find(" " + id + " ") != std::string::npos)
            return;
        xml += "<" + tag + " id=\"" + id + "\">" + text + "</" + tag + ">";
    };
    for (const char* d : days) {
        add("string", std::string("full-") + d, std::string("Full ") + d);
        add("string", std::string("part-") + d, std::string("Part ") + d);
    }
    // Three forms for each month, against two for each day. Their order here is that of the second
    // index of month_names.
    for (const char* m : months)
        for (const char* form : {"full", "part", "char"})
            add("string", std::string(form) + "-" + m, std::string(form) + " " + m);
    // Ids 5 to 70, which makes 66 currencies, the full set that xls_init_locale_strings asks for
    // once a file has any.
    for (int c = 5; c < 71; ++c)
        add("currency", std::to_string(c), "C" + std::to_string(c));
    return xml;
}

TEST(LocaleStrings, FromFile) {
    DXmlLocalizationLoader loader;
    // The names from Names() fill the groups that must be complete. The items added here are
    // optional ones, of which some are left out on purpose to check that their fields stay null.
    ASSERT_EQ(Load(&loader, Wrap(Names() + "<string id=\"fn-count\">ANZAHL</string>"
                                           "<string id=\"fn-if\">WENN</string>"
                                           "<string id=\"fn-sum\">SUMME</string>"
                                           "<string id=\"err-na\">#NV</string>"
                                           "<string id=\"err-div0\">#DIV/0!</string>"
                                           "<string id=\"true\">WAHR</string>"
                                           "<string id=\"sheet2\">Tabelle2</string>"
                                           "<string id=\"default_new_chart\">Diagramm</string>"
                                           "<dateformat id=\"1\">second</dateformat>"
                                           "<dateformat id=\"0\">first</dateformat>"
                                           "<timeformat id=\"0\">hh:mm</timeformat>")),
              0u);
    LocaleHolder h;
    // The formats are set first and the strings second. The check of decimal_char further down
    // shows that loading strings leaves the format fields alone.
    ASSERT_EQ(xls_init_locale_formats(&h.locale, OST_LOCALE_GERMANY), 0u);
    ASSERT_EQ(xls_init_locale_strings(&h.locale, &loader), 0u);
    xls_locale& l = h.locale;
    // The first index is the day and the second the form: 0 for the full name, 1 for the short
    // one. Months have a third form at 2.
    EXPECT_EQ(U(l.day_names[0][0]), u"Full sun");
    EXPECT_EQ(U(l.day_names[6][1]), u"Part sat");
    EXPECT_EQ(U(l.month_names[0][2]), u"char jan");
    EXPECT_EQ(U(l.month_names[11][0]), u"full dec");
    EXPECT_EQ(U(l.function_names[0]), u"ANZAHL");
    EXPECT_EQ(U(l.function_names[1]), u"WENN");
    EXPECT_EQ(U(l.function_names[4]), u"SUMME");
    // The file has no name for function 5. The slot stays null and the load still succeeds, so
    // readers of function_names have to fall back to the table's name.
    EXPECT_EQ(l.function_names[5], nullptr);
    // Error texts are stored by error number and not by their order in the file: err-na goes to
    // slot 6 and err-div0 to slot 1, although err-na comes first.
    EXPECT_EQ(U(l.error_text[6]), u"#NV");
    EXPECT_EQ(U(l.error_text[1]), u"#DIV/0!");
    EXPECT_EQ(l.error_text[0], nullptr);
    EXPECT_EQ(U(l.true_text), u"WAHR");
    EXPECT_EQ(l.false_text, nullptr);
    EXPECT_EQ(l.sheet_names[0], nullptr);
    // The ids count from 1 and the slots from 0, so "sheet2" lands in slot 1 and slot 0 stays
    // null.
    EXPECT_EQ(U(l.sheet_names[1]), u"Tabelle2");
    EXPECT_EQ(U(l.new_chart_name), u"Diagramm");
    EXPECT_EQ(l.new_sheet_name, nullptr);
    ASSERT_EQ(l.currency_count, 66);
    // Each entry carries its id in index, since the position alone does not give it: entry 0 is
    // currency 5 and entry 65 is currency 70.
    EXPECT_EQ(l.currencies[0].index, 5);
    EXPECT_EQ(U(l.currencies[0].text), u"C5");
    EXPECT_EQ(l.currencies[65].index, 70);
    ASSERT_EQ(l.date_format_count, 2);
    EXPECT_EQ(U(l.date_formats[0]), u"first"); // by position, not file order
    EXPECT_EQ(U(l.date_formats[1]), u"second");
    ASSERT_EQ(l.time_format_count, 1);
    EXPECT_EQ(U(l.time_formats[0]), u"hh:mm");
    EXPECT_EQ(l.decimal_char, u','); // the formats' fields are kept

    // Loading again replaces what was there.
    DXmlLocalizationLoader empty;
    // A file with no items is valid. Every group may be missing as a whole, which is why the next
    // call succeeds.
    ASSERT_EQ(Load(&empty, Wrap("")), 0u);
    ASSERT_EQ(xls_init_locale_strings(&h.locale, &empty), 0u);
    // l refers to h.locale, so these checks see the reloaded record. Fields that the new file does
    // not name are back to null or 0 and keep nothing of the first load.
    EXPECT_EQ(l.day_names[0][0], nullptr);
    EXPECT_EQ(l.true_text, nullptr);
    EXPECT_EQ(l.currency_count, 0);
    EXPECT_EQ(l.date_formats, nullptr);
}

// The first number whose name under the locale (localized, else the table's) compares equal
// without regard to case: the answer the function lookup must give, found the slow way.
int ScanForFunction(const xls_locale* locale, const std::u16string& text) {
    // The query comes without a terminator, but ucs2_cmpi compares terminated texts, so a copy
    // with a closing zero is made.
    std::vector<uint16_t> name(text.begin(), text.end());
    name.push_back(0);
    // Going up in number order makes the lowest number win when several functions have the same
    // name.
    for (int i = 0; i < xls_func_table_count; ++i) {
        // A localized name hides the table's name for the same number. With ANZAHL set for
        // function 0, "count" no longer matches it.
        const uint16_t* candidate = locale && locale->function_names[i] ? locale->function_names[i]
                                                                        : xls_func_table[i].name;
        if (candidate && ucs2_cmpi(candidate, name.data()) == 0)
            return i;
    }
    return -1;
}

// Every table name and every localized name, as written, in lower case and with one more unit,
// plus names that are nowhere.
std::vector<std::u16string> FunctionQueries(const xls_locale* locale) {
    // Fixed queries first: the empty text, names that do not exist, a single letter, a letter
    // beyond ASCII, and SUMME with one character too many.
    std::vector<std::u16string> out = {u"", u"NOSUCHFUNCTION", u"S", u"\u00c4", u"SUMME2"};
    auto add = [&out](const uint16_t* name) {
        if (!name)
            return;
        std::u16string s = U(name), lower;
        for (char16_t c : s)
            lower += char16_t(ucs2_tolower(c));
        // The copy with an extra X catches a lookup that is content with a matching beginning.
        // Whatever the right answer is for each variant, the scan decides it.
        out.insert(out.end(), {s, lower, s + u"X"});
    };
    for (int i = 0; i < xls_func_table_count; ++i) {
        // Table names are asked for even where a localized name hides them, so the lookup is also
        // tested on names it must no longer find.
        add(xls_func_table[i].name);
        add(locale ? locale->function_names[i] : nullptr);
    }
    return out;
}

void ExpectLookupsAsScan(const xls_locale* locale, const char* when) {
    for (const std::u16string& q : FunctionQueries(locale)) {
        // The lookup gets a pointer and a length in units, while the scan makes its own terminated
        // copy.
        const auto* units = reinterpret_cast<const uint16_t*>(q.data());
        EXPECT_EQ(xls_locale_find_function(locale, units, int32_t(q.size())),
                  ScanForFunction(locale, q))
            << when << ": " << std::string(q.begin(), q.end());
    }
}

// Localized names that shadow English ones, repeat each other, and need case mapping beyond
// ASCII: the hashed lookup answers what a scan in number order answers, also once a name was
// replaced by hand and once the texts are freed.
TEST(LocaleStrings, FunctionNamesAreFoundAsAScanFindsThem) {
    DXmlLocalizationLoader loader;
    // The names collide on purpose. AVERAGE is called SUM, while SUM itself is called SUMME. MIN
    // and MAX differ from each other only in case, and so do the names for IF and ABS. In each
    // such pair the lower number has to win.
    ASSERT_EQ(Load(&loader, Wrap(Names() + "<string id=\"fn-count\">ANZAHL</string>"
                                           "<string id=\"fn-sum\">SUMME</string>"
                                           "<string id=\"fn-average\">SUM</string>"
                                           "<string id=\"fn-min\">Max</string>"
                                           "<string id=\"fn-max\">MAX</string>"
                                           "<string id=\"fn-if\">WENN</string>"
                                           "<string id=\"fn-countif\">Z\u00c4HLENWENN</string>"
                                           "<string id=\"fn-abs\">wenn</string>")),
              0u);
    LocaleHolder h;
    ASSERT_EQ(xls_init_locale_formats(&h.locale, OST_LOCALE_GERMANY), 0u);
    // No strings are loaded yet, so all answers have to come from the table's names.
    ExpectLookupsAsScan(&h.locale, "no names");
    ASSERT_EQ(xls_init_locale_strings(&h.locale, &loader), 0u);
    ExpectLookupsAsScan(&h.locale, "loaded");
    const auto find = [&h](const std::u16string& q) {
        return xls_locale_find_function(&h.locale, reinterpret_cast<const uint16_t*>(q.data()),
                                        int32_t(q.size()));
    };
    // Function 4 now answers only to SUMME, which leaves function 5 as the sole owner of "SUM".
    EXPECT_EQ(find(u"sum"), 5); // AVERAGE's localized name, not SUM's own
    EXPECT_EQ(find(u"max"), 6); // MIN's comes first
    EXPECT_EQ(find(u"summe"), 4);
    EXPECT_EQ(find(u"z\u00e4hlenwenn"), 346);
    EXPECT_EQ(find(u"WENN"), 1);
    EXPECT_EQ(find(u"count"), -1);   // replaced by ANZAHL
    EXPECT_EQ(find(u"countA"), 169); // no localized name: the table's

    std::u16string replaced = u"ADDIEREN";
    // Kept aside because the replacement lives in a local string. The original has to be back in
    // its slot before the locale is freed, or the free would be given the local buffer and the
    // original would leak.
    uint16_t* own = h.locale.function_names[4];
    h.locale.function_names[4] = reinterpret_cast<uint16_t*>(replaced.data());
    // The name was changed directly in the array, with no call that could announce it. The lookup
    // has to notice this by itself and must not answer from the old name.
    ExpectLookupsAsScan(&h.locale, "replaced by hand");
    EXPECT_EQ(find(u"addieren"), 4);
    h.locale.function_names[4] = own;

    // The holder frees the same locale again at the end of the test, so the function has to leave
    // the record in a state where a second call does no harm.
    xls_free_locale_strings(&h.locale);
    ExpectLookupsAsScan(&h.locale, "freed");
    // With the localized names gone "Sum" is function 4 again, where the same query gave 5 before.
    EXPECT_EQ(find(u"Sum"), 4);
    ExpectLookupsAsScan(nullptr, "no locale");
}

// Day names, month names and currencies are each all or nothing: one gap in a group fails the
// whole load with that group's own code, while a group that is absent altogether is accepted.
TEST(LocaleStrings, IncompleteSets) {
    struct Case {
        std::string skip;
        ResultCode rc;
    } cases[] = {
        {" full-mon ", kErrLocaleDayNames},
        {" part-sat ", kErrLocaleDayNames},
        {" full-sun part-sun full-mon part-mon full-tue part-tue full-wed part-wed full-thu "
         "part-thu full-fri part-fri full-sat part-sat ",
         0}, // no day names at all: the defaults
        {" char-dec ", kErrLocaleMonthNames},
        {" part-jun ", kErrLocaleMonthNames},
        {" 40 ", kErrLocaleCurrencyTexts},
        {" 70 ", kErrLocaleCurrencyTexts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip);
        DXmlLocalizationLoader loader;
        // The extra "true" item belongs to none of the three groups, so its text shows whether a
        // failure also clears what lies outside the incomplete one.
        ASSERT_EQ(Load(&loader, Wrap(Names(c.skip) + "<string id=\"true\">T</string>")), 0u);
        LocaleHolder h;
        EXPECT_EQ(xls_init_locale_strings(&h.locale, &loader), c.rc);
        if (c.rc != 0) { // everything freed
            EXPECT_EQ(h.locale.day_names[0][0], nullptr);
            EXPECT_EQ(h.locale.true_text, nullptr);
            EXPECT_EQ(h.locale.currency_count, 0);
        } else {
            // In the one row that succeeds the day slots stay null, and the months must be loaded
            // all the same.
            EXPECT_EQ(h.locale.day_names[0][0], nullptr);
            EXPECT_EQ(U(h.locale.month_names[0][0]), u"full jan");
        }
    }
    LocaleHolder h;
    DXmlLocalizationLoader unloaded;
    // A loader that never read a file is an error, in contrast to a loaded file without items.
    EXPECT_EQ(xls_init_locale_strings(&h.locale, &unloaded), kErrNotInitialised);
    // The arguments are checked before the state of the loader: this one is unloaded too, yet the
    // missing locale is what gets reported.
    EXPECT_EQ(xls_init_locale_strings(nullptr, &unloaded), kErrMissingObject);
    EXPECT_EQ(xls_init_locale_strings(&h.locale, nullptr), kErrMissingObject);
    // Freeing a null locale has to do nothing. The test passes if the call returns.
    xls_free_locale_strings(nullptr);
}

// Ties function numbers to the ids used in localization files. A shifted table would attach
// localized names to the wrong functions, so entries from the start, the middle and the end are
// checked.
TEST(LocaleStrings, FunctionIds) {
    struct Case {
        int number;
        const char* id;
    } cases[] = {
        {0, "fn-count"},   {1, "fn-if"},  {2, "fn-isna"}, {3, "fn-iserror"}, {4, "fn-sum"},
        {5, "fn-average"}, {10, "fn-na"}, {11, "fn-npv"}, {379, "fn-rtd"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(xls_locale_function_id(c.number), c.id) << c.number;
    // Numbers outside the range give null. The highest number checked with an id is 379, so 380
    // tests the first step past it and -1 the step before 0.
    EXPECT_EQ(xls_locale_function_id(-1), nullptr);
    EXPECT_EQ(xls_locale_function_id(380), nullptr);
}

} // namespace

} // namespace test_locale
