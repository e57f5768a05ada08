// The presentation screen as the navigator shows it: a widget over the controller
// (stagewell-document-view-controller.h). Until the document opens it shows a spinner; then the
// document view (the slide view, the notes, the outline and the toolbar), which the view side
// makes through StagewellScreenWidgetServices::makeDocumentView. The back button closes the
// document, and the shell suspends it when the application leaves.
#pragma once

#include "app/slides/stagewell-document-view-controller.h"
#include "app/slides/stagewell-registration.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IClipboard;
class ScreenFactory;
class StagewellScreen;
struct ShellServices;
class LoadingSpinner;
namespace stagewell_screen {
class ViewForwarder;
}

/// The document view as a widget. The screen owns it as its child, fills itself with it and
/// keeps it hidden until showDocumentView() (which the widget answers by showing itself).
class StagewellDocumentWidget : public QWidget, public IStagewellDocumentView {
public:
    explicit StagewellDocumentWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    /// The navigation bar's and the bottom toolbar's items while the document shows; the
    /// screen's own back button (closeDocument) when the view gives none on the left.
    virtual std::vector<BarItem> leftBarItems() const { return {}; }
    virtual std::vector<BarItem> rightBarItems() const { return {}; }
    virtual std::vector<BarItem> toolbarItems() const { return {}; }
    /// The screen is about to show (again).
    virtual void screenWillAppear() {}
    /// The widget the navigation bar shows in place of the title (the find field), or none.
    virtual QWidget* titleView() const { return nullptr; }
};

/// What the Qt screen needs beyond the controller's services.
struct StagewellScreenWidgetServices {
    /// The controller's services; postToMain and fieldPrompt are filled by the screen when
    /// empty (the event loop, the one-field prompt on the screen's navigator).
    StagewellScreenServices controller;
    /// Empty: a plain view that shows the slide count and slide number only.
    StagewellDocumentViewMaker makeDocumentView;
};

class StagewellScreen : public QWidget,
                        public Screen,
                        public IRestorableScreen,
                        public IDocumentScreen,
                        public ITitleViewScreen {
public:
    /// Null when the controller cannot be made. What `services` points to must outlive the
    /// screen.
    static std::unique_ptr<StagewellScreen> Make(const std::string& path, uint32_t flags,
                                                 const StagewellScreenWidgetServices& services);
    ~StagewellScreen() override;

    StagewellDocumentViewController& controller() const { return *m_controller; }
    StagewellDocumentWidget* documentWidget() const { return m_document.get(); }
    /// Whether the spinner still shows (the document is not open).
    bool loading() const;

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    std::vector<BarItem> ToolbarItems() const override;
    bool HidesBottomBarWhenPushed() const override { return true; }
    void WillAppear() override;
    void DidAppear() override;

    // IRestorableScreen, IDocumentScreen
    RestoreType ScreenRestoreType() const override { return RestoreType::kSlidesDocument; }
    std::string RestoreString() const override { return FilePath(); }
    std::string FilePath() const override { return m_controller->filePath(); }
    ResultCode SuspendDocument() override { return m_controller->suspendDocument(); }
    // ITitleViewScreen: the find field while find mode lasts, without a back button.
    QWidget* TitleView() const override;
    bool HidesBackButton() const override { return TitleView() != nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit StagewellScreen(const StagewellScreenWidgetServices& services);
    class FieldPrompt;
    class PlainDocumentView;

    StagewellScreenWidgetServices m_services;
    std::unique_ptr<FieldPrompt> m_prompt;
    /// The system clipboard when the services bring none.
    std::unique_ptr<IClipboard> m_clipboard;
    std::unique_ptr<StagewellDocumentViewController> m_controller;
    std::unique_ptr<StagewellDocumentWidget> m_document;
    std::unique_ptr<stagewell_screen::ViewForwarder> m_forwarder;
    std::unique_ptr<LoadingSpinner> m_spinner;
};

/// The screen's services out of the shell's: results posted through the event loop, the
/// application's save-as screen, the sync server.
StagewellScreenWidgetServices StagewellScreenServicesFrom(const ShellServices& shell);

/// Registers the presentation screen as the presentation viewer (kinds "ppt", "pps", "pptx",
/// "ppsx" through the viewer selector) and as restore type 2. What `services` points to must
/// outlive the screens.
void RegisterStagewellScreens(ScreenFactory& factory,
                              const StagewellScreenWidgetServices& services);
