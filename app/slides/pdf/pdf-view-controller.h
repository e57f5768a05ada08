// The PDF screen's controller, free of the toolkit: it opens the file on a worker thread and
// takes the result back on the main thread, asks for a password when the empty one does not
// unlock the file, remembers each document's page, rotations and flags, closes and suspends,
// and answers the toolbar, the page turns, the zoom items, the taps, rotation, go to page,
// Save As, Send and Open In. It reaches the user through the ports of its services and a small
// interface (IPDFScreenView) that the Qt screen implements and tests fake.
//
// The methods are split by concern: pdf-view-controller.cpp (creation, opening, closing,
// stored state, Save As), pdf-view-controller-alerts.cpp (alerts and one-field dialogs),
// pdf-view-controller-actions.cpp (toolbar items and what the user does on the open screen).
#pragma once

#include "app/controls/control-geometry.h"
#include "app/files/save-as-screen.h"
#include "app/ui/device-profile.h"
#include "app/ui/screen.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileUtils;
class IAlerts;
class IDesktopSyncServer;
class IDocumentHandOver;
class IMailer;
class IScheduler;
class IUserDefaults;
class NotificationCenter;
class Preferences;

/// What the screen needs of its file object. The application's form is over PDFFile; tests
/// give fakes (slow opens, failing copies). Page indexes are zero-based.
class IPDFScreenFile {
public:
    virtual ~IPDFScreenFile() = default;
    virtual std::string filePath() const = 0;
    /// On a worker thread: 0 open, -1 no file, -2 locked (password back to none), -3 not a PDF.
    virtual int openWithPassword(const std::optional<std::string>& password) = 0;
    /// Under the file's lock; harmless when nothing is open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    /// The following read the open document under the file's lock.
    virtual int numberOfPages() = 0;
    /// The crop box's size at zoom 1, before any rotation.
    virtual SizeF cropBoxSize(int pageIndex) = 0;
    /// The page's own rotation (0, 90, 180 or 270).
    virtual int ownRotation(int pageIndex) = 0;
    /// Copies the file to `destination` safely; on success the file object names the copy.
    /// 0, or the failure's code (the destination and the object are then as they were).
    virtual ResultCode saveFileAs(const std::string& destination) = 0;
};

/// A one-field dialog: the password (tag 10) and go-to-page (tag 13) dialogs.
struct PDFFieldRequest {
    int tag = 0;
    std::string title;
    std::string prompt;
    std::string placeholder;
    bool secure = false;
    bool numberPad = false;
    /// Shown in a popover pointing at `anchor` (screen coordinates) with `popoverSize`;
    /// otherwise modally.
    bool popover = false;
    RectF anchor;
    SizeF popoverSize;
};

/// Shows one-field dialogs; the Qt form is the one-field prompt (TextEntryViewController).
class IPDFFieldPrompt {
public:
    using Accept = std::function<void(const std::string& text)>;
    using Cancel = std::function<void()>;
    virtual ~IPDFFieldPrompt() = default;
    /// Shows the dialog; `accept` gets the text on Done (the dialog stays up until Close),
    /// `cancel` runs on Cancel. Neither is called inside Show.
    virtual void Show(const PDFFieldRequest& request, Accept accept, Cancel cancel) = 0;
    /// Takes the dialog down (nothing when none is up).
    virtual void Close(bool animated) = 0;
    virtual bool Showing() const = 0;
};

/// How a page change looks.
enum class PDFPageTransition { kNone, kCurlUp, kCurlDown, kFade };

/// The toolbar items (tags) and groups of both modes.
namespace pdftoolbar {
enum Item : int {
    kFileGroup = 0,
    kGoGroup = 1,
    kZoomGroup = 2,
    kRotateGroup = 3,
    kThumbnails = 4,
    kFullPage = 5,
    kOpenIn = 6,
    kSaveAs = 7,
    kSend = 8,
    kFirstPage = 9,
    kGoToPage = 10,
    kLastPage = 11,
    kZoomToFit = 12,
    kFitToWidth = 13,
    kActualSize = 14,
    kFullScreen = 15,
    kRotateLeft = 16,
    kRotateRight = 17,
};
/// A toolbar item as the screen draws it: tag, localized title, image; a group holds items.
struct ItemSpec {
    int tag = 0;
    std::string title;
    std::string image;
    std::vector<ItemSpec> items;
    bool isGroup = false;
};
/// `toolbarItemForId:`; an unknown id gives an item without title or image.
ItemSpec ItemForId(int id);
/// `groupItemForId:`; an unknown id gives none.
std::optional<ItemSpec> GroupForId(int id);
/// Full-page mode: groups 0 to 3, then item 4; thumbnail mode: items 9, 10, 11, then 5.
std::vector<ItemSpec> FullPageItems();
std::vector<ItemSpec> ThumbnailItems();
} // namespace pdftoolbar

