/*
 * Orders account rows by a stored method number. The two comparators decode that number the same
 * way, into a base method and a reversed flag, and when the chosen field ties they fall back to
 * the name. SortOnlineItems copies what a comparison reads into light keys, sorts a list of
 * indices with googleDocsSort, and moves the records only afterwards, through ApplySortOrder. The
 * getters and setters keep one number per browser family in the user defaults and do not check it,
 * since the comparators give name order for a number they do not know.
 */
#include "app/files/account-sort.h"

#include "appbase/user-defaults.h"

namespace account_sort {

// Works on unsigned bytes, so the bytes of a UTF-8 letter outside ASCII pass unchanged and sort
// after the ASCII ones. 'A' (65) becomes 'a' (97).
unsigned char Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Needs only `<`, so it serves sizes, dates and flags alike; subtracting unsigned sizes would wrap
// instead of going negative.
template <typename T> int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The lower-cased extension of a name: after its last ".", none when it has no dot.
std::string_view Extension(std::string_view name) {
    // "a.tar.gz" gives "gz"; "a." and "a" both give an empty view. The result points into `name`
    // and lives no longer than its text.
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

int CompareExtensions(std::string_view a, std::string_view b) {
    return CompareNamesIgnoringCase(Extension(a), Extension(b));
}

} // namespace account_sort

int CompareNamesIgnoringCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = account_sort::Fold(static_cast<unsigned char>(a[i]));
        unsigned char y = account_sort::Fold(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // The common part is equal here, so the shorter name goes first: "doc" before "Doc1", while
    // "doc" and "DOC" give 0.
    return account_sort::Order(a.size(), b.size());
}

int CloudSortMethod(const IUserDefaults& defaults) {
    return static_cast<int>(defaults.GetInt(kCloudSortMethodKey));
}

void SetCloudSortMethod(IUserDefaults& defaults, int method) {
    defaults.Set(kCloudSortMethodKey, PropertyValue(method));
}

int OnlineSortMethod(const IUserDefaults& defaults) {
    return static_cast<int>(defaults.GetInt(kOnlineSortMethodKey));
}

void SetOnlineSortMethod(IUserDefaults& defaults, int method) {
    defaults.Set(kOnlineSortMethodKey, PropertyValue(method));
}

int cloudBaseSort(const CloudSortKey& a, const CloudSortKey& b, int method) {
    // Method 9 becomes base 2 (size), reversed. Method 11 lies past this range, stays 11 and ends
    // in the plain name order below.
    bool reversed = method >= kSortReversed && method <= kSortReversed + kSortByDate;
    int base = reversed ? method - kSortReversed : method;
    if (base < kSortByName || base > kSortByDate) {
        return CompareNamesIgnoringCase(a.name, b.name);
    }
    bool aFolder = a.type == kFileItemFolder;
    bool bFolder = b.type == kFileItemFolder;
    if (aFolder != bFolder) {
        // With `a` the folder, a plain method gives -1 and a reversed one 1, which puts the files
        // first.
        return (aFolder != reversed) ? -1 : 1;
    }
    int names = CompareNamesIgnoringCase(a.name, b.name);
    if (base == kSortByName) {
        return reversed ? -names : names;
    }
    // Both rows are folders here, as their groups matched; their sizes and dates are not looked
    // at.
    if (aFolder) {
        return names;
    }
    int order = 0;
    switch (base) {
    case kSortByType:
        order = account_sort::CompareExtensions(a.name, b.name);
        break;
    case kSortBySize:
        order = account_sort::Order(a.size, b.size);
        break;
    default:
        order = account_sort::Order(a.modDate, b.modDate);
        break;
    }
    if (order != 0) {
        return reversed ? -order : order;
    }
    return names;
}

int googleDocsSort(const OnlineSortKey& a, const OnlineSortKey& b, int method) {
    int titles = CompareNamesIgnoringCase(a.title, b.title);
    // The range runs to 11 here, one further than in cloudBaseSort, because the starred order has
    // a reversed form too.
    bool reversed = method >= kSortReversed && method <= kSortReversed + kSortStarred;
    int base = reversed ? method - kSortReversed : method;
    int order = 0;
    switch (base) {
    case kSortByName:
        return reversed ? -titles : titles;
    case kSortByType:
    case kSortBySize:
        // Only type and size group the folders; by name, date or star, folders and documents mix.
        if (a.isFolder != b.isFolder) {
            return (a.isFolder != reversed) ? -1 : 1;
        }
        if (a.isFolder) {
            return titles;
        }
        if (base == kSortByType) {
            order = account_sort::Order(a.type, b.type);
        } else if (a.downloaded != b.downloaded) {
            // Sizes are compared only when both have a local copy. When neither has one, `order`
            // stays 0 and the title decides.
            order = a.downloaded ? 1 : -1;
        } else if (a.downloaded) {
            order = account_sort::Order(a.localSize, b.localSize);
        }
        break;
    case kSortByDate:
        order = account_sort::Order(a.modDate, b.modDate);
        break;
    case kSortStarred:
        // Negated because false sorts before true: a starred record gives false and so comes
        // first.
        order = account_sort::Order(!a.starred, !b.starred);
        break;
    default:
        return titles;
    }
    if (order != 0) {
        return reversed ? -order : order;
    }
    return titles;
}

void SortOnlineItems(std::vector<GDItemRef>& items, int method, const LocalSizeReader& localSize) {
    std::vector<OnlineSortKey> keys;
    keys.reserve(items.size());
    // The reader goes to the disk, so it is called only for the two methods that compare sizes, 2
    // and 9.
    bool needsSize = method == kSortBySize || method == kSortBySize + kSortReversed;
    for (const GDItemRef& item : items) {
        OnlineSortKey key;
        key.isFolder = item->IsFolder();
        // A view, not a copy: the records must keep their titles until the last comparison is
        // done.
        key.title = item->title;
        key.modDate = item->modifiedDate;
        key.starred = item->starred;
        // The cast below holds only for documents; a folder's key keeps its default type and size.
        if (!key.isFolder) {
            const auto& file = static_cast<const GDFile&>(*item);
            key.type = file.type;
            key.downloaded = file.localFilePath.has_value();
            // A copy gone from the disk counts as downloaded with no bytes, as its row shows.
            if (needsSize && key.downloaded && localSize) {
                key.localSize = localSize(file).value_or(0);
            }
        }
        keys.push_back(key);
    }
    std::vector<uint32_t> order(items.size());
    std::iota(order.begin(), order.end(), 0u);
    // Afterwards order[k] is the old index of the record that belongs at k: {2, 0, 1} puts the
    // third record first. The stable sort leaves records that compare equal in their earlier
    // order.
    std::stable_sort(order.begin(), order.end(), [&keys, method](uint32_t x, uint32_t y) {
        return googleDocsSort(keys[x], keys[y], method) < 0;
    });
    ApplySortOrder(items, order);
}
