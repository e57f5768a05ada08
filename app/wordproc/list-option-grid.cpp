/*
 * Shows list formats as a scrolling grid of drawn previews and turns taps on them into changes of
 * a ListAttributes model. The controller loads the model, builds the grid over it and, after a tap
 * or a change of category, asks the model whether the restart/continue control should show. The
 * grid keeps the cell frames in m_layout, which the scrolled content reads for both painting and
 * hit testing, so a frame's index is also the option's index in the model. Each change goes to the
 * model first, then to the delegate, because the delegate reads the model's new state.
 */
#include "app/wordproc/list-option-grid.h"

#include "app/controls/segmented-control.h"
#include "app/ui/localized.h"
#include "app/wordproc/pagewell-file.h"
#include "graphics/font-manager-quartz.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <cmath>

namespace list_option_grid {

/// A segment image carrying its text, for the controls that choose by words.
QImage TextSegmentImage(const QString& text) {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    // The advance is rounded up and 12 is added, leaving about 6 pixels on each side of the
    // centred text: an advance of 47.3 gives 48 + 12 = 60.
    const int w = int(std::ceil(metrics.horizontalAdvance(text))) + 12;
    QImage image(w, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 0, w, 24), Qt::AlignCenter, text);
    return image;
}

// The order of the texts matters: a segment's index is what the handlers pass on, as the category
// or as restart (0) and continue (1).
controls::SegmentedControl* TextSegments(const std::vector<std::string>& texts, QWidget* parent) {
    auto* control = new controls::SegmentedControl(int(texts.size()), parent);
    for (size_t i = 0; i < texts.size(); ++i)
        control->setImageForSegment(int(i),
                                    TextSegmentImage(QString::fromStdString(Localized(texts[i]))));
    // Callers install valueChanged after this returns, so the initial choice reaches none of their
    // handlers.
    control->setSelectedSegmentIndex(0);
    control->sizeToFit();
    return control;
}

QColor GridBackground(bool tablet) {
    return tablet ? QColor::fromRgbF(0.835f, 0.843f, 0.867f) : QColor(0xc5, 0xcc, 0xd4);
}

/// The scrolled content: paints the cells in sight and turns a click into a tap.
class Content : public QWidget {
public:
    explicit Content(ListOptionGridView& grid) : QWidget(nullptr), m_grid(grid) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AttributeGridLayout& layout = m_grid.cellLayout();
        // The exposed rectangle and the frames are both in content coordinates, so no scroll
        // offset is applied.
        const QRectF exposed = event->rect();
        size_t drawn = 0;
        int markedLast = -1;
        auto paintCell = [&](size_t i) {
            const RectF& f = layout.frames[i];
            QRectF cell(f.x, f.y, f.width, f.height);
            painter.save();
            if (int(i) == m_grid.pulsingCell()) {
                const double s = m_grid.pulseScale();
                // Moving the origin to the cell's centre makes it grow evenly: a cell from 0 to
                // 100 at scale 1.2 spans -10 to 110.
                painter.translate(cell.center());
                painter.scale(s, s);
                painter.translate(-cell.center());
            }
            ListOptionView::draw(painter, cell, *m_grid.file(), m_grid.model().optionFormat(i),
                                 m_grid.fontManager(), m_grid.tablet(), m_grid.previewCalls());
            const bool marked = m_grid.model().optionMarked(i);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(marked ? QColor(Qt::blue) : QColor(Qt::black), 2));
            painter.setBrush(Qt::NoBrush);
            // The 2-wide pen straddles its path, so an inset of 1 keeps the border inside the
            // cell.
            painter.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 5, 5);
            painter.restore();
        };
        for (size_t i = 0; i < layout.frames.size(); ++i) {
            const RectF& f = layout.frames[i];
            // A pulsing cell grows past its frame.
            const QRectF reach = QRectF(f.x, f.y, f.width, f.height).adjusted(-12, -12, 12, 12);
            // At scale 1.2 a cell gains a tenth of its side at each edge, so the margin of 12
            // covers sides up to 120. Without it, a pulsing cell's overhang would be missed when
            // only that strip is repainted.
            if (!reach.intersects(exposed))
                continue;
            // The marked cell comes to the front: drawn last.
            if (m_grid.model().optionMarked(i) && markedLast < 0) {
                // Only the first marked cell is held back; a further marked one would be painted
                // in its turn.
                markedLast = int(i);
                continue;
            }
            paintCell(i);
            ++drawn;
        }
        if (markedLast >= 0) {
            paintCell(size_t(markedLast));
            ++drawn;
        }
        // Each paint overwrites the count, so after a partial repaint it covers only the cells
        // near the exposed area.
        m_grid.noteCellsDrawn(drawn);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const AttributeGridLayout& layout = m_grid.cellLayout();
        const QPointF at = event->position();
        // The first frame containing the point wins, and a release in a gap between cells does
        // nothing.
        for (size_t i = 0; i < layout.frames.size(); ++i) {
            const RectF& f = layout.frames[i];
            if (QRectF(f.x, f.y, f.width, f.height).contains(at)) {
                m_grid.didTapListOptionView(i);
                return;
            }
        }
    }

