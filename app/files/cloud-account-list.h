// The "Online Accounts" list: every online-documents account, then every cloud-storage account,
// each opening its browser; an add button that opens the sync code's account-type chooser (by
// itself once, when an editable list first appears without accounts); account deletion
// returns the tab to this list.
#pragma once

#include "app/files/account-screens.h"

#include <cstdint>
#include <vector>

class CloudAccountListViewController : public FileBrowserViewController,
                                       public FileBrowserDataSource,
                                       public CreateNewCloudAccountViewControllerDelegate {
public:
    explicit CloudAccountListViewController(AccountScreenServices services);
    ~CloudAccountListViewController() override;

    const std::vector<GoogleDocsAccountRef>& onlineAccounts() const { return m_online; }
    const std::vector<CSAccountRef>& cloudAccounts() const { return m_cloud; }
    bool firstAppearance() const { return m_firstAppearance; }

    /// Reads both account lists from the stores again.
    void ReadAccounts();
    void addAccount();
    void accountDeleted();

    // CreateNewCloudAccountViewControllerDelegate
    void createNewCloudAccountViewDidCreateCloudAccount(const CSAccountRef& account) override;
    void createNewCloudAccountViewDidCreateNewGoogleAccount(
        const GoogleDocsAccountRef& account) override;
    void createNewCloudAccountViewDidCancel() override;

    // FileBrowserViewController
    std::string title() const override;
    bool canSaveHere() const override { return false; }
    std::string localFileSystemPath() const override { return {}; }
    void selectedItemAtIndexPath(int section, int row) override;
    std::vector<BarItem> defaultToolbarItems() override { return {}; }
    std::vector<BarItem> rightBarItems() const override;
    void viewWillAppear() override;
    void viewDidAppear() override;

    // FileBrowserDataSource
    int itemCount() const override { return int(m_online.size() + m_cloud.size()); }
    int itemTypeAtIndex(int) const override { return kFileItemFolder; }
    uint64_t itemSizeAtIndex(int) const override { return 0; }
    std::string itemDisplayNameAtIndex(int index) const override;
    std::string itemDescriptionAtIndex(int) override { return {}; }
    /// The account's logo.
    std::string itemIconAtIndex(int index) override;
    std::optional<FileDate> itemModifiedDateAtIndex(int index) const override;
    std::string localFilePathAtIndex(int) const override { return {}; }
    int sortMethod() const override { return 0; }
    void setSortMethod(int) override {}

private:
    void Dismiss();

    AccountScreenServices m_services;
    std::vector<GoogleDocsAccountRef> m_online;
    std::vector<CSAccountRef> m_cloud;
    bool m_firstAppearance = true;
    uint64_t m_observers[2] = {0, 0};
};
