// Saving, saving under a new name and closing the word screen's document.
#include "appbase/notifications.h"
#include "app/ui/navigator.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"

#include <cstdio>

namespace pagewell_document_save {

/// The engine's answer when a document cannot be written into its own file.
constexpr ResultCode kCannotSaveInPlace = 0x07370323;

} // namespace pagewell_document_save

ResultCode PagewellDocumentViewController::engineFileChanged(bool* changed) {
    return pgw_file_is_file_changed(m_file->file(), changed);
}

ResultCode PagewellDocumentViewController::saveDocument() {
    if (newDocument()) {
        saveDocumentAs();
        return kResultOk;
    }
    if (readOnly()) {
        m_alerts->showReadOnlyWarning();
        return kResultOk;
    }
    const ResultCode result = m_file->saveFile();
    if (result == kResultOk) {
        postFileSaved(&Center(), this, filePath(), std::nullopt);
        return kResultOk;
    }
    if (result == pagewell_document_save::kCannotSaveInPlace) {
        saveDocumentAs();
        return result;
    }
    // A failed save is told; the document keeps its edits and its screen (and a program that
    // waited for this save to end stays).
    handleError(result);
    AnswerQuit(false);
    return result;
}

DocumentController::ClosingSave PagewellDocumentViewController::saveBeforeClosing() {
    // saveDocument tells a failure itself.
    const ResultCode result = saveDocument();
    if (result == kResultOk)
        return ClosingSave::kSaved;
    return result == pagewell_document_save::kCannotSaveInPlace ? ClosingSave::kSavingAs
                                                                : ClosingSave::kNotSaved;
}

void PagewellDocumentViewController::showReadOnlyWarning() {
    m_alerts->showReadOnlyWarning();
}

void PagewellDocumentViewController::saveDocumentAs() {
    if (!m_services.makeSaveAs) {
        AnswerQuit(false);
        return;
    }
    std::unique_ptr<Screen> saveAs = m_services.makeSaveAs(this, this, filePath());
    INavigator* navigator = m_host.Navigator();
    if (saveAs == nullptr || navigator == nullptr) {
        AnswerQuit(false);
        return;
    }
    navigator->PresentModal(std::move(saveAs), true);
}

void PagewellDocumentViewController::saveAsNotDone(ResultCode failure) {
    if (failure != kResultOk)
        handleError(failure);
}

void PagewellDocumentViewController::recordSavedPath() {
    // The record names the document under its new path.
    resetSuspensionPrefs();
    saveSuspensionPrefs();
}

void PagewellDocumentViewController::closeDocument() {
    CancelScheduled();
    // A read-only document gets the sheet too: Discard is its one way out without a copy, and
    // the sheet's Save leads to the read-only warning and from there to Save As.
    if (!hasUnsavedChanges()) {
        forceCloseDocument();
    } else {
        m_alerts->showUnsavedChangesSheet(newDocument());
    }
}

void PagewellDocumentViewController::forceCloseDocument() {
    if (m_state == State::kClosed)
        return;
    CancelScheduled();
    const bool wasOpen = m_file->fileOpen();
    // A resume that did not end open (an unexpected failure, a cancelled password) keeps its
    // record and its folder: the edits stay for a later try.
    const bool keepEdits = !wasOpen && m_lastWorker != Worker::kOpen;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        ReleasePaginations();
        // Closing lets the engine go with the scratch folder.
        if (!keepEdits)
            (void)m_file->closeFile();
    }
    if (newDocument() || sentDocument())
        (void)std::remove(filePath().c_str());
    if (!keepEdits)
        resetSuspensionPrefs();
    m_state = State::kClosed;
    // A program waiting for this close goes on once the screen has left.
    AnswerQuit(true);
    Pop();
}

void PagewellDocumentViewController::Pop() {
    if (closed)
        closed();
    // The navigator lets the screen go after this call; nothing here runs after it.
    if (INavigator* navigator = m_host.Navigator(); navigator != nullptr)
        (void)navigator->Pop(true);
}

void PagewellDocumentViewController::handleError(ResultCode code) {
    m_alerts->handleError(code);
}
