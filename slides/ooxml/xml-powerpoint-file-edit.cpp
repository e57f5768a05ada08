// Editing operations of the package model: the selection and the messages that tell the views
// of it, typing and deleting, the clipboard files, replacement and indent changes, and what can
// be done now. Each edit opens a change in the change log (or continues the open one) so that
// undo takes a run back as one step.

#include <algorithm>
#include <memory>
#include <new>

#include "core/byte-order.h"
#include "core/messages.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/resource-manager.h"
#include "slides/binary/selection.h"
#include "slides/binary/slide-interface.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_file_edit {

constexpr uint16_t kCarriageReturn = 13;
constexpr uint16_t kVerticalTab = 11;
/// SetText flags: the edit came from a replacement; the edit removes the selection backwards
/// and opens its own undo step (cut).
constexpr uint32_t kEditReplace = 0x20;
constexpr uint32_t kEditCut = kXmlEditNewUndoStep | kXmlEditBackwardDelete;
// Levels run from 0 to 8, so there are nine of them.
constexpr uint32_t kHighestIndentLevel = 8;

// Holds the reference that GetXmlSlide hands out and releases it when the scope ends, including
// the early returns through OSTX_TRY. Copying is deleted because two holders would release the
// same reference twice.
struct HeldXmlSlide {
    DXmlPowerPointSlide* slide = nullptr;
    HeldXmlSlide() = default;
    HeldXmlSlide(const HeldXmlSlide&) = delete;
    HeldXmlSlide& operator=(const HeldXmlSlide&) = delete;
    ~HeldXmlSlide() {
        if (slide)
            slide->Release();
    }
};

bool IsTitleBlockType(uint32_t type) {
    return type == kPptTextTitle || type == kPptTextCenterTitle;
}

bool IsBodyBlockType(uint32_t type) {
    return type == kPptTextBody || type == kPptTextHalfBody || type == kPptTextQuarterBody;
}

// The two excluded values are markers that share the field with real block indexes. What passes
// here may be used as an index, once it is checked against the slide's block count.
bool IsTextBlock(uint16_t block) {
    return block != kPptNoteBlock && block != kPptNoBlockLine;
}

/// A title holds one paragraph: its paragraph breaks become line breaks.
void ParagraphsToLineBreaks(uint16_t* text, uint32_t length) {
    // One unit replaces one unit in place, so the length the caller goes on to hand to SetText
    // stays right.
    for (uint32_t i = 0; i < length; ++i)
        if (text[i] == kCarriageReturn)
            text[i] = kVerticalTab;
}

} // namespace xml_powerpoint_file_edit

// ---------------------------------------------------------------------------------------------
// Selection.

ResultCode DXmlPowerPointFile::GetSelection(PptSelection* selection) {
    if (!selection)
        return kErrBadArgument;
    *selection = m_selection;
    return kResultOk;
}

// Puts the smaller offset first: a selection dragged back from 9 to 4 comes out as 4 to 9. Whole
// ends are swapped, so slide and block travel with their offset. Unlike GetSelection this does not
// test the pointer, which must not be null.
void DXmlPowerPointFile::GetNormalizedSelection(PptSelection* selection) const {
    *selection = m_selection;
    if (selection->end.offset < selection->start.offset)
        std::swap(selection->start, selection->end);
}

void DXmlPowerPointFile::InvalidateModelSelection() {
    InvalidateSelection(&m_selection);
}

