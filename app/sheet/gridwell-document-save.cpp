// Saving, saving under a new name and closing the spreadsheet screen's workbook.
#include "app/sheet/gridwell-document-view-controller.h"

#include <cstdio>
#include <filesystem>

#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

ResultCode GridwellDocumentViewController::saveDocument() {
    if (m_hasUnsupportedFormulas) {
        ShowAlert(GridwellAlerts::unsupportedFormulas());
        return kResultOk;
    }
    if (!m_cellsLeftOut.empty()) {
        ShowAlert(GridwellAlerts::cellsLeftOut(m_cellsLeftOut));
        return kResultOk;
    }
    const ResultCode result = m_file->saveFile();
    if (result != kResultOk)
        return result;
    PostSaved(filePath(), std::nullopt);
    // The journal restarted with the save: the record carries the new signature, so that a
    // crash after this point still recovers.
    saveSuspensionPrefs();
    return result;
}

void GridwellDocumentViewController::saveDocumentAs() {
    if (!m_services.makeSaveAs) {
        m_quitAnswer.Give(false);
        return;
    }
    std::unique_ptr<Screen> saveAs = m_services.makeSaveAs(this, this, filePath());
    INavigator* navigator = m_host.Navigator();
    if (saveAs == nullptr || navigator == nullptr) {
        m_quitAnswer.Give(false);
        return;
    }
    // A tablet shows it as a page sheet over the screen.
    navigator->PresentModalWithStyle(
        std::move(saveAs),
        tablet() ? ModalPresentationStyle::PageSheet : ModalPresentationStyle::FullScreen, true);
}

ResultCode GridwellDocumentViewController::saveUnder(const std::string& path) {
    if (path == filePath())
        return m_file->saveFile();
    // The user confirmed replacing an existing file: the new file is written beside it and
    // renamed over it, so a failing save leaves it as it was.
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    return m_file->saveFileAs(path,
                              exists ? GridwellSaveAs::kReplaceExisting : GridwellSaveAs::kNewFile);
}

void GridwellDocumentViewController::saveAsNotDone(ResultCode failure) {
    SetTitleFromPath();
    if (failure != kResultOk)
        handleSaveError(failure);
}

void GridwellDocumentViewController::closeDocument() {
    if (!hasUnsavedChanges())
        forceCloseDocument();
    else if (sentDocument())
        showReadOnlyWarning();
    else
        ShowAlert(GridwellAlerts::unsavedChangesSheet(newDocument()));
}

void GridwellDocumentViewController::forceCloseDocument() {
    if (m_state == State::kClosed)
        return;
    if (m_view != nullptr)
        m_view->clearLabelInfoCaches();
    const std::string path = filePath();
    // The record goes before the folder it names.
    resetSuspensionPrefs();
    (void)m_file->closeFile();
    if (newDocument() || sentDocument())
        (void)std::remove(path.c_str());
    m_state = State::kClosed;
    // A program waiting for this close goes on once the screen has left.
    m_quitAnswer.Give(true);
    Pop();
}
