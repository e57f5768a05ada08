// A binary workbook made in memory for formula tests: sheets and defined names by text, with
// UTF-8 <-> UCS-2 helpers.
#pragma once

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/xls-expr.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace formulatest {

// Copies the units and appends the zero that ends a UCS-2 string. In a call such as U(name).data()
// the buffer lives only until the end of the full expression, so the pointer must not be kept past
// it.
inline std::vector<uint16_t> U(const std::u16string& s) {
    std::vector<uint16_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// Reads up to the terminating zero. A null pointer turns into the visible text <null>, so a failed
// check can still print it.
inline std::u16string S(const uint16_t* s) {
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string(u"<null>");
}

/// UTF-16 as UTF-8 for messages (BMP only).
inline std::string N(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        // The ranges choose one, two or three bytes: U+00E9 gives C3 A9, and U+20AC gives E2 82
        // AC.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// A workbook with the given sheets and workbook-level names (each name's expression empty).
struct Book {
    xls_pool pool{};
    xls_file* wb = nullptr;

    explicit Book(std::initializer_list<std::u16string> sheets,
                  std::initializer_list<std::u16string> names = {}) {
        (void)gdw_os_get_mem(&pool.mem); // always succeeds
        // A constructor cannot use ASSERT, so a failure here is recorded and the test goes on.
        EXPECT_EQ(kResultOk, xls_wb_create(&pool, &wb));
        for (const auto& s : sheets)
            AddSheet(s);
        for (const auto& n : names)
            AddName(n);
    }
    ~Book() { xls_close(wb); }
    // Not copyable, because two copies would hold the same wb and each destructor would close it.
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    xls_sheet_t* AddSheet(const std::u16string& name) {
        xls_sheet_t* sheet = nullptr;
        // EXPECT rather than ASSERT, whose bare return does not fit a function that returns a
        // pointer.
        EXPECT_EQ(kResultOk, xls_wb_add_sheet(wb, U(name).data(), &sheet));
        return sheet;
    }
    // A null scope leaves the name at workbook level. The text is allocated from the pool's memory
    // and is not freed here once the entry has been added.
    void AddName(const std::u16string& name, xls_sheet_t* scope = nullptr) {
        xls_name_entry entry{};
        entry.kind = XLS_NAME_PARSED;
        entry.sheet = scope;
        // Two bytes a unit, counting the terminator that U appends: "Tax" takes 8 bytes.
        size_t bytes = (name.size() + 1) * 2;
        entry.text = static_cast<uint16_t*>(pool.mem.alloc(pool.mem.mem_ident, bytes));
        std::memcpy(entry.text, U(name).data(), bytes);
        EXPECT_EQ(kResultOk, xls_wb_add_name(wb, &entry));
    }
    xls_sheet_t* sheet(int i) { return xls_sheet_handle(wb, i); }
};

} // namespace formulatest

namespace formulatest {

// Null and the two marker pointers are sorted out first, so that xls_sheet_index is asked only
// about other pointers. A reference without a sheet gets no prefix.
inline std::string SheetTag(const xls_sheet_t* sheet) {
    if (!sheet)
        return "";
    if (sheet == XLS_SHEET_DELETED)
        return "#!";
    if (sheet == XLS_SHEET_WORKBOOK)
        return "@!";
    return std::to_string(xls_sheet_index(sheet)) + "!";
}

// A small letter marks a relative part and a capital an absolute one; the numbers are printed as
// stored. Relative column 1 with absolute row 2 and no sheet reads c1R2.
inline std::string CellTag(const xls_cell_ref_t& r) {
    return SheetTag(r.sheet) + (r.col_rel ? "c" : "C") + std::to_string(r.col) +
           (r.row_rel ? "r" : "R") + std::to_string(r.row);
}

// 17 significant digits tell any two different doubles apart: 3 prints as 3, but 0.1 as
// 0.10000000000000001.
inline std::string Number(double d) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    return buffer;
}

/// A canonical text of a subtree: operators in prefix form, numbers by value (an integer and a
/// double of the same value read the same), references with their sheet and relative flags.
inline std::string DumpNode(const xls_packed_expr_t* packed, const xls_expr_t* node,
                            int depth = 0) {
    // A missing child or nesting deeper than 200 puts <bad> in place of that subtree, and the rest
    // is still dumped.
    if (!node || depth > 200)
        return "<bad>";
    // Each child goes one level deeper, which is what the depth limit counts.
    auto sub = [&](const xls_expr_t* n) { return DumpNode(packed, n, depth + 1); };
    switch (node->op) {
    case XLS_OP_UMINUS:
        return "(neg " + sub(expr_unary(packed, node)) + ")";
    case XLS_OP_UPLUS:
        return "(pos " + sub(expr_unary(packed, node)) + ")";
    case XLS_OP_PERCENT:
        return "(pct " + sub(expr_unary(packed, node)) + ")";
    case XLS_OP_FUNC: {
        // Function 4 with arguments 1 and 2 reads f4(1 2); without arguments it reads f4().
        std::string s = "f" + std::to_string(node->u.func.number) + "(";
        for (int32_t i = 0; i < node->u.func.count; ++i)
            s += (i ? " " : "") + sub(expr_func_param(packed, node, i));
        return s + ")";
    }
    case XLS_OP_NAME:
        return "name" + std::to_string(node->u.name.index);
    // An omitted argument keeps its place, so f4(1 _ 2) differs from f4(1 2).
    case XLS_OP_MISSING_ARG:
        return "_";
    case XLS_OP_CELLREF:
        return CellTag(node->u.cellref);
    case XLS_OP_CONSTANT: {
        const xls_value_t& v = node->u.value;
        // A range keeps its two corners outside v.basic, so it has to be handled before the basic
        // kinds are looked at.
        if (v.kind == XLS_VALUE_RANGE)
            return CellTag(v.range->first) + ":" + CellTag(v.range->last);
        const xls_basic_value_t& b = v.basic;
        switch (b.kind) {
        case XLS_BASIC_INTEGER:
            return Number(b.integer);
        case XLS_BASIC_DOUBLE:
            return Number(b.number);
        case XLS_BASIC_STRING:
            return "\"" + N(S(b.string)) + "\"";
        case XLS_BASIC_BOOL:
            return b.boolean ? "TRUE" : "FALSE";
        case XLS_BASIC_ERROR:
            return "err" + std::to_string(b.error);
        default:
            return "<value>";
        }
    }
    default:
        break;
    }
    // The unary operators have already returned from the switch, so what passes this test is
    // treated as having a left and a right operand.
    if (node->op <= XLS_OP_CONCAT || node->op == XLS_OP_RANGE || node->op == XLS_OP_ISECT) {
        const xls_expr_op_row_t& row = xls_expr_op_table[node->op];
        // Intersection is spelled out instead of taking its text from the table. With + as the
        // row's text, operands 1 and 2 give (+ 1 2).
        std::string op = node->op == XLS_OP_ISECT ? "isect" : N(S(row.text));
        return "(" + op + " " + sub(expr_binary_left(packed, node)) + " " +
               sub(expr_binary_right(packed, node)) + ")";
    }
    // An operator not handled above shows its number, so a mismatch in a test still tells which
    // one it was.
    return "<op" + std::to_string(node->op) + ">";
}

inline std::string Dump(const xls_packed_expr_t* packed) {
    return DumpNode(packed, expr_root_expr(packed));
}

} // namespace formulatest
