// The formula parser and renderer over arbitrary text in a workbook with sheets and names: a
// parse either fails with one of its codes and a span inside the text, or gives a tree whose
// rendering parses back to a tree that renders the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

namespace {

struct Fixture {
    xls_pool pool{};
    xls_file* wb = nullptr;
    Fixture() {
        (void)gdw_os_get_mem(&pool.mem); // always succeeds
        if (xls_wb_create(&pool, &wb) != kResultOk)
            std::abort();
        for (const char* name : {"Sheet1", "My Sheet", "It's", "Jan", "Mar"}) {
            std::vector<uint16_t> units(std::strlen(name) + 1);
            utf8_to_ucs2(units.data(), name);
            if (xls_wb_add_sheet(wb, units.data(), nullptr) != kResultOk)
                std::abort();
        }
        for (const char* name : {"Rate", "Tax_2"}) {
            xls_name_entry entry{};
            entry.kind = XLS_NAME_PARSED;
            size_t n = std::strlen(name);
            entry.text = static_cast<uint16_t*>(pool.mem.alloc(pool.mem.mem_ident, (n + 1) * 2));
            utf8_to_ucs2(entry.text, name);
            if (xls_wb_add_name(wb, &entry) != kResultOk)
                std::abort();
        }
    }
};

uint16_t* RenderOf(xls_sheet_t* sheet, int32_t col, int32_t row, const uint16_t* text,
                   const xls_locale* locale, bool* parsed) {
    xls_parser_error_t error{};
    xls_packed_expr_t packed{};
    *parsed = false;
    if (xls_parser(text, locale, sheet, col, row, &error, &packed) != kResultOk)
        return nullptr;
    const int32_t length = int32_t(ucs2_len(text));
    if (error.code != 0) {
        const bool known =
            (error.code >= 1 && error.code <= 8) || (error.code >= 10 && error.code <= 13);
        if (!known || error.start < 0 || error.start > error.end || error.end > length + 1 ||
            packed.nodes != nullptr)
            std::abort();
        return nullptr;
    }
    *parsed = true;
    uint16_t* rendered = nullptr;
    ResultCode rc = xls_expr_to_input_str(sheet, row, col, &packed, &rendered, locale);
    expr_free(&packed, 1);
    return rc == kResultOk ? rendered : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_func_library_install(); // as a program does before driving the core
    static Fixture fixture;
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    std::vector<uint16_t> text;
    if (flags & 1) {
        for (size_t i = 1; i + 1 < size; i += 2) {
            uint16_t u = uint16_t(data[i] | data[i + 1] << 8);
            if (u == 0)
                break;
            text.push_back(u);
        }
    } else {
        std::vector<char> bytes(data + 1, data + size);
        bytes.push_back(0);
        text.resize(bytes.size());
        utf8_to_ucs2(text.data(), bytes.data());
        text.resize(ucs2_len(text.data()));
    }
    text.push_back(0);
    xls_locale locale{};
    locale.decimal_char = (flags & 2) ? ',' : '.';
    const xls_locale* chosen = (flags & 4) ? &locale : nullptr;
    xls_sheet_t* sheet = (flags & 8) ? xls_sheet_handle(fixture.wb, 0) : nullptr;
    const int32_t col = (flags >> 4) & 3;
    const int32_t row = (flags >> 6) * 1000;

    bool parsed = false;
    uint16_t* first = RenderOf(sheet, col, row, text.data(), chosen, &parsed);
    if (!first)
        return 0;
    // The rendering (after "=") parses, and renders to the same text; only a tree whose
    // rendering nests parentheses near the parser's depth limit may fail to come back.
    bool again = false;
    uint16_t* second = RenderOf(sheet, col, row, first + 1, chosen, &again);
    int32_t nesting = 0, deepest = 0;
    for (const uint16_t* p = first; *p; ++p) {
        nesting += *p == '(' ? 1 : *p == ')' ? -1 : 0;
        deepest = nesting > deepest ? nesting : deepest;
    }
    const bool tooDeep = !again && 2 * deepest + 2 >= kXlsParserMaxDepth;
    if (!tooDeep && (!again || !second || ucs2_cmp(first, second) != 0))
        std::abort();
    std::free(second);
    std::free(first);
    (void)xls_parser_lex_only(text.data(), chosen, sheet, col, row);
    return 0;
}
