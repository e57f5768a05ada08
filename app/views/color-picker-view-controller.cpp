/*
 * Shows a scrolling grid of colour swatches and reports the one tapped. Loading the view gives the
 * grid the palette and marks the swatch that matches the current colour. The grid filters its
 * swatches' events, and a mouse release goes through its action to the controller, which moves the
 * mark, keeps the colour and then tells its delegate. Layout runs when colours are set and on each
 * resize, and it also puts the mark back.
 */
#include "app/views/color-picker-view-controller.h"

#include "app/views/color-button-view.h"
#include "app/views/color-picker-view.h"
#include "app/views/text-attributes-pick.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <cmath>

namespace color_picker_view_controller {

// Position and size are rounded separately, so cells of equal size stay equal wherever they start.
QRect ToRect(const RectF& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                 int(std::lround(r.height)));
}

/// Grows a widget to 1.2 about its centre and back, easing in and out; the frame it had is
/// put back at the end.
void Pulse(QWidget* view, int durationMs) {
    const QRect home = view->geometry();
    // The view owns the animation, so deleting the view midway ends the pulse too.
    auto* animation = new QVariantAnimation(view);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QPointer<QWidget> guard(view);
    QObject::connect(animation, &QVariantAnimation::valueChanged, view,
                     [guard, home](const QVariant& value) {
                         if (guard == nullptr)
                             return;
                         const double t = value.toDouble();
                         // Rises in a straight line to the middle and falls again: t = 0 gives 1,
                         // 0.25 gives 1.1, 0.5 gives 1.2 and 1 gives 1. The easing curve has
                         // already shaped t.
                         const double scale = 1 + 0.2 * (1 - std::abs(2 * t - 1));
                         const double w = home.width() * scale;
                         const double h = home.height() * scale;
                         // QRect's centre is a whole pixel, and the added half reaches that
                         // pixel's middle: a frame 71 wide at x = 10 has centre 45 and its middle
                         // at 45.5.
                         guard->setGeometry(QRectF(home.center().x() + 0.5 - w / 2,
                                                   home.center().y() + 0.5 - h / 2, w, h)
                                                .toRect());
                     });
    QObject::connect(animation, &QVariantAnimation::finished, view, [guard, home] {
        if (guard != nullptr)
            guard->setGeometry(home);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace color_picker_view_controller

// --- ColorPickerGridView ---

ColorPickerGridView::ColorPickerGridView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The textured background of the platform's scroll views: a dark grey-blue.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x4b, 0x52, 0x5e));
    setPalette(pal);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    // The scroll area takes ownership of the content widget, which has no layout of its own;
    // `layoutSubviews` sizes it.
    setWidget(m_content);
    // The viewport covers the scroll area, so it needs the background colour itself.
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(pal);
}

void ColorPickerGridView::setColorArray(const std::vector<QColor>& colours) {
    m_colours = colours;
    layoutSubviews();
}

// The mark is the effect's enabled flag, since an unmarked swatch keeps its effect switched off.
bool ColorPickerGridView::isGlowing(const ColorButtonView* swatch) {
    const auto* effect = swatch != nullptr
                             ? dynamic_cast<const QGraphicsDropShadowEffect*>(swatch->graphicsEffect())
                             : nullptr;
    return effect != nullptr && effect->isEnabled();
}

// An index without a swatch is ignored, so callers may pass -1 for no selection or an index from
// before the swatches existed.
void ColorPickerGridView::setGlow(int index, bool on) {
    if (index < 0 || size_t(index) >= m_buttons.size())
        return;
    ColorButtonView* swatch = m_buttons[size_t(index)];
    if (auto* effect = dynamic_cast<QGraphicsDropShadowEffect*>(swatch->graphicsEffect()))
        effect->setEnabled(on);
    // Swatches are siblings that overlap once one glows or grows, so the marked one goes on top
    // and an unmarked one goes back below.
    if (on)
        swatch->raise();
    else
        swatch->lower();
}

void ColorPickerGridView::setSelectedColorIndex(int index) {
    // The old mark must go before `m_selected` is overwritten. The new index is kept even when it
    // has no swatch yet; a later layout marks it.
    setGlow(m_selected, false);
    m_selected = index;
    setGlow(m_selected, true);
}

void ColorPickerGridView::setSelectedColorIndex(int index, bool animated) {
    // Marks first, which raises the swatch, so that it grows over its neighbours.
    setSelectedColorIndex(index);
    if (animated && index >= 0 && size_t(index) < m_buttons.size())
        color_picker_view_controller::Pulse(m_buttons[size_t(index)], kPulseMs);
}

void ColorPickerGridView::colorButtonTapped(int index) {
    if (m_action && index >= 0 && size_t(index) < m_buttons.size())
        m_action(index);
}

// Works in three steps: make the swatches anew when their number differs from the colours, place
// them when the viewport's size has changed, then mark the selected one again.
void ColorPickerGridView::layoutSubviews() {
    if (m_buttons.size() != m_colours.size()) {
        for (ColorButtonView* old : m_buttons)
            delete old;
        m_buttons.clear();
        for (const QColor& colour : m_colours) {
            auto* swatch = new ColorButtonView(QRect(), m_content);
            swatch->setButtonColor(colour);
            // The selection mark: a white glow of radius 10, off until marked.
            auto* glow = new QGraphicsDropShadowEffect(swatch);
            glow->setColor(Qt::white);
            glow->setBlurRadius(kGlowRadius * 2);
            // Without an offset the shadow spreads evenly on all sides and reads as a glow.
            glow->setOffset(0, 0);
            glow->setEnabled(false);
            swatch->setGraphicsEffect(glow);
            // Lets the grid see the swatch's mouse events in `eventFilter`.
            swatch->installEventFilter(this);
            swatch->show();
            m_buttons.push_back(swatch);
        }
        // No viewport has this size, so the new swatches are placed below even if the viewport has
        // not changed.
        m_lastLayout = QSize(-1, -1);
    }
    const QSize bounds = viewport()->size();
    if (bounds != m_lastLayout) {
        m_layout = ColorGridLayout(SizeF{double(bounds.width()), double(bounds.height())},
                                   m_buttons.size());
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            // The layout was asked for as many cells as there are buttons, so each index has a
            // frame.
            m_buttons[i]->setGeometry(color_picker_view_controller::ToRect(m_layout.frames[i]));
            m_buttons[i]->update();
        }
        // The content's size sets how far the grid scrolls.
        m_content->resize(int(m_layout.contentSize.width), int(m_layout.contentSize.height));
    }
    // New swatches start with their glow off, so the mark has to be set again.
    if (m_selected >= 0 && size_t(m_selected) < m_buttons.size())
        setGlow(m_selected, true);
    m_lastLayout = bounds;
}

void ColorPickerGridView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutSubviews();
}

