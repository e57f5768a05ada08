/*
 * Turns the flat record list of a chart substream into a gdw_chart_t. One loop reads record after
 * record up to EOF and hands each to a reader object. There, a record that introduces an item only
 * notes it as pending; the next BEGIN pushes it on a state stack and END pops it, and line, fill,
 * marker and text records look at the top of that stack to find what they belong to. Links of a
 * series are decoded into packed expressions, and cached values go to the series and role in
 * force. The entry points for a sheet pick the substream and clear the chart when the walk fails.
 */
#include "sheet/formats/xls-chart-read.h"

#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-drawing.h"
#include "sheet/formats/xls-records.h"
#include "sheet/formats/xls-sst.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---- Nesting states ----

void gdw_chart_state_stack_init(gdw_chart_state_stack* stack, const xls_pool* pool) {
    // Takes over the pool's memory functions. With a null pool they stay null, and push_state then
    // answers kErrNoMemory.
    std::memset(stack, 0, sizeof *stack);
    if (pool)
        stack->mem = pool->mem;
}

void gdw_chart_state_stack_free(gdw_chart_state_stack* stack) {
    if (stack->states && stack->mem.free)
        stack->mem.free(stack->mem.mem_ident, stack->states);
    // The memory functions are kept, so the stack can be pushed again after this. pop_state relies
    // on that when the last entry goes.
    stack->states = nullptr;
    stack->count = 0;
}

ResultCode push_state(gdw_chart_state_stack* stack, uint32_t state) {
    if (!stack->mem.realloc)
        return kErrNoMemory;
    // Grows by one entry per push; the first call passes a null block. On failure the old block
    // and the count are untouched.
    void* grown = stack->mem.realloc(stack->mem.mem_ident, stack->states,
                                     (size_t(stack->count) + 1) * sizeof(uint32_t));
    if (!grown)
        return kErrNoMemory;
    stack->states = static_cast<uint32_t*>(grown);
    stack->states[stack->count++] = state;
    return kResultOk;
}

void pop_state(gdw_chart_state_stack* stack) {
    // An END without a BEGIN is ignored instead of taking the count below zero.
    if (stack->count == 0)
        return;
    // The last entry releases the block, so realloc is not asked for a size of 0.
    if (--stack->count == 0) {
        gdw_chart_state_stack_free(stack);
        return;
    }
    // Shrinking never fails in practice; when it does, the larger block simply stays.
    void* shrunk = stack->mem.realloc(stack->mem.mem_ident, stack->states,
                                      size_t(stack->count) * sizeof(uint32_t));
    if (shrunk)
        stack->states = static_cast<uint32_t*>(shrunk);
}

uint32_t cur_state(const gdw_chart_state_stack* stack) {
    return stack->count ? stack->states[stack->count - 1] : uint32_t(GDW_CHART_ITEM_NONE);
}

// ---- Small readers ----

ResultCode xls_read_axis_value(const zuv_io* io, uint32_t position, bool logarithmic,
                               double* value) {
    if (!value)
        return kErrMissingObject;
    double raw = 0;
    // On a logarithmic axis the file holds exponents: 2 is returned as 100. *value is not written
    // when the read fails.
    OSTX_TRY(io_read_le64(io, position, &raw));
    *value = logarithmic ? std::pow(10.0, raw) : raw;
    return kResultOk;
}

namespace {

// OfficeArt ([MS-ODRAW]) pieces a GELFRAME carries.
constexpr uint16_t kChartEscherFopt = 0xF00B;
constexpr uint16_t kChartPropFillType = 0x0180;
constexpr uint16_t kChartPropFillColor = 0x0181;
constexpr uint32_t kChartEscherHeader = 8;

} // namespace

// Reads the fill of a GELFRAME record into area. Only the fill type and fill colour are used, and
// an empty record still sets the defaults below.
ResultCode parse_gelframe(const zuv_io* io, uint32_t record_position, uint16_t record_length,
                          gdw_chart_area_format_t* area) {
    if (!io || !area)
        return kErrMissingObject;
    // A buffer of its own: the walk does not read this record's data whole, so it is fetched here,
    // up to the record limit.
    uint8_t data[kBiffRecordData];
    if (record_length > kBiffRecordData)
        return kErrFailed;
    if (record_length) {
        ResultCode err = 0;
        if (io->read(io->ctx, data, record_length, record_position + kBiffRecordHeader, &err) !=
            record_length)
            return err ? err : kErrFileEnd;
    }
    // Defaults for a property table that names no type or colour: kind 2, which is also what a
    // solid AREAFORMAT gives, and full red. Green and blue keep what area had.
    area->fill_kind = 2;
    area->fore.red = 255;
    uint32_t at = 0;
    // The condition guarantees a whole 8-byte header, which also keeps the subtraction for
    // available from going below zero.
    while (at + kChartEscherHeader <= record_length) {
        const uint16_t verInst = xls_le16(data + at);
        const uint16_t type = xls_le16(data + at + 2);
        const uint32_t length = xls_le32(data + at + 4);
        if (length == 0)
            break;
        const uint32_t body = at + kChartEscherHeader;
        // A long property table may go on in a CONTINUE record: only what this record holds
        // is read.
        const uint32_t available = record_length - body;
        if (type == kChartEscherFopt) {
            // The upper 12 bits of the first word count the properties: 0x0053 means 5, which need
            // 30 bytes at 6 bytes each.
            const uint32_t count = verInst >> 4;
            if (uint64_t(count) * 6 > length)
                return kErrFailed;
            for (uint32_t i = 0; i < count && (i + 1) * 6 <= available; ++i) {
                const uint8_t* prop = data + body + i * 6;
                const uint16_t id = xls_le16(prop);
                const uint32_t value = xls_le32(prop + 2);
                // Bit 15 marks a property whose value is only the size of data stored behind the
                // table, so it cannot be taken as a type or colour.
                if (id & 0x8000)
                    continue;
                // Leaves the property number without its two flag bits.
                const uint16_t pid = id & 0x3FFF;
                if (pid == kChartPropFillType) {
                    area->fill_kind = value == 0 ? 2 : 0;
                } else if (pid == kChartPropFillColor) {
                    // The colour is stored with red in the lowest byte: 0x00336699 gives red 0x99,
                    // green 0x66 and blue 0x33.
                    area->fore.red = uint8_t(value);
                    area->fore.green = uint8_t(value >> 8);
                    area->fore.blue = uint8_t(value >> 16);
                    area->fore.extra = uint8_t(value >> 24);
                } else {
                    break;
                }
            }
        }
        // Ends the walk when this piece fills or exceeds the record, before at could move past the
        // data.
        if (length >= available)
            break;
        at = body + length;
    }
    return kResultOk;
}

