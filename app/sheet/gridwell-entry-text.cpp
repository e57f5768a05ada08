// The formula bar: starting and ending an edit, the editors' change rules, loading the active
// cell's text and committing it, Return and Tab, the navigation bar's Cancel and Done, and the
// keyboard's reactions.
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-entry-imp.h"

#include "app/sheet/function-callout.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-formula-bar.h"
#include "app/sheet/gridwell-selection-geometry.h"
#include "app/sheet/grid/selection-view.h"
#include "app/ui/device-profile.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <limits>
#include <vector>

using gridwell_formula_bar::EditDecision;

using gridwell_entry_imp::FromU16;
using gridwell_entry_imp::ToU16;


// Takes over the grid's delegate, the editors' events and the touch views' reports; the destructor
// hands them back. The tasks deferred in these methods hold a weak_ptr to m_alive and give up when
// it no longer locks, which is the case once this object's members are gone.
GridwellEntry::GridwellEntry(GridwellDocumentView& view, std::shared_ptr<GridwellFile> file,
                             const GridwellEntryServices& services)
    : m_view(view), m_file(std::move(file)), m_services(services),
      m_alive(std::make_shared<bool>(true)) {
    GridwellView& grid = sheetView();
    grid.setDelegate(this);
    QLineEdit* field = grid.formulaTextField();
    QPlainTextEdit* text = grid.formulaTextView();
    field->installEventFilter(this);
    text->installEventFilter(this);
    // Cells up to the file formats' longest text load whole.
    field->setMaxLength(std::numeric_limits<int>::max());
    // textEdited reports only the user's edits, whereas the view's textChanged below also fires
    // for setPlainText. Programmatic changes are therefore bracketed with m_updating, which makes
    // EditorChanged return at once.
    connect(field, &QLineEdit::textEdited, this, [this] { EditorChanged(Responder::kField); });
    connect(text, &QPlainTextEdit::textChanged, this, [this] { EditorChanged(Responder::kView); });
    connect(text, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (m_updating > 0)
            return;
        // Kept so that EditorChanged can put the caret back after it has taken back a change that
        // was too long.
        m_lastViewCaret = sheetView().formulaTextView()->textCursor().position();
        if (m_responder == Responder::kView)
            updateFunctionPopup();
    });
    // The grid's scroll views take the keys while no editor has the focus.
    for (grid::TiledScrollView* pane :
         {grid.gridScrollView(), grid.freezePane1GridScrollView(), grid.freezePane2GridScrollView(),
          grid.freezePane3GridScrollView()}) {
        // A pane can be absent, so each pointer is tested before use.
        if (pane == nullptr)
            continue;
        pane->installEventFilter(this);
        pane->viewport()->installEventFilter(this);
        // Qt delivers input method events only to widgets that carry this attribute.
        pane->setAttribute(Qt::WA_InputMethodEnabled);
    }
    // Before the first layout the field has no width. The size then stays at its invalid default,
    // with which textWillFitInOneLine answers false for any text, until setTextEditingToView
    // records a real one.
    if (field->width() > 0)
        m_textFieldSize = QSizeF(field->size());
    // The starting point for EditorChanged, which compares each new text with the last accepted
    // one.
    m_lastFieldText = field->text();
    m_lastViewText = text->toPlainText();

    // Taps are converted to content coordinates here, while the drag callbacks below hand their
    // points on as reported.
    m_touch.gotSingleTapAtPoint = [this](controls::TouchDetectingView* v, QPointF p) {
        singleTap(v, gridwell_entry_imp::TouchToContent(v, p));
    };
    m_touch.gotDoubleTapAtPoint = [this](controls::TouchDetectingView* v, QPointF p) {
        doubleTap(v, gridwell_entry_imp::TouchToContent(v, p));
    };
    m_touch.gotTapDragFromPoint = [this](controls::TouchDetectingView* v, QPointF a, QPointF b) {
        tapDrag(v, a, b);
    };
    m_touch.gotHoverDragFromPoint = [this](controls::TouchDetectingView* v, QPointF a, QPointF b) {
        hoverDrag(v, a, b);
    };
    m_touch.didStopDragging = [this](controls::TouchDetectingView* v) { didStopDragging(v); };
    m_touch.didSetNewTransform = [this](controls::TouchDetectingView* v) { didSetNewTransform(v); };
    attachTouchViews();
}

