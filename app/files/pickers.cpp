#include "app/files/pickers.h"

#include "app/base/console-log.h"
#include "app/base/file-utils.h"
#include "app/base/preferences.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

namespace pickers {

using Entry = PickerStackEntry;

/// The path's components after `folder` (which it lies inside), without empty, "." and ".."
/// ones: a picker never walks out of the folder it started in.
std::vector<std::string> ComponentsAfter(const std::string& path, const std::string& folder) {
    std::vector<std::string> parts;
    std::string rest = path.size() > folder.size() ? path.substr(folder.size()) : std::string();
    size_t start = 0;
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

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

void AddDesktop(const std::string& path, const PickerStackEnvironment& env,
                std::vector<Entry>* stack) {
    const std::string& accounts = env.files->DesktopAccountsPath();
    if (env.pairedDesktops > 1)
        stack->push_back({Entry::Kind::DesktopList, {}, {}, {}, {}});
    std::string sofar = accounts;
    for (const std::string& part : ComponentsAfter(path, accounts)) {
        sofar = Join(sofar, part);
        stack->push_back({Entry::Kind::DesktopFolder, sofar, {}, {}, {}});
    }
}

size_t AccountsTogether(const PickerStackEnvironment& env) {
    return (env.online != nullptr ? env.online->AccountCount() : 0) +
           (env.cloud != nullptr ? env.cloud->AccountCount() : 0);
}

void AddOnline(const std::string& path, const PickerStackEnvironment& env,
               std::vector<Entry>* stack) {
    const IPickerOnlineStore& store = *env.online;
    const std::string user = store.UsernameForPath(path);
    // A path naming no account has no account root to show.
    if (user.empty() || !store.HasAccount(user))
        return;
    const std::string base = store.BasePathForAccount(user);
    const std::string folderId = store.FolderIdForPath(path);
    std::vector<Entry> inner;
    if (!folderId.empty()) {
        // Innermost first: each is inserted directly after the source list.
        for (const IPickerOnlineStore::Folder& folder : store.FolderChain(user, folderId))
            inner.insert(inner.begin(), {Entry::Kind::OnlineFolder, Join(base, folder.contentId),
                                         folder.title, user, folder.contentId});
    }
    if (AccountsTogether(env) > 1)
        stack->push_back({Entry::Kind::AccountList, {}, {}, {}, {}});
    stack->push_back({Entry::Kind::OnlineFolder, base, user, user, {}});
    stack->insert(stack->end(), inner.begin(), inner.end());
}

void AddCloud(const std::string& path, const PickerStackEnvironment& env,
              std::vector<Entry>* stack) {
    IPickerCloudStore::Location location;
    if (!env.cloud->ParsePath(path, &location))
        return;
    if (AccountsTogether(env) > 1)
        stack->push_back({Entry::Kind::AccountList, {}, {}, {}, {}});
    stack->push_back(
        {Entry::Kind::CloudFolder, location.accountRoot, {}, location.accountId, {}});
    for (auto it = location.folders.rbegin(); it != location.folders.rend(); ++it)
        stack->push_back({Entry::Kind::CloudFolder, it->path, {}, location.accountId, it->itemId});
}

} // namespace pickers

std::vector<PickerStackEntry> FolderPickerStackForPath(const std::string& path,
                                                       const PickerStackEnvironment& env) {
    std::vector<PickerStackEntry> stack;
    if (env.files == nullptr)
        return stack;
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

// --- Picker pages -----------------------------------------------------------------------------

PickerPageScreen::PickerPageScreen(
    std::unique_ptr<FileBrowserViewController> controller,
    std::function<std::vector<BarItem>(FileBrowserViewController&)> rightItems)
    : FileBrowserScreen(std::move(controller)), m_rightItems(std::move(rightItems)) {}

std::vector<BarItem> PickerPageScreen::RightBarItems() const {
    return m_rightItems ? m_rightItems(Controller()) : std::vector<BarItem>{};
}

void PickerPageScreen::WillAppear() {
    FileBrowserScreen::WillAppear();
    if (INavigator* navigator = Screen::Navigator())
        navigator->SetToolbarHidden(true, false);
}

// --- Source list ------------------------------------------------------------------------------

FileSourcesPickerViewController::FileSourcesPickerViewController(PickerServices services,
                                                                 QWidget* parent)
    : TableScreen(Localized("Attach File"), this, parent), m_services(std::move(services)) {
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
    SelectRow(std::nullopt);
    selectRow(index.row);
}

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
    if (page != nullptr && navigator != nullptr)
        navigator->Push(std::move(page), true);
}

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
    browser->setEditable(false);
    browser->setFoldersOnly(m_foldersOnly);
    return Wrap(std::move(browser));
}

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
    return {const_cast<FilePickerViewController*>(this)->CancelItem()};
}