// Decodes the formula of one series link. position is that of the first token, and length covers
// the tokens and the extra data behind them. An unknown link id is passed over with success.
ResultCode read_ai_container_link(xls_sheet_t* sheet, const zuv_io* io, uint32_t position,
                                  uint8_t link_id, uint16_t token_length, uint16_t length,
                                  gdw_chart_series_t* series) {
    if (!sheet || !io || !series)
        return kErrMissingObject;
    uint16_t role = 0;
    switch (link_id) {
    case kChartLinkValues:
        role = GDW_CHART_ROLE_VALUES;
        break;
    case kChartLinkCategories:
        role = GDW_CHART_ROLE_CATEGORIES;
        break;
    case kChartLinkName:
        role = GDW_CHART_ROLE_SERIES_NAME;
        break;
    default:
        return kResultOk;
    }
    if (token_length > length)
        return kErrFailed;
    xls_file* wb = sheet->workbook;
    if (!wb)
        return kErrMissingObject;
    const zuv_mem& mem = wb->pool.mem;
    // At least one byte is asked for, so a null result means lack of memory even when the formula
    // is empty.
    uint8_t* block = static_cast<uint8_t*>(mem.alloc(mem.mem_ident, length ? length : 1));
    if (!block)
        return kErrNoMemory;
    ResultCode rc = kResultOk;
    if (length) {
        ResultCode err = 0;
        if (io->read(io->ctx, block, length, position, &err) != length)
            rc = err ? err : kErrFileEnd;
    }
    if (rc == kResultOk) {
        uint8_t* present = nullptr;
        xls_packed_expr_t* slot = gdw_chart_series_expr_slot(series, role, &present);
        // A second link of the same role replaces the first.
        if (*present) {
            // The old link goes before the new one is decoded. If decoding then fails, the role is
            // left without a link and does not keep the outdated one.
            expr_free(slot, 1);
            *present = 0;
        }
        xls_ptg_source source{};
        source.tokens = block;
        source.token_length = token_length;
        source.extra_length = uint32_t(length - token_length);
        dynamic_expr_t work{};
        xls_packed_expr_t expr{};
        bool notComputable = false;
        const ResultCode decoded =
            expr_read_formula(wb, sheet, &source, &work, &expr, &notComputable);
        // The working expression is released whatever the decoder said; the result in expr is
        // handled separately below.
        expr_read_formula_done(&work);
        if (decoded == kResultOk && !notComputable) {
            *slot = expr;
            *present = 1;
        } else if (decoded == kResultOk) {
            // A formula that decodes but cannot be computed is not kept. Its expression is freed
            // here because no series takes it over.
            expr_free(&expr, 1);
        } else if (decoded == kErrNoMemory) {
            // Only lack of memory stops the reading of the chart at this point.
            rc = decoded;
        }
        // Any other decoding failure leaves the link unmarked: the chart still reads.
    }
    mem.free(mem.mem_ident, block);
    return rc;
}

// ---- The record walk ----

