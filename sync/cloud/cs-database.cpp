/*
 * Keeps the accounts, owners, folders and files of the cloud store as shared records in memory and
 * mirrors them in an SQLite file. Open loads the rows and links them up; after that callers change
 * the records directly, and stage() finds what changed by comparing each record with the row last
 * written for it. stage() writes into an open transaction, which save() commits and unstage()
 * rolls back. Queries stage first, so that SQL sees unsaved changes, and then map row ids back to
 * the same record objects. Folder and file records are compared only while they are in the watched
 * set, so code that changes one must have it watched.
 */
#include "sync/cloud/cs-database.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_set>

#include "appbase/file-utils.h"
#include "sync/cloud/cs-database-imp.h"
#include "sync/cloud/cs-logger.h"
#include "sync/cloud/cs-sql-tables.h"

namespace {

// A record's URI is this prefix and its row id, so row 17 ends in "/p17". Changing it would make
// objectForUri refuse URIs handed out before.
constexpr char kUriPrefix[] = "x-ostrane-cloudstore://CSObject/p";

StoreErrorPtr SqlError(int rc, const std::string& message) {
    auto error = std::make_shared<StoreError>();
    error->domain = "SQLiteErrorDomain";
    error->code = rc;
    error->description = message;
    return error;
}

} // namespace