// Stores the selection without telling the views; SetSelection does that. Slides and the start
// block are checked here but offsets are not, which is the task of CheckSelectionText. With
// fromUser set, the undo run is dealt with before those checks, so it may be closed even if the
// selection is then refused.
ResultCode DXmlPowerPointFile::SetModelSelection(const PptSelection* selection, bool fromUser) {
    using xml_powerpoint_file_edit::HeldXmlSlide;
    using xml_powerpoint_file_edit::IsTextBlock;
    if (!selection)
        return kErrBadArgument;
    if (fromUser && m_change) {
        // A selection moved by the user normally closes the run, so typing elsewhere becomes a
        // separate undo step. During a replace-all a text change is opened in its place, keeping
        // the replacements in one run, and predictive text leaves the run alone.
        if (GetReplaceAllMode()) {
            if (IsValidSelection(m_selection))
                OSTX_TRY(SetupChange(DXmlGenericChange::kTextEdit));
        } else if (!GetPredictiveTextMode()) {
            OSTX_TRY(BreakChangesRun());
        }
    }
    if (IsValidSelection(*selection)) {
        uint16_t count = 0;
        OSTX_TRY(GetSlideCount(&count, false));
        const PptOffset& start = selection->start;
        if (start.slide >= count || selection->end.slide >= count)
            return kErrPptBlockNotEditable;
        // During recovery the start slide is loaded even for a note or a place without a block, so
        // a slide that cannot be loaded fails the call here.
        const bool recovering = m_state && m_state->GetState() == kPptStateRecovering;
        if (IsTextBlock(start.block) || recovering) {
            uint32_t id = 0;
            OSTX_TRY(GetSlideID(start.slide, &id, false));
            HeldXmlSlide held;
            OSTX_TRY(GetXmlSlide(id, &held.slide));
            if (IsTextBlock(start.block)) {
                uint32_t blocks = 0;
                OSTX_TRY(held.slide->GetTextBlockCount(&blocks));
                if (start.block >= blocks)
                    return kErrPptBlockNotEditable;
            }
        }
    }
    // Reached after every check has passed; a refusal above leaves the previous selection in
    // force.
    m_selection = *selection;
    return kResultOk;
}

// Tests that the offsets lie within the text. An offset equal to the length is allowed, since the
// caret may stand after the last character: with 5 units, 5 passes and 6 is refused. A selection
// that is invalid or has no block has no text to check and passes.
ResultCode DXmlPowerPointFile::CheckSelectionText(const PptSelection& selection) {
    using xml_powerpoint_file_edit::HeldXmlSlide;
    using xml_powerpoint_file_edit::IsTextBlock;
    const PptOffset& start = selection.start;
    if (!IsValidSelection(selection) || start.block == kPptNoBlockLine)
        return kResultOk;
    uint16_t count = 0;
    OSTX_TRY(GetSlideCount(&count, false));
    if (start.slide >= count || selection.end.slide >= count)
        return kErrPptBlockNotEditable;
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(start.slide, &id, false));
    HeldXmlSlide held;
    OSTX_TRY(GetXmlSlide(id, &held.slide));
    uint32_t length = 0;
    if (IsTextBlock(start.block)) {
        uint32_t blocks = 0;
        OSTX_TRY(held.slide->GetTextBlockCount(&blocks));
        if (start.block >= blocks)
            return kErrPptBlockNotEditable;
        // A null buffer asks for the length alone, so no text has to be fetched or freed.
        OSTX_TRY(held.slide->GetTextBlockText(start.block, nullptr, &length));
    } else {
        OSTX_TRY(held.slide->GetNote(nullptr, &length));
    }
    // The length belongs to the start block, so the end offset is measured against it only if both
    // ends are in that block.
    const bool endHere = selection.end.slide == start.slide && selection.end.block == start.block;
    if (start.offset > length || (endHere && selection.end.offset > length))
        return kErrPptBlockNotEditable;
    return kResultOk;
}

// "Not editable" is an answer in *editable and not an error code, so callers must look at both.
// Notes count as editable. The message appears only when the caller asks for it.
ResultCode DXmlPowerPointFile::CheckEditableSelection(const PptSelection* selection,
                                                      bool showMessage, bool* editable) {
    if (!selection || !editable)
        return kErrBadArgument;
    *editable = IsValidSelection(*selection) && selection->start.block != kPptNoBlockLine;
    if (*editable || !showMessage)
        return kResultOk;
    DResourceManager* resources = m_platform ? m_platform->GetResourceManager() : nullptr;
    if (!resources)
        return kErrPptxNoMemory;
    return resources->DisplayMessage(kPptMsgBlockNotEditable, nullptr);
}

ResultCode DXmlPowerPointFile::CheckCanEditInSelection(bool* editable, bool showMessages) {
    PptSelection selection;
    OSTX_TRY(GetSelection(&selection));
    return CheckEditableSelection(&selection, showMessages, editable);
}