namespace {

// Stands for the whole series. ChartPoint turns it into -1, the point number such a format is
// stored with.
constexpr uint16_t kChartNoPoint = 0xFFFF;
constexpr int32_t kChartNone = -1;
// No AXISLINEFORMAT record has been met for the current axis yet.
constexpr uint16_t kChartNoAxisLine = 0xFFFF;

/// Fixed-size heads the handlers read: a shorter record is damaged.
struct ChartRecordMinimum {
    uint16_t type;
    uint16_t length;
};
// A row here does two things: it sets the shortest length accepted and it makes the walk read the
// record whole. A new handler that looks at its data needs a row, or it may find only the first
// bytes in the buffer.
constexpr ChartRecordMinimum kChartRecordMinimums[] = {
    {kBiffRecDataFormat, 2},
    {kBiffRecLineFormat, 10},
    {kBiffRecMarkerFormat, 20},
    {kBiffRecAreaFormat, 12},
    {kBiffRecPieFormat, 2},
    {kBiffRecSeriesText, 3},
    {kBiffRecChartFormat, 18},
    {kBiffRecBar, 6},
    {kBiffRecLine, 2},
    {kBiffRecPie, 6},
    {kBiffRecArea, 2},
    {kBiffRecChartLine, 2},
    {kBiffRecAxis, 2},
    {kBiffRecTick, 3},
    {kBiffRecValueRange, 42},
    {kBiffRecAxisLineFormat, 2},
    {kBiffRecText, 26},
    {kBiffRecObjectLink, 2},
    {kBiffRecChart3d, 14},
    {kBiffRecDropBar, 2},
    {kBiffRecLegendException, 4},
    {kBiffRecShtProps, 3},
    {kBiffRecBRAI, 8},
    {kBiffRecSIIndex, 2},
    {kBiffRecNumber, 14},
    {kBiffRecLabel, 8},
};

/// The minimums by type, for the chart records (0x1000 to 0x10FF) and the two cell records
/// that carry cached values: one look-up per record.
struct ChartMinimumTable {
    // Indexed by the low byte of the type; 0 means that no minimum applies.
    uint16_t chart[0x100] = {};
    uint16_t number = 0;
    uint16_t label = 0;
    // NUMBER and LABEL are not in the 0x10xx range. Stored by their low byte they would take the
    // slot of a chart record, so they have fields of their own.
    constexpr ChartMinimumTable() {
        for (const ChartRecordMinimum& row : kChartRecordMinimums) {
            if (row.type == kBiffRecNumber)
                number = row.length;
            else if (row.type == kBiffRecLabel)
                label = row.length;
            else
                chart[row.type & 0xFF] = row.length;
        }
    }
};
constexpr ChartMinimumTable kChartMinimumTable;

uint16_t ChartRecordMinimumLength(uint16_t type) {
    if ((type & 0xFF00) == 0x1000)
        return kChartMinimumTable.chart[type & 0xFF];
    if (type == kBiffRecNumber)
        return kChartMinimumTable.number;
    if (type == kBiffRecLabel)
        return kChartMinimumTable.label;
    return 0;
}

/// Records the walk reads whole; everything else only has its header read.
bool ChartRecordIsRead(uint16_t type) {
    switch (type) {
    case kBiffRecSeries:
    // parse_gelframe fetches this record's data itself.
    case kBiffRecGelFrame:
    case kBiffRecChart:
    case kBiffRecLegend:
    case kBiffRecPlotArea:
    case kBiffRecScatter:
    case kBiffRecBegin:
    case kBiffRecEnd:
        return false;
    default:
        return ChartRecordMinimumLength(type) != 0;
    }
}

// Replaces the three colour bytes and keeps the fourth byte of the colour passed in.
DRGBValue ChartRgb(const uint8_t* p, DRGBValue keep) {
    keep.red = p[0];
    keep.green = p[1];
    keep.blue = p[2];
    return keep;
}

inline int16_t ChartPoint(uint16_t point) {
    return int16_t(point);
}

// The state of one walk. The current axis and series are kept as indexes and not as pointers,
// because the arrays can move when an entry is added.
struct ChartReader {
    xls_sheet_t* sheet;
    const zuv_io* io;
    gdw_chart_t* chart;
    gdw_chart_state_stack stack;
    const xls_pool* pool;
    // The item the next BEGIN opens. It is not cleared by that BEGIN: in PLOTAREA, BEGIN or
    // PLOTAREA, FRAME, BEGIN the block counts as the plot area both times, so formats inside a
    // frame reach the item before it.
    uint32_t pending = GDW_CHART_ITEM_NONE;
    int32_t axis = kChartNone;
    int32_t series = kChartNone;
    // The point of the last DATAFORMAT met inside a series; formats that follow are stored for it.
    uint16_t point = kChartNoPoint;
    uint16_t role = 0;
    uint16_t axisLineId = kChartNoAxisLine;
    // The type of the record just before. It tells LineFormat whether a line belongs to a
    // CHARTLINE record, which opens no state of its own.
    uint16_t previous = 0;
    // Gathers a text until an OBJECTLINK record tells which title it is.
    gdw_chart_text_t text{};
    // Work copies for the formats of a series, inserted into its lists when filled. They live on
    // between records, so a field that a record does not set keeps its earlier value.
    gdw_chart_line_format_t seriesLine{};
    gdw_chart_area_format_t seriesArea{};
    gdw_chart_marker_format_t seriesMarker{};

    // Runs on every way out of the walk, and frees the nesting states and a text that no
    // OBJECTLINK claimed.
    ~ChartReader() {
        gdw_chart_state_stack_free(&stack);
        gdw_chart_free_text(&text);
    }

    // Null outside an axis. The pointer should not be held across an insertion into the axis list.
    gdw_chart_axis_t* Axis() const {
        return axis == kChartNone
                   ? nullptr
                   : static_cast<gdw_chart_axis_t*>(xls_array_access(&chart->axes, uint32_t(axis)));
    }
    gdw_chart_series_t* Series() const {
        return series == kChartNone ? nullptr
                                    : static_cast<gdw_chart_series_t*>(
                                          xls_array_access(&chart->series, uint32_t(series)));
    }

    // Finds the fill that a record changes in the given state; null means that the record is
    // skipped. A data format outside a series sets the chart's default.
    gdw_chart_area_format_t* AreaTarget(uint32_t state) {
        switch (state) {
        case GDW_CHART_ITEM_LEGEND:
            return &chart->legend_fill;
        case GDW_CHART_ITEM_UP_DOWN_BARS:
            return &chart->up_down_fill;
        case GDW_CHART_ITEM_DATA_FORMAT:
            return Series() ? &seriesArea : &chart->default_area;
        case GDW_CHART_ITEM_PLOT_AREA:
            return &chart->plot_fill;
        default:
            return nullptr;
        }
    }