// Seconds since the clock's epoch, with fractions, as the date columns hold them.
double CSDateSeconds(FileDate date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// The inverse of CSDateSeconds. What is finer than a FileDate can hold is cut off, not rounded.
FileDate CSDateFromSeconds(double seconds) {
    return FileDate(
        std::chrono::duration_cast<FileDate::duration>(std::chrono::duration<double>(seconds)));
}

// Only notes the services and the path. Open must still set m_tables and m_utils before the object
// can be used.
CSSqlDatabase::CSSqlDatabase(const CSDatabaseServices& services, std::string storePath)
    : m_services(services), m_storePath(std::move(storePath)), m_records(std::make_unique<Impl>()) {
}

// Cuts every tie through which something could call back into a store that is gone: the observer
// and the scheduled tasks hold a bare pointer to it. Nothing is saved here, so changes worth
// keeping must be saved before.
CSSqlDatabase::~CSSqlDatabase() {
    if (m_services.notifications != nullptr && m_savedObserver != 0) {
        m_services.notifications->RemoveObserver(m_savedObserver);
    }
    if (m_run.pending != IScheduler::kNoTask) {
        m_services.scheduler->Cancel(m_run.pending);
    }
    if (m_retireTask != IScheduler::kNoTask) {
        m_services.scheduler->Cancel(m_retireTask);
    }
    // Providers may still hold this store as their delegate.
    for (auto& [key, provider] : m_cachedDataProviders) {
        provider->setDelegate(nullptr);
    }
}

// Opens the file, loads all rows and builds the records, in the order accounts, owners, objects,
// since each kind refers to those before it by row id. On failure it returns null and, if the
// caller passed a pointer, fills in the error; a half-loaded store is never returned.
std::unique_ptr<CSSqlDatabase> CSSqlDatabase::Open(const CSDatabaseServices& services,
                                                   StoreErrorPtr* error) {
    std::string path = services.files->UserDocumentsPath() + "/CSDatabase.sqlite";
    std::string message;
    auto tables = CSSqlTables::Open(path, &message);
    if (!tables) {
        std::fprintf(stderr, "***OSTX CSDatabase: cannot open %s: %s\n", path.c_str(),
                     message.c_str());
        if (error != nullptr) {
            *error = SqlError(SQLITE_CANTOPEN, message);
        }
        return nullptr;
    }
    std::unique_ptr<CSSqlDatabase> db(new CSSqlDatabase(services, path));
    db->m_tables = std::move(tables);
    db->m_utils = std::make_unique<CSUtils>(*db, *services.files, *services.defaults);

    std::vector<CSAccountRow> accounts;
    std::vector<CSOwnerRow> owners;
    std::vector<CSObjectRow> objects;
    // The loads stop at the first that fails, so rc and lastError() belong to the same statement.
    int rc = db->m_tables->loadAccounts(&accounts);
    if (rc == SQLITE_OK) {
        rc = db->m_tables->loadOwners(&owners);
    }
    if (rc == SQLITE_OK) {
        rc = db->m_tables->loadObjects(&objects);
    }
    if (rc != SQLITE_OK) {
        if (error != nullptr) {
            *error = SqlError(rc, db->m_tables->lastError());
        }
        return nullptr;
    }
    Impl& r = *db->m_records;
    // Row id to record, needed only while loading, to turn the ids in owner and object rows into
    // pointers.
    std::map<int64_t, CSAccountRef> accountById;
    for (const CSAccountRow& row : accounts) {
        auto account = std::make_shared<CSAccount>();
        account->storeId = row.id;
        account->type = static_cast<int>(row.type);
        account->username = row.username;
        account->maxCacheSize = row.maxCacheSize;
        account->verboseLogging = row.verboseLogging != 0;
        if (row.lastSyncDate) {
            account->lastSyncDate = CSDateFromSeconds(*row.lastSyncDate);
        }
        account->extendedInfo = row.info;
        accountById[row.id] = account;
        // The row just read counts as both committed and staged. The first stage() therefore finds
        // no difference and writes nothing for an unchanged account.
        r.accounts.push_back({account, row, row});
    }
    std::map<int64_t, CSOwnerRef> ownerById;
    for (const CSOwnerRow& row : owners) {
        auto hit = accountById.find(row.account);
        // An owner whose account was not loaded gets no record; its row stays in the file. Objects
        // below are treated the same way.
        if (hit == accountById.end()) {
            continue;
        }
        auto owner = std::make_shared<CSOwner>();
        owner->storeId = row.id;
        owner->username = row.username;
        owner->displayName = row.displayName;
        owner->email = row.email;
        ownerById[row.id] = owner;
        r.owners.push_back({owner, hit->second, row, row});
    }
    std::map<int64_t, CSObjectRef> objectById;
    for (const CSObjectRow& row : objects) {
        auto hit = accountById.find(row.account);
        if (hit == accountById.end()) {
            continue;
        }
        CSObjectRef object;
        // The columns that apply to files alone are not read for a folder.
        if (row.isFolder != 0) {
            object = std::make_shared<CSFolder>();
        } else {
            auto file = std::make_shared<CSFile>();
            file->size = static_cast<uint64_t>(row.size);
            file->mime = row.mime;
            file->isDownloaded = row.isDownloaded != 0;
            file->hasEdits = row.hasEdits != 0;
            file->neverBeenSynced = row.neverBeenSynced != 0;
            file->downloadRequested = row.downloadRequested != 0;
            // Loaded like the other marks, so a file refused as too large stays out of the send
            // queues after a restart.
            file->lastError = row.lastError;
            object = file;
        }
        object->storeId = row.id;
        object->itemId = row.itemId;
        object->name = row.name;
        object->creationDate = CSDateFromSeconds(row.creationDate);
        object->modifiedDate = CSDateFromSeconds(row.modifiedDate);
        object->permissions = row.permissions;
        object->touched = row.touched != 0;
        if (row.owner) {
            auto owner = ownerById.find(*row.owner);
            if (owner != ownerById.end()) {
                object->owner = owner->second;
            }
        }
        // Attribute values come back as strings; stage() writes no other kind.
        for (const auto& [key, value] : row.attributes) {
            object->attributes.emplace(key, PropertyValue(value));
        }
        objectById[row.id] = object;
        r.addObject(object, hit->second, false);
        Impl::ObjectEntry* entry = r.entryOf(object.get());
        // As with accounts, both images start as the stored row, so that only a real change leads
        // to a write.
        entry->committed = row;
        entry->staged = row;
    }
    // Parents after every record exists (a parent's id may be higher than its child's).
    for (const CSObjectRow& row : objects) {
        auto child = objectById.find(row.id);
        if (child == objectById.end() || !row.parent) {
            continue;
        }
        auto parent = objectById.find(*row.parent);
        if (parent != objectById.end() && parent->second->IsFolder()) {
            child->second->parent = std::static_pointer_cast<CSFolder>(parent->second);
            // The record was indexed above while it had no parent. Without this, childrenOf would
            // not find it under its folder.
            r.reindex(r.seqOf.at(child->second.get()));
        }
    }
    if (services.notifications != nullptr) {
        CSSqlDatabase* self = db.get();
        // The callback keeps the plain address. It stays valid when the unique_ptr is moved to the
        // caller, and the destructor removes the observer before the store is gone.
        db->m_savedObserver = services.notifications->AddObserver(
            kBrommelFileWasSavedNotification, nullptr, [self](const Notification& note) {
                const PropertyValue& path = note.userInfo.count(kBrommelFileWasSavedFilePathKey)
                                                ? note.userInfo.at(kBrommelFileWasSavedFilePathKey)
                                                : PropertyValue();
                if (path.IsString()) {
                    self->fileWasSaved(path.AsString());
                }
            });
    }
    return db;
}

int CSSqlDatabase::execSql(const std::string& sql) {
    return m_tables->exec(sql);
}

// --- Records -----------------------------------------------------------------------------

std::vector<CSAccountRef> CSSqlDatabase::accountList() const {
    std::vector<CSAccountRef> list;
    for (const auto& entry : m_records->accounts) {
        list.push_back(entry.account);
    }
    return list;
}

// An account is identified by username and type together; the same username under another type is
// a different account.
CSAccountRef CSSqlDatabase::accountWithUsername(const std::string& username, int type) const {
    for (const auto& entry : m_records->accounts) {
        if (entry.account->username == username && entry.account->type == type) {
            return entry.account;
        }
    }
    return nullptr;
}

// Returns null if the account exists already. A new one lives in memory only, with storeId 0 and
// no row images, until a stage() writes it.
CSAccountRef CSSqlDatabase::createAccount(const std::string& username, int type) {
    if (accountWithUsername(username, type)) {
        return nullptr;
    }
    auto account = std::make_shared<CSAccount>();
    account->username = username;
    account->type = type;
    m_records->accounts.push_back({account, {}, {}});
    return account;
}

// Ends a run or download of this account first, because both work on its records. Then objects,
// owners and the account leave memory, with their row ids noted for deletion, and save() makes it
// lasting.
StoreErrorPtr CSSqlDatabase::deleteAccount(const CSAccountRef& account) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_run.account == account) {
        cancelSyncInProgress();
        if (m_run.account == account) {
            syncFinished(nullptr); // its provider had nothing in flight to end it
        }
    }
    if (m_download.provider != nullptr && m_download.provider->account() == account) {
        cancelDownloadInProgress();
    }
    Impl& r = *m_records;
    r.refreshIndexes();
    // Collected first and removed afterwards, since removeObject changes the map that is being
    // walked.
    std::vector<uint64_t> gone;
    for (const auto& [seq, entry] : r.objects) {
        if (entry.account == account) {
            // A storeId of 0 means that no row was written, so there is none to delete.
            if (entry.object->storeId != 0) {
                r.deletedObjects.push_back(entry.object->storeId);
            }
            gone.push_back(seq);
        }
    }
    for (uint64_t seq : gone) {
        r.removeObject(seq);
    }
    // The predicate does two jobs: it selects the entries to drop and notes their row ids on the
    // way. erase_if calls it once per entry, so no id is noted twice.
    std::erase_if(r.owners, [&](const Impl::OwnerEntry& entry) {
        if (entry.account != account) {
            return false;
        }
        if (entry.owner->storeId != 0) {
            r.deletedOwners.push_back(entry.owner->storeId);
        }
        return true;
    });
    std::erase_if(r.accounts, [&](const Impl::AccountEntry& entry) {
        if (entry.account != account) {
            return false;
        }
        if (entry.account->storeId != 0) {
            r.deletedAccounts.push_back(entry.account->storeId);
        }
        return true;
    });
    auto provider =
        m_cachedDataProviders.find(std::to_string(account->type) + "::" + account->username);
    if (provider != m_cachedDataProviders.end()) {
        // Detached before it is destroyed, so that it cannot report to this store while it goes.
        provider->second->setDelegate(nullptr);
        m_cachedDataProviders.erase(provider);
    }
    // If this fails, the noted ids stay in their lists and the next save deletes the rows.
    return save();
}

