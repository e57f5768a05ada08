/*
 * Puts the tab strip on screen: the model decides which tabs have views and where they lie, and
 * these widgets copy that and send input back. Scrolling, resizing and the wheel change the offset
 * and run a layout pass in the model; the model reports changes through its changed callback,
 * which runs sync. There each model tab is matched to a widget by its id, and widgets left without
 * a tab are deleted. Clicks and name field events go the other way, translated to the tab's
 * present tag. A flag set during sync keeps the focus changes it makes from being taken for the
 * user's.
 */
#include "app/sheet/sheet-tabs-view.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The add tab's image: a plus of this size.
constexpr double kAddImageSide = 20;

// The strip's background and the current tab share this lighter grey; the other tabs and the add
// tab take the darker one.
const QColor kLightGrey = QColor::fromRgbF(0.667, 0.667, 0.667);
const QColor kGrey = QColor::fromRgbF(0.5, 0.5, 0.5);

// Replays the model's outline steps as a painter path; for a curve, (cx, cy) is the control point
// and (x, y) the end.
QPainterPath TabPath(double w, double h) {
    QPainterPath path;
    for (const SheetTabShapeStep& step : SheetTabShape(w, h)) {
        switch (step.kind) {
        case SheetTabShapeStep::kMove:
            path.moveTo(step.x, step.y);
            break;
        case SheetTabShapeStep::kLine:
            path.lineTo(step.x, step.y);
            break;
        case SheetTabShapeStep::kQuad:
            path.quadTo(step.cx, step.cy, step.x, step.y);
            break;
        case SheetTabShapeStep::kClose:
            path.closeSubpath();
            break;
        }
    }
    return path;
}

} // namespace

// ---- SheetTabView ----

SheetTabView::SheetTabView(bool addTab, QWidget* parent)
    : QWidget(parent), m_addTab(addTab), m_colour(kLightGrey) {
    // The name field starts disabled and lets mouse events through, so clicks on the name reach
    // the tab; sync turns both around while the name may be edited.
    if (!addTab) {
        m_name = new QLineEdit(this);
        m_name->setFrame(false);
        m_name->setAlignment(Qt::AlignCenter);
        m_name->setStyleSheet("QLineEdit { background: transparent; color: black; }");
        m_name->setEnabled(false);
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    m_hold.setSingleShot(true);
    // Once the hold has fired, m_held makes the release that follows count for nothing, so one
    // gesture does not both open the menu and press the tab.
    QObject::connect(&m_hold, &QTimer::timeout, this, [this] {
        m_held = true;
        if (longPressed)
            longPressed();
    });
}

// sync sets the colour on each pass, so an unchanged one returns early and costs no repaint.
void SheetTabView::setTabColor(const QColor& colour) {
    if (m_colour == colour)
        return;
    m_colour = colour;
    update();
}

void SheetTabView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // These margins take up the 40 x 20 points the model adds to a measured name: a name 60 wide
    // gives a tab of 100 and a field of 60 again.
    if (m_name != nullptr)
        m_name->setGeometry(20, 10, std::max(0, width() - 40), std::max(0, height() - 20));
}

void SheetTabView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = TabPath(width(), height());
    // The shadow below the tab, then the tab.
    painter.fillPath(path.translated(0, 5), QColor(0, 0, 0, 64));
    painter.fillPath(path, m_colour);
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
    painter.drawPath(path);
    if (m_addTab) {
        // The plus is centred on the tab without its 5 shadow points. Each arm runs 20 / 2 - 3 = 7
        // points from the centre, and the round caps of the 4 point pen add 2 more, so it spans 18
        // of its 20 points.
        const QPointF c(width() / 2.0, (height() - 5) / 2.0);
        painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(c.x() - kAddImageSide / 2 + 3, c.y()),
                         QPointF(c.x() + kAddImageSide / 2 - 3, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - kAddImageSide / 2 + 3),
                         QPointF(c.x(), c.y() + kAddImageSide / 2 - 3));
    }
}

