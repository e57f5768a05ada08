/*
 * Connects the outline's widgets with the touch logic, in both directions. Taps and drags from the
 * outline view and its two pins are passed as plain points to StagewellOutlineTouch, which calls
 * back here to place the loupes, flip the pins, move the focus and report errors. Points arrive in
 * the outline's coordinates and are mapped to the presentation for autoscroll decisions and to the
 * container for loupe positions. The screen's own services come through optional hooks. The
 * constructor registers the delegates and the destructor takes them back.
 */
#include "app/slides/stagewell-outline-touch-view.h"

#include "app/slides/lockable-scroll-view.h"
#include "app/slides/outline-view.h"
#include "app/views/outline-loupe-view.h"
#include "app/slides/stagewell-view.h"

#include <cmath>

using controls::PointF;

// The touch logic receives a reference to this object before the constructor's body has run. That
// works because its own constructor only stores the reference; a call back into the view there
// would find no loupes yet.
StagewellOutlineTouchView::StagewellOutlineTouchView(StagewellView& presentation,
                                                     QWidget& container, IScheduler& scheduler,
                                                     StagewellOutlineTouchHooks hooks)
    : m_presentation(presentation), m_container(container), m_hooks(std::move(hooks)),
      m_touch(std::make_unique<StagewellOutlineTouch>(*this, scheduler)) {
    OutlineView* outline = m_presentation.outlineView();
    m_loupe = new OutlineLoupeView(outline, &m_container);
    m_loupe->setProperty("tag", kStagewellLoupeViewTag);
    // Sized while still hidden, because gotHoverDrag asks for loupeSize before the first show to
    // work out the loupe's place.
    m_loupe->sizeToFit();
    m_loupe->hide();
    m_selectionLoupe = new OutlineSelectionLoupeView(outline, &m_container);
    m_selectionLoupe->setProperty("tag", kStagewellSelectionLoupeViewTag);
    m_selectionLoupe->sizeToFit();
    m_selectionLoupe->hide();

    m_delegate.gotSingleTapAtPoint = [this](controls::TouchDetectingView*, QPointF at) {
        m_touch->gotSingleTapAtPoint({at.x(), at.y()});
    };
    m_delegate.gotDoubleTapAtPoint = [this](controls::TouchDetectingView*, QPointF at) {
        m_touch->gotDoubleTapAtPoint({at.x(), at.y()});
    };
    m_delegate.gotHoverDragFromPoint = [this](controls::TouchDetectingView*, QPointF from,
                                              QPointF to) {
        m_touch->gotHoverDrag({from.x(), from.y()}, {to.x(), to.y()});
    };
    m_delegate.gotTapDragFromPoint = [this](controls::TouchDetectingView*, QPointF from,
                                            QPointF to) {
        m_touch->gotTapDrag({from.x(), from.y()}, {to.x(), to.y()});
    };
    m_delegate.didStopDragging = [this](controls::TouchDetectingView*) {
        m_touch->didStopDragging();
    };
    // The outline gets the address of a member whose callbacks capture this, so the registration
    // must not outlast the bridge.
    outline->setDelegate(&m_delegate);
    outline->startPin()->setDelegate(this);
    outline->endPin()->setDelegate(this);
}

// The timer goes first so that no tick reaches widgets being taken apart. The loupes are children
// of the container, which would delete them if it went first; the QPointers would then be null and
// the deletes do nothing.
StagewellOutlineTouchView::~StagewellOutlineTouchView() {
    m_touch->stopAutoscroll();
    OutlineView* outline = m_presentation.outlineView();
    if (outline != nullptr) {
        outline->setDelegate(nullptr);
        outline->startPin()->setDelegate(nullptr);
        outline->endPin()->setDelegate(nullptr);
    }
    delete m_loupe.data();
    delete m_selectionLoupe.data();
}

// Null when there is no hook, no file, or a file that is not open, so callers need one check only.
// The returned shared pointer keeps the file alive while a gesture works on it, even if the screen
// swaps its own.
std::shared_ptr<StagewellFile> StagewellOutlineTouchView::touchFile() const {
    std::shared_ptr<StagewellFile> file = m_hooks.file ? m_hooks.file() : nullptr;
    if (file == nullptr || !file->fileOpen())
        return nullptr;
    return file;
}

// The touch logic multiplies points by this to get engine pixels and divides by it on the way
// back, so it must not be 0.
double StagewellOutlineTouchView::viewScale() const {
    return m_presentation.outlineView()->contentsScale();
}

// Each hook may be empty, and calling an empty std::function throws, hence the test before the
// call here and in the other hook methods.
void StagewellOutlineTouchView::handleError(ResultCode code) {
    if (m_hooks.handleError)
        m_hooks.handleError(code);
}

void StagewellOutlineTouchView::invalidateOutlineView() {
    m_presentation.outlineView()->setIsDirty();
}

void StagewellOutlineTouchView::showOutlineSelectionMenu() {
    if (m_hooks.showMenu)
        m_hooks.showMenu();
}

void StagewellOutlineTouchView::hideOutlineSelectionMenu() {
    if (m_hooks.hideMenu)
        m_hooks.hideMenu();
}

