/*
 * Keeps the accounts, owners, folders and files of a Google Docs client as records in memory and
 * mirrors them in an SQLite file. Open reads each table into a copy of the file's rows and builds
 * the records from it; after that, callers change the records directly. A change reaches the file
 * only through save, which compares the records with that copy and writes the differences in one
 * transaction. Queries run as SQL on the same file, with unsaved changes staged for the time of
 * the query, and the ids they find are mapped back to records. The remaining code works out where
 * local copies lie, provides service objects and turns saved files into records.
 */
#include "sync/online/gd-database.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>
#include <variant>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/store-support.h"
#include "appbase/user-defaults.h"
#include "sync/cloud/cs-names.h"
#include "sync/net/credential-store.h"
#include "sync/net/redaction.h"
#include "sync/net/service-settings.h"
#include "sync/online/gd-logger.h"

namespace {

namespace fs = std::filesystem;

constexpr char kStoreFolderName[] = "gdocs";
constexpr char kPromptToSyncPrefKey[] = "GoogleDocsPromptToSync";

using Value = std::variant<std::monostate, int64_t, double, std::string>;
using Row = std::vector<Value>;

// The values index kTables and the arrays in Tables and Rows, and their order is the order of
// loading and writing. kTableCount has to stay last.
enum Table { kAccounts, kOwners, kFolders, kFiles, kTableCount };

// Describes one table to the generic load and write code. count must equal the number of names in
// columns, since it sets both how many columns load reads and how many placeholders write adds.
struct TableSpec {
    const char* name;
    const char* columns; // after "id"
    int count;
};
// The column order is a contract: Open reads a row by position and the Row functions fill it by
// position, so modifiedDate of a file is index 9 in all three places. A new column has to be added
// here, to count, to kGDSchema, to the Row function and to Open.
const TableSpec kTables[kTableCount] = {
    {"accounts", "username, maxCacheSize, lastSynchronization", 3},
    {"owners", "email, name", 2},
    {"folders",
     "account, parent, contentId, title, starred, setStarred, modifiedDate, editable, touched", 9},
    {"files",
     "account, parent, owner, contentId, title, type, mime, localFilePath, contentURI, "
     "modifiedDate, hasEdits, touched, downloadPending, cannotBeSynced, neverBeenSynced, "
     "editable, starred, setStarred",
     18},
};

// Runs at each Open and changes nothing in a file that already has the tables, so a column added
// here does not appear in an existing file by itself. References between rows are plain ids
// without foreign keys, which is why Open checks each one while linking.
constexpr char kGDSchema[] =
    "CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE,"
    " maxCacheSize INTEGER NOT NULL, lastSynchronization REAL);"
    "CREATE TABLE IF NOT EXISTS owners(id INTEGER PRIMARY KEY, email TEXT NOT NULL, name TEXT);"
    "CREATE TABLE IF NOT EXISTS folders(id INTEGER PRIMARY KEY, account INTEGER NOT NULL,"
    " parent INTEGER, contentId TEXT NOT NULL, title TEXT NOT NULL, starred INTEGER NOT NULL,"
    " setStarred INTEGER NOT NULL, modifiedDate REAL NOT NULL, editable INTEGER NOT NULL,"
    " touched INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS files(id INTEGER PRIMARY KEY, account INTEGER NOT NULL,"
    " parent INTEGER, owner INTEGER, contentId TEXT NOT NULL, title TEXT NOT NULL,"
    " type INTEGER NOT NULL, mime TEXT NOT NULL, localFilePath TEXT, contentURI TEXT NOT NULL,"
    " modifiedDate REAL NOT NULL, hasEdits INTEGER NOT NULL, touched INTEGER NOT NULL,"
    " downloadPending INTEGER NOT NULL, cannotBeSynced INTEGER NOT NULL,"
    " neverBeenSynced INTEGER NOT NULL, editable INTEGER NOT NULL, starred INTEGER NOT NULL,"
    " setStarred INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS files_account ON files(account);"
    "CREATE INDEX IF NOT EXISTS folders_account ON folders(account);"
    "CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, next INTEGER NOT NULL);";

// Dates are stored as seconds since the clock's epoch, fractions included.
double Seconds(FileDate date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}
// The way back from Seconds; duration_cast drops what is finer than FileDate's own tick.
FileDate FromSeconds(double seconds) {
    return FileDate(
        std::chrono::duration_cast<FileDate::duration>(std::chrono::duration<double>(seconds)));
}

// Like Real and Text below, this gives a default for a value of another type instead of throwing.
// A NULL or a text reads as 0 here, so a damaged row still loads.
int64_t Int(const Value& v) {
    return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : 0;
}
double Real(const Value& v) {
    if (std::holds_alternative<double>(v)) {
        return std::get<double>(v);
    }
    return std::holds_alternative<int64_t>(v) ? double(std::get<int64_t>(v)) : 0;
}
std::string Text(const Value& v) {
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
}
// Id 0 stands for no record and is stored as NULL. On loading, Int turns the NULL back into 0, the
// lookup finds no record with that id, and the reference stays empty.
Value IdOr(int64_t id) {
    return id != 0 ? Value(id) : Value();
}

// Returns what follows the last dot of the last path component. Report.tar.gz gives gz, while
// .profile, a name without a dot and a dot in a directory name give an empty string.
std::string ExtensionOf(std::string_view name) {
    size_t slash = name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    size_t dot = last.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string()
                                                     : std::string(last.substr(dot + 1));
}

// Changes ASCII letters only, so the result does not depend on the locale and the other bytes of a
// UTF-8 text pass through as they are.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return out;
}

// The code is fixed at 1, so the cause of a failure is found only in the description.
StoreErrorPtr SqlError(const std::string& message) {
    auto e = std::make_shared<StoreError>();
    e->domain = "NSSQLiteErrorDomain";
    e->code = 1;
    e->description = message;
    return e;
}

} // namespace

// The SQLite connection together with committed, the rows as they stand in the file after the last
// load or save. DiffTable compares the records with committed, so it may change only when the file
// has changed; otherwise a difference would be missed or written twice.
struct GDSqlDatabase::Tables {
    sqlite3* db = nullptr;
    std::map<int64_t, Row> committed[kTableCount];
    // A failed open can leave a handle that still has to be closed, and SQLite accepts a null one,
    // so no check is needed.
    ~Tables() { sqlite3_close(db); }

    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    std::string error() const { return sqlite3_errmsg(db); }

