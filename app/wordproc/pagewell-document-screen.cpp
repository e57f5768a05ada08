#include "app/wordproc/pagewell-document-screen.h"

#include "app/files/save-as-screen.h"
#include "app/shell/app-delegate.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"
#include "app/wordproc/canvas-cache.h"
#include "app/wordproc/pagewell-file.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace pagewell_document_screen {

std::function<void()>& FirstPaintHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace pagewell_document_screen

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

/// The document view over the screen's own area: the visible part of the active layout drawn
/// into one canvas of the document's cache at each paint, and the progress overlay.
class PagewellDocumentScreen::DocumentView : public IPagewellDocumentView {
public:
    explicit DocumentView(PagewellDocumentScreen& screen) : m_screen(screen) {}

    RectF VisibleBounds() const override {
        return {m_x, m_y, double(m_screen.width()), double(m_screen.height())};
    }
    SizeF ContentSize() const override { return m_content; }
    void SetContentSize(SizeF size) override {
        m_content = size;
        m_screen.update();
    }
    void SetContentOffset(double x, double y) override {
        m_x = std::max(0.0, x);
        m_y = std::max(0.0, y);
        m_screen.update();
    }
    void SetTileSize(SizeF size) override { m_tile = size; }
    void ReloadTiles() override { m_screen.update(); }
    void SetZoomLimits(double minimum, double maximum) override {
        m_minZoom = minimum;
        m_maxZoom = maximum;
    }
    std::vector<PagewellVisibleTile> VisibleTiles() const override { return {}; }
    void RefreshTile(const PagewellVisibleTile&, RectF) override { m_screen.update(); }
    void InvalidateCanvases() override {
        if (m_cache != nullptr)
            m_cache->invalidateCache();
        m_screen.update();
    }
    void DropCanvases(pgw_pagination*, RectF) override { m_screen.update(); }
    void ShowProgressOverlay(float progress, bool) override {
        m_overlay = true;
        m_progress = progress;
        m_screen.update();
    }
    void SetProgress(float progress) override {
        m_progress = progress;
        m_screen.update();
    }
    void RemoveProgressOverlay() override {
        m_overlay = false;
        m_screen.update();
    }

    /// Draws the visible part of `pagination`; false when nothing could be drawn.
    bool Paint(QPainter& painter, PagewellFile& file, pgw_pagination* pagination, double scale) {
        if (m_cache == nullptr)
            m_cache = std::make_shared<CanvasCache>();
        const int32_t w = int32_t(m_screen.width() * scale);
        const int32_t h = int32_t(m_screen.height() * scale);
        std::unique_ptr<CanvasContainer> canvas = m_cache->canvasForRenderingAtSize(w, h);
        if (canvas == nullptr || canvas->pCanvas() == nullptr)
            return false;
        TileCanvas* c = canvas->pCanvas();
        bool drew = false;
        {
            std::lock_guard<PagewellFile> hold(file);
            drew = ClearTileCanvas(c) == kResultOk &&
                   pgw_pagination_render(pagination, kPgwViewMain, int32_t(m_x * scale),
                                         int32_t(m_y * scale), c, w, h, nullptr) == kResultOk;
        }
        int rowBytes = 0;
        const void* pixels = c->GetPixels32(&rowBytes);
        if (drew && pixels != nullptr) {
            QImage image(static_cast<const uchar*>(pixels), w, h, rowBytes, QImage::Format_RGB32);
            image.setDevicePixelRatio(scale);
            painter.drawImage(QPointF(0, 0), image);
        }
        m_cache->surrenderCanvasForReuse(std::move(canvas));
        return drew;
    }

    PagewellDocumentScreen& m_screen;
    std::shared_ptr<CanvasCache> m_cache;
    double m_x = 0, m_y = 0;
    SizeF m_content;
    SizeF m_tile;
    double m_minZoom = 1, m_maxZoom = 1;
    double m_pendingZoom = 1;
    QTimer* m_zoomEnd = nullptr;
    bool m_overlay = false;
    float m_progress = 0;
};

PagewellDocumentScreen::PagewellDocumentScreen() = default;

IPagewellDocumentView& PagewellDocumentScreen::documentView() const {
    return *m_view;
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
    screen->m_view = std::make_unique<DocumentView>(*screen);
    screen->m_controller->setDocumentView(screen->m_view.get());
    screen->m_controller->titleChanged = [self](const std::string&) {
        if (INavigator* navigator = self->Navigator(); navigator != nullptr)
            navigator->RefreshBars(self);
    };
    screen->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), screen.get()),
                     &QShortcut::activated, screen.get(), [self] { self->controller().undo(); });
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), screen.get()),
                     &QShortcut::activated, screen.get(), [self] { self->controller().redo(); });
    return screen;
}

