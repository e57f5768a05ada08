// Chart parts written into a saved package: new from the model, or merged with the old part.
#include "sheet/formats/xlx-write-chart.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/formats/xls-charts.h"
#include "sheet/formats/xlx-xml.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Deleter for strings on the C heap: dup2utf8 results are released with std::free, so a plain
// std::unique_ptr, which uses delete, would not fit them.
struct CwFreeChars {
    void operator()(char* p) const { std::free(p); }
};
using CwUtf8Text = std::unique_ptr<char, CwFreeChars>;

// Only gdw_xlx_write_new_chart adds this. A merge adds no declaration of its own and passes on
// what stands before the old root.
constexpr char kCwDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// The longest int64_t, -9223372036854775808, takes 20 characters, so 24 bytes hold any value and
// std::to_chars cannot run out of room. It writes no terminating zero, hence the explicit length.
ResultCode CwAddInt(string_builder_t* b, int64_t value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    return sb_add(b, digits, uint32_t(r.ptr - digits));
}

/// A number as "%.15g" writes it in the C locale.
ResultCode CwAddDouble(string_builder_t* b, double value) {
    // Fifteen significant digits with sign, point and exponent stay well below 40 characters;
    // -1.23456789012345e-308 takes 22.
    char digits[40];
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2, held as 0.30000000000000004, comes out
    // as 0.3. std::to_chars ignores the locale, so the decimal separator is a point everywhere.
    const auto r =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 15);
    return sb_add(b, digits, uint32_t(r.ptr - digits));
}

/// `<name val="value"/>`.
ResultCode CwValElement(string_builder_t* b, const char* name, int64_t value) {
    // The name goes in unescaped, so callers must pass a fixed element name and not text from the
    // workbook.
    OSTX_TRY(sb_add(b, "<"));
    OSTX_TRY(sb_add(b, name));
    OSTX_TRY(sb_add(b, " val=\""));
    OSTX_TRY(CwAddInt(b, value));
    return sb_add(b, "\"/>");
}

/// Element text of DrawingML: "&", "<" and ">" as entities; control characters, which the
/// vocabulary has no escape for, left out.
ResultCode CwAddText(string_builder_t* b, const char* text) {
    // run marks the first byte not yet copied. Plain stretches go out in one piece when an entity
    // or a dropped character interrupts them: "a<b" adds "a", then "&lt;", and the last line adds
    // "b". Quotes are not escaped, so the result suits element content but not an attribute value.
    // UTF-8 bytes from 0x80 up match none of the tests and pass through unchanged.
    const char* run = text;
    const char* p = text;
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
        const bool drop = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (!entity && !drop)
            continue;
        if (p > run)
            OSTX_TRY(sb_add(b, run, uint32_t(p - run)));
        if (entity)
            OSTX_TRY(sb_add(b, entity));
        run = p + 1;
    }
    // Adds the tail after the last interruption. An empty text, or one that ends in an entity, has
    // no tail and adds nothing here.
    return p > run ? sb_add(b, run, uint32_t(p - run)) : kResultOk;
}

// A null string counts as empty and adds nothing, while a failed conversion to UTF-8 is reported
// as out of memory.
ResultCode CwAddUnits(string_builder_t* b, const uint16_t* units) {
    if (!units)
        return kResultOk;
    CwUtf8Text text(dup2utf8(units));
    if (!text)
        return kErrNoMemory;
    return CwAddText(b, text.get());
}

/// The formula's input text without its "=", escaped.
ResultCode CwAddFormula(string_builder_t* b, xls_sheet_t* sheet, const xls_packed_expr_t* expr) {
    uint16_t* units = nullptr;
    OSTX_TRY(xls_expr_to_input_str(sheet, 0, 0, expr, &units, nullptr));
    // Chart formulas stand in c:f without the equals sign, so "=Sheet1!$B$2:$B$9" is written as
    // "Sheet1!$B$2:$B$9". units itself is left alone, because the pointer that is freed must be
    // the one that was handed out, not units + 1.
    const ResultCode rc = CwAddUnits(b, units && units[0] == '=' ? units + 1 : units);
    std::free(units);
    return rc;
}

ResultCode CwCopy(string_builder_t* b, const DXMLTokenizerItem* item) {
    // An item kind the item writer does not implement must not fail the whole merge, so that one
    // code is turned into success. Other errors still stop the copy.
    const ResultCode rc = gdw_xlx_xml_write_item(item, b, nullptr);
    return rc == kErrNotImplemented ? kResultOk : rc;
}

// For use inside an element, where more items must follow. Run and CwCapturedTitleText call
// ParseItem directly, because there the end of the input is the normal way to finish and has to be
// told apart from an error.
ResultCode CwParse(DXMLTokenizer* t, DXMLTokenizerItem* item) {
    return gdw_xlx_tokenizer_code(t->ParseItem(item));
}

/// Copies the element whose start or empty tag *item holds, through its end tag.
ResultCode CwCopyWhole(DXMLTokenizer* t, DXMLTokenizerItem* item, string_builder_t* b) {
    OSTX_TRY(CwCopy(b, item));
    if (item->type != XMLItemStartTag)
        return kResultOk;
    // The depth is saved before the loop because each parse overwrites *item. A start tag and its
    // end tag carry the same depth, so a nested element of the same name does not end the copy
    // early.
    const int32_t depth = item->depth;
    for (;;) {
        OSTX_TRY(CwParse(t, item));
        OSTX_TRY(CwCopy(b, item));
        if (item->type == XMLItemEndTag && item->depth <= depth)
            return kResultOk;
    }
}

// After a start tag the tokenizer is moved past the matching end tag, and an empty tag has nothing
// left to consume. *item is not updated and still describes the skipped element's opening tag.
ResultCode CwSkip(DXMLTokenizer* t, const DXMLTokenizerItem* item) {
    return item->type == XMLItemStartTag ? gdw_xlx_tokenizer_code(t->SkipElement(nullptr, nullptr))
                                         : kResultOk;
}

// An empty tag counts as opening an element but has no end tag to come. Code that goes on to loop
// for an end tag must first check for XMLItemStartTag, or it would read on into the siblings.
bool CwOpens(const DXMLTokenizerItem* item) {
    return item->type == XMLItemStartTag || item->type == XMLItemEmptyTag;
}

bool CwIs(const DXMLTokenizerItem* item, const char* name) {
    return gdw_xlx_item_is_element(item, name);
}

bool CwIs3D(const gdw_chart_t* chart) {
    return (chart->flags & GDW_CHART_3D) != 0;
}

// Stock is a flag on the line family, not a family of its own; the flag on another kind of chart
// has no effect here.
bool CwIsStock(const gdw_chart_t* chart) {
    return chart->kind == GDW_CHART_FAMILY_LINE && (chart->flags & GDW_CHART_STOCK);
}

// A linked title counts even without cached text, since its text comes from the link.
bool CwHasTitle(const gdw_chart_text_t* t) {
    return t->linked || (t->text && t->text[0]);
}

// The array is untyped, so T must be the type the list was filled with; nothing checks it.
template <typename T> T* CwAt(const xls_array* a, uint32_t i) {
    return static_cast<T*>(xls_array_access(a, i));
}

// Null means that the model has no such axis. Axis() then drops the old element, and MissingAxes()
// adds nothing for that id.
const gdw_chart_axis_t* CwAxisOf(const gdw_chart_t* chart, uint32_t id) {
    for (uint32_t i = 0; i < chart->axes.count; ++i) {
        const auto* axis = CwAt<gdw_chart_axis_t>(&chart->axes, i);
        if (axis->id == id)
            return axis;
    }
    return nullptr;
}

// ---- Plot elements ----

/// The plot elements the package reader knows: family and dimension of each.
struct CwPlotRow {
    const char* name;
    uint32_t family;
    bool three_d;
};

// Family given to c:ofPieChart, for which gdw_xlx_plot_element has no name of its own.
constexpr uint32_t kCwOtherFamily = 5;

// Some rows share family and dimension: pie and doughnut, scatter and bubble, line and stock.
// gdw_xlx_merged_plot_element relies on this to keep an old doughnut a doughnut when the model
// just says 2-D pie.
constexpr CwPlotRow kCwPlotRows[] = {
    {"c:area3DChart", GDW_CHART_FAMILY_AREA, true},
    {"c:areaChart", GDW_CHART_FAMILY_AREA, false},
    {"c:bar3DChart", GDW_CHART_FAMILY_BAR, true},
    {"c:barChart", GDW_CHART_FAMILY_BAR, false},
    {"c:bubbleChart", GDW_CHART_FAMILY_SCATTER, false},
    {"c:doughnutChart", GDW_CHART_FAMILY_PIE, false},
    {"c:line3DChart", GDW_CHART_FAMILY_LINE, true},
    {"c:lineChart", GDW_CHART_FAMILY_LINE, false},
    {"c:ofPieChart", kCwOtherFamily, false},
    {"c:pie3DChart", GDW_CHART_FAMILY_PIE, true},
    {"c:pieChart", GDW_CHART_FAMILY_PIE, false},
    {"c:radarChart", GDW_CHART_FAMILY_RADAR, false},
    {"c:scatterChart", GDW_CHART_FAMILY_SCATTER, false},
    {"c:stockChart", GDW_CHART_FAMILY_LINE, false},
    {"c:surface3DChart", GDW_CHART_FAMILY_SURFACE, true},
    {"c:surfaceChart", GDW_CHART_FAMILY_SURFACE, false},
};