    // Formats of one point go after the whole-series format, which stays first.
    template <typename Format> ResultCode AddToSeries(xls_array* list, Format* format) {
        format->point = ChartPoint(point);
        return xls_array_insert(list, point == kChartNoPoint ? 0 : list->count, format);
    }

    ResultCode LineFormat(const uint8_t* d) {
        gdw_chart_line_format_t* target = nullptr;
        const uint32_t state = cur_state(&stack);
        switch (state) {
        case GDW_CHART_ITEM_AXIS:
            // Only the axis line itself (id 0, or no id yet) is taken. Lines with another id
            // belong to gridlines or walls and would otherwise overwrite it.
            if (Axis() && (axisLineId == kChartNoAxisLine || axisLineId == 0))
                target = &Axis()->line;
            break;
        case GDW_CHART_ITEM_LEGEND:
            target = &chart->legend_border;
            break;
        case GDW_CHART_ITEM_UP_DOWN_BARS:
            target = &chart->up_down_border;
            break;
        case GDW_CHART_ITEM_DATA_FORMAT:
            target = Series() ? &seriesLine : &chart->default_line;
            break;
        case GDW_CHART_ITEM_PLOT_AREA:
            target = &chart->plot_border;
            break;
        default:
            if (previous == kBiffRecChartLine)
                target = &chart->high_low_lines;
            break;
        }
        if (!target)
            return kResultOk;
        target->colour = ChartRgb(d, target->colour);
        const int16_t weight = int16_t(xls_le16(d + 6));
        // Moves the file's weights -1 to 2 up to 0 to 3, so a hairline of -1 becomes 0. Anything
        // outside that range becomes 1, the same as a file weight of 0.
        target->weight = weight >= -1 && weight <= 2 ? uint16_t(weight + 1) : 1;
        target->flags = uint8_t((target->flags & ~1u) | (d[8] & 1u));
        target->pattern = int32_t(xls_le16(d + 4));
        // The other targets have been changed in place. The work copy still has to be inserted
        // into its series.
        if (target == &seriesLine)
            return AddToSeries(&Series()->line_formats, &seriesLine);
        return kResultOk;
    }

    ResultCode MarkerFormat(const uint8_t* d) {
        if (cur_state(&stack) != GDW_CHART_ITEM_DATA_FORMAT)
            return kResultOk;
        gdw_chart_marker_format_t* target = Series() ? &seriesMarker : &chart->default_marker;
        target->fore = ChartRgb(d, target->fore);
        target->back = ChartRgb(d + 4, target->back);
        target->type = int32_t(xls_le16(d + 8));
        target->automatic = d[10] & 1u;
        target->size = int32_t(xls_le32(d + 16));
        if (target == &seriesMarker)
            return AddToSeries(&Series()->marker_formats, &seriesMarker);
        return kResultOk;
    }

    ResultCode AreaFormat(const uint8_t* d) {
        gdw_chart_area_format_t* target = AreaTarget(cur_state(&stack));
        if (!target)
            return kResultOk;
        // Bit 0 means an automatic fill: the kind becomes 1 and the colours and pattern stay as
        // they were.
        if (d[10] & 1u) {
            target->fill_kind = 1;
            target->flags |= 1u;
        } else {
            target->flags &= uint8_t(~1u);
            const uint16_t pattern = xls_le16(d + 8);
            if (pattern == 0) {
                target->fill_kind = 0;
            } else {
                target->pattern = int16_t(pattern);
                if (pattern == 1) {
                    target->fore = ChartRgb(d, target->fore);
                    target->back = ChartRgb(d + 4, target->back);
                    target->fill_kind = 2;
                } else {
                    // A real pattern takes its two colours the other way round from a solid fill.
                    // Pattern 3 gives kind 3, with fore from bytes 4 to 6 and back from bytes 0 to
                    // 2. In an area chart the kind is 2 instead, which depends on the AREA record
                    // having come earlier.
                    target->fore = ChartRgb(d + 4, target->fore);
                    target->back = ChartRgb(d, target->back);
                    target->fill_kind = chart->kind == GDW_CHART_FAMILY_AREA ? 2 : pattern;
                }
            }
        }
        if (target == &seriesArea)
            return AddToSeries(&Series()->area_formats, &seriesArea);
        return kResultOk;
    }

    ResultCode GelFrame(uint32_t position, uint16_t length) {
        const uint32_t state = cur_state(&stack);
        gdw_chart_area_format_t* target = AreaTarget(state);
        if (!target)
            return kResultOk;
        OSTX_TRY(parse_gelframe(io, position, length, target));
        // Only a fill that parsed to something other than kind 0 is added to the series; otherwise
        // its list stays as it is. The chart's own targets have already been changed by the
        // parser.
        if (target == &seriesArea && seriesArea.fill_kind != 0) {
            seriesArea.point = ChartPoint(point);
            return gdw_chart_add_area_format_to_series(Series(), &seriesArea);
        }
        return kResultOk;
    }

