/*
 * Draws sixteen colour swatches on a rounded panel and runs the one-shot overlay around them. The
 * overlay's constructor starts the pop-up; a mouse release goes through touchAt, which lets the
 * palette's hitTest store the colour under it, and then touchesEnded starts the fade. When the
 * fade ends, animationDidStop passes the stored colour to the delegate and schedules the overlay's
 * deletion. The fading flag is never reset, so later touches do nothing.
 */
#include "app/views/color-picker-view.h"

#include "app/views/color-button-view.h"
#include "app/ui/desktop-keys.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace color_picker_view {

constexpr int kMargin = 12;
constexpr int kGap = 6;
constexpr int kColumns = 4;
constexpr double kCornerRadius = 15;

} // namespace color_picker_view

const std::vector<QColor>& ColorPickerPaletteColors() {
    // Components as 32-bit floats, as the palette keeps them: a byte read back as byte / 255
    // gives the same value.
    static const std::vector<QColor> colours = [] {
        const float third = 1.0f / 3.0f;
        const float twoThirds = 2.0f / 3.0f;
        // 128/255 lands exactly on byte 128, where 0.5 would fall between 127 and 128. The thirds
        // are whole bytes too: 85 and 170.
        const float half = 128.0f / 255.0f;
        const float rgb[16][3] = {{0, 0, 0},
                                  {third, third, third},
                                  {twoThirds, twoThirds, twoThirds},
                                  {1, 1, 1},
                                  {half, half, half},
                                  {1, 0, 0},
                                  {0, 1, 0},
                                  {0, 0, 1},
                                  {0, 1, 1},
                                  {1, 1, 0},
                                  {1, 0, 1},
                                  {1, half, 0},
                                  {half, 0, half},
                                  {0.6f, 0.4f, 0.2f},
                                  {0, half, 0},
                                  {0, half, 1}};
        std::vector<QColor> out;
        for (const auto& c : rgb)
            out.push_back(QColor::fromRgbF(c[0], c[1], c[2], 1.0f));
        return out;
    }();
    return colours;
}

ColorPickerPalletteView::ColorPickerPalletteView(const QRect& frame, QWidget* parent)
    : QWidget(parent), m_gradient(std::make_shared<ColorButtonGradient>()) {
    (void)frame; // the palette has one size
    setGeometry(0, 0, kSide, kSide);
    setAttribute(Qt::WA_TranslucentBackground);
    addColorViewsToArray();
    // A hidden widget gets its resize event only when it is shown, so the swatches are placed
    // here: hitTest needs their frames even while the palette is hidden.
    layoutSubviews();
}

void ColorPickerPalletteView::addColorViewsToArray() {
    for (const QColor& colour : ColorPickerPaletteColors()) {
        auto* swatch = new ColorButtonView(QRect(), m_gradient, this);
        swatch->setButtonColor(colour);
        swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_colorViews.push_back(swatch);
    }
}

void ColorPickerPalletteView::layoutSubviews() {
    using namespace color_picker_view;
    const int n = int(m_colorViews.size());
    const int rows = n / kColumns;
    // Fewer than four swatches make no full row, and the cell height below would divide by zero.
    if (rows == 0)
        return;
    // At 225 points: (225 - 12 - 30) / 4 = 45, the fraction dropped. Columns start at 12, 63, 114
    // and 165, and the last ends at 210. Four rows give the same figures downwards.
    const auto cellWidth = uint16_t((width() - kMargin - 5 * kGap) / kColumns);
    const auto cellHeight = uint16_t((height() - kMargin - kGap * (rows + 1)) / rows);
    int x = kMargin;
    int y = kMargin;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % kColumns == 0) {
            x = kMargin;
            y += cellHeight + kGap;
        }
        m_colorViews[size_t(i)]->setGeometry(x, y, cellWidth, cellHeight);
        x += cellWidth + kGap;
    }
}

// Stores the pick as a side effect; a miss leaves an earlier pick and its flag as they were.
ColorButtonView* ColorPickerPalletteView::hitTest(QPointF point) {
    for (ColorButtonView* swatch : m_colorViews) {
        if (!QRectF(swatch->geometry()).contains(point))
            continue;
        m_colorPicked = swatch->buttonColor();
        m_colorWasPicked = true;
        return swatch;
    }
    return nullptr;
}