private:
    ListOptionGridView& m_grid;
};

} // namespace list_option_grid

// --- ListOptionView ---

std::vector<ListPreviewLine> ListOptionView::draw(QPainter& painter, const QRectF& cell,
                                                  PagewellFile& file, pgw_list_format* format,
                                                  DFontManagerQuartz* fonts, bool tablet,
                                                  const ListPreviewCalls& calls) {
    // Both ways out restore the painter, which also drops the clip set below, so the caller's
    // painter state is left as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath round;
    round.addRoundedRect(cell, 5, 5);
    painter.fillPath(round, Qt::white);
    // The text box further down is twice the cell's height; the clip is what stops long previews
    // at the rounded edge.
    painter.setClipPath(round);
    std::vector<ListPreviewLine> lines;
    if (format == nullptr) {
        QFont font = QApplication::font();
        font.setPixelSize(17);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QString none = QString::fromStdString(Localized("None"));
        const QFontMetricsF metrics(font);
        const double w = metrics.horizontalAdvance(none);
        const double h = metrics.height();
        // drawText at a point takes the baseline, not the top, hence the added ascent. With a cell
        // 100 wide and text 41 wide, the left offset is floor(50 - 20.5) = 29.
        painter.drawText(QPointF(cell.x() + std::floor(cell.width() / 2 - w / 2),
                                 cell.y() + std::floor(cell.height() / 2 - h / 2) +
                                     metrics.ascent()),
                         none);
        painter.restore();
        return lines;
    }
    const double size = tablet ? kTabletTextSize : kPhoneTextSize;
    // The callback paints one preview line and answers the size it took up. The line's x and top
    // are relative to the cell, so the cell's origin is added at each use.
    lines = DrawListPreview(
        file, format, cell.height(),
        [&](const ListPreviewLine& line) -> SizeF {
            QFont font = QApplication::font();
            if (!line.fontName.empty()) {
                std::string mapped;
                // The installed face standing for the document's font.
                if (fonts != nullptr &&
                    fonts->MapFontDefinition(line.fontName.c_str(), float(size), 3, false, false,
                                             &mapped) == kResultOk &&
                    !mapped.empty())
                    font = QFont(QString::fromStdString(line.fontName));
            }
            // Set after the choice of face, since replacing the font would lose the size.
            font.setPixelSize(int(size));
            painter.setFont(font);
            const QColor colour(line.colour.red, line.colour.green, line.colour.blue);
            painter.setPen(colour);
            // The room from the text's start to 7 short of the right edge: a cell 100 wide with x
            // at 10 leaves 83. With no room left, nothing is drawn and an empty size is answered.
            const double available = cell.width() - (line.x + 7);
            if (available <= 0)
                return SizeF{};
            const QRectF box(cell.x() + line.x, cell.y() + line.top, available,
                             cell.height() * 2);
            QRectF used;
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QString::fromStdString(line.text), &used);
            // The bounding rectangle can be wider than the box it was drawn in, so the answered
            // width is capped at the room available.
            const double w = std::min(used.width(), available);
            // An empty line answers no height, which also suppresses its rule.
            const double h = line.text.empty() ? 0 : used.height();
            if (h > 0) {
                // The rule standing for the paragraph's text, 1 point, not antialiased.
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(QPen(colour, 1));
                const double y = std::floor(line.top + h / 2);
                // The rule starts 7 after the text and ends 7 before the cell's edge: with x at
                // 10, text 20 wide and a cell 100 wide, it runs from 37 to 93.
                painter.drawLine(QPointF(cell.x() + line.x + w + 7, cell.y() + y),
                                 QPointF(cell.right() - 7, cell.y() + y));
                painter.setRenderHint(QPainter::Antialiasing, true);
            }
            return SizeF{w, h};
        },
        calls);
    painter.restore();
    return lines;
}

// --- ListOptionGridView ---

