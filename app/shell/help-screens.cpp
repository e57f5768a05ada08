/*
 * Builds the About, Help, Online Help and getting-started screens and registers three of them with
 * the screen factory; Online Help is reached from the Help menu. Built-in pages are read by
 * ReadPage, online ones arrive through Fetch and Finished, and both go through
 * webview::WithoutScripts before they are shown. Online Help moves its history position only after
 * a page has loaded, while the wizard steps through views it filled at the start. After a move
 * both recompute their button flags and ask the navigator to refresh the bars.
 */
#include "app/shell/help-screens.h"

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/user-defaults.h"
#include "app/files/attachments-screen.h"
#include "app/shell/web-view-content.h"
#include "app/shell/web-view-viewer.h"
#include "app/ui/file-browser.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/reachability.h"
#include "app/ui/screen-factory.h"
#include "app/ui/table-screen.h"
#include "app/ui/url-opener.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <algorithm>

// The pages sit in a static library: registered by name at the first use, or nothing would
// pull their object file in.
static void InitHelpPageResources() {
    // The function stands outside the namespaces below because this macro declares a global
    // function and cannot be used inside a namespace.
    Q_INIT_RESOURCE(help_pages);
}

namespace help_screens {

void EnsureHelpPages() {
    // A static local is initialised once, even with several callers at the same time, so each
    // function that needs the pages can call this freely.
    static const bool registered = (InitHelpPageResources(), true);
    (void)registered;
}

// A page that is missing, unreadable or too large gives an empty string, which the callers show as
// an empty page.
QString ReadPage(const std::string& path) {
    EnsureHelpPages();
    QFile file(QString::fromStdString(path));
    // The size is checked before reading, so an oversized file never gets into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(webview::kMaxReadBytes))
        return {};
    return webview::WithoutScripts(QString::fromUtf8(file.readAll()));
}

WebViewStandIn* NewPageView(QWidget* parent) {
    auto* view = new WebViewStandIn(parent);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

/// The screen's navigator pops it, when it is on one.
void PopScreen(Screen& screen) {
    if (INavigator* navigator = screen.Navigator())
        navigator->Pop(true);
}

/// The wizard the local browser presents: Close dismisses the modal layer it is on.
class ModalWizard : public GettingStartedWizardViewController,
                    private GettingStartedWizardViewControllerDelegate {
public:
    // The wizard is its own delegate, so close() in the base class ends up in closeWizard below
    // and the delegate lives exactly as long as the wizard.
    ModalWizard() { setDelegate(this); }

private:
    void closeWizard() override {
        // The modal layer is a navigator of its own: dismissal is its presenter's.
        DismissModalScreen(*this);
    }
};

} // namespace help_screens

QString HelpResourceHtml(const QString& path) {
    return help_screens::ReadPage(path.toStdString());
}

std::vector<std::string> WizardPagePaths() {
    help_screens::EnsureHelpPages();
    std::vector<std::string> pages;
    const QDir folder(QStringLiteral(":/Wizard"));
    // The folder's own order is not needed, since the paths are sorted below.
    for (const QString& name :
         folder.entryList({QStringLiteral("iost_wiz*.html")}, QDir::Files, QDir::NoSort))
        pages.push_back(folder.filePath(name).toStdString());
    // This is a text order: "iost_wiz10.html" would come before "iost_wiz2.html", so page numbers
    // in the names need the same count of digits to appear in sequence.
    std::sort(pages.begin(), pages.end());
    return pages;
}

// --- About ------------------------------------------------------------------------------------

AboutViewController::AboutViewController(const HelpServices& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = help_screens::NewPageView(this);
    layout->addWidget(m_webView);
    // A failed resource page shows empty; nothing else to do.
    m_webView->setHtml(HelpResourceHtml(QStringLiteral(":/About/pre_about.html")));
    // With this screen as the context object, the connection ends when the screen is destroyed.
    QObject::connect(m_webView, &QTextBrowser::anchorClicked, this,
                     [this](const QUrl& url) { linkActivated(url); });
}

std::string AboutViewController::ScreenTitle() const {
    return Localized("About");
}

void AboutViewController::linkActivated(const QUrl& url) {
    // Without an opener a link does nothing.
    if (m_services.urlOpener == nullptr)
        return;
    m_services.urlOpener->Open(url.toString().toStdString(), [](bool) {});
}

void AboutViewController::didReceiveMemoryWarning() {
    ConsoleLog("AboutViewController::didReceiveMemoryWarning");
}

// --- Help menu --------------------------------------------------------------------------------

HelpViewController::HelpViewController(const HelpServices& services, QWidget* parent)
    : QWidget(parent), m_services(services) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new TableScreen(Localized("Help"), this, this);
    m_footer = new QLabel(this);
    m_footer->setAlignment(Qt::AlignCenter);
    m_footer->setWordWrap(true);
    m_footer->setFixedHeight(64);
    m_footer->setStyleSheet(QStringLiteral("color: grey; background: transparent"));
    // The stretch factor gives the table all the height that the fixed footer leaves.
    layout->addWidget(m_table, 1);
    layout->addWidget(m_footer);
    m_table->ReloadData();
    // Fills the footer at once, so it has text before the screen first appears; later calls bring
    // it up to date. Within the constructor this call runs the version of this class, even if a
    // subclass overrides it.
    WillAppear();
}

