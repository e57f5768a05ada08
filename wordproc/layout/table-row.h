// A table row's cell boundaries after fitting to a width. The model's row format keeps them as
// signed 16-bit twips; once fitted they stay 32-bit for layout, hit testing and drawing, since a
// wide table's right edge, twips-per-pixel × (width − 2), passes 32,767 at about 2,186 pixels.
#pragma once

#include <cstdint>

struct wdSmallTAP;

/// Cells a row can have.
constexpr uint32_t kTableMaxCells = 64;

struct DFittedRow {
    /// Cells in the row (at most kTableMaxCells).
    uint32_t cellCount = 0;
    /// cellCount + 1 boundaries in twips: boundary 0 the row's left edge, the last its right.
    int32_t boundaries[kTableMaxCells + 1] = {};
    /// Each cell's flag word from the row format (bits 5 and 6 give the vertical merge).
    uint16_t cellFlags[kTableMaxCells] = {};
    /// Each cell's border sides (kCellBorderTop...) when the row format resolved them; every
    /// side of every cell has a line when it did not.
    bool bordersResolved = false;
    uint8_t cellBorders[kTableMaxCells] = {};

    /// Copies the cell count (cut to kTableMaxCells, never negative), boundaries and flags.
    void SetFromTap(const wdSmallTAP& tap);
    /// The cell continues a merged cell of the row above: its content is not shown.
    bool IsMergeContinuation(uint32_t cell) const {
        return cell < cellCount && ((cellFlags[cell] >> 5) & 3) == 1;
    }
    /// The cell's side `side` (a kCellBorder bit) carries a line.
    bool HasBorder(uint32_t cell, uint8_t side) const {
        return !bordersResolved || (cell < cellCount && (cellBorders[cell] & side) != 0);
    }
};
