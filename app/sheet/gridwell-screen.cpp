/*
 * Builds the spreadsheet screen, shows a spinner while the workbook opens and then puts the grid
 * and its toolbar in place. Make ties the controller to the inner View; the first DidAppear opens
 * the document, and the controller's call to replaceSpinnerWithGridwellView builds the grid, then
 * the entry, the commands and find. From then on the controller's requests run through View to the
 * grid, and changes of the undo state run to the navigator's bars. The parts keep bare pointers to
 * one another, so the destructor releases them in a set order, with the tile jobs ended first.
 */
#include "app/sheet/gridwell-screen.h"

#include "appbase/scheduler.h"
#include "app/controls/popup-toolbar.h"
#include "app/files/document-screen-host.h"
#include "app/files/save-as-screen.h"
#include "app/views/tile-job-queue.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-undo-manager.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-find-chrome.h"
#include "app/sheet/gridwell-send.h"
#include "app/sheet/gridwell-commands.h"
#include "app/sheet/gridwell-toolbar.h"
#include "app/ui/qt-system-ports.h"
#include "app/views/edit-menu.h"
#include "app/sheet/gridwell-sheet-picker-host.h"
#include "app/sheet/tile-cache.h"
#include "app/shell/app-delegate.h"
#include "app/ui/device-profile.h"
#include "app/ui/first-paint.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

// The resources sit in a static library: registered by name before the bars show them.
static void InitGridwellScreenImages() {
    // Q_INIT_RESOURCE must stand outside any namespace, hence this plain function. Without the
    // call the linker may drop the resource's object from the static library, and the images would
    // not be found at run time.
    Q_INIT_RESOURCE(gridwell_images);
}

class GridwellScreen::FieldPrompt
    : public OneFieldPromptFor<IGridwellFieldPrompt, GridwellFieldRequest> {
public:
    using OneFieldPromptFor::OneFieldPromptFor;
};

// The document view: it records what it is asked, replaces the spinner by the grid view when
// the workbook has opened, passes the controller's requests on to the grid's view half, and
// passes a new title on to the bars.
class GridwellScreen::View : public RecordingGridwellView {
public:
    /// The grid fades in over this long ("GDW_File_Open_Fade_In").
    static constexpr int64_t kFadeInMs = 500;

    explicit View(GridwellScreen& screen) : m_screen(screen) {}
    // The order matters: the spinner goes and the black palette is undone before the grid is
    // built, and the bars are refreshed last, when the entry and find exist and can decide which
    // items are shown.
    void replaceSpinnerWithGridwellView() override {
        RecordingGridwellView::replaceSpinnerWithGridwellView();
        if (m_screen.m_spinner)
            m_screen.m_spinner->remove();
        m_screen.setPalette(QPalette());
        BuildGrid();
        if (INavigator* navigator = m_screen.Navigator())
            navigator->RefreshBars(&m_screen);
    }
    // The change is recorded even when there is no grid yet, and the screen's sheetShown hook
    // hears of it in both cases.
    void setSheet(int index) override {
        RecordingGridwellView::setSheet(index);
        if (m_grid)
            (void)m_grid->setSheet(index);
        if (m_screen.sheetShown)
            m_screen.sheetShown(index);
    }
    // The recorder is called in any case, but once there is a grid its result is the one that
    // counts.
    ResultCode restoreFreezePaneInfo() override {
        const ResultCode recorded = RecordingGridwellView::restoreFreezePaneInfo();
        if (!m_grid)
            return recorded;
        return m_grid->restoreFreezePaneInfo();
    }
    // The live scale comes from the grid; until it is built the recorder answers. contentOffset
    // works in the same way.
    double zoomScale() const override {
        return m_grid ? m_grid->sheetView()->zoomScale() : RecordingGridwellView::zoomScale();
    }
    GridwellPoint contentOffset() const override {
        if (!m_grid)
            return RecordingGridwellView::contentOffset();
        const QPointF p = m_grid->sheetView()->contentOffset();
        return {p.x(), p.y()};
    }
    void setContentOffset(GridwellPoint point) override {
        RecordingGridwellView::setContentOffset(point);
        if (m_grid)
            m_grid->sheetView()->setContentOffset(QPointF(point.x, point.y));
    }
    void setSelection(int r1, int c1, int r2, int c2) override {
        RecordingGridwellView::setSelection(r1, c1, r2, c2);
        if (m_grid)
            (void)m_grid->setSelectionFromRow(r1, c1, r2, c2);
    }
    void clearLabelInfoCaches() override {
        RecordingGridwellView::clearLabelInfoCaches();
        if (m_grid)
            m_grid->clearLabelInfoCaches();
    }
    void showUnsupportedFormulasView() override {
        RecordingGridwellView::showUnsupportedFormulasView();
        m_screen.showUnsupportedFormulasView();
    }
    // The grid is refreshed first, then the undo and redo segments are brought in line with what
    // the step has left to undo or redo.
    void updateAfterUndoRedo() override {
        RecordingGridwellView::updateAfterUndoRedo();
        if (m_grid)
            m_grid->updateAfterUndoRedo(kResultOk);
        m_screen.updateUndoRedoSelector();
    }
    void workbookRecalculated() override {
        RecordingGridwellView::workbookRecalculated();
        if (m_grid)
            m_grid->invalidateWorkbook();
    }
    // The text is recorded before the refresh, so that bars asking for the title during it get the
    // new one.
    void setTitle(const std::string& text) override {
        RecordingGridwellView::setTitle(text);
        if (INavigator* navigator = m_screen.Navigator())
            navigator->RefreshBars(&m_screen);
    }

