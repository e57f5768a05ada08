// A screen that shows one web page, given by its address, with a spinner while it loads; each
// time it comes on screen it checks for a network connection and, without one, says so and
// leaves. The page is fetched over https by the services' fetcher and shown as rich text: no
// scripts run and nothing else is fetched (images and style sheets of the page stay out). A
// link the user follows is handed to the system's browser (after the user agrees) and loaded
// in the view as well. Nothing in the application opens this screen yet.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include "app/ui/screen.h"

class HttpFetcher;
class IAlerts;
class IReachability;
class IScheduler;
class IUrlOpener;
class IUserDefaults;
namespace controls {
class ActivityIndicator;
}

/// Setting: the host whose reachability the connection check probes; empty: the network's
/// own answer.
inline constexpr char kLearnMoreReachabilityHostKey[] = "LearnMoreReachabilityHost";

/// What the screen uses of the application; null members say what is missing.
struct LearnMoreServices {
    IAlerts* alerts = nullptr;
    /// Links the user follows; null: they are only loaded in the view.
    IUrlOpener* urlOpener = nullptr;
    /// Null: the network counts as reachable.
    const IReachability* reachability = nullptr;
    /// The spinner's clock; required.
    IScheduler* scheduler = nullptr;
    /// The probe host and the extra CA file of the fetcher; null: neither.
    const IUserDefaults* defaults = nullptr;
    /// Whether the probe host answers; empty: as the network does.
    std::function<bool(const std::string& host)> hostReachable;
};

/// The page view: rich text that fetches no resource of its own.
class LearnMorePageView : public QTextBrowser {
public:
    explicit LearnMorePageView(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
};

class LearnMoreViewController : public QWidget, public Screen {
public:
    static constexpr int kIndicatorTag = 100;

    LearnMoreViewController(std::string urlPath, const LearnMoreServices& services,
                            QWidget* parent = nullptr);
    ~LearnMoreViewController() override;

    std::string ScreenTitle() const override;
    void WillAppear() override;
    void DidAppear() override;

    const std::string& URLPath() const { return m_urlPath; }
    LearnMorePageView* webView() const { return m_webView; }
    controls::ActivityIndicator* indicator() const { return m_indicator; }
    bool isLoading() const { return m_loading; }
    /// The address of the page shown (or being loaded).
    const QUrl& currentUrl() const { return m_current; }

    /// A link the user followed: http, https and mailto go to the system's browser; https
    /// also loads in the view; any other scheme does nothing.
    void linkActivated(const QUrl& url);
    void webViewDidStartLoad();
    void webViewDidFinishLoad();
    /// The connection alert's dismissal: the screen leaves its navigator.
    void alertViewDidDismiss();
    /// Centres the spinner on the view (on appearance and at every resize, which is the
    /// desktop's rotation).
    void centreIndicator();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Load(const QUrl& url);

    std::string m_urlPath;
    LearnMoreServices m_services;
    LearnMorePageView* m_webView = nullptr;
    controls::ActivityIndicator* m_indicator = nullptr;
    std::unique_ptr<HttpFetcher> m_fetcher;
    QUrl m_current;
    bool m_loading = false;
};
