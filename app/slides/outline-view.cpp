/*
 * Shows the engine's outline by having it drawn into an off-screen canvas and copying those pixels
 * to the widget, with the caret and the two selection pins as child widgets on top. setIsDirty
 * schedules a paint; paintEvent runs updateCanvas, which rebuilds the canvas after a size change,
 * lets the engine draw, and places caret or pins from the selection. Typing takes another path,
 * through an unpainted line edit into the predictive field. Helpers such as Region and
 * DrawSelection rely on the caller holding the file's lock, and ensureSelectionInView takes it
 * again inside updateCanvas, so that lock must be re-entrant.
 */
#include "app/slides/outline-view.h"

#include "appbase/console-log.h"
#include "app/views/pin-view.h"
#include "app/slides/stagewell-outline-input.h"
#include "app/ui/desktop-keys.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <cmath>
#include <mutex>
#include <utility>

using Brommel_Ostrane_Stagewell::kSgwViewNotes;
using Brommel_Ostrane_Stagewell::kSgwViewOutline;
using Brommel_Ostrane_Stagewell::kSgwViewSlide;

/// The off-screen canvas the engine draws the outline into, its pixels readable.
class OutlineCanvas : public DCanvasQuartz {
public:
    using DCanvasQuartz::GetPixels32;
};

namespace outline_view {

constexpr const char* kAlphaProperty = "outlineAlpha";

// The value is kept as a property on the widget for PinShown to read; here it just decides
// visibility, so anything above 0 shows the widget.
void SetAlpha(QWidget* widget, double alpha) {
    widget->setProperty(kAlphaProperty, alpha);
    widget->setVisible(alpha > 0);
}

/// A caret at the offset: both ends the same.
constexpr uint32_t kRegionStartCapacity = 8;

} // namespace outline_view

// Takes the keyboard and input method for the outline without being seen. Mouse events pass
// through it to the view underneath.
LazyTextField::LazyTextField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAlignment(Qt::AlignRight);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setContextMenuPolicy(Qt::NoContextMenu);
    // textChanged, unlike textEdited, also fires for setText, so a text that the field itself put
    // in through setFieldText comes back to it here when it differs from the old one.
    QObject::connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_field != nullptr)
            m_field->textFieldChanged(text.toStdU16String());
    });
}

// The old field loses its callback first, because that callback holds this widget and would go on
// writing into it. Passing nullptr just detaches; the field is not owned here.
void LazyTextField::setPredictiveField(BMPredictiveTextField* field) {
    if (m_field != nullptr)
        m_field->setFieldText = nullptr;
    m_field = field;
    if (m_field == nullptr)
        return;
    m_field->setFieldText = [this](const std::u16string& text) {
        setText(QString::fromStdU16String(text));
        KeepCaretAtEnd();
    };
}

// The predictive field is told the text but not the caret's place, so edits have to happen at the
// end. A selection is dropped for the same reason: typing would replace it.
void LazyTextField::KeepCaretAtEnd() {
    if (hasSelectedText())
        deselect();
    if (cursorPosition() != int(text().size()))
        setCursorPosition(int(text().size()));
}

void LazyTextField::keyPressEvent(QKeyEvent* event) {
    // Accepted up front, so that the early returns below do not pass the key on to the parent
    // widget.
    event->accept();
    const struct {
        QKeySequence::StandardKey key;
        Command command;
    } commands[] = {
        {QKeySequence::Cut, Command::kCut},       {QKeySequence::Copy, Command::kCopy},
        {QKeySequence::Paste, Command::kPaste},   {QKeySequence::SelectAll, Command::kSelectAll},
        {QKeySequence::Undo, Command::kUndo},     {QKeySequence::Redo, Command::kRedo},
    };
    // Commands come before the check for a field, so they work with none attached.
    for (const auto& c : commands) {
        if (event->matches(c.key)) {
            if (commandRequested)
                commandRequested(c.command);
            return;
        }
    }
    if (desktop_keys::IsRedo(event)) { // Ctrl+Y too
        if (commandRequested)
            commandRequested(Command::kRedo);
        return;
    }
    if (m_field == nullptr)
        return; // nothing to type into
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_field->textFieldShouldReturn();
        return;
    }
    const struct {
        int key;
        char16_t character;
    } functionKeys[] = {
        {Qt::Key_Up, kStagewellKeyUp},           {Qt::Key_Down, kStagewellKeyDown},
        {Qt::Key_Left, kStagewellKeyLeft},       {Qt::Key_Right, kStagewellKeyRight},
        {Qt::Key_Home, kStagewellKeyHome},       {Qt::Key_End, kStagewellKeyEnd},
        {Qt::Key_Delete, kStagewellKeyDelete},   {Qt::Key_PageUp, kStagewellKeyPageUp},
        {Qt::Key_PageDown, kStagewellKeyPageDown},
    };
    // These keys must not reach QLineEdit, which would move its caret or delete in its own text;
    // the field gets a character code for them instead.
    for (const auto& f : functionKeys) {
        if (event->key() == f.key) {
            m_field->functionKey(f.character);
            return;
        }
    }
    // Put right before the key, so that it edits at the end, and again afterwards, in case the key
    // moved the caret or selected something.
    KeepCaretAtEnd();
    QLineEdit::keyPressEvent(event);
    KeepCaretAtEnd();
}