    GridwellDocumentView* grid() const { return m_grid.get(); }
    controls::BMPopupToolbarView* bar() const { return m_bar; }
    /// The view half lets go of the grid view first, then the toolbar's view with the grid view
    /// and its tiles go.
    void DestroyGrid() {
        // The one test covers both pointers, because BuildGrid makes the grid and the bar in the
        // same run. A second call does nothing.
        if (!m_grid)
            return;
        m_grid.reset();
        delete m_bar;
        m_bar = nullptr;
    }
    // Called at each resize and once from BuildGrid. The bar lays out its content first, so the
    // grid view has its new size by the time the grid is told of the change. Before the grid
    // exists there is nothing to lay out.
    void Layout() {
        if (!m_grid)
            return;
        // The grid fills what the popup toolbar leaves.
        m_bar->setGeometry(0, 0, m_screen.width(), m_screen.height());
        m_bar->layoutSubviews();
        m_grid->windowDidResize(m_screen.size());
    }

private:
    // Runs once, on the way from the spinner to the grid. The order is fixed by what needs what:
    // the services, the grid's view half, the bar, the grid view inside the bar, and last the
    // entry, commands and find that work on them.
    void BuildGrid() {
        if (m_grid)
            return;
        GridwellDocumentViewServices services;
        const GridwellScreenServices& c = m_screen.m_services.controller;
        services.scheduler = m_screen.m_services.scheduler;
        services.center = c.center;
        services.device = c.device;
        services.defaults = c.defaults;
        // The grid shares the screen's queue but does not own it. The destructor empties the queue
        // before the grid goes.
        services.tileQueue = m_screen.m_tileQueue.get();
        services.viewScale = c.viewScale;
        GridwellDocumentViewController* controller = m_screen.m_controller.get();
        services.handleError = [controller](ResultCode code) { controller->handleError(code); };
        // The value is taken once, as the grid is built, so the workbook must have been opened by
        // then.
        services.hasUnsupportedFormulas = controller->hasUnsupportedFormulas();
        services.showUnsupportedFormulasView = [controller] {
            controller->showUnsupportedFormulasView();
        };
        GridwellScreen* screen = &m_screen;
        services.exitFullscreenMode = [screen] { screen->exitFullscreenMode(); };
        services.switchSheet = [screen] { screen->showSheetPicker(); };
        // The entry is looked up at each change of selection, because MakeEntry runs further down
        // and there is none while the grid is being set up.
        services.selectionChanged = [screen] {
            if (GridwellEntry* entry = screen->entry())
                entry->showActiveCell();
        };
        m_grid = std::make_unique<GridwellDocumentView>(controller->file(), services);
        // A willRotate hook set on the screen replaces prepareForRotation; whoever sets it has to
        // close the popups itself. The hook is looked up at each rotation.
        m_grid->willRotate = [screen] {
            if (screen->willRotate)
                screen->willRotate();
            else
                screen->prepareForRotation();
        };
        // The grid view is the content of the popup toolbar's view, above the toolbar; the
        // toolbar's items come with the toolbar commands.
        static const FixedDeviceProfile phone;
        const IDeviceProfile& device = c.device != nullptr ? *c.device : phone;
        const QRect frame(0, 0, m_screen.width(), m_screen.height());
        // The bar is a child of the screen and the grid view is made as a child of the bar, so
        // deleting the bar in DestroyGrid takes the view along.
        m_bar = new controls::BMPopupToolbarView(frame, *m_screen.m_services.scheduler, device,
                                                 &m_screen);
        GridwellView* view = m_grid->newGridwellView(frame, m_bar);
        // The tablet form puts its own frame (toolbar, sheet tabs) around the grid view.
        QWidget* content = m_screen.wrapGridView ? m_screen.wrapGridView(view, frame) : view;
        m_bar->setView(content);
        m_bar->toolbar()->setItems({}, false);
        m_bar->show();
        content->show();
        view->show();
        Layout();
        // The square makes the fade start slowly: halfway, at t = 0.5, the alpha is 0.25. The
        // closing function sets exactly 1, so the view ends fully opaque.
        view->animations().run(
            "GDW_File_Open_Fade_In", kFadeInMs,
            [view](double t) { controls::SetWidgetAlpha(view, t * t); },
            [view] { controls::SetWidgetAlpha(view, 1); });
        view->fadeScrollbars();
        // The entry comes first because the edit menu and the command keys ask it who has the
        // keyboard. Find comes after the commands, since it takes the toolbar that MakeCommands
        // creates. The gridBuilt hook runs last, when all of them can be used.
        m_screen.MakeEntry();
        m_screen.MakeCommands();
        m_screen.MakeFind();
        if (m_screen.gridBuilt)
            m_screen.gridBuilt();
    }