// The name may point into the tokenizer's data and need not end in a zero, so the lengths are
// compared first and then exactly that many bytes. That also keeps a mere prefix from matching.
const CwPlotRow* CwPlotRowOf(const char* name, size_t length) {
    for (const CwPlotRow& row : kCwPlotRows)
        if (std::strlen(row.name) == length && std::memcmp(row.name, name, length) == 0)
            return &row;
    return nullptr;
}

// End tags and text give null, so a non-null row tells the caller that item opens a plot element.
const CwPlotRow* CwPlotRowOf(const DXMLTokenizerItem* item) {
    return CwOpens(item) ? CwPlotRowOf(item->name, item->length) : nullptr;
}

// ---- Series ----

const char* CwGrouping(const gdw_chart_t* chart) {
    // Percent is tested before stacked, so a chart with both flags becomes "percentStacked".
    // Without either flag, bars are "clustered", while lines and areas are "standard".
    if (chart->flags & GDW_CHART_PERCENT)
        return "percentStacked";
    if (chart->flags & GDW_CHART_STACKED)
        return "stacked";
    return chart->kind == GDW_CHART_FAMILY_BAR ? "clustered" : "standard";
}

/// A 2-D stacked bar chart overlaps its bars fully; CT_BarChart puts c:overlap after the series.
bool CwWantsOverlap(const gdw_chart_t* chart) {
    return chart->kind == GDW_CHART_FAMILY_BAR && !CwIs3D(chart) &&
           (chart->flags & (GDW_CHART_STACKED | GDW_CHART_PERCENT));
}

ResultCode CwColourFill(string_builder_t* b, const DRGBValue& colour) {
    static const char kHex[] = "0123456789abcdef";
    char hex[7];
    const uint8_t parts[3] = {colour.red, colour.green, colour.blue};
    // Two lower-case hex digits per channel, high half first: red 255, green 128, blue 0 gives
    // "ff8000". The seventh byte is the terminating zero that the sb_add call without a length
    // needs.
    for (int i = 0; i < 3; ++i) {
        hex[2 * i] = kHex[parts[i] >> 4];
        hex[2 * i + 1] = kHex[parts[i] & 15];
    }
    hex[6] = 0;
    OSTX_TRY(sb_add(b, "<a:solidFill><a:srgbClr val=\""));
    OSTX_TRY(sb_add(b, hex));
    return sb_add(b, "\"/></a:solidFill>");
}

/// The whole series' entry of a format list: the one for point -1, else none.
template <typename T> const T* CwSeriesFormat(const xls_array* list) {
    // Entries with a point number of 0 or more belong to single points and are passed over, so a
    // format set on one point is not mistaken for the format of the series.
    for (uint32_t i = 0; i < list->count; ++i) {
        const T* f = CwAt<T>(list, i);
        if (f->point < 0)
            return f;
    }
    return nullptr;
}

ResultCode CwSeriesFormats(string_builder_t* b, const gdw_chart_series_t* s) {
    const auto* area = CwSeriesFormat<gdw_chart_area_format_t>(&s->area_formats);
    const auto* line = CwSeriesFormat<gdw_chart_line_format_t>(&s->line_formats);
    // Bit 0 of flags, or a fill_kind of 1, leaves the fill out of the part. Of the remaining
    // kinds, 0 is written as no fill and the others as a solid fill in the fore colour. The line
    // follows the same pattern with its own bit 0 and pattern 5.
    const bool fill = area && !(area->flags & 1) && area->fill_kind != 1;
    const bool stroke = line && !(line->flags & 1);
    // c:spPr is opened only when it will have a child, and fill comes before line because the
    // schema orders them so. The marker below has to follow c:spPr for the same reason.
    if (fill || stroke) {
        OSTX_TRY(sb_add(b, "<c:spPr>"));
        if (fill)
            OSTX_TRY(area->fill_kind == 0 ? sb_add(b, "<a:noFill/>") : CwColourFill(b, area->fore));
        if (stroke) {
            OSTX_TRY(sb_add(b, "<a:ln>"));
            OSTX_TRY(line->pattern == 5 ? sb_add(b, "<a:noFill/>") : CwColourFill(b, line->colour));
            OSTX_TRY(sb_add(b, "</a:ln>"));
        }
        OSTX_TRY(sb_add(b, "</c:spPr>"));
    }
    const auto* marker = CwSeriesFormat<gdw_chart_marker_format_t>(&s->marker_formats);
    if (!marker || marker->automatic)
        return kResultOk;
    OSTX_TRY(sb_add(b, "<c:marker><c:symbol val=\""));
    OSTX_TRY(sb_add(b, gdw_xlx_marker_symbol(marker->type)));
    OSTX_TRY(sb_add(b, "\"/>"));
    // Type 0 is the symbol "none", which has no size to give.
    if (marker->type != 0) {
        // c:size runs from 2 to 72 points.
        int64_t size = marker->size / 20;
        // The division truncates and the result is then forced into the range: 140 gives 7, 20
        // gives 1 and is raised to 2, 2000 gives 100 and is lowered to 72.
        size = size < 2 ? 2 : size > 72 ? 72 : size;
        OSTX_TRY(CwValElement(b, "c:size", size));
    }
    return sb_add(b, "</c:marker>");
}

bool CwHasText(const gdw_chart_data_t* data) {
    // The test of data inside the loop condition makes a null data block answer false instead of
    // being read. CwCachePoints uses the same form.
    for (uint32_t i = 0; data && i < data->values.count; ++i)
        if (CwAt<xls_basic_value_t>(&data->values, i)->kind == XLS_BASIC_STRING)
            return true;
    return false;
}

/// The value of a cache point as text; false for a value the cache does not hold (empty, an
/// error, or a text in a number cache).
ResultCode CwPointText(string_builder_t* b, const xls_basic_value_t* v, bool numeric, bool* wrote) {
    *wrote = false;
    // *wrote tells the caller whether to write a point at all, which the length of the text cannot
    // do: an empty string in a text cache is still a point. Booleans become 1 or 0 in both kinds
    // of cache.
    switch (v->kind) {
    case XLS_BASIC_DOUBLE:
        *wrote = true;
        return CwAddDouble(b, v->number);
    case XLS_BASIC_INTEGER:
        *wrote = true;
        return CwAddInt(b, v->integer);
    case XLS_BASIC_BOOL:
        *wrote = true;
        return CwAddInt(b, v->boolean ? 1 : 0);
    case XLS_BASIC_STRING:
        if (numeric)
            return kResultOk;
        *wrote = true;
        return CwAddUnits(b, v->string);
    default:
        return kResultOk;
    }
}

/// The points of a cache, one per value that holds something, numbered by position.
ResultCode CwCachePoints(string_builder_t* b, const gdw_chart_data_t* data, bool numeric) {
    for (uint32_t i = 0; data && i < data->values.count; ++i) {
        const auto* v = CwAt<xls_basic_value_t>(&data->values, i);
        // The value goes into a builder of its own first, because whether the point exists is
        // known only after CwPointText has run, and by then the c:pt tag would already be out.
        string_builder_t text{};
        bool wrote = false;
        ResultCode rc = CwPointText(&text, v, numeric, &wrote);
        if (rc == kResultOk && wrote) {
            // idx is the position in the list, not a running count. The values 5, empty, 7 give
            // points 0 and 2, so the gap stays where it was and later points do not slide onto the
            // wrong category.
            rc = sb_add(b, "<c:pt idx=\"");
            if (rc == kResultOk)
                rc = CwAddInt(b, i);
            if (rc == kResultOk)
                rc = sb_add(b, "\"><c:v>");
            if (rc == kResultOk)
                rc = sb_add(b, text.data ? text.data : "", text.length);
            if (rc == kResultOk)
                rc = sb_add(b, "</c:v></c:pt>");
        }
        // The errors above are chained through rc instead of returned at once, so that the side
        // builder is freed on failure too.
        sb_free(&text);
        OSTX_TRY(rc);
    }
    return kResultOk;
}

uint32_t CwPointCount(const gdw_chart_data_t* data) {
    // Counts the empty positions as well, to agree with the idx values of CwCachePoints: 5, empty,
    // 7 has a count of 3 although two points are written.
    return data ? data->values.count : 0;
}

/// One data reference of a new series: categories as text when any category is a text.
ResultCode CwNewDataRef(string_builder_t* b, xls_sheet_t* sheet, gdw_chart_series_t* s,
                        uint16_t role, const char* element) {
    // Without a formula the whole element is left out, so a series that has no categories gets no
    // c:cat or c:xVal. With a formula but no data, the cache is written with a count of 0 and no
    // points.
    const xls_packed_expr_t* expr = gdw_chart_get_series_expr(s, role);
    if (!expr)
        return kResultOk;
    const gdw_chart_data_t* data = find_data_from_role(s, role);
    // One text among the categories makes the whole cache a text cache, where numbers fit too:
    // "Q1" and 2024 are both kept. Values stay in a number cache whatever they hold, and
    // CwPointText then leaves their texts out.
    const bool text = role == GDW_CHART_ROLE_CATEGORIES && CwHasText(data);
    OSTX_TRY(sb_add(b, "<"));
    OSTX_TRY(sb_add(b, element));
    OSTX_TRY(sb_add(b, text ? "><c:strRef><c:f>" : "><c:numRef><c:f>"));
    OSTX_TRY(CwAddFormula(b, sheet, expr));
    OSTX_TRY(sb_add(b, text ? "</c:f><c:strCache>"
                            : "</c:f><c:numCache><c:formatCode>General</c:formatCode>"));
    OSTX_TRY(CwValElement(b, "c:ptCount", CwPointCount(data)));
    OSTX_TRY(CwCachePoints(b, data, !text));
    OSTX_TRY(sb_add(b, text ? "</c:strCache></c:strRef></" : "</c:numCache></c:numRef></"));
    OSTX_TRY(sb_add(b, element));
    return sb_add(b, ">");
}

