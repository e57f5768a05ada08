/*
 * Builds the pages of the file and folder pickers and connects them to the stores and browsers. A
 * path is first turned into a list of PickerStackEntry values, outermost first, and each entry is
 * then made into a page by the maker function for its kind. Tapping a source row goes through the
 * same MakePage step with a single entry. Wrap gives each browser the picker's own delegate and
 * bar buttons, which is where the two pickers differ. The registration code at the end adapts the
 * account stores to the small interfaces used here, and PickerMakersForBrowsers supplies makers
 * that create the concrete browsers.
 */
#include "app/files/pickers.h"

#include "app/files/cloud-account-list.h"
#include "app/files/cloud-file-browser.h"
#include "app/files/desktop-file-browser.h"
#include "app/files/google-docs-browser.h"
#include "app/ui/local-file-browser.h"

#include "appbase/cloud-store.h"
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/online-store.h"
#include "appbase/preferences.h"
#include "appbase/store-registry.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

namespace pickers {

using Entry = PickerStackEntry;

/// The path's components after `folder` (which it lies inside), without empty, "." and ".."
/// ones: a picker never walks out of the folder it started in.
std::vector<std::string> ComponentsAfter(const std::string& path, const std::string& folder) {
    // Only the length of `folder` is used, so the caller must have checked that the path lies
    // inside it. With folder "/d" and path "/d/PC//x/../y" the rest is "/PC//x/../y" and the
    // result is PC, x, y: ".." is dropped, not resolved.
    std::vector<std::string> parts;
    std::string rest = path.size() > folder.size() ? path.substr(folder.size()) : std::string();
    size_t start = 0;
    // The test is <= so that an empty rest, or one ending in a slash, still makes a last pass;
    // that pass yields an empty part, which is skipped. After the final part `start` is size + 1
    // and the loop ends.
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos)
            slash = rest.size();
        std::string part = rest.substr(start, slash - start);
        if (!part.empty() && part != "." && part != "..")
            parts.push_back(std::move(part));
        start = slash + 1;
    }
    return parts;
}

// Avoids a double slash: "/a/" and "b" give "/a/b", the same as "/a" and "b".
std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

void AddDesktop(const std::string& path, const PickerStackEnvironment& env,
                std::vector<Entry>* stack) {
    const std::string& accounts = env.files->DesktopAccountsPath();
    // The list of desktops is a useful level only when there is a choice, so with one paired
    // desktop the folders follow the source list directly.
    if (env.pairedDesktops > 1)
        stack->push_back({Entry::Kind::DesktopList, {}, {}, {}, {}});
    std::string sofar = accounts;
    // Each component adds a page one level deeper. For accounts folder "/d" and path "/d/PC/docs"
    // the entries are "/d/PC" and then "/d/PC/docs".
    for (const std::string& part : ComponentsAfter(path, accounts)) {
        sofar = Join(sofar, part);
        stack->push_back({Entry::Kind::DesktopFolder, sofar, {}, {}, {}});
    }
}

// Accounts of both stores are counted together because they share one account list page: one
// online and one cloud account make 2, enough for the list to appear. A store that is not set
// counts as 0.
size_t AccountsTogether(const PickerStackEnvironment& env) {
    return (env.online != nullptr ? env.online->AccountCount() : 0) +
           (env.cloud != nullptr ? env.cloud->AccountCount() : 0);
}

