// The notes of the slide on show as the notes view displays them: read from the engine's notes
// view (view 2) in pieces, carriage returns shown as line breaks, and the engine's selection
// brought into the note when it lies elsewhere. No toolkit; the caller holds the file's lock.
#pragma once

#include "app/slides/stagewell-file.h"

#include <cstdint>
#include <string>

struct StagewellNote {
    /// The note's text with line feeds for paragraph ends; empty when it could not be read.
    std::u16string text;
    /// Where the note starts in the engine's notes text, and its length there.
    uint32_t start = 0;
    uint32_t length = 0;
    /// The selection within the note (offsets from its start).
    uint32_t selectionStart = 0;
    uint32_t selectionEnd = 0;
};

/// Largest piece of text read at once, in UTF-16 units.
inline constexpr uint32_t kStagewellNotePiece = 1024;
/// The engine's answer when it has no valid selection.
inline constexpr ResultCode kStagewellNoValidSelection = 0x07372B05;

/// Reads slide `slide`'s note into `note` (the note's last character, its closing paragraph
/// mark, is not shown) and makes the engine's selection lie in it (an empty one at its start
/// when it did not), then scrolls the notes view to it. The first failing engine code; the
/// text is empty when the range or a read failed.
ResultCode StagewellReadNote(const StagewellEngineCalls& engine, sgw_file* file, int slide,
                             StagewellNote* note);