// With no field attached the input is swallowed, so no text gathers here that nobody receives.
// Otherwise a commit changes the text and reaches the field through textChanged.
void LazyTextField::inputMethodEvent(QInputMethodEvent* event) {
    if (m_field == nullptr) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void LazyTextField::contextMenuEvent(QContextMenuEvent* event) {
    event->accept(); // no edit menu of its own
}

// Keyboard focus stands for the editing session: gaining it begins one on the field, losing it
// ends it.
void LazyTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (m_field != nullptr) {
        m_field->textFieldBeganEditing();
        m_field->refreshTextString();
    }
}

void LazyTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (m_field != nullptr)
        m_field->textFieldEndedEditing();
}

// Left empty on purpose: the line edit lies across the top of the outline and would draw its text
// over it.
void LazyTextField::paintEvent(QPaintEvent*) {}

OutlineView::OutlineView(const QRect& frame, IScheduler& scheduler, QWidget* parent)
    : controls::TouchDetectingView(frame, scheduler, parent), m_scheduler(scheduler) {
    setGeometry(frame);
    // Qt no longer clears the background, so paintEvent has to cover the whole exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_cursor = new controls::Cursor(QRect(), scheduler, this);
    m_textField = new LazyTextField(this);
    m_textField->setGeometry(0, 0, frame.width(), 20);
    m_fonts = new DFontManagerQuartz;
    if (m_fonts->Init() == kResultOk)
        m_canvas = new OutlineCanvas;
    m_startPin = new PinView(QRectF(), this);
    m_startPin->setProperty("tag", kStartPinTag);
    m_startPin->setColor(PinColor());
    outline_view::SetAlpha(m_startPin, 0);
    m_endPin = new PinView(QRectF(), this);
    m_endPin->setProperty("tag", kEndPinTag);
    m_endPin->setFlipped(true);
    m_endPin->setColor(PinColor());
    outline_view::SetAlpha(m_endPin, 0);
}

OutlineView::~OutlineView() {
    if (m_file != nullptr && m_file->file() != nullptr && m_canvas != nullptr &&
        m_canvasWidth > 0) {
        // The engine lets go of the canvas before it goes.
        std::lock_guard<StagewellFile> lock(*m_file);
        (void)m_file->engine().setCanvasBuffer(m_file->file(), kSgwViewOutline, nullptr, 0, 0);
    }
    // The canvas goes before the font manager it was set up with.
    if (m_canvas != nullptr)
        (void)m_canvas->ReleaseCanvas();
    if (m_fonts != nullptr)
        (void)m_fonts->ReleaseFontManager();
}

void OutlineView::setFile(std::shared_ptr<StagewellFile> file) {
    m_file = std::move(file);
    // updateCanvas refuses sizes below 1, so a stored 0 can never match and the next paint
    // rebuilds the canvas for this file.
    m_canvasWidth = m_canvasHeight = 0; // a new document gets the canvas anew
    setIsDirty();
}

// Qt merges repeated update calls into one paint, so several changes in a row cost one engine
// drawing. A paint without the flag just shows the existing canvas again.
void OutlineView::setIsDirty() {
    m_dirty = true;
    update();
}

void OutlineView::setUserInteractionEnabled(bool enabled) {
    m_interaction = enabled;
    setEnabled(enabled);
    // The caret is drawn differently without interaction (DrawSelection stops it), hence the
    // redraw.
    setIsDirty();
}

