/*
 * Builds the alert requests that document screens share and turns the unsaved-changes sheet's
 * button index into a choice. Nothing is shown here: each function returns a request for its
 * caller to present, and the tag, where one is taken, goes into it. The find notices and the undo
 * notice use tag 0.
 */
#include "app/document/document-alerts.h"

#include "app/ui/localized-alert.h"
#include "app/ui/localized.h"
#include "app/ui/ui-utils.h"

// The indices follow the sheet's button order, so this switch and the sheet must change together.
// A new document's sheet has one button fewer: index 2 is Cancel there, but Save As for an
// existing document.
UnsavedChangesChoice UnsavedChangesChoiceFor(int buttonIndex, bool newDocument) {
    switch (buttonIndex) {
    case 0:
        return UnsavedChangesChoice::kDiscard;
    case 1:
        // A new document has no file of its own to save into yet.
        return newDocument ? UnsavedChangesChoice::kSaveAs : UnsavedChangesChoice::kSave;
    case 2:
        return newDocument ? UnsavedChangesChoice::kCancel : UnsavedChangesChoice::kSaveAs;
    // Covers Cancel at index 3 of the longer sheet and any other value, such as -1, so an
    // unexpected index keeps the edits.
    default:
        return UnsavedChangesChoice::kCancel;
    }
}

namespace DocumentAlertTexts {

AlertRequest readOnlyWarning(int tag) {
    return LocalizedAlert(tag, "Read Only",
                          "This file is read only.  You must save your changes into a new file.",
                          {"Cancel", "OK"});
}

AlertRequest invalidPassword(int tag) {
    return LocalizedAlert(tag, "Invalid Password",
                          "The password entered is invalid. Please make sure you are entering it "
                          "correctly.",
                          {"OK"});
}

// The text promises that the last saved state opens next, so the screen that shows this has to go
// on to open it.
AlertRequest badTempFiles(int tag, const char* title) {
    return LocalizedAlert(
        tag, title,
        "The temp files required to unsuspend this document are missing or damaged. The "
        "document will be opened in its currently saved state.",
        {"OK"});
}

AlertRequest unsuspensionConflict(int tag) {
    return LocalizedAlert(
        tag, "Cannot Unsuspend",
        "This document has been changed by another program, and therefore cannot be "
        "unsuspended.  The document will be opened in its currently saved state.",
        {"OK"});
}

AlertRequest corruptFile(int tag) {
    return LocalizedAlert(tag, "Corrupt File",
                          "This file cannot be opened because it appears to be corrupt.", {"OK"});
}

AlertRequest nothingToUndo() {
    AlertRequest request = LocalizedAlert(0, "Nothing To Undo", nullptr, {"Cancel"});
    request.slideIn = true;
    return request;
}

// Pass the same newDocument here and to UnsavedChangesChoiceFor; with a mismatch, index 2 would
// swap Cancel and Save As. The tag is set afterwards because the sheet's maker takes none.
AlertRequest unsavedChangesSheet(bool newDocument, int tag) {
    AlertRequest request = UIUtils::newUnsavedChangesSheet(newDocument);
    request.tag = tag;
    return request;
}

AlertRequest findNotFound() {
    return LocalizedAlert(0, nullptr, "Finished searching the document.\nText not found.", {"OK"});
}

AlertRequest findFinished() {
    return LocalizedAlert(0, nullptr, "Finished searching the document.", {"OK"});
}

// The message carries a number, so LocalizedAlert gets no text and the message is filled in
// afterwards: a count of 3 puts "3" where "%d" stands.
AlertRequest replaceAllFinished(int count) {
    AlertRequest request = LocalizedAlert(0, "Replace All Complete", nullptr, {"OK"});
    request.message = LocalizedWith("Made %d replacements.", "%d", std::to_string(count));
    return request;
}

AlertRequest findFieldEmpty() {
    return LocalizedAlert(0, "Find field is empty.", "Please enter text into the find field.",
                          {"OK"});
}

// Only the question depends on pastSelection; the buttons keep the order No, Yes in both cases, so
// one answer handler can serve both.
AlertRequest continueFind(int tag, bool pastSelection) {
    return YesByDefault(
        LocalizedAlert(tag, "Continue Find",
                       pastSelection ? "Reached end of selection.  Search the rest of the document?"
                                     : "End of document reached.  Continue searching the document?",
                       {"No", "Yes"}));
}

} // namespace DocumentAlertTexts
