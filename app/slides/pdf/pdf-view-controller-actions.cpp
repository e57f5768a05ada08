// What the user does on the open PDF screen: the toolbars, showing and turning pages, go to
// page, zoom and taps, full screen, the two modes, rotation and the file menu.
#include "appbase/alerts.h"
#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "app/slides/pdf/pdf-view-controller.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/localized.h"
#include "app/ui/mailer.h"
#include "app/ui/navigator.h"
#include "app/ui/ui-utils.h"

#include <cstdio>

namespace pdftoolbar {

namespace {

// One toolbar item as constant data. A null title marks an item shown by its image alone.
struct ItemRow {
    int id;
    const char* title;
    const char* image;
};

// Looked up by id in ItemForId, so the order of the rows has no effect on screen. The order the
// user sees comes from the lists in GroupForId, FullPageItems and ThumbnailItems.
constexpr ItemRow kItems[] = {
    {kThumbnails, nullptr, "navbar_thumb.png"},
    {kFullPage, nullptr, "navbar_full.png"},
    {kOpenIn, "Open In...", "open_with_unselected.png"},
    {kSaveAs, "Save As", "saveAs_unselected.png"},
    {kSend, "Send", "send_unselected.png"},
    {kFirstPage, "Go to first page", "thumbHome_unselected.png"},
    {kGoToPage, "Go to page number...", "gotoPage_unselected.png"},
    {kLastPage, "Go to last page", "thumbEnd_unselected.png"},
    {kZoomToFit, "Zoom to fit", "zoom_fitPage_unselected.png"},
    {kFitToWidth, "Fit to width", "zoom_fitWidth_unselected.png"},
    {kActualSize, "Actual Size", "zoom_native_unselected.png"},
    {kFullScreen, "Full Screen", "full_screen_unselected.png"},
    {kRotateLeft, "Rotate Left", "rotateLeft_unselected.png"},
    {kRotateRight, "Rotate Right", "rotateRight_unselected.png"},
};

} // namespace

// Builds an item from its row in kItems. An id without a row gives an item that carries just its
// tag, with no title or image.
ItemSpec ItemForId(int id) {
    ItemSpec spec;
    spec.tag = id;
    for (const ItemRow& row : kItems) {
        if (row.id != id)
            continue;
        // The two mode items have no title, and a null pointer must not reach Localized.
        if (row.title != nullptr)
            spec.title = Localized(row.title);
        spec.image = row.image;
    }
    return spec;
}

// Builds a toolbar button with its popup items in display order. Ids that are not groups give
// nullopt, so a caller can tell a group from a plain item.
std::optional<ItemSpec> GroupForId(int id) {
    ItemSpec group;
    group.tag = id;
    group.isGroup = true;
    std::vector<int> items;
    switch (id) {
    case kFileGroup:
        group.image = "file_unselected.png";
        items = {kSaveAs, kSend, kOpenIn};
        break;
    case kGoGroup:
        group.image = "go_unselected.png";
        items = {kFirstPage, kGoToPage, kLastPage};
        break;
    case kZoomGroup:
        group.image = "zoom_unselected.png";
        items = {kZoomToFit, kFitToWidth, kActualSize, kFullScreen};
        break;
    case kRotateGroup:
        group.image = "pageRotate_unselected.png";
        items = {kRotateLeft, kRotateRight};
        break;
    default:
        return std::nullopt;
    }
    for (int item : items)
        group.items.push_back(ItemForId(item));
    return group;
}

// The result of GroupForId is dereferenced unchecked, so an id added to this list needs its own
// case there first.
std::vector<ItemSpec> FullPageItems() {
    std::vector<ItemSpec> items;
    for (int id : {kFileGroup, kGoGroup, kZoomGroup, kRotateGroup})
        items.push_back(*GroupForId(id));
    items.push_back(ItemForId(kThumbnails));
    return items;
}

// The go items stand directly on the bar here instead of in a group. Zoom, rotation and the file
// menu are left out of this mode.
std::vector<ItemSpec> ThumbnailItems() {
    return {ItemForId(kFirstPage), ItemForId(kGoToPage), ItemForId(kLastPage),
            ItemForId(kFullPage)};
}

} // namespace pdftoolbar

using namespace pdftoolbar;

// Pages.