// Scatter series name their data c:xVal and c:yVal, other kinds c:cat and c:val. Roles other than
// the values role get the category name.
const char* CwValuesElement(const gdw_chart_t* chart, uint16_t role) {
    const bool scatter = chart->kind == GDW_CHART_FAMILY_SCATTER;
    if (role == GDW_CHART_ROLE_VALUES)
        return scatter ? "c:yVal" : "c:val";
    return scatter ? "c:xVal" : "c:cat";
}

/// A series' name: linked to its cell when the series has a name formula (its cached text
/// beside), else the literal text; nothing without either.
ResultCode CwSeriesName(string_builder_t* b, xls_sheet_t* sheet, gdw_chart_series_t* s) {
    const xls_packed_expr_t* expr = gdw_chart_get_series_expr(s, GDW_CHART_ROLE_SERIES_NAME);
    // A linked title carries its own reference, so the title writer handles it, as it does a
    // literal name. The code below is for a name formula on the series itself.
    if (!expr || s->title.linked)
        return gdw_xlx_write_chart_title(b, sheet, &s->title, false);
    OSTX_TRY(sb_add(b, "<c:tx><c:strRef><c:f>"));
    OSTX_TRY(CwAddFormula(b, sheet, expr));
    OSTX_TRY(sb_add(b, "</c:f>"));
    // The cache is optional beside the formula. A name is a single cell, so it has one point,
    // numbered 0.
    if (s->title.text) {
        OSTX_TRY(sb_add(b, "<c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>"));
        OSTX_TRY(CwAddUnits(b, s->title.text));
        OSTX_TRY(sb_add(b, "</c:v></c:pt></c:strCache>"));
    }
    return sb_add(b, "</c:strRef></c:tx>");
}

/// A tokenizer over bytes held in memory (an old element set aside).
struct CwMemorySource {
    // The string is borrowed: it must outlive the tokenizer and stay unchanged while it is read.
    // at is the offset of the next byte to hand out.
    const std::string* text;
    size_t at;
    static unsigned Read(void* context, unsigned max, char* buffer, unsigned* delivered) {
        auto* self = static_cast<CwMemorySource*>(context);
        // Hands out at most what is left. Once the string is used up, it reports success with 0
        // bytes delivered, which is how the tokenizer learns that the input has ended.
        const size_t n = std::min<size_t>(max, self->text->size() - self->at);
        std::memcpy(buffer, self->text->data() + self->at, n);
        self->at += n;
        *delivered = unsigned(n);
        return 0;
    }
};

/// Sets the element *item opens aside, whole.
ResultCode CwCapture(DXMLTokenizer* t, DXMLTokenizerItem* item, std::string* out) {
    // The main tokenizer moves past the element here and cannot go back, so whoever still needs
    // the element's items reads them again through CwReplay. *out is assigned only on success.
    string_builder_t aside{};
    ResultCode rc = CwCopyWhole(t, item, &aside);
    if (rc == kResultOk)
        out->assign(aside.data ? aside.data : "", aside.length);
    sb_free(&aside);
    return rc;
}

/// The text the reader takes from the first c:title of an element set aside: every a:t of its
/// rich text, decoded and joined. *rich is false when that title has no rich text.
ResultCode CwCapturedTitleText(const std::string& xml, std::string* text, bool* rich) {
    text->clear();
    *rich = false;
    // A tokenizer of its own reads the copy, so the position in the old part does not move.
    CwMemorySource source{&xml, 0};
    DXMLTokenizer t;
    OSTX_TRY(gdw_xlx_tokenizer_code(t.Initialize(&CwMemorySource::Read, &source)));
    DXMLTokenizerItem item{};
    // Negative until the first c:title start tag has been met. An empty c:title tag does not set
    // it, so such a title ends up without text and without rich text.
    int32_t titleDepth = -1;
    bool inT = false;
    for (;;) {
        const unsigned code = t.ParseItem(&item);
        if (code == kXMLEndOfInput)
            return kResultOk;
        OSTX_TRY(gdw_xlx_tokenizer_code(code));
        if (titleDepth < 0) {
            if (item.type == XMLItemStartTag && CwIs(&item, "c:title"))
                titleDepth = item.depth;
            continue;
        }
        // Stops at the end of that first title, so text further on in the element is not mixed in.
        if (item.type == XMLItemEndTag && item.depth == titleDepth)
            return kResultOk;
        if (CwIs(&item, "c:rich"))
            *rich = true;
        // Text is taken only between a:t tags, which keeps the white space between the other tags
        // out of the result. It is appended as the tokenizer delivers it; CwTitleUnchanged
        // resolves the entities once the runs are joined.
        if (item.type == XMLItemStartTag && CwIs(&item, "a:t"))
            inT = true;
        else if (item.type == XMLItemEndTag)
            inT = false;
        else if (inT && item.type == XMLItemText)
            text->append(item.name, item.length);
    }
}

/// Whether the model's title is the one the element set aside already shows (a literal text
/// equal to its rich text, or no title where it has none), so that it can stay as it stands.
ResultCode CwTitleUnchanged(const std::string& xml, const gdw_chart_text_t* title, bool* same) {
    *same = false;
    std::string old;
    bool rich = false;
    OSTX_TRY(CwCapturedTitleText(xml, &old, &rich));
    // Decoding happens in place, which works because a decoded text is not longer than its source,
    // and the returned length then trims the string. "a &amp; b" shrinks from 9 bytes to "a & b"
    // with 5.
    old.resize(gdw_xlx_decode_entities(old.data(), old.size(), old.data(), 0));
    // *same is still false here, so a linked title is rewritten from the model without comparing.
    if (title->linked)
        return kResultOk;
    // Covers the case without a model title: an axis that had none either can be kept as it
    // stands, while one that still shows an old title has to be rewritten to lose it.
    const bool hasOld = xml.find("<c:title") != std::string::npos;
    if (!title->text || !title->text[0]) {
        *same = !hasOld;
        return kResultOk;
    }
    // An old title without rich text, such as one linked to a cell, cannot equal a literal text
    // even if both show the same words.
    if (!rich)
        return kResultOk;
    CwUtf8Text now(dup2utf8(title->text));
    if (!now)
        return kErrNoMemory;
    *same = old == now.get();
    return kResultOk;
}

/// Puts a fresh tokenizer on the element set aside, standing on its start tag.
struct CwReplay {
    // The tokenizer is given the address of source, so the object must stay where it is once Start
    // has run, and the string it was built on must live as long. Depths count from the element set
    // aside, not from the root of the old part.
    CwMemorySource source;
    DXMLTokenizer t;
    DXMLTokenizerItem item{};
    explicit CwReplay(const std::string* xml) : source{xml, 0} {}
    ResultCode Start() {
        OSTX_TRY(gdw_xlx_tokenizer_code(t.Initialize(&CwMemorySource::Read, &source)));
        // Anything that precedes the first opening tag is passed over, so item then stands where
        // the main tokenizer stood when the element was captured.
        do
            OSTX_TRY(gdw_xlx_tokenizer_code(t.ParseItem(&item)));
        while (!CwOpens(&item));
        return kResultOk;
    }
};

// ---- Axes ----

ResultCode CwAxisTitle(string_builder_t* b, xls_sheet_t* sheet, const gdw_chart_axis_t* axis) {
    return gdw_xlx_write_chart_title(b, sheet, &axis->title, true);
}

// Horizontal charts swap the two main axes: the value axis moves from the left to the bottom and
// the category axis from the bottom to the left.
const char* CwAxisPosition(const gdw_chart_t* chart, uint32_t id) {
    const bool horizontal = (chart->flags & GDW_CHART_HORIZONTAL) != 0;
    if (id == GDW_AXIS_VALUE)
        return horizontal ? "b" : "l";
    if (id == GDW_AXIS_SERIES)
        return horizontal ? "t" : "b";
    return horizontal ? "l" : "b";
}

ResultCode CwWriteAxis(string_builder_t* b, gdw_chart_t* chart, xls_sheet_t* sheet,
                       const gdw_chart_axis_t* axis) {
    const bool scatter = chart->kind == GDW_CHART_FAMILY_SCATTER;
    // Both axes of a scatter chart measure values, so its category axis is written as c:valAx too.
    const char* name = scatter || axis->id == GDW_AXIS_VALUE ? "c:valAx"
                       : axis->id == GDW_AXIS_SERIES         ? "c:serAx"
                                                             : "c:catAx";
    OSTX_TRY(sb_add(b, "<"));
    OSTX_TRY(sb_add(b, name));
    OSTX_TRY(sb_add(b, ">"));
    // Ids are shifted by one because gdw_xlx_write_axis_ids uses 0 for the extra axis reference of
    // a 3-D chart. That function, this line and c:crossAx below must keep the same shift, or the
    // references in the part no longer meet.
    OSTX_TRY(CwValElement(b, "c:axId", int64_t(axis->id) + 1));
    OSTX_TRY(sb_add(b, "<c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
                       "<c:delete val=\"0\"/><c:axPos val=\""));
    OSTX_TRY(sb_add(b, CwAxisPosition(chart, axis->id)));
    OSTX_TRY(sb_add(b, "\"/>"));
    // Scatter and series axes are written in a short form: no gridlines, number format, tick
    // settings or crossing details.
    const bool plain = scatter || axis->id == GDW_AXIS_SERIES;
    if (!plain && axis->id == GDW_AXIS_VALUE)
        OSTX_TRY(sb_add(b, "<c:majorGridlines/>"));
    OSTX_TRY(CwAxisTitle(b, sheet, axis));
    if (!plain && axis->id == GDW_AXIS_VALUE)
        OSTX_TRY(sb_add(b, "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"));
    if (!plain)
        OSTX_TRY(sb_add(b, "<c:majorTickMark val=\"none\"/><c:tickLblPos val=\"nextTo\"/>"));
    // CT_CatAx and CT_ValAx cross one other axis.
    for (uint32_t i = 0; i < chart->axes.count; ++i) {
        // Takes the first axis in the list with another id. With category, value and series in
        // that order, the category axis crosses the value axis and the other two cross the
        // category axis. A lone axis gets no c:crossAx.
        const auto* other = CwAt<gdw_chart_axis_t>(&chart->axes, i);
        if (other->id != axis->id) {
            OSTX_TRY(CwValElement(b, "c:crossAx", int64_t(other->id) + 1));
            break;
        }
    }
    if (!plain && axis->id == GDW_AXIS_VALUE)
        OSTX_TRY(sb_add(b, "<c:crosses val=\"autoZero\"/><c:crossBetween val=\"between\"/>"));
    else if (!plain)
        OSTX_TRY(sb_add(b, "<c:crosses val=\"autoZero\"/><c:auto val=\"1\"/><c:lblAlgn "
                           "val=\"ctr\"/><c:lblOffset val=\"100\"/>"));
    OSTX_TRY(sb_add(b, "</"));
    OSTX_TRY(sb_add(b, name));
    return sb_add(b, ">");
}

