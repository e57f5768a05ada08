/*
 * Supplies the Qt side of the account screens: the overlay, the shared alerts and the widgets that
 * hold the controllers. RegisterAccountScreens fills in missing services and gives copies to its
 * factory entries; each entry builds a controller and passes it to the wrap function, where
 * WrapAccountBrowser picks the screen by the controller's dynamic type. The screen takes ownership
 * of the controller. A restorable browser screen reports its controller's suspension string, which
 * comes back as args.path when the matching entry rebuilds it. Results controllers go through
 * WrapSyncResults instead.
 */
#include "app/files/account-screens.h"

#include "app/controls/sync-progress-view.h"
#include "app/files/cloud-account-list.h"
#include "app/files/cloud-file-browser.h"
#include "app/files/google-docs-browser.h"
#include "app/files/sync-results-screens.h"
#include "app/ui/file-browser-screen.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/navigator.h"
#include "app/ui/reachability.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/table-screen.h"

#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

// The badges, logos and filter icons are compiled in with the file screens' resources.
static void InitAccountScreenImages() {
    // Q_INIT_RESOURCE has to be used outside any namespace, which is why this function stands at
    // global scope rather than inside account_screens.
    Q_INIT_RESOURCE(file_resources);
}

// --- alerts ---

AlertRequest account_alerts::Plain(const std::string& title, const std::string& message) {
    // Texts are localized here, so callers pass the untranslated strings; passing an already
    // localized one would look it up twice.
    AlertRequest alert;
    alert.title = Localized(title);
    alert.message = Localized(message);
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    return alert;
}

AlertRequest account_alerts::NetworkUnavailable() {
    return Plain("Network Unavailable",
                 "There is no network available currently.  Ensure that you have an active "
                 "cellular or WiFi connection and try again.");
}

AlertRequest account_alerts::PendingEdits() {
    AlertRequest alert;
    alert.tag = kPendingEditsTag;
    alert.title = Localized("Files Pending Sync");
    alert.message = Localized("One or more files contain edits made in Ostrane that have not been "
                              "synced.  Sync now?");
    // The order is tied to kPendingEditsYes: AlertAnswered compares the button index with 1, so
    // Yes must stay second.
    alert.buttons = {Localized("No"), Localized("Yes")};
    alert.cancelIndex = 0;
    return alert;
}

AlertRequest account_alerts::SyncProblems() {
    AlertRequest alert;
    alert.tag = kSyncProblemsTag;
    alert.title = Localized("Sync Problems");
    alert.message = Localized("Synchronization encountered problems which prevented some "
                              "documents from being updated.");
    // View Details must stay at index 1, the value of kSyncProblemsViewDetails.
    alert.buttons = {Localized("OK"), Localized("View Details")};
    alert.cancelIndex = 0;
    return alert;
}

// The tag tells AlertAnswered whether one row or the whole selection is to be removed. The
// destructive button has to stay at index 0 to match kRemovalDestructive.
AlertRequest account_alerts::RemovalSheet(int tag, const std::string& title,
                                          const std::string& destructive) {
    AlertRequest sheet;
    sheet.style = AlertRequest::Style::kActionSheet;
    sheet.tag = tag;
    sheet.title = Localized(title);
    sheet.buttons = {Localized(destructive), Localized("No")};
    sheet.destructiveIndex = 0;
    sheet.cancelIndex = 1;
    return sheet;
}

bool AccountNetworkReachable(const IReachability* reachability) {
    return reachability == nullptr || reachability->IsReachable();
}

// --- Qt screens ---

namespace account_screens {

/// The overlay over the window, with a progress bar under the spinner.
class QtAccountProgress : public IAccountProgress {
public:
    // The scheduler and the awake guard are kept as references and must outlive the overlay. The
    // root is held by QPointer, so it may be destroyed earlier.
    QtAccountProgress(QWidget* root, IScheduler& scheduler, IScreenAwake& awake,
                      std::function<void()> cancel)
        : m_root(root), m_scheduler(scheduler), m_awake(awake), m_cancel(std::move(cancel)) {}
    // The view is a child of the root widget and may already have been deleted with it; the
    // QPointer is then null and the delete does nothing. Deleting the view also deletes its child,
    // the progress bar.
    ~QtAccountProgress() override { delete m_view.data(); }