// The caller has checked that env.online is set. Nothing is pushed until the account and its base
// path are known, so a path that fails those checks leaves the stack untouched.
void AddOnline(const std::string& path, const PickerStackEnvironment& env,
               std::vector<Entry>* stack) {
    const IPickerOnlineStore& store = *env.online;
    const std::string user = store.UsernameForPath(path);
    // A path naming no account has no account root to show.
    if (user.empty() || !store.HasAccount(user))
        return;
    const std::string base = store.BasePathForAccount(user);
    if (base.empty())
        return;
    // An empty identifier means that the path names no folder below the account, and the stack
    // then stops at the account's root.
    const std::string folderId = store.FolderIdForPath(path);
    std::vector<Entry> inner;
    if (!folderId.empty()) {
        // Innermost first: each is inserted directly after the source list.
        for (const IPickerOnlineStore::Folder& folder : store.FolderChain(user, folderId)) {
            // An identifier from the service becomes a path component only as a plain name.
            if (!StoreNameIsPlain(folder.contentId))
                continue;
            // Inserting at the front reverses the chain: C, B, A becomes A, B, C. Every folder's
            // path is the account base plus its own identifier, not a nested path, so skipping one
            // does not alter the paths of the others. The fields are kind, path, title, account
            // and folder identifier.
            inner.insert(inner.begin(), {Entry::Kind::OnlineFolder, Join(base, folder.contentId),
                                         folder.title, user, folder.contentId});
        }
    }
    if (AccountsTogether(env) > 1)
        stack->push_back({Entry::Kind::AccountList, {}, {}, {}, {}});
    // The account root shows the username as its title and has an empty folder identifier, which
    // the online maker turns into a query for items without a parent folder.
    stack->push_back({Entry::Kind::OnlineFolder, base, user, user, {}});
    stack->insert(stack->end(), inner.begin(), inner.end());
}

void AddCloud(const std::string& path, const PickerStackEnvironment& env,
              std::vector<Entry>* stack) {
    IPickerCloudStore::Location location;
    // ParsePath may have filled part of `location` before it returns false, so nothing from it is
    // used in that case.
    if (!env.cloud->ParsePath(path, &location))
        return;
    if (AccountsTogether(env) > 1)
        stack->push_back({Entry::Kind::AccountList, {}, {}, {}, {}});
    stack->push_back({Entry::Kind::CloudFolder, location.accountRoot, {}, location.accountId, {}});
    // The store lists folders from the innermost outwards while the stack needs the outermost
    // first, hence the reverse walk.
    for (auto it = location.folders.rbegin(); it != location.folders.rend(); ++it)
        stack->push_back({Entry::Kind::CloudFolder, it->path, {}, location.accountId, it->itemId});
}

} // namespace pickers

// An empty result is valid and leaves the picker on its source list. The entries describe the
// pages to show above that list; no page is created here.
std::vector<PickerStackEntry> FolderPickerStackForPath(const std::string& path,
                                                       const PickerStackEnvironment& env) {
    std::vector<PickerStackEntry> stack;
    if (env.files == nullptr)
        return stack;
    // The tests go from the general to the particular: outside the user's documents means local
    // files, and the remaining branches look for the desktop, online and cloud folders within
    // them. A store that is not set is passed over, so a path in its folder ends in the last
    // branch.
    const FileUtils& files = *env.files;
    if (!FileUtils::PathIsInside(path, files.Folders().userDocuments)) {
        // Whatever subfolder it names: the local files root.
        stack.push_back({PickerStackEntry::Kind::LocalRoot, files.LocalFilesPath(), {}, {}, {}});
    } else if (FileUtils::PathIsInside(path, files.DesktopAccountsPath())) {
        pickers::AddDesktop(path, env, &stack);
    } else if (env.online != nullptr && FileUtils::PathIsInside(path, env.online->BasePath())) {
        pickers::AddOnline(path, env, &stack);
    } else if (env.cloud != nullptr && FileUtils::PathIsInside(path, env.cloud->BasePath())) {
        pickers::AddCloud(path, env, &stack);
    } else {
        ConsoleLog("Unrecognized base folder path!");
    }
    return stack;
}

// --- The stores' answers ---------------------------------------------------------------------

std::string OnlinePickerStore::BasePath() const {
    return m_utils.basePath();
}

size_t OnlinePickerStore::AccountCount() const {
    return m_db.accountList().size();
}

bool OnlinePickerStore::HasAccount(const std::string& username) const {
    return m_db.accountWithUsername(username) != nullptr;
}

