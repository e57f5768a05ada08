// Writing and patching the chart substreams of a binary workbook ([MS-XLS] 2.1.7.20 chart sheet
// substream, 2.4 chart records): a new chart sheet's records built from a chart request, the
// in-place edits of an existing chart (type records, 3-D, axes, series links, titles, cached
// values) and the follow-up of a chart's links after rows or columns were deleted. Records are
// built in a whole-record buffer and inserted or deleted through the io stack's overlay at a
// running position; every change of layout is reported through an xls_shift_cb.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/formats/xls-chart-read.h"
#include "sheet/formats/xls-records.h"

#include <cstdint>

struct io_diff;
struct xls_file;
struct xls_locale;
struct xls_pool;
struct xls_sheet_t;
// The structural edit a formula follows (rows or columns inserted or deleted, a sheet deleted);
// defined with the formula adjustment.
struct xls_ref_edit_t;

// ---- Records of a chart sheet's page setup (the chart records: xls-chart-read.h) ----

enum : uint16_t {
    kChartRecHeader = 0x0014,
    kChartRecFooter = 0x0015,
    kChartRecPrintSize = 0x0033,
    kChartRecHCenter = 0x0083,
    kChartRecVCenter = 0x0084,
    kChartRecScl = 0x00A0,
    kChartRecSetup = 0x00A1,
};

/// Most characters a SERIESTEXT holds; longer texts are cut.
constexpr uint32_t kChartSeriesTextMax = 255;

/// An AI record as read: formula points into the buffer it was read into (reference type 2).
struct biff_chart_ai {
    uint8_t link_id;
    uint8_t ref_type;
    uint16_t flags;
    uint16_t number_format;
    /// Bytes of the tokens, and of the array constants' data after them.
    uint16_t formula_length;
    uint16_t formula_extra;
    const uint8_t* formula;
};

// ---- Writing a new chart ----

/// Inserts a whole chart built from request before the EOF that closes the chart substream
/// whose first record after the BOF is at *position (with eof, an EOF record closes what is
/// inserted). The range's sheet is registered in the workbook's EXTERNSHEET list. Reports the
/// insertion as one (position, bytes) to shift; *position ends after the inserted records.
/// kErrFailed for a record longer than 8,224 bytes, a series over 32,000 points or an unknown
/// reference type; formula, EXTERNSHEET, cell-read and io codes as they come.
OSTX_NODISCARD ResultCode xls_insert_chart(xls_file* wb, const xls_pool* pool, const zuv_io* io,
                                           const gdw_xls_write_chart_data_t* request,
                                           uint8_t* buffer, bool eof, xls_shift_cb shift,
                                           void* context, uint32_t* position);
/// One series block (series i of request) at *position.
OSTX_NODISCARD ResultCode gdw_xls_write_single_series(io_diff* overlay, uint32_t* position,
                                                      xls_file* wb,
                                                      const gdw_xls_write_chart_data_t* request,
                                                      uint8_t* buffer, uint32_t i);
/// A TEXT block: TEXT, BEGIN, FONTX when asked, a literal AI with the text, OBJECTLINK to
/// link_object when the text is not empty and link_object is not negative, END.
OSTX_NODISCARD ResultCode gdw_xls_write_chart_text(io_diff* overlay, xls_file* wb, uint8_t* buffer,
                                                   const gdw_xls_write_chart_data_t* request,
                                                   const uint16_t* text, int32_t link_object,
                                                   bool fontx, uint32_t* position);
/// An AI record: reference type 2 links range (absolute, on its sheet); 1 is a literal whose
/// non-empty text follows as SERIESTEXT; 0 is empty. kErrFailed for another type.
OSTX_NODISCARD ResultCode gdw_xls_write_chart_ai(xls_file* wb, io_diff* overlay, uint8_t* buffer,
                                                 const gdw_xls_write_chart_data_t* request,
                                                 const xls_range_ref_t* range, const uint16_t* text,
                                                 uint8_t ref_type, uint8_t link_id,
                                                 uint32_t* position);
