// The binary model's editing operations: the selection and its messages to the views, typing
// and deleting, the clipboard, replace, indent changes, slide insertion, duplication, deletion
// and order, what can be done now, and the word around a position. Each opens a change of its
// type in the tracker, edits the slide's records and tells the views.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/resource-manager.h"
#include "slides/binary/text-edit-runs.h"

namespace Brommel_Ostrane_Stagewell {

namespace powerpoint_file_edit {

/// A slide held for one operation.
struct SlideRef {
    // Filled by passing &held.slide to GetSlideAtIndex, which hands over one reference. The
    // destructor gives that reference back, so a return in the middle of an operation, such as a
    // failed OSTX_TRY, does not leak the slide.
    DPowerPointSlide* slide = nullptr;
    SlideRef() = default;
    // Copying is off because two holders of one pointer would release the same reference twice.
    SlideRef(const SlideRef&) = delete;
    SlideRef& operator=(const SlideRef&) = delete;
    ~SlideRef() {
        if (slide)
            slide->Release();
    }
};

bool IsTitleType(uint32_t type) {
    return type == kPptTextTitle || type == kPptTextCenterTitle;
}

/// Carriage returns become line breaks: a title holds one paragraph.
void ParagraphsToLineBreaks(uint16_t* text, uint32_t length) {
    // One unit is exchanged for one unit, so the length and every offset worked out from it stay
    // valid.
    for (uint32_t i = 0; i < length; ++i)
        if (text[i] == kPptParagraphEnd)
            text[i] = kPptLineBreak;
}

} // namespace powerpoint_file_edit

// ---------------------------------------------------------------------------------------------
// Selection.

ResultCode DPowerPointFile::GetSlideAtIndex(uint16_t index, DPowerPointSlide** slide) {
    *slide = nullptr;
    uint32_t id = 0;
    // The slide list knows positions, the lookup wants ids, so the index is turned into an id
    // first. An index that has no id ends here with *slide still null.
    OSTX_TRY(GetSlideID(index, &id, false));
    DPowerPointSlide* found = nullptr;
    const ResultCode rc = GetSlideFromParent(id, &found);
    if (rc != kResultOk) {
        // A failed lookup may still have handed out a slide. It is released here and *slide stays
        // null, so the caller has nothing to give back after an error.
        if (found)
            found->Release();
        return rc;
    }
    *slide = found;
    return kResultOk;
}

// Passes a selection that lies in one block of one slide. Offsets are not looked at, so a caret
// and a range that runs backwards both pass; callers that need lo and hi take the min and max
// themselves.
ResultCode DPowerPointFile::CheckSelection(const PptSelection* selection) {
    if (!selection || selection->start.slide != selection->end.slide ||
        selection->end.slide == kPptUnset16 || selection->start.block == kPptUnset16 ||
        selection->start.block != selection->end.block)
        return kErrPptSelectionRange;
    return kResultOk;
}

// The answer is in *editable, not in the result code: a selection that cannot be edited still
// returns kResultOk. Callers must test both, as SetText, Copy, Cut and Paste do.
ResultCode DPowerPointFile::CheckEditable(const PptSelection* selection, bool* editable,
                                          bool showMessage) {
    if (!selection || !editable)
        return kErrBadArgument;
    *editable = true;
    // Nothing selected counts as not editable and shows no message, even with showMessage.
    if (!IsValidSelection(*selection)) {
        *editable = false;
        return kResultOk;
    }
    MessageID message = 0;
    if (selection->start.block == kPptNoBlockLine) {
        message = kPptMsgBlockNotEditable;
    } else {
        powerpoint_file_edit::SlideRef held;
        OSTX_TRY(GetSlideAtIndex(selection->start.slide, &held.slide));
        if (selection->start.block == kPptNoteBlock) {
            bool supported = false;
            OSTX_TRY(held.slide->GetNoteEditSupport(&supported));
            if (!supported)
                message = kPptMsgNoteNotEditable;
        } else {
            uint32_t flags = 0;
            OSTX_TRY(held.slide->GetTextBlockFlags(selection->start.block, &flags));
            if (flags & kPptBlockShownAsOther)
                message = kPptMsgBlockNotEditable;
        }
    }
    // A message of 0 doubles as "nothing stands in the way", so each refusal above has to set one.
    if (message == 0)
        return kResultOk;
    *editable = false;
    // *editable is already false at this point, so a caller gets the right answer whether or not
    // an alert can be shown.
    if (!showMessage || !m_platform || !m_platform->GetResourceManager())
        return kResultOk;
    return m_platform->GetResourceManager()->DisplayMessage(message, nullptr);
}

ResultCode DPowerPointFile::CheckCanEditInSelection(bool* editable, bool showMessages) {
    return CheckEditable(&m_selection, editable, showMessages);
}

// Reads start.slide and start.block and derives the rest: a caret at offset 0. The note block is
// kept as given. Any other block is ignored in favour of the first text block, or of
// kPptNoBlockLine when the slide has no block or its first one is shown as another.
ResultCode DPowerPointFile::GetLegalDefaultSelection(PptSelection* selection) {
    if (!selection)
        return kErrBadArgument;
    selection->end.slide = selection->start.slide;
    selection->start.offset = selection->end.offset = 0;
    if (selection->start.block == kPptNoteBlock) {
        selection->end.block = kPptNoteBlock;
        return kResultOk;
    }
    uint16_t block = kPptNoBlockLine;
    powerpoint_file_edit::SlideRef held;
    // A slide that cannot be loaded is not an error here: the selection falls back to
    // kPptNoBlockLine, which needs no text.
    if (GetSlideAtIndex(selection->start.slide, &held.slide) == kResultOk) {
        uint32_t count = 0, flags = 0;
        if (held.slide->GetTextBlockCount(&count) == kResultOk && count != 0 &&
            held.slide->GetTextBlockFlags(0, &flags) == kResultOk &&
            !(flags & kPptBlockShownAsOther))
            block = 0;
    }
    selection->start.block = selection->end.block = block;
    return kResultOk;
}

ResultCode DPowerPointFile::CheckSelectionPlace(const PptSelection& s) {
    // An invalid selection means "nothing selected" and must pass, because SetSelection stores one
    // to clear the old place.
    if (!IsValidSelection(s))
        return kResultOk;
    if (s.start.slide >= m_slides.GetCount() || s.end.slide >= m_slides.GetCount())
        return kErrPptBlockNotEditable;
    if (s.start.block == kPptNoBlockLine)
        return kResultOk;
    // Offsets past the block's text would let a later edit reach into other records.
    powerpoint_file_edit::SlideRef held;
    OSTX_TRY(GetSlideAtIndex(s.start.slide, &held.slide));
    uint32_t length = 0;
    ResultCode rc = kResultOk;
    // Without a note the length stays 0, so offset 0 is the only place that can be selected there.
    // That is what lets a user start typing a first note.
    if (s.start.block == kPptNoteBlock) {
        bool has = false;
        rc = held.slide->HasNote(&has);
        if (rc == kResultOk && has)
            rc = held.slide->GetNote(nullptr, &length);
    } else {
        rc = held.slide->GetTextBlockText(s.start.block, nullptr, &length);
    }
    if (rc != kResultOk && s.start.block != kPptNoteBlock)
        return kErrPptBlockNotEditable;
    // An offset equal to the length is the caret behind the last unit and is allowed: in a text of
    // 5 units, 5 passes and 6 is refused.
    if (s.start.offset > length || (s.end.block == s.start.block && s.end.offset > length))
        return kErrPptBlockNotEditable;
    return kResultOk;
}

// Stores the selection without telling the views; StoreSelectionAndTell adds the message. fromUser
// marks a move that should end the current run of typing. SetText passes false for the caret it
// moves itself, otherwise each key would become a change of its own.
ResultCode DPowerPointFile::SetSelectionInternal(const PptSelection* selection, bool fromUser) {
    if (!selection)
        return kErrBadArgument;
    // During replace-all the move sets up a text change instead of ending the run, and with
    // predictive text the run is left alone.
    if (fromUser && !m_undoing && m_change) {
        if (m_replaceAll)
            OSTX_TRY(m_change->SetupChange(kPptChangeText));
        else if (!m_predictiveText)
            OSTX_TRY(m_change->BreakChangesRun());
    }
    OSTX_TRY(CheckSelectionPlace(*selection));
    m_selection = *selection;
    return kResultOk;
}

// Works out which stretch of text looks different once `next` replaces m_selection. It must run
// before the new selection is stored, because it takes m_selection as the old state. *send stays
// false when no highlighting changes, for example from one caret to another.
void DPowerPointFile::SetUpSelectionChangeMessage(DSelectionChangeMessage* message,
                                                  const PptSelection* next, bool* send) {
    const PptSelection& c = m_selection;
    const PptSelection& n = *next;
    *send = false;
    const bool currentRange = IsValidSelection(c) && c.start.offset != c.end.offset;
    // Offsets are ordered here because a selection may have its end before its start.
    auto stretch = [&](const PptSelection& s, uint32_t from, uint32_t to) {
        message->startSlide = message->endSlide = s.start.slide;
        message->startBlock = message->endBlock = s.start.block;
        message->startOffset = std::min(from, to);
        message->endOffset = std::max(from, to);
        *send = true;
    };
    if (IsValidSelection(n)) {
        if (currentRange) {
            if (n.start.offset == n.end.offset) {
                // The range collapses to a caret, so the old highlight has to go.
                stretch(c, c.start.offset, c.end.offset);
            } else if (n.start.offset == c.start.offset && n.end.offset == c.end.offset) {
                return;
            } else if (n.start.offset == c.start.offset) {
                // With the same start only the part between the two ends changes: going from 2..5
                // to 2..9 reports 5..9, and going back reports the same.
                stretch(n, c.end.offset, n.end.offset);
            } else {
                // Otherwise the span over both ranges is reported: 4..9 becoming 2..6 gives 2..9.
                // This needs both ranges in one block, which SetSelection ensures by clearing the
                // selection first when the slide or block differs.
                const uint32_t lo =
                    std::min({c.start.offset, c.end.offset, n.start.offset, n.end.offset});
                const uint32_t hi =
                    std::max({c.start.offset, c.end.offset, n.start.offset, n.end.offset});
                stretch(n, lo, hi);
            }
        } else if (n.start.offset != n.end.offset) {
            stretch(n, n.start.offset, n.end.offset);
        }
    } else if (currentRange) {
        stretch(c, c.start.offset, c.end.offset);
    }
}

// Tells the views about a caret only; a range or an empty selection sends nothing. SetSelection
// calls it with false while the old caret is still stored and with true once the new one is, so
// each message carries the place that matches its flag.
ResultCode DPowerPointFile::ConditionallySendCursorChangeMessage(bool after) {
    if (!m_listeners || !IsValidSelection(m_selection) || !IsSelectionInsertionPoint(m_selection))
        return kResultOk;
    auto* message = new (std::nothrow) DCursorChangeMessage();
    if (!message)
        return kErrPptNoMemory;
    message->after = after ? 1 : 0;
    message->slide = m_selection.start.slide;
    message->block = m_selection.start.block;
    message->offset = m_selection.start.offset;
    const ResultCode rc = m_listeners->BroadcastMessage(kPptSelectionChannel, message);
    // Gives up the reference from creation. A listener that wants to keep the message needs its
    // own.
    message->Release();
    return rc;
}

ResultCode DPowerPointFile::StoreSelectionAndTell(const PptSelection* selection) {
    auto* message = new (std::nothrow) DSelectionChangeMessage();
    if (!message)
        return kErrPptNoMemory;
    bool send = false;
    // Order matters: the message compares against the old selection, so it is filled in first, and
    // it is sent only after the new selection is stored, so that a listener that asks the model
    // sees the new state.
    SetUpSelectionChangeMessage(message, selection, &send);
    ResultCode rc = SetSelectionInternal(selection, true);
    if (rc == kResultOk && send && m_listeners)
        rc = m_listeners->BroadcastMessage(kPptSelectionChannel, message);
    message->Release();
    return rc;
}

ResultCode DPowerPointFile::SetSelection(const PptSelection* selection) {
    if (!selection)
        return kErrBadArgument;
    // A place the model cannot select leaves the current selection as it is.
    OSTX_TRY(CheckSelectionPlace(*selection));
    OSTX_TRY(ConditionallySendCursorChangeMessage(false));
    const PptSelection& c = m_selection;
    // Moving to another slide or block goes through an empty selection first. The old highlight is
    // then reported in its own block, and the second call compares the new selection with nothing.
    if (IsValidSelection(c) &&
        (selection->start.slide != c.start.slide || selection->start.block != c.start.block)) {
        PptSelection none;
        InvalidateSelection(&none);
        OSTX_TRY(StoreSelectionAndTell(&none));
    }
    OSTX_TRY(StoreSelectionAndTell(selection));
    return ConditionallySendCursorChangeMessage(true);
}

// ---------------------------------------------------------------------------------------------
// What can be done.

ResultCode DPowerPointFile::GetOptionalDataActions(uint32_t action, uint32_t* answer) {
    if (!answer)
        return kErrBadArgument;
    // Bits are only added to *answer, never cleared, so the caller must start from 0. An error
    // from reading the slide can come back together with bits that were already granted.
    ResultCode rc = kResultOk;
    // A change still being built can be undone even if the tracker has no finished one, and it
    // rules out redo until it is closed.
    const bool inProgress = m_change && m_change->IsChangeInProgress();
    if ((action & kPptActionUndo) && m_change && (m_change->CheckUndo() || inProgress))
        *answer |= kPptActionUndo;
    if ((action & kPptActionRedo) && m_change && m_change->CheckRedo() && !inProgress)
        *answer |= kPptActionRedo;
    // The last slide cannot be deleted, so a deck never becomes empty this way.
    if ((action & kPptActionDeleteSlide) && m_slides.GetCount() > 1)
        *answer |= kPptActionDeleteSlide;
    if ((action & (kPptActionPromote | kPptActionDemote)) && IsValidSelection(m_selection) &&
        m_selection.start.block != kPptNoteBlock && m_selection.start.block != kPptNoBlockLine) {
        powerpoint_file_edit::SlideRef held;
        rc = GetSlideAtIndex(m_selection.start.slide, &held.slide);
        uint32_t type = kPptTextOther;
        if (rc == kResultOk)
            rc = held.slide->GetTextBlockType(m_selection.start.block, &type);
        if (rc == kResultOk &&
            (type == kPptTextBody || type == kPptTextHalfBody || type == kPptTextQuarterBody)) {
            uint16_t level = 0;
            rc = held.slide->GetIndentLevel(m_selection.start.block, m_selection.start.offset,
                                            &level);
            // Promote raises the level number and Demote lowers it, within 0 to 4: at level 0 only
            // Promote is granted, at 4 only Demote, between them both. The level is the one at the
            // start offset of the selection.
            if (rc == kResultOk && (action & kPptActionPromote) && level < 4)
                *answer |= kPptActionPromote;
            if (rc == kResultOk && (action & kPptActionDemote) && level > 0)
                *answer |= kPptActionDemote;
        }
    }
    if ((action & kPptActionCopy) && m_selection.start.offset != m_selection.end.offset)
        *answer |= kPptActionCopy;
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Typing and the clipboard.

ResultCode DPowerPointFile::BreakRun() {
    return m_change ? m_change->BreakChangesRun() : kResultOk;
}

ResultCode DPowerPointFile::OpenChange(uint8_t type) {
    // Without a tracker the edit goes ahead and simply is not recorded.
    return m_change ? m_change->SetupChange(type) : kResultOk;
}

ResultCode DPowerPointFile::SetText(const uint16_t* text, uint32_t length, uint32_t flags) {
    if (length != 0 && !text)
        return kErrBadArgument;
    // The first edit of a run must open a new change, whatever the caller passed. Later keys of
    // the run arrive without the flag and so skip the check for an editable block below, which the
    // first one has passed.
    if (!m_change || !m_change->IsChangeInProgress())
        flags |= kPptEditNewChange;
    // A copy, because SetTextBlockText changes it to what was really replaced; m_selection stays
    // as it was until the edit has succeeded.
    PptSelection selection = m_selection;
    OSTX_TRY(CheckSelection(&selection));
    if (flags & kPptEditNewChange) {
        bool editable = false;
        OSTX_TRY(CheckEditable(&selection, &editable, false));
        if (!editable)
            return kResultOk;
    }
    const uint16_t block = selection.start.block;
    powerpoint_file_edit::SlideRef held;
    OSTX_TRY(GetSlideAtIndex(selection.start.slide, &held.slide));
    DPowerPointSlide* slide = held.slide;
    const bool newParagraph = length == 1 && text[0] == kPptParagraphEnd;
    // The length before the edit is kept to report the growth afterwards. For a slide without a
    // note it stays 0.
    uint32_t oldLength = 0;
    bool hasNote = false;
    if (block == kPptNoteBlock)
        OSTX_TRY(slide->HasNote(&hasNote));
    if (block == kPptNoteBlock && hasNote)
        OSTX_TRY(slide->GetNote(nullptr, &oldLength));
    else if (block != kPptNoteBlock)
        OSTX_TRY(slide->GetTextBlockText(block, nullptr, &oldLength));
    const bool noteBefore = hasNote;
    const uint32_t hi = std::max(selection.start.offset, selection.end.offset);
    bool autoNumber = false, bulletFlag = false;
    // One ordinary unit typed at a caret, the common case. It skips the numbering lookup here and,
    // in most places, the reading of the slide list at the end.
    const bool plainKey = length == 1 && text[0] != kPptLineBreak && text[0] != kPptParagraphEnd &&
                          IsSelectionInsertionPoint(selection);
    // Asked before the edit, since afterwards the paragraph that carried the number may be gone or
    // merged.
    if (block != kPptNoteBlock && !plainKey) {
        VString number;
        if (slide->GetTextBlockAutoNumber(block, 0xFFFFFFFF, hi, &number, &bulletFlag) == kResultOk)
            autoNumber = !number.IsEmpty();
    }
    OSTX_TRY(slide->SetTextBlockText(&selection, text, length, flags));
    // The selection now holds what the edit replaced (Delete and Backspace widen it).
    const uint32_t lo = std::min(selection.start.offset, selection.end.offset);
    const uint32_t replacedEnd = std::max(selection.start.offset, selection.end.offset);
    uint32_t newLength = 0;
    if (block == kPptNoteBlock)
        OSTX_TRY(slide->HasNote(&hasNote));
    if (block == kPptNoteBlock && hasNote)
        OSTX_TRY(slide->GetNote(nullptr, &newLength));
    else if (block != kPptNoteBlock)
        OSTX_TRY(slide->GetTextBlockText(block, nullptr, &newLength));
    PptSelection caret = selection;
    // The caret lands behind the inserted text, or at the start of the gap when nothing was
    // inserted.
    caret.start.offset = caret.end.offset = lo + length;
    caret.end.slide = caret.start.slide;
    caret.end.block = caret.start.block;
    // Replacing 3..7 of a 20-unit text with 2 units gives 3, 7, 5, 5 and a growth of 18 - 20 = -2,
    // stored as 0xFFFFFFFE, so a reader must take that value as signed. In an automatically
    // numbered block without the bullet flag the fourth value is the new text length, 18, instead
    // of 5.
    uint32_t info[6] = {lo,
                        replacedEnd,
                        lo + length,
                        autoNumber && !bulletFlag ? newLength : lo + length,
                        static_cast<uint32_t>(int64_t(newLength) - int64_t(oldLength)),
                        0};
    if (flags & kPptEditReported)
        info[5] |= 1;
    // Set when a note appears or disappears, that is when exactly one of the two lengths is 0.
    if (block == kPptNoteBlock && (oldLength == 0) != (newLength == 0))
        info[5] |= 0x100;
    // The selection is stored before the broadcast, so views that react to the message find the
    // caret at its new place.
    OSTX_TRY(SetSelectionInternal(&caret, false));
    OSTX_TRY(BroadcastDataChangeMessage(caret, info));
    // A key typed into a slide's text, or into a note that already had text, only lengthens
    // its text atoms, and every entry of the slide list follows that move through the data
    // shift: the list, as long as the deck, is read again only after edits that can change its
    // records (a note typed where there was none brings its notes page and list entry).
    const bool keyInText = plainKey && (block != kPptNoteBlock || (noteBefore && oldLength > 0));
    if (!keyInText)
        OSTX_TRY(ReloadSlideList());
    // A paragraph mark ends the run, so what is typed after it starts a new change.
    if (newParagraph)
        OSTX_TRY(BreakRun());
    return kResultOk;
}

// Returns the whole text of the block or note, not just the selected part; callers cut it out by
// offset. The array comes from the slide and is owned by *text from here on.
ResultCode DPowerPointFile::ReadSelectedText(const PptSelection& selection,
                                             std::unique_ptr<uint16_t[]>* text, uint32_t* length) {
    powerpoint_file_edit::SlideRef held;
    OSTX_TRY(GetSlideAtIndex(selection.start.slide, &held.slide));
    uint16_t* raw = nullptr;
    if (selection.start.block == kPptNoteBlock)
        OSTX_TRY(held.slide->GetNote(&raw, length));
    else
        OSTX_TRY(held.slide->GetTextBlockText(selection.start.block, &raw, length));
    text->reset(raw);
    return kResultOk;
}

ResultCode DPowerPointFile::Copy(VFile* clipboard) {
    if (!clipboard)
        return kErrBadArgument;
    const PptSelection selection = m_selection;
    OSTX_TRY(CheckSelection(&selection));
    bool editable = false;
    OSTX_TRY(CheckEditable(&selection, &editable, false));
    // Nothing to copy is not an error, and the clipboard file keeps what it held.
    if (!editable || selection.start.offset == selection.end.offset)
        return kResultOk;
    OSTX_TRY(BreakRun());
    std::unique_ptr<uint16_t[]> text;
    uint32_t length = 0;
    OSTX_TRY(ReadSelectedText(selection, &text, &length));
    const uint32_t lo = std::min(selection.start.offset, selection.end.offset);
    const uint32_t hi = std::max(selection.start.offset, selection.end.offset);
    if (hi > length)
        return kResultOk;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(hi - lo) * 2]);
    if (!bytes)
        return kErrPptNoMemory;
    // The clipboard holds bare UTF-16 units, low byte first, without a terminator; Paste reads the
    // same form. A selection of 3..5 writes 4 bytes.
    for (uint32_t i = lo; i < hi; ++i)
        put_le16(text[i], bytes.get() + 2 * (i - lo));
    return clipboard->Write((hi - lo) * 2, bytes.get());
}