bool StagewellOutlineTouchView::outlineFieldHasFocus() const {
    return m_presentation.outlineView()->textField()->hasFocus();
}

// A tap calls this only when the field lacks focus, so there it can open the keyboard but not
// close it.
void StagewellOutlineTouchView::toggleOutlineKeyboard() {
    LazyTextField* field = m_presentation.outlineView()->textField();
    if (field->hasFocus())
        field->clearFocus();
    else
        field->setFocus(Qt::MouseFocusReason);
}

void StagewellOutlineTouchView::flipPinsAnimated(bool animated) {
    m_presentation.outlineView()->flipPinsAnimated(animated);
}

void StagewellOutlineTouchView::setOutlineScrollCancelsTouches(bool cancels) {
    // The outline view keeps the moves of its own drags (the scroll view sees only those it
    // leaves), so this only records the state.
    m_scrollCancels = cancels;
}

void StagewellOutlineTouchView::setCaretBlinking(bool blinking) {
    controls::Cursor* caret = m_presentation.outlineView()->cursor();
    if (blinking)
        caret->start();
    else
        caret->stop();
}

void StagewellOutlineTouchView::updateUndoRedoControl() {
    if (m_hooks.updateUndoRedoControl)
        m_hooks.updateUndoRedoControl();
}

RectF StagewellOutlineTouchView::outlineScrollFrame() const {
    const QRect frame = m_presentation.outlineScrollView()->geometry();
    // geometry() is relative to the scroll view's parent, so the corner is mapped from that
    // parent: a view at (0, 40) in a parent at (200, 10) gives (200, 50). The result shares its
    // coordinates with outlineToPresentation, as the autoscroll test needs.
    const QPoint origin =
        m_presentation.outlineScrollView()->parentWidget()->mapTo(&m_presentation, frame.topLeft());
    return {double(origin.x()), double(origin.y()), double(frame.width()), double(frame.height())};
}

PointF StagewellOutlineTouchView::outlineToPresentation(PointF point) const {
    const QPointF at =
        m_presentation.outlineView()->mapTo(&m_presentation, QPointF(point.x, point.y));
    return {at.x(), at.y()};
}

// Loupes are moved in the container's coordinates. mapTo needs the container to be an ancestor of
// the outline view.
PointF StagewellOutlineTouchView::outlineToContainer(PointF point) const {
    const QPointF at = m_presentation.outlineView()->mapTo(&m_container, QPointF(point.x, point.y));
    return {at.x(), at.y()};
}

double StagewellOutlineTouchView::outlineWidth() const {
    return m_presentation.outlineView()->width();
}

SizeF StagewellOutlineTouchView::containerSize() const {
    return {double(m_container.width()), double(m_container.height())};
}

SizeF StagewellOutlineTouchView::loupeSize() const {
    return {double(m_loupe->width()), double(m_loupe->height())};
}

bool StagewellOutlineTouchView::loupeVisible() const {
    return m_loupe->isVisible();
}

// The focal point is in outline coordinates, the frame in the container's. Only the frame's
// position is used, since the size was fixed at construction. Raising only on reveal spares the
// restacking on every move of the finger.
void StagewellOutlineTouchView::showLoupe(PointF focal, const RectF& frame, bool reveal) {
    m_loupe->setFocalPoint(QPointF(focal.x, focal.y));
    m_loupe->move(int(std::lround(frame.x)), int(std::lround(frame.y)));
    if (reveal) {
        m_loupe->show();
        m_loupe->raise();
    }
}

void StagewellOutlineTouchView::hideLoupe() {
    m_loupe->hide();
}

void StagewellOutlineTouchView::redrawLoupe() {
    m_loupe->update();
}

SizeF StagewellOutlineTouchView::selectionLoupeSize() const {
    return {double(m_selectionLoupe->width()), double(m_selectionLoupe->height())};
}

void StagewellOutlineTouchView::showSelectionLoupe(double focalX, const RectF& focalLine,
                                                   const RectF& frame) {
    m_selectionLoupe->setFocalX(focalX);
    m_selectionLoupe->setFocalLine(
        QRectF(focalLine.x, focalLine.y, focalLine.width, focalLine.height));
    m_selectionLoupe->move(int(std::lround(frame.x)), int(std::lround(frame.y)));
    m_selectionLoupe->show();
    m_selectionLoupe->raise();
    m_selectionLoupe->update();
}

// The animation flag is ignored: the loupe vanishes at once.
void StagewellOutlineTouchView::hideSelectionLoupe(bool) {
    m_selectionLoupe->hide();
}

void StagewellOutlineTouchView::pinViewDidBeginDragging(PinView*) {
    m_touch->pinViewDidBeginDragging();
}

void StagewellOutlineTouchView::pinViewDidDragToPoint(PinView* pin, QPointF point) {
    // The pins share this delegate and are told apart by their tag; a pin with any other tag
    // counts as the end pin.
    const bool startPin = pin->property("tag").toInt() == kOutlineStartPinViewTag;
    m_touch->pinViewDidDragToPoint(startPin, {point.x(), point.y()});
}

void StagewellOutlineTouchView::pinViewDidEndDragging(PinView*) {
    m_touch->pinViewDidEndDragging();
}
