/*
 * Builds the word screen's alerts, shows them and the password prompt one at a time, and turns
 * each answer into an action for the screen. Requests pass through show() or showPasswordDialog(),
 * which queue them while something is up, or through notice(), which drops them instead. An answer
 * frees the slot, reaches the handlers with the action PagewellAlertActionFor picked, and lets
 * next() bring up the following item. Since a handler may destroy the DocumentAlerts object,
 * callbacks hold a weak reference to m_alive and test it before touching members.
 */
#include "app/wordproc/document-alerts.h"

#include <QLineEdit>

#include <cstdio>

#include "app/document/document-alerts.h"
#include "app/files/text-entry-screen.h"
#include "app/ui/first-paint.h"
#include "app/ui/localized-alert.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/save-failure.h"
#include "app/ui/ui-utils.h"
#include "app/ui/url-opener.h"
#include "appbase/console-log.h"
#include "appbase/user-defaults.h"

namespace document_alerts {

// "%@" filled in with the code's words after the lookup, so that a translation keeps their
// place.
std::string WithReason(const char* message, ResultCode code) {
    return LocalizedWith(message, "%@", AlertReason(code));
}

constexpr const char kRecoveryTitle[] = "Attempt Data Recovery?";

// A range test: it holds only while the find, replace and replace-all tags lie between these two
// values with no other tag among them.
bool IsContinueTag(int tag) {
    return tag >= kPagewellTagFindPastEndOfSelection &&
           tag <= kPagewellTagReplaceAllPastEndOfDocument;
}

} // namespace document_alerts

// Depends on its arguments alone. Button numbers are positions in the button list of the request,
// so reordering such a list changes what an answer does. Tags without a case, and buttons a case
// does not name, give kNothing.
PagewellAlertAction PagewellAlertActionFor(int tag, int button, bool newDocument) {
    using A = PagewellAlertAction;
    switch (tag) {
    case kPagewellTagCorruptFile:
    case kPagewellTagInvalidFormat:
    case kPagewellTagUnsupported:
        return A::kForceClose; // the document cannot be shown, however the alert went
    case kPagewellTagUnsuspensionConflict:
    case kPagewellTagRecovery:
        // "No" is a decision here, not a dismissal: button 0 abandons the changes, 1 recovers
        // them, and another number such as -1 leaves things as they are.
        return button == 0 ? A::kAbandonChanges : button == 1 ? A::kPerformRecovery : A::kNothing;
    case kPagewellTagUnsavedChanges:
        // Button 0 also acts: "No" discards the record of the unclosed document, while "Yes"
        // reopens it.
        return button == 0   ? A::kDiscardRecordAndOpen
               : button == 1 ? A::kReopenRecordedDocument
                             : A::kNothing;
    case kPagewellTagReadOnly:
        // "Cancel" keeps the document as it is: asking the sheet again would only lead back
        // here from its Save.
        return button == 1 ? A::kSaveReadOnlyAs : A::kNothing;
    case kPagewellTagFindPastEndOfSelection:
    case kPagewellTagFindPastEndOfDocument:
        return button == 1 ? A::kFindNext : A::kNothing;
    case kPagewellTagReplacePastEndOfSelection:
    case kPagewellTagReplacePastEndOfDocument:
        return button == 1 ? A::kReplace : A::kNothing;
    case kPagewellTagReplaceAllPastEndOfSelection:
    case kPagewellTagReplaceAllPastEndOfDocument:
        return button == 1 ? A::kReplaceAll : A::kNothing;
    case kTagUnsavedChangesSheet:
        // What a button of this sheet means depends on whether the document is new, which is why
        // that flag travels with the alert from show() to its answer.
        switch (UnsavedChangesChoiceFor(button, newDocument)) {
        case UnsavedChangesChoice::kDiscard:
            return A::kSheetDiscardChanges;
        case UnsavedChangesChoice::kSave:
            return A::kSheetSave;
        case UnsavedChangesChoice::kSaveAs:
            return A::kSheetSaveAs;
        case UnsavedChangesChoice::kCancel:
            return A::kNothing;
        }
        return A::kNothing;
    default:
        return A::kNothing;
    }
}

