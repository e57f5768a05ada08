// Arbitrary formula text evaluated in a small binary workbook: cells of every kind, names that
// use each other and themselves, an array cell. The text is parsed at a cell, evaluated there,
// then stored as a formula beside the others, and the dependency list is built and every
// formula recalculated; nothing may crash, hang or leak whatever the text nests or refers to.
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/workbook/dep-graph.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Widens each char to one 16-bit unit and appends a zero, so data() is a terminated text. Where
// char is signed, a byte above 0x7F is sign-extended: 0xE9 becomes 0xFFE9. In calls such as
// U(text).data() the vector is a temporary, so the pointer must not be kept past that statement.
std::vector<uint16_t> U(const std::string& s) {
    std::vector<uint16_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// Takes v over either way: a stored value belongs to the sheet and a refused one is freed here.
// Callers must not free v afterwards, but may fill it again.
void Put(xls_sheet_t* sheet, uint32_t col, uint32_t row, xls_value_t* v) {
    if (xls_sheet_store_cell(sheet, col, row, kXlsDefaultXf, v) != kResultOk)
        xls_free_value(v);
}

void PutFormula(xls_sheet_t* sheet, uint32_t col, uint32_t row, const std::string& text) {
    xls_parser_error_t error{};
    xls_packed_expr_t packed{};
    if (xls_parser(U(text).data(), nullptr, sheet, int32_t(col), int32_t(row), &error, &packed) !=
            kResultOk ||
        error.code != 0) {
        // A syntax error can arrive in error.code although the call returned kResultOk, so both
        // are tested. packed starts zeroed, which lets it be released however the parse failed.
        expr_free(&packed, 1);
        return;
    }
    xls_value_t v;
    // The tree now belongs to v, so packed is not freed after this; the null means there is no
    // cached result.
    xls_create_expr_value(&v, &packed, nullptr);
    Put(sheet, col, row, &v);
}

void AddName(xls_file* wb, const char* name) {
    xls_name_entry entry{};
    entry.kind = XLS_NAME_PARSED;
    const std::vector<uint16_t> text = U(name);
    // Allocated from the workbook's own pool, because the workbook keeps the text once the name is
    // added. The size counts the terminator: "N" is 2 units, so 4 bytes.
    entry.text =
        static_cast<uint16_t*>(wb->pool.mem.alloc(wb->pool.mem.mem_ident, text.size() * 2));
    std::memcpy(entry.text, text.data(), text.size() * 2);
    if (xls_wb_add_name(wb, &entry) != kResultOk)
        wb->pool.mem.free(wb->pool.mem.mem_ident, entry.text);
}

void DefineName(xls_file* wb, uint32_t number, const char* text, xls_sheet_t* sheet) {
    xls_name_entry* name = xls_named_get_by_index(wb, number);
    xls_parser_error_t error{};
    xls_packed_expr_t packed{};
    if (!name || xls_parser(U(text).data(), nullptr, sheet, 0, 0, &error, &packed) != kResultOk ||
        error.code != 0) {
        expr_free(&packed, 1);
        return;
    }
    // The name's earlier tree is released before it is overwritten; the new one then passes to the
    // name.
    expr_free(&name->expr, 1);
    name->expr = packed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_func_library_install(); // as a program does before driving the core
    std::string text;
    for (size_t i = 0; i < size && i < 600 && data[i]; ++i)
        text += char(data[i]);

    xls_pool pool{};
    (void)gdw_os_get_mem(&pool.mem); // always succeeds
    xls_file* wb = nullptr;
    if (xls_wb_create(&pool, &wb) != kResultOk)
        return 0;
    if (xls_wb_add_default_xfs(wb) != kResultOk) {
        xls_close(wb);
        return 0;
    }
    xls_sheet_t* s1 = nullptr;
    xls_sheet_t* s2 = nullptr;
    if (xls_wb_add_sheet(wb, U("Sheet1").data(), &s1) != kResultOk ||
        xls_wb_add_sheet(wb, U("Sheet2").data(), &s2) != kResultOk) {
        xls_close(wb);
        return 0;
    }
    for (uint32_t r = 0; r < 5; ++r) {
        xls_value_t v;
        xls_value_long(&v, int32_t(r + 1));
        Put(s1, 0, r, &v);
        xls_value_double(&v, 0.5 * r);
        Put(s2, 0, r, &v);
    }
    xls_value_t v;
    // Two zeroed units, so setting the first leaves a terminated "7": a text that looks like a
    // number.
    xls_value_string(&v, static_cast<uint16_t*>(std::calloc(2, 2)));
    if (v.basic.string)
        v.basic.string[0] = '7';
    Put(s1, 1, 0, &v);
    xls_value_error(&v, BIFF_ERR_DIV0);
    Put(s1, 1, 1, &v);
    xls_value_bool(&v, 1);
    Put(s1, 1, 2, &v);
    if (xls_value_array(&v, 2, 2) == kResultOk) {
        v.basic.array.elements[0].kind = XLS_BASIC_INTEGER;
        v.basic.array.elements[0].integer = 3;
        Put(s1, 1, 3, &v);
    } else {
        xls_free_value(&v);
    }
    AddName(wb, "N");
    AddName(wb, "Loop");
    AddName(wb, "Ping");
    AddName(wb, "Pong");
    // Numbers count from 1 in the order of the AddName calls, which come first so that a
    // definition can refer to any of the names. Loop uses itself, and Ping and Pong use each
    // other.
    DefineName(wb, 1, "$A$1+1", s1);
    DefineName(wb, 2, "Loop*2+N", s1);
    DefineName(wb, 3, "Pong+Sheet2!A1", s1);
    DefineName(wb, 4, "Ping-1", s1);
    // With A1 = 1, N is 2, so C1 comes to 3 and C2 to 3*2 + 15 = 21.
    PutFormula(s1, 2, 0, "A1+N");
    PutFormula(s1, 2, 1, "C1*2+SUM(A1:A5)");

    xls_parser_error_t error{};
    xls_packed_expr_t packed{};
    if (xls_parser(U(text).data(), nullptr, s1, 7, 4, &error, &packed) == kResultOk &&
        error.code == 0) {
        // The parser took column 7, then row 4; cell_t and xls_apos here take the row first. Both
        // mean H5.
        xls_recalc_env env{&wb->pool.mem, nullptr, s1, cell_t{4, 7}, nullptr};
        xls_value_t out;
        xls_value_empty(&out);
        (void)expr_evaluate(&env, &packed, expr_root_expr(&packed), &out, 0); // codes allowed
        xls_free_value(&out);
        xls_value_t f;
        // f takes the tree over from packed, so this branch has no expr_free; Put later settles
        // who frees f.
        xls_create_expr_value(&f, &packed, nullptr);
        bool circular = false, outOfOrder = false;
        if (dep_init_master(wb) == kResultOk)
            (void)dep_check_for_circle(wb, xls_apos_sheet{s1, xls_apos{4, 7}}, &f, &circular,
                                       &outOfOrder); // any answer will do
        Put(s1, 7, 4, &f);
        // Built again because the earlier list was made before H5 held the formula.
        if (dep_init_master(wb) == kResultOk)
            (void)dep_recalc_all_expressions(wb, nullptr); // evaluation errors are values
    } else {
        expr_free(&packed, 1);
    }
    xls_close(wb);
    return 0;
}
