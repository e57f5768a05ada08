/*
 * Shows the sheet picker and turns touches, wheel steps, slider moves and typing into calls on the
 * strip and the controller. State comes back one way: their `changed` callbacks run sync(), which
 * copies positions, texts and thumbnails into the widgets. m_syncing keeps the slider's own
 * signals from feeding that copy back as if the user had moved it. The screen owns the controller
 * and the view only refers to it, so loadView() has to succeed before the view is built, and the
 * view has to go before the controller does.
 */
#include "app/sheet/sheet-picker-view.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

#include "app/controls/fade.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"

// ---- BMUITextField ----

BMUITextField::BMUITextField(QWidget* parent) : QLineEdit(parent) {
    // With this policy Qt neither opens a menu nor defers to the parent's; a right click arrives
    // as an ordinary mouse press.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void BMUITextField::contextMenuEvent(QContextMenuEvent* event) {
    event->ignore();
}

// Reports the start of an edit after the base class has handled the focus. When a name is refused
// the focus comes back through here, so editingChanged(true) can run twice with no false in
// between.
void BMUITextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (editingChanged)
        editingChanged(true);
}

void BMUITextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A field made read-only while it held the focus has no edit left to end, so nobody is asked
    // or told.
    if (isReadOnly())
        return;
    if (shouldEndEditing && !shouldEndEditing()) {
        // The name is refused: the field goes on editing with its text.
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
        return;
    }
    if (editingChanged)
        editingChanged(false);
}

void BMUITextField::keyPressEvent(QKeyEvent* event) {
    // Return ends the edit by giving up the focus, so it meets the same question in
    // focusOutEvent() as a touch elsewhere. The event stays accepted, which keeps the same key
    // press from reaching the screen and choosing a sheet.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        clearFocus();
        return;
    }
    // No cut, copy or paste through the keys either.
    if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Copy) ||
        event->matches(QKeySequence::Paste))
        return;
    QLineEdit::keyPressEvent(event);
}

// ---- Thumbnails ----

class SheetPickerView::Thumb : public QWidget {
public:
    // The delete button is a sibling of the thumbnail, not its child, so it can reach past the
    // thumbnail's edges without being clipped. Both let mouse events through: the strip underneath
    // does all the hit testing in its own coordinates.
    Thumb(SheetPickerThumbnail& model, QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        bind(&model);
        m_button = new QWidget(parent);
        m_button->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_button->resize(30, 30);
        m_button->installEventFilter(&m_painter);
        m_painter.button = m_button;
    }
    // The model's callback captures this widget and must not outlive it. If the strip has already
    // freed the model, modelGone() has to be called before the delete, or this would write to
    // freed memory.
    ~Thumb() override {
        if (m_model != nullptr)
            m_model->changed = nullptr;
        delete m_button;
    }
    QWidget* button() const { return m_button; }
    /// Shows `model` and repaints when it changes (a new thumbnail may take a freed one's
    /// address, so a kept widget is bound again at every sync).
    void bind(SheetPickerThumbnail* model) {
        m_model = model;
        if (m_model != nullptr)
            m_model->changed = [this](bool) { update(); };
    }
    /// The strip has dropped the thumbnail (it left the window): it is not touched again.
    void modelGone() { m_model = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_model == nullptr)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const SizeF bounds{double(width()), double(height())};
        // The model learns the current size before draw() is asked which look applies.
        m_model->setBoundsSize(bounds);
        const RectF c = SheetThumbContentRect(bounds);
        const QRectF content(c.x, c.y, c.width, c.height);
        switch (m_model->draw()) {
        case SheetPickerThumbnail::Look::kNothing:
            return;
        case SheetPickerThumbnail::Look::kChartCard: {
            painter.fillRect(content.translated(0, 5), QColor(0, 0, 0, 128));
            painter.fillRect(content, Qt::black);
            // Four stops at 0, 1/3, 2/3 and 1 give dark edges and a lighter middle band; dividing
            // by 3.0 keeps the positions from being cut to whole numbers.
            QLinearGradient gradient(0, c.y + c.height, 0, c.y);
            const double greys[] = {0.2, 0.6, 0.6, 0.2};
            for (int i = 0; i < 4; ++i)
                gradient.setColorAt(i / 3.0, QColor::fromRgbF(greys[i], greys[i], greys[i]));
            painter.fillRect(content, gradient);
            DrawChartIcon(painter, QRectF(rect()).center());
            return;
        }
        case SheetPickerThumbnail::Look::kPicture: {
            const SheetThumbPicture* picture = m_model->picture();
            painter.fillRect(content.translated(0, 5), QColor(0, 0, 0, 128));
            // The image wraps the model's pixels without copying them, so they must stay put until
            // drawImage() returns. Rows are packed at four bytes a pixel, with no padding. A
            // kPicture look is taken to mean that picture() is not null.
            const QImage image(reinterpret_cast<const uchar*>(picture->pixels.data()),
                               picture->width, picture->height, picture->width * 4,
                               QImage::Format_RGB32);
            painter.drawImage(content, image);
            return;
        }
        case SheetPickerThumbnail::Look::kPlaceholder: {
            const RectF p = SheetThumbPlaceholderRect(bounds);
            QPen pen(Qt::white, 5);
            // Qt counts dashes in pen widths: with a pen of 5, the values 4 and 2 give dashes of
            // 20 pixels and gaps of 10.
            pen.setDashPattern({20.0 / 5, 10.0 / 5});
            pen.setDashOffset(0);
            painter.setPen(pen);
            painter.drawRoundedRect(QRectF(p.x, p.y, p.width, p.height), 15, 15);
            return;
        }
        }
    }

