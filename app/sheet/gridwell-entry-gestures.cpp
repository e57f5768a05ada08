// Touches over the grid: taps select cells, rows and columns (or pick references while a
// formula is typed), a drag after a double tap selects a range and scrolls near the edges, a
// hold on a header boundary resizes its row or column, a pinch stretches the headers. The
// mouse does the same: a click taps, a double click double-taps, a press and drag selects.
#include "app/sheet/gridwell-entry.h"

#include "app/sheet/grid/header-label-source.h"
#include "app/sheet/grid/header-scroll-view.h"
#include "app/sheet/grid/resize-view.h"
#include "app/sheet/grid/selection-view.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry-imp.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-selection-geometry.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <cfloat>
#include <cmath>

using namespace gridwell_gestures;
using gridwell_entry_imp::ContentToTouch;
using gridwell_entry_imp::TouchToContent;

// Takes a point from a touch view's own coordinates to content points. The parent decides how: a
// tile container and a header each have their own mapping, and under any other parent, or none,
// the point is returned as it is.
QPointF gridwell_entry_imp::TouchToContent(const QWidget* touch, QPointF p) {
    const QWidget* holder = touch->parentWidget();
    if (auto* container = dynamic_cast<const GridTileContainer*>(holder))
        return container->mapToContent(p);
    if (auto* header = dynamic_cast<const HeaderScrollView*>(holder))
        return header->mapToContent(p);
    return p;
}

// The inverse of TouchToContent, with the same choice by parent; the two have to stay in step,
// since tapDrag and hoverDrag go both ways.
QPointF gridwell_entry_imp::ContentToTouch(const QWidget* touch, QPointF p) {
    const QWidget* holder = touch->parentWidget();
    if (auto* container = dynamic_cast<const GridTileContainer*>(holder))
        return container->mapFromContent(p);
    if (auto* header = dynamic_cast<const HeaderScrollView*>(holder))
        return header->mapFromContent(p);
    return p;
}

namespace {

// The header beside the frozen pane counts as well as the main one. Callers rely on this to set
// the coordinate across the header to -1 and to choose the axis of a resize.
bool IsRowHeader(int tag) {
    return tag == kRowTouchViewTag || tag == kFreezePane1RowTouchViewTag;
}
bool IsColumnHeader(int tag) {
    return tag == kColTouchViewTag || tag == kFreezePane1ColTouchViewTag;
}
bool IsGridPane(int tag) {
    return tag == kGridTouchViewTag || tag == kFreezePane1GridTouchViewTag ||
           tag == kFreezePane2GridTouchViewTag || tag == kFreezePane3GridTouchViewTag;
}

// Past this many points a mouse press becomes a drag.
constexpr double kMouseDragSlop = 4;

} // namespace

int GridwellEntry::TagOf(QWidget* view) const {
    return GridwellTagOf(view);
}

controls::TouchDetectingView* GridwellEntry::touchViewWithTag(int tag) const {
    for (controls::TouchDetectingView* touch : TouchViews()) {
        if (GridwellTagOf(touch) == tag)
            return touch;
    }
    return nullptr;
}

// Collected afresh from the grid on each call, skipping panes and headers that don't exist, so the
// result follows the panes as they are now. In a pane the tile container holds the touch view; in
// a header the tile container is the touch view itself.
std::vector<controls::TouchDetectingView*> GridwellEntry::TouchViews() const {
    std::vector<controls::TouchDetectingView*> views;
    GridwellView& grid = sheetView();
    for (grid::TiledScrollView* pane :
         {grid.gridScrollView(), grid.freezePane1GridScrollView(), grid.freezePane2GridScrollView(),
          grid.freezePane3GridScrollView()}) {
        auto* container =
            pane != nullptr ? dynamic_cast<GridTileContainer*>(pane->tileContainerView()) : nullptr;
        if (container != nullptr)
            views.push_back(container->touchView());
    }
    for (HeaderScrollView* header :
         {grid.rowHeaderView(), grid.columnHeaderView(), grid.freezePane1RowHeaderView(),
          grid.freezePane1ColumnHeaderView()}) {
        auto* touch = header != nullptr
                          ? dynamic_cast<controls::TouchDetectingView*>(header->tileContainerView())
                          : nullptr;
        if (touch != nullptr)
            views.push_back(touch);
    }
    return views;
}