ResultCode CwWriteAllSeries(string_builder_t* b, gdw_chart_t* chart, xls_sheet_t* sheet) {
    for (uint32_t i = 0; i < chart->series.count; ++i)
        OSTX_TRY(gdw_xlx_write_series(b, chart, sheet, i, CwIsStock(chart)));
    return kResultOk;
}

ResultCode CwUpDownBars(string_builder_t* b, const gdw_chart_t* chart, int64_t gap) {
    // CT_UpDownBars: gapWidth, then the bars.
    OSTX_TRY(sb_add(b, "<c:upDownBars>"));
    // The gap is forced into 0 to 500: -5 becomes 0 and 620 becomes 500.
    OSTX_TRY(CwValElement(b, "c:gapWidth", gap < 0 ? 0 : gap > 500 ? 500 : gap));
    (void)chart;
    return sb_add(b, "<c:upBars/><c:downBars/></c:upDownBars>");
}

ResultCode CwPlotArea(string_builder_t* b, gdw_chart_t* chart, xls_sheet_t* sheet) {
    const char* element = gdw_xlx_plot_element(chart);
    if (!element)
        return kResultOk;
    OSTX_TRY(sb_add(b, "<c:plotArea><c:layout/><"));
    OSTX_TRY(sb_add(b, element));
    OSTX_TRY(sb_add(b, ">"));
    if (chart->kind == GDW_CHART_FAMILY_SCATTER)
        OSTX_TRY(sb_add(b, "<c:scatterStyle val=\"lineMarker\"/>"));
    OSTX_TRY(gdw_xlx_write_chart_details(b, chart));
    OSTX_TRY(CwWriteAllSeries(b, chart, sheet));
    // From here to the axis ids the order is fixed by the schema: slice angle, overlap, high-low
    // lines, up-down bars, ids. Each piece belongs to certain kinds of chart, so most charts get
    // few of them.
    const bool pie = chart->kind == GDW_CHART_FAMILY_PIE;
    if (pie && !CwIs3D(chart))
        OSTX_TRY(sb_add(b, "<c:firstSliceAng val=\"0\"/>"));
    if (CwWantsOverlap(chart))
        OSTX_TRY(sb_add(b, "<c:overlap val=\"100\"/>"));
    if (CwIsStock(chart))
        OSTX_TRY(sb_add(b, "<c:hiLowLines/>"));
    if (chart->kind == GDW_CHART_FAMILY_LINE && chart->up_down_bars)
        OSTX_TRY(CwUpDownBars(b, chart, chart->up_down_gap));
    if (!pie)
        OSTX_TRY(gdw_xlx_write_axis_ids(b, chart));
    OSTX_TRY(sb_add(b, "</"));
    OSTX_TRY(sb_add(b, element));
    OSTX_TRY(sb_add(b, ">"));
    // The axes stand beside the plot element, not inside it, and are tied to it by the ids written
    // above. The 3 asks for every axis of the model.
    if (!pie)
        OSTX_TRY(gdw_xlx_write_axes(b, chart, sheet, 3));
    return sb_add(b, "</c:plotArea>");
}

/// Series n of the chart, numbered idx.
ResultCode CwSeries(string_builder_t* b, gdw_chart_t* chart, xls_sheet_t* sheet, uint32_t n,
                    bool with_format, uint32_t idx) {
    // n is the position in the model's list and idx the number written to the part. They are
    // separate so that UnwrittenSeries can give an added series a free number without changing the
    // model.
    if (!b || !chart)
        return kErrMissingObject;
    gdw_chart_series_t* s = CwAt<gdw_chart_series_t>(&chart->series, n);
    if (!s)
        return kErrMissingObject;
    OSTX_TRY(sb_add(b, "<c:ser>"));
    OSTX_TRY(CwValElement(b, "c:idx", idx));
    OSTX_TRY(CwValElement(b, "c:order", idx));
    // CT_*Ser: the title comes before the shape properties.
    OSTX_TRY(CwSeriesName(b, sheet, s));
    if (with_format)
        OSTX_TRY(CwSeriesFormats(b, s));
    // Categories before values (c:cat, c:val; c:xVal, c:yVal).
    OSTX_TRY(CwNewDataRef(b, sheet, s, GDW_CHART_ROLE_CATEGORIES,
                          CwValuesElement(chart, GDW_CHART_ROLE_CATEGORIES)));
    OSTX_TRY(CwNewDataRef(b, sheet, s, GDW_CHART_ROLE_VALUES,
                          CwValuesElement(chart, GDW_CHART_ROLE_VALUES)));
    return sb_add(b, "</c:ser>");
}

// ---- Merging ----

/// The merge of one old chart part.
struct ChartMerge {
    // Methods that handle an old element start with item on its opening tag and return once its
    // last tag has been consumed. They share t, item and b, so nothing may be read from item after
    // a nested call that moves the tokenizer. Run goes down through ChartBody, PlotAreaMerge and
    // the plot element to Series and DataRef, and copies what none of them takes over.
    DXMLTokenizer* t = nullptr;
    DXMLTokenizerItem item{};
    string_builder_t* b = nullptr;
    gdw_chart_t* chart = nullptr;
    xls_sheet_t* sheet = nullptr;
    // True when the model's chart was changed: type, titles, axes and series then follow the
    // model. False limits the merge to the names, formulas and caches of the old series.
    bool full = false;
    std::vector<bool> written; ///< by position in the model's series list
    // Set by ChartBody when the old chart had a c:view3D. PlotAreaMerge reads it, which works
    // because c:view3D comes before c:plotArea.
    bool old_view3d = false;
    // Set from the old plot element, before the axes that follow it are reached. OldAxisId needs
    // it to tell the x axis from the y axis.
    bool old_scatter = false;
    bool plot_seen = false;
    bool value_axis_seen = false;
    // Indexed by axis id; Axis() puts an id of 3 or more into the last slot to stay inside the
    // array.
    bool axis_written[3] = {false, false, false};
    std::vector<uint32_t> used_idx; ///< c:idx values of the series written
    uint32_t highest_idx = 0;

    gdw_chart_series_t* SeriesByIndex(int64_t index, uint32_t* position) {
        // index is signed and wider than the model's field, so the -1 that Series() uses for an
        // absent or unreadable c:idx matches no series.
        for (uint32_t i = 0; i < chart->series.count; ++i) {
            auto* s = CwAt<gdw_chart_series_t>(&chart->series, i);
            if (int64_t(s->index) == index) {
                *position = i;
                return s;
            }
        }
        return nullptr;
    }

    /// Series added since the last save, numbered so that no two series share a c:idx.
    ResultCode UnwrittenSeries() {
        // Must run after the old c:ser elements have been read, because a series marked here as
        // written is dropped if its old element turns up later. Pay() sees to that order.
        for (uint32_t i = 0; i < chart->series.count; ++i) {
            if (written[i])
                continue;
            written[i] = true;
            const uint32_t own = CwAt<gdw_chart_series_t>(&chart->series, i)->index;
            uint32_t idx = own;
            // Keeps the series' own index when it is free, else takes the next above the highest.
            // With 0, 1 and 3 in use, an added series of index 2 stays 2, while one of index 3
            // becomes 4. The highest plus one is free because no used number is above it.
            for (uint32_t used : used_idx)
                if (used == own)
                    idx = highest_idx + 1;
            used_idx.push_back(idx);
            highest_idx = idx > highest_idx ? idx : highest_idx;
            OSTX_TRY(CwSeries(b, chart, sheet, i, false, idx));
        }
        return kResultOk;
    }

