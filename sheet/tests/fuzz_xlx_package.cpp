// Opening a package workbook whose ZIP archive is the input (seeded with the corpus's .xlsx and
// .xlsm files). Every failure is a result code; nothing leaks.
#include "sheet/core/base/zuv-mem.h"
#include "sheet/formats/xlx-file.h"
#include "xlx-memory-io.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xlxtest::MemoryDocument doc(std::vector<uint8_t>(data, data + size));
    xls_pool pool{};
    if (gdw_os_get_mem(&pool.mem) != kResultOk)
        return 0;
    pool.io = doc.io;
    xls_file* wb = nullptr;
    if (gdw_xlx_open(&pool, nullptr, &wb) == kResultOk)
        gdw_xlx_close(&wb);
    return 0;
}