void ColorPickerPalletteView::paintEvent(QPaintEvent*) {
    // The 2-point pen straddles the path, so the inset keeps its outer half inside the widget.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(r, color_picker_view::kCornerRadius, color_picker_view::kCornerRadius);
    painter.fillPath(path, QColor(0, 0, 0, 51));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawPath(path);
}

void ColorPickerPalletteView::resizeEvent(QResizeEvent*) {
    layoutSubviews();
}

ColorPickerView::ColorPickerView(const QRect& frame, IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_pop(scheduler), m_fade(scheduler) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    m_palette = new ColorPickerPalletteView(QRect(), this);
    // The palette's touches are the overlay's: a touch picks through hitTest, then fades.
    m_palette->setAttribute(Qt::WA_TransparentForMouseEvents);
    layoutSubviews();
    // Escape closes the palette without a pick, as a touch beside the swatches does.
    new desktop_keys::EscapeCloses(this, [this] { touchesEnded(); });
    // The pop: larger, smaller, then its own size.
    // The pop: larger, smaller, then its own size. Meanwhile the overlay draws a picture of the
    // palette at the scale, so that the swatches keep their frames.
    m_palette->hide();
    // Set before the pop starts, so that a paint ahead of its first step does not use the default
    // scale of 1.
    m_scale = 1.5;
    m_pop.Start(
        {1.5, 0.7, 1.0}, kPopDurationMs, 0,
        [this](double scale) {
            m_scale = scale;
            update();
        },
        [this] {
            m_scale = 1.0;
            m_palette->show();
            update();
        });
}

ColorPickerView::~ColorPickerView() = default;

void ColorPickerView::layoutSubviews() {
    // Centred whatever the overlay's size.
    const QSize side(ColorPickerPalletteView::kSide, ColorPickerPalletteView::kSide);
    m_palette->setGeometry(
        QRect(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), side));
}

void ColorPickerView::touchAt(QPointF point) {
    if (m_fadingOut)
        return;
    // The returned swatch is not needed, since the palette keeps the colour for animationDidStop.
    // During the pop the test uses the swatches' resting frames, not the scaled picture.
    m_palette->hitTest(point - QPointF(m_palette->pos()));
    touchesEnded();
}

void ColorPickerView::touchesEnded() {
    if (m_fadingOut)
        return;
    m_fadingOut = true;
    // A touch may come in mid-pop. The state the pop would have ended in is set by hand, so the
    // palette is not left hidden during the fade.
    m_pop.Stop();
    m_scale = 1.0;
    m_palette->show();
    m_fade.Start(
        {1.0, 0.0}, kFadeDurationMs, 0,
        [this](double alpha) { controls::SetWidgetAlpha(this, alpha); },
        [this] { animationDidStop(); });
}

void ColorPickerView::animationDidStop() {
    // The delegate is called while the overlay still exists, so it can read the tag or the
    // palette. It is not owned and must live until the fade ends, or be cleared before.
    if (m_delegate != nullptr && m_palette->colorPicked())
        m_delegate->colorPickerViewSetColor(this, *m_palette->colorPicked());
    hide();
    // Deferred because this runs inside a callback of m_fade, a member that an immediate delete
    // would destroy.
    deleteLater();
}

void ColorPickerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 102));
    if (m_palette->isVisible())
        return;
    // The palette pops: drawn scaled about its centre until it shows itself.
    const QPixmap picture = m_palette->grab();
    const QRectF frame = m_palette->geometry();
    // The 225-point side is drawn at 337.5 for scale 1.5 and at 157.5 for 0.7.
    const QSizeF size = frame.size() * m_scale;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size),
                       picture, QRectF(picture.rect()));
}

void ColorPickerView::resizeEvent(QResizeEvent*) {
    layoutSubviews();
}

void ColorPickerView::mousePressEvent(QMouseEvent* event) {
    // QWidget's own handler ignores a press, which would hand it on to the parent behind the
    // overlay.
    event->accept();
}

void ColorPickerView::mouseReleaseEvent(QMouseEvent* event) {
    touchAt(event->position());
}
