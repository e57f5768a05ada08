// The spreadsheet screen's suspension record and the suspension of its workbook.
#include "appbase/console-log.h"
#include "app/sheet/gridwell-document-view-controller.h"

#include <algorithm>

void GridwellDocumentViewController::saveSuspensionPrefs() {
    GridwellRecord record;
    record.base.path = filePath();
    record.base.signature = GridwellSignatureToBytes(m_file->fileSignature());
    record.base.flags = m_flags;
    record.base.folder = m_file->folder();
    record.base.topLeftCharacter = std::max(0, m_sheetNumber);
    if (m_view != nullptr)
        record.scrollPosition = m_view->contentOffset();
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        gdw_cell_reference first{};
        gdw_cell_reference second{};
        if (m_file->fileOpen() && gdw_get_selection(m_file->file(), &first, &second) == kResultOk &&
            first.row >= 0 && first.column >= 0 && second.row >= 0 && second.column >= 0)
            record.selection =
                std::array<int32_t, 4>{first.row, first.column, second.row, second.column};
    }
    (void)Records().Save(record);
}

void GridwellDocumentViewController::showSheet(int sheet) {
    if (sheet < 0)
        return;
    m_sheetNumber = sheet;
    if (m_view != nullptr)
        m_view->setSheet(sheet);
}

void GridwellDocumentViewController::resetSuspensionPrefs() {
    Records().Remove(m_file->folder());
}

void GridwellDocumentViewController::restoreSuspendedState() {
    const std::optional<GridwellRecord> record = Records().ForFolder(m_file->folder());
    // Only a record this screen resumed from describes its state; with any of the three parts
    // missing nothing is restored.
    if (!record || !record->scrollPosition || !record->selection || m_view == nullptr)
        return;
    const int sheet = findDisplayableSheetNear(static_cast<int>(record->activeSheet()));
    if (sheet < 0)
        return;
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        showSheet(sheet);
    }
    const std::array<int32_t, 4>& s = *record->selection;
    m_view->setSelection(s[0], s[1], s[2], s[3]);
    m_view->setContentOffset(*record->scrollPosition);
}

ResultCode GridwellDocumentViewController::suspendDocument() {
    // A workbook that is not open has nothing to suspend; its record, if any, stays.
    if (!m_file->fileOpen() || m_state == State::kSuspended)
        return 0x07370009;
    // The record goes first, with the signature of the journal being suspended.
    saveSuspensionPrefs();
    const ResultCode result = m_file->suspendFile();
    m_state = State::kSuspended;
    return result;
}

ResultCode GridwellDocumentViewController::closeProtectedDocument() {
    if (!m_file->fileOpen() || m_state == State::kSuspended)
        return 0x07370009;
    // Nobody is asked here (a signal, the session ending; a closed window has asked already):
    // edits are kept when the workbook's own save can run without a question, which writes the
    // file encrypted again. A workbook that may not be written, has no file of its own or left
    // cells out would need the save-as screen or a warning, so its edits go.
    if (!readOnly() && m_cellsLeftOut.empty() && hasUnsavedChanges()) {
        const ResultCode saved = m_file->saveFile();
        if (saved == kResultOk)
            PostSaved(filePath(), std::nullopt);
        else
            ConsoleLog("Could not save a password-protected workbook at the end: 0x%lx",
                       static_cast<unsigned long>(saved));
    }
    // The headers' label caches are the engine's memory: they go before the workbook does.
    if (m_view != nullptr)
        m_view->clearLabelInfoCaches();
    // The record goes before the folder it names; the folder goes with the journal.
    resetSuspensionPrefs();
    const ResultCode result = m_file->closeFile();
    m_state = State::kSuspended;
    return result;
}

bool GridwellDocumentViewController::quitLosesEdits() {
    return hasPassword() && m_file->fileOpen() && m_state == State::kOpen && hasUnsavedChanges();
}

void GridwellDocumentViewController::askBeforeQuit(std::function<void(bool closed)> done) {
    m_quitAnswer.Ask(std::move(done), [this] { closeDocument(); });
}
