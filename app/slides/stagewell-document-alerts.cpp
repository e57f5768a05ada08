// The presentation screen's alerts, its unsaved-changes sheet and its two one-field dialogs
// (password, go to slide), and what each answer does.
#include "app/slides/stagewell-document-view-controller.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/document/document-alerts.h"
#include "app/ui/localized-alert.h"
#include "app/ui/localized.h"
#include "app/ui/save-failure.h"
#include "app/ui/ui-utils.h"
#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "appbase/scheduler.h"

namespace stagewell_alerts {

// The codes the presentation models give for a file whose structure is damaged: records or
// parts that name what is not there, chains and containers that do not hold together, XML the
// reader cannot take. A foreign or unrecognised file is not among them (0x07372C01).
constexpr std::array<ResultCode, 21> kDamageCodes = {
    0x07370201, // a damaged compound file: a table, chain or record leaving its container
    0x07370202, // a compound file's sector chain shorter than its stream
    0x07370204, // a compound file's entry that should be a stream is not
    0x07370205, // a compound file's stream that ends before its stated size
    0x07372C03, // a font index outside the font list
    0x07372C04, // a picture index outside the picture store
    0x07372C05, // a master style index outside the master's styles
    0x07372C06, // a text block index outside the slide
    0x07372C08, // a text block that is not there
    0x07372C09, // a bad entry in the picture store
    0x07372C0A, // a text run that is not there
    0x07372C0B, // a list the document needs is missing
    0x07372C0C, // a persist id that names no object
    0x07372C13, // no notes list where notes are named
    0x07372C19, // a package relationship whose target names no part
    0x07372C3C, // a record of the binary document stream that does not fit where it lies
    0x07372C40, // change records that cannot be what was written
    0x07372C41, // a part's XML the reader cannot take
    0x07372CFC, // a record longer than the buffer that must hold it
    0x07372CFD, // a required record or part is missing
    0x07373207, // a package whose ZIP directory cannot be read (cut short)
};

int IntValue(const std::string& text) {
    // As the prompt's integer value reads it: leading blanks, an optional sign, then digits up
    // to the first other character; nothing readable is 0.
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > 0x7FFFFFFF)
            value = 0x7FFFFFFF; // clamped: only the range check reads it
    }
    return static_cast<int>(negative ? -value : value);
}

bool IsKnownTag(int tag) {
    switch (tag) {
    case kStagewellTagInvalidPassword:
    case kStagewellTagError:
    case kStagewellTagReadOnly:
    case kStagewellTagUnsuspensionConflict:
    case kStagewellTagBadTempFiles:
    case kStagewellTagUnsavedChanges:
    case kStagewellTagDataRecovery:
    case kStagewellTagFindPastEndOfSelection:
    case kStagewellTagFindPastEndOfDocument:
    case kStagewellTagReplacePastEndOfSelection:
    case kStagewellTagReplacePastEndOfDocument:
    case kStagewellTagOpenFailed:
    case kStagewellTagUnsavedChangesSheet:
        return true;
    default:
        return false;
    }
}

} // namespace stagewell_alerts

