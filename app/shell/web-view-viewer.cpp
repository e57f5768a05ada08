/*
 * Shows one local file read-only in a text browser, with Save As and Send below it and a status
 * strip over it. Construction lays out the widgets and starts the load, which turns the file into
 * text or HTML. A picture is built at once and its start and finish steps wait until the screen
 * has appeared; other files are built in a scheduler task whose id, m_loadTask, is nonzero while
 * it is pending. Save As copies the file, then switches the viewer to the copy and loads again.
 */
#include "app/shell/web-view-viewer.h"

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/scheduler.h"
#include "app/controls/activity-indicator.h"
#include "app/controls/fade.h"
#include "app/ui/localized.h"
#include "app/ui/mailer.h"
#include "app/ui/navigator.h"
#include "app/ui/page-renderers.h"
#include "app/ui/screen-factory.h"
#include "app/ui/ui-images.h"
#include "app/ui/ui-utils.h"
#include "app/ui/url-opener.h"
#include "core/result-names.h"
#include "core/safe-save.h"
#include "core/vfile.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace web_view_viewer {

std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Resolves symbolic links and ".." through realpath, which needs the path to exist. A failure
// comes back as an empty string, which ResolveResource takes as a refusal.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Copies `from` over `to` through a new file beside `to`, so that `to` is replaced only by a
// complete, durable copy.
ResultCode CopyFileSafely(const std::string& from, const std::string& to) {
    VFile source;
    OSTX_TRY(source.Init(from.c_str()));
    OSTX_TRY(source.Open(VFile::kRead));
    SafeSave save;
    ResultCode rc = save.Begin(to.c_str());
    std::vector<uint8_t> buffer(1 << 16);
    while (rc == kResultOk) {
        unsigned got = 0;
        rc = source.Read(unsigned(buffer.size()), buffer.data(), &got);
        // The end of the file arrives as an error code that may come with the final bytes, so it
        // is turned into success and those bytes are still written. A file of 100000 bytes gives
        // 65536, then 34464; a read that yields nothing ends the loop.
        if (rc == kErrFileEnd)
            rc = kResultOk; // the last, short block
        if (rc != kResultOk || got == 0)
            break;
        rc = save.File()->Write(got, buffer.data());
    }
    const ResultCode closed = source.Close();
    if (rc == kResultOk)
        rc = closed;
    // Aborting leaves `to` as it was. Its own result is dropped so that the caller gets the error
    // that stopped the copy.
    if (rc != kResultOk) {
        (void)save.Abort();
        return rc;
    }
    return save.Commit();
}

} // namespace web_view_viewer

// --- The status view ---------------------------------------------------------------------------

LoadingStatusView::LoadingStatusView(const QRect& frame, IScheduler& scheduler, QWidget* parent)
    : QWidget(parent) {
    setGeometry(frame);
    // The view lies over the web view with the same geometry, so clicks must pass through it to
    // reach the page.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_spinner =
        new controls::ActivityIndicator(controls::ActivityIndicator::Style::Gray, scheduler, this);
    m_label = new QLabel(this);
    m_label->setGeometry(QRect(QPoint(), frame.size()));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setAutoFillBackground(true);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, 0.5f));
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);
    QFont font = m_label->font();
    font.setPixelSize(kFontSize);
    m_label->setFont(font);
    m_slide = std::make_unique<controls::ScheduledAnimation>(scheduler);
}

// Defaulted here because the header only forward-declares ScheduledAnimation, and unique_ptr needs
// the complete type to destroy it.
LoadingStatusView::~LoadingStatusView() = default;

void LoadingStatusView::startSpinner() {
    m_spinner->startAnimating();
}

void LoadingStatusView::stopSpinner() {
    m_spinner->stopAnimating();
}

// Measures the text with the same word wrap as the label. A view that has no size yet is measured
// as 1 wide and 1 << 20 high, so the rectangle is never empty.
int LoadingStatusView::labelHeight() const {
    if (m_label->text().isEmpty())
        return 0;
    const QFontMetrics metrics(m_label->font());
    return metrics
        .boundingRect(QRect(0, 0, std::max(1, width()), height() > 0 ? height() : 1 << 20),
                      Qt::TextWordWrap | Qt::AlignLeft, m_label->text())
        .height();
}

