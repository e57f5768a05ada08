// Reference text: reading, printing, sheet-name checks and rectangles; the workbook accessors
// that resolve sheet prefixes.
#include "formula-fixture.h"
#include "sheet/core/workbook/xls-reference.h"

#include <gtest/gtest.h>

namespace test_reference {

using namespace formulatest;

namespace {

// One text with what the parser must report for it. The kind and the consumed count are compared
// for refused texts too, while the corners count only when isRef is true, so refused rows leave
// them as {}.
struct RefCase {
    std::u16string text;
    bool isRef;
    // Units read from the start of the text, not its length: "b$2+1" gives 3 because reading stops
    // at the plus sign. A refused text can still consume its prefix, as "Sheet1!#REF!" does with
    // 7.
    int32_t consumed;
    // In the cases below 0 goes with no sheet prefix, 1 with a "#REF!" prefix, 2 with one sheet
    // and 3 with a span of sheets. "#REF!:B2" has kind 0, since its "#REF!" is a deleted corner
    // and not a prefix.
    uint32_t kind;
    // First and last corner as "row,col,flags"; sheet indices (-1: kept name or none).
    int first[3];
    int last[3];
    // An index of -1 here or in sheet2 skips that sheet's checks, so such a row says nothing about
    // what the parser left there.
    int sheet1;
    int sheet2;
};

// A flag marks a relative part, so a part written with "$" has none: "$B$2" is 0 and "b$2" is C
// alone. Whole rows carry at most R and whole columns at most C, as the side that the text leaves
// out counts as absolute.
constexpr int R = XLS_REFCELL_ROW_REL, C = XLS_REFCELL_COL_REL, D = XLS_REFCELL_DELETED;

TEST(Reference, ReadsTheTextForms) {
    // The order of this list fixes the expected indices: Jan is 3, Feb 4 and Mar 5. Moving or
    // inserting a sheet means changing the sheet numbers in the cases.
    Book book({u"Sheet1", u"My Sheet", u"It's", u"Jan", u"Feb", u"Mar"});
    // Rows and columns count from 0, so IV65536 is {65535, 255}, the last cell; IW1 and A65537 lie
    // one past it and are refused. "3:5" fills in columns 0 to 255 and "A:C" rows 0 to 65535, but
    // after a deleted corner a lone column gets row 0, as in "#REF!:C". "Mar:Jan" comes back as 3
    // and 5, so a span of sheets is put in workbook order.
    const RefCase cases[] = {
        {u"A1", true, 2, 0, {0, 0, R | C}, {0, 0, R | C}, -1, -1},
        {u"$B$2", true, 4, 0, {1, 1, 0}, {1, 1, 0}, -1, -1},
        {u"b$2+1", true, 3, 0, {1, 1, C}, {1, 1, C}, -1, -1},
        {u"IV65536", true, 7, 0, {65535, 255, R | C}, {65535, 255, R | C}, -1, -1},
        {u"A1:$C$5", true, 7, 0, {0, 0, R | C}, {4, 2, 0}, -1, -1},
        {u"3:5", true, 3, 0, {2, 0, R}, {4, 255, R}, -1, -1},
        {u"$3:5", true, 4, 0, {2, 0, 0}, {4, 255, R}, -1, -1},
        {u"A:C", true, 3, 0, {0, 0, C}, {65535, 2, C}, -1, -1},
        {u"$a:c)", true, 4, 0, {0, 0, 0}, {65535, 2, C}, -1, -1},
        {u"Sheet1!A1:B2", true, 12, 2, {0, 0, R | C}, {1, 1, R | C}, 0, -1},
        {u"sheet1!A1", true, 9, 2, {0, 0, R | C}, {0, 0, R | C}, 0, -1},
        {u"'My Sheet'!C3", true, 13, 2, {2, 2, R | C}, {2, 2, R | C}, 1, -1},
        {u"'It''s'!A1", true, 10, 2, {0, 0, R | C}, {0, 0, R | C}, 2, -1},
        {u"Jan:Mar!A1", true, 10, 3, {0, 0, R | C}, {0, 0, R | C}, 3, 5},
        {u"Mar:Jan!A1", true, 10, 3, {0, 0, R | C}, {0, 0, R | C}, 3, 5},
        {u"'Jan:Mar'!A1", true, 12, 3, {0, 0, R | C}, {0, 0, R | C}, 3, 5},
        {u"'Jan':'Mar'!A1", true, 14, 3, {0, 0, R | C}, {0, 0, R | C}, 3, 5},
        {u"'Jan':Mar!A1", true, 12, 3, {0, 0, R | C}, {0, 0, R | C}, 3, 5},
        {u"#REF!A1", true, 7, 1, {0, 0, R | C}, {0, 0, R | C}, -1, -1},
        {u"#ref!:B2", true, 8, 0, {0, 0, D}, {1, 1, R | C}, -1, -1},
        {u"#REF!:#REF!", true, 11, 0, {0, 0, D}, {0, 0, D}, -1, -1},
        {u"#REF!:C", true, 7, 0, {0, 0, D}, {0, 2, C}, -1, -1},
        {u"A1:#REF!", true, 8, 0, {0, 0, R | C}, {0, 0, D}, -1, -1},
        // No references.
        {u"IW1", false, 0, 0, {}, {}, -1, -1},
        {u"A65537", false, 0, 0, {}, {}, -1, -1},
        {u"A0", false, 0, 0, {}, {}, -1, -1},
        {u"A1B", false, 0, 0, {}, {}, -1, -1},
        {u"A1.5", false, 0, 0, {}, {}, -1, -1},
        {u"AB12X", false, 0, 0, {}, {}, -1, -1},
        {u"A1_", false, 0, 0, {}, {}, -1, -1},
        {u"3", false, 0, 0, {}, {}, -1, -1},
        {u"0:3", false, 0, 0, {}, {}, -1, -1},
        {u"A", false, 0, 0, {}, {}, -1, -1},
        {u"A1:", false, 0, 0, {}, {}, -1, -1},
        {u"A1:B", false, 0, 0, {}, {}, -1, -1},
        {u"A:C5", false, 0, 0, {}, {}, -1, -1},
        {u"SUM(A1)", false, 0, 0, {}, {}, -1, -1},
        {u"#REF!", false, 5, 1, {}, {}, -1, -1},
        {u"Sheet1!#REF!", false, 7, 2, {}, {}, 0, -1},
        {u"Sheet1!", false, 7, 2, {}, {}, 0, -1},
        {u"'Sheet1'''!A1", false, 0, 0, {}, {}, -1, -1},
        {u"''!A1", false, 0, 0, {}, {}, -1, -1},
        {u"", false, 0, 0, {}, {}, -1, -1},
    };
    for (const RefCase& c : cases) {
        SCOPED_TRACE(N(c.text));
        xls_reference ref;
        // Seeded with -1, and isRef below with true, so that a refused text passes only if the
        // parser really writes 0 (or the prefix length) and false.
        int32_t consumed = -1;
        bool isRef = true;
        auto text = U(c.text);
        ASSERT_EQ(kResultOk,
                  xls_parse_reference(book.wb, text.data(), -1, &consumed, &isRef, &ref));
        EXPECT_EQ(c.isRef, isRef);
        EXPECT_EQ(c.consumed, consumed);
        EXPECT_EQ(c.kind, ref.kind);
        if (c.isRef) {
            EXPECT_EQ(c.first[0], ref.first.row);
            EXPECT_EQ(c.first[1], ref.first.col);
            EXPECT_EQ(c.first[2], ref.first.flags);
            EXPECT_EQ(c.last[0], ref.last.row);
            EXPECT_EQ(c.last[1], ref.last.col);
            EXPECT_EQ(c.last[2], ref.last.flags);
        }
        // A resolved sheet is told by its index with a name length of 0; a length above 0 means
        // that the name itself was kept.
        if (c.sheet1 >= 0) {
            EXPECT_EQ(0, ref.first_sheet.name_length);
            EXPECT_EQ(c.sheet1, ref.first_sheet.index);
        }
        if (c.sheet2 >= 0) {
            EXPECT_EQ(0, ref.last_sheet.name_length);
            EXPECT_EQ(c.sheet2, ref.last_sheet.index);
        }
        // Runs for refused texts as well, because a failed parse may already have filled in the
        // sheet part: "Sheet1!" ends with kind 2 and index 0.
        xls_free_reference(&ref);
    }
}

// An unknown sheet does not make the text invalid: the reference is accepted and carries the name
// instead of an index. The name is kept without its outer quotes, with doubled quotes made single,
// and cut to 31 units, so the 33 digits of the last case lose their final two.
TEST(Reference, KeepsNamesItCannotResolve) {
    Book book({u"Sheet1"});
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"Other!A1", u"Other"},
        {u"'O''Brien'!A1", u"O'Brien"},
        {u"'123456789012345678901234567890123'!A1", u"1234567890123456789012345678901"},
    };
    for (const auto& [text, kept] : cases) {
        SCOPED_TRACE(N(text));
        xls_reference ref;
        int32_t consumed = 0;
        bool isRef = false;
        ASSERT_EQ(kResultOk,
                  xls_parse_reference(book.wb, U(text).data(), -1, &consumed, &isRef, &ref));
        EXPECT_TRUE(isRef);
        // Counts units of the source text, not of the kept name: 'O''Brien'!A1 consumes 13
        // although the name has 7.
        EXPECT_EQ(int32_t(text.size()), consumed);
        ASSERT_EQ(int32_t(kept.size()), ref.first_sheet.name_length);
        EXPECT_EQ(kept, S(ref.first_sheet.name));
        xls_free_reference(&ref);
    }
    // Without a workbook every name is kept.
    xls_reference ref;
    int32_t consumed = 0;
    bool isRef = false;
    ASSERT_EQ(kResultOk,
              xls_parse_reference(nullptr, U(u"Sheet1!B2").data(), -1, &consumed, &isRef, &ref));
    EXPECT_TRUE(isRef);
    EXPECT_EQ(u"Sheet1", S(ref.first_sheet.name));
    xls_free_reference(&ref);
}

