// The "Locked File" list: the cells whose formulas use unsupported functions, sheet by sheet,
// with Done. A chosen cell and Done go to the delegate, which closes the list.
#pragma once

#include "app/sheet/gridwell-dialog-table.h"
#include "app/sheet/gridwell-unsupported-dialog.h"
#include "app/ui/table-screen.h"

#include <functional>
#include <memory>

class UnsupportedFormulaCellsViewController : private gridwell_dialog_table::Source,
                                              public TableScreen {
public:
    /// `calls` null: the engine's own.
    explicit UnsupportedFormulaCellsViewController(std::shared_ptr<GridwellFile> file,
                                                   const GridwellDialogCalls* calls = nullptr,
                                                   QWidget* parent = nullptr);

    std::function<void(UnsupportedFormulaCellsViewController&, int sheet, int row, int column)>
        didSelectCell;
    std::function<void(UnsupportedFormulaCellsViewController&)> done;

    const UnsupportedFormulaCells& model() const { return m_model; }
    std::vector<BarItem> RightBarItems() const override;

    /// A tap on a row reports its cell.
    void didSelectRow(const TableIndex& index);

private:
    UnsupportedFormulaCells m_model;
};
