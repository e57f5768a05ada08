#include "app/sheet/gridwell-screen.h"

#include "app/base/scheduler.h"
#include "app/files/document-screen-host.h"
#include "app/files/save-as-screen.h"
#include "app/sheet/tile-cache.h"
#include "app/shell/app-delegate.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

class GridwellScreen::FieldPrompt
    : public OneFieldPromptFor<IGridwellFieldPrompt, GridwellFieldRequest> {
public:
    using OneFieldPromptFor::OneFieldPromptFor;
};

// The document view until the grid comes: it records what it is asked, takes the spinner away
// when the grid would replace it, and passes a new title on to the bars.
class GridwellScreen::View : public RecordingGridwellView {
public:
    explicit View(GridwellScreen& screen) : m_screen(screen) {}
    void replaceSpinnerWithGridwellView() override {
        RecordingGridwellView::replaceSpinnerWithGridwellView();
        if (m_screen.m_spinner)
            m_screen.m_spinner->remove();
        m_screen.setPalette(QPalette());
        if (INavigator* navigator = m_screen.Navigator())
            navigator->RefreshBars(&m_screen);
    }
    void setTitle(const std::string& text) override {
        RecordingGridwellView::setTitle(text);
        if (INavigator* navigator = m_screen.Navigator())
            navigator->RefreshBars(&m_screen);
    }

private:
    GridwellScreen& m_screen;
};

std::unique_ptr<GridwellScreen> GridwellScreen::Make(const std::string& path, uint32_t flags,
                                                     const GridwellScreenWidgetServices& services) {
    if (services.scheduler == nullptr)
        return nullptr;
    std::unique_ptr<GridwellScreen> screen(new GridwellScreen(services));
    GridwellScreenServices& c = screen->m_services.controller;
    if (c.fieldPrompt == nullptr)
        c.fieldPrompt = screen->m_prompt.get();
    if (!c.postToMain) {
        c.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                      Qt::QueuedConnection);
        };
    }
    screen->m_controller =
        GridwellDocumentViewController::initWithFilePath(path, flags, c, *screen);
    if (!screen->m_controller)
        return nullptr;
    screen->m_controller->setDocumentView(screen->m_view.get());
    return screen;
}

GridwellScreen::GridwellScreen(const GridwellScreenWidgetServices& services)
    : m_services(services) {
    // While the workbook opens: a black view with the white spinner in its middle.
    setAutoFillBackground(true);
    QPalette loading = palette();
    loading.setColor(QPalette::Window, Qt::black);
    setPalette(loading);
    m_prompt = std::make_unique<FieldPrompt>(*this, *services.scheduler);
    m_view = std::make_unique<View>(*this);
    m_spinner = std::make_unique<LoadingSpinner>(controls::ActivityIndicator::Style::White,
                                                 *services.scheduler, this);
}

GridwellScreen::~GridwellScreen() {
    // The controller stops reaching the view before it goes; its workers are joined and their
    // results dropped with it.
    if (m_controller)
        m_controller->setDocumentView(nullptr);
    m_controller.reset();
    m_prompt.reset();
    m_view.reset();
}

const RecordingGridwellView& GridwellScreen::documentView() const {
    return *m_view;
}

bool GridwellScreen::loading() const {
    return m_spinner->showing();
}

std::vector<BarItem> GridwellScreen::LeftBarItems() const {
    BarItem back = BarItem::Button(Localized("Back"), [this] { m_controller->closeDocument(); });
    back.image = "backArrow.png";
    return {back};
}

void GridwellScreen::DidAppear() {
    // Opening, resuming or asking is decided once, when the screen first shows.
    if (m_opened)
        return;
    m_opened = true;
    m_controller->openDocument();
}

void GridwellScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_spinner->center();
}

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
    c.invalidateTiles = [] { TileCache::invalidateAllShared(); };
    if (QGuiApplication::primaryScreen() != nullptr)
        c.viewScale = QGuiApplication::primaryScreen()->devicePixelRatio() > 1.5 ? 2.0 : 1.0;
    const SaveAsServices saveAs = shell.saveAs;
    c.makeSaveAs = [saveAs](SaveAsFileInfoProvider* provider, SaveAsEventHandler* handler,
                            const std::string& path) -> std::unique_ptr<Screen> {
        return std::make_unique<SaveAsViewController>(path, provider, handler, saveAs);
    };
    return services;
}

void RegisterGridwellScreens(ScreenFactory& factory, const GridwellScreenWidgetServices& services) {
    auto make = [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
        if (args.path.empty())
            return nullptr;
        return GridwellScreen::Make(args.path, args.flags, services);
    };
    factory.Add(ScreenKinds::kSheetViewer, make);
    factory.Add(ScreenKinds::Restored(int(RestoreType::kSheetDocument)), make);
}

void RegisterGridwellScreens(ScreenFactory& factory, const ShellServices& shell) {
    RegisterGridwellScreens(factory, GridwellScreenServicesFrom(shell));
}