PagewellDocumentScreen::~PagewellDocumentScreen() {
    // The controller goes first; it must not reach the view on its way.
    if (m_controller != nullptr)
        m_controller->setDocumentView(nullptr);
}

std::string PagewellDocumentScreen::ScreenTitle() const {
    return m_controller->title();
}

std::vector<BarItem> PagewellDocumentScreen::LeftBarItems() const {
    PagewellDocumentViewController* controller = m_controller.get();
    BarItem back =
        BarItem::Button(Localized("Back"), [controller] { controller->closeDocument(); });
    return {back};
}

void PagewellDocumentScreen::DidAppear() {
    setFocus();
    m_controller->viewDidAppear();
}

std::string PagewellDocumentScreen::FilePath() const {
    return m_controller->filePath();
}

ResultCode PagewellDocumentScreen::SuspendDocument() {
    return m_controller->suspendDocument();
}

void PagewellDocumentScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    pgw_pagination* active = m_controller->activePagination();
    if (m_view->m_overlay || active == nullptr) {
        // Black behind the progress bar while laying out.
        painter.fillRect(rect(), Qt::black);
        if (m_view->m_overlay) {
            const QRect bar(width() / 2 - 130, height() / 2 - 20, 260, 40);
            painter.fillRect(bar.adjusted(0, 16, 0, -16), QColor(0x40, 0x40, 0x40));
            QRect done = bar.adjusted(0, 16, 0, -16);
            done.setWidth(int(done.width() * std::clamp(double(m_view->m_progress), 0.0, 1.0)));
            painter.fillRect(done, QColor(0x3d, 0x8b, 0xe0));
        }
        return;
    }
    painter.fillRect(rect(), Qt::white);
    const bool drew =
        m_view->Paint(painter, *m_controller->file(), active, m_controller->screenScale());
    if (drew && !m_firstPaintSignalled &&
        m_controller->state() == PagewellDocumentViewController::State::kOpen) {
        m_firstPaintSignalled = true;
        // After this paint, outside it.
        QTimer::singleShot(0, this, [] {
            if (pagewell_document_screen::FirstPaintHook())
                pagewell_document_screen::FirstPaintHook()();
        });
    }
}

void PagewellDocumentScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_controller->windowDidResize();
}

void PagewellDocumentScreen::ScrollBy(double dy) {
    const RectF b = m_view->VisibleBounds();
    const double limit = std::max(0.0, m_view->ContentSize().height - b.height);
    m_view->SetContentOffset(b.x, std::clamp(b.y + dy, 0.0, limit));
    m_controller->tiledScrollViewDidScroll();
    m_controller->tiledScrollViewDidEndScrolling();
}

void PagewellDocumentScreen::wheelEvent(QWheelEvent* event) {
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        // Ctrl+wheel zooms; the zoom ends after a quiet interval, and the layout follows at
        // the new resolution (within the zoom limits).
        DocumentView& v = *m_view;
        v.m_pendingZoom = std::clamp(v.m_pendingZoom * std::pow(2.0, event->angleDelta().y() /
                                                                          (120.0 * 4.0)),
                                     v.m_minZoom, v.m_maxZoom);
        if (v.m_zoomEnd == nullptr) {
            v.m_zoomEnd = new QTimer(this);
            v.m_zoomEnd->setSingleShot(true);
            v.m_zoomEnd->setInterval(int(wordscreen::kResizeQuietMs));
            QObject::connect(v.m_zoomEnd, &QTimer::timeout, this, [this] {
                DocumentView& view = *m_view;
                const double z = view.m_pendingZoom;
                view.m_pendingZoom = 1;
                // The controller reads the offset of the zoomed content.
                view.m_x *= z;
                view.m_y *= z;
                m_controller->tiledScrollViewDidEndZooming(z);
            });
        }
        v.m_zoomEnd->start();
        event->accept();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const double dy = !pixels.isNull() ? -pixels.y() : -event->angleDelta().y() / 120.0 * 60.0;
    ScrollBy(dy);
    event->accept();
}

void PagewellDocumentScreen::keyPressEvent(QKeyEvent* event) {
    const double page = std::max(1.0, height() - 40.0);
    switch (event->key()) {
    case Qt::Key_PageDown:
        ScrollBy(page);
        break;
    case Qt::Key_PageUp:
        ScrollBy(-page);
        break;
    case Qt::Key_Down:
        ScrollBy(40);
        break;
    case Qt::Key_Up:
        ScrollBy(-40);
        break;
    case Qt::Key_Home:
        ScrollBy(-m_view->ContentSize().height);
        break;
    case Qt::Key_End:
        ScrollBy(m_view->ContentSize().height);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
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
