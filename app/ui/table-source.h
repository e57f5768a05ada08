// What a table screen shows, asked of a toolkit-free source: sections, rows, their cells and
// heights, which rows may be deleted, and what a selection or a deletion does.
#pragma once

#include "app/ui/swipe-to-delete.h"

#include <string>

struct TableCell {
    enum class Accessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
    std::string text;
    std::string detail;
    std::string image; // a resource image's name, or empty
    Accessory accessory = Accessory::None;
    bool selectable = true;
    /// The text's font when not the table's own: a family and a size in points (0: the table's).
    std::string fontFamily;
    double fontPointSize = 0;
    bool fontBold = false;
};

class ITableSource {
public:
    virtual ~ITableSource() = default;
    virtual int SectionCount() const = 0;
    virtual int RowCount(int section) const = 0;
    virtual std::string SectionTitle(int) const { return {}; }
    virtual TableCell Cell(const TableIndex& index) const = 0;
    virtual double RowHeight(const TableIndex&) const { return 44; }
    virtual bool CanDelete(const TableIndex&) const { return false; }
    /// The label of a row's delete button (already localized); empty: "Delete".
    virtual std::string DeleteTitle(const TableIndex&) const { return {}; }
    /// Removes the row from the source; the table reloads afterwards.
    virtual void CommitDelete(const TableIndex&) {}
    virtual void DidSelect(const TableIndex&) {}
};
