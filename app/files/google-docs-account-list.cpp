/*
 * Acts as its own data source, showing the account references copied from the online store at
 * construction as folder rows. Selecting a row builds a browser for that account and pushes it,
 * wrapped by the services' wrap function.
 */
#include "app/files/google-docs-account-list.h"

#include "app/files/google-docs-browser.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"

// The base is built from services.browser before services is moved into m_services. Without an
// online store the list stays empty.
GoogleDocsAccountListViewController::GoogleDocsAccountListViewController(
    AccountScreenServices services)
    : FileBrowserViewController(AccountBrowserServices(services.browser)),
      m_services(std::move(services)) {
    setDataSource(this);
    if (m_services.stores != nullptr && m_services.stores->HasOnline())
        m_accounts = m_services.stores->online->accountList();
}

GoogleDocsAccountListViewController::~GoogleDocsAccountListViewController() = default;

std::string GoogleDocsAccountListViewController::title() const {
    return Localized("Google Docs");
}

// Answers null for an index out of range; with 2 accounts, 0 and 1 are valid. The pointer is
// borrowed from m_accounts.
const GoogleDocsAccount* GoogleDocsAccountListViewController::AccountAt(int index) const {
    if (index < 0 || size_t(index) >= m_accounts.size())
        return nullptr;
    return m_accounts[size_t(index)].get();
}

std::string GoogleDocsAccountListViewController::itemDisplayNameAtIndex(int index) const {
    const GoogleDocsAccount* account = AccountAt(index);
    return account != nullptr ? account->username : std::string();
}

std::optional<FileDate>
GoogleDocsAccountListViewController::itemModifiedDateAtIndex(int index) const {
    const GoogleDocsAccount* account = AccountAt(index);
    if (account == nullptr)
        return std::nullopt;
    return account->lastSynchronization;
}

void GoogleDocsAccountListViewController::viewWillAppear() {
    FileBrowserViewController::viewWillAppear();
    if (INavigator* navigator = Navigator())
        navigator->SetToolbarHidden(true, false);
}

void GoogleDocsAccountListViewController::selectedItemAtIndexPath(int section, int row) {
    // The AccountAt test also guards the direct indexing below.
    if (section != filesSectionNumber() || AccountAt(row) == nullptr || !Services().wrap)
        return;
    auto browser = GoogleDocsViewController::browserForAccount(m_accounts[size_t(row)], m_services,
                                                               editable(), foldersOnly());
    // An account that yields no browser leaves the list as it is.
    if (browser)
        Push(Services().wrap(std::move(browser)));
}
