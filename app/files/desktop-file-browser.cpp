/*
 * Measures a browser's path against the desktop accounts folder once, in the constructor, and lets
 * the resulting desktop key, title and save flag steer the toolbar, the right bar items and
 * syncing. An empty m_desktopId stands for the list of desktops, whose rows pass through a wrapper
 * that refuses editing. Browsers made by MakeBrowser get the same services, so each works out its
 * own level from its own path. A sync is only requested here; its end comes back as a notification
 * that reloads the rows.
 */
#include "app/files/desktop-file-browser.h"

#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/sync-services.h"
#include "app/sync/pairing-screen.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/reachability.h"

namespace desktop_file_browser {

// Splits what is left of a path into its names, keeping a leading slash as an entry of its own:
// "/D1/Docs" gives "/", "D1", "Docs", while "D1/Docs" gives "D1", "Docs". An empty remainder gives
// an empty vector, which the constructor takes as the list of desktops.
std::vector<std::string> Components(const std::string& rest) {
    std::vector<std::string> out;
    size_t at = 0;
    if (!rest.empty() && rest[0] == '/') {
        out.emplace_back("/");
        at = 1;
    }
    while (at < rest.size()) {
        const size_t slash = rest.find('/', at);
        const size_t end = slash == std::string::npos ? rest.size() : slash;
        // Doubled or trailing slashes leave an empty stretch that adds no entry: "/D1//" still
        // gives just "/" and "D1".
        if (end > at)
            out.push_back(rest.substr(at, end - at));
        // After the last name, end is the full size, so this steps one past it and ends the loop.
        at = end + 1;
    }
    return out;
}

} // namespace desktop_file_browser

/// The desktop list's rows: the folder's, but none of them may be edited or deleted.
class DesktopFileBrowserViewController::ListSource : public FileBrowserDataSource,
                                                     public FileBrowserItemEditability {
public:
    // Holds the folder's source by reference, so that source must outlive the wrapper; nothing is
    // cached, and a reload of the folder shows through at the next call.
    explicit ListSource(FileBrowserDataSource& inner) : m_inner(inner) {}
    int itemCount() const override { return m_inner.itemCount(); }
    int itemTypeAtIndex(int i) const override { return m_inner.itemTypeAtIndex(i); }
    uint64_t itemSizeAtIndex(int i) const override { return m_inner.itemSizeAtIndex(i); }
    std::string itemDisplayNameAtIndex(int i) const override {
        return m_inner.itemDisplayNameAtIndex(i);
    }
    std::string itemDescriptionAtIndex(int i) override { return m_inner.itemDescriptionAtIndex(i); }
    std::string itemIconAtIndex(int i) override { return m_inner.itemIconAtIndex(i); }
    std::optional<FileDate> itemModifiedDateAtIndex(int i) const override {
        return m_inner.itemModifiedDateAtIndex(i);
    }
    std::string localFilePathAtIndex(int i) const override {
        return m_inner.localFilePathAtIndex(i);
    }
    int sortMethod() const override { return m_inner.sortMethod(); }
    void setSortMethod(int method) override { m_inner.setSortMethod(method); }
    bool itemEditableAtIndex(int) const override { return false; }

private:
    FileBrowserDataSource& m_inner;
};

// The base is initialised before m_desktop, so services.local is read while services is still
// whole and only then moved from.
DesktopFileBrowserViewController::DesktopFileBrowserViewController(std::string path,
                                                                   DesktopBrowserServices services)
    : LocalFileBrowserViewController(std::move(path), services.local),
      m_desktop(std::move(services)) {
    const Preferences* preferences = m_desktop.local.files.preferences;
    const FileUtils* files = m_desktop.local.files.files;
    const std::string& folder = data()->path();
    const std::string& desktops = files != nullptr ? files->DesktopAccountsPath() : folder;
    std::vector<std::string> parts;
    // The cut below counts on the folder beginning with the very text of desktops. Without a
    // FileUtils, desktops is the folder itself, nothing is left over, and the browser takes itself
    // for the list.
    if (FileUtils::PathIsInside(folder, desktops))
        parts = desktop_file_browser::Components(folder.substr(desktops.size()));
    if (!parts.empty()) {
        const std::string& candidate = parts[0] == "/" && parts.size() > 1 ? parts[1] : parts[0];
        // A name the preferences do not recognise leaves m_desktopId empty, so the browser acts as
        // the list of desktops whatever its depth.
        if (preferences != nullptr && preferences->IsPathComponentDTId(candidate)) {
            m_desktopId = candidate;
            // Below the desktop's root folder, by depth (a sub-folder may share the key's name).
            const size_t rootDepth = parts[0] == "/" ? 2 : 1;
            // "/D1" splits into 2 parts, not more than rootDepth 2, so nothing can be saved in the
            // root folder; "/D1/Docs" splits into 3 and allows it.
            m_canSaveHere = parts.size() > rootDepth;
        }
    }
    // m_desktopId is set only where preferences was found non-null, which is why the root folder's
    // branch can use the pointer unchecked.
    if (m_desktopId.empty())
        m_title = Localized("Desktop Accounts");
    else if (!m_canSaveHere)
        m_title = preferences->GetDTAccountNameFromId(m_desktopId);
    else
        m_title = LocalFileBrowserViewController::title();
    if (m_desktopId.empty()) {
        m_listSource = std::make_unique<ListSource>(*data());
        setDataSource(m_listSource.get());
    }
    // Both handlers ignore the notification's content, so they run without checking which desktop
    // it concerns.
    if (NotificationCenter* center = m_desktop.local.center) {
        m_syncObserver = center->AddObserver(kDesktopSyncDidFinishNotification, nullptr,
                                             [this](const Notification&) { syncFinished(); });
        m_deletedObserver = center->AddObserver(kDesktopAccountDeletedNotification, nullptr,
                                                [this](const Notification&) { accountDeleted(); });
    }
}