GridwellEntry::~GridwellEntry() {
    *m_alive = false;
    StopAutoscroll();
    // 0 means that no popup update is pending.
    if (m_popupTask != 0)
        m_services.scheduler->Cancel(m_popupTask);
    hideFunctionPopup();
    delete m_catalogueDialog.data();
    GridwellView& grid = sheetView();
    // The delegate is given back only if it is still this object, so one set by someone else in
    // the meantime stays in place.
    if (grid.delegate() == this)
        grid.setDelegate(&m_view);
    // The touch views stay with the grid and report to the view half again.
    for (controls::TouchDetectingView* touch : TouchViews()) {
        // The same ownership test as for the grid. Touch views of type GridTouchView go back to
        // the view half's delegate, the others are left without one.
        if (touch->delegate() == &m_touch)
            touch->setDelegate(
                dynamic_cast<GridTouchView*>(touch) != nullptr ? &m_view.touchDelegate() : nullptr);
        touch->removeEventFilter(this);
    }
}

// Dereferenced without a test: the view half must have its grid view for as long as this object
// lives.
GridwellView& GridwellEntry::sheetView() const {
    return *m_view.sheetView();
}

// ---- Focus ----

void GridwellEntry::Focus(Responder which) {
    const Responder before = m_responder;
    // Set before Qt moves the focus. When the field hands over to the view, the field's focus-out
    // arrives with m_responder already at kView, so EditorFocusOut ignores it.
    SetResponder(which);
    GridwellView& grid = sheetView();
    switch (which) {
    case Responder::kField:
        grid.formulaTextField()->setFocus(Qt::OtherFocusReason);
        // Queued only on entering the field, so focusing it again while it is the responder adds
        // no second hand-over.
        if (before != Responder::kField) {
            // The one-line field hands its edit over to the multi-line view on a later turn.
            std::weak_ptr<bool> alive = m_alive;
            m_services.scheduler->After(0, [this, alive] {
                // Done, Cancel or another focus move may have come before this turn; the bar then
                // must not expand again.
                if (alive.lock() && m_responder == Responder::kField)
                    setTextEditingToView();
            });
        }
        break;
    case Responder::kView:
        grid.formulaTextView()->setFocus(Qt::OtherFocusReason);
        // Cancel and Done appear on entering the multi-line view, not for the short time the field
        // holds the edit.
        if (before != Responder::kView) {
            grid.setSheetButtonHidden(true, true);
            setNavigationButtonsForFormulaEditing(true);
        }
        break;
    case Responder::kGrid:
        grid.gridScrollView()->setFocus(Qt::OtherFocusReason);
        break;
    case Responder::kNone:
        break;
    }
    // Formula mode depends on the responder as well as on the text, so it is worked out again
    // after each move.
    m_view.setFormulaMode(isFormulaBarInFormulaMode());
}

void GridwellEntry::becomeFirstResponder() {
    Focus(Responder::kGrid);
}

void GridwellEntry::resignFirstResponder() {
    // Only the multi-line view has an edit to cancel here. cancelEditing ends by giving the grid
    // the focus, so the responder must be set to kNone after it, not before.
    if (m_responder == Responder::kView && !m_ignoreTextViewCancelEditing)
        cancelEditing();
    SetResponder(Responder::kNone);
}

void GridwellEntry::EditorFocusOut(Responder which, int reason) {
    // Only a move to another control of the screen ends the edit: our own moves change the
    // responder first, and a deactivated window or an opened popup keeps it.
    if (m_responder != which || reason == Qt::ActiveWindowFocusReason ||
        reason == Qt::PopupFocusReason)
        return;
    QWidget* now = QApplication::focusWidget();
    // Focus that went to a different window, such as a dialog, leaves the edit open. With no focus
    // widget at all the edit still ends.
    if (now != nullptr && now->window() != sheetView().window())
        return;
    if (which == Responder::kView) {
        if (!m_ignoreTextViewCancelEditing)
            cancelEditing();
        SetResponder(Responder::kNone);
        return;
    }
    SetResponder(Responder::kNone);
}

bool GridwellEntry::textFieldShouldBeginEditing() const {
    // Without a locked callback, editing may begin.
    return !(m_services.locked && m_services.locked());
}

bool GridwellEntry::isFormulaBarFirstResponder() const {
    return m_responder == Responder::kField || m_responder == Responder::kView;
}

