// Chart substreams of binary workbooks read into the chart model: small workbooks whose one
// worksheet embeds a chart made of the records each case needs.
#include "counting-mem.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/engine/chart-forms.h"
#include "sheet/formats/xls-chart-read.h"
#include "xls-book-fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_xls_chart_read {

namespace xlschartread {

using xlsbook::Bytes;
using xlsbook::Cat;
using xlsbook::Rec;
using xlsbook::U16;
using xlsbook::U32;

// ---- Chart records ----

Bytes Rgb(uint8_t r, uint8_t g, uint8_t b) {
    // A colour takes four bytes in these records, with the last one left at 0, so the field after
    // it starts at offset 4.
    return Bytes{r, g, b, 0};
}
// Opens the block that belongs to the record just before it. The builders below pair it with
// End(), and a case that writes the two by hand has to keep them balanced itself.
Bytes Begin() {
    return Rec(0x1033, {});
}
Bytes End() {
    return Rec(0x1034, {});
}
Bytes ChartRec() {
    return Rec(0x1002, Bytes(16, 0));
}
// The two 3s, at byte offsets 4 and 6, are the category and value counts. They stay 3 whatever
// links or cached cells a case adds, so a case may supply fewer points than the record announces.
Bytes SeriesRec() {
    return Rec(0x1003, Cat({U16(1), U16(1), U16(3), U16(3), U16(1), U16(0)}));
}
// Type 0 is the category axis, 1 the value axis and 2 the series axis. The reader's axis ids use
// the same numbers.
Bytes Axis(uint16_t type) {
    return Rec(0x101D, Cat({U16(type), Bytes(16, 0)}));
}
// Overlap is signed but stored as 16 raw bits, hence the cast: -20 goes out as 0xFFEC and has to
// come back as -20 in ChartGroupRecords.
Bytes Bar(int16_t overlap, uint16_t gap, uint16_t flags) {
    return Rec(0x1017, Cat({U16(uint16_t(overlap)), U16(gap), U16(flags)}));
}
// The 90 is the angle of the first slice. The chart model has no separate field for it here:
// ChartGroupRecords finds it in overlap.
Bytes Pie() {
    return Rec(0x1019, Cat({U16(90), U16(0), U16(0)}));
}
Bytes Area() {
    return Rec(0x101A, U16(0));
}
// Names what the next LineFormat() draws: 0 is the axis line itself, 1 the major grid lines and 2
// the minor ones. It acts through record order, so put it directly before the line format it
// describes.
Bytes AxisLineFormat(uint16_t id) {
    return Rec(0x1021, U16(id));
}
// A weight of -1 is valid and means the thinnest line; the cast stores it as 0xFFFF. The reader
// keeps the weight plus one, so -1, 1 and 2 are expected as 0, 2 and 3.
Bytes LineFormat(const Bytes& rgb, uint16_t pattern, int16_t weight, uint16_t flags) {
    return Rec(0x1007, Cat({rgb, U16(pattern), U16(uint16_t(weight)), U16(flags), U16(8)}));
}
// Bit 0 of flags marks the fill as automatic. When it is clear, pattern decides: 0 is no fill, 1
// is solid and higher values are patterns that use both colours.
Bytes AreaFormat(const Bytes& fore, const Bytes& back, uint16_t pattern, uint16_t flags) {
    return Rec(0x100A, Cat({fore, back, U16(pattern), U16(flags), U16(8), U16(9)}));
}
Bytes DropBar(uint16_t gap) {
    return Rec(0x103D, U16(gap));
}
// The values that the title test looks for later are set here: alignment 2, colour 1, 2, 3 and
// flags 0x10. Changing one of them means changing the checks at the end of that test.
Bytes Text() {
    return Rec(0x1025, Cat({Bytes{2, 2}, U16(1), Rgb(1, 2, 3), Bytes(16, 0), U16(0x10), U16(0),
                            U16(0), U16(0)}));
}
// The string's length is a single byte here, while a LABEL cell stores its length in two. That is
// the difference behind the second argument of Str, which Label() passes as false.
Bytes SeriesText(const std::string& text) {
    return Rec(0x100D, Cat({U16(0), xlsbook::Str(text, true)}));
}
// Tells what the text of the enclosing TEXT block belongs to: 1 is the chart title, 2 the value
// axis, 4 a series or point.
Bytes ObjectLink(uint16_t object) {
    return Rec(0x1027, Cat({U16(object), U16(0), U16(0)}));
}
// Five doubles and a flag word, 42 bytes in all. The minimum comes first and the other four are 3,
// so a reader that took the wrong slot would not return the 2 that the test passes in.
Bytes ValueRange(double min, uint16_t flags) {
    Bytes d;
    xlsbook::PutDouble(d, min);
    for (int i = 0; i < 4; ++i)
        xlsbook::PutDouble(d, 3.0);
    return Rec(0x101F, Cat({d, U16(flags)}));
}
// An eight-byte head followed by the formula tokens. The id tells the role (0 name, 1 values, 2
// categories), type 2 means a reference, and the token length sits at offset 6, the field that the
// damage cases falsify.
Bytes Ai(uint8_t id, uint8_t type, const Bytes& tokens) {
    return Rec(0x1051,
               Cat({Bytes{id, type}, U16(0), U16(0), U16(uint32_t(tokens.size())), tokens}));
}
// Sets the role of the cached cells that follow until the next such record: 1 for values, 2 for
// categories. Cells placed after the wrong index land in the wrong role.
Bytes SiIndex(uint16_t n) {
    return Rec(0x1065, U16(n));
}
// Inside a chart substream a cell is a cached point: the row is the point's index and the column
// is the index of the series, not a place on the worksheet.
Bytes Label(uint32_t row, uint32_t col, const std::string& text) {
    return Rec(0x0204, Cat({xlsbook::CellHead(row, col), xlsbook::Str(text, false)}));
}
/// tArea on the chart's worksheet: rows and columns 0-based, absolute.
Bytes TokArea(uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2) {
    // Both rows come before both columns. The upper bits of a column word would mark relative
    // references, and leaving them clear makes the link absolute: rows 0 to 2 of column 1 read
    // back as $B$1:$B$3.
    return Cat({Bytes{0x25}, U16(r1), U16(r2), U16(c1 | 0x0000), U16(c2)});
}
/// A GELFRAME whose FOPT holds the given (id, value) pairs and claims `count` properties.
Bytes GelFrame(const std::vector<std::pair<uint16_t, uint32_t>>& props, uint32_t count) {
    // A property takes six bytes, an id and a value. The header packs the count above a four-bit
    // version, so 50 gives 0x0323, while its length field is taken from the real table. A count
    // that is too high therefore disagrees with the length, which one damage case relies on.
    Bytes table;
    for (const auto& [id, value] : props)
        table = Cat({table, U16(id), U32(value)});
    return Rec(0x1066,
               Cat({U16(0x0003 | (count << 4)), U16(0xF00B), U32(uint32_t(table.size())), table}));
}

/// The series block the cases build on: SERIES, BEGIN, its records, END.
Bytes Series(const std::vector<Bytes>& inside = {}) {
    // The inner records stay in the given order, which matters because a SERIESTEXT belongs to the
    // link record before it and a format belongs to the data format block around it.
    Bytes out = Cat({SeriesRec(), Begin()});
    for (const Bytes& r : inside)
        out = Cat({out, r});
    return Cat({out, End()});
}
/// An axis block.
Bytes AxisBlock(uint16_t type, const std::vector<Bytes>& inside = {}) {
    Bytes out = Cat({Axis(type), Begin()});
    for (const Bytes& r : inside)
        out = Cat({out, r});
    return Cat({out, End()});
}

/// A workbook whose worksheet embeds one chart: BOF, CHART, BEGIN, the records, END, EOF.
struct ChartBook {
    // Declared before the chart because the constructor opens the book first. The destructor body
    // runs before members are destroyed, so the chart is freed while the book and its memory
    // functions still exist.
    xlsbook::Opened book;
    gdw_chart_t chart{};
    // Set by the reader when the chart holds memory that the caller must release. It stays 0 after
    // a refused read, and the destructor then leaves the chart alone.
    uint8_t owned = 0;
    ResultCode rc = 0;

