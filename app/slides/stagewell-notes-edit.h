// Editing the speaker notes: every edit of the notes view reaches the controller as a range of
// the view's text and its replacement before it is applied, and is mirrored into the engine's
// notes view (view 2) first, so that a note the engine refuses to change keeps showing what it
// holds. An edit the view made without asking (an input method rewriting a word behind the
// caret) is caught afterwards: the whole note is entered again. No toolkit; main thread.
#pragma once

#include "app/slides/stagewell-file.h"
#include "app/slides/stagewell-records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct StagewellNote;

/// The engine's answer when a slide's note cannot be changed.
inline constexpr ResultCode kStagewellNoteNotEditable = 0x07372C1B;

/// What note editing asks of the screen.
class IStagewellNotesEditHost {
public:
    virtual ~IStagewellNotesEditHost() = default;
    /// The cannot-edit-note alert.
    virtual void showCannotEditNote() = 0;
    virtual void handleError(ResultCode code) = 0;
    virtual void updateUndoRedoControl() = 0;
    virtual int currentSlideIndex() const = 0;
};

class StagewellNotesEditor {
public:
    /// `host` must outlive the editor.
    StagewellNotesEditor(std::shared_ptr<StagewellFile> file, IStagewellNotesEditHost& host);

    void setFile(std::shared_ptr<StagewellFile> file) { m_file = std::move(file); }

    /// The note was read again from the engine and shown (`viewLength` UTF-16 units).
    void noteLoaded(const StagewellNote& note, uint32_t viewLength);

    /// The view is about to replace `range` of its text (`viewLength` units now) with `text`
    /// (line feeds for paragraph ends). Whether the view may apply it.
    bool shouldChangeTextInRange(uint32_t viewLength, StagewellRange range,
                                 const std::u16string& text);
    /// The view's text changed (`hasFocus`: the notes view has the focus).
    void didChange(bool hasFocus, const std::u16string& viewText);
    /// The view's selection changed; none: it has no location.
    void didChangeSelection(std::optional<StagewellRange> selection);

    StagewellRange currentNoteRange() const { return m_currentNoteRange; }
    StagewellRange currentNoteViewSelection() const { return m_currentNoteViewSelection; }
    uint32_t predictedNewTextLength() const { return m_predictedNewTextLength; }
    StagewellRange lastNoteEditRange() const { return m_lastNoteEditRange; }
    const std::optional<std::u16string>& lastNoteEditText() const { return m_lastNoteEditText; }

private:
    std::shared_ptr<StagewellFile> m_file;
    IStagewellNotesEditHost& m_host;
    StagewellRange m_currentNoteRange;
    StagewellRange m_currentNoteViewSelection;
    uint32_t m_predictedNewTextLength = 0;
    StagewellRange m_lastNoteEditRange;
    std::optional<std::u16string> m_lastNoteEditText;
};
