// What the Box, Dropbox and SugarSync providers need of the program, and the login check the
// account screens run before an account is made: one login request with the typed user name
// and password, ending with no error, or a kCSErrorDomain error (code 1 for a refused login or
// a missing application key, code 0 for a failed request, code 6 for an unreadable reply).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sync/cloud/cs-data-provider.h"

class CredentialStore;
class FileUtils;
class IScheduler;
class IUserDefaults;

struct CloudProviderServices {
    /// Folder records and their children (the Dropbox provider's folder hashes).
    CSDatabase* db = nullptr;
    /// Steps of a walk, the clock of OAuth time stamps.
    IScheduler* scheduler = nullptr;
    /// The services' URLs and the application's keys (settings without defaults).
    const IUserDefaults* defaults = nullptr;
    /// The account's password, by type and user name.
    CredentialStore* credentials = nullptr;
    /// The path of a file's cached copy (CSUtils absolutePathForObject).
    std::function<std::string(const CSFile&)> cachePath;
    /// The account's cache folder (CSUtils baseFilePathForAccount).
    std::function<std::string()> accountFolder;
    /// Writes the store's changes; null when nothing need be saved (tests).
    std::function<StoreErrorPtr()> save;
    /// MIME types of file names; null: every file is "application/octet-stream".
    FileUtils* files = nullptr;
};

/// A login check in flight. Destroying it, or cancel(), stops the request: `done` is then not
/// called.
class CSLoginCheck {
public:
    /// Once, on the main loop: null after a login the service accepted.
    using Done = std::function<void(const StoreErrorPtr& error)>;
    virtual ~CSLoginCheck() = default;
    virtual void cancel() = 0;
};

/// The provider's settings that have no default: the application's keys. A kind whose key is
/// missing fails its check and its logins with code 1 and logs the setting's name.
/// (Returns the first missing setting's name, "" when all are set.)
std::string MissingProviderSetting(int accountType, const IUserDefaults& defaults);

/// Starts the login check of a Box, Dropbox or SugarSync account (types 0, 1, 4); null for
/// another type. `scheduler` and `defaults` must outlive the check.
std::unique_ptr<CSLoginCheck> StartCloudLoginCheck(int accountType, const std::string& user,
                                                   const std::string& password,
                                                   IScheduler& scheduler,
                                                   const IUserDefaults& defaults,
                                                   CSLoginCheck::Done done);
