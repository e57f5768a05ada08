/*
 * Turns a chart request (cell range, family, titles, options) into a run of BIFF chart records and
 * splices them into a workbook stream. The Write helpers append records through a ChartSink, which
 * gathers them in the caller's buffer and inserts the bytes into the overlay when the next record
 * would not fit or when Finish is called. The first failure stays in the sink's error field and
 * makes later Begin calls return null, so void helpers can fail silently and be checked
 * afterwards. BEGIN and END records must nest, and one pair is opened and closed in different
 * functions. xls_insert_chart writes a whole chart, while the other public functions wrap a single
 * helper in a short-lived sink.
 */
#include "sheet/formats/xls-chart-write.h"

#include "core/byte-order.h"
#include "sheet/core/io/io-diff.h"
#include "sheet/core/workbook/cell-format.h"
#include "sheet/core/workbook/chart-ranges.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-chart-sink-imp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using xlschart::ChartSink;

namespace {

// Points one series of a chart request covers, or kErrFailed past what SERIES can count.
ResultCode WriteSeriesExtent(const gdw_xls_write_chart_data_t* request, uint32_t* n) {
    *n = gdw_chart_series_range_width(&request->range, !request->series_in_columns);
    return *n > kChartMaxRequestCells ? kErrFailed : kResultOk;
}

bool WriteIsScatter(const gdw_xls_write_chart_data_t* request) {
    return request->family == int32_t(GDW_CHART_FAMILY_SCATTER);
}

// A scatter chart over more than one series' width keeps its first column (row) for X values.
bool WriteHasXValues(const gdw_xls_write_chart_data_t* request) {
    // The orientation flag is passed unchanged to count series, whereas WriteSeriesExtent passes
    // its negation to count points. A range of 3 columns by 10 rows with series in columns gives 3
    // here and 10 there. With a width of 1 there is no column to spare, so the only one holds
    // values.
    return WriteIsScatter(request) &&
           gdw_chart_series_range_width(&request->range, request->series_in_columns) > 1;
}

void WriteDefaultLineFormat(ChartSink& s) {
    uint8_t* d = s.Begin(kBiffRecLineFormat, 12);
    if (!d)
        return;
    put_le32(0, d);
    put_le16(0, d + 4);
    put_le16(0, d + 6);
    put_le16(5, d + 8);
    put_le16(0, d + 10);
}

// Colour 0, the pattern, hairline weight, the flags, colour index 79 (automatic).
void WriteLineFormat(ChartSink& s, uint16_t pattern, uint16_t flags) {
    uint8_t* d = s.Begin(kBiffRecLineFormat, 12);
    if (!d)
        return;
    put_le32(0, d);
    put_le16(pattern, d + 4);
    put_le16(0xFFFF, d + 6);
    put_le16(flags, d + 8);
    put_le16(79, d + 10);
}

void WriteDefaultAreaFormat(ChartSink& s) {
    uint8_t* d = s.Begin(kBiffRecAreaFormat, 16);
    if (!d)
        return;
    put_le32(0xFFFFFFFF, d);
    put_le32(0xFFFFFFFF, d + 4);
    put_le16(1, d + 8);
    put_le16(1, d + 10);
    put_le16(0, d + 12);
    put_le16(0, d + 14);
}

// Both colour index fields receive the same number: 79 for the series formats and 77 for the
// format that closes the stock records.
void WriteMarkerFormat(ChartSink& s, uint16_t type, uint16_t colour_index) {
    uint8_t* d = s.Begin(kBiffRecMarkerFormat, 20);
    if (!d)
        return;
    put_le32(0, d);
    put_le32(0, d + 4);
    put_le16(type, d + 8);
    put_le16(0, d + 10);
    put_le16(colour_index, d + 12);
    put_le16(colour_index, d + 14);
    put_le32(60, d + 16);
}

// TEXT: centred both ways, transparent, automatic colour.
void WriteTextRecord(ChartSink& s) {
    uint8_t* d = s.Begin(kBiffRecText, 32);
    if (!d)
        return;
    d[0] = 2;
    d[1] = 2;
    put_le16(1, d + 2);
    put_le16(0x4081, d + 24);
}

// For a series' own format, series and index are the same number. WriteStockRecords instead passes
// 0xFFFD as the index.
void WriteDataFormat(ChartSink& s, uint16_t point, uint16_t series, uint16_t index) {
    uint8_t* d = s.Begin(kBiffRecDataFormat, 8);
    if (!d)
        return;
    put_le16(point, d);
    put_le16(series, d + 2);
    put_le16(index, d + 4);
    put_le16(0, d + 6);
}

// Counts 16-bit units up to the terminator and stops at kChartSeriesTextMax, so longer text is cut
// rather than refused. Null counts as empty.
uint32_t WriteTextLength(const uint16_t* text) {
    uint32_t n = 0;
    while (text && text[n] && n < kChartSeriesTextMax)
        ++n;
    return n;
}

// The payload is a 4-byte head followed by two bytes per unit, without a terminator. Five units
// make 2 * 5 + 4 = 14 bytes, with the count 5 in byte 2.
void WriteSeriesText(ChartSink& s, const uint16_t* text) {
    const uint32_t n = WriteTextLength(text);
    uint8_t* d = s.Begin(kBiffRecSeriesText, uint16_t(2 * n + 4));
    if (!d)
        return;
    put_le16(0, d);
    d[2] = uint8_t(n);
    d[3] = 1;
    for (uint32_t i = 0; i < n; ++i)
        put_le16(text[i], d + 4 + 2 * i);
}

// The cells series n of the request takes for role, on the request's sheet.
xls_range_ref_t WriteSeriesRange(const gdw_xls_write_chart_data_t* request, uint32_t n,
                                 uint16_t role) {
    xls_range_ref_t range;
    gdw_chart_get_series_range(request, &range, n, role);
    return range;
}

} // namespace

