#include "app/shell/account-stores.h"

#include <cstdio>

#include "app/base/store-registry.h"
#include "sync/cloud/providers/cs-cloud-setup.h"
#include "sync/net/redaction.h"

std::function<std::shared_ptr<void>(const AppStoreServices&)>
AccountStoresOpener(AccountStores& stores) {
    return [&stores](const AppStoreServices& services) -> std::shared_ptr<void> {
        CloudStoreEnvironment env;
        env.files = services.files;
        env.defaults = services.defaults;
        env.scheduler = services.scheduler;
        env.notifications = services.center;
        env.preferences = services.preferences;
        env.credentialsFolder = services.home->root + "/credentials";
        StoreErrorPtr error;
        std::shared_ptr<CloudStoreSetup> cloud = CloudStoreSetup::Open(env, &error);
        if (!cloud) {
            std::fprintf(stderr, "ostrane: the cloud store cannot be opened: %s\n",
                         error ? RedactText(error->description).c_str() : "unknown error");
            return nullptr;
        }
        cloud->registerIn(stores);
        return cloud;
    };
}
