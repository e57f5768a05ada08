/*
 * Places square cells from left to right in rows with equal gaps, and picks the cell size of the
 * two formatting grids from whether the bounds are wider than high.
 */
#include "app/views/attribute-grid-layout.h"

#include <algorithm>
#include <cmath>

namespace attribute_grid_layout {

AttributeGridLayout GridLayout(SizeF bounds, size_t count, double cellSize) {
    AttributeGridLayout layout;
    layout.cellSize = cellSize;
    const double width = std::max(0.0, bounds.width);
    layout.columns = int(std::floor(width / cellSize));
    // Spreads the width left over by the columns across the gaps and both margins. At width 320
    // with cells of 70 there are 4 columns and a gap of 40 / 5 = 8; cells start at 8, 86, 164 and
    // 242, and a fifth at 320 wraps.
    layout.gap = std::floor((width - layout.columns * cellSize) / (layout.columns + 1));
    double x = 0;
    int row = 0;
    for (size_t i = 0; i < count; ++i) {
        x += layout.gap;
        // A cell that would start less than a finger's width before the edge starts a row.
        if (x + 44 > width) {
            ++row;
            x = layout.gap;
        }
        layout.frames.push_back(
            RectF{x, layout.gap + row * (cellSize + layout.gap), cellSize, cellSize});
        x += cellSize;
    }
    // `row` counts from 0, so even an empty grid is one row high.
    layout.contentSize = SizeF{width, layout.gap + (row + 1) * (cellSize + layout.gap)};
    return layout;
}

} // namespace attribute_grid_layout

AttributeGridLayout ColorGridLayout(SizeF bounds, size_t count) {
    return attribute_grid_layout::GridLayout(bounds, count,
                                             bounds.width > bounds.height ? 100 : 70);
}

AttributeGridLayout ListGridLayout(SizeF bounds, size_t count) {
    return attribute_grid_layout::GridLayout(bounds, count,
                                             bounds.width > bounds.height ? 140 : 100);
}