    GridwellScreen& m_screen;
    std::unique_ptr<GridwellDocumentView> m_grid;
    controls::BMPopupToolbarView* m_bar = nullptr;
};

// Returns null when there is no scheduler or when the controller cannot be made for the path.
// Services the caller left out are filled in before the controller is made. Opening the document
// is left to the first DidAppear.
std::unique_ptr<GridwellScreen> GridwellScreen::Make(const std::string& path, uint32_t flags,
                                                     const GridwellScreenWidgetServices& services) {
    if (services.scheduler == nullptr)
        return nullptr;
    std::unique_ptr<GridwellScreen> screen(new GridwellScreen(services));
    // A reference into the screen's own copy, so the defaults filled in below do not change the
    // caller's services.
    GridwellScreenServices& c = screen->m_services.controller;
    if (c.fieldPrompt == nullptr)
        c.fieldPrompt = screen->m_prompt.get();
    if (!c.postToMain) {
        // The queued connection puts the task in the event loop even when the caller is already on
        // the main thread, so it runs after the present call has finished and not inside it.
        c.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                      Qt::QueuedConnection);
        };
    }
    // The screen owns the clipboard it makes here, while one passed in stays with the caller.
    // Either way the commands see a single pointer.
    if (screen->m_services.clipboard == nullptr) {
        screen->m_ownClipboard = std::make_unique<QtClipboard>();
        screen->m_services.clipboard = screen->m_ownClipboard.get();
    }
    screen->m_controller =
        GridwellDocumentViewController::initWithFilePath(path, flags, c, *screen);
    // Returning here destroys the half-made screen, which is why the destructor tests m_controller
    // before using it.
    if (!screen->m_controller)
        return nullptr;
    screen->m_controller->setDocumentView(screen->m_view.get());
    GridwellSendServices send;
    send.alerts = c.alerts;
    send.files = c.files;
    send.mailer = services.mailer;
    send.handOver = services.handOver;
    GridwellDocumentViewController* controller = screen->m_controller.get();
    // The path and the unsaved state are asked for when something is sent, so a later change of
    // either is seen.
    send.filePath = [controller] { return controller->filePath(); };
    send.hasUnsavedChanges = [controller] { return controller->hasUnsavedChanges(); };
    screen->m_send = std::make_unique<GridwellSend>(std::move(send));
    GridwellScreen* self = screen.get();
    screen->m_controller->insertSheetHandler = [self](int index) { self->insertSheet(index); };
    (void)screen->sheetPickerHost();
    return screen;
}