namespace xlschart {

// Reserves a record of 4 header bytes plus length and returns its payload for the caller to fill.
// The pointer is good only until the next Begin or Flush, because a flush lets later records
// overwrite the buffer. Null means the sink has failed, and callers must test for it.
uint8_t* ChartSink::Begin(uint16_t type, uint16_t length) {
    if (error)
        return nullptr;
    // Flushing resets used to 0, so the record's address has to be worked out after this line and
    // not before.
    if (used + 4u + length > kBiffRecordBuffer && Flush() != kResultOk)
        return nullptr;
    uint8_t* r = buffer + used;
    xls_rec_set_header(r, type, length);
    // The buffer is reused after each flush and may hold old records. Callers set only the fields
    // that differ from zero and rely on this clearing for the rest.
    std::memset(r + 4, 0, length);
    // The record counts as written from here on, before its payload is filled in, so a caller must
    // not abandon it half done.
    used += 4u + length;
    return r + 4;
}

void ChartSink::Empty(uint16_t type) {
    (void)Begin(type, 0);
}

void ChartSink::Short(uint16_t type, uint16_t value) {
    if (uint8_t* d = Begin(type, 2))
        put_le16(value, d);
}

// Hands the gathered bytes to the overlay in a single insert. An earlier error returns at once, so
// whatever was still buffered when something failed is not written.
ResultCode ChartSink::Flush() {
    if (error)
        return error;
    if (used == 0)
        return kResultOk;
    error = xls_insert_bytes(overlay, buffer, used, position);
    inserted += used;
    used = 0;
    return error;
}

ResultCode ChartSink::Finish() {
    return Flush();
}

// Writes one BRAI link of a series or text. Literal and default references carry no formula, and a
// literal one with text is followed by a SERIESTEXT record. A worksheet reference carries the
// range as formula tokens and is built by hand in the buffer, because its length is known only
// once the tokens are written.
ResultCode ChartSink::Ai(xls_file* wb, const xls_range_ref_t* range, const uint16_t* text,
                         uint8_t ref_type, uint8_t link_id) {
    if (error)
        return error;
    if (ref_type > kChartRefWorksheet)
        return error = kErrFailed;
    if (ref_type != kChartRefWorksheet) {
        // The formula length field keeps the zero from Begin, which marks the link as having no
        // tokens.
        if (uint8_t* d = Begin(kBiffRecBRAI, 8)) {
            d[0] = link_id;
            d[1] = ref_type;
        }
        if (ref_type == kChartRefLiteral && text && text[0])
            WriteSeriesText(*this, text);
        return error;
    }
    if (!range)
        return error = kErrMissingObject;
    // An area constant of the range, written as chart series tokens (tArea3d of its sheet).
    xls_expr_t* node = expr_create();
    if (!node)
        return error = kErrNoMemory;
    // The node is not yet part of a packed expression, so a failure here frees it directly. Once
    // it sits in packed, expr_free releases it.
    if (const ResultCode rc = expr_set_area_family(node, range)) {
        std::free(node);
        return error = rc;
    }
    xls_packed_expr_t packed{};
    packed.count = 1;
    packed.nodes = node;
    ResultCode rc = kResultOk;
    xls_sheet_t* sheet = range->first.sheet;
    // The sheet needs an EXTERNSHEET entry before the tokens are written, since a 3D area names
    // its sheet through that table. The deleted and workbook markers are not real sheets and get
    // no entry. A range without a last sheet is taken to lie on the first one.
    if (sheet && sheet != XLS_SHEET_DELETED && sheet != XLS_SHEET_WORKBOOK)
        rc = xls_externsheet_addref(wb, sheet, range->last.sheet ? range->last.sheet : sheet);
    // 12 is the 4-byte header plus the 8 fixed bytes of BRAI, and 64 leaves room for the tokens.
    // The flush must come before the tokens are placed, because it moves the start of free space
    // back to 0.
    if (rc == kResultOk && used + 12u + 64u > kBiffRecordBuffer)
        rc = Flush();
    uint32_t tokens = 0, total = 0;
    // The tokens go straight to their final place, 12 bytes past the free position, while used
    // stays unchanged. A failure therefore leaves no partial record among the gathered ones.
    if (rc == kResultOk)
        rc = expr_write_formula(wb, buffer + used + 12, kBiffRecordBuffer - used - 12, &tokens,
                                &total, sheet, 0, 0, &packed, kXlsWriteChartSeries,
                                XLS_ADAPTOR_KEEP_AREA);
    // Freed before rc is looked at, so success and failure both release the node.
    expr_free(&packed, 1);
    if (rc != kResultOk)
        return error = rc;
    uint8_t* r = buffer + used;
    // The record length covers the 8 fixed bytes and everything the formula writer produced, while
    // the field at r + 10 holds the token bytes alone. With 11 bytes in both counts, the length is
    // 19 and used grows by 23. The fixed fields are all set by hand, as Begin did not clear this
    // space.
    xls_rec_set_header(r, kBiffRecBRAI, uint16_t(8 + total));
    r[4] = link_id;
    r[5] = ref_type;
    put_le16(0, r + 6);
    put_le16(0, r + 8);
    put_le16(uint16_t(tokens), r + 10);
    used += 12 + total;
    return kResultOk;
}

} // namespace xlschart

