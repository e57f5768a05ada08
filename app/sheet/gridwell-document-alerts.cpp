// The spreadsheet screen's alerts, its confirmation sheets and its two one-field dialogs
// (password, go to cell), and what each answer does.
#include "app/sheet/gridwell-document-view-controller.h"

#include <algorithm>
#include <cstdio>

#include "app/document/document-alerts.h"
#include "app/sheet/grid/header-helper.h"
#include "app/sheet/gridwell-commands.h"
#include "app/ui/localized-alert.h"
#include "app/ui/localized.h"
#include "app/ui/save-failure.h"
#include "app/ui/ui-utils.h"
#include "appbase/console-log.h"

namespace gridwell_alerts {

// A row of kErrors. error() shows it with tag 0, so OK merely dismisses it and the workbook stays
// open.
struct ErrorText {
    ResultCode code;
    const char* title;
    const char* message;
};

// Texts that more than one row of kErrors shares, so that codes with the same meaning to the user
// read the same.
constexpr const char kCannotPaste[] = "Cannot Perform Paste";
constexpr const char kCannotInsert[] = "Cannot Perform Insert";
constexpr const char kInsertMessage[] = "This insert operation cannot be performed because it "
                                        "would push one or more nonblank cells off of the "
                                        "worksheet.";
constexpr const char kCannotDeleteSheet[] = "Cannot Delete Sheet";
constexpr const char kLastSheetMessage[] = "The selected sheet is the last data sheet in the "
                                           "workbook and therefore cannot be deleted.";

// Failures with a known cause. A code missing here, from the formula table and from the disk-full
// and read-only checks ends in the general "Error" alert, whose answer leaves the screen.
constexpr ErrorText kErrors[] = {
    {0x07371712, kCannotPaste, "There is nothing on the clipboard to paste!"},
    {0x07371713, kCannotPaste,
     "There is not enough room to perform this paste operation as it would go beyond the end "
     "of the worksheet."},
    {0x07371716, kCannotInsert, kInsertMessage},
    {0x0737173B, kCannotInsert, kInsertMessage},
    {0x07371719, "Cannot Edit Cell",
     "The selected cell is locked and on a protected sheet, therefore it cannot be edited."},
    {0x0737171A, "Sheet Protected", "The selected sheet is protected and cannot be edited."},
    {0x0737171F, kCannotDeleteSheet, kLastSheetMessage},
    {0x07371720, kCannotDeleteSheet, kLastSheetMessage},
    {0x07371722, "Cannot Perform Action", "This action cannot be performed on merged cells."},
    {0x07371750, "Cannot Resize", "Cannot set the column\\row size to zero"},
    {0x0737175D, "Cannot Save",
     "This workbook has cells past column IV or row 65,536 that were left out when it opened. "
     "Saving it, or saving it as a new file, would lose them, so it stays read-only."},
};

// Shared by the five codes for which no more exact advice is given.
constexpr const char kFixFormula[] = "The formula you entered is invalid.  Please fix the formula "
                                     "and try again.";
constexpr const char kNoArrays[] = "Array formulas are not supported.  Please remove all arrays "
                                   "and try again.";

struct FormulaText {
    ResultCode code;
    const char* message;
};

// This table also decides what counts as a formula error: isFormulaError looks codes up here, so
// adding a row moves that code from the general alerts to "Invalid Formula".
constexpr FormulaText kFormulaErrors[] = {
    {0x07371715, "The formula you entered contains an unsupported function.  Please fix the "
                 "formula and try again."},
    {0x07371717, "The formula you entered contains a circular reference.  Please remove the "
                 "circular reference and try again."},
    {0x07371740, "The formula you entered is missing a closing quotation mark.  Please fix the "
                 "formula and try again."},
    {0x07371741, kFixFormula},
    {0x07371742, kFixFormula},
    {0x07371743, kFixFormula},
    {0x07371744, "The formula you entered is missing an opening parenthesis.  Please fix the "
                 "formula and try again."},
    {0x07371745, "The formula you entered is missing a closing parenthesis.  Please fix the "
                 "formula and try again."},
    {0x07371746, kFixFormula},
    {0x07371747, "The formula you entered contains an unexpected token.  Please fix the formula "
                 "and try again."},
    {0x07371748, kNoArrays},
    {0x07371749, "The formula you entered has too few parameters.  Please fix the formula and "
                 "try again."},
    {0x0737174A, "The formula you entered has too many parameters.  Please fix the formula and "
                 "try again."},
    {0x0737174B, kNoArrays},
    {0x07371751, kFixFormula},
};

// The tags whose answers ShowAlert passes on to alertAnswered. A new alert that needs an answer
// must be listed here as well as handled there, or its answer is just logged. The tags for
// unsupported formulas and cells left out are absent because ShowAlert gives those alerts no
// callback.
bool IsKnownTag(int tag) {
    switch (tag) {
    case kGridwellTagInvalidPassword:
    case kGridwellTagError:
    case kGridwellTagReadOnly:
    case kGridwellTagDeleteRow:
    case kGridwellTagDeleteColumn:
    case kGridwellTagDeleteSheet:
    case kGridwellTagInsertSheet:
    case kGridwellTagNoDataSheet:
    case kGridwellTagUnsuspensionConflict:
    case kGridwellTagBadTempFiles:
    case kGridwellTagUnsavedChanges:
    case kGridwellTagOpenFailed:
    case kGridwellTagUnsavedChangesSheet:
        return true;
    default:
        return false;
    }
}

} // namespace gridwell_alerts

