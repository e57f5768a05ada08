// The action manager's selection, text queries, pointer input, caret, typing, clipboard,
// outline and undo commands over the outline (mode 1) and notes (mode 2) views.
#include <cstdlib>
#include <new>
#include <utility>

#include "core/vfile.h"
#include "core/vstring.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/app-state.h"

namespace Brommel_Ostrane_Stagewell {

namespace action_manager_editing {

// Carries out selection, pointer and editing commands by translating between the flat character
// offsets callers use and the slide, block and offset positions the model keeps. The model's
// flatteners do that mapping, and the selection's block decides whether the outline or the notes
// view is meant. Edits check the selection and the editing state, finish any open press through
// EnsureProperMouseEventSequence, then let the model act on its own current selection. With
// editing off, typing, paste and undo return kResultOk and change nothing. Unexpected model or
// view errors in these commands pass through HandleError.
constexpr uint16_t kCarriageReturn = 13;
constexpr uint16_t kVerticalTab = 11;
/// Text block types whose return is a line break: the title and the centre title.
constexpr uint32_t kTitleBlockType = 0;
constexpr uint32_t kCenterTitleBlockType = 6;
/// Kinds of the model's SetText.
constexpr uint32_t kSetTextType = 0;
// The two delete kinds are sent with null text and length 0; the kind alone tells the model which
// way to delete.
constexpr uint32_t kSetTextDeleteForward = 1;
constexpr uint32_t kSetTextDeleteBackward = 2;

// Any mode other than notes gets the outline flattener, so callers check the mode first. The
// result is null without a model, without a flattener, or when the flattener is not a
// character-block one; callers must test it. It is not released here.
DCharacterBlockFlattener* FlattenerOf(IDataProvider* model, uint32_t mode) {
    if (!model)
        return nullptr;
    DPowerPointFlattener* flattener =
        mode == kSgwViewNotes ? model->GetNotesViewFlattener() : model->GetOutlineViewFlattener();
    return dynamic_cast<DCharacterBlockFlattener*>(flattener);
}

struct SlideRef {
    ISlide* slide = nullptr;
    ~SlideRef() {
        if (slide)
            slide->Release();
    }
};

struct TextRef {
    uint16_t* text = nullptr;
    // The text is freed with delete[], so only arrays from new[] may be put here; null is
    // harmless.
    ~TextRef() { delete[] text; }
};

/// A block's text and length, or none for the empty line the outline shows.
ResultCode ReadBlockText(IDataProvider* model, uint16_t slide, uint16_t block, TextRef* text,
                         uint32_t* length) {
    *length = 0;
    // This line has no text in the model. Text stays null and length 0, which makes GetPlainText
    // answer with a lone carriage return.
    if (block == kPptNoBlockLine)
        return kResultOk;
    uint32_t id = 0;
    OSTX_TRY(model->GetSlideID(slide, &id, true));
    SlideRef ref;
    OSTX_TRY(model->GetSlide(id, &ref.slide));
    if (!ref.slide)
        return kErrPptActionNoDocument;
    if (block == kPptNoteBlock) {
        // A slide without notes shows an empty note; the binary model refuses to read it.
        bool has = false;
        OSTX_TRY(ref.slide->HasNote(&has));
        return has ? ref.slide->GetNote(&text->text, length) : kResultOk;
    }
    return ref.slide->GetTextBlockText(block, &text->text, length);
}

} // namespace action_manager_editing

// Maps an edit type to the bit GetOptionalDataActions uses for it. Types 0 and 1 share one bit, so
// they are possible or impossible together. An unknown type gives 0, which IsEditTypePossible
// answers with false without asking the model.
uint32_t PptEditTypeActionBit(uint32_t type) {
    switch (type) {
    case 0:
    case 1:
        return 0x04000000u;
    case 2:
        return 0x80000000u;
    case 3:
        return 0x40000000u;
    case 4:
        return 0x20000000u;
    case 5:
        return 0x10000000u;
    case 6:
        return 0x08000000u;
    default:
        return 0;
    }
}

bool DActionManager::IsEditingAllowed() {
    // A missing platform or application state counts as editing being off, so a manager without
    // Init refuses edits quietly.
    DAppState* state = m_platform ? m_platform->GetAppState() : nullptr;
    return state && state->IsEditing();
}

ResultCode DActionManager::GetValidSelection(PptSelection* selection) {
    // Invalidated first, so a caller that goes on after an error does not see a stale position.
    // The two errors differ: kErrPptActionNoDocument means no model, kErrPptActionNoSelection a
    // model whose selection is not valid.
    InvalidateSelection(selection);
    if (!m_model)
        return kErrPptActionNoDocument;
    const ResultCode rc = m_model->GetSelection(selection);
    if (rc != kResultOk)
        return rc;
    return IsValidSelection(*selection) ? kResultOk : kErrPptActionNoSelection;
}

DEngineView* DActionManager::ViewOfSelection(const PptSelection& selection, sgw_view_mode* mode) {
    const sgw_view_mode which =
        selection.start.block == kPptNoteBlock ? kSgwViewNotes : kSgwViewOutline;
    // The mode is reported even when that view does not exist, so the returned pointer needs its
    // own test for null.
    if (mode)
        *mode = which;
    return m_views[which];
}

// ---------------------------------------------------------------------------------------------
// Selection and text queries

ResultCode DActionManager::SetSelection(uint32_t mode, uint32_t start, uint32_t end) {
    if (!m_model)
        return kErrNotInitialised;
    if (mode != kSgwViewOutline && mode != kSgwViewNotes)
        return kErrBadArgument;
    DCharacterBlockFlattener* flattener = action_manager_editing::FlattenerOf(m_model, mode);
    if (!flattener)
        return kErrNotInitialised;
    // A selection made backwards is the same selection.
    if (end < start)
        std::swap(start, end);
    // The start alone decides the slide and block of the selection; the end is only checked
    // against it. In notes mode the mapped block is replaced by kPptNoteBlock, which is how the
    // rest of the class recognises a notes selection.
    uint16_t slide = 0;
    uint16_t block = 0;
    OSTX_TRY(flattener->MapCharOffsetToSlideId(start, &slide, &block, nullptr));
    if (mode == kSgwViewNotes)
        block = kPptNoteBlock;
    uint32_t blockStart = 0;
    uint32_t blockEnd = 0;
    OSTX_TRY(flattener->MapSlideIdToCharOffset(slide, block, &blockStart, &blockEnd));
    uint16_t endSlide = 0;
    uint16_t endBlock = 0;
    const ResultCode endRc = flattener->MapCharOffsetToSlideId(end, &endSlide, &endBlock, nullptr);
    if (mode == kSgwViewNotes && endRc == kResultOk)
        endBlock = kPptNoteBlock;
    // A failed mapping of `end` is not an error yet: the position just after the last character
    // belongs to no block, and the branch below accepts it when it equals the total.
    const bool sameBlock = endRc == kResultOk && endSlide == slide && endBlock == block;
    if (!sameBlock) {
        // Only the end of the start's block may reach over: it is where the next block (of
        // this slide or the next) begins, or the end of the whole text.
        if (end != blockEnd)
            return kErrBadArgument;
        if (endRc == kResultOk) {
            uint32_t nextStart = 0;
            OSTX_TRY(flattener->MapSlideIdToCharOffset(endSlide, endBlock, &nextStart, nullptr));
            if (nextStart != end || (endSlide != slide && endSlide != slide + 1))
                return kErrBadArgument;
        } else {
            uint32_t total = 0;
            OSTX_TRY(flattener->GetEndCharOffset(&total));
            if (end != total)
                return kErrBadArgument;
        }
    }
    // The block's flattened range holds its separating mark: an end on it, or on the next
    // block's start, is the end of the block's text.
    const uint32_t textEnd = blockEnd > blockStart ? blockEnd - 1 : blockStart;
    PptSelection selection{};
    selection.start = {slide, block, start - blockStart};
    // Take a block at 10 to 16, the last place being its mark, so textEnd is 15. Selecting 12 to
    // 16 passes the checks above when the next block starts at 16; the end is cut to 15 and the
    // stored offsets are 2 and 5. Selecting 15 to 16 covers only the mark and becomes an insertion
    // point at offset 5.
    const uint32_t clamped = end < textEnd ? end : textEnd;
    selection.end = {slide, block, (clamped > start ? clamped : start) - blockStart};
    return m_model->SetSelection(&selection);
}

ResultCode DActionManager::GetSelection(sgw_view_mode* mode, int32_t* slide, uint32_t* start,
                                        uint32_t* end) {
    if (!m_model)
        return kErrNotInitialised;
    PptSelection selection{};
    InvalidateSelection(&selection);
    ResultCode rc = m_model->GetSelection(&selection);
    uint16_t count = 0;
    if (rc == kResultOk)
        rc = m_model->GetSlideCount(&count, true);
    // The mode is written before the selection is checked, so a caller can receive it together
    // with kErrPptActionNoSelection.
    const bool notes = selection.start.block == kPptNoteBlock;
    if (mode)
        *mode = notes ? kSgwViewNotes : kSgwViewOutline;
    // A selection is also refused when its slide lies beyond the present slide count or when it
    // spans two slides.
    if (rc != kResultOk || !IsValidSelection(selection) || selection.start.slide >= count ||
        selection.end.slide != selection.start.slide)
        return kErrPptActionNoSelection;
    if (slide)
        *slide = selection.start.slide;
    if (!start && !end)
        return kResultOk;
    DCharacterBlockFlattener* flattener =
        action_manager_editing::FlattenerOf(m_model, notes ? kSgwViewNotes : kSgwViewOutline);
    // The reverse of SetSelection: each offset within a block is added to the flat start of that
    // block. A block that starts at 40 with offsets 3 and 8 gives 43 and 48. The outputs are
    // written even when a mapping fails, so they count only with kResultOk.
    uint32_t startBase = 0;
    uint32_t endBase = 0;
    rc = flattener ? flattener->MapSlideIdToCharOffset(selection.start.slide, selection.start.block,
                                                       &startBase, nullptr)
                   : kErrNotInitialised;
    if (rc == kResultOk)
        rc = flattener->MapSlideIdToCharOffset(selection.end.slide, selection.end.block, &endBase,
                                               nullptr);
    if (start)
        *start = startBase + selection.start.offset;
    if (end)
        *end = endBase + selection.end.offset;
    return rc;
}

ResultCode DActionManager::GetSelectableRange(uint32_t mode, uint32_t offset, uint32_t* start,
                                              uint32_t* end) {
    if (!m_model)
        return kErrNotInitialised;
    if (mode == kSgwViewSlide)
        return kErrPptActionNoDocument;
    uint32_t first = 0;
    uint32_t last = 0;
    // The outline offers the single block around `offset`, the notes view the whole note of the
    // slide. A mode that is none of the three known ones gives the range 0 to 0.
    if (mode == kSgwViewOutline || mode == kSgwViewNotes) {
        DCharacterBlockFlattener* flattener = action_manager_editing::FlattenerOf(m_model, mode);
        if (!flattener)
            return kErrNotInitialised;
        uint16_t slide = 0;
        uint16_t block = 0;
        OSTX_TRY(flattener->MapCharOffsetToSlideId(offset, &slide, &block, nullptr));
        if (mode == kSgwViewOutline)
            OSTX_TRY(flattener->MapSlideIdToCharOffset(slide, block, &first, &last));
        else
            OSTX_TRY(flattener->MapSlideIdToCharOffset(slide, &first, &last));
        // Leaves the closing mark out of the range. A block at 10 to 16 gives 10 to 15, and an
        // empty one at 10 to 11 gives 10 to 10.
        if (last > first)
            --last;
    }
    if (start)
        *start = first;
    if (end)
        *end = last;
    return kResultOk;
}

ResultCode DActionManager::GetPlainText(uint32_t mode, uint32_t offset, uint16_t* buffer,
                                        uint32_t length, uint32_t* copied) {
    if (!buffer)
        return kErrBadArgument;
    if (!m_model)
        return kErrNotInitialised;
    if (mode != kSgwViewOutline && mode != kSgwViewNotes)
        return kErrBadArgument;
    DCharacterBlockFlattener* flattener = action_manager_editing::FlattenerOf(m_model, mode);
    if (!flattener)
        return kErrNotInitialised;
    uint16_t slide = 0;
    uint16_t block = 0;
    OSTX_TRY(flattener->MapCharOffsetToSlideId(offset, &slide, &block, nullptr));
    if (mode == kSgwViewNotes)
        block = kPptNoteBlock;
    uint32_t blockStart = 0;
    uint32_t blockEnd = 0;
    OSTX_TRY(flattener->MapSlideIdToCharOffset(slide, block, &blockStart, &blockEnd));
    action_manager_editing::TextRef text;
    uint32_t textLength = 0;
    OSTX_TRY(action_manager_editing::ReadBlockText(m_model, slide, block, &text, &textLength));
    // One call stays within one block, so a caller reads on by adding `copied` to `offset`. For a
    // block at 10 to 16 with 5 characters, offset 12 gives 3 characters, and offset 15 falls on
    // the mark and gives one carriage return. The next call, at 16, starts the following block.
    const uint32_t into = offset - blockStart;
    uint32_t count = 0;
    if (text.text && into < textLength) {
        count = textLength - into;
        // The model's text may be longer than the block's share of the flat text. Cutting at
        // blockEnd keeps the next offset from jumping over the start of the next block.
        if (count > blockEnd - offset)
            count = blockEnd - offset;
        if (count > length)
            count = length;
        for (uint32_t i = 0; i < count; ++i)
            buffer[i] = text.text[into + i];
    } else if (length != 0) {
        // No text here (an empty block, or the block's separating mark): its end of
        // paragraph.
        buffer[0] = action_manager_editing::kCarriageReturn;
        count = 1;
    }
    if (copied)
        *copied = count;
    return kResultOk;
}

ResultCode DActionManager::GetViewCharacterCount(uint32_t mode, uint32_t* count) {
    if (!m_model || !count)
        return kErrPptActionNoDocument;
    if (mode == kSgwViewOutline)
        return m_model->GetOutlineCharacterCount(count);
    if (mode == kSgwViewNotes)
        return m_model->GetNoteCharacterCount(count);
    if (mode == kSgwViewSlide)
        return kErrPptActionNoDocument;
    // A mode that is none of the three leaves `count` unwritten and still succeeds, so callers
    // that pass unchecked modes should set it beforehand.
    return kResultOk;
}

ResultCode DActionManager::GetSlideCharacterRange(uint32_t mode, int32_t slide, uint32_t* start,
                                                  uint32_t* end) {
    if (mode == kSgwViewSlide)
        return kErrPptActionNoDocument;
    // The bound is tested before the cast, so the model receives only values below
    // kPptViewModeCount.
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    if (!m_model)
        return kErrNotInitialised;
    return m_model->GetSlideCharacterRange(sgw_view_mode(mode), slide, start, end);
}

ResultCode DActionManager::GetViewCharacterRange(uint32_t mode, uint32_t* first, uint32_t* last) {
    if (mode == kSgwViewSlide)
        return kErrPptActionNoDocument;
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    // Both ends are zeroed first, so a view that has not been created answers with an empty range
    // and kResultOk.
    if (first)
        *first = 0;
    if (last)
        *last = 0;
    if (!m_views[mode])
        return kResultOk;
    return m_views[mode]->GetViewCharacterRange(first, last);
}

ResultCode DActionManager::GetCharOffsetRegion(uint32_t mode, uint32_t start, uint32_t end,
                                               DRect** rects, uint32_t* count) {
    if (!rects || !count)
        return kErrBadArgument;
    if (!m_model)
        return kErrNotInitialised;
    if (mode == kSgwViewSlide)
        return kErrPptActionNoDocument;
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    if (!m_views[mode])
        return kErrPptActionNoDocument;
    uint32_t characters = 0;
    OSTX_TRY(GetViewCharacterCount(mode, &characters));
    // Both positions must lie on a character: with 100 characters, 99 is the last one accepted.
    // ScrollToCharacterRange also accepts 100, the place after the last character.
    if (start >= characters || end >= characters)
        return kErrPptActionNoDocument;
    unsigned n = 0;
    OSTX_TRY(m_views[mode]->GetCharOffsetSelectionRegion({start, end}, rects, &n));
    *count = n;
    return kResultOk;
}

ResultCode DActionManager::ScrollToCharacterRange(uint32_t start, uint32_t end, uint32_t mode,
                                                  DRect** rects, uint32_t* count) {
    if (mode == kSgwViewSlide)
        return kErrPptActionNoDocument;
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    if (!m_views[mode] || !m_model)
        return kErrPptActionNoDocument;
    uint32_t characters = 0;
    OSTX_TRY(GetViewCharacterCount(mode, &characters));
    if (start > characters || end > characters)
        return kErrPptViewBadMode;
    unsigned n = 0;
    OSTX_TRY(m_views[mode]->ScrollToCharOffsetSelection({start, end}, rects, &n));
    if (count)
        *count = n;
    return kResultOk;
}

ResultCode DActionManager::ScrollToSelection(uint32_t mode, DRect** rects, uint32_t* count) {
    if (mode == kSgwViewSlide)
        return kErrPptActionNoDocument;
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    if (!m_views[mode])
        return kErrPptActionNoDocument;
    unsigned n = 0;
    OSTX_TRY(m_views[mode]->ScrollToSelection(rects, &n));
    if (count)
        *count = n;
    return kResultOk;
}

ResultCode DActionManager::GetSelectionRegion(DRect** rects, uint32_t* count) {
    if (!rects || !count)
        return kErrBadArgument;
    if (!m_model)
        return kErrNotInitialised;
    PptSelection selection{};
    const ResultCode rc = GetValidSelection(&selection);
    // Reasons other than a missing document are folded into kErrPptActionNoSelection, so callers
    // have just two cases to tell apart at this step.
    if (rc != kResultOk)
        return rc == kErrPptActionNoDocument ? rc : kErrPptActionNoSelection;
    DEngineView* view = ViewOfSelection(selection, nullptr);
    if (!view)
        return kErrPptActionNoDocument;
    // A range gets its rectangles from the view. An insertion point has no area, so the caret's
    // own rectangle stands in for it.
    if (!IsSelectionInsertionPoint(selection)) {
        unsigned n = 0;
        OSTX_TRY(view->GetSelectionRegion(rects, &n));
        *count = n;
        return kResultOk;
    }
    // The cursor is brought to the selection's start before its place is read; otherwise
    // GetLocation could report where it stood earlier.
    OSTX_TRY(view->UpdateAfterCursorChange(selection.start));
    IActiveCursor* cursor = view->GetCursor();
    if (!cursor || !cursor->IsVisible()) {
        *rects = nullptr;
        *count = 0;
        return kResultOk;
    }
    // Allocated with malloc, so whoever receives the rectangle must give it back with free, not
    // delete.
    auto* one = static_cast<DRect*>(std::malloc(sizeof(DRect)));
    if (!one)
        return kErrNoMemory;
    cursor->GetLocation(one);
    *rects = one;
    *count = 1;
    return kResultOk;
}

ResultCode DActionManager::GetCursor(IActiveCursor** cursor, sgw_view_mode* mode) {
    if (!m_model)
        return kErrPptActionNoSelection;
    PptSelection selection{};
    InvalidateSelection(&selection);
    // Only a failed read stops this call. The selection is not tested for validity, unlike in
    // GetSelectionRegion, so a cursor can be returned while nothing valid is selected.
    OSTX_TRY(m_model->GetSelection(&selection));
    sgw_view_mode which = kSgwViewOutline;
    DEngineView* view = ViewOfSelection(selection, &which);
    if (!view)
        return kErrPptActionNoDocument;
    if (mode)
        *mode = which;
    if (cursor)
        *cursor = view->GetCursor();
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Pointer input and caret

ResultCode DActionManager::EnsureProperMouseEventSequence() {
    if (!m_pointerDown)
        return kResultOk;
    // Cleared before the release is sent, so a release that fails is not sent again by the next
    // command. The release uses the last point recorded by MouseDown or MouseMove, and nothing is
    // sent when the active view is gone.
    m_pointerDown = false;
    DEngineView* view = m_activeView < kPptViewModeCount ? m_views[m_activeView] : nullptr;
    if (!view)
        return kResultOk;
    bool handled = false;
    return view->MouseUp(kPptMouseButton, 1, 0, m_lastPoint, &handled);
}

ResultCode DActionManager::MouseDown(uint32_t mode, uint32_t kind, uint32_t taps, uint32_t extra,
                                     const DPoint& point, bool* handled) {
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    DEngineView* view = m_views[mode];
    if (!view)
        return kErrPptActionNoDocument;
    // A press that arrives while another is still down first ends the earlier one in the view that
    // received it, before m_activeView changes.
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc != kResultOk)
        return HandleError(rc);
    const uint32_t before = m_activeView;
    // The bound keeps `before` from indexing m_views when it names no view, as after
    // DestroyMemberClasses. A second press in the same view is no switch and leaves the caret
    // alone.
    const bool otherWasActive = before < kPptViewModeCount && before != mode;
    if (otherWasActive && m_views[before]) {
        if (IActiveCursor* caret = m_views[before]->GetCursor())
            caret->Disable();
    }
    // The order of a switch matters: the old view's caret is disabled before the press, and the
    // new one is enabled only after the press succeeded and the view became active, so two carets
    // are not on together.
    rc = view->MouseDown(kind, taps, extra, point, handled);
    if (rc != kResultOk)
        return HandleError(rc);
    // Recorded only after the view took the press without error. MouseMove and MouseUp then accept
    // this mode alone, and EnsureProperMouseEventSequence knows where to send a missing release.
    m_activeView = mode;
    m_lastPoint = point;
    m_pointerDown = true;
    if (otherWasActive) {
        if (IActiveCursor* caret = view->GetCursor())
            caret->Enable(0);
    }
    return kResultOk;
}

ResultCode DActionManager::MouseMove(uint32_t mode, uint32_t kind, uint32_t taps, uint32_t extra,
                                     const DPoint& point, bool* handled) {
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    DEngineView* view = m_views[mode];
    if (!view)
        return kErrPptActionNoDocument;
    if (mode != m_activeView)
        return kErrPptActionNoSelection;
    // A move without a press is ignored with kResultOk and leaves `handled` unwritten. Because
    // this test follows the mode test, a move in an inactive view is an error even with nothing
    // pressed.
    if (!m_pointerDown)
        return kResultOk;
    const ResultCode rc = view->MouseMove(kind, taps, extra, point, handled);
    if (rc != kResultOk)
        return HandleError(rc);
    m_lastPoint = point;
    return kResultOk;
}

ResultCode DActionManager::MouseUp(uint32_t mode, uint32_t kind, uint32_t taps, uint32_t extra,
                                   const DPoint& point, bool* handled) {
    if (mode >= kPptViewModeCount)
        return kErrPptActionNoDocument;
    DEngineView* view = m_views[mode];
    if (!view)
        return kErrPptActionNoDocument;
    if (mode != m_activeView)
        return kErrPptActionNoSelection;
    // The press may already have been ended by a command that called
    // EnsureProperMouseEventSequence; the real release then arrives late and is ignored, so the
    // view does not see two.
    if (!m_pointerDown)
        return kResultOk;
    const ResultCode rc = view->MouseUp(kind, taps, extra, point, handled);
    if (rc != kResultOk)
        return HandleError(rc);
    m_pointerDown = false;
    m_lastPoint = point;
    return kResultOk;
}

ResultCode DActionManager::MoveInsertionPoint(uint32_t direction, uint32_t flags) {
    PptSelection selection{};
    // A missing selection is reported even when editing is off; only with a valid selection does
    // the switched-off state end the call quietly.
    OSTX_TRY(GetValidSelection(&selection));
    if (!IsEditingAllowed())
        return kResultOk;
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc != kResultOk)
        return HandleError(rc);
    DEngineView* view = ViewOfSelection(selection, nullptr);
    if (!view)
        return kErrPptActionNoDocument;
    rc = view->MoveInsertionPoint(direction, flags);
    return rc == kResultOk ? rc : HandleError(rc);
}

