// The reference reader over arbitrary text and lengths: the consumed length stays inside the
// text, a reference's corners lie inside the sheet and print into a small buffer, and every
// kept sheet name is freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_func_library_install(); // as a program does before driving the core
    static xls_file* wb = [] {
        static xls_pool pool{};
        (void)gdw_os_get_mem(&pool.mem); // always succeeds
        xls_file* book = nullptr;
        if (xls_wb_create(&pool, &book) != kResultOk)
            std::abort();
        const uint16_t a[] = {'J', 'a', 'n', 0}, b[] = {'I', 't', '\'', 's', 0};
        if (xls_wb_add_sheet(book, a, nullptr) != kResultOk ||
            xls_wb_add_sheet(book, b, nullptr) != kResultOk)
            std::abort();
        return book;
    }();
    if (size < 1)
        return 0;
    std::vector<uint16_t> text;
    for (size_t i = 1; i < size; ++i)
        text.push_back(data[i] < 0x80 ? data[i] : uint16_t(0x100 + data[i]));
    const int32_t n = int32_t(text.size());
    text.push_back(0);
    const int32_t length = (data[0] & 1) ? -1 : (n > 0 ? int32_t(data[0] >> 1) % (n + 1) : 0);
    xls_reference ref;
    int32_t consumed = -1;
    bool isRef = false;
    if (xls_parse_reference((data[0] & 2) ? wb : nullptr, text.data(), length, &consumed, &isRef,
                            &ref) != kResultOk)
        return 0;
    const int32_t limit = length < 0 ? n : length;
    if (consumed < 0 || consumed > limit || (isRef && consumed == 0))
        std::abort();
    if (isRef) {
        xls_urange range{{ref.first.row, ref.first.col}, {ref.last.row, ref.last.col}};
        uint16_t buffer[32];
        if (xls_printf_range(buffer, &range) >= 32)
            std::abort();
    }
    xls_free_reference(&ref);
    uint16_t check[64];
    const int32_t m = n < 63 ? n : 63;
    for (int32_t i = 0; i < m; ++i)
        check[i] = text[size_t(i)];
    check[m] = 0;
    (void)xls_check_sheet_name(check, -1);
    return 0;
}