namespace GridwellAlerts {

bool isFormulaError(ResultCode code) {
    for (const auto& entry : gridwell_alerts::kFormulaErrors)
        if (entry.code == code)
            return true;
    return false;
}

// The message stays null for a code outside the table; error() and handleError both test
// isFormulaError before they come here.
AlertRequest formulaParseError(ResultCode code) {
    const char* message = nullptr;
    for (const auto& entry : gridwell_alerts::kFormulaErrors)
        if (entry.code == code)
            message = entry.message;
    return LocalizedAlert(0, "Invalid Formula", message, {"OK"});
}

// Tries the most specific text first: formula errors, then kErrors, then a full disk, then a
// read-only file. What remains is treated as unexpected.
AlertRequest error(ResultCode code) {
    if (isFormulaError(code))
        return formulaParseError(code);
    for (const auto& entry : gridwell_alerts::kErrors)
        if (entry.code == code)
            return LocalizedAlert(0, entry.title, entry.message, {"OK"});
    // A full disk (the scratch folder's, under an edit) or the file's permissions keep the
    // workbook open: the user can free space or save elsewhere.
    if (IsDiskFullResult(code))
        return LocalizedAlert(0, "Disk Full",
                              "The disk is full, so the change could not be made.  The workbook "
                              "stays open: free some space, then try again.",
                              {"OK"});
    // This alert carries the read-only tag, so its answer can lead to saving under a new name
    // instead of leaving the screen.
    if (IsReadOnlyResult(code))
        return readOnlyWarning();
    // The tag matters here: alertAnswered suspends or closes the workbook and pops the screen for
    // it, as the message announces. The message is filled in afterwards because it contains the
    // reason for this code.
    AlertRequest request = LocalizedAlert(kGridwellTagError, "Error", nullptr, {"OK"});
    request.message = LocalizedWith(
        "An unexpected error occurred: %@. The workbook will now close.", "%@", AlertReason(code));
    return request;
}

// Like the other alerts with the open-failed tag, any answer to it ends in forceCloseDocument.
AlertRequest unexpectedErrorOnOpen(ResultCode code) {
    AlertRequest request =
        LocalizedAlert(kGridwellTagOpenFailed, "Unexpected Error", nullptr, {"OK"});
    request.message =
        LocalizedWith("The workbook could not be opened: %@.", "%@", AlertReason(code));
    return request;
}

AlertRequest unsupportedPasswordEncryption() {
    return LocalizedAlert(
        kGridwellTagOpenFailed, "Password Protection",
        "This version of Ostrane doesn't support the encryption level used to password "
        "protect this file.",
        {"OK"});
}

AlertRequest unsupported2007Password() {
    return LocalizedAlert(
        kGridwellTagOpenFailed, "Password Protection",
        "This file is protected by a password in a way that this version of Ostrane cannot "
        "open.",
        {"OK"});
}

AlertRequest fileExceedsLimits() {
    return LocalizedAlert(
        kGridwellTagOpenFailed, "Unsupported Spreadsheet",
        "This spreadsheet contains data beyond the limits of 256 columns and 65,536 rows "
        "that Ostrane can show.",
        {"OK"});
}

AlertRequest corruptFile() {
    return DocumentAlertTexts::corruptFile(kGridwellTagOpenFailed);
}

AlertRequest unsupportedFileType() {
    return LocalizedAlert(
        kGridwellTagOpenFailed, "Invalid File",
        "This file cannot be opened because it is not an Excel 97 or later workbook.", {"OK"});
}

// Chooses the alert for the result of opening a workbook. Success and a needed password give none,
// since neither is a failure to report.
std::optional<AlertRequest> openFailure(ResultCode code) {
    switch (code) {
    case kResultOk:
    case kGridwellPasswordNeeded:
        return std::nullopt;
    // The same code means "Cannot Perform Insert" in kErrors. On opening it means data beyond the
    // grid's limits, so results of an open must be translated here and not by error().
    case 0x0737173B:
        return fileExceedsLimits();
    case 0x0737173C:
        return unsupported2007Password();
    case 0x07370013:
    case 0x07371737:
        return unsupportedPasswordEncryption();
    case 0x07371752:
    // A workbook cut off before its streams end reads past the file's end: it is as damaged as
    // one whose records do not hold together, not an unexpected failure.
    case 0x07370104:
        return corruptFile();
    case 0x0737174F:
    case 0x07371754:
    case 0x0737176D: // an Excel 2.x to 4.0 worksheet
        return unsupportedFileType();
    default:
        return unexpectedErrorOnOpen(code);
    }
}

AlertRequest badTempFiles() {
    return DocumentAlertTexts::badTempFiles(kGridwellTagBadTempFiles, "Cannot Unsuspend");
}

AlertRequest unsuspensionConflict() {
    return DocumentAlertTexts::unsuspensionConflict(kGridwellTagUnsuspensionConflict);
}

// The order of the buttons is part of the contract: alertAnswered reopens the recorded workbook
// for index 1, "Yes", and drops the record for any other index.
AlertRequest unsavedChanges() {
    return YesByDefault(LocalizedAlert(
        kGridwellTagUnsavedChanges, "Unsaved Changes",
        "A workbook was not closed properly the last time.  Reopen that file?", {"No", "Yes"}));
}

AlertRequest noDataSheet() {
    return LocalizedAlert(
        kGridwellTagNoDataSheet, "No Valid Sheets",
        "The selected file cannot be opened as it only contains chart worksheets which "
        "are not supported by Ostrane.",
        {"OK"});
}

AlertRequest unsupportedFormulas() {
    return LocalizedAlert(kGridwellTagUnsupportedFormulas, "Locked File",
                          "This file contains unsupported functions and therefore is read-only.",
                          {"OK"});
}

// `where` is the subject of the sentence, standing before "could not be opened and are not shown",
// so it has to read as a plural phrase.
AlertRequest cellsLeftOut(const std::string& where) {
    AlertRequest request = LocalizedAlert(kGridwellTagCellsLeftOut, "Read Only", nullptr, {"OK"});
    request.message = LocalizedWith(
        "This workbook is larger than Ostrane can hold: %@ could not be opened and are not "
        "shown. The workbook is read-only; saving it, or saving it as a new file, would lose "
        "them.",
        "%@", where);
    return request;
}

AlertRequest invalidPassword() {
    return DocumentAlertTexts::invalidPassword(kGridwellTagInvalidPassword);
}

AlertRequest readOnlyWarning() {
    return DocumentAlertTexts::readOnlyWarning(kGridwellTagReadOnly);
}

AlertRequest nothingToUndo() {
    return DocumentAlertTexts::nothingToUndo();
}

AlertRequest cannotSort() {
    return LocalizedAlert(0, "Cannot Sort", "You must select a region to sort", {"OK"});
}

AlertRequest gotoCellNotVisible() {
    return LocalizedAlert(
        0, "Cell Hidden",
        "The cell is hidden and cannot be selected. You must unhide the row or column "
        "the cell is in in order to select it.",
        {"OK"});
}

// columnLabel counts from 0, hence the minus one, while the number of rows is already the last
// row's 1-based number. With 256 columns and 65,536 rows the result is IV65536.
std::string lastCellReference() {
    return HeaderHelper::columnLabel(GridwellFile::maxColumns - 1) +
           std::to_string(GridwellFile::maxRows);
}

AlertRequest invalidCellRef() {
    AlertRequest request = LocalizedAlert(0, "Invalid Cell", nullptr, {"OK"});
    std::string text = Localized("Please enter a valid reference between A1 and %@%i");
    // The column and row placeholders are replaced together as one four-character run, because
    // lastCellReference gives both at once. A translation without that exact run is shown as it
    // stands.
    const size_t at = text.find("%@%i");
    if (at != std::string::npos)
        text.replace(at, 4, lastCellReference());
    request.message = text;
    return request;
}

AlertRequest findNotFound() {
    return LocalizedAlert(0, "Text not found.", nullptr, {"OK"});
}

// Builds the confirmation sheet for actions 3 to 6, and nothing for any other number. The tag set
// here is what later tells alertAnswered which action was confirmed.
std::optional<AlertRequest> delayedAction(int action) {
    AlertRequest request;
    request.style = AlertRequest::Style::kActionSheet;
    // The deletion sheets share one layout: the destructive button at index 0 and Cancel at 1.
    // alertAnswered relies on it and deletes for index 0.
    const auto destructive = [&request](int tag, const char* title, const char* button) {
        request.tag = tag;
        request.title = Localized(title);
        request.buttons = {Localized(button), Localized("Cancel")};
        request.destructiveIndex = 0;
        request.cancelIndex = 1;
    };
    switch (action) {
    case 3:
        request.tag = kGridwellTagInsertSheet;
        request.title = Localized("Insert new sheet at the end of the workbook, before the "
                                  "current sheet or after the current sheet?");
        // InsertSheetAnswered reads these by position, 0 End, 1 Before, 2 After, so the order must
        // change in both places together. Cancel, at 3, falls into its default and inserts
        // nothing.
        request.buttons = {Localized("End"), Localized("Before"), Localized("After"),
                           Localized("Cancel")};
        request.cancelIndex = 3;
        return request;
    // From here the numbers are those of GridwellDelayedAction: 4 column, 5 row, 6 sheet.
    // alertAnswered turns the tags back into the same numbers.
    case 4:
        destructive(kGridwellTagDeleteColumn,
                    "Deletion of columns cannot be undone. Do you want to continue?",
                    "Delete Column");
        return request;
    case 5:
        destructive(kGridwellTagDeleteRow,
                    "Deletions of rows cannot be undone. Do you want to continue?", "Delete Row");
        return request;
    case 6:
        destructive(kGridwellTagDeleteSheet,
                    "Deletion of worksheets cannot be undone. Do you want to continue?",
                    "Delete Sheet");
        return request;
    default:
        return std::nullopt;
    }
}

AlertRequest unsavedChangesSheet(bool newDocument) {
    return DocumentAlertTexts::unsavedChangesSheet(newDocument, kGridwellTagUnsavedChangesSheet);
}

} // namespace GridwellAlerts