void SheetTabView::mousePressEvent(QMouseEvent* event) {
    m_held = false;
    // A right click acts on the press itself and starts no timer; m_held then swallows its
    // release.
    if (event->button() == Qt::RightButton) {
        if (longPressed)
            longPressed();
        m_held = true;
        return;
    }
    m_hold.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
}

void SheetTabView::mouseReleaseEvent(QMouseEvent* event) {
    m_hold.stop();
    // A press counts only if the button comes up over the tab before the hold time, so dragging
    // off the tab cancels it.
    if (m_held || !rect().contains(event->position().toPoint()))
        return;
    if (pressed)
        pressed();
}

// Qt delivers this in place of the second press, so no hold is timed for it, and the first click
// has already been reported through pressed.
void SheetTabView::mouseDoubleClickEvent(QMouseEvent*) {
    m_hold.stop();
    if (doubleClicked)
        doubleClicked();
}

// ---- SheetIndexTabView ----

SheetIndexTabView::SheetIndexTabView(IScheduler* scheduler, QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kLightGrey);
    setPalette(palette);
    QFont font = this->font();
    const QFontMetricsF metrics(font);
    // The lambda keeps its own copy of the metrics, since the model measures names long after this
    // constructor returns. Sizes are rounded up so that a fractional text width is not cut short.
    m_tabs = std::make_unique<SheetIndexTabs>(
        [metrics](const std::u16string& name) {
            const QString text = QString::fromStdU16String(name);
            return SizeF{std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height())};
        },
        SizeF{kAddImageSide, kAddImageSide}, scheduler);
    m_tabs->changed = [this] { sync(); };
    m_addTab = new SheetTabView(true, this);
    m_addTab->setTabColor(kGrey);
    m_addTab->pressed = [this] { m_tabs->addTabPress(); };
}

SheetIndexTabView::~SheetIndexTabView() {
    // The callback captures this widget, so it is dropped before the members go: a change reported
    // during teardown must not reach sync.
    m_tabs->changed = nullptr;
}

// Goes from index to model tab to id to widget. The result is null for a sheet scrolled out of
// view, which has no tab in the model.
SheetTabView* SheetIndexTabView::tabAtIndex(int index) const {
    const SheetIndexTabs::Tab* tab = m_tabs->tabAtIndex(index);
    if (tab == nullptr)
        return nullptr;
    auto found = m_views.find(tab->id);
    return found != m_views.end() ? found->second : nullptr;
}

void SheetIndexTabView::setContentOffset(double x) {
    // Content 900 wide in a 600 wide strip scrolls up to 300. Content narrower than the strip
    // would give a negative limit, so it is raised to 0, which also keeps the clamp's bounds in
    // order.
    const double limit = std::max(0.0, m_tabs->contentWidth() - width());
    m_offset = std::clamp(x, 0.0, limit);
    Layout();
}

void SheetIndexTabView::Layout() {
    m_tabs->layout({m_offset, 0, double(width()), double(height())});
}

void SheetIndexTabView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A wider strip lowers the scroll limit, so the old offset is clamped again; this also runs
    // the layout for the new size.
    setContentOffset(m_offset);
}

void SheetIndexTabView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Sideways movement wins over vertical, so an ordinary wheel scrolls the strip too. A usual
    // wheel notch of 120 moves it by 60 points, towards the start when positive.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    setContentOffset(m_offset - step / 2.0);
}

void SheetIndexTabView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The top shadow: the grid's edge casts it onto every tab but the current one.
    QPainter painter(this);
    QLinearGradient shade(0, 0, 0, 6);
    shade.setColorAt(0, QColor(0, 0, 0, 110));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(QRectF(0, 0, width(), 6), shade);
}