std::string OnlinePickerStore::BasePathForAccount(const std::string& username) const {
    const GoogleDocsAccountRef account = m_db.accountWithUsername(username);
    return account != nullptr ? m_utils.basePathForAccount(*account) : std::string();
}

// An absent value becomes an empty string, which is what AddOnline tests for; the same holds for
// FolderIdForPath.
std::string OnlinePickerStore::UsernameForPath(const std::string& path) const {
    return m_utils.googleAccountUsernameForPath(path).value_or(std::string());
}

std::string OnlinePickerStore::FolderIdForPath(const std::string& path) const {
    return m_utils.folderIdForPath(path).value_or(std::string());
}

std::vector<IPickerOnlineStore::Folder>
OnlinePickerStore::FolderChain(const std::string& username, const std::string& contentId) const {
    std::vector<Folder> chain;
    const GoogleDocsAccountRef account = m_db.accountWithUsername(username);
    if (account == nullptr)
        return chain;
    // The identifier may belong to a file or a folder, and the first match is taken. An unknown
    // account or identifier gives an empty chain, so only the account root is shown.
    const std::vector<GDItemRef> items =
        m_db.itemsWithQuery(*account, StoreQuery::ContentIdIs(contentId));
    if (items.empty() || items.front() == nullptr)
        return chain;
    const GDItemRef& item = items.front();
    // For a file the chain begins at the folder that holds it, since a file cannot be a picker
    // page.
    GDFolderRef folder = item->IsFolder() ? std::static_pointer_cast<GDFolder>(item) : item->parent;
    // The depth limit also ends the walk if parent links form a loop, which would otherwise grow
    // the chain without end.
    while (folder != nullptr && chain.size() < kMaxPickerFolderDepth) {
        chain.push_back({folder->contentId, folder->title});
        folder = folder->parent;
    }
    return chain;
}

std::string CloudPickerStore::BasePath() const {
    return m_utils.basePath();
}

size_t CloudPickerStore::AccountCount() const {
    return m_db.accountList().size();
}

// Fills `location` with the account and its folders, innermost first. The result is false when no
// account matches, or when the account root or any folder on the way up has no path.
bool CloudPickerStore::ParsePath(const std::string& path, Location* location) const {
    const CSUtils::ParsedPath parsed = m_utils.parsePath(path);
    if (parsed.account == nullptr)
        return false;
    location->accountId = parsed.account->username;
    location->accountRoot = m_utils.baseFilePathForAccount(*parsed.account);
    if (location->accountRoot.empty())
        return false;
    location->folders.clear();
    CSFolderRef folder = parsed.folder;
    // When the path names a file and no folder, its parent folder is used as the innermost page.
    if (folder == nullptr && parsed.file != nullptr)
        folder = parsed.file->parent;
    while (folder != nullptr && location->folders.size() < kMaxPickerFolderDepth) {
        const std::string folderPath = m_utils.absolutePathForObject(*parsed.account, *folder);
        // A folder without a path (a name that is not plain) cannot be browsed into.
        if (folderPath.empty())
            return false;
        location->folders.push_back({folder->itemId, folderPath});
        folder = folder->parent;
    }
    return true;
}

// --- Picker pages -----------------------------------------------------------------------------

PickerPageScreen::PickerPageScreen(
    std::unique_ptr<FileBrowserViewController> controller,
    std::function<std::vector<BarItem>(FileBrowserViewController&)> rightItems)
    : FileBrowserScreen(std::move(controller)), m_rightItems(std::move(rightItems)) {}

// The function is called on each request instead of storing its items, so the buttons can follow
// the browser's current state, such as whether it can save where it is.
std::vector<BarItem> PickerPageScreen::RightBarItems() const {
    return m_rightItems ? m_rightItems(Controller()) : std::vector<BarItem>{};
}

void PickerPageScreen::WillAppear() {
    FileBrowserScreen::WillAppear();
    // Done after the base class has finished its own work, so that hiding the toolbar has the last
    // word.
    if (INavigator* navigator = Screen::Navigator())
        navigator->SetToolbarHidden(true, false);
}

