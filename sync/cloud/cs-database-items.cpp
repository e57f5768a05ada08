// Items reported by a listing: known ones updated (their cache copies renamed or moved with
// them), new ones inserted with a cache directory or an empty placeholder, owners kept, and
// the conflict copy that keeps the device's edits when the server's copy changed or went.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "appbase/file-utils.h"
#include "appbase/viewer-lists.h"
#include "sync/cloud/cs-database-imp.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-logger.h"
#include "sync/cloud/cs-names.h"

namespace {

// Points at the string held in the description instead of copying it, so the pointer must not
// outlive the description. A missing key and a value of another kind both give null, and callers
// treat the two alike.
const std::string* Text(const CSItemDescription& d, const char* key) {
    auto hit = d.find(key);
    return hit != d.end() && hit->second.IsString() ? &hit->second.AsString() : nullptr;
}

// Nothing comes back for a missing key or a value that is not a date, which leaves the choice to
// the caller: a known item keeps its recorded date, a new one starts with a default date.
std::optional<FileDate> Date(const CSItemDescription& d, const char* key) {
    auto hit = d.find(key);
    if (hit == d.end() || hit->second.GetKind() != PropertyValue::Kind::kDate) {
        return std::nullopt;
    }
    return CSDateFromSeconds(hit->second.AsDate());
}

// The fallback decides what an unreported value means. Known items pass their current value, so
// silence leaves it as it is; new items pass 0.
int64_t Number(const CSItemDescription& d, const char* key, int64_t fallback) {
    auto hit = d.find(key);
    return hit != d.end() && !hit->second.IsNull() ? hit->second.AsInt() : fallback;
}

/// An entity tag for the weak comparison (RFC 9110, 8.8.3.2): without its weak mark. apache
/// marks a tag weak within the second of a change and strong after it, the same tag otherwise.
std::string_view WeakTag(std::string_view tag) {
    // For example, W/"a1" and "a1" both reduce to "a1" and so compare equal. A tag shorter than
    // two characters is no problem, because substr clamps the count. The result is a view into the
    // argument and is valid only as long as that string is.
    return tag.substr(0, 2) == "W/" ? tag.substr(2) : tag;
}

/// Whether the server's copy differs from the one the record was last in step with: another
/// version tag where both sides have one; else any change of size or date, in either direction
/// (a file restored from a backup carries an older date, and two changes within one second
/// carry the same date).
bool ServerCopyChanged(const CSFile& file, const CSItemDescription& d) {
    const std::string* tag = Text(d, kCSObjectETagKey);
    const PropertyValue known = file.attributeForKey(kCSObjectETagKey);
    // An empty tag counts as no tag, on either side. When both sides have one, the tags alone
    // decide: the same tag with another date or size is not a change.
    if (tag != nullptr && !tag->empty() && known.IsString() && !known.AsString().empty()) {
        return WeakTag(*tag) != WeakTag(known.AsString());
    }
    auto size = d.find(kCSObjectSizeKey);
    if (size != d.end() && !size->second.IsNull() &&
        static_cast<uint64_t>(size->second.AsInt()) != file.size) {
        return true;
    }
    // Differences under one millisecond count as equal. The absolute value makes a date one second
    // older weigh as much as one a second newer. With no tags to compare, the same or no size, and
    // no date, the copy counts as unchanged.
    const std::optional<FileDate> modified = Date(d, kCSObjectModifiedDateKey);
    return modified && std::chrono::abs(*modified - file.modifiedDate) >= std::chrono::milliseconds(1);
}

// lstat looks at the path itself and does not follow a link, so a symbolic link whose target is
// gone still counts as something that occupies the name.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "base (n).ext" in the folder for the first n from 1 whose name is free.
std::string FreeNumberedName(const std::string& folder, const std::string& name) {
    // Only the last extension is split off: "data.tar.gz" becomes "data.tar (1).gz". A leading dot
    // starts no extension, so ".profile" becomes ".profile (1)". If all 99999 numbers are taken
    // the result is empty, and callers must test for that before they build a path from it.
    std::filesystem::path p(name);
    std::string ext = p.extension().string();
    std::string base = ext.empty() ? name : name.substr(0, name.size() - ext.size());
    for (int n = 1; n < 100000; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")" + ext;
        if (!Exists(folder + "/" + candidate)) {
            return candidate;
        }
    }
    return {};
}

} // namespace