// The scheduler is dereferenced below, so it must not be null; Make has tested it. The grid is not
// made here but after the workbook has opened.
GridwellScreen::GridwellScreen(const GridwellScreenWidgetServices& services)
    : m_services(services) {
    // The bar's images live with the grid's.
    InitGridwellScreenImages();
    // While the workbook opens: a black view with the white spinner in its middle.
    setAutoFillBackground(true);
    QPalette loading = palette();
    loading.setColor(QPalette::Window, Qt::black);
    setPalette(loading);
    m_prompt = std::make_unique<FieldPrompt>(*this, *services.scheduler);
    m_view = std::make_unique<View>(*this);
    m_spinner = std::make_unique<LoadingSpinner>(controls::ActivityIndicator::Style::White,
                                                 *services.scheduler, this);
    if (m_spinner->indicator() != nullptr)
        SetGridwellTag(m_spinner->indicator(), 101);
    // Made before any grid, because DidAppear uses the queue on a screen that is still loading,
    // and BuildGrid hands it to the grid.
    m_tileQueue = std::make_unique<grid::TileJobQueue>(grid::QtMainThreadPost());
}

// What refers to another part goes before that part. Each step below relies on the ones above it,
// so a new member with a pointer to the grid, the commands or the controller needs its place in
// this order.
GridwellScreen::~GridwellScreen() {
    // The controller stops reaching the view before it goes; its workers are joined and their
    // results dropped with it.
    if (m_controller)
        m_controller->setDocumentView(nullptr);
    // No tile renders for a grid about to go; queued reports are dropped with their tiles.
    m_tileQueue->cancelAllOperations();
    // Cancelling does not stop a job that is already running. The wait lets it finish while the
    // grid and the file still exist.
    m_tileQueue->waitUntilAllOperationsAreFinished();
    // Find goes first among the parts, as it was given the toolbar, the grid, the document view
    // and the controller.
    m_find.reset();
    if (m_controller)
        m_controller->setCommands(nullptr);
    m_toolbar.reset();
    m_editMenu.reset();
    m_menuCommands.reset();
    m_commands.reset();
    m_commandView.reset();
    // The entry was made with a reference to the grid and a pointer to the bar, and both go in
    // DestroyGrid.
    m_entry.reset();
    m_pickerHost.reset();
    m_view->DestroyGrid();
    m_view.reset();
    // The controller outlasts the grid, whose services call it. The prompt goes after it, since
    // Make may have given it to the controller as its field prompt.
    m_controller.reset();
    m_prompt.reset();
}

const RecordingGridwellView& GridwellScreen::documentView() const {
    return *m_view;
}

bool GridwellScreen::loading() const {
    return m_spinner->showing();
}

GridwellDocumentView* GridwellScreen::gridView() const {
    return m_view->grid();
}

controls::BMPopupToolbarView* GridwellScreen::popupToolbarView() const {
    return m_view->bar();
}