// A slide still running from an earlier load would carry the new message away, so it is stopped
// first. The text must be set before the geometry, because labelHeight measures what the label
// holds.
void LoadingStatusView::displayMessage(const QString& text) {
    m_slide->Stop();
    m_label->setText(text);
    m_label->setGeometry(0, 0, width(), labelHeight());
    m_label->show();
}

// Slides from wherever the label is now to just above the view's top edge: a strip 40 pixels high
// ends at y -40.
void LoadingStatusView::hideMessage() {
    const double height = labelHeight();
    m_slide->Start({double(m_label->y()), -height}, kHideMs, kHideDelayMs,
                   [this](double y) { m_label->move(0, int(y)); });
}

void LoadingStatusView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_spinner->sizeToFit();
    m_spinner->move(width() / 2 - m_spinner->width() / 2, height() / 2 - m_spinner->height() / 2);
    m_label->resize(width(), m_label->height());
}

// --- The stand-in web view ---------------------------------------------------------------------

WebViewStandIn::WebViewStandIn(QWidget* parent) : QTextBrowser(parent) {
    // With both off, the browser does not follow a click itself; it emits anchorClicked, and the
    // viewer's linkActivated decides what happens.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

// Makes the name an absolute file URL, resolves it and the folder to real paths, and accepts only
// a regular file below the folder. With the folder "/docs", "img/a.png" may be read, while
// "../b.png" becomes "/b.png" and is refused.
std::string WebViewStandIn::ResolveResource(const QUrl& name) const {
    if (m_folder.empty())
        return {};
    QUrl url = name;
    // The trailing slash marks m_folder as a directory. Without it URL resolution would replace
    // the last component, and "a.png" in "/docs" would become "/a.png".
    if (url.isRelative())
        url = QUrl::fromLocalFile(QString::fromStdString(m_folder + "/")).resolved(name);
    if (!url.isLocalFile())
        return {}; // no network, no other scheme
    const std::string wanted = url.toLocalFile().toStdString();
    // Real paths are compared on both sides: a link in the folder that points elsewhere is
    // refused, and a folder reached through a link still matches its own files.
    const std::string real = web_view_viewer::Canonical(wanted);
    const std::string folder = web_view_viewer::Canonical(m_folder);
    if (real.empty() || folder.empty() || !FileUtils::PathIsInside(real, folder) || real == folder)
        return {};
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return real;
}

// The browser calls this for the images and style sheets its document names. Rendered pages come
// from m_pages, and "page:2" is the third, as the index starts at 0. Only refused addresses are
// counted, not permitted files that fail to decode or read.
QVariant WebViewStandIn::loadResource(int type, const QUrl& name) {
    if (name.scheme() == QLatin1String("page")) {
        bool ok = false;
        const int index = name.path().toInt(&ok);
        if (ok && index >= 0 && size_t(index) < m_pages.size())
            return m_pages[size_t(index)];
        ++m_refused;
        return {};
    }
    const std::string path = ResolveResource(name);
    if (path.empty()) {
        ++m_refused;
        return {};
    }
    if (type == QTextDocument::ImageResource) {
        QImage image(QString::fromStdString(path));
        return image.isNull() ? QVariant() : QVariant(image);
    }
    std::string bytes;
    if (webview::ReadSmallFile(path, &bytes) != kResultOk)
        return {};
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// --- The viewer --------------------------------------------------------------------------------

WebViewDocumentViewController::WebViewDocumentViewController(const std::string& filePath,
                                                             const WebViewerServices& services,
                                                             QWidget* parent)
    : QWidget(parent), m_filePath(filePath), m_services(services) {
    updateTitle();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    resize(320, 416);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QString::number(kToolbarTag));
    m_saveAsButton = new QToolButton(m_toolbar);
    m_saveAsButton->setIcon(QPixmap::fromImage(UiImage("saveAs_unselected.png")));
    m_saveAsButton->setToolTip(QString::fromStdString(Localized("Save As")));
    m_saveAsButton->setShortcut(QKeySequence::SaveAs);
    QObject::connect(m_saveAsButton, &QToolButton::clicked, this, [this] { doSaveAs(); });
    m_toolbar->addWidget(m_saveAsButton);
    auto* space = new QWidget(m_toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space);
    m_sendButton = new QToolButton(m_toolbar);
    m_sendButton->setIcon(QPixmap::fromImage(UiImage("send_unselected.png")));
    m_sendButton->setToolTip(QString::fromStdString(Localized("Send")));
    QObject::connect(m_sendButton, &QToolButton::clicked, this, [this] { doSend(); });
    m_toolbar->addWidget(m_sendButton);
    // Both actions wait for DidFinishLoad, so a file whose first load fails can be neither saved
    // elsewhere nor sent.
    enableToolbarItems(false);

    m_webView = new WebViewStandIn(this);
    m_webView->setObjectName(QString::number(kWebViewTag));
    QObject::connect(m_webView, &QTextBrowser::anchorClicked, this,
                     [this](const QUrl& url) { linkActivated(url); });
    controls::SetWidgetAlpha(m_webView, 0); // fades in once loaded
    m_status = new LoadingStatusView(QRect(), *m_services.scheduler, this);
    m_status->setObjectName(QString::number(kStatusViewTag));
    m_fade = std::make_unique<controls::ScheduledAnimation>(*m_services.scheduler);
    // Sizes must be set before the load, because BuildWebContent is given the web view's size.
    updateFrames();
    LoadFile();
    m_status->raise();
}

// The pending task holds a plain pointer to this viewer and must not run after it is gone.
WebViewDocumentViewController::~WebViewDocumentViewController() {
    if (m_loadTask != 0)
        m_services.scheduler->Cancel(m_loadTask);
}

std::string WebViewDocumentViewController::GetExtensionString() const {
    return FileUtils::FileExtension(m_filePath);
}

bool WebViewDocumentViewController::IsPicture() const {
    return FileUtils::FileAtPathIsGraphic(m_filePath);
}

double WebViewDocumentViewController::webViewAlpha() const {
    return controls::WidgetAlpha(m_webView);
}

// Drops the folder and a final ".zip", so "deck.key.zip" becomes "deck.key" before DisplayName is
// applied. The length test keeps a file named just ".zip" from ending up with no name.
void WebViewDocumentViewController::updateTitle() {
    m_title = web_view_viewer::LastComponent(m_filePath);
    if (m_title.size() > 4 && m_title.compare(m_title.size() - 4, 4, ".zip") == 0)
        m_title.resize(m_title.size() - 4);
    m_title = FileUtils::DisplayName(m_title);
    setWindowTitle(QString::fromStdString(m_title));
    if (Navigator() != nullptr)
        Navigator()->RefreshBars(this);
}

// The web view and the status view share what the toolbar leaves: with a height of 416 and a
// toolbar of 44, they get 372. A view lower than its toolbar gives them 0 rather than a negative
// height.
void WebViewDocumentViewController::updateFrames() {
    const int toolbarHeight = m_toolbar->sizeHint().height();
    m_toolbar->setGeometry(0, height() - toolbarHeight, width(), toolbarHeight);
    const QRect above(0, 0, width(), std::max(0, height() - toolbarHeight));
    m_webView->setGeometry(above);
    m_status->setGeometry(above);
}

void WebViewDocumentViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateFrames();
}

