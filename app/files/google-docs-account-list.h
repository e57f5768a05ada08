// A list of the online-documents accounts alone, titled "Google Docs", each row opening the
// account's browser as the combined online-accounts list opens it. Nothing in the application
// shows it (the online tab and the pickers use the combined list); the accounts are read once,
// when the list is made.
#pragma once

#include "app/files/account-screens.h"

#include <vector>

class GoogleDocsAccountListViewController : public FileBrowserViewController,
                                            public FileBrowserDataSource {
public:
    explicit GoogleDocsAccountListViewController(AccountScreenServices services);
    ~GoogleDocsAccountListViewController() override;

    const std::vector<GoogleDocsAccountRef>& accounts() const { return m_accounts; }

    // FileBrowserViewController
    std::string title() const override;
    bool canSaveHere() const override { return false; }
    std::string localFileSystemPath() const override { return {}; }
    void selectedItemAtIndexPath(int section, int row) override;
    std::vector<BarItem> defaultToolbarItems() override { return {}; }
    /// No edit button: accounts are removed in their settings.
    std::vector<BarItem> rightBarItems() const override { return {}; }
    void viewWillAppear() override;

    // FileBrowserDataSource
    int itemCount() const override { return int(m_accounts.size()); }
    int itemTypeAtIndex(int) const override { return kFileItemFolder; }
    uint64_t itemSizeAtIndex(int) const override { return 0; }
    std::string itemDisplayNameAtIndex(int index) const override;
    std::string itemDescriptionAtIndex(int) override { return {}; }
    std::string itemIconAtIndex(int) override { return {}; }
    std::optional<FileDate> itemModifiedDateAtIndex(int index) const override;
    std::string localFilePathAtIndex(int) const override { return {}; }
    int sortMethod() const override { return 0; }
    void setSortMethod(int) override {}

private:
    const GoogleDocsAccount* AccountAt(int index) const;

    AccountScreenServices m_services;
    std::vector<GoogleDocsAccountRef> m_accounts;
};
