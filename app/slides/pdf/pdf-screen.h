// The PDF screen as the navigator shows it: a widget over the controller
// (pdf-view-controller.h). Until the file opens it shows a spinner; then the PDF view with the
// page and the thumbnails under the popup toolbar. The back button closes the document, the
// navigation bar's right items turn pages, and the shell suspends it when the application
// leaves.
#pragma once

#include "app/slides/pdf/pdf-view-controller.h"
#include "app/slides/pdf/pdf-view.h"
#include "app/slides/pdf/thumbnail-view.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen.h"

#include <QWidget>

#include <memory>
#include <string>

class PDFFile;
class PDFPageView;
class ScreenFactory;
struct ShellServices;
class LoadingSpinner;
namespace controls {
class BMPopupToolbarView;
struct BMPopupToolbarDelegate;
} // namespace controls
namespace pdf {
class PDFTiles;
}

/// What the Qt screen needs beyond the controller's services.
struct PDFScreenWidgetServices {
    PDFScreenServices controller;
    /// Required: the spinner, the fades, the toolbar.
    const IDeviceProfile* device = nullptr;
};

class PDFScreen : public QWidget,
                  public Screen,
                  public IRestorableScreen,
                  public IDocumentScreen,
                  public IPDFScreenView,
                  public PDFViewDelegate,
                  public ThumbnailViewDataSource,
                  public ThumbnailViewDelegate {
public:
    /// Null when the controller cannot be made. What `services` points to must outlive the
    /// screen; the file object is the application's PDFFile unless `services` gives a maker.
    static std::unique_ptr<PDFScreen> Make(const std::string& path, uint32_t flags,
                                           const PDFScreenWidgetServices& services);
    ~PDFScreen() override;

    PDFViewController& controller() const { return *m_controller; }
    /// The PDF view, none before the file opened.
    PDFView* pdfView() const { return m_pdfView; }
    controls::BMPopupToolbarView* toolbarView() const { return m_toolbarView; }
    /// Whether the page and every visible thumbnail show their finished tiles.
    bool settled() const;

    // Screen
    std::string ScreenTitle() const override { return m_controller->title(); }
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    bool HidesBottomBarWhenPushed() const override { return true; }
    void WillAppear() override;

    // IRestorableScreen, IDocumentScreen
    RestoreType ScreenRestoreType() const override { return RestoreType::kPdfDocument; }
    std::string RestoreString() const override { return FilePath(); }
    std::string FilePath() const override { return m_controller->filePath(); }
    ResultCode SuspendDocument() override;

    // IPDFScreenView
    void showDocumentViews(int numberOfPages) override;
    void showPage(int pageIndex, int rotation, SizeF nativeSize, const std::string& label,
                  PDFPageTransition transition) override;
    void setPageButtonsEnabled(bool previous, bool next) override;
    int zoomState() const override;
    bool canZoomMore() const override;
    void bestFit() override;
    void fitToWidth() override;
    void actualSize() override;
    void zoomAroundPoint(controls::PointF tap) override;
    void scrollToPageTop() override;
    void scrollToPageBottom() override;
    bool floatingControlsShowing() const override;
    void showFloatingControls(bool animated) override;
    void hideFloatingControls(bool animated) override;
    bool fullPageMode() const override;
    void setFullPageMode(bool fullPage, bool animated) override;
    void setToolbarItems(bool fullPage, bool animated) override;
    void setToolbarHidden(bool hidden, bool animated) override;
    bool toolbarHidden() const override;
    void setNavigationBarHidden(bool hidden, bool animated) override;
    void setExitFullScreenButtonHidden(bool hidden, bool animated) override;
    void setNextPreviousControlShown(bool shown, bool animated) override;
    void closeToolbarPopup(bool animated) override;
    void refreshToolbarStates() override;
    void reloadThumbnails() override;
    void scrollThumbnailToVisible(int index, bool animated) override;
    void animateRotation(int step, SizeF sizeBefore) override;
    void setTitle(const std::string& title) override;
    RectF goToPageAnchor() const override;

    // PDFViewDelegate
    void pdfViewDidEndScrollingWithNextPageVisible(PDFView& view) override;
    void pdfViewDidEndScrollingWithPrevPageVisible(PDFView& view) override;
    void pdfViewPageGotSingleTap(PDFView& view, QPointF at) override;
    void pdfViewPageGotDoubleTap(PDFView& view, QPointF at) override;
    void pdfViewWantsPageTurn(PDFView& view, bool next) override;

    // ThumbnailViewDataSource, ThumbnailViewDelegate
    int thumbnailViewNumberOfItems(ThumbnailView& view) override;
    SizeF thumbnailViewSizeOfItemAtIndex(ThumbnailView& view, int index) override;
    ThumbnailItemPtr thumbnailViewViewForItemAtIndex(ThumbnailView& view, int index) override;
    QString thumbnailViewTitleForItemAtIndex(ThumbnailView& view, int index) override;
    void thumbnailViewItemTappedAtIndex(ThumbnailView& view, int index) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit PDFScreen(const PDFScreenWidgetServices& services);
    class FieldPrompt;
    class ThumbnailPage;

    PDFScreenWidgetServices m_services;
    std::unique_ptr<FieldPrompt> m_prompt;
    std::unique_ptr<PDFViewController> m_controller;
    std::shared_ptr<PDFFile> m_pdfFile;
    std::shared_ptr<pdf::PDFTiles> m_tiles;
    std::unique_ptr<PDFPageView> m_pageView;
    std::unique_ptr<controls::BMPopupToolbarDelegate> m_toolbarDelegate;
    std::unique_ptr<LoadingSpinner> m_spinner;
    controls::BMPopupToolbarView* m_toolbarView = nullptr;
    PDFView* m_pdfView = nullptr;
    /// The page's frame in the PDF view before the last page shown replaced it.
    QRectF m_frameBeforeShow;
    bool m_nextPreviousShown = false;
    bool m_firstPaintWatched = false;
    bool m_previousEnabled = false;
    bool m_nextEnabled = false;
};

/// The services of the PDF screen out of the shell's: results posted through the event loop,
/// the application's PDF file objects, mail and hand-over through the shell's ports.
PDFScreenWidgetServices PDFScreenServicesFrom(const ShellServices& shell);

/// Registers the PDF screen as the PDF viewer and as restore type 3 (made with the absolute
/// path and the flags given). What `services` points to must outlive the screens.
void RegisterPdfScreens(ScreenFactory& factory, const PDFScreenWidgetServices& services);
void RegisterPdfScreens(ScreenFactory& factory, const ShellServices& shell);