// Shows an alert and, when its tag calls for an answer, routes that answer to alertAnswered.
void GridwellDocumentViewController::ShowAlert(const AlertRequest& request) {
    // The answer can arrive after the screen is gone. The callback holds a weak pointer and tests
    // it before it touches `this`.
    std::weak_ptr<bool> alive = m_alive;
    // Copied because the callback may run long after the caller's request has ended.
    const std::string title = request.title;
    // Alerts without a tag only inform: no answer is awaited.
    if (request.tag == 0 || request.tag == kGridwellTagUnsupportedFormulas ||
        request.tag == kGridwellTagCellsLeftOut) {
        m_services.alerts->Show(request, {});
        return;
    }
    m_services.alerts->Show(request, [this, alive, title](int tag, int buttonIndex) {
        if (alive.expired())
            return;
        // The tag comes back from the alert service; one that IsKnownTag does not list is logged
        // with the alert's title and goes no further.
        if (!gridwell_alerts::IsKnownTag(tag)) {
            ConsoleLog("Received delegate call from unrecogznied UIAlertView with title \"%s\"",
                       title.c_str());
            return;
        }
        alertAnswered(tag, buttonIndex);
    });
}

// The screen's common path for failed engine calls: finds the underlying cause, then shows the
// formula alert or the one error() picks.
void GridwellDocumentViewController::handleError(ResultCode code) {
    // Memory the engine could not free because the scratch disk took no more pages is a full
    // disk to the user, who can do something about that.
    if (m_file)
        code = m_file->failureCause(code);
    // Formula errors are the user's typing and not engine trouble, so they return before the log
    // line below.
    if (GridwellAlerts::isFormulaError(code)) {
        handleFormulaParseError(code);
        return;
    }
    ConsoleLog("OSTX: %s  ($%08lX)", "Gridwell engine call failed",
               static_cast<unsigned long>(code));
    ShowAlert(GridwellAlerts::error(code));
}