    // Static so that the allocation test can build the same bytes without reading them. The chart
    // substream goes in the layout's tail, which embeds it in the worksheet that holds the two
    // number cells.
    static Bytes File(const std::vector<Bytes>& records) {
        xlsbook::BookLayout layout;
        layout.cells = {{xlsbook::Number(0, 0, 1), xlsbook::Number(1, 0, 2)}};
        Bytes chart = Cat({xlsbook::Bof(0x0020), ChartRec(), Begin()});
        for (const Bytes& r : records)
            chart = Cat({chart, r});
        chart = Cat({chart, End(), xlsbook::Eof()});
        layout.tail = {{chart}};
        return xlsbook::Workbook(xlsbook::Stream(layout));
    }
    explicit ChartBook(const std::vector<Bytes>& records) : book(File(records)) {
        // A non-fatal check, since GoogleTest's fatal ones do not belong in constructors. Each
        // test therefore looks at rc before it touches the chart.
        EXPECT_EQ(0u, book.rc);
        rc = xls_read_chart(Sheet(), &chart, &owned, 0);
    }
    ~ChartBook() {
        if (owned)
            xls_free_chart(&chart);
    }
    xls_sheet_t* Sheet() const { return book.wb ? book.wb->sheets[0] : nullptr; }
    // Takes the position in the chart's axis array, not the axis id. With a lone series axis
    // record, position 0 has id 2 and position 1 is the value axis the reader added.
    gdw_chart_axis_t* AxisAt(uint32_t i) {
        return static_cast<gdw_chart_axis_t*>(xls_array_access(&chart.axes, i));
    }
    gdw_chart_series_t* SeriesAt(uint32_t i) {
        return static_cast<gdw_chart_series_t*>(xls_array_access(&chart.series, i));
    }
    // Prints the axes in array order as id:display, for example "0:4 1:4", so one comparison
    // covers their number, order, ids and display bits. No axes give an empty string.
    std::string Axes() {
        std::string s;
        for (uint32_t i = 0; i < chart.axes.count; ++i)
            s += (i ? " " : "") + std::to_string(AxisAt(i)->id) + ":" +
                 std::to_string(AxisAt(i)->display);
        return s;
    }
    // Gives the link for a role as formula text without its leading equals sign, or "-" when the
    // series has no valid link. The links built here are absolute, so the base cell 0, 0 does not
    // change the text.
    std::string Link(uint32_t series, uint16_t role) {
        xls_packed_expr_t* link = gdw_chart_get_series_expr(SeriesAt(series), role);
        if (!link)
            return "-";
        uint16_t* text = nullptr;
        EXPECT_EQ(0u, xls_expr_to_input_str(Sheet(), 0, 0, link, &text, nullptr));
        std::u16string out(reinterpret_cast<char16_t*>(text));
        // The formula text is handed over to the caller, so it is copied into a string first and
        // then released with the C allocator.
        std::free(text);
        return std::string(out.begin() + (out.starts_with(u'=') ? 1 : 0), out.end());
    }
    // Joins the cached points of a role with semicolons and puts strings in quotes, so the number
    // 7 and the text '7' differ. A missing role gives "-".
    std::string Values(uint32_t series, uint16_t role) {
        gdw_chart_data_t* data = find_data_from_role(SeriesAt(series), role);
        if (!data)
            return "-";
        std::string s;
        for (uint32_t i = 0; i < data->values.count; ++i) {
            auto* v = static_cast<xls_basic_value_t*>(xls_array_access(&data->values, i));
            if (i)
                s += ";";
            // Kind 2 is a number and kind 3 a string. Another kind adds no text, but its separator
            // has already been written, so a gap between 1 and 2 shows as "1;;2" and the later
            // points keep their places.
            if (v->kind == 2) {
                char b[32];
                std::snprintf(b, sizeof b, "%g", v->number);
                s += b;
            } else if (v->kind == 3) {
                std::u16string t(reinterpret_cast<char16_t*>(v->string));
                s += "'" + std::string(t.begin(), t.end()) + "'";
            }
        }
        return s;
    }
};

// Turns an absent text into "(null)", which keeps it apart from an empty one in the comparisons.
// Characters are cut to one byte, so it suits ASCII test texts.
std::string Narrow(const uint16_t* text) {
    if (!text)
        return "(null)";
    std::u16string t(reinterpret_cast<const char16_t*>(text));
    return std::string(t.begin(), t.end());
}

// ---- Axes ----

TEST(XlsChartRead, AxesAsReadAndTheValueAxisAddedAtEof) {
    const struct {
        const char* name;
        std::vector<Bytes> records;
        const char* axes; // id:display ...
    } cases[] = {
        {"pie without AXIS records gets no axis", {Pie(), Series()}, ""},
        {"bar without a value axis gets one", {Bar(0, 150, 0), AxisBlock(0), Series()}, "0:4 1:4"},
        {"bar with both axes keeps them", {Bar(0, 150, 0), AxisBlock(0), AxisBlock(1)}, "0:4 1:4"},
        {"series axis is id 2", {Bar(0, 150, 0), AxisBlock(2)}, "2:4 1:4"},
        {"grid lines",
         {Bar(0, 150, 0), AxisBlock(1, {AxisLineFormat(1), AxisLineFormat(2)})},
         "1:7"},
        {"no chart group at all is a bar-less chart of kind 0", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChartBook b(c.records);
        ASSERT_EQ(0u, b.rc);
        EXPECT_EQ(1, b.owned);
        EXPECT_EQ(c.axes, b.Axes());
    }
}

// A line format counts as the axis line when no axis line record came before it or the latest one
// had id 0. After id 1 it belongs to the grid, so the axis keeps red 0 and weight 1.
TEST(XlsChartRead, AxisLineFormatDecidesWhetherLineFormatIsTheAxisLine) {
    const struct {
        const char* name;
        std::vector<Bytes> inside;
        uint8_t red;
        uint16_t weight;
    } cases[] = {
        {"no AXISLINEFORMAT", {LineFormat(Rgb(10, 0, 0), 0, 1, 0)}, 10, 2},
        {"after id 0", {AxisLineFormat(0), LineFormat(Rgb(20, 0, 0), 0, 2, 0)}, 20, 3},
        {"after id 1 (grid)", {AxisLineFormat(1), LineFormat(Rgb(30, 0, 0), 0, 2, 0)}, 0, 1},
        {"id 0 then id 1",
         {AxisLineFormat(0), LineFormat(Rgb(40, 0, 0), 0, -1, 0), AxisLineFormat(1),
          LineFormat(Rgb(50, 0, 0), 0, 2, 0)},
         40,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The value axis is supplied so that the reader adds nothing, and the category axis under
        // test is at position 0.
        ChartBook b({Bar(0, 150, 0), AxisBlock(0, c.inside), AxisBlock(1)});
        ASSERT_EQ(0u, b.rc);
        ASSERT_EQ(GDW_AXIS_CATEGORY, b.AxisAt(0)->id);
        EXPECT_EQ(c.red, b.AxisAt(0)->line.colour.red);
        EXPECT_EQ(c.weight, b.AxisAt(0)->line.weight);
    }
}

// The low flag bits mark bounds as automatic, bit 0 being the minimum: 0x1E leaves the minimum to
// be read and 0x1F does not. Bit 0x20 makes the axis logarithmic, and the stored 2 is then an
// exponent, 10 to the power 2.
TEST(XlsChartRead, ValueRangeReadsBoundsAndLogarithmicExponents) {
    const struct {
        uint16_t flags;
        uint8_t scale;
        double minimum;
    } cases[] = {
        {0x0020 | 0x001E, 0x20 | 0x1E, 100}, // logarithmic minimum 2 gives 100
        {0x001E, 0x1E, 2},
        {0x0040 | 0x001F, 0x40 | 0x1F, 0}, // automatic: the value is not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ChartBook b({Bar(0, 150, 0), AxisBlock(1, {ValueRange(2, c.flags)})});
        ASSERT_EQ(0u, b.rc);
        EXPECT_EQ(c.scale, b.AxisAt(0)->scale_flags);
        EXPECT_DOUBLE_EQ(c.minimum, b.AxisAt(0)->minimum);
    }
    double v = 0;
    // The bytes are the double 3 in little-endian order, and the logarithmic reading gives 10 to
    // the power 3. Reading from offset 4 leaves four of the eight bytes needed, so that call has
    // to fail instead of using a partial value.
    xlsbook::MemStore store(Bytes{0, 0, 0, 0, 0, 0, 0x08, 0x40}); // 3.0
    ASSERT_EQ(0u, xls_read_axis_value(&store.io, 0, true, &v));
    EXPECT_DOUBLE_EQ(1000, v);
    EXPECT_NE(0u, xls_read_axis_value(&store.io, 4, false, &v));
}

// ---- Texts ----

TEST(XlsChartRead, SeriesTextInATextBlockIsPlacedByItsObjectLink) {
    const struct {
        const char* name;
        uint16_t object;
        const char* title;
        const char* valueAxisTitle;
    } cases[] = {
        {"chart title", 1, "Sales", "(null)"},
        {"value axis title", 2, "(null)", "Sales"},
        {"series or point: dropped", 4, "(null)", "(null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text comes before the object link that says where it goes, so the reader has to hold
        // it until the link is known. For object 4 neither title may receive it.
        ChartBook b({Bar(0, 150, 0), AxisBlock(0), AxisBlock(1), Text(), Begin(),
                     SeriesText("Sales"), ObjectLink(c.object), End()});
        ASSERT_EQ(0u, b.rc);
        EXPECT_EQ(c.title, Narrow(b.chart.title.text));
        EXPECT_EQ(c.valueAxisTitle, Narrow(b.AxisAt(1)->title.text));
    }
    // The title keeps the TEXT record's colour and flags.
    ChartBook b({Text(), Begin(), SeriesText("T"), ObjectLink(1), End()});
    EXPECT_EQ(3, b.chart.title.colour.blue);
    EXPECT_EQ(0x10, b.chart.title.flags);
    EXPECT_EQ(2u, b.chart.title.alignment);
}

// Two series check that links and cached points reach the right series and role. Categories are
// cached before values here, so the role must come from the index record and not from the order of
// the cells.
TEST(XlsChartRead, SeriesLinksTitlesAndCachedValuesByRole) {
    ChartBook b({Bar(0, 150, 0),
                 Series({Ai(0, 1, {}), SeriesText("First"), Ai(1, 2, TokArea(0, 2, 1, 1)),
                         Ai(2, 2, TokArea(0, 2, 0, 0))}),
                 Series({Ai(1, 2, TokArea(0, 2, 2, 2))}), SiIndex(2), Label(0, 0, "a"),
                 Label(1, 0, "b"), SiIndex(1), xlsbook::Number(0, 0, 1.5),
                 xlsbook::Number(1, 0, 2.5), xlsbook::Number(0, 1, 7),
                 // a series that does not exist is passed over
                 xlsbook::Number(0, 9, 8)});
    ASSERT_EQ(0u, b.rc);
    ASSERT_EQ(2u, b.chart.series.count);
    EXPECT_EQ("First", Narrow(b.SeriesAt(0)->title.text));
    EXPECT_EQ("$B$1:$B$3", b.Link(0, GDW_CHART_ROLE_VALUES));
    EXPECT_EQ("$A$1:$A$3", b.Link(0, GDW_CHART_ROLE_CATEGORIES));
    // The name was given as literal text, a link of type 1 without tokens followed by a
    // SERIESTEXT. It fills the title and leaves no expression for the name role.
    EXPECT_EQ("-", b.Link(0, GDW_CHART_ROLE_SERIES_NAME));
    EXPECT_EQ("$C$1:$C$3", b.Link(1, GDW_CHART_ROLE_VALUES));
    EXPECT_EQ("1.5;2.5", b.Values(0, GDW_CHART_ROLE_VALUES));
    EXPECT_EQ("'a';'b'", b.Values(0, GDW_CHART_ROLE_CATEGORIES));
    // This point was written with column 1, which selects the second series. The cell in column 9
    // matches neither series and must not create one or fail the read.
    EXPECT_EQ("7", b.Values(1, GDW_CHART_ROLE_VALUES));
    EXPECT_EQ(1, b.SeriesAt(0)->connect);
}

// A formula that cannot be turned into an expression costs the series that one link and nothing
// more. The categories link after it still has to read, so the bad tokens must be consumed with
// their own record.
TEST(XlsChartRead, AnUnusableLinkLeavesTheSeriesLinkInvalidAndTheChartReads) {
    const struct {
        const char* name;
        Bytes tokens;
    } cases[] = {
        // LOOKUP(1,2): a function without an implementation
        {"unsupported function",
         Cat({xlsbook::TokInt(1), xlsbook::TokInt(2), Bytes{0x42, 2}, U16(28)})},
        {"token the reader does not know", Bytes{0xFF, 0, 0}},
        {"operator without operands", Bytes{0x03}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChartBook b({Bar(0, 150, 0), Series({Ai(1, 2, c.tokens), Ai(2, 2, TokArea(0, 1, 0, 0))})});
        ASSERT_EQ(0u, b.rc);
        EXPECT_EQ("-", b.Link(0, GDW_CHART_ROLE_VALUES));
        EXPECT_EQ("$A$1:$A$2", b.Link(0, GDW_CHART_ROLE_CATEGORIES));
    }
}

// ---- Formats ----

TEST(XlsChartRead, TwoDropBarBlocksLeaveTheSecondsFormats) {
    // The line format with red 9 follows the 0x101C record and goes to the high-low lines. The
    // formats inside the two drop bar blocks go to the bars, where the second block overwrites the
    // first: gap 100, border 3 and fill 4 remain.
    ChartBook b({Rec(0x1018, U16(0)), Rec(0x101C, U16(1)), LineFormat(Rgb(9, 9, 9), 0, 0, 0),
                 DropBar(150), Begin(), LineFormat(Rgb(1, 0, 0), 0, 0, 0),
                 AreaFormat(Rgb(2, 0, 0), Rgb(0, 0, 0), 1, 0), End(), DropBar(100), Begin(),
                 LineFormat(Rgb(3, 0, 0), 0, 0, 0), AreaFormat(Rgb(4, 0, 0), Rgb(0, 0, 0), 1, 0),
                 End()});
    ASSERT_EQ(0u, b.rc);
    EXPECT_EQ(1, b.chart.up_down_bars);
    EXPECT_EQ(100, b.chart.up_down_gap);
    EXPECT_EQ(3, b.chart.up_down_border.colour.red);
    EXPECT_EQ(4, b.chart.up_down_fill.fore.red);
    EXPECT_EQ(2, b.chart.up_down_fill.fill_kind);
    EXPECT_EQ(GDW_CHART_STOCK, b.chart.flags & GDW_CHART_STOCK);
    EXPECT_EQ(9, b.chart.high_low_lines.colour.red);
}

// Expected kinds are 0 for none, 1 for automatic, 2 for solid and 3 for a pattern. The automatic
// bit wins over the pattern number. A pattern takes the back colour as its fore colour, and in an
// area chart it does so too although its kind becomes solid.
TEST(XlsChartRead, AreaFormatFillKinds) {
    const struct {
        const char* name;
        Bytes chartGroup;
        uint16_t pattern;
        uint16_t flags;
        int32_t kind;
        uint8_t foreRed;
    } cases[] = {
        {"automatic", Bar(0, 150, 0), 1, 1, 1, 0},
        {"none", Bar(0, 150, 0), 0, 0, 0, 0},
        {"solid takes the fore colour", Bar(0, 150, 0), 1, 0, 2, 11},
        {"pattern takes the back colour as fore", Bar(0, 150, 0), 3, 0, 3, 22},
        {"pattern of an area chart is solid", Area(), 3, 0, 2, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChartBook b(
            {c.chartGroup,
             Series({Rec(0x1006, Cat({U16(0xFFFF), U16(0), U16(0), U16(0)})), Begin(),
                     AreaFormat(Rgb(11, 0, 0), Rgb(22, 0, 0), c.pattern, c.flags), End()})});
        ASSERT_EQ(0u, b.rc);
        const gdw_chart_series_t* s = b.SeriesAt(0);
        ASSERT_EQ(1u, s->area_formats.count);
        auto* f = static_cast<gdw_chart_area_format_t*>(xls_array_access(&s->area_formats, 0));
        EXPECT_EQ(c.kind, f->fill_kind);
        // The file's 0xFFFF stands for the whole series and is kept as -1, apart from real point
        // indexes, which start at 0.
        EXPECT_EQ(-1, f->point);
        EXPECT_EQ(c.flags & 1, f->flags & 1);
        // Automatic and missing fills have no fore colour to compare, so the check is left to the
        // solid and pattern kinds.
        if (c.kind > 1) {
            EXPECT_EQ(c.foreRed, f->fore.red);
        }
    }
}

// The file has the format of point 2 before that of the whole series, yet the array must start
// with the whole series. Code that applies the entries in order then lets a point override its
// series.
TEST(XlsChartRead, PointFormatsFollowTheWholeSeriesFormat) {
    auto dataFormat = [](uint16_t point) {
        return Rec(0x1006, Cat({U16(point), U16(0), U16(0), U16(0)}));
    };
    ChartBook b({Bar(0, 150, 0),
                 Series({dataFormat(2), Begin(), LineFormat(Rgb(2, 0, 0), 0, 0, 0), End(),
                         dataFormat(0xFFFF), Begin(), LineFormat(Rgb(1, 0, 0), 0, 0, 0), End()}),
                 // a data format outside a series sets the chart's default line
                 dataFormat(0xFFFF), Begin(), LineFormat(Rgb(7, 0, 0), 0, 0, 0), End()});
    ASSERT_EQ(0u, b.rc);
    const gdw_chart_series_t* s = b.SeriesAt(0);
    ASSERT_EQ(2u, s->line_formats.count);
    auto* first = static_cast<gdw_chart_line_format_t*>(xls_array_access(&s->line_formats, 0));
    auto* second = static_cast<gdw_chart_line_format_t*>(xls_array_access(&s->line_formats, 1));
    EXPECT_EQ(-1, first->point);
    EXPECT_EQ(1, first->colour.red);
    EXPECT_EQ(2, second->point);
    EXPECT_EQ(7, b.chart.default_line.colour.red);
}

// The colour is stored with red in the lowest byte: 0x00332211 is red 0x11, green 0x22, blue 0x33.
// A property with the complex bit is skipped, while an unrelated one stops the scan, so the colour
// behind it is not read and the default 255, 200, 200 stays.
TEST(XlsChartRead, GelFrameFill) {
    const struct {
        const char* name;
        std::vector<std::pair<uint16_t, uint32_t>> props;
        int32_t kind;
        uint8_t red, green, blue;
    } cases[] = {
        {"no properties: red", {}, 2, 255, 200, 200},
        {"solid colour", {{0x0180, 0}, {0x0181, 0x00332211}}, 2, 0x11, 0x22, 0x33},
        {"gradient is not drawn", {{0x0180, 7}, {0x0181, 0x00332211}}, 0, 0x11, 0x22, 0x33},
        {"complex property passed over", {{0xC180, 1}, {0x0181, 0x00030201}}, 2, 1, 2, 3},
        {"another property ends the table", {{0x0182, 1}, {0x0181, 0x00030201}}, 2, 255, 200, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty 0x1035 record announces that the next frame is the plot area's, which is why
        // the fill is looked for in plot_fill.
        ChartBook b({Bar(0, 150, 0), Rec(0x1035, {}), Rec(0x1032, U32(0)), Begin(),
                     GelFrame(c.props, uint32_t(c.props.size())), End()});
        ASSERT_EQ(0u, b.rc);
        EXPECT_EQ(c.kind, b.chart.plot_fill.fill_kind);
        EXPECT_EQ(c.red, b.chart.plot_fill.fore.red);
        EXPECT_EQ(c.green, b.chart.plot_fill.fore.green);
        EXPECT_EQ(c.blue, b.chart.plot_fill.fore.blue);
    }
}

TEST(XlsChartRead, ChartGroupRecords) {
    // The bar flags 0x7 give horizontal, stacked and percent, and the 3D flag comes from the
    // presence of the 0x103A record. The blank-cell byte 1 is kept as 2, and with no plot frame in
    // the file the plot fill keeps its default red of 200.
    ChartBook bar(
        {Bar(-20, 60, 0x7),
         Rec(0x103A, Cat({U16(30), U16(15), U16(40), U16(100), U16(110), U16(150), U16(1)})),
         Rec(0x1044, Cat({U16(0), Bytes{1, 0}}))});
    ASSERT_EQ(0u, bar.rc);
    EXPECT_EQ(GDW_CHART_FAMILY_BAR, bar.chart.kind);
    EXPECT_EQ(-20, bar.chart.overlap);
    EXPECT_EQ(60, bar.chart.gap);
    EXPECT_EQ(GDW_CHART_HORIZONTAL | GDW_CHART_STACKED | GDW_CHART_PERCENT | GDW_CHART_3D,
              bar.chart.flags);
    EXPECT_EQ(30, bar.chart.rotation);
    EXPECT_EQ(150, bar.chart.depth_gap);
    EXPECT_EQ(1, bar.chart.flags_3d);
    EXPECT_EQ(2, bar.chart.blank_cells); // zero
    EXPECT_EQ(200, bar.chart.plot_fill.fore.red);

    // The flag word after the sixteen bytes of the 0x1014 record turns on varied colours. A pie
    // has no overlap, so that field carries its first slice angle of 90.
    ChartBook pie({Rec(0x1014, Cat({Bytes(16, 0), U16(1), U16(0)})), Pie(), Rec(0x100B, U16(25))});
    ASSERT_EQ(0u, pie.rc);
    EXPECT_EQ(GDW_CHART_FAMILY_PIE, pie.chart.kind);
    EXPECT_EQ(90, pie.chart.overlap);
    EXPECT_EQ(GDW_CHART_VARY_COLORS, pie.chart.flags);
    EXPECT_EQ(25, pie.chart.explode);

    // Radar, filled radar and surface groups read as their own families, never as pies.
    const struct {
        uint16_t record;
        uint32_t kind;
    } others[] = {{0x103E, GDW_CHART_FAMILY_RADAR},
                  {0x1040, GDW_CHART_FAMILY_RADAR},
                  {0x103F, GDW_CHART_FAMILY_SURFACE}};
    for (const auto& o : others) {
        ChartBook book({Rec(0x1014, Cat({Bytes(16, 0), U16(0), U16(0)})), Rec(o.record, U32(0))});
        ASSERT_EQ(0u, book.rc) << o.record;
        EXPECT_EQ(o.kind, book.chart.kind) << o.record;
    }
}

// ---- Damage ----

TEST(XlsChartRead, DamagedChartsAreRefusedWithoutOverrun) {
    // Each case has a record whose claimed count or needed fields exceed its bytes, such as a text
    // of 200 characters with five present, or a value range of 20 bytes where 42 are needed.
    const struct {
        const char* name;
        std::vector<Bytes> records;
    } cases[] = {
        {"SERIESTEXT count past its record",
         {Series({Rec(0x100D, Cat({U16(0), Bytes{200, 0}, Bytes(5, 'x')}))})}},
        {"LABEL count past its record",
         {Series(), Rec(0x0204, Cat({xlsbook::CellHead(0, 0), U16(9000), Bytes{0, 'a'}}))}},
        {"AI formula length past its record",
         {Series({Rec(0x1051, Cat({Bytes{1, 2}, U16(0), U16(0), U16(40), Bytes{0x25, 0}}))})}},
        {"GELFRAME property count past its OfficeArt record",
         {Rec(0x1035, {}), Begin(), GelFrame({{0x0180, 0}}, 50), End()}},
        {"AXIS shorter than its fields", {Rec(0x101D, Bytes{1})}},
        {"VALUERANGE shorter than its fields", {AxisBlock(1, {Rec(0x101F, Bytes(20, 0))})}},
        {"NUMBER shorter than its value", {Series(), Rec(0x0203, Bytes(8, 0))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChartBook b(c.records);
        // A refusal is complete. Even where a good series came before the damaged record, the
        // caller gets an empty chart and owns nothing.
        EXPECT_EQ(kErrFailed, b.rc);
        EXPECT_EQ(0, b.owned);
        EXPECT_EQ(0u, b.chart.series.count);
    }
}

// Calls the record reader directly, without a workbook, so the stream can end wherever the case
// wants. The records start with CHART, as this function begins after the BOF.
TEST(XlsChartRead, RecordWalkStopsAtTheStreamsEnd) {
    // A substream without EOF, and one whose last record claims more bytes than remain.
    CountingMem mem;
    xls_pool pool{};
    pool.mem = mem.mem;
    const Bytes noEof = Cat({ChartRec(), Begin(), Axis(1)});
    Bytes longLast = noEof;
    // A bare record header: type 0x1034 with a length of 0x40 and none of those 64 bytes behind
    // it.
    longLast.insert(longLast.end(), {0x34, 0x10, 0x40, 0x00});
    for (const Bytes& bytes : {noEof, longLast}) {
        xlsbook::MemStore store(bytes);
        uint8_t buffer[kBiffRecordBuffer];
        gdw_chart_t chart{};
        EXPECT_EQ(kErrFailed,
                  gdw_xls_read_chart_records(nullptr, &pool, &store.io, 0, buffer, &chart));
        // At this level a failed read may leave a partly filled chart to the caller, so it is
        // freed here as well. The live count after the loop shows that both failures gave
        // everything back.
        xls_free_chart(&chart);
    }
    EXPECT_EQ(0, mem.live);
}

// Turning link tokens into an expression needs a sheet. With a null sheet the link stays invalid
// while the series and its title are still read, and freeing the chart returns all the memory.
TEST(XlsChartRead, WithoutASheetLinksStayInvalid) {
    CountingMem mem;
    xls_pool pool{};
    pool.mem = mem.mem;
    const Bytes records =
        Cat({ChartRec(), Begin(), Bar(0, 150, 0),
             Series({Ai(1, 2, TokArea(0, 2, 1, 1)), SeriesText("S")}), End(), xlsbook::Eof()});
    xlsbook::MemStore store(records);
    uint8_t buffer[kBiffRecordBuffer];
    gdw_chart_t chart{};
    ASSERT_EQ(0u, gdw_xls_read_chart_records(nullptr, &pool, &store.io, 0, buffer, &chart));
    ASSERT_EQ(1u, chart.series.count);
    auto* series = static_cast<gdw_chart_series_t*>(xls_array_access(&chart.series, 0));
    EXPECT_EQ(nullptr, gdw_chart_get_series_expr(series, GDW_CHART_ROLE_VALUES));
    EXPECT_EQ("S", Narrow(series->title.text));
    xls_free_chart(&chart);
    EXPECT_EQ(0, mem.live);
}

// Runs the same read again and again, letting the first allocation fail, then the second and so
// on, until one run gets through. The records cover axes, titles, links and cached cells so that
// the different allocating paths are reached.
TEST(XlsChartRead, EveryAllocationFailureIsReportedAndNothingLeaks) {
    const Bytes file = ChartBook::File(
        {Bar(0, 150, 0), AxisBlock(0), Text(), Begin(), SeriesText("T"), ObjectLink(1), End(),
         Series({Ai(0, 1, {}), SeriesText("S"), Ai(1, 2, TokArea(0, 2, 1, 1))}), SiIndex(1),
         xlsbook::Number(0, 0, 1), Label(1, 0, "x")});
    xlsbook::Opened book(file);
    ASSERT_EQ(0u, book.rc);
    xls_sheet_t* sheet = book.wb->sheets[0];
    bool succeeded = false;
    // The limit of 400 stops the loop if no run ever succeeds, and the check after the loop then
    // reports it.
    for (int n = 1; n < 400 && !succeeded; ++n) {
        book.mem.FailFrom(book.mem.calls + n);
        gdw_chart_t chart{};
        uint8_t owned = 0;
        const ResultCode rc = xls_read_chart(sheet, &chart, &owned, 0);
        // Failures are switched off before anything else happens, so the freeing and the next
        // round are not affected by them.
        book.mem.FailFrom(0);
        if (rc == kResultOk) {
            succeeded = true;
            xls_free_chart(&chart);
        } else {
            EXPECT_EQ(kErrNoMemory, rc) << n;
            EXPECT_EQ(0, owned);
        }
    }
    EXPECT_TRUE(succeeded);
}

// ---- Which chart ----

TEST(XlsChartRead, IndexesOfEmbeddedChartsAndChartSheets) {
    ChartBook b({Bar(0, 150, 0)});
    ASSERT_EQ(0u, b.rc);
    EXPECT_EQ(1u, xls_sheet_chart_count(b.Sheet()));
    // One embedded chart makes 0 the single valid index. The list takes the values just below and
    // just above it, and one further out.
    for (int32_t index : {-1, 1, 7}) {
        gdw_chart_t chart{};
        uint8_t owned = 0;
        EXPECT_EQ(kErrBadArgument, xls_read_chart(b.Sheet(), &chart, &owned, index)) << index;
    }
    // A worksheet without charts has no chart of its own either.
    xlsbook::Opened plain(xlsbook::Workbook(xlsbook::Stream(xlsbook::BookLayout{})));
    ASSERT_EQ(0u, plain.rc);
    gdw_chart_t chart{};
    uint8_t owned = 0;
    EXPECT_EQ(0u, xls_sheet_chart_count(plain.wb->sheets[0]));
    EXPECT_EQ(kErrBadArgument, xls_read_chart(plain.wb->sheets[0], &chart, &owned, 0));
}

// Tests the stack that tracks which block the reader is in. An empty stack reports the NONE item,
// and popping it changes nothing, so a surplus END cannot run below the bottom.
TEST(XlsChartRead, StateStack) {
    CountingMem mem;
    xls_pool pool{};
    pool.mem = mem.mem;
    gdw_chart_state_stack stack;
    gdw_chart_state_stack_init(&stack, &pool);
    EXPECT_EQ(uint32_t(GDW_CHART_ITEM_NONE), cur_state(&stack));
    pop_state(&stack); // nothing on an empty stack
    ASSERT_EQ(0u, push_state(&stack, GDW_CHART_ITEM_CHART));
    ASSERT_EQ(0u, push_state(&stack, GDW_CHART_ITEM_AXIS));
    EXPECT_EQ(uint32_t(GDW_CHART_ITEM_AXIS), cur_state(&stack));
    // Makes the very next allocation fail, which the third push needs. The failed push must leave
    // the earlier items alone, so the top is still the axis.
    mem.FailFrom(mem.calls + 1);
    EXPECT_EQ(kErrNoMemory, push_state(&stack, GDW_CHART_ITEM_TEXT));
    mem.FailFrom(0);
    EXPECT_EQ(uint32_t(GDW_CHART_ITEM_AXIS), cur_state(&stack));
    pop_state(&stack);
    EXPECT_EQ(uint32_t(GDW_CHART_ITEM_CHART), cur_state(&stack));
    pop_state(&stack);
    EXPECT_EQ(uint32_t(GDW_CHART_ITEM_NONE), cur_state(&stack));
    EXPECT_EQ(0, mem.live); // freed when the count returns to 0
}

} // namespace xlschartread

} // namespace test_xls_chart_read