    /// A string of count characters whose option byte is at d (available bytes), as a new
    /// zero-terminated text on the process heap; null for count 0.
    static ResultCode Text(const uint8_t* d, uint32_t available, uint32_t count, uint16_t** out) {
        *out = nullptr;
        if (count == 0)
            return kResultOk;
        // One unit more than the text, for the terminating zero. The block has to come from malloc
        // because SeriesText and ObjectLink release it with std::free.
        uint16_t* text = static_cast<uint16_t*>(std::malloc((size_t(count) + 1) * 2));
        if (!text)
            return kErrNoMemory;
        uint32_t size = 0;
        const ResultCode rc = xls_read_string_without_len(d, available, count, text, &size);
        if (rc != kResultOk) {
            std::free(text);
            return rc;
        }
        *out = text;
        return kResultOk;
    }

    ResultCode SeriesText(const uint8_t* d, uint16_t length) {
        uint16_t* read = nullptr;
        // The character count is at byte 2 and the option byte at 3. The new text is read before
        // the old one is freed, so a failed read leaves the old one in place. The minimum length
        // of 3 keeps the subtraction from going below zero.
        OSTX_TRY(Text(d + 3, length - 3u, d[2], &read));
        // Inside a series the text is its title at once. Elsewhere it waits in the reader for an
        // OBJECTLINK.
        gdw_chart_text_t* target =
            cur_state(&stack) == GDW_CHART_ITEM_SERIES && Series() ? &Series()->title : &this->text;
        std::free(target->text);
        target->text = read;
        return kResultOk;
    }

    ResultCode ObjectLink(const uint8_t* d) {
        if (cur_state(&stack) != GDW_CHART_ITEM_TEXT)
            return kResultOk;
        gdw_chart_text_t* title = nullptr;
        switch (xls_le16(d)) {
        case kChartObjectTitle:
            title = &chart->title;
            break;
        case kChartObjectCategoryAxis:
        case kChartObjectValueAxis:
        case kChartObjectSeriesAxis: {
            const uint16_t object = xls_le16(d);
            const uint32_t id = object == kChartObjectCategoryAxis ? GDW_AXIS_CATEGORY
                                : object == kChartObjectValueAxis  ? GDW_AXIS_VALUE
                                                                   : GDW_AXIS_SERIES;
            // An axis has to be read before its title. If none of that kind is known, the text is
            // dropped below.
            if (gdw_chart_axis_t* found = find_axis_from_type(chart, id, 4))
                title = &found->title;
            break;
        }
        default:
            break;
        }
        if (!title) {
            std::free(text.text);
            text.text = nullptr;
            return kResultOk;
        }
        // The title takes over the string and the link. The reader's copy is then emptied, so that
        // neither is freed a second time by the next text or the destructor.
        gdw_chart_free_text(title);
        *title = text;
        text.text = nullptr;
        text.linked = 0;
        std::memset(&text.link, 0, sizeof text.link);
        return kResultOk;
    }

    ResultCode ValueRange(uint32_t position) {
        gdw_chart_axis_t* a = Axis();
        if (cur_state(&stack) != GDW_CHART_ITEM_AXIS || !a)
            return kResultOk;
        uint16_t f = 0;
        const uint32_t data = position + kBiffRecordHeader;
        OSTX_TRY(io_read_le16(io, data + 40, &f));
        const bool logarithmic = (f & 0x20) != 0;
        // Log scale (0x20) and the bit next to it have the same place in both flag words and are
        // copied together.
        a->scale_flags = uint8_t((a->scale_flags & ~0x60u) | (f & 0x60u));
        struct Bound {
            uint16_t flag;
            uint32_t offset;
            uint8_t scaleBit;
            double* value;
        };
        // A set flag means that the bound is automatic. The bits for major and minor unit change
        // places: flags 0x1B leave only the major unit fixed, so it is read at offset 16 and the
        // scale flags become 0x17.
        const Bound bounds[] = {{0x01, 0, 0x01, &a->minimum},
                                {0x02, 8, 0x02, &a->maximum},
                                {0x04, 16, 0x08, &a->major_unit},
                                {0x08, 24, 0x04, &a->minor_unit},
                                {0x10, 32, 0x10, &a->crossing}};
        for (const Bound& b : bounds) {
            if (f & b.flag) {
                a->scale_flags |= b.scaleBit;
            } else {
                a->scale_flags &= uint8_t(~b.scaleBit);
                // Only a fixed bound is read; an automatic one keeps the value the axis had. On a
                // logarithmic axis the units are powers too, so 1 becomes 10.
                OSTX_TRY(xls_read_axis_value(io, data + b.offset, logarithmic, b.value));
            }
        }
        return kResultOk;
    }

    ResultCode CachedValue(const uint8_t* d, uint16_t type, uint16_t length) {
        // The column number of the cached cell is the index of the series. A value for a series
        // that does not exist is skipped without an error. The row is not looked at: values are
        // appended in stream order.
        gdw_chart_series_t* target =
            static_cast<gdw_chart_series_t*>(xls_array_access(&chart->series, xls_le16(d + 2)));
        if (!target)
            return kResultOk;
        xls_basic_value_t value{};
        if (type == kBiffRecNumber) {
            value.kind = 2;
            // Copied bytewise because offset 6 need not be aligned for a double.
            std::memcpy(&value.number, d + 6, 8);
        } else {
            value.kind = 3;
            OSTX_TRY(Text(d + 8, length - 8u, xls_le16(d + 6), &value.string));
        }
        // The role comes from the last SIINDEX record. Its list is made when the first value
        // arrives.
        gdw_chart_data_t* data = find_data_from_role(target, role);
        if (!data)
            data = add_data_role(target, role);
        ResultCode rc = data ? kResultOk : kErrNoMemory;
        if (rc == kResultOk) {
            // Grow by half again each time: long series stay linear to read.
            xls_array& values = data->values;
            if (values.count == values.capacity && values.capacity >= kXlsArrayDefaultStep)
                values.step = values.capacity / 2;
            rc = xls_array_insert(&values, values.count, &value);
        }
        // The array has not taken the value, so a text allocated above is freed here.
        if (rc != kResultOk)
            xls_free_basic_value(&value);
        return rc;
    }