// The second argument is whatever names the item in the message: mostly a path, but cachePath
// passes the object's name when it has no usable path to give.
StoreErrorPtr CSFileError(int err, const std::string& path) {
    auto error = std::make_shared<StoreError>();
    error->domain = "NSPOSIXErrorDomain";
    error->code = err;
    error->description = path + ": " + std::strerror(err);
    return error;
}

// Writes *path only on success. The result follows the object's current name and parent, so the
// methods that rename or move an item call this once before and once after changing the record, to
// get both ends of the move.
StoreErrorPtr CSSqlDatabase::cachePath(const CSObject& object, std::string* path) const {
    CSAccountRef account = accountOf(object);
    if (!account) {
        return CSFileError(ENOENT, object.name);
    }
    std::string root = m_utils->baseFilePathForAccount(*account);
    std::string made = m_utils->absolutePathForObject(*account, object);
    // Every path is checked to lie under the account's cache root before it is used.
    if (root.empty() || made.empty() || made == root || !FileUtils::PathIsInside(made, root)) {
        // The root itself is refused as well: an object resolving to it would have the account's
        // whole cache directory renamed or moved aside.
        return CSFileError(EINVAL, object.name);
    }
    // No folder below the root is passed through a symbolic link: a link put in the cache
    // would have downloads written, and sends read, wherever it points. (A link at the path
    // itself is the callers' to meet: a send opens without following it, a folder's directory
    // moves it aside, a download replaces it.)
    std::string at = root;
    // Trailing slashes go so that the remainder starts at the slash after the root. With root
    // "/c/acct/" and path "/c/acct/Docs/2024/a.txt", the walk starts at "/c/acct", tests
    // "/c/acct/Docs" and "/c/acct/Docs/2024", and stops at "a.txt".
    while (!at.empty() && at.back() == '/') {
        at.pop_back();
    }
    std::string_view rest = std::string_view(made).substr(at.size());
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '/') {
            rest.remove_prefix(1);
        }
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Reached when the path ends in slashes; its last folder has then been tested like the
        // ones before it.
        if (part.empty()) {
            break;
        }
        if (slash == std::string_view::npos) {
            break; // the path's own last part
        }
        at += "/";
        at += part;
        // The slash stays at the front of the remainder and is stripped at the start of the next
        // round, so doubled slashes do no harm.
        rest = rest.substr(slash);
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            break; // what does not exist yet cannot be a link
        }
        if (S_ISLNK(st.st_mode)) {
            return CSFileError(ELOOP, at);
        }
    }
    *path = made;
    return nullptr;
}

// Gives the device's copy a free numbered name in the same folder, "notes.txt" becoming "notes
// (1).txt", and lists it as a conflict. The disk is renamed first and the record follows only on
// success, so a failure leaves both under the old name. It does not call save() itself, unlike
// handleConflictFile.
StoreErrorPtr CSSqlDatabase::renameClashingNewFile(const CSFileRef& file) {
    std::string path;
    if (StoreErrorPtr error = cachePath(*file, &path)) {
        return error;
    }
    std::filesystem::path p(path);
    const std::string fresh = FreeNumberedName(p.parent_path().string(), file->name);
    // With no free name the rename is not attempted and errno would mean nothing, hence the fixed
    // EEXIST for that case.
    if (fresh.empty() || ::rename(path.c_str(), (p.parent_path() / fresh).c_str()) != 0) {
        return CSFileError(fresh.empty() ? EEXIST : errno, path);
    }
    m_run.log->logMessage("The device's copy of " + CSQuoted(file->name) + " is now " +
                          CSQuoted(fresh));
    file->name = fresh;
    file->lastError = 0;
    // The search keeps a file that comes through here again from being listed a second time.
    if (std::find(m_run.conflictFiles.begin(), m_run.conflictFiles.end(), file) ==
        m_run.conflictFiles.end()) {
        m_run.conflictFiles.push_back(file);
    }
    return nullptr;
}

// Used for things that no record owns, so there is no record to update. rename acts on a symbolic
// link itself: the link gets the new name and what it points at stays untouched.
StoreErrorPtr CSSqlDatabase::moveAside(const std::string& path) {
    std::filesystem::path p(path);
    std::string folder = p.parent_path().string();
    std::string name = FreeNumberedName(folder, p.filename().string());
    if (name.empty() || ::rename(path.c_str(), (folder + "/" + name).c_str()) != 0) {
        return CSFileError(errno != 0 ? errno : EEXIST, path);
    }
    return nullptr;
}