namespace {

// Writes TEXT with its BEGIN and END block. Null text still produces a complete block with an
// empty literal link, which is how the default texts and the legend use it. The workbook goes
// unused, since the link is literal.
ResultCode WriteTextBlock(ChartSink& s, xls_file* wb, const uint16_t* text, int32_t link_object,
                          bool fontx) {
    WriteTextRecord(s);
    s.Empty(kBiffRecBegin);
    if (fontx)
        s.Short(kBiffRecFontX, 0);
    OSTX_TRY(s.Ai(wb, nullptr, text, kChartRefLiteral, kChartLinkName));
    // OBJECTLINK ties the text to a title or an axis, so it is left out when there is nothing to
    // show or when the caller passes a negative link_object.
    if (text && text[0] && link_object >= 0) {
        if (uint8_t* d = s.Begin(kBiffRecObjectLink, 6))
            put_le16(uint16_t(link_object), d);
    }
    s.Empty(kBiffRecEnd);
    return s.error;
}

void WriteAxisLineFormat(ChartSink& s) {
    s.Short(kBiffRecAxisLineFormat, 0);
    WriteDefaultLineFormat(s);
    WriteDefaultAreaFormat(s);
}

// Writes one SERIES block: the counts, the four links in the order name, values, categories,
// bubbles, then the series format. It checks the extent itself because gdw_xls_write_single_series
// reaches it without the check in xls_insert_chart.
ResultCode WriteSeriesBlock(ChartSink& s, xls_file* wb, const gdw_xls_write_chart_data_t* request,
                            uint32_t i) {
    uint32_t n = 0;
    if (WriteSeriesExtent(request, &n) != kResultOk)
        return s.error = kErrFailed;
    if (uint8_t* d = s.Begin(kBiffRecSeries, 12)) {
        put_le16(1, d);
        put_le16(1, d + 2);
        // The same point count serves categories and values. The extent check above has to come
        // first, since the cast keeps just the low 16 bits.
        put_le16(uint16_t(n), d + 4);
        put_le16(uint16_t(n), d + 6);
        put_le16(1, d + 8);
        put_le16(0, d + 10);
    }
    s.Empty(kBiffRecBegin);
    // A series without a title, or an index at or past series_count, gets a null title and so a
    // name link without SERIESTEXT.
    const uint16_t* title =
        request->series_titles && i < request->series_count ? request->series_titles[i] : nullptr;
    OSTX_TRY(s.Ai(wb, nullptr, title, kChartRefLiteral, kChartLinkName));
    const xls_range_ref_t values = WriteSeriesRange(request, i, GDW_CHART_ROLE_VALUES);
    OSTX_TRY(s.Ai(wb, &values, nullptr, kChartRefWorksheet, kChartLinkValues));
    if (WriteHasXValues(request)) {
        const xls_range_ref_t xs = WriteSeriesRange(request, i, GDW_CHART_ROLE_CATEGORIES);
        OSTX_TRY(s.Ai(wb, &xs, nullptr, kChartRefWorksheet, kChartLinkCategories));
    } else {
        OSTX_TRY(s.Ai(wb, nullptr, nullptr, kChartRefDefault, kChartLinkCategories));
    }
    OSTX_TRY(s.Ai(wb, nullptr, nullptr, kChartRefLiteral, kChartLinkBubbles));
    WriteDataFormat(s, 0xFFFF, uint16_t(i), uint16_t(i));
    s.Empty(kBiffRecBegin);
    s.Short(kBiffRecChart3DBarShape, 0);
    // Ordinary charts get the full set of default formats. In a chart with stock 1 only the last
    // series gets formats, so of three series it is i = 2. The remaining stock series keep just
    // the bar shape record inside this block.
    if (request->stock == 0) {
        WriteDefaultLineFormat(s);
        WriteDefaultAreaFormat(s);
        s.Short(kBiffRecPieFormat, 0);
        s.Short(kBiffRecSerFmt, 0);
        WriteMarkerFormat(s, 2, 79);
    } else if (request->stock == 1 && i + 1 == request->series_count) {
        // The close of a high-low-close chart: markers only, no line.
        WriteLineFormat(s, 5, 0);
        WriteDefaultAreaFormat(s);
        s.Short(kBiffRecPieFormat, 0);
        WriteMarkerFormat(s, 6, 79);
    }
    s.Empty(kBiffRecEnd);
    s.Short(kBiffRecSerToCrt, 0);
    s.Empty(kBiffRecEnd);
    return s.error;
}

// Writes AXISPARENT, its two axes, their titles and, unless plot_area is false, the plot area with
// its frame. The BEGIN after AXISPARENT is left open on purpose: the chart group that follows
// belongs inside it, and the caller must write the END.
ResultCode WriteAxes(ChartSink& s, xls_file* wb, const gdw_xls_write_chart_data_t* request,
                     bool plot_area = true) {
    s.Short(kBiffRecAxesUsed, 1);
    if (uint8_t* d = s.Begin(kBiffRecAxisParent, 18)) {
        put_le16(0, d);
        put_le32(286, d + 2);
        put_le32(506, d + 6);
        put_le32(3111, d + 10);
        put_le32(3057, d + 14);
    }
    s.Empty(kBiffRecBegin);
    const int32_t family = request->family;
    for (uint16_t type = 0; type < 2; ++type) {
        if (uint8_t* d = s.Begin(kBiffRecAxis, 18))
            put_le16(type, d);
        s.Empty(kBiffRecBegin);
        const bool barOrLine =
            family == int32_t(GDW_CHART_FAMILY_BAR) || family == int32_t(GDW_CHART_FAMILY_LINE);
        // A scatter chart has a value range on both axes. Bar and line charts have a category
        // range on axis 0 and a value range on axis 1. Other families, pie among them, get neither
        // record but still receive the tick and line records.
        const bool valueRange =
            family == int32_t(GDW_CHART_FAMILY_SCATTER) || (barOrLine && type == 1);
        if (barOrLine && type == 0) {
            if (uint8_t* d = s.Begin(kBiffRecCatSerRange, 8)) {
                put_le16(1, d);
                put_le16(1, d + 2);
                put_le16(1, d + 4);
                put_le16(1, d + 6);
            }
            if (uint8_t* d = s.Begin(kBiffRecAxcExt, 18)) {
                put_le16(1, d + 4);
                put_le16(1, d + 8);
                put_le16(0x00EF, d + 16);
            }
        } else if (valueRange) {
            if (uint8_t* d = s.Begin(kBiffRecValueRange, 42))
                put_le16(0x011F, d + 40);
        }
        if (uint8_t* d = s.Begin(kBiffRecTick, 30)) {
            d[0] = 2;
            d[1] = 0;
            d[2] = 3;
            d[3] = 1;
            put_le16(0x0023, d + 24);
        }
        // Axis 0 gets its line format id followed by default line and area formats, while axis 1
        // gets the id alone.
        if (type == 0)
            WriteAxisLineFormat(s);
        else
            s.Short(kBiffRecAxisLineFormat, 1);
        s.Empty(kBiffRecEnd);
    }
    if (request->x_axis_title && request->x_axis_title[0])
        OSTX_TRY(WriteTextBlock(s, wb, request->x_axis_title, kChartObjectCategoryAxis, true));
    if (request->y_axis_title && request->y_axis_title[0])
        OSTX_TRY(WriteTextBlock(s, wb, request->y_axis_title, kChartObjectValueAxis, true));
    if (!plot_area)
        return s.error;
    s.Empty(kBiffRecPlotArea);
    if (uint8_t* d = s.Begin(kBiffRecFrame, 4))
        put_le16(3, d + 2);
    s.Empty(kBiffRecBegin);
    WriteDefaultLineFormat(s);
    WriteDefaultAreaFormat(s);
    s.Empty(kBiffRecEnd);
    return s.error;
}

// Writes the record that makes the chart group a pie, bar, scatter or line group. The option bits
// map to different flag bits in each family, so they cannot be copied across. An unknown family is
// written as a line chart.
void WriteTypeRecord(ChartSink& s, const gdw_xls_write_chart_data_t* request) {
    const uint8_t o = request->options;
    switch (request->family) {
    case int32_t(GDW_CHART_FAMILY_PIE):
        if (uint8_t* d = s.Begin(kBiffRecPie, 6))
            put_le16((o & 0x08) ? 1 : 0, d + 4);
        break;
    case int32_t(GDW_CHART_FAMILY_BAR):
        if (uint8_t* d = s.Begin(kBiffRecBar, 6)) {
            // Option 0x01 sets the overlap to -100, stored as 0xFF9C, and also flag 2 below.
            // Options 0x05 therefore give 0xFF9C and flags 2 | 4 = 6.
            put_le16((o & 0x01) ? uint16_t(-100) : 0, d);
            put_le16(50, d + 2);
            put_le16(uint16_t(((o & 0x02) ? 1 : 0) | ((o & 0x01) ? 2 : 0) | ((o & 0x04) ? 4 : 0)),
                     d + 4);
        }
        break;
    case int32_t(GDW_CHART_FAMILY_SCATTER):
        if (uint8_t* d = s.Begin(kBiffRecScatter, 6)) {
            put_le16(100, d);
            put_le16(1, d + 2);
        }
        break;
    default:
        // The line flags are packed differently from the bar flags: options 0x05 become 1 | 2 = 3
        // here.
        if (uint8_t* d = s.Begin(kBiffRecLine, 2))
            put_le16(uint16_t(((o & 0x01) ? 1 : 0) | ((o & 0x04) ? 2 : 0)), d);
        break;
    }
}

void WriteChart3d(ChartSink& s, uint16_t flags) {
    if (uint8_t* d = s.Begin(kBiffRecChart3d, 14)) {
        put_le16(20, d);
        put_le16(15, d + 2);
        put_le16(30, d + 4);
        put_le16(100, d + 6);
        put_le16(100, d + 8);
        put_le16(150, d + 10);
        put_le16(flags, d + 12);
    }
}

void WriteDropBarRecord(ChartSink& s) {
    s.Short(kBiffRecDropBar, 150);
}

// Writes one cached point as a NUMBER record whose row is the point and whose column is the
// series, not the position of the cell it came from. Point 4 of series 1 is stored at row 4,
// column 1.
ResultCode WriteCachedNumber(ChartSink& s, xls_sheet_t* sheet, uint32_t column, uint32_t row,
                             uint32_t series, uint32_t point) {
    if (s.error)
        return s.error;
    double value = 0.0;
    // No sheet, or a cell without a basic value, leaves 0.0, so the record is written anyway and
    // the cache has no gaps. Only a failing read stops the writer, and that error stays in the
    // sink.
    if (sheet) {
        xls_read_cell_info info(0x01);
        if (const ResultCode rc = xls_read_cell(sheet, column, row, &info, nullptr))
            return s.error = rc;
        const xls_value_t* cell = info.value.value();
        const xls_basic_value_t* basic = nullptr;
        if (cell && xls_basic_value(cell, &basic) == kResultOk && basic)
            value = xls_basic_value_todouble(basic);
    }
    if (uint8_t* d = s.Begin(kBiffRecNumber, 14)) {
        put_le16(uint16_t(point), d);
        put_le16(uint16_t(series), d + 2);
        put_le16(0, d + 4);
        put_le_float64(value, d + 6);
    }
    return s.error;
}

// A sheet that holds cells: a chart's range names one; anything else reads as empty cells.
xls_sheet_t* WriteDataSheet(const gdw_xls_write_chart_data_t* request) {
    xls_sheet_t* sheet = request->range.first.sheet;
    return sheet == XLS_SHEET_DELETED || sheet == XLS_SHEET_WORKBOOK ? nullptr : sheet;
}

} // namespace