namespace StagewellAlerts {

AlertRequest error(ResultCode code) {
    // A save the disk or the file's permissions refused keeps the deck open: the user can free
    // space or save elsewhere.
    if (IsDiskFullResult(code))
        return DiskFullAlert();
    if (IsReadOnlyResult(code))
        return readOnlyWarning();
    AlertRequest request = LocalizedAlert(kStagewellTagError, "Error", nullptr, {"OK"});
    request.message = LocalizedWith(
        "An unexpected error occurred: %@. The presentation will now close; your changes are "
        "kept for the next time you open it.",
        "%@", AlertReason(code));
    return request;
}

AlertRequest unexpectedErrorOnOpen(ResultCode code) {
    AlertRequest request =
        LocalizedAlert(kStagewellTagOpenFailed, "Unexpected Error", nullptr, {"OK"});
    request.message =
        LocalizedWith("The presentation could not be opened: %@.", "%@", AlertReason(code));
    return request;
}

AlertRequest unsupportedPassword() {
    return LocalizedAlert(
        kStagewellTagOpenFailed, "Password Protection",
        "This version of Ostrane doesn't support password protected PowerPoint files.", {"OK"});
}

AlertRequest corruptFile() {
    return DocumentAlertTexts::corruptFile(kStagewellTagOpenFailed);
}

AlertRequest unsupportedFileType() {
    return LocalizedAlert(
        kStagewellTagOpenFailed, "Invalid File",
        "This file cannot be opened because it is damaged or is not a PowerPoint presentation.",
        {"OK"});
}

AlertRequest invalidPassword() {
    return DocumentAlertTexts::invalidPassword(kStagewellTagInvalidPassword);
}

AlertRequest readOnlyWarning() {
    return DocumentAlertTexts::readOnlyWarning(kStagewellTagReadOnly);
}

AlertRequest unsuspensionConflict() {
    return DocumentAlertTexts::unsuspensionConflict(kStagewellTagUnsuspensionConflict);
}

AlertRequest badTempFiles() {
    return DocumentAlertTexts::badTempFiles(kStagewellTagBadTempFiles, "Cannot Unsuspend");
}

AlertRequest unsavedChanges() {
    return YesByDefault(LocalizedAlert(
        kStagewellTagUnsavedChanges, "Unsaved Changes",
        "A presentation was not closed properly the last time.  Reopen that file?", {"No", "Yes"}));
}

AlertRequest needsDataRecovery() {
    return YesByDefault(LocalizedAlert(
        kStagewellTagDataRecovery, "Attempt Data Recovery?",
        "A serious error occurred the last time this file was open.  Would you like to "
        "attempt to recover your unsaved changes?",
        {"No", "Yes"}));
}

AlertRequest dataRecoveryFailed(const std::string& fileName) {
    AlertRequest request = LocalizedAlert(kStagewellTagDataRecoveryFailed,
                                          "Cannot Unsuspend Document", nullptr, {"OK"});
    request.message = LocalizedWith("Cannot unsuspend document %@.", "%@", fileName);
    return request;
}

AlertRequest continueFind(int tag) {
    return DocumentAlertTexts::continueFind(tag, tag == kStagewellTagFindPastEndOfSelection ||
                                                     tag == kStagewellTagReplacePastEndOfSelection);
}

AlertRequest findNotFound() {
    return DocumentAlertTexts::findNotFound();
}

AlertRequest findFinished() {
    return DocumentAlertTexts::findFinished();
}

AlertRequest replaceAllFinished(int count) {
    return DocumentAlertTexts::replaceAllFinished(count);
}

AlertRequest findFieldEmpty() {
    return DocumentAlertTexts::findFieldEmpty();
}

AlertRequest invalidSlideNumber(int numSlides) {
    AlertRequest request = LocalizedAlert(0, "Invalid Slide Number", nullptr, {"OK"});
    std::string text = Localized("You must enter a slide number between %d and %d");
    for (const int value : {1, numSlides}) {
        const size_t at = text.find("%d");
        if (at != std::string::npos)
            text.replace(at, 2, std::to_string(value));
    }
    request.message = text;
    return request;
}

AlertRequest cantDeleteLastSlide() {
    return LocalizedAlert(0, "Cannot Delete Slide",
                          "Cannot delete the last slide of a presentation.", {"OK"});
}

AlertRequest noteBodyNotFound() {
    return LocalizedAlert(0, "Cannot Edit Note",
                          "This note cannot be edited because the file is corrupted.", {"OK"});
}

AlertRequest nothingToUndo() {
    return DocumentAlertTexts::nothingToUndo();
}

AlertRequest unsavedChangesSheet(bool newDocument) {
    return DocumentAlertTexts::unsavedChangesSheet(newDocument, kStagewellTagUnsavedChangesSheet);
}

} // namespace StagewellAlerts

bool StagewellIsDamageCode(ResultCode code) {
    const auto& table = stagewell_alerts::kDamageCodes;
    return std::find(table.begin(), table.end(), code) != table.end();
}

StagewellOpenAlert StagewellOpenAlertFor(ResultCode code) {
    if (code == kResultOk)
        return StagewellOpenAlert::kNone;
    if (code == kStagewellEncryptedPptx || code == kStagewellEncryptedPpt)
        return StagewellOpenAlert::kUnsupportedPassword;
    if (code == kStagewellNotPresentation)
        return StagewellOpenAlert::kUnsupportedFileType;
    if (StagewellIsDamageCode(code))
        return StagewellOpenAlert::kCorruptFile;
    return StagewellOpenAlert::kUnexpectedError;
}

void StagewellDocumentViewController::ShowAlert(const AlertRequest& request) {
    if (m_services.alerts == nullptr)
        return;
    std::weak_ptr<bool> alive = m_alive;
    const std::string title = request.title;
    m_services.alerts->Show(request, [this, alive, title](int tag, int buttonIndex) {
        if (alive.expired())
            return;
        if (!stagewell_alerts::IsKnownTag(tag)) {
            if (tag != 0)
                ConsoleLog("Received delegate call from unrecogznied UIAlertView with title "
                           "\"%s\"",
                           title.c_str());
            return;
        }
        alertAnswered(tag, buttonIndex);
    });
}

void StagewellDocumentViewController::ShowOpenFailure(StagewellOpenAlert alert, ResultCode code) {
    switch (alert) {
    case StagewellOpenAlert::kNone:
        return;
    case StagewellOpenAlert::kUnsupportedPassword:
        ShowAlert(StagewellAlerts::unsupportedPassword());
        return;
    case StagewellOpenAlert::kCorruptFile:
        ShowAlert(StagewellAlerts::corruptFile());
        return;
    case StagewellOpenAlert::kUnsupportedFileType:
        ShowAlert(StagewellAlerts::unsupportedFileType());
        return;
    case StagewellOpenAlert::kUnexpectedError:
        ShowAlert(StagewellAlerts::unexpectedErrorOnOpen(code));
        return;
    }
}

