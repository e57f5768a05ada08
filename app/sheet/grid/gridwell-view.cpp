/*
 * Builds the grid screen's widgets, places them and keeps its scroll views in step. For geometry,
 * layoutInput gathers the state, LayOutGridwellView computes frames and layoutSubviews passes them
 * to Assign, which places a widget at once or, inside a frame block, queues it for a slide.
 * Scrolling centres on the main grid: panes 2 and 3 push their offset into it, and it moves those
 * panes, the headers and the scroll bars. m_alpha and m_frames hold intended values, which can run
 * ahead of the screen during an animation. Frozen parts outside the tree are deleted by the
 * destructor.
 */
#include "app/sheet/grid/gridwell-view.h"

#include "appbase/notifications.h"
#include "app/controls/caret-views.h"
#include "app/sheet/grid/resize-view.h"
#include "app/ui/device-profile.h"
#include "app/ui/shared-colours.h"
#include "app/ui/ui-images.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// The resources sit in a static library: registered by name at the first use.
static void InitGridwellImages() {
    // The macro declares a function in the enclosing scope, so it has to be used outside any
    // namespace; that is why this wrapper stands above the anonymous one.
    Q_INIT_RESOURCE(gridwell_images);
}

namespace {

// Tags live in a dynamic Qt property, so any widget can carry one without a class of its own.
constexpr char kGridwellTagProperty[] = "gridwellTag";

QImage GridwellImage(const std::string& name) {
    // A function-local static is initialized once, on the first call, so the resources are
    // registered before UiImage looks for the first picture.
    static const bool registered = (InitGridwellImages(), true);
    (void)registered;
    return UiImage(name);
}

// The button's size is meaningful beyond its look: the constructor derives the formula bar's
// height from it, and layoutInput passes its width to the layout.
QToolButton* MakeFormulaBarButton(const std::string& image, int tag, QWidget* parent) {
    auto* button = new QToolButton(parent);
    SetGridwellTag(button, tag);
    const QImage picture = GridwellImage(image);
    button->setIcon(QIcon(QPixmap::fromImage(picture)));
    button->setIconSize(picture.size());
    button->setAutoRaise(true);
    // Sized to fit the image, then 4 points of inset on every side.
    button->setGeometry(0, 0, picture.width() + 8, picture.height() + 8);
    return button;
}

QLabel* MakeBackground(const std::string& image, int tag, QWidget* parent) {
    auto* label = new QLabel(parent);
    SetGridwellTag(label, tag);
    label->setPixmap(QPixmap::fromImage(GridwellImage(image)));
    label->setScaledContents(true);
    const QSize size = label->pixmap().size();
    // A missing picture still needs a size, because layoutInput reads the background's thickness
    // back from the widget; 35 by 25 matches the two headers.
    label->resize(size.isEmpty() ? QSize(int(kGridwellRowHeaderWidth), 25) : size);
    return label;
}

QWidget* MakePlainView(int tag, const QColor& colour, QWidget* parent) {
    auto* view = new QWidget(parent);
    SetGridwellTag(view, tag);
    // A plain QWidget does not paint its palette's window colour by itself unless it is told to
    // fill its background.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
    return view;
}

// Position and size are rounded separately, halves away from zero: x = 34.5 becomes 35 and a width
// of 285.5 becomes 286. Negative sizes, which a very small view can produce, become 0.
QRect ToWidgetRect(const QRectF& r) {
    // Widgets sit on whole points; a fraction of a device pixel rounds to the nearest.
    return QRect(int(std::lround(r.x())), int(std::lround(r.y())),
                 int(std::lround(std::max(0.0, r.width()))),
                 int(std::lround(std::max(0.0, r.height()))));
}

} // namespace

// Returns 0 for a null view and for one without a tag, since an invalid QVariant converts to 0.
int GridwellTagOf(const QWidget* view) {
    return view == nullptr ? 0 : view->property(kGridwellTagProperty).toInt();
}

void SetGridwellTag(QWidget* view, int tag) {
    view->setProperty(kGridwellTagProperty, tag);
}

// Searches depth first, testing the root before its children, and returns the first match. Views
// taken out of the tree are not reached, so a frozen-pane tag finds nothing under this view while
// nothing is frozen.
QWidget* GridwellViewWithTag(QWidget* root, int tag) {
    if (root == nullptr)
        return nullptr;
    if (GridwellTagOf(root) == tag)
        return root;
    for (QObject* child : root->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            if (QWidget* found = GridwellViewWithTag(widget, tag))
                return found;
        }
    }
    return nullptr;
}

// ---- GridwellAnimations ----

void GridwellAnimations::run(const std::string& name, int64_t durationMs,
                             std::function<void(double)> apply, std::function<void()> done) {
    // Ending the old run first puts its target values in place and calls its done, so that two
    // animations of one name do not write to the same views.
    if (running(name))
        finish(name);
    m_started.push_back(name);
    Entry& entry = m_entries[name];
    entry.animation = std::make_unique<controls::ScheduledAnimation>(m_scheduler);
    entry.apply = std::move(apply);
    entry.done = std::move(done);
    // The animation gets its own copy of the callback, because the completion handler clears the
    // one in the entry.
    auto step = entry.apply;
    entry.animation->Start({0.0, 1.0}, durationMs, 0, step, [this, name] {
        // Looked up afresh by name, as finish() may have taken the entry out of the map in the
        // meantime.
        auto it = m_entries.find(name);
        if (it == m_entries.end())
            return;
        // Moved out before the call, so the handler no longer depends on the entry if it finishes
        // or restarts this name. Clearing apply also means that a later finish() does not apply
        // the end value a second time.
        std::function<void()> finished = std::move(it->second.done);
        // The animation object is running this callback: it goes on the next turn.
        it->second.apply = nullptr;
        if (finished)
            finished();
    });
}

// An entry stays in the map after its animation has ended, so finding the name is not enough; the
// animation itself is asked.
bool GridwellAnimations::running(const std::string& name) const {
    auto it = m_entries.find(name);
    return it != m_entries.end() && it->second.animation && it->second.animation->Running();
}

std::vector<std::string> GridwellAnimations::runningNames() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : m_entries) {
        if (entry.animation && entry.animation->Running())
            names.push_back(name);
    }
    return names;
}

// Jumps to the end: stops the timer, applies 1.0 and then calls done. A name without an entry is
// ignored, so callers need not check first.
void GridwellAnimations::finish(const std::string& name) {
    auto it = m_entries.find(name);
    if (it == m_entries.end())
        return;
    // The entry leaves the map before its callbacks run, so a callback can start the same name
    // again without the new entry being erased here.
    Entry entry = std::move(it->second);
    m_entries.erase(it);
    if (entry.animation)
        entry.animation->Stop();
    if (entry.apply)
        entry.apply(1.0);
    if (entry.done)
        entry.done();
}

void GridwellAnimations::finishAll() {
    // Loops over a copy of the names, because finish() erases from the map. Animations that a done
    // callback starts meanwhile are not in that copy.
    for (const std::string& name : runningNames())
        finish(name);
}

// ---- GridTileContainer ----

GridTouchView::GridTouchView(int tag, IScheduler& scheduler, QWidget* parent)
    : controls::TouchDetectingView(QRect(), scheduler, parent) {
    SetGridwellTag(this, tag);
}

