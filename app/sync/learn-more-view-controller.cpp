/*
 * Shows one page as rich text with a spinner over it and follows the links in it. The constructor
 * builds the widgets, applies the settings to the fetcher and starts the first load; linkActivated
 * comes back to the same Load for https links. Each load records its address in m_current, against
 * which later relative links are resolved, and runs between webViewDidStartLoad and
 * webViewDidFinishLoad. The connection check in DidAppear is independent of loading: it only
 * decides whether to show an alert whose dismissal pops the screen.
 */
#include "app/sync/learn-more-view-controller.h"

#include <QPointer>
#include <QVBoxLayout>

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/user-defaults.h"
#include "app/controls/activity-indicator.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/reachability.h"
#include "app/ui/url-opener.h"
#include "sync/net/http-fetcher.h"
#include "sync/net/service-settings.h"

LearnMorePageView::LearnMorePageView(QWidget* parent) : QTextBrowser(parent) {
    // With both off a click does no more than emit anchorClicked; otherwise the browser would
    // navigate by itself, past the scheme check in linkActivated.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
}

// The base class would read files that the page names; an empty variant leaves each image and
// style sheet unresolved.
QVariant LearnMorePageView::loadResource(int, const QUrl&) {
    return QVariant();
}

LearnMoreViewController::LearnMoreViewController(std::string urlPath,
                                                 const LearnMoreServices& services,
                                                 QWidget* parent)
    : QWidget(parent), m_urlPath(std::move(urlPath)), m_services(services),
      m_fetcher(std::make_unique<HttpFetcher>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = new LearnMorePageView(this);
    layout->addWidget(m_webView);
    QObject::connect(m_webView, &QTextBrowser::anchorClicked, this,
                     [this](const QUrl& url) { linkActivated(url); });
    m_indicator = new controls::ActivityIndicator(controls::ActivityIndicator::Style::Gray,
                                                  *m_services.scheduler, this);
    m_indicator->setObjectName(QString::number(kIndicatorTag));
    m_indicator->sizeToFit();
    // The spinner is outside the layout, so centreIndicator places it by hand, and it has to stay
    // above its sibling, the page view.
    m_indicator->raise();
    // Done before the first Load so that this request already runs with the settings; later loads
    // reuse the same fetcher.
    if (m_services.defaults != nullptr)
        ServiceSettings(*m_services.defaults).Apply(*m_fetcher);
    Load(QUrl(QString::fromStdString(m_urlPath)));
}

LearnMoreViewController::~LearnMoreViewController() {
    // A destructor's body runs before members and child widgets are destroyed, so the fetcher is
    // told to stop while the page view still exists.
    m_fetcher->Stop();
}

std::string LearnMoreViewController::ScreenTitle() const {
    return Localized("Learn More");
}

void LearnMoreViewController::WillAppear() {
    centreIndicator();
}

void LearnMoreViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    centreIndicator();
}

void LearnMoreViewController::centreIndicator() {
    m_indicator->move((width() - m_indicator->width()) / 2, (height() - m_indicator->height()) / 2);
}

// A reachable network or an answering probe host is enough to stay. Without a probe function or a
// host name, hostReached repeats connected, and the network's answer decides alone.
void LearnMoreViewController::DidAppear() {
    const bool connected =
        m_services.reachability == nullptr || m_services.reachability->IsReachable();
    const std::string host =
        m_services.defaults != nullptr
            ? ServiceSettings(*m_services.defaults).Value(kLearnMoreReachabilityHostKey)
            : std::string();
    const bool hostReached =
        m_services.hostReachable && !host.empty() ? m_services.hostReachable(host) : connected;
    if (connected || hostReached || m_services.alerts == nullptr)
        return;
    AlertRequest alert;
    alert.title = Localized("Cannot Connect");
    alert.message = Localized("Please try again when you have a data connection.");
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    // The alert may be dismissed after the screen is gone; the callback then does nothing.
    QPointer<LearnMoreViewController> self(this);
    m_services.alerts->Show(alert, [self](int, int) {
        if (self != nullptr)
            self->alertViewDidDismiss();
    });
}

void LearnMoreViewController::alertViewDidDismiss() {
    if (INavigator* navigator = Navigator())
        navigator->Pop(true);
}

void LearnMoreViewController::linkActivated(const QUrl& url) {
    const QUrl target = m_current.isEmpty() ? url : m_current.resolved(url);
    // Tested after resolving, because a relative link such as "help" has no scheme until it takes
    // over that of the current page.
    const QString scheme = target.scheme();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (!web && scheme != QLatin1String("mailto"))
        return;
    // The system's browser gets the link too (the opener shows the address first).
    if (m_services.urlOpener != nullptr)
        m_services.urlOpener->Open(target.toString().toStdString(), [](bool) {});
    if (scheme == QLatin1String("https"))
        Load(target);
}

void LearnMoreViewController::webViewDidStartLoad() {
    // A flag, not a count: one finish clears it, however many starts came before.
    m_loading = true;
    m_indicator->startAnimating();
}

void LearnMoreViewController::webViewDidFinishLoad() {
    m_loading = false;
    m_indicator->stopAnimating();
}

void LearnMoreViewController::Load(const QUrl& url) {
    // Set when the load starts and kept if it fails, so currentUrl names the last address asked
    // for.
    m_current = url;
    webViewDidStartLoad();
    HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    HttpFetcher::Callbacks callbacks;
    QPointer<LearnMoreViewController> self(this);
    callbacks.done = [self](const HttpResponse& response) {
        if (self == nullptr)
            return;
        if (response.ok()) {
            self->m_webView->setHtml(QString::fromUtf8(response.body.data(),
                                                       qsizetype(response.body.size())));
        } else {
            ConsoleLog("LearnMoreViewController: the page did not load (%s, HTTP %d)",
                       HttpFailureName(response.failure), response.status);
            self->m_webView->setPlainText(
                QString::fromStdString(Localized("The page could not be loaded.")));
        }
        // Reached after success and failure alike; otherwise the spinner would keep turning after
        // a failed load.
        self->webViewDidFinishLoad();
    };
    m_fetcher->Start(std::move(request), std::move(callbacks));
}