    ResultCode NewSeries() {
        gdw_chart_series_t s;
        init_chart_series(&s, pool);
        s.connect = 1;
        ResultCode rc = xls_array_insert(&chart->series, chart->series.count, &s);
        // Once inserted, what s owns belongs to the array, so it is freed only when the insertion
        // failed.
        if (rc != kResultOk) {
            free_chart_series(&s);
            return rc;
        }
        series = int32_t(chart->series.count - 1);
        return kResultOk;
    }

    // Handles one record. d holds the complete data only for types that ChartRecordIsRead accepts;
    // the others must work from position and length.
    ResultCode Record(uint32_t position, uint16_t type, uint16_t length, const uint8_t* d) {
        switch (type) {
        case kBiffRecChart:
            pending = GDW_CHART_ITEM_CHART;
            break;
        case kBiffRecSeries:
            OSTX_TRY(NewSeries());
            pending = GDW_CHART_ITEM_SERIES;
            break;
        case kBiffRecDataFormat:
            // Outside a series the record describes the chart's defaults, and the point number is
            // left alone.
            if (Series())
                point = xls_le16(d);
            pending = GDW_CHART_ITEM_DATA_FORMAT;
            break;
        case kBiffRecLineFormat:
            return LineFormat(d);
        case kBiffRecMarkerFormat:
            return MarkerFormat(d);
        case kBiffRecAreaFormat:
            return AreaFormat(d);
        case kBiffRecPieFormat:
            chart->explode = xls_le16(d);
            break;
        case kBiffRecSeriesText:
            return SeriesText(d, length);
        case kBiffRecChartFormat:
            chart->flags = uint8_t((chart->flags & ~GDW_CHART_VARY_COLORS) |
                                   ((d[16] & 1u) ? GDW_CHART_VARY_COLORS : 0));
            pending = GDW_CHART_ITEM_CHART_GROUP;
            break;
        case kBiffRecLegend:
            pending = GDW_CHART_ITEM_LEGEND;
            break;
        case kBiffRecBar: {
            chart->kind = GDW_CHART_FAMILY_BAR;
            chart->overlap = int16_t(xls_le16(d));
            chart->gap = int16_t(xls_le16(d + 2));
            const uint16_t f = xls_le16(d + 4);
            // The three bits are cleared first, so that a further type record replaces them and
            // does not add to them. File flags 0x0006 give stacked and percent without horizontal.
            uint8_t flags =
                chart->flags &
                uint8_t(~(GDW_CHART_HORIZONTAL | GDW_CHART_STACKED | GDW_CHART_PERCENT));
            if (f & 1u)
                flags |= GDW_CHART_HORIZONTAL;
            if (f & 2u)
                flags |= GDW_CHART_STACKED;
            if (f & 4u)
                flags |= GDW_CHART_PERCENT;
            chart->flags = flags;
            break;
        }
        case kBiffRecLine:
        case kBiffRecArea: {
            chart->kind = type == kBiffRecLine ? GDW_CHART_FAMILY_LINE : GDW_CHART_FAMILY_AREA;
            uint8_t flags = chart->flags & uint8_t(~(GDW_CHART_STACKED | GDW_CHART_PERCENT));
            if (d[0] & 1u)
                flags |= GDW_CHART_STACKED;
            if (d[0] & 2u)
                flags |= GDW_CHART_PERCENT;
            chart->flags = flags;
            break;
        }
        case kBiffRecPie:
            chart->kind = GDW_CHART_FAMILY_PIE;
            // A pie has no overlap or gap: these two words are the angle of its first slice and
            // the size of its hole, kept in the same fields.
            chart->overlap = int16_t(xls_le16(d));
            chart->gap = int16_t(xls_le16(d + 2));
            chart->pie_flags = xls_le16(d + 4);
            break;
        case kBiffRecScatter:
            chart->kind = GDW_CHART_FAMILY_SCATTER;
            break;
        case kBiffRecRadar:
        case kBiffRecRadarArea:
            chart->kind = GDW_CHART_FAMILY_RADAR;
            break;
        case kBiffRecSurf:
            chart->kind = GDW_CHART_FAMILY_SURFACE;
            break;
        case kBiffRecChartLine:
            // Id 1 stands for high-low lines, which is what marks the chart as a stock chart here.
            if (xls_le16(d) == 1)
                chart->flags |= GDW_CHART_STOCK;
            break;
        case kBiffRecAxis: {
            gdw_chart_axis_t a;
            init_chart_axis(&a);
            a.id = xls_le16(d);
            OSTX_TRY(xls_array_insert(&chart->axes, chart->axes.count, &a));
            axis = int32_t(chart->axes.count - 1);
            // Forgets the line id of the previous axis. Otherwise a line format that comes before
            // this axis's first AXISLINEFORMAT would be judged by the old id.
            axisLineId = kChartNoAxisLine;
            pending = GDW_CHART_ITEM_AXIS;
            break;
        }
        case kBiffRecTick:
            if (cur_state(&stack) == GDW_CHART_ITEM_AXIS && Axis()) {
                // Value 2 (outside) and values 1 and 3 (inside, crossing) get separate bits for
                // major and minor ticks, and any label position but 0 adds 0x10. Data bytes 2, 0,
                // 3 give 0x08 | 0x10 = 0x18.
                uint8_t ticks = 0;
                if (d[0] == 2)
                    ticks |= 0x08;
                else if (d[0] == 1 || d[0] == 3)
                    ticks |= 0x04;
                if (d[1] == 2)
                    ticks |= 0x02;
                else if (d[1] == 1 || d[1] == 3)
                    ticks |= 0x01;
                if (d[2] != 0)
                    ticks |= 0x10;
                Axis()->ticks = ticks;
            }
            break;
        case kBiffRecValueRange:
            return ValueRange(position);
        case kBiffRecAxisLineFormat:
            if (cur_state(&stack) == GDW_CHART_ITEM_AXIS) {
                // Kept for the LINEFORMAT that follows, which needs it to tell the axis line from
                // the gridlines. The record's presence alone makes that line count as displayed.
                axisLineId = xls_le16(d);
                if (gdw_chart_axis_t* a = Axis()) {
                    if (axisLineId == 1)
                        a->display |= 0x01;
                    else if (axisLineId == 2)
                        a->display |= 0x02;
                    else if (axisLineId == 0)
                        a->display |= 0x04;
                }
            }
            break;
        case kBiffRecText:
            text.colour = ChartRgb(d + 4, text.colour);
            text.alignment = d[0];
            text.flags = xls_le16(d + 24);
            pending = GDW_CHART_ITEM_TEXT;
            break;
        case kBiffRecObjectLink:
            return ObjectLink(d);
        case kBiffRecBegin:
            return push_state(&stack, pending);
        case kBiffRecEnd: {
            // The state is read before it is popped, because it decides whether the current axis
            // or series ends with this block.
            const uint32_t state = cur_state(&stack);
            if (state == GDW_CHART_ITEM_AXIS)
                axis = kChartNone;
            else if (state == GDW_CHART_ITEM_SERIES)
                series = kChartNone;
            pop_state(&stack);
            break;
        }
        case kBiffRecPlotArea:
            pending = GDW_CHART_ITEM_PLOT_AREA;
            break;
        case kBiffRecChart3d:
            chart->rotation = xls_le16(d);
            chart->elevation = xls_le16(d + 2);
            chart->distance = xls_le16(d + 4);
            chart->height = xls_le16(d + 6);
            chart->depth = xls_le16(d + 8);
            chart->depth_gap = xls_le16(d + 10);
            chart->flags_3d = uint8_t((chart->flags_3d & ~1u) | (d[12] & 1u));
            chart->flags |= GDW_CHART_3D;
            break;
        case kBiffRecDropBar:
            chart->up_down_gap = xls_le16(d);
            chart->up_down_bars = 1;
            // Border and fill start out automatic; LINEFORMAT and AREAFORMAT records inside the
            // block then change them. A second DROPBAR record writes to the same fields.
            chart->up_down_border.flags |= 1u;
            chart->up_down_fill.fill_kind = 1;
            chart->up_down_fill.flags |= 1u;
            pending = GDW_CHART_ITEM_UP_DOWN_BARS;
            break;
        case kBiffRecLegendException:
            if (cur_state(&stack) == GDW_CHART_ITEM_SERIES && Series() && (d[2] & 1u))
                Series()->legend_flags |= 1u;
            break;
        case kBiffRecShtProps:
            // File values 1 and 2 change places in the chart: 0 stays 0, 1 becomes 2 and 2 becomes
            // 1. Another value leaves the field as it was.
            if (d[2] == 0)
                chart->blank_cells = 0;
            else if (d[2] == 1)
                chart->blank_cells = 2;
            else if (d[2] == 2)
                chart->blank_cells = 1;
            break;
        case kBiffRecBRAI:
            // Without a sheet there is no workbook to resolve the formula in: the link stays
            // invalid, as for a formula that does not decode.
            if (cur_state(&stack) == GDW_CHART_ITEM_SERIES && Series() && sheet &&
                d[1] == kChartRefWorksheet) {
                const uint16_t tokens = xls_le16(d + 6);
                // The tokens must fit behind the 8 fixed bytes: with 7 token bytes, a length of 15
                // passes and 14 fails. Bytes beyond the tokens are handed on as extra data.
                if (8u + tokens > length)
                    return kErrFailed;
                return read_ai_container_link(sheet, io, position + kBiffRecordHeader + 8, d[0],
                                              tokens, uint16_t(length - 8), Series());
            }
            break;
        case kBiffRecSIIndex:
            // The file counts roles from 1 and the chart from 0. A 0 in the file leaves the
            // current role unchanged.
            if (const uint16_t n = xls_le16(d))
                role = uint16_t(n - 1);
            break;
        case kBiffRecGelFrame:
            return GelFrame(position, length);
        case kBiffRecNumber:
        case kBiffRecLabel:
            return CachedValue(d, type, length);
        default:
            break;
        }
        return kResultOk;
    }
};

} // namespace