namespace {

// Moves a cache file or directory; a missing source is no error (nothing was cached).
StoreErrorPtr MoveCache(const std::string& from, const std::string& to) {
    // Equal paths must be let through here; otherwise the test for an occupied target below would
    // find the source itself and report EEXIST.
    if (from == to || !Exists(from)) {
        return nullptr;
    }
    // rename would silently replace an existing file at the target. Reporting an error instead
    // makes the callers put the old name or parent back in the record.
    if (Exists(to)) {
        return CSFileError(EEXIST, to);
    }
    std::error_code ec;
    // The error code is not looked at here because a parent directory that could not be made shows
    // up as a failure of the rename that follows.
    std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return CSFileError(errno, from);
    }
    return nullptr;
}

std::string ParentName(const CSObject& object) {
    return object.parent ? CSQuoted(object.parent->name) : "<none>";
}

} // namespace

// The result only tells whether the listing should go on: it is false for a provider that is not
// of the current run or once the run is cancelled. A failure with one folder travels through
// *error and does not by itself make the result false.
bool CSSqlDatabase::dataProviderDetectedFolder(CSDataProvider& provider,
                                               const CSItemDescription& description,
                                               StoreErrorPtr* error) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!fromCurrentRun(provider)) {
        return false;
    }
    CSAccountRef account = m_run.account;
    CSLogger& log = runLog();
    const std::string* id = Text(description, kCSObjectIdKey);
    const std::string* serverName = Text(description, kCSObjectNameKey);
    // Without an id there is no record to look for, and without a name no path to build, so the
    // item is reported and skipped.
    if (id == nullptr || serverName == nullptr) {
        *error = CSMakeError(kCSErrorUnreadableReply, "A folder without an id or a name.");
        return !m_run.cancelled;
    }
    // Records hold the converted name, so the comparison below must use it too. Comparing with the
    // server's raw name would see a rename at each listing wherever the two differ.
    std::string name = CSCacheName(*serverName);
    const std::string* parentId = Text(description, kCSObjectParentIdKey);
    StoreErrorPtr failure;
    CSFolderRef folder = folderWithId(*account, *id);
    if (folder) {
        log.logMessage("Detected existing folder " + CSQuoted(folder->name));
        if (auto date = Date(description, kCSObjectModifiedDateKey)) {
            folder->modifiedDate = *date;
        }
        if (auto date = Date(description, kCSObjectCreationDateKey)) {
            folder->creationDate = *date;
        }
        folder->permissions = Number(description, kCSObjectPermissionsKey, folder->permissions);
        // Cleared for a known folder whenever it is reported; the directory step further down runs
        // only while this is false.
        folder->touched = false;
        // The old path has to be worked out before the name changes and the new one after it.
        // Renaming "Docs" to "Papers" moves the directory with all that is cached inside; if
        // "Papers" is already there, MoveCache gives EEXIST and the record goes back to "Docs", so
        // that record and disk still agree.
        if (folder->name != name) {
            std::string from, to;
            std::string oldName = folder->name;
            failure = cachePath(*folder, &from);
            folder->name = name;
            if (!failure) {
                failure = cachePath(*folder, &to);
            }
            if (!failure) {
                failure = MoveCache(from, to);
            }
            if (failure) {
                folder->name = oldName;
            }
            if (account->verboseLogging) {
                log.logMessage("Renamed folder from " + CSQuoted(oldName) + " to " +
                               CSQuoted(name) +
                               " (error: " + (failure ? failure->description : "(null)") + ")");
            }
        }
        // An empty id stands for "no parent" on both sides, so a top-level folder reported without
        // a parent id compares equal. The move is skipped after a failed rename, and after a good
        // one it starts from the new name.
        std::string storedParent = folder->parent ? folder->parent->itemId : std::string();
        std::string reportedParent = parentId != nullptr ? *parentId : std::string();
        if (!failure && storedParent != reportedParent) {
            // A parent id without a record gives null, which puts the folder at the top level. The
            // ids still differ at the next report, so the move is tried again once the parent is
            // known.
            CSFolderRef target = parentId != nullptr ? folderWithId(*account, *parentId) : nullptr;
            // A folder never moves into itself or below itself.
            for (const CSFolder* up = target.get(); up != nullptr; up = up->parent.get()) {
                if (up == folder.get()) {
                    target = nullptr;
                    break;
                }
            }
            std::string from, to;
            failure = cachePath(*folder, &from);
            CSFolderRef oldParent = folder->parent;
            folder->parent = target;
            if (!failure) {
                failure = cachePath(*folder, &to);
            }
            if (!failure) {
                failure = MoveCache(from, to);
            }
            if (failure) {
                folder->parent = oldParent;
            }
            if (account->verboseLogging) {
                log.logMessage("Moving folder from folder " +
                               (oldParent ? CSQuoted(oldParent->name) : "<none>") + " to " +
                               ParentName(*folder));
            }
        }
    } else {
        log.logMessage("Detected new folder with name " + CSQuoted(name));
        folder = std::make_shared<CSFolder>();
        folder->itemId = *id;
        folder->name = name;
        folder->creationDate = Date(description, kCSObjectCreationDateKey).value_or(FileDate{});
        folder->modifiedDate = Date(description, kCSObjectModifiedDateKey).value_or(FileDate{});
        folder->permissions = Number(description, kCSObjectPermissionsKey, 0);
        // The parent is looked up among the records already present, so a folder reported before
        // its parent starts at the top level and is moved by a later report.
        folder->parent = parentId != nullptr ? folderWithId(*account, *parentId) : nullptr;
        insertObject(account, folder);
    }
    auto attributes = description.find(kCSObjectExtendedAttributesKey);
    if (attributes != description.end()) {
        // Only strings are stored; a value of another kind is logged and passed over without
        // failing the folder. Attributes missing from the report are not removed from the record.
        for (const auto& [key, value] : attributes->second.AsDict()) {
            if (value.IsString()) {
                folder->setAttribute(key, value.AsString());
            } else {
                log.logMessage("Attempted to put value " + value.ToJson() + " for key " + key +
                               "!");
            }
        }
    }
    // Known folders come through here as well as new ones, so a directory that has vanished from
    // the cache is made again at the next report.
    if (!failure && folder->touched == false) {
        std::string path;
        failure = cachePath(*folder, &path);
        if (!failure) {
            std::error_code ec;
            // symlink_status does not follow links, so even a link to a directory fails this test
            // and is moved aside. Exists separates that case from a path with nothing at it, which
            // needs only the creation below.
            if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)) &&
                Exists(path)) {
                // Something no record owns blocks the folder's directory (a symbolic link
                // among them, which is never followed): kept, moved aside.
                failure = moveAside(path);
            }
            if (!failure && !std::filesystem::is_directory(path, ec)) {
                std::filesystem::create_directories(path, ec);
                if (ec) {
                    failure = CSFileError(ec.value(), path);
                }
            }
        }
        if (account->verboseLogging && !failure) {
            log.logMessage("Created new folder with info:");
            log.logDictionary(description);
        }
    }
    // The owner is updated and the records are saved only when name, parent and directory have all
    // been settled.
    if (!failure) {
        updateOwner(*folder, description);
        failure = save();
    }
    if (failure) {
        log.logMessage("Error processing folder " + CSQuoted(name) + ":");
        log.logError(*failure);
        *error = failure;
    }
    return !m_run.cancelled;
}

