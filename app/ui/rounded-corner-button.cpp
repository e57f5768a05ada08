/*
 * Draws push buttons with a rounded outline, a vertical colour gradient, and a title and image
 * shown by two child widgets. Title, colours and image are stored per control state in m_states.
 * Input, enabling and the setters lead to updateState or showValues, which copy the values of the
 * current state into the children. The background is not stored there: paintEvent picks its
 * gradient from controlState at each repaint. Child positions come from layoutSubviews, which runs
 * on a resize and from sizeToFit, not when a title or image is set. The recessed variant reuses
 * the outline and the states but paints its own background with a blurred inner shadow.
 */
#include "app/ui/rounded-corner-button.h"

#include "app/ui/device-profile.h"
#include "app/ui/ui-utils.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace rounded_corner_button {

// Components stay in the range 0 to 1 in both directions, so no scaling to 255 is involved.
QColor ToQColor(const ui::Rgba& c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

ui::Rgba ToRgba(const QColor& c) {
    return ui::Rgba{float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

/// A Gaussian blur of an alpha mask in place, with the given standard deviation in pixels.
void BlurAlpha(QImage& image, double sigma) {
    // Three standard deviations hold nearly all of the curve: sigma 1 gives radius 3 and 7
    // weights, sigma 2 gives radius 6 and 13. Sigma must be above zero, since the weights divide
    // by it.
    const int radius = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<double> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    // With the weights summing to 1, an evenly opaque area keeps its alpha, so 255 stays 255.
    for (double& k : kernel)
        k /= sum;
    const int w = image.width(), h = image.height();
    // Results of one row or column gather here before they are written back. Writing straight into
    // the image would feed already blurred pixels into the sums of their neighbours.
    std::vector<double> line(size_t(std::max(w, h)));
    auto alphaAt = [&](int x, int y) { return double(qAlpha(image.pixel(x, y))); };
    // A Gaussian separates into a horizontal and a vertical pass, so each pixel costs two runs
    // over the kernel instead of a full square of it. Only alpha survives: the colour is written
    // as black.
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            for (int i = 0; i < inner; ++i) {
                double a = 0;
                for (int k = -radius; k <= radius; ++k) {
                    // Outside the image counts as the nearest edge pixel: the frame around the
                    // outline runs past the view on every side.
                    const int j = std::clamp(i + k, 0, inner - 1);
                    a += kernel[size_t(k + radius)] * (horizontal ? alphaAt(j, o) : alphaAt(o, j));
                }
                line[size_t(i)] = a;
            }
            for (int i = 0; i < inner; ++i) {
                const int a = std::clamp(int(std::lround(line[size_t(i)])), 0, 255);
                if (horizontal)
                    image.setPixel(i, o, qRgba(0, 0, 0, a));
                else
                    image.setPixel(o, i, qRgba(0, 0, 0, a));
            }
        }
    };
    pass(true);
    pass(false);
}

} // namespace rounded_corner_button

// --- Title label and image view ---------------------------------------------------------------

ButtonTitleLabel::ButtonTitleLabel(QWidget* parent) : QWidget(parent) {
    // Mouse events pass through to the button underneath, which would otherwise not see presses on
    // the title.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty size tells layoutSubviews that the label still has to take its content size.
    resize(0, 0);
}

// Repaints only; the widget keeps its size. A text of another length is measured again by
// sizeToFit, or by layoutSubviews while the label is still empty.
void ButtonTitleLabel::setText(const QString& text) {
    m_text = text;
    update();
}

void ButtonTitleLabel::setTextColor(const QColor& colour) {
    m_colour = colour;
    update();
}

void ButtonTitleLabel::setShadowColor(const QColor& colour) {
    m_shadow = colour;
    update();
}

void ButtonTitleLabel::setShadowOffset(QPointF offset) {
    m_shadowOffset = offset;
    update();
}