// The base class sees the press first for its own touch handling. Ignoring the event afterwards
// makes Qt offer it to the parent widget as well.
void GridTouchView::mousePressEvent(QMouseEvent* event) {
    controls::TouchDetectingView::mousePressEvent(event);
    // The scroll view needs the press to start a drag of its own.
    event->ignore();
}

void GridTouchView::mouseReleaseEvent(QMouseEvent* event) {
    controls::TouchDetectingView::mouseReleaseEvent(event);
    // Passed on like the press, so that whoever began a drag with the press also learns of its
    // end.
    event->ignore();
}

GridTileContainer::GridTileContainer(int tag, IScheduler& scheduler, QWidget* parent)
    : grid::TileContainer(parent), m_touch(new GridTouchView(tag, scheduler, this)) {
    SetGridwellTag(this, tag);
    // The touch layer covers the whole container; resizeEvent repeats this, since a child widget
    // does not follow its parent's size by itself.
    m_touch->setGeometry(rect());
}

void GridTileContainer::resizeEvent(QResizeEvent* event) {
    grid::TileContainer::resizeEvent(event);
    m_touch->setGeometry(rect());
}

// ---- GridwellView ----

GridwellView::GridwellView(const QRect& frame, IScheduler& scheduler, NotificationCenter* center,
                           const IDeviceProfile* device, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_center(center), m_animations(scheduler) {
    setGeometry(frame);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // The same size at the origin, for children placed in this view's coordinates. These are
    // provisional frames; layoutSubviews assigns the real ones.
    const QRect f(0, 0, frame.width(), frame.height());

    m_grid = MakeGridScrollView(kGridwellViewTagGrid, kGridTouchViewTag);
    m_grid->setParent(this);
    m_grid->setGeometry(f);
    m_grid->setScrollsToTop(true);

    m_columnHeader = MakeHeader(true, kGridwellViewTagColumnHeader, kColTouchViewTag, this);
    m_rowHeader = MakeHeader(false, kGridwellViewTagRowHeader, kRowTouchViewTag, this);
    m_rowHeader->setClipsToBounds(false);

    // A stand-by profile for the colour when the caller passes no device.
    FixedDeviceProfile phone;
    m_formulaBar = MakePlainView(0, OSTSharedColors::defaultNavigationBarColor(
                                        device != nullptr ? *device : phone),
                                 this);
    m_formulaBar->setGeometry(f);

    m_insertButton = MakeFormulaBarButton("insertFunction.png", kGridwellViewTagInsertFunction,
                                          m_formulaBar);
    QObject::connect(m_insertButton, &QToolButton::clicked, this,
                     [this] { didPressFormulaButton(); });
    // The bar grows to the taller of its two buttons. The field takes that height, and 8 are added
    // afterwards for margins of 4 above and below: buttons 38 high give a bar of 46, unless the
    // starting value was larger.
    m_formulaBarHeight = std::max(m_formulaBarHeight, double(m_insertButton->height()));
    m_sheetButton =
        MakeFormulaBarButton("switchSheet.png", kGridwellViewTagSheetSwitcher, m_formulaBar);
    QObject::connect(m_sheetButton, &QToolButton::clicked, this,
                     [this] { didPressSheetButton(); });
    m_formulaBarHeight = std::max(m_formulaBarHeight, double(m_sheetButton->height()));
    m_alpha[m_insertButton] = 1;
    m_alpha[m_sheetButton] = 1;

    m_textField = new QLineEdit(m_formulaBar);
    m_textField->setGeometry(0, 0, 0, int(m_formulaBarHeight));
    m_textField->setFrame(true);
    m_alpha[m_textField] = 1;
    m_formulaBarHeight += 8;
    m_formulaBar->setGeometry(0, 0, 0, int(m_formulaBarHeight));

    // The multi-line editor sits on the grid view itself, above the bar.
    m_textView = new QPlainTextEdit(this);
    m_textView->setGeometry(f);
    // Nine tenths of the field's font. Qt reports a point size of -1 for a font set in pixels, so
    // the pixel size is scaled in that case.
    QFont small = m_textField->font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.9);
    else if (small.pixelSize() > 0)
        small.setPixelSize(std::max(1, int(small.pixelSize() * 0.9)));
    m_textView->setFont(small);
    // The bar starts collapsed, so the single-line field is the editor that shows.
    SetAlpha(m_textView, 0);

    // The layout reads this widget's width, and the other background's height, as the thickness of
    // the strip. Assigning a frame writes the same value back, so repeated layouts do not change
    // it.
    m_rowHeaderBack = MakeBackground("rowHeaderBackFull.png", kGridwellViewTagRowHeaderBack, this);
    InsertAbove(m_rowHeaderBack, m_grid);
    m_columnHeaderBack =
        MakeBackground("colHeaderBackFull.png", kGridwellViewTagColumnHeaderBack, this);
    InsertAbove(m_columnHeaderBack, m_grid);

    m_resizeView = new ResizeView(f, this);
    SetGridwellTag(m_resizeView, kGridwellViewTagResizeHandle);
    // The handle lies over headers and grid, so it lets the mouse through to the views beneath it.
    m_resizeView->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetAlpha(m_resizeView, 0);

    m_verticalScrollbar = MakePlainView(kGridwellViewTagVerticalScrollbar, Qt::black, this);
    m_verticalScrollbar->setGeometry(0, 0, 0, 0);
    SetAlpha(m_verticalScrollbar, 0);
    m_horizontalScrollbar = MakePlainView(kGridwellViewTagHorizontalScrollbar, Qt::black, this);
    m_horizontalScrollbar->setGeometry(0, 0, 0, 0);
    SetAlpha(m_horizontalScrollbar, 0);

    m_cornerBox = MakePlainView(kGridwellViewTagCornerBox, QColor::fromRgbF(0.9, 0.9, 0.9), this);
    // QRect::bottom() is one less than the true edge, hence the + 1; the - 1 is the overlap with
    // the bar. A bar 46 high gives 45, the same as cornerBoxY in the layout.
    m_cornerBox->setGeometry(-1, int(m_formulaBar->geometry().bottom() + 1 - 1),
                             int(kGridwellRowHeaderWidth) + 1, 26);
    m_cornerBox->stackUnder(m_formulaBar);

    m_exitButton = new QToolButton(this);
    {
        const QImage exit(QStringLiteral(":/ui/images/fullscreenExit.png"));
        m_exitButton->setIcon(QIcon(QPixmap::fromImage(exit)));
        // Without a picture the icon counts as 32 by 32, which makes the button 52 by 52 with 10
        // on each side.
        m_exitButton->setIconSize(exit.isNull() ? QSize(32, 32) : exit.size());
        m_exitButton->setAutoRaise(true);
        const QSize icon = m_exitButton->iconSize();
        m_exitButton->resize(icon.width() + 20, icon.height() + 20);
    }
    SetAlpha(m_exitButton, 0);

    // The frozen-pane views: made now, put in the tree only while panes are frozen.
    m_panes[0] = MakeGridScrollView(kGridwellViewTagPane1, kFreezePane1GridTouchViewTag);
    m_panes[1] = MakeGridScrollView(kGridwellViewTagPane2, kFreezePane2GridTouchViewTag);
    m_panes[2] = MakeGridScrollView(kGridwellViewTagPane3, kFreezePane3GridTouchViewTag);
    for (grid::TiledScrollView* pane : m_panes)
        pane->setScrollsToTop(false);
    // Pane 1 holds the corner that is frozen both ways, so it takes no scrolling by hand.
    setUserScrollingEnabled(m_panes[0], false);
    m_frozenColumnHeader = MakeHeader(true, kGridwellViewTagFrozenColumnHeader,
                                      kFreezePane1ColTouchViewTag, nullptr);
    m_frozenColumnHeaderBack =
        MakeBackground("colHeaderBackFull.png", kGridwellViewTagFrozenColumnHeaderBack, nullptr);
    m_frozenRowHeader = MakeHeader(false, kGridwellViewTagFrozenRowHeader,
                                   kFreezePane1RowTouchViewTag, nullptr);
    m_frozenRowHeaderBack =
        MakeBackground("rowHeaderBackFull.png", kGridwellViewTagFrozenRowHeaderBack, nullptr);
    m_verticalBorder = MakePlainView(kGridwellViewTagVerticalBorder, Qt::black, nullptr);
    m_horizontalBorder = MakePlainView(kGridwellViewTagHorizontalBorder, Qt::black, nullptr);
    // These widgets have no parent yet, so Qt deletes them only while they are in the tree; the
    // destructor uses this list to delete the rest.
    m_detachable = {m_panes[0],           m_panes[1],        m_panes[2],
                    m_frozenColumnHeader, m_frozenColumnHeaderBack,
                    m_frozenRowHeader,    m_frozenRowHeaderBack,
                    m_verticalBorder,     m_horizontalBorder};
    for (QWidget* view : m_detachable)
        view->hide();
    // Stacking from the back: grid, backgrounds, headers, corner box, bar, text view, handle,
    // scroll bars, exit button.
    m_columnHeader->raise();
    m_rowHeader->raise();
    m_cornerBox->raise();
    m_formulaBar->raise();
    m_textView->raise();
    m_resizeView->raise();
    m_verticalScrollbar->raise();
    m_horizontalScrollbar->raise();
    m_exitButton->raise();
}