// Works in two steps: first a stored owner that no longer fits is dropped, then an item without an
// owner gets the reported one. If the record says "ann" and the report "bob", the first step
// clears the owner and the second sets "bob". A report without a username leaves the item with no
// owner. The account is taken from m_run, so a run must be current.
void CSSqlDatabase::updateOwner(CSObject& item, const CSItemDescription& description) {
    const std::string* username = Text(description, kCSObjectOwnerUsernameKey);
    const std::string* displayName = Text(description, kCSObjectOwnerDisplayNameKey);
    const std::string* email = Text(description, kCSObjectOwnerEmailKey);
    CSAccountRef account = m_run.account;
    if (item.owner && (username == nullptr || item.owner->username != *username)) {
        item.owner = nullptr;
        if (account->verboseLogging) {
            runLog().logMessage("Owner changed, reseting to nil");
        }
    } else if (item.owner) {
        // The owner record is shared by the items that point to it, so a change made here shows on
        // all of them.
        if (displayName != nullptr && *displayName != item.owner->displayName) {
            item.owner->displayName = *displayName;
        } else if (email != nullptr && *email != item.owner->email) {
            item.owner->email = *email;
        }
    }
    if (!item.owner && username != nullptr) {
        // An existing record for the username is reused, so the account's items share one owner
        // instead of each creating its own.
        CSOwnerRef owner = ownerWithUsername(*account, *username);
        if (!owner) {
            owner = createOwner(account, *username, displayName != nullptr ? *displayName : "");
            if (email != nullptr) {
                owner->email = *email;
            }
        }
        item.owner = owner;
        if (account->verboseLogging) {
            runLog().logMessage("Changed owner of file " + CSQuoted(item.name) + " to " +
                                owner->username);
        }
    }
}

