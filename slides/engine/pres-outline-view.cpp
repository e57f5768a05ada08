/*
 * Shows all slides' text as one scrolling column, using a flattener that maps between slides and
 * character offsets in a single run of text. Draw lays the whole run out in a window with the
 * wanted slide at the top, and the scroll, caret and selection methods then work on that window.
 * After a data change the flattener is brought up to date first, then the cached lines are
 * dropped, then the window is updated, because each step relies on the one before. Many methods
 * succeed quietly while there is no window.
 */
#include "slides/engine/pres-outline-view.h"

#include "slides/binary/flatteners.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/saved-state.h"
#include "slides/binary/slide-interface.h"
#include "slides/binary/view-messages.h"
#include "slides/engine/app-state.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/render-canvas.h"

namespace Brommel_Ostrane_Stagewell {

namespace pres_outline_view {

// This value in a block field stands for a slide's notes, which have no place in the outline's
// text. Selections there are ignored, while data changes there are refused with an error.
constexpr uint16_t kNotesBlock = 0x8000;
/// Text blocks the outline does not highlight.
constexpr uint32_t kUnhighlightedBlockType = 4;
/// Navigation flags of a move by slide.
constexpr uint32_t kMoveByWord = 1;
constexpr uint32_t kMoveBySlide = 2;

} // namespace pres_outline_view

DPresOutlineView::DPresOutlineView() : DPresTextView(kPresOutlineView) {}

// UpdateAfterSelectionChange asks this first, so a selection starting in the notes never reaches
// the base class from here.
bool DPresOutlineView::Concerns(uint16_t block) const {
    return block != pres_outline_view::kNotesBlock;
}

// The scroll methods call this before looking at the direction, so a foreign id is an error even
// when the scroll itself would be ignored. Without a window, only kNoScrollbar passes.
ResultCode DPresOutlineView::CheckScrollbar(uint32_t scrollbar) const {
    if (scrollbar == kNoScrollbar || (m_window && m_window->IsScrollbarIDInWindow(scrollbar)))
        return kResultOk;
    return kErrBadArgument;
}

// A selection that can't be read or isn't valid falls through to the slide at the top of the
// window. Failures also answer 0, so callers can't tell them from the first slide.
unsigned DPresOutlineView::GetCurrentSlideIndex() {
    if (!m_model || !m_flattener)
        return 0;
    DAppState* state = m_helpers ? m_helpers->appState : nullptr;
    if (state && state->GetAppEditMode() != kAppEditModeView) {
        PptSelection selection{};
        if (m_model->GetSelection(&selection) == kResultOk && IsValidSelection(selection))
            return selection.start.slide;
    }
    uint32_t top = 0, last = 0;
    if (!m_window || m_window->GetCharacterRange(&top, &last) != kResultOk || top == kViewUnknown)
        return 0;
    uint16_t slide = 0;
    if (m_flattener->MapCharOffsetToSlideId(top, &slide, nullptr, nullptr) != kResultOk)
        return 0;
    return slide;
}

// The window's range is the whole text, 0 to end, and not just the wanted slide, so scrolling can
// reach the others. The slide only decides the offset that layout starts from.
ResultCode DPresOutlineView::Draw(unsigned slide) {
    OSTX_TRY(MakeWindow(true));
    if (!m_window)
        return kResultOk;
    uint32_t end = 0;
    OSTX_TRY(m_flattener->GetEndCharOffset(&end));
    OSTX_TRY(m_window->SetCharacterRange(0, end, m_location.width));
    uint32_t first = 0, last = 0;
    // With no text there is no offset to look up; first stays 0 and the empty window is still
    // placed.
    if (end > 0)
        OSTX_TRY(m_flattener->MapSlideIdToCharOffset(slide, &first, &last));
    m_window->SetHideToolbarButtonLocation(m_hideToolbar);
    const DViewBlock::BlockLocation at{
        m_location.x,          m_location.y, m_location.width,     m_location.height, 0,
        int32_t(kViewUnknown), first,        int32_t(kViewUnknown)};
    return m_window->SetLocation(at, DPoint{0, 0});
}

// The window jumps before the selection is set, so a failed lookup or jump leaves the model's
// selection as it was.
ResultCode DPresOutlineView::GoToSlide(uint16_t slide) {
    if (!m_window || !m_flattener)
        return kErrSlideViewBadArgument;
    uint32_t first = 0, last = 0;
    OSTX_TRY(m_flattener->MapSlideIdToCharOffset(slide, &first, &last));
    OSTX_TRY(m_window->JumpToCharacterOffset(first, 0));
    uint16_t at = 0, block = 0;
    // Mapping the offset back finds which block the slide's text begins with, since that need not
    // be block 0.
    OSTX_TRY(m_flattener->MapCharOffsetToSlideId(first, &at, &block, nullptr));
    // The caret goes to character 0 of a block, so a line-end mark left from earlier must not
    // carry over to it.
    m_tap.caretAtLineEnd = 0;
    const PptSelection caret{{slide, block, 0}, {slide, block, 0}};
    return m_model->SetSelection(&caret);
}

ResultCode DPresOutlineView::PixelScroll(uint32_t direction, int32_t pixels, uint32_t scrollbar,
                                         int32_t* scrolled) {
    OSTX_TRY(CheckScrollbar(scrollbar));
    // Cleared before the early return, so an ignored direction or a missing window reports no
    // movement.
    if (scrolled)
        *scrolled = 0;
    if (direction > 1 || !m_window)
        return kResultOk;
    bool moved = false;
    return m_window->Scroll(direction, pixels, &moved, scrolled);
}

ResultCode DPresOutlineView::LineScroll(uint32_t direction, uint32_t scrollbar) {
    OSTX_TRY(CheckScrollbar(scrollbar));
    if (direction > 1 || !m_window)
        return kResultOk;
    bool moved = false;
    int32_t pixels = 0;
    return m_window->Scroll(direction, GetRenderCanvas()->GetMetrics().lineHeight, &moved, &pixels);
}

ResultCode DPresOutlineView::PageScroll(uint32_t direction, uint32_t scrollbar) {
    OSTX_TRY(CheckScrollbar(scrollbar));
    if (direction > 1 || !m_window)
        return kResultOk;
    bool moved = false;
    return m_window->PageScroll(direction, &moved);
}

ResultCode DPresOutlineView::JumpScroll(uint32_t position, uint32_t scrollbar) {
    OSTX_TRY(CheckScrollbar(scrollbar));
    return m_window ? m_window->JumpScroll(position) : kResultOk;
}

ResultCode DPresOutlineView::MoveInsertionPoint(uint32_t direction, uint32_t flags) {
    using pres_outline_view::kMoveBySlide;
    using pres_outline_view::kMoveByWord;
    // Flags of 2 move by slide, but 3 also has the word bit and goes to the window.
    const bool bySlide = (flags & kMoveBySlide) && !(flags & kMoveByWord);
    if (bySlide && direction == 0) {
        const unsigned current = GetCurrentSlideIndex();
        // On the first slide this goes to slide 0 again, which scrolls back to its start and puts
        // the caret there.
        return GoToSlide(uint16_t(current == 0 ? 0 : current - 1));
    }
    if (bySlide && direction == 1) {
        uint16_t count = 0;
        OSTX_TRY(m_model->GetSlideCount(&count, true));
        const unsigned current = GetCurrentSlideIndex();
        // On the last slide nothing moves: with 5 slides and current at 4, 5 < 5 fails. A count of
        // 0 ends the same way.
        return current + 1 < count ? GoToSlide(uint16_t(current + 1)) : kResultOk;
    }
    if (!m_window)
        return kErrSlideViewBadArgument;
    bool moved = false;
    return m_window->MoveInsertionPoint(direction, flags, &moved);
}

ResultCode DPresOutlineView::ShowSelection(const ShowSelectionParams& params) {
    return m_window ? m_window->ShowSelection(params) : kResultOk;
}

ResultCode DPresOutlineView::ShowCharOffsetSelection(PptCharOffsetSelection range,
                                                     const ShowSelectionParams& params) {
    return m_window ? m_window->ShowCharOffsetSelection(range, params) : kResultOk;
}

ResultCode DPresOutlineView::RedrawDocumentAfterDataChange() {
    m_tap.Reset();
    // Rebuilt even without a window, so that a later Draw lays out the new text.
    OSTX_TRY(m_flattener->Initialize(m_model));
    ClearRenderEngineFullLineCache();
    if (!m_window)
        return kResultOk;
    uint32_t end = 0;
    OSTX_TRY(m_flattener->GetEndCharOffset(&end));
    return m_window->RedrawDocumentAfterDataChange(0, end);
}

// The message belongs to the caller: its block may be replaced during the update but is put back
// before returning.
ResultCode DPresOutlineView::UpdateAfterDataChange(DPowerPointDataChangeMessage* message) {
    m_tap.Reset();
    if (!message || uint16_t(message->block) == pres_outline_view::kNotesBlock)
        return kErrSlideViewBadArgument;
    const uint32_t block = message->block;
    if (message->second) {
        // The slide's whole entry is redrawn: its first block stands for the change.
        uint32_t first = 0, last = 0;
        // Both lookups use the flattener as it stood before this change, and both can fail only
        // while the message is still untouched.
        OSTX_TRY(m_flattener->MapSlideIdToCharOffset(message->slide, &first, &last));
        uint16_t slide = 0, firstBlock = 0;
        OSTX_TRY(m_flattener->MapCharOffsetToSlideId(first, &slide, &firstBlock, nullptr));
        message->block = firstBlock;
    }
    FlattenedDataChange change{};
    const ResultCode rc =
        UpdateFlattenerAndCreateFlattenedDataChange(m_model, m_flattener, message, &change);
    // Restored before the result is tested, so a failed update hands the message back unchanged
    // too.
    message->block = block;
    OSTX_TRY(rc);
    ClearRenderEngineFullLineCache();
    if (!m_window)
        return kResultOk;
    return m_window->UpdateAfterDataChange(change, message->first);
}

ResultCode DPresOutlineView::UpdateAfterSelectionChange(DSelectionChangeMessage* message) {
    if (!message)
        return kErrSlideViewBadArgument;
    if (!Concerns(message->startBlock))
        return kResultOk;
    uint32_t id = 0;
    // The block type is only a reason to skip. If the slide or its type can't be read, the
    // selection is passed on to the base class.
    if (m_model->GetSlideID(message->startSlide, &id, false) == kResultOk) {
        ISlide* slide = nullptr;
        if (m_model->GetSlide(id, &slide) == kResultOk && slide) {
            uint32_t type = 0;
            const ResultCode rc = slide->GetTextBlockType(message->startBlock, &type);
            // Released before the result is examined, so both outcomes give up the reference.
            slide->Release();
            if (rc == kResultOk && type == pres_outline_view::kUnhighlightedBlockType)
                return kResultOk;
        }
    }
    return DPresTextView::UpdateAfterSelectionChange(message);
}

ResultCode DPresOutlineView::SuspendView(DPresViewState* state) {
    if (!state)
        return kErrMissingObject;
    PptSelection selection{};
    OSTX_TRY(m_model->GetSelection(&selection));
    state->SetSelection(selection);
    // Without a window the saved scroll position is left as it was, while selection and resolution
    // are still stored.
    if (m_window) {
        uint32_t top = 0;
        int32_t hidden = 0;
        OSTX_TRY(m_window->GetJumpCharacterOffset(&top, &hidden));
        state->outline.charOffset = top;
        state->outline.lineOffset = hidden;
    }
    uint32_t dpi = 0;
    OSTX_TRY(m_manager->GetDpi(&dpi));
    state->outline.viewValue = dpi;
    return kResultOk;
}

// The resolution is restored before the jump, because the saved offset into the line only fits the
// resolution it was taken at. A stored value of 0 leaves the current one alone. Without a window,
// selection and resolution still come back but the scroll position does not.
ResultCode DPresOutlineView::UnsuspendView(DPresViewState* state) {
    if (!state)
        return kErrMissingObject;
    PptSelection selection{};
    OSTX_TRY(state->GetSelection(&selection));
    OSTX_TRY(m_model->SetSelection(&selection));
    if (state->outline.viewValue)
        OSTX_TRY(m_manager->SetDpi(state->outline.viewValue));
    if (!m_window)
        return kResultOk;
    // The resolution may have changed the measures the layout works with.
    OSTX_TRY(ConfigureDisplayOptions());
    // Cached lines were measured under the earlier display options, so they must go before the
    // jump.
    ClearRenderEngineFullLineCache();
    return m_window->JumpToCharacterOffset(state->outline.charOffset, state->outline.lineOffset);
}

} // namespace Brommel_Ostrane_Stagewell