    /// An old c:val, c:cat, c:xVal or c:yVal: formula and cache from the model.
    ResultCode DataRef(gdw_chart_series_t* s, uint16_t role) {
        const gdw_chart_data_t* data = find_data_from_role(s, role);
        const xls_packed_expr_t* expr = gdw_chart_get_series_expr(s, role);
        // Without data in the model, or with an empty tag that has no place for a formula and
        // cache, the old reference is kept whole.
        if (!data || item.type != XMLItemStartTag)
            return CwCopyWhole(t, &item, b);
        OSTX_TRY(CwCopy(b, &item));
        const int32_t depth = item.depth;
        // Negative while outside a cache, else the depth of the cache element, which tells its
        // direct children from deeper items.
        int32_t cacheDepth = -1;
        bool numeric = true, points = false;
        for (;;) {
            OSTX_TRY(CwParse(t, &item));
            if (item.type == XMLItemEndTag && item.depth == depth)
                return CwCopy(b, &item);
            if (cacheDepth < 0) {
                // Without a formula in the model the old c:f falls through to the plain copy below
                // and stays.
                if (CwIs(&item, "c:f") && expr) {
                    OSTX_TRY(CwSkip(t, &item));
                    OSTX_TRY(sb_add(b, "<c:f>"));
                    OSTX_TRY(CwAddFormula(b, sheet, expr));
                    OSTX_TRY(sb_add(b, "</c:f>"));
                    continue;
                }
                if ((CwIs(&item, "c:numCache") || CwIs(&item, "c:strCache"))) {
                    // The old element decides the type of the cache, and the points are written to
                    // suit it: CwPointText leaves texts out of a number cache.
                    numeric = CwIs(&item, "c:numCache");
                    if (item.type == XMLItemEmptyTag) {
                        // An empty cache is filled in full.
                        OSTX_TRY(sb_add(b, numeric ? "<c:numCache>" : "<c:strCache>"));
                        if (numeric)
                            OSTX_TRY(sb_add(b, "<c:formatCode>General</c:formatCode>"));
                        OSTX_TRY(CwValElement(b, "c:ptCount", CwPointCount(data)));
                        OSTX_TRY(CwCachePoints(b, data, numeric));
                        OSTX_TRY(sb_add(b, numeric ? "</c:numCache>" : "</c:strCache>"));
                        continue;
                    }
                    OSTX_TRY(CwCopy(b, &item));
                    cacheDepth = item.depth;
                    points = false;
                    continue;
                }
                OSTX_TRY(CwCopy(b, &item));
                continue;
            }
            const bool child = CwOpens(&item) && item.depth == cacheDepth + 1;
            const bool cacheEnd = item.type == XMLItemEndTag && item.depth == cacheDepth;
            if (child && CwIs(&item, "c:ptCount")) {
                OSTX_TRY(CwSkip(t, &item));
                OSTX_TRY(CwValElement(b, "c:ptCount", CwPointCount(data)));
                continue;
            }
            // The first old point brings in the full new list and the others are just skipped.
            // With 3 old and 5 new points, the first writes 5 and the other two add nothing, so
            // the lengths need not agree.
            if (child && CwIs(&item, "c:pt")) {
                // The model's points stand where the old ones did, all of them at once.
                if (!points)
                    OSTX_TRY(CwCachePoints(b, data, numeric));
                points = true;
                OSTX_TRY(CwSkip(t, &item));
                continue;
            }
            // Reached without a point when the old cache had none. The new ones must then go in
            // here, before c:extLst or the end tag, as the schema allows no c:pt after them.
            if ((child && CwIs(&item, "c:extLst")) || cacheEnd) {
                if (!points)
                    OSTX_TRY(CwCachePoints(b, data, numeric));
                points = true;
                if (cacheEnd)
                    cacheDepth = -1;
            }
            // Other direct children, such as c:formatCode, are copied whole, so the old number
            // format survives the new values.
            OSTX_TRY(child ? CwCopyWhole(t, &item, b) : CwCopy(b, &item));
        }
    }

    /// An old c:ser: kept when the model still has a series of its c:idx.
    ResultCode Series() {
        if (item.type != XMLItemStartTag)
            return kResultOk; // an empty series holds nothing to keep
        // Whether the series stays is known only at its c:idx, after the start tag has gone out.
        // Cutting the builder back to this length undoes it. That needs the bytes to be still in
        // the builder, so nothing may flush between here and the cut; Run flushes only between
        // items of the root.
        const uint32_t mark = b->length;
        OSTX_TRY(CwCopy(b, &item));
        const int32_t depth = item.depth;
        gdw_chart_series_t* s = nullptr;
        bool titled = false;
        for (;;) {
            OSTX_TRY(CwParse(t, &item));
            if (item.type == XMLItemEndTag && item.depth == depth) {
                if (!s) {
                    // No c:idx: nothing tells which series it was.
                    b->length = mark;
                    if (b->data)
                        b->data[mark] = 0;
                    return kResultOk;
                }
                if (!titled)
                    OSTX_TRY(CwSeriesName(b, sheet, s));
                return CwCopy(b, &item);
            }
            if (!CwOpens(&item) || item.depth != depth + 1) {
                OSTX_TRY(CwCopy(b, &item));
                continue;
            }
            if (CwIs(&item, "c:idx")) {
                const char* v = item.GetXMLAttrValue("val");
                // Stays -1 when the attribute is absent, and is set back to -1 when it is not a
                // number, so that the lookup below fails.
                int64_t index = -1;
                if (v && !gdw_xlx_parse_int(v, std::strlen(v), &index))
                    index = -1;
                uint32_t position = 0;
                s = SeriesByIndex(index, &position);
                // The second test covers two old series with the same c:idx: the first is kept and
                // the repeat is dropped like a deleted one, so the model's series is not written
                // twice.
                if (!s || written[position]) {
                    // A series the model no longer has goes whole.
                    b->length = mark;
                    if (b->data)
                        b->data[mark] = 0;
                    // First finishes c:idx itself, which may have an end tag of its own, and then
                    // reads the rest of the series without writing it.
                    OSTX_TRY(CwSkip(t, &item));
                    return SkipRest(depth);
                }
                written[position] = true;
                used_idx.push_back(uint32_t(index));
                highest_idx = uint32_t(index) > highest_idx ? uint32_t(index) : highest_idx;
                OSTX_TRY(CwCopyWhole(t, &item, b));
                continue;
            }
            // A child that comes before c:idx is copied for now and is cut away with the rest if
            // the series turns out to be gone.
            if (!s) {
                OSTX_TRY(CwCopyWhole(t, &item, b));
                continue;
            }
            // c:order is let through before the check for the name below, since the schema puts
            // c:tx after it.
            if (CwIs(&item, "c:order")) {
                OSTX_TRY(CwCopyWhole(t, &item, b));
                continue;
            }
            if (CwIs(&item, "c:tx")) {
                OSTX_TRY(CwSkip(t, &item));
                if (!titled)
                    OSTX_TRY(CwSeriesName(b, sheet, s));
                titled = true;
                continue;
            }
            // The old series had no c:tx in its place, and this child belongs after it, so the
            // model's name has to go in now. titled keeps a later c:tx from adding a second one.
            if (!titled) {
                OSTX_TRY(CwSeriesName(b, sheet, s));
                titled = true;
            }
            if (CwIs(&item, "c:val") || CwIs(&item, "c:yVal"))
                OSTX_TRY(DataRef(s, GDW_CHART_ROLE_VALUES));
            else if (CwIs(&item, "c:cat") || CwIs(&item, "c:xVal"))
                OSTX_TRY(DataRef(s, GDW_CHART_ROLE_CATEGORIES));
            else
                OSTX_TRY(CwCopyWhole(t, &item, b));
        }
    }

    /// Reads to the end tag of the element opened at depth.
    ResultCode SkipRest(int32_t depth) {
        // Reads without copying. It serves where CwSkip cannot, because the tokenizer is already
        // inside the element and no longer on its start tag.
        for (;;) {
            OSTX_TRY(CwParse(t, &item));
            if (item.type == XMLItemEndTag && item.depth <= depth)
                return kResultOk;
        }
    }

    /// An old plot element, kept as it stands but for its series.
    ResultCode RefreshPlotElement() {
        // Used when the chart was not changed. Series() still drops series the model lacks, but no
        // series are added and the other children are copied.
        OSTX_TRY(CwCopy(b, &item));
        if (item.type != XMLItemStartTag)
            return kResultOk;
        const int32_t depth = item.depth;
        for (;;) {
            OSTX_TRY(CwParse(t, &item));
            if (item.type == XMLItemEndTag && item.depth == depth)
                return CwCopy(b, &item);
            if (CwOpens(&item) && item.depth == depth + 1 && CwIs(&item, "c:ser"))
                OSTX_TRY(Series());
            else if (CwOpens(&item) && item.depth == depth + 1)
                OSTX_TRY(CwCopyWhole(t, &item, b));
            else
                OSTX_TRY(CwCopy(b, &item));
        }
    }

    /// What a changed plot element still owes, each paid before the first old child that the
    /// schema puts after it (CT_BarChart, CT_LineChart ...), or at the element's end.
    struct Owed {
        // A flag that is true means settled: written, found not to be needed, or taken from the
        // old element. False means still owed, which is why they start that way.
        bool details = false, series = false, overlap = false, high_low = false, up_down = false;
    };

    static bool NameIn(const DXMLTokenizerItem* item, std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (CwIs(item, name))
                return true;
        return false;
    }

