// The word screen's gestures, edit commands and edit menu over its widgets.
#include "app/wordproc/word-screen-interaction.h"

#include "app/views/tiled-scroll-view.h"
#include "app/ui/qt-system-ports.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"

#include <QWidget>

namespace {

QPointF Q(pagewell::PointF p) {
    return {p.x, p.y};
}
pagewell::PointF P(QPointF p) {
    return {p.x(), p.y()};
}
RectF R(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

} // namespace

// The order of construction matters: the gestures take a reference to the engine, the filter one
// to the gestures, the commands one to the clip files and the menu one to the commands. The
// members are declared in the same order, so they are destroyed users first.
WordScreenInteraction::WordScreenInteraction(const Parts& parts) : m_parts(parts) {
    PagewellDocumentViewController* c = m_parts.controller;
    // m_parts is a copy, so filling in the clipboard leaves the caller's struct as it was.
    // m_ownClipboard stays empty when a clipboard was given.
    if (m_parts.clipboard == nullptr) {
        m_ownClipboard = std::make_unique<QtClipboard>();
        m_parts.clipboard = m_ownClipboard.get();
    }
    // The engine gets functions instead of pointers, so the file and the pagination can be looked
    // up when needed and need not exist yet.
    m_engine = std::make_unique<pagewell::FilePointerEngine>([c] { return c->file(); },
                                                             [c] { return c->activePagination(); });
    // The scheduler is dereferenced here, so it must not be null.
    m_gestures = std::make_unique<pagewell::Gestures>(*m_engine, *this, *m_parts.scheduler);

    grid::TileContainer* container = m_parts.entry;
    m_filter = new pagewell::GestureEventFilter(container, *m_gestures);
    container->setHasGestureRecognizers(true);
    m_filter->toContent = [container](pagewell::PointF p) {
        return P(container->mapToContent(Q(p)));
    };
    // A touch on a pin drags it; the selection view answers in the tile container's points.
    m_filter->pinPress = [this](pagewell::PointF p) {
        // Answers true only when a pin was hit. m_pinDown then stays set until the release, and
        // that alone decides whether moves and the release go to the selection view.
        TextSelectionView* view = m_parts.caret->selectionView();
        if (view == nullptr || !view->isVisible())
            return false;
        m_pinDown = view->hitTestInSuperview(Q(p));
        if (m_pinDown == nullptr)
            return false;
        view->beginPinTouch(m_pinDown, 1);
        return true;
    };
    // The view is used without a null test because m_pinDown is set only after pinPress found one;
    // the caret tracking has to keep that view for the length of the drag.
    m_filter->pinMove = [this](pagewell::PointF p) {
        if (m_pinDown != nullptr)
            m_parts.caret->selectionView()->movePinTouch(m_pinDown, Q(p), 1);
    };
    m_filter->pinRelease = [this](pagewell::PointF) {
        if (m_pinDown != nullptr)
            m_parts.caret->selectionView()->endPinTouch(m_pinDown);
        // Cleared after the drag has ended, so that a later move without a new press does nothing.
        m_pinDown = nullptr;
    };
    if (TextSelectionView* view = m_parts.caret->selectionView(); view != nullptr)
        view->setDelegate(this);

    // When this yields null, m_commands and m_menu stay null too, and the methods that use them do
    // nothing. Gestures and pin drags work without them.
    m_clips = pagewell::ClipboardFiles::create(m_parts.userDocuments, m_parts.clipboard);
    if (m_clips) {
        m_commands = std::make_unique<pagewell::EditCommands>([c] { return c->file(); }, *m_clips,
                                                              m_parts.clipboard, *this);
        m_menu = std::make_unique<pagewell::QtEditMenu>(m_parts.root, *m_commands);
    }
}

WordScreenInteraction::~WordScreenInteraction() {
    // Clears the delegate only if it is still this object, so one set by somebody else in the
    // meantime is kept. The caret tracking must still be alive here.
    if (TextSelectionView* view = m_parts.caret->selectionView();
        view != nullptr && view->delegate() == this)
        view->setDelegate(nullptr);
    // Deleted in the body, before the members go: the filter refers to m_gestures and its
    // callbacks capture this, so no event may reach it afterwards.
    delete m_filter;
}

double WordScreenInteraction::screenScale() const {
    return m_parts.controller->screenScale();
}
uint32_t WordScreenInteraction::selectionStart() const {
    return m_parts.caret->selectionStart();
}
uint32_t WordScreenInteraction::selectionEnd() const {
    return m_parts.caret->selectionEnd();
}
bool WordScreenInteraction::textEntryIsFirstResponder() const {
    return m_parts.entry->hasFocus();
}
bool WordScreenInteraction::keyboardUp() const {
    return m_parts.caret->keyboardUp();
}
bool WordScreenInteraction::inFindMode() const {
    return m_parts.caret->inFindMode();
}
void WordScreenInteraction::becomeFirstResponder() {
    m_parts.entry->setFocus(Qt::MouseFocusReason);
}
void WordScreenInteraction::selectionDidChange() {
    if (selectionChanged)
        selectionChanged();
}
void WordScreenInteraction::addLoupeView() {
    m_parts.caret->addLoupeView();
}
void WordScreenInteraction::removeLoupeView() {
    m_parts.caret->removeLoupeView();
}
void WordScreenInteraction::moveLoupeViewToPoint(pagewell::PointF p) {
    m_parts.caret->moveLoupeViewToPoint(Q(p));
}
void WordScreenInteraction::addSelectionLoupeView() {
    m_parts.caret->addSelectionLoupeView();
}
void WordScreenInteraction::removeSelectionLoupeView() {
    m_parts.caret->removeSelectionLoupeView();
}
void WordScreenInteraction::setSelectionLoupeAtStart(bool atStart) {
    m_parts.caret->setSelectionLoupeAtStart(atStart);
}
void WordScreenInteraction::captureTopLeftCharacter() {
    m_parts.controller->captureTopLeftCharacter();
}
void WordScreenInteraction::updateScrollableWidthAndHeight() {
    m_parts.controller->updateScrollableWidthAndHeight();
}
void WordScreenInteraction::showMenuController() {
    if (m_commands)
        m_commands->showMenuController();
}

RectF WordScreenInteraction::scrollViewFrame() const {
    const QWidget* scroll = m_parts.scroll;
    // mapTo needs m_parts.root to be an ancestor of the scroll view. The result is in root
    // coordinates, while visibleBounds gives the same area in content points.
    const QPoint at = scroll->mapTo(m_parts.root, QPoint(0, 0));
    return {double(at.x()), double(at.y()), double(scroll->width()), double(scroll->height())};
}
pagewell::PointF WordScreenInteraction::contentOffset() const {
    return P(m_parts.scroll->contentOffset());
}
SizeF WordScreenInteraction::contentSize() const {
    const QSizeF s = m_parts.scroll->contentSize();
    return {s.width(), s.height()};
}
void WordScreenInteraction::setContentOffset(pagewell::PointF offset) {
    m_parts.scroll->setContentOffset(Q(offset), false);
}
// Goes in two steps, from content point to the container's own widget and from there to the root.
// With the content scrolled by 300, content y 350 lies at widget y 50, and the container's
// position in the root is added to that.
pagewell::PointF WordScreenInteraction::tileContainerToRoot(pagewell::PointF p) const {
    const grid::TileContainer* c = m_parts.entry;
    return P(c->mapTo(m_parts.root, c->mapFromContent(Q(p))));
}
// Undoes tileContainerToRoot, with the steps in reverse order: out of the root first, then into
// content points.
pagewell::PointF WordScreenInteraction::rootToTileContainer(pagewell::PointF p) const {
    const grid::TileContainer* c = m_parts.entry;
    return P(c->mapToContent(c->mapFrom(m_parts.root, Q(p))));
}
// Compares the handle by address only; without a selection view no pin counts as the start pin.
bool WordScreenInteraction::isStartPin(pagewell::PinHandle pin) const {
    const TextSelectionView* view = m_parts.caret->selectionView();
    return view != nullptr && pin == view->startPin();
}
// getTopLeft answers in the selection view's own coordinates and toSuperview adds its frame's
// origin: a pin at (-1, 0) in a frame at (100, 200) gives (99, 200). Call this only while there is
// a selection view, as it is not tested for null.
pagewell::PointF WordScreenInteraction::selectionTopLeft() const {
    QPointF topLeft;
    m_parts.caret->selectionView()->getTopLeft(&topLeft, nullptr);
    return P(m_parts.caret->selectionView()->toSuperview(topLeft));
}
// Works as selectionTopLeft does, with the same need for a selection view; the null first argument
// skips the corner not wanted.
pagewell::PointF WordScreenInteraction::selectionBottomRightInclusive() const {
    QPointF bottomRight;
    m_parts.caret->selectionView()->getTopLeft(nullptr, &bottomRight);
    return P(m_parts.caret->selectionView()->toSuperview(bottomRight));
}

pgw_pagination* WordScreenInteraction::activePagination() const {
    return m_parts.controller->activePagination();
}
RectF WordScreenInteraction::caretFrame() const {
    const QWidget* caret = m_parts.caret->cursorView();
    // Without a caret view the answer is an empty rectangle at the origin.
    if (caret == nullptr)
        return {};
    // The caret view sits in the container's widget; the menu works in content points.
    const grid::TileContainer* c = m_parts.entry;
    const QPointF topLeft = c->mapToContent(caret->mapTo(c, QPointF(0, 0)));
    return {topLeft.x(), topLeft.y(), double(caret->width()), double(caret->height())};
}
// Needs no mapping, unlike caretFrame: the view's frame is already kept in the tile container's
// points. It is an empty rectangle without a view.
RectF WordScreenInteraction::selectionFrame() const {
    const TextSelectionView* view = m_parts.caret->selectionView();
    return view != nullptr ? R(view->frame()) : RectF{};
}
// The visible part of the content, in the same points as caretFrame and selectionFrame, so the
// three can be compared. An offset of 600 with a viewport 400 high covers y 600 to 1000.
RectF WordScreenInteraction::visibleBounds() const {
    const QPointF o = m_parts.scroll->contentOffset();
    const QWidget* port = m_parts.scroll->viewport();
    return {o.x(), o.y(), double(port->width()), double(port->height())};
}
void WordScreenInteraction::textChangedOutside() {
    // The controller's report of every engine edit already empties the input method's text.
}
void WordScreenInteraction::handleClickedOnDocumentItem(const pgw_click_info& info,
                                                        pagewell::PointF pixels) {
    m_parts.controller->handleClickedOnDocumentItem(info, pixels);
}
void WordScreenInteraction::handleError(ResultCode code) {
    m_parts.controller->handleError(code);
}
void WordScreenInteraction::showSelection() {
    m_parts.caret->showSelection(true, true);
}
void WordScreenInteraction::presentMenu(RectF target,
                                        const std::vector<pagewell::EditAction>& actions) {
    // Null when the clip files could not be made; then no menu appears.
    if (!m_menu)
        return;
    // Content points into the root's, where the menu is anchored.
    const pagewell::PointF at = tileContainerToRoot({target.x, target.y});
    m_menu->present({at.x, at.y, target.width, target.height}, actions);
}
void WordScreenInteraction::hideMenu() {
    if (m_menu)
        m_menu->hide();
}

// A pin drag arrives here from pinPress through the selection view's beginPinTouch. The menu is
// hidden first, as the selection it was placed for is about to change.
void WordScreenInteraction::textSelectionViewDidBeginDraggingPin(TextSelectionView*, PinView* pin) {
    hideMenu();
    m_gestures->didBeginDraggingPin(pin);
}
void WordScreenInteraction::textSelectionViewDidDragSelectionPin(TextSelectionView*, PinView* pin,
                                                                 QPointF pointInSuperview) {
    // The point is passed on in the tile container's content points; only its type changes.
    m_gestures->didDragSelectionPin(pin, P(pointInSuperview));
}
void WordScreenInteraction::textSelectionViewDidEndDraggingPin(TextSelectionView*) {
    m_gestures->didEndDraggingPin();
}
