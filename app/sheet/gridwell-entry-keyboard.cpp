// The grid keyboard: while no editor of the bar has the focus, typed text starts an edit of the
// active cell, Backspace empties it, Delete clears the selection as the toolbar's Clear Cell does,
// and the arrows, Home and End move or extend the selection, as the platform's text input drives
// a text of cells.
#include "app/sheet/gridwell-entry.h"

#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-formula-bar.h"
#include "app/sheet/gridwell-selection-geometry.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cfloat>
#include <cmath>

SheetTextExtent GridwellEntry::extent() const {
    return SheetTextExtent{GridwellFile::maxRows, GridwellFile::maxColumns};
}

void GridwellEntry::insertText(const QString& typed) {
    if (!textFieldShouldBeginEditing())
        return;
    // The typed text replaces the cell's in the bar; nothing reaches the cell before a commit.
    QString text = typed;
    if (size_t(text.size()) > gridwell_formula_bar::kFormulaBarLimit)
        return;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    GridwellView& grid = sheetView();
    ++m_updating;
    grid.formulaTextField()->setText(text);
    grid.formulaTextView()->setPlainText(text);
    --m_updating;
    m_lastFieldText = m_lastViewText = text;
    Focus(Responder::kField);
}

void GridwellEntry::deleteBackward() {
    if (!textFieldShouldBeginEditing()) {
        if (m_services.showLockedFile)
            m_services.showLockedFile();
        return;
    }
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        const SheetTextRange kept = selectedTextRange();
        int32_t error[2] = {0, 0};
        static const uint16_t kEmpty[1] = {0};
        rc = gdw_set_cell_contents(m_file->file(), kEmpty, 0, error);
        setSelectedTextRange(kept);
    }
    if (rc != kResultOk) {
        if (m_services.handleError)
            m_services.handleError(rc);
        return;
    }
    m_view.invalidateRect(m_view.activeCell());
    (void)resetFormulaBarTextAndKeyboard(true);
}

void GridwellEntry::clearSelectedCells() {
    // The toolbar's Clear Cell: the contents of every cell of the selection, formats kept, one
    // step to undo.
    if (!textFieldShouldBeginEditing()) {
        if (m_services.showLockedFile)
            m_services.showLockedFile();
        return;
    }
    ResultCode rc;
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        rc = gdw_clear_cells(m_file->file());
    }
    if (rc != kResultOk) {
        if (m_services.handleError)
            m_services.handleError(rc);
        return;
    }
    // From the selection on: a cleared cell's text may have spilled into its neighbours.
    const QRectF s = m_view.selectionRect();
    m_view.invalidateRect(QRectF(s.x(), s.y(), FLT_MAX, FLT_MAX));
    (void)resetFormulaBarTextAndKeyboard(true);
    if (m_services.barsChanged)
        m_services.barsChanged();
}

SheetTextRange GridwellEntry::selectedTextRange() {
    int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (m_view.getSelectionFromRow(&r1, &c1, &r2, &c2) != kResultOk)
        return {};
    return SheetTextRange::sheetRangeWithStartRow(r1, c1, r2, c2);
}

void GridwellEntry::setSelectedTextRange(const SheetTextRange& range) {
    int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    const bool had = m_view.getSelectionFromRow(&r1, &c1, &r2, &c2) == kResultOk;
    if (m_view.setSelectionFromRow(range.start.row, range.start.col, range.end.row,
                                   range.end.col) != kResultOk)
        return;
    // The end that moved is the one shown.
    const bool startMoved = had && (range.start.row < r1 || range.start.col < c1);
    const SheetTextPosition shown = startMoved ? range.start : range.end;
    m_view.scrollCellToVisible(gdw_cell_reference{shown.col, shown.row}, false);
    (void)resetFormulaBarTextAndKeyboard(true);
}

SheetTextPosition GridwellEntry::closestPositionToPoint(const QPointF& point) {
    std::lock_guard<GridwellFile> lock(*m_file);
    gdw_file* engine = m_file->file();
    const double scale = m_view.viewScale();
    gdw_cell_reference cell{};
    if (gdw_set_dpi(engine, GridwellDpi(sheetView().zoomScale(), scale)) != kResultOk ||
        gdw_get_cell_reference_at_location(engine, m_view.sheetNumber(),
                                           int32_t(std::trunc(point.x() * scale)),
                                           int32_t(std::trunc(point.y() * scale)),
                                           &cell) != kResultOk)
        return {0, 0};
    return {cell.row, cell.column};
}

bool GridwellEntry::gridKeyPress(QKeyEvent* event) {
    const SheetTextExtent sheet = extent();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool control = mods & Qt::ControlModifier;
    auto move = [&](TextDirection direction, TextGranularity granularity) {
        SheetTextRange range = selectedTextRange();
        // The anchor is the first cell given (the active cell); the far corner moves.
        if (shift) {
            range.end = sheet.positionToBoundary(range.end, granularity, direction);
        } else {
            range.start = range.end = sheet.positionToBoundary(range.start, granularity, direction);
        }
        setSelectedTextRange(range);
        return true;
    };
    switch (event->key()) {
    case Qt::Key_Left:
        return move(TextDirection::kLeft, TextGranularity::kCharacter);
    case Qt::Key_Right:
        return move(TextDirection::kRight, TextGranularity::kCharacter);
    case Qt::Key_Up:
        return move(TextDirection::kUp, TextGranularity::kCharacter);
    case Qt::Key_Down:
        return move(TextDirection::kDown, TextGranularity::kCharacter);
    case Qt::Key_Home:
        return control ? move(TextDirection::kLeft, TextGranularity::kDocument)
                       : move(TextDirection::kLeft, TextGranularity::kLine);
    case Qt::Key_End:
        return control ? move(TextDirection::kRight, TextGranularity::kDocument)
                       : move(TextDirection::kRight, TextGranularity::kLine);
    case Qt::Key_Backspace:
        deleteBackward();
        return true;
    case Qt::Key_Delete:
        clearSelectedCells();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return move(TextDirection::kDown, TextGranularity::kCharacter);
    case Qt::Key_Tab:
        return move(TextDirection::kRight, TextGranularity::kCharacter);
    case Qt::Key_Backtab:
        return move(TextDirection::kLeft, TextGranularity::kCharacter);
    case Qt::Key_F2:
        // Edits the active cell in the expanded bar, as a double tap does.
        if (!textFieldShouldBeginEditing())
            return true;
        (void)resetFormulaBarTextAndKeyboard(true);
        setTextEditingToView();
        return true;
    default:
        break;
    }
    if (control || (mods & Qt::AltModifier) || (mods & Qt::MetaModifier))
        return false;
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    insertText(text);
    return true;
}
