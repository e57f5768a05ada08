// The settings screen of one online account, free of the toolkit: what the online-documents and
// the cloud account screens share. A new account is entered (user name, password, cache limit),
// checked against its service, saved and synchronised once; an existing one shows its cache
// size, clears its cache, shows its log, changes its password and cache limit and is deleted.
// The kinds differ only in their texts, their rows, their check and their store, which the
// subclasses give; every decision, text and store change is here, and the widget only shows
// what it is told.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appbase/store-error.h"
#include "app/ui/table-source.h"

class IAlerts;
class IScheduler;
class IUserDefaults;
class NotificationCenter;

/// What the controller asks of its widget.
class IAccountPreferencesView {
public:
    virtual ~IAccountPreferencesView() = default;
    /// Reads every section and row again.
    virtual void ReloadRows() = 0;
    /// Puts the controller's field texts into the fields (after the controller changed them).
    virtual void ShowFieldTexts() = 0;
    /// The password field takes the keyboard.
    virtual void FocusPasswordField() = 0;
    /// The overlay in front with its spinner turning and `text` under it.
    virtual void ShowProgress(const std::string& text) = 0;
    virtual void SetProgressText(const std::string& text) = 0;
    virtual void StopProgress() = 0;
    virtual void SetBackButtonHidden(bool hidden) = 0;
    virtual void SetSaveEnabled(bool enabled) = 0;
    /// The pick-one list of cache limits, `selected` ticked (-1: none).
    virtual void ShowCacheList(const std::vector<std::string>& choices, int selected) = 0;
    virtual void CloseCacheList() = 0;
    /// The read-only viewer of a log file, kept out of the recent documents.
    virtual void ShowLog(const std::string& path) = 0;
    /// The screen leaves its navigator.
    virtual void Close() = 0;
};

/// What both kinds of settings screen need of the application.
struct AccountPreferencesServices {
    /// Required.
    IAlerts* alerts = nullptr;
    /// Required: the cloud check's delay.
    IScheduler* scheduler = nullptr;
    /// Required: the service addresses and mail domains.
    IUserDefaults* defaults = nullptr;
    /// The deleted-account notifications; null: none posted.
    NotificationCenter* center = nullptr;
    /// Whether a host answers; empty: every host counts as reachable.
    std::function<bool(const std::string& host)> hostReachable;
    /// Removes a folder with everything in it; empty: the file system's.
    std::function<bool(const std::string& folder)> removeFolder;
};

namespace account_preferences {

/// Alert tags.
inline constexpr int kSuccessTag = 100;
inline constexpr int kVerificationFailedTag = 101;
inline constexpr int kNoNetworkTag = 102;
inline constexpr int kPendingSyncTag = 103;
inline constexpr int kDeleteSheetTag = 104;
/// The account was saved but its first synchronisation failed; answered as kSuccessTag is.
inline constexpr int kInitialSyncFailedTag = 105;
/// The delete button's tag.
inline constexpr int kDeleteButtonTag = 1000;
/// Index of "Yes" in the delete sheet.
inline constexpr int kDeleteYes = 0;

/// What a row holds.
enum class RowKind {
    kUsername,
    kPassword,
    kMaxCacheSize,
    kCacheSize,
    kClearCache,
    kViewLog,
    kVerboseLogging,
    kDeleteButton,
    kNone,
};

/// The cache limits offered: "0 MB" to "500 MB" in steps of 100.
std::vector<std::string> CacheChoices();
/// The choice showing `megabytes`, or -1 when none does (a stored 250).
int CacheChoiceIndex(int64_t megabytes);
/// A cached size as the "Cache Size" row shows it: "%.2f MB" above 1,048,576 bytes, "%.2f KB"
/// above 1,024, else "%d B".
std::string CacheSizeText(uint64_t bytes);

} // namespace account_preferences

class AccountPreferencesController : public ITableSource {
public:
    using RowKind = account_preferences::RowKind;

    ~AccountPreferencesController() override;

    /// Not owned; null while there is no widget (the controller then only changes state).
    void SetView(IAccountPreferencesView* view) { m_view = view; }

    // What the widget shows.
    virtual std::string Title() const = 0;
    /// The user-name row's label.
    virtual std::string UsernameLabel() const { return "Username"; }
    virtual std::string UsernamePlaceholder() const { return "username"; }
    virtual std::string PasswordPlaceholder() const { return "password"; }
    std::string SectionFooter(int section) const;
    RowKind KindOfRow(const TableIndex& index) const;
    bool HasAccount() const { return HasAccountRecord(); }
    /// The user name can be edited only while there is no account.
    bool UsernameEditable() const { return !HasAccountRecord(); }
    /// "Save" shows only for a new account.
    bool SaveButtonShown() const { return !HasAccountRecord(); }
    bool SaveEnabled() const { return m_saveEnabled; }
    bool BackButtonHidden() const { return m_backHidden; }
    bool IsValidating() const { return m_validating; }
    const std::string& UsernameText() const { return m_username; }
    const std::string& PasswordText() const { return m_password; }
    int64_t MaxCacheSize() const { return m_maxCacheSize; }

