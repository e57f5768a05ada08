// The grid as a text whose characters are cells, as the platform's text input sees it while no
// formula-bar editor has the focus: a position is a cell, a range a block of cells. These are
// the position, range, comparison, offset and boundary operations, over a sheet of `rows` x
// `columns` cells; the screen's key handling (gridwell-entry.h) calls them.
#pragma once

#include <cstdint>
#include <string>

struct SheetTextPosition {
    int32_t row = 0;
    int32_t col = 0;
    static SheetTextPosition sheetPositionWithRow(int32_t row, int32_t column) {
        return {row, column};
    }
    bool operator==(const SheetTextPosition&) const = default;
};

struct SheetTextRange {
    SheetTextPosition start;
    SheetTextPosition end;
    static SheetTextRange sheetRangeWithStartRow(int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
        return {{r1, c1}, {r2, c2}};
    }
    static SheetTextRange sheetRangeWithStart(SheetTextPosition s, SheetTextPosition e) {
        return {s, e};
    }
    bool isEmpty() const { return start == end; }
    bool operator==(const SheetTextRange&) const = default;
};

/// The platform's storage and layout directions.
enum class TextDirection : int {
    kForward = 0,
    kBackward = 1,
    kRight = 2,
    kLeft = 3,
    kUp = 4,
    kDown = 5,
};

enum class TextGranularity : int {
    kCharacter = 0,
    kWord = 1,
    kSentence = 2,
    kParagraph = 3,
    kLine = 4,
    kDocument = 5,
};

/// The sheet's size the operations clamp to (at least one cell each way).
struct SheetTextExtent {
    int32_t rows = 1;
    int32_t columns = 1;

    SheetTextPosition beginningOfDocument() const { return {0, 0}; }
    SheetTextPosition endOfDocument() const { return {rows - 1, columns - 1}; }

    /// -1 when `a` comes first in reading order, 1 when after, 0 for the same cell.
    static int comparePosition(SheetTextPosition a, SheetTextPosition b);
    /// On one row the column difference; on different rows |row difference| x column difference.
    static int64_t offsetFromPosition(SheetTextPosition from, SheetTextPosition to);
    /// The range's end for right and down, its start otherwise.
    static SheetTextPosition positionWithinRangeFarthest(SheetTextRange range, TextDirection d);
    /// `p` clamped into the rows and columns of `range` (corners in either order).
    static SheetTextPosition clampIntoRange(SheetTextPosition p, SheetTextRange range);

    /// `n` cells in a layout direction, clamped to the sheet; storage directions stay.
    SheetTextPosition positionFromPosition(SheetTextPosition p, TextDirection d, int64_t n) const;
    /// `n` cells in reading order: past the last column to the next row, if there is one.
    SheetTextPosition positionFromPosition(SheetTextPosition p, int64_t n) const;
    SheetTextPosition positionToBoundary(SheetTextPosition p, TextGranularity g,
                                         TextDirection d) const;
    bool isPositionAtBoundary(SheetTextPosition p, TextGranularity g, TextDirection d) const;

    /// The spaces the text input system is given for a range (never the cells' contents).
    static std::u16string textInRange(SheetTextRange range);
};