    /// Pays what must stand before `next` (null: the end of the element).
    ResultCode Pay(Owed* owed, const DXMLTokenizerItem* next) {
        // May be called before each child, since a settled item is not paid again. For c:barDir,
        // c:ser, c:gapWidth, c:axId: the details go before c:barDir, added series before
        // c:gapWidth, and the overlap before c:axId.
        const bool end = next == nullptr;
        // The type's own first setting (CT_ScatterChart, CT_RadarChart, CT_SurfaceChart) opens
        // the element; the details and series follow it.
        if (!end && NameIn(next, {"c:scatterStyle", "c:radarStyle", "c:wireframe"}))
            return kResultOk;
        // Old children that the model's details or overlap replace. They do not trigger the added
        // series, because old c:ser elements may still follow them.
        const bool detailsSlot =
            !end && NameIn(next, {"c:barDir", "c:grouping", "c:varyColors", "c:overlap"});
        if (!owed->details) {
            owed->details = true;
            OSTX_TRY(gdw_xlx_write_chart_details(b, chart));
        }
        if (!owed->series && (end || (!detailsSlot && !NameIn(next, {"c:ser"})))) {
            owed->series = true;
            OSTX_TRY(UnwrittenSeries());
        }
        // The old c:overlap is skipped by FullPlotElement, so this is the one place where the
        // changed chart gets it. The added series are settled above first, which keeps them ahead
        // of it when both fall due at the same child.
        if (!owed->overlap && (end || NameIn(next, {"c:serLines", "c:axId", "c:extLst"}))) {
            owed->overlap = true;
            if (CwWantsOverlap(chart))
                OSTX_TRY(sb_add(b, "<c:overlap val=\"100\"/>"));
        }
        // Names what the schema puts after the high-low lines. c:upDownBars is in this list but
        // not in the next one, so the lines land before the old bars.
        const bool afterHighLow =
            end || NameIn(next, {"c:upDownBars", "c:marker", "c:smooth", "c:axId", "c:extLst"});
        if (!owed->high_low && afterHighLow) {
            owed->high_low = true;
            if (CwIsStock(chart))
                OSTX_TRY(sb_add(b, "<c:hiLowLines/>"));
        }
        const bool afterUpDown =
            end || NameIn(next, {"c:marker", "c:smooth", "c:axId", "c:extLst"});
        if (!owed->up_down && afterUpDown) {
            owed->up_down = true;
            if (chart->up_down_bars && chart->kind == GDW_CHART_FAMILY_LINE)
                OSTX_TRY(CwUpDownBars(b, chart, 150));
        }
        return kResultOk;
    }

    /// An old plot element of a changed chart: the model's element, details and series.
    ResultCode FullPlotElement(const CwPlotRow* row) {
        // The model has a single type for the chart, so in a chart of several plot elements the
        // first takes the model's series and the others are left out.
        if (plot_seen)
            return CwSkip(t, &item); // one plot element holds the model's series
        plot_seen = true;
        old_scatter = row->family == GDW_CHART_FAMILY_SCATTER;
        const char* element = gdw_xlx_merged_plot_element(chart, row->name);
        const bool same = std::strcmp(element, row->name) == 0;
        const bool scatter = chart->kind == GDW_CHART_FAMILY_SCATTER;
        const bool pie = chart->kind == GDW_CHART_FAMILY_PIE;
        std::string name(element);
        OSTX_TRY(sb_add(b, "<"));
        OSTX_TRY(sb_add(b, element));
        OSTX_TRY(sb_add(b, ">"));
        // An old scatter element brings its own style, which is copied with its children. One that
        // has just become a scatter chart has none and gets it here, ahead of the details.
        if (scatter && !old_scatter)
            OSTX_TRY(sb_add(b, "<c:scatterStyle val=\"lineMarker\"/>"));
        Owed owed;
        bool axisCopied = false, axisZero = false;
        // A pie has no axes (CT_PieChart, CT_DoughnutChart).
        const bool hasAxes = chart->axes.count > 0 && !pie;
        // A 3-D chart other than a pie also refers to an axis with id 0, as gdw_xlx_write_axis_ids
        // writes it.
        const bool wantsZero = CwIs3D(chart) && !pie;
        if (item.type == XMLItemStartTag) {
            const int32_t depth = item.depth;
            for (;;) {
                OSTX_TRY(CwParse(t, &item));
                if (item.type == XMLItemEndTag && item.depth == depth)
                    break;
                if (!CwOpens(&item) || item.depth != depth + 1) {
                    OSTX_TRY(CwCopy(b, &item));
                    continue;
                }
                // Must come before the child is handled, so that what the schema puts ahead of it
                // is already out.
                OSTX_TRY(Pay(&owed, &item));
                if (NameIn(&item, {"c:grouping", "c:barDir", "c:varyColors", "c:overlap"})) {
                    OSTX_TRY(CwSkip(t, &item)); // the model's details stand for them
                } else if (CwIs(&item, "c:ser")) {
                    OSTX_TRY(Series());
                } else if (CwIs(&item, "c:axId")) {
                    const char* v = item.GetXMLAttrValue("val");
                    const bool zero = v && std::strcmp(v, "0") == 0;
                    // Old ids are kept because the old axis elements, which Axis() keeps, carry
                    // the same ones. An id of 0 is dropped when the chart is now 2-D.
                    if (hasAxes && (!zero || CwIs3D(chart))) {
                        axisCopied = true;
                        axisZero = axisZero || zero;
                        OSTX_TRY(CwCopyWhole(t, &item, b));
                    } else {
                        OSTX_TRY(CwSkip(t, &item));
                    }
                } else if (CwIs(&item, "c:shape")) {
                    OSTX_TRY(CwIs3D(chart) && same ? CwCopyWhole(t, &item, b) : CwSkip(t, &item));
                } else if (CwIs(&item, "c:hiLowLines")) {
                    OSTX_TRY(CwIsStock(chart) ? CwCopyWhole(t, &item, b) : CwSkip(t, &item));
                    // Marked as settled whether the old lines were copied or skipped, so that
                    // Pay() does not add a second element. The same goes for c:upDownBars below.
                    owed.high_low = true;
                } else if (CwIs(&item, "c:upDownBars")) {
                    OSTX_TRY(chart->up_down_bars ? CwCopyWhole(t, &item, b) : CwSkip(t, &item));
                    owed.up_down = true;
                } else if (same || CwIs(&item, "c:dLbls")) {
                    // Children of another type's element would not fit the new one.
                    OSTX_TRY(CwCopyWhole(t, &item, b));
                } else {
                    OSTX_TRY(CwSkip(t, &item));
                }
            }
        }
        // Settles what no old child has triggered, for instance the details and series when the
        // old element was empty.
        OSTX_TRY(Pay(&owed, nullptr));
        // With no old id to keep, the full set comes from the model and already includes the 0.
        // Otherwise the 0 is added only if it was wanted and not among the copied ids, so it
        // appears once.
        if (!axisCopied && !pie) {
            OSTX_TRY(gdw_xlx_write_axis_ids(b, chart));
        } else if (wantsZero && !axisZero) {
            OSTX_TRY(sb_add(b, "<c:axId val=\"0\"/>"));
        }
        OSTX_TRY(sb_add(b, "</"));
        OSTX_TRY(sb_add(b, name.c_str()));
        return sb_add(b, ">");
    }

    /// The model axis an old axis element stands for, as the reader took it.
    uint32_t OldAxisId() {
        if (CwIs(&item, "c:catAx") || CwIs(&item, "c:dateAx"))
            return GDW_AXIS_CATEGORY;
        if (CwIs(&item, "c:serAx"))
            return GDW_AXIS_SERIES;
        // In a scatter chart both axes are c:valAx and only their order tells them apart: the
        // first is x, the model's category axis, and the second is y. The call changes
        // value_axis_seen, so it must be made once for each old axis.
        const bool x = old_scatter && !value_axis_seen;
        value_axis_seen = true;
        return x ? GDW_AXIS_CATEGORY : GDW_AXIS_VALUE;
    }

    ResultCode Axis() {
        // Axis children that the schema puts after c:title, ended by null for the rewriting
        // function. They mark where a title goes when the old axis had none.
        static const char* const kAfterTitle[] = {
            "c:numFmt",        "c:majorTickMark", "c:minorTickMark", "c:tickLblPos",
            "c:spPr",          "c:txPr",          "c:crossAx",       "c:crosses",
            "c:crossesAt",     "c:auto",          "c:lblAlgn",       "c:lblOffset",
            "c:tickLblSkip",   "c:tickMarkSkip",  "c:noMultiLvlLbl", "c:crossBetween",
            "c:majorUnit",     "c:minorUnit",     "c:dispUnits",     "c:baseTimeUnit",
            "c:majorTimeUnit", "c:minorTimeUnit", "c:extLst",        nullptr};
        // Copied now, because item.name no longer holds the axis name once CwCapture has moved the
        // tokenizer on.
        const std::string oldName(item.name, item.length);
        const uint32_t id = OldAxisId();
        const gdw_chart_axis_t* axis = CwAxisOf(chart, id);
        if (!axis) // the model dropped it
            return CwSkip(t, &item);
        axis_written[id < 3 ? id : 2] = true;
        const bool scatter = chart->kind == GDW_CHART_FAMILY_SCATTER;
        std::string name = oldName;
        // The element follows the new type: a scatter chart needs c:valAx for both axes, and an x
        // axis left from a former scatter chart turns into c:catAx. A c:dateAx keeps its name in
        // the other charts.
        if (id == GDW_AXIS_VALUE || (scatter && id == GDW_AXIS_CATEGORY))
            name = "c:valAx";
        else if (id == GDW_AXIS_CATEGORY && oldName == "c:valAx")
            name = "c:catAx";
        // The axis is set aside: kept as it stands while its title is the model's, else merged.
        std::string old;
        OSTX_TRY(CwCapture(t, &item, &old));
        bool same = false;
        OSTX_TRY(CwTitleUnchanged(old, &axis->title, &same));
        string_builder_t aside{};
        ResultCode rc = kResultOk;
        if (!same) {
            CwReplay replay(&old);
            rc = replay.Start();
            if (rc == kResultOk)
                rc = gdw_xlx_rewrite_chart_element(&aside, sheet, &replay.t, &replay.item,
                                                   &axis->title, oldName.c_str(), kAfterTitle);
        }
        if (rc == kResultOk) {
            std::string text = same ? old : std::string(aside.data ? aside.data : "", aside.length);
            const std::string open = "<" + oldName, close = "</" + oldName + ">";
            // The name is changed only at the very start and end of the text, so nothing inside
            // the axis is touched: "<c:valAx>...</c:valAx>" becomes "<c:catAx>...</c:catAx>". An
            // axis that is a single empty tag has no closing tag, and the second test then does
            // not match.
            if (text.compare(0, open.size(), open) == 0)
                text.replace(0, open.size(), "<" + name);
            if (text.size() >= close.size() &&
                text.compare(text.size() - close.size(), close.size(), close) == 0)
                text.replace(text.size() - close.size(), close.size(), "</" + name + ">");
            rc = sb_add(b, text.data(), uint32_t(text.size()));
        }
        sb_free(&aside);
        return rc;
    }