// --- Source list ------------------------------------------------------------------------------

FileSourcesPickerViewController::FileSourcesPickerViewController(PickerServices services,
                                                                 QWidget* parent)
    : TableScreen(Localized("Attach File"), this, parent), m_services(std::move(services)) {
    // The browsers receive this copy of the services, whose `wrap` lets a browser turn another one
    // into a picker page with the same delegate and buttons. The function holds `this`, so it must
    // not be called once the picker is gone.
    m_browserServices = m_services.browser;
    m_browserServices.wrap = [this](std::unique_ptr<FileBrowserViewController> browser) {
        return Wrap(std::move(browser));
    };
    ReloadData();
}

FileSourcesPickerViewController::~FileSourcesPickerViewController() = default;

TableCell FileSourcesPickerViewController::Cell(const TableIndex& index) const {
    TableCell cell;
    switch (index.row) {
    case kLocalFilesRow:
        cell.text = Localized("Local Files");
        cell.image = "localFiles.png";
        break;
    case kDesktopFilesRow:
        cell.text = Localized("Desktop Files");
        cell.image = "desktop.png";
        break;
    case kOnlineFilesRow:
        cell.text = Localized("Online Files");
        cell.image = "onlineFiles.png";
        break;
    default:
        cell.text = "Unknown Source Cell";
        break;
    }
    return cell;
}

void FileSourcesPickerViewController::DidSelect(const TableIndex& index) {
    // The highlight is cleared before the page is pushed, so the row is not still selected on
    // return.
    SelectRow(std::nullopt);
    selectRow(index.row);
}

// Only the local source needs a path; the two list pages are fully described by their kind.
// Without file services the local path is empty, and the local maker is still called with it.
void FileSourcesPickerViewController::selectRow(int row) {
    PickerStackEntry entry;
    switch (row) {
    case kLocalFilesRow:
        entry = {PickerStackEntry::Kind::LocalRoot,
                 m_services.files != nullptr ? m_services.files->LocalFilesPath() : std::string(),
                 {},
                 {},
                 {}};
        break;
    case kDesktopFilesRow:
        entry.kind = PickerStackEntry::Kind::DesktopList;
        break;
    case kOnlineFilesRow:
        entry.kind = PickerStackEntry::Kind::AccountList;
        break;
    default:
        ConsoleLog("Unknown Source Cell");
        return;
    }
    auto page = MakePage(entry);
    INavigator* navigator = Screen::Navigator();
    // A null page means that the maker is unset or declined, and the tap then has no effect.
    if (page != nullptr && navigator != nullptr)
        navigator->Push(std::move(page), true);
}

// Turns an entry into a page through the maker for its kind. An unset maker, or one that returns
// null, gives a null result, which both callers accept as "no page".
std::unique_ptr<Screen> FileSourcesPickerViewController::MakePage(const PickerStackEntry& entry) {
    const PickerBrowserMakers& makers = m_services.makers;
    std::unique_ptr<FileBrowserViewController> browser;
    switch (entry.kind) {
    case PickerStackEntry::Kind::LocalRoot:
        if (makers.local)
            browser = makers.local(m_browserServices, entry.path);
        break;
    case PickerStackEntry::Kind::DesktopList:
        if (makers.desktopList)
            browser = makers.desktopList(m_browserServices);
        break;
    case PickerStackEntry::Kind::DesktopFolder:
        if (makers.desktopFolder)
            browser = makers.desktopFolder(m_browserServices, entry.path);
        break;
    case PickerStackEntry::Kind::AccountList:
        if (makers.accountList)
            browser = makers.accountList(m_browserServices);
        break;
    case PickerStackEntry::Kind::OnlineFolder:
        if (makers.online)
            browser = makers.online(m_browserServices, entry);
        break;
    case PickerStackEntry::Kind::CloudFolder:
        if (makers.cloud)
            browser = makers.cloud(m_browserServices, entry);
        break;
    }
    if (browser == nullptr)
        return nullptr;
    // These settings are made while the browser is still held here; Wrap takes ownership of it on
    // the next step.
    browser->setEditable(false);
    browser->setFoldersOnly(m_foldersOnly);
    return Wrap(std::move(browser));
}