/// What the controller asks of the screen's views (the PDF view, the thumbnails, the toolbar,
/// the bars). Main thread only.
class IPDFScreenView {
public:
    virtual ~IPDFScreenView() = default;
    /// The file opened: the PDF view (with the thumbnails) and the toolbar replace the spinner.
    virtual void showDocumentViews(int numberOfPages) = 0;
    /// The page view shows page `pageIndex` turned by `rotation`, sized `nativeSize` at zoom 1
    /// (the zoom state is applied again); the page label reads `label`.
    virtual void showPage(int pageIndex, int rotation, SizeF nativeSize, const std::string& label,
                          PDFPageTransition transition) = 0;
    virtual void setPageButtonsEnabled(bool previous, bool next) = 0;
    virtual int zoomState() const = 0;
    virtual bool canZoomMore() const = 0;
    virtual void bestFit() = 0;
    virtual void fitToWidth() = 0;
    virtual void actualSize() = 0;
    /// Zooms (animated) to the rectangle around `tap` (view coordinates) that doubles the zoom.
    virtual void zoomAroundPoint(controls::PointF tap) = 0;
    /// Content offset (current x, 0) or (current x, bottom), without animation.
    virtual void scrollToPageTop() = 0;
    virtual void scrollToPageBottom() = 0;
    virtual bool floatingControlsShowing() const = 0;
    virtual void showFloatingControls(bool animated) = 0;
    virtual void hideFloatingControls(bool animated) = 0;
    virtual bool fullPageMode() const = 0;
    virtual void setFullPageMode(bool fullPage, bool animated) = 0;
    /// The toolbar of a mode (full page or thumbnails) and its shown state.
    virtual void setToolbarItems(bool fullPage, bool animated) = 0;
    virtual void setToolbarHidden(bool hidden, bool animated) = 0;
    virtual bool toolbarHidden() const = 0;
    /// Full-screen mode's other parts: the navigation bar, the exit button.
    virtual void setNavigationBarHidden(bool hidden, bool animated) = 0;
    virtual void setExitFullScreenButtonHidden(bool hidden, bool animated) = 0;
    /// The navigation bar's previous/next control shows (full-page mode) or not.
    virtual void setNextPreviousControlShown(bool shown, bool animated) = 0;
    virtual void closeToolbarPopup(bool animated) = 0;
    /// Refreshes the toolbar items' states (asking the controller for each).
    virtual void refreshToolbarStates() = 0;
    virtual void reloadThumbnails() = 0;
    virtual void scrollThumbnailToVisible(int index, bool animated) = 0;
    /// The page turns from `step` degrees before into its new orientation (0.5 s).
    virtual void animateRotation(int step, SizeF sizeBefore) = 0;
    virtual void setTitle(const std::string& title) = 0;
    /// Where the go-to-page popover points on a tablet, in the screen's coordinates: the
    /// floating go-to-page button in full-screen mode, else the current toolbar's item 1.
    virtual RectF goToPageAnchor() const = 0;
};

/// The services the screen uses of the application. Pointers that may be null say so.
struct PDFScreenServices {
    /// Required: stored paths of the entries.
    const FileUtils* files = nullptr;
    /// Required: the stored pages.
    IUserDefaults* defaults = nullptr;
    /// Required: alerts.
    IAlerts* alerts = nullptr;
    /// Required: page turns after a pull, hiding the controls.
    IScheduler* scheduler = nullptr;
    /// Required: hands the open's result to the main thread from the worker.
    std::function<void(std::function<void()>)> postToMain;
    /// Null: nothing added to the recent documents.
    Preferences* preferences = nullptr;
    /// Null: no file-saved notification.
    NotificationCenter* center = nullptr;
    /// Null: a phone.
    const IDeviceProfile* device = nullptr;
    /// The desktop-sync server, told that a document shows; empty or null: nothing.
    std::function<IDesktopSyncServer*()> server;
    /// Null: Send finds no mail program.
    IMailer* mailer = nullptr;
    /// Null: Open In does nothing.
    IDocumentHandOver* handOver = nullptr;
    /// The MIME type of an extension; empty: "application/pdf" for "pdf".
    std::function<std::string(const std::string& extension)> mimeTypeOf;
    /// The file object for a path; required.
    std::function<std::shared_ptr<IPDFScreenFile>(const std::string& path)> makeFile;
    /// Makes the save-as screen; empty: Save As opens nothing.
    std::function<std::unique_ptr<Screen>(SaveAsFileInfoProvider* provider,
                                          SaveAsEventHandler* handler, const std::string& path)>
        makeSaveAs;
    /// Required: the password and go-to-page dialogs.
    IPDFFieldPrompt* fieldPrompt = nullptr;
};

/// The tags of the screen's alerts and dialogs.
enum PDFScreenTag : int {
    kPDFTagPasswordDialog = 10,
    kPDFTagInvalidPassword = 11,
    kPDFTagUnexpectedError = 12,
    kPDFTagGoToPage = 13,
};

/// How long after a pull the page turns.
inline constexpr int64_t kPDFPullTurnDelayMs = 1;
/// The go-to-page popover's size on a tablet.
inline constexpr SizeF kPDFGoToPagePopoverSize{320, 300};

