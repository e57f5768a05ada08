// The spreadsheet screen's secondary screens: the cell formatting dialog, the sort dialog and
// the list of cells with unsupported formulas, how each is presented and what the screen does
// with its answer.
#include "app/sheet/gridwell-screen.h"

#include "appbase/alerts.h"
#include "app/controls/popup-toolbar.h"
#include "app/sheet/gridwell-dialog-calls.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-format-dialog-view.h"
#include "app/sheet/gridwell-sort-dialog-view.h"
#include "app/sheet/gridwell-unsupported-dialog-view.h"
#include "app/sheet/tile-cache.h"
#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"

#include <mutex>

namespace {

/// Popup toolbar items the dialogs point at on a tablet: the Formatting and Tools groups.
constexpr int kFormattingToolbarItem = 1;
// Both constants are positions in the toolbar's item list counted from 0, so 4 is the fifth item.
constexpr int kToolsToolbarItem = 4;

// One profile is shared by all callers and made at the first call. It has to be static because a
// reference to it is returned.
const FixedDeviceProfile& PhoneProfile() {
    static const FixedDeviceProfile phone;
    return phone;
}

} // namespace

// Finds the rectangle a popover points at, first in the screen's coordinates and then in the
// navigator's. A missing item or a missing toolbar still gives a rectangle of 1 by 1, so the
// dialog has a point to hang on.
RectF GridwellScreen::ToolbarItemRect(int index) const {
    QWidget* navigatorWidget = dynamic_cast<QWidget*>(Navigator());
    QRectF rect;
    controls::BMPopupToolbarView* bar = popupToolbarView();
    if (bar != nullptr && bar->toolbar() != nullptr) {
        const auto items = bar->toolbar()->items();
        // The sign is tested before the cast, since a negative index turned into size_t would
        // become a huge number. The item itself may also be null.
        if (index >= 0 && size_t(index) < items.size() && items[size_t(index)])
            rect = bar->toolbar()->popupToolbarItemRectInView(*items[size_t(index)],
                                                             const_cast<GridwellScreen*>(this));
        if (rect.isEmpty()) {
            // No such button: the middle of the toolbar.
            const QRect tb = bar->toolbar()->geometry();
            // A widget's geometry is given in its parent's coordinates, so the mapping starts from
            // the toolbar's parent and not from the toolbar.
            const QPoint mid = bar->toolbar()->parentWidget()->mapTo(
                const_cast<GridwellScreen*>(this), tb.center());
            rect = QRectF(mid.x(), mid.y(), 1, 1);
        }
    } else {
        // Without a toolbar the anchor is centred, 44 above the bottom edge: a screen of 400 by
        // 600 gives the point (200, 556).
        rect = QRectF(width() / 2.0, height() - 44.0, 1, 1);
    }
    if (navigatorWidget != nullptr) {
        // Both origins are measured in the same window and subtracted. With the screen at (0, 64)
        // and the navigator at (0, 0), the anchor moves down by 64. When the navigator is no
        // widget the rectangle stays in the screen's coordinates.
        const QPoint origin = mapTo(navigatorWidget->window(), QPoint(0, 0)) -
                              navigatorWidget->mapTo(navigatorWidget->window(), QPoint(0, 0));
        rect.translate(origin);
    }
    return RectF{rect.x(), rect.y(), rect.width(), rect.height()};
}

// Takes over the dialog and hands it to the navigator; with no navigator the dialog is destroyed
// on return. A missing device profile counts as a phone. The anchor matters only for the popover.
void GridwellScreen::PresentDialog(std::unique_ptr<Screen> dialog, const RectF& anchor) {
    INavigator* navigator = Navigator();
    if (navigator == nullptr)
        return;
    const IDeviceProfile* device = m_services.controller.device;
    // One dialog at a time: a new popover replaces the one shown.
    if (device != nullptr && device->IsTablet()) {
        // Remembered because DismissDialog and dialogScreen must address the same slot of the
        // navigator, and the dialog itself does not say which one it is in.
        m_dialogPopover = true;
        navigator->PresentPopover(std::move(dialog), anchor);
    } else {
        m_dialogPopover = false;
        navigator->PresentModal(std::move(dialog), true);
    }
}

void GridwellScreen::DismissDialog() {
    INavigator* navigator = Navigator();
    if (navigator == nullptr)
        return;
    if (m_dialogPopover)
        navigator->DismissPopover();
    else
        navigator->DismissModal(true);
}