GridwellView::~GridwellView() {
    // The scroll views go with this view; their events stop reaching it first.
    for (grid::TiledScrollView* view : {m_grid, m_panes[0], m_panes[1], m_panes[2]}) {
        view->removeEventFilter(this);
        view->viewport()->removeEventFilter(this);
    }
    m_viewports.clear();
    // Finishing runs the remaining callbacks, which touch child widgets and members, so it has to
    // happen while both still exist.
    m_animations.finishAll();
    // The waiting task captures this, so it must not be left to fire after the view is gone.
    if (m_fadeTask != IScheduler::kNoTask)
        m_scheduler.Cancel(m_fadeTask);
    // QWidget's own destructor deletes the children after this class's part is already destroyed.
    // With the pointers cleared, a scroll view cannot call back into it during that time.
    for (grid::TiledScrollView* view : {m_grid, m_panes[0], m_panes[1], m_panes[2]}) {
        view->setTiledDelegate(nullptr);
        view->setDataSource(nullptr);
    }
    for (QWidget* view : m_detachable) {
        // Parts that are in the tree have a parent and are deleted by it; deleting them here as
        // well is not needed.
        if (view->parentWidget() == nullptr)
            delete view;
    }
}

// Sets up the main grid and the three panes alike and returns them without a parent; the caller
// puts them into the tree.
grid::TiledScrollView* GridwellView::MakeGridScrollView(int tag, int containerTag) {
    auto* view = new grid::TiledScrollView(m_scheduler);
    SetGridwellTag(view, tag);
    view->setTiledDelegate(this);
    view->setBounces(false);
    view->setMaximumZoomScale(kMaximumZoom);
    view->setMinimumZoomScale(kMinimumZoom);
    view->setDirectionalLockEnabled(true);
    view->setShowsHorizontalScrollIndicator(false);
    view->setShowsVerticalScrollIndicator(false);
    view->setFrameShape(QFrame::NoFrame);
    QPalette pattern = view->viewport()->palette();
    pattern.setBrush(QPalette::Window, QBrush(UiImage("transparency.png")));
    pattern.setBrush(QPalette::Base, QBrush(UiImage("transparency.png")));
    view->viewport()->setPalette(pattern);
    view->viewport()->setAutoFillBackground(true);
    view->setTileContainerView(new GridTileContainer(containerTag, m_scheduler));
    // Both need the filter: in a Qt scroll area mouse and wheel events arrive at the viewport,
    // while keys go to the view that has the focus.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // Lets eventFilter find the scroll view from the viewport that an event was sent to.
    m_viewports[view->viewport()] = view;
    m_userScrolling[view] = true;
    return view;
}

HeaderScrollView* GridwellView::MakeHeader(bool horizontal, int tag, int containerTag,
                                           QWidget* parent) {
    auto* strip = new HeaderScrollView(QRect(0, 0, width(), height()), horizontal, parent);
    SetGridwellTag(strip, tag);
    strip->setScrollsToTop(false);
    strip->setBounces(false);
    // The header strips take no scrolling by hand; their offsets are set from code, by
    // SyncHeadersToGrid, the scroll-to-top callback and the freezing of panes.
    strip->setUserScrollingEnabled(false);
    auto* touch = new controls::TouchDetectingView(QRect(0, 0, width(), height()), m_scheduler);
    touch->setSupportHoverDragging(true);
    SetGridwellTag(touch, containerTag);
    strip->setTileContainerView(touch);
    return strip;
}

// A view without an entry counts as enabled.
bool GridwellView::userScrollingEnabled(const grid::TiledScrollView* view) const {
    auto it = m_userScrolling.find(view);
    return it == m_userScrolling.end() || it->second;
}

void GridwellView::setUserScrollingEnabled(grid::TiledScrollView* view, bool on) {
    m_userScrolling[view] = on;
}