// With a length of 2, "A12" reads as A1 (row 0) and not as A12 (row 11); the digit past the limit
// must neither be read nor make the text invalid. The other tests pass -1 to read up to the
// terminator.
TEST(Reference, ReadsNoFurtherThanTheGivenLength) {
    xls_reference ref;
    int32_t consumed = 0;
    bool isRef = false;
    auto text = U(u"A12");
    ASSERT_EQ(kResultOk, xls_parse_reference(nullptr, text.data(), 2, &consumed, &isRef, &ref));
    EXPECT_TRUE(isRef);
    EXPECT_EQ(2, consumed);
    EXPECT_EQ(0, ref.first.row);
}

TEST(Reference, PrintsCellsAndRanges) {
    struct Case {
        xls_urange range;
        std::u16string text;
    };
    // Corners are {row, column} from 0. Full width is recognised in either column order, so {2,
    // 255} to {4, 0} still prints "3:5". The whole sheet is both full width and full height, and
    // the row form wins: "1:65536".
    const Case cases[] = {
        {{{0, 0}, {0, 0}}, u"A1"},
        {{{0, 26}, {0, 26}}, u"AA1"},
        {{{65535, 255}, {65535, 255}}, u"IV65536"},
        {{{0, 0}, {4, 1}}, u"A1:B5"},
        {{{2, 0}, {4, 255}}, u"3:5"},
        {{{2, 255}, {4, 0}}, u"3:5"},
        {{{0, 0}, {65535, 2}}, u"A:C"},
        {{{0, 0}, {65535, 255}}, u"1:65536"},
    };
    for (const Case& c : cases) {
        uint16_t buffer[32];
        uint32_t n = xls_printf_range(buffer, &c.range);
        EXPECT_EQ(c.text, S(buffer));
        // The returned count leaves out the terminator, which the buffer must have room for as
        // well.
        EXPECT_EQ(c.text.size(), n);
    }
    uint16_t buffer[16];
    // Column 51 is 1 * 26 + 25, which gives the letters A and Z; row 9 prints as 10.
    xls_apos pos{9, 51};
    EXPECT_EQ(4u, xls_printf_apos(buffer, &pos));
    EXPECT_EQ(u"AZ10", S(buffer));
}

