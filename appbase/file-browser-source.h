// How a file list gets its items. The list asks a data source for rows; deleting and per-item
// editability are optional: a source answers them only by also deriving from
// FileBrowserDeletion / FileBrowserItemEditability.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

/// Item types: 0 a folder (or account), 1 a file; any other value shows like a file without
/// the detail button.
enum FileItemType : int { kFileItemFolder = 0, kFileItemFile = 1 };

/// The sort methods every list shares; a method plus kSortReversed is its reversed order.
enum FileSortMethod : int {
    kSortByName = 0,
    kSortByType = 1,
    kSortBySize = 2,
    kSortByDate = 3,
    kSortStarred = 4,
    kSortReversed = 7,
};

using FileDate = std::chrono::system_clock::time_point;

class FileBrowserDataSource {
public:
    virtual ~FileBrowserDataSource() = default;
    virtual int itemCount() const = 0;
    virtual int itemTypeAtIndex(int index) const = 0;
    virtual uint64_t itemSizeAtIndex(int index) const = 0;
    virtual std::string itemDisplayNameAtIndex(int index) const = 0;
    virtual std::string itemDescriptionAtIndex(int index) = 0;
    /// The row icon's image name.
    virtual std::string itemIconAtIndex(int index) = 0;
    /// None when the date cannot be read.
    virtual std::optional<FileDate> itemModifiedDateAtIndex(int index) const = 0;
    virtual std::string localFilePathAtIndex(int index) const = 0;
    virtual int sortMethod() const = 0;
    /// Takes the method and re-sorts the items.
    virtual void setSortMethod(int method) = 0;
};

/// Optional: a source that deletes items. True when the item was deleted; it is then gone from
/// the list and later indexes move down by one.
class FileBrowserDeletion {
public:
    virtual ~FileBrowserDeletion() = default;
    virtual bool deleteItemAtIndex(int index) = 0;
};

/// Optional: a source that says which items may be marked and deleted. Without it no row can
/// be swiped to delete, while rows can still be marked in edit mode.
class FileBrowserItemEditability {
public:
    virtual ~FileBrowserItemEditability() = default;
    virtual bool itemEditableAtIndex(int index) const = 0;
};