bool GridwellView::eventFilter(QObject* watched, QEvent* event) {
    // A scroll view whose user scrolling is off takes no drag, wheel step or scrolling key;
    // Ctrl+wheel still zooms.
    for (grid::TiledScrollView* view : {m_grid, m_panes[0], m_panes[1], m_panes[2]}) {
        auto port = m_viewports.find(watched);
        // Skips to the next view unless the event was sent to this one or to its viewport. Events
        // from other objects fall through to the base class.
        if (watched != view && (port == m_viewports.end() || port->second != view))
            continue;
        if (userScrollingEnabled(view))
            return false;
        switch (event->type()) {
        case QEvent::Wheel:
            // Returning true swallows the event, so a plain wheel step is stopped and one with
            // Ctrl goes through.
            return !(static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier);
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
            return true;
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QToolButton* GridwellView::sheetSwitcherButton() const {
    // The static_cast relies on the tag being set on a QToolButton alone. If nothing carries the
    // tag, the result is null.
    return static_cast<QToolButton*>(
        GridwellViewWithTag(const_cast<GridwellView*>(this), kGridwellViewTagSheetSwitcher));
}

QToolButton* GridwellView::insertFunctionButton() const {
    return static_cast<QToolButton*>(
        GridwellViewWithTag(const_cast<GridwellView*>(this), kGridwellViewTagInsertFunction));
}

// Looks at the direct parent only, which is enough for the frozen parts: InsertAbove and
// RemoveFromTree switch exactly that parent.
bool GridwellView::inViewTree(const QWidget* view) const {
    return view != nullptr && view->parentWidget() == this;
}

double GridwellView::alphaOf(const QWidget* view) const {
    auto it = m_alpha.find(view);
    return it == m_alpha.end() ? 1.0 : it->second;
}

void GridwellView::SetAlpha(QWidget* view, double alpha) {
    // Recorded before the widget changes, because the layout decides from this value, not from
    // visibility, whether a button takes up room.
    m_alpha[view] = alpha;
    if (view == m_resizeView) {
        // The handle fades itself (and stops its dashes when hidden).
        m_resizeView->setAlpha(alpha);
        return;
    }
    controls::SetWidgetAlpha(view, alpha);
    // A transparent part takes no clicks, as a hidden one would.
    if (view != m_resizeView)
        view->setAttribute(Qt::WA_TransparentForMouseEvents, alpha <= 0);
    // And it is hidden: left shown, its opaque inner parts (an editor's viewport) would keep
    // the toolkit from repainting the grid under it, which would then show stale pixels.
    // (A part out of every tree stays as it is: shown, it would be a window of its own.)
    if (view->parentWidget() != nullptr)
        view->setVisible(alpha > 0);
}

// Fades several views under one name, each from its own present alpha to the common target. From
// 0.2 to 1, the halfway point is 0.6.
void GridwellView::AnimateAlpha(const std::string& name, std::vector<QWidget*> views, double to,
                                bool animated) {
    if (!animated) {
        for (QWidget* view : views)
            SetAlpha(view, to);
        return;
    }
    // Read before run(), which first finishes a fade of the same name and so jumps to its end. A
    // fade interrupted at 0.3 therefore continues from 0.3.
    std::vector<double> from;
    for (QWidget* view : views)
        from.push_back(alphaOf(view));
    m_animations.run(name, GridwellAnimations::kDefaultMs,
                     [this, views, from, to](double t) {
                         for (size_t i = 0; i < views.size(); ++i)
                             SetAlpha(views[i], from[i] + (to - from[i]) * t);
                     });
}

// Puts a view directly above another in the stacking order, adopting it first if it is outside the
// tree. Both must end up as children of this view for the order to mean anything.
void GridwellView::InsertAbove(QWidget* view, QWidget* below) {
    if (view->parentWidget() != this) {
        view->setParent(this);
        // Out of the tree the view was a window of its own, whose geometry the move into the
        // tree does not keep: the frame last assigned goes back on.
        auto frame = m_frames.find(view);
        if (frame != m_frames.end())
            view->setGeometry(ToWidgetRect(frame->second));
    }
    // The sibling right above `below` in stacking order, if any, goes above `view`.
    const QObjectList& siblings = children();
    QWidget* next = nullptr;
    bool seen = false;
    for (QObject* child : siblings) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget == view)
            continue;
        if (seen) {
            next = widget;
            break;
        }
        seen = widget == below;
    }
    if (next != nullptr)
        view->stackUnder(next);
    else
        view->raise();
    // setParent hides a widget, so an adopted view has to be shown again explicitly.
    view->show();
}

// Hidden before it loses its parent, since a visible widget without one would be a window. Its
// entry in m_frames stays, so InsertAbove can restore the frame.
void GridwellView::RemoveFromTree(QWidget* view) {
    if (view->parentWidget() == this) {
        view->hide();
        view->setParent(nullptr);
    }
}

// A ratio of 2 gives 0.5 points per pixel. A ratio that is not positive counts as 1.
double GridwellView::devicePixel() const {
    const double ratio = devicePixelRatioF();
    return ratio > 0 ? 1.0 / ratio : 1.0;
}

GridwellLayoutInput GridwellView::layoutInput() const {
    GridwellLayoutInput in;
    in.size = QSizeF(width(), height());
    in.keyboardHeight = m_keyboardHeight;
    in.px = devicePixel();
    in.formulaBarHeight = m_formulaBarHeight;
    in.formulaBarExpanded = m_expanded;
    in.insertFunctionWidth = m_insertButton->width();
    in.sheetSwitcherWidth = m_sheetButton->width();
    // Read from m_alpha because RevealOrHide sets the target there at the start of a fade; a
    // layout during the fade then already uses the final widths.
    in.sheetSwitcherShown = alphaOf(m_sheetButton) > 0;
    in.insertFunctionHidden = alphaOf(m_insertButton) <= 0;
    in.sheetSwitcherY = 0;
    const QWidget* window = this->window();
    QSize windowSize = window != nullptr ? window->size() : size();
    // The longer side covers both orientations, so turning the window does not change the length
    // of the backgrounds.
    in.backgroundLength = std::max(windowSize.width(), windowSize.height());
    in.rowBackgroundWidth = m_rowHeaderBack->width();
    in.columnBackgroundHeight = m_columnHeaderBack->height();
    in.exitButtonSize = QSizeF(m_exitButton->width(), m_exitButton->height());
    in.freezing = m_freezing;
    in.freezeContentOffset = m_freezeContent;
    in.freezeExtentOffset = m_freezeExtent;
    in.gridContentOffset = m_grid->contentOffset();
    in.dataSize = m_dataSize;
    return in;
}

// The last frame asked for, unrounded. It can differ from geometry(), which is in whole points and
// lags behind while a slide runs. A view that was not given a frame yields a null rectangle.
QRectF GridwellView::assignedFrame(const QWidget* view) const {
    auto it = m_frames.find(view);
    return it == m_frames.end() ? QRectF() : it->second;
}

void GridwellView::Assign(QWidget* view, const QRectF& frame) {
    // Compares with the last request, not with the widget's geometry, so a layout in the middle of
    // a slide to the same target leaves the slide alone.
    auto it = m_frames.find(view);
    if (it != m_frames.end() && it->second == frame)
        return;
    m_frames[view] = frame;
    ++m_framesAssigned;
    // A new target overrides any slide the view is still in; otherwise the next animation step
    // would pull it back to the old path.
    StopMoving(view);
    if (m_collectingFrames) {
        // Starts from where the widget really is at this moment, which may be the middle of an
        // earlier slide.
        m_pendingMoves.push_back({view, QRectF(view->geometry()), frame});
        return;
    }
    view->setGeometry(ToWidgetRect(frame));
}

void GridwellView::BeginFrameBlock() {
    // From here until CommitFrameBlock, Assign only queues. Blocks do not nest: a second call
    // would drop the moves collected so far.
    m_collectingFrames = true;
    m_pendingMoves.clear();
}

void GridwellView::CommitFrameBlock(const std::string& name, std::function<void(double)> step) {
    m_collectingFrames = false;
    // A block of the same name still running ends first, where its frames were going.
    m_animations.finish(name);
    m_frameMoves[name] = std::move(m_pendingMoves);
    m_pendingMoves.clear();
    auto apply = [this, name, step](double t) {
        if (step)
            step(t);
        // The list is looked up at each step because StopMoving can remove views from it while the
        // animation runs.
        auto it = m_frameMoves.find(name);
        if (it == m_frameMoves.end())
            return;
        for (const FrameMove& move : it->second) {
            const QRectF& a = move.from;
            const QRectF& b = move.to;
            // All four values move in a straight line from start to target: a bar growing from 46
            // to 92 is 69 high at t = 0.5.
            move.view->setGeometry(
                ToWidgetRect(QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                                    a.width() + (b.width() - a.width()) * t,
                                    a.height() + (b.height() - a.height()) * t)));
        }
    };
    m_animations.run(name, GridwellAnimations::kDefaultMs, apply,
                     [this, name] { m_frameMoves.erase(name); });
}