// Differs from handleError in the text for a full disk: error() speaks of a change that could not
// be made, whereas here it was a save. Everything else goes on to handleError, which may ask
// failureCause again about the code already translated.
void GridwellDocumentViewController::handleSaveError(ResultCode code) {
    if (m_file)
        code = m_file->failureCause(code);
    if (IsDiskFullResult(code)) {
        ConsoleLog("OSTX: %s  ($%08lX)", "Gridwell save failed", static_cast<unsigned long>(code));
        ShowAlert(DiskFullAlert());
        return;
    }
    handleError(code);
}

void GridwellDocumentViewController::handleFormulaParseError(ResultCode code) {
    ShowAlert(GridwellAlerts::formulaParseError(code));
}

void GridwellDocumentViewController::showLockedAlert() {
    // Unsupported functions take precedence: a workbook that has them and also left cells out
    // shows "Locked File". The text about cells left out appears when they are the sole reason.
    ShowAlert(m_hasUnsupportedFormulas || m_cellsLeftOut.empty()
                  ? GridwellAlerts::unsupportedFormulas()
                  : GridwellAlerts::cellsLeftOut(m_cellsLeftOut));
}

void GridwellDocumentViewController::showReadOnlyWarning() {
    // The usual warning sends the user to a new file, which could not keep the cells left out
    // either: such a workbook says what it lacks instead.
    if (!m_cellsLeftOut.empty()) {
        ShowAlert(GridwellAlerts::cellsLeftOut(m_cellsLeftOut));
        return;
    }
    ShowAlert(GridwellAlerts::readOnlyWarning());
}

