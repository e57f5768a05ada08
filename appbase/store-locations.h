// Where a path lies in the account stores, as the details and save-as screens show it: inside
// the online-documents store's folder, its displayable path; inside the cloud store's folder,
// its displayable path and whether documents may be saved there. Paths elsewhere get no
// answer, and neither does anything while the store is not registered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct AccountStores;

/// The online-documents store's text for a path inside its folder ("" when the store cannot
/// name it); none outside it.
std::optional<std::string> OnlineStoreLocation(const AccountStores& stores, std::string_view path);

struct CloudStoreLocation {
    std::string display;
    /// The folder may not be written (its permissions are 0) or the account is a public iDisk
    /// account: save-as falls back to the local files.
    bool readOnly = false;
};

/// The cloud store's answer for a path inside its folder; none outside it.
std::optional<CloudStoreLocation> CloudStoreLocationOf(const AccountStores& stores,
                                                       std::string_view path);
