// Number-format objects through the module handle: categories and the accessors each allows,
// category and currency changes, the default lists and the currency picker, and samples, on
// workbooks made in memory.
#include "gdw-book.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace test_gdw_numfmt {

namespace {

using namespace gdwtest;

// Drives number-format objects from a description text to what they report and show. Each test
// opens its own GdwBook and makes formats through Make or the default-list call. The small readers
// below check the result code themselves, so the tests compare plain values. Number owns a format
// and releases it at the end of its scope; release takes the address of a pointer, so the deleter
// passes its own copy. The book's locale is shared state: two tests fill in its lists by hand and
// one sets the UK locale, and calls made after that answer from the new locale.
struct FreeNumber {
    void operator()(gdw_number_format* f) const { (void)gdw_number_format_release(&f); }
};
using Number = std::unique_ptr<gdw_number_format, FreeNumber>;

// A refused description is recorded as a failure but does not stop the test. If f is still null
// then, the returned Number holds nothing and its deleter does not run.
Number Make(gdw_file* h, const std::u16string& text) {
    gdw_number_format* f = nullptr;
    EXPECT_EQ(kResultOk, gdw_number_format_init(h, W(text), &f));
    return Number(f);
}

uint32_t Category(const gdw_number_format* f) {
    // 99 lies outside the categories 0 to 8, so a call that reports success without writing its
    // answer fails the caller's comparison.
    uint32_t c = 99;
    EXPECT_EQ(kResultOk, gdw_number_format_get_category(f, &c));
    return c;
}

// A null text becomes a readable word, so a mismatch prints clearly and Narrow never gets a null
// pointer.
std::string Text(const gdw_number_format* f) {
    const uint16_t* t = gdw_number_format_text(f);
    return t ? cmdtest::Narrow(t) : "(null)";
}

std::string Sample(gdw_file* h, const gdw_number_format* f, const std::u16string& typed,
                   uint8_t* colour = nullptr) {
    uint16_t buffer[80];
    // Goes in as the capacity without the terminator, hence one less than the 80 units of the
    // buffer.
    uint16_t length = 79;
    EXPECT_EQ(kResultOk, gdw_file_generate_number_format_sample(
                             h, f, W(typed), uint32_t(typed.size()), buffer, &length, colour));
    return cmdtest::Narrow(buffer);
}

// The length handed out is that of the whole description even when the buffer holds less of it.
// With 79 units of room the two agree for the rows read here.
std::string Description(gdw_file* h, uint32_t row, uint16_t* length_out = nullptr) {
    uint16_t buffer[80];
    uint16_t length = 79;
    EXPECT_EQ(kResultOk, gdw_file_get_currency_description(h, row, buffer, &length));
    if (length_out)
        *length_out = length;
    return cmdtest::Narrow(buffer);
}

TEST(GdwNumberFormat, CategoriesAndTheAccessorsEachAllows) {
    GdwBook b;
    // Which accessors answer: decimals and separator, negatives, currency.
    struct Case {
        std::u16string text;
        uint32_t category;
        bool decimals, negatives, currency;
    };
    // One flag stands for several calls: decimals covers the places and the separator, negatives
    // covers red and parentheses. No row here is a currency format, so the currency calls must be
    // refused throughout; the next test covers the case where they answer.
    const Case cases[] = {
        {u"General", GDW_NF_GENERAL, false, false, false},
        {u"0.000", GDW_NF_NUMBER, true, true, false},
        {u"0%", GDW_NF_PERCENT, true, false, false},
        {u"0.00E+00", GDW_NF_SCIENTIFIC, true, false, false},
        {u"@", GDW_NF_TEXT, false, false, false},
        {u"M/D/YY;@", GDW_NF_DATE, false, false, false},
        {u"h:mm;@", GDW_NF_TIME, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cmdtest::Narrow(W(c.text)));
        // Made afresh for each row, so the setters below change nothing for the next one.
        Number f = Make(b.h, c.text);
        EXPECT_EQ(c.category, Category(f.get()));
        uint32_t places = 0;
        uint8_t flag = 0;
        uint32_t row = 0;
        // A category without the property refuses with a bad argument; it does not answer with a
        // zero.
        const auto want = [](bool ok) { return ok ? kResultOk : kErrBadArgument; };
        EXPECT_EQ(want(c.decimals), gdw_number_format_get_decimal_places(f.get(), &places));
        EXPECT_EQ(want(c.decimals), gdw_number_format_get_thousand_separator(f.get(), &flag));
        EXPECT_EQ(want(c.decimals), gdw_number_format_set_decimal_places(f.get(), 1));
        EXPECT_EQ(want(c.negatives), gdw_number_format_get_red_negative(f.get(), &flag));
        EXPECT_EQ(want(c.negatives), gdw_number_format_get_parenthesis_negative(f.get(), &flag));
        EXPECT_EQ(want(c.negatives), gdw_number_format_set_red_negative(f.get(), 1));
        EXPECT_EQ(want(c.currency), gdw_number_format_get_currency(f.get(), &row));
        // Row 3 lies inside the 71 rows of the picker, so a refusal comes from the category and
        // not from the row.
        EXPECT_EQ(want(c.currency), gdw_number_format_set_currency(f.get(), 3));
    }
    // Scientific answers the parser's places.
    Number sci = Make(b.h, u"0.000E+00");
    uint32_t places = 0;
    ASSERT_EQ(kResultOk, gdw_number_format_get_decimal_places(sci.get(), &places));
    EXPECT_EQ(3u, places);
    // A description read back after a change shows the change.
    Number n = Make(b.h, u"0");
    ASSERT_EQ(kResultOk, gdw_number_format_set_decimal_places(n.get(), 2));
    // The flag is taken as true or false: 7 goes in and 1 is read back below.
    ASSERT_EQ(kResultOk, gdw_number_format_set_thousand_separator(n.get(), 7));
    ASSERT_EQ(kResultOk, gdw_number_format_set_red_negative(n.get(), 1));
    uint8_t flag = 0;
    ASSERT_EQ(kResultOk, gdw_number_format_get_thousand_separator(n.get(), &flag));
    EXPECT_EQ(1, flag);
    // A second object is parsed from the first one's text, so the settings have to be in the
    // description itself and not just in fields of the object.
    Number again = Make(b.h, Wide(Text(n.get())));
    ASSERT_EQ(kResultOk, gdw_number_format_get_decimal_places(again.get(), &places));
    EXPECT_EQ(2u, places);
    ASSERT_EQ(kResultOk, gdw_number_format_get_red_negative(again.get(), &flag));
    EXPECT_EQ(1, flag);
    // Red negatives show without their sign, in red.
    uint8_t colour[3] = {};
    // Two places turn .5 into .50 and the separator groups 1234 as 1,234.
    EXPECT_EQ("1,234.50", Sample(b.h, n.get(), u"-1234.5", colour));
    EXPECT_EQ(255, colour[0]);
    // Decimal places past what a format holds would only grow its text.
    EXPECT_EQ(kErrBadArgument, gdw_number_format_set_decimal_places(n.get(), 31));
    // The largest unsigned value would be -1 in a signed comparison and slip under an upper limit.
    EXPECT_EQ(kErrBadArgument, gdw_number_format_set_decimal_places(n.get(), 0xFFFFFFFF));
    // A refused change leaves the places at the 2 set earlier.
    ASSERT_EQ(kResultOk, gdw_number_format_get_decimal_places(n.get(), &places));
    EXPECT_EQ(2u, places);
}

TEST(GdwNumberFormat, CategoryChangesKeepTheDescriptionSaveForCurrency) {
    GdwBook b;
    // Number with 3 places to percent keeps 3.
    Number n = Make(b.h, u"0.000");
    ASSERT_EQ(kResultOk, gdw_number_format_set_category(n.get(), GDW_NF_PERCENT));
    uint32_t places = 0;
    ASSERT_EQ(kResultOk, gdw_number_format_get_decimal_places(n.get(), &places));
    EXPECT_EQ(3u, places);
    EXPECT_EQ(GDW_NF_PERCENT, Category(n.get()));
    // To currency: 2 places and (no locale list) row 0, the United States dollar.
    ASSERT_EQ(kResultOk, gdw_number_format_set_category(n.get(), GDW_NF_CURRENCY));
    ASSERT_EQ(kResultOk, gdw_number_format_get_decimal_places(n.get(), &places));
    EXPECT_EQ(2u, places);
    uint32_t row = 99;
    ASSERT_EQ(kResultOk, gdw_number_format_get_currency(n.get(), &row));
    EXPECT_EQ(0u, row);
    // Already currency: the places stay.
    ASSERT_EQ(kResultOk, gdw_number_format_set_decimal_places(n.get(), 4));
    ASSERT_EQ(kResultOk, gdw_number_format_set_category(n.get(), GDW_NF_CURRENCY));
    ASSERT_EQ(kResultOk, gdw_number_format_get_decimal_places(n.get(), &places));
    EXPECT_EQ(4u, places);
    // Rows 0 and 6 trade currencies; 70 is its own; 71 is past the picker.
    for (uint32_t r : {70u, 6u, 0u, 33u}) {
        // Set and get must apply the same exchange. If only one of them did, setting row 6 would
        // read back as row 0.
        ASSERT_EQ(kResultOk, gdw_number_format_set_currency(n.get(), r));
        ASSERT_EQ(kResultOk, gdw_number_format_get_currency(n.get(), &row));
        EXPECT_EQ(r, row);
    }
    EXPECT_EQ(kErrBadArgument, gdw_number_format_set_currency(n.get(), 71));
    // Any category past 8 becomes 0.
    ASSERT_EQ(kResultOk, gdw_number_format_set_category(n.get(), 12));
    EXPECT_EQ(GDW_NF_OTHER, Category(n.get()));
}

TEST(GdwNumberFormat, DefaultListsAndTheirLimits) {
    GdwBook b;
    // Indexed by the category number. Category 0 has no defaults, dates have eight and times four.
    const uint32_t counts[9] = {0, 1, 1, 1, 8, 4, 1, 1, 1};
    for (uint32_t c = 0; c <= GDW_NF_TEXT; ++c) {
        // Starts at 99 so that the count of 0 for category 0 has to be written by the call.
        uint32_t n = 99;
        ASSERT_EQ(kResultOk, gdw_file_get_number_format_default_list_count(b.h, c, &n));
        EXPECT_EQ(counts[c], n) << c;
    }
    uint32_t n = 0;
    EXPECT_EQ(kErrBadArgument, gdw_file_get_number_format_default_list_count(b.h, 9, &n));
    struct Case {
        uint32_t category, index;
        ResultCode rc;
        std::string text;
    };
    // The date rows test both sides of the limit: eight entries make 7 the last index and 8 the
    // first refused. Times have four, so index 4 is refused. The currency default is the dollar
    // with two places, the same as a change of category to currency gives.
    const Case cases[] = {
        {GDW_NF_GENERAL, 0, kResultOk, "General"},
        {GDW_NF_GENERAL, 1, kErrBadArgument, ""},
        {GDW_NF_NUMBER, 0, kResultOk, "0"},
        {GDW_NF_CURRENCY, 0, kResultOk, "[$$-409]0.00"},
        {GDW_NF_DATE, 7, kResultOk, "DD/MM/YYYY;@"},
        {GDW_NF_DATE, 8, kErrBadArgument, ""},
        {GDW_NF_TIME, 0, kResultOk, "[$-409]h:mm AM/PM;@"},
        {GDW_NF_TIME, 4, kErrBadArgument, ""},
        {GDW_NF_PERCENT, 0, kResultOk, "0%"},
        {GDW_NF_SCIENTIFIC, 0, kResultOk, "0.00E+00"},
        {GDW_NF_TEXT, 0, kResultOk, "@"},
        {GDW_NF_OTHER, 0, kErrBadArgument, ""},
        {9, 0, kErrBadArgument, ""},
    };
    for (const Case& c : cases) {
        gdw_number_format* f = nullptr;
        EXPECT_EQ(c.rc, gdw_file_number_format_create_from_default(b.h, c.category, c.index, &f))
            << c.category << "/" << c.index;
        // Takes ownership before the texts are compared, so the object is released whichever way
        // the checks go. After a refusal f is still null and there is nothing to release.
        Number owned(f);
        if (c.rc == kResultOk)
            EXPECT_EQ(c.text, Text(f)) << c.category << "/" << c.index;
        else
            EXPECT_EQ(nullptr, f);
    }
    // The defaults reach past the list only as null.
    EXPECT_EQ(nullptr, get_default_number_format(nullptr, GDW_NF_NUMBER, 1));
    // With no locale given, the built-in lists alone answer, and the category without defaults
    // gives null even at index 0.
    EXPECT_EQ(nullptr, get_default_number_format(nullptr, GDW_NF_OTHER, 0));

    // A locale with two date formats of its own: the list is its two; past them the built-in
    // list still answers the direct question.
    xls_locale* locale = b.h->locale;
    // The array and the two strings are handed to the locale; the test does not free them itself.
    locale->date_formats = static_cast<uint16_t**>(std::calloc(2, sizeof(uint16_t*)));
    ASSERT_NE(nullptr, locale->date_formats);
    locale->date_formats[0] = ucs2_dup(reinterpret_cast<const uint16_t*>(u"D.M.YYYY"));
    locale->date_formats[1] = ucs2_dup(reinterpret_cast<const uint16_t*>(u"YYYY-MM-DD"));
    // This count replaces the built-in eight as the length of the date list, so both entries must
    // be filled by now.
    locale->date_format_count = 2;
    ASSERT_EQ(kResultOk, gdw_file_get_number_format_default_list_count(b.h, GDW_NF_DATE, &n));
    EXPECT_EQ(2u, n);
    gdw_number_format* f = nullptr;
    ASSERT_EQ(kResultOk, gdw_file_number_format_create_from_default(b.h, GDW_NF_DATE, 1, &f));
    Number owned(f);
    EXPECT_EQ("YYYY-MM-DD", Text(f));
    // The variable f can be reused here because owned keeps its own copy of the pointer to the
    // format made above.
    EXPECT_EQ(kErrBadArgument, gdw_file_number_format_create_from_default(b.h, GDW_NF_DATE, 2, &f));
    // The returned text belongs to the caller and is released with free. Index 5 is past the
    // locale's two formats but within the built-in eight, so this call answers where creating a
    // format from index 2 was refused.
    std::unique_ptr<uint16_t, decltype(&std::free)> past(
        get_default_number_format(locale, GDW_NF_DATE, 5), &std::free);
    EXPECT_EQ("D/M/YY;@", cmdtest::Narrow(past.get()));
}

TEST(GdwNumberFormat, CurrencyPickerRowsFromTheTableOrTheLocale) {
    GdwBook b;
    uint32_t count = 0;
    ASSERT_EQ(kResultOk, gdw_file_get_currency_default_list_count(b.h, &count));
    EXPECT_EQ(71u, count);
    uint16_t length = 0;
    EXPECT_EQ("p. Russian", Description(b.h, 70, &length));
    // "p." with the space and "Russian" makes 2 + 1 + 7 units.
    EXPECT_EQ(10, length);
    EXPECT_EQ("$ English (United States)", Description(b.h, 0));
    EXPECT_EQ("kr. Icelandic", Description(b.h, 54));
    uint16_t buffer[4];
    // Serves two calls: the refused one for row 71 must leave it at 2, because the next call takes
    // it as its capacity.
    length = 2;
    EXPECT_EQ(kErrBadArgument, gdw_file_get_currency_description(b.h, 71, buffer, &length));
    // Capacity 2: two units and a terminator; the whole length reported.
    ASSERT_EQ(kResultOk, gdw_file_get_currency_description(b.h, 70, buffer, &length));
    EXPECT_EQ("p.", cmdtest::Narrow(buffer));
    EXPECT_EQ(10, length);

    // A locale with its own two rows: its currencies and texts take rows 0 and 1.
    xls_locale* locale = b.h->locale;
    locale->currency_count = 2;
    // Each entry pairs a currency number with the text the picker shows for it.
    locale->currencies[0] = {16, ucs2_dup(reinterpret_cast<const uint16_t*>(u"Pfund"))};
    locale->currencies[1] = {6, ucs2_dup(reinterpret_cast<const uint16_t*>(u"Dollar"))};
    ASSERT_EQ(kResultOk, gdw_file_get_currency_default_list_count(b.h, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ("Pfund", Description(b.h, 0));
    // The count is now 2, yet a description past the locale's rows still comes from the built-in
    // table.
    EXPECT_EQ("EUR Basque", Description(b.h, 20));
    Number f = Make(b.h, u"0.00");
    // Needed before a row is set, since a plain number format refuses the currency calls.
    ASSERT_EQ(kResultOk, gdw_number_format_set_category(f.get(), GDW_NF_CURRENCY));
    uint32_t row = 99;
    // Row 0 stands for currency 16 here, and reading it back has to find that number in the
    // locale's list.
    ASSERT_EQ(kResultOk, gdw_number_format_set_currency(f.get(), 0));
    ASSERT_EQ(kResultOk, gdw_number_format_get_currency(f.get(), &row));
    EXPECT_EQ(0u, row);
    // Currency 6 is the locale's row 1 now, not the table's row 0.
    ASSERT_EQ(kResultOk, gdw_number_format_set_currency(f.get(), 1));
    ASSERT_EQ(kResultOk, gdw_number_format_get_currency(f.get(), &row));
    EXPECT_EQ(1u, row);
}

TEST(GdwNumberFormat, SamplesAndThePreviewOfTheActiveCell) {
    GdwBook b;
    // Has to come before the samples: with the UK locale the typed 2/1/2020 is read day first, as
    // 2 January.
    ASSERT_EQ(kResultOk, gdw_locale_set(b.h, OST_LOCALE_UK));
    // The system long date code shows the locale's long date.
    Number system = Make(b.h, u"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy");
    Number local = Make(b.h, std::u16string(reinterpret_cast<const char16_t*>(
                                 b.h->locale->format_text[XLS_LOCALE_FMT_LONG_DATE])));
    EXPECT_EQ("02 January 2020", Sample(b.h, system.get(), u"2/1/2020"));
    EXPECT_EQ(Sample(b.h, local.get(), u"2/1/2020"), Sample(b.h, system.get(), u"2/1/2020"));
    // Red negatives give their colour; text shows the sample as typed and leaves the colour.
    Number red = Make(b.h, u"0.0;[Red]-0.0");
    // Starts at 7, so a component that should be 0 has to be written.
    uint8_t colour[3] = {7, 7, 7};
    // The minus is part of the second section of the description, so it stays beside the red. A
    // format changed by the red-negative setter drops it.
    EXPECT_EQ("-2.5", Sample(b.h, red.get(), u"-2.5", colour));
    EXPECT_EQ(255, colour[0]);
    EXPECT_EQ(0, colour[1] + colour[2]);
    EXPECT_EQ("2.5", Sample(b.h, red.get(), u"2.5", colour));
    // A section without a colour writes black over the red of the sample before.
    EXPECT_EQ(0, colour[0] + colour[1] + colour[2]);
    Number text = Make(b.h, u"@");
    // Set again because the last sample left black, and an untouched 0 would look the same as a
    // written one.
    colour[0] = 7;
    EXPECT_EQ("=1+2", Sample(b.h, text.get(), u"=1+2", colour));
    EXPECT_EQ(7, colour[0]);
    // A formula typed as a sample is shown, not computed.
    EXPECT_EQ("=1+2", Sample(b.h, red.get(), u"=1+2"));

    // The preview: the active cell through the format; an empty cell is empty and black.
    const gdw_cell_reference b2{1, 1};
    // Both the typing and the preview act on the active cell and take no reference, so the
    // selection has to come first.
    ASSERT_EQ(kResultOk, gdw_select_cell(b.h, &b2));
    const std::u16string typed = u"-1234.5";
    ASSERT_EQ(kResultOk, gdw_set_cell_contents(b.h, W(typed), int32_t(typed.size()), nullptr));
    uint16_t buffer[40];
    uint16_t length = 39;
    ASSERT_EQ(kResultOk, gdw_file_generate_active_cell_number_format_preview(b.h, red.get(), buffer,
                                                                             &length, colour));
    EXPECT_EQ("-1234.5", cmdtest::Narrow(buffer));
    EXPECT_EQ(255, colour[0]);
    const gdw_cell_reference c9{2, 8};
    ASSERT_EQ(kResultOk, gdw_select_cell(b.h, &c9));
    // The call before used it for its answer, so the capacity is given again.
    length = 39;
    ASSERT_EQ(kResultOk, gdw_file_generate_active_cell_number_format_preview(b.h, red.get(), buffer,
                                                                             &length, colour));
    EXPECT_EQ(0, length);
    EXPECT_EQ(0, buffer[0]);
    // The preview of B2 left red here, so black has to be written for the empty cell too.
    EXPECT_EQ(0, colour[0] + colour[1] + colour[2]);
}

TEST(GdwNumberFormat, SnapshotsCarryTheObjectsText) {
    GdwBook b;
    const gdw_cell_reference a1{0, 0};
    ASSERT_EQ(kResultOk, gdw_select_cell(b.h, &a1));
    const std::u16string typed = u"0.25";
    ASSERT_EQ(kResultOk, gdw_set_cell_contents(b.h, W(typed), int32_t(typed.size()), nullptr));
    gdw_cell_format* snapshot = nullptr;
    ASSERT_EQ(kResultOk, gdw_get_cell_format(b.h, &snapshot));
    gdw_number_format* number = nullptr;
    ASSERT_EQ(kResultOk, gdw_cell_format_get_number_format(b.h, snapshot, &number));
    EXPECT_EQ(GDW_NF_GENERAL, Category(number));
    // The category goes first: the cell starts as General, which refuses a change of decimal
    // places.
    ASSERT_EQ(kResultOk, gdw_number_format_set_category(number, GDW_NF_PERCENT));
    ASSERT_EQ(kResultOk, gdw_number_format_set_decimal_places(number, 1));
    // The edited object goes back into the snapshot, and the snapshot is then applied to the
    // selected cell. The cell is read after both objects are released, so it cannot depend on
    // them.
    ASSERT_EQ(kResultOk, gdw_cell_format_set_number_format(snapshot, number));
    ASSERT_EQ(kResultOk, gdw_set_cell_format(b.h, snapshot));
    EXPECT_EQ(kResultOk, gdw_number_format_release(&number));
    EXPECT_EQ(nullptr, number);
    EXPECT_EQ(kResultOk, gdw_release_cell_format(&snapshot));
    uint16_t buffer[16];
    uint16_t length = 15;
    ASSERT_EQ(kResultOk, gdw_get_cell_value(b.h, buffer, &length));
    // 0.25 times 100 with one place.
    EXPECT_EQ("25.0%", cmdtest::Narrow(buffer));
    // Refusals of the object calls.
    EXPECT_EQ(kErrMissingObject, gdw_number_format_init(nullptr, nullptr, &number));
    // Both arguments are null, and the missing object is what gets reported.
    EXPECT_EQ(kErrMissingObject, gdw_number_format_get_category(nullptr, nullptr));
    EXPECT_EQ(kErrMissingObject, gdw_number_format_set_category(nullptr, 1));
    // Releasing nothing counts as success, unlike the other calls without an object.
    EXPECT_EQ(kResultOk, gdw_number_format_release(nullptr));
}

} // namespace

} // namespace test_gdw_numfmt