namespace xlschart {

// Writes the cached numbers for one SIINDEX group: 1 is the values, 2 the X values, and other
// indexes write nothing. In both orientations the outer loop runs over points and the inner one
// over series, so the records come out ordered by cached row.
ResultCode WriteCachedValues(ChartSink& s, const gdw_xls_write_chart_data_t* request,
                             uint16_t index) {
    xls_sheet_t* sheet = WriteDataSheet(request);
    const xls_range_ref_t& raw = request->range;
    // The corners may come in either order, so they are sorted first. The loops and the offsets
    // from c0 and r0 depend on it.
    const int32_t c0 = std::min(raw.first.col, raw.last.col),
                  c1 = std::max(raw.first.col, raw.last.col);
    const int32_t r0 = std::min(raw.first.row, raw.last.row),
                  r1 = std::max(raw.first.row, raw.last.row);
    // A negative corner names no cell that could be read, so the group stays empty and this is not
    // an error.
    if (c0 < 0 || r0 < 0)
        return s.error;
    // One column or row is skipped when the first holds X values. It shifts the series numbers
    // too: for columns 0 to 2 with X values, column 2 becomes series 2 - 0 - 1 = 1.
    const int32_t x = WriteHasXValues(request) ? 1 : 0;
    const bool columns = request->series_in_columns != 0;
    if (index == 2) {
        if (!x)
            return s.error;
        // The X values, repeated for every series as a scatter chart keeps them.
        if (columns) {
            // The cell read is always in column c0. The inner loop over c only supplies the series
            // number, which yields one copy of the X value per series.
            for (int32_t r = r0; r <= r1 && !s.error; ++r)
                for (int32_t c = c0 + 1; c <= c1 && !s.error; ++c)
                    OSTX_TRY(WriteCachedNumber(s, sheet, uint32_t(c0), uint32_t(r),
                                               uint32_t(c - c0 - 1), uint32_t(r - r0)));
        } else {
            for (int32_t c = c0; c <= c1 && !s.error; ++c)
                for (int32_t r = r0 + 1; r <= r1 && !s.error; ++r)
                    OSTX_TRY(WriteCachedNumber(s, sheet, uint32_t(c), uint32_t(r0),
                                               uint32_t(r - r0 - 1), uint32_t(c - c0)));
        }
    } else if (index == 1) {
        if (columns) {
            for (int32_t r = r0; r <= r1 && !s.error; ++r)
                for (int32_t c = c0 + x; c <= c1 && !s.error; ++c)
                    OSTX_TRY(WriteCachedNumber(s, sheet, uint32_t(c), uint32_t(r),
                                               uint32_t(c - c0 - x), uint32_t(r - r0)));
        } else {
            for (int32_t c = c0; c <= c1 && !s.error; ++c)
                for (int32_t r = r0 + x; r <= r1 && !s.error; ++r)
                    OSTX_TRY(WriteCachedNumber(s, sheet, uint32_t(c), uint32_t(r),
                                               uint32_t(r - r0 - x), uint32_t(c - c0)));
        }
    }
    return s.error;
}

// All three group headers are written in the order 2, 1, 3, even if a group has no numbers. Group
// 3 is always just its header.
ResultCode WriteSiIndices(ChartSink& s, const gdw_xls_write_chart_data_t* request) {
    s.Short(kBiffRecSIIndex, 2);
    OSTX_TRY(WriteCachedValues(s, request, 2));
    s.Short(kBiffRecSIIndex, 1);
    OSTX_TRY(WriteCachedValues(s, request, 1));
    s.Short(kBiffRecSIIndex, 3);
    return s.error;
}

// Writes everything in the chart substream between its opening records and EOF. The order of calls
// sets the nesting: the series, default texts, axes and title lie inside the CHART block, while
// the cached values come after its last END.
ResultCode WriteChartBody(ChartSink& s, xls_file* wb, const gdw_xls_write_chart_data_t* request) {
    s.Empty(kChartRecHeader);
    s.Empty(kChartRecFooter);
    s.Short(kChartRecHCenter, 0);
    s.Short(kChartRecVCenter, 0);
    if (uint8_t* d = s.Begin(kChartRecSetup, 34)) {
        put_le16(0, d);
        put_le16(100, d + 2);
        put_le16(0, d + 4);
        put_le16(1, d + 6);
        put_le16(1, d + 8);
        put_le16(4, d + 10);
        put_le16(600, d + 12);
        put_le16(600, d + 14);
        put_le16(1, d + 32);
    }
    s.Short(kChartRecPrintSize, 3);
    s.Short(kBiffRecChartUnits, 0);
    (void)s.Begin(kBiffRecChart, 16);
    s.Empty(kBiffRecBegin);
    if (uint8_t* d = s.Begin(kChartRecScl, 4)) {
        put_le16(1, d);
        put_le16(1, d + 2);
    }
    if (uint8_t* d = s.Begin(kBiffRecPlotGrowth, 8)) {
        put_le32(0x00010000, d);
        put_le32(0x00010000, d + 4);
    }
    for (uint32_t i = 0; i < request->series_count; ++i)
        OSTX_TRY(WriteSeriesBlock(s, wb, request, i));
    if (uint8_t* d = s.Begin(kBiffRecShtProps, 4))
        put_le16(0x000E, d);
    for (uint16_t which = 2; which <= 3; ++which) {
        s.Short(kBiffRecDefaultText, which);
        OSTX_TRY(WriteTextBlock(s, wb, nullptr, -1, true));
    }
    // Leaves the AXISPARENT block open, so the CHARTFORMAT block written next is nested in it.
    OSTX_TRY(WriteAxes(s, wb, request));
    const bool pie = request->family == int32_t(GDW_CHART_FAMILY_PIE);
    if (uint8_t* d = s.Begin(kBiffRecChartFormat, 20))
        put_le16(pie ? 1 : 0, d + 16);
    s.Empty(kBiffRecBegin);
    WriteTypeRecord(s, request);
    // The same option bit also sets a field in the PIE record, so a pie has to see it in both
    // places.
    if (request->options & 0x08)
        WriteChart3d(s, request->family == int32_t(GDW_CHART_FAMILY_BAR) ? 6 : 4);
    if (uint8_t* d = s.Begin(kBiffRecLegend, 20)) {
        put_le32(3442, d);
        put_le32(1969, d + 4);
        put_le32(541, d + 8);
        put_le32(128, d + 12);
        d[16] = 3;
        d[17] = 1;
        put_le16(0x0037, d + 18);
    }
    s.Empty(kBiffRecBegin);
    OSTX_TRY(WriteTextBlock(s, wb, nullptr, -1, false));
    s.Empty(kBiffRecEnd);
    // Stock records belong to the chart group, so they come after the legend block and before the
    // END that closes CHARTFORMAT.
    OSTX_TRY(WriteStockRecords(s, request->stock));
    // This END closes CHARTFORMAT and the next one closes the block that WriteAxes left open.
    // Dropping either would unbalance all that follows.
    s.Empty(kBiffRecEnd);
    s.Empty(kBiffRecEnd);
    if (request->chart_title && request->chart_title[0])
        OSTX_TRY(WriteTextBlock(s, wb, request->chart_title, kChartObjectTitle, false));
    // Closes the block opened after CHART. The title is written just before it, outside the axis
    // block.
    s.Empty(kBiffRecEnd);
    return WriteSiIndices(s, request);
}

// Adds the lines and bars of a stock chart: a single line for stock 1, two drop bars and a line
// for stock 2. Any other value writes nothing, so WriteChartBody can call this for every chart.
ResultCode WriteStockRecords(ChartSink& s, uint8_t stock) {
    if (stock == 1) {
        s.Short(kBiffRecChartLine, 1);
        WriteDefaultLineFormat(s);
    } else if (stock == 2) {
        // The drop bars come as a pair with identical formats, each with its own BEGIN and END.
        for (int k = 0; k < 2; ++k) {
            WriteDropBarRecord(s);
            s.Empty(kBiffRecBegin);
            WriteLineFormat(s, 0, 1);
            WriteDefaultAreaFormat(s);
            s.Empty(kBiffRecEnd);
        }
        s.Short(kBiffRecChartLine, 1);
        WriteLineFormat(s, 0, 0);
    }
    // Both stock kinds end with a shared data format for the group. WriteSeriesBlock gives most
    // stock series no formats of their own.
    if (stock == 1 || stock == 2) {
        WriteDataFormat(s, 0, 0, 0xFFFD);
        s.Empty(kBiffRecBegin);
        s.Short(kBiffRecChart3DBarShape, 0);
        WriteLineFormat(s, 5, 0);
        WriteDefaultAreaFormat(s);
        s.Short(kBiffRecPieFormat, 0);
        WriteMarkerFormat(s, 0, 77);
        s.Empty(kBiffRecEnd);
    }
    return s.error;
}

// This and the short functions below expose the internal helpers to code that already holds a
// sink. They do not flush, so the owner of the sink must call Finish. Here too the AXISPARENT
// block stays open for the caller to end.
ResultCode WriteAxesHead(ChartSink& s, xls_file* wb, const gdw_xls_write_chart_data_t* request,
                         bool plot_area) {
    return WriteAxes(s, wb, request, plot_area);
}

void WriteType(ChartSink& s, const gdw_xls_write_chart_data_t* request) {
    WriteTypeRecord(s, request);
}

void WriteChart3dRecord(ChartSink& s, uint16_t flags) {
    WriteChart3d(s, flags);
}

void WriteDefaultAxisLine(ChartSink& s) {
    WriteAxisLineFormat(s);
}

ResultCode WriteSeries(ChartSink& s, xls_file* wb, const gdw_xls_write_chart_data_t* request,
                       uint32_t i) {
    return WriteSeriesBlock(s, wb, request, i);
}

ResultCode WriteText(ChartSink& s, xls_file* wb, const uint16_t* text, int32_t link_object,
                     bool fontx) {
    return WriteTextBlock(s, wb, text, link_object, fontx);
}

void WriteSeriesTextRecord(ChartSink& s, const uint16_t* text) {
    WriteSeriesText(s, text);
}

} // namespace xlschart