// Touch views created later get neither delegate nor filter until this runs again, and repeating
// it is harmless. Headers get the delegate alone, so a mouse drag on them doesn't go through
// MouseFilter.
void GridwellEntry::attachTouchViews() {
    for (controls::TouchDetectingView* touch : TouchViews()) {
        touch->setDelegate(&m_touch);
        // A mouse press and drag selects (a finger's plain drag still scrolls); installing
        // again only moves the filter to the front.
        if (IsGridPane(GridwellTagOf(touch)))
            touch->installEventFilter(this);
    }
}

// Watches the two editors, the touch views and whatever else the filter is installed on, which
// stands for the grid's keyboard. A result of true keeps the event from the widget.
bool GridwellEntry::eventFilter(QObject* watched, QEvent* event) {
    GridwellView& grid = sheetView();
    if (watched == grid.formulaTextField() || watched == grid.formulaTextView()) {
        const Responder which =
            watched == grid.formulaTextView() ? Responder::kView : Responder::kField;
        if (event->type() == QEvent::KeyPress)
            return EditorKey(which, static_cast<QKeyEvent*>(event));
        // A window activated again or a popup closed gives the focus back to whichever widget
        // had it: the edit stays where it is.
        const bool restored =
            event->type() == QEvent::FocusIn &&
            (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason ||
             static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason);
        // The focus has come to an editor that isn't the current responder, for instance by a
        // click. The field may refuse to begin an edit; it then gives the focus back and the event
        // ends here.
        if (event->type() == QEvent::FocusIn && m_responder != which && !restored) {
            if (which == Responder::kField && !textFieldShouldBeginEditing()) {
                grid.formulaTextField()->clearFocus();
                return true;
            }
            Focus(which);
        }
        // The loss of focus is reported but not swallowed, so that the widget still does its own
        // work on it.
        if (event->type() == QEvent::FocusOut)
            EditorFocusOut(which, static_cast<QFocusEvent*>(event)->reason());
        return false;
    }
    if (auto* touch = dynamic_cast<controls::TouchDetectingView*>(watched))
        return MouseFilter(touch, event);
    // A key that arrives while no editor is active belongs to the grid, which becomes the
    // responder before it handles the key.
    if (event->type() == QEvent::KeyPress && !isFormulaBarFirstResponder()) {
        SetResponder(Responder::kGrid);
        return gridKeyPress(static_cast<QKeyEvent*>(event));
    }
    // Committed text goes in as if typed. An event that carries only a composition in progress has
    // an empty commit string and is swallowed without effect.
    if (event->type() == QEvent::InputMethod && !isFormulaBarFirstResponder()) {
        const QString text = static_cast<QInputMethodEvent*>(event)->commitString();
        if (!text.isEmpty())
            insertText(text);
        return true;
    }
    return false;
}

// Press, move and release work together through m_mousePressed and m_mouseDragging. The press is
// passed on, so that a plain click still reaches the view as a tap; moves and the release are
// swallowed once they belong to a selection drag.
bool GridwellEntry::MouseFilter(QWidget* touchWidget, QEvent* event) {
    auto* touch = static_cast<controls::TouchDetectingView*>(touchWidget);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Mouse events that are synthesized from touches are left out, since the touch itself
        // already reaches the view and would otherwise act twice.
        if (mouse->button() == Qt::LeftButton && mouse->source() == Qt::MouseEventNotSynthesized) {
            m_mousePress = mouse->position();
            m_mousePressed = true;
            m_mouseDragging = false;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // When the view is already in a drag of its own, the moves are left to it.
        if (!m_mousePressed || touch->dragging() || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPointF at = mouse->position();
        // Moving 2 across and 3 down gives about 3.6 and is still a click; 3 and 3 gives about 4.2
        // and starts the drag. From then on the flag keeps it a drag, even if the pointer comes
        // back to where it started.
        if (!m_mouseDragging && std::hypot(at.x() - m_mousePress.x(), at.y() - m_mousePress.y()) <
                                    kMouseDragSlop)
            return true;
        m_mouseDragging = true;
        // The start passed is the press itself, not the previous move, so the selection's fixed
        // corner stays put.
        tapDrag(touch, m_mousePress, at);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_mousePressed)
            return false;
        m_mousePressed = false;
        // Without a drag the release goes on to the view, which needs it to complete the tap.
        if (!m_mouseDragging)
            return false;
        m_mouseDragging = false;
        didStopDragging(touch);
        return true;
    }
    default:
        return false;
    }
}

