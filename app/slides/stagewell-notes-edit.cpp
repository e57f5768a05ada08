/*
 * Passes edits and selection changes of a notes view on to the engine and checks afterwards
 * whether the view's text came out as expected. noteLoaded sets the starting state; from then on
 * shouldChangeTextInRange handles an edit before the view applies it and didChange runs after it.
 * The two are linked by m_predictedNewTextLength: a view length that differs from it shows that
 * the text changed in some other way. View ranges count from the note's start, so
 * m_currentNoteRange.location is added for the engine. Engine calls run under the file's lock, and
 * the host's update and error calls follow once it is released.
 */
#include "app/slides/stagewell-notes-edit.h"

#include <QString>

#include "appbase/console-log.h"
#include "app/slides/stagewell-notes.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

using Brommel_Ostrane_Stagewell::kSgwViewNotes;

namespace {
/// The flag with which the entry point's caret moves widen the selection (the entry point
/// reads its flags the other way round from the engine's own moves).
constexpr sgw_navigation_flags kNotesExtendSelection = sgw_navigation_flags(2);
} // namespace

namespace {

/// The engine's paragraph ends are carriage returns; the view's are line feeds.
std::u16string ToEngine(const std::u16string& text) {
    // One unit is swapped for one unit, so offsets and lengths stay the same on both sides.
    std::u16string out = text;
    std::replace(out.begin(), out.end(), u'\n', u'\r');
    return out;
}

} // namespace

StagewellNotesEditor::StagewellNotesEditor(std::shared_ptr<StagewellFile> file,
                                           IStagewellNotesEditHost& host)
    : m_file(std::move(file)), m_host(host) {}

void StagewellNotesEditor::noteLoaded(const StagewellNote& note, uint32_t viewLength) {
    m_currentNoteRange = StagewellRange{note.start, note.length};
    // Turns start and end into start and length: 3 and 8 give {3, 5}. The std::min makes an end
    // before the start give length 0 instead of wrapping round.
    m_currentNoteViewSelection =
        StagewellRange{note.selectionStart, note.selectionEnd - std::min(note.selectionEnd,
                                                                         note.selectionStart)};
    m_predictedNewTextLength = viewLength;
    // Forgetting the last edit keeps a later length mismatch from sending backspaces for an edit
    // made before this load.
    m_lastNoteEditText.reset();
    m_lastNoteEditRange = StagewellRange{};
}