// Takes the slide and block in selection->start and turns them into a caret at offset 0. A note
// place stays in the note; otherwise the caret goes to the first text block if it can take it.
ResultCode DXmlPowerPointFile::GetLegalDefaultSelection(PptSelection* selection) {
    using xml_powerpoint_file_edit::HeldXmlSlide;
    if (!selection)
        return kErrBadArgument;
    selection->end.slide = selection->start.slide;
    selection->start.offset = selection->end.offset = 0;
    if (selection->start.block == kPptNoteBlock) {
        selection->end.block = kPptNoteBlock;
        return kResultOk;
    }
    // Set before the slide is read, so a slide with no text blocks, or whose first block is shown
    // as other, already has its answer.
    selection->start.block = selection->end.block = kPptNoBlockLine;
    uint32_t id = 0;
    HeldXmlSlide held;
    OSTX_TRY(GetSlideID(selection->start.slide, &id, false));
    OSTX_TRY(GetXmlSlide(id, &held.slide));
    uint32_t count = 0, flags = 0;
    OSTX_TRY(held.slide->GetTextBlockCount(&count));
    if (count == 0)
        return kResultOk;
    OSTX_TRY(held.slide->GetTextBlockFlags(0, &flags));
    if (!(flags & kPptBlockShownAsOther))
        selection->start.block = selection->end.block = 0;
    return kResultOk;
}

namespace xml_powerpoint_file_edit {

/// The highlight the views must redraw when the selection goes from `c` to `n`; `*changed`
/// false when nothing needs redrawing.
void SetUpSelectionChangeMessage(DSelectionChangeMessage* message, const PptSelection& c,
                                 const PptSelection& n, bool* changed) {
    *changed = false;
    // Only offsets are compared below, so two valid selections must lie in the same block.
    // SetSelection sees to that by passing through an invalid selection whenever the slide or
    // start block changes.
    const bool cValid = IsValidSelection(c);
    const bool cRange = cValid && c.start.offset != c.end.offset;
    // Slide and block come from the given place, and the offsets are sorted, so a selection made
    // backwards still gives an ascending range.
    auto set = [&](const PptSelection& place, uint32_t first, uint32_t last) {
        message->startSlide = message->endSlide = place.start.slide;
        message->startBlock = message->endBlock = place.start.block;
        message->startOffset = std::min(first, last);
        message->endOffset = std::max(first, last);
        *changed = true;
    };
    // From 2-5 to a caret, the old 2-5 is redrawn. From 2-5 to 2-8 the start is shared and only
    // 5-8 is redrawn. From 2-5 to 4-9 the range covering both, 2-9, is sent. Going from one caret
    // to another changes no highlight; the cursor message covers that case.
    if (IsValidSelection(n)) {
        const bool nCaret = n.start.offset == n.end.offset;
        if (cRange) {
            if (nCaret)
                set(c, c.start.offset, c.end.offset);
            else if (n.start.offset == c.start.offset && n.end.offset == c.end.offset)
                return;
            else if (n.start.offset == c.start.offset)
                set(n, c.end.offset, n.end.offset);
            else
                set(n, std::min({c.start.offset, c.end.offset, n.start.offset, n.end.offset}),
                    std::max({c.start.offset, c.end.offset, n.start.offset, n.end.offset}));
        } else if (!nCaret) {
            set(n, n.start.offset, n.end.offset);
        }
    } else if (cRange) {
        set(c, c.start.offset, c.end.offset);
    }
}

} // namespace xml_powerpoint_file_edit

// Tells the views where the caret stands, provided the selection is a valid insertion point; a
// range or an invalid selection sends nothing. SetSelection calls it on both sides of a move, and
// `after` tells the views which side they are hearing about.
ResultCode DXmlPowerPointFile::ConditionallySendCursorChangeMessage(bool after) {
    if (!m_viewListeners || !IsValidSelection(m_selection) ||
        !IsSelectionInsertionPoint(m_selection))
        return kResultOk;
    auto* message = new (std::nothrow) DCursorChangeMessage();
    if (!message)
        return kErrPptxNoMemory;
    message->after = after ? 1 : 0;
    message->slide = m_selection.start.slide;
    message->block = m_selection.start.block;
    message->offset = m_selection.start.offset;
    const ResultCode rc = m_viewListeners->BroadcastMessage(kPptSelectionChannel, message);
    message->Release();
    return rc;
}

