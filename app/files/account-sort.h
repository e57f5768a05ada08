// The sort orders of the account browsers: cloud folders (one method shared by every cloud
// browser, kept under kCloudSortMethodKey) and online-documents views (kOnlineSortMethodKey).
// Methods are those of every file list (file-browser-source.h): 0 name, 1 type, 2 size, 3 date,
// 4 starred, each plus 7 reversed. Names compare without regard to ASCII case; a tie broken by
// name is never reversed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "appbase/file-browser-source.h"
#include "appbase/online-store.h"

class IUserDefaults;

inline constexpr char kCloudSortMethodKey[] = "kCloudFileDataSourceSortType";
inline constexpr char kOnlineSortMethodKey[] = "GoogleDocsSortMethod";

/// The stored methods (absent: 0) and their setters.
int CloudSortMethod(const IUserDefaults& defaults);
void SetCloudSortMethod(IUserDefaults& defaults, int method);
int OnlineSortMethod(const IUserDefaults& defaults);
void SetOnlineSortMethod(IUserDefaults& defaults, int method);

/// What the cloud order reads of a row.
struct CloudSortKey {
    int type = kFileItemFile; // 0 folder, 1 file
    std::string_view name;
    uint64_t size = 0;
    FileDate modDate{};
};

/// -1, 0 or 1 as `a` sorts before, with or after `b`. Folders come first (files first in the
/// reversed methods 7 to 10) and stay in name order among themselves, but for the reversed name
/// order; files go by name, extension, size or date, ties by name. Methods 4, 5, 6 and any
/// other value: name order for every pair, without grouping.
int cloudBaseSort(const CloudSortKey& a, const CloudSortKey& b, int method);

/// Sorts rows that have `type`, `name`, `size` and `modDate` (a cloud browser's items) in
/// place; rows that compare equal keep their order.
template <typename Item> void SortCloudItems(std::vector<Item>& items, int method);

/// What the online order reads of a record; the local copy's size comes from the disk.
struct OnlineSortKey {
    bool isFolder = false;
    std::string_view title;
    int type = 0;
    bool downloaded = false;
    uint64_t localSize = 0;
    FileDate modDate{};
    bool starred = false;
};

/// -1, 0 or 1 as `a` sorts before, with or after `b`:
/// 0 title; 1 folders first, then document type; 2 folders first, then documents without a
/// local copy, then local sizes; 3 modification date; 4 starred first; 7 to 11 the reverse
/// (documents first, unstarred first); ties by title; 5, 6 and any other value title order.
int googleDocsSort(const OnlineSortKey& a, const OnlineSortKey& b, int method);

/// The size of a document's local copy; none when it is gone.
using LocalSizeReader = std::function<std::optional<uint64_t>(const GDFile& file)>;

/// Sorts an online view's records in place; each record's local size is read once.
void SortOnlineItems(std::vector<GDItemRef>& items, int method, const LocalSizeReader& localSize);

/// The case-insensitive order of two names (ASCII letters folded), -1, 0 or 1.
int CompareNamesIgnoringCase(std::string_view a, std::string_view b);

/// Puts items[order[k]] at k for every k, in place (no second list of items); `order` is a
/// permutation and is used up.
template <typename Item>
void ApplySortOrder(std::vector<Item>& items, std::vector<uint32_t>& order);

// ---- template body ----

template <typename Item> void SortCloudItems(std::vector<Item>& items, int method) {
    std::vector<CloudSortKey> keys;
    keys.reserve(items.size());
    for (const Item& item : items) {
        keys.push_back({item.type, item.name, item.size, item.modDate});
    }
    std::vector<uint32_t> order(items.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&keys, method](uint32_t x, uint32_t y) {
        return cloudBaseSort(keys[x], keys[y], method) < 0;
    });
    ApplySortOrder(items, order);
}

template <typename Item>
void ApplySortOrder(std::vector<Item>& items, std::vector<uint32_t>& order) {
    for (uint32_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) {
            continue;
        }
        // Follow the cycle through `start`, marking each place done as it is filled.
        Item held = std::move(items[start]);
        uint32_t at = start;
        for (;;) {
            uint32_t from = order[at];
            order[at] = at;
            if (from == start) {
                items[at] = std::move(held);
                break;
            }
            items[at] = std::move(items[from]);
            at = from;
        }
    }
}
