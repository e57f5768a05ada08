/*
 * Maps the cloud store's records to cache paths and back, and keeps the per-account sync settings.
 * Building a path climbs the parent links from a record and writes the names from the root down;
 * parsing one finds the account whose base directory holds it, then descends folder by folder
 * through database queries. Both directions read a folder's extra components through the same
 * helper, so they must stay in step. The account key built here names both the cache directory and
 * the settings entry. The settings methods pass that key to the shared store helpers.
 */
#include "appbase/cloud-store.h"

#include <algorithm>

#include "appbase/file-utils.h"
#include "appbase/store-support.h"
#include "appbase/user-defaults.h"

namespace cloud_store {

constexpr char kAutoSyncPrefKey[] = "kCSAutoSyncPref";
constexpr char kPromptToSyncPrefKey[] = "kCSPromptToSyncPref";

// Type 1 with the user name ann gives "1 - ann". Changing this form would cut accounts off from
// their cached files and their stored auto-sync choices alike.
std::string AccountKey(const CSAccount& account) {
    return std::to_string(account.type) + " - " + account.username;
}

} // namespace cloud_store

bool StoreNameIsPlain(std::string_view name) {
    // A NUL is refused because C file calls stop at it and would act on a shorter path than the
    // one built.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

PropertyValue CSObject::attributeForKey(std::string_view key) const {
    auto hit = attributes.find(key);
    return hit != attributes.end() ? hit->second : PropertyValue();
}

// An empty text is still a value and is stored; only a missing one removes the key, and removing
// an absent key does nothing.
void CSObject::setAttribute(std::string_view key, std::optional<std::string> value) {
    auto hit = attributes.find(key);
    if (!value) {
        if (hit != attributes.end()) {
            attributes.erase(hit);
        }
        return;
    }
    if (hit != attributes.end()) {
        hit->second = PropertyValue(std::move(*value));
    } else {
        attributes.emplace(std::string(key), PropertyValue(std::move(*value)));
    }
}

std::optional<std::string> CSAccount::attributeForKey(std::string_view key) const {
    auto hit = extendedInfo.find(key);
    return hit != extendedInfo.end() ? std::optional<std::string>(hit->second) : std::nullopt;
}

void CSAccount::setAttribute(std::string_view key, std::optional<std::string> value) {
    auto hit = extendedInfo.find(key);
    if (!value) {
        if (hit != extendedInfo.end()) {
            extendedInfo.erase(hit);
        }
        return;
    }
    if (hit != extendedInfo.end()) {
        hit->second = std::move(*value);
    } else {
        extendedInfo.emplace(std::string(key), std::move(*value));
    }
}

CSUtils::CSUtils(CSDatabase& db, const FileUtils& files, IUserDefaults& defaults)
    : m_db(db), m_files(files), m_defaults(defaults) {}

std::string CSUtils::basePath() const {
    return m_files.UserDocumentsPath() + "/CS";
}

std::string CSUtils::baseFilePathForAccount(const CSAccount& account) const {
    if (!StoreNameIsPlain(account.username)) {
        return {};
    }
    return basePath() + "/" + cloud_store::AccountKey(account) + "/files";
}

namespace {

/// A folder's extra cache components (kCSFolderAdditionalFolderPathString), appended to
/// `parts`; false when the value is not a relative path of plain names (a provider's text
/// never leads a path elsewhere) or is longer than any provider writes.
bool AppendExtraComponents(const CSObject& object, std::vector<std::string_view>* parts) {
    constexpr size_t kMaxExtraComponents = 16;
    if (!object.IsFolder()) {
        return true;
    }
    auto hit = object.attributes.find(kCSFolderAdditionalFolderPathString);
    // A missing or non-text value means that the folder has no extra components; it is not a
    // failure.
    if (hit == object.attributes.end() || !hit->second.IsString()) {
        return true;
    }
    const std::string& extra = hit->second.AsString();
    std::vector<std::string_view> split = SplitStorePath(extra);
    if (split.size() > kMaxExtraComponents) {
        return false;
    }
    for (std::string_view part : split) {
        if (!StoreNameIsPlain(part)) {
            return false;
        }
        // The views point into the record's attribute text, so they hold only while the record
        // lives and that attribute is unchanged. If a later component is refused, the earlier ones
        // stay in the list, and the callers therefore drop the whole list on false.
        parts->push_back(part);
    }
    return true;
}

} // namespace

std::string CSUtils::absolutePathForObject(const CSAccount& account, const CSObject& object) const {
    std::string base = baseFilePathForAccount(account);
    if (base.empty() || !StoreNameIsPlain(object.name)) {
        return {};
    }
    // Each item from the root down: its parent's path, its extra components, its name.
    std::vector<const CSObject*> chain{&object};
    int depth = 0;
    for (const CSFolder* folder = object.parent.get(); folder != nullptr;
         folder = folder->parent.get()) {
        // More than kMaxStoreFolderDepth enclosing folders give no path, which also ends the climb
        // should the parent links form a loop.
        if (++depth > kMaxStoreFolderDepth || !StoreNameIsPlain(folder->name)) {
            return {};
        }
        chain.push_back(folder);
    }
    std::vector<std::string_view> parts;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!AppendExtraComponents(**it, &parts)) {
            return {};
        }
        // A folder c at the root with the extra text x/y adds x, y and c, so its path ends in
        // files/x/y/c.
        parts.push_back((*it)->name);
    }
    for (std::string_view part : parts) {
        base += '/';
        base += part;
    }
    return base;
}