// Checks the place, reports the old caret, moves the selection in one or two steps, then reports
// the new caret. A failure in any step ends the sequence there, so the later messages are not
// sent.
ResultCode DXmlPowerPointFile::SetSelection(const PptSelection* selection) {
    if (!selection)
        return kErrBadArgument;
    // An offset past the block's text would only fail the next edit, which closes the
    // document: such a place is refused, and the selection stays as it was.
    OSTX_TRY(CheckSelectionText(*selection));
    // Has to run while m_selection is still the old one, because the message takes its place from
    // there.
    OSTX_TRY(ConditionallySendCursorChangeMessage(false));
    // Each step makes its own message: a view may keep the one it was sent.
    auto step = [this](const PptSelection& next) -> ResultCode {
        auto* message = new (std::nothrow) DSelectionChangeMessage();
        if (!message)
            return kErrPptxNoMemory;
        bool changed = false;
        // Works out the redraw range before SetModelSelection overwrites m_selection, which is the
        // old side of the comparison.
        xml_powerpoint_file_edit::SetUpSelectionChangeMessage(message, m_selection, next, &changed);
        ResultCode rc = SetModelSelection(&next, true);
        // The model is already updated at this point, so a view that asks for the selection while
        // handling the message gets the new one.
        if (rc == kResultOk && changed && m_viewListeners)
            rc = m_viewListeners->BroadcastMessage(kPptSelectionChannel, message);
        message->Release();
        return rc;
    };
    // Moving to another slide or block goes by way of no selection: the first step redraws the old
    // highlight in its own block, and the second draws the new one. Without it, offsets of two
    // different blocks would be compared.
    if (IsValidSelection(m_selection) && (selection->start.slide != m_selection.start.slide ||
                                          selection->start.block != m_selection.start.block)) {
        PptSelection none;
        InvalidateSelection(&none);
        OSTX_TRY(step(none));
    }
    OSTX_TRY(step(*selection));
    return ConditionallySendCursorChangeMessage(true);
}

// ---------------------------------------------------------------------------------------------
// Messages to the views.

ResultCode DXmlPowerPointFile::BroadcastDataChangeMessage(const PptSelection& selection,
                                                          const DataChangeInfo& info,
                                                          uint32_t update) {
    if (!m_viewListeners || !m_changeMessage)
        return kResultOk;
    // This one message object is used for every data change, so all the fields are written each
    // time and nothing is carried over from the last broadcast. Views must take what they need
    // while handling it.
    DPowerPointDataChangeMessage* m = m_changeMessage;
    m->slide = selection.start.slide;
    m->block = selection.start.block;
    m->one = update;
    m->oldStart = info.oldStart;
    m->oldEnd = info.oldEnd;
    m->newStart = info.newStart;
    m->newEnd = info.newEnd;
    // The signed change is stored as unsigned: a loss of 3 units becomes 4294967293, and casting
    // back to int32_t gives -3 again.
    m->lengthChange = uint32_t(info.lengthChange);
    m->flags = 0;
    m->first = info.replace != 0;
    m->second = info.rebuild != 0;
    return m_viewListeners->BroadcastMessage(kPptDataChannel, m);
}

ResultCode DXmlPowerPointFile::BroadcastFullDataChangeMessage(const PptSelection& selection,
                                                              uint32_t update) {
    // No exact ranges are given; the rebuild flag tells the views to treat the whole block as
    // changed.
    DataChangeInfo whole;
    whole.rebuild = 1;
    return BroadcastDataChangeMessage(selection, whole, update);
}

ResultCode DXmlPowerPointFile::BroadcastDataRedrawMessage() {
    if (!m_viewListeners || !m_redrawMessage)
        return kResultOk;
    return m_viewListeners->BroadcastMessage(kPptDataChannel, m_redrawMessage);
}

ResultCode DXmlPowerPointFile::BroadcastSelectionClearMessage() {
    // Clearing goes through SetSelection, so the old highlight is redrawn and the undo run is
    // handled as for any other move of the selection.
    PptSelection none;
    InvalidateSelection(&none);
    return SetSelection(&none);
}

// ---------------------------------------------------------------------------------------------
// What can be done.

