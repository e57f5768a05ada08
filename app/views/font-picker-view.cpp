/*
 * Runs a font sheet from its opening to its own deletion. The constructor builds the dimming,
 * toolbar and two wheels, then starts an animation whose progress passes through SetSlide into
 * m_slideT, from which layoutSubviews derives the sheet's position. Choices flow two ways: the
 * setters store a row and scroll a wheel silently, while a user's turn or click comes back through
 * pickerViewDidSelectRow. Cancel and Done share closeView, whose final callback reports the
 * outcome. The delegate must be set before the names if rows are to have their own fonts.
 */
#include "app/views/font-picker-view.h"

#include "app/ui/desktop-keys.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <functional>

namespace font_picker_view {

/// A wheel: a list whose rows scroll under a band across its middle; the row under the band
/// is the wheel's choice. Blank rows above the first and below the last let each stand there.
class Wheel : public QListWidget {
public:
    // With 5 visible rows this is 2, so list row = choice + 2, and choice 0 can stand in the third
    // slot, under the band.
    static constexpr int kPad = FontPickerView::kVisibleRows / 2;

    Wheel(FontPickerView& picker, int component, QWidget* parent)
        : QListWidget(parent), m_picker(picker), m_component(component) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setSelectionMode(QAbstractItemView::NoSelection);
        setUniformItemSizes(true);
        connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            const int r = row(item) - kPad;
            if (r < 0 || r >= rows())
                return;
            // scrollToRow is silent, so the choice is reported by hand, even when the clicked row
            // was already under the band.
            scrollToRow(r);
            m_picker.pickerViewDidSelectRow(r, m_component);
        });
        // A turn by the wheel or the keys settles on the row under the band.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            if (m_setting || rows() == 0)
                return;
            // Rounds to the nearest row: with rows of 40, an offset of 59 gives row 1 and 60 gives
            // row 2. The comparison with m_row then reports a change of row once, not at each
            // pixel.
            const int r =
                std::clamp((value + FontPickerView::kRowHeight / 2) / FontPickerView::kRowHeight, 0,
                           rows() - 1);
            if (r != m_row) {
                m_row = r;
                m_picker.pickerViewDidSelectRow(r, m_component);
            }
        });
    }

    int rows() const { return std::max(0, count() - 2 * kPad); }

    void fill(const QStringList& texts, int width,
              const std::function<std::optional<QFont>(int)>& font) {
        // Clearing and refilling can move the scroll bar; the flag keeps that from being reported
        // as a user's choice. m_row is kept, so the caller scrolls to a row afterwards, as
        // FillWheel does.
        m_setting = true;
        clear();
        auto add = [this, width](const QString& text) {
            auto* item = new QListWidgetItem(text, this);
            item->setSizeHint(QSize(width, FontPickerView::kRowHeight));
            item->setTextAlignment(Qt::AlignCenter);
            return item;
        };
        for (int i = 0; i < kPad; ++i)
            add(QString())->setFlags(Qt::NoItemFlags);
        for (int i = 0; i < texts.size(); ++i) {
            QListWidgetItem* item = add(texts[i]);
            if (font) {
                if (std::optional<QFont> f = font(i))
                    item->setFont(*f);
            }
        }
        for (int i = 0; i < kPad; ++i)
            add(QString())->setFlags(Qt::NoItemFlags);
        m_setting = false;
    }

    /// Shows `row` under the band, without reporting it.
    void scrollToRow(int row) {
        // A row out of range is ignored, so an empty wheel accepts none.
        if (row < 0 || row >= rows())
            return;
        m_row = row;
        m_setting = true;
        // Making a row current can itself scroll the list, just far enough to show it. That is
        // muted, and Rescroll then sets the exact offset.
        setCurrentRow(row + kPad);
        m_setting = false;
        Rescroll();
    }

protected:
    /// The scroll range comes with the geometry: the row stays under the band through it.
    void updateGeometries() override {
        // The base call goes first because it sets the scroll range, and a scroll bar clamps its
        // value to the range in force.
        QListWidget::updateGeometries();
        Rescroll();
    }

    void paintEvent(QPaintEvent* event) override {
        // The rows are painted first so that the translucent band tints the one beneath it.
        QListWidget::paintEvent(event);
        QPainter painter(viewport());
        const int h = FontPickerView::kRowHeight;
        const QRect band(0, (viewport()->height() - h) / 2, viewport()->width(), h);
        painter.fillRect(band, QColor(120, 140, 200, 60));
        painter.setPen(QColor(120, 130, 160));
        painter.drawLine(band.topLeft(), band.topRight());
        painter.drawLine(band.bottomLeft(), band.bottomRight());
    }

