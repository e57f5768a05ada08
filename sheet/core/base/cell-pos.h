// Cell positions of the formula engine.
#pragma once

#include <cstdint>

/// A cell position: row, then column, 32 bits each.
struct cell_t {
    int32_t row;
    int32_t col;
};
