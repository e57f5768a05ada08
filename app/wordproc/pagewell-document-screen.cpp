#include "app/wordproc/pagewell-document-screen.h"

#include "app/files/save-as-screen.h"
#include "app/shell/app-delegate.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

#include <QCoreApplication>
#include <QPainter>
#include <QShortcut>

#include <utility>

PagewellDocumentScreen::PagewellDocumentScreen() = default;

std::unique_ptr<PagewellDocumentScreen>
PagewellDocumentScreen::Make(const std::string& filePath, uint32_t flags,
                             const WordScreenServices& services) {
    std::unique_ptr<PagewellDocumentScreen> screen(new PagewellDocumentScreen());
    screen->m_controller =
        PagewellDocumentViewController::initWithFilePath(filePath, flags, services, *screen);
    if (screen->m_controller == nullptr)
        return nullptr;
    PagewellDocumentScreen* self = screen.get();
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

PagewellDocumentScreen::~PagewellDocumentScreen() = default;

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
    // An empty page on a grey desk until the document view draws the document.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    const int margin = 16;
    const int width = std::max(0, this->width() - 2 * margin);
    const int height = std::min(std::max(0, this->height() - 2 * margin), width * 11 / 8);
    painter.fillRect(QRect(margin, margin, width, height), Qt::white);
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