ResultCode DXmlPowerPointFile::GetOptionalDataActions(uint32_t action, uint32_t* answer) {
    using xml_powerpoint_file_edit::HeldXmlSlide;
    using xml_powerpoint_file_edit::IsBodyBlockType;
    using xml_powerpoint_file_edit::IsTextBlock;
    // Bits are added to *answer and never cleared, so the caller must set it to zero beforehand,
    // as ChangeIndent does. Actions that were not asked for are not examined.
    if (!answer)
        return kErrBadArgument;
    // An open change can be undone even if the log does not report a finished step yet. Redo is
    // withheld for as long as a change is open.
    const bool open = m_change && m_change->IsChangeOpen();
    if ((action & kPptActionUndo) && m_change && (m_change->CheckUndo() || open))
        *answer |= kPptActionUndo;
    if ((action & kPptActionRedo) && m_change && m_change->CheckRedo() && !open)
        *answer |= kPptActionRedo;
    if (action & kPptActionDeleteSlide) {
        // The last slide cannot be deleted, so at least two are needed. If the count cannot be
        // read, the action is simply not offered.
        uint16_t count = 0;
        if (GetSlideCount(&count, false) == kResultOk && count > 1)
            *answer |= kPptActionDeleteSlide;
    }
    const PptSelection& s = m_selection;
    if ((action & kPptActionCopy) && IsValidSelection(s) && s.start.offset != s.end.offset)
        *answer |= kPptActionCopy;
    // The rest loads a slide, so it is skipped unless an indent action was asked for and the
    // selection is in a text block.
    if (!(action & (kPptActionPromote | kPptActionDemote)) || !IsValidSelection(s) ||
        !IsTextBlock(s.start.block))
        return kResultOk;
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(s.start.slide, &id, false));
    HeldXmlSlide held;
    OSTX_TRY(GetXmlSlide(id, &held.slide));
    uint32_t type = kPptTextOther;
    // Only body text has levels to change; in titles and other blocks neither action is offered.
    OSTX_TRY(held.slide->GetTextBlockType(s.start.block, &type));
    if (!IsBodyBlockType(type))
        return kResultOk;
    uint32_t level = 0;
    // At level 0 only promoting is offered, at level 8 only demoting, and in between both.
    OSTX_TRY(held.slide->GetIndentLevel(s.start.block, s.start.offset, &level));
    if ((action & kPptActionPromote) && level < xml_powerpoint_file_edit::kHighestIndentLevel)
        *answer |= kPptActionPromote;
    if ((action & kPptActionDemote) && level > 0)
        *answer |= kPptActionDemote;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Typing.

namespace xml_powerpoint_file_edit {

/// Numbering of the following paragraphs may change with an edit that empties a numbered
/// paragraph, fills an empty one, splits one or brings in more than a character: the views
/// then lay the whole block out again.
void AdjustDataChangeForNumbers(const PptSelection& caret, DXmlPowerPointSlide* slide,
                                const uint16_t* text, uint32_t length, DataChangeInfo* info) {
    const uint16_t block = caret.start.block;
    if (!IsTextBlock(block) || !slide->IsAutoNumber(block, caret.start.offset))
        return;
    // The edit is already in the slide, so this is the paragraph's size afterwards, its break
    // included. Size 1 after a deletion is a paragraph just emptied, and size 2 after one typed
    // unit is a paragraph that was empty before.
    uint32_t size = 0;
    if (slide->GetParagraphSize(block, caret.start.offset, &size) != kResultOk)
        return;
    const bool numbering = (length == 0 && size == 1) ||
                           (length == 1 && (size <= 2 || (text && text[0] == kCarriageReturn))) ||
                           length >= 2;
    // Puts every field back to its default, so the exact ranges worked out by SetText are given up
    // along with its replace and rebuild marks.
    if (numbering)
        *info = DataChangeInfo{};
}

} // namespace xml_powerpoint_file_edit

