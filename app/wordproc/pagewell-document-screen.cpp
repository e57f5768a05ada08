#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/text-attributes-view-controller.h"

#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "app/controls/popup-toolbar.h"
#include "app/files/save-as-screen.h"
#include "app/shell/app-delegate.h"
#include "app/ui/desktop-keys.h"
#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/screen-factory.h"
#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-document-commands-view.h"
#include "app/wordproc/pagewell-document-toolbar.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/pagewell-find-chrome.h"
#include "app/wordproc/word-screen-interaction.h"

#include "app/views/tile-job-queue.h"
#include "app/views/tiled-scroll-view.h"
#include "app/wordproc/doc-tile-view.h"
#include "app/wordproc/pagewell-view.h"
#include "app/wordproc/scrollbar-view.h"
#include "app/wordproc/text-entry-view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pagewell_document_screen {

std::function<void()>& FirstPaintHook() {
    static std::function<void()> hook;
    return hook;
}

struct FirstPaintSelection {
    bool set = false;
    uint32_t start = 0, end = 0;
};

FirstPaintSelection& SelectionAtFirstPaint() {
    static FirstPaintSelection selection;
    return selection;
}

/// Calls its action at the first mouse press or touch anywhere in the program, then goes.
class FirstPressWatcher : public QObject {
public:
    FirstPressWatcher(QObject* parent, std::function<void()> action)
        : QObject(parent), m_action(std::move(action)) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (m_action &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
            qApp->removeEventFilter(this);
            std::function<void()> action = std::move(m_action);
            m_action = nullptr;
            deleteLater();
            action();
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace pagewell_document_screen

void SetWordScreenFirstPaintSelection(uint32_t start, uint32_t end) {
    pagewell_document_screen::SelectionAtFirstPaint() = {true, start, end};
}

void SetWordScreenFirstPaintHook(std::function<void()> hook) {
    pagewell_document_screen::FirstPaintHook() = std::move(hook);
}

void SetEngineScreenScaleOnce(double pixelRatio) {
    static std::once_flag once;
    std::call_once(once, [pixelRatio] {
        if (std::getenv("OSTX_SCREEN_SCALE") != nullptr)
            return;
        // The engine's icons come in whole scales from 1 to 8.
        const long scale = std::clamp(std::lround(pixelRatio), 1L, 8L);
        (void)::setenv("OSTX_SCREEN_SCALE", std::to_string(scale).c_str(), 0);
    });
}

/// The document view over the shared views: the tiled scroll view's tiles drawn by the render
/// queue into the document's canvas cache, the scrollbar, and the progress overlay.
class PagewellDocumentScreen::DocumentView : public IPagewellDocumentView,
                                             public grid::TiledScrollViewDataSource,
                                             public grid::TiledScrollViewDelegate,
                                             public ScrollbarViewDelegate {
public:
    DocumentView(PagewellDocumentScreen& screen, IScheduler& scheduler,
                 const IDeviceProfile* device)
        : m_screen(screen), m_cache(std::make_shared<CanvasCache>()),
          m_queue(std::make_unique<grid::TileJobQueue>(grid::QtMainThreadPost())) {
        m_view = new PagewellView(QRect(0, 0, screen.width(), screen.height()), scheduler, device,
                                  &screen);
        m_scroll = m_view->docScrollView();
        m_scroll->setDataSource(this);
        m_scroll->setTiledDelegate(this);
        m_scroll->setIsClamped(true);
        m_scroll->setClampOffset(QPointF(0, 0));
        m_view->verticalScrollbarView()->setDelegate(this);
        m_entry = new TextEntryView();
        m_scroll->setTileContainerView(m_entry);
        m_overlay = new QWidget(&screen);
        m_overlay->setAutoFillBackground(true);
        QPalette black = m_overlay->palette();
        black.setColor(QPalette::Window, Qt::black);
        m_overlay->setPalette(black);
        m_bar = new QProgressBar(m_overlay);
        m_bar->setRange(0, 1000);
        m_bar->setTextVisible(false);
        m_bar->setFixedSize(260, 40);
        // The bar stays centred whatever size the overlay takes.
        auto* centre = new QGridLayout(m_overlay);
        centre->addWidget(m_bar, 0, 0, Qt::AlignCenter);
        m_overlay->hide();
    }
    ~DocumentView() override {
        m_queue->cancelAllOperations();
        m_scroll->setDataSource(nullptr);
        m_scroll->setTiledDelegate(nullptr);
    }

    void Layout() {
        // Inside the toolbar's view the document view is laid out by it, above the toolbar.
        if (auto* bar = dynamic_cast<controls::BMPopupToolbarView*>(m_view->parentWidget())) {
            bar->setGeometry(0, 0, m_screen.width(), m_screen.height());
            bar->layoutSubviews();
        } else {
            m_view->setGeometry(0, 0, m_screen.width(), m_screen.height());
        }
        m_overlay->setGeometry(0, 0, m_screen.width(), m_screen.height());
    }

    // IPagewellDocumentView
    RectF VisibleBounds() const override {
        const QRectF b = m_scroll->bounds();
        return {b.x(), b.y(), b.width(), b.height()};
    }
    SizeF ContentSize() const override {
        const QSizeF c = m_scroll->contentSize();
        return {c.width(), c.height()};
    }
    void SetContentSize(SizeF size) override {
        m_scroll->setContentSize(QSizeF(size.width, size.height));
        m_view->layoutSubviews();
    }
    void SetContentOffset(double x, double y) override {
        m_scroll->setContentOffset(QPointF(x, y));
    }
    void SetTileSize(SizeF size) override {
        m_scroll->setTileSize(QSizeF(size.width, size.height));
    }
    void ReloadTiles() override { m_scroll->reloadData(); }
    void SetZoomLimits(double minimum, double maximum) override {
        m_scroll->setZoomScale(1.0);
        m_scroll->setMinimumZoomScale(minimum);
        m_scroll->setMaximumZoomScale(maximum);
    }
    std::vector<PagewellVisibleTile> VisibleTiles() const override {
        std::vector<PagewellVisibleTile> out;
        for (const grid::TilePtr& tile : m_scroll->visibleTiles()) {
            auto* doc = dynamic_cast<DocTileView*>(tile.get());
            if (doc == nullptr)
                continue;
            const QRectF f = tile->frame();
            out.push_back(
                {doc->pagination().pagination, {f.x(), f.y(), f.width(), f.height()}, doc});
        }
        return out;
    }
    bool RendersWaiting() const override { return m_queue->operationCount() > 0; }
    void RefreshTile(const PagewellVisibleTile& tile, RectF region) override {
        static_cast<DocTileView*>(tile.handle)
            ->refreshRegion({region.x, region.y, region.width, region.height});
    }
    void InvalidateCanvases() override {
        // The tiles let go of the layouts about to be released (their next supply names the
        // active one, or none), then no canvas or queued render of the old ones survives.
        m_scroll->reloadData();
        m_queue->cancelAllOperations();
        m_cache->invalidateCache();
    }
    void DropCanvases(pgw_pagination* pagination, RectF region) override {
        const uint64_t id = m_screen.m_controller->layoutIdOf(pagination);
        if (id != 0)
            (void)m_cache->removeCanvasesIntersecting(
                id, kPgwViewMain, {region.x, region.y, region.width, region.height});
    }
    void ShowProgressOverlay(float progress, bool) override {
        Layout();
        SetProgress(progress);
        m_overlay->show();
        m_overlay->raise();
    }
    void SetProgress(float progress) override {
        m_bar->setValue(int(std::lround(std::clamp(double(progress), 0.0, 1.0) * 1000)));
    }
    void RemoveProgressOverlay() override { m_overlay->hide(); }
    void SetUndoRedoEnabled(bool undo, bool redo) override {
        if (undo == m_screen.m_undoEnabled && redo == m_screen.m_redoEnabled)
            return;
        m_screen.m_undoEnabled = undo;
        m_screen.m_redoEnabled = redo;
        if (INavigator* navigator = m_screen.Navigator(); navigator != nullptr)
            navigator->RefreshBars(&m_screen);
    }
    void SetScrollbarPosition(double position) override {
        m_view->verticalScrollbarView()->setCurrentScrollPosition(float(position));
    }

    // The tile supply.
    grid::TilePtr tileForRow(grid::TiledScrollView& view, int row, int column,
                             float scale) override {
        PagewellDocumentViewController& c = *m_screen.m_controller;
        DocTileSupply supply;
        supply.file = c.file();
        supply.canvasCache = m_cache;
        supply.renderOperationQueue = m_queue.get();
        // No layout while laying out again: the tile stays white.
        supply.layout = {c.activePagination(), c.activeLayoutId()};
        supply.contentsScale = c.screenScale();
        return DocTileForRowColumn(view, row, column, scale, supply);
    }

    // The scroll delegate.
    void tiledScrollViewDidScroll(grid::TiledScrollView&) override {
        m_screen.m_controller->tiledScrollViewDidScroll();
    }
    void tiledScrollViewDidScrollToTop(grid::TiledScrollView&) override {
        m_screen.m_controller->tiledScrollViewDidScrollToTop();
    }
    void tiledScrollViewDidEndZooming(grid::TiledScrollView&, float scale) override {
        m_screen.m_controller->tiledScrollViewDidEndZooming(scale);
    }
    void tiledScrollViewDidEndScrollingAnimation(grid::TiledScrollView&) override {
        m_screen.m_controller->tiledScrollViewDidEndScrolling();
    }
    void tiledScrollViewDidEndDecelerating(grid::TiledScrollView&) override {
        m_screen.m_controller->tiledScrollViewDidEndScrolling();
    }
    void tiledScrollViewDidEndDragging(grid::TiledScrollView&, bool decelerate) override {
        m_screen.m_controller->tiledScrollViewDidEndDragging(decelerate);
    }

    // The scrollbar delegate.
    void scrollbarViewDidBeginDraggingThumb(ScrollbarView& bar) override {
        m_screen.m_controller->scrollbarViewDidBeginDraggingThumb(bar.currentScrollPosition());
    }
    void scrollbarViewDraggedThumbToPosition(ScrollbarView&, float position) override {
        m_screen.m_controller->scrollbarViewDraggedThumbToPosition(position);
    }
    void scrollbarViewDidEndDraggingThumb(ScrollbarView&) override {
        m_screen.m_controller->scrollbarViewDidEndDraggingThumb();
    }

    /// Every visible tile shows a finished canvas.
    bool Settled() const {
        const std::vector<grid::TilePtr> tiles = m_scroll->visibleTiles();
        if (tiles.empty())
            return false;
        for (const grid::TilePtr& tile : tiles) {
            auto* doc = dynamic_cast<DocTileView*>(tile.get());
            if (doc == nullptr || !doc->hasCanvas() || doc->renderPending() || doc->invalidated() ||
                doc->alpha() < 1.0)
                return false;
        }
        return true;
    }

    PagewellDocumentScreen& m_screen;
    std::shared_ptr<CanvasCache> m_cache;
    std::unique_ptr<grid::TileJobQueue> m_queue;
    PagewellView* m_view = nullptr;
    grid::TiledScrollView* m_scroll = nullptr;
    QWidget* m_overlay = nullptr;
    QProgressBar* m_bar = nullptr;
    TextEntryView* m_entry = nullptr;
};

PagewellDocumentScreen::PagewellDocumentScreen() = default;

IPagewellDocumentView& PagewellDocumentScreen::documentView() const {
    return *m_view;
}

PagewellView& PagewellDocumentScreen::pagewellView() const {
    return *m_view->m_view;
}

TextEntryView& PagewellDocumentScreen::textEntryView() const {
    return *m_view->m_entry;
}

void PagewellDocumentScreen::ConnectTextEntryView(PagewellDocumentScreen& screen,
                                                  TextEntryView& entry,
                                                  const WordScreenServices& services) {
    PagewellDocumentViewController& c = *screen.m_controller;
    std::shared_ptr<CanvasCache> cache = screen.m_view->m_cache;
    entry.bridge().setNotifications(services.scheduler, &c.Center());
    entry.bridge().setEditCounter(&c.editCount());
    entry.bridge().handleError = [&c](ResultCode rc) { c.handleError(rc); };
    // The file object, the layout shown and the scale change with opening, rotation and zoom.
    entry.prepare = [&c, cache](TextInputBridge& bridge) {
        if (bridge.file() != c.file())
            bridge.setFile(c.file());
        bridge.setActivePagination(c.activePagination());
        bridge.setScreenScale(c.screenScale());
        bridge.setFontManager(cache->pFontManager());
    };
    c.textChangedOutsideInput = [&entry] { entry.textChangedOutside(); };
    entry.handBack = [&screen] { screen.setFocus(Qt::OtherFocusReason); };
}

std::unique_ptr<PagewellDocumentScreen>
PagewellDocumentScreen::Make(const std::string& filePath, uint32_t flags,
                             const WordScreenServices& services) {
    // Before the screen's engine starts: its icons are drawn for the display's scale.
    SetEngineScreenScaleOnce(qApp != nullptr ? qApp->devicePixelRatio() : 1.0);
    std::unique_ptr<PagewellDocumentScreen> screen(new PagewellDocumentScreen());
    screen->m_controller =
        PagewellDocumentViewController::initWithFilePath(filePath, flags, services, *screen);
    if (screen->m_controller == nullptr)
        return nullptr;
    PagewellDocumentScreen* self = screen.get();
    screen->m_view = std::make_unique<DocumentView>(*screen, *services.scheduler, services.device);
    screen->m_controller->setDocumentView(screen->m_view.get());
    // The popup toolbar at the foot, the document view above it; the progress overlay stays
    // over both.
    {
        static const FixedDeviceProfile phone;
        const IDeviceProfile& device = services.device != nullptr ? *services.device : phone;
        auto* bar = new controls::BMPopupToolbarView(screen->rect(), *services.scheduler, device,
                                                     screen.get());
        bar->setView(screen->m_view->m_view);
        bar->stackUnder(screen->m_view->m_overlay);
        screen->m_toolbar = std::make_unique<PagewellDocumentToolbar>(
            *screen->m_controller, *bar, *services.scheduler, device, screen.get());
        std::shared_ptr<CanvasCache> cache = screen->m_view->m_cache;
        screen->m_toolbar->fontManager = [cache] { return cache->pFontManager(); };
    }
    // The caret, the selection with its pins and the loupes over the tile container.
    CaretTrackingViews caretViews;
    caretViews.tileContainer = screen->m_view->m_scroll->tileContainerView();
    caretViews.navigationView = screen.get();
    caretViews.documentView = screen->m_view->m_view;
    caretViews.scrollView = screen->m_view->m_scroll;
    screen->m_caret = std::make_unique<CaretTracking>(*screen->m_controller, *services.scheduler,
                                                      caretViews, services.device);
    screen->m_controller->cursorChange = [self](bool flag) {
        // The engine reports from the thread of the call that moved the selection (a worker's
        // find); the views are the main thread's, so the report goes there, and is dropped
        // with the screen.
        if (QThread::currentThread() != self->thread()) {
            QMetaObject::invokeMethod(
                self, [self, flag] { self->m_caret->cursorChange(flag); }, Qt::QueuedConnection);
            return;
        }
        self->m_caret->cursorChange(flag);
    };
    // The tile container takes the typing: while it has the focus the keyboard counts as shown.
    screen->m_caret->watchKeyboardFocus(caretViews.tileContainer);
    // Typing asks for the selection to be shown a moment after the edit.
    screen->m_showSelectionObserver = screen->m_controller->Center().AddObserver(
        kPagewellShowSelectionRequestNotification, nullptr, [self](const Notification& n) {
            auto read = [&n](std::string_view key) -> std::optional<bool> {
                const auto it = n.userInfo.find(key);
                if (it == n.userInfo.end())
                    return std::nullopt;
                return it->second.AsBool();
            };
            self->m_caret->showSelectionRequest(read(kPagewellShowSelectionBottomBiasKey),
                                                read(kPagewellShowSelectionAnimatedKey));
        });
    // Taps, holds and pin drags on the tile container; the clipboard and the edit menu.
    WordScreenInteraction::Parts touch;
    touch.controller = screen->m_controller.get();
    touch.caret = screen->m_caret.get();
    touch.entry = screen->m_view->m_scroll->tileContainerView();
    touch.scroll = screen->m_view->m_scroll;
    touch.root = screen.get();
    touch.scheduler = services.scheduler;
    touch.clipboard = services.clipboard;
    touch.userDocuments = services.files->UserDocumentsPath();
    screen->m_interaction = std::make_unique<WordScreenInteraction>(touch);
    // Copy, Cut, Paste and Select All keys; the input method hears of selections made by touch.
    TextEntryView* entry = screen->m_view->m_entry;
    entry->setEditCommands(screen->m_interaction->commands());
    screen->m_interaction->selectionChanged = [entry] { entry->selectionDidChange(); };
    screen->m_controller->titleChanged = [self](const std::string&) {
        if (INavigator* navigator = self->Navigator(); navigator != nullptr)
            navigator->RefreshBars(self);
    };
    // The file commands' and document items' widgets.
    PagewellCommandsWidgets::Parts commands;
    commands.controller = screen->m_controller.get();
    commands.caret = screen->m_caret.get();
    commands.view = screen->m_view->m_view;
    commands.container = screen->m_view->m_scroll->tileContainerView();
    commands.entry = entry;
    commands.root = screen.get();
    commands.scheduler = services.scheduler;
    controls::BMPopupToolbarView* bar = &screen->m_toolbar->toolbarView();
    commands.setToolbarHidden = [bar](bool hidden, bool animated) {
        bar->setToolbarHidden(hidden, animated);
    };
    screen->m_commands = std::make_unique<PagewellCommandsWidgets>(commands);
    screen->setFocusPolicy(Qt::StrongFocus);
    ConnectTextEntryView(*self, *screen->m_view->m_entry, services);
    // Find mode: the field in the bar, the options panel wired to the controller.
    screen->m_findChrome = std::make_unique<PagewellFindChrome>(
        *self, *self, *screen->m_controller, *screen->m_view->m_view, *screen->m_caret);
    screen->m_findChrome->swapToolbarItems = [self](bool find) {
        self->m_toolbar->showFindToolbarItems(find);
    };
    // The tablet's word count points at the tools group, in the navigator's coordinates.
    screen->m_controller->wordCountAnchor = [self]() -> RectF {
        const auto& items = self->m_toolbar->standardToolbarItems();
        if (items.empty() || items.back() == nullptr)
            return {};
        QRectF r = self->m_toolbar->toolbar().popupToolbarItemRectInView(*items.back(), self);
        if (auto* stack = dynamic_cast<QWidget*>(self->Navigator()); stack != nullptr)
            r.moveTopLeft(self->mapTo(stack, r.topLeft().toPoint()));
        return {r.x(), r.y(), r.width(), r.height()};
    };
    // "More...": the text attributes screen, in a popover at the item's group on a tablet.
    screen->m_controller->showTextAttributes = [self, cache = screen->m_view->m_cache,
                                                device = services.device](int type, int group) {
        INavigator* navigator = self->Navigator();
        if (navigator == nullptr || self->m_controller->file() == nullptr)
            return;
        static const FixedDeviceProfile phone;
        const IDeviceProfile& profile = device != nullptr ? *device : phone;
        RectF anchor;
        const auto& items = self->m_toolbar->standardToolbarItems();
        if (group >= 0 && size_t(group) < items.size() && items[size_t(group)] != nullptr) {
            QRectF r =
                self->m_toolbar->toolbar().popupToolbarItemRectInView(*items[size_t(group)], self);
            if (auto* stack = dynamic_cast<QWidget*>(navigator); stack != nullptr)
                r.moveTopLeft(self->mapTo(stack, r.topLeft().toPoint()));
            anchor = {r.x(), r.y(), r.width(), r.height()};
        }
        PresentTextAttributes(*navigator, profile, self->m_controller->file(),
                              cache->pFontManager(), type, anchor, [self] {
                                  if (self->m_controller->formattingDidFinish)
                                      self->m_controller->formattingDidFinish();
                              });
    };
    MakeCommandKeys(*screen);
    return screen;
}

void PagewellDocumentScreen::MakeCommandKeys(PagewellDocumentScreen& screen) {
    // The keyboard reaches the commands the toolbar and the bar call, each as they call it (the
    // undo/redo control checks that a step is there: a key may come before the document is
    // open). The text-entry view takes the clipboard keys, Delete and the arrows itself.
    using desktop_keys::AddScreenKey;
    PagewellDocumentViewController* c = screen.m_controller.get();
    AddScreenKey(&screen, QKeySequence::Save, [c] {
        if (c->fileManagementChoiceSelected)
            c->fileManagementChoiceSelected(wordscreen::kSaveItem);
    });
    AddScreenKey(&screen, QKeySequence::Undo, [c] { c->undoRedoPress(0); });
    for (int form : {0, 1})
        AddScreenKey(&screen, desktop_keys::RedoKeys(form), [c] { c->undoRedoPress(1); });
    const int styles[] = {Qt::Key_B, Qt::Key_I, Qt::Key_U};
    for (int segment = 0; segment < 3; ++segment)
        AddScreenKey(&screen, QKeySequence(Qt::CTRL | styles[segment]), [c, segment] {
            // The character group is off for plain text and out of sight in find mode.
            if (c->file() != nullptr && !c->formattingGroupsDisabled() && !c->inFindMode())
                c->boldItalicUnderlineSelected(segment);
        });
    AddScreenKey(&screen, QKeySequence::Find, [c] {
        if (!c->inFindMode() && c->toolChoiceSelected)
            c->toolChoiceSelected(wordscreen::kFindReplaceItem);
    });
}

PagewellDocumentScreen::~PagewellDocumentScreen() {
    // The text-entry view outlives the controller (it goes with the widgets): it lets go of
    // everything of the controller's first.
    if (m_view != nullptr && m_view->m_entry != nullptr) {
        TextEntryView& entry = *m_view->m_entry;
        entry.prepare = nullptr;
        entry.handBack = nullptr;
        entry.bridge().handleError = nullptr;
        entry.bridge().setEditCounter(nullptr);
        entry.bridge().setNotifications(nullptr, nullptr);
    }
    // The controller goes first; it must not reach the view on its way.
    if (m_controller != nullptr) {
        if (m_showSelectionObserver != 0)
            m_controller->Center().RemoveObserver(m_showSelectionObserver);
        m_controller->cursorChange = nullptr;
        m_controller->setDocumentView(nullptr);
        m_controller->textChangedOutsideInput = nullptr;
    }
    if (m_view != nullptr && m_view->m_entry != nullptr)
        m_view->m_entry->setEditCommands(nullptr);
    m_findChrome.reset();
    m_commands.reset();
    m_interaction.reset();
    m_caret.reset();
    m_toolbar.reset();
}

std::string PagewellDocumentScreen::ScreenTitle() const {
    return m_controller->title();
}

std::vector<BarItem> PagewellDocumentScreen::LeftBarItems() const {
    PagewellDocumentViewController* controller = m_controller.get();
    if (controller->inFindMode())
        return {};
    BarItem back =
        BarItem::Button(Localized("Back"), [controller] { controller->closeDocument(); });
    return {back};
}

std::vector<BarItem> PagewellDocumentScreen::RightBarItems() const {
    PagewellDocumentViewController* controller = m_controller.get();
    // Find mode's Done takes the undo/redo control's place.
    if (controller->inFindMode())
        return {
            BarItem::Button(Localized("Done"), [controller] { controller->didPressDoneButton(); })};
    BarItem undo =
        BarItem::Button(Localized("Undo"), [controller] { controller->undoRedoPress(0); });
    undo.enabled = m_undoEnabled;
    BarItem redo =
        BarItem::Button(Localized("Redo"), [controller] { controller->undoRedoPress(1); });
    redo.enabled = m_redoEnabled;
    return {undo, redo};
}

void PagewellDocumentScreen::DidAppear() {
    m_view->Layout();
    m_controller->viewWillAppear();
    // Only a run that waits for the first screen (its hook, or a selection to make then)
    // watches for it: an ordinary screen keeps no timer for it, above all while it waits for
    // an answer or cannot show its document at all.
    const bool watched = pagewell_document_screen::FirstPaintHook() ||
                         pagewell_document_screen::SelectionAtFirstPaint().set;
    if (!m_firstPaintSignalled && m_firstPaintTimer == nullptr && watched) {
        // Tiles arrive from the render queue; the first screen counts once all are drawn.
        m_firstPaintTimer = new QTimer(this);
        m_firstPaintTimer->setInterval(5);
        QObject::connect(m_firstPaintTimer, &QTimer::timeout, this, [this] {
            CheckFirstPaint();
            if (m_firstPaintSignalled)
                m_firstPaintTimer->stop();
        });
        m_firstPaintTimer->start();
    }
    m_view->m_entry->becomeFirstResponder();
    m_controller->viewDidAppear();
}

std::string PagewellDocumentScreen::FilePath() const {
    return m_controller->filePath();
}

ResultCode PagewellDocumentScreen::SuspendDocument() {
    // The program suspends its screens only when it ends.
    if (m_controller->hasPassword())
        return m_controller->closeDecryptedDocument();
    return m_controller->suspendDocument();
}

void PagewellDocumentScreen::paintEvent(QPaintEvent*) {
    // The document view covers the screen; nothing of the screen's own shows.
}

bool PagewellDocumentScreen::settled() const {
    // The first screen may show while the rest of the document is still being laid out.
    return (m_controller->state() == PagewellDocumentViewController::State::kOpen ||
            m_controller->showingWhileLayingOut()) &&
           m_controller->activePagination() != nullptr && m_view->Settled();
}

QImage PagewellDocumentScreen::grabDocument() const {
    // The tiles alone: the caret, the selection and the loupes are children drawn over them.
    QWidget* container = m_view->m_scroll->tileContainerView();
    const qreal ratio = container->devicePixelRatioF();
    QPixmap pixmap(container->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::white);
    container->render(&pixmap, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return pixmap.toImage();
}

void PagewellDocumentScreen::CheckFirstPaint() {
    if (m_firstPaintSignalled || !settled())
        return;
    m_firstPaintSignalled = true;
    if (auto& pick = pagewell_document_screen::SelectionAtFirstPaint(); pick.set) {
        // The first document's first paint only: a later screen opens as it would without it.
        pick.set = false;
        PagewellFile& file = *m_controller->file();
        std::lock_guard<PagewellFile> hold(file);
        if (pgw_file_set_selection(file.file(), kPgwViewMain, pick.start, pick.end) == kResultOk) {
            m_caret->cursorChange(true);
            m_caret->setSelectionLoupeAtStart(false);
            m_caret->addSelectionLoupeView();
            // The line loupe stands as if the end pin were held: the next press lets it go,
            // as the pin's release would.
            CaretTracking* caret = m_caret.get();
            new pagewell_document_screen::FirstPressWatcher(
                this, [caret] { caret->removeSelectionLoupeView(); });
        }
    }
    if (pagewell_document_screen::FirstPaintHook())
        pagewell_document_screen::FirstPaintHook()();
}

void PagewellDocumentScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_view->Layout();
    if (m_findChrome != nullptr)
        m_findChrome->layoutFindField();
    m_controller->windowDidResize();
}

WordScreenServices WordScreenServicesFrom(const ShellServices& shell) {
    WordScreenServices services;
    services.files = shell.files;
    services.defaults = shell.defaults;
    services.alerts = shell.alerts;
    services.scheduler = shell.scheduler;
    services.preferences = shell.preferences;
    services.center = shell.center;
    services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    };
    services.urlOpener = shell.urlOpener;
    services.device = shell.device;
    services.server = shell.server;
    services.mailer = shell.mailer;
    static QtDocumentHandOver handOver;
    services.handOver = &handOver;
    const SaveAsServices saveAs = shell.saveAs;
    services.makeSaveAs = [saveAs](SaveAsFileInfoProvider* provider, SaveAsEventHandler* handler,
                                   const std::string& path) -> std::unique_ptr<Screen> {
        return std::make_unique<SaveAsViewController>(path, provider, handler, saveAs);
    };
    return services;
}

void RegisterWordScreens(ScreenFactory& factory, const WordScreenServices& services) {
    auto make = [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
        if (args.path.empty())
            return nullptr;
        return PagewellDocumentScreen::Make(args.path, args.flags, services);
    };
    factory.Add(ScreenKinds::kWordViewer, make);
    factory.Add(ScreenKinds::Restored(int(RestoreType::kWordDocument)), make);
}

void RegisterWordScreens(ScreenFactory& factory, const ShellServices& shell) {
    RegisterWordScreens(factory, WordScreenServicesFrom(shell));
}

// ---- Find mode's bars ----

QWidget* PagewellDocumentScreen::TitleView() const {
    if (m_findChrome == nullptr || !m_controller->inFindMode())
        return nullptr;
    return m_findChrome->findField();
}

bool PagewellDocumentScreen::HidesBackButton() const {
    return m_controller->inFindMode();
}