// Goes through the lists of all names, as a view may have been queued under a different block than
// the one now placing it.
void GridwellView::StopMoving(const QWidget* view) {
    for (auto& [name, moves] : m_frameMoves)
        std::erase_if(moves, [view](const FrameMove& move) { return move.view == view; });
}

// Computes all frames afresh and assigns those that changed. It can be called at any time, and
// inside a frame block the same code produces slides instead of jumps.
void GridwellView::layoutSubviews() {
    const GridwellLayoutInput in = layoutInput();
    const GridwellLayout l = LayOutGridwellView(in);
    // The bar's frame stands for its whole group. Hiding or revealing a button moves the editors
    // without changing the bar, and their frames match what the layout gives for the same alphas,
    // so nothing has to be redone here until the bar itself changes.
    if (assignedFrame(m_formulaBar) != l.formulaBar) {
        m_insertButton->raise();
        m_sheetButton->raise();
        Assign(m_formulaBar, l.formulaBar);
        Assign(m_insertButton, l.insertFunctionButton);
        Assign(m_sheetButton, l.sheetSwitcherButton);
        Assign(m_textField, l.formulaTextField);
        // The text view starts again at its top; it scrolls no further during the change.
        m_textView->verticalScrollBar()->setValue(0);
        m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The text view lies on the grid view, the editors' frames are the bar's.
        Assign(m_textView, l.formulaTextView.translated(l.formulaBar.topLeft()));
        m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Only the top edge follows the bar, so x, width and height are carried over from the last
        // frame, or set to the starting values the first time.
        QRectF corner = assignedFrame(m_cornerBox);
        if (corner.isNull())
            corner = QRectF(-1, 0, kGridwellRowHeaderWidth + 1, 26);
        corner.moveTop(l.cornerBoxY);
        Assign(m_cornerBox, corner);
    }
    if (assignedFrame(m_columnHeader) != l.columnHeader) {
        Assign(m_columnHeader, l.columnHeader);
        Assign(m_columnHeaderBack, l.columnHeaderBackground);
    }
    Assign(m_grid, l.grid);
    if (assignedFrame(m_rowHeader) != l.rowHeader) {
        Assign(m_rowHeader, l.rowHeader);
        Assign(m_rowHeaderBack, l.rowHeaderBackground);
    }
    Assign(m_exitButton, l.exitButton);

    // The frozen parts get frames even while they are out of the tree, so InsertAbove has a
    // current one to put back.
    if (assignedFrame(m_frozenColumnHeader) != l.frozenColumnHeader) {
        Assign(m_frozenColumnHeader, l.frozenColumnHeader);
        Assign(m_frozenColumnHeaderBack, l.frozenColumnHeaderBackground);
    }
    if (assignedFrame(m_frozenRowHeader) != l.frozenRowHeader) {
        Assign(m_frozenRowHeader, l.frozenRowHeader);
        Assign(m_frozenRowHeaderBack, l.frozenRowHeaderBackground);
    }
    Assign(m_panes[0], l.pane1);
    Assign(m_panes[1], l.pane2);
    Assign(m_panes[2], l.pane3);
    Assign(m_verticalBorder, l.verticalBorder);
    Assign(m_horizontalBorder, l.horizontalBorder);
    // These depend on the grid's offset as well, which is why tiledScrollViewDidScroll assigns the
    // same two frames again.
    Assign(m_horizontalScrollbar, l.horizontalScrollbar);
    Assign(m_verticalScrollbar, l.verticalScrollbar);
}

void GridwellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void GridwellView::setFormulaBarExpanded(bool expanded) {
    // Besides saving work, this keeps the text: repeating the current state would copy the hidden
    // editor's old content over what was typed into the visible one.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    if (expanded) {
        // The text moves to the editor about to show before the two swap visibility.
        m_textView->setPlainText(m_textField->text());
        SetAlpha(m_textView, 1);
        SetAlpha(m_textField, 0);
    } else {
        m_textField->setText(m_textView->toPlainText());
        SetAlpha(m_textView, 0);
        SetAlpha(m_textField, 1);
    }
    // The bar doubles or halves its height, and the headers, grid and corner box slide with it.
    BeginFrameBlock();
    layoutSubviews();
    CommitFrameBlock("ExpandContractFormulaBar");
}

void GridwellView::setFormulaButtonHidden(bool hidden, bool animated) {
    const double target = hidden ? 0 : 1;
    // The recorded alpha is the target from the start of a fade, so a second call with the same
    // value during the fade ends here and does not shift the editors twice.
    if (alphaOf(m_insertButton) == target)
        return;
    const double w = m_insertButton->width();
    // The left edge moves while the right edge stays. With a button 40 wide, hiding shifts by -36:
    // x goes from 40 to 4 and the width from 232 to 268; revealing reverses it.
    const double shift = hidden ? -(w - 4) : (w - 4);
    QRectF field = assignedFrame(m_textField);
    QRectF view = assignedFrame(m_textView);
    for (QRectF* r : {&field, &view})
        *r = QRectF(r->x() + shift, r->y(), r->width() - shift, r->height());
    RevealOrHide("FormulaButtonRevealHide", m_insertButton, target, view, field, animated);
}

// Shared by both buttons: the caller supplies the editors' new frames, and the button's fade runs
// as the step of the same animation, so the two keep time.
void GridwellView::RevealOrHide(const std::string& name, QWidget* button, double alpha,
                                const QRectF& view, const QRectF& field, bool animated) {
    if (!animated) {
        SetAlpha(button, alpha);
        Assign(m_textView, view);
        Assign(m_textField, field);
        return;
    }
    // The button's alpha is its end at once (a layout meanwhile counts it so); what shows
    // fades there with the editors' move.
    const double from = alphaOf(button);
    BeginFrameBlock();
    Assign(m_textView, view);
    Assign(m_textField, field);
    CommitFrameBlock(name, [this, button, from, alpha](double t) {
        SetAlpha(button, from + (alpha - from) * t);
        // SetAlpha has just stored the intermediate value; the target goes back in, so a layout
        // between two steps does not take the button as half way.
        m_alpha[button] = alpha;
    });
    // Set after the commit, because ending an earlier animation of this name inside it writes that
    // animation's own target into m_alpha.
    m_alpha[button] = alpha;
}

void GridwellView::setSheetButtonHidden(bool hidden, bool animated) {
    const double target = hidden ? 0 : 1;
    if (alphaOf(m_sheetButton) == target)
        return;
    const double w = m_sheetButton->width();
    // Only the right edge moves, by the button's width plus 4. With a switcher 40 wide the field
    // grows from 232 to 276, as in LayOutFormulaBar.
    const double grow = hidden ? (w + 4) : -(w + 4);
    QRectF field = assignedFrame(m_textField);
    QRectF view = assignedFrame(m_textView);
    field.setWidth(field.width() + grow);
    view.setWidth(view.width() + grow);
    RevealOrHide("SheetButtonRevealHide", m_sheetButton, target, view, field, animated);
}

