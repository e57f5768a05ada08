// CSDataProviderWebDAV: the cloud provider of WebDAV accounts (iDisk and public iDisk, types
// 2 and 3). Lists folders with PROPFIND at depth 1 and skips a folder whose ETag did not
// change, reports every file and folder, sends new and edited files with PUT and reads their
// date back, and downloads with GET. The server's credentials are given to its first challenge
// (Basic or Digest); a second challenge is a refused login.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sync/cloud/cs-data-provider.h"

class CredentialStore;
class IScheduler;
class IUserDefaults;

/// A folder's extended attribute: the ETag of its last listing (kept for the record; a walk
/// does not take an unchanged one to mean unchanged contents).
inline constexpr char kCSWebDAVFOlderETag[] = "kCSWebDAVFOlderETag";
/// Folders below the root a whole-account walk enters at most.
constexpr int kWebDAVMaxFolderDepth = 64;
/// Responses reported in one step of a listing.
constexpr size_t kWebDAVItemsPerStep = 100;

/// What the provider needs of the program; all must outlive it.
struct WebDAVProviderServices {
    /// Folder records and their children.
    CSDatabase* db = nullptr;
    IScheduler* scheduler = nullptr;
    /// The iDisk server (kCSIDiskServerURL) and the extra CA file.
    const IUserDefaults* defaults = nullptr;
    /// The account's password, by type and user name.
    CredentialStore* credentials = nullptr;
    /// The path of a file's cached copy (CSUtils absolutePathForObject).
    std::function<std::string(const CSFile&)> cachePath;
    /// Writes the store's changes; null when nothing need be saved (tests).
    std::function<StoreErrorPtr()> save;
};

/// A new WebDAV provider for the account.
std::unique_ptr<CSDataProvider> MakeWebDAVProvider(const CSAccountRef& account,
                                                   const WebDAVProviderServices& services);

/// The account's server path of its root folder ("/" when none is set).
std::string WebDAVRootFolderPath(const CSAccount& account);