void WebViewDocumentViewController::enableToolbarItems(bool enable) {
    m_saveAsButton->setEnabled(enable);
    m_sendButton->setEnabled(enable);
}

// Runs for the first file and again after Save As. The resource folder is set first, because
// putting HTML into the browser makes it ask loadResource for images.
void WebViewDocumentViewController::LoadFile() {
    m_webView->setResourceFolder(web_view_viewer::FolderOf(m_filePath));
    m_webView->setPages({});
    m_pictureLoaded = false;
    if (IsPicture()) {
        // The picture page needs no load of its own: the start and the end are run when the
        // viewer appears.
        std::string error;
        if (webview::BuildWebContent(m_filePath, m_webView->size(), m_services.renderers, "",
                                     &m_content, &error) == kResultOk)
            ShowContent();
        m_pictureLoaded = true;
        return;
    }
    DidStartLoad();
    if (m_loadTask != 0)
        m_services.scheduler->Cancel(m_loadTask);
    // The build is queued rather than run here, after the status strip has been set up. The id is
    // kept so that the destructor and WillDisappear can cancel it.
    m_loadTask = m_services.scheduler->After(0, [this] {
        m_loadTask = 0;
        FileUtils lookups(m_services.files->Folders());
        const std::string kind = lookups.DescriptionForFilename(m_filePath);
        std::string error;
        const ResultCode rc = webview::BuildWebContent(
            m_filePath, m_webView->size(), m_services.renderers, kind, &m_content, &error);
        if (rc != kResultOk) {
            ConsoleLog("web viewer: cannot show %s: %s (%s)", m_filePath.c_str(), error.c_str(),
                       ResultCodeHex(rc).c_str());
            DidFailLoad(error);
            return;
        }
        ShowContent();
        DidFinishLoad();
    });
}