// Inserting a record that is already in the store changes nothing. The row is written by the next
// stage().
void CSSqlDatabase::insertObject(const CSAccountRef& account, const CSObjectRef& object) {
    if (m_records->entryOf(object.get()) == nullptr) {
        m_records->addObject(object, account);
    }
}

// Removes from memory at once, but from the file only when the caller saves. A record that is not
// in the store is ignored, so deleting twice does no harm.
void CSSqlDatabase::deleteObject(const CSObjectRef& object) {
    Impl& r = *m_records;
    if (r.entryOf(object.get()) == nullptr) {
        return;
    }
    // The record and everything below it, level by level through the children index (a
    // record's level is bounded, and each record is taken once).
    r.refreshIndexes();
    const CSAccount* account = r.entryOf(object.get())->account.get();
    std::vector<uint64_t> doomed{r.seqOf.at(object.get())};
    std::unordered_set<uint64_t> seen(doomed.begin(), doomed.end());
    // The list grows while it is walked, hence the index instead of iterators. For folder A with
    // subfolder B and file c, and file d in B, it becomes A, B, c, d; B and c may change places.
    for (size_t i = 0; i < doomed.size(); ++i) {
        const CSObject* parent = r.objects.at(doomed[i]).object.get();
        if (!parent->IsFolder()) {
            continue;
        }
        for (uint64_t child : r.childrenOf(account, parent)) {
            if (seen.insert(child).second) {
                doomed.push_back(child);
            }
        }
    }
    // Row ids are noted for stage() to delete; a record never written has none.
    for (uint64_t seq : doomed) {
        const CSObject& gone = *r.objects.at(seq).object;
        if (gone.storeId != 0) {
            r.deletedObjects.push_back(gone.storeId);
        }
    }
    for (uint64_t seq : doomed) {
        r.removeObject(seq);
    }
}

