// The registration of the online accounts' settings screens, the new-account chooser and the
// two synchronised-document details screens: with the screen factory (the settings tab opens
// them by kind) and in the account browsers' services (the browsers make them directly).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/sync/accounts/account-settings-screens.h"
#include "app/sync/accounts/cs-account-preferences.h"

struct AccountScreenServices;
class CSSqlDatabase;
class CredentialStore;
class GDSqlDatabase;
class ScreenFactory;

/// The stores as the account screens change them; each may be null (its screens are not made).
struct SyncAccountStoreHandles {
    GDSqlDatabase* online = nullptr;
    CSSqlDatabase* cloud = nullptr;
    /// The passwords of both stores' accounts.
    CredentialStore* credentials = nullptr;
    /// The login checks of Box, Dropbox and SugarSync (none for the iDisk kinds, which check
    /// themselves); empty: those kinds fail their check.
    CloudAccountCheckMaker makeCheck;
};

struct SyncAccountScreenServices {
    SyncAccountStoreHandles stores;
    AccountPreferencesServices preferences;
    AccountSettingsScreenServices screen;
    DocumentDetailServices details;
    /// The owners' mail; null: the owner rows open nothing.
    IMailer* mailer = nullptr;
};

/// The settings screen of an online-documents account (null: a new one).
std::unique_ptr<Screen> MakeGoogleDocsPreferencesScreen(
    const SyncAccountScreenServices& services, GDAccountRecordRef account,
    GoogleDocsPreferencesViewControllerDelegate* delegate);
/// The settings screen of a cloud account (null: a new one of `type`).
std::unique_ptr<Screen> MakeCSAccountPreferencesScreen(
    const SyncAccountScreenServices& services, int type, CSAccountRef account,
    CSAccountPreferencesViewControllerDelegate* delegate);
/// The chooser; `delegate` may be null (the chooser then closes itself).
std::unique_ptr<Screen>
MakeCreateNewCloudAccountScreen(const SyncAccountScreenServices& services,
                                CreateNewCloudAccountViewControllerDelegate* delegate);

/// Registers the settings screens of both kinds of account and the chooser under the settings
/// tab's kinds. What `services` points to must outlive the screens.
void RegisterSyncAccountScreens(ScreenFactory& factory, const SyncAccountScreenServices& services);
/// Gives the account browsers the chooser and the two details screens.
void SetSyncAccountScreenMakers(AccountScreenServices& accounts,
                                const SyncAccountScreenServices& services);