QSize ButtonTitleLabel::contentSize() const {
    // Without text the height is zero too, not the font's height, so that FitSize adds neither a
    // gap nor a line for a missing title.
    if (m_text.isEmpty())
        return QSize(0, 0);
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(m_text), metrics.height());
}

void ButtonTitleLabel::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    const QRectF box(QPointF(0, 0), QSizeF(size()));
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    // The shadow goes first so that the text covers it. With a zero offset it would lie exactly
    // under the text, so it is skipped, as it is when fully transparent.
    if (m_shadow.alpha() != 0 && !m_shadowOffset.isNull()) {
        painter.setPen(m_shadow);
        painter.drawText(box.translated(m_shadowOffset), flags, m_text);
    }
    painter.setPen(m_colour);
    painter.drawText(box, flags, m_text);
}

ButtonImageView::ButtonImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
}

void ButtonImageView::setImage(const QPixmap& image) {
    m_image = image;
    update();
}

void ButtonImageView::setAlpha(qreal alpha) {
    m_alpha = alpha;
    update();
}

QSize ButtonImageView::contentSize() const {
    if (m_image.isNull())
        return QSize(0, 0);
    // Pixels become points: a 40 by 40 pixmap with pixel ratio 2 takes 20 by 20.
    return (QSizeF(m_image.size()) / m_image.devicePixelRatio()).toSize();
}

void ButtonImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(m_alpha);
    // The pixmap is stretched to the view, so a view sized to something other than contentSize
    // scales its image.
    painter.drawPixmap(QRect(QPoint(0, 0), size()), m_image);
}

// --- RoundedCornerButton ----------------------------------------------------------------------

RoundedCornerButton::RoundedCornerButton(QWidget* parent) : RoundedCornerButton(QRect(), parent) {}

RoundedCornerButton::RoundedCornerButton(const QRect& frame, QWidget* parent)
    : QAbstractButton(parent) {
    // The widget is not visible yet, so Qt holds the resize event back until it is shown. The
    // children that layoutSubviews uses exist by then.
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // The label first, so that the image view lies in front of it.
    m_label = new ButtonTitleLabel(this);
    m_imageView = new ButtonImageView(this);
    connect(this, &QAbstractButton::pressed, this, [this] { updateState(); });
    connect(this, &QAbstractButton::released, this, [this] { updateState(); });
    connect(this, &QAbstractButton::toggled, this, [this] { updateState(); });
}

// The states combine as bits: a checked button held down reports highlighted and selected
// together, and normal is the value with none added.
uint32_t RoundedCornerButton::controlState() const {
    uint32_t state = ui::kControlStateNormal;
    if (isDown())
        state |= ui::kControlStateHighlighted;
    if (!isEnabled())
        state |= ui::kControlStateDisabled;
    if (isChecked())
        state |= ui::kControlStateSelected;
    return state;
}

void RoundedCornerButton::setTitleForState(const QString& title, uint32_t state) {
    // The current state goes along with the edited one, and showValues then brings the children in
    // line with what m_states has to show.
    m_states.setTitle(title.toStdString(), state, controlState());
    showValues();
}

void RoundedCornerButton::setTitleColorForState(const QColor& colour, uint32_t state) {
    m_states.setTitleColor(rounded_corner_button::ToRgba(colour), state, controlState());
    showValues();
}

void RoundedCornerButton::setTitleShadowColorForState(const QColor& colour, uint32_t state) {
    m_states.setTitleShadowColor(rounded_corner_button::ToRgba(colour), state, controlState());
    showValues();
}

void RoundedCornerButton::setImageForState(const QPixmap& image, uint32_t state) {
    m_states.setImage(image, state, controlState());
    showValues();
}

std::optional<QString> RoundedCornerButton::titleForState(uint32_t state) const {
    const auto title = m_states.titleForState(state);
    // No value means the lookup found no title, which callers can tell apart from a title that is
    // an empty text.
    if (!title)
        return std::nullopt;
    return QString::fromStdString(*title);
}