// Null for a record that was never inserted or has been deleted.
CSAccountRef CSSqlDatabase::accountOf(const CSObject& object) const {
    Impl::ObjectEntry* entry = m_records->entryOf(&object);
    return entry != nullptr ? entry->account : nullptr;
}

// The account is compared by address, so the caller must pass the store's own object and not a
// copy of it.
CSOwnerRef CSSqlDatabase::ownerWithUsername(const CSAccount& account, const std::string& username) {
    for (const auto& entry : m_records->owners) {
        if (entry.account.get() == &account && entry.owner->username == username) {
            return entry.owner;
        }
    }
    return nullptr;
}

// Does not look for an existing owner of that name; callers who want one entry per username ask
// ownerWithUsername first.
CSOwnerRef CSSqlDatabase::createOwner(const CSAccountRef& account, const std::string& username,
                                      const std::string& displayName) {
    auto owner = std::make_shared<CSOwner>();
    owner->username = username;
    owner->displayName = displayName;
    m_records->owners.push_back({owner, account, {}, {}});
    return owner;
}

// --- Saving ------------------------------------------------------------------------------

namespace {

// The row as the record stands now. stage() compares it with the staged image, so a field left out
// here would never be noticed as changed.
CSAccountRow RowOf(const CSAccount& account) {
    CSAccountRow row;
    row.id = account.storeId;
    row.type = account.type;
    row.username = account.username;
    row.maxCacheSize = account.maxCacheSize;
    row.verboseLogging = account.verboseLogging ? 1 : 0;
    if (account.lastSyncDate) {
        row.lastSyncDate = CSDateSeconds(*account.lastSyncDate);
    }
    row.info = account.extendedInfo;
    return row;
}

CSOwnerRow RowOf(const CSOwner& owner, int64_t account) {
    return {owner.storeId, account, owner.username, owner.displayName, owner.email};
}

} // namespace