ResultCode DPowerPointFile::Cut(VFile* clipboard) {
    if (!clipboard)
        return kErrBadArgument;
    const PptSelection selection = m_selection;
    OSTX_TRY(CheckSelection(&selection));
    bool editable = false;
    OSTX_TRY(CheckEditable(&selection, &editable, false));
    // Checked here as well as in Copy, which answers kResultOk when it has nothing to write. A
    // caret that got through would make the backward delete below widen to the text before it.
    if (!editable || selection.start.offset == selection.end.offset)
        return kResultOk;
    OSTX_TRY(BreakRun());
    // Copied before the delete, so a clipboard that cannot be written leaves the slide's text
    // untouched.
    OSTX_TRY(Copy(clipboard));
    OSTX_TRY(OpenChange(kPptChangeText));
    OSTX_TRY(SetText(nullptr, 0, kPptEditNewChange | kPptEditDeleteBackward));
    return BreakRun();
}

ResultCode DPowerPointFile::BlockIsTitle(const PptSelection& selection, bool* title) {
    *title = false;
    // These two places have no text block whose type could be asked for.
    if (selection.start.block == kPptNoteBlock || selection.start.block == kPptNoBlockLine)
        return kResultOk;
    powerpoint_file_edit::SlideRef held;
    OSTX_TRY(GetSlideAtIndex(selection.start.slide, &held.slide));
    uint32_t type = 0;
    OSTX_TRY(held.slide->GetTextBlockType(selection.start.block, &type));
    *title = powerpoint_file_edit::IsTitleType(type);
    return kResultOk;
}

