// The charts of a package: chart anchors found in the drawings of worksheets and chart sheets
// (ECMA-376 Part 1, 20.5 SpreadsheetML drawing), each pre-read for its title and type when the
// workbook opens, and chart parts (c:chartSpace, ECMA-376 Part 1, 21.2) read into the chart model
// when a chart is first used. Pictures, shapes and group shapes of drawings are not read.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/formats/xlx-package.h"
#include "sheet/formats/xlx-read-imp.h"
#include "sheet/formats/xlx-xml.h"

#include <cstdint>

/// gdw_cache_chart_t::placement[0]: how the chart is anchored; the eight values that follow are
/// absolute: x, y, width, height (EMU); one-cell: from column, column offset, row, row offset,
/// width, height; two-cell: from column, column offset, row, row offset, then the same of the
/// far corner (columns and rows 0-based, offsets in EMU).
enum : uint32_t {
    GDW_XLX_ANCHOR_ABSOLUTE = 1,
    GDW_XLX_ANCHOR_ONE_CELL = 2,
    GDW_XLX_ANCHOR_TWO_CELL = 3,
};

/// A cache of more points than a sheet has rows is malformed.
constexpr uint32_t kGdwXlxMaxChartPoints = 1048576;
/// The empty points that the declared counts of one chart part may make, all caches together: a
/// few bytes of c:ptCount must not make the reader allocate without bound. Points that the part
/// gives one by one cost their own bytes and are not limited.
constexpr uint64_t kGdwXlxMaxChartDeclaredPoints = 4ull * kGdwXlxMaxChartPoints;

/// Appends one chart record per chart anchored in the worksheet's drawings, each pre-read (title,
/// type). A drawing whose relationship did not resolve, a drawing part without xdr:wsDr and an
/// anchor whose chart relationship does not resolve add nothing. kErrFailed for a c:chart without
/// r:id; kErrNoMemory; tokenizer codes.
OSTX_NODISCARD ResultCode gdw_xlx_get_embedded_charts(gdw_sheet_ident_t* ident, xls_array* charts);
/// Appends the one chart record of a chart sheet: the first chart of its drawing, pre-read. A
/// chart sheet without a drawing, or whose drawing relationship does not resolve, gets an
/// all-zero record. kErrFailed for a drawing element without r:id.
OSTX_NODISCARD ResultCode gdw_xlx_get_sheet_chart(gdw_sheet_ident_t* ident, xls_array* charts);
/// Reads the chart part into chart: set up afresh, owned by the ident's sheet, read through the
/// package's tokenizer. kErrCannotHandle without c:chartSpace; kErrFailed for a damaged cache (a
/// point outside its count, a count above kGdwXlxMaxChartPoints, declared counts above
/// kGdwXlxMaxChartDeclaredPoints); parser, memory and tokenizer codes. On failure the caller
/// frees the half-read chart.
OSTX_NODISCARD ResultCode gdw_xlx_get_chart_file(gdw_sheet_ident_t* ident, const char* part_name,
                                                 gdw_cache_chart_t* record, gdw_chart_t* chart,
                                                 const gdw_chart_callbacks* callbacks);

/// The chart reader over a tokenizer positioned at the start of a chart part: chart (set up by
/// the caller over pool, which its new lists also use) is filled; its formulas are parsed for
/// sheet (null: no workbook). kErrCannotHandle without c:chartSpace. The codes of
/// gdw_xlx_get_chart_file.
OSTX_NODISCARD ResultCode gdw_xlx_read_chart(DXMLTokenizer* tokenizer, xls_sheet_t* sheet,
                                             const xls_pool* pool,
                                             const gdw_chart_callbacks* callbacks,
                                             gdw_chart_t* chart);
/// Pre-reads the chart part for its record: the title (when the chart has one with text; else
/// the record keeps the one it has), whether the engine draws its type (record->unreadable), the
/// package's next chart number and the part name. kErrCannotHandle for a part without
/// c:chartSpace; memory and tokenizer codes.
OSTX_NODISCARD ResultCode gdw_xlx_preread_chart(gdw_zfile_ident_t* package, xls_sheet_t* sheet,
                                                const char* part_name, gdw_cache_chart_t* record);
/// The shape properties of the c:spPr the walk stands on, read to its end.
OSTX_NODISCARD ResultCode gdw_xlx_read_sppr(XlxWalk* walk, const gdw_chart_callbacks* callbacks,
                                            gdw_xlx_shape_props_t* props);
/// The colour of the a:gradFill the walk stands on, read to its end: the stop at position 0,
/// blended half and half with the stop of the highest position when one lies above 0.
OSTX_NODISCARD ResultCode gdw_xlx_read_gradient_stops(XlxWalk* walk,
                                                      const gdw_chart_callbacks* callbacks,
                                                      DRGBValue* colour);