// Writes changed records into the transaction without committing. Queries call it too, so begin()
// may be reached while an earlier transaction is still open. After a failure the caller must call
// unstage(); after a success the rows wait for save().
int CSSqlDatabase::stage() {
    Impl& r = *m_records;
    int rc = m_tables->begin();
    if (rc != SQLITE_OK) {
        return rc;
    }
    // Deletions come first, objects before owners before accounts, so that nothing is removed
    // while rows referring to it are still to go. The lists are kept until save() has committed,
    // because a rollback brings the rows back.
    for (int64_t id : r.deletedObjects) {
        if ((rc = m_tables->deleteObject(id)) != SQLITE_OK) {
            return rc;
        }
    }
    for (int64_t id : r.deletedOwners) {
        if ((rc = m_tables->deleteOwner(id)) != SQLITE_OK) {
            return rc;
        }
    }
    for (int64_t id : r.deletedAccounts) {
        if ((rc = m_tables->deleteAccount(id)) != SQLITE_OK) {
            return rc;
        }
    }
    for (auto& entry : r.accounts) {
        CSAccountRow row = RowOf(*entry.account);
        // A new account has no staged image and is always written; any other only when a field
        // differs.
        if (entry.staged && *entry.staged == row) {
            continue;
        }
        if ((rc = m_tables->writeAccount(&row)) != SQLITE_OK) {
            return rc;
        }
        // The id must be on the record before the loops below, which put it into the owner and
        // object rows.
        entry.account->storeId = row.id;
        entry.staged = row;
    }
    for (auto& entry : r.owners) {
        CSOwnerRow row = RowOf(*entry.owner, entry.account->storeId);
        if (entry.staged && *entry.staged == row) {
            continue;
        }
        if ((rc = m_tables->writeOwner(&row)) != SQLITE_OK) {
            return rc;
        }
        entry.owner->storeId = row.id;
        entry.staged = row;
    }
    // Objects, each parent before its children (a new parent needs its row id first).
    std::function<int(Impl::ObjectEntry&, int)> write = [&](Impl::ObjectEntry& entry,
                                                            int depth) -> int {
        const CSObject& object = *entry.object;
        CSObjectRow row;
        row.id = object.storeId;
        row.account = entry.account->storeId;
        // A parent that is not in the store, or lies beyond the depth limit, is left out of the
        // row, so the record is stored without a parent. The limit also stops the recursion if new
        // folders form a loop.
        if (object.parent) {
            Impl::ObjectEntry* parent = r.entryOf(object.parent.get());
            if (parent != nullptr && depth < kMaxStoreFolderDepth) {
                // Only a parent without a row is written ahead of its turn. Take a new file x in a
                // new folder F: writing x first writes F, which gets, say, id 41, and x is stored
                // with parent 41. When F's own turn comes, its row equals the staged one and is
                // skipped.
                if (parent->object->storeId == 0) {
                    int prc = write(*parent, depth + 1);
                    if (prc != SQLITE_OK) {
                        return prc;
                    }
                }
                row.parent = parent->object->storeId;
            }
        }
        // The owners were written above, so an owner still at 0 does not belong to the store and
        // is left out.
        if (object.owner && object.owner->storeId != 0) {
            row.owner = object.owner->storeId;
        }
        row.isFolder = object.IsFolder() ? 1 : 0;
        row.itemId = object.itemId;
        row.name = object.name;
        row.creationDate = CSDateSeconds(object.creationDate);
        row.modifiedDate = CSDateSeconds(object.modifiedDate);
        row.permissions = object.permissions;
        row.touched = object.touched ? 1 : 0;
        // For a folder these columns keep the defaults of CSObjectRow.
        if (const auto* file = dynamic_cast<const CSFile*>(&object)) {
            row.size = static_cast<int64_t>(file->size);
            row.mime = file->mime;
            row.isDownloaded = file->isDownloaded;
            row.hasEdits = file->hasEdits;
            row.neverBeenSynced = file->neverBeenSynced;
            row.downloadRequested = file->downloadRequested;
            row.lastError = file->lastError;
        }
        for (const auto& [key, value] : object.attributes) {
            // Other kinds of value exist in memory only and are gone after the next load.
            if (value.IsString()) {
                row.attributes[key] = value.AsString();
            }
        }
        if (entry.staged && *entry.staged == row) {
            return SQLITE_OK;
        }
        int wrc = m_tables->writeObject(&row);
        if (wrc != SQLITE_OK) {
            return wrc;
        }
        entry.object->storeId = row.id;
        entry.staged = row;
        uint64_t seq = r.seqOf.at(entry.object.get());
        // Pending holds the records whose staged row is not committed yet: save() turns it into
        // the committed one, unstage() takes it back. The index is refreshed because a new record
        // has just received its row id.
        r.pending.insert(seq);
        r.reindex(seq);
        return SQLITE_OK;
    };
    // Only records that may have changed are looked at; the others' rows stand.
    r.refreshIndexes();
    // Taken out of the set and sorted by sequence number, so rows are written in the order the
    // records were added, apart from parents written early for a child.
    std::vector<uint64_t> order(r.watched.begin(), r.watched.end());
    std::sort(order.begin(), order.end());
    for (uint64_t seq : order) {
        if ((rc = write(r.objects.at(seq), 0)) != SQLITE_OK) {
            return rc;
        }
    }
    // Their rows are in the transaction now (a rollback watches them again): queries between
    // saves look only at what was handed out since.
    r.settleWatched();
    return SQLITE_OK;
}

