// Typed input over arbitrary text and cell formats in each locale type, and the display and
// formula-bar texts of what it gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sheet/core/base/engine-clock.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-workbook.h"

// Turns each input into flags, a cell format and typed text, has the text interpreted as an entry
// at row 1, column 1, then formats the resulting value for display and for the formula bar and
// parses the same text again under the resulting format. The workbook and clock are set up once
// and shared by later runs, while the locale and result belong to one run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_func_library_install(); // as a program does before driving the core
    static xls_file* wb = [] {
        static xls_pool pool{};
        (void)gdw_os_get_mem(&pool.mem); // always succeeds
        xls_file* book = nullptr;
        if (xls_wb_create(&pool, &book) != kResultOk)
            std::abort();
        const uint16_t name[] = {'S', 0};
        if (xls_wb_add_sheet(book, name, nullptr) != kResultOk)
            std::abort();
        struct tm day {};
        day.tm_year = 126;
        // tm_mon counts from 0, so 5 is June; a fixed clock keeps input that depends on the date
        // repeatable.
        day.tm_mon = 5;
        day.tm_mday = 15;
        xls_clock_set(&day);
        return book;
    }();
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    // The low four bits allow 0 to 15 format units: 0x23 gives 3, so bytes 2 to 4 are the format
    // and the text starts at byte 5.
    const uint8_t formatLength = data[1] & 15;
    std::vector<uint16_t> format, text;
    size_t i = 2;
    for (; i < size && format.size() < formatLength; ++i)
        format.push_back(data[i] < 0x80 ? data[i] : uint16_t(0x20AC));
    format.push_back(0);
    for (; i < size; ++i)
        text.push_back(data[i] < 0x80 ? data[i]
                                      : uint16_t(data[i] == 0x80   ? 0x20AC
                                                 : data[i] == 0x81 ? 0xA3
                                                                   : data[i]));
    text.push_back(0);

    xls_locale locale{};
    // The remainder uses the whole byte, so it overlaps the option bits: 0x35 (53) picks locale
    // type 3 and also sets 0x10 and 0x20.
    if (xls_init_locale_formats(&locale, ost_locale_type_t(flags % 10)) != kResultOk)
        std::abort();
    // Assigned on every run because the workbook outlives the input.
    wb->dates_1904 = (flags & 0x10) ? 1 : 0;
    xls_sheet_t* sheet = wb->sheets[0];
    const uint16_t* cellFormat = (flags & 0x20) ? format.data() : nullptr;
    xls_autoformat_result result;
    // The length leaves out the terminator but counts zero units inside the text.
    if (xls_autoformat_edit_string(sheet, 1, 1, cellFormat, text.data(), int32_t(text.size() - 1),
                                   &locale, &result, nullptr) != kResultOk)
        return 0;
    if (result.error.code == 0) {
        xls_format_cell_params cell{};
        cell.value = &result.value;
        cell.format = result.format;
        cell.width = (flags & 0x40) ? 64 : 0;
        cell.locale = &locale;
        if (xls_format_cell(&cell) == kResultOk)
            std::free(cell.text);
        xls_formula_bar_params bar{};
        bar.sheet = sheet;
        bar.row = 1;
        bar.col = 1;
        bar.value = &result.value;
        bar.format = result.format;
        bar.locale = &locale;
        if (xls_create_formula_bar_str(&bar, (flags & 0x80) != 0) == kResultOk)
            std::free(bar.text);
        xls_value_t reread;
        xls_value_empty(&reread);
        if (xls_formatted_string_to_value(sheet, &locale, text.data(), result.format, &reread) ==
            kResultOk)
            xls_free_value(&reread);
    }
    // Comes last because cell and bar point into result.
    xls_autoformat_result_free(&result);
    return 0;
}
