/*
 * Describes the tablet word screen's toolbar as plain data, answers its presses and shows at most
 * one popover of its own at a time. The navigator owns a presented popover; this class keeps a
 * bare pointer and compares it with the navigator's current one before relying on it. The options
 * table asks a small source object, which forwards to the row methods here, so that popover must
 * close before the source is destroyed. Objects come from the static factory, which returns null
 * when a needed service is missing or the set-up fails.
 */
#include "app/wordproc/pagewell-document-view-controller-tablet.h"

#include "appbase/file-utils.h"
#include "app/ui/document-detail-screen.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/table-screen.h"

#include <QPalette>

namespace {

/// The options table in its popover: 320 points wide and four rows high, dark grey, white text.
class FileOptionsScreen : public TableScreen {
public:
    explicit FileOptionsScreen(ITableSource& source) : TableScreen("", &source) {
        // The palette goes to the viewport as well, because in a Qt scroll area the viewport is
        // the widget that paints the rows' background.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::darkGray);
        palette.setColor(QPalette::Window, Qt::darkGray);
        palette.setColor(QPalette::Text, Qt::white);
        setPalette(palette);
        viewport()->setPalette(palette);
        ReloadData();
    }
    std::pair<double, double> PopoverContentSize() const override {
        return {PagewellDocumentViewControllerTablet::kFileOptionsWidth,
                PagewellDocumentViewControllerTablet::kFileOptionsRows *
                    PagewellDocumentViewControllerTablet::kFileOptionsRowHeight};
    }
};

struct OptionRow {
    const char* text;
    const char* image;
};
// The position is the row number that didSelectRow receives, so reordering the rows changes what a
// tap does. The row constant fixes the array size: an extra row fails to compile, and a missing
// one would leave null text.
constexpr OptionRow kOptionRows[PagewellDocumentViewControllerTablet::kFileOptionsRows] = {
    {"Save", "save_unselected.png"},
    {"Save As", "saveAs_unselected.png"},
    {"Send", "send_unselected.png"},
    {"Open In", "send_unselected.png"},
};

// Returns the file name without folder and last extension: "/docs/report.v2.txt" gives
// "report.v2". A leading dot is not taken for an extension, so ".notes" stays whole, and a path
// ending in a slash gives an empty string.
std::string StemOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

} // namespace

/// The options table's source: the screen answers it.
class PagewellDocumentViewControllerTablet::OptionsSource : public ITableSource {
public:
    // Keeps only a reference to the screen, so the source must not be used after the screen is
    // gone.
    explicit OptionsSource(PagewellDocumentViewControllerTablet& owner) : m_owner(owner) {}
    int SectionCount() const override { return 1; }
    // The screen's row methods are keyed by a table tag, and this source always passes the options
    // table's own.
    int RowCount(int) const override { return m_owner.numberOfRowsInTable(kFileOptionsTableTag); }
    TableCell Cell(const TableIndex& index) const override {
        return m_owner.cellForRow(kFileOptionsTableTag, index.row);
    }
    double RowHeight(const TableIndex&) const override { return kFileOptionsRowHeight; }
    void DidSelect(const TableIndex& index) override {
        m_owner.didSelectRow(kFileOptionsTableTag, index.row);
    }

private:
    PagewellDocumentViewControllerTablet& m_owner;
};

PagewellDocumentViewControllerTablet::PagewellDocumentViewControllerTablet(
    const WordScreenServices& services, Screen& host, PopoverMakers makers)
    : PagewellDocumentViewController(services, host), m_makers(std::move(makers)) {}

