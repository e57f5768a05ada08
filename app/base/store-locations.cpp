/*
 * Tells whether a path lies in the account's online or cloud store and, if so, how to display it.
 */
#include "app/base/store-locations.h"

#include "app/base/cloud-store.h"
#include "app/base/file-utils.h"
#include "app/base/online-store.h"
#include "app/base/store-registry.h"

// No value means the path is outside the store; an empty string means it is inside but has no
// displayable form.
std::optional<std::string> OnlineStoreLocation(const AccountStores& stores, std::string_view path) {
    if (!stores.HasOnline() || !FileUtils::PathIsInside(path, stores.onlineUtils->basePath())) {
        return std::nullopt;
    }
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
    // A folder or account that parsePath leaves unset does not make the location read-only.
    location.readOnly = (parsed.folder && parsed.folder->permissions == 0) ||
                        (parsed.account && parsed.account->type == kCSAccountPublicIDisk);
    return location;
}