class PDFViewController : public SaveAsFileInfoProvider, public SaveAsEventHandler {
public:
    enum class State { kCreated, kOpening, kAsking, kFailed, kOpen, kClosed };

    /// The controller of `host` (the screen on the navigator) for the file at `filePath`
    /// opened with `flags`. Null when the file object cannot be made. What `services` points
    /// to must outlive the controller.
    static std::unique_ptr<PDFViewController> initWithFilePath(const std::string& filePath,
                                                               uint32_t flags,
                                                               const PDFScreenServices& services,
                                                               Screen& host);
    ~PDFViewController() override;
    PDFViewController(const PDFViewController&) = delete;
    PDFViewController& operator=(const PDFViewController&) = delete;

    /// Connects the screen's views (null disconnects them).
    void setView(IPDFScreenView* view) { m_view = view; }

    /// The screen is about to show: the sync server hears that a document shows.
    void viewWillAppear();

    // Opening, closing and the stored state.
    std::string filePath() const;
    bool sentDocument() const { return (m_flags & 8) != 0; }
    uint32_t flags() const { return m_flags; }
    void openDocument();
    void openDidFinish(int result);
    int loadStoredInfoForDocument();
    void loadDefaultPageRotations();
    void storeDocumentInfo();
    void swapOutSpinnerWithPageNumber(int page);
    /// The back button: stores the entry, closes, deletes a sent document, pops the screen.
    void exit();
    void closeDocument();
    void suspendDocument();
    void suspendFile() { suspendDocument(); }

    // Alerts and dialogs.
    void showPasswordDialog();
    void showIncorrectPasswordDialog();
    void showUnexpectedErrorDialog(int code);
    void showInvalidPageNumberDialog();
    void showSaveAsFailedDialog(ResultCode code);
    void textEntryViewDidAccept(int tag, const std::string& text);
    void textEntryViewDidCancel(int tag);
    void alertViewWillDismiss(int tag, int buttonIndex);

    // Showing pages and the toolbar.
    void setCurrentPage(int page) { setCurrentPage(page, false); }
    void setCurrentPage(int page, bool animated);
    void updateToolbarAndButtons();
    /// The state the toolbar gives item `tag`: 2 disabled, else 0 (-1: left as it is).
    int stateForItem(int tag) const;
    /// The size of page `index` turned by its rotation (thumbnails and the full page).
    SizeF sizeOfPage(int index);
    int rotationOfPage(int index) const;

    // Actions.
    void gotoNextPage();
    void gotoPrevPage();
    void nextPreviousPress(int segment);
    void gotoPage() { showGoToPageDialog(); }
    void showGoToPageDialog();
    void pdfViewDidEndScrollingWithNextPageVisible();
    void pdfViewDidEndScrollingWithPrevPageVisible();
    void goToChoiceSelected(int tag);
    void zoomChoiceSelected(int tag);
    void rotateChoiceSelected(int tag);
    void fileChoiceSelected(int tag);
    void thumbnailViewSelected(int tag);
    void switchViewMode();
    void exitFullscreenMode();
    void pageGotSingleTap();
    void pageGotDoubleTap(controls::PointF tap);
    void thumbnailItemTapped(int index);

    // SaveAsFileInfoProvider, SaveAsEventHandler.
    bool getNewDocument() override { return false; }
    std::string GetExtensionString() override { return "pdf"; }
    void saveAsViewDismissed(const std::string& path, bool userDidCancel) override;

    // What tests and the screen read.
    State state() const { return m_state; }
    int currentPage() const { return m_currentPage; }
    int numberOfPages() const { return m_numberOfPages; }
    const std::vector<int>& pageRotations() const { return m_pageRotations; }
    const std::shared_ptr<IPDFScreenFile>& file() const { return m_file; }
    std::string title() const { return m_title; }
    bool hasPassword() const { return m_currentPassword.has_value(); }
    bool fullScreen() const { return m_fullScreen; }
    /// The screen went (closed, suspended, popped): nothing more is stored or shown.
    bool finished() const { return m_finished; }
    /// The title changed.
    std::function<void(const std::string& title)> titleChanged;

private:
    PDFViewController(const PDFScreenServices& services, Screen& host);
    void Pop();
    void SetTitleFromPath();
    void Later(int64_t delayMs, std::function<void()> task);
    void AfterOpen();
    void ScrollAfterTurn(bool top);
    std::string MimeTypeOfFile(const std::string& path) const;

    PDFScreenServices m_services;
    Screen& m_host;
    std::shared_ptr<bool> m_alive;
    std::shared_ptr<IPDFScreenFile> m_file;
    IPDFScreenView* m_view = nullptr;
    uint32_t m_flags = 0;
    /// The flags the screen was made with (kDocumentOpenResume says a restored screen).
    uint32_t m_openFlags = 0;
    std::optional<std::string> m_currentPassword;
    int m_currentPage = 0;
    int m_numberOfPages = 0;
    std::vector<int> m_pageRotations;
    State m_state = State::kCreated;
    bool m_finished = false;
    bool m_fullScreen = false;
    bool m_opening = false;
    std::string m_title;
    std::vector<uint64_t> m_scheduled;
};