TEST(Reference, ChecksSheetNames) {
    // The limit is 31 units: the name of 31 digits passes and the one of 32 does not. An
    // apostrophe is fine inside a name ("It's") but not at its end ("Q1'").
    const std::pair<std::u16string, ResultCode> cases[] = {
        {u"Q1 2010", kResultOk},
        {u"It's", kResultOk},
        {u"1234567890123456789012345678901", kResultOk},
        {u"12345678901234567890123456789012", kErrSheetNameTooLong},
        {u"", kErrSheetNameEmpty},
        {u"'Q1, Q1'", kErrSheetNameBadChar},
        {u"Q1'", kErrSheetNameBadChar},
        {u"a/b", kErrSheetNameBadChar},
        {u"a\\b", kErrSheetNameBadChar},
        {u"a:b", kErrSheetNameBadChar},
        {u"a*", kErrSheetNameBadChar},
        {u"?", kErrSheetNameBadChar},
        {u"[a]", kErrSheetNameBadChar},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(N(name));
        EXPECT_EQ(code, xls_check_sheet_name(U(name).data(), -1));
    }
    // A null name gets the same code as an empty one, not a failure of its own.
    EXPECT_EQ(kErrSheetNameEmpty, xls_check_sheet_name(nullptr, -1));
    // Only the first two units are checked, so the slash behind them does not count.
    EXPECT_EQ(kResultOk, xls_check_sheet_name(U(u"ab/").data(), 2));
}

