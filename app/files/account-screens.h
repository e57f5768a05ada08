// What the online-account screens (the account list, the cloud folder browser, the online
// documents browser and the two sync results screens) use of the application, and their
// registration: the online tab's root and the restored account browsers. The stores come from
// the sync code; without them the screens show no account and restore nothing.
#pragma once

#include "appbase/cloud-store.h"
#include "appbase/online-store.h"
#include "appbase/store-registry.h"
#include "app/ui/file-browser.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class FileUtils;
class IDeviceProfile;
class IReachability;
class IScheduler;
class IScreenAwake;
class QWidget;
class IUserDefaults;
class NotificationCenter;

/// Tab index of the online accounts tab.
inline constexpr int kOnlineTabIndex = 2;

/// The overlay that covers the window while an account synchronises or a file downloads: a
/// spinner, a text, an optional progress bar and a Cancel button.
class IAccountProgress {
public:
    virtual ~IAccountProgress() = default;
    /// Covers the window and turns the spinner; `lockNavigation` also disables the navigation
    /// bar's buttons until Stop.
    virtual void Start(const std::string& text, bool lockNavigation) = 0;
    virtual void SetText(const std::string& text) = 0;
    /// A fraction from 0 to 1 shows the bar at that value; none hides the bar.
    virtual void SetProgress(std::optional<double> fraction) = 0;
    /// Stops the spinner, uncovers the window and enables the navigation bar again.
    virtual void Stop() = 0;
};

/// Who hears the account-type chooser's single answer; the receiver dismisses the chooser.
class CreateNewCloudAccountViewControllerDelegate {
public:
    virtual ~CreateNewCloudAccountViewControllerDelegate() = default;
    virtual void createNewCloudAccountViewDidCreateCloudAccount(const CSAccountRef& account) = 0;
    virtual void
    createNewCloudAccountViewDidCreateNewGoogleAccount(const GoogleDocsAccountRef& account) = 0;
    virtual void createNewCloudAccountViewDidCancel() = 0;
};

class CloudSyncResultsViewController;
class GDocsSyncResultsViewController;
class SyncResultsViewController;

struct AccountScreenServices {
    /// The file browsers' services (factory, alerts, search index, wrapping into a screen).
    FileBrowserServices browser;
    /// The stores; null or empty: no accounts.
    const AccountStores* stores = nullptr;
    /// Required: stored paths and file descriptions.
    FileUtils* files = nullptr;
    /// Required: the shared sort methods.
    IUserDefaults* defaults = nullptr;
    /// Null: the network counts as reachable.
    const IReachability* reachability = nullptr;
    /// The results screens' navigation stacks; null: results are presented without one.
    const IDeviceProfile* device = nullptr;
    /// The account deletion notifications; null: not observed.
    NotificationCenter* center = nullptr;
    /// Makes the overlay; `cancel` is what its Cancel button does. Empty: no overlay.
    std::function<std::unique_ptr<IAccountProgress>(std::function<void()> cancel)> makeProgress;
    /// The sync code's screens; each empty until it registers them (nothing opens then).
    std::function<std::unique_ptr<Screen>(CreateNewCloudAccountViewControllerDelegate&)>
        makeAccountChooser;
    std::function<std::unique_ptr<Screen>(const CSFileRef&)> makeCloudFileDetails;
    std::function<std::unique_ptr<Screen>(const GDFileRef&)> makeOnlineDocumentDetails;
    /// Wraps a results controller into a screen that can be presented (in a navigation stack of
    /// its own). Empty: the results are not shown.
    std::function<std::unique_ptr<Screen>(std::unique_ptr<CloudSyncResultsViewController>)>
        wrapCloudResults;
    std::function<std::unique_ptr<Screen>(std::unique_ptr<GDocsSyncResultsViewController>)>
        wrapOnlineResults;
};

/// The overlay over `root` (Qt), running on `scheduler`, keeping the screen awake meanwhile.
std::unique_ptr<IAccountProgress> MakeQtAccountProgress(QWidget* root, IScheduler& scheduler,
                                                        IScreenAwake& awake,
                                                        std::function<void()> cancel);
/// The Qt screen of an account browser or the account list (restorable), or a plain file
/// browser screen for any other controller.
std::unique_ptr<Screen> WrapAccountBrowser(std::unique_ptr<FileBrowserViewController> controller);
/// The browser services an account screen runs with: without a wrapper of their own, pushed
/// browsers get their account screens.
FileBrowserServices AccountBrowserServices(FileBrowserServices services);
/// A results table with its Done button (on the left for the cloud one), in a navigation
/// stack of its own when `device` is given.
std::unique_ptr<Screen> WrapSyncResults(const IDeviceProfile* device,
                                        std::unique_ptr<SyncResultsViewController> controller,
                                        bool doneOnLeft);

/// Registers the online tab's root (the account list), the restored account list and the two
/// restored browsers (their suspension strings). What `services` points to must outlive the
/// screens. The account browsers get their own screens (WrapAccountBrowser) whatever
/// `services.browser.wrap` does with other controllers; empty results wrappers get the Qt ones.
void RegisterAccountScreens(ScreenFactory& factory, const AccountScreenServices& services);

/// The alerts every account browser shares.
namespace account_alerts {
/// A single-button alert with the localized texts.
AlertRequest Plain(const std::string& title, const std::string& message);
AlertRequest NetworkUnavailable();
/// The tagged alerts with the browser as delegate.
inline constexpr int kPendingEditsTag = 1004;
inline constexpr int kSyncProblemsTag = 1005;
inline constexpr int kRemoveFileTag = 1001;
inline constexpr int kRemoveFileAltTag = 1002;
inline constexpr int kRemoveFilesTag = 1003;
AlertRequest PendingEdits();
AlertRequest SyncProblems();
/// A removal sheet: the cancel button "No" last, the destructive button first.
AlertRequest RemovalSheet(int tag, const std::string& title, const std::string& destructive);
/// Index of "Yes" / "View Details" / the destructive button in the requests above.
inline constexpr int kPendingEditsYes = 1;
inline constexpr int kSyncProblemsViewDetails = 1;
inline constexpr int kRemovalDestructive = 0;
} // namespace account_alerts

/// Whether the network is there (no monitor: yes).
bool AccountNetworkReachable(const IReachability* reachability);
