// Chart styles: the default colours and lines of series, points, the chart area and the axes
// for style 0 (no style) and the 48 styles of the gallery (six rows of eight), made from the
// workbook's theme colours with shades and tints.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"

#include <cstdint>

/// Gives every series of the chart the formats of style that it lacks, then colours the chart
/// area and the axis lines. A failed theme lookup ends it with its code; a chart without series
/// is left unchanged.
OSTX_NODISCARD ResultCode add_chart_style_formats(uint32_t style, gdw_chart_t* chart,
                                                  const gdw_chart_callbacks* callbacks);
/// Appends a line and an area format per value point of series (series number i of the chart):
/// variant 0, 1 or 3 picks the shade table.
OSTX_NODISCARD ResultCode add_point_style_formats(uint32_t style, gdw_chart_t* chart,
                                                  gdw_chart_series_t* series, uint32_t i,
                                                  uint32_t variant,
                                                  const gdw_chart_callbacks* callbacks);