// ---- Public writers ----

ResultCode xls_insert_chart(xls_file* wb, const xls_pool* pool, const zuv_io* io,
                            const gdw_xls_write_chart_data_t* request, uint8_t* buffer, bool eof,
                            xls_shift_cb shift, void* context, uint32_t* position) {
    (void)pool;
    // The buffer has to hold kBiffRecordBuffer bytes, because the sink fills it up to that limit
    // before it flushes.
    if (!wb || !io || !request || !buffer || !position)
        return kErrMissingObject;
    io_diff* overlay = gdw_io_stack_overlay(io);
    if (!overlay)
        return kErrMissingObject;
    // Checked before the stream is touched, so a range with too many points is refused without
    // leaving a partial chart behind.
    uint32_t n = 0;
    OSTX_TRY(WriteSeriesExtent(request, &n));
    // The records go before the EOF that closes the substream.
    uint32_t at = *position;
    // Steps from header to header, starting at the caller's position. A record of length 20 moves
    // at by 24. A failed read or an overlong record returns with the caller's position unchanged.
    for (;;) {
        uint16_t type = 0, length = 0;
        OSTX_TRY(gdw_read_header(io, at, &type, &length));
        if (length > kBiffRecordData)
            return kErrFailed;
        if (type == kBiffRecEof)
            break;
        at += 4u + length;
    }
    // The sink gets a pointer to at, so the insertion point is saved here for the shift callback.
    const uint32_t start = at;
    ChartSink s{overlay, buffer, &at};
    ResultCode rc = xlschart::WriteChartBody(s, wb, request);
    // With eof set, the chart brings its own EOF, placed ahead of the one found by the scan.
    if (rc == kResultOk && eof)
        s.Empty(kBiffRecEof);
    // Finish runs even after a failure. It then returns the stored error without inserting, and rc
    // keeps the first failure.
    const ResultCode flushed = s.Finish();
    if (rc == kResultOk)
        rc = flushed;
    // What went in is reported even when writing stopped part way.
    if (s.inserted && shift) {
        // Tells the caller that bytes from start onwards have moved, so stored stream offsets can
        // be corrected. A failing callback is reported only if nothing failed before it.
        const ResultCode moved = shift(context, start, int32_t(s.inserted));
        if (rc == kResultOk)
            rc = moved;
    }
    *position = at;
    return rc;
}

