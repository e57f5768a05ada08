/*
 * Lays out and dresses table rows, a pick-one list and a content view with a toolbar, using plain
 * Qt widgets and no QLayout. The three container widgets work alike: a setter swaps a subview
 * through control_cells::Replace, which asks for a layout, and layoutSubviews, run on a
 * LayoutRequest or a resize, passes size hints to the functions of control-geometry and rounds the
 * resulting frames onto the children. The list instead answers its table's questions from the
 * stored choices and selection, with a delegate able to override fonts and accessories. Its
 * setters only store values; WillAppear is what reloads the table.
 */
#include "app/controls/control-cells.h"

#include "app/controls/control-geometry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>

#include <cmath>

namespace controls {

namespace control_cells {

// Each of the four values is rounded on its own, halves away from zero, so the right edge follows
// the rounded x and width: x 10.5 and width 20.5 become 11 and 21 and end at 32, not 31.
QRect ToQRect(const RectF& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                 int(std::lround(r.height)));
}

// Qt reports -1 by -1 as the hint of a plain widget without a layout; clamping hands the geometry
// functions zero instead of a negative size.
SizeF Fit(const QWidget* view) {
    const QSize hint = view->sizeHint();
    return SizeF{double(std::max(0, hint.width())), double(std::max(0, hint.height()))};
}

/// The caption of a settings row: bold 17 points, black, white on a highlighted row.
QLabel* NewCaption(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont bold = label->font();
    bold.setPointSize(17);
    bold.setBold(true);
    label->setFont(bold);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    return label;
}

// The reference lets the caller's pointer be updated here. Owners whose member has a derived type
// pass a local copy and must store the new pointer themselves straight after, because the member
// still points at the deleted widget. A null `fresh` just removes the subview.
void Replace(QWidget*& slot, QWidget* fresh, QWidget* owner) {
    // Passing the current subview again must stop here, or the delete below would destroy the very
    // widget being installed.
    if (slot == fresh)
        return;
    delete slot;
    slot = fresh;
    if (fresh != nullptr) {
        // In Qt setParent hides the widget, so show has to come after it.
        fresh->setParent(owner);
        fresh->show();
    }
    SetNeedsLayout(owner);
}

} // namespace control_cells

// --- ControlCell ---

ControlCell::ControlCell(std::string reuseIdentifier, QWidget* parent)
    : QWidget(parent), m_reuseIdentifier(std::move(reuseIdentifier)) {
    m_nameLabel = control_cells::NewCaption(this);
    m_nameLabel->setGeometry(rect());
}

void ControlCell::setNameLabel(QLabel* label) {
    QWidget* slot = m_nameLabel;
    control_cells::Replace(slot, label, this);
    m_nameLabel = label;
}

void ControlCell::setView(QWidget* view) {
    control_cells::Replace(m_view, view, this);
}

// The state is not stored: without a label the call does nothing, and a label installed later
// keeps its own colours.
void ControlCell::setHighlighted(bool highlighted) {
    if (m_nameLabel == nullptr)
        return;
    QPalette pal = m_nameLabel->palette();
    pal.setColor(QPalette::WindowText, highlighted ? Qt::white : Qt::black);
    m_nameLabel->setPalette(pal);
}

QColor ControlCell::systemPrefLabelColor() {
    return QColor::fromRgbF(0.196f, 0.31f, 0.522f, 1);
}

void ControlCell::layoutSubviews() {
    const RectF bounds{0, 0, double(width()), double(height())};
    FitFunction caption = [this](SizeF) {
        return m_nameLabel != nullptr ? control_cells::Fit(m_nameLabel) : SizeF{};
    };
    // Left empty, this tells LayOutControlCell that there is no control. A function returning a
    // zero size would not do the same: the caption would still be held to three quarters of the
    // width.
    FitFunction control;
    if (m_view != nullptr)
        control = [this](SizeF) { return control_cells::Fit(m_view); };
    const ControlCellFrames frames = LayOutControlCell(bounds, caption, control);
    if (m_nameLabel != nullptr)
        m_nameLabel->setGeometry(control_cells::ToQRect(frames.caption));
    if (m_view != nullptr && frames.control)
        m_view->setGeometry(control_cells::ToQRect(*frames.control));
    update();
}

