/*
 * Stores accounts, owners, objects and their key/value attributes in a SQLite database and loads
 * them back as plain rows. Open creates the schema and hands out the only connection, on which
 * fixed statements are prepared once and reused, while statements whose text is built at run time
 * are prepared and finalized on the spot. A row with id 0 is inserted and receives its new id; any
 * other id is updated in place. Saving a row with attributes takes several statements, so callers
 * put writes between begin and commit to have them land together. Deletes rely on the schema's
 * foreign keys to clear dependent rows.
 */
#include "sync/cloud/cs-sql-tables.h"

#include <sqlite3.h>

#include <memory>

namespace {

// A write-ahead log with commits synced at checkpoints: a commit survives the process being
// killed at any point, and a save costs no sync of its own (a run saves after every item).
// Reads go through a memory map of the file: a search walks every name, more pages than the
// page cache keeps, and would otherwise copy each of them in again.
constexpr char kSchema[] = R"sql(
PRAGMA foreign_keys = ON;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA mmap_size = 268435456;
BEGIN;
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    type INTEGER NOT NULL,
    username TEXT NOT NULL,
    maxCacheSize INTEGER NOT NULL DEFAULT 100,
    verboseLogging INTEGER NOT NULL DEFAULT 0,
    lastSyncDate REAL,
    UNIQUE (type, username));
CREATE TABLE IF NOT EXISTS account_info (
    account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (account, key));
CREATE TABLE IF NOT EXISTS owners (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    username TEXT NOT NULL,
    displayName TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS owners_by_account ON owners(account);
CREATE TABLE IF NOT EXISTS objects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    parent INTEGER REFERENCES objects(id) ON DELETE CASCADE,
    owner INTEGER REFERENCES owners(id) ON DELETE SET NULL,
    isFolder INTEGER NOT NULL,
    itemId TEXT NOT NULL,
    name TEXT NOT NULL,
    creationDate REAL NOT NULL DEFAULT 0,
    modifiedDate REAL NOT NULL DEFAULT 0,
    permissions INTEGER NOT NULL DEFAULT 0,
    touched INTEGER NOT NULL DEFAULT 0,
    size INTEGER,
    mime TEXT,
    isDownloaded INTEGER,
    hasEdits INTEGER,
    neverBeenSynced INTEGER,
    downloadRequested INTEGER,
    lastError INTEGER);
CREATE INDEX IF NOT EXISTS objects_by_id ON objects(account, itemId);
CREATE INDEX IF NOT EXISTS objects_by_parent ON objects(parent);
CREATE INDEX IF NOT EXISTS objects_by_name ON objects(account, name);
CREATE INDEX IF NOT EXISTS objects_by_owner ON objects(owner);
CREATE TABLE IF NOT EXISTS attributes (
    object INTEGER NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    edited INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (object, key));
COMMIT;
)sql";

// The columns queries may name: fixed texts of this schema, never text from a query.
std::optional<std::string> QueryColumn(StoreAttribute attribute) {
    // These texts use the alias "o", so each statement that takes them must name the objects table
    // "o". An attribute not listed has no column here and gives nullopt.
    switch (attribute) {
    case StoreAttribute::kParent:
        // The table holds the parent's row id while queries speak of its item id, hence the
        // lookup. An object without a parent yields NULL.
        return std::string("(SELECT p.itemId FROM objects p WHERE p.id = o.parent)");
    case StoreAttribute::kItemId:
        return std::string("o.itemId");
    case StoreAttribute::kHasEdits:
        return std::string("o.hasEdits");
    case StoreAttribute::kNeverBeenSynced:
        return std::string("o.neverBeenSynced");
    case StoreAttribute::kIsDownloaded:
        return std::string("o.isDownloaded");
    default:
        return std::nullopt;
    }
}

std::string ColumnText(sqlite3_stmt* st, int column) {
    // The text is fetched before its length because sqlite3_column_bytes counts the bytes of the
    // form the value was last converted to. Passing the length keeps embedded NULs, and a NULL
    // column becomes an empty string.
    const unsigned char* text = sqlite3_column_text(st, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(sqlite3_column_bytes(st, column)))
                           : std::string();
}