bool GridwellEntry::isFormulaBarInFormulaMode() const {
    // Text left in the bar while the grid has the keys doesn't count: "=A1" gives formula mode
    // only while one of the editors is the responder.
    if (!isFormulaBarFirstResponder())
        return false;
    const QString text = EditorText(m_responder);
    // Only the very first character decides, so "=A1" is a formula and " =A1" is not. The empty
    // test has to come before at(0).
    return !text.isEmpty() && text.at(0) == QLatin1Char('=');
}

QString GridwellEntry::EditorText(Responder which) const {
    GridwellView& grid = sheetView();
    // Every responder other than kView reads the one-line field.
    return which == Responder::kView ? grid.formulaTextView()->toPlainText()
                                     : grid.formulaTextField()->text();
}

void GridwellEntry::SetBothTexts(const QString& text) {
    GridwellView& grid = sheetView();
    // A counter rather than a flag, so that bracketed sections can nest. The editors emit their
    // change signals inside the set calls, so the bracket covers them.
    ++m_updating;
    grid.formulaTextView()->setPlainText(text);
    grid.formulaTextField()->setText(text);
    --m_updating;
    // Both records must match what was just loaded, or the next keystroke would be measured
    // against the previous cell's text.
    m_lastViewText = m_lastFieldText = text;
    m_lastViewCaret = int(text.size());
    m_view.setFormulaMode(isFormulaBarInFormulaMode());
}

void GridwellEntry::SetViewText(const QString& text, int caret) {
    QPlainTextEdit* view = sheetView().formulaTextView();
    ++m_updating;
    // setPlainText moves the caret and resets the undo history, so it is skipped when the text is
    // already there.
    if (view->toPlainText() != text)
        view->setPlainText(text);
    QTextCursor cursor = view->textCursor();
    // The caret may come from a longer text: 9 in a text of 5 characters becomes 5.
    cursor.setPosition(std::clamp(caret, 0, int(text.size())));
    view->setTextCursor(cursor);
    --m_updating;
    m_lastViewText = text;
    m_lastViewCaret = cursor.position();
    m_view.setFormulaMode(isFormulaBarInFormulaMode());
}

void GridwellEntry::setTextEditingToView() {
    GridwellView& grid = sheetView();
    // Measured only while the bar is collapsed, because this is the width textWillFitInOneLine
    // later compares against when the field is no longer laid out that way.
    if (!grid.formulaBarExpanded() && grid.formulaTextField()->width() > 0)
        m_textFieldSize = QSizeF(grid.formulaTextField()->size());
    ++m_updating;
    grid.setFormulaBarExpanded(true);
    --m_updating;
    // Read again after expanding: whatever the expansion did to the view's text went past
    // EditorChanged, which was silenced.
    m_lastViewText = grid.formulaTextView()->toPlainText();
    Focus(Responder::kView);
    QTextCursor cursor = grid.formulaTextView()->textCursor();
    // Editing continues at the end of the text, wherever the caret stood in the field.
    cursor.movePosition(QTextCursor::End);
    ++m_updating;
    grid.formulaTextView()->setTextCursor(cursor);
    --m_updating;
    m_lastViewCaret = cursor.position();
    updateFunctionPopup();
}

void GridwellEntry::setTextEditingToField() {
    GridwellView& grid = sheetView();
    // Caret and text are taken from the view before the bar collapses, then used for the field's
    // keyboard type and cursor.
    const int caret = grid.formulaTextView()->textCursor().position();
    const std::u16string text = ToU16(grid.formulaTextView()->toPlainText());
    ++m_updating;
    grid.setFormulaBarExpanded(false);
    --m_updating;
    m_lastFieldText = grid.formulaTextField()->text();
    // Chosen from the text in front of the caret, unlike a freshly loaded cell, where the whole
    // text decides.
    m_fieldKeyboard = gridwell_formula_bar::keyboardTypeBeforeCaret(text, size_t(caret));
    // The field takes the edit as it stands: no begin-editing hand-over back to the view.
    SetResponder(Responder::kField);
    grid.formulaTextField()->setFocus(Qt::OtherFocusReason);
    grid.formulaTextField()->setCursorPosition(caret);
    updateFunctionPopup();
}

