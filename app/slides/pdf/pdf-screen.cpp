/*
 * Joins the PDF controller to the Qt widgets. The controller decides on page, mode and toolbar
 * contents and calls the screen as its view; taps, button clicks and the thumbnail list's
 * questions go back to the controller. The widgets are made only when the controller asks for the
 * document views, and until then the calls that need them do nothing or give a neutral answer. The
 * full page and the thumbnails draw from one file and one tile store, which have to outlive the
 * widgets painting them. The last functions build the services from the shell and register the
 * screen with the factory.
 */
#include "app/slides/pdf/pdf-screen.h"

#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "app/controls/activity-indicator.h"
#include "app/controls/popup-toolbar.h"
#include "app/files/document-screen-host.h"
#include "app/views/tile-job-queue.h"
#include "app/shell/app-delegate.h"
#include "app/slides/pdf/pdf-artwork.h"
#include "app/slides/pdf/pdf-file.h"
#include "app/slides/pdf/pdf-page-view.h"
#include "app/slides/pdf/pdf-tiles.h"
#include "app/ui/first-paint.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/qt-system-ports.h"
#include "app/ui/screen-factory.h"
#include "app/ui/ui-images.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include <cmath>

namespace {

RectF ScreenRectFromQt(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// Never below 1, and 1 when there is no screen at all, so the tile configuration gets a usable
// scale in either case.
double PdfScreenPixelRatio() {
    if (QGuiApplication::primaryScreen() != nullptr)
        return std::max(1.0, QGuiApplication::primaryScreen()->devicePixelRatio());
    return 1.0;
}

/// The application's file object as the controller sees it.
class PDFFileAdapter : public IPDFScreenFile {
public:
    // The file must not be null: every method goes straight through the pointer.
    explicit PDFFileAdapter(std::shared_ptr<PDFFile> file) : m_file(std::move(file)) {}
    std::string filePath() const override { return m_file->filePath(); }
    int openWithPassword(const std::optional<std::string>& password) override {
        return m_file->openWithPassword(password);
    }
    void close() override { m_file->close(); }
    bool isOpen() const override { return m_file->isOpen(); }
    int numberOfPages() override { return m_file->pageCount(); }
    SizeF cropBoxSize(int pageIndex) override {
        // The controller counts pages from 0 and the file from 1, so index 0 asks for page 1.
        const pdf::PageBox box = m_file->pageBox(pageIndex + 1);
        return {box.width, box.height};
    }
    int ownRotation(int pageIndex) override { return m_file->pageBox(pageIndex + 1).ownRotation; }
    ResultCode saveFileAs(const std::string& destination) override {
        return m_file->saveFileAs(destination);
    }
    const std::shared_ptr<PDFFile>& file() const { return m_file; }

private:
    std::shared_ptr<PDFFile> m_file;
};

/// Paints a page view at `zoom` into `target` (viewport coordinates).
void PaintPdfPageView(PDFPageView& page, QPainter& painter, const QRectF& target,
                      const QRectF& exposed, double zoom) {
    // Written as a negation so that NaN is turned away along with zero and negative values; the
    // divisions below need a positive zoom.
    if (!(zoom > 0))
        return;
    painter.save();
    // The shift comes before the scale, so the target's corner is taken in viewport units and is
    // not itself multiplied by the zoom.
    painter.translate(target.topLeft());
    painter.scale(zoom, zoom);
    // The exposed part is cut to the page, moved to the page's own origin and then divided by the
    // zoom to get view points. With the target at x 100, an exposed area starting at x 150 and a
    // zoom of 2, painting starts at 50 / 2 = 25 points.
    const QRectF area = exposed.intersected(target).translated(-target.topLeft());
    page.paint(painter,
               {area.x() / zoom, area.y() / zoom, area.width() / zoom, area.height() / zoom}, zoom);
    painter.restore();
}

} // namespace

// The one-field dialogs over the navigator: modal on a phone, a popover on a tablet.
class PDFScreen::FieldPrompt : public OneFieldPromptFor<IPDFFieldPrompt, PDFFieldRequest> {
public:
    using OneFieldPromptFor::OneFieldPromptFor;
};

/// A thumbnail: a page view of its own, drawn at the list's scale.
class PDFScreen::ThumbnailPage : public ThumbnailItem {
public:
    ThumbnailPage() = default;
    void paint(QPainter& painter, const QRectF& frame, const QRectF& exposed) override {
        const SizeF bounds = page.bounds();
        // A page view that was given no size yet has nothing to draw and would make the zoom below
        // a division by zero. Otherwise the zoom follows from the widths: a frame 60 wide over
        // bounds 120 wide gives 0.5.
        if (!(bounds.width > 0))
            return;
        PaintPdfPageView(page, painter, frame, exposed, frame.width() / bounds.width);
    }
    void resetForReuse() override { page.resetForReuse(); }
    PDFPageView page;
};

// The screen is built first because the controller takes it as its view and uses its prompt. The
// document is opened last, once the view and the title callback are set, so that whatever opening
// reports finds them in place. The result is null when no controller could be made for the path.
std::unique_ptr<PDFScreen> PDFScreen::Make(const std::string& path, uint32_t flags,
                                           const PDFScreenWidgetServices& services) {
    std::unique_ptr<PDFScreen> screen(new PDFScreen(services));
    PDFScreenServices controllerServices = services.controller;
    controllerServices.fieldPrompt = screen->m_prompt.get();
    PDFScreen* self = screen.get();
    // A file factory supplied by the caller takes precedence. The default one also keeps the file
    // in m_pdfFile, because the page views paint from the PDFFile itself while the controller sees
    // only the adapter. It holds the screen by raw pointer and must not be called after the screen
    // is gone.
    if (!controllerServices.makeFile) {
        Preferences* recents = services.controller.preferences;
        NotificationCenter* center = services.controller.center;
        controllerServices.makeFile =
            [self, recents,
             center](const std::string& filePath) -> std::shared_ptr<IPDFScreenFile> {
            PDFFile::Options options;
            options.recents = recents;
            options.center = center;
            self->m_pdfFile = PDFFile::initWithFilePath(filePath, options);
            return std::make_shared<PDFFileAdapter>(self->m_pdfFile);
        };
    }
    screen->m_services.controller = controllerServices;
    screen->m_controller =
        PDFViewController::initWithFilePath(path, flags, screen->m_services.controller, *screen);
    if (!screen->m_controller)
        return nullptr;
    screen->m_controller->setView(screen.get());
    // The new title is not passed along; the navigator is only asked to refresh this screen's
    // bars, and without a navigator nothing happens.
    screen->m_controller->titleChanged = [self](const std::string&) {
        if (INavigator* navigator = self->Navigator())
            navigator->RefreshBars(self);
    };
    screen->m_controller->openDocument();
    return screen;
}

PDFScreen::PDFScreen(const PDFScreenWidgetServices& services) : m_services(services) {
    // The navigation bar reads the page arrows from the application's images by name.
    RegisterPdfArtwork();
    // A child widget does not fill its background by default, so without this the black window
    // colour set below would not show around the page.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // The prompt and the spinner both take the scheduler by reference, so the services must carry
    // one before a screen is constructed.
    m_prompt = std::make_unique<FieldPrompt>(*this, *services.controller.scheduler);
    m_spinner = std::make_unique<LoadingSpinner>(controls::ActivityIndicator::Style::White,
                                                 *services.controller.scheduler, this);
}

PDFScreen::~PDFScreen() {
    // The views go before the tiles and the file they paint.
    if (m_controller)
        m_controller->setView(nullptr);
    // Deleted here because QWidget's destructor would delete the children only after this class's
    // members are gone. The PDF view was handed to the toolbar view and is therefore only
    // forgotten, not deleted a second time. Its content painter holds a raw pointer to m_pageView,
    // which is why the page view is released after the widgets.
    delete m_toolbarView;
    m_toolbarView = nullptr;
    m_pdfView = nullptr;
    m_pageView.reset();
    m_tiles.reset();
}

std::vector<BarItem> PDFScreen::LeftBarItems() const {
    return {BarItem::Button(Localized("Back"), [this] { m_controller->exit(); })};
}

std::vector<BarItem> PDFScreen::RightBarItems() const {
    // The arrows exist only while the controller wants them. Their enabled state is whatever
    // setPageButtonsEnabled() stored last, and that method refreshes the bars so that this list is
    // read again.
    if (!m_nextPreviousShown)
        return {};
    // The controller tells the two arrows apart by the number passed: 0 is previous, 1 is next.
    BarItem previous = BarItem::Button(
        "\u25C0", [this] { m_controller->nextPreviousPress(0); }, 0);
    previous.image = "prevPage_unselected.png";
    previous.enabled = m_previousEnabled;
    BarItem next = BarItem::Button(
        "\u25B6", [this] { m_controller->nextPreviousPress(1); }, 1);
    next.image = "nextPage_unselected.png";
    next.enabled = m_nextEnabled;
    return {previous, next};
}

void PDFScreen::WillAppear() {
    // A screen can appear more than once, and the flag keeps the watch to a single one. The
    // condition may be tested before the views exist: settled() is then false and m_pdfView is not
    // touched.
    if (!m_firstPaintWatched) {
        m_firstPaintWatched = true;
        // The first paint: the page and its visible thumbnails show their finished tiles.
        WatchFirstPaint(this, [this] { return settled() && m_pdfView->isVisible(); });
    }
    m_controller->viewWillAppear();
    // This hides the navigator's own toolbar, without animation; the screen brings its own in
    // m_toolbarView.
    if (INavigator* navigator = Navigator())
        navigator->SetToolbarHidden(true, false);
}

// The answer is kResultOk whatever the controller does with the file.
ResultCode PDFScreen::SuspendDocument() {
    m_controller->suspendFile();
    return kResultOk;
}

// The count is that of the shared tile store, so waiting thumbnails hold this back just as the
// full page does.
bool PDFScreen::settled() const {
    return m_pdfView != nullptr && m_tiles != nullptr && m_tiles->pendingCount() == 0;
}

// No layout manages the children, so each is placed by hand on a resize; the toolbar view is
// missing until the document views are made.
void PDFScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_spinner->center();
    if (m_toolbarView != nullptr)
        m_toolbarView->setGeometry(rect());
}

