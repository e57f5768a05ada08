// The presentation screen's slide commands (insert, duplicate, delete) and the outline's
// indentation, each under the file object's lock from the first engine call to the last.
#include "appbase/console-log.h"
#include "app/slides/stagewell-document-view-controller.h"
#include "app/slides/stagewell-toolbar.h"

#include <mutex>

// Runs insert, duplicate or delete on the slide the engine has selected, then takes the slide
// index and count back from the engine. With m_numSlides below 2 a delete ends in an alert, and an
// id that is none of the three returns before the lock is taken.
void StagewellDocumentViewController::slideChoiceSelected(int id) {
    if (m_file == nullptr || !m_file->fileOpen())
        return;
    if (id == kStagewellItemDeleteSlide && m_numSlides < 2) {
        ShowAlert(StagewellAlerts::cantDeleteLastSlide());
        return;
    }
    if (id != kStagewellItemInsertSlide && id != kStagewellItemDuplicateSlide &&
        id != kStagewellItemDeleteSlide)
        return;
    ResultCode rc = kResultOk;
    {
        // The block ends the lock before handleError and the view's reload below, so neither runs
        // with this hold still in place.
        std::lock_guard<StagewellFile> hold(*m_file);
        const StagewellEngineCalls& engine = m_file->engine();
        sgw_file* file = m_file->file();
        // The slide of the engine's selection is the one the command acts on.
        auto selectionSlide = [&]() {
            sgw_view_mode view = Brommel_Ostrane_Stagewell::kSgwViewOutline;
            int slide = 0;
            uint32_t start = 0, end = 0;
            const ResultCode got = engine.getSelection(file, &view, &slide, &start, &end);
            if (got == kResultOk)
                m_currentSlideIndex = slide;
            return got;
        };
        rc = selectionSlide();
        if (rc == kResultOk) {
            switch (id) {
            case kStagewellItemInsertSlide:
                // insertSlide gets the index after the selected slide: with slide 2 selected it is
                // passed 3.
                ++m_currentSlideIndex;
                rc = engine.insertSlide(file, m_currentSlideIndex);
                break;
            case kStagewellItemDuplicateSlide:
                rc = engine.duplicateSlide(file, m_currentSlideIndex);
                break;
            default:
                rc = engine.deleteSlide(file, m_currentSlideIndex);
                break;
            }
        }
        // A failed command skips the count and the second reading of the selection, so m_numSlides
        // keeps the last count read.
        if (rc == kResultOk) {
            int count = 0;
            rc = engine.getSlideCount(file, &count);
            if (rc == kResultOk)
                m_numSlides = count;
        }
        // The command may have moved the engine's selection, so the index is read again; the view
        // below then loads the slide the selection is on now.
        if (rc == kResultOk)
            rc = selectionSlide();
    }
    if (rc != kResultOk) {
        handleError(rc);
        return;
    }
    if (m_view == nullptr)
        return;
    if (m_view->inOutline())
        m_view->invalidateOutlineView();
    else
        m_view->loadSlide(m_currentSlideIndex);
    updateUndoRedoControl();
}

// The engine works on its own selection, so no range is passed. The outline is redrawn before an
// error is reported, and also for an id that is neither indent item, where rc stays kResultOk.
void StagewellDocumentViewController::indentChoiceSelected(int id) {
    if (m_file == nullptr || !m_file->fileOpen())
        return;
    ResultCode rc = kResultOk;
    if (id == kStagewellItemIncreaseIndent || id == kStagewellItemDecreaseIndent) {
        std::lock_guard<StagewellFile> hold(*m_file);
        rc = id == kStagewellItemIncreaseIndent ? m_file->engine().promote(m_file->file())
                                                : m_file->engine().demote(m_file->file());
    }
    if (m_view != nullptr)
        m_view->invalidateOutlineView();
    if (rc != kResultOk)
        handleError(rc);
    updateUndoRedoControl();
}