ResultCode DPowerPointFile::Paste(VFile* clipboard) {
    if (!clipboard)
        return kErrBadArgument;
    const PptSelection selection = m_selection;
    OSTX_TRY(CheckSelection(&selection));
    bool editable = false;
    OSTX_TRY(CheckEditable(&selection, &editable, false));
    unsigned size = 0;
    OSTX_TRY(clipboard->GetFileSize(&size));
    // Counted in whole units; an odd last byte is dropped, so 7 bytes give 3 units.
    const uint32_t length = size / 2;
    if (!editable || length == 0)
        return kResultOk;
    OSTX_TRY(BreakRun());
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(length) * 2]);
    std::unique_ptr<uint16_t[]> text(new (std::nothrow) uint16_t[length]);
    if (!bytes || !text)
        return kErrPptNoMemory;
    // The file may still stand at its end after Copy wrote to it, so reading starts from the front
    // explicitly.
    OSTX_TRY(clipboard->Seek(0u));
    unsigned read = 0;
    OSTX_TRY(clipboard->Read(length * 2, bytes.get(), &read));
    if (read != length * 2)
        return kErrFileEnd;
    for (uint32_t i = 0; i < length; ++i)
        text[i] = get_ule16(bytes.get() + 2 * i);
    bool title = false;
    OSTX_TRY(BlockIsTitle(selection, &title));
    if (title)
        powerpoint_file_edit::ParagraphsToLineBreaks(text.get(), length);
    // The change is opened before SetText, so that the tracker already knows its type when the
    // slide's records are edited.
    OSTX_TRY(OpenChange(kPptChangeText));
    OSTX_TRY(SetText(text.get(), length, kPptEditNewChange));
    return BreakRun();
}

