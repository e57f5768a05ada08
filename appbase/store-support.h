// What the cloud-storage store and the online-documents store both need: splitting their cache
// paths, a bound on folder chains, and the two synchronisation preferences kept in the user
// defaults (a per-account auto-sync flag and a shared "ask before synchronising" flag).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class IUserDefaults;

/// Deeper folder chains than this are taken for a damaged store (a loop of parents).
inline constexpr int kMaxStoreFolderDepth = 256;

/// The non-empty components of a '/'-separated path.
std::vector<std::string_view> SplitStorePath(std::string_view path);

/// True unless the dictionary under `prefKey` holds false under `accountKey`.
bool StoreAccountAutoSync(IUserDefaults& defaults, const char* prefKey,
                          const std::string& accountKey);
void SetStoreAccountAutoSync(IUserDefaults& defaults, const char* prefKey,
                             const std::string& accountKey, bool autoSync);
/// Replaces the dictionary under `prefKey` by one holding true for each of `accountKeys`:
/// every account synchronises once more, and keys of accounts that are gone are dropped.
void ResetStoreAutoSync(IUserDefaults& defaults, const char* prefKey,
                        const std::vector<std::string>& accountKeys);
/// Writes the boolean under `prefKey` and the defaults to disk.
void SetStorePromptToSync(IUserDefaults& defaults, const char* prefKey, bool prompt);