bool GridwellEntry::textWillFitInOneLine(const QString& text) const {
    const QFontMetricsF metrics(sheetView().formulaTextField()->font());
    // Strictly less: in a field 200 wide a text of 199.5 fits and one of exactly 200 does not. The
    // recorded collapsed width is used, since the bar is usually expanded when this is asked.
    return metrics.horizontalAdvance(text) < m_textFieldSize.width();
}

// ---- Changes ----

bool GridwellEntry::EditorKey(Responder which, QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return with Alt does not commit. It falls through to the printable test below, fails it,
        // and is left to the editor.
        if (event->modifiers() & Qt::AltModifier)
            break;
        m_tapCellReference = {};
        if (HandleReturnOrTab(false))
            return true;
        return true;
    case Qt::Key_Tab:
        m_tapCellReference = {};
        HandleReturnOrTab(true);
        return true;
    case Qt::Key_Escape:
        cancelEditing();
        return true;
    default:
        break;
    }
    const QString typed = event->text();
    // Keys without text, such as the arrows, and control characters such as Backspace's are not
    // subject to the limit.
    if (typed.isEmpty() || !typed.at(0).isPrint())
        return false;
    // Typing past the limit does nothing; deleting and replacing still work.
    size_t selected = 0;
    if (which == Responder::kView) {
        // Typed text replaces the selection, so its length is passed along. Like the text's length
        // it is counted in UTF-16 units.
        selected = size_t(sheetView().formulaTextView()->textCursor().selectedText().size());
    } else {
        selected = size_t(sheetView().formulaTextField()->selectedText().size());
    }
    const size_t length = size_t(EditorText(which).size());
    return gridwell_formula_bar::decideEdit(length, selected, ToU16(typed)) ==
           EditDecision::kRefuse;
}

void GridwellEntry::EditorChanged(Responder which) {
    if (m_updating > 0)
        return;
    GridwellView& grid = sheetView();
    // A reference to the member, so the assignment near the end of this method updates the record
    // of the editor that changed.
    QString& last = which == Responder::kView ? m_lastViewText : m_lastFieldText;
    QString now = EditorText(which);
    // A change that lengthens the text past the limit (a paste, an input method's text) is
    // taken back, whatever way it came.
    if (now.size() > last.size() && size_t(now.size()) > gridwell_formula_bar::kFormulaBarLimit) {
        ++m_updating;
        if (which == Responder::kView) {
            grid.formulaTextView()->setPlainText(last);
            QTextCursor cursor = grid.formulaTextView()->textCursor();
            // setPlainText has moved the caret, so it is put back, kept within the restored text.
            cursor.setPosition(std::clamp(m_lastViewCaret, 0, int(last.size())));
            grid.formulaTextView()->setTextCursor(cursor);
        } else {
            grid.formulaTextField()->setText(last);
        }
        --m_updating;
        return;
    }
    // The remembered range refers to positions in the text before this change, so it is dropped.
    m_tapCellReference = {};
    std::u16string text = ToU16(now);
    if (gridwell_formula_bar::replaceLineFeeds(text)) {
        now = FromU16(text);
        if (which == Responder::kView) {
            // Read before the text is set, which moves the caret; the same offset is then used in
            // the new text.
            const int caret = grid.formulaTextView()->textCursor().position();
            SetViewText(now, caret);
        } else {
            ++m_updating;
            const int caret = grid.formulaTextField()->cursorPosition();
            grid.formulaTextField()->setText(now);
            grid.formulaTextField()->setCursorPosition(caret);
            --m_updating;
        }
    }
    last = now;
    if (which == Responder::kView)
        m_lastViewCaret = grid.formulaTextView()->textCursor().position();
    m_view.setFormulaMode(isFormulaBarInFormulaMode());
    updateFunctionPopup();
}

// ---- The engine ----

ResultCode GridwellEntry::ReadCellText(std::u16string* out) {
    gdw_file* engine = m_file->file();
    uint16_t length = 0;
    ResultCode rc = gdw_get_cell_contents(engine, nullptr, &length);
    if (rc != kResultOk)
        return rc;
    // The whole text: its length asked first, then a buffer that holds it.
    std::vector<uint16_t> buffer(size_t(length) + 1, 0);
    // The size is passed as 16 bits. A length of 65535 gives a buffer of 65536 units, which would
    // wrap to 0 without the cap.
    uint16_t capacity = uint16_t(std::min<size_t>(buffer.size(), 0xFFFF));
    rc = gdw_get_cell_contents(engine, buffer.data(), &capacity);
    if (rc != kResultOk)
        return rc;
    // The engine may report a different count the second time, so the smallest one wins. The last
    // unit of the buffer is never copied: with a length of 5 the buffer has 6 units and at most 5
    // are taken.
    const size_t units = std::min<size_t>({capacity, length, buffer.size() - 1});
    out->assign(reinterpret_cast<const char16_t*>(buffer.data()), units);
    return kResultOk;
}