std::string HelpViewController::ScreenTitle() const {
    return Localized("Help");
}

std::string HelpViewController::FooterText(const IDesktopSyncServer* server) {
    const std::string address = server != nullptr ? server->GetIPAddress() : Localized("None");
    const unsigned port = server != nullptr ? server->GetPort() : 0;
    // The translated text carries both markers. With no server the English text becomes "IP
    // Address: None" and "Port: 0". If a translation lacks a marker, that value is left out and
    // the rest still shows.
    std::string text = Localized("IP Address: %@\n Port: %hu");
    // The port first: the address could itself hold the port's marker.
    if (const size_t at = text.find("%hu"); at != std::string::npos)
        text.replace(at, 3, std::to_string(port));
    if (const size_t at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, address);
    return text;
}

void HelpViewController::WillAppear() {
    // The server is asked for each time the screen appears instead of being stored, so the footer
    // follows a server that has started, stopped or changed its address since.
    IDesktopSyncServer* server = m_services.server ? m_services.server() : nullptr;
    m_footer->setText(QString::fromStdString(FooterText(server)));
}

TableCell HelpViewController::Cell(const TableIndex& index) const {
    TableCell cell;
    // The order of rows is fixed here and again in selectRow: row 0 is the wizard, row 1 the
    // online help. A change to one needs the same change in the other.
    cell.text = Localized(index.row == 0 ? "Getting Started" : "Online Help");
    cell.accessory = TableCell::Accessory::DisclosureIndicator;
    return cell;
}

void HelpViewController::DidSelect(const TableIndex& index) {
    // Clears the highlight before the next screen is pushed, so the row is not still marked on
    // return.
    m_table->SelectRow(std::nullopt);
    selectRow(index.row);
}

void HelpViewController::selectRow(int row) {
    INavigator* navigator = Navigator();
    if (navigator == nullptr)
        return;
    if (row == 0) {
        auto wizard = std::make_unique<GettingStartedWizardViewController>();
        // This wizard has no delegate, so a Close item would do nothing; with the custom button
        // off, LeftBarItems returns no items.
        wizard->setUseCustomBackButton(false);
        navigator->Push(std::move(wizard), true);
    } else if (row == 1) {
        navigator->Push(std::make_unique<OnlineHelpViewController>(m_services), true);
    }
}

void HelpViewController::didReceiveMemoryWarning() {
    ConsoleLog("HelpViewController::didReceiveMemoryWarning");
}

// --- Online help ------------------------------------------------------------------------------