int PDFViewController::rotationOfPage(int index) const {
    // The rotations are filled in once the document has opened, so until then a page counts as
    // unrotated.
    if (index < 0 || index >= static_cast<int>(m_pageRotations.size()))
        return 0;
    int angle = m_pageRotations[index];
    // Brings the angle into 0..359 by whole turns: 450 becomes 90 and -90 becomes 270.
    while (angle >= 360)
        angle -= 360;
    while (angle < 0)
        angle += 360;
    return angle;
}

// The page's size as it appears on screen, with its current rotation applied. An index out of
// range or a file that is not open gives an empty size.
SizeF PDFViewController::sizeOfPage(int index) {
    if (index < 0 || index >= m_numberOfPages || !m_file->isOpen())
        return {};
    SizeF size = m_file->cropBoxSize(index);
    // A quarter turn swaps the sides: 600 by 800 at 90 or 270 degrees is shown as 800 by 600,
    // while at 180 it stays as it is.
    if (rotationOfPage(index) % 180 != 0)
        std::swap(size.width, size.height);
    return size;
}

// The common path for showing a page: taps, pull turns, the go menu, rotation and the first page
// after opening end here. An index outside the document is ignored and leaves the current page
// alone.
void PDFViewController::setCurrentPage(int page, bool animated) {
    if (m_numberOfPages <= 0 || page < 0 || page >= m_numberOfPages)
        return;
    // Both sizes must be read before m_currentPage changes, since the transition depends on the
    // page being left.
    const SizeF before = sizeOfPage(m_currentPage);
    const SizeF after = sizeOfPage(page);
    PDFPageTransition transition = PDFPageTransition::kNone;
    if (animated) {
        // The curl is kept for pages of equal size; different sizes cross-fade. Going from page 3
        // to 5 curls up and from 5 to 3 curls down. The same page again has no transition.
        if (!(before == after))
            transition = PDFPageTransition::kFade;
        else if (page > m_currentPage)
            transition = PDFPageTransition::kCurlUp;
        else if (page < m_currentPage)
            transition = PDFPageTransition::kCurlDown;
    }
    m_currentPage = page;
    char label[64];
    // Pages count from 0 inside and from 1 on screen: page 2 of a 12 page document reads " 3 of 12
    // ".
    std::snprintf(label, sizeof label, " %d of %d ", page + 1, m_numberOfPages);
    if (m_view != nullptr) {
        m_view->scrollThumbnailToVisible(page, true);
        m_view->showPage(page, rotationOfPage(page), after, label, transition);
    }
    // Comes after m_currentPage is set, because the button and item states are worked out from it.
    updateToolbarAndButtons();
    if (m_view != nullptr)
        m_view->showFloatingControls(true);
}

// Enables the page buttons by whether there is a page on that side. A one-page document disables
// both.
void PDFViewController::updateToolbarAndButtons() {
    if (m_view == nullptr)
        return;
    const bool next = m_currentPage + 1 < m_numberOfPages;
    const bool previous = m_currentPage > 0;
    m_view->setPageButtonsEnabled(previous, next);
    m_view->refreshToolbarStates();
}

// Gives 2 when the item's target is already the current page and 0 when it is not. Other tags get
// -1, as no state is worked out for them here.
int PDFViewController::stateForItem(int tag) const {
    switch (tag) {
    case kFirstPage:
        return m_currentPage == 0 ? 2 : 0;
    case kLastPage:
        return m_currentPage + 1 >= m_numberOfPages ? 2 : 0;
    default:
        return -1;
    }
}

// Keeps reading continuous while zoomed: a turn forward lands at the top of the new page, a turn
// back at the bottom. In zoom state 0 there is nothing to scroll.
void PDFViewController::ScrollAfterTurn(bool top) {
    if (m_view == nullptr || m_view->zoomState() == 0)
        return;
    if (top)
        m_view->scrollToPageTop();
    else
        m_view->scrollToPageBottom();
}

void PDFViewController::gotoNextPage() {
    // setCurrentPage would refuse the index anyway, but without this return ScrollAfterTurn would
    // still move the last page to its top.
    if (m_currentPage + 1 >= m_numberOfPages)
        return;
    // In zoom state 2 the page changes without a transition.
    const bool animated = m_view == nullptr || m_view->zoomState() != 2;
    setCurrentPage(m_currentPage + 1, animated);
    ScrollAfterTurn(true);
}