// Qt posts a LayoutRequest to a visible parent when a child's size hint changes, so a new caption
// text also ends up here.
bool ControlCell::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutSubviews();
        return true;
    }
    return QWidget::event(event);
}

void ControlCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// --- TextFieldControlCell ---

TextFieldControlCell::TextFieldControlCell(const QRect& frame, std::string reuseIdentifier,
                                           QWidget* parent)
    : QWidget(parent), m_reuseIdentifier(std::move(reuseIdentifier)) {
    m_nameLabel = control_cells::NewCaption(this);
    // The frame places only the subviews, not the cell itself, and only for now: the first layout
    // pass recomputes both from the cell's own size.
    m_nameLabel->setGeometry(frame);
    m_textField = new QLineEdit(this);
    m_textField->setGeometry(frame.x(), frame.y(), frame.width() - int(m_labelWidth),
                             frame.height());
    m_textField->setFrame(false);
    m_textField->setAttribute(Qt::WA_TranslucentBackground);
    m_textField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = m_textField->font();
    font.setPointSize(16);
    m_textField->setFont(font);
    QPalette pal = m_textField->palette();
    pal.setColor(QPalette::Text, Qt::blue);
    pal.setColor(QPalette::Base, Qt::transparent);
    m_textField->setPalette(pal);
}

void TextFieldControlCell::setLabel(QLabel* label) {
    QWidget* slot = m_nameLabel;
    control_cells::Replace(slot, label, this);
    m_nameLabel = label;
}

void TextFieldControlCell::setTextField(QLineEdit* field) {
    QWidget* slot = m_textField;
    control_cells::Replace(slot, field, this);
    m_textField = field;
}

// The caption's size hint supplies only its height. The width is m_labelWidth whatever the text,
// so a long caption does not push the field aside.
void TextFieldControlCell::layoutSubviews() {
    const double captionHeight =
        m_nameLabel != nullptr ? control_cells::Fit(m_nameLabel).height : 0;
    const TextFieldCellFrames frames = LayOutTextFieldCell(
        RectF{0, 0, double(width()), double(height())}, captionHeight, m_labelWidth);
    if (m_nameLabel != nullptr)
        m_nameLabel->setGeometry(control_cells::ToQRect(frames.caption));
    if (m_textField != nullptr)
        m_textField->setGeometry(control_cells::ToQRect(frames.field));
    update();
}

bool TextFieldControlCell::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutSubviews();
        return true;
    }
    return QWidget::event(event);
}

void TextFieldControlCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// --- SelectionList ---

namespace selection_list {

// A row outside the choices gets an empty text instead of an out-of-range read. The delegate's
// answers come last and so overwrite the defaults, and it is asked nothing until m_list is set.
TableCell Choices::Cell(const TableIndex& index) const {
    TableCell cell;
    const int row = index.row;
    if (row >= 0 && row < int(m_choices.size()))
        cell.text = m_choices[size_t(row)];
    cell.accessory =
        row == m_selectedIndex ? TableCell::Accessory::Checkmark : TableCell::Accessory::None;
    if (m_delegate != nullptr && m_list != nullptr) {
        if (m_delegate->fontForRow) {
            const QFont font = m_delegate->fontForRow(m_list, row);
            cell.fontFamily = font.family().toStdString();
            // pointSizeF is -1 for a font sized in pixels; QFontInfo then supplies the point size
            // of the font really used.
            cell.fontPointSize =
                font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
            cell.fontBold = font.bold();
        }
        if (m_delegate->accessoryTypeForRow)
            cell.accessory = m_delegate->accessoryTypeForRow(m_list, row);
    }
    return cell;
}

// Without a delegate font the metrics stay empty and SelectionRowHeight falls back to its minimum
// of 44.
double Choices::RowHeight(const TableIndex& index) const {
    std::optional<RowFontMetrics> metrics;
    if (m_delegate != nullptr && m_list != nullptr && m_delegate->fontForRow) {
        const QFontMetricsF font(m_delegate->fontForRow(m_list, index.row));
        metrics = RowFontMetrics{font.lineSpacing(), font.ascent(), font.descent(), font.leading()};
    }
    return SelectionRowHeight(metrics);
}

void Choices::DidSelect(const TableIndex& index) {
    if (m_list == nullptr)
        return;
    // The check mark follows m_selectedIndex, so the old row loses it with the repaint.
    m_selectedIndex = index.row;
    m_list->SelectRow(std::nullopt);
    m_list->viewport()->update();
    // The pick is stored before the delegate hears of it, so mSelectedIndex already returns the
    // new row inside the callback. Nothing here uses the list after the call.
    if (m_delegate != nullptr && m_delegate->selectedRow)
        m_delegate->selectedRow(m_list, index.row);
}

} // namespace selection_list