/// AXISLINEFORMAT 0 (the axis line), the default LINEFORMAT and the default AREAFORMAT.
OSTX_NODISCARD ResultCode gdw_xls_write_default_axis_line_format(io_diff* overlay,
                                                                 uint32_t* position, xls_file* wb,
                                                                 uint8_t* buffer);
/// The axis parent block with both axes, the axis titles and the plot area; leaves the block
/// open.
OSTX_NODISCARD ResultCode xls_write_chart_axes(xls_file* wb, io_diff* overlay,
                                               const gdw_xls_write_chart_data_t* request,
                                               uint8_t* buffer, uint32_t* position);
/// PIE, BAR, SCATTER or LINE for the request's family and options.
OSTX_NODISCARD ResultCode xls_write_chart_type_record(io_diff* overlay, uint8_t* buffer,
                                                      const gdw_xls_write_chart_data_t* request,
                                                      uint32_t* position);
OSTX_NODISCARD ResultCode xls_write_CHART3D(io_diff* overlay, uint8_t* buffer, uint16_t flags,
                                            uint32_t* position);
OSTX_NODISCARD ResultCode xls_write_DROPBAR(io_diff* overlay, uint8_t* buffer, uint32_t* position);
/// A SERIESTEXT with the text's first 255 characters (null: empty).
OSTX_NODISCARD ResultCode gdw_xls_write_seriestext_record(io_diff* overlay, uint8_t* buffer,
                                                          const uint16_t* text, uint32_t* position);
/// The cached values of the request's range: SIINDEX 2 with the X values of a scatter chart,
/// SIINDEX 1 with the values, SIINDEX 3.
OSTX_NODISCARD ResultCode write_siindices(io_diff* overlay, xls_file* wb,
                                          const gdw_xls_write_chart_data_t* request,
                                          uint8_t* buffer, uint32_t* position);
/// A NUMBER of series number and point number holding the cell's value as a double (0.0 for a
/// cell without a record). A failed cell read writes nothing and is returned.
OSTX_NODISCARD ResultCode xls_write_chart_cached_number(io_diff* overlay, uint8_t* buffer,
                                                        xls_sheet_t* sheet, uint32_t column,
                                                        uint32_t row, uint32_t series,
                                                        uint32_t point, uint32_t* position);

// ---- Editing a chart in place ----

/// Rewrites the chart-group records of the chart substream at position (its first record
/// after BOF) for request: type record, vary-colours flag, CHART3D, plot-area frame, stock
/// lines and bars, axes. chart is the chart as read; kind_changed tells that the family
/// differs.
OSTX_NODISCARD ResultCode gdw_xls_chart_change_type(xls_file* wb, const zuv_io* io, uint8_t* buffer,
                                                    const gdw_xls_write_chart_data_t* request,
                                                    const gdw_chart_t* chart, uint32_t position,
                                                    bool kind_changed, xls_shift_cb shift,
                                                    void* context);
/// Patches the flags (and BAR's overlap) of the type record of that type at position.
OSTX_NODISCARD ResultCode modify_chart_record(const zuv_io* io, uint16_t type,
                                              const gdw_xls_write_chart_data_t* request,
                                              uint32_t position);
/// Deletes the record at position and, when a BEGIN follows, its whole block.
OSTX_NODISCARD ResultCode gdw_xls_remove_chart_entity(const zuv_io* io, uint32_t position,
                                                      xls_shift_cb shift, void* context);
/// Reads the AI at position into buffer and *ai. kErrFailed when it is not a whole AI.
OSTX_NODISCARD ResultCode xls_read_chart_ai(const zuv_io* io, uint8_t* buffer, uint32_t position,
                                            biff_chart_ai* ai);