// ---------------------------------------------------------------------------------------------
// Text entry

ResultCode DActionManager::RunTextEdit(const uint16_t* text, uint32_t length, uint32_t kind,
                                       bool* accepted) {
    // Common path of all typing and deleting. `accepted` starts false and becomes true only when
    // the model says the selection can be edited and SetText succeeds.
    if (accepted)
        *accepted = false;
    PptSelection selection{};
    OSTX_TRY(GetValidSelection(&selection));
    if (!IsEditingAllowed())
        return kResultOk;
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc != kResultOk)
        return HandleError(rc);
    bool editable = false;
    rc = m_model->CheckCanEditInSelection(&editable, false);
    if (rc == kResultOk) {
        if (accepted)
            *accepted = editable;
        if (!editable)
            return kResultOk;
        // No position is passed: the model applies the text or deletion to its current selection.
        // That is why an open press is finished beforehand, as its release can still move the
        // selection.
        rc = m_model->SetText(text, length, kind);
    }
    // A refused edit is an ordinary answer and is returned as it is, with `accepted` false. Other
    // failures go to HandleError.
    if (rc == kResultOk || rc == kErrPptEditRefused) {
        if (rc != kResultOk && accepted)
            *accepted = false;
        return rc;
    }
    if (accepted)
        *accepted = false;
    return HandleError(rc);
}