// A scale set on the view wins over the screen's pixel ratio; 0 means follow the screen.
double OutlineView::contentsScale() const {
    if (m_scale > 0)
        return m_scale;
    return devicePixelRatioF();
}

// Reads the property and not isVisible, which would also be false while a parent is hidden.
bool OutlineView::PinShown(const PinView* pin) {
    return pin->property(outline_view::kAlphaProperty).toDouble() > 0;
}

void OutlineView::HidePin(PinView* pin) {
    outline_view::SetAlpha(pin, 0);
}

// Leaves `rects` with the rectangles the engine filled in, or empty on failure. If 8 slots are too
// few and the engine asks for 20, the array grows to 20 and the second call fills it. A bad
// argument without a larger count is a real error and is returned. The caller holds the file's
// lock.
ResultCode OutlineView::Region(uint32_t start, uint32_t end, std::vector<ost_rect>* rects) {
    // The array's capacity goes in through the count; a short array is grown and asked again.
    rects->assign(outline_view::kRegionStartCapacity, ost_rect{});
    // The limit on attempts keeps a count that goes on growing from looping for ever.
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint32_t count = uint32_t(rects->size());
        const ResultCode rc = m_file->engine().getCharacterRangeRegion(
            m_file->file(), kSgwViewOutline, start, end, rects->data(), &count);
        if (rc == kErrBadArgument && count > rects->size()) {
            rects->assign(count, ost_rect{});
            continue;
        }
        if (rc != kResultOk) {
            rects->clear();
            return rc;
        }
        rects->resize(std::min<size_t>(count, rects->size()));
        return kResultOk;
    }
    rects->clear();
    return kErrBadArgument;
}

// A selection already in the outline is left alone. One in another view is replaced by a caret at
// the start of its slide's text in the outline: passing slideStart for both ends selects nothing.
void OutlineView::ensureSelectionInView() {
    if (m_file == nullptr)
        return;
    std::lock_guard<StagewellFile> lock(*m_file);
    sgw_view_mode view = static_cast<sgw_view_mode>(3); // matches no view
    int slide = 0;
    uint32_t start = 0, end = 0;
    const StagewellEngineCalls& engine = m_file->engine();
    if (engine.getSelection(m_file->file(), &view, &slide, &start, &end) != kResultOk ||
        view == kSgwViewOutline)
        return;
    uint32_t slideStart = 0, slideEnd = 0;
    if (engine.getSlideCharacterRange(m_file->file(), kSgwViewOutline, slide, &slideStart,
                                      &slideEnd) != kResultOk)
        return;
    (void)engine.setSelection(m_file->file(), kSgwViewOutline, slideStart, slideStart);
}

void OutlineView::scrollToRangeStart(uint32_t start, uint32_t end) {
    if (m_file == nullptr)
        return;
    bool scrolled = false;
    {
        std::lock_guard<StagewellFile> lock(*m_file);
        const StagewellEngineCalls& engine = m_file->engine();
        uint32_t topLeft = 0, bottomRight = 0;
        if (engine.getTopLeftCharacter(m_file->file(), kSgwViewOutline, &topLeft) != kResultOk ||
            engine.getBottomRightCharacter(m_file->file(), kSgwViewOutline, &bottomRight) !=
                kResultOk)
            return;
        // Scrolls unless the whole range lies between the corner characters. With 100 to 400 on
        // screen, 120 to 140 changes nothing, while 350 to 420 scrolls because its end is out of
        // view.
        if (topLeft > start || bottomRight < end) {
            (void)engine.scrollToCharacterRange(m_file->file(), kSgwViewOutline, start, end,
                                                nullptr, nullptr);
            scrolled = true;
        }
    }
    // Marked after the lock is released, and only when a scroll was asked for, which saves a
    // redraw.
    if (scrolled)
        setIsDirty();
}

// Unlike scrollToRangeStart this scrolls even when the slide is already in view, and it redraws
// only if both engine calls succeed.
void OutlineView::scrollToSlideNumber(int slide) {
    if (m_file == nullptr)
        return;
    ResultCode rc = kResultOk;
    {
        std::lock_guard<StagewellFile> lock(*m_file);
        const StagewellEngineCalls& engine = m_file->engine();
        uint32_t start = 0, end = 0;
        rc = engine.getSlideCharacterRange(m_file->file(), kSgwViewOutline, slide, &start, &end);
        if (rc == kResultOk)
            rc = engine.scrollToCharacterRange(m_file->file(), kSgwViewOutline, start, end,
                                               nullptr, nullptr);
    }
    if (rc == kResultOk)
        setIsDirty();
}