bool ColorPickerGridView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            // Swatches are made in the order of the colours, so the position found here is also
            // the colour's index.
            if (m_buttons[i] == watched) {
                colorButtonTapped(int(i));
                // The release is used up here and does not reach the swatch.
                return true;
            }
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

// --- ColorPickerViewController ---

ColorPickerViewController::ColorPickerViewController(QWidget* parent) : QWidget(parent) {}

int ColorPickerViewController::paletteIndexOf(const QColor& colour) {
    const std::vector<QColor>& palette = ColorPickerPaletteColors();
    // Both sides go through the same conversion before they are compared, and alpha is not passed
    // to it, so it plays no part. The first match wins; -1 means the palette lacks the colour.
    const AttributeColor wanted =
        AttributeColorFromComponents(colour.redF(), colour.greenF(), colour.blueF());
    for (size_t i = 0; i < palette.size(); ++i) {
        const QColor& c = palette[i];
        if (AttributeColorFromComponents(c.redF(), c.greenF(), c.blueF()) == wanted)
            return int(i);
    }
    return -1;
}

void ColorPickerViewController::loadView() {
    // A second call keeps the grid that is already there.
    if (m_grid != nullptr)
        return;
    m_colours = ColorPickerPaletteColors();
    m_grid = new ColorPickerGridView(this);
    m_grid->setGeometry(rect());
    m_grid->setColorArray(m_colours);
    m_grid->setColorButtonAction([this](int index) { colorTapped(index); });
    // A colour outside the palette gives -1, which leaves no swatch marked.
    m_grid->setSelectedColorIndex(paletteIndexOf(m_selectedColor));
    m_grid->show();
}

void ColorPickerViewController::colorTapped(int index) {
    if (index < 0 || size_t(index) >= m_colours.size())
        return;
    if (m_grid != nullptr)
        m_grid->setSelectedColorIndex(index, true);
    // Stored before the delegate is called, so that it finds the new colour in place. Tapping the
    // colour already selected is reported as well.
    m_selectedColor = m_colours[size_t(index)];
    if (m_delegate != nullptr && m_delegate->changedSelection)
        m_delegate->changedSelection(this, true);
}

void ColorPickerViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the grid, so it is made to fill the widget here; before `loadView` there
    // is none to size.
    if (m_grid != nullptr)
        m_grid->setGeometry(rect());
}