// Replaces the selected text, or inserts at a caret; length 0 deletes. The slide makes the edit,
// then the model moves its caret behind the new text and the views are told. Typing, cut, paste
// and replace share this path and differ in their flags and in the change they open first.
ResultCode DXmlPowerPointFile::SetText(const uint16_t* text, uint32_t length, uint32_t flags) {
    using namespace xml_powerpoint_file_edit;
    if (length > 0 && !text)
        return kErrBadArgument;
    // With no open change to join, the edit is marked as the start of its own undo step.
    if (!m_change || !m_change->IsChangeOpen())
        flags |= kXmlEditNewUndoStep;
    PptSelection selection;
    GetNormalizedSelection(&selection);
    bool editable = false;
    OSTX_TRY(CheckEditableSelection(&selection, false, &editable));
    if (!editable) {
        // Within an open change the caller asked for an edit there: tell it so.
        return (flags & kXmlEditNewUndoStep) ? kResultOk : kErrPptBlockNotEditable;
    }
    const bool notes = selection.start.block == kPptNoteBlock;
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(selection.start.slide, &id, false));
    HeldXmlSlide held;
    OSTX_TRY(GetXmlSlide(id, &held.slide));
    // The note's length is taken before and after the edit, because a note that appears or
    // disappears needs more than an update of the changed range.
    uint32_t notesBefore = 0;
    if (notes)
        OSTX_TRY(held.slide->GetNote(nullptr, &notesBefore));
    int32_t delta = 0;
    bool titleChanged = false;
    // The slide widens a caret to the character a delete removes: the edited range is read
    // back from it.
    PptSelection edited = selection;
    // `edited` goes in as the selection and comes back as the range really touched, so it is kept
    // apart from `selection`. Backspace with the caret at 5 can come back as 4 to 5.
    OSTX_TRY(held.slide->SetTextBlockText(&edited, text, length, flags, &delta, &titleChanged));
    if (titleChanged)
        OSTX_TRY(UpdateCachedTitle(id, held.slide));
    DataChangeInfo info;
    info.oldStart = edited.start.offset;
    info.oldEnd = edited.end.offset;
    // Replacing 4-9 with 3 units gives an old range of 4 to 9 and a new end of 7, and the slide
    // reports a length change of -2. Start and end are equal because the caret comes to rest
    // behind the inserted text.
    info.newStart = info.newEnd = edited.start.offset + length;
    info.lengthChange = delta;
    info.replace = (flags & kEditReplace) ? 1 : 0;
    if (notes) {
        uint32_t notesAfter = 0;
        OSTX_TRY(held.slide->GetNote(nullptr, &notesAfter));
        // Typing the first character of a note takes its length from 0 to 1 and asks for a
        // rebuild; going from 1 to 2 does not.
        info.rebuild = delta != 0 && (notesBefore == 0 || notesAfter == 0) ? 1 : 0;
    }
    // The caret keeps the start's slide and block, with both ends on the same offset, so any
    // selected range is collapsed.
    PptSelection caret = selection;
    caret.end.slide = caret.start.slide;
    caret.end.block = caret.start.block;
    caret.start.offset = caret.end.offset = info.newStart;
    AdjustDataChangeForNumbers(caret, held.slide, text, length, &info);
    // The slide is given back before the selection moves and the views are called. The pointer
    // must be cleared as well, or the holder's destructor would release it a second time.
    held.slide->Release();
    held.slide = nullptr;
    // Passing false keeps the run open, so characters typed one after another gather in a single
    // undo step.
    OSTX_TRY(SetModelSelection(&caret, false));
    OSTX_TRY(BroadcastDataChangeMessage(caret, info, 1));
    // Every paragraph break is an undo step of its own.
    if (length == 1 && text[0] == kCarriageReturn)
        (void)BreakChangesRun();
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// The clipboard files: UTF-16 code units, little-endian, no byte-order mark, no terminator.

ResultCode DXmlPowerPointFile::Copy(VFile* clipboard) {
    using xml_powerpoint_file_edit::HeldXmlSlide;
    if (!clipboard)
        return kErrBadArgument;
    PptSelection selection;
    GetNormalizedSelection(&selection);
    bool editable = false;
    OSTX_TRY(CheckEditableSelection(&selection, false, &editable));
    // An empty selection leaves the clipboard file as it was and still counts as success.
    if (!editable || selection.start.offset == selection.end.offset)
        return kResultOk;
    OSTX_TRY(BreakChangesRun());
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(selection.start.slide, &id, false));
    HeldXmlSlide held;
    OSTX_TRY(GetXmlSlide(id, &held.slide));
    // The whole note or block is fetched, and the selected part is cut out of it below.
    uint16_t* raw = nullptr;
    uint32_t length = 0;
    if (selection.start.block == kPptNoteBlock)
        OSTX_TRY(held.slide->GetNote(&raw, &length));
    else
        OSTX_TRY(held.slide->GetTextBlockText(selection.start.block, &raw, &length));
    // Takes over the returned array, so every return from here on frees it.
    std::unique_ptr<uint16_t[]> text(raw);
    // A selection reaching past the text would read beyond the array, so nothing is copied then.
    if (length < selection.end.offset || !text)
        return kResultOk;
    const uint32_t count = selection.end.offset - selection.start.offset;
    // Two bytes for each unit; widening to size_t first keeps the doubling from overflowing 32
    // bits.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(count) * 2]);
    if (!bytes)
        return kErrPptxNoMemory;
    // Offsets count UTF-16 units: a selection from 3 to 5 writes units 3 and 4, four bytes in all.
    // Storing byte by byte keeps the file little-endian on any machine.
    for (uint32_t i = 0; i < count; ++i)
        put_le16(text[selection.start.offset + i], bytes.get() + 2 * i);
    return clipboard->Write(count * 2, bytes.get());
}