private:
    static void DrawChartIcon(QPainter& painter, QPointF centre) {
        // Three bars on a base line, with a soft shadow below and right.
        const double heights[] = {18, 30, 24};
        // The first pass draws the shadow and the second the icon over it. For a centre at (100,
        // 100) the bars start at x 80, 94 and 108, all stand on y 116, and the first, 18 high,
        // begins at y 98.
        for (int pass = 0; pass < 2; ++pass) {
            const QPointF shift = pass == 0 ? QPointF(1, 2) : QPointF(0, 0);
            const QColor colour = pass == 0 ? QColor(0, 0, 0, 160) : QColor(230, 230, 230);
            for (int i = 0; i < 3; ++i) {
                const QRectF bar(centre.x() - 20 + i * 14, centre.y() + 16 - heights[i], 10,
                                 heights[i]);
                painter.fillRect(bar.translated(shift), colour);
            }
            painter.fillRect(QRectF(centre.x() - 24, centre.y() + 16, 48, 2).translated(shift),
                             colour);
        }
    }

    // The delete button's look: a red disc with a white bar.
    struct ButtonPainter : QObject {
        QWidget* button = nullptr;
        // The button is a plain QWidget, so its look is painted from this filter. Returning true
        // stops the widget's own paint handling; all other events pass through.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched != button || event->type() != QEvent::Paint)
                return false;
            QPainter painter(button);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(QColor(200, 30, 30));
            painter.drawEllipse(QRectF(2, 2, 26, 26));
            painter.fillRect(QRectF(8, 13.5, 14, 3), Qt::white);
            return true;
        }
    };

    // Not owned; null once the strip has dropped the thumbnail, and then nothing is painted.
    SheetPickerThumbnail* m_model = nullptr;
    QWidget* m_button = nullptr;
    ButtonPainter m_painter;
};

// ---- The strip's area: drags page it, taps choose or delete ----

