// The BIFF8 token decoder over arbitrary bytes, in a workbook with sheets, names, EXTERNSHEET
// entries and a shared formula: the first two bytes split the input into the token stream and
// the extra data. Every decoded formula is written back and decoded again, and must read the
// back; every failure is a result code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

namespace {

struct Book {
    xls_pool pool{};
    xls_file* wb = nullptr;
    Book() {
        (void)gdw_os_get_mem(&pool.mem); // always succeeds
        if (xls_wb_create(&pool, &wb) != 0)
            abort();
        static const uint16_t kNames[3][7] = {{'S', '1', 0}, {'S', '2', 0}, {'S', '3', 0}};
        xls_sheet_t* sheets[3] = {};
        for (int i = 0; i < 3; ++i)
            if (xls_wb_add_sheet(wb, kNames[i], &sheets[i]) != 0)
                abort();
        for (int i = 0; i < 2; ++i) {
            xls_name_entry entry{};
            entry.kind = XLS_NAME_PARSED;
            if (xls_wb_add_name(wb, &entry) != 0)
                abort();
        }
        if (xls_externsheet_addref(wb, sheets[1], sheets[1]) != 0 ||
            xls_externsheet_addref(wb, sheets[0], sheets[2]) != 0 ||
            xls_externsheet_addref(wb, XLS_SHEET_WORKBOOK, XLS_SHEET_WORKBOOK) != 0)
            abort();
        xls_shared_expr shared{};
        shared.first_row = shared.host_row = 1;
        shared.last_row = 5;
        if (xls_sheet_add_shared_expr(sheets[0], &shared, nullptr) != 0)
            abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_func_library_install(); // as a program does before driving the core
    static Book book;
    if (size < 2)
        return 0;
    const uint32_t split = data[0] | (uint32_t(data[1]) << 8);
    data += 2;
    size -= 2;
    const uint32_t tokens = split < size ? split : uint32_t(size);
    xls_ptg_source src{data, tokens, uint32_t(size) - tokens, {3, 2}, (split & 0x8000) != 0};
    xls_sheet_t* sheet = xls_sheet_handle(book.wb, 0);
    dynamic_expr_t work{};
    xls_packed_expr_t packed{};
    bool notComputable = false;
    ResultCode rc = expr_read_formula(book.wb, sheet, &src, &work, &packed, &notComputable);
    if (rc == 0) {
        static uint8_t out[65536 * 4];
        uint32_t tokenLength = 0, total = 0;
        const int context = src.shared ? kXlsWriteShared : kXlsWriteCell;
        if (expr_write_formula(book.wb, out, sizeof out, &tokenLength, &total, sheet, 3, 2, &packed,
                               context, XLS_ADAPTOR_KEEP_AREA) == 0) {
            xls_ptg_source again{out, tokenLength, total - tokenLength, {3, 2}, src.shared};
            xls_packed_expr_t second{};
            if (expr_read_formula(book.wb, sheet, &again, &work, &second, nullptr) != 0)
                abort(); // what was written must read back
            expr_free(&second, 1);
        }
        expr_free(&packed, 1);
    }
    expr_read_formula_done(&work);
    return 0;
}