// Descends from the account's root, asking at each level for the children of the last folder
// matched; parentId without a value stands for the root. For a/b.txt below the base, folder a
// matches first, then b.txt is looked up among the files whose parent is a. The first account
// whose base holds the path decides the result, and later accounts are not tried.
CSUtils::ParsedPath CSUtils::parsePath(std::string_view path) const {
    ParsedPath parsed;
    for (const CSAccountRef& account : m_db.accountList()) {
        std::string base = baseFilePathForAccount(*account);
        if (base.empty() || !FileUtils::PathIsInside(path, base)) {
            continue;
        }
        parsed.account = account;
        std::optional<std::string> parentId;
        auto parts = SplitStorePath(path.substr(base.size()));
        for (size_t i = 0; i < parts.size(); ++i) {
            bool last = i + 1 == parts.size();
            StoreQuery children = StoreQuery::ParentIs(parentId);
            CSFolderRef next;
            size_t used = 0;
            for (const CSFolderRef& folder : m_db.folderItemsWithQuery(*account, children)) {
                // A folder with extra components takes them and its name from the path.
                std::vector<std::string_view> own;
                if (!AppendExtraComponents(*folder, &own)) {
                    continue;
                }
                own.push_back(folder->name);
                // The length test must come first, because std::equal would otherwise read past
                // the end of parts. A folder that needs x, y and c is passed over when only two
                // parts are left.
                if (own.size() <= parts.size() - i &&
                    std::equal(own.begin(), own.end(), parts.begin() + std::ptrdiff_t(i))) {
                    next = folder;
                    used = own.size();
                    break;
                }
            }
            if (next) {
                parsed.folder = next;
                parentId = next->itemId;
                // The loop's own ++i makes the last step: a folder that took 3 parts at i = 0 sets
                // i to 2, and the next round starts at 3.
                i += used - 1;
                continue;
            }
            // Only the last part can name a file, and folders were tried before it, so a folder
            // wins over a file of the same name.
            if (last) {
                for (const CSFileRef& file : m_db.fileItemsWithQuery(*account, children)) {
                    if (file->name == parts[i]) {
                        parsed.file = file;
                        break;
                    }
                }
            }
            // A part that matches no folder ends the descent. The result keeps the account and the
            // deepest folder reached, and file stays null unless it was found just above.
            break;
        }
        return parsed;
    }
    return parsed;
}

