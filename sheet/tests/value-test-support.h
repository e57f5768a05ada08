// Building values in tests: short constructors over owned records that free themselves.
#pragma once

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/xls-value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>

namespace valuetest {

/// An owned value, freed on destruction.
struct Val {
    xls_value_t v{};
    Val() { xls_value_empty(&v); }
    // Copying is disabled because the destructor frees what v holds, so two copies would release
    // the same record twice.
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
    ~Val() { xls_free_value(&v); }
    const xls_basic_value_t& basic() const { return v.basic; }
};

/// Fills a fresh value; tables hold these so that each case builds its own operands.
using Maker = std::function<void(xls_value_t*)>;

inline uint16_t* Dup(const std::u16string& s) {
    // c_str() supplies the terminating zero that marks the end of the UCS-2 text.
    return ucs2_dup(reinterpret_cast<const uint16_t*>(s.c_str()));
}
inline std::u16string Text(const uint16_t* s) {
    // A null pointer gets its own marker, so a comparison can tell it from an empty text, and the
    // string constructor never sees null.
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string(u"<null>");
}

inline Maker Empty() {
    return [](xls_value_t* v) { xls_value_empty(v); };
}
inline Maker Int(int32_t n) {
    return [n](xls_value_t* v) { xls_value_long(v, n); };
}
inline Maker Num(double d) {
    return [d](xls_value_t* v) { xls_value_double(v, d); };
}
inline Maker Str(std::u16string s) {
    // The copy is made when the maker runs, not when it is built, so running one maker several
    // times gives each value its own buffer.
    return [s](xls_value_t* v) { xls_value_string(v, Dup(s)); };
}
inline Maker Err(biff_error_t e) {
    return [e](xls_value_t* v) { xls_value_error(v, e); };
}
inline Maker Bool(bool b) {
    return [b](xls_value_t* v) { xls_value_bool(v, b ? 1 : 0); };
}
/// An array of numbers, row-major.
inline Maker Arr(int32_t rows, uint16_t cols, std::initializer_list<double> cells) {
    // The initializer list's storage ends with the calling expression, so the numbers are copied
    // into a vector that the lambda can keep.
    std::vector<double> c(cells);
    return [rows, cols, c](xls_value_t* v) {
        // On failure this returns from the lambda only, before any element is touched; the macro
        // needs a lambda that returns void.
        ASSERT_EQ(kResultOk, xls_value_array(v, rows, cols));
        // The list must not hold more than rows * cols numbers. With 2 rows and 2 columns, {1, 2,
        // 3, 4} puts 3 at the start of the second row.
        for (size_t i = 0; i < c.size(); ++i) {
            v->basic.array.elements[i].kind = XLS_BASIC_DOUBLE;
            v->basic.array.elements[i].number = c[i];
        }
    };
}
/// A formula value (empty parsed expression) whose cached result is what m makes.
inline Maker Formula(Maker m) {
    return [m](xls_value_t* v) {
        xls_value_t inner;
        m(&inner);
        xls_packed_expr_t expr{};
        xls_create_expr_value(v, &expr, &inner.basic);
    };
}

/// A readable form of a plain value (or cached result) for comparisons in tests.
inline std::string Describe(const xls_value_t* value) {
    const xls_basic_value_t* b = nullptr;
    if (xls_basic_value(value, &b) != kResultOk)
        return "range";
    auto one = [](const xls_basic_value_t* e) -> std::string {
        char buf[64];
        switch (e->kind) {
        case XLS_BASIC_EMPTY:
            return "empty";
        case XLS_BASIC_INTEGER:
            return "int " + std::to_string(e->integer);
        case XLS_BASIC_DOUBLE:
            // Seventeen significant digits keep distinct doubles distinct: 0.1 becomes
            // 0.10000000000000001, while 3.0 becomes plain 3, unlike the integer's "int 3".
            std::snprintf(buf, sizeof buf, "%.17g", e->number);
            return buf;
        case XLS_BASIC_STRING: {
            std::string s = "\"";
            // A null string reads the same as an empty one, as a pair of quotes.
            for (const uint16_t* p = e->string; p && *p; ++p)
                s += char(*p);
            return s + "\"";
        }
        case XLS_BASIC_ERROR:
            std::snprintf(buf, sizeof buf, "error %u", e->error);
            return buf;
        case XLS_BASIC_BOOL:
            return e->boolean ? "TRUE" : "FALSE";
        default:
            return "?";
        }
    };
    if (b->kind != XLS_BASIC_ARRAY)
        return one(b);
    std::string s = "{";
    for (int32_t r = 0; r < b->array.rows; ++r) {
        for (int c = 0; c < b->array.columns; ++c) {
            // Row-major index: in a 2 by 3 array, row 1, column 2 is element 5. An array nested in
            // an element would show as "?".
            s += one(&b->array.elements[size_t(r) * b->array.columns + c]);
            if (c + 1 < b->array.columns)
                s += ",";
        }
        // Separators go only between items, so a 2 by 2 array of doubles reads {1,2;3,4}.
        if (r + 1 < b->array.rows)
            s += ";";
    }
    return s + "}";
}

} // namespace valuetest
