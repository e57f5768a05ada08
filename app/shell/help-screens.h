// The screens that show pages rather than data: the about page, the help menu with the
// desktop-sync address, the online help with its own history, and the getting-started wizard.
// The about page and the wizard's pages are the application's own HTML, compiled in; online
// help is fetched over http or https by the screen itself and shown without scripts.
#pragma once

#include "appbase/sync-services.h"
#include "app/ui/screen.h"
#include "app/ui/table-source.h"

#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IAlerts;
class IReachability;
class IUrlOpener;
class IUserDefaults;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class ScreenFactory;
class TableScreen;
class WebViewStandIn;

inline constexpr char kAboutScreenKind[] = "about";
inline constexpr char kHelpScreenKind[] = "help";
/// Settings (user defaults) of the online help; neither has a default.
inline constexpr char kOnlineHelpAddressKey[] = "OnlineHelpAddress";
inline constexpr char kOnlineHelpReachabilityHostKey[] = "OnlineHelpReachabilityHost";

/// What the help screens use of the application; null members say what is missing.
struct HelpServices {
    IAlerts* alerts = nullptr;
    /// Links of the about page; null: they open nothing.
    IUrlOpener* urlOpener = nullptr;
    /// Null: the network counts as reachable.
    const IReachability* reachability = nullptr;
    /// The online help's address and reachability host; null: no online help.
    const IUserDefaults* defaults = nullptr;
    /// The desktop-sync server for the help footer; empty or null: none.
    std::function<IDesktopSyncServer*()> server;
    /// Whether the reachability host answers; empty: as the network does.
    std::function<bool(const std::string& host)> hostReachable;
};

/// The compiled-in page's HTML ("About/pre_about.html"), or empty.
QString HelpResourceHtml(const QString& path);
/// The wizard's pages: the ":/Wizard" resources named "iost_wiz*.html", sorted by path.
std::vector<std::string> WizardPagePaths();

class AboutViewController : public QWidget, public Screen {
public:
    explicit AboutViewController(const HelpServices& services, QWidget* parent = nullptr);
    std::string ScreenTitle() const override;
    WebViewStandIn* webView() const { return m_webView; }
    /// A tapped link: handed to the link opener, which shows the address and opens only http,
    /// https and mailto once the user agrees.
    void linkActivated(const QUrl& url);
    void didReceiveMemoryWarning();

private:
    HelpServices m_services;
    WebViewStandIn* m_webView;
};

class HelpViewController : public QWidget, public Screen, private ITableSource {
public:
    explicit HelpViewController(const HelpServices& services, QWidget* parent = nullptr);
    std::string ScreenTitle() const override;
    /// "IP Address: <address>\n Port: <port>", "None" and 0 without a server.
    static std::string FooterText(const IDesktopSyncServer* server);
    QLabel* footer() const { return m_footer; }
    TableScreen* table() const { return m_table; }
    /// Row 0 pushes the wizard (without Close), row 1 the online help.
    void selectRow(int row);
    void WillAppear() override;
    void didReceiveMemoryWarning();

    // ITableSource
    int SectionCount() const override { return 1; }
    int RowCount(int) const override { return 2; }
    TableCell Cell(const TableIndex& index) const override;
    void DidSelect(const TableIndex& index) override;

private:
    HelpServices m_services;
    TableScreen* m_table;
    QLabel* m_footer;
};

class OnlineHelpViewController : public QWidget, public Screen {
public:
    static constexpr int kWebViewTag = 4096;
    static constexpr int kSegmentsTag = 4097;
    static constexpr int kIndicatorTag = 4098;
    /// Pages larger than this are refused as a failed load.
    static constexpr int64_t kMaxPageBytes = 8ll << 20;
    static constexpr int kTransferTimeoutMs = 20000;

    explicit OnlineHelpViewController(const HelpServices& services, QWidget* parent = nullptr);
    ~OnlineHelpViewController() override;
    std::string ScreenTitle() const override;
    std::vector<BarItem> RightBarItems() const override;
    void DidAppear() override;

    /// Segment 0 goes back, 1 forward.
    void navigatePage(int segment);
    void updateNavigationButtons();
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index + 1 < int(m_history.size()); }
    bool backEnabled() const { return m_backEnabled; }
    bool forwardEnabled() const { return m_forwardEnabled; }
    /// A link in the page: http and https load in the view, relative ones against the page.
    void linkActivated(const QUrl& url);
    /// Loads `url` as a new page of the history (after the current one).
    void loadUrl(const QUrl& url);
    bool isLoading() const { return m_reply != nullptr; }
    /// The page shown, or an empty address.
    QUrl currentUrl() const;
    WebViewStandIn* webView() const { return m_webView; }
    /// The alert's dismissal: the screen goes.
    void alertViewDidDismiss();
    void didReceiveMemoryWarning();

private:
    enum class Move { New, Back, Forward };
    void Fetch(const QUrl& url, Move move);
    void Finished();

    HelpServices m_services;
    WebViewStandIn* m_webView;
    QNetworkAccessManager* m_network;
    QNetworkReply* m_reply = nullptr;
    Move m_move = Move::New;
    std::vector<QUrl> m_history;
    int m_index = -1;
    bool m_backEnabled = false;
    bool m_forwardEnabled = false;
};

class GettingStartedWizardViewControllerDelegate {
public:
    virtual ~GettingStartedWizardViewControllerDelegate() = default;
    virtual void closeWizard() = 0;
};

class GettingStartedWizardViewController : public QWidget, public Screen {
public:
    /// The wizard over `pages` (files or ":/" resources), in the order given.
    explicit GettingStartedWizardViewController(std::vector<std::string> pages = WizardPagePaths(),
                                                QWidget* parent = nullptr);

    GettingStartedWizardViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(GettingStartedWizardViewControllerDelegate* delegate) {
        m_delegate = delegate;
    }
    bool useCustomBackButton() const { return m_useCustomBackButton; }
    void setUseCustomBackButton(bool use) { m_useCustomBackButton = use; }
    const std::vector<std::string>& webPages() const { return m_pages; }
    /// Counted from 1.
    int currentPage() const { return m_currentPage; }
    int oldPage() const { return m_oldPage; }
    /// The page view of a page (from 1), or none.
    WebViewStandIn* pageView(int page) const;

    void navigatePage(int segment);
    void previousWebPage();
    void nextWebPage();
    void updateNavigationButtonsState();
    bool backEnabled() const { return m_backEnabled; }
    bool nextEnabled() const { return m_nextEnabled; }
    void close();
    void didReceiveMemoryWarning();

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    bool WantsToolbar() const override { return false; }
    bool HidesBottomBarWhenPushed() const override { return true; }
    void WillAppear() override;

private:
    void ShowPage();

    std::vector<std::string> m_pages;
    std::vector<WebViewStandIn*> m_views;
    int m_currentPage = 1;
    int m_oldPage = 1;
    bool m_useCustomBackButton = true;
    bool m_backEnabled = false;
    bool m_nextEnabled = false;
    GettingStartedWizardViewControllerDelegate* m_delegate = nullptr;
};

/// Registers the wizard the local browser offers (kGettingStartedWizardScreenKind: with Close,
/// which dismisses it), the about page and the help menu. What `services` points to must
/// outlive the screens.
void RegisterHelpScreens(ScreenFactory& factory, const HelpServices& services);