TEST(Reference, WholeRowsColumnsAndIntersections) {
    // The fields run first row, first column, last row, last column. Both the row and the column
    // rectangle have their ends swapped (255 to 0, 65535 to 0), so the checks must not rely on
    // first being below last.
    cell_rect_t row{4, 255, 6, 0}, col{65535, 3, 0, 3}, cell{0, 0, 0, 0};
    EXPECT_TRUE(xls_selection_is_entire_row(&row));
    EXPECT_FALSE(xls_selection_is_entire_column(&row));
    EXPECT_TRUE(xls_selection_is_entire_column(&col));
    EXPECT_FALSE(xls_selection_is_entire_row(&col));
    EXPECT_FALSE(xls_selection_is_entire_row(&cell));

    // The overlap takes the larger of the firsts and the smaller of the lasts: rows 5 to 9 and
    // columns 2 to 4.
    cell_rect_t a{0, 0, 9, 4}, b{5, 2, 20, 8}, out{};
    range_intersection(&out, &a, &b);
    EXPECT_EQ(5, out.first_row);
    EXPECT_EQ(2, out.first_col);
    EXPECT_EQ(9, out.last_row);
    EXPECT_EQ(4, out.last_col);
    cell_rect_t far{30, 30, 40, 40};
    range_intersection(&out, &a, &far);
    // Rectangles that do not meet give an inverted result rather than an error, so a caller has to
    // compare first with last before using it.
    EXPECT_GT(out.first_row, out.last_row);
}