// ---- Taps ----

void GridwellEntry::singleTap(QWidget* view, QPointF p) {
    const int tag = TagOf(view);
    const double scale = m_view.viewScale();
    if (isFormulaBarFirstResponder() && !isFormulaBarInFormulaMode()) {
        // A tap while a value is typed commits it and goes on typing in the tapped cell.
        const ResultCode rc = commitEditing();
        // If the value can't be committed, the editor keeps its text and the selection stays where
        // it is, so the user can correct the entry.
        if (rc != kResultOk) {
            if (m_services.handleError)
                m_services.handleError(rc);
            return;
        }
        m_view.setFormulaMode(false);
        (void)m_view.setSelectionAtXYWH(int32_t(scale * p.x()), int32_t(scale * p.y()), 0, 0);
        // Resetting the bar can change the responder, so the editor in use is noted first and gets
        // the focus back for the next cell.
        const Responder editor = m_responder;
        (void)resetFormulaBarTextAndKeyboard(true);
        Focus(editor);
        return;
    }
    if (m_services.inFindMode && m_services.inFindMode())
        return;
    // A coordinate of -1 lies outside the cells and stands for the header. A tap at y 40 on the
    // row header at scale 2 selects at (-2, 80). The comparison with -1 at the end of this method
    // relies on the value being set exactly here.
    if (IsRowHeader(tag))
        p.setX(-1);
    else if (IsColumnHeader(tag))
        p.setY(-1);
    const QRectF active = m_view.activeCell();
    const bool formula = isFormulaBarInFormulaMode();
    // Tapping the active cell again opens the menu, but only while it is the whole selection; with
    // a range selected, the tap goes on to select the single cell.
    if (!formula && active.contains(p) && m_view.selectionRect() == active) {
        if (m_services.showCutCopyPasteMenu)
            m_services.showCutCopyPasteMenu();
        return;
    }
    // The mode is set before the selection, because it decides whether the tap moves the sheet's
    // selection or the one used for picking a reference.
    m_view.setFormulaMode(formula);
    (void)m_view.setSelectionAtXYWH(int32_t(scale * p.x()), int32_t(scale * p.y()), 0, 0);
    if (formula) {
        for (int t : {kCellRefViewTag, kFreezePane1CellRefViewTag, kFreezePane2CellRefViewTag,
                      kFreezePane3CellRefViewTag}) {
            if (SelectionView* ref = m_view.selectionView(t))
                ref->setHidden(true);
        }
        // The range is kept for removeTapCellReference: if this tap turns out to open a drag, the
        // single cell's reference makes way for the range's.
        m_tapCellReference = insertCellReference(m_view.cellRefSelectionRect());
        return;
    }
    (void)resetFormulaBarTextAndKeyboard(true);
    // A whole row or column was selected from its header, so the menu comes up at once instead of
    // on a second tap.
    if (p.x() == -1 || p.y() == -1) {
        if (m_services.showCutCopyPasteMenu)
            m_services.showCutCopyPasteMenu();
    }
}

// While an editor is active, the file is locked or a search is on, a double tap counts as another
// single tap and opens no edit.
void GridwellEntry::doubleTap(QWidget* view, QPointF p) {
    const bool locked = m_services.locked && m_services.locked();
    const bool find = m_services.inFindMode && m_services.inFindMode();
    if (isFormulaBarFirstResponder() || locked || find) {
        singleTap(view, p);
        return;
    }
    // The double-tapped cell opens for editing in the expanded bar.
    const double scale = m_view.viewScale();
    int tag = TagOf(view);
    if (IsRowHeader(tag))
        p.setX(-1);
    else if (IsColumnHeader(tag))
        p.setY(-1);
    m_view.setFormulaMode(false);
    (void)m_view.setSelectionAtXYWH(int32_t(scale * p.x()), int32_t(scale * p.y()), 0, 0);
    (void)resetFormulaBarTextAndKeyboard(true);
    // This comes last: the reset has loaded the new cell's text into the bar by now, and the
    // switch carries it into the view.
    setTextEditingToView();
}