// A known file is renamed, moved and then compared with the server's copy; a new one is filtered
// by extension, inserted, and given an empty placeholder once its path is free. The result means
// the same as for folders: whether to go on, with failures in *error.
bool CSSqlDatabase::dataProviderDetectedFile(CSDataProvider& provider,
                                             const CSItemDescription& description,
                                             StoreErrorPtr* error) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!fromCurrentRun(provider)) {
        return false;
    }
    CSAccountRef account = m_run.account;
    CSLogger& log = runLog();
    const std::string* id = Text(description, kCSObjectIdKey);
    const std::string* serverName = Text(description, kCSObjectNameKey);
    if (id == nullptr || serverName == nullptr) {
        *error = CSMakeError(kCSErrorUnreadableReply, "A file without an id or a name.");
        return !m_run.cancelled;
    }
    std::string name = CSCacheName(*serverName);
    const std::string* parentId = Text(description, kCSObjectParentIdKey);
    StoreErrorPtr failure;
    CSFileRef file = fileWithId(*account, *id);
    if (file) {
        log.logMessage("Detected existing file " + CSQuoted(file->name));
        // Renaming and moving come before the comparison with the server's copy because
        // handleConflictFile builds its path from the record: the conflict copy then lands beside
        // the file's new place.
        if (file->name != name) {
            std::string from, to;
            std::string oldName = file->name;
            failure = cachePath(*file, &from);
            file->name = name;
            if (!failure) {
                failure = cachePath(*file, &to);
            }
            if (!failure) {
                failure = MoveCache(from, to);
            }
            if (failure) {
                file->name = oldName;
            }
            if (account->verboseLogging) {
                log.logMessage("Renaming file from " + CSQuoted(oldName) + " to " + CSQuoted(name) +
                               " (error: " + (failure ? failure->description : "(null)") + ")");
            }
        }
        std::string storedParent = file->parent ? file->parent->itemId : std::string();
        std::string reportedParent = parentId != nullptr ? *parentId : std::string();
        // Done as for folders, but without the walk up the parents, since a file cannot contain
        // its target. An unknown parent id again means the top level until a later report.
        if (!failure && storedParent != reportedParent) {
            CSFolderRef target = parentId != nullptr ? folderWithId(*account, *parentId) : nullptr;
            std::string from, to;
            failure = cachePath(*file, &from);
            CSFolderRef oldParent = file->parent;
            file->parent = target;
            if (!failure) {
                failure = cachePath(*file, &to);
            }
            if (!failure) {
                failure = MoveCache(from, to);
            }
            if (failure) {
                file->parent = oldParent;
            }
            if (account->verboseLogging) {
                log.logMessage("Moving file from folder " +
                               (oldParent ? CSQuoted(oldParent->name) : "<none>") + " to " +
                               ParentName(*file));
            }
        }
        std::optional<FileDate> modified = Date(description, kCSObjectModifiedDateKey);
        // The comparison must run before size and tag are overwritten below; after that the record
        // would match the report and the change would go unseen.
        if (!failure && ServerCopyChanged(*file, description)) {
            log.logMessage("File on server has new changes.");
            if (modified) {
                file->modifiedDate = *modified;
            }
            // The edits are copied away before the new version is requested, as the download
            // replaces the file that holds them. A failed copy leaves hasEdits set.
            if (file->hasEdits) {
                log.logMessage("Local file has changes as well, handling conflict...");
                failure = handleConflictFile(file, false);
            }
            // A file that is still only a placeholder has no old content to replace, so a change
            // on the server does not by itself start a download.
            if (file->isDownloaded) {
                file->downloadRequested = true;
            }
        }
        file->size = static_cast<uint64_t>(
            Number(description, kCSObjectSizeKey, static_cast<int64_t>(file->size)));
        // A report without a tag leaves the stored one in place.
        if (const std::string* tag = Text(description, kCSObjectETagKey)) {
            file->setAttribute(kCSObjectETagKey, *tag);
        }
        file->permissions = Number(description, kCSObjectPermissionsKey, file->permissions);
        file->touched = false;
    } else {
        log.logMessage("Detected new file with name " + CSQuoted(name));
        // Turns "Report.PDF" into "pdf": the dot is removed, then the letters are lowered. The
        // cast to unsigned char is needed because tolower is undefined for negative values, which
        // bytes outside ASCII can have where char is signed.
        std::string ext = std::filesystem::path(name).extension().string();
        if (!ext.empty()) {
            ext.erase(0, 1);
        }
        for (char& c : ext) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // A check supplied through m_services takes the place of the built-in viewer list; the two
        // are not combined.
        bool supported = m_services.extensionSupported
                             ? m_services.extensionSupported(ext)
                             : DocumentViewerLists::ExtensionSupported(ext);
        // Zip archives are refused even when the check accepts them. A refused file gets no record
        // and raises no error. Only new files are tested, so a known file renamed to another
        // extension keeps its record.
        if (!supported || ext == "zip") {
            return !m_run.cancelled;
        }
        file = std::make_shared<CSFile>();
        file->itemId = *id;
        file->name = name;
        file->creationDate = Date(description, kCSObjectCreationDateKey).value_or(FileDate{});
        file->modifiedDate = Date(description, kCSObjectModifiedDateKey).value_or(FileDate{});
        file->parent = parentId != nullptr ? folderWithId(*account, *parentId) : nullptr;
        file->permissions = Number(description, kCSObjectPermissionsKey, 0);
        file->size = static_cast<uint64_t>(Number(description, kCSObjectSizeKey, 0));
        if (const std::string* tag = Text(description, kCSObjectETagKey)) {
            file->setAttribute(kCSObjectETagKey, *tag);
        }
        if (const std::string* mime = Text(description, kCSObjectMimeKey)) {
            file->mime = *mime;
        }
        // The record goes in before its path is claimed. That is why the search below must skip
        // the file itself, and why a later failure has to delete the record again.
        insertObject(account, file);
        std::string path;
        failure = cachePath(*file, &path);
        if (!failure && Exists(path)) {
            // Another record of the same name in the same folder owns the path: its copy
            // takes the next free numbered name, and its record follows.
            CSFileRef other;
            Impl& r = *m_records;
            // Names and parents are changed by plain assignment in this code, so the index by
            // parent and name is refreshed before the lookup relies on it.
            r.refreshIndexes();
            auto same = r.byParentName.find({account.get(), file->parent.get(), file->name});
            // Both arms of the conditional yield a set by value, so the loop runs over a copy and
            // does not depend on the index staying unchanged.
            for (uint64_t seq :
                 same != r.byParentName.end() ? same->second : std::set<uint64_t>()) {
                auto f = std::dynamic_pointer_cast<CSFile>(r.objects.at(seq).object);
                if (f && f != file) {
                    other = f;
                    r.watched.insert(seq);
                    break;
                }
            }
            if (other) {
                std::filesystem::path p(path);
                std::string fresh = FreeNumberedName(p.parent_path().string(), other->name);
                // Disk first, record second, as in renameClashingNewFile. If the device holds its
                // own "plan.txt" and the server reports a new one, the device's copy becomes "plan
                // (1).txt" and the path is free for the newcomer.
                if (!fresh.empty() &&
                    ::rename(path.c_str(), (p.parent_path() / fresh).c_str()) == 0) {
                    log.logMessage("File " + CSQuoted(other->name) +
                                   " on the device clashes with a new file on the server; the "
                                   "device's copy is now " +
                                   CSQuoted(fresh));
                    other->name = fresh;
                    // The device's own version under a new name is a conflict copy like any
                    // other: counted and reported.
                    if ((other->neverBeenSynced || other->hasEdits) && m_run.account == account) {
                        m_run.conflictFiles.push_back(other);
                    }
                }
            }
        }
        if (!failure && Exists(path)) {
            // A file no record owns may be a saved document whose record was lost: it is
            // moved aside, never removed.
            failure = moveAside(path);
        }
        if (!failure) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            // O_EXCL makes the call fail if anything is at the path, a symbolic link included, so
            // existing content cannot be truncated or written through. The placeholder is empty,
            // while the record already carries the size reported by the server.
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                failure = CSFileError(ENOENT, path);
            } else {
                ::close(fd);
            }
        }
        // Takes back the earlier insertion, so that no record stays behind without its
        // placeholder. A known file is not deleted on failure; its rename or move has already been
        // undone in the record.
        if (failure) {
            deleteObject(file);
        } else if (account->verboseLogging) {
            log.logMessage("File added with info:");
            log.logDictionary(description);
        }
    }
    if (!failure) {
        updateOwner(*file, description);
        failure = save();
    }
    if (failure) {
        log.logMessage("Error processing file " + CSQuoted(name) + ":");
        log.logError(*failure);
        *error = failure;
    }
    return !m_run.cancelled;
}

