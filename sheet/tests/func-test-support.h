// Shared by the worksheet function tables: a row of formula text and wanted description, and
// the check of a numeric result to a relative tolerance.
#pragma once

#include "eval-fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace functest {

/// Formula text evaluated at a cell and its wanted description (see valuetest::Describe).
struct Case {
    const char16_t* text;
    const char* want;
    const char* at = "H1";
};

inline void RunTable(evaltest::EvalBook& book, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(c.want, book.Eval(c.text, c.at)) << formulatest::N(c.text) << " at " << c.at;
}

/// Formula text whose double result lies within a relative tolerance of want.
struct NearCase {
    const char16_t* text;
    double want;
    double relative = 1e-9;
};

inline void RunNear(evaltest::EvalBook& book, std::initializer_list<NearCase> cases) {
    for (const NearCase& c : cases) {
        const std::string got = book.Eval(c.text);
        char* end = nullptr;
        const double d = std::strtod(got.c_str(), &end);
        ASSERT_TRUE(end != got.c_str() && *end == 0) << formulatest::N(c.text) << " gave " << got;
        EXPECT_LE(std::fabs(d - c.want), c.relative * std::fabs(c.want))
            << formulatest::N(c.text) << " gave " << got << ", want " << c.want;
    }
}

/// A cell value holding an array of mixed elements, given row by row as numbers, texts
/// (u"..."), booleans and error codes through the element makers below.
using Element = std::function<void(xls_basic_value_t*)>;
inline Element N(double d) {
    return [d](xls_basic_value_t* e) {
        e->kind = XLS_BASIC_DOUBLE;
        e->number = d;
    };
}
inline Element T(const char16_t* text) {
    return [text](xls_basic_value_t* e) {
        e->kind = XLS_BASIC_STRING;
        e->string = valuetest::Dup(text);
    };
}
inline Element B(bool b) {
    return [b](xls_basic_value_t* e) {
        e->kind = XLS_BASIC_BOOL;
        e->boolean = b ? 1 : 0;
    };
}
inline Element E(biff_error_t code) {
    return [code](xls_basic_value_t* e) {
        e->kind = XLS_BASIC_ERROR;
        e->error = code;
    };
}
inline valuetest::Maker Array(int32_t rows, uint16_t columns, std::vector<Element> elements) {
    return [=](xls_value_t* v) {
        ASSERT_EQ(kResultOk, xls_value_array(v, rows, columns));
        for (size_t i = 0; i < elements.size() && i < size_t(rows) * columns; ++i)
            elements[i](&v->basic.array.elements[i]);
    };
}

/// ASCII text as UTF-16.
inline std::u16string A16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace functest