// ---- Tap drags and autoscroll ----

void GridwellEntry::SelectDrag(QPointF from, QPointF to) {
    // The start stays fixed and the extents are signed. At scale 2 a drag from (100, 50) to (80,
    // 70) passes 200, 100, -40 and 40, so a drag to the left has a negative width.
    const double scale = m_view.viewScale();
    m_view.setFormulaMode(isFormulaBarInFormulaMode());
    (void)m_view.setSelectionAtXYWH(int32_t(scale * from.x()), int32_t(scale * from.y()),
                                    int32_t((to.x() - from.x()) * scale),
                                    int32_t((to.y() - from.y()) * scale));
}

// Runs for each move of a drag: it finds the content under both ends, selects between them, and
// starts, changes or stops the autoscroll. A drag does nothing while a plain value is typed; in a
// formula it picks a range.
void GridwellEntry::tapDrag(QWidget* view, QPointF fromPoint, QPointF toPoint) {
    if (isFormulaBarFirstResponder() && !isFormulaBarInFormulaMode())
        return;
    if (m_services.inFindMode && m_services.inFindMode())
        return;
    removeTapCellReference();
    m_tapDragging = true;
    GridwellView& grid = sheetView();
    grid::TiledScrollView* main = grid.gridScrollView();
    const QPointF offset = grid.contentOffset();
    QRectF area(main->mapTo(&grid, QPoint(0, 0)), QSizeF(main->size()));
    const int tag = TagOf(view);
    // The selection is made in the content under the finger; the finger's place on screen
    // (the autoscroll zones, the frozen panes' boundaries) stays in the grid's coordinates.
    QPointF from = TouchToContent(view, fromPoint);
    // A drag on a header autoscrolls along that header alone, since its selection already covers
    // the other direction.
    bool horizontal = true, vertical = true;
    if (IsRowHeader(tag)) {
        from.setX(-1);
        horizontal = false;
    } else if (IsColumnHeader(tag)) {
        from.setY(-1);
        vertical = false;
    }
    // The drag's end stops at the content's top and left edges, and the finger with it.
    const QPointF origin = ContentToTouch(view, QPointF(0, 0));
    // The finger is held back in the touch view's coordinates first, so that its place on screen,
    // worked out below, agrees with the end of the selection. The content point is then limited to
    // 0 once more after the conversion.
    toPoint.setX(std::max(origin.x(), toPoint.x()));
    toPoint.setY(std::max(origin.y(), toPoint.y()));
    QPointF to = TouchToContent(view, toPoint);
    to.setX(std::max(0.0, to.x()));
    to.setY(std::max(0.0, to.y()));
    const QPointF finger = view->mapTo(&grid, toPoint);
    if (grid.isFreezingPanes() && grid.freezePane2GridScrollView() != nullptr &&
        grid.freezePane3GridScrollView() != nullptr && grid.freezePane1GridScrollView() != nullptr) {
        // The left edge of pane 2 and the top edge of pane 3, in the grid's coordinates, mark
        // where the frozen columns and rows end.
        const double x2 = grid.freezePane2GridScrollView()->mapTo(&grid, QPoint(0, 0)).x();
        const double y3 = grid.freezePane3GridScrollView()->mapTo(&grid, QPoint(0, 0)).y();
        const QPointF clamp = grid.freezePane1GridScrollView()->clampOffset();
        // The start goes from content back to the screen with the present scrolling, so it shows
        // where the drag's first point is now, not where the finger went down.
        const QPointF anchor = view->mapTo(&grid, ContentToTouch(view, from));
        QPointF next = offset;
        // Back over the frozen rows or columns (or a drag that began beyond them): the panes
        // return to their frozen origin along that axis.
        if (finger.x() < x2 && (x2 - finger.x() < 5 || anchor.x() > x2) && finger.y() != y3)
            next.setX(clamp.x());
        if (finger.y() < y3 && (y3 - finger.y() < 5 || anchor.y() > y3) && finger.x() != x2)
            next.setY(clamp.y());
        if (next != offset)
            grid.setContentOffset(next);
        const QSizeF pane1 = grid.freezePane1GridScrollView()->size();
        // Past the frozen rows or columns the finger is over the main pane (whichever pane the
        // drag began in): that axis of the drag's end is the main pane's content there.
        const grid::TileContainer* content = main->tileContainerView();
        const QPointF inMain =
            content != nullptr ? content->mapToContent(content->mapFrom(&grid, finger)) : to;
        // The autoscroll area shrinks to the part that scrolls: with its left edge at 40 and a
        // frozen pane 80 wide, it now starts at 120. On a row header the end keeps the header's
        // own x.
        if (finger.x() >= x2) {
            area.setLeft(area.left() + pane1.width());
            if (!IsRowHeader(tag))
                to.setX(inMain.x());
        }
        if (finger.y() >= y3) {
            area.setTop(area.top() + pane1.height());
            if (!IsColumnHeader(tag))
                to.setY(inMain.y());
        }
    }
    SelectDrag(from, to);
    AutoscrollInput input;
    input.finger = {finger.x(), finger.y()};
    input.area = {area.x(), area.y(), area.width(), area.height()};
    input.formulaBarFocused = isFormulaBarFirstResponder();
    input.keyboardUp = m_keyboardUp;
    input.horizontalAllowed = horizontal;
    input.verticalAllowed = vertical;
    const Vec amount = gridwell_gestures::autoscrollAmount(input);
    // The timer is replaced on each move, so no more than one runs, and it uses the amount that
    // fits the finger's latest place.
    StopAutoscroll();
    // The finger is outside the autoscroll zones, so tiles may render again even though the drag
    // goes on.
    if (amount.x == 0 && amount.y == 0) {
        if (m_services.setTileQueueSuspended)
            m_services.setTileQueueSuspended(false);
        return;
    }
    // A finger held still sends no moves, so the timer works from these three values until the
    // next move replaces them.
    m_autoscrollAmount = amount;
    m_autoscrollLocation = to;
    m_autoscrollAnchor = from;
    // The callback can outlive this object. It holds only a weak pointer to m_alive and leaves the
    // object alone once that has expired.
    std::weak_ptr<bool> alive = m_alive;
    m_autoscrollTimer = m_services.scheduler->Every(kAutoscrollIntervalMs, [this, alive] {
        if (alive.lock())
            autoscrollTimerFired();
    });
    // No tile renders while the selection autoscrolls.
    if (m_services.setTileQueueSuspended)
        m_services.setTileQueueSuspended(true);
}

