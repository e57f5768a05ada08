// What the word screen does with the user's answers to its alerts, its sheet and its password
// prompt.
#include "app/ui/ui-utils.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"
#include "core/scratch.h"

void PagewellDocumentViewController::OnAlertAnswer(int tag, PagewellAlertAction action) {
    switch (action) {
    case PagewellAlertAction::kForceClose:
        forceCloseDocument();
        return;
    case PagewellAlertAction::kAbandonChanges:
        m_abandonChanges = true;
        openDocument();
        return;
    case PagewellAlertAction::kPerformRecovery:
        m_performRecovery = true;
        openDocument();
        return;
    case PagewellAlertAction::kDiscardRecordAndOpen: {
        // The recorded edits are given up: their record and their folder go.
        if (m_askedRecord) {
            const std::string folder = m_askedRecord->folder;
            m_askedRecord.reset();
            Records().Remove(folder);
            if (folder != m_file->folder() && !ScratchFolderIsHeld(folder.c_str()))
                (void)ScratchRemoveFolder(folder.c_str());
        }
        openDocument();
        return;
    }
    case PagewellAlertAction::kReopenRecordedDocument:
        if (m_askedRecord) {
            const DocumentRecord record = *m_askedRecord;
            m_askedRecord.reset();
            ReopenRecorded(record);
        } else {
            openDocument();
        }
        return;
    case PagewellAlertAction::kSaveReadOnlyAs:
        saveDocumentAs();
        return;
    case PagewellAlertAction::kSheetDiscardChanges:
        answerUnsavedChanges(UnsavedChangesChoice::kDiscard);
        return;
    case PagewellAlertAction::kSheetSave:
        answerUnsavedChanges(UnsavedChangesChoice::kSave);
        return;
    case PagewellAlertAction::kSheetSaveAs:
        answerUnsavedChanges(UnsavedChangesChoice::kSaveAs);
        return;
    // "Yes" goes on in the same engine session, past the end of the selection or from the
    // start of the document.
    case PagewellAlertAction::kFindNext:
        LaterBy(pagewellfind::kFindDelayMs, [this] { findNext(); });
        return;
    case PagewellAlertAction::kReplace:
        LaterBy(pagewellfind::kFindDelayMs, [this] { replace(); });
        return;
    case PagewellAlertAction::kReplaceAll:
        LaterBy(pagewellfind::kFindDelayMs, [this] { replaceAll(); });
        return;
    case PagewellAlertAction::kNothing:
        // Cancel on the sheet (or the read-only warning closed without a choice): the document
        // stays open, and so does the program that asked to end.
        if (tag == kTagUnsavedChangesSheet || tag == kPagewellTagReadOnly) {
            // A close that went through the read-only warning is over.
            m_closeAfterSave = false;
            AnswerQuit(false);
        }
        // "No" to going on with a replace-all: it is over. The engine would otherwise go on
        // refusing every edit and every new layout (a rotation) until the next session, so a
        // fresh one starts with the same texts.
        if (tag == kPagewellTagReplaceAllPastEndOfSelection ||
            tag == kPagewellTagReplaceAllPastEndOfDocument) {
            setupFind();
            return;
        }
        // Tag 6 after refused working files: the file opens afresh.
        if (tag == kPagewellTagBadTempFiles && m_openAfterBadTempFiles) {
            m_openAfterBadTempFiles = false;
            Records().Remove(m_file->folder());
            ReplaceFile(filePath(), std::string());
            StartWorker(Worker::kOpen, std::nullopt);
        }
        return;
    }
}

void PagewellDocumentViewController::OnPassword(std::string password) {
    m_currentPassword = std::move(password);
    openDocument();
}