    /// The old chart title of a changed chart: kept as it stands while the model's title is
    /// the same, else rewritten keeping the old run formatting.
    ResultCode ChartTitle() {
        std::string old;
        OSTX_TRY(CwCapture(t, &item, &old));
        bool same = false;
        OSTX_TRY(CwTitleUnchanged(old, &chart->title, &same));
        if (same)
            return sb_add(b, old.data(), uint32_t(old.size()));
        // The captured title is read again from its start tag, as the main tokenizer is already
        // past it.
        CwReplay replay(&old);
        OSTX_TRY(replay.Start());
        return gdw_xlx_rewrite_chart_title_text(b, sheet, &replay.t, &replay.item, &chart->title);
    }

    ResultCode MissingAxes() {
        // Adds the axes that the model has but the old plot area lacked, for example when a pie
        // became a bar chart. axis_written makes a second call harmless; PlotAreaMerge may call it
        // before a trailing child and again at the end tag.
        for (uint32_t id : {GDW_AXIS_CATEGORY, GDW_AXIS_VALUE}) {
            if (!axis_written[id] && CwAxisOf(chart, id)) {
                axis_written[id] = true;
                OSTX_TRY(gdw_xlx_write_axes(b, chart, sheet, id));
            }
        }
        return kResultOk;
    }

    ResultCode PlotAreaMerge() {
        OSTX_TRY(CwCopy(b, &item));
        if (item.type != XMLItemStartTag)
            return kResultOk;
        const int32_t depth = item.depth;
        for (;;) {
            OSTX_TRY(CwParse(t, &item));
            if (item.type == XMLItemEndTag && item.depth == depth) {
                if (full)
                    OSTX_TRY(MissingAxes());
                return CwCopy(b, &item);
            }
            if (!CwOpens(&item) || item.depth != depth + 1) {
                OSTX_TRY(CwCopy(b, &item));
                continue;
            }
            const CwPlotRow* row = CwPlotRowOf(&item);
            const bool axis = CwIs(&item, "c:catAx") || CwIs(&item, "c:valAx") ||
                              CwIs(&item, "c:dateAx") || CwIs(&item, "c:serAx");
            if (row) {
                OSTX_TRY(full ? FullPlotElement(row) : RefreshPlotElement());
            } else if (axis && full) {
                OSTX_TRY(Axis());
            } else if (full && (CwIs(&item, "c:dTable") || CwIs(&item, "c:spPr") ||
                                CwIs(&item, "c:extLst"))) {
                // CT_PlotArea: these follow the axes.
                OSTX_TRY(MissingAxes());
                // A chart that has just become 3-D gives up the shape properties of its flat plot
                // area, while one that already had a c:view3D keeps them.
                const bool drop = CwIs(&item, "c:spPr") && CwIs3D(chart) && !old_view3d;
                OSTX_TRY(drop ? CwSkip(t, &item) : CwCopyWhole(t, &item, b));
            } else {
                OSTX_TRY(CwCopyWhole(t, &item, b));
            }
        }
    }

    ResultCode View3D() {
        return sb_add(b,
                      chart->kind == GDW_CHART_FAMILY_PIE
                          ? "<c:view3D><c:rotX val=\"30\"/><c:perspective val=\"30\"/></c:view3D>"
                          : "<c:view3D><c:perspective val=\"30\"/></c:view3D>");
    }

    /// The children of c:chart.
    ResultCode ChartBody() {
        OSTX_TRY(CwCopy(b, &item));
        if (item.type != XMLItemStartTag)
            return kResultOk;
        const int32_t depth = item.depth;
        // Each turns true once its element has been dealt with, whether copied, written or found
        // not to be needed, so that neither is added twice.
        bool titleDone = false, viewDone = false;
        for (;;) {
            OSTX_TRY(CwParse(t, &item));
            if (item.type == XMLItemEndTag && item.depth == depth)
                return CwCopy(b, &item);
            if (!CwOpens(&item) || item.depth != depth + 1) {
                OSTX_TRY(CwCopy(b, &item));
                continue;
            }
            if (CwIs(&item, "c:title")) {
                titleDone = true;
                // An unchanged chart keeps its title as it stands, runs and all.
                OSTX_TRY(full ? ChartTitle() : CwCopyWhole(t, &item, b));
                continue;
            }
            // The title is the first child of c:chart, so the first other child means that the old
            // chart had none and that this is the last place where the model's title fits.
            if (full && !titleDone) {
                titleDone = true;
                if (CwHasTitle(&chart->title))
                    OSTX_TRY(gdw_xlx_write_chart_title(b, sheet, &chart->title, true));
            }
            if (CwIs(&item, "c:view3D")) {
                old_view3d = true;
                viewDone = true;
                // A changed chart that is now flat loses the old view, while an unchanged one
                // keeps it whatever the model says.
                OSTX_TRY(!full || CwIs3D(chart) ? CwCopyWhole(t, &item, b) : CwSkip(t, &item));
                continue;
            }
            // These are the elements that come after c:view3D, so a view for a chart that has
            // become 3-D goes in before the first of them.
            const bool afterView = CwIs(&item, "c:floor") || CwIs(&item, "c:sideWall") ||
                                   CwIs(&item, "c:backWall") || CwIs(&item, "c:plotArea");
            if (full && afterView && !viewDone) {
                viewDone = true;
                if (CwIs3D(chart))
                    OSTX_TRY(View3D());
            }
            if (CwIs(&item, "c:plotArea"))
                OSTX_TRY(PlotAreaMerge());
            else
                OSTX_TRY(CwCopyWhole(t, &item, b));
        }
    }

    ResultCode Run(gdw_xlx_part_out_t* out) {
        // Sized to the model's list before anything is read; Series() and UnwrittenSeries() index
        // it by position, so the list must not change during the merge.
        written.assign(chart->series.count, false);
        bool inRoot = false, chartDone = false;
        for (;;) {
            const unsigned code = t->ParseItem(&item);
            if (code == kXMLEndOfInput)
                break;
            OSTX_TRY(gdw_xlx_tokenizer_code(code));
            // Everything up to and including the root's start tag is copied, which keeps the old
            // namespace declarations that the copied elements depend on.
            if (!inRoot) {
                if (item.type == XMLItemStartTag && CwIs(&item, "c:chartSpace"))
                    inRoot = true;
                OSTX_TRY(CwCopy(b, &item));
                continue;
            }
            if (!chartDone && CwOpens(&item) && CwIs(&item, "c:chart")) {
                chartDone = true;
                OSTX_TRY(ChartBody());
            } else {
                OSTX_TRY(CwCopy(b, &item));
            }
            // Flushing here, between items of the root, keeps the buffer small. It must not move
            // into ChartBody, where Series() may still cut the builder back.
            OSTX_TRY(gdw_xlx_part_out_flush(out, false));
        }
        return gdw_xlx_part_out_flush(out, true);
    }
};

} // namespace

const char* gdw_xlx_plot_element(const gdw_chart_t* chart) {
    if (!chart)
        return nullptr;
    const bool d3 = CwIs3D(chart);
    switch (chart->kind) {
    case GDW_CHART_FAMILY_PIE:
        return d3 ? "c:pie3DChart" : "c:pieChart";
    case GDW_CHART_FAMILY_BAR:
        return d3 ? "c:bar3DChart" : "c:barChart";
    case GDW_CHART_FAMILY_SCATTER:
        return "c:scatterChart";
    case GDW_CHART_FAMILY_LINE:
        // Stock is tested before 3-D, as there is one stock element for both.
        if (chart->flags & GDW_CHART_STOCK)
            return "c:stockChart";
        return d3 ? "c:line3DChart" : "c:lineChart";
    case GDW_CHART_FAMILY_AREA:
        return d3 ? "c:area3DChart" : "c:areaChart";
    default:
        // Kinds without an element here give null; gdw_xlx_merged_plot_element then falls back to
        // the old name.
        return nullptr;
    }
}

const char* gdw_xlx_merged_plot_element(const gdw_chart_t* chart, const char* old_name) {
    const CwPlotRow* row = old_name ? CwPlotRowOf(old_name, std::strlen(old_name)) : nullptr;
    // An old name that already fits the family and dimension wins over the model's plain one. For
    // a 2-D pie, c:doughnutChart stays; once the pie is 3-D the dimensions differ and it becomes
    // c:pie3DChart.
    if (row && chart && row->family == chart->kind && row->three_d == CwIs3D(chart))
        return row->name;
    const char* own = gdw_xlx_plot_element(chart);
    return own ? own : (row ? row->name : old_name);
}

