// The word screen's suspension record and the suspension of its document.
#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"

void PagewellDocumentViewController::saveSuspensionPrefs() {
    DocumentRecord record;
    record.path = filePath();
    record.signature = PagewellSignatureToBytes(m_file->fileSignature());
    record.flags = m_flags;
    record.topLeftCharacter = m_topLeftCharacter;
    record.folder = m_file->folder();
    (void)Records().Save(record);
}

void PagewellDocumentViewController::resetSuspensionPrefs() {
    Records().Remove(m_file->folder());
}

void PagewellDocumentViewController::restoreSuspendedState() {
    const std::optional<DocumentRecord> record = Records().ForFolder(m_file->folder());
    if (!record)
        return;
    m_flags = static_cast<uint32_t>(record->flags);
    m_topLeftCharacter = static_cast<uint32_t>(record->topLeftCharacter);
}

ResultCode PagewellDocumentViewController::suspendDocument() {
    // A document that is not open has nothing to suspend; its record, if any, stays.
    if (!m_file->fileOpen())
        return 0x07370009;
    CancelScheduled();
    // The record goes first, with the signature of the working files being suspended.
    saveSuspensionPrefs();
    ResultCode result = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        // The engine keeps the layouts with the suspended state; the handles go afterwards,
        // while the engine they point into still lives.
        result = m_file->suspendFile();
        ReleasePaginations();
    }
    m_state = State::kSuspended;
    return result;
}

ResultCode PagewellDocumentViewController::closeDecryptedDocument() {
    if (!m_file->fileOpen())
        return 0x07370009;
    CancelScheduled();
    // Nobody is asked here (a signal, the session ending; a closed window has asked already):
    // edits are kept when the document's own save can run without a question, which writes
    // the file encrypted again. A document without a file of its own or one that may not be
    // written would need the save-as screen, so its edits go.
    if (!readOnly() && !newDocument() && hasUnsavedChanges()) {
        const ResultCode saved = m_file->saveFile();
        if (saved == kResultOk) {
            PropertyValue::Dict info;
            info[kBrommelFileWasSavedFilePathKey] = PropertyValue(filePath());
            Center().Post(kBrommelFileWasSavedNotification, this, std::move(info));
        } else {
            ConsoleLog("Could not save a password-protected document at the end: 0x%x", saved);
        }
    }
    ResultCode result = kResultOk;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        ReleasePaginations();
        // The engine goes with its scratch folder: the decrypted package and its parts.
        result = m_file->closeFile();
    }
    resetSuspensionPrefs();
    m_state = State::kSuspended;
    return result;
}

bool PagewellDocumentViewController::quitLosesEdits() {
    return hasPassword() && m_file->fileOpen() && hasUnsavedChanges();
}

void PagewellDocumentViewController::askBeforeQuit(std::function<void(bool closed)> done) {
    m_quitAnswer.Ask(std::move(done), [this] { closeDocument(); });
}

void PagewellDocumentViewController::AnswerQuit(bool closed) {
    m_quitAnswer.Give(closed);
}