private:
    void Rescroll() {
        m_setting = true;
        // The blank rows make this product exact: choice 3 is list row 5, whose top is at 200;
        // scrolled by 120 it stands at 80, the top of the band in a wheel 200 high.
        verticalScrollBar()->setValue(m_row * FontPickerView::kRowHeight);
        m_setting = false;
        viewport()->update();
    }

    FontPickerView& m_picker;
    int m_component;
    int m_row = 0;
    bool m_setting = false;
};

} // namespace font_picker_view

FontPickerView::FontPickerView(const QRect& frame, IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_slide(scheduler) {
    // The widget is still hidden, so Qt holds back the resize event until it is shown. resizeEvent
    // uses the toolbar and wheels, which do not exist yet.
    setGeometry(frame);
    m_dimming = new QWidget(this);
    m_dimming->setObjectName(QStringLiteral("dimming"));
    m_dimming->setProperty("tag", kDimmingTag);
    m_dimming->setAutoFillBackground(true);
    QPalette dim = m_dimming->palette();
    dim.setColor(QPalette::Window, QColor(0, 0, 0, 102));
    m_dimming->setPalette(dim);
    m_dimming->setGeometry(rect());
    controls::SetWidgetAlpha(m_dimming, 0);

    // Created after the dimming, and so stacked above it.
    m_sheet = new QWidget(this);
    m_toolbar = new QToolBar(m_sheet);
    m_toolbar->setProperty("tag", kToolbarTag);
    m_toolbar->setStyleSheet(QStringLiteral("QToolBar { background: #202020; border: none; } "
                                            "QToolButton { color: white; padding: 4px 10px; }"));
    QAction* cancelAction = m_toolbar->addAction(QStringLiteral("Cancel"));
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    QAction* doneAction = m_toolbar->addAction(QStringLiteral("Done"));
    connect(cancelAction, &QAction::triggered, this, [this] { cancel(); });
    connect(doneAction, &QAction::triggered, this, [this] { done(); });

    m_picker = new QWidget(m_sheet);
    m_picker->setProperty("tag", kPickerTag);
    m_picker->setAutoFillBackground(true);
    m_nameWheel = new font_picker_view::Wheel(*this, 0, m_picker);
    m_sizeWheel = new font_picker_view::Wheel(*this, 1, m_picker);
    // m_slideT is still 0, so this first layout puts the sheet just below the frame.
    layoutSubviews();
    // Escape is the sheet's Cancel.
    new desktop_keys::EscapeCloses(this, [this] { cancel(); });
    // The sheet slides up from below the frame as the window dims.
    m_slide.Start({0.0, 1.0}, kSlideDurationMs, 0, [this](double t) { SetSlide(t); });
}

FontPickerView::~FontPickerView() = default;

void FontPickerView::setFontNameArray(const QStringList& names) {
    m_names = names;
    FillWheel(m_nameWheel, m_names, 0);
}

void FontPickerView::setFontSizeArray(const QStringList& sizes) {
    m_sizes = sizes;
    FillWheel(m_sizeWheel, m_sizes, 1);
}

void FontPickerView::FillWheel(QListWidget* wheel, const QStringList& rows, int component) {
    std::function<std::optional<QFont>(int)> font;
    // The delegate is asked for fonts only while the wheel is being filled; one set later has no
    // effect on rows already there.
    if (component == 0 && m_delegate != nullptr)
        font = [this](int row) { return m_delegate->fontPickerFontForRow(this, row); };
    auto* w = static_cast<font_picker_view::Wheel*>(wheel);
    w->fill(rows, component == 0 ? kNameWidth : kSizeWidth, font);
    layoutSubviews();
    // Refilling keeps the stored selection, which also applies a row that was chosen before the
    // wheel had any rows.
    w->scrollToRow(component == 0 ? m_selectedName : m_selectedSize);
}

void FontPickerView::setSelectedNameIndex(int row) {
    // Stored even if the wheel cannot show the row yet: row 7 set on an empty wheel is scrolled to
    // once the names arrive.
    m_selectedName = row;
    static_cast<font_picker_view::Wheel*>(m_nameWheel)->scrollToRow(row);
}

void FontPickerView::setSelectedSizeIndex(int row) {
    m_selectedSize = row;
    static_cast<font_picker_view::Wheel*>(m_sizeWheel)->scrollToRow(row);
}

void FontPickerView::initialSelectionFontName(int nameRow, int sizeRow) {
    setSelectedNameIndex(nameRow);
    setSelectedSizeIndex(sizeRow);
}

// The wheels call this for turns and clicks, not for scrollToRow, so the turned flags stay false
// when only the setters have moved a wheel.
void FontPickerView::pickerViewDidSelectRow(int row, int component) {
    if (component == 0) {
        m_selectedName = row;
        m_nameTurned = true;
    } else {
        m_selectedSize = row;
        m_sizeTurned = true;
    }
}

void FontPickerView::cancel() {
    // A press while the sheet slides out would turn a Cancel into a Done, or the reverse.
    if (m_closing)
        return;
    // The delegate is not told here; m_commitChanges decides which call animationDidStop makes
    // when the slide ends.
    closeView();
    m_commitChanges = false;
}

void FontPickerView::done() {
    if (m_closing)
        return;
    closeView();
    m_commitChanges = true;
}

void FontPickerView::closeView() {
    if (m_closing)
        return;
    // Never reset: a sheet closes once and is then deleted.
    m_closing = true;
    // Starts from the current position, so closing a sheet that is only 0.4 of the way in slides
    // it out from there without a jump.
    m_slide.Start(
        {m_slideT, 0.0}, kSlideDurationMs, 0, [this](double t) { SetSlide(t); },
        [this] { animationDidStop(); });
}

void FontPickerView::animationDidStop() {
    if (m_delegate != nullptr) {
        if (m_commitChanges)
            m_delegate->fontPickerDone(this);
        else
            m_delegate->fontPickerCancelled(this);
    }
    hide();
    // Deletion is deferred because this runs inside a callback of m_slide, a member of this
    // object. It also comes after the delegate's call, which receives this pointer.
    deleteLater();
}

void FontPickerView::SetSlide(double t) {
    m_slideT = t;
    controls::SetWidgetAlpha(m_dimming, t);
    layoutSubviews();
}

void FontPickerView::layoutSubviews() {
    const int toolbarHeight = m_toolbar->sizeHint().height();
    const int pickerHeight = kRowHeight * kVisibleRows;
    const int sheetHeight = toolbarHeight + pickerHeight;
    // Shown, the sheet's foot is the frame's; t = 0 puts it just below the frame.
    const int top = height() - int(std::lround(sheetHeight * m_slideT));
    // For a frame 480 high and a toolbar of 40, the sheet is 240 high: top is 480 at t = 0, 360 at
    // 0.5 and 240 at 1.
    m_sheet->setGeometry(0, top, width(), sheetHeight);
    m_toolbar->setGeometry(0, 0, width(), toolbarHeight);
    m_picker->setGeometry(0, toolbarHeight, width(), pickerHeight);
    const int wheels = kNameWidth + kSizeWidth + 20;
    // The wheels and their gap take 300, so a frame 320 wide leaves 10 on each side. In a narrower
    // frame they start at 0 and run past the right edge.
    const int left = std::max(0, (width() - wheels) / 2);
    m_nameWheel->setGeometry(left, 0, kNameWidth, pickerHeight);
    m_sizeWheel->setGeometry(left + kNameWidth + 20, 0, kSizeWidth, pickerHeight);
    // The dimming reaches down to the toolbar's top.
    m_dimming->setGeometry(0, 0, width(), std::max(0, top));
}

void FontPickerView::resizeEvent(QResizeEvent*) {
    layoutSubviews();
    // The new layout may move the lists, so each stored choice is put back under its band.
    static_cast<font_picker_view::Wheel*>(m_nameWheel)->scrollToRow(m_selectedName);
    static_cast<font_picker_view::Wheel*>(m_sizeWheel)->scrollToRow(m_selectedSize);
}