// The views.

void PDFScreen::showDocumentViews(int numberOfPages) {
    (void)numberOfPages;
    // A repeated call keeps the widgets, tiles and connections as they are; connecting the buttons
    // again would turn two pages on one click.
    if (m_pdfView != nullptr)
        return;
    // Static so that the reference passed to the toolbar view stays valid after this call, should
    // it be kept.
    static const FixedDeviceProfile phone;
    const IDeviceProfile& device = m_services.device != nullptr ? *m_services.device : phone;
    IScheduler& scheduler = *m_services.controller.scheduler;
    // One store serves the full page and all thumbnails. It is given the means to post to the main
    // thread, the only one on which page views may be used.
    m_tiles = std::make_shared<pdf::PDFTiles>(grid::QtMainThreadPost());
    m_pageView = std::make_unique<PDFPageView>();
    m_pageView->setTiles(m_tiles, pdf::FullPageTileConfig(device.IsTablet(), PdfScreenPixelRatio()),
                         PdfScreenPixelRatio());
    m_pageView->setFile(m_pdfFile);

    m_toolbarView = new controls::BMPopupToolbarView(rect(), scheduler, device, this);
    m_pdfView = new PDFView(scheduler);
    m_pdfView->setDelegate(this);
    m_pdfView->thumbView()->setThumbDelegate(this);
    m_pdfView->thumbView()->setDataSource(this);
    PDFView* view = m_pdfView;
    // The page view is no widget and cannot repaint itself, so an arriving tile is turned into an
    // update of the viewport that shows it.
    m_pageView->setNeedsDisplayHandler([view] { view->viewport()->update(); });
    PDFPageView* page = m_pageView.get();
    m_pdfView->setFullPageContentPainter(
        [page](QPainter& painter, const QRectF& target, const QRectF& exposed, double zoom) {
            PaintPdfPageView(*page, painter, target, exposed, zoom);
        });
    // These connections name no receiver object and so last as long as the buttons. The destructor
    // deletes the widgets while the controller still exists, so no click can reach a controller
    // that is gone.
    QObject::connect(m_pdfView->gotoPageButton(), &QPushButton::clicked,
                     [this] { m_controller->gotoPage(); });
    QObject::connect(m_pdfView->gotoPrevButton(), &QPushButton::clicked,
                     [this] { m_controller->gotoPrevPage(); });
    QObject::connect(m_pdfView->gotoNextButton(), &QPushButton::clicked,
                     [this] { m_controller->gotoNextPage(); });
    QObject::connect(m_pdfView->pdfExitFullScreenButton(), &QPushButton::clicked,
                     [this] { m_controller->exitFullscreenMode(); });
    m_toolbarView->setView(m_pdfView);
    m_toolbarDelegate = std::make_unique<controls::BMPopupToolbarDelegate>();
    m_toolbarDelegate->updateStateForItem = [this](controls::BMPopupToolbar*,
                                                   controls::BMPopupToolbarItem* item, void*) {
        const int state = m_controller->stateForItem(item->tag());
        // A negative answer means the controller has no state for this item, and the item keeps
        // the one it has.
        if (state >= 0)
            item->setState(state);
    };
    // The toolbar gets a plain pointer, so the delegate is held in a member to stay alive after
    // this method returns.
    m_toolbarView->toolbar()->setDelegate(m_toolbarDelegate.get());
    m_spinner->remove();
    m_toolbarView->setGeometry(rect());
    m_toolbarView->show();
    // Key presses go to the widget with the focus, so the PDF view takes it as soon as it is
    // shown.
    m_pdfView->setFocus();
}