// Writes one series block on its own. As in the public writers below, Finish must be called to
// push out the buffered records, and the helper's error takes precedence over that of the flush.
ResultCode gdw_xls_write_single_series(io_diff* overlay, uint32_t* position, xls_file* wb,
                                       const gdw_xls_write_chart_data_t* request, uint8_t* buffer,
                                       uint32_t i) {
    if (!overlay || !position || !request || !buffer)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    const ResultCode rc = WriteSeriesBlock(s, wb, request, i);
    const ResultCode flushed = s.Finish();
    return rc ? rc : flushed;
}

ResultCode gdw_xls_write_chart_text(io_diff* overlay, xls_file* wb, uint8_t* buffer,
                                    const gdw_xls_write_chart_data_t* request, const uint16_t* text,
                                    int32_t link_object, bool fontx, uint32_t* position) {
    (void)request;
    if (!overlay || !position || !buffer)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    const ResultCode rc = WriteTextBlock(s, wb, text, link_object, fontx);
    const ResultCode flushed = s.Finish();
    return rc ? rc : flushed;
}

// The workbook matters only for a worksheet reference, where it supplies the sheet table and the
// formula writer. Text is used only for a literal reference.
ResultCode gdw_xls_write_chart_ai(xls_file* wb, io_diff* overlay, uint8_t* buffer,
                                  const gdw_xls_write_chart_data_t* request,
                                  const xls_range_ref_t* range, const uint16_t* text,
                                  uint8_t ref_type, uint8_t link_id, uint32_t* position) {
    (void)request;
    if (!overlay || !position || !buffer)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    const ResultCode rc = s.Ai(wb, range, text, ref_type, link_id);
    const ResultCode flushed = s.Finish();
    return rc ? rc : flushed;
}