// Takes ownership of the browser and passes null through. The file picker uses ConfigureBrowser to
// become the browser's delegate. The page's button function also holds `this`, so pages depend on
// the picker that made them.
std::unique_ptr<Screen>
FileSourcesPickerViewController::Wrap(std::unique_ptr<FileBrowserViewController> browser) {
    if (browser == nullptr)
        return nullptr;
    ConfigureBrowser(*browser);
    return std::make_unique<PickerPageScreen>(
        std::move(browser),
        [this](FileBrowserViewController& shown) { return PageRightItems(shown); });
}

// --- File picker ------------------------------------------------------------------------------

FilePickerViewController::FilePickerViewController(PickerServices services,
                                                   FilePickerViewControllerDelegate* delegate,
                                                   QWidget* parent)
    : FileSourcesPickerViewController(std::move(services), parent), m_delegate(delegate) {}

std::string FilePickerViewController::ScreenTitle() const {
    return Localized("Attach File");
}

BarItem FilePickerViewController::CancelItem() {
    return BarItem::Button(Localized("Cancel"), [this] { cancel(); });
}

std::vector<BarItem> FilePickerViewController::RightBarItems() const {
    // The cast is needed because the button's action calls cancel(), which is not const, while the
    // bar is requested through a const method.
    return {const_cast<FilePickerViewController*>(this)->CancelItem()};
}

std::vector<BarItem> FilePickerViewController::PageRightItems(FileBrowserViewController&) {
    return {CancelItem()};
}

// This is what sends a tapped file to fileBrowserShouldOpenFileAtPath below.
void FilePickerViewController::ConfigureBrowser(FileBrowserViewController& browser) {
    browser.setFileBrowserDelegate(this);
}

// Only tells the delegate; the picker does not close itself, so leaving the screen is up to the
// delegate.
void FilePickerViewController::cancel() {
    if (m_delegate != nullptr)
        m_delegate->filePickerCancelled(*this);
}

bool FilePickerViewController::fileBrowserShouldOpenFileAtPath(FileBrowserViewController&,
                                                               const std::string& path) {
    if (m_delegate != nullptr)
        m_delegate->filePickerDidPickFileAtPath(*this, path);
    // False tells the browser not to open the file: a tap here is a choice that has been reported
    // to the delegate, not a request to view the document.
    return false;
}

// --- Folder picker ----------------------------------------------------------------------------

FolderPickerViewController::FolderPickerViewController(const std::string& initialPath,
                                                       PickerServices services, QWidget* parent)
    : FileSourcesPickerViewController(std::move(services), parent) {
    SetTitle(Localized("Select Folder"));
    // Must come before the stack is set up, because MakePage copies this setting into each browser
    // and the pages may be pushed at once.
    setFoldersOnly(true);
    setupViewControllersForPath(initialPath);
}

std::string FolderPickerViewController::ScreenTitle() const {
    return Localized("Select Folder");
}

void FolderPickerViewController::setupViewControllersForPath(const std::string& path) {
    PickerStackEnvironment env;
    env.files = Services().files;
    // Without preferences the count is 0, so the list of desktops is left out of the stack.
    env.pairedDesktops =
        Services().preferences != nullptr ? Services().preferences->NumberOfDTAccounts() : 0;
    env.online = Services().online;
    env.cloud = Services().cloud;
    m_stack = FolderPickerStackForPath(path, env);
    // If there is no navigator yet, as can be the case during construction, the stack stays
    // pending and DidAppear pushes it later.
    m_stackPending = true;
    if (Screen::Navigator() != nullptr)
        PushStack();
}