void PDFViewController::gotoPrevPage() {
    // As in gotoNextPage, stopping here keeps the first page from jumping to its bottom.
    if (m_currentPage <= 0)
        return;
    const bool animated = m_view == nullptr || m_view->zoomState() != 2;
    setCurrentPage(m_currentPage - 1, animated);
    ScrollAfterTurn(false);
}

void PDFViewController::nextPreviousPress(int segment) {
    if (segment == 0)
        gotoPrevPage();
    else
        gotoNextPage();
}

// Later drops the turn if the screen has gone by then. The page to turn to is worked out when the
// delay ends, so it counts from whichever page is current at that moment.
void PDFViewController::pdfViewDidEndScrollingWithNextPageVisible() {
    // After the drag has ended, so that the turn does not fight the bounce.
    Later(kPDFPullTurnDelayMs, [this] { gotoNextPage(); });
}

void PDFViewController::pdfViewDidEndScrollingWithPrevPageVisible() {
    Later(kPDFPullTurnDelayMs, [this] { gotoPrevPage(); });
}

void PDFViewController::goToChoiceSelected(int tag) {
    if (m_numberOfPages <= 0)
        return;
    // A missing view counts as full page mode, which is why the thumbnail branch below can use
    // m_view without a check.
    const bool fullPage = m_view == nullptr || m_view->fullPageMode();
    switch (tag) {
    case kFirstPage:
    case kLastPage: {
        const int page = tag == kFirstPage ? 0 : m_numberOfPages - 1;
        // Among thumbnails the choice just scrolls the grid. The current page changes when a
        // thumbnail is tapped.
        if (fullPage)
            setCurrentPage(page, true);
        else
            m_view->scrollThumbnailToVisible(page, true);
        break;
    }
    case kGoToPage:
        showGoToPageDialog();
        break;
    default:
        break;
    }
}

void PDFViewController::showGoToPageDialog() {
    PDFFieldRequest request;
    request.tag = kPDFTagGoToPage;
    request.title = Localized("Go To Page");
    char prompt[128];
    // The translated text is itself the format, so it has to keep both %d in this order. Text
    // beyond the buffer is cut off.
    std::snprintf(prompt, sizeof prompt, Localized("Enter a page number between %d and %d").c_str(),
                  1, m_numberOfPages);
    request.prompt = prompt;
    request.placeholder = Localized("page number");
    request.numberPad = true;
    if (m_services.device != nullptr && m_services.device->IsTablet()) {
        request.popover = true;
        request.popoverSize = kPDFGoToPagePopoverSize;
        if (m_view != nullptr)
            request.anchor = m_view->goToPageAnchor();
    }
    // The prompt may answer after this screen is destroyed. The destructor sets the flag to false,
    // and the callbacks check it before they touch the screen.
    std::weak_ptr<bool> alive = m_alive;
    m_services.fieldPrompt->Show(
        request,
        [this, alive](const std::string& text) {
            if (auto live = alive.lock(); live && *live)
                textEntryViewDidAccept(kPDFTagGoToPage, text);
        },
        [this, alive] {
            if (auto live = alive.lock(); live && *live)
                textEntryViewDidCancel(kPDFTagGoToPage);
        });
}

// Zoom, taps, full screen.

void PDFViewController::zoomChoiceSelected(int tag) {
    if (m_view == nullptr)
        return;
    switch (tag) {
    case kZoomToFit:
        m_view->bestFit();
        break;
    case kFitToWidth:
        m_view->fitToWidth();
        break;
    case kActualSize:
        m_view->actualSize();
        break;
    case kFullScreen:
        m_fullScreen = true;
        m_view->setToolbarHidden(true, true);
        m_view->setNavigationBarHidden(true, true);
        // With both bars hidden, this button is the visible way back, through exitFullscreenMode.
        m_view->setExitFullScreenButtonHidden(false, false);
        break;
    default:
        break;
    }
}

void PDFViewController::exitFullscreenMode() {
    if (m_view == nullptr)
        return;
    m_fullScreen = false;
    m_view->setToolbarHidden(false, false);
    m_view->setNavigationBarHidden(false, true);
    m_view->setExitFullScreenButtonHidden(true, false);
}

void PDFViewController::pageGotSingleTap() {
    if (m_view == nullptr)
        return;
    if (m_view->floatingControlsShowing())
        m_view->hideFloatingControls(true);
    else
        m_view->showFloatingControls(true);
}