ResultCode DPowerPointFile::Replace(VString* replacement) {
    if (!replacement)
        return kErrBadArgument;
    // While m_replaceAll is set the run is broken neither here nor at the end, so successive
    // replacements are not split into separate changes.
    if (!m_replaceAll)
        OSTX_TRY(BreakRun());
    const PptSelection selection = m_selection;
    OSTX_TRY(CheckSelection(&selection));
    // Converting works on a local copy, which leaves the caller's string in its own encoding.
    VString wide;
    OSTX_TRY(wide.Copy(*replacement));
    OSTX_TRY(wide.Convert(VString::kEncodeUTF16LE));
    const uint32_t length = wide.GetNumBytes() / 2;
    // One unit more than the length, for the terminating zero. The zero is not counted in what
    // goes to SetText.
    std::unique_ptr<uint16_t[]> text(new (std::nothrow) uint16_t[size_t(length) + 1]);
    if (!text)
        return kErrPptNoMemory;
    const uint16_t* units = wide.GetWideStringPointer();
    for (uint32_t i = 0; i < length; ++i)
        text[i] = units ? units[i] : 0;
    text[length] = 0;
    bool title = false;
    OSTX_TRY(BlockIsTitle(selection, &title));
    if (title)
        powerpoint_file_edit::ParagraphsToLineBreaks(text.get(), length);
    OSTX_TRY(OpenChange(kPptChangeText));
    OSTX_TRY(SetText(text.get(), length, kPptEditNewChange | kPptEditReported));
    if (!m_replaceAll)
        OSTX_TRY(BreakRun());
    return kResultOk;
}