// An id of 0 means that no timer runs, so stopping twice does no harm.
void GridwellEntry::StopAutoscroll() {
    if (m_autoscrollTimer != 0)
        m_services.scheduler->Cancel(m_autoscrollTimer);
    m_autoscrollTimer = 0;
}

// One step of the autoscroll: the amount is limited, the grid scrolls by it, and the selection's
// end moves by the same amount.
void GridwellEntry::autoscrollTimerFired() {
    GridwellView& grid = sheetView();
    grid::TiledScrollView* main = grid.gridScrollView();
    const QPointF offset = main->contentOffset();
    const QSizeF content = main->contentSize();
    const QSizeF frame = main->viewport()->size();
    Vec amount = legalizeAutoScrollAmount(m_autoscrollAmount, {offset.x(), offset.y()},
                                          {content.width(), content.height()},
                                          {frame.width(), frame.height()});
    if (grid.isFreezingPanes() && grid.freezePane2GridScrollView() != nullptr &&
        grid.freezePane3GridScrollView() != nullptr) {
        const QPointF clamp = main->clampOffset();
        // Here x2 and y3 are content offsets, not places on screen as in tapDrag, because they are
        // compared with m_autoscrollLocation, a content point. Where the end lies before them,
        // steps back along that axis are dropped.
        const double x2 = grid.freezePane2GridScrollView()->contentOffset().x();
        const double y3 = grid.freezePane3GridScrollView()->contentOffset().y();
        const QPointF l = m_autoscrollLocation;
        if (l.x() < x2 && l.y() < y3) {
            amount.x = std::max(0.0, amount.x);
            amount.y = std::max(0.0, amount.y);
        } else if (l.x() > x2 && l.y() < y3) {
            amount.y = std::max(0.0, amount.y);
        } else if (l.x() < x2 && l.y() > y3) {
            amount.x = std::max(0.0, amount.x);
        }
        // The main pane already stands at its frozen origin on this axis and may only move
        // forward.
        if (offset.x() == clamp.x())
            amount.x = std::max(0.0, amount.x);
        if (offset.y() == clamp.y())
            amount.y = std::max(0.0, amount.y);
    }
    // With no step left the timer ends, but tile rendering stays suspended until the next move or
    // the end of the drag.
    if (amount.x == 0 && amount.y == 0) {
        StopAutoscroll();
        return;
    }
    grid.setContentOffset(grid.contentOffset() + QPointF(amount.x, amount.y), false);
    // The finger hasn't moved while the content has, so the point under it shifts by the scrolled
    // amount: from y 300 a step of 12 leads to 312.
    m_autoscrollLocation = QPointF(std::max(0.0, m_autoscrollLocation.x() + amount.x),
                                   std::max(0.0, m_autoscrollLocation.y() + amount.y));
    SelectDrag(m_autoscrollAnchor, m_autoscrollLocation);
    // The limited amount is kept for the next tick, so an axis that was stopped stays stopped
    // until the finger moves again.
    m_autoscrollAmount = amount;
}