// The pages go in before setHtml, since HTML that names "page:N" has it looked up in m_pages by
// loadResource. Plain text bypasses the HTML parser, so characters such as "<" show as they are.
void WebViewDocumentViewController::ShowContent() {
    m_webView->setPages(m_content.pages);
    m_webView->document()->setBaseUrl(
        QUrl::fromLocalFile(QString::fromStdString(web_view_viewer::FolderOf(m_filePath) + "/")));
    if (m_content.kind == webview::WebContent::Kind::Text)
        m_webView->setPlainText(m_content.text);
    else
        m_webView->setHtml(m_content.html);
}

void WebViewDocumentViewController::DidStartLoad() {
    m_status->displayMessage(QString::fromStdString(Localized("Opening %@ with built-in viewer."))
                                 .replace(QStringLiteral("%@"), QString::fromStdString(m_title)));
    m_status->raise();
    m_status->startSpinner();
}

// The fade starts from the present opacity: 0 on the first load, while a reload after a finished
// fade starts at 1 and shows no flicker. Only a finished load slides the strip away, records the
// file as recent and enables the buttons.
void WebViewDocumentViewController::DidFinishLoad() {
    m_status->stopSpinner();
    const double from = webViewAlpha();
    m_fade->Start({from, 1.0}, kFadeInMs, 0,
                  [this](double a) { controls::SetWidgetAlpha(m_webView, a); });
    m_status->hideMessage();
    if (m_addToRecentDocs && !FileUtils::FileAtPathIsAttachment(m_filePath) &&
        m_services.preferences != nullptr)
        m_services.preferences->AddRecentDocument(m_filePath);
    enableToolbarItems(true);
}

// Leaves the web view's opacity and the strip's message as they are. The viewer is popped once the
// alert is answered, and only if it is still the top screen, so that no other screen is removed in
// its place.
void WebViewDocumentViewController::DidFailLoad(const std::string& error) {
    m_status->stopSpinner();
    AlertRequest request;
    request.title = Localized("Error Loading File");
    request.message = Localized(error);
    request.buttons = {Localized("OK")};
    request.cancelIndex = 0;
    m_services.alerts->Show(request, [this](int, int) {
        if (Navigator() != nullptr && Navigator()->Top() == this)
            Navigator()->Pop(true);
    });
}

void WebViewDocumentViewController::WillAppear() {
    if (m_services.server) {
        if (IDesktopSyncServer* server = m_services.server())
            server->UpdateServerState(ServerState::kDocumentShowing);
    }
    if (Navigator() != nullptr)
        Navigator()->SetToolbarHidden(true, false);
    updateFrames();
}

// Runs the steps that LoadFile put off for a picture. The flag is cleared first, so coming back
// from another screen does not repeat them. A kind other than Picture means the build gave no
// picture, and the failure is reported here.
void WebViewDocumentViewController::DidAppear() {
    if (m_pictureLoaded) {
        m_pictureLoaded = false;
        if (m_content.kind != webview::WebContent::Kind::Picture) {
            DidStartLoad();
            DidFailLoad("The picture could not be read.");
            return;
        }
        DidStartLoad();
        DidFinishLoad();
    }
}

// A load still queued is dropped, so it neither builds content nor raises an alert for a screen
// that is going away.
void WebViewDocumentViewController::WillDisappear() {
    if (m_loadTask != 0) {
        m_services.scheduler->Cancel(m_loadTask);
        m_loadTask = 0;
        m_status->stopSpinner();
    }
}