void StagewellDocumentViewController::handleError(ResultCode code) {
    ConsoleLog("OSTX: %s  ($%08lX)", "Stagewell engine call failed",
               static_cast<unsigned long>(code));
    ShowAlert(StagewellAlerts::error(code));
}

void StagewellDocumentViewController::showReadOnlyWarning() {
    ShowAlert(StagewellAlerts::readOnlyWarning());
}

void StagewellDocumentViewController::alertAnswered(int tag, int buttonIndex) {
    const bool second = buttonIndex == 1;
    const bool first = buttonIndex == 0;
    switch (tag) {
    case kStagewellTagError:
        // The unexpected-error exit: an open document is suspended first, so the next open
        // offers it back instead of losing its edits.
        if (m_state == State::kOpen && m_file->fileOpen())
            (void)suspendDocument();
        m_state = State::kClosed;
        CancelScheduled();
        Pop();
        return;
    case kStagewellTagOpenFailed:
        forceCloseDocument();
        return;
    case kStagewellTagInvalidPassword:
        showPasswordDialog();
        return;
    case kStagewellTagReadOnly:
        if (second)
            saveDocumentAs();
        else
            m_closeAfterSave = false;
        return;
    case kStagewellTagUnsuspensionConflict:
    case kStagewellTagBadTempFiles:
        DropRecordAndOpen();
        return;
    case kStagewellTagUnsavedChanges:
        if (second)
            ReopenRecorded();
        else if (first)
            DropRecordAndOpen();
        return;
    case kStagewellTagDataRecovery:
        if (second)
            attemptDataRecovery();
        else if (first)
            abortDataRecovery();
        return;
    case kStagewellTagFindPastEndOfSelection:
    case kStagewellTagFindPastEndOfDocument:
        if (second && findNext)
            Later([this] {
                if (findNext)
                    findNext();
            });
        return;
    case kStagewellTagReplacePastEndOfSelection:
    case kStagewellTagReplacePastEndOfDocument:
        if (second && replace)
            Later([this] {
                if (replace)
                    replace();
            });
        return;
    case kStagewellTagUnsavedChangesSheet:
        answerUnsavedChanges(UnsavedChangesChoiceFor(buttonIndex, newDocument()));
        return;
    default:
        return;
    }
}

DocumentController::ClosingSave StagewellDocumentViewController::saveBeforeClosing() {
    const ResultCode result = saveDocument();
    if (result == kResultOk)
        return ClosingSave::kSaved;
    handleError(result);
    return ClosingSave::kNotSaved;
}

void StagewellDocumentViewController::showPasswordDialog() {
    if (m_services.fieldPrompt == nullptr)
        return;
    StagewellFieldRequest request;
    request.tag = kStagewellTagPasswordDialog;
    request.title = Localized("Enter Password");
    request.prompt = Localized("Enter Password To Open File");
    request.placeholder = Localized("password");
    request.secure = true;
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
            m_services.fieldPrompt->Close(true);
            m_state = State::kClosed;
            Pop();
        });
}

void StagewellDocumentViewController::AcceptPassword(const std::string& text) {
    m_services.fieldPrompt->Close(false);
    WipePassword();
    m_currentPassword = text;
    openDocument();
}

void StagewellDocumentViewController::showNoteNotEditable() {
    ShowAlert(StagewellAlerts::noteBodyNotFound());
}

void StagewellDocumentViewController::showGoToSlideDialog() {
    if (m_services.fieldPrompt == nullptr)
        return;
    StagewellFieldRequest request;
    request.tag = kStagewellTagGoToSlide;
    request.title = Localized("Go To Slide");
    std::string prompt = Localized("Enter a slide number between %d and %d");
    for (const int value : {1, m_numSlides}) {
        const size_t at = prompt.find("%d");
        if (at != std::string::npos)
            prompt.replace(at, 2, std::to_string(value));
    }
    request.prompt = prompt;
    request.placeholder = Localized("slide number");
    request.numberPad = true;
    if (tablet()) {
        request.popover = true;
        request.popoverSize = kStagewellGoToSlidePopoverSize;
        if (m_view != nullptr)
            request.anchor = m_view->goToSlideAnchor();
    }
    std::weak_ptr<bool> alive = m_alive;
    m_services.fieldPrompt->Show(
        request,
        [this, alive](const std::string& text) {
            if (!alive.expired())
                AcceptGoToSlide(text);
        },
        [this, alive] {
            if (!alive.expired())
                CloseGoToSlide();
        });
}

void StagewellDocumentViewController::AcceptGoToSlide(const std::string& text) {
    const int n = stagewell_alerts::IntValue(text);
    if (n < 1 || n > m_numSlides) {
        ShowAlert(StagewellAlerts::invalidSlideNumber(m_numSlides));
        return;
    }
    CloseGoToSlide();
    m_currentSlideIndex = n - 1;
    if (m_view != nullptr)
        m_view->loadSlide(n - 1);
}

void StagewellDocumentViewController::CloseGoToSlide() {
    m_services.fieldPrompt->Close(true);
}
