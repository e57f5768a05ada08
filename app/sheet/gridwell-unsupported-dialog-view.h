// The "Locked File" list: the cells whose formulas use unsupported functions, sheet by sheet,
// with Done. A chosen cell and Done go to the delegate, which closes the list.
#pragma once

#include "app/sheet/gridwell-unsupported-dialog.h"
#include "app/ui/table-screen.h"

#include <functional>
#include <memory>

class UnsupportedFormulaCellsViewController : public TableScreen, private ITableSource {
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

private:
    int SectionCount() const override { return m_model.sectionCount(); }
    int RowCount(int section) const override { return m_model.rowCount(section); }
    std::string SectionTitle(int section) const override { return m_model.sectionTitle(section); }
    TableCell Cell(const TableIndex& index) const override { return m_model.cell(index); }
    void DidSelect(const TableIndex& index) override;

    UnsupportedFormulaCells m_model;
};
