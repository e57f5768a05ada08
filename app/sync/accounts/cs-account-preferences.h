// The settings screen of one cloud account (Box, Dropbox, iDisk, public iDisk, SugarSync), free
// of the toolkit. The kinds share the screen and differ in their texts and in how a user name
// and password are checked against the service: iDisk kinds by a GET of the member's folder on
// the WebDAV server, the others through their provider's login (an ICloudAccountCheck the
// program supplies). A new account is saved only after its check passed, then synchronised once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appbase/cloud-store.h"
#include "app/sync/accounts/account-preferences.h"

class CSSqlDatabase;
class CredentialStore;

/// Setting: the host probed before a check; "www.google.com" when unset.
inline constexpr char kCSReachabilityHostKey[] = "kCSReachabilityHost";
/// Setting: the iDisk service's member mail domains, separated by commas; "me.com,mac.com" when
/// unset.
inline constexpr char kCSIDiskMemberDomainsKey[] = "kCSIDiskMemberDomains";
/// Settings: the services' web addresses in the new-account footers.
inline constexpr char kCSBoxWebAddressKey[] = "kCSBoxWebAddress";
inline constexpr char kCSDropboxWebAddressKey[] = "kCSDropboxWebAddress";
inline constexpr char kCSIDiskWebAddressKey[] = "kCSIDiskWebAddress";
inline constexpr char kCSSugarSyncWebAddressKey[] = "kCSSugarSyncWebAddress";

/// A check of a user name and password against a cloud service. `done` is called once on the
/// main thread, never inside Start and never after Cancel.
class ICloudAccountCheck {
public:
    virtual ~ICloudAccountCheck() = default;
    virtual void Start(const std::string& username, const std::string& password,
                       std::function<void(const StoreErrorPtr& error)> done) = 0;
    virtual void Cancel() = 0;
};
/// The check of an account type; null: the type cannot be checked (the check fails).
using CloudAccountCheckMaker = std::function<std::unique_ptr<ICloudAccountCheck>(int type)>;

/// The iDisk kinds' check: a GET of the server URL, "/" and the member name (and "/Public"
/// for the public kind) with the member name (or "public") and the password as credentials.
std::unique_ptr<ICloudAccountCheck> MakeWebDAVAccountCheck(int type, const IUserDefaults& defaults);

/// The member name of an iDisk user name: every "@" followed by one of `domains` removed,
/// whatever the letters' case.
std::string IDiskMemberName(const std::string& username, const std::vector<std::string>& domains);
/// The member mail domains from the settings.
std::vector<std::string> IDiskMemberDomains(const IUserDefaults& defaults);

/// Told when a new account was set up (after its success alert).
class CSAccountPreferencesViewControllerDelegate {
public:
    virtual ~CSAccountPreferencesViewControllerDelegate() = default;
    virtual void csAccountPrefsViewDidSaveAccount(const CSAccountRef& account) = 0;
};

struct CSAccountPreferencesStore {
    /// Required.
    CSSqlDatabase* db = nullptr;
    /// Where passwords live; required.
    CredentialStore* credentials = nullptr;
    /// The check of a type; when it gives none, the iDisk kinds use MakeWebDAVAccountCheck and
    /// the others fail their check.
    CloudAccountCheckMaker makeCheck;
};

class CSAccountPreferencesController : public AccountPreferencesController {
public:
    /// `account` null for a new account of `type`; what `store` points to must outlive the
    /// controller.
    CSAccountPreferencesController(int type, CSAccountRef account,
                                   const CSAccountPreferencesStore& store,
                                   const AccountPreferencesServices& services);
    ~CSAccountPreferencesController() override;

    void setPrefDelegate(CSAccountPreferencesViewControllerDelegate* delegate) {
        m_prefDelegate = delegate;
    }
    const CSAccountRef& account() const { return m_account; }
    int accountType() const { return m_type; }

    std::string Title() const override;
    std::string UsernamePlaceholder() const override;
    std::string PasswordPlaceholder() const override;

    /// The service's web address in the footer, from the settings.
    std::string WebAddress() const;

protected:
    std::string HeaderText() const override;
    std::string NewAccountFooter() const override;
    std::string PendingSyncMessage() const override;
    std::string DeleteSheetTitle() const override;
    std::string SuccessMessage() const override;
    bool HasVerboseLoggingRow() const override { return true; }
    bool VerboseLogging() const override { return m_account && m_account->verboseLogging; }
    void SetVerboseLogging(bool on) override;
    bool HasAccountRecord() const override { return m_account != nullptr; }
    uint64_t CachedSize() const override;
    void ClearCache() override;
    std::string LogPath() const override;
    int64_t ValidationDelayMs() const override { return 10; }
    std::string ReachabilityHost() const override;
    void StartValidation() override;
    void CancelValidation() override;
    bool SaveValidatedAccount(bool* isNew) override;
    void StartInitialSync() override;
    bool StoreSyncing() const override;
    void CancelStoreSync() override;
    void StoreEdits() override;
    std::string AccountFolder() const override;
    void DeleteRecord() override;
    const char* DeletedNotification() const override { return kCSAccountDeletedNotification; }
    bool TellDelegateSaved() override;

private:
    struct SyncRelay;
    void FirstSyncFinished(const StoreErrorPtr& error);
    /// The kind's account attributes (the WebDAV server, root folder and login name of the
    /// iDisk kinds).
    void fillExtendedAccountInfo(CSAccount& account) const;
    std::string MemberName() const;
    /// Stores the fields' password for the account; false when the store refused it.
    bool StorePassword(const CSAccount& account);

    int m_type;
    CSAccountRef m_account;
    CSAccountPreferencesStore m_store;
    CSAccountPreferencesViewControllerDelegate* m_prefDelegate = nullptr;
    std::unique_ptr<ICloudAccountCheck> m_check;
    SyncRelay* m_relay = nullptr;
};
