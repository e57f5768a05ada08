// The cloud store's records in memory with the rows the file holds for them, and the indexes
// that keep a save and a lookup proportional to what changed rather than to the whole store.
// Only the store's own files include it.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "appbase/store-support.h"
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
    /// The fields a record is indexed under, as they were when it was last indexed.
    struct IndexedAs {
        std::string itemId, name;
        const CSObject* parent = nullptr;
        int64_t storeId = 0;
    };
    struct ObjectEntry {
        CSObjectRef object;
        CSAccountRef account;
        std::optional<CSObjectRow> committed, staged;
        IndexedAs indexed;
    };

    std::vector<AccountEntry> accounts;
    std::vector<OwnerEntry> owners;
    /// By a number that grows with each insertion: the store's order.
    std::map<uint64_t, ObjectEntry> objects;
    std::unordered_map<const CSObject*, uint64_t> seqOf;
    uint64_t nextSeq = 1;
    std::vector<int64_t> deletedAccounts, deletedOwners, deletedObjects;

    // Indexes. Records are plain shared objects that their holders change directly, so the
    // store cannot see a change happen; instead it watches every record that left its hands
    // (handed out by a lookup or query, inserted, visited by a walk) and, at each save or
    // lookup, looks at those alone. A record stops being watched once the store's own
    // references are the only ones left: nobody else can change it any more.
    /// Row id -> record.
    std::unordered_map<int64_t, uint64_t> seqById;
    /// (account, folder?, item id) -> records, oldest first.
    std::map<std::tuple<const CSAccount*, bool, std::string>, std::set<uint64_t>> byItemId;
    /// (account, parent, name) -> records, oldest first; a parent's children are one range.
    std::map<std::tuple<const CSAccount*, const CSObject*, std::string>, std::set<uint64_t>>
        byParentName;
    /// Children counted by parent (their parent pointers are references the store holds).
    std::unordered_map<const CSObject*, size_t> childCount;
    /// Records that may have changed since the last save.
    std::unordered_set<uint64_t> watched;
    /// Records whose staged row differs from the committed one (the open transaction's).
    std::unordered_set<uint64_t> pending;
    /// Files with edits to send or a download asked for, as they were when last looked at, in
    /// store order: the run's send and download queues are taken from these alone. A file
    /// enters or leaves when it is added, removed, or looked at again as a watched record
    /// (before a save forgets it, and before each pick).
    std::set<uint64_t> queued;

    ObjectEntry* entryOf(const CSObject* object) {
        auto hit = seqOf.find(object);
        return hit != seqOf.end() ? &objects.at(hit->second) : nullptr;
    }
    ObjectEntry* entryOfId(int64_t storeId) {
        auto hit = seqById.find(storeId);
        return hit != seqById.end() ? &objects.at(hit->second) : nullptr;
    }

    void addObject(CSObjectRef object, CSAccountRef account, bool watch = true) {
        uint64_t seq = nextSeq++;
        seqOf[object.get()] = seq;
        auto [it, added] =
            objects.emplace(seq, ObjectEntry{std::move(object), std::move(account), {}, {}, {}});
        index(seq, it->second);
        requeue(seq);
        if (watch) {
            watched.insert(seq);
        }
    }

    void removeObject(uint64_t seq) {
        auto it = objects.find(seq);
        if (it == objects.end()) {
            return;
        }
        unindex(seq, it->second);
        seqOf.erase(it->second.object.get());
        watched.erase(seq);
        pending.erase(seq);
        queued.erase(seq);
        objects.erase(it);
    }

    /// Marks a record as possibly changed by whoever holds it now.
    void watch(const CSObject* object) {
        auto hit = seqOf.find(object);
        if (hit != seqOf.end()) {
            watched.insert(hit->second);
        }
    }

    /// Brings the index entries of watched records up to date with their fields.
    void refreshIndexes() {
        for (uint64_t seq : watched) {
            reindex(seq);
        }
    }

    void reindex(uint64_t seq) {
        ObjectEntry& entry = objects.at(seq);
        const CSObject& o = *entry.object;
        const IndexedAs& was = entry.indexed;
        if (was.itemId != o.itemId || was.name != o.name || was.parent != o.parent.get() ||
            was.storeId != o.storeId) {
            unindex(seq, entry);
            index(seq, entry);
        }
    }

    /// Whether only the store's references to the record are left (its entry and its
    /// children's parent pointers).
    bool heldByStoreAlone(const ObjectEntry& entry) const {
        auto children = childCount.find(entry.object.get());
        long own = 1 + static_cast<long>(children != childCount.end() ? children->second : 0);
        return entry.object.use_count() <= own;
    }

    /// After the watched records' rows were staged: those nobody else holds can change no
    /// more and leave the set. Those still held stay, with the folders above them, which a
    /// holder reaches through their parent pointers.
    void settleWatched() {
        std::vector<uint64_t> held;
        for (uint64_t seq : watched) {
            requeue(seq); // its last change is known before the set forgets it
            if (!heldByStoreAlone(objects.at(seq))) {
                held.push_back(seq);
            }
        }
        watched.clear();
        for (uint64_t seq : held) {
            watched.insert(seq);
            int depth = 0;
            for (const CSFolder* up = objects.at(seq).object->parent.get();
                 up != nullptr && ++depth <= kMaxStoreFolderDepth; up = up->parent.get()) {
                watch(up);
            }
        }
    }

    template <class F> void forEachObject(const CSAccount& account, F&& f) {
        // The walker may change what it visits or keep it: everything visited is watched.
        for (auto& [seq, entry] : objects) {
            if (entry.account.get() == &account) {
                watched.insert(seq);
                f(entry);
            }
        }
    }

    /// The account's first file in store order that `take` accepts among the queued ones, or
    /// none. What is handed out is watched: the caller changes it.
    template <class F> std::shared_ptr<CSFile> firstQueued(const CSAccount& account, F&& take) {
        for (uint64_t seq : watched) {
            requeue(seq);
        }
        for (uint64_t seq : queued) {
            ObjectEntry& entry = objects.at(seq);
            if (entry.account.get() != &account) {
                continue;
            }
            auto file = std::static_pointer_cast<CSFile>(entry.object);
            if (take(*file)) {
                watched.insert(seq);
                return file;
            }
        }
        return nullptr;
    }

    /// The account's children of `parent` (null: the root), in store order.
    std::vector<uint64_t> childrenOf(const CSAccount* account, const CSObject* parent) const {
        std::vector<uint64_t> out;
        for (auto it = byParentName.lower_bound({account, parent, std::string()});
             it != byParentName.end() && std::get<0>(it->first) == account &&
             std::get<1>(it->first) == parent;
             ++it) {
            out.insert(out.end(), it->second.begin(), it->second.end());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    void requeue(uint64_t seq) {
        const auto* file = dynamic_cast<const CSFile*>(objects.at(seq).object.get());
        if (file != nullptr && (file->hasEdits || file->downloadRequested)) {
            queued.insert(seq);
        } else {
            queued.erase(seq);
        }
    }

    void index(uint64_t seq, ObjectEntry& entry) {
        const CSObject& o = *entry.object;
        const CSAccount* account = entry.account.get();
        byItemId[{account, o.IsFolder(), o.itemId}].insert(seq);
        byParentName[{account, o.parent.get(), o.name}].insert(seq);
        if (o.parent) {
            ++childCount[o.parent.get()];
        }
        if (o.storeId != 0) {
            seqById[o.storeId] = seq;
        }
        entry.indexed = {o.itemId, o.name, o.parent.get(), o.storeId};
    }

    void unindex(uint64_t seq, ObjectEntry& entry) {
        const IndexedAs& was = entry.indexed;
        const CSAccount* account = entry.account.get();
        EraseFrom(byItemId, {account, entry.object->IsFolder(), was.itemId}, seq);
        EraseFrom(byParentName, {account, was.parent, was.name}, seq);
        if (was.parent != nullptr) {
            auto count = childCount.find(was.parent);
            if (count != childCount.end() && --count->second == 0) {
                childCount.erase(count);
            }
        }
        if (was.storeId != 0) {
            auto id = seqById.find(was.storeId);
            if (id != seqById.end() && id->second == seq) {
                seqById.erase(id);
            }
        }
        entry.indexed = {};
    }

    template <class Map>
    static void EraseFrom(Map& map, const typename Map::key_type& key, uint64_t seq) {
        auto it = map.find(key);
        if (it != map.end()) {
            it->second.erase(seq);
            if (it->second.empty()) {
                map.erase(it);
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
