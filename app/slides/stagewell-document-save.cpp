// Saving, saving under a new name and closing the presentation screen's document.
#include "app/slides/stagewell-document-view-controller.h"

#include <cstdio>

#include "appbase/notifications.h"
#include "appbase/property-value.h"
#include "app/ui/document-send.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"
#include "app/ui/ui-utils.h"

ResultCode StagewellDocumentViewController::saveDocument() {
    const ResultCode result = m_file->saveFile();
    if (result == kResultOk)
        postFileSaved(m_services.center, this, filePath(), std::nullopt);
    return result;
}

void StagewellDocumentViewController::saveDocumentAs() {
    if (!m_services.makeSaveAs)
        return;
    std::unique_ptr<Screen> saveAs = m_services.makeSaveAs(this, this, filePath());
    INavigator* navigator = m_host.Navigator();
    if (saveAs == nullptr || navigator == nullptr)
        return;
    navigator->PresentModal(std::move(saveAs), true);
}

void StagewellDocumentViewController::saveAsNotDone(ResultCode failure) {
    if (failure != kResultOk)
        handleError(failure);
}

void StagewellDocumentViewController::closeDocument() {
    CancelScheduled();
    if (!hasUnsavedChanges()) {
        forceCloseDocument();
    } else if (sentDocument()) {
        showReadOnlyWarning();
    } else {
        ShowAlert(StagewellAlerts::unsavedChangesSheet(newDocument()));
    }
}

void StagewellDocumentViewController::forceCloseDocument() {
    if (m_state == State::kClosed)
        return;
    CancelScheduled();
    // Closing lets the engine go with the scratch folder; a folder that still holds a
    // suspended state (a resume or recovery that did not end open) goes too, with the record.
    m_file->discardFolder();
    if (newDocument() || sentDocument())
        (void)std::remove(filePath().c_str());
    resetSuspensionPrefs();
    m_state = State::kClosed;
    Pop();
}

void StagewellDocumentViewController::fileManagementChoiceSelected(int item) {
    switch (item) {
    case 8:
        if (newDocument()) {
            saveDocumentAs();
        } else if (readOnly()) {
            showReadOnlyWarning();
        } else if (const ResultCode result = saveDocument(); result != kResultOk) {
            handleError(result);
        }
        return;
    case 9:
        saveDocumentAs();
        return;
    case 10:
        handleSend();
        return;
    case 11:
        openIn();
        return;
    default:
        return;
    }
}

void StagewellDocumentViewController::handleSend() {
    // What is mailed is the file on disk: edits not yet saved would silently be left out.
    if (hasUnsavedChanges()) {
        UIUtils::showSaveBeforeSendWarning(*m_services.alerts);
        return;
    }
    SendDocumentFile(filePath(), *m_services.files, m_services.mailer, *m_services.alerts, m_alive);
}

void StagewellDocumentViewController::openIn() {
    // The other program gets the file on disk too: the same warning keeps unsaved edits from
    // silently staying behind.
    if (hasUnsavedChanges()) {
        UIUtils::showSaveBeforeSendWarning(*m_services.alerts);
        return;
    }
    (void)HandOverDocumentFile(filePath(), *m_services.files, m_services.handOver,
                               "presentation screen");
}
