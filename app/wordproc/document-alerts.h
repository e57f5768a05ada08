// The word screen's alerts, its unsaved-changes sheet and its password prompt: every text (in
// the string table through Localized), tag and button, and what each answer asks the screen to
// do. The screen decides when to show which and acts on the answers it is handed.
//
// Alerts never block; answers come on the main thread. Only one alert (or the prompt) is up at
// a time: a tagged alert asked for while another is up waits and shows when that one has been
// answered; an untagged notice (a find result, a reported error) is dropped instead.
//
// A typed password lives only in memory, in the string handed to the screen, and is never
// logged or written anywhere.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "appbase/alerts.h"
#include "core/result.h"

class INavigator;
class IScheduler;
class IUrlOpener;
class IUserDefaults;

/// Tags of the word screen's alerts (the sheet is UIUtils' kTagUnsavedChangesSheet, 3000).
enum PagewellAlertTag : int {
    kPagewellTagReadOnly = 4,
    kPagewellTagUnsuspensionConflict = 5,
    kPagewellTagBadTempFiles = 6,
    kPagewellTagUnsavedChanges = 7,
    kPagewellTagFindPastEndOfSelection = 11,
    kPagewellTagFindPastEndOfDocument = 12,
    kPagewellTagReplacePastEndOfSelection = 13,
    kPagewellTagReplacePastEndOfDocument = 14,
    kPagewellTagReplaceAllPastEndOfSelection = 15,
    kPagewellTagReplaceAllPastEndOfDocument = 16,
    kPagewellTagRecovery = 17,
    kPagewellTagCorruptFile = 18,
    kPagewellTagInvalidFormat = 19,
    kPagewellTagUnsupported = 1000,
};

/// The setting holding the address the invalid-format alert's "Support" opens; empty (the
/// default) or not http/https: the button only closes.
inline constexpr char kPagewellSupportAddressKey[] = "PGW_InvalidFormatSupportAddress";

/// What an answer asks of the screen.
enum class PagewellAlertAction {
    kNothing,
    /// Tags 18, 19, 1000: end the screen (forceCloseDocument).
    kForceClose,
    /// Tags 5, 17 "No": set abandonChanges, then openDocument.
    kAbandonChanges,
    /// Tags 5, 17 "Yes": set performRecovery, then openDocument.
    kPerformRecovery,
    /// Tag 7 "No": drop the record (and its edits), then openDocument.
    kDiscardRecordAndOpen,
    /// Tag 7 "Yes": reopen the recorded document with the resume flag.
    kReopenRecordedDocument,
    /// Tag 4, "OK": the changes go into a new file (Save As); a close that asked stays asked.
    kSaveReadOnlyAs,
    /// Tags 11 to 16 "Yes", answered before dismissal: schedule the step after 0.01 s.
    kFindNext,
    kReplace,
    kReplaceAll,
    /// The sheet's buttons.
    kSheetDiscardChanges,
    kSheetSave,
    kSheetSaveAs,
};

/// The action for a button of an alert or of the sheet (`newDocument`: the sheet's new-document
/// form). kAlertDismissed and unknown tags or indexes give kNothing, except that the alerts
/// that end the screen end it however they were closed.
PagewellAlertAction PagewellAlertActionFor(int tag, int buttonIndex, bool newDocument);

/// The requests themselves (texts already localized).
namespace PagewellAlerts {
AlertRequest corruptFile();
/// Said before the password prompt shows again after a password that did not open the file.
AlertRequest wrongPassword();
AlertRequest unsupportedPassword();
AlertRequest unsupportedRtf();
AlertRequest unexpectedErrorOnOpen(ResultCode code);
AlertRequest recovery();
AlertRequest unsuspensionConflict();
AlertRequest badTempFiles();
AlertRequest unsavedChanges();
AlertRequest readOnlyWarning();
AlertRequest nothingToUndo();
AlertRequest findNotFound();
AlertRequest findFinished();
AlertRequest replaceAllFinished(int count);
AlertRequest findFieldEmpty();
/// Tags 11 to 16.
AlertRequest continueFind(int tag);
/// The report of a failed command: names the code.
AlertRequest commandFailed(ResultCode code);
} // namespace PagewellAlerts