// Copies first and deletes afterwards, so a clipboard that cannot be written leaves the text in
// place. The runs closed before and after make the cut one undo step.
ResultCode DXmlPowerPointFile::Cut(VFile* clipboard) {
    if (!clipboard)
        return kErrBadArgument;
    OSTX_TRY(BreakChangesRun());
    bool editable = false;
    // The stored selection is used without putting its ends in order; comparing them for equality
    // does not depend on direction, and Copy and SetText each sort it themselves.
    OSTX_TRY(CheckEditableSelection(&m_selection, false, &editable));
    if (!editable || m_selection.start.offset == m_selection.end.offset)
        return kResultOk;
    OSTX_TRY(Copy(clipboard));
    (void)SetupChange(DXmlGenericChange::kTextEdit);
    OSTX_TRY(SetText(nullptr, 0, xml_powerpoint_file_edit::kEditCut));
    return BreakChangesRun();
}

namespace xml_powerpoint_file_edit {

// Paste and Replace ask this before they edit, so that paragraph breaks do not reach a title.
// Notes and places without a block answer false without loading a slide.
ResultCode SelectionIsTitle(DXmlPowerPointFile* file, const PptSelection& selection, bool* title) {
    *title = false;
    if (!IsTextBlock(selection.start.block))
        return kResultOk;
    uint32_t id = 0;
    OSTX_TRY(file->GetSlideID(selection.start.slide, &id, false));
    HeldXmlSlide held;
    OSTX_TRY(file->GetXmlSlide(id, &held.slide));
    uint32_t type = kPptTextOther;
    OSTX_TRY(held.slide->GetTextBlockType(selection.start.block, &type));
    *title = IsTitleBlockType(type);
    return kResultOk;
}

} // namespace xml_powerpoint_file_edit

// Reads and converts the whole clipboard before opening a change, so a read that fails leaves the
// document untouched. The paste becomes an undo step of its own.
ResultCode DXmlPowerPointFile::Paste(VFile* clipboard) {
    using namespace xml_powerpoint_file_edit;
    if (!clipboard)
        return kErrBadArgument;
    bool editable = false;
    OSTX_TRY(CheckEditableSelection(&m_selection, false, &editable));
    unsigned size = 0;
    OSTX_TRY(clipboard->GetFileSize(&size));
    // Whole units only: a file of 7 bytes gives 3 units, and the odd byte is left unread.
    const uint32_t length = size / 2;
    if (!editable || length == 0)
        return kResultOk;
    OSTX_TRY(BreakChangesRun());
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(length) * 2]);
    std::unique_ptr<uint16_t[]> text(new (std::nothrow) uint16_t[length]);
    if (!bytes || !text)
        return kErrPptxNoMemory;
    // The file position may be anywhere, for instance at the end after a copy, so reading starts
    // from the beginning.
    OSTX_TRY(clipboard->Seek(0u));
    unsigned read = 0;
    OSTX_TRY(clipboard->Read(length * 2, bytes.get(), &read));
    if (read != length * 2)
        return kErrFileEnd;
    for (uint32_t i = 0; i < length; ++i)
        text[i] = get_ule16(bytes.get() + 2 * i);
    bool title = false;
    OSTX_TRY(SelectionIsTitle(this, m_selection, &title));
    if (title)
        ParagraphsToLineBreaks(text.get(), length);
    // Comes right before the edit, so SetText finds an open change and joins it; that is why no
    // flags are needed there.
    OSTX_TRY(SetupChange(DXmlGenericChange::kTextEdit));
    OSTX_TRY(SetText(text.get(), length, 0));
    return BreakChangesRun();
}

