/*
 * Turns the plain sheet screen into the tablet one: a toolbar on top, the grid below it and a
 * strip of sheet tabs at the bottom. The tablet part is a child object of the screen that installs
 * callbacks on it; Wrap() puts the grid into the tablet views, and Built() then creates the sheet
 * logic, connects it to the screen through a set of ports and fills the toolbar. Until Built() has
 * run m_sheets is null, and the handlers test for that. Sheet changes slide a picture of the old
 * sheet away, and sorting runs in a popover whose state is shared between m_sheets and the
 * navigator, so both are told when it closes.
 */
#include "app/sheet/gridwell-tablet-screen.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolBar>
#include <QVariant>
#include <QWidgetAction>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>

#include "app/controls/control-cells.h"
#include "app/controls/popup-toolbar.h"
#include "app/controls/segmented-control.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-commands.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-sheet-picker-host.h"
#include "app/sheet/gridwell-sort-dialog-view.h"
#include "app/sheet/gridwell-undo-manager.h"
#include "app/sheet/sheet-tabs-view.h"
#include "app/sheet/tile-cache.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"

// ---- GridwellTabletView ----

GridwellTabletView::GridwellTabletView(const QRect& frame, IScheduler* scheduler, QWidget* parent)
    : QWidget(parent) {
    setGeometry(frame);
    m_tabs = new SheetIndexTabView(scheduler, this);
    // A provisional frame: layoutSubviews() cuts the tabs down to their strip once a grid is set
    // or the view is resized.
    m_tabs->setGeometry(0, 0, frame.width(), frame.height());
}

void GridwellTabletView::setGridwellView(GridwellView* view) {
    m_grid = view;
    if (m_grid != nullptr) {
        m_grid->setParent(this);
        // Changing a widget's parent hides it in Qt, so it has to be shown again.
        m_grid->show();
    }
    layoutSubviews();
}

// The strip keeps its height and the grid gets the rest. With a height of 700 and a strip of 40,
// the grid covers 0 to 660 and the tabs start at 660. Geometry is set only when it differs, which
// spares the grid a new layout when nothing moved.
void GridwellTabletView::layoutSubviews() {
    const int strip = int(kSheetTabStripHeight);
    const QRect tabs(0, height() - strip, width(), strip);
    if (m_tabs->geometry() != tabs)
        m_tabs->setGeometry(tabs);
    if (m_grid != nullptr) {
        // A view shorter than the strip would give a negative height, so the grid is held at 0.
        const QRect grid(0, 0, width(), std::max(0, height() - strip));
        if (m_grid->geometry() != grid) {
            m_grid->setGeometry(grid);
            m_grid->layoutSubviews();
        }
    }
}

void GridwellTabletView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// ---- The curl ----

SheetCurlOverlay::SheetCurlOverlay(const QPixmap& picture, const QRect& area, bool down,
                                   QWidget* parent)
    : QWidget(parent), m_picture(picture), m_area(area), m_down(down) {}

void SheetCurlOverlay::setProgress(double t) {
    // Clamped because the easing below holds only between 0 and 1; outside, the picture would
    // overshoot or turn back.
    m_progress = std::clamp(t, 0.0, 1.0);
    update();
}

// The picture's top edge for the current progress. At 0.25 the easing gives 0.0625 * 2.5 =
// 0.15625, so an area 600 high has moved by 94, downwards or upwards.
int SheetCurlOverlay::pictureY() const {
    // Eased in and out, as the toolkit's transitions are.
    const double eased = m_progress * m_progress * (3 - 2 * m_progress);
    const int travel = int(std::lround(eased * m_area.height()));
    return m_area.y() + (m_down ? travel : -travel);
}

void SheetCurlOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture slides beyond the area, and neither it nor the shadow may be painted outside.
    painter.setClipRect(m_area);
    const int y = pictureY();
    painter.drawPixmap(m_area.x(), y, m_picture);
    // The page's edge casts a short shadow on the sheet coming into view.
    const int edge = m_down ? y : y + m_area.height();
    // The shadow lies on the side being uncovered, 8 pixels deep and darkest at the page. Moving
    // down with the picture's top at 94, it runs from 94 up to 86; moving up, it starts at the
    // picture's bottom edge and runs downwards.
    QLinearGradient shade(0, edge, 0, m_down ? edge - 8 : edge + 8);
    shade.setColorAt(0, QColor(0, 0, 0, 90));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(QRect(m_area.x(), m_down ? edge - 8 : edge, m_area.width(), 8), shade);
}

void SheetCurlOverlay::mousePressEvent(QMouseEvent* event) {
    // QWidget ignores mouse events by default, which hands them on to the parent. Accepting them
    // ends them here while the picture is moving.
    event->accept();
}

void SheetCurlOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void SheetCurlOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

// ---- GridwellDocumentViewControllerTablet ----

namespace {

/// `image`'s shape in the toolbar's dark grey, its alpha kept.
QImage Inked(const QImage& image) {
    // The conversion gives a separate image with an alpha channel, so the argument stays as it
    // was.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    // SourceIn multiplies the fill by the alpha already there: clear pixels stay clear and half
    // covered edges stay half covered.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), QColor(58, 62, 70));
    return out;
}

} // namespace

// The screen names its tablet part under this property.
static constexpr char kTabletProperty[] = "gridwellTablet";

// Makes an ordinary screen first and then attaches the tablet part, whose constructor installs the
// hooks. Callers get the ordinary type and reach the tablet part through Of(). A screen that could
// not be made is returned as null with nothing attached.
std::unique_ptr<GridwellScreen>
GridwellDocumentViewControllerTablet::Make(const std::string& path, uint32_t flags,
                                           const GridwellScreenWidgetServices& services) {
    std::unique_ptr<GridwellScreen> screen = GridwellScreen::Make(path, flags, services);
    if (!screen)
        return nullptr;
    // Parented to the screen: it goes with it.
    new GridwellDocumentViewControllerTablet(*screen);
    return screen;
}

GridwellDocumentViewControllerTablet*
GridwellDocumentViewControllerTablet::Of(const GridwellScreen& screen) {
    // Gives null for a screen without a tablet part, as an unset property holds no pointer. The
    // cast is valid because the constructor stored exactly this type as void*.
    return static_cast<GridwellDocumentViewControllerTablet*>(
        screen.property(kTabletProperty).value<void*>());
}

GridwellDocumentViewControllerTablet::GridwellDocumentViewControllerTablet(GridwellScreen& screen)
    : QObject(&screen), m_screen(screen) {
    screen.setProperty(kTabletProperty, QVariant::fromValue(static_cast<void*>(this)));
    screen.wrapGridView = [this](GridwellView* grid, const QRect& frame) {
        return Wrap(grid, frame);
    };
    screen.gridBuilt = [this] { Built(); };
    // A sheet shown before Built() needs no handling here, since Built() sets the current tab
    // itself.
    screen.sheetShown = [this](int sheet) {
        if (m_sheets && indexTabView() != nullptr)
            indexTabView()->tabs().setCurrentTab(sheet, true);
    };
    // The tabs insert themselves: no picker in insert mode here.
    screen.controller().insertSheetHandler = [this](int index) {
        if (m_sheets) {
            const ResultCode rc = m_sheets->insertSheet(index);
            if (rc != kResultOk)
                m_screen.controller().handleError(rc);
        }
    };
    screen.controller().delayedActionHandler = [this](int action) {
        return PerformDelayedAction(action);
    };
    // Format and Clear follow Cut, Copy and Paste in the edit menu.
    screen.editMenuExtras = {{Localized("Format"), [this] { formatCells(); }},
                             {Localized("Clear"), [this] { clearCells(); }}};
    // The grid keeps its size under the keyboard, and the toolbar its place.
    screen.gridFollowsKeyboard = false;
    // Before a rotation only the function popup goes: an open popover stays.
    screen.willRotate = [this] {
        // The screen may have no entry at this moment.
        if (GridwellEntry* entry = m_screen.entry())
            entry->hideFunctionPopup();
    };
    screen.undoRedoChanged = [this] { RefreshToolbar(); };
}

