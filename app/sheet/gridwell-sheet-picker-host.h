// The spreadsheet screen's side of the sheet picker: it presents the picker modally (frozen
// panes taken down while it shows, the stored frozen-pane preference kept), or in insert mode,
// and acts on its answers: a chosen sheet is shown (the displayable sheet nearest to it), every
// cached tile dropped when the sheet count changed, the frozen panes and the sheet's saved
// scroll position restored; a cancel keeps the exact position; a deletion while the picker
// stays open reshows or resizes the grid.
#pragma once

#include "app/sheet/sheet-picker-controller.h"

class GridwellScreen;

class GridwellSheetPickerHost : public SheetPickerViewControllerDelegate {
public:
    /// Ctrl+Page Down and Ctrl+Page Up on the screen show the next and the previous sheet
    /// that the grid can show.
    explicit GridwellSheetPickerHost(GridwellScreen& screen);
    /// The next (+1) or previous (-1) displayable sheet, wrapping; nothing while a picker shows.
    void stepSheet(int direction);

    /// The picker in normal mode; false when it cannot show (no grid yet, no navigator).
    bool showSheetPicker();
    /// The picker in insert mode at `index`.
    bool insertSheet(int index);

    // SheetPickerViewControllerDelegate
    void sheetPickerDidSelectSheet(SheetPickerViewController& picker, int sheet) override;
    void sheetPickerCancelled(SheetPickerViewController& picker) override;
    void sheetPickerDidDeleteSheet(SheetPickerViewController& picker, int sheet) override;

    /// Shows `sheet` in the grid and tells the controller.
    void switchToSheet(int sheet);
    /// Scrolls the grid to the sheet's saved top-left cell; failures are silent.
    void restoreSheetScrollPosition();
    /// The picker on the navigator, or null.
    SheetPickerViewController* picker() const;

private:
    bool Present(std::unique_ptr<SheetPickerViewController> picker);
    void Dismiss();

    GridwellScreen& m_screen;
};