ResultCode DActionManager::EnterText(VString* text, bool* accepted) {
    if (accepted)
        *accepted = false;
    if (!m_model)
        return kErrPptActionNoDocument;
    if (!text)
        return kErrPptActionNoDocument;
    // Works on a copy, so the caller's string keeps its encoding. The length passed on counts
    // UTF-16 units, which is bytes halved: 6 bytes are 3 units, and a character outside the basic
    // plane takes two of them.
    VString wide;
    OSTX_TRY(wide.Copy(*text));
    if (wide.GetEncoding() != VString::kEncodeUTF16LE)
        OSTX_TRY(wide.Convert(VString::kEncodeUTF16LE));
    return RunTextEdit(wide.GetWideStringPointer(), wide.GetNumBytes() / 2,
                       action_manager_editing::kSetTextType, accepted);
}

ResultCode DActionManager::EnterReturn() {
    if (!m_model)
        return kErrPptActionNoDocument;
    PptSelection selection{};
    OSTX_TRY(GetValidSelection(&selection));
    uint16_t mark = action_manager_editing::kCarriageReturn;
    // The title test is skipped where it cannot apply: in notes, on the empty outline line, and
    // with editing off, when RunTextEdit inserts nothing anyway.
    if (IsEditingAllowed() && selection.start.block != kPptNoteBlock &&
        selection.start.block != kPptNoBlockLine) {
        // A return in a title breaks the line: titles hold one paragraph.
        uint32_t id = 0;
        action_manager_editing::SlideRef ref;
        // The starting value matches neither title type. If any lookup below fails, the mark stays
        // a carriage return and the typing goes on, since not knowing the type is no reason to
        // refuse it.
        uint32_t type = 0xFFFFFFFFu;
        if (m_model->GetSlideID(selection.start.slide, &id, true) == kResultOk &&
            m_model->GetSlide(id, &ref.slide) == kResultOk && ref.slide &&
            ref.slide->GetTextBlockType(selection.start.block, &type) == kResultOk &&
            (type == action_manager_editing::kTitleBlockType ||
             type == action_manager_editing::kCenterTitleBlockType))
            mark = action_manager_editing::kVerticalTab;
    }
    return RunTextEdit(&mark, 1, action_manager_editing::kSetTextType, nullptr);
}

