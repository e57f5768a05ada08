// The square-cell grids of the formatting screens (the colour swatches, the list formats):
// cells in rows that fit a width, and the content size.
#pragma once

#include "app/ui/device-profile.h"

#include <cstddef>
#include <vector>

/// Cells of a grid of square cells laid out in rows to fit a width, and the content size.
struct AttributeGridLayout {
    double cellSize = 0;
    double gap = 0;
    int columns = 0;
    std::vector<RectF> frames;
    SizeF contentSize;
};

/// The colour grid: 100-point swatches when wider than high, else 70.
AttributeGridLayout ColorGridLayout(SizeF bounds, size_t count);
/// The list grid: 140-point cells when wider than high, else 100.
AttributeGridLayout ListGridLayout(SizeF bounds, size_t count);