// Copies the edited file under a stamped name, marks the original for a fresh download, and adds a
// record for the copy. With parentFolderDeleted the copy goes to the account's cache root and has
// no parent; otherwise it stays beside the original.
StoreErrorPtr CSSqlDatabase::handleConflictFile(const CSFileRef& file, bool parentFolderDeleted) {
    CSAccountRef account = accountOf(*file);
    if (!account) {
        return CSFileError(ENOENT, file->name);
    }
    logOnce(account, [&](CSLogger& log) {
        log.logMessage("Handling conflict for file " + CSQuoted(file->name));
    });
    std::string source;
    if (StoreErrorPtr error = cachePath(*file, &source)) {
        return error;
    }
    struct stat sourceStat {};
    if (::lstat(source.c_str(), &sourceStat) == 0 && S_ISLNK(sourceStat.st_mode)) {
        // What a link points at is not the device's edit: it is never copied or sent.
        return CSFileError(ELOOP, source);
    }
    std::filesystem::path sourcePath(source);
    std::string ext = sourcePath.extension().string();
    std::string base = sourcePath.filename().string();
    // With a stamp S, "notes.txt" splits into "notes" and ".txt" and gives "notes (S).txt". If
    // that name is taken, the loop tries "notes (S) (1).txt" and counts on. A name without an
    // extension loses nothing here.
    base.erase(base.size() - ext.size());
    std::string stamp = CSConflictStamp(now());
    std::string folder = parentFolderDeleted ? m_utils->baseFilePathForAccount(*account)
                                             : sourcePath.parent_path().string();
    std::string name = base + " (" + stamp + ")" + ext;
    for (int n = 1; Exists(folder + "/" + name) && n < 100000; ++n) {
        name = base + " (" + stamp + ") (" + std::to_string(n) + ")" + ext;
    }
    std::string target = folder + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // With the option none, an existing target is an error and is not overwritten, which also
    // covers the case where the loop ran out of numbers. The source is copied, not moved, so the
    // original keeps its file until the download replaces it.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, ec);
    if (ec) {
        return CSFileError(ec.value(), target);
    }
    logOnce(account, [&](CSLogger& log) {
        log.logMessage("Made copy of file " + CSQuoted(file->name) + " at " + target);
    });
    // The flags change only now that the copy exists. Clearing hasEdits before a copy that then
    // failed would leave the edits unmarked in the one file the download replaces.
    file->downloadRequested = true;
    file->hasEdits = false;
    file->lastError = 0;
    auto copy = std::make_shared<CSFile>();
    // The server has not yet given this copy an id, so it gets one made on the device.
    copy->itemId = FileUtils::Uuid();
    copy->name = name;
    copy->creationDate = copy->modifiedDate = now();
    copy->parent = parentFolderDeleted ? nullptr : file->parent;
    copy->permissions = 2;
    std::error_code sizeError;
    copy->size = std::filesystem::file_size(target, sizeError);
    // These are the flags dataProviderDetectedFile tests when a new server file claims the name: a
    // device copy with edits, or one never synced, is counted as a conflict again after its
    // renaming.
    copy->isDownloaded = copy->hasEdits = copy->neverBeenSynced = true;
    copy->mime = file->mime;
    insertObject(account, copy);
    // A failed save does not undo anything: the copy stays on disk and among the records, and is
    // still listed below, while the error goes to the caller.
    StoreErrorPtr error = save();
    logOnce(account, [&](CSLogger& log) {
        log.logMessage("Added entry for conflict file with info: " + copy->name + " (" +
                       copy->itemId + ")");
    });
    // The account comes from the file, not from the run, so the two can differ; the copy is listed
    // only in a run of its own account.
    if (m_run.account == account) {
        m_run.conflictFiles.push_back(copy);
    }
    return error;
}