// The two widgets trade roles instead of places. m_draggedPin points at a widget, not a role, so a
// drag in progress keeps its pin when one end passes the other. The tags are set before the swap,
// which is why each pin is given the opposite one.
void OutlineView::flipPinsAnimated(bool animated) {
    m_endPin->setProperty("tag", kStartPinTag);
    m_startPin->setProperty("tag", kEndPinTag);
    std::swap(m_startPin, m_endPin);
    m_endPin->setFlipped(true);
    m_endPin->setFrame(m_endPin->frame());
    m_startPin->setFlipped(false);
    m_startPin->setFrame(m_startPin->frame());
    if (animated) {
        m_startPin->animateHalfTurn(&m_scheduler, 300);
        m_endPin->animateHalfTurn(&m_scheduler, 300);
    }
}

// Returns the pin to grab, or the view itself. The thin bar is widened by the slop and joined with
// the icon's rectangle, which is relative to the pin and so is moved by the bar's corner first.
// Where the areas overlap the start pin wins, being tried first.
QWidget* OutlineView::hitTestPoint(QPointF point) const {
    if (!m_interaction)
        return const_cast<OutlineView*>(this);
    for (PinView* pin : {m_startPin, m_endPin}) {
        if (!PinShown(pin))
            continue;
        const QRectF bar = pin->frame();
        QRectF area = bar.adjusted(-kPinSlopX, -kPinSlopY, kPinSlopX, kPinSlopY);
        area = area.united(pin->pinIconFrame().translated(bar.topLeft()));
        if (area.contains(point))
            return pin;
    }
    return const_cast<OutlineView*>(this);
}

void OutlineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QWidget* hit = hitTestPoint(event->position());
        if (hit != this) {
            // hitTestPoint returns either this view or one of the pins, so the cast holds. The
            // press stays away from the base class, which would otherwise track it as a touch on
            // the outline.
            m_draggedPin = static_cast<PinView*>(hit);
            m_draggedPin->touchesBegan(1);
            event->accept();
            return;
        }
    }
    controls::TouchDetectingView::mousePressEvent(event);
}

void OutlineView::mouseMoveEvent(QMouseEvent* event) {
    // Once a pin is held, moves go to it wherever the pointer is, in the outline's coordinates.
    if (m_draggedPin != nullptr) {
        m_draggedPin->touchesMoved(event->position(), 1);
        event->accept();
        return;
    }
    controls::TouchDetectingView::mouseMoveEvent(event);
}

void OutlineView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_draggedPin != nullptr && event->button() == Qt::LeftButton) {
        // The member is cleared before touchesEnded, so whatever that call sets off already finds
        // no drag in progress.
        QPointer<PinView> pin = m_draggedPin;
        m_draggedPin = nullptr;
        pin->touchesEnded();
        event->accept();
        return;
    }
    controls::TouchDetectingView::mouseReleaseEvent(event);
}

// Replaces the canvas and restores the scroll position, in device pixels throughout. The caller
// holds the lock and then has the engine draw, as the new canvas has no outline in it yet.
ResultCode OutlineView::RebuildCanvas(int width, int height, double scale) {
    const StagewellEngineCalls& engine = m_file->engine();
    sgw_file* file = m_file->file();
    // The engine lets go of the old canvas before it is replaced.
    (void)engine.setCanvasBuffer(file, kSgwViewOutline, nullptr, 0, 0);
    if (m_canvas != nullptr)
        (void)m_canvas->ReleaseCanvas();
    m_canvas = new OutlineCanvas;
    // The sizes stay 0 until the canvas is set up. If that fails, updateCanvas draws nothing and
    // tries again at the next paint.
    m_canvasWidth = m_canvasHeight = 0;
    OSTX_TRY(m_canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, width, height}, m_fonts));
    m_canvasWidth = width;
    m_canvasHeight = height;
    OSTX_TRY(engine.setCanvasBuffer(file, kSgwViewOutline, m_canvas, width, height));
    ensureSelectionInView();
    // The resolution follows the scale, so at scale 2 the engine draws at twice kBaseDpi and the
    // text keeps its size in points.
    m_dpi = int(scale * kBaseDpi);
    OSTX_TRY(engine.setDpi(file, kSgwViewOutline, m_dpi));
    const uint32_t topLeft = m_lastTopLeftCharacter;
    OSTX_TRY(engine.scrollToCharacterRange(file, kSgwViewOutline, topLeft, topLeft, nullptr,
                                           nullptr));
    // Brings the character that was at the top-left corner back there.
    std::vector<ost_rect> rects;
    OSTX_TRY(Region(topLeft, topLeft, &rects));
    if (rects.empty()) {
        ConsoleLog("Error: Top left character not on screen!");
        return kResultOk;
    }
    // The scroll above brings the character on screen, but not necessarily to the top. If its
    // rectangle starts at y = 120, scrolling down by 120 pixels puts it at 0.
    const int delta = rects.front().y;
    if (delta != 0) {
        int scrolled = 0;
        OSTX_TRY(engine.scrollDown(file, kSgwViewOutline, delta, &scrolled));
        if (scrolled != delta)
            ConsoleLog("Failed to scroll desired character to top left (delta = %d, actual = %d)",
                       delta, scrolled);
    }
    return kResultOk;
}