// Brings a page, counted from 0, on screen in a fixed order: remember the old frame, start the
// transition, then change selection, page view and label. Without the document views the call is
// dropped and not made up for later.
void PDFScreen::showPage(int pageIndex, int rotation, SizeF nativeSize, const std::string& label,
                         PDFPageTransition transition) {
    if (m_pdfView == nullptr)
        return;
    // The page changes at once; a curl or a fade is drawn over it from a picture of the old one.
    m_frameBeforeShow = m_pdfView->pageFrameInViewport();
    // The transition must begin before the page view changes below, while the old page is still
    // there to be pictured.
    switch (transition) {
    case PDFPageTransition::kCurlUp:
        m_pdfView->beginPageTransition(pdftransition::Kind::kCurlUp);
        break;
    case PDFPageTransition::kCurlDown:
        m_pdfView->beginPageTransition(pdftransition::Kind::kCurlDown);
        break;
    case PDFPageTransition::kFade:
        m_pdfView->beginPageTransition(pdftransition::Kind::kFade);
        break;
    case PDFPageTransition::kNone:
        break;
    }
    m_pdfView->thumbView()->setSelectedItem(pageIndex, true, true);
    // Changing the page number asks for a redraw by itself, but QWidget::update() only schedules
    // one, so painting sees rotation, number and size all renewed. When a page is merely turned
    // its number stays the same, and the explicit setNeedsDisplay() is what brings the new
    // rotation on screen.
    m_pageView->setRotation(rotation);
    m_pageView->setPageNumber(pageIndex + 1);
    m_pageView->setBounds(nativeSize);
    m_pageView->setNeedsDisplay();
    m_pdfView->setPageLabelText(QString::fromStdString(label));
    m_pdfView->setFullPageNativeSize(QSizeF(nativeSize.width, nativeSize.height));
    m_pdfView->viewport()->update();
}