TEST(WorkbookSheets, FindsSheetsAndNamesIgnoringCase) {
    Book book({u"Sheet1", u"Data"}, {u"Print_Area", u"Rate"});
    EXPECT_EQ(2u, xls_sheet_count(book.wb));
    EXPECT_EQ(0u, xls_sheet_count(nullptr));
    EXPECT_EQ(1, xls_sheet_index(book.wb, U(u"DATA").data(), -1));
    // The length of 4 cuts "datax" to "data", which matches; the next line shows that a mere
    // beginning of a sheet's name does not.
    EXPECT_EQ(1, xls_sheet_index(book.wb, U(u"datax").data(), 4));
    EXPECT_EQ(-1, xls_sheet_index(book.wb, U(u"Dat").data(), -1));
    EXPECT_EQ(book.sheet(1), xls_find_sheet_by_name(book.wb, U(u"data").data(), -1));
    // Index 2 equals the sheet count, so it is the first one out of range.
    EXPECT_EQ(nullptr, xls_sheet_handle(book.wb, 2));
    EXPECT_EQ(nullptr, xls_sheet_handle(book.wb, -1));
    EXPECT_EQ(1, xls_sheet_index(book.sheet(1)));
    EXPECT_EQ(u"Data", S(xls_sheet_name(book.wb, 1)));
    uint32_t index = 0;
    xls_name_entry* name = xls_named_get_by_name(book.wb, U(u"print_area").data(), &index);
    ASSERT_NE(nullptr, name);
    // Defined names are numbered from 1, unlike sheets, which leaves 0 free to mean not found.
    EXPECT_EQ(1u, index);
    EXPECT_NE(nullptr, xls_named_get_by_name(book.wb, U(u"RATE").data(), &index));
    EXPECT_EQ(2u, index);
    EXPECT_EQ(nullptr, xls_named_get_by_name(book.wb, U(u"Rat").data(), &index));
    // The index held 2 from the look-up before, so this shows that a miss resets it.
    EXPECT_EQ(0u, index);
}

