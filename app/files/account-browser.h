// What the two account browsers (a cloud-storage folder and an online-documents query) share:
// the alerts they answer, the sync / sort / new toolbar, the edit mode's Remove button, the
// overlay shown while the store works, and the relay that outlives a browser for the store.
#pragma once

#include "app/files/account-screens.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// Keeps the relay a store reports to alive while any run given to it has not ended: the store
/// keeps a plain pointer to its delegate and may still report a cancelled run after the browser
/// is gone.
template <class Relay> class AccountRelayRuns {
public:
    /// A run starts reporting here.
    void Started(const std::shared_ptr<Relay>& self) {
        ++m_pending;
        m_self = self;
    }

protected:
    /// A run's final report: the caller holds what is returned until it has passed it on.
    std::shared_ptr<Relay> Ended() {
        std::shared_ptr<Relay> keep = m_self;
        if (m_pending > 0 && --m_pending == 0)
            m_self.reset();
        return keep;
    }

private:
    int m_pending = 0;
    std::shared_ptr<Relay> m_self;
};

class AccountBrowserViewController : public FileBrowserViewController,
                                     public FileBrowserDataSource,
                                     public FileBrowserDeletion,
                                     public FileBrowserItemEditability {
public:
    ~AccountBrowserViewController() override;

    /// Rebuilds the rows from the store and sorts them.
    virtual void refreshItems() = 0;
    virtual void sync() = 0;
    virtual void showResults() = 0;
    /// The edit mode's Remove button.
    virtual void removeSelectedItems() = 0;

    // FileBrowserViewController
    std::vector<BarItem> defaultToolbarItems() override;
    std::vector<BarItem> editToolbarItems() override;
    std::string deleteButtonTextForSelection() const override;

    // FileBrowserDeletion: starts the removal; the browser updates its rows itself.
    bool deleteItemAtIndex(int index) override;

protected:
    explicit AccountBrowserViewController(AccountScreenServices services);

    /// Makes the overlay (when the application gives one); its Cancel button calls `cancel`
    /// while the browser lives.
    void MakeProgress(std::function<void()> cancel);
    void ShowAlert(const AlertRequest& request);
    void AlertAnswered(int tag, int button);
    void StopProgress();
    /// Shows a sync results screen over the browser; none: nothing.
    void PresentResults(std::unique_ptr<Screen> screen);
    /// Takes the sync results screen away.
    void DismissResults();
    /// The store's run has given its final report: the overlay goes and the rows are rebuilt.
    void StoreRunEnded();
    /// Cancels the store's synchronisation, or else its download.
    template <class Database> static void CancelStoreRun(Database* db) {
        if (db == nullptr)
            return;
        if (db->isSyncInProgress())
            db->cancelSyncInProgress();
        else if (db->isDownloadInProgress())
            db->cancelDownloadInProgress();
    }

    /// The pending-edits question is not asked again.
    virtual void StopPromptingToSync() = 0;
    virtual void RemoveRow(int row, bool confirmed) = 0;
    virtual void RemoveSelected() = 0;

    AccountScreenServices m_services;
    int m_deleteRow = -1;
    bool m_allowAllRemovals = false;
    std::unique_ptr<IAccountProgress> m_progress;
    /// The store reports to this browser until its final report.
    bool m_storeBusy = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