ResultCode DActionManager::EnterSoftReturn() {
    if (!m_model)
        return kErrPptActionNoDocument;
    // Sends the line break in every kind of block, where EnterReturn does so only in titles.
    const uint16_t mark = action_manager_editing::kVerticalTab;
    return RunTextEdit(&mark, 1, action_manager_editing::kSetTextType, nullptr);
}

ResultCode DActionManager::EnterBackspace() {
    if (!m_model)
        return kErrPptActionNoDocument;
    return RunTextEdit(nullptr, 0, action_manager_editing::kSetTextDeleteBackward, nullptr);
}

ResultCode DActionManager::EnterForwardDelete() {
    if (!m_model)
        return kErrPptActionNoDocument;
    return RunTextEdit(nullptr, 0, action_manager_editing::kSetTextDeleteForward, nullptr);
}

ResultCode DActionManager::EnterTab(bool shifted) {
    // With editing off the key does nothing and reports no error, even without a document or a
    // selection.
    if (!IsEditingAllowed())
        return kResultOk;
    return shifted ? DemoteItem() : PromoteItem();
}

// ---------------------------------------------------------------------------------------------
// Outline, clipboard, undo

ResultCode DActionManager::PromoteItem() {
    if (!m_model)
        return kErrPptActionNoDocument;
    PptSelection selection{};
    // The selection is read only to make sure that a valid one exists; the model promotes whatever
    // it has selected.
    OSTX_TRY(GetValidSelection(&selection));
    bool possible = false;
    // Type 5 is the promotion bit 0x10000000. Whether promotion may run rests on the model's
    // answer to it, as IsEditingAllowed is not asked here; an impossible promotion ends with
    // kResultOk and no change.
    OSTX_TRY(IsEditTypePossible(5, &possible));
    if (!possible)
        return kResultOk;
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc == kResultOk)
        rc = m_model->Promote();
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::DemoteItem() {
    if (!m_model)
        return kErrPptActionNoDocument;
    PptSelection selection{};
    OSTX_TRY(GetValidSelection(&selection));
    bool possible = false;
    // Type 6, bit 0x08000000, is the counterpart for demotion, with the same quiet return when the
    // model does not offer it.
    OSTX_TRY(IsEditTypePossible(6, &possible));
    if (!possible)
        return kResultOk;
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc == kResultOk)
        rc = m_model->Demote();
    return rc == kResultOk ? rc : HandleError(rc);
}

