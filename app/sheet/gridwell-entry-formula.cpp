// Formula entry's helpers: references picked on the grid, functions inserted from the
// catalogue, the function callout, and the catalogue itself.
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-entry-imp.h"

#include "app/sheet/function-callout.h"
#include "app/sheet/function-catalogue-view.h"
#include "app/sheet/function-catalogue.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-formula-bar.h"
#include "app/sheet/gridwell-selection-geometry.h"
#include "app/sheet/grid/selection-view.h"
#include "app/ui/device-profile.h"
#include "appbase/console-log.h"

#include <QDialog>
#include <QToolButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

using gridwell_entry::kNotFound;
using gridwell_entry::TextRange;

using gridwell_entry_imp::FromU16;
using gridwell_entry_imp::ToU16;

namespace {


// Both the keys of functionDefinitions() and the names looked up in it pass through here, so the
// two sides have to keep the same folding. The cast is needed because std::tolower is undefined
// for a negative char, which a byte of a non-ASCII UTF-8 letter can be.
std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Turns a rectangle in content points into a reference and puts it in place of the view's
// selection. The result is the range the new text occupies, which singleTap keeps so that a
// following drag can take it out; every refusal returns a default TextRange and leaves the text as
// it was.
TextRange GridwellEntry::insertCellReference(const QRectF& r) {
    GridwellView& grid = sheetView();
    if (m_responder == Responder::kField) {
        // The one-line field's text moves into the view, which takes the edit.
        ConsoleLog("Unexpected insertCellReference sent to textField!");
        setTextEditingToView();
    }
    QPlainTextEdit* view = grid.formulaTextView();
    const QTextCursor cursor = view->textCursor();
    const std::u16string text = ToU16(view->toPlainText());
    const TextRange selection{size_t(cursor.selectionStart()),
                              size_t(cursor.selectionEnd() - cursor.selectionStart())};
    // A reference needs something before it, at least the sign that starts the formula, so a
    // selection that begins at 0 is turned down before the engine is asked.
    if (selection.location == 0)
        return {};
    const double scale = m_view.viewScale();
    gdw_cell_reference first{}, last{};
    // The length goes in as the capacity, 8 units, and comes back as the length in use.
    uint16_t delimiter[8] = {};
    uint16_t delimiterLength = 8;
    {
        // One lock spans the DPI setting and the lookups, because the pixel positions passed below
        // mean what they should only at that DPI.
        std::lock_guard<GridwellFile> lock(*m_file);
        gdw_file* engine = m_file->file();
        ResultCode rc = gdw_set_dpi(engine, GridwellDpi(grid.zoomScale(), scale));
        if (rc == kResultOk)
            rc = gdw_get_cell_reference_at_location(engine, m_view.sheetNumber(),
                                                    int32_t(r.left() * scale),
                                                    int32_t(r.top() * scale), &first);
        // The right and bottom edges already belong to the next cell, so the last cell is looked
        // up one pixel before them. At scale 2 a rectangle from 100 to 150 asks for pixel 299, not
        // 300. With no width, std::max picks 200 over 199 and the lookup stays in the first cell.
        if (rc == kResultOk)
            rc = gdw_get_cell_reference_at_location(
                engine, m_view.sheetNumber(),
                int32_t(std::max(r.left() * scale, r.right() * scale - 1)),
                int32_t(std::max(r.top() * scale, r.bottom() * scale - 1)), &last);
        if (rc == kResultOk)
            rc = gdw_get_function_param_delimiter(engine, delimiter, &delimiterLength);
        if (rc != kResultOk)
            return {};
    }
    // A rectangle exactly as tall or as wide as the content is passed on as spanning it. The
    // doubles are compared for equality, so the caller's rectangle must not have been rounded on
    // the way.
    const QSizeF content = grid.contentSize();
    const std::u16string reference =
        gridwell_entry::referenceText(first, last, r.height() == content.height(),
                                      r.width() == content.width());
    const std::u16string_view separator(reinterpret_cast<const char16_t*>(delimiter),
                                        std::min<size_t>(delimiterLength, 8));
    // No value means the helper found no way to place the reference at this selection; nothing has
    // been changed by then.
    std::optional<gridwell_entry::TextEdit> edit =
        gridwell_entry::insertCellReference(text, selection, reference, separator);
    if (!edit)
        return {};
    // The limit holds for picked references too.
    if (gridwell_formula_bar::decideEdit(text.size(), selection.length,
                                         std::u16string_view(edit->text).substr(
                                             selection.location, edit->inserted.length)) ==
        gridwell_formula_bar::EditDecision::kRefuse)
        return {};
    // The text goes in before the callout is updated, since updateFunctionPopup reads text and
    // caret back from the view.
    SetViewText(FromU16(edit->text), int(edit->caret));
    updateFunctionPopup();
    return edit->inserted;
}

// tapDrag calls this on every move. The first call takes out the reference that the opening tap
// inserted; clearing m_tapCellReference at the end makes the later calls return at once.
void GridwellEntry::removeTapCellReference() {
    if (!m_tapCellReference.found())
        return;
    const Responder which = m_responder == Responder::kField ? Responder::kField : Responder::kView;
    const std::u16string text = ToU16(EditorText(which));
    std::optional<std::u16string> removed = gridwell_entry::removeRange(text, m_tapCellReference);
    if (!removed) {
        // The cell's text stays out of the log: a protected workbook's contents are decrypted
        // only into its own scratch folder.
        ConsoleLog("Attempted to remove invalid tap cell reference: {%zu, %zu} in a text of %zu "
                   "units",
                   m_tapCellReference.location, m_tapCellReference.length, text.size());
        return;
    }
    // The switch to the view comes before SetViewText, as it brings the field's old text along and
    // would otherwise overwrite the shortened one.
    if (which == Responder::kField) {
        ConsoleLog("Unexpected removeTapCellReference sent for text field!");
        setTextEditingToView();
    }
    // The caret lands where the reference began, so the one picked by the drag goes into the same
    // place.
    SetViewText(FromU16(*removed), int(m_tapCellReference.location));
    m_tapCellReference = {};
    updateFunctionPopup();
}

// Puts a chosen function into the edit, or starts an edit with it when neither editor is active.
// The helper of the same name works out the new text; its formula flag separates an insertion into
// a formula from a replacement of the whole text, and the length limit is checked against a
// different string in each case.
void GridwellEntry::insertFunctionText(const std::string& signature) {
    GridwellView& grid = sheetView();
    QPlainTextEdit* view = grid.formulaTextView();
    std::u16string text;
    TextRange range;
    bool focused = true;
    if (m_responder == Responder::kView) {
        const QTextCursor cursor = view->textCursor();
        range = {size_t(cursor.selectionStart()),
                 size_t(cursor.selectionEnd() - cursor.selectionStart())};
        text = ToU16(view->toPlainText());
    } else if (m_responder == Responder::kField) {
        ConsoleLog("Unexpected insertFunctionText for text field!");
        text = ToU16(grid.formulaTextField()->text());
        range = {0, 0};
    } else {
        focused = false;
    }
    // The selection saved when the catalogue opened wins over the current one. It is cleared
    // straight away, so it serves a single insertion.
    if (m_insertFunctionSelection.found())
        range = m_insertFunctionSelection;
    m_insertFunctionSelection = {};
    const gridwell_entry::FunctionInsertion insertion = gridwell_entry::insertFunctionText(
        text, range, focused, gridwell_entry::toUtf16(signature));
    const auto refused = [&](size_t length, TextRange replaced, std::u16string_view with) {
        return gridwell_formula_bar::decideEdit(length, replaced.length, with) ==
               gridwell_formula_bar::EditDecision::kRefuse;
    };
    if (insertion.formula) {
        if (refused(text.size(), insertion.range, insertion.inserted)) {
            updateFunctionPopup();
            return;
        }
        // Switching editors carries the field's text into the view, so it has to happen before the
        // finished formula is written there.
        if (m_responder == Responder::kField)
            setTextEditingToView();
        SetViewText(FromU16(insertion.text), int(insertion.caret));
        updateFunctionPopup();
        return;
    }
    if (m_responder == Responder::kView && refused(text.size(), insertion.range, insertion.text)) {
        updateFunctionPopup();
        return;
    }
    // An edit begins the usual way, through the field: it may be refused, in which case nothing is
    // inserted. Otherwise the field gets the text first, because setTextEditingToView takes it
    // from there.
    if (m_responder != Responder::kView) {
        if (!textFieldShouldBeginEditing())
            return;
        // QLineEdit::setText emits textChanged before it returns, so m_updating is raised around
        // the call. It is a counter, which lets updates nest.
        ++m_updating;
        grid.formulaTextField()->setText(FromU16(insertion.text));
        --m_updating;
        setTextEditingToView();
    }
    SetViewText(FromU16(insertion.text), int(insertion.caret));
    updateFunctionPopup();
}

// Maps lower-case function names to signatures, filled on first use. If the list can't be had the
// map stays empty and the next call tries again. For two signatures with the same name the later
// one wins.
const std::map<std::string, std::string>& GridwellEntry::functionDefinitions() {
    if (m_functionDefinitions.empty()) {
        const auto all = function_catalogue::functionListForCategory(0, m_services.localize);
        for (const std::string& signature : all.value_or(std::vector<std::string>{}))
            m_functionDefinitions[Lower(function_catalogue::functionNameOf(signature))] = signature;
    }
    return m_functionDefinitions;
}

FunctionCalloutView* GridwellEntry::functionPopup() const {
    return m_callout.data();
}

// Deleting null does nothing, so this may be called with no callout up. m_callout isn't reset
// here; it has to notice the widget's end by itself, as a QPointer does.
void GridwellEntry::hideFunctionPopup() {
    delete m_callout.data();
}

// Brings the callout in line with the view's text and caret, and so has to run after either
// changes. It hides the callout, moves its current parameter when the function is still the same,
// or replaces it.
void GridwellEntry::updateFunctionPopup() {
    GridwellView& grid = sheetView();
    QPlainTextEdit* view = grid.formulaTextView();
    if (!isFormulaBarFirstResponder()) {
        hideFunctionPopup();
        return;
    }
    const std::u16string text = ToU16(view->toPlainText());
    const size_t caret = size_t(view->textCursor().selectionStart());
    std::optional<gridwell_entry::OpenFunction> open = gridwell_entry::functionAtCaret(text, caret);
    if (!open) {
        hideFunctionPopup();
        return;
    }
    const std::string name = gridwell_entry::toUtf8(open->name);
    // Noted before hideFunctionPopup, after which it could no longer be told whether the new
    // callout replaces one or appears afresh; showInRectangle is given that difference.
    const bool present = m_callout != nullptr;
    if (present && Lower(m_callout->functionName()) == Lower(name)) {
        m_callout->setCurrentParameter(open->argument, true);
        return;
    }
    hideFunctionPopup();
    const auto& definitions = functionDefinitions();
    auto found = definitions.find(Lower(name));
    // A name that isn't in the catalogue gets no callout, and the one for the previous function is
    // already gone.
    if (found == definitions.end())
        return;
    QWidget* host = m_services.calloutHost != nullptr ? m_services.calloutHost : &grid;
    auto* callout = new FunctionCalloutView(found->second, *m_services.scheduler, host);
    callout->setObjectName(QStringLiteral("FunctionCallout"));
    SetGridwellTag(callout, kFunctionPopupViewTag);
    callout->setCurrentParameter(open->argument, false);
    QRectF area;
    if (m_services.navigationBarFrame) {
        area = m_services.navigationBarFrame();
        // Taller at the bottom by the field's offset inside the bar, so the arrow reaches it.
        const QRectF field = grid.assignedFrame(grid.formulaTextField());
        // With a bar 44 high and the field 8 below its top, the area becomes 52 high. A negative
        // offset counts as 0, so the area doesn't shrink.
        area.setHeight(area.height() + std::max(0.0, field.top()));
    } else {
        // Without a navigation bar to cover: the strip under the bar, so the text stays seen.
        const QRectF bar = grid.assignedFrame(grid.formulaBar());
        area = QRectF(bar.left(), bar.bottom(), bar.width(), 44);
    }
    callout->showInRectangle(area, !present);
    callout->show();
    callout->raise();
    m_callout = callout;
}

// ---- The catalogue ----

FunctionCatalogueView* GridwellEntry::functionCatalogue() const {
    // The view is a child of the dialog and dies with it, so the plain pointer is handed out only
    // while the dialog is there.
    return m_catalogueDialog ? m_catalogue : nullptr;
}

void GridwellEntry::gridwellViewDidPressInsertFunction(GridwellView& view) {
    m_view.gridwellViewDidPressInsertFunction(view);
    if (m_services.locked && m_services.locked()) {
        if (m_services.showLockedFile)
            m_services.showLockedFile();
        return;
    }
    // A second press is ignored while the catalogue is open; another dialog would take over
    // m_catalogue from the first.
    if (m_catalogueDialog)
        return;
    // The selection is saved while the view still has the focus, for insertFunctionText to use
    // once the dialog has closed. In the other case it is cleared, so that one left from an
    // earlier, cancelled visit can't be applied.
    if (m_responder == Responder::kView) {
        const QTextCursor cursor = sheetView().formulaTextView()->textCursor();
        m_insertFunctionSelection = {size_t(cursor.selectionStart()),
                                     size_t(cursor.selectionEnd() - cursor.selectionStart())};
    } else {
        m_insertFunctionSelection = {};
    }
    // Opening the dialog takes the focus from the editor. The flag stays up until open() has
    // returned, which it does without waiting for the user's choice.
    m_ignoreTextViewCancelEditing = true;
    auto* dialog = new QDialog(sheetView().window());
    dialog->setObjectName(QStringLiteral("FunctionCatalogueDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    m_catalogue = new FunctionCatalogueView(m_services.localize, dialog);
    layout->addWidget(m_catalogue);
    m_catalogue->chosen = [this](const std::string& signature) {
        insertFunctionCategoryViewController(signature);
    };
    m_catalogue->cancelled = [this] { insertFunctionCategoryViewControllerCancelled(); };
    const bool tablet = m_services.device != nullptr && m_services.device->IsTablet();
    // Changing the window flags of a widget hides it, so they are set before open() shows the
    // dialog.
    if (tablet) {
        // A popover of 320 x 480 under the button.
        dialog->setWindowFlags(Qt::Popup);
        dialog->resize(320, 480);
        QToolButton* button = view.insertFunctionButton();
        if (button != nullptr)
            dialog->move(button->mapToGlobal(QPoint(0, button->height())));
    } else {
        dialog->setModal(true);
        dialog->resize(sheetView().window()->size());
    }
    m_catalogueDialog = dialog;
    dialog->open();
    m_ignoreTextViewCancelEditing = false;
}

void GridwellEntry::insertFunctionCategoryViewController(const std::string& signature) {
    // Closing deletes the dialog later; it counts as gone at once.
    if (m_catalogueDialog)
        m_catalogueDialog->close();
    // Both pointers go before the insertion, so the catalogue can be opened again even if the
    // deferred deletion hasn't run. Until it runs, the catalogue that made this call still exists.
    m_catalogueDialog = nullptr;
    m_catalogue = nullptr;
    insertFunctionText(signature);
}

void GridwellEntry::insertFunctionCategoryViewControllerCancelled() {
    if (m_catalogueDialog)
        m_catalogueDialog->close();
    m_catalogueDialog = nullptr;
    m_catalogue = nullptr;
}