// Once the stack has been pushed, coming back to the source list does not push it again, so the
// user can go back and choose another source.
void FolderPickerViewController::DidAppear() {
    if (m_stackPending)
        PushStack();
}

void FolderPickerViewController::PushStack() {
    // Cleared before any navigation, so that a DidAppear raised by the pop below would find
    // nothing pending and not push the pages twice.
    m_stackPending = false;
    INavigator* navigator = Screen::Navigator();
    if (navigator == nullptr)
        return;
    // Going back to the root first makes a new path replace the earlier pages instead of piling up
    // on them.
    navigator->PopToRoot(false);
    for (const PickerStackEntry& entry : m_stack) {
        // An entry without a page is left out and the deeper ones are still pushed. There is no
        // animation, so the picker opens at the target folder.
        if (auto page = MakePage(entry))
            navigator->Push(std::move(page), false);
    }
}

std::vector<BarItem>
FolderPickerViewController::PageRightItems(FileBrowserViewController& browser) {
    // Pages that cannot take a file, as reported by canSaveHere, get no button and serve only for
    // moving through the levels.
    if (!browser.canSaveHere())
        return {};
    BarItem item = BarItem::Button(Localized("Select"), [this] { select(); });
    return {item};
}

void FolderPickerViewController::select() {
    INavigator* navigator = Screen::Navigator();
    if (navigator == nullptr || m_delegate == nullptr)
        return;
    // The top screen may be one that is not a file browser, such as the source list, so the cast
    // has to be checked.
    auto* page = dynamic_cast<FileBrowserScreen*>(navigator->Top());
    // Asked again at the tap, because the answer may have changed since the button was made.
    if (page == nullptr || !page->Controller().canSaveHere())
        return;
    m_delegate->folderPickerDidSelectFolder(this, page->Controller().localFileSystemPath());
}

// --- Registration -----------------------------------------------------------------------------

void RegisterPickerScreens(ScreenFactory& factory, const PickerServices& services) {
    // The stores' answers live as long as the makers that hand them on.
    std::shared_ptr<IPickerOnlineStore> online;
    std::shared_ptr<IPickerCloudStore> cloud;
    // Work is done on a copy, so the caller's services are not altered, and an online or cloud
    // answer already set there is kept.
    PickerServices shared = services;
    if (services.stores != nullptr) {
        if (shared.online == nullptr && services.stores->HasOnline()) {
            online = std::make_shared<OnlinePickerStore>(*services.stores->online,
                                                         *services.stores->onlineUtils);
            // This is a plain pointer into the object owned by `online`, so it is valid only as
            // long as some copy of that shared pointer exists.
            shared.online = online.get();
        }
        if (shared.cloud == nullptr && services.stores->HasCloud()) {
            cloud = std::make_shared<CloudPickerStore>(*services.stores->cloud,
                                                       *services.stores->cloudUtils);
            shared.cloud = cloud.get();
        }
    }
    // The `online` and `cloud` captures look unused but are the owners behind the pointers in
    // `shared`; without them those would dangle when this function returns. The screens hold only
    // the plain pointers, so they must not outlive these makers.
    factory.Add(kFolderPickerScreenKind, [shared, online, cloud](const ScreenArgs& args) {
        return std::make_unique<FolderPickerViewController>(args.path, shared);
    });
    factory.Add(kFilePickerScreenKind, [shared, online, cloud](const ScreenArgs&) {
        return std::make_unique<FilePickerViewController>(shared);
    });
}

// --- The program's browsers -------------------------------------------------------------------