const char* gdw_xlx_marker_symbol(int32_t type) {
    static const char* const kSymbols[] = {"none", "square", "diamond", "triangle", "x",
                                           "star", "dot",    "dash",    "circle",   "plus"};
    // The type is the position in the table, so 8 gives "circle"; a number outside 0 to 9 gives
    // "auto" instead of reading past the end.
    return type >= 0 && type < 10 ? kSymbols[type] : "auto";
}

ResultCode gdw_xlx_refresh_chart_values(xls_sheet_t* sheet, gdw_chart_t* chart) {
    if (!chart)
        return kErrMissingObject;
    // Charts with fixed values keep the ones they hold and are not read again from the cells.
    if (chart->flags & GDW_CHART_VALUES_FIXED)
        return kResultOk;
    if (!sheet)
        sheet = chart->sheet;
    static constexpr uint16_t kRoles[] = {GDW_CHART_ROLE_VALUES, GDW_CHART_ROLE_CATEGORIES,
                                          GDW_CHART_ROLE_SERIES_NAME};
    for (uint32_t i = 0; i < chart->series.count; ++i) {
        auto* series = CwAt<gdw_chart_series_t>(&chart->series, i);
        for (uint16_t role : kRoles) {
            xls_packed_expr_t* expr = gdw_chart_get_series_expr(series, role);
            const xls_expr_t* root = expr_root_expr(expr);
            // A role without a usable formula is passed over before anything is erased, so its
            // cached values stay and still reach the part.
            if (!expr || !valid_ai_expression(expr, root))
                continue;
            erase_series_contents(chart, series, role);
            OSTX_TRY(xls_read_series_expr(chart, sheet, expr, root, series, role));
        }
    }
    return kResultOk;
}

ResultCode gdw_xlx_write_chart_details(string_builder_t* b, const gdw_chart_t* chart) {
    if (!b || !chart)
        return kErrMissingObject;
    // Schema order: c:barDir, c:grouping, c:varyColors. A stock chart has none of them.
    if (CwIsStock(chart))
        return kResultOk;
    const bool bar = chart->kind == GDW_CHART_FAMILY_BAR;
    if (bar)
        OSTX_TRY(sb_add(b, (chart->flags & GDW_CHART_HORIZONTAL) ? "<c:barDir val=\"bar\"/>"
                                                                 : "<c:barDir val=\"col\"/>"));
    // Pie, scatter and the remaining kinds have no c:grouping in the schema, so the stacking flags
    // have no effect for them here.
    const bool grouped =
        bar || chart->kind == GDW_CHART_FAMILY_LINE || chart->kind == GDW_CHART_FAMILY_AREA;
    if (grouped) {
        OSTX_TRY(sb_add(b, "<c:grouping val=\""));
        OSTX_TRY(sb_add(b, CwGrouping(chart)));
        OSTX_TRY(sb_add(b, "\"/>"));
    }
    if (chart->flags & GDW_CHART_VARY_COLORS)
        OSTX_TRY(sb_add(b, "<c:varyColors val=\"1\"/>"));
    return kResultOk;
}

ResultCode gdw_xlx_write_series(string_builder_t* b, gdw_chart_t* chart, xls_sheet_t* sheet,
                                uint32_t n, bool with_format) {
    const gdw_chart_series_t* s = chart ? CwAt<gdw_chart_series_t>(&chart->series, n) : nullptr;
    // Outside a merge the series' own index is its number. When there is no such series, n is a
    // mere placeholder, as CwSeries returns kErrMissingObject before using it.
    return CwSeries(b, chart, sheet, n, with_format, s ? s->index : n);
}

ResultCode gdw_xlx_write_axis_ids(string_builder_t* b, const gdw_chart_t* chart) {
    if (!b || !chart)
        return kErrMissingObject;
    for (uint32_t i = 0; i < chart->axes.count; ++i)
        OSTX_TRY(
            CwValElement(b, "c:axId", int64_t(CwAt<gdw_chart_axis_t>(&chart->axes, i)->id) + 1));
    // The 0 refers to no axis element. It fills the third axis reference of a 3-D chart, and the
    // shift by one above keeps a real axis from having the same id.
    if (CwIs3D(chart) && chart->kind != GDW_CHART_FAMILY_PIE)
        OSTX_TRY(sb_add(b, "<c:axId val=\"0\"/>"));
    return kResultOk;
}

ResultCode gdw_xlx_write_axes(string_builder_t* b, gdw_chart_t* chart, xls_sheet_t* sheet,
                              uint32_t which) {
    if (!b || !chart)
        return kErrMissingObject;
    for (uint32_t i = 0; i < chart->axes.count; ++i) {
        const auto* axis = CwAt<gdw_chart_axis_t>(&chart->axes, i);
        // 3 stands for every axis and other values for a single axis id, so an axis whose own id
        // is 3 cannot be asked for alone.
        if (which == 3 || axis->id == which)
            OSTX_TRY(CwWriteAxis(b, chart, sheet, axis));
    }
    return kResultOk;
}

ResultCode gdw_xlx_write_new_chart(gdw_xlx_part_out_t* out, gdw_chart_t* chart, xls_sheet_t* sheet,
                                   bool date1904) {
    if (!out || !out->buffer || !chart)
        return kErrMissingObject;
    string_builder_t* b = out->buffer;
    OSTX_TRY(sb_add(b, kCwDeclaration));
    OSTX_TRY(sb_add(b, "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/"
                       "chart\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships\">"));
    OSTX_TRY(CwValElement(b, "c:date1904", date1904 ? 1 : 0));
    OSTX_TRY(sb_add(b, "<c:lang val=\"en-US\"/><c:chart>"));
    OSTX_TRY(gdw_xlx_write_chart_title(b, sheet, &chart->title, true));
    if (CwIs3D(chart))
        OSTX_TRY(sb_add(b, chart->kind == GDW_CHART_FAMILY_PIE
                               ? "<c:view3D><c:rotX val=\"30\"/><c:perspective "
                                 "val=\"30\"/></c:view3D>"
                               : "<c:view3D><c:rAngAx val=\"1\"/></c:view3D>"));
    OSTX_TRY(CwPlotArea(b, chart, sheet));
    // The bulk of the part is in the buffer by now; the last flush below passes true to push out
    // the remainder.
    OSTX_TRY(gdw_xlx_part_out_flush(out, false));
    OSTX_TRY(sb_add(b, "<c:legend><c:legendPos val=\"r\"/><c:layout/></c:legend>"
                       "<c:plotVisOnly val=\"1\"/></c:chart></c:chartSpace>"));
    return gdw_xlx_part_out_flush(out, true);
}

ResultCode gdw_xlx_merge_chart(gdw_xlx_part_out_t* out, DXMLTokenizer* old, gdw_chart_t* chart,
                               xls_sheet_t* sheet, bool changed) {
    if (!out || !out->buffer || !old || !chart)
        return kErrMissingObject;
    // The merge uses std::string and std::vector, which throw when memory runs out. The exception
    // is turned into a result code here, so callers of this function see codes only.
    try {
        ChartMerge merge;
        merge.t = old;
        merge.b = out->buffer;
        merge.chart = chart;
        merge.sheet = sheet;
        merge.full = changed;
        return merge.Run(out);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

ResultCode gdw_xlx_write_chart(gdw_xlx_write_ctx* ctx, gdw_zfile_ident_t* old,
                               const char* part_name, xls_file* wb, ZipArchive* out) {
    if (!ctx)
        return kErrMissingObject;
    xls_sheet_t* sheet = nullptr;
    // WriteEntry puts the plan entry's chart id into ctx before it calls this writer; that id, not
    // the part name, links the part to the model's chart.
    gdw_cache_chart_t* record = gdw_xlx_find_chart_by_id(wb, ctx->current_chart_id, &sheet);
    if (!record)
        return kErrFailed;
    // old is null for an entry planned as new, so hasOld also tells whether there is anything to
    // merge with or to copy.
    const bool hasOld = old && part_name && gdw_xlx_has_part(old, part_name);
    // A chart of a type the engine does not read has an empty model: its part stays as it is.
    if (record->unreadable && hasOld)
        return gdw_xlx_copy_old_part(ctx, old, part_name, out);
    gdw_chart_t* chart = nullptr;
    OSTX_TRY(gdw_cache_chart_ptr(sheet, record, &chart));
    // With no model to write from, the old part is the only source left; without one the save
    // fails instead of writing an empty chart.
    if (!chart)
        return hasOld ? gdw_xlx_copy_old_part(ctx, old, part_name, out) : kErrFailed;
    // Comes before both branches, since the new part and the merged one take their caches from the
    // model and would otherwise store values from before the last edits.
    OSTX_TRY(gdw_xlx_refresh_chart_values(sheet, chart));
    gdw_xlx_part_out_t sink{&ctx->buffer, out};
    // State 2 forces a new part even when an old one of that name exists. State 1 merges as a
    // changed chart, and the other states just refresh the series.
    if (record->state == 2 || !hasOld) {
        OSTX_TRY(gdw_xlx_write_new_chart(&sink, chart, sheet, gdw_wb_use_1904(wb)));
    } else {
        gdw_xlx_part_source_t source{};
        // Opening the part sets old->tokenizer on it, and the merge reads from that tokenizer. No
        // other part may be opened through the package until the merge is done.
        OSTX_TRY(gdw_xlx_open_part(old, part_name, &source));
        OSTX_TRY(gdw_xlx_merge_chart(&sink, old->tokenizer, chart, sheet, record->state == 1));
    }
    // The change state is cleared once the whole save has succeeded
    // (gdw_xlx_mark_drawings_saved): a save that fails later must leave the edit to the next.
    return kResultOk;
}