// Replaces the selected text with the given string. Within a replace-all the runs are not closed
// here, so that ReplaceAll can gather all its replacements in one.
ResultCode DXmlPowerPointFile::Replace(VString* replacement) {
    using namespace xml_powerpoint_file_edit;
    if (!replacement)
        return kErrBadArgument;
    if (!GetReplaceAllMode())
        OSTX_TRY(BreakChangesRun());
    // The conversion alters the string it is called on, so it works on a copy. ReplaceAll hands
    // over the same replacement for every match and needs it unchanged.
    VString wide;
    OSTX_TRY(wide.Copy(*replacement));
    OSTX_TRY(wide.Convert(VString::kEncodeUTF16LE));
    const uint32_t length = wide.GetNumBytes() / 2;
    // The extra unit holds the terminator, which is not part of the length given to SetText. An
    // empty replacement has length 0 and deletes the match.
    std::unique_ptr<uint16_t[]> text(new (std::nothrow) uint16_t[size_t(length) + 1]);
    if (!text)
        return kErrPptxNoMemory;
    const uint16_t* units = wide.GetWideStringPointer();
    for (uint32_t i = 0; i < length; ++i)
        text[i] = units ? units[i] : 0;
    text[length] = 0;
    bool title = false;
    OSTX_TRY(SelectionIsTitle(this, m_selection, &title));
    if (title)
        ParagraphsToLineBreaks(text.get(), length);
    OSTX_TRY(SetupChange(DXmlGenericChange::kTextEdit));
    OSTX_TRY(SetText(text.get(), length, kEditReplace));
    if (!GetReplaceAllMode())
        OSTX_TRY(BreakChangesRun());
    return kResultOk;
}

// Finds and replaces until the engine has no more matches. *count goes up after each replacement
// that succeeded, so after an error it still tells how many were made.
ResultCode DXmlPowerPointFile::ReplaceAll(IFindEngine* engine, VString* find, VString* replace,
                                          uint16_t* count) {
    if (!engine || !find || !replace || !count)
        return kErrBadArgument;
    *count = 0;
    // Must come before the mode is switched on, so that earlier typing is not drawn into the same
    // undo step as the replacements.
    OSTX_TRY(BreakChangesRun());
    const bool wasReplaceAll = GetReplaceAllMode();
    OSTX_TRY(SetReplaceAllMode(true));
    ResultCode rc = kResultOk;
    for (;;) {
        bool noneLeft = false;
        rc = engine->FindNextMatch(find, &noneLeft, true);
        // The count cannot pass its width; an engine that never runs dry stops there too.
        if (rc != kResultOk || noneLeft || *count == 0xFFFF)
            break;
        // Replace edits whatever is selected, so this relies on the search having put the
        // selection on the match.
        rc = Replace(replace);
        if (rc != kResultOk)
            break;
        ++*count;
    }
    // Every way out of the loop passes here, so the earlier mode is restored before any error is
    // returned. An error from the loop takes precedence over one from the restoring.
    const ResultCode mode = SetReplaceAllMode(wasReplaceAll);
    OSTX_TRY(rc);
    OSTX_TRY(mode);
    // Every replacement is in one run: one undo takes them all back.
    return BreakChangesRun();
}

// ---------------------------------------------------------------------------------------------
// Indent levels.

namespace xml_powerpoint_file_edit {

// Shared by Promote and Demote. An action not offered for the current selection changes nothing
// and returns the result of the query, which is kResultOk unless the query itself failed.
ResultCode ChangeIndent(DXmlPowerPointFile* file, uint32_t action, int32_t delta) {
    uint32_t answer = 0;
    const ResultCode asked = file->GetOptionalDataActions(action, &answer);
    if (!(answer & action))
        return asked;
    // Closing the run on both sides of the adjustment keeps the indent change apart from typing,
    // as an undo step of its own.
    OSTX_TRY(file->BreakChangesRun());
    OSTX_TRY(file->SetupChange(DXmlGenericChange::kPromoteDemote));
    PptSelection selection;
    file->GetNormalizedSelection(&selection);
    uint32_t id = 0;
    OSTX_TRY(file->GetSlideID(selection.start.slide, &id, false));
    {
        // The inner scope gives the slide back before the run is closed and the views are told.
        HeldXmlSlide held;
        OSTX_TRY(file->GetXmlSlide(id, &held.slide));
        OSTX_TRY(held.slide->AdjustIndent(&selection, delta));
    }
    OSTX_TRY(file->BreakChangesRun());
    // No text offsets describe an indent change, so the views are told to rebuild the whole block.
    return file->BroadcastFullDataChangeMessage(selection, 1);
}

} // namespace xml_powerpoint_file_edit

// Promoting raises the level number, for example from 2 to 3, and does nothing at level 8.
ResultCode DXmlPowerPointFile::Promote() {
    return xml_powerpoint_file_edit::ChangeIndent(this, kPptActionPromote, +1);
}

// Demoting lowers the level number and does nothing at level 0.
ResultCode DXmlPowerPointFile::Demote() {
    return xml_powerpoint_file_edit::ChangeIndent(this, kPptActionDemote, -1);
}

} // namespace Brommel_Ostrane_Stagewell
