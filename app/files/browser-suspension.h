// The saved-state strings of the two account browsers. A string is fields of a key, "=" and a
// value, joined by U+0011 (no escaping: a value holding U+0011 cannot be written, and the
// browser then answers no string). Reading splits each field at its first "=", so values may
// hold "="; a later field of a key replaces an earlier one; a field without "=" is ignored; an
// unknown key is logged once and skipped. A string missing a required key, naming an account
// the store no longer has, or holding a value outside its form restores nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "appbase/cloud-store.h"
#include "appbase/online-store.h"
#include "appbase/store-query.h"

class FileUtils;

/// The field separator.
inline constexpr char kSuspensionSeparator = '\x11';

/// A cloud browser's saved state. Paths are absolute here and stored relative (FileUtils).
struct CloudBrowserState {
    std::string username;
    int type = kCSAccountBox; // CSAccountType
    /// None: the account's root.
    std::optional<std::string> folderId;
    bool foldersOnly = false;
    /// Empty: none.
    std::string saveAsLocation;
    int tableStyle = 0;
};

/// Fields "username", "type", "folderId" ("nil" for the root), "foldersOnly" ("YES"/"NO"),
/// "saveAsLocation", "tableStyle". None when a value holds U+0011 or the folder's identifier is
/// "nil" itself (it would read back as the root).
std::optional<std::string> WriteCloudSuspension(const CloudBrowserState& state,
                                                const FileUtils& files);

/// The state and the account it names.
struct CloudRestore {
    CloudBrowserState state;
    CSAccountRef account;
};
/// Every one of the six keys is required; "type" and "tableStyle" must be decimal integers.
/// None also when `db` has no such account.
std::optional<CloudRestore> ReadCloudSuspension(std::string_view text, const FileUtils& files,
                                                const CSDatabase& db);

/// An online-documents browser's saved state.
struct OnlineBrowserState {
    std::string account; // the user name
    StoreQuery predicate;
    bool filesOnly = false;
    bool foldersOnly = false;
    int tableStyle = 0;
    std::string title;
    /// Absolute; none for a view where nothing can be created.
    std::optional<std::string> saveAsLocation;
};

/// Fields "account", "predicate" (the query's text form), "filesOnly", "foldersOnly",
/// "tableStyle", "title" and, when set, "saveAsLocation". None when a value holds U+0011.
std::optional<std::string> WriteOnlineSuspension(const OnlineBrowserState& state,
                                                 const FileUtils& files);

struct OnlineRestore {
    OnlineBrowserState state;
    GoogleDocsAccountRef account;
};
/// "account" and "predicate" are required, the query in its strict text form; a missing
/// "tableStyle" reads 0 (a present one must be a decimal integer), missing flags read false.
/// None also when `db` has no such account.
std::optional<OnlineRestore> ReadOnlineSuspension(std::string_view text, const FileUtils& files,
                                                  const GDDatabase& db);
