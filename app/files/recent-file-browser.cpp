/*
 * Turns the recent-document dictionary held by the preferences into a sorted row list, with a pin
 * button floating over each row in sight. The controller is its own data source: sync() copies the
 * dictionary and sorts its keys into m_keys, and each row index, pin tag and item lookup is a
 * position in that vector. Folder texts are worked out once per appearance and cached by key. A
 * click on a pin goes from the screen to the controller, which toggles the entry, sorts again, and
 * calls back through the view to shift tags and redraw. Tags must therefore match m_keys whenever
 * a click can arrive.
 */
#include "app/files/recent-file-browser.h"

#include "appbase/cloud-store.h"
#include "appbase/online-store.h"
#include "appbase/preferences.h"
#include "appbase/store-registry.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/ui-images.h"

#include <QIcon>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>

namespace recent_file_browser {

Localizer ShownText() {
    return [](std::string_view english) { return Localized(std::string(english)); };
}

/// The text up to and including its last "/", or "" without one.
std::string UpToLastSlash(const std::string& text) {
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// Drops the last component without leaving a trailing slash, except at the top: "/a/b" gives "/a",
// "/a" gives "/", and text without a slash gives "".
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Keeps empty parts, so joining the result with "/" restores the text: "/id/a.txt" gives "", "id"
// and "a.txt", and "" gives one empty part.
std::vector<std::string> SplitAtSlash(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// The store is asked about the folder, not the file. The slash is added back so the text ends like
// the other folder texts, and an empty answer stays empty instead of becoming "/".
std::string StoreText(const StoreFolderText& store, const std::string& path) {
    if (!store.displayablePath)
        return {};
    const std::string shown = store.displayablePath(ParentFolder(path));
    return shown.empty() ? std::string() : shown + "/";
}

} // namespace recent_file_browser

// The base is initialised before the members, so it reads services.browser before the move empties
// it. m_fileUtils reads m_services, so m_services must stay declared ahead of it in the class. The
// files pointer is dereferenced here and may not be null.
RecentFileBrowserViewController::RecentFileBrowserViewController(RecentBrowserServices services)
    : FileBrowserViewController(services.browser), m_services(std::move(services)),
      m_fileUtils(m_services.files->Folders(), recent_file_browser::ShownText()) {
    // Nothing here is edited: no edit button, no toolbar, no deletion.
    setEditable(false);
    setDataSource(this);
}

std::string RecentFileBrowserViewController::title() const {
    return Localized("Recent Files");
}

int RecentFileBrowserViewController::sortRecentFiles(const PropertyValue& a,
                                                     const PropertyValue& b) {
    const bool pinnedA = a.Find(kPrefRecentPinned).AsBool();
    const bool pinnedB = b.Find(kPrefRecentPinned).AsBool();
    // The pin outranks the date: a pinned entry from last year still comes before an unpinned one
    // from today. Dates are compared only between entries with equal pin state.
    if (pinnedA != pinnedB)
        return pinnedA ? -1 : 1;
    const PropertyValue& dateA = a.Find(kPrefRecentDate);
    const PropertyValue& dateB = b.Find(kPrefRecentDate);
    if (dateA.IsNull() || dateB.IsNull())
        return 0;
    if (dateA.AsDate() > dateB.AsDate())
        return -1;
    return dateA.AsDate() < dateB.AsDate() ? 1 : 0;
}

// Rebuilds m_keys from scratch, so any index or reference into it from before the call is stale.
// The cached folder texts are left alone.
void RecentFileBrowserViewController::sync() {
    m_recentFiles = m_services.preferences->GetRecentDocumentList();
    m_keys.clear();
    for (const auto& [key, entry] : m_recentFiles.AsDict())
        m_keys.push_back(key);
    const PropertyValue::Dict& list = m_recentFiles.AsDict();
    // The keys come from this same dictionary, so each find succeeds. A stable sort leaves entries
    // that compare equal in the dictionary's order, which keeps rows from swapping between calls.
    std::stable_sort(m_keys.begin(), m_keys.end(), [&list](const auto& a, const auto& b) {
        return sortRecentFiles(list.find(a)->second, list.find(b)->second) < 0;
    });
}

bool RecentFileBrowserViewController::IsPinned(const std::string& key) const {
    return m_recentFiles.Find(key).Find(kPrefRecentPinned).AsBool();
}

std::string RecentFileBrowserViewController::itemDisplayNameAtIndex(int index) const {
    if (index < 0 || size_t(index) >= m_keys.size())
        return {};
    const std::string& key = m_keys[size_t(index)];
    const size_t slash = key.rfind('/');
    return FileUtils::DisplayName(slash == std::string::npos ? key : key.substr(slash + 1));
}

std::string RecentFileBrowserViewController::itemDescriptionAtIndex(int index) {
    if (index < 0 || size_t(index) >= m_keys.size())
        return {};
    return m_fileUtils.DescriptionForFilename(m_keys[size_t(index)]);
}

std::string RecentFileBrowserViewController::itemIconAtIndex(int index) {
    if (index < 0 || size_t(index) >= m_keys.size())
        return {};
    return m_fileUtils.FileTypeIconForFilename(m_keys[size_t(index)]);
}

std::optional<FileDate> RecentFileBrowserViewController::itemModifiedDateAtIndex(int index) const {
    if (index < 0 || size_t(index) >= m_keys.size())
        return std::nullopt;
    const PropertyValue& date = m_recentFiles.Find(m_keys[size_t(index)]).Find(kPrefRecentDate);
    if (date.IsNull())
        return std::nullopt;
    // The stored date is a count of seconds as a double; the cast cuts it to the tick of FileDate.
    return FileDate(std::chrono::duration_cast<FileDate::duration>(
        std::chrono::duration<double>(date.AsDate())));
}

std::string RecentFileBrowserViewController::localFilePathAtIndex(int index) const {
    if (index < 0 || size_t(index) >= m_keys.size())
        return {};
    return m_services.files->AbsolutePathFromRelativePath(m_keys[size_t(index)]);
}

// Takes an absolute path and tries the places in order: desktop accounts, the two account stores,
// temporary files, then local files. The first match decides, even when its text is empty.
std::string RecentFileBrowserViewController::fileDisplayablePath(const std::string& path) const {
    const FileUtils& files = *m_services.files;
    std::string stored = files.RelativePathFromAbsolutePath(path);
    // A file outside the home shows its own folder, without the stored form's mark.
    if (stored.rfind(FileUtils::kOutsidePathPrefix, 0) == 0)
        stored.erase(0, FileUtils::kOutsidePathPrefix.size());
    const std::string folder = recent_file_browser::UpToLastSlash(stored);
    const std::string& desktops = files.DesktopAccountsPath();
    // The remainder after the accounts folder starts with a slash, so part 0 is empty and part 1
    // is the desktop's id. With a desktop named Office, "/id7/Docs/a.txt" becomes
    // "/Office/Docs/a.txt" and is shown as "/Office/Docs/". A component that is not a desktop id
    // falls back to the stored folder.
    if (!desktops.empty() && FileUtils::PathIsInside(path, desktops)) {
        std::vector<std::string> parts =
            recent_file_browser::SplitAtSlash(path.substr(desktops.size()));
        if (parts.size() >= 2 && m_services.preferences->IsPathComponentDTId(parts[1])) {
            parts[1] = m_services.preferences->GetDTAccountNameFromId(parts[1]);
            std::string joined;
            for (size_t i = 0; i < parts.size(); ++i)
                joined += (i == 0 ? "" : "/") + parts[i];
            return recent_file_browser::UpToLastSlash(joined);
        }
        return folder;
    }
    for (const StoreFolderText* store : {&m_services.online, &m_services.cloud})
        if (!store->basePath.empty() && FileUtils::PathIsInside(path, store->basePath))
            return recent_file_browser::StoreText(*store, path);
    if (FileUtils::FileAtPathIsTemporary(path))
        return {};
    // A stored path that climbs one level gets a readable root in place of the "../": "../Inbox/"
    // is shown as "Local Files/Inbox/".
    if (folder.rfind("../", 0) == 0)
        return Localized("Local Files") + "/" + folder.substr(3);
    return folder;
}

// The list and the folder texts must be ready before the base class runs its own appearance step.
// This is where the text cache is filled, so a key that a later sync() brings in has no folder
// text until the next appearance.
void RecentFileBrowserViewController::viewWillAppear() {
    sync();
    m_displayablePaths.clear();
    for (const std::string& key : m_keys)
        m_displayablePaths[key] =
            fileDisplayablePath(m_services.files->AbsolutePathFromRelativePath(key));
    FileBrowserViewController::viewWillAppear();
}

RecentRow RecentFileBrowserViewController::rowForCell(int row) const {
    RecentRow out;
    if (row < 0 || size_t(row) >= m_keys.size())
        return out;
    // itemIconAtIndex is not const in the data source interface, though here it changes nothing
    // but the mutable lookup caches.
    auto* self = const_cast<RecentFileBrowserViewController*>(this);
    const std::string& key = m_keys[size_t(row)];
    out.icon = self->itemIconAtIndex(row);
    out.title = itemDisplayNameAtIndex(row);
    const auto shown = m_displayablePaths.find(key);
    if (shown != m_displayablePaths.end())
        out.folderText = shown->second;
    out.pinned = IsPinned(key);
    out.pinTag = row;
    return out;
}

void RecentFileBrowserViewController::pushPinButtonPressed(int tag) {
    if (tag < 0 || size_t(tag) >= m_keys.size())
        return;
    // A copy, not a reference: sync() below rebuilds m_keys, and the key is needed afterwards to
    // find the row's new place.
    const std::string key = m_keys[size_t(tag)];
    const bool wasPinned = IsPinned(key);
    m_services.preferences->TogglePinRecentDocument(
        m_services.files->AbsolutePathFromRelativePath(key));
    sync();
    // A cross-cast from the view interface to a sibling one. It gives null both without a view and
    // for a view that cannot move rows, which then gets a plain reload.
    auto* updates = dynamic_cast<IRecentRowUpdates*>(View());
    const auto found = std::find(m_keys.begin(), m_keys.end(), key);
    if (found == m_keys.end()) {
        // The file went away meanwhile: the list is shorter than the rows shown.
        if (View() != nullptr)
            View()->ReloadRows();
        return;
    }
    const int from = tag;
    const int to = int(found - m_keys.begin());
    if (updates == nullptr) {
        if (View() != nullptr)
            View()->ReloadRows();
        return;
    }
    if (to != from) {
        const int low = std::min(from, to);
        const int high = std::max(from, to);
        // Pinning moves a row up and pushes those it passes down; unpinning does the reverse.
        // Pinning row 3 so that it lands on row 1 turns tags 1 and 2 into 2 and 3. The moved row's
        // own button is also shifted here, and gets its proper tag when the screen lays the pins
        // out again.
        for (const auto& [visible, t] : updates->VisiblePinTags())
            if (t >= low && t <= high)
                updates->SetPinTag(visible, wasPinned ? t - 1 : t + 1);
    }
    updates->DeleteAndInsertRow(from, to, to != from);
}

void RecentFileBrowserViewController::selectedItemAtIndexPath(int section, int row) {
    if (section != filesSectionNumber() || itemTypeAtIndex(row) != kFileItemFile)
        return;
    const std::string path = localFilePathAtIndex(row);
    // An out-of-range row gives an empty path, which is caught before the delegate is asked. The
    // delegate may refuse, and then nothing is pushed.
    if (path.empty() || !FileBrowserMayOpenFile(fileBrowserDelegate(), *this, path) ||
        Services().factory == nullptr)
        return;
    Push(DocumentViewerSelector::getViewerForFile(*Services().factory, path, 0));
}

FileRow RecentFileBrowserViewController::rowAt(int row) const {
    FileRow out;
    const RecentRow shown = rowForCell(row);
    out.icon = shown.icon;
    out.title = shown.title;
    out.secondLine = shown.folderText;
    out.accessory = FileRowAccessory::None;
    return out;
}

RecentFilesScreen::RecentFilesScreen(std::unique_ptr<RecentFileBrowserViewController> controller,
                                     QWidget* parent)
    : FileBrowserScreen(std::move(controller), parent) {
    // Overrides of this class are not reached while the base is being constructed, so the first
    // layout has to be done here.
    LayoutPins();
}

RecentFileBrowserViewController& RecentFilesScreen::Recents() const {
    // The cast holds because the constructor accepts no other controller type.
    return static_cast<RecentFileBrowserViewController&>(Controller());
}

void RecentFilesScreen::ReloadRows() {
    FileBrowserScreen::ReloadRows();
    LayoutPins();
}

void RecentFilesScreen::resizeEvent(QResizeEvent* event) {
    FileBrowserScreen::resizeEvent(event);
    LayoutPins();
}

void RecentFilesScreen::scrollContentsBy(int dx, int dy) {
    FileBrowserScreen::scrollContentsBy(dx, dy);
    LayoutPins();
}

// Matches a pool of buttons to the rows in sight. The pool grows to the largest number of rows
// seen and does not shrink; spare buttons are hidden. The viewport is their parent and owns them.
// Positions are in viewport coordinates, so this must run after each scroll, resize or reload.
void RecentFilesScreen::LayoutPins() {
    const std::vector<int> rows = VisibleRows();
    while (m_pins.size() < rows.size()) {
        auto* pin = new QToolButton(viewport());
        pin->setAutoRaise(true);
        pin->setIconSize(QSize(24, 24));
        // The tag is read at click time, so a button reused for another row, or retagged by
        // SetPinTag, needs no new connection.
        QObject::connect(pin, &QToolButton::clicked, this, [this, pin] {
            Recents().pushPinButtonPressed(pin->property("tag").toInt());
        });
        m_pins.push_back(pin);
    }
    for (size_t i = 0; i < m_pins.size(); ++i) {
        QToolButton* pin = m_pins[i];
        if (i >= rows.size()) {
            pin->hide();
            continue;
        }
        const RecentRow row = Recents().rowForCell(rows[i]);
        pin->setProperty("row", rows[i]);
        pin->setProperty("tag", row.pinTag);
        pin->setIcon(QIcon(
            QPixmap::fromImage(UiImage(row.pinned ? "starredIcon.png" : "unStarredIcon.png"))));
        pin->setToolTip(QString::fromStdString(Localized(row.pinned ? "Unpin" : "Pin")));
        const QRect rect = RowRect(rows[i]);
        // A 44 by 44 square at the row's top right. In a row 320 wide starting at 0, right() is
        // 319, so the button covers 275 to 318.
        pin->setGeometry(rect.right() - 44, rect.top(), 44, 44);
        pin->show();
    }
}

// isVisible() is also false while a parent is hidden, so no button is found before the screen
// itself is shown.
QToolButton* RecentFilesScreen::PinButtonForRow(int row) const {
    for (QToolButton* pin : m_pins)
        if (pin->isVisible() && pin->property("row").toInt() == row)
            return pin;
    return nullptr;
}

std::vector<std::pair<int, int>> RecentFilesScreen::VisiblePinTags() const {
    std::vector<std::pair<int, int>> out;
    for (QToolButton* pin : m_pins)
        if (pin->isVisible())
            out.emplace_back(pin->property("row").toInt(), pin->property("tag").toInt());
    return out;
}

// Changes the tag but not the row property, so the two may differ until the next LayoutPins().
void RecentFilesScreen::SetPinTag(int visibleRow, int tag) {
    for (QToolButton* pin : m_pins)
        if (pin->isVisible() && pin->property("row").toInt() == visibleRow)
            pin->setProperty("tag", tag);
}

void RecentFilesScreen::DeleteAndInsertRow(int, int, bool) {
    // The moved row and those between are drawn afresh; the buttons take their rows' tags.
    FileBrowserScreen::ReloadRows();
    LayoutPins();
}

// Both texts are cleared first, so a missing store leaves an empty base path, which
// fileDisplayablePath skips. The base paths are copied now, while the functions keep raw pointers
// to the utilities, which must outlive the services.
void SetStoreFolderTexts(RecentBrowserServices& services, const AccountStores* stores) {
    services.online = {};
    services.cloud = {};
    if (stores == nullptr)
        return;
    if (stores->HasOnline()) {
        const GoogleDocsUtils* utils = stores->onlineUtils;
        services.online.basePath = utils->basePath();
        services.online.displayablePath = [utils](const std::string& folder) {
            return utils->displayablePathForFilePath(folder).value_or(std::string());
        };
    }
    if (stores->HasCloud()) {
        const CSUtils* utils = stores->cloudUtils;
        services.cloud.basePath = utils->basePath();
        services.cloud.displayablePath = [utils](const std::string& folder) {
            return utils->displayablePathForPath(folder).value_or(std::string());
        };
    }
}
