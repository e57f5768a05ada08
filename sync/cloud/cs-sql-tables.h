// The cloud store's SQLite file: its tables, and rows as plain values. Only the store uses it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "appbase/store-query.h"

struct sqlite3;
struct sqlite3_stmt;

struct CSAccountRow {
    int64_t id = 0;
    int64_t type = 0;
    std::string username;
    int64_t maxCacheSize = 100;
    int64_t verboseLogging = 0;
    std::optional<double> lastSyncDate;
    std::map<std::string, std::string, std::less<>> info;
    bool operator==(const CSAccountRow&) const = default;
};

struct CSOwnerRow {
    int64_t id = 0;
    int64_t account = 0;
    std::string username, displayName, email;
    bool operator==(const CSOwnerRow&) const = default;
};

struct CSObjectRow {
    int64_t id = 0;
    int64_t account = 0;
    std::optional<int64_t> parent;
    std::optional<int64_t> owner;
    int64_t isFolder = 0;
    std::string itemId, name;
    double creationDate = 0, modifiedDate = 0;
    int64_t permissions = 0, touched = 0;
    // Files only.
    int64_t size = 0;
    std::string mime;
    int64_t isDownloaded = 0, hasEdits = 0, neverBeenSynced = 0, downloadRequested = 0,
            lastError = 0;
    std::map<std::string, std::string, std::less<>> attributes;
    bool operator==(const CSObjectRow&) const = default;
};

/// Every call answers an SQLite result code (SQLITE_OK, SQLITE_DONE, ...); the text of the last
/// failure is lastError().
class CSSqlTables {
public:
    ~CSSqlTables();
    /// Opens or creates the file with its tables; null and `message` on failure.
    static std::unique_ptr<CSSqlTables> Open(const std::string& path, std::string* message);

    int begin();
    int commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

    int loadAccounts(std::vector<CSAccountRow>* rows);
    int loadOwners(std::vector<CSOwnerRow>* rows);
    int loadObjects(std::vector<CSObjectRow>* rows);

    /// Inserts (id 0: a new row whose id is stored into the row) or replaces the row.
    int writeAccount(CSAccountRow* row);
    int writeOwner(CSOwnerRow* row);
    int writeObject(CSObjectRow* row);
    int deleteAccount(int64_t id);
    int deleteOwner(int64_t id);
    int deleteObject(int64_t id);
    /// UPDATE objects SET touched = ? WHERE account = ? AND (query): one statement.
    int setTouched(int64_t account, const StoreQuery& query, bool touched);
    /// The ids of the account's objects meeting the query (isFolder: 1 folders, 0 files, -1
    /// both), in id order; SQLITE_MISUSE for a query naming an attribute the table lacks.
    int query(int64_t account, const StoreQuery& query, int isFolder, std::vector<int64_t>* ids);

    /// The connection, for statements of the store's own folder family (searches).
    sqlite3* connection() const { return m_db; }

    /// Runs a statement as it is (tests put triggers in with it).
    int exec(const std::string& sql);
    std::string lastError() const;

private:
    explicit CSSqlTables(sqlite3* db) : m_db(db) {}
    sqlite3_stmt* prepare(const char* sql);
    int writeAttributes(const char* table, const char* owner, int64_t id,
                        const std::map<std::string, std::string, std::less<>>& values);

    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_statements;
    bool m_inTransaction = false;
};