// The way back after a failed stage(), statement or commit. The fields of the records keep their
// new values; only row images and ids return to the committed state, so the next save writes the
// differences again. The lists of deleted ids stay for the same reason.
void CSSqlDatabase::unstage() {
    // The transaction is gone: what the file holds is the committed rows again, and records
    // first written in it have no row.
    m_tables->rollback();
    Impl& r = *m_records;
    for (auto& entry : r.accounts) {
        entry.staged = entry.committed;
        // Without a committed row the id goes back to 0, so that the next write creates a row
        // instead of naming one that was rolled back.
        entry.account->storeId = entry.committed ? entry.committed->id : 0;
    }
    for (auto& entry : r.owners) {
        entry.staged = entry.committed;
        entry.owner->storeId = entry.committed ? entry.committed->id : 0;
    }
    for (uint64_t seq : r.pending) {
        // at() throws for an unknown number, so pending may hold only records that are still in
        // the store.
        Impl::ObjectEntry& entry = r.objects.at(seq);
        entry.staged = entry.committed;
        entry.object->storeId = entry.committed ? entry.committed->id : 0;
        r.reindex(seq);
        r.watched.insert(seq); // to be written again by the next save
    }
    r.pending.clear();
}

// Stages, commits and then makes the staged images the committed ones; null means success. The
// lock is recursive because callers, such as the steps of a run, hold it already. After an error
// the file is as it was before, while the changes stay in memory.
StoreErrorPtr CSSqlDatabase::save() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int rc = stage();
    if (rc == SQLITE_OK) {
        rc = m_tables->commit();
    }
    if (rc != SQLITE_OK) {
        // The message is read before unstage(), since the rollback is a statement of its own and
        // can replace it.
        StoreErrorPtr error = SqlError(rc, m_tables->lastError());
        unstage();
        return error;
    }
    Impl& r = *m_records;
    for (auto& entry : r.accounts) {
        entry.committed = entry.staged;
    }
    for (auto& entry : r.owners) {
        entry.committed = entry.staged;
    }
    for (uint64_t seq : r.pending) {
        Impl::ObjectEntry& entry = r.objects.at(seq);
        entry.committed = entry.staged;
    }
    r.pending.clear();
    r.settleWatched();
    // Emptied only now that the deletions are committed.
    r.deletedAccounts.clear();
    r.deletedOwners.clear();
    r.deletedObjects.clear();
    return nullptr;
}