PickerBrowserMakers PickerMakersForBrowsers(const LocalBrowserServices& local,
                                            std::function<IDesktopSyncServer*()> desktopServer,
                                            const AccountScreenServices& accounts) {
    using Browser = PickerBrowserMakers::Browser;
    PickerBrowserMakers makers;
    // Without preferences the local browser offers no wizard; the desktop browser still reads
    // the paired desktops through its file services.
    LocalBrowserServices inPicker = local;
    inPicker.preferences = nullptr;
    makers.local = [inPicker](const FileBrowserServices& services, const std::string& folder) {
        // Each call fills a fresh copy, so the services of one picker do not leak into the next.
        // The desktop and account makers do the same.
        LocalBrowserServices made = inPicker;
        made.browser = services;
        return Browser(std::make_unique<LocalFileBrowserViewController>(folder, made));
    };
    DesktopBrowserServices desktop;
    desktop.local = inPicker;
    desktop.server = std::move(desktopServer);
    desktop.inPicker = true;
    // Shared by both desktop makers so that the list and the folders get the same server function
    // and in-picker setting.
    auto desktopWith = [desktop](const FileBrowserServices& services) {
        DesktopBrowserServices made = desktop;
        made.local.browser = services;
        return made;
    };
    makers.desktopList = [desktopWith](const FileBrowserServices& services) -> Browser {
        const DesktopBrowserServices made = desktopWith(services);
        // The list page is declined when there are no file services, and MakePage then yields no
        // page.
        if (made.local.files.files == nullptr)
            return nullptr;
        return DesktopFileBrowserViewController::initDesktopListWithStyle(made);
    };
    makers.desktopFolder = [desktopWith](const FileBrowserServices& services,
                                         const std::string& folder) -> Browser {
        return std::make_unique<DesktopFileBrowserViewController>(folder, desktopWith(services));
    };
    auto accountsWith = [accounts](const FileBrowserServices& services) {
        AccountScreenServices made = accounts;
        made.browser = services;
        return made;
    };
    // An empty identifier stands for the account's root. It becomes nullopt, since an empty string
    // would be a folder identifier like any other.
    auto folderId = [](const PickerStackEntry& entry) {
        return entry.folderId.empty() ? std::nullopt : std::optional<std::string>(entry.folderId);
    };
    makers.accountList = [accountsWith](const FileBrowserServices& services) {
        return Browser(std::make_unique<CloudAccountListViewController>(accountsWith(services)));
    };
    makers.online = [accountsWith, folderId](const FileBrowserServices& services,
                                             const PickerStackEntry& entry) -> Browser {
        AccountScreenServices made = accountsWith(services);
        // Checked before the store is dereferenced on the next step.
        if (made.stores == nullptr || !made.stores->HasOnline())
            return nullptr;
        // The account is looked up when the page is made, not when the stack was built, so an
        // account removed in between gives no page.
        GoogleDocsAccountRef account = made.stores->online->accountWithUsername(entry.account);
        if (!account)
            return nullptr;
        // `made` is moved away here, so the account has to be fetched from its stores beforehand.
        auto browser = std::make_unique<GoogleDocsViewController>(std::move(made));
        browser->setAccount(std::move(account));
        // The root asks for items whose parent is nullopt, and a folder asks for items with its
        // own identifier as parent.
        browser->setPredicate(StoreQuery::ParentIs(folderId(entry)));
        browser->setSaveAsLocation(entry.path);
        browser->setTitle(entry.title);
        return browser;
    };
    makers.cloud = [accountsWith, folderId](const FileBrowserServices& services,
                                            const PickerStackEntry& entry) -> Browser {
        AccountScreenServices made = accountsWith(services);
        if (made.stores == nullptr || !made.stores->HasCloud())
            return nullptr;
        // The account comes from parsing the path, not from entry.account, so the entry's path
        // must be one that the cloud utilities can resolve.
        const CSAccountRef account = made.stores->cloudUtils->parsePath(entry.path).account;
        if (!account)
            return nullptr;
        auto browser = CloudFileBrowserViewController::fileBrowserForAccount(account, made);
        if (!browser)
            return nullptr;
        browser->setSaveAsLocation(entry.path);
        // As with the online maker, the root entry passes nullopt and deeper entries pass their
        // item identifier.
        browser->setFolderId(folderId(entry));
        return browser;
    };
    return makers;
}