ListOptionGridView::ListOptionGridView(ListAttributes& model, std::shared_ptr<PagewellFile> file,
                                       DFontManagerQuartz* fonts, bool tablet, QWidget* parent)
    : QWidget(parent), m_model(model), m_file(std::move(file)), m_fonts(fonts),
      m_tablet(tablet) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, list_option_grid::GridBackground(tablet));
    setPalette(pal);
    m_categories = list_option_grid::TextSegments({"Bullets", "Numbering", "Multilevel", "In Use"},
                                                  this);
    m_categories->valueChanged = [this](controls::SegmentedControl* c) {
        categorySelected(c->selectedSegmentIndex());
    };
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With neither the viewport nor the scroll area filling itself, the grid's own colour shows
    // where the content does not reach.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_content = new list_option_grid::Content(*this);
    // The scroll area takes ownership of the content. It is not set to resize its widget, so the
    // content has the size that layoutSubviews gives it.
    m_scroll->setWidget(m_content);
    // Created after the scroll area, so it stacks above it while sliding; its own grey fill keeps
    // the cells from showing through.
    m_continue = list_option_grid::TextSegments({"Restart", "Continue"}, this);
    m_continue->setAutoFillBackground(true);
    QPalette grey = m_continue->palette();
    grey.setColor(QPalette::Window, QColor(0xd3, 0xd3, 0xd3));
    m_continue->setPalette(grey);
    m_continue->valueChanged = [this](controls::SegmentedControl* c) {
        restartContinueSelected(c->selectedSegmentIndex());
    };
    // Matches the initial m_switchesHidden of true; the two must start out in agreement.
    m_continue->hide();
}

// The route for code rather than the user: unlike categorySelected, it does not call the delegate.
void ListOptionGridView::setCategory(int category) {
    m_categories->setSelectedSegmentIndex(category);
    m_model.selectCategory(category);
    layoutSubviews();
}

QRect ListOptionGridView::cellRectInGrid(size_t index) const {
    if (index >= m_layout.frames.size())
        return {};
    const RectF& f = m_layout.frames[index];
    // The mapped origin already includes the scrolling: with the scroll area at y 40 and scrolled
    // by 100 it is -60, so a cell at y 120 is answered at 60. An index past the last frame answers
    // an empty rectangle.
    const QPoint origin = m_content->mapTo(this, QPoint(0, 0));
    return QRect(origin.x() + int(f.x), origin.y() + int(f.y), int(f.width), int(f.height));
}

void ListOptionGridView::didTapListOptionView(size_t index) {
    if (index >= m_model.optionCount())
        return;
    // The model changes before the delegate is called, because the controller's handler asks it at
    // once whether the switches should be hidden.
    m_model.optionTapped(index);
    m_content->update();
    if (m_delegate.didChangeSelection)
        m_delegate.didChangeSelection();
    // The tapped cell grows to 1.2 and back over 0.3 s.
    auto* pulse = new QVariantAnimation(this);
    pulse->setStartValue(0.0);
    pulse->setEndValue(1.0);
    pulse->setDuration(300);
    pulse->setEasingCurve(QEasingCurve::InOutQuad);
    // Set before the animation starts, so that its first repaint already knows which cell to
    // scale.
    m_pulseCell = int(index);
    QPointer<QWidget> content(m_content);
    connect(pulse, &QVariantAnimation::valueChanged, this, [this, content](const QVariant& v) {
        const double t = v.toDouble();
        // A triangle over the eased time: t of 0 gives 1, 0.25 gives 1.1, 0.5 gives the peak of
        // 1.2, and 1 gives 1 again.
        m_pulseScale = 1 + 0.2 * (1 - std::abs(2 * t - 1));
        if (content != nullptr)
            content->update();
    });
    connect(pulse, &QVariantAnimation::finished, this, [this, content] {
        // An index of -1 matches no cell, so the next paint draws them all unscaled.
        m_pulseCell = -1;
        m_pulseScale = 1;
        if (content != nullptr)
            content->update();
    });
    pulse->start(QAbstractAnimation::DeleteWhenStopped);
}

void ListOptionGridView::categorySelected(int category) {
    // The delegate may show or hide the switches and the layout needs the new option count, so
    // both come after the model's change.
    m_model.categoryChosen(category);
    if (m_delegate.didSelectListCategory)
        m_delegate.didSelectListCategory(category);
    layoutSubviews();
}

void ListOptionGridView::restartContinueSelected(int segment) {
    // Segment 0 restarts and segment 1 continues; a negative index would also count as restart.
    m_model.setShouldContinue(segment > 0);
    if (m_delegate.didChangeContinueSetting)
        m_delegate.didChangeContinueSetting();
}