// Three states in order of precedence: find mode, an edit in progress, and the plain undo and redo
// pair. LeftBarItems tests the same conditions in the same order, so the two sides of the bar
// agree.
std::vector<BarItem> GridwellScreen::RightBarItems() const {
    if (m_find && m_find->findMode())
        return m_find->RightBarItems();
    if (m_entry && m_entry->editingButtonsShown())
        return {BarItem::Button(Localized("Done"), [this] { m_entry->doneEditing(); })};
    // The undo and redo segments, side by side.
    GridwellScreen* self = const_cast<GridwellScreen*>(this);
    // The tag of each item, 0 for undo and 1 for redo, is the segment number that its action
    // passes to undoRedoPress.
    BarItem undo = BarItem::Button(
        Localized("Undo"), [self] { self->undoRedoPress(0); }, 0);
    undo.image = "undo_unselected.png";
    undo.enabled = m_undoEnabled;
    BarItem redo = BarItem::Button(
        Localized("Redo"), [self] { self->undoRedoPress(1); }, 1);
    redo.image = "redo_unselected.png";
    redo.enabled = m_redoEnabled;
    return {undo, redo};
}

// Compares the undo manager's state with what the bars show and refreshes them only on a
// difference. A first edit turns undo from false to true and redraws the bars; a second edit
// leaves both flags as they are and returns early. That makes it cheap to call after any step.
// Without an undo manager both flags are false.
void GridwellScreen::updateUndoRedoSelector() {
    GridwellUndoManager* manager = m_controller->undoManager();
    const bool undo = manager != nullptr && manager->canUndo();
    const bool redo = manager != nullptr && manager->canRedo();
    if (undo == m_undoEnabled && redo == m_redoEnabled)
        return;
    m_undoEnabled = undo;
    m_redoEnabled = redo;
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
    if (undoRedoChanged)
        undoRedoChanged();
}

// Asks the undo manager itself and not the stored flags, so a press on a segment that is out of
// date does nothing.
void GridwellScreen::undoRedoPress(int segment) {
    GridwellUndoManager* manager = m_controller->undoManager();
    if (manager == nullptr)
        return;
    // The step's notification brings the refresh (updateAfterUndoRedo) and the new segments.
    if (segment == 0 && manager->canUndo())
        manager->undo();
    else if (segment == 1 && manager->canRedo())
        manager->redo();
    updateUndoRedoSelector();
}

// Has no effect before the grid is built. Once there is a bar there is also a grid, as BuildGrid
// makes both, so the grid is used below without a test. The flag is what the entry's
// inFullScreenMode service reads.
void GridwellScreen::enterFullscreenMode() {
    controls::BMPopupToolbarView* bar = m_view->bar();
    if (bar == nullptr)
        return;
    bar->setToolbarHidden(true, false);
    if (INavigator* navigator = Navigator())
        navigator->SetNavigationBarHidden(true, true);
    m_view->grid()->sheetView()->setExitFullScreenButtonHidden(false, true);
    m_inFullScreenMode = true;
}

// Does not ask whether the screen is in full screen mode: a call outside it sets the normal state
// once more.
void GridwellScreen::exitFullscreenMode() {
    controls::BMPopupToolbarView* bar = m_view->bar();
    if (bar == nullptr)
        return;
    bar->setToolbarHidden(false, false);
    if (INavigator* navigator = Navigator())
        navigator->SetNavigationBarHidden(false, true);
    m_view->grid()->sheetView()->setExitFullScreenButtonHidden(true, false);
    m_inFullScreenMode = false;
}

std::vector<BarItem> GridwellScreen::LeftBarItems() const {
    if (m_find && m_find->findMode())
        return m_find->LeftBarItems();
    if (m_entry && m_entry->editingButtonsShown())
        return {BarItem::Button(Localized("Cancel"), [this] { m_entry->cancelEditing(); })};
    BarItem back = BarItem::Button(Localized("Back"), [this] { m_controller->closeDocument(); });
    back.image = "backArrow.png";
    return {back};
}