ResultCode DPowerPointFile::ReplaceAll(IFindEngine* engine, VString* find, VString* replacement,
                                       uint16_t* count) {
    if (!engine || !find || !replacement || !count)
        return kErrBadArgument;
    OSTX_TRY(BreakRun());
    *count = 0;
    for (;;) {
        bool noneLeft = false;
        // The engine must leave the match selected, because Replace works on m_selection.
        OSTX_TRY(engine->FindNextMatch(find, &noneLeft, true));
        // The count cannot go past its width; an engine that never runs dry stops there too.
        if (noneLeft || *count == 0xFFFF)
            return BreakRun();
        OSTX_TRY(Replace(replacement));
        // Counted only after the replacement succeeded, so after an error *count tells how many
        // were done.
        ++*count;
    }
}

// ---------------------------------------------------------------------------------------------
// Indent levels.

ResultCode DPowerPointFile::ChangeIndent(uint32_t action, int32_t delta) {
    uint32_t answer = 0;
    const ResultCode asked = GetOptionalDataActions(action, &answer);
    // A refusal returns the code of the question: kResultOk when the level is merely at its limit,
    // an error when the slide could not be read.
    if (!(answer & action))
        return asked;
    OSTX_TRY(BreakRun());
    const PptSelection selection = m_selection;
    OSTX_TRY(CheckSelection(&selection));
    OSTX_TRY(OpenChange(kPptChangeIndent));
    powerpoint_file_edit::SlideRef held;
    OSTX_TRY(GetSlideAtIndex(selection.start.slide, &held.slide));
    bool untracked = false;
    OSTX_TRY(held.slide->PrepareSlideContainerForEdit(&untracked));
    OSTX_TRY(held.slide->AdjustIndent(&selection, delta, untracked));
    uint16_t* raw = nullptr;
    uint32_t length = 0;
    OSTX_TRY(held.slide->GetTextBlockText(selection.start.block, &raw, &length));
    std::unique_ptr<uint16_t[]> text(raw);
    // The changed paragraphs start after the paragraph mark before the selection.
    uint32_t from = std::min(selection.start.offset, selection.end.offset);
    // Keeps the walk back below inside the text that was read.
    if (from > length)
        from = length;
    // With "ab", a paragraph mark and "cdef", a selection at 5 walks back to 3, the first unit
    // after the mark. Without an earlier mark it ends at 0.
    while (from > 0 && text[from - 1] != kPptParagraphEnd)
        --from;
    OSTX_TRY(BreakRun());
    // The old and new ranges are the same and the growth is 0, since indenting changes no text.
    const uint32_t info[6] = {from, length, from, length, 0, 0};
    return BroadcastDataChangeMessage(selection, info);
}

