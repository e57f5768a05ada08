/*
 * Tells whether a path lies in an account store's folder and how to show it, testing that the
 * store is registered before using its helpers.
 */
#include "appbase/store-locations.h"

#include "appbase/cloud-store.h"
#include "appbase/file-utils.h"
#include "appbase/online-store.h"
#include "appbase/store-registry.h"

std::optional<std::string> OnlineStoreLocation(const AccountStores& stores, std::string_view path) {
    if (!stores.HasOnline() || !FileUtils::PathIsInside(path, stores.onlineUtils->basePath())) {
        return std::nullopt;
    }
    // "" means inside but unnamed, which callers can tell from nullopt, outside.
    return stores.onlineUtils->displayablePathForFilePath(path).value_or("");
}

std::optional<CloudStoreLocation> CloudStoreLocationOf(const AccountStores& stores,
                                                       std::string_view path) {
    if (!stores.HasCloud() || !FileUtils::PathIsInside(path, stores.cloudUtils->basePath())) {
        return std::nullopt;
    }
    CloudStoreLocation location;
    location.display = stores.cloudUtils->displayablePathForPath(path).value_or("");
    CSUtils::ParsedPath parsed = stores.cloudUtils->parsePath(path);
    // Either condition is enough; a path that parses to neither folder nor account stays writable.
    location.readOnly = (parsed.folder && parsed.folder->permissions == 0) ||
                        (parsed.account && parsed.account->type == kCSAccountPublicIDisk);
    return location;
}