void GridwellView::setExitFullScreenButtonHidden(bool hidden, bool animated) {
    // At the end of the fade-out SetAlpha hides the button as well, so it takes no clicks.
    AnimateAlpha("ShowHideExitFullscreenButton", {m_exitButton}, hidden ? 0 : 1, animated);
}

QAction* GridwellView::lockButton() {
    // Created on the first request, as adding the action also makes the lock appear in the field.
    // Later calls return the same action, which belongs to the text field.
    if (m_lockButton == nullptr) {
        const QImage lock = GridwellImage("lock.png");
        m_lockButton =
            m_textField->addAction(QIcon(QPixmap::fromImage(lock)), QLineEdit::LeadingPosition);
        m_lockButton->setToolTip(QStringLiteral("Locked"));
    }
    return m_lockButton;
}

void GridwellView::didPressFormulaButton() {
    if (m_delegate != nullptr)
        m_delegate->gridwellViewDidPressInsertFunction(*this);
}

void GridwellView::didPressSheetButton() {
    if (m_delegate != nullptr)
        m_delegate->gridwellViewDidPressSwitchSheet(*this);
}

// Each header takes one dimension from the sheet and keeps its own thickness in the other, so the
// row header is 35 wide and as tall as the content.
void GridwellView::setContentSize(const QSizeF& size) {
    m_grid->setContentSize(size);
    m_rowHeader->reloadDataWithNewContentSize(QSizeF(kGridwellRowHeaderWidth, size.height()));
    m_columnHeader->reloadDataWithNewContentSize(
        QSizeF(size.width(), kGridwellColumnHeaderHeight));
}

void GridwellView::reloadDataWithNewContentSize(const QSizeF& size) {
    m_rowHeader->reloadDataWithNewContentSize(QSizeF(kGridwellRowHeaderWidth, size.height()));
    m_columnHeader->reloadDataWithNewContentSize(
        QSizeF(size.width(), kGridwellColumnHeaderHeight));
    m_grid->reloadDataWithNewContentSize(size);
}

void GridwellView::reloadData() {
    m_rowHeader->reloadData();
    m_columnHeader->reloadData();
    m_grid->reloadData();
    // Panes out of use can be left stale, because setupFreezePanesAt reloads the ones it brings
    // in.
    if (m_freezing) {
        for (grid::TiledScrollView* pane : m_panes)
            pane->reloadData();
        m_frozenColumnHeader->reloadData();
        m_frozenRowHeader->reloadData();
    }
}

void GridwellView::invalidateRect(const QRectF& rect) {
    // The headers are reloaded whole, while the grid and the panes redraw just the given
    // rectangle.
    m_rowHeader->reloadData();
    m_columnHeader->reloadData();
    m_grid->invalidateRect(rect);
    if (m_freezing) {
        m_frozenRowHeader->reloadData();
        m_frozenColumnHeader->reloadData();
        for (grid::TiledScrollView* pane : m_panes)
            pane->invalidateRect(rect);
    }
}

void GridwellView::refreshHeadersInRect(const QRectF& rect) {
    m_rowHeader->refreshRect(rect);
    m_columnHeader->refreshRect(rect);
    if (m_freezing) {
        m_frozenColumnHeader->refreshRect(rect);
        m_frozenRowHeader->refreshRect(rect);
    }
}

// ---- Frozen panes ----

void GridwellView::setupFreezePanesAt(const QPointF& c, const QPointF& e) {
    // The panes take over the grid's complete zoom state. Offsets are exchanged between them by
    // adding or subtracting fw and fh, which holds only at a common scale.
    const float currentScale = m_grid->currentScale();
    const double maxZoom = m_grid->maximumZoomScale();
    const double minZoom = m_grid->minimumZoomScale();
    const double zoom = m_grid->zoomScale();
    const auto copyScales = [&](grid::TiledScrollView* pane) {
        pane->setCurrentScale(currentScale);
        pane->setMaximumZoomScale(maxZoom);
        pane->setMinimumZoomScale(minZoom);
        pane->setZoomScale(zoom);
    };
    // These three fields have to be set before layoutSubviews, since layoutInput reads the split
    // from them.
    m_freezing = true;
    m_freezeContent = c;
    m_freezeExtent = e;
    const QSizeF content = m_grid->contentSize();
    // c is the first content point shown in the frozen area and e the split. With c = (60, 0) and
    // e = (180, 40), the frozen strip is 120 wide and 40 high; a difference of 0 means that
    // direction is not frozen.
    const double fw = e.x() - c.x();
    const double fh = e.y() - c.y();
    const bool columns = fw != 0;
    const bool rows = fh != 0;
    m_grid->setIsClamped(true);
    // The grid's lower limit is c in a frozen direction and 0 in the other. Its offset is counted
    // without the frozen strip, so offset c.x shows the first column after the split.
    m_grid->setClampOffset(QPointF(columns ? c.x() : 0, rows ? c.y() : 0));
    // The frames come from the layout pass; the panes need theirs before their offsets, so
    // that a pane's viewport limits the offset it is given as it will on screen.
    layoutSubviews();

    // Pane 1 is the corner and is needed only when both directions are frozen. Its content ends at
    // the split, so nothing beyond it appears there.
    if (rows && columns) {
        grid::TiledScrollView* pane = m_panes[0];
        InsertAbove(pane, m_grid);
        pane->setIsClamped(true);
        pane->setClampOffset(c);
        pane->setContentSize(QSizeF(e.x(), e.y()));
        copyScales(pane);
        pane->setContentOffset(c);
        pane->reloadData();
    }
    // With frozen rows, pane 2 shows them to the right of the corner. It keeps its y at c and
    // follows the grid sideways.
    if (rows) {
        m_frozenRowHeader->setContentOffset(QPointF(0, c.y()));
        m_frozenRowHeader->reloadDataWithNewContentSize(m_rowHeader->contentSize());
        InsertAbove(m_frozenRowHeaderBack, m_rowHeader);
        InsertAbove(m_frozenRowHeader, m_frozenRowHeaderBack);
        grid::TiledScrollView* pane = m_panes[1];
        InsertAbove(pane, m_grid);
        pane->setIsClamped(true);
        pane->setClampOffset(QPointF(columns ? e.x() : 0, c.y()));
        // The pane's tiles stand at the sheet's own coordinates, so its content reaches the
        // sheet's end: the offsets that follow the main grid are never cut short.
        pane->setContentSize(QSizeF(content.width(), e.y()));
        copyScales(pane);
        // Translates the grid's offset into sheet coordinates by adding the frozen width: with fw
        // = 120 and the grid at 60, the pane starts at 180, which is the split.
        pane->setContentOffset(QPointF(fw + m_grid->contentOffset().x(), c.y()));
        pane->reloadData();
        InsertAbove(m_horizontalBorder, m_horizontalScrollbar);
    }
    // The mirror image for frozen columns: pane 3 keeps its x at c and follows the grid up and
    // down, offset by fh.
    if (columns) {
        m_frozenColumnHeader->setContentOffset(QPointF(c.x(), 0));
        m_frozenColumnHeader->reloadDataWithNewContentSize(m_columnHeader->contentSize());
        InsertAbove(m_frozenColumnHeaderBack, m_columnHeader);
        InsertAbove(m_frozenColumnHeader, m_frozenColumnHeaderBack);
        grid::TiledScrollView* pane = m_panes[2];
        InsertAbove(pane, m_grid);
        pane->setIsClamped(true);
        pane->setClampOffset(QPointF(c.x(), rows ? e.y() : 0));
        pane->setContentSize(QSizeF(e.x(), content.height()));
        copyScales(pane);
        pane->setContentOffset(QPointF(c.x(), fh + m_grid->contentOffset().y()));
        pane->reloadData();
        InsertAbove(m_verticalBorder, m_horizontalScrollbar);
    }
    // The main grid may not show the frozen area's rows or columns a second time.
    m_grid->setContentOffset(m_grid->contentOffset());
    // The line above may have moved the grid, and the scroll bars are computed from its offset, so
    // a second pass brings them up to date.
    layoutSubviews();
}

