// The chart writers' record batch: records are put together back to back in a whole-record
// buffer and inserted through the overlay in one piece whenever the next one would not fit, so
// that a chart of many cached values costs a few insertions rather than one per record.
#pragma once

#include "sheet/formats/xls-chart-write.h"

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
ResultCode WriteAxesBlock(ChartSink& s, xls_file* wb, const gdw_xls_write_chart_data_t* request);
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

} // namespace xlschart
