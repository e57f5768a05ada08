/*
 * Puts a presentation on screen as a navigator widget. The registered factory function calls Make,
 * which builds the controller, then the document view, then a forwarder through which the
 * controller reaches that view. A spinner stands in until the controller asks for the document to
 * be shown. The bars take their items from the document view only while the controller's state is
 * open. Controller, view and forwarder refer to each other by plain references and pointers, so
 * the order in which they are made and torn down matters.
 */
#include "app/slides/stagewell-screen.h"

#include "app/ui/qt-system-ports.h"

#include "appbase/scheduler.h"
#include "app/controls/activity-indicator.h"
#include "app/files/document-screen-host.h"
#include "app/files/save-as-screen.h"
#include "app/shell/app-delegate.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

// The one-field dialogs over the navigator: modal on a phone, a popover on a tablet.
class StagewellScreen::FieldPrompt
    : public OneFieldPromptFor<IStagewellFieldPrompt, StagewellFieldRequest> {
public:
    using OneFieldPromptFor::OneFieldPromptFor;
};

// The document view the screen shows when the view side gives none: the slide's number and
// the slide count, so that the lifecycle works on its own.
class StagewellScreen::PlainDocumentView : public StagewellDocumentWidget {
public:
    PlainDocumentView(StagewellDocumentViewController& controller, QWidget* parent)
        : StagewellDocumentWidget(parent), m_controller(controller) {
        auto* layout = new QVBoxLayout(this);
        m_label = new QLabel(this);
        m_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_label);
    }
    void showDocumentView() override { show(); }
    // The index counts from 0 and the label from 1: index 0 of 12 slides reads "1 / 12" after the
    // localized word. The controller gets the index here too, since this view has no other code
    // that reports the current slide.
    void loadSlide(int index) override {
        m_controller.setCurrentSlideIndex(index);
        m_label->setText(QString::fromStdString(Localized("Slide")) +
                         QStringLiteral(" %1 / %2").arg(index + 1).arg(m_controller.numSlides()));
    }
    void setInOutline(bool inOutline) override { m_outline = inOutline; }
    bool inOutline() const override { return m_outline; }
    uint32_t lastTopLeftCharacter() const override { return m_topLeft; }
    void setLastTopLeftCharacter(uint32_t offset) override { m_topLeft = offset; }

private:
    StagewellDocumentViewController& m_controller;
    QLabel* m_label = nullptr;
    bool m_outline = false;
    uint32_t m_topLeft = 0;
};

namespace stagewell_screen {

// Between the controller and the document view: the spinner goes when the document shows.
class ViewForwarder : public IStagewellDocumentView {
public:
    // Keeps references only, so the forwarder has to go before the view and the spinner do.
    ViewForwarder(StagewellDocumentWidget& view, LoadingSpinner& spinner)
        : m_view(view), m_spinner(spinner) {}
    void showDocumentView() override {
        m_spinner.remove();
        m_view.showDocumentView();
    }
    void loadSlide(int index) override { m_view.loadSlide(index); }
    void setInOutline(bool inOutline) override { m_view.setInOutline(inOutline); }
    bool inOutline() const override { return m_view.inOutline(); }
    uint32_t lastTopLeftCharacter() const override { return m_view.lastTopLeftCharacter(); }
    void setLastTopLeftCharacter(uint32_t offset) override {
        m_view.setLastTopLeftCharacter(offset);
    }
    void refreshOutlineText() override { m_view.refreshOutlineText(); }
    void updateAfterUndoRedo() override { m_view.updateAfterUndoRedo(); }
    void showUndoneSelection(sgw_view_mode view, int slide, uint32_t end) override {
        m_view.showUndoneSelection(view, slide, end);
    }
    void setUndoRedoEnabled(bool canUndo, bool canRedo) override {
        m_view.setUndoRedoEnabled(canUndo, canRedo);
    }
    void invalidateOutlineView() override { m_view.invalidateOutlineView(); }
    ResultCode scrollOutlineSelectionOnscreenAndBringToTop(bool toTop) override {
        return m_view.scrollOutlineSelectionOnscreenAndBringToTop(toTop);
    }
    void setSpinnerShown(bool shown, bool delayed) override {
        m_view.setSpinnerShown(shown, delayed);
    }
    void setTitle(const std::string& title) override { m_view.setTitle(title); }
    void documentWillClose() override { m_view.documentWillClose(); }
    void closeToolbarPopup(bool animated) override { m_view.closeToolbarPopup(animated); }
    RectF goToSlideAnchor() const override { return m_view.goToSlideAnchor(); }

private:
    StagewellDocumentWidget& m_view;
    LoadingSpinner& m_spinner;
};

} // namespace stagewell_screen