void GridwellView::unfreezePanes() {
    if (!m_freezing)
        return;
    m_freezing = false;
    // With both points at (0, 0) the layout at the end computes empty extents and gives the scroll
    // bars the full track again.
    m_freezeContent = QPointF();
    m_freezeExtent = QPointF();
    for (QWidget* view : {static_cast<QWidget*>(m_frozenColumnHeader),
                          static_cast<QWidget*>(m_frozenColumnHeaderBack),
                          static_cast<QWidget*>(m_frozenRowHeader),
                          static_cast<QWidget*>(m_frozenRowHeaderBack)})
        RemoveFromTree(view);
    for (grid::TiledScrollView* pane : m_panes) {
        // Clamps are lifted as well, so the panes do not keep the limits of the old split.
        pane->setIsClamped(false);
        pane->setClampOffset(QPointF());
        RemoveFromTree(pane);
    }
    RemoveFromTree(m_verticalBorder);
    RemoveFromTree(m_horizontalBorder);
    m_grid->setIsClamped(false);
    m_grid->setClampOffset(QPointF());
    layoutSubviews();
}

void GridwellView::showScrollbars() {
    // Showing and fading share one animation name, so either replaces the other if it is still
    // running.
    AnimateAlpha("kFadeScrollbarAnimation", {m_verticalScrollbar, m_horizontalScrollbar},
                 kScrollbarShownAlpha, true);
}

void GridwellView::fadeScrollbars() {
    AnimateAlpha("kFadeScrollbarAnimation", {m_verticalScrollbar, m_horizontalScrollbar}, 0,
                 true);
}

// ---- Scrolling ----

bool GridwellView::AnyZooming() const {
    return m_grid->isZooming() || m_panes[0]->isZooming() || m_panes[1]->isZooming() ||
           m_panes[2]->isZooming();
}

bool GridwellView::IsPane(const grid::TiledScrollView& view) const {
    return &view == m_panes[0] || &view == m_panes[1] || &view == m_panes[2];
}

// The row header takes just the y offset and the column header just the x offset, each with the
// live zoom divided out.
void GridwellView::SyncHeadersToGrid(double zoom) {
    const GridwellHeaderOffsets offsets = HeaderOffsetsForGrid(m_grid->contentOffset(), zoom);
    m_rowHeader->setContentOffset(offsets.rowHeader);
    m_columnHeader->setContentOffset(offsets.columnHeader);
}

// Keeps the scroll views aligned, with the grid in the middle. A pane's movement is written into
// the grid along the one axis they share, and the grid's own call then updates the other pane, the
// headers and the scroll bars.
void GridwellView::tiledScrollViewDidScroll(grid::TiledScrollView& view) {
    const bool zooming = AnyZooming();
    const double z = zooming ? m_grid->zoomScale() : 1.0;
    const double fw = m_freezeExtent.x() - m_freezeContent.x();
    const double fh = m_freezeExtent.y() - m_freezeContent.y();
    const int tag = GridwellTagOf(&view);
    if (tag == kGridwellViewTagPane2) {
        // Skipped during a zoom, when scales can differ for a moment and the offsets do not
        // translate by a simple difference. Otherwise fw is taken off again: pane offset 170 with
        // fw = 120 puts the grid at 50.
        if (!zooming && m_freezing && inViewTree(m_panes[1]))
            m_grid->setContentOffset(
                QPointF(m_panes[1]->contentOffset().x() - fw, m_grid->contentOffset().y()));
        return;
    }
    if (tag == kGridwellViewTagPane3) {
        if (!zooming && m_freezing && inViewTree(m_panes[2]))
            m_grid->setContentOffset(
                QPointF(m_grid->contentOffset().x(), m_panes[2]->contentOffset().y() - fh));
        return;
    }
    // Pane 1 stands still by hand and has nothing to pass on, so it ends here.
    if (tag != kGridwellViewTagGrid)
        return;
    if (!zooming && m_freezing) {
        const QPointF grid = m_grid->contentOffset();
        // With one direction frozen only one of these two panes is in the tree; the other is left
        // alone.
        if (inViewTree(m_panes[1]))
            m_panes[1]->setContentOffset(QPointF(fw + grid.x(), m_panes[1]->contentOffset().y()));
        if (inViewTree(m_panes[2]))
            m_panes[2]->setContentOffset(QPointF(m_panes[2]->contentOffset().x(), fh + grid.y()));
    }
    SyncHeadersToGrid(z);
    // The scroll bars follow the grid.
    const GridwellLayout l = LayOutGridwellView(layoutInput());
    Assign(m_horizontalScrollbar, l.horizontalScrollbar);
    Assign(m_verticalScrollbar, l.verticalScrollbar);
}

void GridwellView::tiledScrollViewWillBeginDragging(grid::TiledScrollView& view) {
    showScrollbars();
    if (m_delegate != nullptr && !view.isZooming()) {
        // Returns at once, so the locking below applies when the view is zooming or there is no
        // delegate. There, a drag in the grid locks the panes and a drag in a pane locks the grid.
        m_delegate->gridwellViewDidBeginScrolling(*this);
        return;
    }
    if (&view == m_grid) {
        for (grid::TiledScrollView* pane : m_panes)
            setUserScrollingEnabled(pane, false);
    } else if (IsPane(view)) {
        setUserScrollingEnabled(m_grid, false);
    }
}

void GridwellView::ReportEndScrolling(grid::TiledScrollView& view) {
    // An end that falls within a zoom is not reported, and the scroll bars stay visible.
    if (m_delegate != nullptr && !view.isZooming()) {
        m_delegate->gridwellViewDidEndScrolling(*this);
        fadeScrollbars();
    }
}

// Undoes the locks set in tiledScrollViewWillBeginDragging. It is harmless when none were set,
// since it restores the normal state.
void GridwellView::ReenableUserScrolling(grid::TiledScrollView& view) {
    if (&view == m_grid) {
        for (grid::TiledScrollView* pane : m_panes)
            setUserScrollingEnabled(pane, true);
        // Pane 1 never scrolls by hand.
        setUserScrollingEnabled(m_panes[0], false);
    } else if (IsPane(view)) {
        setUserScrollingEnabled(m_grid, true);
    }
}

void GridwellView::tiledScrollViewDidEndDragging(grid::TiledScrollView& view, bool decelerate) {
    // If the view still coasts, reporting and unlocking wait for
    // tiledScrollViewDidEndDecelerating, so each drag is ended once.
    if (!decelerate)
        ReportEndScrolling(view);
    if (!decelerate)
        ReenableUserScrolling(view);
}