// Names are hashed at the first look-up and the index grows as names arrive: each text answers
// its first parsed entry, without regard to case (beyond ASCII too); raw entries never answer.
TEST(WorkbookSheets, NameLookupAnswersTheFirstParsedEntryAsNamesArrive) {
    // These take numbers 1 to 3. "RATE" is number 3 but equals "Rate" without regard to case, so a
    // look-up must answer 1.
    Book book({u"Sheet1"}, {u"Rate", u"\u00dcmlaut", u"RATE"});
    xls_name_entry raw{};
    // A raw entry still takes a number, which is why "Later" becomes 5 below.
    raw.kind = XLS_NAME_RAW;
    ASSERT_EQ(kResultOk, xls_wb_add_name(book.wb, &raw)); // 4: no text
    const auto number = [&book](const std::u16string& text) {
        // Starts at 99, a number no entry here has, so that a look-up which leaves the index
        // unwritten is noticed. An entry and a nonzero index must come together, and the index
        // must lead back to the same entry.
        uint32_t index = 99;
        xls_name_entry* entry = xls_named_get_by_name(book.wb, U(text).data(), &index);
        EXPECT_EQ(entry != nullptr, index != 0) << N(text);
        if (entry) {
            EXPECT_EQ(entry, xls_named_get_by_index(book.wb, index)) << N(text);
        }
        return index;
    };
    EXPECT_EQ(1u, number(u"rate"));
    EXPECT_EQ(2u, number(u"\u00fcmLAUT"));
    // Asked for before it exists: the miss must not be remembered, as the same text has to answer
    // 5 once it is added.
    EXPECT_EQ(0u, number(u"Later"));
    book.AddName(u"Later");       // 5, after the index was made
    book.AddName(u"\u00fcmlaut"); // 6: the first one still answers
    struct Case {
        const char16_t* text;
        uint32_t number;
    } cases[] = {
        {u"RATE", 1},  {u"Rate ", 0}, {u"Rat", 0},    {u"\u00dcMLAUT", 2},
        {u"later", 5}, {u"LATER", 5}, {u"Laterx", 0}, {u"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.number, number(c.text)) << N(c.text);
}

TEST(WorkbookSheets, ExternSheetTable) {
    Book book({u"A", u"B", u"C"});
    xls_sheet_t* a = book.sheet(0);
    xls_sheet_t* c = book.sheet(2);
    // The first registration makes the own SUPBOOK; a second of the same pair adds nothing.
    ASSERT_EQ(kResultOk, xls_externsheet_addref(book.wb, a, c));
    ASSERT_EQ(kResultOk, xls_externsheet_addref(book.wb, a, c));
    // The deleted marker is registered like a sheet and gets an entry of its own, number 1, which
    // is read back below.
    ASSERT_EQ(kResultOk, xls_externsheet_addref(book.wb, XLS_SHEET_DELETED, XLS_SHEET_DELETED));
    EXPECT_EQ(2u, book.wb->externsheet_info.count);
    EXPECT_TRUE(book.wb->externsheets_changed);
    uint16_t index = 99;
    ASSERT_EQ(kResultOk, xls_externsheet_refindex(book.wb, a, c, &index));
    EXPECT_EQ(0, index);
    // The order of the pair matters: the span from a to c does not answer for c to a. Looking up
    // an index does not add the missing pair either.
    EXPECT_EQ(kErrFailed, xls_externsheet_refindex(book.wb, c, a, &index));
    xls_sheet_t *first = nullptr, *last = nullptr;
    ASSERT_EQ(kResultOk, xls_externsheet_readref(book.wb, 1, &first, &last));
    EXPECT_EQ(XLS_SHEET_DELETED, first);
    EXPECT_EQ(XLS_SHEET_DELETED, last);
    // The table holds entries 0 and 1, so 2 is the first index past its end.
    EXPECT_EQ(kErrFailed, xls_externsheet_readref(book.wb, 2, &first, &last));

    // Entries of another workbook are refused, and a table holding only those gains nothing.
    Book other({u"A"});
    xls_externsheet_entry foreign{};
    foreign.supbook = 0;
    // The workbook now counts one SUPBOOK without being marked as having its own, so the entry's
    // supbook 0 belongs to another workbook.
    other.wb->supbook_count = 1;
    ASSERT_EQ(kResultOk, xls_externsheet_append(other.wb, &foreign));
    EXPECT_EQ(kErrXlsOtherWorkbook, xls_externsheet_readref(other.wb, 0, &first, &last));
    // Success here does not mean that the pair was registered: the count stays 1, and looking the
    // pair up fails.
    ASSERT_EQ(kResultOk, xls_externsheet_addref(other.wb, other.sheet(0), other.sheet(0)));
    EXPECT_EQ(1u, other.wb->externsheet_info.count);
    EXPECT_EQ(kErrFailed,
              xls_externsheet_refindex(other.wb, other.sheet(0), other.sheet(0), &index));
}

TEST(WorkbookSheets, OwnSupbookComesAfterTheOthers) {
    // Two SUPBOOK records of other workbooks and no EXTERNSHEET entry yet: ours is the third.
    Book book({u"A"});
    book.wb->supbook_count = 2;
    ASSERT_EQ(kResultOk, xls_externsheet_addref(book.wb, book.sheet(0), book.sheet(0)));
    ASSERT_EQ(1u, book.wb->externsheet_info.count);
    // SUPBOOK numbers start at 0, so the two that were there are 0 and 1 and the own one is 2.
    EXPECT_EQ(2, book.wb->externsheets[0].supbook);
    EXPECT_TRUE(book.wb->has_own_supbook);
    xls_sheet_t *first = nullptr, *last = nullptr;
    ASSERT_EQ(kResultOk, xls_externsheet_readref(book.wb, 0, &first, &last));
    EXPECT_EQ(book.sheet(0), first);
    // A package workbook is left alone.
    xls_file package{};
    package.form = XLS_FORM_PACKAGE;
    // Null sheets do no harm here because the package form returns success without adding an
    // entry.
    EXPECT_EQ(kResultOk, xls_externsheet_addref(&package, nullptr, nullptr));
    EXPECT_EQ(0u, package.externsheet_info.count);
}

TEST(WorkbookSheets, DateSystem) {
    Book book({u"A"});
    EXPECT_FALSE(xls_1904_dates(book.wb));
    book.wb->dates_1904 = 1;
    EXPECT_TRUE(xls_1904_dates(book.wb));
    // Without a workbook the answer is the default, false, so callers need no null check of their
    // own.
    EXPECT_FALSE(xls_1904_dates(nullptr));
}

} // namespace

} // namespace test_reference