void PDFViewController::pageGotDoubleTap(controls::PointF tap) {
    if (m_view == nullptr)
        return;
    // Repeated double taps zoom in step by step; once no further zoom is possible, the next one
    // returns to the whole page.
    if (m_view->zoomState() == 2 && !m_view->canZoomMore()) {
        m_view->bestFit();
        return;
    }
    m_view->zoomAroundPoint(tap);
}

// Modes.

void PDFViewController::thumbnailViewSelected(int tag) {
    (void)tag;
    // The popup belongs to the toolbar whose items switchViewMode is about to replace, so it is
    // closed first.
    if (m_view != nullptr)
        m_view->closeToolbarPopup(true);
    switchViewMode();
}

void PDFViewController::switchViewMode() {
    if (m_view == nullptr)
        return;
    // Read once, before setFullPageMode changes the answer; the calls below must agree on the new
    // mode.
    const bool toFullPage = !m_view->fullPageMode();
    m_view->setFullPageMode(toFullPage, true);
    m_view->setToolbarItems(toFullPage, true);
    m_view->setToolbarHidden(false, true);
    m_view->setExitFullScreenButtonHidden(true, false);
    m_view->setNextPreviousControlShown(toFullPage, true);
    m_view->refreshToolbarStates();
}

// The page is set before the switch, so that the full page view comes up already showing the
// tapped one. It needs no transition of its own.
void PDFViewController::thumbnailItemTapped(int index) {
    setCurrentPage(index, false);
    switchViewMode();
}

// Rotation.

void PDFViewController::rotateChoiceSelected(int tag) {
    if (tag != kRotateLeft && tag != kRotateRight)
        return;
    if (m_currentPage < 0 || m_currentPage >= static_cast<int>(m_pageRotations.size()))
        return;
    // Taken before the new angle is stored, because sizeOfPage would then give the turned size.
    const SizeF before = sizeOfPage(m_currentPage);
    const int step = tag == kRotateLeft ? -90 : 90;
    // The stored angle stays in 0..359: a left turn from 0 gives -90 and is stored as 270, a right
    // turn from 270 gives 360 and is stored as 0.
    int angle = m_pageRotations[m_currentPage] + step;
    while (angle < 0)
        angle += 360;
    while (angle > 359)
        angle -= 360;
    m_pageRotations[m_currentPage] = angle;
    setCurrentPage(m_currentPage, false);
    if (m_view != nullptr) {
        m_view->reloadThumbnails();
        // The animation gets the signed step and not the stored angle: a left turn from 0 stores
        // 270 but has to move by -90.
        m_view->animateRotation(step, before);
    }
}

// The file menu.

void PDFViewController::fileChoiceSelected(int tag) {
    switch (tag) {
    case kSaveAs: {
        if (!m_services.makeSaveAs)
            return;
        std::unique_ptr<Screen> saveAs = m_services.makeSaveAs(this, this, m_file->filePath());
        if (saveAs && m_host.Navigator() != nullptr)
            m_host.Navigator()->PresentModal(std::move(saveAs), true);
        break;
    }
    case kSend: {
        if (m_services.mailer == nullptr ||
            m_services.mailer->Availability() != MailAvailability::Available) {
            UIUtils::showSendAttachmentNoMailAccountSetupWarning(*m_services.alerts);
            return;
        }
        const std::string path = m_file->filePath();
        const size_t slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        MailMessage message;
        message.attachments.push_back({path, MimeTypeOfFile(path), name});
        // A failure is told with the composer's reason, a draft kept is told too; sent or
        // cancelled needs no word. The alerts outlive the screen, which may be gone by then.
        IAlerts* alerts = m_services.alerts;
        m_services.mailer->Compose(message, [alerts](MailResult result, const std::string& error) {
            if (alerts != nullptr)
                UIUtils::handleResultsFromMFMailComposer(*alerts, result, error);
        });
        break;
    }
    case kOpenIn:
        if (m_services.handOver != nullptr)
            (void)m_services.handOver->HandOver(m_file->filePath(),
                                                MimeTypeOfFile(m_file->filePath()));
        break;
    default:
        break;
    }
}

std::string PDFViewController::MimeTypeOfFile(const std::string& path) const {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    std::string extension;
    // The dot must belong to the file name and not start it. "/docs.v1/readme" and "/docs/.pdf"
    // both give an empty extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        extension = path.substr(dot + 1);
    if (m_services.mimeTypeOf)
        return m_services.mimeTypeOf(extension);
    return "application/pdf";
}
