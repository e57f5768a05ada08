// Reading a chart substream of a binary workbook ([MS-XLS] 2.1.7.20.2: a BOF of type chart,
// then chart records nested in BEGIN/END blocks, then EOF) into the chart model. What a record
// means depends on the block it stands in, so the reader keeps a stack of nesting states. Every
// count and length the records give is checked against the record before it is used; a damaged
// substream answers kErrFailed.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

// ---- Chart record types ([MS-XLS] 2.3) ----

enum : uint16_t {
    kBiffRecChartUnits = 0x1001,
    kBiffRecChart = 0x1002,
    kBiffRecSeries = 0x1003,
    kBiffRecDataFormat = 0x1006,
    kBiffRecLineFormat = 0x1007,
    kBiffRecMarkerFormat = 0x1009,
    kBiffRecAreaFormat = 0x100A,
    kBiffRecPieFormat = 0x100B,
    kBiffRecAttachedLabel = 0x100C,
    kBiffRecSeriesText = 0x100D,
    kBiffRecChartFormat = 0x1014,
    kBiffRecLegend = 0x1015,
    kBiffRecSeriesList = 0x1016,
    kBiffRecBar = 0x1017,
    kBiffRecLine = 0x1018,
    kBiffRecPie = 0x1019,
    kBiffRecArea = 0x101A,
    kBiffRecScatter = 0x101B,
    kBiffRecChartLine = 0x101C,
    kBiffRecAxis = 0x101D,
    kBiffRecTick = 0x101E,
    kBiffRecValueRange = 0x101F,
    kBiffRecCatSerRange = 0x1020,
    kBiffRecAxisLineFormat = 0x1021,
    kBiffRecChartFormatLink = 0x1022,
    kBiffRecDefaultText = 0x1024,
    kBiffRecText = 0x1025,
    kBiffRecFontX = 0x1026,
    kBiffRecObjectLink = 0x1027,
    kBiffRecFrame = 0x1032,
    kBiffRecBegin = 0x1033,
    kBiffRecEnd = 0x1034,
    kBiffRecPlotArea = 0x1035,
    kBiffRecChart3d = 0x103A,
    kBiffRecPicF = 0x103C,
    kBiffRecDropBar = 0x103D,
    kBiffRecRadar = 0x103E,
    kBiffRecSurf = 0x103F,
    kBiffRecRadarArea = 0x1040,
    kBiffRecAxisParent = 0x1041,
    kBiffRecLegendException = 0x1043,
    kBiffRecShtProps = 0x1044,
    kBiffRecSerToCrt = 0x1045,
    kBiffRecAxesUsed = 0x1046,
    kBiffRecSerParent = 0x104A,
    kBiffRecSerAuxTrend = 0x104B,
    kBiffRecIFmtRecord = 0x104E,
    kBiffRecPos = 0x104F,
    kBiffRecAlRuns = 0x1050,
    kBiffRecBRAI = 0x1051,
    kBiffRecSerAuxErrBar = 0x105B,
    kBiffRecSerFmt = 0x105D,
    kBiffRecChart3DBarShape = 0x105F,
    kBiffRecFbi = 0x1060,
    kBiffRecBopPop = 0x1061,
    kBiffRecAxcExt = 0x1062,
    kBiffRecDat = 0x1063,
    kBiffRecPlotGrowth = 0x1064,
    kBiffRecSIIndex = 0x1065,
    kBiffRecGelFrame = 0x1066,
    kBiffRecBopPopCustom = 0x1067,
};

/// AI (BRAI) link ids and reference types.
enum : uint8_t {
    kChartLinkName = 0,
    kChartLinkValues = 1,
    kChartLinkCategories = 2,
    kChartLinkBubbles = 3,
};
enum : uint8_t { kChartRefDefault = 0, kChartRefLiteral = 1, kChartRefWorksheet = 2 };

/// OBJECTLINK linked objects.
enum : uint16_t {
    kChartObjectTitle = 1,
    kChartObjectValueAxis = 2,
    kChartObjectCategoryAxis = 3,
    kChartObjectSeriesOrPoint = 4,
    kChartObjectSeriesAxis = 7,
};

// ---- Nesting states ----