// ---- Resizing from a header ----

bool GridwellEntry::StartResize(int tag, QPointF from) {
    // Looks for a row or column boundary near the hold and stores it in m_resize on success. The
    // label positions are in pixels, so the point is scaled before it is compared with them.
    GridwellView& grid = sheetView();
    const double scale = m_view.viewScale();
    m_isResizingRow = IsRowHeader(tag);
    const bool column = !m_isResizingRow;
    const int32_t location = int32_t((column ? from.x() : from.y()) * scale);
    HeaderLabelSource& labels = m_view.labelSource();
    // Two rounds at most: if the cached labels don't reach the hold they are refilled and the
    // choice is made again. A second request for a refill ends the search with false.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Read again in each round, because the refill replaces what the cache holds.
        const gdw_label_info* info = labels.cachedInfo(column);
        const int count = labels.cachedInfoCount(column);
        const double extent = column ? grid.contentSize().width() : grid.contentSize().height();
        // The cache reaches the sheet's end when its last label stands at the content's edge:
        // position 4000 at scale 2 is 2000, equal to a content width of 2000. The count is tested
        // first, so an empty cache isn't indexed.
        const bool atEnd = count > 0 && double(info[count - 1].position) / scale == extent;
        ResizeStart start;
        switch (chooseResizeBoundary(info, count, location, scale, atEnd, &start)) {
        case ResizeChoice::kAccepted:
            m_resize = start;
            return true;
        case ResizeChoice::kRefused:
            return false;
        case ResizeChoice::kNeedsRefill:
            // The cache lacks the positions around the hold: refilled there, then asked again.
            if (attempt == 0 && labels.recenterLabelInfoAt(location, column) != kResultOk)
                return false;
            break;
        }
    }
    return false;
}

// Handles a hold that then moves. The first call on a header looks for a boundary and shows the
// resize line; later ones slide it. A labelIndex of -2 marks a hold that was refused, and it lasts
// until didStopDragging clears it.
void GridwellEntry::hoverDrag(QWidget* view, QPointF fromPoint, QPointF toPoint) {
    const int tag = TagOf(view);
    // The boundary is found, and the drag measured, in the header's content.
    const QPointF from = TouchToContent(view, fromPoint);
    const QPointF to = TouchToContent(view, toPoint);
    if (m_inResizeMode) {
        // The distance is measured from the start of the hold, while slideResizeView takes the
        // step since the last move. With a minimum of -30 and -20 already applied, a distance of
        // -50 becomes -30 and the line slides by -10.
        double d = IsRowHeader(tag) ? to.y() - from.y() : to.x() - from.x();
        d = std::max(d, m_resize.minDelta);
        sheetView().slideResizeView(d - m_resizeDelta);
        m_resizeDelta = d;
        return;
    }
    if (!IsRowHeader(tag) && !IsColumnHeader(tag))
        return;
    if (m_resize.labelIndex == -2)
        return; // this hold was refused already
    if (m_services.locked && m_services.locked()) {
        // The engine would refuse it: told before any call, and only once per hold.
        m_resize.labelIndex = -2;
        if (m_services.showLockedFile)
            m_services.showLockedFile();
        return;
    }
    // No boundary was found here. The state goes back to its default, not to -2, so the next move
    // tries again.
    if (!StartResize(tag, from)) {
        m_inResizeMode = false;
        m_resize = ResizeStart{};
        return;
    }
    m_inResizeMode = true;
    m_resizeDelta = 0;
    const double position = m_resize.boundaryPosition / m_view.viewScale();
    GridwellView& grid = sheetView();
    // The boundary is a content position and the line is drawn in the grid, so the point goes
    // through the touch view's coordinates into the grid's.
    const QPointF at = view->mapTo(
        &grid, ContentToTouch(view, m_isResizingRow ? QPointF(0, position) : QPointF(position, 0)));
    grid.showResizeViewAt(m_isResizingRow ? at.y() : at.x(), m_isResizingRow, true);
}