// Closes what hangs on a place in the old layout: the function popup, a dialog shown as a popover,
// and the toolbar's popup. A modal dialog has no anchor and stays open.
void GridwellScreen::prepareForRotation() {
    if (m_entry)
        m_entry->hideFunctionPopup();
    INavigator* navigator = Navigator();
    if (m_dialogPopover && navigator != nullptr && navigator->Popover() != nullptr) {
        navigator->DismissPopover();
        m_dialogPopover = false;
    }
    if (controls::BMPopupToolbarView* bar = popupToolbarView(); bar != nullptr && bar->toolbar())
        bar->toolbar()->dismissPopupAnimated(true);
}

Screen* GridwellScreen::dialogScreen() const {
    INavigator* navigator = Navigator();
    if (navigator == nullptr)
        return nullptr;
    return m_dialogPopover ? navigator->Popover() : navigator->Modal();
}

// ---- Cell formatting ----

void GridwellScreen::showCellFormattingView() {
    // The lock is tested before anything is built, so a locked document shows its alert and no
    // dialog.
    if (m_controller->editingLocked()) {
        m_controller->showLockedAlert();
        return;
    }
    const IDeviceProfile& device =
        m_services.controller.device != nullptr ? *m_services.controller.device : PhoneProfile();
    // Stays null when there is no tile cache, and the dialog is then made without a font manager.
    // The shared pointer keeps the cache alive while the dialog is being made.
    DFontManagerQuartz* fonts = nullptr;
    const std::shared_ptr<TileCache> cache = TileCache::existingTileCache();
    if (cache)
        fonts = cache->pFontManager();
    ResultCode code = kResultOk;
    std::unique_ptr<CellFormattingViewController> dialog =
        CellFormattingViewController::initWithGridwellFile(m_controller->file(), fonts, device,
                                                           m_dialogCalls, &code);
    // A null dialog means that the file could not supply its format; the reason is in the code.
    if (!dialog) {
        m_controller->handleError(code);
        return;
    }
    dialog->setObjectName(QStringLiteral("CellFormattingView"));
    // The callbacks are set before PresentDialog, because the dialog is moved into it and the
    // local pointer is empty afterwards.
    dialog->cellFormattingDone = [this](CellFormattingViewController& d, gdw_cell_format* format,
                                        bool formatDirty, gdw_number_format* number,
                                        bool numberDirty) {
        cellFormattingDone(d, format, formatDirty, number, numberDirty);
    };
    dialog->cellFormattingCancelled = [this](CellFormattingViewController& d) {
        cellFormattingCancelled(d);
    };
    // The closure takes the alerts pointer and not the screen, and shows nothing when there is
    // none. OK is the one button, so it also serves as the cancel button at index 0; no answer is
    // awaited.
    IAlerts* alerts = m_services.controller.alerts;
    dialog->numberPage()->showNumberFormatDecimalValueAlert = [alerts] {
        if (alerts == nullptr)
            return;
        AlertRequest request;
        request.title = Localized(CellNumberFormat::kDecimalWarningTitle);
        request.message = Localized(CellNumberFormat::kDecimalWarningMessage);
        request.buttons = {Localized("OK")};
        request.cancelIndex = 0;
        alerts->Show(request, {});
    };
    PresentDialog(std::move(dialog), ToolbarItemRect(kFormattingToolbarItem));
}

// The number format is first put into the cell format, and the cell format is then applied to the
// file. A change of the number format alone therefore needs both calls. With neither flag set no
// engine call is made, and the dialog just closes.
void GridwellScreen::cellFormattingDone(CellFormattingViewController& dialog,
                                        gdw_cell_format* cellFormat, bool cellFormatIsDirty,
                                        gdw_number_format* numberFormat,
                                        bool numberFormatIsDirty) {
    (void)dialog;
    const GridwellDialogCalls& calls =
        m_dialogCalls != nullptr ? *m_dialogCalls : GridwellEngineDialogCalls();
    ResultCode code = kResultOk;
    {
        // The file is locked for the two engine calls only. The lock ends with this block, before
        // the grid is redrawn or an error is shown.
        GridwellFile& file = *m_controller->file();
        std::lock_guard<GridwellFile> hold(file);
        if (numberFormatIsDirty)
            code = calls.setNumberFormat(cellFormat, numberFormat);
        if (code == kResultOk && (cellFormatIsDirty || numberFormatIsDirty))
            code = calls.setCellFormat(file.file(), cellFormat);
    }
    GridwellDocumentView* grid = gridView();
    // Redrawn on failure too, before the result is looked at.
    if (grid != nullptr)
        grid->invalidateLimitedRect();
    if (code != kResultOk) {
        // The dialog stays so that the user may change or cancel it.
        m_controller->handleError(code);
        return;
    }
    updateUndoRedoSelector();
    DismissDialog();
    // The panes are refreshed after the dialog has closed; their result code is dropped, since the
    // format has already been applied.
    if (grid != nullptr)
        (void)grid->refreshFreezePanes();
}