ResultCode GridwellEntry::resetFormulaBarTextAndKeyboard(bool setKeyboard) {
    std::u16string text;
    {
        // The lock covers only the engine's part and is released before the editors are touched.
        std::lock_guard<GridwellFile> lock(*m_file);
        const ResultCode rc = ReadCellText(&text);
        // On failure the bar keeps its old text and keyboard types.
        if (rc != kResultOk)
            return rc;
    }
    // With false, as after Done, Return and Tab, the editors keep the keyboard type they had.
    if (setKeyboard)
        m_fieldKeyboard = m_viewKeyboard = gridwell_formula_bar::keyboardTypeForText(text);
    SetBothTexts(FromU16(text));
    return kResultOk;
}

void GridwellEntry::showActiveCell() {
    if (isFormulaBarFirstResponder())
        return;
    (void)resetFormulaBarTextAndKeyboard(true);
}

ResultCode GridwellEntry::commitEditing() {
    // The responder decides which editor is read, so this has to run before the focus moves or the
    // bar collapses. With the grid as responder, the field's text is what gets committed.
    const std::u16string text = ToU16(
        EditorText(m_responder == Responder::kView ? Responder::kView : Responder::kField));
    std::lock_guard<GridwellFile> lock(*m_file);
    std::u16string old;
    ResultCode rc = ReadCellText(&old);
    if (rc != kResultOk)
        return rc;
    // An unchanged text writes nothing and redraws nothing, so Return or Tab on an untouched cell
    // only moves the selection.
    if (old == text)
        return kResultOk;
    gdw_file* engine = m_file->file();
    int32_t error[2] = {0, 0};
    rc = gdw_set_cell_contents(engine, reinterpret_cast<const uint16_t*>(text.data()),
                               int32_t(text.size()), error);
    if (rc != kResultOk)
        return rc;
    GridwellView& grid = sheetView();
    // The bounds asked for below come in pixels at this resolution, so it must be set first.
    rc = gdw_set_dpi(engine, GridwellDpi(grid.zoomScale(), m_view.viewScale()));
    gdw_cell_reference used{}, largest{};
    if (rc == kResultOk)
        rc = gdw_get_sheet_dimensions(engine, m_view.sheetNumber(), &used, &largest);
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (rc == kResultOk)
        rc = gdw_get_cell_bounds_from_reference(engine, m_view.sheetNumber(), &used, &x, &y, &w,
                                                &h);
    if (rc != kResultOk)
        return rc;
    const double scale = m_view.viewScale();
    // The right and bottom edges of the `used` cell, taken back from pixels: x 300 and w 100 at a
    // scale of 2 give a width of 200.
    grid.setDataSize(QSizeF((double(x) + w) / scale, (double(y) + h) / scale));
    m_view.invalidateWorkbook();
    return kResultOk;
}

void GridwellEntry::doneEditing() {
    for (int tag : {kCellRefViewTag, kFreezePane1CellRefViewTag, kFreezePane2CellRefViewTag,
                    kFreezePane3CellRefViewTag}) {
        if (SelectionView* view = m_view.selectionView(tag))
            view->setHidden(true);
    }
    // Committed while the editor is still the responder. If it fails, the bar stays expanded with
    // the typed text, so the user can correct it or cancel.
    const ResultCode rc = commitEditing();
    if (rc != kResultOk) {
        if (m_services.handleError)
            m_services.handleError(rc);
        return;
    }
    // While set, a focus change caused by collapsing the bar or focusing the grid can't start
    // cancelEditing on an edit that is already committed.
    m_ignoreTextViewCancelEditing = true;
    GridwellView& grid = sheetView();
    ++m_updating;
    grid.setFormulaBarExpanded(false);
    --m_updating;
    setNavigationButtonsForFormulaEditing(false);
    grid.setSheetButtonHidden(false, true);
    Focus(Responder::kGrid);
    (void)resetFormulaBarTextAndKeyboard(false);
    DeferUpdatePopup(200);
    m_ignoreTextViewCancelEditing = false;
}