std::optional<std::string> CSUtils::displayablePathForPath(std::string_view path) const {
    ParsedPath parsed = parsePath(path);
    if (!parsed.account) {
        return std::nullopt;
    }
    // These point at names inside the records, which parsed keeps alive until the text is built.
    std::vector<const std::string*> names;
    if (parsed.file) {
        names.push_back(&parsed.file->name);
    }
    int depth = 0;
    for (const CSFolder* folder = parsed.folder.get();
         folder != nullptr && ++depth <= kMaxStoreFolderDepth; folder = folder->parent.get()) {
        // Extra cache components are left out of the shown path: files/x/y/c/b.txt of the Dropbox
        // account ann reads /Dropbox/ann/c/b.txt.
        names.push_back(&folder->name);
    }
    std::string text =
        "/" + nameForAccountType(parsed.account->type) + "/" + parsed.account->username;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        text += '/';
        text += **it;
    }
    return text;
}

std::string CSUtils::imageForAccountType(int type) {
    switch (type) {
    case kCSAccountBox:
        return "box_net_logo.png";
    case kCSAccountDropbox:
        return "dropbox_logo.png";
    case kCSAccountIDisk:
        return "idisk_logo.png";
    case kCSAccountPublicIDisk:
        return "public_idisk_logo.png";
    case kCSAccountSugarSync:
        return "sugarsync_logo.png";
    default:
        return {};
    }
}

std::string CSUtils::nameForAccountType(int type) {
    switch (type) {
    case kCSAccountBox:
        return "Box";
    case kCSAccountDropbox:
        return "Dropbox";
    case kCSAccountIDisk:
        return "iDisk";
    case kCSAccountPublicIDisk:
        return "Public iDisk";
    case kCSAccountSugarSync:
        return "SugarSync";
    default:
        return "Cloud";
    }
}

bool CSUtils::shouldAccountAutoSync(const CSAccount& account) const {
    return StoreAccountAutoSync(m_defaults, cloud_store::kAutoSyncPrefKey,
                                cloud_store::AccountKey(account));
}

void CSUtils::setAccountShouldAutoSync(const CSAccount& account, bool autoSync) {
    SetStoreAccountAutoSync(m_defaults, cloud_store::kAutoSyncPrefKey,
                            cloud_store::AccountKey(account), autoSync);
}

void CSUtils::resetAllAutoSync() {
    std::vector<std::string> keys;
    for (const CSAccountRef& account : m_db.accountList())
        keys.push_back(cloud_store::AccountKey(*account));
    ResetStoreAutoSync(m_defaults, cloud_store::kAutoSyncPrefKey, keys);
}

bool CSUtils::shouldPromptToSync() const {
    return m_defaults.GetBool(cloud_store::kPromptToSyncPrefKey);
}

void CSUtils::setShouldPromptToSync(bool prompt) {
    SetStorePromptToSync(m_defaults, cloud_store::kPromptToSyncPrefKey, prompt);
}

StoreValue CSObjectAttribute(const CSObject& object, StoreAttribute attribute) {
    // The cast gives null for a folder, and that is how the file-only attributes below come out as
    // nil.
    const auto* file = dynamic_cast<const CSFile*>(&object);
    switch (attribute) {
    case StoreAttribute::kParent:
        return object.parent ? StoreValue::Record(object.parent->itemId) : StoreValue::Nil();
    case StoreAttribute::kItemId:
        return StoreValue::String(object.itemId);
    case StoreAttribute::kHasEdits:
        return file != nullptr ? StoreValue::Bool(file->hasEdits) : StoreValue::Nil();
    case StoreAttribute::kNeverBeenSynced:
        return file != nullptr ? StoreValue::Bool(file->neverBeenSynced) : StoreValue::Nil();
    case StoreAttribute::kIsDownloaded:
        return file != nullptr ? StoreValue::Bool(file->isDownloaded) : StoreValue::Nil();
    default:
        return StoreValue::Nil();
    }
}