// Reads from position, the first record behind the BOF, up to the EOF. record_buffer has to hold a
// header and kBiffRecordData bytes. After a failure the chart may be partly filled, and releasing
// it is up to the caller.
ResultCode gdw_xls_read_chart_records(xls_sheet_t* sheet, const xls_pool* pool, const zuv_io* io,
                                      uint32_t position, uint8_t* record_buffer,
                                      gdw_chart_t* chart) {
    if (!pool || !io || !record_buffer || !chart)
        return kErrMissingObject;
    gdw_chart_init(chart, pool);
    chart->sheet = sheet;
    chart->plot_fill.fore = DRGBValue{chart->plot_fill.fore.extra, 200, 200, 200};

    ChartReader r{sheet, io, chart, {}, pool};
    gdw_chart_state_stack_init(&r.stack, pool);
    const uint32_t size = io->get_size(io->ctx);
    // Each header is read with the first bytes of its data: the small records that make up
    // most of a chart (cached values above all) take one read each.
    constexpr uint32_t kAhead = kBiffRecordHeader + 16;
    uint8_t* data = record_buffer + kBiffRecordHeader;
    for (;;) {
        // Added in 64 bits, so a position near the end of the 32-bit range cannot wrap round and
        // pass the test.
        if (uint64_t(position) + kBiffRecordHeader > size)
            return kErrFailed;
        // Cut to what the stream still has; otherwise a short last record would be reported as a
        // read error.
        const uint32_t ahead = std::min<uint32_t>(kAhead, size - position);
        ResultCode err = 0;
        if (io->read(io->ctx, record_buffer, ahead, position, &err) != ahead)
            return err ? err : kErrFileEnd;
        const uint16_t type = xls_rec_type(record_buffer);
        const uint16_t length = xls_rec_length(record_buffer);
        // Checked before more data is read: the length has to fit both the buffer and the rest of
        // the stream.
        if (length > kBiffRecordData || uint64_t(position) + kBiffRecordHeader + length > size)
            return kErrFailed;
        if (type == kBiffRecEof)
            break;
        if (ChartRecordIsRead(type)) {
            if (length < ChartRecordMinimumLength(type))
                return kErrFailed;
            const uint32_t have = ahead - kBiffRecordHeader;
            // A VALUERANGE of 42 bytes has 16 of them in the buffer by now and needs 26 more from
            // position + 20. A NUMBER of 14 bytes needs no second read.
            if (length > have) {
                const uint32_t rest = length - have;
                if (io->read(io->ctx, data + have, rest, position + ahead, &err) != rest)
                    return err ? err : kErrFileEnd;
            }
        }
        OSTX_TRY(r.Record(position, type, length, data));
        // Set only after the record has been handled, so that a handler sees the type of the one
        // before it.
        r.previous = type;
        position += kBiffRecordHeader + length;
    }
    // Every kind except a pie leaves here with a value axis, even if the file had none.
    if (chart->kind != GDW_CHART_FAMILY_PIE && !find_axis_from_type(chart, GDW_AXIS_VALUE, 4))
        OSTX_TRY(add_default_axis(chart, GDW_AXIS_VALUE));
    return kResultOk;
}

