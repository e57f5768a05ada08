// The read-only viewer of every file the document screens do not edit (HTML, pictures, RTF,
// archives, iWork packages, templates, macro-enabled decks, PDFs): the file in a stand-in for
// the web view, a bottom toolbar with Save As and Send, and a status strip with a spinner while
// the file loads. The stand-in is a text browser that runs no scripts, fetches nothing from the
// network and reads resources only from the file's own folder.
#pragma once

#include "appbase/sync-services.h"
#include "app/shell/web-view-content.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen.h"

#include <QTextBrowser>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class FileUtils;
class IAlerts;
class IMailer;
class IScheduler;
class IUrlOpener;
class NotificationCenter;
class PageRendererRegistry;
class Preferences;
class QLabel;
class QToolBar;
class QToolButton;
class ScreenFactory;
class WebViewDocumentViewController;

namespace controls {
class ActivityIndicator;
class ScheduledAnimation;
} // namespace controls

/// A spinner with a message strip over the web view while a file loads.
class LoadingStatusView : public QWidget {
public:
    static constexpr int kFontSize = 16;
    static constexpr int64_t kHideDelayMs = 1000;
    static constexpr int64_t kHideMs = 1000;

    LoadingStatusView(const QRect& frame, IScheduler& scheduler, QWidget* parent = nullptr);
    ~LoadingStatusView() override;

    void startSpinner();
    void stopSpinner();
    /// The text in the strip at the top, as high as it needs.
    void displayMessage(const QString& text);
    /// Slides the strip up out of sight, after a second, over a second.
    void hideMessage();

    controls::ActivityIndicator* spinner() const { return m_spinner; }
    QLabel* label() const { return m_label; }
    /// The height the label needs for the view's width.
    int labelHeight() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    controls::ActivityIndicator* m_spinner;
    QLabel* m_label;
    std::unique_ptr<controls::ScheduledAnimation> m_slide;
};

/// The stand-in web view: resources only from `folder` (a file URL's folder), no network, links
/// handed to the viewer.
class WebViewStandIn : public QTextBrowser {
public:
    explicit WebViewStandIn(QWidget* parent = nullptr);
    /// The folder resources may come from (absolute, no trailing "/"); empty: none.
    void setResourceFolder(const std::string& folder) { m_folder = folder; }
    /// Rendered pages, served as "page:N".
    void setPages(std::vector<QImage> pages) { m_pages = std::move(pages); }
    QVariant loadResource(int type, const QUrl& name) override;
    /// The local file a resource address names, if it may be read: inside the folder, after
    /// following links. Empty otherwise.
    std::string ResolveResource(const QUrl& name) const;
    /// Resource requests refused so far (addresses outside the folder, network, other schemes).
    int refusedCount() const { return m_refused; }

private:
    std::string m_folder;
    std::vector<QImage> m_pages;
    int m_refused = 0;
};

/// What the web viewer uses of the application. Pointers that may be null say so.
struct WebViewerServices {
    /// Types, descriptions and stored paths; required.
    const FileUtils* files = nullptr;
    /// The scheduler of the status strip, fades and loads; required.
    IScheduler* scheduler = nullptr;
    /// Load and save errors; required.
    IAlerts* alerts = nullptr;
    /// Null: nothing recorded in the recent documents.
    Preferences* preferences = nullptr;
    /// Null: no file-saved notification.
    NotificationCenter* center = nullptr;
    /// Null: Send says that mail is not set up.
    IMailer* mailer = nullptr;
    /// Null: links open nothing.
    IUrlOpener* urlOpener = nullptr;
    /// Null: every file of a kind nobody draws shows as a page naming it.
    const PageRendererRegistry* renderers = nullptr;
    /// The desktop-sync server, told that a document is showing; empty or null: none.
    std::function<IDesktopSyncServer*()> server;
    /// Makes the Save As screen for the viewer (which gets `saveAsViewDismissed`); empty: Save
    /// As opens nothing.
    std::function<std::unique_ptr<Screen>(WebViewDocumentViewController& viewer)> makeSaveAs;
};

class WebViewDocumentViewController : public QWidget,
                                      public Screen,
                                      public IRestorableScreen,
                                      public IDocumentScreen {
public:
    static constexpr int kWebViewTag = 1000;
    static constexpr int kStatusViewTag = 1001;
    static constexpr int kToolbarTag = 1002;
    static constexpr int64_t kFadeInMs = 700;

    /// Shows the file at `filePath` (absolute). What `services` points to must outlive the
    /// viewer.
    WebViewDocumentViewController(const std::string& filePath, const WebViewerServices& services,
                                  QWidget* parent = nullptr);
    ~WebViewDocumentViewController() override;

    const std::string& filePath() const { return m_filePath; }
    bool addToRecentDocs() const { return m_addToRecentDocs; }
    void setAddToRecentDocs(bool add) { m_addToRecentDocs = add; }

    // What Save As asks of the file.
    bool getNewDocument() const { return false; }
    std::string GetExtensionString() const;
    /// The Save As screen closed with `destination` chosen (or cancelled): the file is written
    /// there through a new file renamed over the destination, so that a failure leaves any
    /// file there as it was.
    void saveAsViewDismissed(const std::string& destination, bool userDidCancel);

    void doSaveAs();
    void doSend();
    /// A link was followed: only http, https and mailto, each after the user saw it; an
    /// anchor in the page scrolls to it.
    void linkActivated(const QUrl& url);

    QToolBar* getToolbar() const { return m_toolbar; }
    WebViewStandIn* getWebView() const { return m_webView; }
    LoadingStatusView* getStatusView() const { return m_status; }
    QToolButton* saveAsButton() const { return m_saveAsButton; }
    QToolButton* sendButton() const { return m_sendButton; }
    void updateTitle();
    void updateFrames();
    void enableToolbarItems(bool enable);
    /// What the view shows (after the load finished).
    const webview::WebContent& content() const { return m_content; }
    /// Whether a load is under way.
    bool isLoading() const { return m_loadTask != 0; }
    /// The web view's opacity (0 while loading, 1 when faded in).
    double webViewAlpha() const;

    // Screen
    std::string ScreenTitle() const override { return m_title; }
    bool WantsToolbar() const override { return false; }
    bool HidesBottomBarWhenPushed() const override { return true; }
    void WillAppear() override;
    void DidAppear() override;
    void WillDisappear() override;

    // Restoring and tearing down.
    RestoreType ScreenRestoreType() const override { return RestoreType::kWebViewer; }
    std::string RestoreString() const override { return m_filePath; }
    std::string FilePath() const override { return m_filePath; }
    ResultCode SuspendDocument() override { return kResultOk; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LoadFile();
    void DidStartLoad();
    void DidFinishLoad();
    void DidFailLoad(const std::string& error);
    void ShowContent();
    bool IsPicture() const;

    std::string m_filePath;
    std::string m_title;
    WebViewerServices m_services;
    bool m_addToRecentDocs = true;
    QToolBar* m_toolbar;
    QToolButton* m_saveAsButton;
    QToolButton* m_sendButton;
    WebViewStandIn* m_webView;
    LoadingStatusView* m_status;
    std::unique_ptr<controls::ScheduledAnimation> m_fade;
    webview::WebContent m_content;
    uint64_t m_loadTask = 0;
    bool m_pictureLoaded = false;
};

/// Registers the web viewer under the viewer kind and as restore type 4 (made with the file's
/// path, absolute or as stored). What `services` points to must outlive the screens.
void RegisterWebViewerScreens(ScreenFactory& factory, const WebViewerServices& services);
