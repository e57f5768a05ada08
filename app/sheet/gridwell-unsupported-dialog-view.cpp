/*
 * Connects the list of unsupported-formula cells to a table screen: the model is filled once
 * during construction, the table's callbacks read from it, and taps and Done leave through two
 * optional handlers.
 */
#include "app/sheet/gridwell-unsupported-dialog-view.h"

#include "app/ui/localized.h"

UnsupportedFormulaCellsViewController::UnsupportedFormulaCellsViewController(
    std::shared_ptr<GridwellFile> file, const GridwellDialogCalls* calls, QWidget* parent)
    : TableScreen(Localized("Locked File"), static_cast<gridwell_dialog_table::Source*>(this),
                  parent),
      m_model(std::move(file), calls) {
    setObjectName(QStringLiteral("UnsupportedFormulaCellsView"));
    sections = [this] { return m_model.sectionCount(); };
    rows = [this](int section) { return m_model.rowCount(section); };
    title = [this](int section) { return m_model.sectionTitle(section); };
    cell = [this](const TableIndex& index) { return m_model.cell(index); };
    select = [this](const TableIndex& index) { didSelectRow(index); };
    // The table base is constructed before the model and the callbacks exist, so the rows can only
    // be loaded here, once both are in place.
    ReloadData();
}

std::vector<BarItem> UnsupportedFormulaCellsViewController::RightBarItems() const {
    auto* self = const_cast<UnsupportedFormulaCellsViewController*>(this);
    return {BarItem::Button(Localized("Done"), [self] {
        if (self->done)
            self->done(*self);
    })};
}

void UnsupportedFormulaCellsViewController::didSelectRow(const TableIndex& index) {
    // Runs before the index is checked, so a refused row does not stay selected either.
    SelectRow(std::nullopt);
    int32_t sheet = 0, row = 0, column = 0;
    if (!m_model.choice(index, &sheet, &row, &column))
        return;
    // Kept as the last step because the handler closes this list.
    if (didSelectCell)
        didSelectCell(*this, sheet, row, column);
}