void BindText(sqlite3_stmt* st, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before the
    // statement runs. An empty string is bound as empty text, not as NULL, which the NOT NULL
    // columns depend on.
    sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindOptional(sqlite3_stmt* st, int index, const std::optional<int64_t>& value) {
    if (value) {
        sqlite3_bind_int64(st, index, *value);
    } else {
        sqlite3_bind_null(st, index);
    }
}

int Step(sqlite3_stmt* st) {
    // Runs a cached statement that yields no rows of interest and leaves it ready for its next
    // user. The result is taken before the reset, and the bindings are cleared so that no value
    // from this call carries over into the next one. Success is SQLITE_DONE, which callers turn
    // into SQLITE_OK.
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_ROW ? SQLITE_DONE : rc;
}

} // namespace

CSSqlTables::~CSSqlTables() {
    // The order matters: the rollback needs a live connection, and sqlite3_close refuses to close
    // one that still has unfinalized statements.
    if (m_inTransaction) {
        rollback();
    }
    for (auto& [sql, st] : m_statements) {
        sqlite3_finalize(st);
    }
    sqlite3_close(m_db);
}

std::unique_ptr<CSSqlTables> CSSqlTables::Open(const std::string& path, std::string* message) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out the connection's own lock, so two threads must not use one
    // CSSqlTables at the same time.
    int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        // Set before the schema runs, so that the script too waits up to 2000 ms for another
        // connection's lock instead of failing at once.
        sqlite3_busy_timeout(db, 2000);
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        if (message != nullptr) {
            *message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        }
        // A failed open can still leave a handle that has to be closed, and closing null does
        // nothing. The message is copied first because its text belongs to the connection.
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<CSSqlTables>(new CSSqlTables(db));
}

// Returns the statement kept for this SQL, preparing it on first use. The cache owns it until the
// destructor, so callers reset it and never finalize it. A failed prepare gives null and is not
// remembered, so a later call tries again.
sqlite3_stmt* CSSqlTables::prepare(const char* sql) {
    auto hit = m_statements.find(sql);
    if (hit != m_statements.end()) {
        return hit->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
        return nullptr;
    }
    m_statements.emplace(sql, st);
    return st;
}