// Null until Wrap() has made the tablet view.
SheetIndexTabView* GridwellDocumentViewControllerTablet::indexTabView() const {
    return m_tabletView != nullptr ? m_tabletView->indexTabView() : nullptr;
}

// Nests the grid in the tablet view and that in the toolbar view, and returns the outermost one to
// the screen in place of the bare grid. Both views are kept in members, because Built() fills the
// toolbar and the tabs later.
QWidget* GridwellDocumentViewControllerTablet::Wrap(GridwellView* grid, const QRect& frame) {
    m_toolbarView = new controls::ToolbarView(frame);
    m_toolbarView->setTopAligned(true);
    SetGridwellTag(m_toolbarView, kGridwellTabletToolbarViewTag);
    m_tabletView = new GridwellTabletView(frame, m_screen.scheduler());
    SetGridwellTag(m_tabletView, kGridwellTabletSheetViewTag);
    m_tabletView->setGridwellView(grid);
    m_toolbarView->setView(m_tabletView);
    return m_toolbarView;
}

// Needs the views from Wrap() and the screen's grid view; without them it leaves m_sheets null. It
// starts the toolbar afresh and makes a new m_sheets, so a further call replaces the earlier setup
// instead of adding to it.
void GridwellDocumentViewControllerTablet::Built() {
    GridwellDocumentView* grid = m_screen.gridView();
    if (grid == nullptr || indexTabView() == nullptr)
        return;
    GridwellTabletPorts ports;
    ports.file = m_screen.controller().file();
    ports.alerts = m_screen.alerts();
    GridwellScreen* screen = &m_screen;
    // This and other ports keep the plain grid pointer, so they are good only for this grid view;
    // another one needs Built() to run again.
    ports.sheetNumber = [grid] { return grid->sheetNumber(); };
    ports.setSheet = [this, screen](int sheet) {
        screen->sheetPickerHost().switchToSheet(sheet);
        (void)this;
    };
    ports.curlToSheet = [this](int sheet, bool down) { CurlToSheet(sheet, down); };
    ports.findDisplayableSheetNear = [grid](int sheet) { return grid->findDisplayableSheetNear(sheet); };
    ports.invalidateFullRect = [grid] { grid->invalidateFullRect(); };
    ports.invalidateAllTiles = [] { TileCache::invalidateAllShared(); };
    ports.locked = [screen] { return screen->controller().editingLocked(); };
    ports.showLockedFile = [screen] { screen->controller().showLockedAlert(); };
    IAlerts* alerts = m_screen.alerts();
    ports.handleError = [screen](ResultCode code) { screen->controller().handleError(code); };
    ports.refreshToolbar = [this] { RefreshToolbar(); };
    ports.tabAnchor = [this](int index) {
        SheetTabView* tab = indexTabView()->tabAtIndex(index);
        // An index without a tab gives an empty rectangle instead of a crash.
        if (tab == nullptr)
            return RectF{};
        // Anchors are in window coordinates, so the tab's own origin is mapped up to its window.
        const QPoint at = tab->mapTo(tab->window(), QPoint(0, 0));
        return RectF{double(at.x()), double(at.y()), double(tab->width()), double(tab->height())};
    };
    m_sheets = std::make_unique<GridwellTabletSheets>(indexTabView()->tabs(), ports);
    m_sheets->showCannotSort = [alerts] {
        if (alerts != nullptr)
            alerts->Show(GridwellAlerts::cannotSort(), {});
    };
    m_sheets->dismissPopover = [screen] {
        if (INavigator* navigator = screen->Navigator())
            navigator->DismissPopover();
    };
    // The data source has to be in place before reloadData() reads from it, and the current tab is
    // chosen once the tabs are loaded.
    SheetIndexTabs& tabs = indexTabView()->tabs();
    tabs.setDataSource(m_sheets.get());
    tabs.setDelegate(m_sheets.get());
    tabs.reloadData();
    tabs.setCurrentTab(grid->sheetNumber());
    indexTabView()->setContentOffset(0);

    // The toolbar: back, undo and redo, sort, the title between flexible spaces.
    QToolBar* bar = m_toolbarView->toolbar();
    // Dropped before the bar is cleared, so that RefreshToolbar() cannot reach a control that is
    // no longer in use. It stays null if the items contain no undo and redo entry.
    m_undoRedo = nullptr;
    bar->clear();
    // The title is the file name without its last extension: Budget.xls shows as Budget, and
    // Q1.final.xls as Q1.final.
    const std::string title =
        std::filesystem::path(m_screen.controller().filePath()).stem().string();
    for (const GridwellTabletToolbarItem& item : m_sheets->defaultTabletToolbarItems(title)) {
        switch (item.kind) {
        case GridwellTabletToolbarItem::Kind::kFlexibleSpace: {
            auto* space = new QWidget(bar);
            // An empty widget that may grow takes up the free width of the bar; several of them
            // share it, which places the title between them.
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            bar->addWidget(space);
            break;
        }
        case GridwellTabletToolbarItem::Kind::kUndoRedo: {
            // One momentary control of two segments; each enabled while its step can run.
            auto* control = new controls::SegmentedControl(2, bar);
            control->setMomentary(true);
            // The arrows are drawn white for the dark navigation bar; on the control's light
            // gradient they are inked dark.
            control->setImageForSegment(0, Inked(QImage(":/ui/images/undo_unselected.png")));
            control->setImageForSegment(1, Inked(QImage(":/ui/images/redo_unselected.png")));
            control->setToolTip(QString::fromStdString(Localized("Undo") + " / " +
                                                       Localized("Redo")));
            control->sizeToFit();
            // Segment 0 is undo and segment 1 is redo, the order in which RefreshToolbar() enables
            // them.
            control->valueChanged = [screen](controls::SegmentedControl* c) {
                screen->undoRedoPress(c->pressedSegment());
            };
            QAction* action = bar->addWidget(control);
            action->setObjectName("undoRedo");
            m_undoRedo = control;
            break;
        }
        case GridwellTabletToolbarItem::Kind::kTitle: {
            auto* label = new QLabel(QString::fromStdString(item.title), bar);
            bar->addWidget(label);
            break;
        }
        case GridwellTabletToolbarItem::Kind::kButton: {
            QAction* action = bar->addAction(QString::fromStdString(item.title));
            // sortSelection() looks its button up by this name, so the image name of the sort item
            // also serves as its key.
            action->setObjectName(QString::fromStdString(item.image));
            // Tag 0 closes the document and tag 3 opens the sort dialog; a button with another tag
            // is shown but connected to nothing.
            if (item.tag == 0)
                QObject::connect(action, &QAction::triggered, this,
                                 [screen] { screen->controller().closeDocument(); });
            else if (item.tag == 3)
                QObject::connect(action, &QAction::triggered, this, [this] { sortSelection(); });
            break;
        }
        }
    }
    // Sets the first enabled state of both segments, which otherwise changes only with a later
    // undo or edit.
    RefreshToolbar();
    // The phone screen's popup toolbar has no place here: the top toolbar and the tabs stand
    // in for it, and the tablet view takes its height.
    if (controls::BMPopupToolbarView* popup = m_screen.popupToolbarView()) {
        popup->setToolbarHidden(true, false);
        popup->layoutSubviews();
    }
    // The toolbar stands in for the navigation bar.
    if (INavigator* navigator = m_screen.Navigator())
        navigator->SetNavigationBarHidden(true, false);
    // Laid out last, when the toolbar has its items and the popup toolbar and navigation bar are
    // hidden.
    m_toolbarView->layoutSubviews();
}

