// A table source whose answers are set after it is made: a table screen that is its own source
// inherits it before the screen, so that the screen's first reload (in its constructor) meets a
// made source that answers nothing yet.
#pragma once

#include "app/ui/table-source.h"

#include <functional>
#include <string>

namespace gridwell_dialog_table {

struct Source : public ITableSource {
    std::function<int()> sections;
    std::function<int(int)> rows;
    std::function<std::string(int)> title;
    std::function<TableCell(const TableIndex&)> cell;
    std::function<bool(const TableIndex&)> canDelete;
    std::function<void(const TableIndex&)> commitDelete;
    std::function<std::string(const TableIndex&)> deleteTitle;
    std::function<void(const TableIndex&)> select;

    int SectionCount() const override { return sections ? sections() : 0; }
    int RowCount(int section) const override { return rows ? rows(section) : 0; }
    std::string SectionTitle(int section) const override { return title ? title(section) : ""; }
    TableCell Cell(const TableIndex& index) const override {
        return cell ? cell(index) : TableCell{};
    }
    bool CanDelete(const TableIndex& index) const override {
        return canDelete ? canDelete(index) : false;
    }
    void CommitDelete(const TableIndex& index) override {
        if (commitDelete)
            commitDelete(index);
    }
    std::string DeleteTitle(const TableIndex& index) const override {
        return deleteTitle ? deleteTitle(index) : std::string();
    }
    void DidSelect(const TableIndex& index) override {
        if (select)
            select(index);
    }
};

} // namespace gridwell_dialog_table