std::optional<QColor> RoundedCornerButton::titleColorForState(uint32_t state) const {
    const auto colour = m_states.titleColorForState(state);
    if (!colour)
        return std::nullopt;
    return rounded_corner_button::ToQColor(*colour);
}

std::optional<QColor> RoundedCornerButton::titleShadowColorForState(uint32_t state) const {
    const auto colour = m_states.titleShadowColorForState(state);
    if (!colour)
        return std::nullopt;
    return rounded_corner_button::ToQColor(*colour);
}

std::optional<QPixmap> RoundedCornerButton::imageForState(uint32_t state) const {
    return m_states.imageForState(state);
}

void RoundedCornerButton::setHighlighted(bool highlighted) {
    // setDown emits no pressed or released signal, so the connections made in the constructor do
    // not fire and the state is updated by hand.
    setDown(highlighted);
    updateState();
}

void RoundedCornerButton::setSelected(bool selected) {
    // Qt ignores setChecked on a button that is not checkable. Once turned on here, checkable
    // stays on, so later clicks toggle the selection as well.
    if (selected && !isCheckable())
        setCheckable(true);
    setChecked(selected);
    updateState();
}

void RoundedCornerButton::setEnabledState(bool enabled) {
    // The state is read back from isEnabled, not from the argument: under a disabled parent the
    // button stays disabled even when true is passed.
    setEnabled(enabled);
    updateState();
}

void RoundedCornerButton::updateState() {
    if (m_states.updateState(controlState()))
        showValues();
    // Repaints even when m_states reports no change, because the gradient depends on controlState
    // directly.
    update();
}

void RoundedCornerButton::setAdjustsImageWhenDisabled(bool adjusts) {
    m_states.setAdjustsImageWhenDisabled(adjusts, controlState());
    showValues();
}

void RoundedCornerButton::showValues() {
    const auto& shown = m_states.shown();
    // A missing title or image clears what was shown, while a missing colour leaves the child with
    // the one it had.
    m_label->setText(shown.title ? QString::fromStdString(*shown.title) : QString());
    if (shown.titleColor)
        m_label->setTextColor(rounded_corner_button::ToQColor(*shown.titleColor));
    if (shown.titleShadowColor)
        m_label->setShadowColor(rounded_corner_button::ToQColor(*shown.titleShadowColor));
    m_imageView->setImage(shown.image.value_or(QPixmap()));
    m_imageView->setAlpha(shown.imageAlpha);
    update();
}

void RoundedCornerButton::sizeToFit() {
    // Both children need their content size before FitSize reads them. The layout is then called
    // directly, since a resize to the same size sends no event.
    m_label->resize(m_label->contentSize());
    m_imageView->resize(m_imageView->contentSize());
    resize(FitSize(m_imageView->size(), m_label->size()));
    layoutSubviews();
}

QSize RoundedCornerButton::sizeHint() const {
    // Measures the contents, not the present child sizes, so the hint is right before any layout
    // has run.
    return FitSize(m_imageView->contentSize(), m_label->contentSize());
}