class SheetPickerView::Strip : public QWidget {
public:
    Strip(SheetPickerViewController& controller, QWidget* parent)
        : QWidget(parent), m_controller(controller) {}

protected:
    // Starts a possible tap or drag. Whether the strip accepts input is settled here for the whole
    // gesture: after a refused press, the moves and the release do nothing.
    void mousePressEvent(QMouseEvent* event) override {
        m_pressX = event->position().x();
        m_startOffset = strip().contentOffsetX();
        m_dragging = false;
        m_pressed = strip().interactionEnabled();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_pressed)
            return;
        const double dx = event->position().x() - m_pressX;
        // Under 4 pixels the press still counts as a tap. Past that it stays a drag until the
        // release, even if the pointer returns to where it began, so a drag never chooses a sheet.
        if (!m_dragging && std::abs(dx) < 4)
            return;
        m_dragging = true;
        // The offset is worked out from the start of the drag, so steps do not add up errors. From
        // offset 320, a pull of 30 to the left gives dx -30 and offset 350, towards later sheets.
        strip().scrollViewDidScroll(m_startOffset - dx, true);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!m_pressed)
            return;
        m_pressed = false;
        if (m_dragging) {
            strip().scrollViewDidEndDragging();
            return;
        }
        const QPointF at = event->position();
        // Turns the strip's content x into this widget's x; sync() places the widgets with the
        // same sum, and the two must agree for taps to hit what is shown. With a scroll frame at
        // 40 and an offset of 320 the origin is -280, so a thumbnail at 330 appears at 50.
        const double origin = strip().frames().scrollFrame.x - strip().contentOffsetX();
        // Buttons are tried before thumbnails because they lie on top of them. The reach of 18 is
        // wider than the drawn disc, whose radius is 13, and hidden buttons are passed over.
        for (const SheetPickerStrip::Thumb& thumb : strip().thumbs()) {
            if (thumb.buttonAlpha <= 0)
                continue;
            const QPointF centre(origin + thumb.buttonX, thumb.buttonY);
            if (QLineF(centre, at).length() <= 18) {
                // Deleting may change the list being walked, so the loop ends here.
                strip().deleteSheet(thumb.buttonTag);
                return;
            }
        }
        for (const SheetPickerStrip::Thumb& thumb : strip().thumbs()) {
            const QRectF frame(origin + thumb.frame.x, thumb.frame.y, thumb.frame.width,
                               thumb.frame.height);
            if (frame.contains(at)) {
                // Choosing a sheet can close the picker and this widget with it, so nothing may be
                // touched after the call.
                strip().sheetPress(thumb.tag);
                return;
            }
        }
    }
    void wheelEvent(QWheelEvent* event) override {
        // A sideways wheel or trackpad swipe pages through the sheets.
        const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x()
                                                       : event->angleDelta().y();
        if (delta == 0 || !strip().interactionEnabled())
            return;
        // One wheel event moves one sheet, however large its delta; a negative delta goes to the
        // next sheet, and steps past either end are dropped.
        const int next = strip().sheetNumber() + (delta < 0 ? 1 : -1);
        if (next >= 0 && next < strip().numSheets())
            strip().setCurrentSheetIndex(next, true, true, true);
    }

private:
    // The strip must exist, which is why SheetPickerScreen::Make() builds no view unless
    // loadView() succeeds.
    SheetPickerStrip& strip() const { return *m_controller.strip(); }
    SheetPickerViewController& m_controller;
    double m_pressX = 0;
    double m_startOffset = 0;
    bool m_dragging = false;
    bool m_pressed = false;
};

// ---- SheetPickerView ----

SheetPickerView::SheetPickerView(SheetPickerViewController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    m_title = new BMUITextField(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setPlaceholderText(QString::fromStdString(Localized("Sheet Title")));
    // The controller gets the current text first, so its verdict is about what the field shows.
    m_title->shouldEndEditing = [this] {
        m_controller.setTitleText(m_title->text().toStdU16String());
        return m_controller.textFieldShouldEndEditing();
    };
    m_title->editingChanged = [this](bool editing) { m_controller.setTitleFieldEditing(editing); };
    // textEdited fires for the user's edits but not for setText(), so names written by sync() do
    // not come back as typing.
    QObject::connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_controller.setTitleText(text.toStdU16String());
    });
    m_slider = new QSlider(Qt::Horizontal, this);
    m_strip = new Strip(controller, this);
    m_strip->lower();
    // valueChanged also fires when sync() sets the range or value; m_syncing filters those out.
    // isSliderDown() tells the strip whether the handle is being held.
    QObject::connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_syncing && m_controller.strip())
            m_controller.strip()->sliderChangedValue(value, m_slider->isSliderDown());
    });
    QObject::connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (m_controller.strip())
            m_controller.strip()->sliderStopped(m_slider->value());
    });
    m_strip->installEventFilter(this);
    m_slider->installEventFilter(this);
    m_controller.endTitleEditing = [this] {
        if (m_title->hasFocus())
            m_title->clearFocus();
    };
    if (SheetPickerStrip* strip = m_controller.strip())
        strip->changed = [this] { sync(); };
}

SheetPickerView::~SheetPickerView() {
    // These callbacks capture the view, and the controller and strip outlive it. The thumbnails
    // are deleted here, while their models still exist for the destructors to detach from.
    m_controller.endTitleEditing = nullptr;
    if (SheetPickerStrip* strip = m_controller.strip())
        strip->changed = nullptr;
    for (auto& [model, thumb] : m_thumbs)
        delete thumb;
}

QWidget* SheetPickerView::stripArea() const {
    return m_strip;
}

