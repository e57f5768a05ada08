/*
 * Answers a text system's questions about positions, ranges and boundaries by treating each cell
 * as one character and each row as one line. Moves go through one clamping helper or stop at
 * explicit row and column limits, so the coordinate being moved ends inside the sheet, while the
 * other is passed on as given. The operations change no state and read only the extent's size,
 * which must be at least one cell each way for the clamping to be valid.
 */
#include "app/sheet/gridwell-keyboard.h"

#include <algorithm>
#include <cstdlib>

int SheetTextExtent::comparePosition(SheetTextPosition a, SheetTextPosition b) {
    if (a.row != b.row)
        return a.row < b.row ? -1 : 1;
    if (a.col != b.col)
        return a.col < b.col ? -1 : 1;
    return 0;
}

// The sign comes from the columns alone: (2,5) to (4,3) gives 2 x -2 = -4, and two cells in one
// column give 0 whatever their rows.
int64_t SheetTextExtent::offsetFromPosition(SheetTextPosition from, SheetTextPosition to) {
    const int64_t columns = int64_t(to.col) - from.col;
    if (from.row == to.row)
        return columns;
    return std::llabs(int64_t(to.row) - from.row) * columns;
}

SheetTextPosition SheetTextExtent::positionWithinRangeFarthest(SheetTextRange range,
                                                               TextDirection d) {
    return d == TextDirection::kRight || d == TextDirection::kDown ? range.end : range.start;
}

// The corners are sorted per axis because std::clamp needs its low bound first. For the range
// (5,1) to (2,4), the position (7,0) becomes (5,1).
SheetTextPosition SheetTextExtent::clampIntoRange(SheetTextPosition p, SheetTextRange range) {
    const int32_t r1 = std::min(range.start.row, range.end.row);
    const int32_t r2 = std::max(range.start.row, range.end.row);
    const int32_t c1 = std::min(range.start.col, range.end.col);
    const int32_t c2 = std::max(range.start.col, range.end.col);
    return {std::clamp(p.row, r1, r2), std::clamp(p.col, c1, c2)};
}

namespace {
// Takes the sum in 64 bits, so a large offset added to a 32-bit coordinate is clamped rather than
// wrapped. A `count` below 1 would put the upper bound under the lower one.
int32_t Clamp(int64_t value, int32_t count) {
    return int32_t(std::clamp<int64_t>(value, 0, int64_t(count) - 1));
}
} // namespace

SheetTextPosition SheetTextExtent::positionFromPosition(SheetTextPosition p, TextDirection d,
                                                        int64_t n) const {
    switch (d) {
    case TextDirection::kRight:
        return {p.row, Clamp(int64_t(p.col) + n, columns)};
    case TextDirection::kLeft:
        return {p.row, Clamp(int64_t(p.col) - n, columns)};
    case TextDirection::kUp:
        return {Clamp(int64_t(p.row) - n, rows), p.col};
    case TextDirection::kDown:
        return {Clamp(int64_t(p.row) + n, rows), p.col};
    // Forward and backward have no layout direction here, so the position stays, unlike in
    // positionToBoundary.
    default:
        return p;
    }
}

// Moves at most one row on and never to an earlier row. With 10 columns, from column 8, an offset
// of 5 lands in column 3 of the next row, and 25 leaves 23, clamped to column 9 there.
SheetTextPosition SheetTextExtent::positionFromPosition(SheetTextPosition p, int64_t n) const {
    int64_t column = int64_t(p.col) + n;
    if (column < 0)
        return {p.row, 0};
    if (column < columns)
        return {p.row, int32_t(column)};
    if (int64_t(p.row) + 1 < rows) {
        // One row on, as far into it as the offset reaches past the end of this one.
        column -= columns;
        return {p.row + 1, Clamp(column, columns)};
    }
    // On the last row there is nowhere to carry the rest, so the move ends at the last column.
    return {p.row, columns - 1};
}

SheetTextPosition SheetTextExtent::positionToBoundary(SheetTextPosition p, TextGranularity g,
                                                      TextDirection d) const {
    switch (g) {
    // A cell is the smallest unit, so character, word and paragraph all step by a single cell,
    // with forward and backward acting as right and left.
    case TextGranularity::kCharacter:
    case TextGranularity::kWord:
    case TextGranularity::kParagraph:
        switch (d) {
        case TextDirection::kForward:
        case TextDirection::kRight:
            return {p.row, Clamp(int64_t(p.col) + 1, columns)};
        case TextDirection::kBackward:
        case TextDirection::kLeft:
            return {p.row, Clamp(int64_t(p.col) - 1, columns)};
        case TextDirection::kUp:
            return {Clamp(int64_t(p.row) - 1, rows), p.col};
        case TextDirection::kDown:
            return {Clamp(int64_t(p.row) + 1, rows), p.col};
        }
        // Reached only by a value outside the enum, as all six directions return above.
        return p;
    case TextGranularity::kLine:
        switch (d) {
        case TextDirection::kRight:
            return {p.row, columns - 1};
        case TextDirection::kLeft:
            return {p.row, 0};
        // No line end lies up or down, so these step one row and keep the column.
        case TextDirection::kUp:
            return {Clamp(int64_t(p.row) - 1, rows), p.col};
        case TextDirection::kDown:
            return {Clamp(int64_t(p.row) + 1, rows), p.col};
        default:
            return p;
        }
    case TextGranularity::kDocument:
        if (d == TextDirection::kRight || d == TextDirection::kDown)
            return endOfDocument();
        if (d == TextDirection::kLeft || d == TextDirection::kUp)
            return beginningOfDocument();
        return p;
    // Sentence granularity ends here and leaves the position where it is.
    default:
        return p;
    }
}

bool SheetTextExtent::isPositionAtBoundary(SheetTextPosition p, TextGranularity g,
                                           TextDirection d) const {
    if (g == TextGranularity::kLine) {
        if (d == TextDirection::kRight)
            return p.col == columns - 1;
        if (d == TextDirection::kLeft)
            return p.col == 0;
        // Vertically, every cell counts as a line boundary; forward and backward give false.
        return d == TextDirection::kUp || d == TextDirection::kDown;
    }
    if (g == TextGranularity::kDocument) {
        if (d == TextDirection::kRight || d == TextDirection::kDown)
            return p == endOfDocument();
        if (d == TextDirection::kLeft || d == TextDirection::kUp)
            return p == beginningOfDocument();
    }
    // Character, word, sentence and paragraph are never at a boundary, nor is the document going
    // forward or backward.
    return false;
}

// Columns count the difference, at least one, while rows count both ends: (2,3) to (4,6) gives 3 x
// 3 = 9 spaces, and a single cell gives one.
std::u16string SheetTextExtent::textInRange(SheetTextRange range) {
    const int64_t columns = std::max<int64_t>(1, std::llabs(int64_t(range.start.col) - range.end.col));
    const int64_t rows = std::llabs(int64_t(range.start.row) - range.end.row) + 1;
    return std::u16string(size_t(columns * rows), u' ');
}