int CSSqlTables::exec(const std::string& sql) {
    return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string CSSqlTables::lastError() const {
    return sqlite3_errmsg(m_db);
}

int CSSqlTables::begin() {
    // Transactions do not nest: a second begin joins the open one, and the first commit or
    // rollback ends it for both.
    if (m_inTransaction) {
        return SQLITE_OK;
    }
    // IMMEDIATE takes the write lock now, so a competing writer shows up here as a failed begin
    // and not halfway through a series of writes.
    int rc = exec("BEGIN IMMEDIATE");
    m_inTransaction = rc == SQLITE_OK;
    return rc;
}

int CSSqlTables::commit() {
    if (!m_inTransaction) {
        return SQLITE_OK;
    }
    int rc = exec("COMMIT");
    // A failed COMMIT can leave the transaction open, so it is rolled back here. The caller gets
    // the code of the COMMIT, and the writes since begin are gone.
    if (rc != SQLITE_OK) {
        rollback();
        return rc;
    }
    m_inTransaction = false;
    return rc;
}

void CSSqlTables::rollback() {
    if (m_inTransaction) {
        exec("ROLLBACK");
        // Cleared whatever ROLLBACK returns, because after some errors SQLite has already rolled
        // back by itself and the statement then fails.
        m_inTransaction = false;
    }
}

// Appends the accounts in id order, then reads all their info entries in a second pass and hands
// each to its account. On an error the rows read so far stay in the vector.
int CSSqlTables::loadAccounts(std::vector<CSAccountRow>* rows) {
    sqlite3_stmt* st = prepare("SELECT id, type, username, maxCacheSize, verboseLogging, "
                               "lastSyncDate FROM accounts ORDER BY id");
    if (st == nullptr) {
        return SQLITE_ERROR;
    }
    // Maps an account's id to its index in `rows`. An index stays valid when push_back moves the
    // elements, which a pointer would not, and counting from rows->size() allows for a vector that
    // already holds rows.
    std::map<int64_t, size_t> at;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        CSAccountRow row;
        row.id = sqlite3_column_int64(st, 0);
        row.type = sqlite3_column_int64(st, 1);
        row.username = ColumnText(st, 2);
        row.maxCacheSize = sqlite3_column_int64(st, 3);
        row.verboseLogging = sqlite3_column_int64(st, 4);
        // The column getter would turn NULL into 0, so the type is checked to keep "no date" apart
        // from a date of 0.
        if (sqlite3_column_type(st, 5) != SQLITE_NULL) {
            row.lastSyncDate = sqlite3_column_double(st, 5);
        }
        at[row.id] = rows->size();
        rows->push_back(std::move(row));
    }
    // Ends the read before the result is examined, on failure too. A statement left in mid-read
    // would hold its read transaction open.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        return rc;
    }
    st = prepare("SELECT account, key, value FROM account_info");
    if (st == nullptr) {
        return SQLITE_ERROR;
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto hit = at.find(sqlite3_column_int64(st, 0));
        if (hit != at.end()) {
            (*rows)[hit->second].info[ColumnText(st, 1)] = ColumnText(st, 2);
        }
    }
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int CSSqlTables::loadOwners(std::vector<CSOwnerRow>* rows) {
    sqlite3_stmt* st =
        prepare("SELECT id, account, username, displayName, email FROM owners ORDER BY id");
    if (st == nullptr) {
        return SQLITE_ERROR;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        CSOwnerRow row;
        row.id = sqlite3_column_int64(st, 0);
        row.account = sqlite3_column_int64(st, 1);
        row.username = ColumnText(st, 2);
        row.displayName = ColumnText(st, 3);
        row.email = ColumnText(st, 4);
        rows->push_back(std::move(row));
    }
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Works like loadAccounts: objects first, in id order, then the attributes in one pass over their
// table. The order is that of the ids and not of the tree, because an update can give an object a
// parent with a higher id.
int CSSqlTables::loadObjects(std::vector<CSObjectRow>* rows) {
    sqlite3_stmt* st = prepare(
        "SELECT id, account, parent, owner, isFolder, itemId, name, creationDate, modifiedDate, "
        "permissions, touched, size, mime, isDownloaded, hasEdits, neverBeenSynced, "
        "downloadRequested, lastError FROM objects ORDER BY id");
    if (st == nullptr) {
        return SQLITE_ERROR;
    }
    std::map<int64_t, size_t> at;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        CSObjectRow row;
        row.id = sqlite3_column_int64(st, 0);
        row.account = sqlite3_column_int64(st, 1);
        // Parent and owner stay unset for NULL, so that "none" is not mistaken for row 0.
        if (sqlite3_column_type(st, 2) != SQLITE_NULL) {
            row.parent = sqlite3_column_int64(st, 2);
        }
        if (sqlite3_column_type(st, 3) != SQLITE_NULL) {
            row.owner = sqlite3_column_int64(st, 3);
        }
        row.isFolder = sqlite3_column_int64(st, 4);
        row.itemId = ColumnText(st, 5);
        row.name = ColumnText(st, 6);
        row.creationDate = sqlite3_column_double(st, 7);
        row.modifiedDate = sqlite3_column_double(st, 8);
        row.permissions = sqlite3_column_int64(st, 9);
        row.touched = sqlite3_column_int64(st, 10);
        // From here on the columns are NULL for a folder, which the getters return as 0 and
        // ColumnText as an empty string.
        row.size = sqlite3_column_int64(st, 11);
        row.mime = ColumnText(st, 12);
        row.isDownloaded = sqlite3_column_int64(st, 13);
        row.hasEdits = sqlite3_column_int64(st, 14);
        row.neverBeenSynced = sqlite3_column_int64(st, 15);
        row.downloadRequested = sqlite3_column_int64(st, 16);
        row.lastError = sqlite3_column_int64(st, 17);
        at[row.id] = rows->size();
        rows->push_back(std::move(row));
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        return rc;
    }
    st = prepare("SELECT object, key, value FROM attributes");
    if (st == nullptr) {
        return SQLITE_ERROR;
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto hit = at.find(sqlite3_column_int64(st, 0));
        if (hit != at.end()) {
            (*rows)[hit->second].attributes[ColumnText(st, 1)] = ColumnText(st, 2);
        }
    }
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Replaces all key/value rows of one record: the old ones are deleted, then the map is inserted.
// This drops keys no longer in the map and keeps the inserts clear of the (owner, key) primary
// key. Outside a transaction each statement commits by itself, so a failure halfway would leave
// the record with only part of its values.
int CSSqlTables::writeAttributes(const char* table, const char* owner, int64_t id,
                                 const std::map<std::string, std::string, std::less<>>& values) {
    // Table and column names are this file's own constants.
    std::string del = std::string("DELETE FROM ") + table + " WHERE " + owner + " = ?";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, del.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        return sqlite3_errcode(m_db);
    }
    sqlite3_bind_int64(st, 1, id);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        return rc;
    }
    std::string ins =
        std::string("INSERT INTO ") + table + " (" + owner + ", key, value) VALUES (?, ?, ?)";
    if (sqlite3_prepare_v2(m_db, ins.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        return sqlite3_errcode(m_db);
    }
    rc = SQLITE_DONE;
    // An empty map inserts nothing and counts as success.
    for (const auto& [key, value] : values) {
        sqlite3_bind_int64(st, 1, id);
        BindText(st, 2, key);
        BindText(st, 3, value);
        rc = sqlite3_step(st);
        // A statement that has been stepped must be reset before it can be bound again. The old
        // bindings survive the reset, but all three are set anew on each pass.
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            break;
        }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Id 0 marks a row not yet stored; AUTOINCREMENT hands out ids from 1 and does not reuse them.
// Both statements number their first five placeholders alike, so one set of binds serves both, and
// only the UPDATE has a sixth for the id. A second account with the same type and username breaks
// the UNIQUE rule and comes back as a constraint error.
int CSSqlTables::writeAccount(CSAccountRow* row) {
    sqlite3_stmt* st =
        row->id == 0
            ? prepare("INSERT INTO accounts (type, username, maxCacheSize, verboseLogging, "
                      "lastSyncDate) VALUES (?, ?, ?, ?, ?)")
            : prepare("UPDATE accounts SET type = ?, username = ?, maxCacheSize = ?, "
                      "verboseLogging = ?, lastSyncDate = ? WHERE id = ?");
    if (st == nullptr) {
        return sqlite3_errcode(m_db);
    }
    sqlite3_bind_int64(st, 1, row->type);
    BindText(st, 2, row->username);
    sqlite3_bind_int64(st, 3, row->maxCacheSize);
    sqlite3_bind_int64(st, 4, row->verboseLogging);
    if (row->lastSyncDate) {
        sqlite3_bind_double(st, 5, *row->lastSyncDate);
    } else {
        sqlite3_bind_null(st, 5);
    }
    if (row->id != 0) {
        sqlite3_bind_int64(st, 6, row->id);
    }
    int rc = Step(st);
    if (rc != SQLITE_DONE) {
        return rc;
    }
    if (row->id == 0) {
        // Read before writeAttributes runs, since its inserts change the connection's last rowid,
        // and the new id is what those inserts refer to.
        row->id = sqlite3_last_insert_rowid(m_db);
    }
    return writeAttributes("account_info", "account", row->id, row->info);
}

// Follows the insert-or-update pattern of writeAccount, without attributes. The account must
// already be stored, or the foreign key rejects the row.
int CSSqlTables::writeOwner(CSOwnerRow* row) {
    sqlite3_stmt* st =
        row->id == 0
            ? prepare("INSERT INTO owners (account, username, displayName, email) "
                      "VALUES (?, ?, ?, ?)")
            : prepare("UPDATE owners SET account = ?, username = ?, displayName = ?, email = ? "
                      "WHERE id = ?");
    if (st == nullptr) {
        return sqlite3_errcode(m_db);
    }
    sqlite3_bind_int64(st, 1, row->account);
    BindText(st, 2, row->username);
    BindText(st, 3, row->displayName);
    BindText(st, 4, row->email);
    if (row->id != 0) {
        sqlite3_bind_int64(st, 5, row->id);
    }
    int rc = Step(st);
    if (rc == SQLITE_DONE && row->id == 0) {
        row->id = sqlite3_last_insert_rowid(m_db);
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Inserts or updates one object, then replaces its attributes. The account, parent and owner it
// names must be stored first: the foreign keys are checked as each statement ends, so a new folder
// is written before its children, which need its id.
int CSSqlTables::writeObject(CSObjectRow* row) {
    sqlite3_stmt* st =
        row->id == 0
            ? prepare("INSERT INTO objects (account, parent, owner, isFolder, itemId, name, "
                      "creationDate, modifiedDate, permissions, touched, size, mime, "
                      "isDownloaded, hasEdits, neverBeenSynced, downloadRequested, lastError) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            : prepare("UPDATE objects SET account = ?, parent = ?, owner = ?, isFolder = ?, "
                      "itemId = ?, name = ?, creationDate = ?, modifiedDate = ?, "
                      "permissions = ?, touched = ?, size = ?, mime = ?, isDownloaded = ?, "
                      "hasEdits = ?, neverBeenSynced = ?, downloadRequested = ?, lastError = ? "
                      "WHERE id = ?");
    if (st == nullptr) {
        return sqlite3_errcode(m_db);
    }
    sqlite3_bind_int64(st, 1, row->account);
    BindOptional(st, 2, row->parent);
    BindOptional(st, 3, row->owner);
    sqlite3_bind_int64(st, 4, row->isFolder);
    BindText(st, 5, row->itemId);
    BindText(st, 6, row->name);
    sqlite3_bind_double(st, 7, row->creationDate);
    sqlite3_bind_double(st, 8, row->modifiedDate);
    sqlite3_bind_int64(st, 9, row->permissions);
    sqlite3_bind_int64(st, 10, row->touched);
    if (row->isFolder != 0) {
        // A folder has no file attributes: NULL, so that queries on them never match it.
        for (int i = 11; i <= 17; ++i) {
            sqlite3_bind_null(st, i);
        }
    } else {
        sqlite3_bind_int64(st, 11, row->size);
        BindText(st, 12, row->mime);
        sqlite3_bind_int64(st, 13, row->isDownloaded);
        sqlite3_bind_int64(st, 14, row->hasEdits);
        sqlite3_bind_int64(st, 15, row->neverBeenSynced);
        sqlite3_bind_int64(st, 16, row->downloadRequested);
        sqlite3_bind_int64(st, 17, row->lastError);
    }
    if (row->id != 0) {
        // Placeholders 1 to 17 are the same columns in both statements; the id is the eighteenth
        // and exists only in the UPDATE.
        sqlite3_bind_int64(st, 18, row->id);
    }
    int rc = Step(st);
    if (rc != SQLITE_DONE) {
        return rc;
    }
    if (row->id == 0) {
        row->id = sqlite3_last_insert_rowid(m_db);
    }
    return writeAttributes("attributes", "object", row->id, row->attributes);
}

// One DELETE removes the whole account: the cascades take its info, owners and objects, and
// through the objects their attributes. An id that is not stored also gives SQLITE_OK.
int CSSqlTables::deleteAccount(int64_t id) {
    sqlite3_stmt* st = prepare("DELETE FROM accounts WHERE id = ?");
    if (st == nullptr) {
        return sqlite3_errcode(m_db);
    }
    sqlite3_bind_int64(st, 1, id);
    int rc = Step(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Objects of this owner stay, with their owner set to NULL by the foreign key.
int CSSqlTables::deleteOwner(int64_t id) {
    sqlite3_stmt* st = prepare("DELETE FROM owners WHERE id = ?");
    if (st == nullptr) {
        return sqlite3_errcode(m_db);
    }
    sqlite3_bind_int64(st, 1, id);
    int rc = Step(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Deleting a folder also deletes everything below it, level by level, with the attributes, through
// the cascade on parent. Rows the caller has already loaded are not touched.
int CSSqlTables::deleteObject(int64_t id) {
    sqlite3_stmt* st = prepare("DELETE FROM objects WHERE id = ?");
    if (st == nullptr) {
        return sqlite3_errcode(m_db);
    }
    sqlite3_bind_int64(st, 1, id);
    int rc = Step(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

namespace {

// Binds the values to consecutive placeholders from `first` on. Each kind, nil included, takes
// exactly one placeholder, so the values must come in the order in which their question marks
// stand in the SQL.
void BindValues(sqlite3_stmt* st, int first, const std::vector<StoreValue>& binds) {
    int index = first;
    for (const StoreValue& value : binds) {
        switch (value.kind) {
        case StoreValue::Kind::kNil:
            sqlite3_bind_null(st, index);
            break;
        case StoreValue::Kind::kBool:
        case StoreValue::Kind::kInt:
            sqlite3_bind_int64(st, index, value.number);
            break;
        case StoreValue::Kind::kString:
        case StoreValue::Kind::kRecord:
            BindText(st, index, value.text);
            break;
        }
        ++index;
    }
}

/// The query's condition for the account's rows, its values appended to `binds` after the
/// account's own. A test of the parent's item id for equality goes through the parent's row
/// (found by the id index) and the parent index, rather than through a lookup per row of the
/// account; the rows it selects are the same, since a parent row is always of the same account
/// and its item id is never null. The account's own test then stays off its index ("+"), which
/// SQLite would otherwise prefer and walk the whole account with.
std::optional<std::string> AccountCondition(int64_t account, const StoreQuery& query,
                                            std::vector<StoreValue>* binds) {
    // The binds have to follow the order of the question marks in the finished text: the account,
    // then a pair for each parent test, then the values of the remaining conditions. For account 7
    // and a parent "A" the list begins 7, 7, "A".
    binds->push_back(StoreValue::Int(account));
    std::string parentTerms;
    std::vector<StoreCondition> others;
    for (const StoreCondition& c : query.Conditions()) {
        if (c.attribute == StoreAttribute::kParent && c.comparison == StoreComparison::kEqual) {
            if (c.value.kind == StoreValue::Kind::kNil) {
                // In SQL "= NULL" is never true, so objects without a parent need IS NULL. This
                // form has no placeholder and therefore adds no bind.
                parentTerms += " AND o.parent IS NULL";
                continue;
            }
            if (c.value.kind == StoreValue::Kind::kString ||
                c.value.kind == StoreValue::Kind::kRecord) {
                parentTerms += " AND o.parent IN (SELECT p.id FROM objects AS p WHERE "
                               "p.account = ? AND p.itemId = ?)";
                binds->push_back(StoreValue::Int(account));
                binds->push_back(StoreValue::String(c.value.text));
                continue;
            }
        }
        // Set aside and translated only after the loop, so that their values land behind those of
        // the parent tests, even when a parent test comes later in the query.
        others.push_back(c);
    }
    std::optional<std::string> rest =
        StoreQuerySql(StoreQuery(std::move(others)), QueryColumn, binds);
    if (!rest) {
        return std::nullopt;
    }
    // The parentheses keep an OR inside the remaining conditions from reaching past the account
    // test, since AND binds more tightly.
    return (parentTerms.empty() ? "o.account = ?" : "+o.account = ?") + parentTerms + " AND (" +
           *rest + ")";
}

} // namespace

int CSSqlTables::setTouched(int64_t account, const StoreQuery& query, bool touched) {
    std::vector<StoreValue> binds;
    std::optional<std::string> where = AccountCondition(account, query, &binds);
    if (!where) {
        // No SQL could be made for the conditions, so nothing is run and no row changes.
        return SQLITE_MISUSE;
    }
    std::string sql = "UPDATE objects AS o SET touched = ? WHERE " + *where;
    // The text varies with the query, so this statement is finalized after use and kept out of the
    // cache.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        return sqlite3_errcode(m_db);
    }
    sqlite3_bind_int(st, 1, touched ? 1 : 0);
    // Placeholder 1 is the new touched value in the SET clause, so the condition's values start at
    // 2.
    BindValues(st, 2, binds);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Appends the ids of the matching objects in ascending order, without clearing `ids` first. A
// negative isFolder admits files and folders, 0 only files, and any other value only folders. If a
// step fails, the ids found before it remain in the vector.
int CSSqlTables::query(int64_t account, const StoreQuery& query, int isFolder,
                       std::vector<int64_t>* ids) {
    std::vector<StoreValue> binds;
    std::optional<std::string> where = AccountCondition(account, query, &binds);
    if (!where) {
        return SQLITE_MISUSE;
    }
    std::string sql = "SELECT o.id FROM objects AS o WHERE " + *where;
    if (isFolder >= 0) {
        sql += isFolder != 0 ? " AND o.isFolder = 1" : " AND o.isFolder = 0";
    }
    sql += " ORDER BY o.id";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        return sqlite3_errcode(m_db);
    }
    BindValues(st, 1, binds);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ids->push_back(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}
