/*
 * Shows four labels and paints the passcode between the first two. The labels are child widgets,
 * while the digits and their boxes are drawn directly in paintEvent. The constructor measures a
 * digit into m_charSize, layoutLabels combines that with the widget's size into m_passcodeY, and
 * paintEvent reads both. A new passcode therefore needs only a repaint, but a new size needs a
 * layout first.
 */
#include "app/sync/passcode-view.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>

#include "app/ui/localized.h"

namespace {

QString Tr(const char* english) { return QString::fromStdString(Localized(english)); }

} // namespace

namespace {

// The parent owns the label and no pointer is kept: the object name, "label1001" for tag 1001, is
// how labelWithTag finds it again.
QLabel* MakeLabel(QWidget* parent, int tag, const QString& text, bool bold, const char* colour,
                  bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("label%1").arg(tag));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(wrap);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    label->setAutoFillBackground(true);
    label->setStyleSheet(QStringLiteral("background-color: black; color: %1;").arg(colour));
    return label;
}

} // namespace

PasscodeView::PasscodeView(const QString& ipAddress, QWidget* parent) : QWidget(parent) {
    // Promises Qt that paintEvent covers every pixel it is asked for; its black fill keeps that
    // promise, and without it old contents would show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_font = font();
    m_font.setPointSizeF(44);
    const QFontMetricsF metrics(m_font);
    // The width of "9" serves for every digit, so the boxes stay equal and do not shift with the
    // passcode.
    m_charSize = QSizeF(metrics.horizontalAdvance(QStringLiteral("9")), metrics.height());
    MakeLabel(this, kTitleTag, Tr("Passcode"), true, "white", false);
    MakeLabel(this, kInstructionsTag,
              Tr("To pair this device, please enter the above passcode in the Ostrane "
                        "desktop application."),
              false, "white", true);
    MakeLabel(this, kDownloadTag,
              Tr("Download the desktop application at: ") +
                  QString::fromLatin1(kDesktopDownloadAddress),
              false, "white", true);
    // The address is filled in after translation, so a translated text has to keep its %1.
    MakeLabel(this, kAddressTag, Tr("Device IP Address: %1").arg(ipAddress), false, "grey",
              true);
    // Comes after all four labels exist, because layoutLabels uses them without a null check.
    layoutLabels();
}

QLabel* PasscodeView::labelWithTag(int tag) const {
    return findChild<QLabel*>(QStringLiteral("label%1").arg(tag), Qt::FindDirectChildrenOnly);
}

void PasscodeView::setPasscode(const QString& passcode) {
    m_passcode = passcode;
    update();
}

void PasscodeView::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void PasscodeView::SetPasscode(const std::string& digits) {
    setPasscode(QString::fromStdString(digits));
}

void PasscodeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLabels();
}

// Places the labels at fractions of the height and centres the digits between the title and the
// instructions. With a height of 700, a title 20 high and digits 60 high, the gap runs from 30 to
// 250 and m_passcodeY is 30 + 110 - 30 = 110.
void PasscodeView::layoutLabels() {
    const double w = width();
    const double h = height();
    QLabel* title = labelWithTag(kTitleTag);
    const int titleHeight = title->sizeHint().height();
    title->setGeometry(10, 10, int(w - 20), titleHeight);
    labelWithTag(kInstructionsTag)->setGeometry(10, int(h / 2.8), int(w - 20), int(h / 3 - 10));
    labelWithTag(kDownloadTag)->setGeometry(10, int(h / 1.6), int(w - 20), int(h * 0.25 - 10));
    labelWithTag(kAddressTag)->setGeometry(10, int(h / 1.2), int(w - 20), int(h / 5 - 10));
    const double titleBottom = 10 + titleHeight;
    const double instructionsTop = int(h / 2.8);
    m_passcodeY = titleBottom + (instructionsTop - titleBottom) / 2 - m_charSize.height() / 2;
    update();
}

void PasscodeView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    const double w = m_charSize.width();
    const double h = m_charSize.height();
    // Four digits and three gaps of 20 are centred: at width 400 with digits 30 wide the row takes
    // 180 and starts at 110, and the digits stand at 110, 160, 210 and 260.
    double x = width() / 2.0 - (4 * w + 60) / 2;
    painter.setFont(m_font);
    const QFontMetricsF metrics(m_font);
    // A shorter passcode leaves the right-hand places empty, without moving the others; characters
    // past the fourth are not drawn.
    for (int i = 0; i < 4 && i < m_passcode.size(); ++i) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setPen(Qt::white);
        // The digit's top at passcodeY: its baseline one ascent lower.
        painter.drawText(QPointF(x, m_passcodeY + metrics.ascent()), QString(m_passcode[i]));
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QColor::fromRgbF(0.5, 0.5, 0.5, 1));
        // The box reaches 5 beyond the digit on both sides, which leaves 10 of the 20 between
        // neighbouring boxes.
        painter.drawRect(QRectF(x - 5, m_passcodeY, w + 10, h));
        x += w + 20;
    }
}