// Gives null without a scheduler or when the controller cannot be made; the half-built screen is
// then destroyed, which the destructor allows for by testing the controller.
std::unique_ptr<StagewellScreen>
StagewellScreen::Make(const std::string& path, uint32_t flags,
                      const StagewellScreenWidgetServices& services) {
    // Tested before the constructor runs, because that dereferences the scheduler for the prompt
    // and the spinner.
    if (services.controller.scheduler == nullptr)
        return nullptr;
    std::unique_ptr<StagewellScreen> screen(new StagewellScreen(services));
    // This is the screen's own copy, so the defaults filled in below point at this screen's
    // objects without leaking into the caller's services, which serve further screens.
    StagewellScreenServices& c = screen->m_services.controller;
    if (c.fieldPrompt == nullptr)
        c.fieldPrompt = screen->m_prompt.get();
    if (c.clipboard == nullptr) {
        screen->m_clipboard = std::make_unique<QtClipboard>();
        c.clipboard = screen->m_clipboard.get();
    }
    if (!c.postToMain) {
        // A queued call runs the task later from the event loop of the application object's
        // thread, even when it is posted from that same thread.
        c.postToMain = [](std::function<void()> task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                      Qt::QueuedConnection);
        };
    }
    screen->m_controller =
        StagewellDocumentViewController::initWithFilePath(path, flags, c, *screen);
    if (!screen->m_controller)
        return nullptr;
    StagewellScreen* self = screen.get();
    // The maker runs once the controller exists, so it may use screen.controller(). At this point
    // documentWidget() is still null.
    if (services.makeDocumentView)
        screen->m_document = services.makeDocumentView(*screen);
    if (!screen->m_document)
        screen->m_document = std::make_unique<PlainDocumentView>(*screen->m_controller, self);
    screen->m_document->setParent(self);
    // An explicit hide keeps Qt from showing this child along with its parent; only
    // showDocumentView() brings it up.
    screen->m_document->hide();
    screen->m_forwarder =
        std::make_unique<stagewell_screen::ViewForwarder>(*screen->m_document, *screen->m_spinner);
    screen->m_controller->setDocumentView(screen->m_forwarder.get());
    // The raw pointer is held by a controller that the screen itself owns. A title that changes
    // while the screen has no navigator refreshes nothing, and the bars read ScreenTitle() when
    // they are next built.
    screen->m_controller->titleChanged = [self](const std::string&) {
        if (INavigator* navigator = self->Navigator())
            navigator->RefreshBars(self);
    };
    return screen;
}

StagewellScreen::StagewellScreen(const StagewellScreenWidgetServices& services)
    : m_services(services) {
    setAutoFillBackground(true);
    m_prompt = std::make_unique<FieldPrompt>(*this, *services.controller.scheduler);
    m_spinner = std::make_unique<LoadingSpinner>(controls::ActivityIndicator::Style::Gray,
                                                 *services.controller.scheduler, this);
}

StagewellScreen::~StagewellScreen() {
    // The controller stops reaching the views before they go; its workers' results are
    // dropped once it is gone.
    if (m_controller)
        m_controller->setDocumentView(nullptr);
    // The forwarder refers to the view, and the view may refer to the controller, so they go in
    // that order. The controller holds a plain pointer to the prompt, which therefore goes last.
    // Deleting the view here also takes it off the parent's child list, so QWidget does not delete
    // it a second time.
    m_forwarder.reset();
    m_document.reset();
    m_controller.reset();
    m_prompt.reset();
}

// Every state other than open counts as loading, not just the time before the first opening.
bool StagewellScreen::loading() const {
    return m_controller->state() != StagewellDocumentViewController::State::kOpen;
}