/// The password prompt's words and field.
struct PasswordPromptRequest {
    std::string title;
    std::string prompt;
    std::string placeholder;
};
PasswordPromptRequest PagewellPasswordPrompt();

/// Where the password is typed. The application's form is NavigatorPasswordPrompt.
class IPasswordPrompt {
public:
    using Answer = std::function<void(std::optional<std::string> password)>;
    virtual ~IPasswordPrompt() = default;
    /// Shows the prompt; `answer` gets the text on Done, nothing on Cancel; called once,
    /// after the prompt is gone.
    virtual void Ask(const PasswordPromptRequest& request, Answer answer) = 0;
    /// Takes a shown prompt away without an answer.
    virtual void Close() = 0;
};

/// The one-field prompt (TextEntryViewController) presented modally on a navigator, its field
/// secure, without correction or capitals, with the clear button and a "done" return key.
class NavigatorPasswordPrompt : public IPasswordPrompt {
public:
    NavigatorPasswordPrompt(INavigator& navigator, IScheduler& scheduler);
    ~NavigatorPasswordPrompt() override;
    void Ask(const PasswordPromptRequest& request, Answer answer) override;
    void Close() override;

private:
    class Delegate;
    INavigator& m_navigator;
    IScheduler& m_scheduler;
    std::unique_ptr<Delegate> m_delegate;
};

class DocumentAlerts {
public:
    struct Handlers {
        /// Every answer of a tagged alert or the sheet with its action: after dismissal, or at
        /// once for tags 11 to 16 (before dismissal).
        std::function<void(int tag, int buttonIndex, PagewellAlertAction action)> answered;
        std::function<void(std::string password)> passwordAccepted;
        std::function<void()> passwordCancelled;
    };

    /// None of the ports is owned; `settings` and `urls` may be null (no support address).
    DocumentAlerts(IAlerts& alerts, IPasswordPrompt& prompt, IUserDefaults* settings,
                   IUrlOpener* urls, Handlers handlers);
    /// Takes down what is up without answering.
    ~DocumentAlerts();
    DocumentAlerts(const DocumentAlerts&) = delete;
    DocumentAlerts& operator=(const DocumentAlerts&) = delete;

    void showPasswordDialog();
    /// The wrong-password alert, then the prompt once it is answered.
    void showWrongPasswordThenPrompt();
    void showCorruptFileAlert();
    void showUnsupportedPassword();
    void showUnsupportedRtf();
    void showUnexpectedErrorOnOpenAlert(ResultCode code);
    void showRecoveryAlert();
    void showUnsuspensionConflictAlert();
    void showBadTempFilesAlert();
    void showUnsavedChangesAlert();
    void showReadOnlyWarning();
    /// Tag 3000, in its new-document form when `newDocument`.
    void showUnsavedChangesSheet(bool newDocument);
    void showNothingToUndoAlert();
    void showFindNotFoundDialog();
    void showFindFinishedDialog();
    void showReplaceAllFinished(int count);
    void showFindFieldEmptyAlert();
    void showFindPastEndOfSelectionDialog();
    void showFindPastEndOfDocumentDialog();
    void showReplacePastEndOfSelectionDialog();
    void showReplacePastEndOfDocumentDialog();
    void showReplaceAllPastEndOfSelectionDialog();
    void showReplaceAllPastEndOfDocumentDialog();
    /// Logs the code and reports it in one alert (dropped while another is up).
    void handleError(ResultCode code);

    /// An alert or the prompt is up.
    bool isShowing() const { return m_showing; }
    /// Tagged alerts waiting for the one up to be answered.
    size_t pending() const { return m_queue.size(); }

private:
    struct Queued {
        AlertRequest request;
        bool prompt = false;
        bool newDocument = false;
    };
    void show(AlertRequest request, bool newDocument = false);
    void notice(const AlertRequest& request);
    void present(Queued item);
    void answered(int tag, int button, bool newDocument);
    void next();

    IAlerts& m_alerts;
    IPasswordPrompt& m_prompt;
    IUserDefaults* m_settings;
    IUrlOpener* m_urls;
    Handlers m_handlers;
    bool m_showing = false;
    std::optional<IAlerts::AlertId> m_shownId;
    bool m_promptUp = false;
    std::deque<Queued> m_queue;
    std::shared_ptr<bool> m_alive;
};
