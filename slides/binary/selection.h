// Positions and selections in a presentation's text: a slide, a text block of it (numbered as
// the slide numbers them) and a character offset in UTF-16 units.
#pragma once

#include <cstdint>

namespace Brommel_Ostrane_Stagewell {

/// The block that stands for a slide's note.
constexpr uint16_t kPptNoteBlock = 0x8000;
/// The empty title line the outline shows for a slide without a title.
constexpr uint16_t kPptNoBlockLine = 0x4000;
/// Markers of an absent selection.
constexpr uint16_t kPptUnset16 = 0x7FFE;
constexpr uint32_t kPptUnset32 = 0x7FFE7FFE;

struct PptOffset {
    uint16_t slide;
    uint16_t block;
    uint32_t offset;
};

struct PptSelection {
    PptOffset start;
    PptOffset end;
};

/// True when `a` is at or after `b` (slide, then block, then offset, unsigned).
bool PptOffsetGreaterThanOrEqual(const PptOffset* a, const PptOffset* b);
bool PptOffsetEqual(const PptOffset& a, const PptOffset& b);
/// Writes the absent marker into all six fields; answers `selection`.
PptSelection* InvalidateSelection(PptSelection* selection);
/// False when any field carries its absent marker.
bool IsValidSelection(const PptSelection& selection);
/// Start and end agree in slide, block and offset.
bool IsSelectionInsertionPoint(const PptSelection& selection);

} // namespace Brommel_Ostrane_Stagewell