std::vector<BarItem> FilePickerViewController::PageRightItems(FileBrowserViewController&) {
    return {CancelItem()};
}

void FilePickerViewController::ConfigureBrowser(FileBrowserViewController& browser) {
    browser.setFileBrowserDelegate(this);
}

void FilePickerViewController::cancel() {
    if (m_delegate != nullptr)
        m_delegate->filePickerCancelled(*this);
}

bool FilePickerViewController::fileBrowserShouldOpenFileAtPath(FileBrowserViewController&,
                                                               const std::string& path) {
    if (m_delegate != nullptr)
        m_delegate->filePickerDidPickFileAtPath(*this, path);
    return false;
}

// --- Folder picker ----------------------------------------------------------------------------

FolderPickerViewController::FolderPickerViewController(const std::string& initialPath,
                                                       PickerServices services, QWidget* parent)
    : FileSourcesPickerViewController(std::move(services), parent) {
    SetTitle(Localized("Select Folder"));
    setFoldersOnly(true);
    setupViewControllersForPath(initialPath);
}

std::string FolderPickerViewController::ScreenTitle() const {
    return Localized("Select Folder");
}

void FolderPickerViewController::setupViewControllersForPath(const std::string& path) {
    PickerStackEnvironment env;
    env.files = Services().files;
    env.pairedDesktops =
        Services().preferences != nullptr ? Services().preferences->NumberOfDTAccounts() : 0;
    env.online = Services().online;
    env.cloud = Services().cloud;
    m_stack = FolderPickerStackForPath(path, env);
    m_stackPending = true;
    if (Screen::Navigator() != nullptr)
        PushStack();
}

void FolderPickerViewController::DidAppear() {
    if (m_stackPending)
        PushStack();
}

void FolderPickerViewController::PushStack() {
    m_stackPending = false;
    INavigator* navigator = Screen::Navigator();
    if (navigator == nullptr)
        return;
    navigator->PopToRoot(false);
    for (const PickerStackEntry& entry : m_stack) {
        if (auto page = MakePage(entry))
            navigator->Push(std::move(page), false);
    }
}

std::vector<BarItem> FolderPickerViewController::PageRightItems(FileBrowserViewController& browser) {
    if (!browser.canSaveHere())
        return {};
    BarItem item = BarItem::Button(Localized("Select"), [this] { select(); });
    return {item};
}

void FolderPickerViewController::select() {
    INavigator* navigator = Screen::Navigator();
    if (navigator == nullptr || m_delegate == nullptr)
        return;
    auto* page = dynamic_cast<FileBrowserScreen*>(navigator->Top());
    if (page == nullptr || !page->Controller().canSaveHere())
        return;
    m_delegate->folderPickerDidSelectFolder(this, page->Controller().localFileSystemPath());
}

// --- Registration -----------------------------------------------------------------------------

void RegisterPickerScreens(ScreenFactory& factory, const PickerServices& services) {
    factory.Add(kFolderPickerScreenKind, [services](const ScreenArgs& args) {
        return std::make_unique<FolderPickerViewController>(args.path, services);
    });
    factory.Add(kFilePickerScreenKind, [services](const ScreenArgs&) {
        return std::make_unique<FilePickerViewController>(services);
    });
}