// Nothing is written to the engine: the typed text is discarded by loading the active cell's
// contents again.
void GridwellEntry::cancelEditing() {
    // Keeps the collapse and the focus move below from entering this method a second time.
    m_ignoreTextViewCancelEditing = true;
    GridwellView& grid = sheetView();
    ++m_updating;
    grid.setFormulaBarExpanded(false);
    --m_updating;
    for (int tag : {kCellRefViewTag, kFreezePane1CellRefViewTag, kFreezePane2CellRefViewTag,
                    kFreezePane3CellRefViewTag}) {
        if (SelectionView* view = m_view.selectionView(tag))
            view->setHidden(true);
    }
    (void)resetFormulaBarTextAndKeyboard(true);
    setNavigationButtonsForFormulaEditing(false);
    grid.setSheetButtonHidden(false, true);
    Focus(Responder::kGrid);
    m_tapCellReference = {};
    DeferUpdatePopup(200);
    m_ignoreTextViewCancelEditing = false;
}

void GridwellEntry::DeferUpdatePopup(int64_t ms) {
    // At most one update is pending; a newer request replaces the older one and starts its delay
    // afresh.
    if (m_popupTask != 0)
        m_services.scheduler->Cancel(m_popupTask);
    std::weak_ptr<bool> alive = m_alive;
    m_popupTask = m_services.scheduler->After(ms, [this, alive] {
        if (!alive.lock())
            return;
        // Cleared first, so that a later request or the destructor doesn't cancel a task that has
        // already run.
        m_popupTask = 0;
        updateFunctionPopup();
    });
}

bool GridwellEntry::handleReturn() {
    return HandleReturnOrTab(false);
}

bool GridwellEntry::handleTab() {
    return HandleReturnOrTab(true);
}

// Commits, then moves one cell right for Tab or down for Return. Returns false, with the failure
// reported, if the commit or the move fails, and true otherwise, even when there is no cell to
// move to.
bool GridwellEntry::HandleReturnOrTab(bool tab) {
    // Taken before the move, so that the headers of the selection being left can be redrawn
    // afterwards.
    const QRectF oldSelection = m_view.selectionRect();
    GridwellView& grid = sheetView();
    {
        std::lock_guard<GridwellFile> lock(*m_file);
        // commitEditing locks the file again on this thread, so the file's lock must allow
        // nesting.
        ResultCode rc = commitEditing();
        if (rc != kResultOk) {
            if (m_services.handleError)
                m_services.handleError(rc);
            return false;
        }
        const QRectF active = m_view.activeCell();
        const QSizeF content = grid.contentSize();
        const double scale = m_view.viewScale();
        // At the last column or row the commit still stands and the selection stays on the cell.
        const bool room = tab ? active.right() < content.width() : active.bottom() < content.height();
        if (room) {
            // One pixel beyond the active cell, so a merged cell is left as a whole.
            const int32_t x = tab ? int32_t(active.right() * scale + 1) : int32_t(active.left() * scale);
            const int32_t y = tab ? int32_t(active.top() * scale) : int32_t(active.bottom() * scale + 1);
            gdw_file* engine = m_file->file();
            gdw_cell_reference next{};
            rc = gdw_set_dpi(engine, GridwellDpi(grid.zoomScale(), scale));
            if (rc == kResultOk)
                rc = gdw_get_cell_reference_at_location(engine, m_view.sheetNumber(), x, y, &next);
            if (rc == kResultOk)
                rc = gdw_select_cell(engine, &next);
            if (rc != kResultOk) {
                if (m_services.handleError)
                    m_services.handleError(rc);
                return false;
            }
        }
    }
    // The selection collapses to the new active cell, drawn from the engine's.
    (void)m_view.refreshSelection();
    (void)resetFormulaBarTextAndKeyboard(false);
    int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (m_view.getSelectionFromRow(&r1, &c1, &r2, &c2) == kResultOk)
        m_view.scrollCellToVisible(gdw_cell_reference{c1, r1}, true);
    if (m_view.selectionRect() != oldSelection) {
        grid.refreshHeadersInRect(oldSelection);
        grid.refreshHeadersInRect(m_view.selectionRect());
    }
    // The edit goes on in the next cell. If its text fits on one line, the bar goes back to the
    // one-line field on a later turn, provided the view still has the edit by then.
    if (m_responder == Responder::kView) {
        if (textWillFitInOneLine(grid.formulaTextView()->toPlainText())) {
            std::weak_ptr<bool> alive = m_alive;
            m_services.scheduler->After(0, [this, alive] {
                if (alive.lock() && m_responder == Responder::kView)
                    setTextEditingToField();
            });
        } else {
            updateFunctionPopup();
        }
    }
    return true;
}