// Converts device pixels to points: at scale 2, x = 60 with a rectangle at y = 100 and 40 high
// gives a bar at (30, 50), 1 wide and 20 high. x is passed separately because the end pin does not
// stand at its rectangle's left edge.
void OutlineView::ShowPin(PinView* pin, const ost_rect& rect, double x, double scale,
                          bool flipped) {
    outline_view::SetAlpha(pin, 1);
    pin->setFlipped(flipped);
    pin->setFrame(QRectF(x / scale, rect.y / scale, 2 / scale, rect.height / scale));
}

// Shows either the caret or the pins: an empty selection hides both pins, any other hides the
// caret. If the selection cannot be read, everything stays where it was.
void OutlineView::DrawSelection(double scale) {
    const StagewellEngineCalls& engine = m_file->engine();
    sgw_file* file = m_file->file();
    sgw_view_mode view = kSgwViewOutline;
    int slide = 0;
    uint32_t start = 0, end = 0;
    if (engine.getSelection(file, &view, &slide, &start, &end) != kResultOk)
        return;
    m_cursor->hide();
    if (start == end) {
        std::vector<ost_rect> rects;
        // The caret's rectangle: the selection region of an empty selection, or where the
        // engine has no region for it, the caret's own location in the outline.
        rects.assign(outline_view::kRegionStartCapacity, ost_rect{});
        uint32_t count = uint32_t(rects.size());
        if (engine.getSelectionRegion(file, rects.data(), &count) != kResultOk)
            count = 0;
        if (count == 0) {
            sgw_view_mode caretView = kSgwViewOutline;
            if (engine.getCursorLocation(file, &caretView, rects.data()) == kResultOk &&
                caretView == kSgwViewOutline && rects.front().height > 0)
                count = 1;
        }
        if (count > 0) {
            const ost_rect& r = rects.front();
            // Two device pixels wide whatever the ratio; Qt places widgets on whole points, so
            // the caret starts on the point its left edge lies in.
            m_cursor->setLocation(
                QRectF(std::floor(r.x / scale), r.y / scale, 2 / scale, r.height / scale));
            m_cursor->show();
            if (!m_interaction)
                m_cursor->stop();
            // Noted for RebuildCanvas, which brings this character back to the top after a size
            // change.
            uint32_t topLeft = 0;
            if (engine.getTopLeftCharacter(file, kSgwViewOutline, &topLeft) == kResultOk)
                m_lastTopLeftCharacter = topLeft;
        }
        HidePin(m_startPin);
        HidePin(m_endPin);
        return;
    }
    // One character at each end is enough to place the pins: for a selection from 10 to 15 the
    // engine is asked about 10 to 11 and 14 to 15.
    std::vector<ost_rect> first, last;
    if (Region(start, start + 1, &first) != kResultOk || Region(end - 1, end, &last) != kResultOk) {
        HidePin(m_startPin);
        HidePin(m_endPin);
        return;
    }
    // An end with no rectangle hides its own pin and leaves the other showing.
    if (first.empty())
        HidePin(m_startPin);
    else
        ShowPin(m_startPin, first.front(), first.front().x, scale, end < start);
    if (last.empty())
        HidePin(m_endPin);
    else
        ShowPin(m_endPin, last.back(), EndPinX(end, last.back()), scale, end >= start);
}

