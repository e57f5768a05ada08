/*
 * Builds, places and paints the find-options panel and cuts its mouse area to shape. The
 * constructor creates the controls, tags them for tagOf and lays them out; a resize lays them out
 * again. layoutSubviews places the button last, and its top edge then bounds both the painted band
 * and the mask. sizeThatFits repeats the layout's sums, so a change to a spacing must be made in
 * both.
 */
#include "app/views/find-options-view.h"

#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/shared-colours.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>

#include <cmath>

namespace find_options_view {

void SwitchBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset puts the thin outline on pixel centres. For the 79 by 27 box the track
    // is 78 by 26 and the knob 24 across, its left edge at 1.5 when off and 53.5 when on.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = track.height() / 2;
    p.setPen(QColor(90, 90, 90));
    p.setBrush(isChecked() ? QColor(0, 127, 234) : QColor(238, 238, 238));
    p.drawRoundedRect(track, r, r);
    const double d = track.height() - 2;
    const double x = isChecked() ? track.right() - d - 1 : track.left() + 1;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 1, d, d));
}

/// The show/hide button's face: a tab hanging from the band, its chevron pointing down (the
/// panel closed) or up (open).
QPixmap CollapseImage(bool up) {
    QPixmap pix(60, 24);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tab;
    tab.moveTo(0, 0);
    tab.lineTo(60, 0);
    tab.lineTo(60, 16);
    // The control point is the square corner itself, which rounds the tab's lower corners over 8
    // points.
    tab.quadTo(60, 24, 52, 24);
    tab.lineTo(8, 24);
    tab.quadTo(0, 24, 0, 16);
    tab.closeSubpath();
    p.fillPath(tab, QColor(70, 90, 120));
    QPen pen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    if (up) {
        p.drawLine(QPointF(22, 16), QPointF(30, 8));
        p.drawLine(QPointF(30, 8), QPointF(38, 16));
    } else {
        p.drawLine(QPointF(22, 8), QPointF(30, 16));
        p.drawLine(QPointF(30, 16), QPointF(38, 8));
    }
    return pix;
}

QLabel* MakeLabel(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(Localized(text)), parent);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setAutoFillBackground(false);
    label->adjustSize();
    return label;
}

} // namespace find_options_view

FindOptionsView::FindOptionsView(const QRect& frame, const IDeviceProfile* device,
                                 QWidget* parent)
    : QWidget(parent), m_device(device) {
    setGeometry(frame);
    // paintEvent fills the band alone, so the rest of the widget has to stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    m_caseLabel = find_options_view::MakeLabel("Case Sensitive", this);
    m_caseSwitch = new find_options_view::SwitchBox(this);
    m_caseSwitch->setProperty("tag", kFindOptionsViewCaseSensitiveSwitchTag);
    m_wordsLabel = find_options_view::MakeLabel("Whole Words", this);
    m_wordsSwitch = new find_options_view::SwitchBox(this);
    m_wordsSwitch->setProperty("tag", kFindOptionsViewWholeWordsSwitchTag);
    m_replaceField = new QLineEdit(this);
    m_replaceField->setProperty("tag", kFindOptionsViewReplaceFieldTag);
    m_replaceField->setPlaceholderText(QString::fromStdString(Localized("Replace With")));
    m_replaceField->setClearButtonEnabled(true);
    m_button = new QPushButton(this);
    m_button->setProperty("tag", kFindOptionsViewShowHideButtonTag);
    m_button->setCheckable(true);
    m_button->setFlat(true);
    QIcon icon;
    // The button's checked state chooses between the Off and On pictures, so toggling it turns the
    // chevron without further code.
    icon.addPixmap(find_options_view::CollapseImage(false), QIcon::Normal, QIcon::Off);
    icon.addPixmap(find_options_view::CollapseImage(true), QIcon::Normal, QIcon::On);
    m_button->setIcon(icon);
    m_button->setIconSize(QSize(60, 24));
    m_button->setStyleSheet("QPushButton { border: none; padding: 0; background: transparent; }");
    m_button->setFixedSize(60, 24);
    layoutSubviews();
}

FindOptionsView::~FindOptionsView() = default;

int FindOptionsView::tagOf(const QWidget* w) {
    // A widget without the property yields an invalid variant, which converts to 0.
    return w ? w->property("tag").toInt() : 0;
}

QSize FindOptionsView::sizeThatFits(const QSize& size) const {
    const int sh = m_caseSwitch->height();
    const int bh = m_button->height();
    // Orientation comes from the offered size here, but from m_landscape in layoutSubviews, so the
    // two must agree. With a 27-point switch and a 24-point button the heights are 101 in one row
    // and 145 in two.
    if (size.width() > size.height())
        return {size.width(), sh + 50 + bh};
    return {size.width(), 2 * sh + 67 + bh};
}

void FindOptionsView::layoutSubviews() {
    const int w = width();
    const int sw = m_caseSwitch->width(), sh = m_caseSwitch->height();
    // setLandscape stores the flag without moving anything; the new arrangement appears at the
    // next call of this method.
    if (m_landscape) {
        m_replaceField->setGeometry(5, 5, w - 10, 25);
        // At width 480 the first label is 156 wide and its switch spans 161 to 240; the second
        // label starts at 245 and its switch spans 396 to 475, which leaves a margin of 5.
        const int caseWidth = int(std::floor(w / 2.0 - sw - 5));
        m_caseLabel->setGeometry(5, 40, caseWidth, sh);
        m_caseSwitch->move(5 + caseWidth, 40);
        const int wordsX = int(std::floor(w / 2.0 + 5));
        const int wordsWidth = int(std::floor(w / 2.0 - sw - 10));
        m_wordsLabel->setGeometry(wordsX, m_caseSwitch->y(), wordsWidth, sh);
        m_wordsSwitch->move(wordsX + wordsWidth, m_caseSwitch->y());
    } else {
        m_replaceField->setGeometry(5, 5, w - 10, 32);
        // At width 320 the labels are 231 wide and the switches span 236 to 315.
        const int labelWidth = w - sw - 10;
        m_caseLabel->setGeometry(5, 47, labelWidth, sh);
        m_caseSwitch->move(labelWidth + 5, 47);
        const int y = 47 + sh + 10;
        m_wordsLabel->setGeometry(5, y, labelWidth, sh);
        m_wordsSwitch->move(labelWidth + 5, y);
    }
    // QRect::bottom() is the last row inside the rectangle, hence the 1 before the gap of 10. The
    // button's top comes to 77 in landscape and 121 in portrait.
    m_button->move(0, m_wordsSwitch->geometry().bottom() + 1 + 10);
    // Follows the button's move, because the mask is built from its geometry.
    updateMask();
    update();
}

void FindOptionsView::updateMask() {
    // Above the button's top the panel takes the mouse; below it only the button does.
    const QRect button = m_button->geometry();
    QRegion region(0, 0, width(), button.top());
    region += button;
    // A widget mask clips painting as well as the mouse, so nothing drawn beside the button would
    // show.
    setMask(region);
}

void FindOptionsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void FindOptionsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Stands in when no device was given. A given one is not owned and must outlive the panel, as
    // each paint reads it.
    FixedDeviceProfile phone;
    const IDeviceProfile& device = m_device ? *m_device : phone;
    p.fillRect(QRect(0, 0, width(), m_button->y()),
               OSTSharedColors::defaultNavigationBarColor(device));
}