void WebViewDocumentViewController::linkActivated(const QUrl& url) {
    if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
        m_webView->scrollToAnchor(url.fragment());
        return;
    }
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    if (!UrlSchemeAllowed(address) || m_services.urlOpener == nullptr) {
        ConsoleLog("web viewer: link not opened: %s", address.c_str());
        return;
    }
    m_services.urlOpener->Open(address, [](bool) {});
}

void WebViewDocumentViewController::doSaveAs() {
    if (!m_services.makeSaveAs || Navigator() == nullptr)
        return;
    if (std::unique_ptr<Screen> screen = m_services.makeSaveAs(*this))
        Navigator()->Push(std::move(screen), true);
}

// Ends in one of three ways. With nothing to write it just pops the Save As screen. A failed copy
// keeps the old m_filePath and pops after the alert is answered. A good copy becomes the viewer's
// file, is announced and loaded, and then the screen is popped.
void WebViewDocumentViewController::saveAsViewDismissed(const std::string& destination,
                                                        bool userDidCancel) {
    INavigator* navigator = Navigator();
    if (userDidCancel || destination == m_filePath || destination.empty()) {
        if (navigator != nullptr)
            navigator->Pop(true);
        return;
    }
    const ResultCode rc = web_view_viewer::CopyFileSafely(m_filePath, destination);
    if (rc != kResultOk) {
        ConsoleLog("web viewer: cannot save %s as %s: %s", m_filePath.c_str(), destination.c_str(),
                   ResultCodeHex(rc).c_str());
        AlertRequest request;
        request.title = Localized("Error");
        request.message = DescribeResult(rc, ResultPlaces::kFile);
        request.buttons = {Localized("OK")};
        request.cancelIndex = 0;
        m_services.alerts->Show(request, [navigator](int, int) {
            if (navigator != nullptr)
                navigator->Pop(true);
        });
        return;
    }
    // Must change before updateTitle and LoadFile, which both read it.
    m_filePath = destination;
    if (m_services.center != nullptr) {
        PropertyValue::Dict info;
        info[kBrommelFileWasSavedFilePathKey] = PropertyValue(destination);
        m_services.center->Post(kBrommelFileWasSavedNotification, this, std::move(info));
    }
    updateTitle();
    LoadFile();
    if (navigator != nullptr)
        navigator->Pop(true);
}

void WebViewDocumentViewController::doSend() {
    if (m_services.mailer == nullptr ||
        m_services.mailer->Availability() != MailAvailability::Available) {
        UIUtils::showSendAttachmentNoMailAccountSetupWarning(*m_services.alerts);
        return;
    }
    FileUtils lookups(m_services.files->Folders());
    MailMessage message;
    const std::string name = web_view_viewer::LastComponent(m_filePath);
    message.attachments.push_back(
        {m_filePath, lookups.MimeTypeOfExtension(FileUtils::TypeKey(name)), name});
    // The callback takes the alerts pointer instead of the viewer, so it does not need the viewer
    // to be alive when the mail result arrives.
    IAlerts* alerts = m_services.alerts;
    m_services.mailer->Compose(message, [alerts](MailResult result, const std::string& error) {
        UIUtils::handleResultsFromMFMailComposer(*alerts, result, error);
    });
}

// One maker serves both kinds and holds its own copy of `services`. It returns null for an empty
// path or a missing required service; the empty test also guards the look at the path's first
// character.
void RegisterWebViewerScreens(ScreenFactory& factory, const WebViewerServices& services) {
    auto make = [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
        if (args.path.empty() || services.files == nullptr || services.scheduler == nullptr ||
            services.alerts == nullptr)
            return nullptr;
        // A stored record may hold the path as stored (relative to the application's folders).
        const std::string path = args.path[0] == '/'
                                     ? args.path
                                     : services.files->AbsolutePathFromRelativePath(args.path);
        return std::make_unique<WebViewDocumentViewController>(path, services);
    };
    factory.Add(ScreenKinds::kWebViewer, make);
    factory.Add(ScreenKinds::Restored(int(RestoreType::kWebViewer)), make);
}
