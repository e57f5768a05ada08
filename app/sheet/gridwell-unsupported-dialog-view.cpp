#include "app/sheet/gridwell-unsupported-dialog-view.h"

#include "app/ui/localized.h"

UnsupportedFormulaCellsViewController::UnsupportedFormulaCellsViewController(
    std::shared_ptr<GridwellFile> file, const GridwellDialogCalls* calls, QWidget* parent)
    : TableScreen(Localized("Locked File"), this, parent), m_model(std::move(file), calls) {
    setObjectName(QStringLiteral("UnsupportedFormulaCellsView"));
    ReloadData();
}

std::vector<BarItem> UnsupportedFormulaCellsViewController::RightBarItems() const {
    auto* self = const_cast<UnsupportedFormulaCellsViewController*>(this);
    return {BarItem::Button(Localized("Done"), [self] {
        if (self->done)
            self->done(*self);
    })};
}

void UnsupportedFormulaCellsViewController::DidSelect(const TableIndex& index) {
    SelectRow(std::nullopt);
    int32_t sheet = 0, row = 0, column = 0;
    if (!m_model.choice(index, &sheet, &row, &column))
        return;
    if (didSelectCell)
        didSelectCell(*this, sheet, row, column);
}