// A matching sheet number is not enough: the thumb the strip has under that sheet's tag must hold
// this very model.
QWidget* SheetPickerView::thumbnailWidget(int sheet) const {
    for (const auto& [model, thumb] : m_thumbs)
        if (model->sheetNumber() == sheet && m_controller.strip()->thumbWithTag(
                                                 kSheetThumbTagBase + sheet) != nullptr &&
            m_controller.strip()->thumbWithTag(kSheetThumbTagBase + sheet)->view.get() == model)
            return thumb;
    return nullptr;
}

bool SheetPickerView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && m_title->hasFocus() &&
        !m_title->isReadOnly() && (watched == m_strip || watched == m_slider)) {
        // A touch outside the field while renaming ends the rename and goes no further.
        m_title->clearFocus();
        // As the strip never sees this press, it ignores the moves and the release that follow as
        // well. This holds even when the name is refused and the field takes the focus back.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SheetPickerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The sample text has tall and hanging letters, so the height depends on the font and not on
    // the present name.
    const int titleHeight = QFontMetrics(m_title->font()).boundingRect("testjjgg").height() + 10;
    if (SheetPickerStrip* strip = m_controller.strip())
        strip->layout({double(width()), double(height())}, titleHeight);
    sync();
}

void SheetPickerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor::fromRgbF(0.573, 0.631, 0.678));
    gradient.setColorAt(1, QColor::fromRgbF(0.314, 0.412, 0.482));
    painter.fillRect(rect(), gradient);
}

// Calls that arrive while a pass is running return at once, since setting the slider can raise
// signals that lead back here.
void SheetPickerView::sync() {
    SheetPickerStrip* strip = m_controller.strip();
    if (strip == nullptr || m_syncing)
        return;
    m_syncing = true;
    const SheetPickerLayout& frames = strip->frames();
    auto R = [](const RectF& r) {
        return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                     int(std::lround(r.height)));
    };
    m_title->setGeometry(R(frames.titleField));
    m_slider->setGeometry(R(frames.slider));
    m_slider->raise();
    // The strip's widget spans the full width, not just the scroll frame, so that the neighbouring
    // sheets show on both sides.
    m_strip->setGeometry(0, int(frames.scrollFrame.y), width(), int(frames.scrollFrame.height));
    // While the user holds the handle its range and value are left alone, or it would jump under
    // the pointer. Slider values count from 1.
    if (!m_slider->isSliderDown()) {
        m_slider->setRange(1, int(strip->sliderMaximum()));
        m_slider->setValue(int(std::lround(strip->sliderValue())));
    }
    m_slider->setEnabled(strip->sliderEnabled());
    // Title field: a bordered black name while editing, a plain white one otherwise.
    const bool editing = m_controller.editing();
    m_title->setReadOnly(!editing);
    m_title->setFocusPolicy(editing ? Qt::StrongFocus : Qt::NoFocus);
    // The clear button only while the name can be edited.
    m_title->setClearButtonEnabled(editing);
    m_title->setFrame(editing);
    m_title->setStyleSheet(editing ? "QLineEdit { color: black; background: white; }"
                                   : "QLineEdit { color: white; background: transparent; }");
    const QString name = QString::fromStdU16String(m_controller.titleText());
    // A focused field keeps the user's text and cursor; otherwise setText() is called just when
    // the name differs.
    if (!m_title->hasFocus() && m_title->text() != name)
        m_title->setText(name);
    // Thumbnails: one widget for each the strip keeps.
    std::map<const SheetPickerThumbnail*, Thumb*> kept;
    const double origin = frames.scrollFrame.x - strip->contentOffsetX();
    for (const SheetPickerStrip::Thumb& thumb : strip->thumbs()) {
        auto found = m_thumbs.find(thumb.view.get());
        Thumb* widget = nullptr;
        if (found != m_thumbs.end()) {
            widget = found->second;
            // Each widget found again is taken out of m_thumbs, so what remains after the loop are
            // the ones to delete.
            m_thumbs.erase(found);
            widget->bind(thumb.view.get());
        } else {
            widget = new Thumb(*thumb.view, m_strip);
        }
        kept[thumb.view.get()] = widget;
        widget->setGeometry(int(std::lround(origin + thumb.frame.x)), int(thumb.frame.y),
                            int(thumb.frame.width), int(thumb.frame.height));
        controls::SetWidgetAlpha(widget, thumb.alpha);
        widget->show();
        QWidget* button = widget->button();
        // Moves the 30 pixel button so that its middle lies on the given point: a buttonX of 100
        // puts its left edge at 85.
        button->move(int(std::lround(origin + thumb.buttonX - 15)), int(thumb.buttonY - 15));
        button->setVisible(thumb.buttonAlpha > 0);
        // A newly made thumbnail is stacked above its older siblings, so the button is raised
        // again on each pass.
        button->raise();
        widget->update();
    }
    // The widgets left over show thumbnails the strip has already dropped (and freed).
    for (auto& [model, widget] : m_thumbs) {
        // Without this the destructor would clear a callback in a model that no longer exists.
        widget->modelGone();
        delete widget;
    }
    m_thumbs = std::move(kept);
    // This shuts out the mouse for the view and all its children at once, title and slider
    // included; keys are not affected.
    setAttribute(Qt::WA_TransparentForMouseEvents, !strip->interactionEnabled());
    m_syncing = false;
}