// ---- Charts of a binary sheet ----

static_assert(sizeof(gdw_shape_info_t) == sizeof(gdw_chart_t::placement),
              "a drawing anchor fills the chart's placement");

uint32_t xls_biff_chart_count(const xls_sheet_t* sheet) {
    if (!sheet || sheet->form != XLS_FORM_BIFF || !sheet->book)
        return 0;
    // A chart sheet is itself one chart, whatever its list of embedded charts holds.
    if (sheet->book->bof.type == kBiffBofChart)
        return 1;
    return sheet->book->chart_info.count;
}

// index counts the embedded charts of a worksheet from 0. A chart sheet is asked for with -1, or
// with 0 when it has no embedded charts; other combinations give kErrBadArgument.
ResultCode xls_biff_read_chart(xls_sheet_t* sheet, gdw_chart_t* chart, int32_t index) {
    if (!sheet || !chart || !sheet->workbook)
        return kErrMissingObject;
    xls_file* wb = sheet->workbook;
    xls_sheet_book_t* sb = sheet->book;
    if (!sb || !wb->book || !wb->book->io)
        return kErrBadArgument;
    uint32_t bof = 0;
    bool embedded = false;
    const bool chartSheet = sb->bof.type == kBiffBofChart;
    if (index >= 0 && uint32_t(index) < sb->chart_info.count && !chartSheet) {
        bof = sb->charts[index];
        embedded = true;
    } else if ((index == -1 || (index == 0 && sb->chart_info.count == 0)) && chartSheet) {
        bof = sb->bof_pos;
    } else {
        return kErrBadArgument;
    }
    const zuv_io* io = wb->book->io;
    uint16_t type = 0;
    uint16_t length = 0;
    // The BOF's own length is used to find the first record behind it, so no fixed size is
    // assumed.
    OSTX_TRY(gdw_read_header(io, bof, &type, &length));
    if (type != kBiffRecBof)
        return kErrFailed;
    const ResultCode rc = gdw_xls_read_chart_records(
        sheet, &wb->pool, io, bof + kBiffRecordHeader + length, wb->book->rec[0], chart);
    if (rc != kResultOk) {
        // A walk that fails leaves a zeroed chart with nothing to free. The errors returned before
        // the walk starts do not touch the caller's chart.
        xls_free_chart(chart);
        std::memset(chart, 0, sizeof *chart);
        return rc;
    }
    // Drawings and charts are matched by index. When the drawing list is shorter, the placement
    // stays as the chart's initialisation left it.
    if (embedded && uint32_t(index) < sb->drawing_info.count)
        std::memcpy(chart->placement, &sb->drawings[index], sizeof chart->placement);
    return kResultOk;
}