// Applies the distance to the engine when the finger lifts. A distance of 0 skips the engine, and
// in either case the line is hidden and the state is cleared.
void GridwellEntry::FinishResize() {
    m_inResizeMode = false;
    GridwellView& grid = sheetView();
    const ResizeStart resize = m_resize;
    m_resize = ResizeStart{};
    if (m_resizeDelta != 0) {
        const double scale = m_view.viewScale();
        int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        ResultCode rc;
        QRectF area;
        {
            std::lock_guard<GridwellFile> lock(*m_file);
            gdw_file* engine = m_file->file();
            // The selection is noted as rows and columns, since its place in pixels changes with
            // the new size; it is set again from these numbers afterwards.
            rc = m_view.getSelectionFromRow(&r1, &c1, &r2, &c2);
            if (rc == kResultOk)
                rc = gdw_set_dpi(engine, GridwellDpi(grid.zoomScale(), scale));
            gdw_cell_reference cell{};
            const int32_t delta = resizePixelDelta(m_resizeDelta, scale);
            if (m_isResizingRow) {
                // The pixel just before the boundary belongs to the row that ends there: for a
                // boundary at 120, pixel 119 finds the row to resize. Columns work the same way
                // below.
                if (rc == kResultOk)
                    rc = gdw_get_cell_reference_at_location(engine, m_view.sheetNumber(), 0,
                                                            resize.boundaryPosition - 1, &cell);
                if (rc == kResultOk)
                    rc = gdw_resize_row(engine, cell.row, delta);
                // What follows the resized row moves too, so the repaint starts at the previous
                // boundary and runs on without a practical limit.
                area = QRectF(QPointF(0, resize.previousPosition / scale), QPointF(FLT_MAX, FLT_MAX));
            } else {
                if (rc == kResultOk)
                    rc = gdw_get_cell_reference_at_location(engine, m_view.sheetNumber(),
                                                            resize.boundaryPosition - 1, 0, &cell);
                if (rc == kResultOk)
                    rc = gdw_resize_column(engine, cell.column, delta);
                area = QRectF(QPointF(resize.previousPosition / scale, 0), QPointF(FLT_MAX, FLT_MAX));
            }
        }
        // The lock is released by now. The panes are refreshed first, so that the selection is set
        // again on the new layout; after a failure neither happens and the error is reported.
        if (rc == kResultOk) {
            (void)m_view.refreshFreezePanes();
            (void)m_view.setSelectionFromRow(r1, c1, r2, c2);
            m_view.invalidateRect(area);
        } else if (m_services.handleError) {
            m_services.handleError(rc);
        }
    }
    m_resizeDelta = 0;
    grid.hideResizeView(true);
}

