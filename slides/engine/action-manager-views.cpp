// The action manager's views and its error policy: activating and deactivating the three views,
// drawing, scrolling and placing them, and answering failures.
#include <cstdlib>
#include <new>

#include "slides/binary/saved-state.h"
#include "slides/engine/action-manager.h"

namespace Brommel_Ostrane_Stagewell {

// Creates, draws, moves and removes the views held in m_views, one slot per mode, and decides what
// a failure does to the document. ActivateView fills a slot and also uses up m_pendingViewState,
// the saved state that makes RedrawView do nothing while it waits. Most other commands check the
// mode, then the slot, call the view and hand a failure to HandleError. That either recovers by
// redrawing or deletes the views and the model, so a view pointer must not be used after it
// returns a failure.
ResultCode DActionManager::ActivateView(uint32_t mode, DCanvasManager* canvas,
                                        const DRect& location) {
    if (mode >= kPptViewModeCount)
        return kErrBadArgument;
    unsigned initialSlide = 0;
    if (m_pendingViewState) {
        PptSelection selection{};
        const ResultCode rc = m_pendingViewState->GetSelection(&selection);
        if (rc != kResultOk) {
            // A state that cannot be read restores nothing; the view is not half made.
            delete m_pendingViewState;
            m_pendingViewState = nullptr;
            return rc;
        }
        initialSlide = selection.start.slide;
    }
    // Remembers whether this call creates the view, so that a failed Init deletes only a new one
    // and leaves an existing view in its slot.
    const bool made = !m_views[mode];
    if (made) {
        // A factory that has been set replaces the built-in views entirely; a null from either
        // source is reported as out of memory.
        m_views[mode] = m_viewFactory ? m_viewFactory(sgw_view_mode(mode), m_viewFactoryContext)
                                      : CreateEngineView(sgw_view_mode(mode));
        if (!m_views[mode])
            return kErrNoMemory;
    }
    DEngineView* view = m_views[mode];
    ResultCode rc = view->Init(sgw_view_mode(mode), m_model, location, m_platform, canvas, m_cache,
                               &m_findResults, initialSlide);
    if (rc != kResultOk && made) {
        delete view;
        m_views[mode] = nullptr;
        return rc;
    }
    if (rc == kResultOk && (mode == kSgwViewOutline || mode == kSgwViewNotes))
        rc = view->Draw(initialSlide);
    // Reached with success only after Init and any drawing worked, so an earlier failure there
    // keeps the saved state for a later activation.
    if (rc == kResultOk && m_pendingViewState) {
        if (m_pendingViewState->viewType == mode)
            m_activeView = mode;
        rc = view->UnsuspendView(m_pendingViewState);
        // The state goes to the first view that gets this far, whatever its mode, and is deleted
        // even if UnsuspendView fails. It must outlive that call, which reads it.
        delete m_pendingViewState;
        m_pendingViewState = nullptr;
    }
    return rc;
}

ResultCode DActionManager::DeactivateView(uint32_t mode) {
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    if (!m_views[mode])
        return kErrPptActionNoDocument;
    // A press still pending is released while the view exists, since its release could not be
    // delivered once the view is deleted. The view is removed even if this fails, and the failure
    // is returned afterwards.
    const ResultCode rc = EnsureProperMouseEventSequence();
    delete m_views[mode];
    m_views[mode] = nullptr;
    if (m_activeView == mode)
        m_activeView = kPptNoActiveView;
    return rc;
}

ResultCode DActionManager::RedrawView(uint32_t mode) {
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    DEngineView* view = m_views[mode];
    if (!view)
        return kErrPptActionNoDocument;
    // Drawing is skipped, with success, until ActivateView has used up the saved state.
    if (m_pendingViewState)
        return kResultOk;
    const ResultCode rc = view->Draw(view->GetCurrentSlideIndex());
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::GoToSlide(uint32_t mode, uint16_t slide) {
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    DEngineView* view = m_views[mode];
    if (!view || !m_model)
        return kErrPptActionNoDocument;
    uint16_t count = 0;
    // Failing to read the count goes through the error policy, unlike the refusal of a bad index
    // below. With 10 slides, indexes 0 to 9 pass and 10 is refused.
    ResultCode rc = m_model->GetSlideCount(&count, true);
    if (rc != kResultOk)
        return HandleError(rc);
    // A slide that is not there is refused; the document and its edits stay.
    if (slide >= count)
        return kErrPptActionNoDocument;
    rc = view->GoToSlide(slide);
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::GoToSlideWithoutDrawing(uint32_t mode, uint16_t slide) {
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    DEngineView* view = m_views[mode];
    if (!view || !m_model)
        return kErrPptActionNoDocument;
    uint16_t count = 0;
    ResultCode rc = m_model->GetSlideCount(&count, true);
    if (rc != kResultOk)
        return HandleError(rc);
    // The same limit as in GoToSlide, returned directly so that a bad index does not tear anything
    // down.
    if (slide >= count)
        return kErrPptActionNoDocument;
    rc = view->GoToSlideWithoutDrawing(slide);
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::SetScreenLocation(uint32_t mode, const DRect& location) {
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    // An empty target is refused without closing the document.
    if (location.width < 1 || location.height < 1)
        return kErrPptActionNoDocument;
    DEngineView* view = m_views[mode];
    // A mode without a view has nothing to place, so this is success here, while GoToSlide and
    // RedrawView report it as an error.
    if (!view)
        return kResultOk;
    ResultCode rc = view->SetOnScreenLocation(location);
    // The redraw follows the move, so the current slide is drawn at its new place.
    if (rc == kResultOk)
        rc = view->Draw(view->GetCurrentSlideIndex());
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::RefreshArea(uint32_t mode, const DRect& area) {
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    DEngineView* view = m_views[mode];
    if (!view)
        return kResultOk;
    // Update takes a pointer it may write through, so it gets a copy and the caller's rectangle
    // stays as it was.
    DRect copy = area;
    const ResultCode rc = view->Update(&copy);
    return rc == kResultOk ? rc : HandleError(rc);
}

ResultCode DActionManager::PixelScroll(uint32_t mode, uint32_t direction, int32_t pixels,
                                       uint32_t limit, int32_t* scrolled) {
    if (mode >= kPptViewModeCount)
        return kErrPptViewBadMode;
    DEngineView* view = m_views[mode];
    if (!view)
        return kErrPptActionNoDocument;
    // The result skips HandleError, so a failed scroll leaves the views and the model in place.
    return view->PixelScroll(direction, pixels, limit, scrolled);
}

ResultCode PptCopyRectsOut(DRect* rects, uint32_t rectCount, DRect* out, uint32_t* count) {
    ResultCode rc = kResultOk;
    if (!count) {
        rc = kErrBadArgument;
    } else if (rectCount > *count || (rectCount != 0 && !out)) {
        *count = rectCount;
        rc = kErrBadArgument;
    } else {
        // For example, 5 rectangles against a capacity of 3 never get here: nothing is copied and
        // *count becomes 5. With zero rectangles a null out is accepted.
        for (uint32_t i = 0; i < rectCount; ++i)
            out[i] = rects[i];
        *count = rectCount;
    }
    // Since the source is freed even when the array was too small, a caller that retries with more
    // room must run the region command again.
    std::free(rects);
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Error policy

ResultCode DActionManager::AttemptViewErrorRecovery(ResultCode code) {
    // Only codes from 0x07372A00 to 0x07372AFF are tried; 0x07372B01, for instance, comes back
    // unchanged. With no view open nothing is drawn, and a code in the group also comes back as it
    // was.
    if (code < kErrPptViewGroupFirst || code > kErrPptViewGroupLast)
        return code;
    for (DEngineView* view : m_views)
        if (view)
            code = view->Draw(view->GetCurrentSlideIndex());
    return code;
}

ResultCode DActionManager::HandleError(ResultCode code) {
    // Tested before recovery and teardown, so a missing selection never costs the user the
    // document.
    if (code == kErrPptActionNoSelection)
        return code;
    code = AttemptViewErrorRecovery(code);
    if (code == kResultOk)
        return kResultOk;
    // Runs when the code is outside the view group or is still a failure after the redraw. A
    // successful redraw returned above, and its caller sees success in place of the original
    // failure.
    DestroyMemberClasses();
    return code;
}

} // namespace Brommel_Ostrane_Stagewell