void PDFScreen::setPageButtonsEnabled(bool previous, bool next) {
    // Stored even when there are no views yet, because the navigation bar's arrows read these
    // flags in RightBarItems().
    m_previousEnabled = previous;
    m_nextEnabled = next;
    if (m_pdfView != nullptr)
        m_pdfView->setPageButtonsEnabled(previous, next);
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

int PDFScreen::zoomState() const {
    return m_pdfView != nullptr ? m_pdfView->zoomState() : 0;
}

bool PDFScreen::canZoomMore() const {
    return m_pdfView != nullptr && m_pdfView->canZoomMore();
}

void PDFScreen::bestFit() {
    if (m_pdfView != nullptr)
        m_pdfView->bestFit();
}

void PDFScreen::fitToWidth() {
    if (m_pdfView != nullptr)
        m_pdfView->fitToWidth();
}

void PDFScreen::actualSize() {
    if (m_pdfView != nullptr)
        m_pdfView->actualSize();
}

void PDFScreen::zoomAroundPoint(controls::PointF tap) {
    if (m_pdfView != nullptr)
        m_pdfView->zoomAroundPoint(QPointF(tap.x, tap.y));
}

void PDFScreen::scrollToPageTop() {
    if (m_pdfView != nullptr)
        m_pdfView->scrollToPageTop();
}

void PDFScreen::scrollToPageBottom() {
    if (m_pdfView != nullptr)
        m_pdfView->scrollToPageBottom();
}

bool PDFScreen::floatingControlsShowing() const {
    return m_pdfView != nullptr && m_pdfView->floatingControlsShowing();
}

void PDFScreen::showFloatingControls(bool animated) {
    if (m_pdfView != nullptr)
        m_pdfView->showFloatingControlsAnimated(animated);
}

void PDFScreen::hideFloatingControls(bool animated) {
    if (m_pdfView != nullptr)
        m_pdfView->hideFloatingControlsAnimated(animated);
}

bool PDFScreen::fullPageMode() const {
    // Without views the answer is true, unlike the other yes-or-no queries here, which give false;
    // the controller thus finds full page mode before anything is shown.
    return m_pdfView == nullptr || m_pdfView->fullPageMode();
}

void PDFScreen::setFullPageMode(bool fullPage, bool animated) {
    if (m_pdfView != nullptr)
        m_pdfView->setFullPageMode(fullPage, animated);
}

void PDFScreen::setToolbarItems(bool fullPage, bool animated) {
    if (m_toolbarView == nullptr)
        return;
    using controls::BMPopupToolbarGroupItem;
    using controls::BMPopupToolbarItem;
    // The whole set is rebuilt on each call from the specs of the wanted mode; no item is carried
    // over from the other mode.
    const auto specs = fullPage ? pdftoolbar::FullPageItems() : pdftoolbar::ThumbnailItems();
    std::vector<controls::PopupToolbarItemPtr> items;
    auto makeItem = [this](const pdftoolbar::ItemSpec& spec) {
        std::optional<QString> title;
        // An empty title becomes no title at all, not an empty string.
        if (!spec.title.empty())
            title = QString::fromStdString(spec.title);
        // Copied because the press handler lives on with the item, while the specs are local to
        // this call.
        const int tag = spec.tag;
        auto item = std::make_shared<BMPopupToolbarItem>(
            title, PdfArtwork(spec.image), this, [this, tag](BMPopupToolbarItem*) {
                // One handler serves every item and picks the controller's method by tag. Tags
                // without a case of their own count as zoom choices, so a new toolbar item of
                // another kind needs its case here.
                switch (tag) {
                case pdftoolbar::kThumbnails:
                case pdftoolbar::kFullPage:
                    m_controller->thumbnailViewSelected(tag);
                    break;
                case pdftoolbar::kOpenIn:
                case pdftoolbar::kSaveAs:
                case pdftoolbar::kSend:
                    m_controller->fileChoiceSelected(tag);
                    break;
                case pdftoolbar::kFirstPage:
                case pdftoolbar::kGoToPage:
                case pdftoolbar::kLastPage:
                    m_controller->goToChoiceSelected(tag);
                    break;
                case pdftoolbar::kRotateLeft:
                case pdftoolbar::kRotateRight:
                    m_controller->rotateChoiceSelected(tag);
                    break;
                default:
                    m_controller->zoomChoiceSelected(tag);
                    break;
                }
            });
        item->setTag(tag);
        return item;
    };
    for (const pdftoolbar::ItemSpec& spec : specs) {
        if (!spec.isGroup) {
            items.push_back(makeItem(spec));
            continue;
        }
        // A group gets an image and a tag but no press handler; only its members act. Groups go
        // one level deep, as each member is made as a plain item.
        auto group = std::make_shared<BMPopupToolbarGroupItem>();
        group->setImage(PdfArtwork(spec.image));
        group->setTag(spec.tag);
        std::vector<controls::PopupToolbarItemPtr> members;
        for (const pdftoolbar::ItemSpec& member : spec.items)
            members.push_back(makeItem(member));
        group->setItems(members);
        items.push_back(group);
    }
    m_toolbarView->toolbar()->setItems(items, animated);
    // Freshly made items do not know the controller's states, so they are asked for again at once.
    m_toolbarView->toolbar()->refreshItemsState();
}

void PDFScreen::setToolbarHidden(bool hidden, bool animated) {
    if (m_toolbarView != nullptr) {
        m_toolbarView->setToolbarHidden(hidden, animated);
        // Faded out, the toolbar still lies over the page's bottom edge: the taps there are
        // the page's (and the exit button's).
        m_toolbarView->toolbar()->setAttribute(Qt::WA_TransparentForMouseEvents, hidden);
    }
    if (m_pdfView != nullptr)
        m_pdfView->setToolbarHidden(hidden);
}

bool PDFScreen::toolbarHidden() const {
    return m_toolbarView != nullptr && m_toolbarView->toolbarHidden();
}

void PDFScreen::setNavigationBarHidden(bool hidden, bool animated) {
    if (INavigator* navigator = Navigator())
        navigator->SetNavigationBarHidden(hidden, animated);
}

void PDFScreen::setExitFullScreenButtonHidden(bool hidden, bool animated) {
    if (m_pdfView != nullptr)
        m_pdfView->setExitFullScreenButtonHidden(hidden, animated);
}

void PDFScreen::setNextPreviousControlShown(bool shown, bool animated) {
    (void)animated;
    // The arrows are bar items and not widgets of this screen, so the flag is only stored and the
    // refresh makes the navigator ask for the items again.
    m_nextPreviousShown = shown;
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

void PDFScreen::closeToolbarPopup(bool animated) {
    if (m_toolbarView != nullptr)
        m_toolbarView->toolbar()->dismissPopupAnimated(animated);
}

void PDFScreen::refreshToolbarStates() {
    if (m_toolbarView != nullptr)
        m_toolbarView->toolbar()->refreshItemsState();
}

void PDFScreen::reloadThumbnails() {
    if (m_pdfView != nullptr)
        m_pdfView->thumbView()->reloadData();
}

void PDFScreen::scrollThumbnailToVisible(int index, bool animated) {
    if (m_pdfView != nullptr)
        m_pdfView->thumbView()->scrollItemToVisible(index, animated);
}

void PDFScreen::animateRotation(int step, SizeF sizeBefore) {
    (void)sizeBefore; // the frame it had on screen, taken when the turned page was shown
    // Must follow the showPage() call for the turned page, since that call recorded the frame the
    // page had before. An empty frame means there is no earlier position to turn from, and the
    // page just stays as shown.
    if (m_pdfView != nullptr && !m_frameBeforeShow.isEmpty())
        m_pdfView->animateRotation(step, m_frameBeforeShow);
}

void PDFScreen::setTitle(const std::string&) {
    if (INavigator* navigator = Navigator())
        navigator->RefreshBars(this);
}

// Gives the place a prompt can point at, in this screen's coordinates: the floating page button
// while the toolbar is hidden, otherwise a toolbar item. An empty rectangle means there is nothing
// to point at.
RectF PDFScreen::goToPageAnchor() const {
    if (m_pdfView == nullptr || m_toolbarView == nullptr)
        return {};
    if (m_toolbarView->toolbarHidden()) {
        QPushButton* button = m_pdfView->gotoPageButton();
        return ScreenRectFromQt(QRectF(button->mapTo(this, QPoint(0, 0)), QSizeF(button->size())));
    }
    const auto items = m_toolbarView->toolbar()->items();
    // The item is found by position, the second in the toolbar, so reordering the item specs moves
    // the anchor.
    if (items.size() < 2)
        return {};
    // The cast is needed because this method is const while the toolbar takes a non-const widget
    // to convert to; the screen is only a coordinate reference here.
    return ScreenRectFromQt(m_toolbarView->toolbar()->popupToolbarItemRectInView(
        *items[1], const_cast<PDFScreen*>(this)));
}

// The PDF view's delegate.

void PDFScreen::pdfViewDidEndScrollingWithNextPageVisible(PDFView&) {
    m_controller->pdfViewDidEndScrollingWithNextPageVisible();
}

void PDFScreen::pdfViewDidEndScrollingWithPrevPageVisible(PDFView&) {
    m_controller->pdfViewDidEndScrollingWithPrevPageVisible();
}

void PDFScreen::pdfViewPageGotSingleTap(PDFView&, QPointF) {
    m_controller->pageGotSingleTap();
}

// A page turn asked for by the view takes the same path as the floating previous and next buttons.
void PDFScreen::pdfViewWantsPageTurn(PDFView&, bool next) {
    if (next)
        m_controller->gotoNextPage();
    else
        m_controller->gotoPrevPage();
}

void PDFScreen::pdfViewPageGotDoubleTap(PDFView&, QPointF at) {
    // The point is only repacked here and in zoomAroundPoint(), never converted, so the controller
    // has to hand it back in the coordinates it got.
    m_controller->pageGotDoubleTap({at.x(), at.y()});
}

// The thumbnails.

int PDFScreen::thumbnailViewNumberOfItems(ThumbnailView&) {
    return m_controller->numberOfPages();
}

SizeF PDFScreen::thumbnailViewSizeOfItemAtIndex(ThumbnailView&, int index) {
    // This is the page's size as the controller knows it; the size a thumbnail really gets is read
    // back from itemRects() when its view is made.
    return m_controller->sizeOfPage(index);
}

ThumbnailItemPtr PDFScreen::thumbnailViewViewForItemAtIndex(ThumbnailView& view, int index) {
    // The cast gives null both when no view is waiting for reuse and when the waiting one is of
    // another type; a new thumbnail is made in either case.
    std::shared_ptr<ThumbnailPage> item =
        std::dynamic_pointer_cast<ThumbnailPage>(view.dequeReusableView());
    if (!item) {
        item = std::make_shared<ThumbnailPage>();
        // Tiles, file and redraw handler are the same for every thumbnail of this list, so they
        // are set once and a reused item keeps them.
        item->page.setTiles(m_tiles, pdf::ThumbnailTileConfig(), PdfScreenPixelRatio());
        item->page.setFile(m_pdfFile);
        ThumbnailView* list = &view;
        item->page.setNeedsDisplayHandler([list] { list->tileContainerView()->update(); });
    }
    const std::vector<RectF>& rects = view.itemRects();
    // An index past the known rectangles gives an empty size, for which ThumbnailPage::paint()
    // draws nothing.
    const SizeF size = index < static_cast<int>(rects.size())
                           ? SizeF{rects[size_t(index)].width, rects[size_t(index)].height}
                           : SizeF{};
    // A reused item still carries its former page, so rotation, number and size are all set anew
    // on each request.
    item->page.setRotation(m_controller->rotationOfPage(index));
    item->page.setPageNumber(index + 1);
    item->page.setBounds(size);
    item->page.setNeedsDisplay();
    return item;
}

QString PDFScreen::thumbnailViewTitleForItemAtIndex(ThumbnailView&, int index) {
    return QString::number(index + 1);
}

void PDFScreen::thumbnailViewItemTappedAtIndex(ThumbnailView&, int index) {
    m_controller->thumbnailItemTapped(index);
}

// Registration.

PDFScreenWidgetServices PDFScreenServicesFrom(const ShellServices& shell) {
    PDFScreenWidgetServices services;
    PDFScreenServices& c = services.controller;
    c.files = shell.files;
    c.defaults = shell.defaults;
    c.alerts = shell.alerts;
    c.scheduler = shell.scheduler;
    c.preferences = shell.preferences;
    c.center = shell.center;
    c.device = shell.device;
    c.server = shell.server;
    c.mailer = shell.mailer;
    // The queued connection runs the task later from the event loop, even when it is posted from
    // the main thread, so it never runs inside the caller.
    c.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    };
    // Static because the services carry only its address and are copied into screens that live on
    // after this call; all of them share this one object.
    static QtDocumentHandOver handOver;
    c.handOver = &handOver;
    if (shell.files != nullptr) {
        // Shared ownership keeps the type table alive as long as any copy of the function exists.
        // Without a file service mimeTypeOf is left unset.
        auto types = std::make_shared<FileUtils>(shell.files->Folders());
        c.mimeTypeOf = [types](const std::string& extension) {
            return types->MimeTypeOfExtension(extension);
        };
    }
    // Copied out so that the function does not refer to the shell, which is only a reference
    // parameter here.
    const SaveAsServices saveAs = shell.saveAs;
    c.makeSaveAs = [saveAs](SaveAsFileInfoProvider* provider, SaveAsEventHandler* handler,
                            const std::string& path) -> std::unique_ptr<Screen> {
        return std::make_unique<SaveAsViewController>(path, provider, handler, saveAs);
    };
    services.device = shell.device;
    return services;
}

void RegisterPdfScreens(ScreenFactory& factory, const PDFScreenWidgetServices& services) {
    // The services are captured by value, so each screen made later gets them whatever becomes of
    // the caller's object.
    auto make = [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
        if (args.path.empty())
            return nullptr;
        return PDFScreen::Make(args.path, args.flags, services);
    };
    factory.Add(ScreenKinds::kPdfViewer, make);
    // The same maker serves restored documents, which therefore open from path and flags just like
    // newly chosen ones.
    factory.Add(ScreenKinds::Restored(int(RestoreType::kPdfDocument)), make);
}

void RegisterPdfScreens(ScreenFactory& factory, const ShellServices& shell) {
    RegisterPdfScreens(factory, PDFScreenServicesFrom(shell));
}