    void Start(const std::string& text, bool lockNavigation) override {
        if (m_root.isNull())
            return;
        // The view is built on the first Start and reused by later ones, so only its geometry,
        // text and spinner are renewed each time. It is built again if Qt has deleted it
        // meanwhile.
        if (m_view.isNull()) {
            m_view =
                new controls::SyncProgressView(QRect(0, 0, 100, 100), m_scheduler, m_awake, m_root);
            m_view->setCancelAction(m_cancel);
            m_bar = new QProgressBar(m_view);
            // QProgressBar counts in integers, so a fraction is scaled to thousandths: 0.5 becomes
            // 500.
            m_bar->setRange(0, 1000);
            m_bar->setTextVisible(false);
            m_bar->hide();
        }
        m_view->setFrame(m_root->rect());
        // The bar leaves 10 pixels on each side but is never narrower than 80: a root 320 wide
        // gives 300, a root 90 wide gives 80.
        m_bar->setGeometry(10, 55, std::max(80, m_root->width() - 20), 30);
        m_view->show();
        m_view->raise();
        m_view->startSpinner();
        m_view->setDisplayText(QString::fromStdString(text));
        m_locked = lockNavigation;
    }
    void SetText(const std::string& text) override {
        if (!m_view.isNull())
            m_view->setDisplayText(QString::fromStdString(text));
    }
    void SetProgress(std::optional<double> fraction) override {
        // There is no bar before the first successful Start, so progress reported earlier is
        // dropped.
        if (m_bar.isNull())
            return;
        m_bar->setVisible(fraction.has_value());
        if (fraction)
            m_bar->setValue(int(*fraction * 1000));
    }
    void Stop() override {
        if (!m_view.isNull())
            m_view->stopSpinner();
        m_locked = false;
    }

private:
    QPointer<QWidget> m_root;
    IScheduler& m_scheduler;
    IScreenAwake& m_awake;
    std::function<void()> m_cancel;
    QPointer<controls::SyncProgressView> m_view;
    QPointer<QProgressBar> m_bar;
    bool m_locked = false;
};

/// A cloud browser on a stack: restored from its suspension string.
class CloudBrowserScreen : public FileBrowserScreen, public IRestorableScreen {
public:
    using FileBrowserScreen::FileBrowserScreen;
    RestoreType ScreenRestoreType() const override { return RestoreType::kCloudBrowser; }
    // The static_cast relies on WrapAccountBrowser, which creates this screen only after checking
    // that the controller is a CloudFileBrowserViewController. A controller that cannot be
    // suspended gives an empty string.
    std::string RestoreString() const override {
        return static_cast<const CloudFileBrowserViewController&>(Controller())
            .suspend()
            .value_or("");
    }
};

/// An online-documents browser: the filter rows (on an account's main view) above the list.
class OnlineBrowserScreen : public QWidget,
                            public Screen,
                            public IRestorableScreen,
                            public ITableSource {
public:
    // The raw pointer is taken before the controller moves into m_list, which owns it from then
    // on. It is set before the filter table is created because that table uses this object as its
    // source, and the row queries go through m_controller.
    explicit OnlineBrowserScreen(std::unique_ptr<GoogleDocsViewController> controller)
        : m_controller(controller.get()) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_filters = new TableScreen("", this, this);
        m_list = new FileBrowserScreen(std::move(controller), this);
        layout->addWidget(m_filters);
        layout->addWidget(m_list, 1);
        UpdateFilters();
        // The star of the chosen row, as the edit mode's star button does it.
        auto* star = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
        // The shortcut works while the focus is on this screen or one of its children, so the list
        // and the filter table both answer to it, but widgets outside do not.
        star->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(star, &QShortcut::activated, this, [this] {
            if (const auto row = m_list->SelectedRow(); row && m_controller->isEditing())
                m_controller->starButtonPress(*row);
        });
    }

    GoogleDocsViewController& Controller() const { return *m_controller; }
    FileBrowserScreen* List() const { return m_list; }
    TableScreen* FilterTable() const { return m_filters; }

    // Screen
    std::string ScreenTitle() const override { return m_controller->title(); }
    std::vector<BarItem> RightBarItems() const override { return m_controller->rightBarItems(); }
    std::vector<BarItem> ToolbarItems() const override { return m_controller->toolbarItems(); }
    bool WantsToolbar() const override { return m_controller->wantsToolbar(); }
    void WillAppear() override {
        // The list is a child widget and not itself the screen on the stack, so it has to be given
        // the navigator before it is told that it appears.
        m_list->SetNavigator(Navigator());
        m_list->WillAppear();
        UpdateFilters();
    }
    void DidAppear() override { m_list->DidAppear(); }
    void WillDisappear() override { m_list->WillDisappear(); }

    // IRestorableScreen
    RestoreType ScreenRestoreType() const override { return RestoreType::kOnlineDocuments; }
    std::string RestoreString() const override { return m_controller->suspend().value_or(""); }