// Sets the mark with one statement instead of one write per record, then repeats the change on the
// records in memory. It stages first, so that the statement sees the fields as they are now.
// Nothing is committed here; that is left to the next save().
void CSSqlDatabase::setTouched(const CSAccount& account, const StoreQuery& query, bool touched) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (stage() != SQLITE_OK ||
        m_tables->setTouched(account.storeId, query, touched) != SQLITE_OK) {
        unstage();
        // Without the statement the marks are still set on the records, for the next save.
        m_records->forEachObject(account, [&](Impl::ObjectEntry& entry) {
            if (query.Matches(
                    [&](StoreAttribute a) { return CSObjectAttribute(*entry.object, a); })) {
                entry.object->touched = touched;
            }
        });
        return;
    }
    Impl& r = *m_records;
    // The same query is evaluated against the records, so both sides must agree on what matches.
    // CSObjectAttribute supplies the values that the statement reads from columns.
    for (auto& item : r.objects) {
        Impl::ObjectEntry& entry = item.second;
        const CSObject& object = *entry.object;
        if (entry.account.get() == &account &&
            query.Matches([&](StoreAttribute a) { return CSObjectAttribute(object, a); })) {
            entry.object->touched = touched;
            // The row in the transaction carries the mark already. Adjusting the staged image
            // keeps the next stage() from writing it again, and the entry in pending lets a commit
            // or rollback cover it.
            if (entry.staged) {
                entry.staged->touched = touched ? 1 : 0;
                r.pending.insert(item.first);
            }
        }
    }
}

// --- Queries -----------------------------------------------------------------------------

namespace {

// Turns row ids into records in the order given. Ids without a record, and records of another type
// than T, are left out, so the result can be shorter than the list.
template <class T>
std::vector<std::shared_ptr<T>> Collect(CSSqlDatabase::Impl& r, const std::vector<int64_t>& ids) {
    std::vector<std::shared_ptr<T>> out;
    for (int64_t id : ids) {
        if (CSSqlDatabase::Impl::ObjectEntry* entry = r.entryOfId(id)) {
            if (auto typed = std::dynamic_pointer_cast<T>(entry->object)) {
                r.watch(typed.get()); // the caller may change it
                out.push_back(std::move(typed));
            }
        }
    }
    return out;
}

} // namespace

// Kind is -1 for everything, 1 for folders and 0 for files, as the three callers pass it. Only a
// failed stage() is rolled back; a failed query leaves the staged rows waiting for the next save.
bool CSSqlDatabase::queryIds(const CSAccount& account, const StoreQuery& query, int kind,
                             std::vector<int64_t>* ids) {
    if (stage() != SQLITE_OK) {
        unstage();
        return false;
    }
    if (int rc = m_tables->query(account.storeId, query, kind, ids); rc != SQLITE_OK) {
        std::fprintf(stderr, "Error running fetch request (%s): %s\n", query.Text().c_str(),
                     rc == SQLITE_MISUSE ? "an attribute the store does not keep"
                                         : m_tables->lastError().c_str());
        return false;
    }
    return true;
}

// A failed query gives an empty list, the same as no match; the reason is only printed to stderr.
// The two functions below behave alike.
std::vector<CSObjectRef> CSSqlDatabase::itemsWithQuery(const CSAccount& account,
                                                       const StoreQuery& query) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<int64_t> ids;
    if (!queryIds(account, query, -1, &ids))
        return {};
    return Collect<CSObject>(*m_records, ids);
}