namespace action_manager_editing {

/// Empties an open clipboard file; a closed one is left to the model.
ResultCode EmptyClipboard(VFile* clipboard) {
    bool open = false;
    OSTX_TRY(clipboard->IsOpen(&open));
    if (!open)
        return kResultOk;
    // Cutting the file to nothing does not by itself place the next write, so the position is set
    // to the start as well.
    OSTX_TRY(clipboard->SetFileSize(0));
    return clipboard->Seek(0u);
}

// A selection can be copied only when it is a non-empty range within one block of one slide. An
// insertion point, with equal offsets, does not qualify.
bool SelectionCopyable(const PptSelection& s) {
    return s.start.slide == s.end.slide && s.start.block == s.end.block &&
           s.start.offset != s.end.offset;
}

} // namespace action_manager_editing

ResultCode DActionManager::Copy(VFile* clipboard) {
    if (!clipboard || !m_model)
        return kErrPptActionNoDocument;
    // Emptied before the selection is looked at, so a copy with nothing selected leaves an empty
    // clipboard and not the earlier content. Copying does not ask IsEditingAllowed, since it
    // changes nothing in the document.
    OSTX_TRY(action_manager_editing::EmptyClipboard(clipboard));
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc != kResultOk)
        return HandleError(rc);
    PptSelection selection{};
    OSTX_TRY(GetValidSelection(&selection));
    if (!action_manager_editing::SelectionCopyable(selection))
        return kResultOk;
    rc = m_model->Copy(clipboard);
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::Cut(VFile* clipboard) {
    if (!clipboard || !m_model)
        return kErrPptActionNoDocument;
    OSTX_TRY(action_manager_editing::EmptyClipboard(clipboard));
    if (!IsEditingAllowed())
        return kResultOk;
    // The press is finished before the selection is read, so the test below sees the selection as
    // the release left it.
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc != kResultOk)
        return HandleError(rc);
    PptSelection selection{};
    OSTX_TRY(GetValidSelection(&selection));
    if (!action_manager_editing::SelectionCopyable(selection))
        return kResultOk;
    rc = m_model->Cut(clipboard);
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::Paste(VFile* clipboard) {
    if (!clipboard || !m_model)
        return kErrPptActionNoDocument;
    if (!IsEditingAllowed())
        return kResultOk;
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc != kResultOk)
        return HandleError(rc);
    PptSelection selection{};
    OSTX_TRY(GetValidSelection(&selection));
    bool editable = false;
    rc = m_model->CheckCanEditInSelection(&editable, false);
    // A selection that cannot be edited ends with kResultOk and nothing pasted. There is no output
    // to tell the caller so, unlike `accepted` in EnterText.
    if (rc == kResultOk && editable)
        rc = m_model->Paste(clipboard);
    if (rc == kResultOk || rc == kErrPptEditRefused)
        return rc;
    return HandleError(rc);
}

ResultCode DActionManager::Undo() {
    if (!m_model)
        return kErrPptActionNoDocument;
    if (!IsEditingAllowed())
        return kResultOk;
    // The open press is ended first so that its release reaches the view before the model steps
    // back; if that release fails, the undo is not attempted.
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc == kResultOk)
        rc = m_model->Undo();
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::Redo() {
    if (!m_model)
        return kErrPptActionNoDocument;
    if (!IsEditingAllowed())
        return kResultOk;
    ResultCode rc = EnsureProperMouseEventSequence();
    if (rc == kResultOk)
        rc = m_model->Redo();
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::IsEditTypePossible(uint32_t type, bool* possible) {
    if (!possible || !m_model)
        return kErrPptActionNoDocument;
    *possible = false;
    const uint32_t bit = PptEditTypeActionBit(type);
    if (bit == 0)
        return kResultOk;
    uint32_t answer = 0;
    // The model is asked about one bit and only that bit of the answer counts. For type 5 an
    // answer of 0x10000000 gives true, while 0 or other bits alone give false. When the model
    // fails, `possible` stays false.
    OSTX_TRY(m_model->GetOptionalDataActions(bit, &answer));
    *possible = (answer & bit) != 0;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
