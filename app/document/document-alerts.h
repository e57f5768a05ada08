// The alerts every document screen shows in the same words, each with the tag its screen
// answers it by, and what an answer to the unsaved-changes sheet asks for. A screen's own alert
// functions give its tags (and its nouns, where a text names the kind of document).
#pragma once

#include <string>

#include "appbase/alerts.h"

/// What the unsaved-changes sheet's answer asks for.
enum class UnsavedChangesChoice {
    kDiscard, // close without the edits
    kSave,    // save in place, then close
    kSaveAs,  // save under a new name, then close
    kCancel,  // the document stays open
};

/// The sheet's buttons are Don't Save, Save, Save As and Cancel; a new document's are Don't
/// Save, Save (which asks for a name) and Cancel. Anything else (the sheet closed without a
/// choice) is Cancel.
UnsavedChangesChoice UnsavedChangesChoiceFor(int buttonIndex, bool newDocument);

namespace DocumentAlertTexts {
/// "Read Only": Cancel or OK (to save into a new file).
AlertRequest readOnlyWarning(int tag);
AlertRequest invalidPassword(int tag);
/// The suspended state's working files are missing or damaged; `title` says which resume.
AlertRequest badTempFiles(int tag, const char* title);
/// The document changed on disk since its suspension.
AlertRequest unsuspensionConflict(int tag);
AlertRequest corruptFile(int tag);
/// "Nothing To Undo", sliding in, with only Cancel.
AlertRequest nothingToUndo();
/// The close prompt's words and buttons (UIUtils') under `tag`.
AlertRequest unsavedChangesSheet(bool newDocument, int tag);
// The find bar's notices.
AlertRequest findNotFound();
AlertRequest findFinished();
AlertRequest replaceAllFinished(int count);
AlertRequest findFieldEmpty();
/// The search reached the end of the selection (`pastSelection`) or of the document: go on?
AlertRequest continueFind(int tag, bool pastSelection);
} // namespace DocumentAlertTexts