void GridwellScreen::cellFormattingCancelled(CellFormattingViewController& dialog) {
    (void)dialog;
    DismissDialog();
}

// ---- Sorting ----

ResultCode GridwellScreen::sortSelection() {
    // Returns kResultOk although nothing is sorted: the alert has told the user, and an error code
    // would have the caller report it again.
    if (m_controller->editingLocked()) {
        m_controller->showLockedAlert();
        return kResultOk;
    }
    const GridwellDialogCalls& calls =
        m_dialogCalls != nullptr ? *m_dialogCalls : GridwellEngineDialogCalls();
    gdw_cell_reference start{0, 0}, end{0, 0};
    ResultCode code;
    {
        // Only the reading of the selection is done under the lock, which is released before an
        // alert or the dialog comes up.
        GridwellFile& file = *m_controller->file();
        std::lock_guard<GridwellFile> hold(file);
        code = calls.getSelection(file.file(), &start, &end);
    }
    if (code != kResultOk)
        return code;
    // Sorting needs at least two rows. A selection from row 3 to row 3 gets the alert, however
    // many columns it spans, while rows 3 to 4 go on to the dialog.
    if (start.row == end.row) {
        if (m_services.controller.alerts != nullptr)
            m_services.controller.alerts->Show(GridwellAlerts::cannotSort(), {});
        return code;
    }
    auto dialog = std::make_unique<CellSortingViewController>(
        m_controller->file(), m_services.scheduler, m_dialogCalls);
    dialog->cellSortingFinished = [this](CellSortingViewController& d, ResultCode result) {
        cellSortingFinished(d, result);
    };
    dialog->cellSortingCancelled = [this](CellSortingViewController& d) {
        cellSortingCancelled(d);
    };
    PresentDialog(std::move(dialog), ToolbarItemRect(kToolsToolbarItem));
    return code;
}

// Closes the dialog before the result is looked at, so a failed sort does not leave it open as a
// failed format does. On success only the selected cells are redrawn.
void GridwellScreen::cellSortingFinished(CellSortingViewController& dialog, ResultCode code) {
    (void)dialog;
    DismissDialog();
    if (code != kResultOk) {
        m_controller->handleError(code);
        return;
    }
    updateUndoRedoSelector();
    if (GridwellDocumentView* grid = gridView())
        grid->invalidateRect(grid->selectionRect());
}

void GridwellScreen::cellSortingCancelled(CellSortingViewController& dialog) {
    (void)dialog;
    DismissDialog();
}

// ---- Unsupported formulas ----

void GridwellScreen::showUnsupportedFormulasView() {
    // There is no test of the editing lock here, so the list can be opened for a locked document.
    INavigator* navigator = Navigator();
    if (navigator == nullptr)
        return;
    auto list = std::make_unique<UnsupportedFormulaCellsViewController>(m_controller->file(),
                                                                        m_dialogCalls);
    list->didSelectCell = [this](UnsupportedFormulaCellsViewController& l, int sheet, int row,
                                 int column) {
        unsupportedFormulaCellsDidSelect(l, sheet, row, column);
    };
    list->done = [this](UnsupportedFormulaCellsViewController& l) {
        unsupportedFormulaCellsDone(l);
    };
    // Always modal, on a tablet too.
    m_dialogPopover = false;
    navigator->PresentModal(std::move(list), true);
}

void GridwellScreen::unsupportedFormulaCellsDidSelect(UnsupportedFormulaCellsViewController& list,
                                                      int sheet, int row, int column) {
    (void)list;
    GridwellDocumentView* grid = gridView();
    if (grid != nullptr) {
        // The sheet is switched before the selection is set, because the row and column belong to
        // the sheet named in the list. The lock covers the switch alone.
        if (sheet != grid->sheetNumber()) {
            std::lock_guard<GridwellFile> hold(*m_controller->file());
            m_controller->showSheet(sheet);
        }
        (void)grid->setSelectionFromRow(row, column, row, column);
        // The active cell is read after the selection has moved, so this is the rectangle of the
        // chosen cell.
        grid->sheetView()->scrollRectToVisible(grid->activeCell(), true);
    }
    // The list was presented as a modal, and clearing the flag makes DismissDialog close the
    // modal.
    m_dialogPopover = false;
    DismissDialog();
}

void GridwellScreen::unsupportedFormulaCellsDone(UnsupportedFormulaCellsViewController& list) {
    (void)list;
    m_dialogPopover = false;
    DismissDialog();
}
