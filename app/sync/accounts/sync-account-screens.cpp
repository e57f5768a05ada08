/*
 * Builds the account and document details screens from one bundle of services and hands the makers
 * to whoever opens them. RegisterSyncAccountScreens serves the factory, which passes a path and
 * flags to be looked up in the stores; SetSyncAccountScreenMakers serves the account browsers,
 * which pass the file itself. Both rely on the Make functions above them, where a null account
 * means a new one. A maker that lacks something it tests for returns null instead of a screen. The
 * lambdas keep their own copy of the bundle, but the objects its pointers name must outlive them.
 */
#include "app/sync/accounts/sync-account-screens.h"

#include "app/files/account-screens.h"
#include "app/files/settings-screens.h"
#include "app/ui/screen-factory.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-provider-factory.h"
#include "sync/online/gd-database.h"

std::unique_ptr<Screen>
MakeGoogleDocsPreferencesScreen(const SyncAccountScreenServices& services,
                                GDAccountRecordRef account,
                                GoogleDocsPreferencesViewControllerDelegate* delegate) {
    // These three are tested up front because the store is dereferenced just below; a null
    // delegate is accepted and passed on.
    if (services.stores.online == nullptr || services.preferences.alerts == nullptr ||
        services.screen.scheduler == nullptr)
        return nullptr;
    auto controller = std::make_unique<GoogleDocsPreferencesController>(
        *services.stores.online, std::move(account), services.preferences);
    controller->setPrefDelegate(delegate);
    return std::make_unique<AccountSettingsScreen>(std::move(controller), services.screen);
}

std::unique_ptr<Screen>
MakeCSAccountPreferencesScreen(const SyncAccountScreenServices& services, int type,
                               CSAccountRef account,
                               CSAccountPreferencesViewControllerDelegate* delegate) {
    if (services.stores.cloud == nullptr || services.preferences.alerts == nullptr ||
        services.screen.scheduler == nullptr)
        return nullptr;
    // An existing account is refused unless the provider factory names the preferences screen as
    // its kind. A new account has no record to ask about, so `type` alone decides.
    if (account &&
        CSProviderFactory::prefsViewForAccount(account).kind != CSScreenKind::kAccountPreferences)
        return nullptr;
    // Gathers the cloud store, the credentials and the login check maker for the controller. Only
    // the store was tested above; the other two are passed on as they are, null or empty included.
    CSAccountPreferencesStore store;
    store.db = services.stores.cloud;
    store.credentials = services.stores.credentials;
    store.makeCheck = services.stores.makeCheck;
    auto controller = std::make_unique<CSAccountPreferencesController>(type, std::move(account),
                                                                       store, services.preferences);
    controller->setPrefDelegate(delegate);
    return std::make_unique<AccountSettingsScreen>(std::move(controller), services.screen);
}

std::unique_ptr<Screen>
MakeCreateNewCloudAccountScreen(const SyncAccountScreenServices& services,
                                CreateNewCloudAccountViewControllerDelegate* delegate) {
    // Captured by value, because the chooser keeps this function after the `services` reference of
    // this call has ended.
    auto makeSettings = [services](int row,
                                   CreateNewCloudAccountController& chooser) -> std::unique_ptr<Screen> {
        // Row 0 is the online-documents account and is handled before TypeOfRow is asked. For
        // every other row TypeOfRow gives the cloud type. The chooser passes itself as the
        // delegate, so it is the one told when the new account has been saved.
        if (row == 0)
            return MakeGoogleDocsPreferencesScreen(services, nullptr, &chooser);
        return MakeCSAccountPreferencesScreen(services, CreateNewCloudAccountController::TypeOfRow(row),
                                              nullptr, &chooser);
    };
    return std::make_unique<CreateNewCloudAccountScreen>(
        std::make_unique<CreateNewCloudAccountController>(delegate, std::move(makeSettings)));
}

void RegisterSyncAccountScreens(ScreenFactory& factory, const SyncAccountScreenServices& services) {
    factory.Add(kOnlineAccountSettingsScreenKind,
                [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
                    if (services.stores.online == nullptr)
                        return nullptr;
                    // Looked up when the screen is opened, not at registration, so accounts added
                    // in between are found.
                    GDAccountRecordRef account = services.stores.online->account(args.path);
                    // An unknown account must stop here: passed on as null, it would open the
                    // screen for creating a new account.
                    if (!account)
                        return nullptr;
                    return MakeGoogleDocsPreferencesScreen(services, account, nullptr);
                });
    factory.Add(kCloudAccountSettingsScreenKind,
                [services](const ScreenArgs& args) -> std::unique_ptr<Screen> {
                    if (services.stores.cloud == nullptr)
                        return nullptr;
                    // A cloud account is found by username and type together; the type travels in
                    // the flags, hence the conversion to int.
                    CSAccountRef account =
                        services.stores.cloud->accountWithUsername(args.path, int(args.flags));
                    if (!account)
                        return nullptr;
                    return MakeCSAccountPreferencesScreen(services, account->type, account,
                                                          nullptr);
                });
    // Opened through the factory the chooser has no delegate, unlike the one made for the account
    // browsers below.
    factory.Add(kNewAccountScreenKind, [services](const ScreenArgs&) {
        return MakeCreateNewCloudAccountScreen(services, nullptr);
    });
}

void SetSyncAccountScreenMakers(AccountScreenServices& accounts,
                                const SyncAccountScreenServices& services) {
    accounts.makeAccountChooser = [services](CreateNewCloudAccountViewControllerDelegate& d) {
        return MakeCreateNewCloudAccountScreen(services, &d);
    };
    // Tested once, when the maker is set, so the lambda can dereference the store without a test.
    // If either pointer is null, makeCloudFileDetails keeps the value it had.
    if (services.stores.cloud != nullptr && services.details.files != nullptr) {
        accounts.makeCloudFileDetails =
            [services](const CSFileRef& file) -> std::unique_ptr<Screen> {
            if (!file)
                return nullptr;
            return std::make_unique<CloudDocumentDetailViewController>(
                file, *services.stores.cloud, services.mailer, services.details);
        };
    }
    // The same condition for the online store, tested separately: with only one of the two stores
    // present, just that store's details maker is set.
    if (services.stores.online != nullptr && services.details.files != nullptr) {
        accounts.makeOnlineDocumentDetails =
            [services](const GDFileRef& file) -> std::unique_ptr<Screen> {
            if (!file)
                return nullptr;
            return std::make_unique<GDocsDocumentDetailViewController>(
                file, *services.stores.online, services.mailer, services.details);
        };
    }
}