namespace PagewellAlerts {

AlertRequest corruptFile() {
    return LocalizedAlert(
        kPagewellTagCorruptFile, "Error",
        "This document is corrupted and cannot be opened.  Opening this document in "
        "Microsoft Word and performing a Save As to a new filename may fix the problem.",
        {"OK"});
}

// Shares its tag with unexpectedErrorOnOpen, so both end in kForceClose.
AlertRequest unsupportedPassword() {
    return LocalizedAlert(
        kPagewellTagUnsupported, "Password Protection",
        "This file is protected by a password in a way that this version of Ostrane cannot "
        "open.",
        {"OK"});
}

// "Support" must stay first: answered() opens the support address for button 0 of this tag. The
// document is closed whichever button is pressed.
AlertRequest unsupportedRtf() {
    return LocalizedAlert(
        kPagewellTagInvalidFormat, "Invalid Format",
        "This file is a rich text file with a DOC extension and cannot be opened. On "
        "your desktop computer, please save this file as a valid document or change the "
        "extension to RTF.",
        {"Support", "OK"});
}

AlertRequest unexpectedErrorOnOpen(ResultCode code) {
    AlertRequest request =
        LocalizedAlert(kPagewellTagUnsupported, "Unexpected Error", nullptr, {"OK"});
    // Filled in afterwards because the text contains the code's own words, which a fixed message
    // passed to LocalizedAlert could not carry.
    request.message = document_alerts::WithReason("The document could not be opened: %@.", code);
    return request;
}

// The order "No", "Yes" is the one PagewellAlertActionFor expects, with 1 starting the recovery.
AlertRequest recovery() {
    return YesByDefault(LocalizedAlert(
        kPagewellTagRecovery, document_alerts::kRecoveryTitle,
        "A serious error occurred the last time this file was open.  Would you like to "
        "attempt to recover your unsaved changes?",
        {"No", "Yes"}));
}

// Leads to the same two actions as recovery(); only the tag and the explanation differ.
AlertRequest unsuspensionConflict() {
    return YesByDefault(LocalizedAlert(
        kPagewellTagUnsuspensionConflict, document_alerts::kRecoveryTitle,
        "This document has been changed by another program.  Would you like to attempt "
        "to recover your unsaved changes?",
        {"No", "Yes"}));
}

// Its tag has no case in PagewellAlertActionFor, so the handler receives kNothing with it.
AlertRequest badTempFiles() {
    return DocumentAlertTexts::badTempFiles(kPagewellTagBadTempFiles, "Cannot Unsuspend Document");
}

AlertRequest unsavedChanges() {
    return YesByDefault(LocalizedAlert(
        kPagewellTagUnsavedChanges, "Unsaved Changes",
        "A document was not closed properly the last time.  Reopen that file?", {"No", "Yes"}));
}

AlertRequest wrongPassword() {
    AlertRequest request = LocalizedAlert(0, "Wrong Password",
                                          "Wrong password: the document did not open with the "
                                          "password entered. Please try again.",
                                          {"OK"});
    // Index 0 is "OK", the only button.
    request.defaultIndex = 0;
    return request;
}

AlertRequest readOnlyWarning() {
    return DocumentAlertTexts::readOnlyWarning(kPagewellTagReadOnly);
}

AlertRequest nothingToUndo() {
    return DocumentAlertTexts::nothingToUndo();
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

// The second argument tells the selection wording from the document wording: true for the three
// tags ending in Selection, false for their document counterparts. A further selection tag would
// have to be added here as well.
AlertRequest continueFind(int tag) {
    return DocumentAlertTexts::continueFind(tag,
                                            tag == kPagewellTagFindPastEndOfSelection ||
                                                tag == kPagewellTagReplacePastEndOfSelection ||
                                                tag == kPagewellTagReplaceAllPastEndOfSelection);
}

// Shown through notice(), so its answer does not reach the handlers.
AlertRequest commandFailed(ResultCode code) {
    AlertRequest request = LocalizedAlert(0, "Error", nullptr, {"OK"});
    request.message = document_alerts::WithReason("The command could not be completed: %@.", code);
    return request;
}

} // namespace PagewellAlerts

PasswordPromptRequest PagewellPasswordPrompt() {
    return {Localized("Enter Password"), Localized("Enter Password To Open File"),
            Localized("password")};
}

// ---------------------------------------------------------------------------------------------

class NavigatorPasswordPrompt::Delegate : public TextEntryViewControllerDelegate {
public:
    explicit Delegate(NavigatorPasswordPrompt& owner) : m_owner(owner) {}