    // Reads a whole table into rows keyed by id. Column 0 of the query is the id, so column c
    // lands at index c - 1 of the row: for accounts, username is column 1 and row[0]. Returns
    // SQLITE_OK once all rows are read, otherwise the error.
    int load(Table t, std::map<int64_t, Row>* rows) {
        std::string sql = std::string("SELECT id, ") + kTables[t].columns + " FROM " +
                          kTables[t].name + " ORDER BY id";
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        // Each SQLITE_ROW is set back to SQLITE_OK at the end of the body, so the loop goes on
        // until a step gives SQLITE_DONE or an error. If the statement could not be prepared, the
        // body does not run, and finalizing a null statement does nothing.
        while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            Row row;
            for (int c = 1; c <= kTables[t].count; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    row.emplace_back(int64_t(sqlite3_column_int64(st, c)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(st, c));
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB:
                    row.emplace_back(
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                    size_t(sqlite3_column_bytes(st, c))));
                    break;
                default:
                    // A NULL still takes its place in the row, which keeps the later columns at
                    // their positions.
                    row.emplace_back();
                }
            }
            (*rows)[sqlite3_column_int64(st, 0)] = std::move(row);
            rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Inserts a row or replaces the one with the same id; for owners the statement ends in
    // owners(id, email, name) VALUES(?, ?, ?). Replacing also drops another row with the same
    // unique username, so an account deleted and created again between two saves does not clash
    // with its old row.
    int write(Table t, int64_t id, const Row& row) {
        std::string sql = std::string("INSERT OR REPLACE INTO ") + kTables[t].name + "(id, " +
                          kTables[t].columns + ") VALUES(?";
        for (int c = 0; c < kTables[t].count; ++c) {
            sql += ", ?";
        }
        sql += ")";
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            return rc;
        }
        sqlite3_bind_int64(st, 1, id);
        for (size_t c = 0; c < row.size(); ++c) {
            // Parameters count from 1 and the first is the id, so row[0] is bound to parameter 2.
            int at = int(c) + 2;
            const Value& v = row[c];
            if (std::holds_alternative<int64_t>(v)) {
                sqlite3_bind_int64(st, at, std::get<int64_t>(v));
            } else if (std::holds_alternative<double>(v)) {
                sqlite3_bind_double(st, at, std::get<double>(v));
            } else if (std::holds_alternative<std::string>(v)) {
                const std::string& s = std::get<std::string>(v);
                // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does
                // not depend on how long the row lives.
                sqlite3_bind_text(st, at, s.data(), int(s.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(st, at);
            }
        }
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // An id that is not in the table counts as success too. That happens when write has already
    // replaced the row through its unique username.
    int remove(Table t, int64_t id) {
        std::string sql = std::string("DELETE FROM ") + kTables[t].name + " WHERE id = ?";
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            return rc;
        }
        sqlite3_bind_int64(st, 1, id);
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Keeps the next free id in the one row named records, which is replaced each time.
    int writeCounter(int64_t next) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(
            db, "INSERT OR REPLACE INTO counters(name, next) VALUES('records', ?)", -1, &st,
            nullptr);
        if (rc != SQLITE_OK) {
            return rc;
        }
        sqlite3_bind_int64(st, 1, next);
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    /// Writes the rows that differ from the committed ones and removes those no record has.
    int writeChanges(const Rows& rows);

    // Gives 1 for a new file, which has no such row yet, and also if the read fails. Open then
    // lifts the number above the ids it loads.
    int64_t readCounter() {
        sqlite3_stmt* st = nullptr;
        int64_t next = 1;
        if (sqlite3_prepare_v2(db, "SELECT next FROM counters WHERE name = 'records'", -1, &st,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            next = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
        return next;
    }
};

GDSqlDatabase::GDSqlDatabase(const GDDatabaseServices& services, std::string storePath)
    : m_services(services), m_storePath(std::move(storePath)) {}

// Ends the calls that could still reach this object: the scheduled step, the list request and the
// observer all work with a plain pointer to it.
GDSqlDatabase::~GDSqlDatabase() {
    if (m_services.scheduler != nullptr && m_run.pending != IScheduler::kNoTask) {
        m_services.scheduler->Cancel(m_run.pending);
    }
    // A request in flight holds its service through its own completion, which calls back into
    // this store: stopped here, it never completes into a store that is gone.
    if (m_run.request) {
        m_run.request->Cancel();
    }
    if (m_download.request) {
        m_download.request->Cancel();
    }
    if (m_services.notifications != nullptr && m_savedObserver != 0) {
        m_services.notifications->RemoveObserver(m_savedObserver);
    }
}

// Opens or creates the file, loads the tables and links the records. Returns null, with the reason
// in error if that is given, when a needed service is missing or SQLite fails; the half-built
// object is then destroyed, which closes the connection. The files and scheduler services are
// required, while notifications, credentials and defaults may be null.
std::unique_ptr<GDSqlDatabase> GDSqlDatabase::Open(const GDDatabaseServices& services,
                                                   std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        ConsoleLog("%s Error initializing Google Docs Database %s", kLogFailureTag, why.c_str());
        return nullptr;
    };
    if (services.files == nullptr || services.scheduler == nullptr) {
        return fail("missing services");
    }
    std::string path = services.files->UserDocumentsPath() + "/" + kGoogleDocsDatabaseFilename;
    std::unique_ptr<GDSqlDatabase> db(new GDSqlDatabase(services, path));
    db->m_tables = std::make_unique<Tables>();
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not
    // use the store at the same time.
    if (sqlite3_open_v2(path.c_str(), &db->m_tables->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        return fail(db->m_tables->db ? db->m_tables->error() : "cannot open " + path);
    }
    ::chmod(path.c_str(), 0600);
    // A statement waits up to 2000 ms for a lock held by another connection before it fails as
    // busy.
    sqlite3_busy_timeout(db->m_tables->db, 2000);
    Tables& t = *db->m_tables;
    // A write-ahead log synchronised at checkpoints: a killed process loses no committed
    // transaction, and a run's many small saves do not each wait for the disk. Reads go
    // through a memory map of the file: a search reads every title, more pages than the page
    // cache keeps.
    t.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA mmap_size=268435456;");
    if (t.exec(kGDSchema) != SQLITE_OK) {
        return fail(t.error());
    }
    // All rows go into committed, including those that get no record further down. The next save
    // finds no record for them and removes them from the file.
    for (int table = 0; table < kTableCount; ++table) {
        if (t.load(Table(table), &t.committed[table]) != SQLITE_OK) {
            return fail(t.error());
        }
    }
    // The stored counter is only a starting value. Each loop below lifts it past the ids it meets,
    // so with a counter of 1 and a highest row id of 41 the next record gets 42.
    db->m_nextId = t.readCounter();
    // Records from rows: accounts and owners first, then folders (parents after all are
    // made), then files.
    std::map<int64_t, GDAccountRecordRef> accounts;
    std::map<int64_t, GDOwnerRef> owners;
    for (const auto& [id, row] : t.committed[kAccounts]) {
        auto a = std::make_shared<GDAccountRecord>();
        a->rowId = id;
        a->username = Text(row[0]);
        a->maxCacheSize = Int(row[1]);
        // Stays unset for a NULL, which keeps an account without a date apart from one dated at
        // the epoch.
        if (std::holds_alternative<double>(row[2])) {
            a->lastSynchronization = FromSeconds(Real(row[2]));
        }
        accounts[id] = a;
        db->m_accounts.push_back(a);
        db->m_nextId = std::max(db->m_nextId, id + 1);
    }
    for (const auto& [id, row] : t.committed[kOwners]) {
        auto o = std::make_shared<GDOwner>();
        o->rowId = id;
        o->email = Text(row[0]);
        o->name = Text(row[1]);
        owners[id] = o;
        db->m_owners.push_back(o);
        db->m_nextId = std::max(db->m_nextId, id + 1);
    }
    for (const auto& [id, row] : t.committed[kFolders]) {
        auto account = accounts.find(Int(row[0]));
        if (account == accounts.end()) {
            continue; // a row without its account is dropped at the next save
        }
        auto f = std::make_shared<GDFolderRecord>();
        f->rowId = id;
        f->account = account->second;
        f->contentId = Text(row[2]);
        f->title = Text(row[3]);
        f->starred = Int(row[4]) != 0;
        f->setStarred = Int(row[5]) != 0;
        f->modifiedDate = FromSeconds(Real(row[6]));
        f->editable = Int(row[7]) != 0;
        f->touched = Int(row[8]) != 0;
        db->m_folders[id] = f;
        db->m_nextId = std::max(db->m_nextId, id + 1);
    }
    // A second pass, because a parent may have a higher id than its child and would not exist yet
    // in the first. A parent that is missing or belongs to another account is ignored, and the
    // folder stays at the top level.
    for (const auto& [id, row] : t.committed[kFolders]) {
        auto self = db->m_folders.find(id);
        auto parent = db->m_folders.find(Int(row[1]));
        if (self != db->m_folders.end() && parent != db->m_folders.end() &&
            parent->second->account == self->second->account) {
            self->second->parent = parent->second;
        }
    }
    // A damaged file could hold a loop of parents: every chain is cut at the bound.
    for (auto& [id, folder] : db->m_folders) {
        int depth = 0;
        // Follows the parents of each folder upwards. With A under B and B under A, the walk from
        // A reaches B, finds A as its parent and clears A's own parent; B then stays under A. A
        // ring further up that does not include the folder is caught by the depth bound.
        for (GDFolder* f = folder.get(); f != nullptr && f->parent; f = f->parent.get()) {
            if (++depth > kMaxStoreFolderDepth || f->parent.get() == folder.get()) {
                folder->parent = nullptr;
                break;
            }
        }
    }
    for (const auto& [id, row] : t.committed[kFiles]) {
        auto account = accounts.find(Int(row[0]));
        if (account == accounts.end()) {
            continue;
        }
        auto f = std::make_shared<GDFileRecord>();
        f->rowId = id;
        f->account = account->second;
        auto parent = db->m_folders.find(Int(row[1]));
        // As with folders, a parent from another account is not accepted, and the file goes to the
        // top level.
        if (parent != db->m_folders.end() && parent->second->account == f->account) {
            f->parent = parent->second;
        }
        auto owner = owners.find(Int(row[2]));
        if (owner != owners.end()) {
            f->owner = owner->second;
        }
        f->contentId = Text(row[3]);
        f->title = Text(row[4]);
        f->type = int(Int(row[5]));
        f->mime = Text(row[6]);
        // A NULL means that there is no local copy, which is kept as an empty optional and not as
        // an empty path.
        if (std::holds_alternative<std::string>(row[7])) {
            f->localFilePath = Text(row[7]);
        }
        f->contentURI = Text(row[8]);
        f->modifiedDate = FromSeconds(Real(row[9]));
        f->hasEdits = Int(row[10]) != 0;
        f->touched = Int(row[11]) != 0;
        f->downloadPending = Int(row[12]) != 0;
        f->cannotBeSynced = Int(row[13]) != 0;
        f->neverBeenSynced = Int(row[14]) != 0;
        f->editable = Int(row[15]) != 0;
        f->starred = Int(row[16]) != 0;
        f->setStarred = Int(row[17]) != 0;
        // The extension has no column of its own and is derived from the media type at each load.
        f->extension = db->m_services.files->ExtensionForMimeType(f->mime);
        db->m_files[id] = f;
        db->m_nextId = std::max(db->m_nextId, id + 1);
    }
    if (services.notifications != nullptr) {
        // The observer keeps a plain pointer. The object does not move when the unique_ptr is
        // returned, and the destructor removes the observer before the object goes.
        GDSqlDatabase* self = db.get();
        db->m_savedObserver = services.notifications->AddObserver(
            kBrommelFileWasSavedNotification, nullptr, [self](const Notification& note) {
                auto it = note.userInfo.find(kBrommelFileWasSavedFilePathKey);
                // A notification without a path, or with a value that is not a string, is ignored.
                if (it != note.userInfo.end() && it->second.IsString()) {
                    self->fileWasSaved(it->second.AsString());
                }
            });
    }
    return db;
}

// A clock given with the services takes precedence, so a caller can control the dates that the
// store writes.
FileDate GDSqlDatabase::now() const {
    return m_services.clock ? m_services.clock() : std::chrono::system_clock::now();
}

// Runs SQL directly on the connection. Neither the records nor Tables::committed follow, so a row
// changed this way is not noticed by the next save.
int GDSqlDatabase::execSql(const std::string& sql) {
    return m_tables->exec(sql.c_str());
}

/// What a save writes: the rows that differ from the committed ones (new rows included) and
/// the committed rows no record has any more (a deleted record, a damaged row), by table.
struct GDSqlDatabase::Rows {
    std::vector<std::pair<int64_t, Row>> changed[kTableCount];
    std::vector<int64_t> removed[kTableCount];

    bool empty() const {
        for (int table = 0; table < kTableCount; ++table) {
            if (!changed[table].empty() || !removed[table].empty()) {
                return false;
            }
        }
        return true;
    }
};

namespace {

// Each record's row, written into a row kept from the record before: a save looks at every
// record, and only the rows that differ are copied out.

void AccountRow(const GDAccountRecord& a, Row* row) {
    Row& r = *row;
    // The size and the positions must match the accounts entry in kTables. The row still holds the
    // values of an earlier record, so each index has to be assigned, here and in the three
    // functions below.
    r.resize(3);
    r[0] = a.username;
    r[1] = Value(a.maxCacheSize);
    r[2] = a.lastSynchronization ? Value(Seconds(*a.lastSynchronization)) : Value();
}

void OwnerRow(const GDOwner& o, Row* row) {
    Row& r = *row;
    r.resize(2);
    r[0] = o.email;
    r[1] = o.name;
}

void FolderRow(const GDFolderRecord& f, Row* row) {
    Row& r = *row;
    // The parents this store links are GDFolderRecord objects, which the cast relies on to reach
    // rowId.
    auto* parent = static_cast<GDFolderRecord*>(f.parent.get());
    r.resize(9);
    // Dereferenced without a check: a folder or file in the store must have an account, which
    // createFolder and createFile set from their argument.
    r[0] = Value(f.account->rowId);
    r[1] = IdOr(parent ? parent->rowId : 0);
    r[2] = f.contentId;
    r[3] = f.title;
    r[4] = Value(int64_t(f.starred));
    r[5] = Value(int64_t(f.setStarred));
    r[6] = Value(Seconds(f.modifiedDate));
    r[7] = Value(int64_t(f.editable));
    r[8] = Value(int64_t(f.touched));
}

void FileRow(const GDFileRecord& f, Row* row) {
    Row& r = *row;
    auto* parent = static_cast<GDFolderRecord*>(f.parent.get());
    r.resize(18);
    r[0] = Value(f.account->rowId);
    r[1] = IdOr(parent ? parent->rowId : 0);
    r[2] = IdOr(f.owner ? f.owner->rowId : 0);
    r[3] = f.contentId;
    r[4] = f.title;
    r[5] = Value(int64_t(f.type));
    r[6] = f.mime;
    r[7] = f.localFilePath ? Value(*f.localFilePath) : Value();
    r[8] = f.contentURI;
    r[9] = Value(Seconds(f.modifiedDate));
    r[10] = Value(int64_t(f.hasEdits));
    r[11] = Value(int64_t(f.touched));
    r[12] = Value(int64_t(f.downloadPending));
    r[13] = Value(int64_t(f.cannotBeSynced));
    r[14] = Value(int64_t(f.neverBeenSynced));
    r[15] = Value(int64_t(f.editable));
    r[16] = Value(int64_t(f.starred));
    r[17] = Value(int64_t(f.setStarred));
}

/// Adds to `changed` each record whose row differs from its committed one, and to `removed`
/// the committed rows of no record. `each(visit)` calls visit(id, fill) for every record.
template <class Each>
void DiffTable(const std::map<int64_t, Row>& committed, Each each,
               std::vector<std::pair<int64_t, Row>>* changed, std::vector<int64_t>* removed) {
    Row scratch;
    // Counts the committed rows that still have a record. If all of them do, nothing was removed
    // and the search at the end is skipped.
    size_t matched = 0;
    std::vector<int64_t> ids;
    each([&](int64_t id, const auto& fill) {
        fill(&scratch);
        ids.push_back(id);
        auto old = committed.find(id);
        if (old != committed.end()) {
            ++matched;
            if (old->second == scratch) {
                return;
            }
        }
        changed->emplace_back(id, scratch);
    });
    if (matched == committed.size()) {
        return;
    }
    // Sorted for the binary search. With committed ids 1, 2, 3 and records 1, 3, 4, two rows
    // match, 4 has gone to changed as new, and 2 is not found and goes to removed.
    std::sort(ids.begin(), ids.end());
    for (const auto& [id, row] : committed) {
        if (!std::binary_search(ids.begin(), ids.end(), id)) {
            removed->push_back(id);
        }
    }
}

} // namespace

// Collects what a save would write without changing the store. Each lambda walks one container and
// hands DiffTable an id and a function that fills the row, so the comparison is written only once.
// A new table needs a block here as well.
void GDSqlDatabase::currentRows(Rows* out) const {
    const auto& committed = m_tables->committed;
    DiffTable(
        committed[kAccounts],
        [&](const auto& visit) {
            for (const auto& a : m_accounts) {
                visit(a->rowId, [&a](Row* r) { AccountRow(*a, r); });
            }
        },
        &out->changed[kAccounts], &out->removed[kAccounts]);
    DiffTable(
        committed[kOwners],
        [&](const auto& visit) {
            for (const auto& o : m_owners) {
                visit(o->rowId, [&o](Row* r) { OwnerRow(*o, r); });
            }
        },
        &out->changed[kOwners], &out->removed[kOwners]);
    DiffTable(
        committed[kFolders],
        [&](const auto& visit) {
            for (const auto& entry : m_folders) {
                const GDFolderRecord& f = *entry.second;
                visit(entry.first, [&f](Row* r) { FolderRow(f, r); });
            }
        },
        &out->changed[kFolders], &out->removed[kFolders]);
    DiffTable(
        committed[kFiles],
        [&](const auto& visit) {
            for (const auto& entry : m_files) {
                const GDFileRecord& f = *entry.second;
                visit(entry.first, [&f](Row* r) { FileRow(f, r); });
            }
        },
        &out->changed[kFiles], &out->removed[kFiles]);
}

// Applies the differences table by table and stops at the first SQLite error. It opens no
// transaction of its own: save runs it inside one and queryIds inside a savepoint, and these undo
// a partial result.
int GDSqlDatabase::Tables::writeChanges(const Rows& changes) {
    int rc = SQLITE_OK;
    for (int table = 0; table < kTableCount && rc == SQLITE_OK; ++table) {
        for (const auto& [id, row] : changes.changed[table]) {
            if ((rc = write(Table(table), id, row)) != SQLITE_OK) {
                break;
            }
        }
        // After a failed write rc is no longer SQLITE_OK, so this loop passes over the removals
        // without running them.
        for (int64_t id : changes.removed[table]) {
            if (rc == SQLITE_OK) {
                rc = remove(Table(table), id);
            }
        }
    }
    return rc;
}

// Writes all pending changes in one transaction, so the file ends up with all of them or none.
// Returns null on success and also when nothing differs. After an error the records keep their
// changes and committed is untouched, so the next save finds the same differences and tries again.
StoreErrorPtr GDSqlDatabase::save() {
    Tables& t = *m_tables;
    Rows changes;
    currentRows(&changes);
    if (changes.empty() && m_deleted.empty()) {
        return nullptr;
    }
    // IMMEDIATE takes the write lock at the start, so a file locked by another writer fails here
    // and not halfway through the rows.
    int rc = t.exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
        rc = t.writeChanges(changes);
    }
    if (rc == SQLITE_OK) {
        // The counter is written together with the rows that used its ids. The id of a saved row
        // is therefore not given out again after the record is deleted, and a name from uriForFile
        // does not come to mean another file.
        rc = t.writeCounter(m_nextId);
    }
    if (rc == SQLITE_OK) {
        rc = t.exec("COMMIT");
    }
    if (rc != SQLITE_OK) {
        // Read before the rollback, whose own result would replace the message. If BEGIN itself
        // failed there is no transaction, and the result of the rollback is ignored.
        std::string why = t.error();
        t.exec("ROLLBACK");
        return SqlError(why);
    }
    // The copy of the file's rows follows only after COMMIT. Updated earlier, it would hide the
    // changes from the next save if the commit failed.
    for (int table = 0; table < kTableCount; ++table) {
        for (auto& [id, row] : changes.changed[table]) {
            t.committed[table][id] = std::move(row);
        }
        for (int64_t id : changes.removed[table]) {
            t.committed[table].erase(id);
        }
    }
    m_deleted.clear();
    return nullptr;
}

// Lets the caller run its own SQL on the connection and turns the ids it collects into records, in
// the given order. It sees the file as last saved, unlike queryIds, which stages unsaved changes
// first. Ids without a record are left out, and an error gives an empty list.
std::vector<GDFileRecordRef> GDSqlDatabase::filesSelectedBy(
    const std::function<int(sqlite3* db, std::vector<int64_t>* ids)>& select) const {
    std::vector<int64_t> ids;
    if (int rc = select(m_tables->db, &ids); rc != SQLITE_OK) {
        ConsoleLog("%s Error running fetch request (file selection): %s", kLogFailureTag,
                   sqlite3_errstr(rc));
        return {};
    }
    std::vector<GDFileRecordRef> out;
    out.reserve(ids.size());
    for (int64_t id : ids) {
        auto hit = m_files.find(id);
        if (hit != m_files.end()) {
            out.push_back(hit->second);
        }
    }
    return out;
}

namespace {
constexpr char kFileUriPrefix[] = "x-ostrane-gdocs://File/p";
} // namespace

// Names a file by its row id: the file with id 12 gets the prefix followed by 12. A record without
// a positive id gives an empty string.
std::string GDSqlDatabase::uriForFile(const GDFileRecord& file) {
    return file.rowId > 0 ? kFileUriPrefix + std::to_string(file.rowId) : std::string();
}

// The reverse of uriForFile. The digits must run to the end of the text: 12 after the prefix is
// looked up, while 12x, nothing at all, 0, a negative number or one too large for int64_t gives
// null.
GDFileRecordRef GDSqlDatabase::fileForUri(std::string_view uri) const {
    const std::string_view prefix(kFileUriPrefix);
    if (uri.substr(0, prefix.size()) != prefix) {
        return nullptr;
    }
    const std::string_view digits = uri.substr(prefix.size());
    int64_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size() || id <= 0) {
        return nullptr;
    }
    auto hit = m_files.find(id);
    return hit != m_files.end() ? hit->second : nullptr;
}

// Wraps save for callers that want the reason as text; error may be null.
bool GDSqlDatabase::saveContext(std::string* error) {
    StoreErrorPtr e = save();
    if (e && error != nullptr) {
        *error = e->description;
    }
    return e == nullptr;
}

// Records.

std::vector<GoogleDocsAccountRef> GDSqlDatabase::accountList() const {
    return {m_accounts.begin(), m_accounts.end()};
}

GoogleDocsAccountRef GDSqlDatabase::accountWithUsername(const std::string& username) const {
    return account(username);
}

// Compares the username exactly, letter case included.
GDAccountRecordRef GDSqlDatabase::account(const std::string& username) const {
    for (const auto& a : m_accounts) {
        if (a->username == username) {
            return a;
        }
    }
    return nullptr;
}

// Returns null for an empty username and for one already in use, because the username is unique in
// the file and is also the key of the service caches. The new account is written by the next save.
GDAccountRecordRef GDSqlDatabase::createAccount(const std::string& username) {
    if (username.empty() || account(username)) {
        return nullptr;
    }
    auto a = std::make_shared<GDAccountRecord>();
    a->rowId = m_nextId++;
    a->username = username;
    m_accounts.push_back(a);
    return a;
}

// Takes out the account with its folders, files, cached services and stored password. The rows
// leave the file at the next save, which finds no records for them. Owners do not belong to an
// account and stay.
void GDSqlDatabase::deleteAccount(const GDAccountRecordRef& account) {
    if (!account) {
        return;
    }
    for (auto it = m_files.begin(); it != m_files.end();) {
        // erase returns the following iterator, so the loop goes on without using the erased one.
        it = it->second->account == account ? m_files.erase(it) : std::next(it);
    }
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        it = it->second->account == account ? m_folders.erase(it) : std::next(it);
    }
    std::erase(m_accounts, account);
    m_accountServices.erase(account->username);
    m_spreadsheetAccountServices.erase(account->username);
    if (m_services.credentials != nullptr) {
        (void)m_services.credentials->Remove(kGDCredentialAccountType, account->username);
    }
}

// The record is part of the store from here on and the next save writes it, so the caller should
// fill in its fields before that.
GDFolderRecordRef GDSqlDatabase::createFolder(const GDAccountRecordRef& account) {
    auto f = std::make_shared<GDFolderRecord>();
    f->rowId = m_nextId++;
    f->account = account;
    m_folders[f->rowId] = f;
    return f;
}

// Works like createFolder. Accounts, owners, folders and files all draw their ids from the one
// counter.
GDFileRecordRef GDSqlDatabase::createFile(const GDAccountRecordRef& account) {
    auto f = std::make_shared<GDFileRecord>();
    f->rowId = m_nextId++;
    f->account = account;
    m_files[f->rowId] = f;
    return f;
}

GDOwnerRef GDSqlDatabase::ownerWithEmail(const std::string& email) const {
    for (const auto& o : m_owners) {
        if (o->email == email) {
            return o;
        }
    }
    return nullptr;
}

// Does not check whether the email already has an owner, so ownerWithEmail should be asked first.
GDOwnerRef GDSqlDatabase::createOwner(const std::string& email, const std::string& name) {
    auto o = std::make_shared<GDOwner>();
    o->rowId = m_nextId++;
    o->email = email;
    o->name = name;
    m_owners.push_back(o);
    return o;
}

// Takes one item out of the store; its row leaves the file at the next save. A local copy on disk
// is not touched, so removeCachedCopy has to come first, while the record is still at hand.
void GDSqlDatabase::deleteItem(const GDItemRef& item) {
    if (!item) {
        return;
    }
    if (item->IsFolder()) {
        auto* folder = static_cast<GDFolderRecord*>(item.get());
        // What the folder held goes to the top level until a listing links it again.
        for (auto& [id, f] : m_folders) {
            // Children hold their folder through a shared pointer. Left in place, it would keep
            // the removed folder alive, and FileRow and FolderRow would go on writing its id as
            // the parent.
            if (f->parent.get() == folder) {
                f->parent = nullptr;
            }
        }
        for (auto& [id, f] : m_files) {
            if (f->parent.get() == folder) {
                f->parent = nullptr;
            }
        }
        m_folders.erase(folder->rowId);
    } else {
        m_files.erase(static_cast<GDFileRecord*>(item.get())->rowId);
    }
}

// Goes through the files of all accounts one by one. The document step of the sync builds a map
// instead, since it looks up a whole batch.
GDFileRecordRef GDSqlDatabase::fileForId(const std::string& contentId) const {
    for (const auto& [id, f] : m_files) {
        if (f->contentId == contentId) {
            return f;
        }
    }
    return nullptr;
}

// Matches the account by address and not by username, so the argument has to be the store's own
// object; a copy of it finds nothing. The result is a separate vector, which lets callers delete
// records while they loop over it.
std::vector<GDFolderRecordRef> GDSqlDatabase::folders(const GoogleDocsAccount& account) const {
    std::vector<GDFolderRecordRef> out;
    for (const auto& [id, f] : m_folders) {
        if (f->account.get() == &account) {
            out.push_back(f);
        }
    }
    return out;
}

// The same match by address as in folders, and again a vector of its own.
std::vector<GDFileRecordRef> GDSqlDatabase::files(const GoogleDocsAccount& account) const {
    std::vector<GDFileRecordRef> out;
    for (const auto& [id, f] : m_files) {
        if (f->account.get() == &account) {
            out.push_back(f);
        }
    }
    return out;
}

// Sets the mark on all folders or all files of one account, in memory only. The sync sets it
// before it works through a list and then clears it item by item.
void GDSqlDatabase::setTouched(const GoogleDocsAccount& account, bool ofFolders, bool touched) {
    if (ofFolders) {
        for (auto& [id, f] : m_folders) {
            if (f->account.get() == &account) {
                f->touched = touched;
            }
        }
    } else {
        for (auto& [id, f] : m_files) {
            if (f->account.get() == &account) {
                f->touched = touched;
            }
        }
    }
}

// Queries.

namespace {

/// What an attribute's SQL expression holds, as the records answer it (GDItemAttribute).
enum class GDColumnKind { kAlwaysNil, kNumber, kText, kRecord };

// An SQL expression with the kind of value it yields. The kind lets GDConditionSql settle a
// comparison between different kinds itself, before SQLite could convert one into the other.
struct GDColumn {
    const char* sql;
    GDColumnKind kind;
};

/// The expression of an attribute over a row "r" of folders or files; the folder's own
/// content id stands for it as a record, as the records answer "parent".
GDColumn GDQueryColumn(StoreAttribute attribute, bool ofFolders) {
    // For a top-level item r.parent is NULL, so no folder row matches and the subquery gives NULL,
    // which counts as nil.
    const char* parentId = "(SELECT p.contentId FROM folders AS p WHERE p.id = r.parent)";
    switch (attribute) {
    case StoreAttribute::kParent:
        return {parentId, GDColumnKind::kRecord};
    case StoreAttribute::kParentContentId:
        return {parentId, GDColumnKind::kText};
    case StoreAttribute::kContentId:
        return {"r.contentId", GDColumnKind::kText};
    case StoreAttribute::kStarred:
        return {"r.starred", GDColumnKind::kNumber};
    case StoreAttribute::kType:
        // Folders have no such column and answer nil. A test for equality with a number then
        // excludes all folders, and a test for inequality accepts them all.
        return ofFolders ? GDColumn{"NULL", GDColumnKind::kAlwaysNil}
                         : GDColumn{"r.type", GDColumnKind::kNumber};
    case StoreAttribute::kHasEdits:
        return ofFolders ? GDColumn{"NULL", GDColumnKind::kAlwaysNil}
                         : GDColumn{"r.hasEdits", GDColumnKind::kNumber};
    case StoreAttribute::kCannotBeSynced:
        return ofFolders ? GDColumn{"NULL", GDColumnKind::kAlwaysNil}
                         : GDColumn{"r.cannotBeSynced", GDColumnKind::kNumber};
    case StoreAttribute::kNeverBeenSynced:
        return ofFolders ? GDColumn{"NULL", GDColumnKind::kAlwaysNil}
                         : GDColumn{"r.neverBeenSynced", GDColumnKind::kNumber};
    case StoreAttribute::kIsDownloaded:
        // Yields 0 or 1, so it can be compared like the stored flags.
        return ofFolders ? GDColumn{"NULL", GDColumnKind::kAlwaysNil}
                         : GDColumn{"(r.localFilePath IS NOT NULL)", GDColumnKind::kNumber};
    case StoreAttribute::kItemId:
        break;
    }
    return {"NULL", GDColumnKind::kAlwaysNil};
}

/// One condition as an SQL term that is never NULL, holding for exactly the rows whose record
/// the in-memory evaluation accepts: values of another kind than the column's are never equal
/// and never ordered, nil equals only nil. Values are appended to `binds`, never spliced.
std::string GDConditionSql(const StoreCondition& c, bool ofFolders,
                           std::vector<StoreValue>* binds) {
    const GDColumn column = GDQueryColumn(c.attribute, ofFolders);
    const std::string expr = column.sql;
    const StoreValue& v = c.value;
    // Booleans and integers count as one kind, so a flag column can be compared with true as well
    // as with 1.
    const bool number = v.kind == StoreValue::Kind::kBool || v.kind == StoreValue::Kind::kInt;
    const bool sameKind = (number && column.kind == GDColumnKind::kNumber) ||
                          (v.kind == StoreValue::Kind::kString && column.kind == GDColumnKind::kText) ||
                          (v.kind == StoreValue::Kind::kRecord && column.kind == GDColumnKind::kRecord);
    if (c.comparison == StoreComparison::kEqual || c.comparison == StoreComparison::kNotEqual) {
        std::string equal;
        if (v.kind == StoreValue::Kind::kNil) {
            equal = "(" + expr + " IS NULL)";
        } else if (!sameKind) {
            // Different kinds are unequal in each row, so equality becomes 0 and inequality
            // becomes (NOT 0). No placeholder is written, so no value may be bound either.
            equal = "0";
        } else {
            // The NULL test keeps the term at 0 or 1. Without it a NULL column would make the
            // comparison NULL, NOT would leave it NULL, and a row that should pass an inequality
            // would be lost.
            equal = "(" + expr + " IS NOT NULL AND " + expr + " = ?)";
            binds->push_back(v);
        }
        return c.comparison == StoreComparison::kEqual ? equal : "(NOT " + equal + ")";
    }
    // An ordering holds only between numbers.
    if (!number || column.kind != GDColumnKind::kNumber) {
        return "0";
    }
    // Values are appended in the order of their placeholders, because queryIds binds them by
    // position.
    binds->push_back(v);
    return "(" + expr + " IS NOT NULL AND " + expr + " " + StoreComparisonText(c.comparison) +
           " ?)";
}

} // namespace

// Finds the folders or files of one account that meet all conditions and appends their row ids in
// ascending order. Unsaved changes of the records count too, as they are written inside a
// savepoint and undone afterwards. Returns false on an SQLite error, with the reason in
// m_queryError.
bool GDSqlDatabase::queryIds(const GoogleDocsAccount& account, const StoreQuery& query,
                             bool ofFolders, std::vector<int64_t>* ids) {
    // The counter starts at 1, which leaves 0 free to mean that the account was not found.
    int64_t accountId = 0;
    for (const auto& a : m_accounts) {
        if (a.get() == &account) {
            accountId = a->rowId;
        }
    }
    if (accountId == 0) {
        return true; // not one of the store's accounts: nothing of it matches
    }
    // The first placeholder is the account; the values of the conditions follow in the order of
    // their terms.
    std::vector<StoreValue> binds{StoreValue::Int(accountId)};
    std::string sql = std::string("SELECT r.id FROM ") + (ofFolders ? "folders" : "files") +
                      " AS r WHERE r.account = ?";
    for (const StoreCondition& c : query.Conditions()) {
        sql += " AND " + GDConditionSql(c, ofFolders, &binds);
    }
    sql += " ORDER BY r.id";

    Tables& t = *m_tables;
    Rows current;
    currentRows(&current);
    // With nothing unsaved the savepoint is left out, and the query only reads.
    const bool unsaved = !current.empty();
    int rc = SQLITE_OK;
    if (unsaved) {
        if ((rc = t.exec("SAVEPOINT gd_query")) != SQLITE_OK) {
            m_queryError = t.error();
            return false;
        }
        rc = t.writeChanges(current);
    }
    sqlite3_stmt* st = nullptr;
    if (rc == SQLITE_OK) {
        rc = sqlite3_prepare_v2(t.db, sql.c_str(), -1, &st, nullptr);
    }
    if (rc == SQLITE_OK) {
        int index = 1;
        for (const StoreValue& v : binds) {
            // A record value is bound by its text, to be compared with the content id that
            // GDQueryColumn selects for a parent.
            if (v.kind == StoreValue::Kind::kString || v.kind == StoreValue::Kind::kRecord) {
                sqlite3_bind_text(st, index, v.text.data(), int(v.text.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(st, index, v.number);
            }
            ++index;
        }
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            ids->push_back(sqlite3_column_int64(st, 0));
        }
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    // Taken before the clean-up below, whose own calls would replace the message.
    if (rc != SQLITE_OK) {
        m_queryError = t.error();
    }
    sqlite3_finalize(st);
    if (unsaved) {
        // The staged rows go again: the file changes only at a save.
        t.exec("ROLLBACK TO gd_query");
        // ROLLBACK TO undoes the rows but leaves the savepoint open; RELEASE closes it and ends
        // the transaction. committed was not changed, so the next save still finds the same
        // differences.
        t.exec("RELEASE gd_query");
    }
    return rc == SQLITE_OK;
}

namespace {
template <class Ref, class Map>
std::vector<Ref> GDCollect(const Map& records, const std::vector<int64_t>& ids) {
    // The records come out in the order of the ids; an id without a record is passed over.
    std::vector<Ref> out;
    for (int64_t id : ids) {
        auto it = records.find(id);
        if (it != records.end()) {
            out.push_back(it->second);
        }
    }
    return out;
}
} // namespace

// A failed query is logged and gives an empty list, the same result as a query without a match.
std::vector<GDFolderRef> GDSqlDatabase::folderItemsWithQuery(const GoogleDocsAccount& account,
                                                             const StoreQuery& query) {
    std::vector<int64_t> ids;
    if (!queryIds(account, query, true, &ids)) {
        ConsoleLog("%s Error running fetch request (%s): %s", kLogFailureTag,
                   query.Text().c_str(), m_queryError.c_str());
        return {};
    }
    return GDCollect<GDFolderRef>(m_folders, ids);
}

std::vector<GDFileRef> GDSqlDatabase::fileItemsWithQuery(const GoogleDocsAccount& account,
                                                         const StoreQuery& query) {
    std::vector<int64_t> ids;
    if (!queryIds(account, query, false, &ids)) {
        ConsoleLog("%s Error running fetch request (%s): %s", kLogFailureTag,
                   query.Text().c_str(), m_queryError.c_str());
        return {};
    }
    return GDCollect<GDFileRef>(m_files, ids);
}

// Folders come before files, and each group is in the order of its row ids.
std::vector<GDItemRef> GDSqlDatabase::itemsWithQuery(const GoogleDocsAccount& account,
                                                     const StoreQuery& query) {
    std::vector<GDItemRef> out;
    for (auto& f : folderItemsWithQuery(account, query)) {
        out.push_back(f);
    }
    for (auto& f : fileItemsWithQuery(account, query)) {
        out.push_back(f);
    }
    return out;
}

// Passwords.

bool GDSqlDatabase::setPassword(const GoogleDocsAccount& account, const std::string& password) {
    // The credential store reports success as 0. Without such a store nothing is kept and the
    // result is false.
    return m_services.credentials != nullptr &&
           m_services.credentials->Save(kGDCredentialAccountType, account.username, password) == 0;
}

// A missing credential store and a failed load both give an empty string, so the caller cannot
// tell them from an empty password.
std::string GDSqlDatabase::password(const GoogleDocsAccount& account) const {
    std::string password;
    if (m_services.credentials == nullptr ||
        m_services.credentials->Load(kGDCredentialAccountType, account.username, &password) != 0) {
        return {};
    }
    return password;
}

// Paths.

std::string GDSqlDatabase::basePath() const {
    return m_services.files->UserDocumentsPath() + "/" + kStoreFolderName;
}

// accountForPath compares through the same CSCacheName mapping, so a change to how this folder is
// named has to be made there as well.
std::string GDSqlDatabase::accountFolder(const GoogleDocsAccount& account) const {
    return basePath() + "/" + CSCacheName(account.username);
}

// Folders and documents share this scheme: below the account's folder comes one directory for each
// content id, with the id mapped by CSCacheName.
std::string GDSqlDatabase::contentFolder(const GoogleDocsAccount& account,
                                         const std::string& id) const {
    return accountFolder(account) + "/" + CSCacheName(id);
}

// Reads the account from the first path component below the base folder. Each username is mapped
// and compared with it, so the mapping does not have to be reversed. Null means that the path lies
// elsewhere or that no account fits.
GDAccountRecordRef GDSqlDatabase::accountForPath(std::string_view absolutePath) const {
    const std::string base = basePath();
    if (!FileUtils::PathIsInside(absolutePath, base)) {
        return nullptr;
    }
    auto parts = SplitStorePath(absolutePath.substr(base.size()));
    if (parts.empty()) {
        return nullptr;
    }
    for (const auto& a : m_accounts) {
        if (CSCacheName(a->username) == parts[0]) {
            return a;
        }
    }
    return nullptr;
}

// Accepts a path only if it lies below the account's folder, is longer than that folder's own path
// and has no component that is one or two dots. The last test is needed because a path that begins
// with the folder can still lead out of it through a parent component.
bool GDSqlDatabase::pathIsInAccount(const GoogleDocsAccount& account, std::string_view path) const {
    const std::string folder = accountFolder(account);
    if (!FileUtils::PathIsInside(path, folder) || path.size() <= folder.size()) {
        return false;
    }
    for (std::string_view part : SplitStorePath(path)) {
        if (part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

// Turns the stored relative path into an absolute one and checks it against the account's folder
// before a copy is renamed, duplicated, measured or deleted. A path outside the folder gives
// nullopt, so callers treat such a record as one without a copy.
std::optional<std::string> GDSqlDatabase::cachedCopyPath(const GDFileRecord& file) const {
    if (!file.localFilePath || !file.account) {
        return std::nullopt;
    }
    std::string path = m_services.files->AbsolutePathFromRelativePath(*file.localFilePath);
    if (!pathIsInAccount(*file.account, path)) {
        return std::nullopt;
    }
    return path;
}

// Cache.

namespace {
uint64_t GDSizeOnDisk(const std::string& path) {
    struct stat st {};
    // A missing path, a directory or another special file counts as 0 bytes.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}
} // namespace

// Adds up the copies of documents that the service has. A document never synced is left out, as
// its file is the original and clearAccountCache does not remove it either.
uint64_t GDSqlDatabase::accountCachedFileSize(const GoogleDocsAccount& account) const {
    uint64_t total = 0;
    for (const auto& f : files(account)) {
        if (f->neverBeenSynced) {
            continue;
        }
        if (auto path = cachedCopyPath(*f)) {
            total += GDSizeOnDisk(*path);
        }
    }
    return total;
}

// Deletes the copy, then its directory if that is now empty, and clears the path in the record.
// The account's own folder is spared because it also holds the sync log. A path that
// cachedCopyPath refuses is cleared too, but the file it names is left alone. The caller has to
// save.
void GDSqlDatabase::removeCachedCopy(GDFileRecord& file) {
    if (auto path = cachedCopyPath(file)) {
        std::error_code ec;
        fs::remove(*path, ec);
        std::string folder = fs::path(*path).parent_path().string();
        if (folder != accountFolder(*file.account)) {
            fs::remove(folder, ec); // only when empty
        }
    }
    file.localFilePath.reset();
}

// Removes the copies that can be fetched again. Those with edits and those never synced stay,
// because their content exists only here. Each removal is saved by itself, so an interruption does
// not leave many records naming deleted copies.
void GDSqlDatabase::clearAccountCache(const GoogleDocsAccount& account) {
    for (const auto& f : files(account)) {
        if (f->localFilePath && !f->neverBeenSynced && !f->hasEdits) {
            removeCachedCopy(*f);
            if (StoreErrorPtr e = save()) {
                ConsoleLog("%s Error saving after clearing a cached copy: %s", kLogFailureTag,
                           e->description.c_str());
            }
        }
    }
}

// Chooses the type for a document that was first saved locally; an extension not listed gives
// kGDFileOther.
int GDSqlDatabase::fileTypeForExtension(std::string_view ext) {
    if (ext == "xls" || ext == "xlsx") {
        return kGDFileSpreadsheet;
    }
    if (ext == "pdf") {
        return kGDFilePdf;
    }
    if (ext == "ppt") {
        return kGDFilePresentation;
    }
    if (ext == "doc" || ext == "docx" || ext == "txt") {
        return kGDFileWordProcessing;
    }
    return kGDFileOther;
}

// Finds the media type and entry kind for sending a file. The table comes first and ignores ASCII
// case, so XLS finds the xls row and gives kSpreadsheet. Another extension takes what
// MimeTypeOfExtension gives and the kind kFile. Both output pointers must be valid.
void GDSqlDatabase::uploadKind(std::string_view extension, std::string* mime,
                               GDEntryKind* kind) const {
    struct UploadRow {
        const char* ext;
        const char* mime;
        GDEntryKind kind;
    };
    static const UploadRow kRows[] = {
        {"csv", "text/csv", GDEntryKind::kDocument},
        {"doc", "application/msword", GDEntryKind::kDocument},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         GDEntryKind::kDocument},
        {"ods", "application/vnd.oasis.opendocument.spreadsheet", GDEntryKind::kSpreadsheet},
        {"odt", "application/vnd.oasis.opendocument.text", GDEntryKind::kDocument},
        {"pps", "application/vnd.ms-powerpoint", GDEntryKind::kPresentation},
        {"ppt", "application/vnd.ms-powerpoint", GDEntryKind::kPresentation},
        {"rtf", "application/rtf", GDEntryKind::kDocument},
        {"sxw", "application/vnd.sun.xml.writer", GDEntryKind::kDocument},
        {"txt", "text/plain", GDEntryKind::kDocument},
        {"xls", "application/vnd.ms-excel", GDEntryKind::kSpreadsheet},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         GDEntryKind::kSpreadsheet},
        {"tsv", "text/tab-separated-values", GDEntryKind::kDocument},
        {"tab", "text/tab-separated-values", GDEntryKind::kDocument},
        {"pdf", "application/pdf", GDEntryKind::kPdf},
    };
    std::string lower = Lower(extension);
    for (const UploadRow& row : kRows) {
        if (lower == row.ext) {
            *mime = row.mime;
            *kind = row.kind;
            return;
        }
    }
    *mime = m_services.files->MimeTypeOfExtension(extension);
    *kind = GDEntryKind::kFile;
}

// The next call to service then builds a new object with the settings and password stored at that
// time.
void GDSqlDatabase::clearServicesCache() {
    m_accountServices.clear();
    m_spreadsheetAccountServices.clear();
}

// Starts from the configuration given with the services and fills gaps from the user defaults. A
// base address given there takes precedence, and the extra CA file is read only together with an
// address from the settings. The timeouts go through the settings in either case.
GDServiceConfig GDSqlDatabase::serviceConfig() const {
    GDServiceConfig config = m_services.service;
    if (config.baseUrl.empty() && m_services.defaults != nullptr) {
        ServiceSettings settings(*m_services.defaults);
        config.baseUrl = settings.ServiceUrl(kGoogleDocsServiceURL);
        if (config.caFile.empty()) {
            config.caFile = settings.ExtraCaFile();
        }
    }
    if (m_services.defaults != nullptr) {
        config.timeouts = ServiceSettings(*m_services.defaults).Timeouts(config.timeouts);
    }
    // Cuts all trailing slashes, so the address has one form however it was entered.
    while (!config.baseUrl.empty() && config.baseUrl.back() == '/') {
        config.baseUrl.pop_back();
    }
    return config;
}

// Returns the cached service of the account or a new one. A new one is not cached here:
// syncAccount does that once a list has been fetched. Documents and spreadsheets have separate
// caches because a service is built for one service name. cached must not be null.
std::shared_ptr<GDocsService> GDSqlDatabase::service(const GDAccountRecord& account,
                                                     bool spreadsheet, bool* cached) {
    auto& cache = spreadsheet ? m_spreadsheetAccountServices : m_accountServices;
    auto hit = cache.find(account.username);
    if (hit != cache.end()) {
        *cached = true;
        return hit->second;
    }
    *cached = false;
    return std::make_shared<GDocsService>(
        serviceConfig(), spreadsheet ? kGDSpreadsheetServiceName : kGDDocsServiceName,
        account.username, password(account));
}

// Creates the account's folder if needed, since the log file lies in it, and hands the logger
// RedactText along with the clock.
std::unique_ptr<GDLogger> GDSqlDatabase::makeLog(const GoogleDocsAccount& account) const {
    std::string folder = accountFolder(account);
    std::error_code ec;
    fs::create_directories(folder, ec);
    return std::make_unique<GDLogger>(folder + "/" + kGoogleDocsLogFilename, m_services.clock,
                                      [](std::string_view text) { return RedactText(text); });
}

// Saved documents.

void GDSqlDatabase::fileWasSaved(const std::string& path) {
    // A saved file is handled in one of three ways. A path that a record already names marks that
    // record as edited, an unknown file inside an account's folder becomes a new record, and
    // another path changes no record. Records hold relative paths, so the path is converted before
    // it is compared.
    const std::string relative = m_services.files->RelativePathFromAbsolutePath(path);
    bool underStore = FileUtils::PathIsInside(path, basePath());
    GDFileRecordRef known;
    for (const auto& [id, f] : m_files) {
        if (f->localFilePath && *f->localFilePath == relative) {
            known = f;
            break;
        }
    }
    if (known) {
        known->hasEdits = true;
        // Cleared with each save, since a mark set for the earlier content need not hold for the
        // new one.
        known->cannotBeSynced = false;
    } else if (underStore) {
        GDAccountRecordRef account = accountForPath(path);
        if (account && pathIsInAccount(*account, path)) {
            // basePath/<user>/<folder>/<name>: the folder record whose mapped id is <folder>.
            auto parts =
                SplitStorePath(std::string_view(path).substr(accountFolder(*account).size()));
            GDFolderRecordRef parent;
            // A file saved as F1/Report.doc below the account's folder gives two parts, and F1 is
            // looked up among the folders. A file directly in the account's folder gives one part
            // and has no parent.
            if (parts.size() >= 2) {
                for (const auto& folder : folders(*account)) {
                    if (CSCacheName(folder->contentId) == parts[0]) {
                        parent = folder;
                        break;
                    }
                }
            }
            std::string name(parts.empty() ? std::string_view() : parts.back());
            std::string ext = ExtensionOf(name);
            auto f = createFile(account);
            f->cannotBeSynced = false;
            f->contentURI.clear();
            f->editable = true;
            f->hasEdits = true;
            f->localFilePath = relative;
            f->modifiedDate = now();
            f->neverBeenSynced = true;
            f->setStarred = false;
            f->starred = false;
            // Report.doc has 10 characters and an extension of 3, so the title is the first 10 - 3
            // - 1 = 6, Report.
            f->title = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
            f->touched = false;
            f->type = fileTypeForExtension(ext);
            f->parent = parent;
            // The service has given the document no id yet, so it gets a uuid. That also names the
            // folder into which ensureNewFilesForAccountAreProperlyStored moves the file.
            f->contentId = FileUtils::Uuid();
            f->mime = m_services.files->MimeTypeOfExtension(ext);
            f->extension = m_services.files->ExtensionForMimeType(f->mime);
            f->owner = ownerWithEmail(account->username);
            if (!f->owner) {
                size_t at = account->username.find('@');
                f->owner = createOwner(account->username, account->username.substr(0, at));
            }
        }
    }
    if (underStore || known) {
        if (m_services.defaults != nullptr) {
            SetStorePromptToSync(*m_services.defaults, kPromptToSyncPrefKey, true);
        }
    }
    // For an unrelated path there is nothing new to write, but other changes still pending in the
    // records are saved here as well.
    if (StoreErrorPtr e = save()) {
        ConsoleLog("%s Error handling file save to file (\"%s\"): %s", kLogFailureTag,
                   relative.c_str(), e->description.c_str());
    }
}

// Moves documents never synced into the directory named after their own content id, the place
// contentFolder gives. A document already there is skipped, so a repeated call does not move it
// again.
void GDSqlDatabase::ensureNewFilesForAccountAreProperlyStored(const GoogleDocsAccount& account) {
    for (const auto& f : files(account)) {
        if (!f->neverBeenSynced || !f->localFilePath) {
            continue;
        }
        std::optional<std::string> from = cachedCopyPath(*f);
        if (!from) {
            continue;
        }
        std::string folder = contentFolder(account, f->contentId);
        if (fs::path(*from).parent_path() == fs::path(folder)) {
            continue;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::string to = folder + "/" + fs::path(*from).filename().string();
        // The copy is made first and the old file deleted afterwards. If copying fails, the record
        // still names the old file, which is still in place.
        fs::copy_file(*from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            continue;
        }
        fs::remove(*from, ec);
        f->localFilePath = m_services.files->RelativePathFromAbsolutePath(to);
    }
    if (StoreErrorPtr e = save()) {
        ConsoleLog("%s Error saving moved new files: %s", kLogFailureTag, e->description.c_str());
    }
}

// Detail screen facts.

std::string GDSqlDatabase::fileDescription(const GDFileRecord& file) const {
    // The description is looked up by file name, so a sample name with a fitting extension is
    // used. The stored type serves as the index, so the order of this table must follow the values
    // of the type constants. Other types go by the extension of their media type.
    static const char* kNames[] = {"Test.doc", "Test.pdf", "Test.ppt", "Test.xls"};
    if (file.type >= 0 && file.type < 4) {
        return m_services.files->DescriptionForFilename(kNames[file.type]);
    }
    return m_services.files->DescriptionForFilename(
        "Test." + m_services.files->ExtensionForMimeType(file.mime));
}

// Builds a readable path from the account down to the folder that holds the file, without the
// file's own title. The walk goes upwards, so the titles are collected and then read in reverse: a
// file in B, which is inside A, ends in /A/B. The depth bound stops the walk if the links form a
// ring.
std::string GDSqlDatabase::displayablePath(const GDFileRecord& file) const {
    std::vector<std::string> titles;
    int depth = 0;
    for (const GDFolder* f = file.parent.get(); f != nullptr && ++depth <= kMaxStoreFolderDepth;
         f = f->parent.get()) {
        titles.push_back(f->title);
    }
    std::string text = "/Google Docs/" + (file.account ? file.account->username : std::string());
    for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
        text += "/" + *it;
    }
    return text;
}

// Gives 0 for a document without a local copy as well as for an empty one.
uint64_t GDSqlDatabase::fileSize(const GDFileRecord& file) const {
    auto path = cachedCopyPath(file);
    return path ? GDSizeOnDisk(*path) : 0;
}