void GridwellEntry::didStopDragging(QWidget* view) {
    (void)view;
    StopAutoscroll();
    // The order of these cases matters: a resize or a refused hold ends here and can't also open
    // the menu or insert a reference.
    if (m_inResizeMode) {
        FinishResize();
    } else if (m_resize.labelIndex == -2) {
        m_resize = ResizeStart{};
    } else if (m_tapDragging && !isFormulaBarFirstResponder() &&
               m_view.selectionRect() != m_view.activeCell()) {
        if (m_services.showCutCopyPasteMenu)
            m_services.showCutCopyPasteMenu();
    } else if (m_tapDragging && isFormulaBarInFormulaMode()) {
        // As after a tap, the highlights are hidden and the picked range goes into the formula,
        // but here its place isn't stored.
        for (int t : {kCellRefViewTag, kFreezePane1CellRefViewTag, kFreezePane2CellRefViewTag,
                      kFreezePane3CellRefViewTag}) {
            if (SelectionView* ref = m_view.selectionView(t))
                ref->setHidden(true);
        }
        // The range stays: a later drag does not take it out again.
        (void)insertCellReference(m_view.cellRefSelectionRect());
    }
    // Reached after each kind of drag, so tiles that were held back by the autoscroll start
    // rendering again.
    m_tapDragging = false;
    if (m_services.setTileQueueSuspended)
        m_services.setTileQueueSuspended(false);
}

void GridwellEntry::didSetNewTransform(QWidget* view) {
    const int tag = TagOf(view);
    if (!IsGridPane(tag))
        return;
    auto* touch = dynamic_cast<controls::TouchDetectingView*>(view);
    if (touch == nullptr)
        return;
    // Only the horizontal factor is read; it stands for the zoom in both directions.
    const double s = touch->transform().m11();
    GridwellView& grid = sheetView();
    // During a live zoom the headers stretch along their own axis only, rows down and columns
    // across, so that they keep beside the scaled grid; the zoom's end sets 1 again before the
    // headers are laid out at the new scale.
    for (HeaderScrollView* header : {grid.rowHeaderView(), grid.columnHeaderView()}) {
        if (header != nullptr)
            header->setStretch(s);
    }
    if (grid.isFreezingPanes()) {
        for (HeaderScrollView* header :
             {grid.freezePane1RowHeaderView(), grid.freezePane1ColumnHeaderView()}) {
            if (header != nullptr)
                header->setStretch(s);
        }
    }
}

// ---- The grid view's reports ----

void GridwellEntry::gridwellViewDidZoom(GridwellView& view) {
    m_view.gridwellViewDidZoom(view);
}

void GridwellEntry::gridwellViewDidPressSwitchSheet(GridwellView& view) {
    m_view.gridwellViewDidPressSwitchSheet(view);
}

void GridwellEntry::gridwellViewDidBeginScrolling(GridwellView& view) {
    m_view.gridwellViewDidBeginScrolling(view);
    // Paired with the call in gridwellViewDidEndScrolling, which lets the tiles render again.
    if (m_services.setTileQueueSuspended)
        m_services.setTileQueueSuspended(true);
}

void GridwellEntry::gridwellViewDidEndScrolling(GridwellView& view) {
    m_view.gridwellViewDidEndScrolling(view);
    if (m_services.setTileQueueSuspended)
        m_services.setTileQueueSuspended(false);
    // The menu comes up after scrolling only when the grid has the keyboard and more than the
    // active cell is selected, so it doesn't interrupt typing.
    if (m_responder == Responder::kGrid && m_view.selectionRect() != m_view.activeCell() &&
        m_services.showCutCopyPasteMenu)
        m_services.showCutCopyPasteMenu();
    // The top left visible cell is stored per sheet and restores the scroll position.
    const QPointF o = view.gridScrollView()->contentOffset();
    const double scale = m_view.viewScale();
    std::lock_guard<GridwellFile> lock(*m_file);
    gdw_file* engine = m_file->file();
    gdw_cell_reference cell{};
    // The offset is cut to whole points before scaling, so 10.7 at scale 2 looks up pixel 20, not
    // 21. The position is stored only if both the DPI and the lookup succeed, and a failed store
    // is ignored: it costs no more than the remembered place.
    if (gdw_set_dpi(engine, GridwellDpi(view.zoomScale(), scale)) == kResultOk &&
        gdw_get_cell_reference_at_location(engine, m_view.sheetNumber(),
                                           int32_t(int32_t(o.x()) * scale),
                                           int32_t(int32_t(o.y()) * scale), &cell) == kResultOk)
        (void)gdw_set_saved_sheet_view_offset(engine, m_view.sheetNumber(), &cell);
}