// Success yields a fully set-up screen. On failure the partly built one is destroyed and the
// caller gets null.
std::unique_ptr<PagewellDocumentViewControllerTablet>
PagewellDocumentViewControllerTablet::initWithFilePath(const std::string& filePath, uint32_t flags,
                                                       const WordScreenServices& services,
                                                       Screen& host, PopoverMakers makers) {
    // These services are required. The device is not checked here, since IsTabletDevice copes with
    // its absence.
    if (services.files == nullptr || services.defaults == nullptr || services.alerts == nullptr ||
        services.scheduler == nullptr || !services.postToMain)
        return nullptr;
    std::unique_ptr<PagewellDocumentViewControllerTablet> screen(
        new PagewellDocumentViewControllerTablet(services, host, std::move(makers)));
    if (!screen->SetUp(filePath, flags))
        return nullptr;
    screen->m_fileTypes = std::make_unique<FileUtils>(services.files->Folders());
    screen->m_optionsSource = std::make_unique<OptionsSource>(*screen);
    // Until this is set, toolbarItemForId has no undo/redo item to give. initToolbarItems fills
    // its list only once, so running it earlier would leave that item out for good.
    screen->m_undoRedoButtons = TabletUndoRedoButtons{};
    return screen;
}

PagewellDocumentViewControllerTablet::~PagewellDocumentViewControllerTablet() {
    // The options table asks its source to its end: it goes before the source does.
    DismissCurrentPopover(false);
}

// An id that is unknown, or undo/redo before its buttons exist, gives nullopt, and
// initToolbarItems then leaves the item out.
std::optional<TabletToolbarItem>
PagewellDocumentViewControllerTablet::toolbarItemForId(int id) const {
    TabletToolbarItem item;
    item.tag = id;
    switch (id) {
    case kBack:
        item.image = "backArrow.png";
        break;
    case kNew:
        item.image = "new.png";
        break;
    case kUndoRedo:
        if (!m_undoRedoButtons)
            return std::nullopt;
        item.kind = TabletToolbarItem::Kind::kUndoRedo;
        break;
    case kTitle:
        item.title = StemOf(filePath());
        item.style = TabletToolbarItem::Style::kPlain;
        break;
    case kFileInfo:
        item.image = "fileInfo_unselected.png";
        break;
    case kOptions:
        item.image = "gears.png";
        break;
    case kFullScreen:
        item.image = "fullscreenEnteriPad.png";
        break;
    default:
        return std::nullopt;
    }
    return item;
}

// The list is filled on the first call and kept, so later calls do not pick up a changed file path
// in the title.
void PagewellDocumentViewControllerTablet::initToolbarItems() {
    if (!m_defaultTabletToolbarItems.empty())
        return;
    TabletToolbarItem space;
    space.kind = TabletToolbarItem::Kind::kFlexibleSpace;
    space.style = TabletToolbarItem::Style::kPlain;
    // A -1 stands for a flexible space. The two around the title share the free width, which sets
    // it apart from the buttons on either side.
    const int order[] = {kBack, kNew, kUndoRedo, -1, kTitle, -1, kFileInfo, kOptions, kFullScreen};
    for (const int id : order) {
        if (id < 0) {
            m_defaultTabletToolbarItems.push_back(space);
            continue;
        }
        if (std::optional<TabletToolbarItem> item = toolbarItemForId(id))
            m_defaultTabletToolbarItems.push_back(*item);
    }
}

void PagewellDocumentViewControllerTablet::refreshToolbar() {
    if (m_undoRedoButtons)
        m_undoRedoButtons->enabled = {true, true};
}

// The anchor is the place the popover attaches to, and it is passed on to the navigator unchanged.
void PagewellDocumentViewControllerTablet::toolbarItemPressed(int tag, const RectF& anchor) {
    switch (tag) {
    case kBack:
        closeDocument();
        break;
    case kNew:
        showFileOptionsPopover(anchor);
        break;
    case kTitle:
        showFileInfoPopover(anchor);
        break;
    default:
        break;
    }
}

void PagewellDocumentViewControllerTablet::showFileInfoPopover(const RectF& anchor) {
    DismissCurrentPopover(true);
    std::unique_ptr<Screen> screen;
    // A maker supplied by the caller takes precedence over the built-in screen, here and for the
    // options popover.
    if (m_makers.fileInfo) {
        screen = m_makers.fileInfo(filePath());
    } else {
        DocumentDetailServices details;
        // The detail screen borrows this pointer while the file types object stays owned here,
        // which is one more reason for the destructor to close the popover first.
        details.files = m_fileTypes.get();
        details.preferences = services().preferences;
        details.handOver = services().handOver;
        details.device = services().device;
        screen = std::make_unique<DocumentDetailViewController>(filePath(), details);
    }
    PresentPopover(std::move(screen), anchor);
}

