// Chart parts of a package read from a byte source outside any workbook (a chart a presentation
// embeds), with the package chart reader.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/chart-model.h"

/// A chart part's bytes: writes up to max_bytes into buffer, stores how many in *delivered and
/// answers 0 (0 bytes at the end), or a failure code that is handed on. The same form as the
/// XML tokenizer's source.
using gdw_chart_read_callback = unsigned (*)(void* context, unsigned max_bytes, char* buffer,
                                             unsigned* delivered);

/// Initialises chart (gdw_chart_init over pool) and reads the part from source into it. The
/// chart is always left set up, so the caller frees it with xls_free_chart whatever the answer.
/// kErrMissingObject for a null chart, pool or source; the codes of gdw_xlx_read_chart
/// (xlx-read-chart.h). The chart's formulas are parsed without a sheet.
OSTX_NODISCARD ResultCode gdw_xlx_get_chart_file_sgw(gdw_chart_t* chart,
                                                     gdw_chart_read_callback source, void* context,
                                                     const xls_pool* pool,
                                                     const gdw_chart_callbacks* callbacks);