bool SheetIndexTabView::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    // While sync runs, focus changes are its own doing and m_views is partly emptied, so neither
    // is acted on here.
    if (field == nullptr || m_syncing)
        return QWidget::eventFilter(watched, event);
    auto* tabView = static_cast<SheetTabView*>(field->parentWidget());
    int tag = 0;
    // The tag is looked up for each event because it follows the tab's index, which shifts when
    // sheets are inserted or deleted. It stays 0 for a deleted tab.
    for (const SheetIndexTabs::Tab& tab : m_tabs->tabs())
        if (m_views.count(tab.id) != 0 && m_views.at(tab.id) == tabView)
            tag = tab.tag;
    if (tag == 0)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The model decides whether editing ends; returning true keeps the key from the line
            // edit.
            m_tabs->nameFieldShouldReturn(tag, field->text().toStdU16String());
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            m_tabs->cancelTabNameEditAtIndex(tag - kSheetTabTagBase);
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut && field->isEnabled()) {
        // When the name is refused, focus is set again from the event loop, after the present
        // focus change has finished. Passing the field as context drops the call if the field is
        // deleted first.
        if (!m_tabs->nameFieldShouldEndEditing(tag, field->text().toStdU16String())) {
            // Refused: the field goes on editing with its text.
            QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SheetIndexTabView::sync() {
    // Setting focus or text below can lead back here; a nested pass would work on half-moved maps.
    if (m_syncing)
        return;
    m_syncing = true;
    std::map<int, SheetTabView*> kept;
    std::vector<std::pair<double, SheetTabView*>> order;
    for (const SheetIndexTabs::Tab& tab : m_tabs->tabs()) {
        SheetTabView* view = nullptr;
        auto found = m_views.find(tab.id);
        if (found != m_views.end()) {
            view = found->second;
            // Widgets still in use move from m_views to kept, so what remains in m_views after the
            // loop belongs to tabs that are gone.
            m_views.erase(found);
        } else {
            view = new SheetTabView(false, this);
            view->sheetName()->installEventFilter(this);
            const int id = tab.id;
            // The callbacks hold the id, which is stable, and find the tag when the click comes; a
            // captured tag would name the wrong sheet after an insertion.
            auto tagOf = [this, id] {
                for (const SheetIndexTabs::Tab& t : m_tabs->tabs())
                    if (t.id == id)
                        return t.tag;
                return 0;
            };
            view->pressed = [this, tagOf] { m_tabs->tabPress(tagOf()); };
            view->longPressed = [this, tagOf] { m_tabs->tabLongPress(tagOf()); };
            view->doubleClicked = [this, tagOf] {
                m_tabs->editTabNameAtIndex(tagOf() - kSheetTabTagBase);
            };
        }
        kept[tab.id] = view;
        // Model frames are in content coordinates: a tab at 240 with the strip scrolled by 100
        // lands at 140.
        view->setGeometry(int(std::lround(tab.frame.x - m_offset)), int(tab.frame.y),
                          int(std::lround(tab.frame.width)), int(std::lround(tab.frame.height)));
        view->setTabColor(tab.current ? kLightGrey : kGrey);
        QLineEdit* field = view->sheetName();
        const QString name = QString::fromStdU16String(tab.name);
        // A name being edited is left alone, or a sync in mid-edit would wipe out what was typed.
        if (!tab.nameEditing && field->text() != name)
            field->setText(name);
        field->setEnabled(tab.nameEnabled);
        field->setAttribute(Qt::WA_TransparentForMouseEvents, !tab.nameEnabled);
        view->setVisible(tab.alpha > 0);
        order.emplace_back(tab.depth, view);
        // Focus and selection are set only on entry to editing; doing it on later passes would
        // reselect the text under the user's typing.
        if (tab.nameEditing && !field->hasFocus()) {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        } else if (!tab.nameEditing && field->hasFocus()) {
            field->clearFocus();
        }
    }
    // Deleted with m_syncing still set, so a focus change this causes is not taken as the end of
    // an edit.
    for (auto& [id, view] : m_views)
        delete view;
    m_views = std::move(kept);
    const RectF& add = m_tabs->addTabFrame();
    m_addTab->setGeometry(int(std::lround(add.x - m_offset)), 0, int(add.width), height());
    // Deeper layers first: a higher depth ends on top.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The add tab goes to the bottom, then each tab is raised in rising depth, so the last raised
    // lies on top. Tabs of equal depth keep the model's order.
    m_addTab->lower();
    for (auto& [depth, view] : order)
        view->raise();
    m_syncing = false;
}