std::vector<CSFolderRef> CSSqlDatabase::folderItemsWithQuery(const CSAccount& account,
                                                             const StoreQuery& query) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<int64_t> ids;
    if (!queryIds(account, query, 1, &ids))
        return {};
    return Collect<CSFolder>(*m_records, ids);
}

std::vector<CSFileRef> CSSqlDatabase::fileItemsWithQuery(const CSAccount& account,
                                                         const StoreQuery& query) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<int64_t> ids;
    if (!queryIds(account, query, 0, &ids))
        return {};
    return Collect<CSFile>(*m_records, ids);
}

// Lets the caller run a selection of its own on the store's connection. It sees unsaved changes,
// because it runs inside the open transaction. It must deliver row ids of objects; folders among
// them are dropped by Collect, and no account is applied here.
std::vector<CSFileRef> CSSqlDatabase::filesSelectedBy(const FileRowSelect& select) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (stage() != SQLITE_OK) {
        unstage();
        return {};
    }
    std::vector<int64_t> ids;
    if (int rc = select(m_tables->connection(), &ids); rc != SQLITE_OK) {
        std::fprintf(stderr, "Error running fetch request (file selection): %s\n",
                     sqlite3_errstr(rc));
        return {};
    }
    return Collect<CSFile>(*m_records, ids);
}

// No id means the top level, which has no folder record, hence null. The cast is sound because the
// lookup key includes the folder flag, so only folders can be found.
CSFolderRef CSSqlDatabase::folderWithId(const CSAccount& account,
                                        const std::optional<std::string>& itemId) {
    if (!itemId) {
        return nullptr;
    }
    return std::static_pointer_cast<CSFolder>(objectWithId(account, true, *itemId));
}

// Answers from the index in memory, without staging or SQL. The index is refreshed first, since an
// item id may have been changed directly on a record. The record found is watched, because the
// caller may change it.
CSObjectRef CSSqlDatabase::objectWithId(const CSAccount& account, bool folder,
                                        const std::string& itemId) {
    Impl& r = *m_records;
    r.refreshIndexes();
    auto hit = r.byItemId.find({&account, folder, itemId});
    if (hit == r.byItemId.end() || hit->second.empty()) {
        return nullptr;
    }
    uint64_t seq = *hit->second.begin(); // the oldest, as a walk in store order finds
    r.watched.insert(seq);
    return r.objects.at(seq).object;
}

CSFileRef CSSqlDatabase::fileWithId(const CSAccount& account, const std::string& itemId) {
    return std::static_pointer_cast<CSFile>(objectWithId(account, false, itemId));
}

// Empty for a record without a row. An id given out between saves can still be taken back by a
// rollback, so a URI is lasting only once save() has succeeded.
std::string CSSqlDatabase::uriForObject(const CSObject& object) const {
    return object.storeId != 0 ? kUriPrefix + std::to_string(object.storeId) : std::string();
}

// The counterpart of uriForObject. After the prefix the rest must be one whole positive number:
// "12" is accepted, while "12x", "0", "-3", an empty rest and a number too large for 64 bits give
// null.
CSObjectRef CSSqlDatabase::objectForUri(std::string_view uri) {
    std::string_view prefix(kUriPrefix);
    if (uri.substr(0, prefix.size()) != prefix) {
        return nullptr;
    }
    std::string_view digits = uri.substr(prefix.size());
    int64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size() || id <= 0) {
        return nullptr;
    }
    Impl& r = *m_records;
    r.refreshIndexes();
    Impl::ObjectEntry* entry = r.entryOfId(id);
    // The record must still carry the id it was found under, so that an index entry out of step
    // cannot yield a different object.
    if (entry == nullptr || entry->object->storeId != id) {
        return nullptr;
    }
    r.watch(entry->object.get());
    return entry->object;
}
