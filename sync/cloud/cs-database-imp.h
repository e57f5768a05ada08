// The cloud store's records in memory with the rows the file holds for them. Only the store's
// own files include it.
#pragma once

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/base/store-support.h"
#include "sync/cloud/cs-database.h"
#include "sync/cloud/cs-sql-tables.h"

struct CSSqlDatabase::Impl {
    struct AccountEntry {
        CSAccountRef account;
        std::optional<CSAccountRow> committed; // what the file holds
        std::optional<CSAccountRow> staged;    // what the open transaction holds
    };
    struct OwnerEntry {
        CSOwnerRef owner;
        CSAccountRef account;
        std::optional<CSOwnerRow> committed, staged;
    };
    struct ObjectEntry {
        CSObjectRef object;
        CSAccountRef account;
        std::optional<CSObjectRow> committed, staged;
    };

    std::vector<AccountEntry> accounts;
    std::vector<OwnerEntry> owners;
    /// By a number that grows with each insertion: the store's order.
    std::map<uint64_t, ObjectEntry> objects;
    std::unordered_map<const CSObject*, uint64_t> seqOf;
    uint64_t nextSeq = 1;
    std::vector<int64_t> deletedAccounts, deletedOwners, deletedObjects;

    ObjectEntry* entryOf(const CSObject* object) {
        auto hit = seqOf.find(object);
        return hit != seqOf.end() ? &objects.at(hit->second) : nullptr;
    }
    void addObject(CSObjectRef object, CSAccountRef account) {
        uint64_t seq = nextSeq++;
        seqOf[object.get()] = seq;
        objects.emplace(seq, ObjectEntry{std::move(object), std::move(account), {}, {}});
    }
    template <class F> void forEachObject(const CSAccount& account, F&& f) {
        for (auto& [seq, entry] : objects) {
            if (entry.account.get() == &account) {
                f(entry);
            }
        }
    }
};

/// Seconds since 1970 of a record date, and back.
double CSDateSeconds(FileDate date);
FileDate CSDateFromSeconds(double seconds);

/// A file error of the platform's POSIX domain naming the path.
StoreErrorPtr CSFileError(int err, const std::string& path);

/// The text in double quotes, as log entries and status texts show names.
inline std::string CSQuoted(const std::string& text) {
    return "\"" + text + "\"";
}
