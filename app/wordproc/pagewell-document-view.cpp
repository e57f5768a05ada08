// The word screen's view updates: the engine's update commands turned into dropped canvases
// and redrawn tiles, the engine callbacks, the scroll and scrollbar delegate, and the chrome
// that follows a layout (progress overlay, undo and redo).
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/pagewell-undo-manager.h"

#include <algorithm>
#include <cfloat>
#include <memory>

namespace pagewell_document_view {

void UpdateViewCallback(pgw_pagination* pagination, const pgw_update_command* commands,
                        uint32_t count, const void* context) {
    auto* screen = static_cast<PagewellDocumentViewController*>(const_cast<void*>(context));
    screen->countEdit();
    screen->editsToKeep();
    screen->updateViewForPagination(pagination, commands, count);
}

void CursorChangeCallback(bool caret, const void* context);

bool Intersects(const RectF& a, const RectF& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height && a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0;
}

RectF Intersection(const RectF& a, const RectF& b) {
    const double x0 = std::max(a.x, b.x);
    const double y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width);
    const double y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

} // namespace pagewell_document_view

/// The caret callback is a friend in spirit: it only forwards.
void pagewell_document_view::CursorChangeCallback(bool caret, const void* context) {
    auto* screen = static_cast<PagewellDocumentViewController*>(const_cast<void*>(context));
    if (screen->cursorChange)
        screen->cursorChange(caret);
}

void PagewellDocumentViewController::editsToKeep() {
    if (std::this_thread::get_id() == m_mainThread) {
        m_keeper.EditMade();
        return;
    }
    // A worker's edit (a replace): the wait starts on the main thread.
    std::weak_ptr<bool> alive = m_alive;
    m_services.postToMain([this, alive] {
        if (!alive.expired())
            m_keeper.EditMade();
    });
}

IdleEditKeeper::Outcome PagewellDocumentViewController::KeepEdits() {
    std::unique_lock<PagewellFile> hold(*m_file, std::try_to_lock);
    ResultCode rc = kErrRefusedInState;
    if (hold.owns_lock())
        rc = m_file->keepEdits();
    // A worker holding the document, a replace-all or a pointer press: asked again shortly.
    if (rc == kErrRefusedInState || rc == kErrPgwReplaceAllRunning)
        return IdleEditKeeper::Outcome::kBusy;
    // A failure (a full disk) costs only the recovery of these edits after a crash; the
    // save reports it in words.
    if (rc != kResultOk && rc != kErrNotInitialised)
        ConsoleLog("Could not keep the edits for recovery: 0x%x", rc);
    return IdleEditKeeper::Outcome::kDone;
}

void PagewellDocumentViewController::RegisterCallbacks() {
    // Registered again at every layout: the file object (and its engine) may have been
    // replaced since, and a new engine may sit where an old one was.
    pgw_file* engine = m_file->file();
    if (engine == nullptr)
        return;
    (void)pgw_file_register_callback(
        engine, kPgwCallbackUpdateCommands,
        reinterpret_cast<pgw_callback_function>(&pagewell_document_view::UpdateViewCallback), this);
    (void)pgw_file_register_callback(
        engine, kPgwCallbackCursorChange,
        reinterpret_cast<pgw_callback_function>(&pagewell_document_view::CursorChangeCallback),
        this);
    // Selections are drawn by the screen, never into tiles; tracked changes are not shown.
    (void)pgw_file_set_configuration_bool(engine, kPgwConfigRenderSelections, false);
    (void)pgw_file_set_show_track_changes(engine, false);
    m_callbacksFor = engine;
}

void PagewellDocumentViewController::updateViewForPagination(pgw_pagination* pagination,
                                                             const pgw_update_command* commands,
                                                             uint32_t count) {
    if (commands == nullptr || count == 0)
        return;
    std::vector<pgw_update_command> copy(commands, commands + count);
    if (std::this_thread::get_id() == m_mainThread) {
        ApplyUpdateCommands(pagination, copy);
        return;
    }
    // Another thread (the find worker) holds the file lock inside an engine call: the views
    // are the main thread's, so the commands are copied and applied there afterwards. The
    // layout travels by its number, which a later relayout never reuses.
    const uint64_t id = layoutIdOf(pagination);
    std::weak_ptr<bool> alive = m_alive;
    m_services.postToMain([this, alive, id, copy = std::move(copy)] {
        if (alive.expired())
            return;
        pgw_pagination* target = PaginationForId(id);
        if (target == nullptr)
            return; // laid out again meanwhile: every canvas went with the old layout
        std::lock_guard<PagewellFile> hold(*m_file);
        ApplyUpdateCommands(target, copy);
    });
}