// Runs once, from BuildGrid, while the bar already exists. The tests at the top make an early or a
// repeated call harmless.
void GridwellScreen::MakeEntry() {
    GridwellDocumentView* grid = m_view->grid();
    if (grid == nullptr || m_entry)
        return;
    GridwellEntryServices services;
    services.scheduler = m_services.scheduler;
    services.device = m_services.controller.device;
    GridwellDocumentViewController* controller = m_controller.get();
    services.handleError = [controller](ResultCode code) { controller->handleError(code); };
    services.locked = [controller] { return controller->editingLocked(); };
    services.showLockedFile = [controller] { controller->showLockedAlert(); };
    services.barsChanged = [this] {
        // Editing ends here too, and a committed cell is a step the undo segment offers.
        updateUndoRedoSelector();
        if (INavigator* navigator = Navigator())
            navigator->RefreshBars(this);
    };
    // The bare pointer is good for the entry's lifetime: the destructor resets the entry while the
    // queue is still there.
    grid::TileJobQueue* queue = m_tileQueue.get();
    services.setTileQueueSuspended = [queue](bool suspended) { queue->setSuspended(suspended); };
    services.localize = [](const std::string& text) { return Localized(text); };
    // The keyboard covers the view above the popup toolbar, which hides its toolbar meanwhile.
    controls::BMPopupToolbarView* bar = m_view->bar();
    services.keyboardRoot = bar;
    services.setToolbarHidden = [bar](bool hidden) {
        if (bar != nullptr)
            bar->setToolbarHidden(hidden, false);
    };
    services.inFullScreenMode = [this] { return m_inFullScreenMode; };
    // The function callout stands over the navigation bar.
    if (auto* stack = dynamic_cast<NavigationStack*>(Navigator())) {
        services.calloutHost = stack;
        // The guard turns null when the navigation stack is destroyed, and the frame is then an
        // empty rectangle. A plain pointer could not show that.
        QPointer<NavigationStack> guard(stack);
        services.navigationBarFrame = [guard] {
            return guard ? QRectF(guard->bar()->geometry()) : QRectF();
        };
    }
    services.showCutCopyPasteMenu = [this] { showCutCopyPasteMenu(); };
    // Read here, as the entry is made, so the screen's setting must be in place before the
    // workbook has opened.
    services.followsKeyboard = gridFollowsKeyboard;
    m_entry = std::make_unique<GridwellEntry>(*grid, controller->file(), services);
    m_entry->becomeFirstResponder();
}

// Find is optional: without a defaults store or alerts it is not made, m_find stays null, and
// showFind and doFindNext do nothing.
void GridwellScreen::MakeFind() {
    GridwellDocumentView* grid = m_view->grid();
    const GridwellScreenServices& c = m_services.controller;
    if (grid == nullptr || m_find || c.defaults == nullptr || c.alerts == nullptr)
        return;
    GridwellFindChromeServices services;
    services.screen = this;
    services.screenOnStack = this;
    services.grid = grid;
    services.documentView = m_view.get();
    services.showSheet = [controller = m_controller.get()](int sheet) {
        controller->showSheet(sheet);
    };
    // Without a toolbar both functions stay unset, and find has no toolbar items to switch or
    // refresh.
    if (GridwellToolbar* toolbar = m_toolbar.get(); toolbar != nullptr) {
        services.showFindToolbarItems = [toolbar](bool find) {
            toolbar->showFindToolbarItems(find);
        };
        services.refreshToolbarState = [toolbar] { toolbar->toolbar().refreshItemsState(); };
    }
    services.store = c.defaults;
    services.alerts = c.alerts;
    services.scheduler = m_services.scheduler;
    services.device = c.device;
    m_find = std::make_unique<GridwellFindChrome>(m_controller->file(), services);
    // Inserting or deleting a sheet ends the engine's search: find starts a new pass.
    GridwellFindChrome* find = m_find.get();
    // Assigning replaces a hook that was set earlier. The commands look the hook up at each call,
    // so they reach find although they were made before it.
    sheetsChanged = [find] { find->find().sheetsChanged(); };
}

