// The settings screen of one online-documents account, free of the toolkit: a new account is
// checked by fetching the first entries of its document list with the typed credentials, then
// stored (its password in the credential store), given its folder and synchronised once.
#pragma once

#include <memory>
#include <string>

#include "appbase/online-store.h"
#include "app/sync/accounts/account-preferences.h"
#include "sync/online/gd-database.h"

class GDocsService;

/// Setting: the domain appended to a user name typed without "@"; "gmail.com" when unset.
inline constexpr char kGoogleDocsDefaultMailDomainKey[] = "kGoogleDocsDefaultMailDomain";
/// Setting: the service's web address in the new-account footer; "docs.google.com" when unset.
inline constexpr char kGoogleDocsWebAddressKey[] = "kGoogleDocsWebAddress";

/// Told when a new account was set up (after its success alert).
class GoogleDocsPreferencesViewControllerDelegate {
public:
    virtual ~GoogleDocsPreferencesViewControllerDelegate() = default;
    virtual void googleDocsPrefViewDidSaveAccount(const GoogleDocsAccountRef& account) = 0;
};

class GoogleDocsPreferencesController : public AccountPreferencesController {
public:
    /// `account` null for a new account. The store must outlive the controller.
    GoogleDocsPreferencesController(GDSqlDatabase& db, GDAccountRecordRef account,
                                    const AccountPreferencesServices& services);
    ~GoogleDocsPreferencesController() override;

    void setPrefDelegate(GoogleDocsPreferencesViewControllerDelegate* delegate) {
        m_prefDelegate = delegate;
    }
    const GDAccountRecordRef& account() const { return m_account; }

    std::string Title() const override { return "Google Docs"; }
    std::string UsernameLabel() const override { return "Email"; }
    /// Appends "@" and the default mail domain to a user name without "@".
    void UsernameDidEndEditing() override;

    /// The default mail domain and the footer's address, from the settings.
    std::string DefaultMailDomain() const;
    std::string WebAddress() const;

protected:
    std::string HeaderText() const override { return "Google Account Login"; }
    std::string NewAccountFooter() const override;
    std::string PendingSyncMessage() const override;
    std::string DeleteSheetTitle() const override;
    std::string SuccessMessage() const override;
    bool HasAccountRecord() const override { return m_account != nullptr; }
    uint64_t CachedSize() const override;
    void ClearCache() override;
    std::string LogPath() const override;
    std::string ReachabilityHost() const override;
    void StartValidation() override;
    void CancelValidation() override;
    bool SaveValidatedAccount(bool* isNew) override;
    void StartInitialSync() override;
    bool StoreSyncing() const override { return m_db.isSyncInProgress(); }
    void CancelStoreSync() override { m_db.cancelSyncInProgress(); }
    void StoreEdits() override;
    std::string AccountFolder() const override;
    void DeleteRecord() override;
    const char* DeletedNotification() const override { return kGoogleAccountDeletedNotification; }
    bool TellDelegateSaved() override;

private:
    struct SyncRelay;
    void FirstSyncFinished(const StoreErrorPtr& error);

    GDSqlDatabase& m_db;
    GDAccountRecordRef m_account;
    GoogleDocsPreferencesViewControllerDelegate* m_prefDelegate = nullptr;
    /// The service instance of the check, and whether its request is outstanding.
    std::unique_ptr<GDocsService> m_service;
    bool m_validationTicket = false;
    /// The store's delegate of the first synchronisation: it outlives the controller until the
    /// store's final report, so that a screen closed meanwhile is never called.
    SyncRelay* m_relay = nullptr;
};
