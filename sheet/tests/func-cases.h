// Tables of formulas and the values they must give, for the worksheet-function tests: each
// table runs over a plain cell store and over pages of which only two stay in memory (a cell
// used without its pin then shows under the address sanitizer).
#pragma once

#include "eval-fixture.h"
#include "func-test-support.h" // Case, RunTable
#include "sheet/engine/func-library.h"

#include <gtest/gtest.h>

namespace functest {

/// The library is installed as a program does before it drives the core.
class Stores : public ::testing::TestWithParam<evaltest::CellStore> {
protected:
    void SetUp() override { xls_func_library_install(); }
};

/// An array value of rows x cols elements, each made by its maker (row-major). Typed formulas
/// take no array constants, so tests put arrays in cells and refer to them.
inline valuetest::Maker Array(int32_t rows, uint16_t cols, std::vector<valuetest::Maker> cells) {
    return [rows, cols, cells](xls_value_t* v) {
        ASSERT_EQ(kResultOk, xls_value_array(v, rows, cols));
        for (size_t i = 0; i < cells.size() && i < size_t(rows) * cols; ++i) {
            xls_value_t element;
            xls_value_empty(&element);
            cells[i](&element);
            v->basic.array.elements[i] = element.basic;
        }
    };
}

inline std::string StoreName(const ::testing::TestParamInfo<evaltest::CellStore>& info) {
    return info.param == evaltest::CellStore::Plain ? "Plain" : "Paged";
}

} // namespace functest