// Without an undo manager there is nothing to undo, so the segment is greyed out; redo follows the
// same rule.
bool GridwellDocumentViewControllerTablet::undoEnabled() const {
    GridwellUndoManager* manager = m_screen.controller().undoManager();
    return manager != nullptr && manager->canUndo();
}

bool GridwellDocumentViewControllerTablet::redoEnabled() const {
    GridwellUndoManager* manager = m_screen.controller().undoManager();
    return manager != nullptr && manager->canRedo();
}

void GridwellDocumentViewControllerTablet::RefreshToolbar() {
    if (m_undoRedo != nullptr) {
        m_undoRedo->setEnabledForSegment(0, undoEnabled());
        m_undoRedo->setEnabledForSegment(1, redoEnabled());
    }
}

// Switches the sheet under a picture of the old one and then slides the picture away. With no
// visible grid there is nothing to picture, so the sheet changes at once.
void GridwellDocumentViewControllerTablet::CurlToSheet(int sheet, bool down) {
    GridwellView* grid = m_tabletView != nullptr ? m_tabletView->gridwellView() : nullptr;
    if (grid == nullptr || !grid->isVisible()) {
        m_screen.sheetPickerHost().switchToSheet(sheet);
        return;
    }
    // The old sheet's picture, taken before the grid moves on, leaves over the new one. A
    // switch under way ends first (its picture goes).
    grid->animations().finish("SwitchSheet");
    // The weak pointer reads null if the finished animation has already removed its overlay, and
    // deleting null does nothing.
    delete m_curl.data();
    const QPixmap old = grid->grab();
    // The overlay gets the grid's geometry in the same parent, so the grid's own rectangle is also
    // the area in the overlay's coordinates.
    auto* overlay = new SheetCurlOverlay(old, grid->rect(), down, m_tabletView);
    overlay->setGeometry(grid->geometry());
    overlay->show();
    overlay->raise();
    m_curl = overlay;
    // The new sheet is put in place before the animation starts, so each step uncovers finished
    // content.
    m_screen.sheetPickerHost().switchToSheet(sheet);
    // The overlay can go before the animation does, with its parent or through a later curl. The
    // weak pointer then turns null, and both callbacks do nothing.
    QPointer<SheetCurlOverlay> guard(overlay);
    grid->animations().run(
        "SwitchSheet", kGridwellSwitchSheetMs,
        [guard](double t) {
            if (guard)
                guard->setProgress(t);
        },
        [guard] { delete guard.data(); });
}