QSize RoundedCornerButton::FitSize(QSize image, QSize title) const {
    // The margin counts at both ends and once more between image and title if both are there. With
    // margins 8 and 5, an image of 20 by 20 and a title of 50 by 14 give 20 + 50 + 16 + 8 = 94 by
    // 20 + 10 = 30.
    qreal width = image.width() + title.width() + 2 * m_horizontalMargins;
    if (image.width() > 0 && title.height() > 0)
        width += m_horizontalMargins;
    const qreal height = std::max(image.height(), title.height()) + 2 * m_verticalMargins;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void RoundedCornerButton::layoutSubviews() {
    // Only empty children are measured; one that already has a size keeps it, so a resize of the
    // button moves the contents without changing their size.
    if (m_imageView->size().isEmpty())
        m_imageView->resize(m_imageView->contentSize());
    if (m_label->size().isEmpty())
        m_label->resize(m_label->contentSize());
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    auto top = [&](qreal height) {
        switch (m_vAlign) {
        case VerticalAlignment::Top:
            return qreal(m_verticalMargins);
        case VerticalAlignment::Bottom:
            return bounds.bottom() - (m_verticalMargins + height);
        case VerticalAlignment::Center:
            break;
        }
        return bounds.center().y() - height / 2;
    };
    const qreal imageWidth = m_imageView->width(), titleWidth = m_label->width();
    qreal contentWidth = imageWidth + titleWidth;
    if (imageWidth > 0 && titleWidth > 0)
        contentWidth += m_horizontalMargins;
    // For a width of 100, margin 8, image 20 and title 50, the content is 78 wide: x is 8 for
    // left, 100 - 86 = 14 for right and 50 - 39 = 11 for centre. Content wider than the button
    // gives a negative x when centred and is cut off on both sides.
    qreal x = 0;
    switch (m_hAlign) {
    case HorizontalAlignment::Left:
        x = m_horizontalMargins;
        break;
    case HorizontalAlignment::Right:
        x = bounds.right() - (contentWidth + m_horizontalMargins);
        break;
    case HorizontalAlignment::Center:
        x = bounds.center().x() - contentWidth / 2;
        break;
    }
    qreal imageX = 0, titleX = 0;
    // Continuing the centred example, the image first puts it at 11 and the title at 39; the title
    // first puts it at 11 and the image at 69.
    if (m_imageLeftAligned) {
        imageX = x;
        titleX = x + imageWidth + (imageWidth > 0 ? m_horizontalMargins : 0);
    } else {
        titleX = x;
        imageX = x + titleWidth + (titleWidth > 0 ? m_horizontalMargins : 0);
    }
    m_imageView->move(int(std::floor(imageX)), int(std::floor(top(m_imageView->height()))));
    m_label->move(int(std::floor(titleX)), int(std::floor(top(m_label->height()))));
}

void RoundedCornerButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    layoutSubviews();
    update();
}

void RoundedCornerButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Also catches a change that comes from enabling or disabling a parent, which does not go
    // through setEnabledState.
    if (event->type() == QEvent::EnabledChange)
        updateState();
}

void RoundedCornerButton::mousePressEvent(QMouseEvent* event) {
    // The base class decides whether the button is down, so it has to run before the state is
    // read. The same order holds in the other input handlers.
    QAbstractButton::mousePressEvent(event);
    updateState();
}

void RoundedCornerButton::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    updateState();
}

void RoundedCornerButton::mouseMoveEvent(QMouseEvent* event) {
    // Dragging off the button and back on changes isDown while the mouse button is held, so the
    // highlight has to follow moves too.
    QAbstractButton::mouseMoveEvent(event);
    updateState();
}

void RoundedCornerButton::keyPressEvent(QKeyEvent* event) {
    QAbstractButton::keyPressEvent(event);
    updateState();
}

void RoundedCornerButton::keyReleaseEvent(QKeyEvent* event) {
    QAbstractButton::keyReleaseEvent(event);
    updateState();
}

QPainterPath RoundedCornerButton::outline(qreal w, qreal h, qreal r) const {
    QPainterPath path;
    path.moveTo(r, h);
    // The test takes the radius as set and the full widget height, while r arrives already
    // limited. At height 30 without a border, radius 20 exceeds 15 and gives a pill with r = 15.
    if (m_cornerRadius > height() / 2.0) {
        // A pill: half circles at both ends. Qt's angles run counter-clockwise from three
        // o'clock with y up, so the left end sweeps from six o'clock through nine to twelve.
        path.arcTo(QRectF(0, h / 2 - r, 2 * r, 2 * r), 270, -180);
        path.lineTo(w - r, 0);
        // Sweeps from twelve o'clock through three to six; closing the path then draws the bottom
        // edge.
        path.arcTo(QRectF(w - 2 * r, h / 2 - r, 2 * r, 2 * r), 90, -180);
    } else {
        // Each corner is a quadratic curve with the corner itself as control point, so it is close
        // to, but not exactly, a circular arc.
        path.quadTo(0, h, 0, h - r);
        path.lineTo(0, r);
        path.quadTo(0, 0, r, 0);
        path.lineTo(w - r, 0);
        path.quadTo(w, 0, w, r);
        path.lineTo(w, h - r);
        path.quadTo(w, h, w - r, h);
    }
    path.closeSubpath();
    return path;
}

