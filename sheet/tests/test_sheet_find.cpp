// Finding cells by their shown text in resumable steps, and finding the formulas that refer
// into rectangles of a sheet.
#include "sheet/core/base/config.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/text/sheet-find.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace test_sheet_find {

namespace {

// Views a char16_t literal as the 16-bit units the library takes. Nothing is copied, so the
// pointer is good only as long as the string behind it; the constructor of Book passes a local
// name this way, for the length of one call.
const uint16_t* U(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

// Owns one configuration, one pool and one workbook for the length of a test. Its sheets are
// reached by a zero-based index, while formulas name them S1, S2 and so on, so index 0 is S1.
// Copying is deleted because the destructor releases what the raw pointers hold.
struct Book {
    gdw_file_configuration* config = nullptr;
    xls_pool pool{};
    xls_file* wb = nullptr;
    std::vector<xls_sheet_t*> sheets;

    explicit Book(int count) {
        EXPECT_EQ(gdw_config_get_new_configuration(&config), 0u);
        // Set before the configuration becomes active and before the workbook is created, so the
        // workbook never starts with another paging setting.
        config->cell_paging = 0;
        gdw_config_set_active_configuration(config);
        (void)gdw_os_get_mem(&pool.mem); // always succeeds
        EXPECT_EQ(xls_wb_create(&pool, &wb), 0u);
        EXPECT_EQ(xls_wb_add_default_xfs(wb), 0u);
        for (int i = 0; i < count; ++i) {
            // The name takes a single character counted up from '1', so it is a digit for at most
            // nine sheets.
            std::u16string name = u"S" + std::u16string(1, char16_t(u'1' + i));
            xls_sheet_t* sheet = nullptr;
            EXPECT_EQ(xls_wb_add_sheet(wb, U(name.c_str()), &sheet), 0u);
            sheets.push_back(sheet);
        }
    }
    ~Book() {
        // The workbook goes first, while the configuration it was created under is still there.
        xls_close(wb);
        gdw_config_release_configuration(&config);
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    void Store(int s, uint32_t col, uint32_t row, xls_value_t* v, uint16_t xf = kXlsDefaultXf) {
        ASSERT_EQ(xls_sheet_store_cell(sheets[s], col, row, xf, v), 0u);
    }
    void Number(int s, uint32_t col, uint32_t row, double n, uint16_t xf = kXlsDefaultXf) {
        xls_value_t v;
        xls_value_double(&v, n);
        Store(s, col, row, &v, xf);
    }
    void Text(int s, uint32_t col, uint32_t row, const char16_t* text) {
        xls_value_t v;
        size_t n = ucs2_len(U(text));
        // Room for the text and its closing zero at two bytes a unit: "abc" takes 8 bytes. The
        // value carries this heap copy into the cell, and nothing here frees it.
        auto* copy = static_cast<uint16_t*>(std::malloc((n + 1) * 2));
        std::copy(U(text), U(text) + n + 1, copy);
        xls_value_string(&v, copy);
        Store(s, col, row, &v);
    }
    void Formula(int s, uint32_t col, uint32_t row, const char16_t* text) {
        xls_packed_expr_t packed{};
        xls_parser_error_t error{};
        // The text is parsed for the cell it will sit in, so relative references count from there
        // and a name without a sheet means sheets[s]. The call's result and the error record are
        // checked separately, as both must be clear before the nodes are used.
        ASSERT_EQ(0u, xls_parser(U(text), nullptr, sheets[s], int32_t(col), int32_t(row), &error,
                                 &packed));
        ASSERT_EQ(0u, error.code);
        xls_value_t v;
        // The null in place of a result leaves the formula without a cached value, which decides
        // what a search can see of it.
        xls_create_expr_value(&v, &packed, nullptr);
        Store(s, col, row, &v);
    }
    // Adds the number format first and then a cell format that names it by the same id, 164. The
    // index returned is what Number takes, and with it 0.05 is shown as 5%.
    uint16_t PercentXf() {
        EXPECT_EQ(xls_wb_add_number_format(wb, 164, U(u"0%")), 0u);
        biff_xf percent{};
        percent.format = 164;
        percent.used = XLS_XF_USED_FORMAT;
        percent.type_prot = XLS_XF_LOCKED;
        uint16_t index = 0;
        EXPECT_EQ(xls_wb_add_xf(wb, &percent, &index), 0u);
        return index;
    }
};

// What one search gave: its result code, the matches as text, and where and why it stopped.
struct Found {
    ResultCode rc = 0;
    std::vector<std::string> cells;
    xls_apos_sheet stop{};
    gdw_cache_search_stop_t reason{};
};

// Takes the parameters by value, so a test can run the same set again after changing one field.
// The matches are turned into strings before the array that holds them is freed.
Found Find(Book& b, const char16_t* text, gdw_find_replace_params_t p) {
    Found f;
    xls_array matches{};
    f.rc = gdw_find_with_flags(b.wb, nullptr, U(text), &p, &f.stop, &f.reason, &matches);
    for (uint32_t i = 0; i < matches.count; ++i) {
        auto* at = static_cast<xls_apos_sheet*>(xls_array_access(&matches, i));
        // Written as sheet:row,column, all from zero, with the row first, unlike the column-first
        // arguments of the Book helpers. "0:2,1" is B3 on the first sheet.
        f.cells.push_back(std::to_string(xls_sheet_index(at->sheet)) + ":" +
                          std::to_string(at->pos.row) + "," + std::to_string(at->pos.col));
    }
    xls_array_free(&matches);
    return f;
}

// A search from A1 of one sheet to the far corner of another. The start cell and both limits stay
// zero from the initializer, and a limit of zero sets no bound.
gdw_find_replace_params_t Span(Book& b, int from, int to, uint8_t flags = 0) {
    gdw_find_replace_params_t p{};
    p.first_sheet = b.sheets[from];
    p.last_sheet = b.sheets[to];
    p.end_row = 0xFFFF;
    p.end_col = 0xFF;
    p.flags = flags;
    return p;
}

} // namespace

TEST(SheetFind, MatchesTheShownTextNotTheStoredValue) {
    Book b(2);
    uint16_t pct = b.PercentXf();
    b.Number(0, 0, 0, 5);
    b.Number(0, 1, 0, 15);
    b.Number(0, 2, 0, 0.5);
    b.Number(0, 3, 0, 0.05, pct); // shows 5%
    b.Number(0, 4, 0, 7);
    xls_value_t v;
    xls_value_bool(&v, 1);
    b.Store(0, 0, 1, &v);
    xls_value_error(&v, BIFF_ERR_NUM);
    b.Store(0, 1, 1, &v);
    b.Text(1, 0, 0, u"Five 5");
    b.Text(1, 0, 3, u"abc");
    // Has no cached result, so although 2+3 makes 5, the searches for "5" below must not list
    // 1:3,2.
    b.Formula(1, 2, 3, u"2+3");

    // Matches are expected in sheet order and from left to right in a row. A plain "5" is found
    // inside 15, 0.5, 5% and "Five 5", while the whole-cell flag leaves just the cell showing
    // exactly 5. The percent cell is found by "5%" and not by its stored 0.05. Letter case counts
    // only under its own flag, so "ABC" finds "abc" even when the whole cell must match.
    struct Case {
        const char16_t* text;
        uint8_t flags;
        std::vector<std::string> want;
    } cases[] = {
        {u"5", 0, {"0:0,0", "0:0,1", "0:0,2", "0:0,3", "1:0,0"}},
        {u"5", GDW_FIND_WHOLE_CELL, {"0:0,0"}},
        {u"5%", GDW_FIND_WHOLE_CELL, {"0:0,3"}},
        {u"0.05", 0, {}},
        {u"TRUE", 0, {}},
        {u"#NUM!", 0, {}},
        {u"five", 0, {"1:0,0"}},
        {u"five", GDW_FIND_MATCH_CASE, {}},
        {u"ABC", GDW_FIND_WHOLE_CELL, {"1:3,0"}},
    };
    for (const auto& c : cases) {
        Found f = Find(b, c.text, Span(b, 0, 1, c.flags));
        EXPECT_EQ(0u, f.rc);
        EXPECT_EQ(c.want, f.cells) << std::string(c.text, c.text + ucs2_len(U(c.text)));
        // With no limit set, each search runs to its end, also when it has found something.
        EXPECT_EQ(GDW_SEARCH_END, f.reason);
    }
    // A formula is found by its result's text (cached result not computed here: empty).
}

TEST(SheetFind, StopsAtTheWantedMatchOrTheCellLimitAndResumes) {
    Book b(1);
    for (uint32_t col = 0; col < 6; ++col)
        b.Number(0, col, 2, col % 2 ? 1 : 2); // 2 1 2 1 2 1 on row 3

    gdw_find_replace_params_t p = Span(b, 0, 0);
    // Columns 1, 3 and 5 hold the 1s. The search halts at the first of them and reports that
    // match's own position, so a caller goes on from the column after it, here 2.
    p.match_limit = 1;
    Found f = Find(b, u"1", p);
    EXPECT_EQ(std::vector<std::string>{"0:2,1"}, f.cells);
    EXPECT_EQ(GDW_SEARCH_MATCHES, f.reason);
    EXPECT_EQ(1, f.stop.pos.col);

    // Resume after the match with a limit of two examined cells.
    p.match_limit = 0;
    // Examines columns 2 and 3, and the second of these matches. Cell and match coincide, the
    // match is still reported, and the reason given is the cell limit.
    p.cell_limit = 2;
    p.start_row = 2;
    p.start_col = 2;
    f = Find(b, u"1", p);
    EXPECT_EQ(std::vector<std::string>{"0:2,3"}, f.cells);
    EXPECT_EQ(GDW_SEARCH_CELL_LIMIT, f.reason);
    EXPECT_EQ(3, f.stop.pos.col);

    // The end cell is excluded; a span that starts where it ends examines nothing.
    p.cell_limit = 0;
    // F3 also holds a 1, but as the end cell it is not looked at. From column 2 the search sees 2,
    // 1, 2 and finds just the one at column 3.
    p.end_row = 2;
    p.end_col = 5;
    f = Find(b, u"1", p);
    EXPECT_EQ(std::vector<std::string>{"0:2,3"}, f.cells);
    EXPECT_EQ(GDW_SEARCH_END, f.reason);
    p.start_col = 5;
    f = Find(b, u"1", p);
    EXPECT_TRUE(f.cells.empty());
    EXPECT_EQ(GDW_SEARCH_END, f.reason);

    // Starts from a fresh span, since limits and bounds were changed above, so that the missing
    // first sheet is the one thing wrong.
    p = Span(b, 0, 0);
    p.first_sheet = nullptr;
    EXPECT_EQ(kErrBadArgument, Find(b, u"1", p).rc);
}

TEST(SheetFind, SubstringAnswersTheFirstEqualPosition) {
    bool found = false;
    // The number before the flag is the length of the text sought. In "abcabc" the pair "ca"
    // starts at index 2.
    EXPECT_EQ(2u, gdw_find_substring(U(u"abcabc"), U(u"ca"), 2, &found, ucs2_ncmp));
    EXPECT_TRUE(found);
    // A miss answers the length of the searched text, 6 here, which is no valid index; the flag
    // tells the two outcomes apart.
    EXPECT_EQ(6u, gdw_find_substring(U(u"abcabc"), U(u"cd"), 2, &found, ucs2_ncmp));
    EXPECT_FALSE(found);
    // The text sought is longer than the text searched, which is a plain miss answering the length
    // 2.
    EXPECT_EQ(2u, gdw_find_substring(U(u"ab"), U(u"abc"), 3, &found, ucs2_ncmp));
    EXPECT_FALSE(found);
}

TEST(SheetFind, ReferencesWhollyInsideARectangleAreHits) {
    Book b(2);
    b.Formula(0, 5, 0, u"SUM(A1:B2)");       // F1: inside the first rectangle
    b.Formula(0, 5, 1, u"SUM(A1:C2)");       // F2: half inside
    b.Formula(0, 5, 2, u"B2*2+$K$10");       // F3: K10 inside the second
    b.Formula(0, 0, 0, u"B1");               // A1: itself inside the first rectangle
    b.Formula(1, 0, 5, u"S1!A2");            // other sheet naming S1
    b.Formula(1, 0, 6, u"A2");               // other sheet, its own A2
    b.Formula(1, 0, 7, u"SUM(S1:S2!A1:B2)"); // a span of sheets is not a reference to S1 alone
    b.Formula(1, 1, 1, u"S1!A2");            // its position lies in a rectangle, on whatever sheet
    xls_simple_array hits{};
    // Rectangles are given as first row, first column, last row, last column, so these are A1:B2
    // and the single cell K10.
    ASSERT_EQ(0u, gdw_find_references(b.wb, &hits, b.sheets[0], cell_rect_t{0, 0, 1, 1},
                                      cell_rect_t{9, 10, 9, 10}));
    std::vector<std::string> got;
    auto* at = static_cast<xls_apos_sheet*>(hits.data);
    for (uint32_t i = 0; i < hits.count; ++i)
        got.push_back(std::to_string(xls_sheet_index(at[i].sheet)) + ":" +
                      std::to_string(at[i].pos.row) + "," + std::to_string(at[i].pos.col));
    // The hits come in a plain heap block that the caller has to free.
    std::free(hits.data);
    // F3 refers into both rectangles yet is listed once. F2 is left out because its range reaches
    // column C, and A1 and the second sheet's B2 because they sit at positions inside the first
    // rectangle.
    EXPECT_EQ((std::vector<std::string>{"0:0,5", "0:2,5", "1:5,0"}), got);
}

} // namespace test_sheet_find
