#include "sheet/formats/xlx-charts.h"

#include "sheet/formats/xlx-read-chart.h"

#include <new>

ResultCode gdw_xlx_get_chart_file_sgw(gdw_chart_t* chart, gdw_chart_read_callback source,
                                      void* context, const xls_pool* pool,
                                      const gdw_chart_callbacks* callbacks) {
    if (!chart || !pool)
        return kErrMissingObject;
    gdw_chart_init(chart, pool);
    if (!source)
        return kErrMissingObject;
    try {
        // A tokenizer of its own: the part belongs to no workbook, so its formulas are parsed
        // without a sheet.
        DXMLTokenizer tokenizer;
        if (const unsigned code = tokenizer.Initialize(source, context))
            return gdw_xlx_tokenizer_code(code);
        return gdw_xlx_read_chart(&tokenizer, nullptr, pool, callbacks, chart);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}
