/*
 * Shows the notes of one slide at a time. The flattener turns a slide number and the notes block
 * into a character range, m_window displays that range, and m_slide remembers whose notes they
 * are. Scrolling first tries to move within the window and passes the outcome to TurnSlide, which
 * may draw a neighbouring slide. After an edit the flattener is renewed before the window, because
 * the window's offsets come from it. Where m_window is null, scrolling and showing a selection
 * succeed without doing anything.
 */
#include "slides/engine/pres-note-view.h"

#include "slides/binary/flatteners.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/saved-state.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/render-canvas.h"

namespace Brommel_Ostrane_Stagewell {

namespace pres_note_view {

constexpr uint16_t kNotesBlock = 0x8000;

} // namespace pres_note_view

DPresNoteView::DPresNoteView() : DPresTextView(kPresNoteView) {}

bool DPresNoteView::Concerns(uint16_t block) const {
    return block == pres_note_view::kNotesBlock;
}

ResultCode DPresNoteView::Init(IDataProvider* model, const DRect& location,
                               IPlatformExtender* platform, DCanvasManager* canvas,
                               DPowerPointSlideRenderingCache* cache,
                               FindResultListMgr* findResults, unsigned initialSlide) {
    OSTX_TRY(
        DPresTextView::Init(model, location, platform, canvas, cache, findResults, initialSlide));
    m_slide = initialSlide;
    return kResultOk;
}

ResultCode DPresNoteView::Draw(unsigned slide) {
    OSTX_TRY(MakeWindow(false));
    // With no window to fill, only the slide number is kept, and the call still succeeds.
    if (!m_window) {
        m_slide = slide;
        return kResultOk;
    }
    uint32_t start = 0, end = 0;
    uint16_t count = 0;
    OSTX_TRY(m_model->GetSlideCount(&count, true));
    // A presentation without slides shows no notes: the window stays blank.
    if (count > 0)
        OSTX_TRY(
            m_flattener->MapSlideIdToCharOffset(slide, pres_note_view::kNotesBlock, &start, &end));
    OSTX_TRY(m_window->SetCharacterRange(start, end, m_location.width));
    m_window->SetHideToolbarButtonLocation(m_hideToolbar);
    // The notes start at the top of the view's canvas.
    const DViewBlock::BlockLocation at{m_location.x,      0, m_location.width,
                                       m_location.height, 0, int32_t(kViewUnknown),
                                       kViewUnknown,      0};
    OSTX_TRY(m_window->SetLocation(at, DPoint{0, 0}));
    // Recorded only after the steps above have succeeded, so a failure leaves the former number in
    // place.
    m_slide = slide;
    return kResultOk;
}

// Carries a scroll on to the next or previous slide once the window had nothing left to move.
// Direction 0 goes back and 1 goes on. A scroll that moved something, or that came from a
// scrollbar, stays on its slide.
ResultCode DPresNoteView::TurnSlide(uint32_t direction, bool moved, uint32_t scrollbar) {
    if (moved || scrollbar != kNoScrollbar)
        return kResultOk;
    if (direction == 0)
        return m_slide > 0 ? Draw(m_slide - 1) : kResultOk;
    uint16_t count = 0;
    OSTX_TRY(m_model->GetSlideCount(&count, true));
    // With three slides and m_slide at 2, the test is 3 < 3, so the last slide stays; adding to
    // m_slide also avoids subtracting from a count of zero.
    return m_slide + 1 < count ? Draw(m_slide + 1) : kResultOk;
}

ResultCode DPresNoteView::PixelScroll(uint32_t direction, int32_t pixels, uint32_t scrollbar,
                                      int32_t* scrolled) {
    // Cleared first so that the early return below reports no movement.
    if (scrolled)
        *scrolled = 0;
    // TurnSlide takes any direction but 0 as forward, so values above 1 have to stop here.
    if (direction > 1 || !m_window)
        return kResultOk;
    bool moved = false;
    OSTX_TRY(m_window->Scroll(direction, pixels, &moved, scrolled));
    return TurnSlide(direction, moved, scrollbar);
}

ResultCode DPresNoteView::LineScroll(uint32_t direction, uint32_t scrollbar) {
    if (direction > 1 || !m_window)
        return kResultOk;
    bool moved = false;
    int32_t pixels = 0;
    // One line is the canvas's lineHeight in pixels; the distance really covered is not needed,
    // only whether anything moved.
    OSTX_TRY(
        m_window->Scroll(direction, GetRenderCanvas()->GetMetrics().lineHeight, &moved, &pixels));
    return TurnSlide(direction, moved, scrollbar);
}

ResultCode DPresNoteView::PageScroll(uint32_t direction, uint32_t scrollbar) {
    if (direction > 1 || !m_window)
        return kResultOk;
    bool moved = false;
    OSTX_TRY(m_window->PageScroll(direction, &moved));
    return TurnSlide(direction, moved, scrollbar);
}

// A jump stays within the notes shown: it does not go through TurnSlide, whatever the scrollbar.
ResultCode DPresNoteView::JumpScroll(uint32_t position, uint32_t) {
    return m_window ? m_window->JumpScroll(position) : kResultOk;
}

ResultCode DPresNoteView::MoveInsertionPoint(uint32_t direction, uint32_t flags) {
    PptSelection selection{};
    OSTX_TRY(m_model->GetSelection(&selection));
    // An invalid selection is an error, whereas a valid one outside the notes is passed over as a
    // success.
    if (!IsValidSelection(selection))
        return kErrSlideViewBadArgument;
    if (!Concerns(selection.start.block) || !m_window)
        return kResultOk;
    bool moved = false;
    // The moved result is dropped, so unlike scrolling, a caret that cannot move does not turn the
    // slide here.
    return m_window->MoveInsertionPoint(direction, flags, &moved);
}

ResultCode DPresNoteView::ShowSelection(const ShowSelectionParams& params) {
    PptSelection selection{};
    OSTX_TRY(m_model->GetSelection(&selection));
    if (!IsValidSelection(selection))
        return kErrSlideViewBadArgument;
    if (selection.start.slide != m_slide) {
        OSTX_TRY(Draw(selection.start.slide));
        // Read again after the draw, so that the block tested below is the model's current one.
        OSTX_TRY(m_model->GetSelection(&selection));
    }
    if (!Concerns(selection.start.block) || !m_window)
        return kResultOk;
    return m_window->ShowSelection(params);
}

ResultCode DPresNoteView::ShowCharOffsetSelection(PptCharOffsetSelection range,
                                                  const ShowSelectionParams& params) {
    uint16_t startSlide = 0, startBlock = 0, endSlide = 0;
    OSTX_TRY(m_flattener->MapCharOffsetToSlideId(range.start, &startSlide, &startBlock, nullptr));
    // Both ends are mapped because a range may not cross slides: the window holds one slide's
    // notes. The end offset is mapped as it stands, so an end that falls on the next slide is
    // refused too.
    OSTX_TRY(m_flattener->MapCharOffsetToSlideId(range.end, &endSlide, nullptr, nullptr));
    if (startSlide != endSlide)
        return kErrSlideViewBadArgument;
    if (startSlide != m_slide)
        OSTX_TRY(Draw(startSlide));
    if (!Concerns(startBlock) || !m_window)
        return kResultOk;
    return m_window->ShowCharOffsetSelection(range, params);
}

ResultCode DPresNoteView::UpdateAfterDataChange(DPowerPointDataChangeMessage* message) {
    // Comes before the checks, so even a message about another block resets the tap state.
    m_tap.Reset();
    if (!message)
        return kErrSlideViewBadArgument;
    // Only the low 16 bits count, so a block value of 0xFFFF8000 would match as well.
    if (uint16_t(message->block) != pres_note_view::kNotesBlock)
        return kResultOk;
    FlattenedDataChange change{};
    // Done even without a window, since later offset lookups depend on the flattener being
    // current.
    OSTX_TRY(UpdateFlattenerAndCreateFlattenedDataChange(m_model, m_flattener, message, &change));
    ClearRenderEngineFullLineCache();
    if (!m_window)
        return kResultOk;
    // With slide 5 shown, an edit to slide 2's notes shifts slide 5's offsets, so its range is
    // mapped again; an edit to slide 7's leaves them alone.
    if (message->slide != m_slide) {
        // Another slide's notes: the shown range moves when they lie before it; the caret's
        // slide is then brought into view as after any edit.
        if (message->slide < m_slide)
            OSTX_TRY(Draw(m_slide));
        return message->first ? kResultOk
                              : m_window->SendMessageToShowSelection(kShowAfterDataChange);
    }
    return m_window->UpdateAfterDataChange(change, message->first);
}

ResultCode DPresNoteView::RedrawDocumentAfterDataChange() {
    m_tap.Reset();
    OSTX_TRY(m_flattener->Initialize(m_model));
    ClearRenderEngineFullLineCache();
    uint16_t count = 0;
    // If slide index 4 was shown and four slides remain, m_slide becomes 3. If none remain it
    // becomes 0, and the window is given the empty range 0 to 0.
    OSTX_TRY(m_model->GetSlideCount(&count, true));
    // The shown slide went away: the one before it (the new last slide) takes its place.
    if (m_slide >= count && m_slide > 0)
        m_slide = count > 0 ? count - 1u : 0u;
    if (!m_window)
        return kResultOk;
    uint32_t start = 0, end = 0;
    if (count > 0)
        OSTX_TRY(m_flattener->MapSlideIdToCharOffset(m_slide, pres_note_view::kNotesBlock, &start,
                                                     &end));
    return m_window->RedrawDocumentAfterDataChange(start, end);
}

ResultCode DPresNoteView::SuspendView(DPresViewState* state) {
    if (!state)
        return kErrMissingObject;
    PptSelection selection{};
    OSTX_TRY(m_model->GetSelection(&selection));
    state->SetSelection(selection);
    if (m_window) {
        // The notes of the selection's slide are restored; their top is kept when they are
        // the ones shown, else they start from their first line.
        const unsigned slide = IsValidSelection(selection) ? selection.start.slide : m_slide;
        uint32_t start = 0, end = 0;
        OSTX_TRY(
            m_flattener->MapSlideIdToCharOffset(slide, pres_note_view::kNotesBlock, &start, &end));
        uint32_t top = start;
        int32_t hidden = 0;
        if (slide == m_slide)
            OSTX_TRY(m_window->GetJumpCharacterOffset(&top, &hidden));
        // The range is half-open: for notes at 120 to 180, a top of 180 is outside and becomes
        // 120. Empty notes have start equal to end, so they also take this branch. The line offset
        // belongs to the old top and is cleared with it.
        if (top < start || top >= end) {
            top = start;
            hidden = 0;
        }
        state->notes.charOffset = top;
        state->notes.lineOffset = hidden;
    }
    // The resolution is saved with or without a window.
    uint32_t dpi = 0;
    OSTX_TRY(m_manager->GetDpi(&dpi));
    state->notes.viewValue = dpi;
    return kResultOk;
}

ResultCode DPresNoteView::UnsuspendView(DPresViewState* state) {
    if (!state)
        return kErrMissingObject;
    PptSelection selection{};
    OSTX_TRY(state->GetSelection(&selection));
    OSTX_TRY(m_model->SetSelection(&selection));
    // Zero means no resolution was stored, and the current one is kept.
    if (state->notes.viewValue)
        OSTX_TRY(m_manager->SetDpi(state->notes.viewValue));
    if (!m_window)
        return kResultOk;
    OSTX_TRY(ConfigureDisplayOptions());
    // The resolution and display options may just have changed, so cached lines are dropped before
    // the jump.
    ClearRenderEngineFullLineCache();
    // The stored top is checked against the range the window holds now; this method does not
    // itself call Draw to change slides.
    const DViewBlockManager* root = m_window->GetRoot();
    // A stored top outside the notes shown (another slide's) leaves them at their start.
    if (!root || state->notes.charOffset < root->GetStart() ||
        state->notes.charOffset >= root->GetEnd())
        return m_window->JumpToCharacterOffset(root ? root->GetStart() : 0, 0);
    return m_window->JumpToCharacterOffset(state->notes.charOffset, state->notes.lineOffset);
}

} // namespace Brommel_Ostrane_Stagewell