std::string StagewellScreen::ScreenTitle() const {
    return m_controller->title();
}

std::vector<BarItem> StagewellScreen::LeftBarItems() const {
    if (TitleView() != nullptr)
        return {}; // find mode: the field stands alone, Done on the right ends it
    // The controller is made before the document view, so the view can still be null if the bars
    // are asked for during Make.
    if (m_document != nullptr &&
        m_controller->state() == StagewellDocumentViewController::State::kOpen) {
        std::vector<BarItem> items = m_document->leftBarItems();
        if (!items.empty())
            return items;
    }
    // Also reached before the document is open, so the user can leave while it loads.
    BarItem back = BarItem::Button(Localized("Back"), [this] { m_controller->closeDocument(); });
    back.image = "backArrow.png";
    return {back};
}

// Non-null means find mode to the rest of the screen: LeftBarItems() then gives nothing and
// HidesBackButton() answers true.
QWidget* StagewellScreen::TitleView() const {
    if (m_document == nullptr ||
        m_controller->state() != StagewellDocumentViewController::State::kOpen)
        return nullptr;
    return m_document->titleView();
}

std::vector<BarItem> StagewellScreen::RightBarItems() const {
    if (m_document == nullptr ||
        m_controller->state() != StagewellDocumentViewController::State::kOpen)
        return {};
    return m_document->rightBarItems();
}

std::vector<BarItem> StagewellScreen::ToolbarItems() const {
    if (m_document == nullptr ||
        m_controller->state() != StagewellDocumentViewController::State::kOpen)
        return {};
    return m_document->toolbarItems();
}

void StagewellScreen::WillAppear() {
    if (m_document != nullptr)
        m_document->screenWillAppear();
}

void StagewellScreen::DidAppear() {
    m_controller->viewDidAppear();
}

void StagewellScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_spinner->center();
    // The screen has no layout, so the view is sized by hand. This happens while it is hidden too,
    // so it already fills the screen when it appears.
    if (m_document != nullptr)
        m_document->setGeometry(rect());
}

// Leaves postToMain, fieldPrompt and clipboard empty for Make to fill for each screen.
StagewellScreenWidgetServices StagewellScreenServicesFrom(const ShellServices& shell) {
    StagewellScreenWidgetServices services;
    StagewellScreenServices& c = services.controller;
    c.files = shell.files;
    c.defaults = shell.defaults;
    c.alerts = shell.alerts;
    c.scheduler = shell.scheduler;
    c.preferences = shell.preferences;
    c.center = shell.center;
    c.device = shell.device;
    c.server = shell.server;
    c.mailer = shell.mailer;
    // The services carry only a pointer to it, which has to stay valid after this function
    // returns; one object is shared by all screens.
    static QtDocumentHandOver handOver;
    c.handOver = &handOver;
    // Copied so that the function below does not hold a reference to `shell`, though what the copy
    // points to must still live.
    const SaveAsServices saveAs = shell.saveAs;
    c.makeSaveAs = [saveAs](SaveAsFileInfoProvider* provider, SaveAsEventHandler* handler,
                            const std::string& path) -> std::unique_ptr<Screen> {
        return std::make_unique<SaveAsViewController>(path, provider, handler, saveAs);
    };
    return services;
}

void RegisterStagewellScreens(ScreenFactory& factory,
                              const StagewellScreenWidgetServices& services) {
    // Captures the services by value, since the factory keeps this function after the registration
    // returns. The same function serves both kinds, so a restored document opens just as a freshly
    // chosen one does.
    auto make = [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
        if (args.path.empty())
            return nullptr;
        return StagewellScreen::Make(args.path, args.flags, services);
    };
    factory.Add(ScreenKinds::kSlidesViewer, make);
    factory.Add(ScreenKinds::Restored(int(RestoreType::kSlidesDocument)), make);
}

void RegisterStagewellScreens(ScreenFactory& factory, const ShellServices& shell,
                              StagewellDocumentViewMaker makeDocumentView) {
    StagewellScreenWidgetServices services = StagewellScreenServicesFrom(shell);
    // An empty maker is passed on as it is, and Make then falls back to the plain view.
    services.makeDocumentView = std::move(makeDocumentView);
    RegisterStagewellScreens(factory, services);
}