ResultCode gdw_xls_write_default_axis_line_format(io_diff* overlay, uint32_t* position,
                                                  xls_file* wb, uint8_t* buffer) {
    (void)wb;
    if (!overlay || !position || !buffer)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    WriteAxisLineFormat(s);
    return s.Finish();
}

// The records end with the AXISPARENT block still open, so the caller has to add the chart group
// and the END.
ResultCode xls_write_chart_axes(xls_file* wb, io_diff* overlay,
                                const gdw_xls_write_chart_data_t* request, uint8_t* buffer,
                                uint32_t* position) {
    if (!overlay || !position || !buffer || !request)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    const ResultCode rc = WriteAxes(s, wb, request);
    const ResultCode flushed = s.Finish();
    return rc ? rc : flushed;
}

// WriteTypeRecord returns nothing, so any failure inside it surfaces through the sink's error when
// Finish is called. The other writers built on void helpers work the same way.
ResultCode xls_write_chart_type_record(io_diff* overlay, uint8_t* buffer,
                                       const gdw_xls_write_chart_data_t* request,
                                       uint32_t* position) {
    if (!overlay || !position || !buffer || !request)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    WriteTypeRecord(s, request);
    return s.Finish();
}

ResultCode xls_write_CHART3D(io_diff* overlay, uint8_t* buffer, uint16_t flags,
                             uint32_t* position) {
    if (!overlay || !position || !buffer)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    WriteChart3d(s, flags);
    return s.Finish();
}