/// Rewrites the AI at *position from ai (formula only for reference type 2) and reports the
/// size change; *position ends after it.
OSTX_NODISCARD ResultCode xls_replace_chart_ai(const biff_chart_ai* ai, uint8_t* buffer,
                                               const zuv_io* io, uint32_t* position,
                                               xls_shift_cb shift, void* context);
/// Makes the AI at position a literal one without formula; the size change is added to *delta
/// (the caller reports it).
OSTX_NODISCARD ResultCode gdw_xls_replace_ai_with_direct(const zuv_io* io, uint8_t* buffer,
                                                         uint32_t position, int32_t* delta);
/// Puts a SERIESTEXT with text in place of the one at position; the size change is added to
/// *delta (the caller reports it).
OSTX_NODISCARD ResultCode replace_seriestext(const zuv_io* io, uint32_t position, uint8_t* buffer,
                                             const uint16_t* text, int32_t* delta);
/// At *position an SIINDEX (else kErrFailed): the NUMBER and LABEL records after it are
/// replaced by the request's cached values of that index (2 categories or X values, 1 values,
/// 3 nothing); *position ends after the new values.
OSTX_NODISCARD ResultCode gdw_xls_replace_chart_cached_values(
    xls_file* wb, const zuv_io* io, uint32_t* position, uint8_t* buffer,
    const gdw_xls_write_chart_data_t* request, xls_shift_cb shift, void* context);

// ---- The binary branches of the chart operations ----

/// Appends a chart sheet holding a chart built from request, named after the request's sheet
/// name, else its title (first 31 characters; a free name made from it when taken; kept as
/// generated when not a valid sheet name), and makes it the active sheet. A range without a
/// sheet means the active sheet. kErrChartRangeTooLarge; sheet-insertion and writer codes.
OSTX_NODISCARD ResultCode xls_biff_insert_new_chart(xls_file* wb,
                                                    const gdw_xls_write_chart_data_t* request,
                                                    const xls_locale* locale);
/// Applies request to the active sheet's own chart (index -1) or its embedded chart index.
/// kErrBadArgument for an index without a chart; kErrChartRangeTooLarge.
OSTX_NODISCARD ResultCode xls_biff_edit_current_chart(xls_file* wb,
                                                      const gdw_xls_write_chart_data_t* request,
                                                      int32_t index);
/// Puts the request's title of axis (2 value, 3 category) into the chart substream whose
/// records start at *position, inserting a title block after the axis when it has none.
OSTX_NODISCARD ResultCode xls_replace_axis_title(xls_file* wb,
                                                 const gdw_xls_write_chart_data_t* request,
                                                 int32_t axis, uint32_t* position);

// ---- Chart references after structural edits ----

/// After rows or columns of request's sheet were deleted: the chart whose substream's BOF is
/// at chart_bof (a chart sheet's own or one embedded in sheet) has its series that lay in the
/// deleted band cut to one placeholder point, and every worksheet link of its AI records
/// adjusted like any formula. Other kinds of edit leave the chart alone. buffer and buffer2 are
/// whole-record buffers. kErrFailed for a record longer than 8,224 bytes; read, decode, encode
/// and write failures as they come.
OSTX_NODISCARD ResultCode xls_fix_chart_references(
    const xls_pool* pool, const zuv_io* io, uint8_t* buffer, uint8_t* buffer2, uint32_t chart_bof,
    const xls_ref_edit_t* request, xls_sheet_t* sheet, xls_shift_cb shift, void* context);

/// Whether the chart whose substream's BOF is at chart_bof can follow a structural edit: it is
/// read whole and its links decoded, so that an edit refuses a damaged chart before anything
/// else changes. The reader's and decoder's codes (0x073700FF for a damaged chart); a substream
/// that does not begin with a BOF gives kErrFailed.
OSTX_NODISCARD ResultCode xls_check_chart_references(const xls_pool* pool, const zuv_io* io,
                                                     uint8_t* buffer, uint32_t chart_bof,
                                                     xls_sheet_t* sheet);