ResultCode DPowerPointFile::Promote() {
    return ChangeIndent(kPptActionPromote, +1);
}

ResultCode DPowerPointFile::Demote() {
    return ChangeIndent(kPptActionDemote, -1);
}

// ---------------------------------------------------------------------------------------------
// Slides.

ResultCode DPowerPointFile::SelectDefault(uint16_t slide, bool fromUser) {
    PptSelection selection;
    InvalidateSelection(&selection);
    selection.start.slide = slide;
    // Only a starting value: anything but the note block makes GetLegalDefaultSelection look for
    // the first usable text block.
    selection.start.block = 0;
    OSTX_TRY(GetLegalDefaultSelection(&selection));
    return SetSelectionInternal(&selection, fromUser);
}

ResultCode DPowerPointFile::InsertSlide() {
    OSTX_TRY(BreakRun());
    const PptSelection selection = m_selection;
    OSTX_TRY(OpenChange(kPptChangeSlideInsert));
    const uint32_t count = m_slides.GetCount();
    // The new slide goes behind the selected one: with slide 2 of 5 selected it gets index 3.
    // Without a usable selection it goes to the end.
    const uint32_t index = selection.end.slide < count ? selection.end.slide + 1u : count;
    OSTX_TRY(CreateSlideContainer(index));
    // Selecting as the user normally also ends the run and so closes this insertion.
    // InsertSlideAtIndex passes false and closes it with BreakRun instead.
    OSTX_TRY(SelectDefault(static_cast<uint16_t>(index), true));
    return BroadcastDataRedrawMessage();
}

