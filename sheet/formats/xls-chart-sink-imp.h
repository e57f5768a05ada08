// The chart writers' record batch: records are put together back to back in a whole-record
// buffer and inserted through the overlay in one piece whenever the next one would not fit, so
// that a chart of many cached values costs a few insertions rather than one per record.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-records.h"

#include <cstdint>

namespace xlschart {

struct ChartSink {
    io_diff* overlay;
    uint8_t* buffer;
    /// Where the next batch goes; advanced by every insertion.
    uint32_t* position;
    uint32_t used = 0;
    /// Bytes inserted so far.
    uint32_t inserted = 0;
    /// The first failure; every later call does nothing.
    ResultCode error = 0;

    ChartSink(io_diff* o, uint8_t* b, uint32_t* p) : overlay(o), buffer(b), position(p) {}

    /// Room for a record of length zeroed data bytes, its header written; null once failed.
    uint8_t* Begin(uint16_t type, uint16_t length);
    void Empty(uint16_t type);
    void Short(uint16_t type, uint16_t value);
    /// An AI record (and the SERIESTEXT of a literal with text).
    ResultCode Ai(xls_file* wb, const xls_range_ref_t* range, const uint16_t* text,
                  uint8_t ref_type, uint8_t link_id);
    ResultCode Flush();
    /// Inserts what is left; the first failure.
    ResultCode Finish();
};

/// The records of a new chart from HEADER to the cached values (no EOF).
ResultCode WriteChartBody(ChartSink& s, xls_file* wb, const gdw_xls_write_chart_data_t* request);
/// CHARTLINE and DROPBAR blocks with the stock chart's data format (stock kind 1 or 2).
ResultCode WriteStockRecords(ChartSink& s, uint8_t stock);
/// AXESUSED, AXISPARENT and BEGIN, both axes and their titles, and (when asked) the plot area;
/// the axis parent stays open.
ResultCode WriteAxesHead(ChartSink& s, xls_file* wb, const gdw_xls_write_chart_data_t* request,
                         bool plot_area);
void WriteType(ChartSink& s, const gdw_xls_write_chart_data_t* request);
void WriteChart3dRecord(ChartSink& s, uint16_t flags);
void WriteDefaultAxisLine(ChartSink& s);
ResultCode WriteSeries(ChartSink& s, xls_file* wb, const gdw_xls_write_chart_data_t* request,
                       uint32_t i);
ResultCode WriteText(ChartSink& s, xls_file* wb, const uint16_t* text, int32_t link_object,
                     bool fontx);
void WriteSeriesTextRecord(ChartSink& s, const uint16_t* text);
/// The NUMBER records of one SIINDEX (2 X values of a scatter chart, 1 values, 3 none).
ResultCode WriteCachedValues(ChartSink& s, const gdw_xls_write_chart_data_t* request,
                             uint16_t index);
/// SIINDEX 2, 1 and 3 with their values.
ResultCode WriteSiIndices(ChartSink& s, const gdw_xls_write_chart_data_t* request);

// ---- Walking and editing in place (xls-chart-edit.cpp) ----

/// The header at pos; kErrFailed for a length past the record limit.
ResultCode EditHeader(const zuv_io* io, uint32_t pos, uint16_t* type, uint16_t* length);
/// Reports a layout change when there is one.
ResultCode EditReport(xls_shift_cb shift, void* context, uint32_t position, int32_t delta);
/// Removes count bytes at pos and reports it.
ResultCode EditDelete(const zuv_io* io, uint32_t pos, uint32_t count, xls_shift_cb shift,
                      void* context);
/// Inserts what the sink still holds and reports everything it inserted at start; rc is the
/// writing's own result, returned first.
ResultCode EditCommit(ChartSink& s, uint32_t start, ResultCode rc, xls_shift_cb shift,
                      void* context);
/// Bytes of the record at pos with the BEGIN..END block that follows it, if any.
ResultCode EditEntitySize(const zuv_io* io, uint32_t pos, uint32_t* size);

} // namespace xlschart
