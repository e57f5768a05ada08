/*
 * Ties the store's records to their places on disk, laid out as documents folder, "gdocs", user
 * name, content id. Building a path adds one component at a time and gives "" as soon as a name is
 * not plain; reading a path splits the part below the documents folder and picks components by
 * position. Display paths join both directions, taking ids from the path and titles from the
 * database. The rest picks icons, passes settings to the shared store helpers and answers query
 * attributes.
 */
#include "appbase/online-store.h"

#include "appbase/cloud-store.h"
#include "appbase/file-utils.h"
#include "appbase/store-support.h"
#include "appbase/user-defaults.h"

namespace online_store {

constexpr char kAutoSyncPrefKey[] = "GoogleDocsAutoSync";
constexpr char kPromptToSyncPrefKey[] = "GoogleDocsPromptToSync";
// Used both to build paths and to recognise them, so files already on disk under this name depend
// on it staying the same.
constexpr char kStoreFolderName[] = "gdocs";

// The result is a view into the argument's text and must not outlive it. "/a/b" gives "/a"; a path
// without a slash gives an empty view.
std::string_view ParentFolder(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view LastComponent(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// The components of a path below the documents folder; none at all when one is "." or "..":
/// such a path's components do not say where the file lies.
std::vector<std::string_view> StoredParts(std::string_view path) {
    std::vector<std::string_view> parts = SplitStorePath(path);
    for (std::string_view part : parts) {
        if (part == "." || part == "..") {
            return {};
        }
    }
    return parts;
}

} // namespace online_store

GoogleDocsUtils::GoogleDocsUtils(GDDatabase& db, const FileUtils& files, IUserDefaults& defaults)
    : m_db(db), m_files(files), m_defaults(defaults) {}

std::string GoogleDocsUtils::basePath() const {
    return m_files.UserDocumentsPath() + "/" + online_store::kStoreFolderName;
}

std::string GoogleDocsUtils::basePathForAccount(const GoogleDocsAccount& account) const {
    // The user name becomes a folder name, so one that is not plain yields no path at all. Callers
    // must test for "" before appending to it.
    if (!StoreNameIsPlain(account.username)) {
        return {};
    }
    return basePath() + "/" + account.username;
}

std::string GoogleDocsUtils::saveAsLocationForFolder(const GoogleDocsAccount& account,
                                                     const GDFolder& folder) const {
    std::string base = basePathForAccount(account);
    if (base.empty() || !StoreNameIsPlain(folder.contentId)) {
        return {};
    }
    return base + "/" + folder.contentId;
}

std::optional<std::string>
GoogleDocsUtils::googleAccountUsernameForPath(std::string_view path) const {
    const std::string& documents = m_files.UserDocumentsPath();
    // This test has to come before the cut below: substr throws when the path is shorter than the
    // documents folder.
    if (!FileUtils::PathIsInside(path, documents)) {
        return std::nullopt;
    }
    // With documents at "/d", the path "/d/gdocs/ann/f1/x.txt" gives the parts "gdocs", "ann",
    // "f1", "x.txt", and the answer is "ann". A "." or ".." part empties the list, which then
    // fails the size test.
    auto parts = online_store::StoredParts(path.substr(documents.size()));
    if (parts.size() < 2 || parts[0] != online_store::kStoreFolderName) {
        return std::nullopt;
    }
    return std::string(parts[1]);
}

std::optional<std::string> GoogleDocsUtils::folderIdForPath(std::string_view path) const {
    const std::string& documents = m_files.UserDocumentsPath();
    if (!FileUtils::PathIsInside(path, documents)) {
        return std::nullopt;
    }
    auto parts = online_store::StoredParts(path.substr(documents.size()));
    // The third component is returned as it stands, without asking the database whether a record
    // has that id.
    if (parts.size() < 3 || parts[0] != online_store::kStoreFolderName) {
        return std::nullopt;
    }
    return std::string(parts[2]);
}

std::optional<std::string>
GoogleDocsUtils::displayablePathForFilePath(std::string_view path) const {
    auto username = googleAccountUsernameForPath(path);
    if (!username) {
        return std::nullopt;
    }
    std::vector<std::string> titles;
    auto folderId = folderIdForPath(path);
    GoogleDocsAccountRef account = m_db.accountWithUsername(*username);
    // Without a folder id or a known account no titles are collected, and the text ends at the
    // user name.
    if (folderId && account) {
        // A folder record, or else a document kept in a folder named by its own id: the walk
        // starts at the folder, or at the document's parent.
        const GDFolder* start = nullptr;
        auto found = m_db.folderItemsWithQuery(*account, StoreQuery::ContentIdIs(*folderId));
        // The walk uses raw pointers into records, so this list and the one above must stay in
        // scope until the loop ends.
        std::vector<GDFileRef> documents;
        if (!found.empty()) {
            start = found.front().get();
        } else {
            documents = m_db.fileItemsWithQuery(*account, StoreQuery::ContentIdIs(*folderId));
            start = documents.empty() ? nullptr : documents.front()->parent.get();
        }
        int depth = 0;
        // The depth limit ends the walk even if parent links form a loop. In a chain longer than
        // the limit, the titles nearest the root are the ones left out.
        for (const GDFolder* folder = start;
             folder != nullptr && ++depth <= kMaxStoreFolderDepth; folder = folder->parent.get()) {
            titles.push_back(folder->title);
        }
    }
    std::string text = "/Google Docs/" + *username;
    // Titles were gathered from the innermost folder outwards, so they are read backwards: "B"
    // then "A" becomes "/Google Docs/ann/A/B".
    for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
        text += '/';
        text += *it;
    }
    return text;
}

bool GoogleDocsUtils::fileIsInContentIdFolder(const GoogleDocsAccount& account,
                                              const GDFile& file) const {
    std::string base = basePathForAccount(account);
    if (base.empty() || !file.localFilePath || !StoreNameIsPlain(file.contentId)) {
        return false;
    }
    std::string local = m_files.AbsolutePathFromRelativePath(*file.localFilePath);
    // A stored path with "." or ".." could name a folder elsewhere under a matching name.
    for (std::string_view part : SplitStorePath(local)) {
        if (part == "." || part == "..") {
            return false;
        }
    }
    std::string_view folder = online_store::ParentFolder(local);
    // For content id "f1" and account folder "/d/gdocs/ann", a copy at "/d/gdocs/ann/f1/x.txt"
    // passes. The length test rules out the account folder itself, which would otherwise match by
    // name when the user name equals the content id.
    return online_store::LastComponent(folder) == file.contentId &&
           FileUtils::PathIsInside(folder, base) && folder.size() > base.size();
}

std::string GoogleDocsUtils::iconForFile(const GDFile& file, FileUtils& files) {
    bool downloaded = file.localFilePath.has_value();
    auto generic = [downloaded](const char* stem) {
        return std::string(stem) + (downloaded ? ".png" : "_gray.png");
    };
    switch (file.type) {
    case kGDFileWordProcessing:
        return generic("GenericWordProcessing");
    case kGDFilePresentation:
        return generic("GenericPresentation");
    case kGDFileSpreadsheet:
        return generic("GenericSpreadsheet");
    case kGDFilePdf:
        return downloaded ? files.FileTypeIconForFilename("file.pdf")
                          : files.GrayFileTypeIconForFilename("file.pdf");
    // The type is a plain int, so numbers outside the enum land here too. Just the extension
    // counts, hence the made-up base name.
    default: {
        std::string name = "file." + file.extension;
        return downloaded ? files.FileTypeIconForFilename(name)
                          : files.GrayFileTypeIconForFilename(name);
    }
    }
}

bool GoogleDocsUtils::shouldAccountAutoSync(const GoogleDocsAccount& account) const {
    return StoreAccountAutoSync(m_defaults, online_store::kAutoSyncPrefKey, account.username);
}

void GoogleDocsUtils::setAccountShouldAutoSync(const GoogleDocsAccount& account, bool autoSync) {
    SetStoreAccountAutoSync(m_defaults, online_store::kAutoSyncPrefKey, account.username, autoSync);
}

void GoogleDocsUtils::resetAllAutoSync() {
    std::vector<std::string> users;
    // The names are gathered afresh from the database, so the reset covers the accounts present at
    // this moment.
    for (const GoogleDocsAccountRef& account : m_db.accountList())
        users.push_back(account->username);
    ResetStoreAutoSync(m_defaults, online_store::kAutoSyncPrefKey, users);
}

bool GoogleDocsUtils::shouldPromptToSync() const {
    return m_defaults.GetBool(online_store::kPromptToSyncPrefKey);
}

void GoogleDocsUtils::setShouldPromptToSync(bool prompt) {
    SetStorePromptToSync(m_defaults, online_store::kPromptToSyncPrefKey, prompt);
}

StoreValue GDItemAttribute(const GDItem& item, StoreAttribute attribute) {
    // Null for a folder. The document attributes below then answer nil rather than false, which
    // keeps "not a document" distinct from a document whose flag is off.
    const auto* file = dynamic_cast<const GDFile*>(&item);
    switch (attribute) {
    case StoreAttribute::kParent:
        // Same id as the next case, but wrapped as a record value instead of a string. An item at
        // the root has no parent and gives nil in both.
        return item.parent ? StoreValue::Record(item.parent->contentId) : StoreValue::Nil();
    case StoreAttribute::kParentContentId:
        return item.parent ? StoreValue::String(item.parent->contentId) : StoreValue::Nil();
    case StoreAttribute::kContentId:
        return StoreValue::String(item.contentId);
    case StoreAttribute::kStarred:
        return StoreValue::Bool(item.starred);
    case StoreAttribute::kType:
        return file != nullptr ? StoreValue::Int(file->type) : StoreValue::Nil();
    case StoreAttribute::kHasEdits:
        return file != nullptr ? StoreValue::Bool(file->hasEdits) : StoreValue::Nil();
    case StoreAttribute::kCannotBeSynced:
        return file != nullptr ? StoreValue::Bool(file->cannotBeSynced) : StoreValue::Nil();
    case StoreAttribute::kNeverBeenSynced:
        return file != nullptr ? StoreValue::Bool(file->neverBeenSynced) : StoreValue::Nil();
    // Derived from the presence of a local path, so clearing that field is enough to make the
    // document count as not downloaded.
    case StoreAttribute::kIsDownloaded:
        return file != nullptr ? StoreValue::Bool(file->localFilePath.has_value())
                               : StoreValue::Nil();
    default:
        return StoreValue::Nil();
    }
}