    void textEntryViewDidAccept(TextEntryViewController* prompt) override {
        QLineEdit* field = prompt->textField();
        // The text is copied out before the field is cleared, and both happen before finish()
        // dismisses the prompt that the field belongs to.
        std::string text = field->text().toStdString();
        field->clear();
        finish(std::move(text));
    }
    void textEntryViewDidCancel(TextEntryViewController* prompt) override {
        prompt->textField()->clear();
        // No value means cancelled; an accepted but empty field arrives as an empty string
        // instead.
        finish(std::nullopt);
    }

    // Empties the delegate's state and takes the prompt down before calling the answer, because
    // the answer may ask for a password again. That new Ask() then finds no prompt to close, and
    // the answer it stores is not wiped afterwards. Nothing of the delegate is used after the
    // call.
    void finish(std::optional<std::string> text) {
        Answer answer = std::move(m_answer);
        m_answer = nullptr;
        m_prompt = nullptr;
        m_owner.m_navigator.DismissModal(false);
        if (answer)
            answer(std::move(text));
    }

    Answer m_answer;
    // Not owned: the navigator takes the controller in PresentModal. Null means that no prompt is
    // up.
    TextEntryViewController* m_prompt = nullptr;

private:
    NavigatorPasswordPrompt& m_owner;
};

NavigatorPasswordPrompt::NavigatorPasswordPrompt(INavigator& navigator, IScheduler& scheduler)
    : m_navigator(navigator), m_scheduler(scheduler),
      m_delegate(std::make_unique<Delegate>(*this)) {}

// The prompt holds a plain pointer to m_delegate, which is destroyed with this object, so the
// prompt is taken down first.
NavigatorPasswordPrompt::~NavigatorPasswordPrompt() {
    Close();
}

void NavigatorPasswordPrompt::Ask(const PasswordPromptRequest& request, Answer answer) {
    // A prompt still up is replaced, and its answer is dropped without being called.
    Close();
    if (TakeUnattendedQuestion(request.title, request.prompt))
        return;
    auto prompt = std::make_unique<TextEntryViewController>(m_scheduler);
    prompt->setTitle(request.title);
    prompt->setPrompt(request.prompt);
    prompt->setDelegate(m_delegate.get());
    QLineEdit* field = prompt->textField();
    field->setPlaceholderText(QString::fromStdString(request.placeholder));
    field->setEchoMode(QLineEdit::Password);
    field->setClearButtonEnabled(true);
    // Asks input methods not to suggest, remember or capitalise what is typed.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    m_delegate->m_answer = std::move(answer);
    // Taken before the move below, which leaves the local pointer empty.
    m_delegate->m_prompt = prompt.get();
    m_navigator.PresentModal(std::move(prompt), true);
}

// Takes the prompt down without calling its answer, unlike a cancel by the user. Does nothing when
// no prompt is up.
void NavigatorPasswordPrompt::Close() {
    if (m_delegate->m_prompt == nullptr)
        return;
    // Compared before m_prompt is forgotten. If another modal is in front, it is left alone.
    const bool ours = m_navigator.Modal() == m_delegate->m_prompt;
    m_delegate->m_prompt->textField()->clear();
    m_delegate->m_prompt = nullptr;
    m_delegate->m_answer = nullptr;
    if (ours)
        m_navigator.DismissModal(false);
}

// ---------------------------------------------------------------------------------------------

DocumentAlerts::DocumentAlerts(IAlerts& alerts, IPasswordPrompt& prompt, IUserDefaults* settings,
                               IUrlOpener* urls, Handlers handlers)
    : m_alerts(alerts), m_prompt(prompt), m_settings(settings), m_urls(urls),
      m_handlers(std::move(handlers)), m_alive(std::make_shared<bool>(true)) {}

DocumentAlerts::~DocumentAlerts() {
    m_alive.reset(); // answers that still come find nobody
    m_queue.clear();
    if (m_shownId)
        m_alerts.Dismiss(*m_shownId);
    if (m_promptUp)
        m_prompt.Close();
}

void DocumentAlerts::show(AlertRequest request, bool newDocument) {
    Queued item;
    item.request = std::move(request);
    item.newDocument = newDocument;
    // m_showing covers alerts, notices and the password prompt alike, so at most one of them is
    // up.
    if (m_showing) {
        m_queue.push_back(std::move(item));
        return;
    }
    present(std::move(item));
}

void DocumentAlerts::notice(const AlertRequest& request) {
    if (m_showing)
        return; // a notice never stacks on another alert
    m_showing = true;
    std::weak_ptr<bool> alive = m_alive;
    // The answer only frees the slot and lets the queue go on; m_handlers is not told. Alerts that
    // offer a choice therefore go through show().
    m_shownId = m_alerts.Show(request, [this, alive](int, int) {
        if (alive.expired())
            return;
        m_showing = false;
        m_shownId.reset();
        next();
    });
}

void DocumentAlerts::present(Queued item) {
    // Set before the alert or prompt goes up, so that a request made in the meantime is queued.
    m_showing = true;
    std::weak_ptr<bool> alive = m_alive;
    if (item.prompt) {
        m_promptUp = true;
        m_prompt.Ask(PagewellPasswordPrompt(), [this, alive](std::optional<std::string> text) {
            if (alive.expired())
                return;
            // The slot is freed before the handler runs, so that a handler calling
            // showWrongPasswordThenPrompt() gets its alert up at once and only the new prompt
            // waits.
            m_promptUp = false;
            m_showing = false;
            if (text) {
                if (m_handlers.passwordAccepted)
                    m_handlers.passwordAccepted(std::move(*text));
            } else if (m_handlers.passwordCancelled) {
                m_handlers.passwordCancelled();
            }
            // The handler may have destroyed this object; the captured token tells without reading
            // a member.
            if (!alive.expired())
                next();
        });
        return;
    }
    const bool newDocument = item.newDocument;
    m_shownId = m_alerts.Show(item.request, [this, alive, newDocument](int tag, int button) {
        if (!alive.expired())
            answered(tag, button, newDocument);
    });
}

// Picks the action, runs the handler once, either before or after the slot is freed, and then
// moves the queue on.
void DocumentAlerts::answered(int tag, int button, bool newDocument) {
    const PagewellAlertAction action = PagewellAlertActionFor(tag, button, newDocument);
    if (tag == kPagewellTagInvalidFormat && button == 0 && m_settings != nullptr &&
        m_urls != nullptr) {
        const std::string address = m_settings->GetString(kPagewellSupportAddressKey);
        // rfind with position 0 matches only at the very start, so this is a prefix test, and a
        // case-sensitive one. An address of another kind is not opened.
        const bool web = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
        if (web && UrlSchemeAllowed(address))
            m_urls->Open(address, nullptr);
    }
    std::weak_ptr<bool> alive = m_alive;
    // The continue dialogs act before they go; every other answer after.
    if (document_alerts::IsContinueTag(tag) && m_handlers.answered)
        m_handlers.answered(tag, button, action);
    // A continue handler may have destroyed this object, so no member is touched before this test.
    if (alive.expired())
        return;
    // Freed here, ahead of the ordinary handlers, so an alert they show goes up directly. One
    // shown by a continue handler found the slot taken and waits for next().
    m_showing = false;
    m_shownId.reset();
    if (!document_alerts::IsContinueTag(tag) && m_handlers.answered)
        m_handlers.answered(tag, button, action);
    if (!alive.expired())
        next();
}

void DocumentAlerts::next() {
    // A handler may already have put up an alert of its own; it then goes ahead of those waiting,
    // and its answer calls next() again.
    if (m_showing || m_queue.empty())
        return;
    // Taken off the queue before it is presented, so that a request arriving during present()
    // finds the queue in order.
    Queued item = std::move(m_queue.front());
    m_queue.pop_front();
    present(std::move(item));
}

void DocumentAlerts::showPasswordDialog() {
    Queued item;
    // This flag alone marks the item as the prompt; its request stays blank, and present() asks
    // with PagewellPasswordPrompt() instead.
    item.prompt = true;
    if (m_showing) {
        m_queue.push_back(std::move(item));
        return;
    }
    present(std::move(item));
}

void DocumentAlerts::showWrongPasswordThenPrompt() {
    // Alerts and the prompt share one queue: the prompt waits for the alert's answer.
    show(PagewellAlerts::wrongPassword());
    // Must follow show(): by then m_showing is set either way, so the prompt is queued behind the
    // alert.
    showPasswordDialog();
}

void DocumentAlerts::showCorruptFileAlert() {
    show(PagewellAlerts::corruptFile());
}
void DocumentAlerts::showUnsupportedPassword() {
    show(PagewellAlerts::unsupportedPassword());
}
void DocumentAlerts::showUnsupportedRtf() {
    show(PagewellAlerts::unsupportedRtf());
}
void DocumentAlerts::showUnexpectedErrorOnOpenAlert(ResultCode code) {
    show(PagewellAlerts::unexpectedErrorOnOpen(code));
}
void DocumentAlerts::showRecoveryAlert() {
    show(PagewellAlerts::recovery());
}
void DocumentAlerts::showUnsuspensionConflictAlert() {
    show(PagewellAlerts::unsuspensionConflict());
}
void DocumentAlerts::showBadTempFilesAlert() {
    show(PagewellAlerts::badTempFiles());
}
void DocumentAlerts::showUnsavedChangesAlert() {
    show(PagewellAlerts::unsavedChanges());
}
// Goes through show() because button 1 of the warning leads on to saving under another name.
void DocumentAlerts::showReadOnlyWarning() {
    show(PagewellAlerts::readOnlyWarning());
}
void DocumentAlerts::showUnsavedChangesSheet(bool newDocument) {
    // The flag is needed twice: to choose the sheet's buttons and, kept with the queued item, to
    // read the answer. Both must be the same value, or a button would be taken for another.
    show(UIUtils::newUnsavedChangesSheet(newDocument), newDocument);
}
// This and the other find and undo messages below are notices: they ask nothing, so one that comes
// while something is up is dropped, not shown late.
void DocumentAlerts::showNothingToUndoAlert() {
    notice(PagewellAlerts::nothingToUndo());
}
void DocumentAlerts::showFindNotFoundDialog() {
    notice(PagewellAlerts::findNotFound());
}
void DocumentAlerts::showFindFinishedDialog() {
    notice(PagewellAlerts::findFinished());
}
void DocumentAlerts::showReplaceAllFinished(int count) {
    notice(PagewellAlerts::replaceAllFinished(count));
}
void DocumentAlerts::showFindFieldEmptyAlert() {
    notice(PagewellAlerts::findFieldEmpty());
}
// The continue dialogs, unlike the plain find messages, are queued when something is up, because a
// search or replace waits for their answer.
void DocumentAlerts::showFindPastEndOfSelectionDialog() {
    show(PagewellAlerts::continueFind(kPagewellTagFindPastEndOfSelection));
}
void DocumentAlerts::showFindPastEndOfDocumentDialog() {
    show(PagewellAlerts::continueFind(kPagewellTagFindPastEndOfDocument));
}
void DocumentAlerts::showReplacePastEndOfSelectionDialog() {
    show(PagewellAlerts::continueFind(kPagewellTagReplacePastEndOfSelection));
}
void DocumentAlerts::showReplacePastEndOfDocumentDialog() {
    show(PagewellAlerts::continueFind(kPagewellTagReplacePastEndOfDocument));
}
void DocumentAlerts::showReplaceAllPastEndOfSelectionDialog() {
    show(PagewellAlerts::continueFind(kPagewellTagReplaceAllPastEndOfSelection));
}
void DocumentAlerts::showReplaceAllPastEndOfDocumentDialog() {
    show(PagewellAlerts::continueFind(kPagewellTagReplaceAllPastEndOfDocument));
}

// The code is logged first because the alert is a notice: if another alert is up, the log line is
// the only trace of the failure. A full disk gets its own alert in place of the general one.
void DocumentAlerts::handleError(ResultCode code) {
    ConsoleLog("OSTX PagewellDocumentViewController: command failed (0x%lx)",
               static_cast<unsigned long>(code));
    if (IsDiskFullResult(code)) {
        notice(DiskFullAlert());
        return;
    }
    notice(PagewellAlerts::commandFailed(code));
}