// Shows the confirmation without an anchor. An action that delayedAction does not know shows
// nothing here, unlike in the anchored overload below.
void GridwellDocumentViewController::showDelayedActionAlert(int action) {
    if (const std::optional<AlertRequest> sheet = GridwellAlerts::delayedAction(action))
        ShowAlert(*sheet);
}

// Shows the confirmation pointing at `anchor`. An unknown action still puts up a sheet, with
// Cancel as its one button, and is logged.
void GridwellDocumentViewController::showDelayedActionAlert(int action, const RectF& anchor) {
    std::optional<AlertRequest> sheet = GridwellAlerts::delayedAction(action);
    if (!sheet) {
        ConsoleLog("showCannotUndoDialogForAction called for invalid action");
        AlertRequest cancel;
        cancel.style = AlertRequest::Style::kActionSheet;
        cancel.buttons = {Localized("Cancel")};
        cancel.cancelIndex = 0;
        sheet = cancel;
    }
    sheet->anchorX = anchor.x;
    sheet->anchorY = anchor.y;
    sheet->anchorWidth = anchor.width;
    sheet->anchorHeight = anchor.height;
    ShowAlert(*sheet);
}

// Carries out the answer to each tagged alert or sheet. What an index means depends on the tag,
// because each request orders its own buttons.
void GridwellDocumentViewController::alertAnswered(int tag, int buttonIndex) {
    // Index 0 means cancel just for the read-only warning, the one case that reads this. On the
    // deletion sheets index 0 is the button that deletes.
    const bool cancel = buttonIndex == 0;
    switch (tag) {
    // Whatever the answer, the user is asked again; leaving is done by cancelling the password
    // dialog itself.
    case kGridwellTagInvalidPassword:
        showPasswordDialog();
        return;
    case kGridwellTagError:
        // Leaving after an unexpected error suspends an open workbook, so that its journal and
        // record stay and the next open offers it back. A password-protected one is closed
        // instead, its edits saved encrypted where that needs no question: its journal would
        // keep the typed cells in the clear.
        if (m_state == State::kOpen && m_file->fileOpen())
            (void)(hasPassword() ? closeProtectedDocument() : suspendDocument());
        // Set after the workbook has been suspended or closed, since the test above needs the open
        // state, and before the screen is popped.
        m_state = State::kClosed;
        Pop();
        return;
    case kGridwellTagReadOnly:
        // A dismissal without a button has its own value and is not index 0, so it is tested
        // separately and counts as a refusal.
        if (!cancel && buttonIndex != kAlertDismissed) {
            saveDocumentAs();
        } else {
            // Without the save, whatever waited for it is called off: the close that was to
            // follow, and a quit, which gets the answer no.
            m_closeAfterSave = false;
            m_quitAnswer.Give(false);
        }
        return;
    case kGridwellTagNoDataSheet:
    case kGridwellTagOpenFailed:
        forceCloseDocument();
        return;
    // These alerts only inform that the suspended state cannot be used; any answer drops the
    // record and opens the document afresh.
    case kGridwellTagUnsuspensionConflict:
    case kGridwellTagBadTempFiles:
        DropRecordAndOpen();
        return;
    case kGridwellTagUnsavedChanges:
        // A dismissal is treated like "No": anything but index 1 gives up the recorded workbook.
        if (buttonIndex == 1)
            ReopenRecorded();
        else
            DropRecordAndOpen();
        return;
    case kGridwellTagDeleteRow:
    case kGridwellTagDeleteColumn:
    case kGridwellTagDeleteSheet:
        // Cancel and a dismissal fall through and leave the sheet as it was.
        if (buttonIndex == 0)
            performCurrentDelayedAction(tag == kGridwellTagDeleteRow      ? 5
                                        : tag == kGridwellTagDeleteColumn ? 4
                                                                          : 6);
        return;
    case kGridwellTagInsertSheet:
        InsertSheetAnswered(buttonIndex);
        return;
    case kGridwellTagUnsavedChangesSheet:
        // The flag must match the one the sheet was built with, because the choice behind an index
        // depends on whether the document is new.
        answerUnsavedChanges(UnsavedChangesChoiceFor(buttonIndex, newDocument()));
        return;
    default:
        return;
    }
}

