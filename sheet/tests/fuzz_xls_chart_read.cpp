// A binary workbook whose "Workbook" stream is the input, opened, and every chart of every sheet
// read into the chart model (embedded charts by index, chart sheets by their own substream).
// Every failure is a result code; nothing the model holds outlives it.
#include "fuzz-xls-file.h"

#include "sheet/core/workbook/chart-model.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/chart-forms.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"

using namespace fuzzxls;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_func_library_install();
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem); // always succeeds
    Store file({});
    if (!MakeFile(WorkbookStream(data, size, mem), mem, &file))
        return 0;
    xls_pool pool{};
    pool.mem = mem;
    pool.io = file.io;
    xls_file* wb = nullptr;
    if (xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS | XLS_OPEN_NO_RECALC, nullptr, GDW_FORMAT_BIFF,
                 nullptr) != kResultOk)
        return 0;
    for (uint32_t i = 0; i < xls_sheet_count(wb); ++i) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(i));
        const uint32_t count = xls_sheet_chart_count(sheet);
        // -1 and one index past the count are asked for too: both answer a code.
        for (int32_t index = -1; index <= int32_t(count); ++index) {
            gdw_chart_t chart{};
            uint8_t owned = 0;
            if (xls_read_chart(sheet, &chart, &owned, index) == kResultOk && owned)
                xls_free_chart(&chart);
        }
    }
    xls_close(wb);
    return 0;
}