QWidget* GridwellScreen::TitleView() const {
    return m_find ? m_find->TitleView() : nullptr;
}

// The part above the test of m_opened runs each time the screen appears, for instance when it is
// uncovered again; the rest runs the first time only.
void GridwellScreen::DidAppear() {
    m_controller->viewWillAppear();
    m_tileQueue->setSuspended(false);
    if (GridwellDocumentView* grid = m_view->grid())
        grid->sheetView()->fadeScrollbars();
    updateUndoRedoSelector();
    // Opening, resuming or asking is decided once, when the screen first shows.
    if (m_opened)
        return;
    // Set before openDocument, so an appearance that happens while the document opens does not
    // open it again.
    m_opened = true;
    // The first paint: the grid has replaced the spinner and drawn its tiles.
    WatchFirstPaint(this, [this] {
        // The grid is looked up at each check, as there is none when the watch begins. An empty
        // queue alone proves nothing, since it is also empty while the workbook loads; hence the
        // tests of the spinner and of the grid view as well.
        GridwellDocumentView* grid = m_view->grid();
        return !loading() && grid != nullptr && grid->sheetView()->isVisible() &&
               m_tileQueue->operationCount() == 0;
    });
    m_controller->openDocument();
}

// Serves both states of the screen: the spinner is centred while loading, and Layout does nothing
// until there is a grid.
void GridwellScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_spinner->center();
    m_view->Layout();
}

// Copies the shell's pointers, not what they point to, so the shell's objects must outlive each
// screen made from the result.
GridwellScreenWidgetServices GridwellScreenServicesFrom(const ShellServices& shell) {
    GridwellScreenWidgetServices services;
    services.scheduler = shell.scheduler;
    GridwellScreenServices& c = services.controller;
    c.files = shell.files;
    c.defaults = shell.defaults;
    c.alerts = shell.alerts;
    c.preferences = shell.preferences;
    c.center = shell.center;
    c.device = shell.device;
    c.server = shell.server;
    c.invalidateTiles = [] { TileCache::invalidateAllShared(); };
    services.mailer = shell.mailer;
    // One object for all screens. Being static, it is still there when a screen uses the pointer
    // later.
    static QtDocumentHandOver handOver;
    services.handOver = &handOver;
    // The scale is either 1 or 2: ratios of 1.25 and 1.5 give 1.0, while 2 and 3 give 2.0. With no
    // primary screen the default of the services is kept.
    if (QGuiApplication::primaryScreen() != nullptr)
        c.viewScale = QGuiApplication::primaryScreen()->devicePixelRatio() > 1.5 ? 2.0 : 1.0;
    // Copied so that the function below owns its services and does not refer to `shell`, which is
    // only borrowed for this call.
    const SaveAsServices saveAs = shell.saveAs;
    c.makeSaveAs = [saveAs](SaveAsFileInfoProvider* provider, SaveAsEventHandler* handler,
                            const std::string& path) -> std::unique_ptr<Screen> {
        return std::make_unique<SaveAsViewController>(path, provider, handler, saveAs);
    };
    return services;
}

void RegisterGridwellScreens(ScreenFactory& factory, const GridwellScreenWidgetServices& services) {
    // The function keeps its own copy of the services and uses it for each screen it makes. An
    // empty path gives no screen.
    auto make = [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
        if (args.path.empty())
            return nullptr;
        return GridwellScreen::Make(args.path, args.flags, services);
    };
    // The same function serves both ways in, so a restored document gets the same screen and
    // services as one opened by the viewer.
    factory.Add(ScreenKinds::kSheetViewer, make);
    factory.Add(ScreenKinds::Restored(int(RestoreType::kSheetDocument)), make);
}

void RegisterGridwellScreens(ScreenFactory& factory, const ShellServices& shell) {
    RegisterGridwellScreens(factory, GridwellScreenServicesFrom(shell));
}