// Turns the chosen button into the index the new sheet will have. With three sheets and sheet 1
// showing, End gives 3, Before 1 and After 2.
void GridwellDocumentViewController::InsertSheetAnswered(int buttonIndex) {
    switch (buttonIndex) {
    case 0: {
        uint32_t count = 0;
        {
            // The inner block ends the file lock before insertSheet runs, so its alert or handler
            // is not called while this lock is held.
            std::lock_guard<GridwellFile> hold(*m_file);
            if (gdw_get_sheet_count(m_file->file(), &count) != kResultOk)
                return;
        }
        // Sheets count from 0, so the count is the index just past the last one.
        insertSheet(static_cast<int>(count));
        return;
    }
    case 1:
        insertSheet(m_sheetNumber);
        return;
    case 2:
        insertSheet(m_sheetNumber + 1);
        return;
    default:
        return;
    }
}

DocumentController::ClosingSave GridwellDocumentViewController::saveBeforeClosing() {
    // A workbook that left cells out is not saved (saveDocument says why): it stays open
    // rather than closing without its edits.
    const bool refused = !m_cellsLeftOut.empty();
    // The refusal is kept apart from the result: even when saveDocument answers kResultOk, a
    // workbook with cells left out reports kNotSaved and the close does not go ahead.
    const ResultCode result = saveDocument();
    if (result != kResultOk)
        handleSaveError(result);
    return result != kResultOk || refused ? ClosingSave::kNotSaved : ClosingSave::kSaved;
}

