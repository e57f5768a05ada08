/*
 * Shows the online-documents and cloud-storage accounts as one list and opens an account's browser
 * when its row is tapped. The two account vectors form a single index range, online accounts
 * first, which the row methods and the tap handler split in the same way. The vectors hold what
 * the stores last listed and are refilled at construction, before each appearance and after a
 * deletion notice. The list is also the delegate of the account chooser it presents, and each of
 * the chooser's answers ends by dismissing it.
 */
#include "app/files/cloud-account-list.h"

#include "appbase/notifications.h"
#include "app/files/cloud-file-browser.h"
#include "app/files/google-docs-browser.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"

CloudAccountListViewController::CloudAccountListViewController(AccountScreenServices services)
    : FileBrowserViewController(AccountBrowserServices(services.browser)),
      m_services(std::move(services)) {
    setDataSource(this);
    ReadAccounts();
    if (m_services.center != nullptr) {
        // The observers capture a plain this, so the destructor has to remove them; otherwise a
        // later deletion notice would call into a destroyed list.
        m_observers[0] =
            m_services.center->AddObserver(kCSAccountDeletedNotification, nullptr,
                                           [this](const Notification&) { accountDeleted(); });
        m_observers[1] =
            m_services.center->AddObserver(kGoogleAccountDeletedNotification, nullptr,
                                           [this](const Notification&) { accountDeleted(); });
    }
}

CloudAccountListViewController::~CloudAccountListViewController() {
    if (m_services.center != nullptr)
        for (const uint64_t id : m_observers)
            m_services.center->RemoveObserver(id);
}

std::string CloudAccountListViewController::title() const {
    return Localized("Online Accounts");
}

void CloudAccountListViewController::ReadAccounts() {
    // Both lists are cleared first, so an absent store leaves its part empty rather than stale.
    // The stores are tested separately, so either can fill its part alone.
    m_online.clear();
    m_cloud.clear();
    if (m_services.stores == nullptr)
        return;
    if (m_services.stores->HasOnline())
        m_online = m_services.stores->online->accountList();
    if (m_services.stores->HasCloud())
        m_cloud = m_services.stores->cloud->accountList();
}

std::string CloudAccountListViewController::itemDisplayNameAtIndex(int index) const {
    if (index < 0)
        return {};
    if (size_t(index) < m_online.size())
        return m_online[size_t(index)]->username;
    // Cloud rows start after the online ones. With 2 online and 3 cloud accounts, index 3 gives 3
    // - 2 = 1, the second cloud account; index 5 gives 3, past the end, and the name is empty.
    const size_t cloud = size_t(index) - m_online.size();
    return cloud < m_cloud.size() ? m_cloud[cloud]->username : std::string();
}

std::string CloudAccountListViewController::itemIconAtIndex(int index) {
    if (index < 0)
        return {};
    if (size_t(index) < m_online.size())
        return "google_docs_logo.png";
    const size_t cloud = size_t(index) - m_online.size();
    return cloud < m_cloud.size() ? CSUtils::imageForAccountType(m_cloud[cloud]->type)
                                  : std::string();
}

std::optional<FileDate> CloudAccountListViewController::itemModifiedDateAtIndex(int index) const {
    if (index >= 0 && size_t(index) < m_online.size())
        return m_online[size_t(index)]->lastSynchronization;
    return std::nullopt;
}

std::vector<BarItem> CloudAccountListViewController::rightBarItems() const {
    if (!editable())
        return {};
    // The method is const but addAccount is not, hence the cast. The button holds a plain pointer
    // and must not be tapped after the list is gone.
    auto* self = const_cast<CloudAccountListViewController*>(this);
    BarItem add = BarItem::Button("+", [self] { self->addAccount(); });
    add.image = "add.png";
    return {add};
}

void CloudAccountListViewController::viewWillAppear() {
    FileBrowserViewController::viewWillAppear();
    if (INavigator* navigator = Navigator())
        navigator->SetToolbarHidden(true, false);
    ReadAccounts();
    if (View() != nullptr)
        View()->ReloadRows();
}

void CloudAccountListViewController::viewDidAppear() {
    if (editable() && m_firstAppearance && m_online.empty() && m_cloud.empty()) {
        // Cleared before the chooser opens, so coming back with the list still empty does not open
        // it again. An appearance with accounts leaves the flag set, so a list emptied later can
        // still open the chooser once.
        m_firstAppearance = false;
        addAccount();
    }
}

void CloudAccountListViewController::addAccount() {
    if (!m_services.makeAccountChooser)
        return;
    auto chooser = m_services.makeAccountChooser(*this);
    if (!chooser)
        return;
    if (INavigator* navigator = Navigator())
        navigator->PresentModal(std::move(chooser), true);
}

void CloudAccountListViewController::Dismiss() {
    if (INavigator* navigator = Navigator())
        navigator->DismissModal(true);
}

void CloudAccountListViewController::createNewCloudAccountViewDidCreateCloudAccount(
    const CSAccountRef& account) {
    // Appended without asking the store; the next ReadAccounts replaces both lists. A null account
    // adds no row but still closes the chooser.
    if (account)
        m_cloud.push_back(account);
    // The list under the chooser shows the new account at once.
    if (View() != nullptr)
        View()->ReloadRows();
    Dismiss();
}

void CloudAccountListViewController::createNewCloudAccountViewDidCreateNewGoogleAccount(
    const GoogleDocsAccountRef& account) {
    // The new row ends the online part and pushes each cloud row down by one.
    if (account)
        m_online.push_back(account);
    if (View() != nullptr)
        View()->ReloadRows();
    Dismiss();
}

void CloudAccountListViewController::createNewCloudAccountViewDidCancel() {
    Dismiss();
}

void CloudAccountListViewController::accountDeleted() {
    ReadAccounts();
    if (View() != nullptr)
        View()->ReloadRows();
    // Closes the browsers pushed above, which may belong to the deleted account.
    if (INavigator* navigator = Navigator())
        navigator->PopToRoot(false);
}

void CloudAccountListViewController::selectedItemAtIndexPath(int section, int row) {
    if (section != filesSectionNumber() || row < 0 || !Services().wrap ||
        m_services.stores == nullptr)
        return;
    if (size_t(row) < m_online.size()) {
        auto browser = GoogleDocsViewController::browserForAccount(
            m_online[size_t(row)], m_services, editable(), foldersOnly());
        if (!browser)
            return;
        Push(Services().wrap(std::move(browser)));
        return;
    }
    const size_t cloud = size_t(row) - m_online.size();
    if (cloud >= m_cloud.size())
        return;
    const CSAccountRef& account = m_cloud[cloud];
    auto browser = CloudFileBrowserViewController::fileBrowserForAccount(account, m_services);
    if (!browser)
        return;
    browser->setSaveAsLocation(m_services.stores->cloudUtils->baseFilePathForAccount(*account));
    browser->setEditable(editable());
    // Needed even for the root: this call sets the title, the write flag and the query the browser
    // lists with.
    browser->setFolderId(std::nullopt);
    browser->setFoldersOnly(foldersOnly());
    // setFolderId names the root after the account already.
    Push(Services().wrap(std::move(browser)));
}