bool GridwellDocumentViewControllerTablet::PerformDelayedAction(int action) {
    // Deleting a sheet: the tab menu's sheet while its menu is answered, else the sheet
    // shown; the strip removes its tab.
    if (action != 6 || !m_sheets)
        return false;
    // A negative argument means that no tab menu is being answered, and the sheet on show is taken
    // instead.
    int index = m_sheets->delayedActionArgument();
    if (index < 0 && m_screen.gridView() != nullptr)
        index = m_screen.gridView()->sheetNumber();
    const ResultCode rc = m_sheets->deleteSheet(index);
    if (rc != kResultOk)
        m_screen.controller().handleError(rc);
    // True also after a failed deletion: the action was dealt with and its error reported here.
    // False is left for actions this class does not handle.
    return true;
}

void GridwellDocumentViewControllerTablet::formatCells() {
    m_screen.showCellFormattingView();
}

void GridwellDocumentViewControllerTablet::clearCells() {
    GridwellCommands* commands = m_screen.commands();
    if (commands == nullptr)
        return;
    // The formula bar is reset only after the cells were cleared, and a failure of either step is
    // reported and ends the method before anything is redrawn.
    ResultCode rc = commands->clearCells();
    if (rc == kResultOk)
        rc = commands->view().resetFormulaBarTextAndKeyboard();
    if (rc != kResultOk) {
        m_screen.controller().handleError(rc);
        return;
    }
    // Text that ran over from the cleared cells into their neighbours goes too: everything
    // right of and below the selection's corner is redrawn, as the toolbar's Clear does.
    const GridwellViewRect s = commands->view().selectionRect();
    // For a selection whose corner is at 120, 80 this covers everything from x 120 and y 80
    // onwards, as FLT_MAX stands for no limit.
    commands->view().invalidateRect({s.x, s.y, FLT_MAX, FLT_MAX});
    m_screen.updateUndoRedoSelector();
    RefreshToolbar();
}

