// The word-count screen (see word-count-view-controller.h).
#include "app/wordproc/word-count-view-controller.h"

#include "app/ui/desktop-keys.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"

#include <QPainter>
#include <QPainterPath>

// rowAt and paintEvent both build their rows here, so a row added or moved changes the lookup and
// the drawing together.
std::vector<WordCountRow> WordCountRows(const PagewellWordCounts& counts) {
    // std::to_string writes plain decimals whatever the locale: no digit grouping.
    return {
        {Localized("Words"), std::to_string(counts.words)},
        {Localized("Characters"), std::to_string(counts.characters)},
        {Localized("Characters with Spaces"), std::to_string(counts.charactersWithSpaces)},
        {Localized("Paragraphs"), std::to_string(counts.paragraphs)},
    };
}

PagewellWordCountViewController::PagewellWordCountViewController(const PagewellWordCounts& counts,
                                                                 QWidget* parent)
    : QWidget(parent), m_counts(counts) {
    // Lets Qt fill the widget with the palette's Window colour before paintEvent, which draws only
    // the header and the group on top.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(197, 204, 212)); // the grouped table's backdrop
    setPalette(pal);
    // Escape closes the counts as Done does, on a phone and in a tablet's popover alike.
    new desktop_keys::EscapeCloses(this, [this] { closeView(); });
}

// The flag is set before the bars refresh because RightBarItems reads it. Without a navigator only
// the flag is kept.
void PagewellWordCountViewController::useDoneButton() {
    m_doneButton = true;
    if (Navigator() != nullptr)
        Navigator()->RefreshBars(this);
}

// Escape and the Done button both end here. The widget does not hide or delete itself; that is
// left to onClose.
void PagewellWordCountViewController::closeView() {
    if (onClose)
        onClose();
}

std::string PagewellWordCountViewController::sectionTitle(bool selection) {
    return selection ? Localized("Word Count Info: Selected Text") : Localized("Word Count Info");
}

WordCountRow PagewellWordCountViewController::rowAt(int row) const {
    const std::vector<WordCountRow> rows = WordCountRows(m_counts);
    // The sign is tested before the cast, as -1 would become a huge size_t. Row 3 gives the
    // paragraphs; -1 and 4 give two empty strings.
    if (row < 0 || row >= int(rows.size()))
        return {};
    return rows[size_t(row)];
}

std::string PagewellWordCountViewController::ScreenTitle() const {
    return Localized("Word Count");
}

std::vector<BarItem> PagewellWordCountViewController::RightBarItems() const {
    if (!m_doneButton)
        return {};
    // The method is const but closeView is not. The button's action keeps the bare pointer, so it
    // must not run after this widget is destroyed.
    auto* self = const_cast<PagewellWordCountViewController*>(this);
    return {BarItem::Button(Localized("Done"), [self] { self->closeView(); })};
}

void PagewellWordCountViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int margin = 10;
    const int width = this->width() - 2 * margin;
    QFont header = font();
    header.setBold(true);
    painter.setFont(header);
    painter.setPen(QColor(76, 86, 108));
    painter.drawText(QRect(margin + 10, 0, width - 10, kHeaderHeight),
                     Qt::AlignLeft | Qt::AlignBottom, QString::fromStdString(sectionTitle(m_counts.selection)));
    const std::vector<WordCountRow> rows = WordCountRows(m_counts);
    // Four rows of 44 make 176, so the group runs from y 46 to 222.
    const QRectF group(margin, kHeaderHeight + 6, width, double(kRowHeight) * double(rows.size()));
    QPainterPath outline;
    outline.addRoundedRect(group, 8, 8);
    painter.fillPath(outline, Qt::white);
    painter.setPen(QColor(171, 171, 171));
    painter.drawPath(outline);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int top = int(group.top()) + int(i) * kRowHeight;
        // The first row's top is the outline itself, so dividers are drawn only between rows.
        if (i > 0)
            painter.drawLine(int(group.left()), top, int(group.right()), top);
        const QRect cell(int(group.left()) + 10, top, int(group.width()) - 20, kRowHeight);
        painter.setFont(header);
        painter.setPen(Qt::black);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(rows[i].label));
        painter.setFont(font());
        painter.setPen(QColor(56, 84, 135));
        painter.drawText(cell, Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(rows[i].value));
        // Back to the line colour, since the next row's divider is drawn before any pen is set.
        painter.setPen(QColor(171, 171, 171));
    }
}