// Asks for the password before the workbook is open. Accepting leads through AcceptPassword to
// openDocument; a wrong password raises the invalid password alert, whose answer comes back here.
void GridwellDocumentViewController::showPasswordDialog() {
    GridwellFieldRequest request;
    request.tag = kGridwellTagPasswordDialog;
    request.title = Localized("Enter Password");
    request.prompt = Localized("Enter Password To Open File");
    request.placeholder = Localized("password");
    request.secure = true;
    // A tablet shows the dialog as a form sheet over the opening screen, a phone over all.
    if (tablet())
        request.modalStyle = ModalPresentationStyle::FormSheet;
    m_state = State::kAsking;
    // Both callbacks outlive this call and can run after the screen is gone, so each tests the
    // weak pointer first.
    std::weak_ptr<bool> alive = m_alive;
    m_services.fieldPrompt->Show(
        request,
        [this, alive](const std::string& text) {
            if (!alive.expired())
                AcceptPassword(text);
        },
        [this, alive] {
            if (alive.expired())
                return;
            // The workbook stays unopened; a record being resumed stays for a later try.
            m_services.fieldPrompt->Close(true);
            // No workbook is open at this point, so there is nothing to suspend or save before the
            // screen goes.
            m_state = State::kClosed;
            Pop();
        });
}

// Closes the dialog, keeps the typed password for the opening and starts it over.
void GridwellDocumentViewController::AcceptPassword(const std::string& text) {
    m_services.fieldPrompt->Close(false);
    // Done before the assignment, which by itself does not promise to erase the characters of an
    // earlier attempt.
    WipePassword();
    m_currentPassword = text;
    openDocument();
}

// Asks for a cell reference. On a tablet it is a popover of fixed size, elsewhere the prompt's
// usual form.
void GridwellDocumentViewController::showGoToCellDialog() {
    GridwellFieldRequest request;
    request.tag = kGridwellTagGoToCell;
    request.title = Localized("Go To Cell");
    std::string prompt = Localized("Enter a cell reference between A1 and %@%d");
    // This text uses %d for the row where the "Invalid Cell" alert uses %i, so each search has to
    // match its own wording.
    if (const size_t at = prompt.find("%@%d"); at != std::string::npos)
        prompt.replace(at, 4, GridwellAlerts::lastCellReference());
    request.prompt = prompt;
    request.placeholder = Localized("Cell");
    request.allCaps = true;
    if (tablet()) {
        request.popover = true;
        request.popoverSize = kGridwellGoToCellPopoverSize;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_services.fieldPrompt->Show(
        request,
        [this, alive](const std::string& text) {
            if (!alive.expired())
                AcceptGoToCell(text);
        },
        [this, alive] {
            if (!alive.expired())
                CloseGoToCell();
        });
}

// Control stays in the dialog until a reference is accepted, so a typing slip does not cost the
// user the prompt.
void GridwellDocumentViewController::AcceptGoToCell(const std::string& text) {
    // A nonzero answer has told the user why; the dialog stays for another try.
    if (goToCell(text) != kResultOk)
        return;
    CloseGoToCell();
}

void GridwellDocumentViewController::CloseGoToCell() {
    m_services.fieldPrompt->Close(true);
}

// Without commands there is nowhere to move and nothing to report: kResultOk lets AcceptGoToCell
// close the dialog.
ResultCode GridwellDocumentViewController::goToCell(const std::string& reference) {
    return m_commands != nullptr ? m_commands->goToCell(reference) : kResultOk;
}

// Runs a confirmed deletion. An installed handler is asked first, and answering true means it has
// dealt with the action; otherwise the commands carry it out.
void GridwellDocumentViewController::performCurrentDelayedAction(int action) {
    if (delayedActionHandler && delayedActionHandler(action))
        return;
    if (m_commands != nullptr)
        m_commands->performCurrentDelayedAction(action);
}

// Every choice on the insert sheet ends here, so the lock is tested once, at the moment of the
// change. A locked workbook explains itself and stays unchanged; otherwise the handler, if one is
// set, does the inserting.
void GridwellDocumentViewController::insertSheet(int index) {
    if (editingLocked()) {
        showLockedAlert();
        return;
    }
    if (insertSheetHandler)
        insertSheetHandler(index);
}

void GridwellDocumentViewController::showUnsupportedFormulasView() {
    // The view presents the list of the cells that lock the workbook.
    if (m_view != nullptr)
        m_view->showUnsupportedFormulasView();
}