void GridwellView::tiledScrollViewDidEndDecelerating(grid::TiledScrollView& view) {
    ReportEndScrolling(view);
    ReenableUserScrolling(view);
}

void GridwellView::tiledScrollViewDidEndScrollingAnimation(grid::TiledScrollView& view) {
    ReportEndScrolling(view);
}

void GridwellView::tiledScrollViewDidScrollToTop(grid::TiledScrollView& view) {
    m_rowHeader->setContentOffset(QPointF(0, view.contentOffset().y()));
    m_columnHeader->setContentOffset(QPointF(view.contentOffset().x(), 0));
    // A repeated scroll to the top replaces the waiting fade, so at most one is pending.
    if (m_fadeTask != IScheduler::kNoTask)
        m_scheduler.Cancel(m_fadeTask);
    m_fadeTask = m_scheduler.After(100, [this] {
        // Cleared as soon as the task runs, so nobody later cancels an id that is already used up.
        m_fadeTask = IScheduler::kNoTask;
        fadeScrollbars();
    });
}

void GridwellView::tiledScrollViewDidEndZooming(grid::TiledScrollView& view, float) {
    const QSizeF content = m_grid->contentSize();
    // After a pinch in a pane the grid takes over its limits and scale and redraws, as the grid is
    // the reference for the headers.
    if (&view != m_grid) {
        m_grid->setMaximumZoomScale(view.maximumZoomScale());
        m_grid->setMinimumZoomScale(view.minimumZoomScale());
        m_grid->setCurrentScale(view.currentScale());
        m_grid->reloadData();
    }
    if (m_delegate != nullptr)
        m_delegate->gridwellViewDidZoom(*this);
    m_rowHeader->reloadDataWithNewContentSize(QSizeF(kGridwellRowHeaderWidth, content.height()));
    m_columnHeader->reloadDataWithNewContentSize(
        QSizeF(content.width(), kGridwellColumnHeaderHeight));
    // Posted last, after the delegate has been told and the headers have been reloaded, so
    // observers find both done.
    if (m_center != nullptr)
        m_center->Post(kSheetZoomChangedNotification, this);
}

void GridwellView::tiledScrollViewDidZoom(grid::TiledScrollView& view) {
    const double z = view.zoomScale();
    // The cast gives null for any other kind of container, which has no touch layer to scale.
    if (auto* container = dynamic_cast<GridTileContainer*>(view.tileContainerView())) {
        const QTransform live = QTransform::fromScale(z, z);
        // Setting the transform only when it differs spares repeated updates during steps that do
        // not change the scale.
        if (container->touchView()->transform() != live)
            container->touchView()->setTransform(live);
    }
    // A step that leaves the offset where it was (an edge, or the anchor at the origin) scrolls
    // nothing, and the zoom's end keeps the offset while the scale under it changes: either
    // way the headers' offsets are set again here.
    if (&view == m_grid)
        SyncHeadersToGrid(AnyZooming() ? m_grid->zoomScale() : 1.0);
}

bool GridwellView::shouldCancelTouchesForContentView(grid::TiledScrollView&, QWidget* content) {
    // True when a drag is under way in this view's container and the touched widget is that
    // container or lies inside it. A null content does not match.
    const auto holdsDrag = [content](grid::TiledScrollView* view) {
        auto* container = dynamic_cast<GridTileContainer*>(view->tileContainerView());
        if (container == nullptr || !container->dragging())
            return false;
        return content == container || (content != nullptr && container->isAncestorOf(content));
    };
    if (holdsDrag(m_grid))
        return false;
    // The panes are asked only while frozen. If no container claims the drag, the answer is true
    // and the scroll view may take the touch over.
    if (m_freezing) {
        for (grid::TiledScrollView* pane : m_panes) {
            if (holdsDrag(pane))
                return false;
        }
    }
    return true;
}

// ---- The resize handle ----

void GridwellView::showResizeViewAt(double position, bool vertical, bool animated) {
    const double t = ResizeView::preferredThickness();
    const QRectF column = assignedFrame(m_columnHeader);
    const QRectF row = assignedFrame(m_rowHeader);
    const QRectF bar = assignedFrame(m_formulaBar);
    QRectF frame;
    // With vertical false the handle is an upright line from the column header down to the view's
    // bottom; otherwise it runs across the full width. Either way it is centred on the position:
    // 100 with a thickness of 20 covers 90 to 110.
    if (!vertical)
        frame = QRectF(position - t / 2, column.top(), t, height() - bar.height());
    else
        frame = QRectF(row.left(), position - t / 2, width(), t);
    // A grow-in still running ends by putting the handle at its assigned frame, so it has to
    // finish before the new frame is stored.
    m_animations.finish("ResizeViewGrowIn");
    // Written directly and not through Assign, so the handle is placed at once even while a frame
    // block is collecting.
    m_frames[m_resizeView] = frame;
    m_resizeView->setGeometry(ToWidgetRect(frame));
    m_resizeVertical = vertical;
    m_resizeView->setVertical(vertical);
    m_resizeView->layoutHandle();
    if (!animated) {
        SetAlpha(m_resizeView, 1);
        return;
    }
    AnimateAlpha("ResizeViewFadeIn", {m_resizeView}, 1, true);
    // The handle grows in across its line: a tenth, then 1.3 times, then its own thickness, in
    // two even steps about its middle (a slide on the way moves it along).
    m_resizeView->setGeometry(ToWidgetRect(GrowInFrame(0.1)));
    m_animations.run(
        "ResizeViewGrowIn", GridwellAnimations::kDefaultMs,
        [this](double t) {
            // The two halves meet at 1.3: t = 0.25 gives 0.7, t = 0.5 gives 1.3, t = 0.75 gives
            // 1.15 and t = 1 gives 1.
            const double scale = t < 0.5 ? 0.1 + 1.2 * (t / 0.5) : 1.3 - 0.3 * ((t - 0.5) / 0.5);
            m_resizeView->setGeometry(ToWidgetRect(GrowInFrame(scale)));
        },
        [this] { m_resizeView->setGeometry(ToWidgetRect(assignedFrame(m_resizeView))); });
}

// Scales across the line only, keeping length and middle. A thickness of 20 at scale 1.3 becomes
// 26, which is 3 more on each side.
QRectF GridwellView::GrowInFrame(double scale) const {
    // Read from m_frames at each step and not captured at the start, so the growing handle follows
    // a slide made in the meantime.
    const QRectF frame = assignedFrame(m_resizeView);
    const QPointF middle = frame.center();
    QRectF grown = frame;
    if (m_resizeVertical)
        grown.setHeight(frame.height() * scale);
    else
        grown.setWidth(frame.width() * scale);
    grown.moveCenter(middle);
    return grown;
}

void GridwellView::slideResizeView(double distance) {
    QRectF frame = assignedFrame(m_resizeView);
    if (m_resizeVertical)
        frame.translate(0, distance);
    else
        frame.translate(distance, 0);
    // The stored frame moves too, and it stays unrounded, so many small distances add up without
    // rounding loss.
    m_frames[m_resizeView] = frame;
    m_resizeView->setGeometry(ToWidgetRect(frame));
}

void GridwellView::hideResizeView(bool animated) {
    // Changes just the alpha; the assigned frame stays until the handle is next shown.
    AnimateAlpha("ResizeViewFadeOut", {m_resizeView}, 0, animated);
}