// Choices is the first base, so it is fully built when the TableScreen constructor receives `this`
// as its source. Until m_list is set in the body, DidSelect returns at once.
SelectionList::SelectionList(QWidget* parent) : TableScreen(std::string(), this, parent) {
    m_list = this;
}

void SelectionList::setList(const std::vector<std::string>& choices, int selection) {
    m_choices = choices;
    m_selectedIndex = selection;
}

// The reload comes first because setList leaves the table untouched. An index that names no
// choice, such as -1, skips the scroll.
void SelectionList::WillAppear() {
    ReloadData();
    if (m_selectedIndex >= 0 && m_selectedIndex < int(m_choices.size()))
        ScrollToRow(TableIndex{0, m_selectedIndex});
    m_contentSize = {kPopoverWidth, double(ContentHeight())};
}

// --- ToolbarView ---

ToolbarView::ToolbarView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    // The widget is not shown yet, so Qt holds back the resize event. That matters because
    // layoutSubviews uses m_toolbar without a null check, and the toolbar is only made on the next
    // line.
    setGeometry(frame);
    m_toolbar = new QToolBar(this);
    m_toolbar->setGeometry(QRect());
    // The black bar style.
    m_toolbar->setAutoFillBackground(true);
    QPalette pal = m_toolbar->palette();
    pal.setColor(QPalette::Window, QColor(20, 20, 20));
    pal.setColor(QPalette::Button, QColor(40, 40, 40));
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::white);
    m_toolbar->setPalette(pal);
}

void ToolbarView::setView(QWidget* view) {
    control_cells::Replace(m_view, view, this);
    if (m_view != nullptr)
        m_view->raise();
}

void ToolbarView::setTopAligned(bool top) {
    m_topAligned = top;
    SetNeedsLayout(this);
}

// Only a flag changes here: the next layout moves the bar just past its edge and gives the content
// the whole area, while the bar widget itself stays shown.
void ToolbarView::setToolbarHidden(bool hidden, bool) {
    m_toolbarHidden = hidden;
    SetNeedsLayout(this);
}

void ToolbarView::layoutSubviews() {
    const double th = m_toolbar->sizeHint().height();
    const BarAndContent frames = LayOutToolbarView(RectF{0, 0, double(width()), double(height())},
                                                   th, m_topAligned, m_toolbarHidden);
    const QRect bar = control_cells::ToQRect(frames.toolbar);
    // Comparing first means that a pass with unchanged frames touches neither child.
    if (m_toolbar->geometry() != bar)
        m_toolbar->setGeometry(bar);
    if (m_view != nullptr) {
        const QRect content = control_cells::ToQRect(frames.content);
        if (m_view->geometry() != content)
            m_view->setGeometry(content);
    }
}

bool ToolbarView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutSubviews();
        return true;
    }
    return QWidget::event(event);
}

void ToolbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

} // namespace controls