void GridwellEntry::setNavigationButtonsForFormulaEditing(bool editing) {
    // barsChanged is called only for a real change, so callers may repeat the current state
    // freely.
    if (m_editingButtons == editing)
        return;
    m_editingButtons = editing;
    if (m_services.barsChanged)
        m_services.barsChanged();
}

// ---- The keyboard ----

void GridwellEntry::keyboardDidShow(const QRectF& endFrameInWindow) {
    if (!m_services.followsKeyboard)
        return;
    GridwellView& grid = sheetView();
    QWidget* root = m_services.keyboardRoot != nullptr ? m_services.keyboardRoot : &grid;
    QRectF covered = endFrameInWindow;
    // Only the origin is moved into the root view's coordinates; the size stays. If the root is
    // the window itself, the two systems already agree.
    if (QWidget* window = root->window(); window != root)
        covered.moveTopLeft(root->mapFrom(window, endFrameInWindow.topLeft()));
    // Only the part over the root view counts: in a root 800 high, a keyboard at y 600 with a
    // height of 300 covers 200.
    m_keyboardRect = covered.intersected(QRectF(root->rect()));
    const double height = std::max(0.0, m_keyboardRect.height());
    if (m_keyboardRect.isEmpty())
        m_keyboardRect = QRectF();
    grid.setKeyboardHeight(height);
    // Laid out before scrolling, so that the active cell is brought into the area left above the
    // keyboard.
    grid.layoutSubviews();
    const bool fullScreen = m_services.inFullScreenMode && m_services.inFullScreenMode();
    if (m_services.setToolbarHidden)
        m_services.setToolbarHidden(fullScreen || height > 0);
    if (height > 0) {
        int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        if (m_view.getSelectionFromRow(&r1, &c1, &r2, &c2) == kResultOk)
            m_view.scrollCellToVisible(gdw_cell_reference{c1, r1}, true);
        m_keyboardUp = true;
        // The exit button is hidden while the keyboard is up, even in full-screen mode; the branch
        // below and keyboardWillHide bring it back.
        grid.setExitFullScreenButtonHidden(true, false);
    } else {
        m_keyboardUp = false;
        grid.setExitFullScreenButtonHidden(!fullScreen, false);
    }
}

void GridwellEntry::keyboardWillHide() {
    if (!m_services.followsKeyboard)
        return;
    GridwellView& grid = sheetView();
    grid.setKeyboardHeight(0);
    grid.layoutSubviews();
    m_keyboardRect = QRectF();
    m_keyboardUp = false;
    const bool fullScreen = m_services.inFullScreenMode && m_services.inFullScreenMode();
    if (m_services.setToolbarHidden)
        m_services.setToolbarHidden(fullScreen);
    grid.setExitFullScreenButtonHidden(!fullScreen, true);
}

void GridwellEntry::KeyboardFollowsResponder() {
    // The on-screen keyboard shows while an editor of the bar has the focus; the grid takes
    // keys without one.
    const bool editing = isFormulaBarFirstResponder();
    // Only a change between editing and not editing acts. Moving from the field to the view
    // changes the responder but leaves the keyboard and the layout alone.
    if (editing == m_keyboardShown)
        return;
    m_keyboardShown = editing;
    if (!editing) {
        keyboardWillHide();
        return;
    }
    // Without a device, or without a rectangle from it, an empty one is passed on: nothing is
    // covered, though the editor still counts as having its keyboard.
    const std::optional<RectF> rect =
        m_services.device != nullptr ? m_services.device->KeyboardRect() : std::nullopt;
    keyboardDidShow(rect ? QRectF(rect->x, rect->y, rect->width, rect->height) : QRectF());
}

void GridwellEntry::SetResponder(Responder which) {
    // Responder changes go through here rather than to the member directly, so that the keyboard's
    // state can't fall out of step.
    m_responder = which;
    KeyboardFollowsResponder();
}