    // ITableSource: the filter rows and the items' header.
    int SectionCount() const override { return 1; }
    // The filters form a section of their own only when the files are section 1; otherwise the
    // table has no rows and UpdateFilters hides it.
    int RowCount(int) const override {
        return m_controller->filesSectionNumber() == 1
                   ? m_controller->numberOfRows(GoogleDocsViewController::kFilterSection)
                   : 0;
    }
    TableCell Cell(const TableIndex& index) const override {
        return m_controller->filterCell(index.row);
    }
    void DidSelect(const TableIndex& index) override {
        // The navigator is handed down again first, since the controller's reaction to the row may
        // need it to open a screen.
        m_list->SetNavigator(Navigator());
        m_controller->didSelectRow(GoogleDocsViewController::kFilterSection, index.row);
        // A filter row acts like a button, so its selection is cleared once the controller has
        // handled it.
        m_filters->SelectRow(std::nullopt);
    }

private:
    // Runs at construction and at each appearance. The table is fixed to the height of its rows so
    // that the list, which has the layout's stretch, gets the remaining space.
    void UpdateFilters() {
        const bool shown = m_controller->filesSectionNumber() == 1;
        m_filters->setVisible(shown);
        m_filters->ReloadData();
        if (shown)
            m_filters->setFixedHeight(m_filters->ContentHeight() + 2);
    }

    // Not owned: the controller belongs to m_list and the pointer is valid only as long as that
    // list exists.
    GoogleDocsViewController* m_controller;
    TableScreen* m_filters;
    FileBrowserScreen* m_list;
};

class AccountListScreen : public FileBrowserScreen, public IRestorableScreen {
public:
    using FileBrowserScreen::FileBrowserScreen;
    RestoreType ScreenRestoreType() const override { return RestoreType::kCloudAccounts; }
    // The restore type alone is enough to rebuild the list; its factory entry ignores the
    // arguments.
    std::string RestoreString() const override { return {}; }
};

/// A results controller in a table with Done (left for the cloud one, right for the other).
class SyncResultsScreen : public TableScreen {
public:
    // Bases are initialised before members, so title() and the table source are read from the
    // controller while the parameter still owns it; only then does it move into m_controller.
    SyncResultsScreen(std::unique_ptr<SyncResultsViewController> controller, bool doneOnLeft)
        : TableScreen(controller->title(), controller.get()), m_controller(std::move(controller)),
          m_doneOnLeft(doneOnLeft) {}

    SyncResultsViewController& Controller() const { return *m_controller; }
    std::vector<BarItem> LeftBarItems() const override {
        return m_doneOnLeft ? std::vector<BarItem>{Done()} : std::vector<BarItem>{};
    }
    std::vector<BarItem> RightBarItems() const override {
        return m_doneOnLeft ? std::vector<BarItem>{} : std::vector<BarItem>{Done()};
    }
    /// The detail button of a row.
    void AccessoryTapped(const TableIndex& index) {
        // A row without details gives null and nothing opens, and neither does it when the screen
        // has no navigator.
        auto details = m_controller->Details(index);
        if (details && Navigator() != nullptr)
            Navigator()->Push(std::move(details), true);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        // The rightmost 40 pixels serve as the detail button: in a viewport 320 wide, a press at x
        // = 280 or beyond. Such a press on a row is consumed, so the table does not also handle it
        // as a row press; beside the rows it goes to the table as usual.
        if (at.x() >= viewport()->width() - 40)
            if (const auto index = RowAt(at)) {
                AccessoryTapped(*index);
                return;
            }
        TableScreen::mousePressEvent(event);
    }

private:
    BarItem Done() const {
        // The action holds a plain pointer to the controller, so the bar item must not be
        // triggered after this screen is destroyed.
        SyncResultsViewController* controller = m_controller.get();
        return BarItem::Button(Localized("Done"), [controller] { controller->done(); });
    }
    std::unique_ptr<SyncResultsViewController> m_controller;
    bool m_doneOnLeft;
};

/// A results screen as the root of a stack of its own, presented modally.
class ResultsStack : public NavigationStack, public Screen {
public:
    // The stack takes over the results screen as its root, so details pushed by AccessoryTapped
    // land on this stack and not on the one beneath the modal.
    ResultsStack(const IDeviceProfile& device, std::unique_ptr<Screen> root)
        : NavigationStack(device) {
        Push(std::move(root), false);
    }
    std::string ScreenTitle() const override { return Localized("Sync Problems"); }
};

} // namespace account_screens

std::unique_ptr<IAccountProgress> MakeQtAccountProgress(QWidget* root, IScheduler& scheduler,
                                                        IScreenAwake& awake,
                                                        std::function<void()> cancel) {
    return std::make_unique<account_screens::QtAccountProgress>(root, scheduler, awake,
                                                                std::move(cancel));
}