// ---- SheetPickerScreen ----

std::unique_ptr<SheetPickerScreen>
SheetPickerScreen::Make(std::unique_ptr<SheetPickerViewController> picker) {
    // loadView() runs before the constructor because the view hooks into the strip as it is built.
    // On failure the controller passed in is destroyed with the argument.
    if (!picker || !picker->loadView())
        return nullptr;
    return std::unique_ptr<SheetPickerScreen>(new SheetPickerScreen(std::move(picker)));
}

SheetPickerScreen::SheetPickerScreen(std::unique_ptr<SheetPickerViewController> picker)
    : m_controller(std::move(picker)) {
    setFocusPolicy(Qt::StrongFocus);
    m_view = new SheetPickerView(*m_controller, this);
    // Set after m_view exists, since the callback uses it. The bar buttons depend on the
    // controller's state, so they are refreshed with the view.
    m_controller->changed = [this] {
        m_view->sync();
        if (INavigator* navigator = Navigator())
            navigator->RefreshBars(this);
    };
}

SheetPickerScreen::~SheetPickerScreen() {
    m_controller->changed = nullptr;
    // The view's destructor still uses the controller. Left to Qt, child widgets would be deleted
    // in the QWidget base destructor, after m_controller is gone.
    delete m_view;
    m_view = nullptr;
}

std::vector<BarItem> SheetPickerScreen::LeftBarItems() const {
    SheetPickerViewController* c = m_controller.get();
    switch (c->leftButton()) {
    case SheetPickerViewController::LeftButton::kCancel:
        return {BarItem::Button(Localized("Cancel"), [c] { c->cancel(); })};
    case SheetPickerViewController::LeftButton::kDone:
        // Done and Edit both call edit(), which switches editing in either direction. The actions
        // hold a bare controller pointer and must not be run after the screen is gone.
        return {BarItem::Button(Localized("Done"), [c] { c->edit(); })};
    case SheetPickerViewController::LeftButton::kNone:
        break;
    }
    return {};
}

std::vector<BarItem> SheetPickerScreen::RightBarItems() const {
    SheetPickerViewController* c = m_controller.get();
    switch (c->rightButton()) {
    case SheetPickerViewController::RightButton::kEdit:
        return {BarItem::Button(Localized("Edit"), [c] { c->edit(); })};
    case SheetPickerViewController::RightButton::kInsert: {
        BarItem insert = BarItem::Button(Localized("Insert"), [c] { c->insertSheet(); });
        insert.image = "insertSheet_unselected.png";
        return {insert};
    }
    case SheetPickerViewController::RightButton::kNone:
        break;
    }
    return {};
}

void SheetPickerScreen::WillAppear() {
    m_controller->viewWillAppear();
}

void SheetPickerScreen::DidAppear() {
    // The keys come here (Return chooses), not to the screen behind.
    setFocus(Qt::OtherFocusReason);
    m_controller->viewDidAppear();
}

void SheetPickerScreen::keyPressEvent(QKeyEvent* event) {
    // The title field takes its own Return (ending a rename); one that reaches the screen
    // chooses the sheet in the middle, as a tap on it does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !m_controller->editing()) {
        event->accept();
        // The choice closes the picker: nothing of the screen is touched after it.
        (void)m_controller->chooseCurrentSheet();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SheetPickerScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_view->setGeometry(0, 0, width(), height());
}
