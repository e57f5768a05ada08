/*
 * Builds the displayable copy of one slide's note and brings the engine's selection into line with
 * it. The character range comes first, since the reading loop, the selection check and the
 * returned offsets all depend on it. The text is then read in pieces, and the selection is kept if
 * it lies within the note or else replaced by a caret at its start.
 */
#include "app/slides/stagewell-notes.h"

#include "appbase/console-log.h"

#include <algorithm>

using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;
using Brommel_Ostrane_Stagewell::kSgwViewSlide;

ResultCode StagewellReadNote(const StagewellEngineCalls& engine, sgw_file* file, int slide,
                             StagewellNote* note) {
    *note = StagewellNote{};
    uint32_t start = 0, end = 0;
    ResultCode rc = engine.getSlideCharacterRange(file, kSgwViewNotes, slide, &start, &end);
    if (rc != kResultOk)
        return rc;
    // The range ends with the note's paragraph mark, which the view does not show.
    uint32_t last = start;
    // end is tested for 0 first because end - 1 would wrap to the largest value. A bad range is
    // logged and treated as an empty note; 200 to 201 is valid and empty, holding just the mark.
    if (end == 0 || end - 1 < start) {
        ConsoleLog("Invalid note range returned from core code {%d, %d}!", int(start), int(end));
    } else {
        last = end - 1;
    }
    note->start = start;
    note->length = last - start;

    std::u16string text;
    text.reserve(note->length);
    uint16_t buffer[kStagewellNotePiece + 1];
    for (uint32_t offset = start; offset < last;) {
        // A note of 2500 units is read as 1024, 1024 and 452. The call is given want + 1 to leave
        // room for a terminator, which the buffer's extra unit provides.
        const uint32_t want = std::min(kStagewellNotePiece, last - offset);
        uint32_t copied = 0;
        rc = engine.getPlainText(file, kSgwViewNotes, offset, buffer, want + 1, &copied);
        if (rc != kResultOk) {
            note->text.clear();
            return rc;
        }
        copied = std::min(copied, want);
        // An engine that hands back nothing would otherwise keep this loop going.
        if (copied == 0)
            break;
        text.append(reinterpret_cast<const char16_t*>(buffer), copied);
        // Advances by what was really copied, so a short piece is followed by a read from where it
        // stopped.
        offset += copied;
    }
    std::replace(text.begin(), text.end(), u'\r', u'\n');
    note->text = std::move(text);

    sgw_view_mode view = kSgwViewSlide;
    int selectionSlide = -1;
    uint32_t selStart = 0, selEnd = 0;
    rc = engine.getSelection(file, &view, &selectionSlide, &selStart, &selEnd);
    // Having no valid selection is not a failure here; the next test answers it with a caret at
    // the note's start.
    if (rc != kResultOk && rc != kStagewellNoValidSelection)
        return rc;
    // A selection may end at last, just behind the final visible character, but not beyond the
    // paragraph mark.
    if (rc == kStagewellNoValidSelection || view != kSgwViewNotes || selectionSlide != slide ||
        selStart < start || selEnd > last || selStart > selEnd) {
        selStart = selEnd = start;
        if ((rc = engine.setSelection(file, kSgwViewNotes, start, start)) != kResultOk)
            return rc;
    }
    note->selectionStart = selStart - start;
    note->selectionEnd = selEnd - start;
    return engine.scrollToCharacterRange(file, kSgwViewNotes, selStart, selStart, nullptr,
                                         nullptr);
}