std::unique_ptr<Screen> WrapAccountBrowser(std::unique_ptr<FileBrowserViewController> controller) {
    // The static initialiser runs the resource setup once, on the first call. WrapSyncResults has
    // its own, so the images are registered whichever of the two is called first.
    static const bool images = (InitAccountScreenImages(), true);
    (void)images;
    if (!controller)
        return nullptr;
    if (dynamic_cast<CloudFileBrowserViewController*>(controller.get()) != nullptr)
        return std::make_unique<account_screens::CloudBrowserScreen>(std::move(controller));
    if (auto* online = dynamic_cast<GoogleDocsViewController*>(controller.get())) {
        (void)controller.release();
        return std::make_unique<account_screens::OnlineBrowserScreen>(
            std::unique_ptr<GoogleDocsViewController>(online));
    }
    if (dynamic_cast<CloudAccountListViewController*>(controller.get()) != nullptr)
        return std::make_unique<account_screens::AccountListScreen>(std::move(controller));
    return std::make_unique<FileBrowserScreen>(std::move(controller));
}

// Works on its own copy of the services and keeps a wrapper that is already set, so the caller's
// struct is unchanged.
FileBrowserServices AccountBrowserServices(FileBrowserServices services) {
    if (!services.wrap)
        services.wrap = WrapAccountBrowser;
    return services;
}

// The controller must not be null, because the results screen asks it for its title while being
// constructed.
std::unique_ptr<Screen> WrapSyncResults(const IDeviceProfile* device,
                                        std::unique_ptr<SyncResultsViewController> controller,
                                        bool doneOnLeft) {
    static const bool images = (InitAccountScreenImages(), true);
    (void)images;
    auto screen =
        std::make_unique<account_screens::SyncResultsScreen>(std::move(controller), doneOnLeft);
    if (device == nullptr)
        return screen;
    return std::make_unique<account_screens::ResultsStack>(*device, std::move(screen));
}

// Fills in the wrappers first and registers afterwards: the factory entries copy `services`, so a
// wrapper set after their creation would not reach them.
void RegisterAccountScreens(ScreenFactory& factory, const AccountScreenServices& given) {
    AccountScreenServices services = given;
    services.browser.wrap =
        [inner = given.browser.wrap](
            std::unique_ptr<FileBrowserViewController> controller) -> std::unique_ptr<Screen> {
        // The plain pointer serves only the type checks; ownership moves afterwards, to whichever
        // wrapper is chosen.
        FileBrowserViewController* shown = controller.get();
        if (inner && dynamic_cast<CloudFileBrowserViewController*>(shown) == nullptr &&
            dynamic_cast<GoogleDocsViewController*>(shown) == nullptr &&
            dynamic_cast<CloudAccountListViewController*>(shown) == nullptr)
            return inner(std::move(controller));
        return WrapAccountBrowser(std::move(controller));
    };
    // The lambdas capture this pointer by value because they outlive the call, and `given` may
    // not.
    const IDeviceProfile* device = given.device;
    if (!services.wrapCloudResults)
        services.wrapCloudResults = [device](std::unique_ptr<CloudSyncResultsViewController> c) {
            return WrapSyncResults(device, std::move(c), true);
        };
    if (!services.wrapOnlineResults)
        services.wrapOnlineResults = [device](std::unique_ptr<GDocsSyncResultsViewController> c) {
            return WrapSyncResults(device, std::move(c), false);
        };
    // Each call builds a new controller from the captured services, so the tab root and a restored
    // list never share one. The captured struct is a copy, but the objects its pointers name are
    // shared.
    auto list = [services](const ScreenArgs&) -> std::unique_ptr<Screen> {
        if (!services.browser.wrap)
            return nullptr;
        return services.browser.wrap(std::make_unique<CloudAccountListViewController>(services));
    };
    factory.Add(ScreenKinds::TabRoot(kOnlineTabIndex), list);
    factory.Add(ScreenKinds::Restored(int(RestoreType::kCloudAccounts)), list);
    // The key is the same RestoreType that OnlineBrowserScreen reports, so a saved screen finds
    // its way back to this entry. A string that yields no browser gives null instead of a screen.
    factory.Add(ScreenKinds::Restored(int(RestoreType::kOnlineDocuments)),
                [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
                    auto browser = GoogleDocsViewController::initWithSuspensionStateString(
                        args.path, services);
                    if (!browser || !services.browser.wrap)
                        return nullptr;
                    return services.browser.wrap(std::move(browser));
                });
    // The counterpart of CloudBrowserScreen: args.path holds what its RestoreString returned, and
    // null again means that nothing could be restored.
    factory.Add(ScreenKinds::Restored(int(RestoreType::kCloudBrowser)),
                [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
                    auto browser = CloudFileBrowserViewController::restoreWithSuspensionString(
                        args.path, services);
                    if (!browser || !services.browser.wrap)
                        return nullptr;
                    return services.browser.wrap(std::move(browser));
                });
}