// The observers capture this browser, so they must go with it; one left behind would call into a
// destroyed object.
DesktopFileBrowserViewController::~DesktopFileBrowserViewController() {
    if (NotificationCenter* center = m_desktop.local.center) {
        center->RemoveObserver(m_syncObserver);
        center->RemoveObserver(m_deletedObserver);
    }
}

// Chooses only the path; the constructor derives the level from it. A single name "D1" appends
// "/D1", while no names, or two, leave the accounts folder. The FileUtils pointer must not be null
// here, although the constructor accepts that.
std::unique_ptr<DesktopFileBrowserViewController>
DesktopFileBrowserViewController::initDesktopListWithStyle(const DesktopBrowserServices& services) {
    const FileUtils* files = services.local.files.files;
    const Preferences* preferences = services.local.files.preferences;
    std::string path = files->DesktopAccountsPath();
    if (preferences != nullptr) {
        const PropertyValue names = preferences->GetDTAccountNames();
        if (names.AsArray().size() == 1 && names.AsArray()[0].IsString())
            path += "/" + names.AsArray()[0].AsString();
    }
    return std::make_unique<DesktopFileBrowserViewController>(path, services);
}

std::unique_ptr<LocalFileBrowserViewController>
DesktopFileBrowserViewController::MakeBrowser(const std::string& path) {
    return std::make_unique<DesktopFileBrowserViewController>(path, m_desktop);
}

// Looks up the desktop's record by its key and hands the server the identifier stored there, not
// the key itself. At the list, or without preferences, an identifier or a server, it returns
// silently.
void DesktopFileBrowserViewController::sync() {
    const Preferences* preferences = m_desktop.local.files.preferences;
    if (m_desktopId.empty() || preferences == nullptr)
        return;
    const PropertyValue record = preferences->GetDTAccountByName(m_desktopId);
    const PropertyValue& identifier = record.Find(kPrefDesktopIdentifier);
    if (!identifier.IsString() || identifier.AsString().empty() || !m_desktop.server)
        return;
    if (IDesktopSyncServer* server = m_desktop.server())
        server->StartSyncFromDevice(identifier.AsString());
}

// The folder is read again first, because the rows are drawn from it; the selection made against
// the old contents is then dropped before the rows reload.
void DesktopFileBrowserViewController::syncFinished() {
    data()->loadFolderContents();
    resetSelectionList();
    if (View() != nullptr)
        View()->ReloadRows();
}

void DesktopFileBrowserViewController::accountDeleted() {
    if (View() != nullptr)
        View()->ReloadRows();
    // The pop comes last, since it may take this very screen off the stack.
    if (INavigator* navigator = Navigator())
        navigator->PopToRoot(false);
}

void DesktopFileBrowserViewController::addDesktopAccount() {
    if (m_desktop.reachability != nullptr && !m_desktop.reachability->IsLocalNetworkReachable() &&
        Services().alerts != nullptr) {
        AlertRequest alert;
        alert.message = Localized("Please enable WiFi before attempting to add a new desktop.");
        alert.buttons = {Localized("OK")};
        alert.cancelIndex = 0;
        Services().alerts->Show(alert, {});
    }
    if (Services().factory != nullptr)
        Push(Services().factory->Make(kPairingScreenKind, ScreenArgs{{}, kPairingHidesTabBar}));
}

void DesktopFileBrowserViewController::viewDidAppear() {
    LocalFileBrowserViewController::viewDidAppear();
    const Preferences* preferences = m_desktop.local.files.preferences;
    // Pairing is offered only at the list, with no desktop paired, and outside pickers.
    // m_firstAppear drops only once the offer is made, so a browser makes it at most once.
    if (m_desktopId.empty() && m_firstAppear && !m_desktop.inPicker && !foldersOnly() &&
        (preferences == nullptr || preferences->NumberOfDTAccounts() == 0)) {
        addDesktopAccount();
        m_firstAppear = false;
    }
}

std::vector<BarItem> DesktopFileBrowserViewController::defaultToolbarItems() {
    if (m_desktopId.empty())
        return LocalFileBrowserViewController::defaultToolbarItems();
    std::vector<BarItem> items;
    BarItem syncButton = BarItem::Button("", [this] { sync(); });
    syncButton.image = "sync.png";
    items.push_back(std::move(syncButton));
    items.push_back(BarItem::FlexibleSpace());
    BarItem sort = BarItem::Button("", [this] { showSortSheet(); });
    sort.image = "sort.png";
    items.push_back(std::move(sort));
    // Only sub-folders get the button for new documents, matching what canSaveHere answers.
    if (m_canSaveHere) {
        items.push_back(BarItem::FlexibleSpace());
        BarItem add = BarItem::Button("", [this] { createNew(); });
        add.image = "new.png";
        items.push_back(std::move(add));
    }
    return items;
}

std::vector<BarItem> DesktopFileBrowserViewController::rightBarItems() const {
    if (m_desktopId.empty())
        return {};
    return LocalFileBrowserViewController::rightBarItems();
}

std::string DesktopFileBrowserViewController::deleteButtonTextForSelection() const {
    if (selectionCount() == 0)
        return Localized("Remove");
    // The count replaces the two characters of "%d", so 3 selected items give "Remove (3)". A
    // translation without the placeholder is returned as it stands.
    const std::string format = Localized("Remove (%d)");
    const size_t at = format.find("%d");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + std::to_string(selectionCount()) + format.substr(at + 2);
}

std::string DesktopFileBrowserViewController::titleForDeleteConfirmationButton() const {
    return Localized("Remove");
}