void GridwellDocumentViewControllerTablet::showDelayedActionAlert(int action, const QRect& rect,
                                                                  QWidget* view) {
    QRect inWindow = rect;
    // Only the corner is mapped; the size stays. A rectangle at 10, 20 in a view placed at 100, 50
    // of its window ends up at 110, 70. Without a view the rectangle is taken to be in window
    // coordinates already.
    if (view != nullptr)
        inWindow.moveTopLeft(view->mapTo(view->window(), rect.topLeft()));
    m_screen.controller().showDelayedActionAlert(
        action, RectF{double(inWindow.x()), double(inWindow.y()), double(inWindow.width()),
                      double(inWindow.height())});
}

// Shared by cancelling and finishing. Both sides have to hear of it: m_sheets keeps its own record
// of the open popover, and the navigator removes the popover itself.
void GridwellDocumentViewControllerTablet::CloseSortPopover() {
    if (m_sheets)
        m_sheets->popoverClosed();
    if (INavigator* navigator = m_screen.Navigator())
        navigator->DismissPopover();
}

void GridwellDocumentViewControllerTablet::SortFinished(ResultCode code) {
    // As on the phone: the dialog goes first, then the error or the sorted cells are drawn.
    CloseSortPopover();
    // A failed sort leaves the undo state and the cells on screen untouched.
    if (code != kResultOk) {
        m_screen.controller().handleError(code);
        return;
    }
    m_screen.updateUndoRedoSelector();
    RefreshToolbar();
    // Only the selected range is redrawn, as that is what the engine sorts.
    if (GridwellDocumentView* grid = m_screen.gridView())
        grid->invalidateRect(grid->selectionRect());
}

// First brings the popover record of m_sheets in line with the navigator, then lets m_sheets
// decide whether to go on, and only then builds, wires and presents the dialog. It needs both
// m_sheets and a navigator.
void GridwellDocumentViewControllerTablet::sortSelection() {
    INavigator* navigator = m_screen.Navigator();
    if (!m_sheets || navigator == nullptr)
        return;
    // A tap outside closed the popover meanwhile.
    if (m_sheets->currentPopoverType() != GridwellTabletSheets::PopoverType::kNone &&
        navigator->Popover() == nullptr)
        m_sheets->popoverClosed();
    if (!m_sheets->sortButtonPressed())
        return;
    // The phone's sort dialog, laid out at the popover's size.
    auto dialog = std::make_unique<CellSortingViewController>(
        m_screen.controller().file(), m_screen.scheduler(), m_screen.dialogCalls());
    // Set before presenting, because PopoverContentSize() reads it; without it the dialog would
    // ask for its own 320 x 480.
    dialog->setContentSizeOverride(
        std::pair<double, double>{kGridwellSortPopoverSide, kGridwellSortPopoverSide});
    dialog->cellSortingFinished = [this](CellSortingViewController&, ResultCode code) {
        SortFinished(code);
    };
    dialog->cellSortingCancelled = [this](CellSortingViewController&) { CloseSortPopover(); };
    // Finds the button by the name Built() gave its action and takes its rectangle in the window.
    // The anchor stays empty if there is no such button.
    RectF anchor{};
    for (QAction* action : m_toolbarView->toolbar()->actions()) {
        if (action->objectName() == "sort.png") {
            QWidget* button = m_toolbarView->toolbar()->widgetForAction(action);
            if (button != nullptr) {
                const QPoint at = button->mapTo(button->window(), QPoint(0, 0));
                anchor = {double(at.x()), double(at.y()), double(button->width()),
                          double(button->height())};
            }
        }
    }
    // The navigator takes ownership here and the local pointer is empty afterwards, so the size
    // and both callbacks have to be set before this.
    navigator->PresentPopover(std::move(dialog), anchor);
    // Reported only after presenting, so that m_sheets records the sort popover as open and the
    // check at the top works on the next press.
    m_sheets->sortPopoverShown();
}