void ListOptionGridView::setSwitchesHidden(bool hidden, bool animated) {
    // Done before the early return, so the chosen segment follows the model even when the
    // visibility stays the same.
    m_continue->setSelectedSegmentIndex(m_model.listShouldContinue() ? 1 : 0);
    if (m_switchesHidden == hidden)
        return;
    m_switchesHidden = hidden;
    const int h = m_continue->height();
    const QRect shown(5, height() - h - 5, width() - 10, h);
    // Just below the bottom edge. With a grid 400 high and a control 30 high, it is shown at y 365
    // and parked at y 400.
    const QRect away(5, height(), width() - 10, h);
    // Needed for hiding too: the control must stay visible while it slides out, and is hidden when
    // the slide finishes.
    m_continue->setVisible(true);
    if (animated) {
        auto* slide = new QPropertyAnimation(m_continue, "geometry", this);
        slide->setDuration(300);
        slide->setEasingCurve(QEasingCurve::InOutQuad);
        slide->setStartValue(hidden ? shown : away);
        slide->setEndValue(hidden ? away : shown);
        QPointer<controls::SegmentedControl> control(m_continue);
        // Reads the member rather than the argument, so if the state is switched back during the
        // slide, the latest request decides.
        connect(slide, &QPropertyAnimation::finished, this, [this, control] {
            if (control != nullptr)
                control->setVisible(!m_switchesHidden);
        });
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_continue->setGeometry(hidden ? away : shown);
        m_continue->setVisible(!hidden);
    }
    // Forces the frames to be rebuilt although the grid's size has not changed.
    m_lastLayout = QSize(-1, -1);
    layoutSubviews();
}

void ListOptionGridView::layoutSubviews() {
    const int w = width();
    const int h = height();
    const QRect top(5, 5, w - 10, m_categories->sizeHint().height());
    if (m_categories->geometry() != top)
        m_categories->setGeometry(top);
    const int ch = m_continue->sizeHint().height();
    const QRect foot(5, m_switchesHidden ? h : h - ch - 5, w - 10, ch);
    // During a slide out the control is still visible while m_switchesHidden is already true; the
    // mismatch leaves its geometry to the animation.
    if (m_continue->geometry() != foot && m_continue->isVisible() == !m_switchesHidden)
        m_continue->setGeometry(foot);
    const int scrollTop = top.bottom() + 1;
    // With h at 400 and both controls 30 high, the scroll area starts at 35 and is 330 high with
    // the switches shown, ending where the control begins, or 365 high with them hidden.
    const int scrollHeight = h - (top.height() + 5) - (m_switchesHidden ? 0 : ch + 5);
    const QRect scroll(0, scrollTop, w, std::max(0, scrollHeight));
    if (m_scroll->geometry() != scroll)
        m_scroll->setGeometry(scroll);
    const size_t count = m_model.optionCount();
    // Both values are compared because two categories can hold the same number of options.
    if (m_laidOutCount != count || m_laidOutCategory != m_model.category()) {
        m_laidOutCount = count;
        m_laidOutCategory = m_model.category();
        // No widget has a size of -1 by -1, so the comparison below is certain to fail and the
        // frames are rebuilt.
        m_lastLayout = QSize(-1, -1);
    }
    // The cells follow the grid's bounds, as the platform lays its cells out in them.
    if (size() != m_lastLayout) {
        m_layout = ListGridLayout(SizeF{double(w), double(h)}, count);
        m_content->resize(int(m_layout.contentSize.width), int(m_layout.contentSize.height));
        m_lastLayout = size();
    }
    // Repaints even when the frames are kept, since the marked option may have changed.
    m_content->update();
}

void ListOptionGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// --- ListAttributesViewController ---

ListAttributesViewController::ListAttributesViewController(std::shared_ptr<PagewellFile> file,
                                                           DFontManagerQuartz* fonts, bool tablet,
                                                           QWidget* parent)
    : QWidget(parent), m_file(std::move(file)), m_fonts(fonts), m_tablet(tablet),
      m_model(std::make_unique<ListAttributes>(m_file)) {}

// Members are destroyed before the QWidget base deletes its children. Left to the base, the grid
// would outlive m_model, to which it holds a reference.
ListAttributesViewController::~ListAttributesViewController() {
    // The grid draws with the model's handles: it goes first.
    delete m_grid;
    m_grid = nullptr;
}

void ListAttributesViewController::loadView() {
    // WillAppear calls this on each appearance; the grid and the loaded model are kept after the
    // first.
    if (m_grid != nullptr)
        return;
    m_model->load();
    m_grid = new ListOptionGridView(*m_model, m_file, m_fonts, m_tablet, this);
    // Sized before the category is set, so the first layout works with the real bounds.
    m_grid->setGeometry(rect());
    ListOptionGridView::Delegate delegate;
    delegate.didChangeSelection = [this] { enableDisableRestartContinueControls(); };
    delegate.didSelectListCategory = [this](int) { enableDisableRestartContinueControls(); };
    m_grid->setDelegate(std::move(delegate));
    m_grid->setCategory(m_model->category());
    // Not animated, so the page appears with the control already in place.
    m_grid->setSwitchesHidden(m_model->switchesHidden(), false);
    m_grid->show();
}

// Does nothing until loadView has built the grid.
void ListAttributesViewController::enableDisableRestartContinueControls(bool animated) {
    if (m_grid != nullptr)
        m_grid->setSwitchesHidden(m_model->switchesHidden(), animated);
}

void ListAttributesViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_grid != nullptr)
        m_grid->setGeometry(rect());
}