bool StagewellNotesEditor::shouldChangeTextInRange(uint32_t viewLength, StagewellRange range,
                                                   const std::u16string& text) {
    // The local copy keeps the file alive to the end of the call even if setFile swaps the member
    // meanwhile.
    const std::shared_ptr<StagewellFile> file = m_file;
    if (file == nullptr)
        return true;
    ResultCode rc = kResultOk;
    std::u16string converted;
    {
        std::lock_guard<StagewellFile> hold(*file);
        const StagewellEngineCalls& engine = file->engine();
        std::vector<uint16_t> buffer;
        try {
            // Allocated ahead of the engine calls, so running out of memory here leaves the
            // engine's note untouched. The extra unit stays 0 and ends the string for enterText.
            buffer.assign(text.size() + 1, 0);
        } catch (const std::bad_alloc&) {
            rc = kErrNoMemory;
        }
        // The last edit did not end as predicted (the view changed the text in between): it
        // is taken back in the engine, unless this is that same edit arriving again.
        if (rc == kResultOk && viewLength != m_predictedNewTextLength) {
            // The stored text already has carriage returns, so the new text is converted before
            // comparing. A match returns at once, which keeps the same text from being entered
            // twice.
            if (m_lastNoteEditText && range == m_lastNoteEditRange &&
                ToEngine(text) == *m_lastNoteEditText)
                return true;
            if (m_lastNoteEditText) {
                for (size_t i = 0; i < m_lastNoteEditText->size() && rc == kResultOk; ++i)
                    rc = engine.enterControlCharacter(file->file(), kSgwCharBackspace, false);
            }
            m_lastNoteEditRange = StagewellRange{};
            m_lastNoteEditText.reset();
            m_predictedNewTextLength = viewLength;
            m_currentNoteViewSelection = StagewellRange{
                m_currentNoteViewSelection.location > 0 ? m_currentNoteViewSelection.location - 1
                                                        : 0,
                0};
        }
        if (rc == kResultOk) {
            converted = ToEngine(text);
            std::copy(converted.begin(), converted.end(), buffer.begin());
            // Both ranges are relative to the note. didChangeSelection has already passed the
            // view's selection to the engine, so an equal range needs no further call.
            if (range == m_currentNoteViewSelection) {
                // The engine's selection already covers the range.
            } else if (range.location + range.length == m_currentNoteViewSelection.location) {
                // Just before the caret (a deletion or a correction): widen leftwards.
                for (uint32_t i = 0; i < range.length && rc == kResultOk; ++i)
                    rc = engine.moveInsertionPoint(file->file(), kSgwMoveLeft, kNotesExtendSelection);
            } else {
                // With a note starting at 200, the view range {4, 3} becomes 204 to 207 in the
                // engine's notes text.
                const uint32_t start = m_currentNoteRange.location + range.location;
                rc = engine.setSelection(file->file(), kSgwViewNotes, start, start + range.length);
            }
            if (rc == kResultOk)
                rc = engine.enterText(file->file(), buffer.data());
        }
    }
    m_host.updateUndoRedoControl();
    // Returning false keeps the view from applying an edit that the engine refused. Other errors
    // below return true and leave the prediction as it was, so didChange notices if the view's
    // length then changes.
    if (rc == kStagewellNoteNotEditable) {
        m_host.showCannotEditNote();
        return false;
    }
    if (rc != kResultOk) {
        ConsoleLog("Error entering text \"%s\" in range {%u, %u}", QString::fromStdU16String(text).toUtf8().constData(),
                   range.location, range.length);
        return true;
    }
    // Recorded only after the engine took the text. Replacing {4, 3} with two units in a view of
    // 10 puts the caret at 6 and predicts a length of 9.
    m_currentNoteViewSelection = StagewellRange{range.location + uint32_t(text.size()), 0};
    m_lastNoteEditText = converted;
    m_lastNoteEditRange = range;
    m_predictedNewTextLength = viewLength + uint32_t(text.size()) - range.length;
    return true;
}

void StagewellNotesEditor::didChange(bool hasFocus, const std::u16string& viewText) {
    const std::shared_ptr<StagewellFile> file = m_file;
    const uint32_t viewLength = uint32_t(viewText.size());
    if (file != nullptr && hasFocus && viewLength != m_predictedNewTextLength) {
        // A change the view made without asking: the whole note goes in again.
        std::lock_guard<StagewellFile> hold(*file);
        const StagewellEngineCalls& engine = file->engine();
        uint32_t start = 0, end = 0;
        // The range is asked for again because m_currentNoteRange dates from the last noteLoaded
        // and does not follow edits.
        ResultCode rc = engine.getSlideCharacterRange(file->file(), kSgwViewNotes,
                                                      m_host.currentSlideIndex(), &start, &end);
        // Leaves the closing paragraph mark out of the replacement: a range of 200 to 211 selects
        // 200 to 210. An empty range gives a bare caret, and end - 1 cannot fall below start.
        if (rc == kResultOk)
            rc = engine.setSelection(file->file(), kSgwViewNotes, start, end > start ? end - 1 : start);
        if (rc == kResultOk) {
            const std::u16string converted = ToEngine(viewText);
            std::vector<uint16_t> buffer(converted.begin(), converted.end());
            buffer.push_back(0);
            rc = engine.enterText(file->file(), buffer.data());
        }
        // After a failure the old prediction stays, so the next didChange with a differing length
        // tries again.
        if (rc == kResultOk)
            m_predictedNewTextLength = viewLength;
    }
    m_host.updateUndoRedoControl();
}

void StagewellNotesEditor::didChangeSelection(std::optional<StagewellRange> selection) {
    if (!selection)
        return;
    // Stored before the engine is called, and kept even without a file or after an error, because
    // shouldChangeTextInRange compares edit ranges with it.
    m_currentNoteViewSelection = *selection;
    const std::shared_ptr<StagewellFile> file = m_file;
    if (file == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*file);
        const uint32_t start = m_currentNoteRange.location + selection->location;
        rc = file->engine().setSelection(file->file(), kSgwViewNotes, start,
                                         start + selection->length);
    }
    if (rc != kResultOk) {
        ConsoleLog("Error setting selection: 0x%lx", static_cast<unsigned long>(rc));
        m_host.handleError(rc);
    }
}