    // ITableSource.
    int SectionCount() const override;
    int RowCount(int section) const override;
    std::string SectionTitle(int section) const override;
    TableCell Cell(const TableIndex& index) const override;
    void DidSelect(const TableIndex& index) override;

    // What the widget reports.
    void SetUsernameText(std::string text) { m_username = std::move(text); }
    void SetPasswordText(std::string text) { m_password = std::move(text); }
    /// Editing of the user-name field ended.
    virtual void UsernameDidEndEditing() {}
    /// The return key in a field; `password` tells which.
    void ReturnPressed(bool password);
    /// The cache list's pick.
    void CacheListSelectedRow(int row);
    /// The Save action (also the password field's return for a new account).
    void Validate();
    /// The overlay's Cancel.
    void Cancel();
    /// The delete button.
    void DeleteAccount();
    /// The delete sheet's "Yes".
    void DoDeleteAccount();
    /// The screen goes out of sight (also under a pushed list or viewer).
    void ViewWillDisappear();

protected:
    explicit AccountPreferencesController(const AccountPreferencesServices& services);

    IAccountPreferencesView* View() const { return m_view; }
    const AccountPreferencesServices& Services() const { return m_services; }
    void SetMaxCacheSize(int64_t megabytes) { m_maxCacheSize = megabytes; }
    void SetFieldTexts(std::string username, std::string password);

    // The kind's texts and rows.
    virtual std::string HeaderText() const = 0;
    /// The footer of a new account's section 0.
    virtual std::string NewAccountFooter() const = 0;
    virtual std::string PendingSyncMessage() const = 0;
    virtual std::string DeleteSheetTitle() const = 0;
    virtual std::string SuccessMessage() const = 0;
    /// Whether section 1 has the "Verbose Logging" row.
    virtual bool HasVerboseLoggingRow() const { return false; }
    virtual bool VerboseLogging() const { return false; }
    virtual void SetVerboseLogging(bool) {}

    // The kind's store.
    virtual bool HasAccountRecord() const = 0;
    virtual uint64_t CachedSize() const = 0;
    virtual void ClearCache() = 0;
    virtual std::string LogPath() const = 0;
    /// The wait between showing the overlay and starting the check.
    virtual int64_t ValidationDelayMs() const { return 0; }
    /// The host probed before a check.
    virtual std::string ReachabilityHost() const = 0;
    /// Starts the check of the fields' texts; it ends in ValidationFinished.
    virtual void StartValidation() = 0;
    virtual void CancelValidation() = 0;
    /// After a passed check: makes or updates the record with its password and base folder;
    /// false with the alert shown when that failed. `isNew` tells whether a record was made.
    virtual bool SaveValidatedAccount(bool* isNew) = 0;
    virtual void StartInitialSync() = 0;
    virtual bool StoreSyncing() const = 0;
    virtual void CancelStoreSync() = 0;
    /// Stores the fields' password and the cache limit in the existing account and saves.
    virtual void StoreEdits() = 0;
    /// The account's folder to remove; "" when it has none.
    virtual std::string AccountFolder() const = 0;
    /// Deletes the record (and its password) and saves.
    virtual void DeleteRecord() = 0;
    virtual const char* DeletedNotification() const = 0;
    /// The success alert was dismissed: tells the screen's delegate; false when there is none.
    virtual bool TellDelegateSaved() = 0;

    /// Ends a check: with an error the one failure alert; without, the account is saved and,
    /// when it is new, synchronised once.
    void ValidationFinished(const StoreErrorPtr& error);
    /// Ends the first synchronisation: the success alert, or the failure alert with the reason
    /// (the account stays saved either way).
    void InitialSyncFinished(const StoreErrorPtr& error);
    void SetProgressText(const std::string& text);
    /// Shows the single-button alert with the tag.
    void ShowAlert(int tag, const std::string& title, const std::string& message);
    /// Leaves the checking state: spinner stopped, back button and Save again.
    void EndChecking();

private:
    void AlertAnswered(int tag, int button);
    void StartCheck();

    AccountPreferencesServices m_services;
    IAccountPreferencesView* m_view = nullptr;
    std::string m_username, m_password;
    int64_t m_maxCacheSize = 100;
    bool m_saveEnabled = true;
    bool m_backHidden = false;
    bool m_validating = false;
    bool m_initialSync = false;
    /// Cleared when the controller dies, so that a pending alert answer or step does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