OnlineHelpViewController::OnlineHelpViewController(const HelpServices& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_network(new QNetworkAccessManager(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = help_screens::NewPageView(this);
    m_webView->setObjectName(QString::number(kWebViewTag));
    layout->addWidget(m_webView);
    QObject::connect(m_webView, &QTextBrowser::anchorClicked, this,
                     [this](const QUrl& url) { linkActivated(url); });
    // Follows redirects except from https down to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::string address = m_services.defaults != nullptr
                                    ? m_services.defaults->GetString(kOnlineHelpAddressKey)
                                    : std::string();
    // Without an address the screen stays blank and no request is made.
    if (!address.empty())
        loadUrl(QUrl(QString::fromStdString(address)));
    updateNavigationButtons();
}

OnlineHelpViewController::~OnlineHelpViewController() {
    if (m_reply != nullptr) {
        // Aborting a reply emits its finished signal at once. The reply is disconnected first, or
        // the handler would run Finished on a screen that is being destroyed.
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

std::string OnlineHelpViewController::ScreenTitle() const {
    return Localized("Online Help");
}

std::vector<BarItem> OnlineHelpViewController::RightBarItems() const {
    // The method is const, but the buttons must change the screen, hence the cast. The items hold
    // a plain pointer and must not be used after the screen is gone.
    auto* self = const_cast<OnlineHelpViewController*>(this);
    BarItem back = BarItem::Button(
        "<", [self] { self->navigatePage(0); }, kSegmentsTag);
    // The flag is copied into the item, so a later change shows only after updateNavigationButtons
    // has the navigator refresh its bars.
    back.enabled = m_backEnabled;
    BarItem forward = BarItem::Button(
        ">", [self] { self->navigatePage(1); }, kSegmentsTag);
    forward.enabled = m_forwardEnabled;
    return {back, forward};
}

void OnlineHelpViewController::DidAppear() {
    // Without a reachability service the device counts as connected, so no alert appears.
    const bool connected =
        m_services.reachability == nullptr || m_services.reachability->IsReachable();
    const std::string host = m_services.defaults != nullptr
                                 ? m_services.defaults->GetString(kOnlineHelpReachabilityHostKey)
                                 : std::string();
    // The help host is tested only if there are both a test and a host name; otherwise the general
    // answer stands in. The alert needs both answers to be no: a host that can be reached is
    // enough to stay on the screen.
    const bool hostReached =
        m_services.hostReachable && !host.empty() ? m_services.hostReachable(host) : connected;
    if (connected || hostReached || m_services.alerts == nullptr)
        return;
    AlertRequest alert;
    alert.title = Localized("Cannot Open Help");
    alert.message =
        Localized("Online Help cannot be accessed as you are not connected to the Internet.");
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    // The alert can be answered after the screen has gone; the guarded pointer is then null and
    // nothing is popped.
    QPointer<OnlineHelpViewController> self(this);
    m_services.alerts->Show(alert, [self](int, int) {
        if (self != nullptr)
            self->alertViewDidDismiss();
    });
}

void OnlineHelpViewController::alertViewDidDismiss() {
    help_screens::PopScreen(*this);
}

// Segment 0 goes back and 1 goes forward. The position does not move here but in Finished, so a
// failed load leaves it alone. Two quick steps back from position 3 both ask for position 2, the
// second replacing the first request.
void OnlineHelpViewController::navigatePage(int segment) {
    if (segment == 0 && canGoBack())
        Fetch(m_history[size_t(m_index - 1)], Move::Back);
    else if (segment == 1 && canGoForward())
        Fetch(m_history[size_t(m_index + 1)], Move::Forward);
    updateNavigationButtons();
}

void OnlineHelpViewController::updateNavigationButtons() {
    m_backEnabled = canGoBack();
    m_forwardEnabled = canGoForward();
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

QUrl OnlineHelpViewController::currentUrl() const {
    // A negative position means that no page has loaded yet, which gives an empty address.
    return m_index >= 0 ? m_history[size_t(m_index)] : QUrl();
}

void OnlineHelpViewController::linkActivated(const QUrl& url) {
    // Relative links are resolved against the page on show: on "help/a.html" a link to "b.html"
    // leads to "help/b.html". Before the first page there is nothing to resolve against, and the
    // link is taken as it is.
    const QUrl target = currentUrl().isEmpty() ? url : currentUrl().resolved(url);
    if (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https")) {
        // A link to a place in the same page only scrolls: nothing is fetched and the history gets
        // no entry.
        if (target.matches(currentUrl(), QUrl::RemoveFragment) && target.hasFragment()) {
            m_webView->scrollToAnchor(target.fragment());
            return;
        }
        loadUrl(target);
    } else if (m_services.urlOpener != nullptr) {
        // mailto and the like leave the view, after the user saw them; others open nothing.
        m_services.urlOpener->Open(target.toString().toStdString(), [](bool) {});
    }
}

void OnlineHelpViewController::loadUrl(const QUrl& url) {
    // The address from the user defaults passes here as well, so one with another scheme, or none,
    // loads nothing.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    Fetch(url, Move::New);
}

void OnlineHelpViewController::Fetch(const QUrl& url, Move move) {
    // One load runs at a time. As in the destructor, the old reply is detached before the abort,
    // so its finished signal cannot be taken for the end of the new load.
    if (m_reply != nullptr) {
        QNetworkReply* old = m_reply;
        m_reply = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    // One field is enough to remember the kind of move, since a new request always replaces the
    // running one.
    m_move = move;
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    // The abort ends the load with an error, so an oversized page goes through Finished like any
    // other failure. A page of exactly kMaxPageBytes is still accepted.
    QObject::connect(reply, &QNetworkReply::downloadProgress, this,
                     [this, reply](qint64 got, qint64) {
                         // A page beyond the bound is not read into memory.
                         if (reply == m_reply && got > kMaxPageBytes)
                             reply->abort();
                     });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_reply)
            Finished();
    });
}

void OnlineHelpViewController::Finished() {
    QNetworkReply* reply = m_reply;
    // Cleared first, so that the screen counts as idle and a new load started from here on does
    // not try to abort this finished reply.
    m_reply = nullptr;
    reply->deleteLater();
    const QUrl url = reply->request().url();
    // Without an HTTP status the attribute converts to 0, which passes the test for 400 and above.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    QByteArray body;
    if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString();
    } else if (status >= 400) {
        error = QString::fromStdString(Localized("The page could not be loaded (HTTP %1)."))
                    .arg(status);
    } else {
        body = reply->readAll();
        // Tests the bound again on the full body, so the limit does not depend on when progress
        // was reported.
        if (body.size() > kMaxPageBytes) {
            error = QString::fromStdString(Localized("The page is too large to show."));
            body.clear();
        }
    }
    // After a failure the page on show, the history and the position stay as they were, so the
    // user can try again from the same place.
    if (!error.isEmpty()) {
        updateNavigationButtons();
        if (m_services.alerts != nullptr) {
            AlertRequest alert;
            alert.title = Localized("Error");
            alert.message = error.toStdString();
            alert.buttons = {Localized("OK")};
            alert.cancelIndex = 0;
            m_services.alerts->Show(alert, {});
        }
        return;
    }
    switch (m_move) {
    case Move::New:
        // A new page drops whatever lay ahead. With A, B, C in the history and position 0, loading
        // D leaves A, D and position 1. At position -1 the list is emptied and the page becomes
        // its first entry.
        m_history.resize(size_t(m_index + 1));
        m_history.push_back(url);
        m_index = int(m_history.size()) - 1;
        break;
    case Move::Back:
        // The limits here and in the forward case keep the position inside the history.
        m_index = std::max(0, m_index - 1);
        break;
    case Move::Forward:
        m_index = std::min(int(m_history.size()) - 1, m_index + 1);
        break;
    }
    // The bytes are read as UTF-8 whatever character set the server declares.
    QStringDecoder decoder(QStringDecoder::Utf8);
    m_webView->setHtml(webview::WithoutScripts(decoder.decode(body)));
    // Comes after setHtml, because the anchor exists only once the new page is in the view.
    if (url.hasFragment())
        m_webView->scrollToAnchor(url.fragment());
    updateNavigationButtons();
}

void OnlineHelpViewController::didReceiveMemoryWarning() {
    ConsoleLog("OnlineHelpViewController::didReceiveMemoryWarning");
}

// --- Getting-started wizard -------------------------------------------------------------------

GettingStartedWizardViewController::GettingStartedWizardViewController(
    std::vector<std::string> pages, QWidget* parent)
    : QWidget(parent), m_pages(std::move(pages)) {
    // A child widget does not paint its palette background by itself; without this the black set
    // below might not show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    auto* layout = new QStackedLayout(this);
    // Each page gets a view, even one that cannot be read, so views and pages keep the same
    // positions and the page number serves for both.
    for (const std::string& page : m_pages) {
        WebViewStandIn* view = help_screens::NewPageView(this);
        // A page that cannot be read shows empty; the wizard goes on.
        view->setHtml(help_screens::ReadPage(page));
        layout->addWidget(view);
        m_views.push_back(view);
    }
    // The page is chosen before the button flags are worked out, and both depend only on the
    // current page number.
    ShowPage();
    updateNavigationButtonsState();
}

std::string GettingStartedWizardViewController::ScreenTitle() const {
    return Localized("Getting Started");
}

WebViewStandIn* GettingStartedWizardViewController::pageView(int page) const {
    // Pages are numbered from 1, so page 1 is the first entry of m_views. Zero, negative numbers
    // and numbers past the end give null, which ShowPage takes as nothing to show; this also
    // covers a wizard without pages.
    if (page < 1 || size_t(page) > m_views.size())
        return nullptr;
    return m_views[size_t(page - 1)];
}

std::vector<BarItem> GettingStartedWizardViewController::LeftBarItems() const {
    if (!m_useCustomBackButton)
        return {};
    auto* self = const_cast<GettingStartedWizardViewController*>(this);
    return {BarItem::Button(Localized("Close"), [self] { self->close(); })};
}

std::vector<BarItem> GettingStartedWizardViewController::RightBarItems() const {
    auto* self = const_cast<GettingStartedWizardViewController*>(this);
    BarItem back = BarItem::Button("<", [self] { self->navigatePage(0); });
    back.image = "arrowPrev.png";
    back.enabled = m_backEnabled;
    BarItem next = BarItem::Button(">", [self] { self->navigatePage(1); });
    next.image = "arrowNext.png";
    next.enabled = m_nextEnabled;
    return {back, next};
}

void GettingStartedWizardViewController::WillAppear() {
    if (INavigator* navigator = Navigator())
        navigator->SetToolbarHidden(true, false);
}

void GettingStartedWizardViewController::navigatePage(int segment) {
    // Noted before the move; at either end, where the page does not change, the old and current
    // numbers are equal.
    m_oldPage = m_currentPage;
    if (segment == 0)
        previousWebPage();
    else if (segment == 1)
        nextWebPage();
}

void GettingStartedWizardViewController::previousWebPage() {
    if (m_currentPage <= 1)
        return;
    --m_currentPage;
    updateNavigationButtonsState();
    ShowPage();
}

void GettingStartedWizardViewController::nextWebPage() {
    // With five pages, page 5 is the last: 5 >= 5 returns here and the wizard does not wrap round
    // to the start.
    if (size_t(m_currentPage) >= m_pages.size())
        return;
    ++m_currentPage;
    updateNavigationButtonsState();
    ShowPage();
}

void GettingStartedWizardViewController::updateNavigationButtonsState() {
    // Of three pages, page 1 allows only next, page 2 both ways and page 3 only back. A single
    // page disables both buttons.
    m_backEnabled = m_currentPage > 1;
    m_nextEnabled = size_t(m_currentPage) < m_pages.size();
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

void GettingStartedWizardViewController::ShowPage() {
    // The cast relies on the QStackedLayout installed by the constructor; another kind of layout
    // would make it invalid.
    if (WebViewStandIn* view = pageView(m_currentPage))
        static_cast<QStackedLayout*>(layout())->setCurrentWidget(view);
}

void GettingStartedWizardViewController::close() {
    // Closing is left to the delegate, since the wizard does not know how it was presented;
    // without a delegate nothing happens.
    if (m_delegate != nullptr)
        m_delegate->closeWizard();
}

void GettingStartedWizardViewController::didReceiveMemoryWarning() {
    ConsoleLog("GettingStartedWizardViewController::didReceiveMemoryWarning");
}

// --- Registration -----------------------------------------------------------------------------

void RegisterHelpScreens(ScreenFactory& factory, const HelpServices& services) {
    // The factory's wizard is the modal kind that dismisses itself, unlike the plain one that the
    // Help menu pushes.
    factory.Add(kGettingStartedWizardScreenKind, [](const ScreenArgs&) -> std::unique_ptr<Screen> {
        return std::make_unique<help_screens::ModalWizard>();
    });
    // The services are captured by value, so the caller's struct may go away after registration,
    // but the objects its pointers name must stay alive as long as these screens can be made.
    factory.Add(kAboutScreenKind, [services](const ScreenArgs&) -> std::unique_ptr<Screen> {
        return std::make_unique<AboutViewController>(services);
    });
    factory.Add(kHelpScreenKind, [services](const ScreenArgs&) -> std::unique_ptr<Screen> {
        return std::make_unique<HelpViewController>(services);
    });
}