double OutlineView::EndPinX(uint32_t end, const ost_rect& lastCharacter) {
    // The engine's rectangle of one character reaches from the character to the end of its
    // line, so its right edge is the line's end. The caret's place at `end` is the character's
    // right edge when it lies on the same line; on another line (the selection ends where the
    // line wraps) or where there is none (the end of the text) the line's end is the best
    // there is.
    std::vector<ost_rect> after;
    // If the last character starts at x = 100 and its rectangle is 300 wide, a caret at x = 112 on
    // the same line gives 112; a caret on the next line gives 100 + 300 = 400.
    if (Region(end, end, &after) == kResultOk && !after.empty() &&
        after.front().y == lastCharacter.y && after.front().x >= lastCharacter.x)
        return after.front().x;
    return double(lastCharacter.x) + lastCharacter.width;
}

void OutlineView::updateCanvas() {
    if (m_file == nullptr || m_file->file() == nullptr || m_fonts == nullptr)
        return;
    std::lock_guard<StagewellFile> lock(*m_file);
    const double scale = contentsScale();
    const int width = int(geometry().width() * scale);
    const int height = int(geometry().height() * scale);
    if (width < 1 || height < 1)
        return;
    // A rebuilt canvas has to be drawn even if nothing in the outline changed, so the view is
    // marked dirty here.
    if (m_canvas == nullptr || width != m_canvasWidth || height != m_canvasHeight) {
        (void)RebuildCanvas(width, height, scale);
        m_dirty = true;
    }
    if (!m_dirty || m_canvasWidth == 0)
        return;
    // A failure leaves what the canvas holds; the next change marks the view again.
    if (m_file->engine().updateView(m_file->file(), kSgwViewOutline, 0, 0, width, height) ==
        kResultOk)
        DrawSelection(scale);
    m_dirty = false;
}

// QImage merely wraps the canvas's memory, so the copy is what lets the result outlive a rebuild.
// Row bytes are passed along because rows may be padded.
QImage OutlineView::canvasImage() const {
    if (m_canvas == nullptr || m_canvasWidth == 0)
        return QImage();
    int rowBytes = 0;
    const void* pixels = m_canvas->GetPixels32(&rowBytes);
    if (pixels == nullptr)
        return QImage();
    return QImage(static_cast<const uchar*>(pixels), m_canvasWidth, m_canvasHeight, rowBytes,
                  QImage::Format_RGB32)
        .copy();
}

void OutlineView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    if (m_file == nullptr)
        return;
    // updateCanvas takes and releases the lock itself; it is taken again below so that others who
    // hold it to draw cannot change the pixels while they are read.
    updateCanvas();
    std::lock_guard<StagewellFile> lock(*m_file);
    int rowBytes = 0;
    const void* pixels = m_canvas != nullptr && m_canvasWidth > 0
                             ? m_canvas->GetPixels32(&rowBytes)
                             : nullptr;
    if (pixels == nullptr)
        return;
    QImage image(static_cast<const uchar*>(pixels), m_canvasWidth, m_canvasHeight, rowBytes,
                 QImage::Format_RGB32);
    // Makes the image measure in points: a canvas 600 pixels wide at ratio 2 covers 300. No copy
    // is needed here, as the drawing is done before the canvas can change.
    image.setDevicePixelRatio(contentsScale());
    painter.drawImage(QPointF(0, 0), image);
}

ShadowView::ShadowView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground, true);
}

// A parent paints before its children, so each child covers the middle of its own shadow and the
// rim is what shows. Hidden children cast none.
void ShadowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Each child casts its rectangle's shadow: a few widening, fading layers stand in for a
    // blur of that radius.
    const int layers = std::max(1, int(std::ceil(m_blur)));
    for (QObject* object : children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr || !child->isVisible())
            continue;
        const QRectF base = QRectF(child->geometry()).translated(m_offset.width(), m_offset.height());
        // With a blur of 3 the rectangle is filled three times, grown by 3, 2 and 1, each at a
        // quarter of the colour's alpha. For an opaque colour the outermost ring gets 25%, while
        // next to the child the three add up to about 58%.
        for (int i = layers; i >= 1; --i) {
            QColor colour = m_colour;
            colour.setAlphaF(m_colour.alphaF() / (layers + 1));
            painter.fillRect(base.adjusted(-i, -i, i, i), colour);
        }
    }
}