void PagewellDocumentViewController::ApplyUpdateCommands(
    pgw_pagination* pagination, const std::vector<pgw_update_command>& commands) {
    using pagewell_document_view::Intersection;
    using pagewell_document_view::Intersects;
    if (m_view == nullptr || pagination == nullptr)
        return;
    if (pagination != m_portrait && pagination != m_landscape)
        return;
    const double s = screenScale();
    const SizeF content = m_view->ContentSize();
    auto viewHeightOf = [&](pgw_pagination* p) {
        int32_t h = 0;
        if (pgw_pagination_get_view_height(p, kPgwViewMain, &h) != kResultOk)
            h = 0;
        return double(h) / s;
    };
    const double height = viewHeightOf(pagination);
    for (const pgw_update_command& c : commands) {
        if (c.view != kPgwViewMain)
            continue;
        if (c.type == kPgwUpdateRedraw && c.param == 0)
            continue;
        if (c.type != kPgwUpdateRedraw && c.type != kPgwUpdateShift)
            continue;
        RectF r;
        if (c.type == kPgwUpdateRedraw) {
            r = {double(c.rect.x) / s, double(c.rect.y) / s, double(c.rect.width) / s,
                 double(c.rect.height) / s};
        } else {
            // Everything from the moved region's new top down is stale.
            const double top = double(int64_t(c.rect.y) + c.param) / s;
            r = {0, top, content.width, double(FLT_MAX)};
        }
        m_view->DropCanvases(pagination, r);
        for (const PagewellVisibleTile& tile : m_view->VisibleTiles()) {
            if (tile.pagination != pagination)
                continue;
            const RectF f = tile.frame;
            if (f.y + f.height > height) {
                // Text that went away at the end of the document disappears.
                m_view->RefreshTile(tile, {0, 0, f.width, f.height});
            } else if (Intersects(f, r)) {
                RectF i = Intersection(f, r);
                i.x -= f.x;
                i.y -= f.y;
                m_view->RefreshTile(tile, i);
            }
        }
    }
    // Canvases of tiles beyond the end of either layout are never reused.
    for (pgw_pagination* p : {m_portrait, m_landscape}) {
        if (p == nullptr)
            continue;
        m_view->DropCanvases(p, {0, viewHeightOf(p), content.width + 1e9, double(FLT_MAX)});
    }
    if (cursorChange)
        cursorChange(true);
    if (textChangedOutsideInput)
        textChangedOutsideInput();
    updateScrollableWidthAndHeight();
    updateUndoRedoSelector();
}

// Scroll delegate.

void PagewellDocumentViewController::tiledScrollViewDidScroll() {
    if (m_view != nullptr)
        m_view->SetScrollbarPosition(m_view->VisibleBounds().y);
}

void PagewellDocumentViewController::tiledScrollViewDidScrollToTop() {
    if (!m_file->fileOpen())
        return;
    m_topLeftCharacter = 0;
    updateScrollableWidthAndHeight();
}

void PagewellDocumentViewController::tiledScrollViewDidEndScrolling() {
    if (!m_file->fileOpen())
        return;
    captureTopLeftCharacter();
    updateScrollableWidthAndHeight();
}

void PagewellDocumentViewController::tiledScrollViewDidEndDragging(bool decelerate) {
    if (!decelerate)
        tiledScrollViewDidEndScrolling();
}

// Scrollbar delegate.

void PagewellDocumentViewController::scrollbarViewDidBeginDraggingThumb(double position) {
    if (m_view == nullptr)
        return;
    m_view->SetScrollbarAlpha(1.0);
    m_view->SetContentOffset(m_view->VisibleBounds().x, position);
}

void PagewellDocumentViewController::scrollbarViewDraggedThumbToPosition(double position) {
    if (m_view != nullptr)
        m_view->SetContentOffset(0, position);
}

void PagewellDocumentViewController::scrollbarViewDidEndDraggingThumb() {
    if (m_view != nullptr)
        m_view->SetScrollbarAlpha(0.5);
}

// Chrome.

void PagewellDocumentViewController::removeProgressView() {
    if (m_view != nullptr)
        m_view->RemoveProgressOverlay();
    updateUndoRedoSelector();
}

void PagewellDocumentViewController::updateUndoRedoSelector() {
    if (m_view != nullptr && m_undoManager != nullptr)
        m_view->SetUndoRedoEnabled(m_undoManager->canUndo(), m_undoManager->canRedo());
}
