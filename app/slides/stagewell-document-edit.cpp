// The presentation screen's edit menu: cut, copy and paste through the engine and the screen's
// clip (kept in step with the system clipboard), and select all in the outline.
#include "appbase/console-log.h"
#include "app/slides/stagewell-clipboard.h"
#include "app/slides/stagewell-document-view-controller.h"
#include "app/slides/stagewell-notes-edit.h"

#include <mutex>

using Brommel_Ostrane_Stagewell::kSgwViewOutline;

// Tells whether an edit action can be offered now. Without a view or an open file, or with neither
// the outline nor the notes in use, it answers false; an engine error is reported and answers
// false as well.
bool StagewellDocumentViewController::canPerformAction(StagewellEditAction action,
                                                       bool inOutline, bool notesHaveFocus) {
    if (m_view == nullptr || m_file == nullptr || !m_file->fileOpen())
        return false;
    if (!inOutline && !notesHaveFocus)
        return false;
    ResultCode rc = kResultOk;
    bool answer = false;
    switch (action) {
    case StagewellEditAction::kCut:
    case StagewellEditAction::kCopy: {
        // The lock lasts to the end of this case, so it is released before handleError runs below.
        std::lock_guard<StagewellFile> hold(*m_file);
        rc = m_file->engine().isEditTypePossible(
            m_file->file(), action == StagewellEditAction::kCut ? kSgwEditCut : kSgwEditCopy,
            &answer);
        break;
    }
    case StagewellEditAction::kPaste:
        if (m_clipboard == nullptr)
            return false;
        // The screen's own clip is asked first, and the system clipboard is read only when that
        // clip is empty.
        answer = m_clipboard->nonEmpty();
        if (!answer) {
            m_clipboard->syncWithSystemClipboard(m_services.clipboard);
            answer = m_clipboard->nonEmpty();
        }
        break;
    case StagewellEditAction::kSelect:
    case StagewellEditAction::kSelectAll: {
        std::lock_guard<StagewellFile> hold(*m_file);
        sgw_view_mode view = kSgwViewOutline;
        int slide = 0;
        uint32_t start = 0, end = 0;
        rc = m_file->engine().getSelection(m_file->file(), &view, &slide, &start, &end);
        // Select and Select All are offered for a bare caret only: a selection from 5 to 5 answers
        // true, one from 5 to 9 answers false.
        answer = rc == kResultOk && start == end;
        break;
    }
    default:
        return false;
    }
    if (rc != kResultOk) {
        handleError(rc);
        return false;
    }
    return answer;
}

namespace {

const char* CommandName(bool cut) {
    return cut ? "cut:" : "copy:";
}

} // namespace

// Cuts the engine's selection into the screen's clip, refreshes the view that showed the text and
// then passes the clip on to the system clipboard. The lock covers the engine call alone.
void StagewellDocumentViewController::cut(bool inOutline) {
    if (m_file == nullptr || m_clipboard == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*m_file);
        rc = m_file->engine().cut(m_file->file(), 1, &m_clipboard->entry());
    }
    if (rc == kResultOk) {
        if (inOutline) {
            if (m_view != nullptr)
                m_view->invalidateOutlineView();
        } else if (refreshNoteContents) {
            // The refresh's code replaces rc, so a note that cannot be read back is reported at
            // the end although the cut succeeded and its clip is still flushed.
            rc = refreshNoteContents();
        }
        m_clipboard->flushToSystemClipboard(m_services.clipboard);
    }
    updateUndoRedoControl();
    if (rc != kResultOk) {
        ConsoleLog("Error in %s: 0x%lx", CommandName(true), static_cast<unsigned long>(rc));
        handleError(rc);
    }
}

// The document stays as it was, so no view is refreshed, the undo control is not updated and
// inOutline has no use.
void StagewellDocumentViewController::copy(bool inOutline) {
    (void)inOutline;
    if (m_file == nullptr || m_clipboard == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*m_file);
        rc = m_file->engine().copy(m_file->file(), 1, &m_clipboard->entry());
    }
    // A failed copy is not flushed, so the system clipboard keeps what it held.
    if (rc == kResultOk)
        m_clipboard->flushToSystemClipboard(m_services.clipboard);
    if (rc != kResultOk) {
        ConsoleLog("Error in %s: 0x%lx", CommandName(false), static_cast<unsigned long>(rc));
        handleError(rc);
    }
}

// Pastes the clip at the engine's selection and refreshes the outline or the note, whichever the
// caller says is being edited. As in cut, rc may come from the engine or from the refresh.
void StagewellDocumentViewController::paste(bool inOutline) {
    if (m_file == nullptr || m_clipboard == nullptr)
        return;
    // What another program put on the system clipboard last is what pastes.
    m_clipboard->syncWithSystemClipboard(m_services.clipboard);
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*m_file);
        rc = m_file->engine().paste(m_file->file(), &m_clipboard->entry());
    }
    if (rc == kResultOk) {
        if (inOutline) {
            if (m_view != nullptr)
                m_view->invalidateOutlineView();
        } else if (refreshNoteContents) {
            rc = refreshNoteContents();
        }
    }
    updateUndoRedoControl();
    // This result has its own alert in place of the log line and the general error, so it is
    // tested before the general check.
    if (rc == kStagewellNoteNotEditable) {
        showNoteNotEditable();
        return;
    }
    if (rc != kResultOk) {
        ConsoleLog("Error in %s: 0x%lx", "paste:", static_cast<unsigned long>(rc));
        handleError(rc);
    }
}

// Widens the selection to the whole range the engine gives as selectable around its start. With a
// caret at 12 and a selectable range of 0 to 40, the selection becomes 0 to 40.
void StagewellDocumentViewController::selectAll() {
    if (m_file == nullptr || !m_file->fileOpen())
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> hold(*m_file);
        const StagewellEngineCalls& engine = m_file->engine();
        sgw_view_mode view = kSgwViewOutline;
        int slide = 0;
        uint32_t start = 0, end = 0, rangeStart = 0, rangeEnd = 0;
        // Each of the three calls needs the result of the one before, so the first failure skips
        // the rest and leaves the selection alone.
        rc = engine.getSelection(m_file->file(), &view, &slide, &start, &end);
        if (rc == kResultOk)
            rc = engine.getSelectableRange(m_file->file(), kSgwViewOutline, start, &rangeStart,
                                           &rangeEnd);
        if (rc == kResultOk)
            rc = engine.setSelection(m_file->file(), kSgwViewOutline, rangeStart, rangeEnd);
    }
    if (m_view != nullptr)
        m_view->invalidateOutlineView();
    if (rc != kResultOk)
        handleError(rc);
}