std::pair<QColor, QColor> RoundedCornerButton::gradientColors() const {
    // Only the highlighted bit matters: disabled and selected buttons keep the normal gradient.
    if (controlState() & ui::kControlStateHighlighted)
        return {m_highlightedStart, m_highlightedEnd};
    return {m_normalStart, m_normalEnd};
}

void RoundedCornerButton::paintEvent(QPaintEvent*) {
    const qreal t = m_borderThickness;
    // The outline is inset by the border thickness on each side. The pen is centred on the
    // outline, so half its width falls outside it and still fits: at 100 by 30 with thickness 1,
    // the outline is 98 by 28.
    const qreal w = width() - 2 * t, h = height() - 2 * t;
    const qreal r = std::min({w / 2, h / 2, qreal(m_cornerRadius)});
    const QPainterPath path = outline(w, h, r);
    const auto [start, end] = gradientColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(t, t);
    painter.save();
    painter.setClipPath(path);
    QLinearGradient gradient(QPointF(w / 2, 0), QPointF(w / 2, h));
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(QRectF(-t, -t, width(), height()), gradient);
    // Drops the clip before the border is stroked, or the outer half of the line would be cut
    // away.
    painter.restore();
    if (t > 0) {
        painter.setPen(QPen(m_borderColor, t));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

// --- RecessedRoundedButton --------------------------------------------------------------------

RecessedRoundedButton::RecessedRoundedButton(QWidget* parent)
    : RecessedRoundedButton(QRect(), parent) {}

RecessedRoundedButton::RecessedRoundedButton(const QRect& frame, QWidget* parent)
    : RoundedCornerButton(frame, parent) {
    setBorderThickness(0);
    QFont bold = QApplication::font();
    bold.setBold(true);
    titleLabel()->setFont(bold);
}

// The order is normal start, normal end, highlighted start, highlighted end; applyStyle picks them
// by index. The tablet flag matters only to the default bar style.
std::array<QColor, 4> RecessedRoundedButton::styleColors(Style style, bool tablet) {
    auto rgb = [](float r, float g, float b) { return QColor::fromRgbF(r, g, b, 1); };
    switch (style) {
    case Style::DefaultBar:
        if (tablet)
            return {rgb(0.694f, 0.71f, 0.733f), rgb(0.42f, 0.451f, 0.494f),
                    rgb(0.616f, 0.627f, 0.639f), rgb(0.271f, 0.29f, 0.318f)};
        return {rgb(0.537f, 0.627f, 0.745f), rgb(0.278f, 0.412f, 0.6f), rgb(0.475f, 0.514f, 0.631f),
                rgb(0.145f, 0.235f, 0.416f)};
    case Style::Black:
        return {rgb(0.514f, 0.514f, 0.514f), rgb(0.2f, 0.2f, 0.2f), rgb(0.412f, 0.412f, 0.412f),
                rgb(0.161f, 0.161f, 0.161f)};
    case Style::Delete:
        return {rgb(0.773f, 0.408f, 0.455f), rgb(0.647f, 0, 0.094f), rgb(0.663f, 0.408f, 0.443f),
                rgb(0.467f, 0, 0.067f)};
    case Style::Plain:
        break;
    }
    return {rgb(1, 1, 1), rgb(1, 1, 1), rgb(0.02f, 0.549f, 0.961f), rgb(0.004f, 0.365f, 0.902f)};
}

RecessedRoundedButton* RecessedRoundedButton::create(Style style, const QRect& frame,
                                                     const IDeviceProfile& device,
                                                     QWidget* parent) {
    auto* button = new RecessedRoundedButton(frame, parent);
    // This offset moves the inner shadow of the background; the title's shadow has its own offset
    // in the label.
    const SizeF offset = UIUtils::shadowOffsetWithSize(device, SizeF{0, 1});
    button->m_shadowOffset = QPointF(offset.width, offset.height);
    // A plain button keeps the colours it was constructed with. The parent owns the result;
    // without one, the caller does.
    if (style != Style::Plain)
        button->applyStyle(style, device.IsTablet());
    return button;
}

void RecessedRoundedButton::applyStyle(Style style, bool tablet) {
    const auto colours = styleColors(style, tablet);
    setNormalStartColor(colours[0]);
    setNormalEndColor(colours[1]);
    setHighlightedStartColor(colours[2]);
    setHighlightedEndColor(colours[3]);
    setTitleColorForState(QColor::fromRgbF(1, 1, 1, 1), ui::kControlStateNormal);
    setTitleColorForState(QColor::fromRgbF(1, 1, 1, 0.5f), ui::kControlStateDisabled);
    setBorderThickness(0);
    if (style == Style::DefaultBar) {
        setTitleShadowColorForState(QColor::fromRgbF(0, 0, 0, 0.5f), ui::kControlStateNormal);
        // The shadow lies one point above the letters. The label draws it only when both its
        // colour and its offset are set.
        titleLabel()->setShadowOffset(QPointF(0, -1));
    }
}

void RecessedRoundedButton::paintEvent(QPaintEvent*) {
    const qreal t = borderThickness();
    const qreal w = width(), h = height();
    const qreal r = std::min({w / 2, h / 2, qreal(cornerRadius())});
    const QPainterPath path = outline(w, h, r);
    const auto [start, end] = gradientColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(t, t);
    painter.setClipPath(path);
    // The gradient ends at 0.656 of the height, and the end colour fills the rest: at height 40 it
    // is reached at about 26.
    QLinearGradient gradient(QPointF(w / 2, 0), QPointF(w / 2, 0.656 * h));
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(QRectF(0, 0, w, h), gradient);

    // The inner shadow: the frame around the outline, blurred and moved by the shadow offset,
    // falls inside the outline as a dark band along the top edge.
    const qreal ratio = devicePixelRatioF();
    // The mask is made in device pixels, 200 by 60 for a 100 by 30 button at ratio 2, so that the
    // shadow stays sharp on dense screens.
    QImage shadow((QSizeF(w, h) * ratio).toSize(), QImage::Format_ARGB32);
    shadow.fill(Qt::transparent);
    {
        QPainter frame(&shadow);
        frame.setRenderHint(QPainter::Antialiasing);
        frame.scale(ratio, ratio);
        frame.translate(m_shadowOffset);
        QPainterPath ring = path;
        ring.addRect(QRectF(-10, -10, w + 20, h + 20));
        // Under the odd-even rule the inside of the outline is enclosed twice and stays empty,
        // leaving only the surrounding frame filled.
        ring.setFillRule(Qt::OddEvenFill);
        frame.fillPath(ring, Qt::black);
    }
    // Sigma grows with the pixel ratio so that the blur looks equally wide on every screen. The
    // block above has ended its painter, so the pixels can be changed directly.
    rounded_corner_button::BlurAlpha(shadow, 1.0 * ratio);
    // Set only after drawing: a painter on an image with this ratio scales by itself, and the
    // explicit scale above would then apply twice. The clip still in force hides the part of the
    // frame outside the outline.
    shadow.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(0, 0), shadow);
}