ResultCode xls_write_DROPBAR(io_diff* overlay, uint8_t* buffer, uint32_t* position) {
    if (!overlay || !position || !buffer)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    WriteDropBarRecord(s);
    return s.Finish();
}

ResultCode gdw_xls_write_seriestext_record(io_diff* overlay, uint8_t* buffer, const uint16_t* text,
                                           uint32_t* position) {
    if (!overlay || !position || !buffer)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    WriteSeriesText(s, text);
    return s.Finish();
}

// Needs only the request, since the cached numbers are read from the sheet named by its range.
ResultCode write_siindices(io_diff* overlay, xls_file* wb,
                           const gdw_xls_write_chart_data_t* request, uint8_t* buffer,
                           uint32_t* position) {
    (void)wb;
    if (!overlay || !position || !buffer || !request)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    const ResultCode rc = xlschart::WriteSiIndices(s, request);
    const ResultCode flushed = s.Finish();
    return rc ? rc : flushed;
}

// A null sheet is allowed and stores 0.0 for the given series and point.
ResultCode xls_write_chart_cached_number(io_diff* overlay, uint8_t* buffer, xls_sheet_t* sheet,
                                         uint32_t column, uint32_t row, uint32_t series,
                                         uint32_t point, uint32_t* position) {
    if (!overlay || !position || !buffer)
        return kErrMissingObject;
    ChartSink s{overlay, buffer, position};
    const ResultCode rc = WriteCachedNumber(s, sheet, column, row, series, point);
    const ResultCode flushed = s.Finish();
    return rc ? rc : flushed;
}