ResultCode DPowerPointFile::InsertSlideAtIndex(int32_t index) {
    // An index equal to the count is allowed and appends.
    if (index < 0 || uint32_t(index) > m_slides.GetCount())
        return kErrPptSlideIndexRange;
    OSTX_TRY(BreakRun());
    OSTX_TRY(OpenChange(kPptChangeSlideInsert));
    OSTX_TRY(CreateSlideContainer(uint32_t(index)));
    OSTX_TRY(SelectDefault(static_cast<uint16_t>(index), false));
    OSTX_TRY(BreakRun());
    return BroadcastDataRedrawMessage();
}

ResultCode DPowerPointFile::DuplicateSlide() {
    OSTX_TRY(BreakRun());
    const PptSelection selection = m_selection;
    if (selection.end.slide >= m_slides.GetCount())
        return kErrPptSelectionRange;
    OSTX_TRY(OpenChange(kPptChangeSlideInsert));
    OSTX_TRY(DuplicateSlideContainer(selection.end.slide));
    // The copy stands right behind its source, so it is the copy's shapes and pictures that are
    // checked, before it is selected and shown.
    OSTX_TRY(EnsureValidShapeAndPicData(selection.end.slide + 1u));
    OSTX_TRY(SelectDefault(static_cast<uint16_t>(selection.end.slide + 1u), true));
    return BroadcastDataRedrawMessage();
}