void PagewellDocumentViewControllerTablet::showFileOptionsPopover(const RectF& anchor) {
    DismissCurrentPopover(true);
    std::unique_ptr<Screen> screen = m_makers.fileOptions
                                         ? m_makers.fileOptions(*m_optionsSource)
                                         : std::make_unique<FileOptionsScreen>(*m_optionsSource);
    PresentPopover(std::move(screen), anchor);
}

// Returns the popover only while the navigator still shows it. The stored pointer is compared,
// never dereferenced, because its screen may already have been destroyed.
Screen* PagewellDocumentViewControllerTablet::currentPopover() const {
    INavigator* navigator = host().Navigator();
    // The navigator may have closed it on its own (a tap outside): then it is no longer ours.
    if (m_currentPopover == nullptr || navigator == nullptr ||
        navigator->Popover() != m_currentPopover)
        return nullptr;
    return m_currentPopover;
}

int PagewellDocumentViewControllerTablet::numberOfRowsInTable(int tableTag) const {
    return tableTag == kFileOptionsTableTag ? kFileOptionsRows : 0;
}

// A foreign table or a row out of range gets an empty cell, so the text table is never indexed
// outside its bounds.
TableCell PagewellDocumentViewControllerTablet::cellForRow(int tableTag, int row) const {
    TableCell cell;
    if (tableTag != kFileOptionsTableTag || row < 0 || row >= kFileOptionsRows)
        return cell;
    cell.text = Localized(kOptionRows[row].text);
    cell.image = kOptionRows[row].image;
    return cell;
}

// The popover closes before the command runs, so sending does not start underneath it. Closing may
// destroy the table that made this call, and the row was passed by value, so it stays valid. Row 2
// is "Send" in the option rows.
void PagewellDocumentViewControllerTablet::didSelectRow(int tableTag, int row) {
    if (tableTag != kFileOptionsTableTag)
        return;
    DismissCurrentPopover(true);
    if (row == 2)
        handleSend();
}

// Hides the navigation bar while this screen shows its own toolbar. viewWillDisappear brings the
// bar back for the next screen.
void PagewellDocumentViewControllerTablet::viewWillAppear(bool animated) {
    PagewellDocumentViewController::viewWillAppear();
    if (INavigator* navigator = host().Navigator(); navigator != nullptr)
        navigator->SetNavigationBarHidden(true, animated);
}

void PagewellDocumentViewControllerTablet::viewWillDisappear(bool animated) {
    DismissCurrentPopover(false);
    if (INavigator* navigator = host().Navigator(); navigator != nullptr)
        navigator->SetNavigationBarHidden(false, animated);
}

// A tablet may turn every way. Other devices, and an unknown one, refuse only upside-down
// portrait.
bool PagewellDocumentViewControllerTablet::shouldAutorotateToInterfaceOrientation(
    InterfaceOrientation orientation) const {
    return IsTabletDevice() || orientation != InterfaceOrientation::PortraitUpsideDown;
}

// Closes the navigator's popover only if it is still ours, so one that someone else has presented
// stays open. A non-null result also proves that the navigator exists. The stored pointer is
// cleared in either case.
void PagewellDocumentViewControllerTablet::DismissCurrentPopover(bool) {
    if (currentPopover() != nullptr)
        host().Navigator()->DismissPopover();
    m_currentPopover = nullptr;
}

void PagewellDocumentViewControllerTablet::PresentPopover(std::unique_ptr<Screen> screen,
                                                          const RectF& anchor) {
    INavigator* navigator = host().Navigator();
    if (screen == nullptr || navigator == nullptr)
        return;
    // The address is taken before ownership moves to the navigator. It is kept only if the
    // navigator really shows this screen; otherwise the screen may already be destroyed and the
    // pointer must be null.
    Screen* shown = screen.get();
    navigator->PresentPopover(std::move(screen), anchor);
    m_currentPopover = navigator->Popover() == shown ? shown : nullptr;
}

bool PagewellDocumentViewControllerTablet::IsTabletDevice() const {
    return services().device != nullptr && services().device->IsTablet();
}
