// Opening a workbook whose "Workbook" stream is the input, stored in a small compound file made
// in memory (a compound file given as input has its own Workbook stream taken out first, so
// that the corpus's workbooks seed it). Every failure is a result code; nothing leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz-xls-file.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"

using namespace fuzzxls;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_func_library_install(); // as a program does before driving the core
    zuv_mem mem{};
    (void)gdw_os_get_mem(&mem); // always succeeds
    Store file({});
    if (!MakeFile(WorkbookStream(data, size, mem), mem, &file))
        return 0;
    xls_pool pool{};
    pool.mem = mem;
    pool.io = file.io;
    static const uint16_t kPassword[] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd', 0};
    xls_file* wb = nullptr;
    ResultCode rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF,
                             size % 2 ? kPassword : nullptr);
    if ((rc == 0) != (wb != nullptr))
        abort();
    xls_close(wb);
    return 0;
}