/// What the block a record stands in is: set pending by the record that opens a block, pushed
/// by the BEGIN after it.
enum gdw_chart_item_t : uint32_t {
    GDW_CHART_ITEM_CHART = 0,
    GDW_CHART_ITEM_AXIS = 1,
    GDW_CHART_ITEM_SERIES = 2,
    GDW_CHART_ITEM_TEXT = 3,
    GDW_CHART_ITEM_LEGEND = 4,
    GDW_CHART_ITEM_CHART_GROUP = 5,
    GDW_CHART_ITEM_UP_DOWN_BARS = 7,
    GDW_CHART_ITEM_DATA_FORMAT = 9,
    GDW_CHART_ITEM_PLOT_AREA = 10,
    GDW_CHART_ITEM_NONE = 11,
};

/// The states of the open blocks, innermost last, grown and shrunk one entry at a time through
/// the pool's callbacks (the storage is freed when the count returns to 0).
struct gdw_chart_state_stack {
    zuv_mem mem;
    uint32_t count;
    uint32_t* states;
};

/// An empty stack allocating through pool.
void gdw_chart_state_stack_init(gdw_chart_state_stack* stack, const xls_pool* pool);
/// Frees the storage of whatever is still open.
void gdw_chart_state_stack_free(gdw_chart_state_stack* stack);
/// kErrNoMemory when the storage cannot grow (the stack is then unchanged).
OSTX_NODISCARD ResultCode push_state(gdw_chart_state_stack* stack, uint32_t state);
/// Nothing on an empty stack.
void pop_state(gdw_chart_state_stack* stack);
/// The innermost state; GDW_CHART_ITEM_NONE for an empty stack.
uint32_t cur_state(const gdw_chart_state_stack* stack);

// ---- Reading ----

/// Reads the records from position (the first record after the chart's BOF) up to its EOF into
/// *chart, which is cleared first. record_buffer holds kBiffRecordBuffer bytes. kErrNoMemory;
/// kErrFailed for a record over 8,224 bytes, a field that does not fit its record (counts and
/// lengths checked before use) or a stream that ends before EOF; the io's codes; the link
/// reader's codes. On failure the partly filled chart is the caller's to free (xls_free_chart).
/// A null sheet reads no series links (they stay invalid).
OSTX_NODISCARD ResultCode gdw_xls_read_chart_records(xls_sheet_t* sheet, const xls_pool* pool,
                                                     const zuv_io* io, uint32_t position,
                                                     uint8_t* record_buffer, gdw_chart_t* chart);

/// The fill a GELFRAME record (at record_position, data length record_length) gives: fill kind 2
/// with a red fore colour to start with, then fillType and fillColor from the OfficeArt
/// property table of its data. kErrFailed for OfficeArt records that overrun the record.
OSTX_NODISCARD ResultCode parse_gelframe(const zuv_io* io, uint32_t record_position,
                                         uint16_t record_length, gdw_chart_area_format_t* area);

/// An axis bound stored as an IEEE double at position; for a logarithmic axis the file holds
/// the exponent, so 10 raised to it is given.
OSTX_NODISCARD ResultCode xls_read_axis_value(const zuv_io* io, uint32_t position, bool logarithmic,
                                              double* value);

/// Decodes the length formula bytes at position (an AI record's tokens, then the extra data of
/// its array constants) into the series' link of link id (kChartLinkValues, kChartLinkCategories,
/// kChartLinkName; other ids are ignored). The link is marked present when the formula decodes
/// and uses only implemented functions; a formula that does not decode only leaves it unmarked.
/// token_length is the formula's own token bytes (at most length). kErrNoMemory; the io's code
/// for a short read.
OSTX_NODISCARD ResultCode read_ai_container_link(xls_sheet_t* sheet, const zuv_io* io,
                                                 uint32_t position, uint8_t link_id,
                                                 uint16_t token_length, uint16_t length,
                                                 gdw_chart_series_t* series);

// ---- Charts of a binary sheet ----

/// How many charts the sheet holds: its embedded charts, or 1 for a chart sheet's own chart.
uint32_t xls_biff_chart_count(const xls_sheet_t* sheet);

/// Reads chart index of a binary sheet into *chart (initialised here; the caller frees it with
/// xls_free_chart): −1 the sheet's own chart substream (a chart sheet), an index below the count
/// of embedded charts that chart, with its drawing anchor of the same index copied into the
/// model's placement. Index 0 of a chart sheet reads its own chart. kErrBadArgument for any
/// other index (a worksheet has no chart of its own); the reader's codes. On failure *chart is
/// freed and left empty. The records pass through the workbook's first record buffer.
OSTX_NODISCARD ResultCode xls_biff_read_chart(xls_sheet_t* sheet, gdw_chart_t* chart,
                                              int32_t index);