ResultCode DPowerPointFile::DeleteSlide() {
    uint32_t answer = 0;
    const ResultCode asked = GetOptionalDataActions(kPptActionDeleteSlide, &answer);
    if (!(answer & kPptActionDeleteSlide))
        return asked;
    OSTX_TRY(BreakRun());
    PptSelection selection = m_selection;
    OSTX_TRY(CheckSelection(&selection));
    if (selection.start.slide >= m_slides.GetCount())
        return kErrPptSelectionRange;
    OSTX_TRY(OpenChange(kPptChangeSlideDelete));
    const uint16_t index = selection.start.slide;
    // Read while the slide still exists; the notes lookup, the delete message and the cache all
    // need the id after its record is gone.
    uint32_t slideId = 0;
    {
        // The inner scope gives back the slide before its record is destroyed and it is dropped
        // from the cache.
        powerpoint_file_edit::SlideRef held;
        OSTX_TRY(GetSlideAtIndex(index, &held.slide));
        OSTX_TRY(held.slide->GetSlideID(&slideId));
        OSTX_TRY(held.slide->DeleteTextBlocks());
    }
    // The list entry is trusted only if it names the same slide as the slide itself does;
    // otherwise the key would lead to destroying some other record.
    const uint32_t key =
        m_slides.GetData()[index].atom.slideId == slideId ? m_slides.GetData()[index].key : 0;
    if (key == 0)
        return kErrPptBadSlideIndex;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, key, nullptr, nullptr, &length));
    // The record is tracked while it is still in the stream, since DestroyRecord takes it away.
    if (m_change)
        OSTX_TRY(m_change->TrackRecord(key, length, false));
    OSTX_TRY(DestroyRecord(key));
    uint32_t notesKey = 0;
    // Looked up only now, so that the key is not one from before the slide's record was removed. A
    // key of 0 means the slide has no notes entry.
    OSTX_TRY(GetNotePersistAtom(slideId, &notesKey, nullptr));
    if (notesKey != 0) {
        OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, notesKey, nullptr, nullptr, &length));
        if (m_change)
            OSTX_TRY(m_change->TrackRecord(notesKey, length, false));
        OSTX_TRY(DestroyRecord(notesKey));
    }
    OSTX_TRY(BroadcastSlideDeleteMessage(slideId));
    OSTX_TRY(RemoveSlideFromCache(slideId));
    OSTX_TRY(ReloadSlideList());
    if (notesKey != 0)
        OSTX_TRY(ReloadNotesList());
    // The selection stays at the same index, which now holds the following slide. Deleting index 4
    // of 5 leaves a count of 4, so the target steps back to 3. This needs the list reloaded above.
    uint16_t target = index;
    if (target >= m_slides.GetCount() && target > 0)
        --target;
    OSTX_TRY(SelectDefault(target, false));
    OSTX_TRY(BroadcastDataRedrawMessage());
    return BreakRun();
}

ResultCode DPowerPointFile::SetSlideOrder(const uint32_t* order) {
    if (!order)
        return kErrBadArgument;
    const uint32_t count = m_slides.GetCount();
    // `order` holds slide ids, not indexes, and must have one for each slide, since its length is
    // not passed.
    std::vector<uint32_t> current(count), wanted(order, order + count);
    for (uint32_t i = 0; i < count; ++i)
        current[i] = m_slides.GetData()[i].atom.slideId;
    // Only a rearrangement of the slides there are: anything else would lose or double one.
    std::vector<uint32_t> a(current), b(wanted);
    // Sorted copies are equal only if both hold the same ids equally often: for 7, 9, 12 the order
    // 12, 7, 9 passes and 7, 7, 9 is refused.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        return kErrBadArgument;
    OSTX_TRY(BreakRun());
    OSTX_TRY(OpenChange(kPptChangeSlideOrder));
    if (m_change)
        OSTX_TRY(m_change->TrackSlideOrder(current.data(), wanted.data(), count));
    OSTX_TRY(MoveSlides(wanted.data(), count));
    // The selection keeps its position in the deck, not its slide: if another slide moves to that
    // index, that one is selected.
    const uint16_t slide = m_selection.start.slide < count ? m_selection.start.slide : 0;
    OSTX_TRY(SelectDefault(slide, false));
    OSTX_TRY(BreakRun());
    return BroadcastDataRedrawMessage();
}

// ---------------------------------------------------------------------------------------------
// Words.

ResultCode DPowerPointFile::GetVisibleWordBounds(uint16_t slide, uint16_t block, uint32_t offset,
                                                 bool trailingSpaces, uint32_t* start,
                                                 uint32_t* end) {
    if (!start || !end)
        return kErrBadArgument;
    *start = *end = offset;
    powerpoint_file_edit::SlideRef held;
    if (GetSlideAtIndex(slide, &held.slide) != kResultOk)
        return kErrPptNoMemory;
    if (block == kPptNoBlockLine)
        return kResultOk;
    uint16_t* raw = nullptr;
    uint32_t length = 0;
    if (block == kPptNoteBlock) {
        bool supported = false, has = false;
        OSTX_TRY(held.slide->GetNoteEditSupport(&supported));
        OSTX_TRY(held.slide->HasNote(&has));
        // These early returns leave both bounds at `offset`, an empty word, which callers must
        // expect along with kResultOk.
        if (!supported || !has)
            return kResultOk;
        OSTX_TRY(held.slide->GetNote(&raw, &length));
    } else {
        OSTX_TRY(held.slide->GetTextBlockText(block, &raw, &length));
    }
    std::unique_ptr<uint16_t[]> text(raw);
    if (length == 0)
        return kResultOk;
    // An offset past the end is taken as the end of the text, so the search cannot start outside
    // the array.
    FindVisibleWordBounds(text.get(), length, std::min(offset, length), trailingSpaces, start, end);
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
