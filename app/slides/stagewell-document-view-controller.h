// The presentation screen's controller, free of the toolkit. It decides what is opened, on which
// thread, and what the user is told: it opens or resumes the presentation on a worker thread
// (each worker holds its own reference to the file object; its result is queued to the main
// thread and dropped once the controller is gone), keeps the document's suspension record,
// saves, saves under a new name, suspends and closes, and shows the screen's alerts and its two
// one-field dialogs (password, go to slide). It reaches the user through the ports of its
// services and the document view (IStagewellDocumentView), which the Qt views implement and
// tests fake.
//
// The methods are split by concern over several source files: creation and destruction
// (stagewell-document-view-controller.cpp), the open decision and the workers
// (stagewell-document-open.cpp), saving and closing (stagewell-document-save.cpp), the record
// and suspension (stagewell-document-suspend.cpp), alerts and dialogs
// (stagewell-document-alerts.cpp); the view side's actions live beside the views.
#pragma once

#include "app/controls/control-geometry.h"
#include "app/document/document-controller.h"
#include "app/document/idle-edit-keeper.h"
#include "app/files/save-as-screen.h"
#include "app/slides/stagewell-file.h"
#include "app/slides/stagewell-records.h"
#include "app/ui/screen.h"
#include "appbase/alerts.h"
#include "appbase/scheduler.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FileUtils;
class IAlerts;
class IDesktopSyncServer;
class IDeviceProfile;
class IUserDefaults;
class NotificationCenter;
class Preferences;
class IClipboard;
class IDocumentHandOver;
class IMailer;
class IUndoManager;
class StagewellClipboard;
class StagewellUndoManager;

/// Tags of the screen's alerts and dialogs.
enum StagewellTag : int {
    kStagewellTagPasswordDialog = 1,
    kStagewellTagInvalidPassword = 2,
    kStagewellTagError = 3,
    kStagewellTagReadOnly = 4,
    kStagewellTagUnsuspensionConflict = 5,
    kStagewellTagBadTempFiles = 6,
    kStagewellTagUnsavedChanges = 7,
    kStagewellTagDataRecovery = 8,
    kStagewellTagDataRecoveryFailed = 9,
    kStagewellTagGoToSlide = 10,
    kStagewellTagFindPastEndOfSelection = 11,
    kStagewellTagFindPastEndOfDocument = 12,
    kStagewellTagReplacePastEndOfSelection = 13,
    kStagewellTagReplacePastEndOfDocument = 14,
    kStagewellTagOpenFailed = 1000,
    /// UIUtils' unsaved-changes sheet.
    kStagewellTagUnsavedChangesSheet = 3000,
};

/// The go-to-slide popover's size on a tablet.
inline constexpr SizeF kStagewellGoToSlidePopoverSize{320, 300};
/// The delay before a continued find or replace, so that the alert is gone first.
inline constexpr int64_t kStagewellContinueFindDelayMs = 10;

/// The alerts themselves (texts localized), as the screen shows them.
namespace StagewellAlerts {
AlertRequest error(ResultCode code);
AlertRequest unexpectedErrorOnOpen(ResultCode code);
AlertRequest unsupportedPassword();
AlertRequest corruptFile();
AlertRequest unsupportedFileType();
AlertRequest invalidPassword();
AlertRequest readOnlyWarning();
AlertRequest unsuspensionConflict();
AlertRequest badTempFiles();
AlertRequest unsavedChanges();
AlertRequest needsDataRecovery();
AlertRequest dataRecoveryFailed(const std::string& fileName);
/// Tags 11 to 14.
AlertRequest continueFind(int tag);
AlertRequest findNotFound();
AlertRequest findFinished();
AlertRequest replaceAllFinished(int count);
AlertRequest findFieldEmpty();
AlertRequest invalidSlideNumber(int numSlides);
AlertRequest cantDeleteLastSlide();
AlertRequest noteBodyNotFound();
AlertRequest nothingToUndo();
/// UIUtils' unsaved-changes sheet (tag 3000) for a new document or not.
AlertRequest unsavedChangesSheet(bool newDocument);
} // namespace StagewellAlerts

/// Which alert an open result selects.
enum class StagewellOpenAlert {
    kNone, // 0: the open succeeded
    kUnsupportedPassword,
    kCorruptFile,
    kUnsupportedFileType,
    kUnexpectedError,
};
/// The open results' table: the two encrypted codes, "not a presentation", the models' damage
/// codes, and everything else as unexpected.
StagewellOpenAlert StagewellOpenAlertFor(ResultCode code);
/// Whether the code is one the models give for a damaged file.
bool StagewellIsDamageCode(ResultCode code);

/// A one-field dialog: the password (tag 1) and go-to-slide (tag 10) dialogs.
struct StagewellFieldRequest {
    int tag = 0;
    std::string title;
    std::string prompt;
    std::string placeholder;
    bool secure = false;
    bool numberPad = false;
    /// Shown in a popover pointing at `anchor` (window points) with `popoverSize`;
    /// otherwise modally.
    bool popover = false;
    RectF anchor;
    SizeF popoverSize;
};

/// Shows the one-field dialogs; the Qt form is the one-field prompt (TextEntryViewController).
class IStagewellFieldPrompt {
public:
    using Accept = std::function<void(const std::string& text)>;
    using Cancel = std::function<void()>;
    virtual ~IStagewellFieldPrompt() = default;
    /// Shows the dialog; `accept` gets the text on Done (the dialog stays up until Close),
    /// `cancel` runs on Cancel (the dialog stays up until Close). Neither inside Show.
    virtual void Show(const StagewellFieldRequest& request, Accept accept, Cancel cancel) = 0;
    /// Takes the dialog down (nothing when none is up).
    virtual void Close(bool animated) = 0;
    virtual bool Showing() const = 0;
};

/// What the controller asks of the document view (StagewellView with the slide view, the notes,
/// the outline and the toolbar). Main thread only; the controller holds the file object's lock
/// only where a call says so.
class IStagewellDocumentView {
public:
    virtual ~IStagewellDocumentView() = default;
    /// The open succeeded: the document view replaces the spinner (numSlides is read).
    virtual void showDocumentView() = 0;
    /// Shows slide `index` in the slide view, with its notes.
    virtual void loadSlide(int index) = 0;
    /// Switches to the outline (true) or to the slides.
    virtual void setInOutline(bool inOutline) = 0;
    virtual bool inOutline() const = 0;
    /// The outline's first visible character, kept in the record.
    virtual uint32_t lastTopLeftCharacter() const = 0;
    virtual void setLastTopLeftCharacter(uint32_t offset) = 0;
    /// After a resume with the outline shown: the outline's text field takes the text again.
    virtual void refreshOutlineText() {}
    /// After an undo or a redo.
    virtual void updateAfterUndoRedo() {}
    /// After an undo or a redo that left the engine's selection in `view` (the outline or the
    /// notes) on `slide`, ending at `end`: the outline shows it, or the slide with its note
    /// and the notes' caret at `end`.
    virtual void showUndoneSelection(sgw_view_mode view, int slide, uint32_t end) {
        (void)view;
        (void)slide;
        (void)end;
        updateAfterUndoRedo();
    }
    /// The outline is drawn again from the engine (after a slide or indent command).
    virtual void invalidateOutlineView() {}
    /// Brings the outline's selection into view (toTop: at the top).
    virtual ResultCode scrollOutlineSelectionOnscreenAndBringToTop(bool toTop) {
        (void)toTop;
        return kResultOk;
    }
    /// The spinner over the document (delayed: it appears only if the work lasts).
    virtual void setSpinnerShown(bool shown, bool delayed) {
        (void)shown;
        (void)delayed;
    }
    /// The undo/redo control's two segments.
    virtual void setUndoRedoEnabled(bool canUndo, bool canRedo) {
        (void)canUndo;
        (void)canRedo;
    }
    /// The navigation title changed.
    virtual void setTitle(const std::string& title) { (void)title; }
    /// The screen closes: the loupes go, pending slide loads stop.
    virtual void documentWillClose() {}
    /// A rotation starts: an open toolbar popup closes.
    virtual void closeToolbarPopup(bool animated) { (void)animated; }
    /// Where the go-to-slide popover points (the toolbar item at index 1 of the normal items),
    /// in window points; zero: centred.
    virtual RectF goToSlideAnchor() const { return {}; }
};

/// Hands a task to the main thread from any thread, without waiting for it.
using StagewellMainThreadPoster = DocumentMainThreadPoster;

/// What the presentation screen uses of the application besides what every document screen
/// does. Pointers that may be null say so.
struct StagewellScreenServices : DocumentScreenServices {
    /// Required: delayed steps (the continued find, the sliding alert).
    IScheduler* scheduler = nullptr;
    /// Required: the password and go-to-slide dialogs.
    IStagewellFieldPrompt* fieldPrompt = nullptr;
    /// The engine's calls as the file objects make them; null: the engine's own.
    const StagewellEngineCalls* engine = nullptr;
    /// The system clipboard the screen's clip follows; null: the clip is the only one.
    IClipboard* clipboard = nullptr;
    /// The mail composer for Send; null: Send shows the no-composer warning.
    IMailer* mailer = nullptr;
    /// Open In's hand-over to another program; null: Open In does nothing.
    IDocumentHandOver* handOver = nullptr;
};

/// The edit menu's commands.
enum class StagewellEditAction { kCut, kCopy, kPaste, kSelect, kSelectAll, kOther };

/// The document flags (DocumentOpenFlags).
inline constexpr uint32_t kStagewellReadOnlyMask = 0xB;

class StagewellDocumentViewController : public DocumentController {
public:
    /// Where the screen stands.
    enum class State { kCreated, kAsking, kLoading, kOpen, kSuspended, kClosed };

    /// The controller of `host`, the screen on the navigation stack, for the presentation at
    /// `filePath` (absolute) opened with `flags`. Bit 0 is added when the file is not
    /// writable. Null when the file object cannot be made. What `services` points to must
    /// outlive the controller.
    static std::unique_ptr<StagewellDocumentViewController>
    initWithFilePath(const std::string& filePath, uint32_t flags,
                     const StagewellScreenServices& services, Screen& host);
    ~StagewellDocumentViewController() override;

    /// Connects the document view (none: nothing is shown, the record keeps view 0).
    void setDocumentView(IStagewellDocumentView* view) { m_view = view; }
    IStagewellDocumentView* documentView() const { return m_view; }

    // Opening (stagewell-document-open.cpp).
    /// The view appeared: the document opens when nothing is open or opening yet; the sync
    /// server hears that a document shows.
    void viewDidAppear();
    /// Decides between opening, resuming and asking, and starts it.
    void openDocument();
    void openDidFinish(ResultCode result);
    void unsuspendDidFinish(ResultCode result);
    void attemptDataRecovery();
    void abortDataRecovery();

    // The record and suspension (stagewell-document-suspend.cpp).
    void restoreSuspendedState();
    void saveSuspensionPrefs() override;
    /// Drops the record of the screen's folder.
    void resetSuspensionPrefs();
    /// Writes the record, then suspends the engine; the engine's result (0x07370009 when
    /// nothing is open, the record then left as it is).
    ResultCode suspendDocument();

    // Saving and closing (stagewell-document-save.cpp).
    ResultCode saveDocument();
    void saveDocumentAs() override;
    /// The back button: closes, asks or warns.
    void closeDocument();
    void forceCloseDocument() override;
    /// `fileManagementChoiceSelected:` items 8 (Save), 9 (Save As), 10 (Send) and 11 (Open In).
    void fileManagementChoiceSelected(int item);
    /// Send and Open In: the file on disk goes, so with unsaved changes only the save-before-send
    /// warning shows.
    void handleSend();
    void openIn();

    // Alerts and dialogs (stagewell-document-alerts.cpp).
    /// A failed engine call: the error alert (tag 3); its dismissal suspends the document (so
    /// the next open offers it back) and pops the screen.
    void handleError(ResultCode code);
    void showPasswordDialog();
    void showGoToSlideDialog();
    void showReadOnlyWarning() override;
    /// The cannot-edit-note alert (a note the engine refuses to change).
    void showNoteNotEditable();
    /// Every answer of the screen's alerts and the sheet, by tag.
    void alertAnswered(int tag, int buttonIndex);
    /// The find and replace steps: the "Yes" of tags 11 to 14 runs them 0.01 s later.
    std::function<void()> findNext;
    std::function<void()> replace;

    // Undo and redo (stagewell-document-undo.cpp).
    /// The screen's undo manager when it can undo or redo; otherwise the nothing-to-undo
    /// alert shows and the answer is null.
    IUndoManager* undoManager();
    /// The manager itself (null before the first successful open).
    StagewellUndoManager* stagewellUndoManager() const { return m_undoManager.get(); }
    /// The view's undo/redo control follows the engine.
    void updateUndoRedoControl();
    /// The undo/redo control: segment 0 undoes, 1 redoes, each when possible.
    void undoRedoPress(int segment);
    /// An undo or a redo ended with `result`: the views follow the engine's selection.
    void updateAfterUndoRedo(ResultCode result);

    // Slide and indent commands (stagewell-document-commands.cpp).
    /// Items 16 (insert after the selection's slide), 17 (duplicate it) and 18 (delete it;
    /// with one slide only the alert). Each stops at the first failing engine call, which goes
    /// to handleError; on success the outline is redrawn or the slide shown.
    void slideChoiceSelected(int id);
    /// Items 23 (promote) and 24 (demote); any other id only redraws the outline.
    void indentChoiceSelected(int id);

    // The edit menu (stagewell-document-edit.cpp). `inOutline` says where the focus is: the
    // outline, or (false) the notes view.
    /// Whether the command is offered: only in the outline or the focused notes; cut and copy
    /// when the engine says so, paste when the clip (or the system clipboard) holds text,
    /// select and select all while the selection is empty.
    bool canPerformAction(StagewellEditAction action, bool inOutline, bool notesHaveFocus);
    void cut(bool inOutline);
    void copy(bool inOutline);
    void paste(bool inOutline);
    /// Select all of the outline's text block around the selection.
    void selectAll();
    StagewellClipboard* clipboard() const { return m_clipboard.get(); }
    /// After a cut or paste in the notes: the note is read again (the view's code).
    std::function<ResultCode()> refreshNoteContents;

    // Find and replace (stagewell-document-find.cpp).
    /// Find options: bit 1 case sensitive, bit 2 whole words.
    static constexpr int kFindCaseSensitive = 1;
    static constexpr int kFindWholeWords = 2;
    void setFindText(const std::u16string& text) { m_findText = text; }
    void setReplaceText(const std::u16string& text) { m_replaceText = text; }
    const std::u16string& findText() const { return m_findText; }
    int findFlags() const { return m_findFlags; }
    bool findFound() const { return m_findFound; }
    /// A switch changed: the flag is set or cleared and the search prepared again.
    void setFindFlag(int flag, bool on);
    /// A key in the find or replace field: the search is prepared again 0.01 s later.
    void findTextChanging();
    /// Return in the find field: false (with the find-field-empty alert) when it is empty;
    /// otherwise the search is prepared at once and runs 0.01 s later.
    bool findFieldShouldReturn();
    /// Ends any search and prepares one from the current selection with the find text.
    void setupFind();
    /// Item 22 (find mode on) and Done in find mode (the engine's search ended).
    void enterFindMode();
    void endFindMode();
    /// Items 25 to 27: each runs on a worker under the file's lock; the outcome arrives on the
    /// main thread.
    void findChoiceSelected(int id);
    void startFindNext();
    void startReplace();
    void startReplaceAll();
    void findFinished(ResultCode code, int status, bool replacing);
    void replaceAllFinished(ResultCode code, uint32_t count, int status);

    // Slides (the view side moves through these).
    int numSlides() const { return m_numSlides; }
    int currentSlideIndex() const { return m_currentSlideIndex; }
    void setCurrentSlideIndex(int index) { m_currentSlideIndex = index; }
    /// Reads the slide count from the engine (under the lock); the count, 0 on failure.
    int refreshSlideCount();
    bool fullScreenMode() const { return m_fullScreenMode; }
    void setFullScreenMode(bool on) { m_fullScreenMode = on; }
    bool inFindMode() const { return m_inFindMode; }
    void setInFindMode(bool on) { m_inFindMode = on; }

    // What the tests and the widget read.
    State state() const { return m_state; }
    const std::shared_ptr<StagewellFile>& file() const { return m_file; }
    /// Whether the device is a tablet.
    bool tablet() const;
    StagewellRecords& Records();
    const StagewellScreenServices& services() const { return m_services; }
    /// The title changed.
    std::function<void(const std::string& title)> titleChanged;

private:
    StagewellDocumentViewController(const StagewellScreenServices& services, Screen& host);

    enum class Worker { kOpen, kResume };
    void StartWorker(Worker worker, const std::optional<StagewellRecord>& record);
    /// Hands the screen a new file object for `path` working in `folder` ("" for a new one).
    void ReplaceFile(const std::string& path, const std::string& folder);
    void ReopenRecorded();
    /// Drops the record being resumed (or asked about) with its folder, then opens afresh.
    void DropRecordAndOpen();
    void ShowAlert(const AlertRequest& request);
    void ShowOpenFailure(StagewellOpenAlert alert, ResultCode code);
    void AcceptPassword(const std::string& text);
    void AcceptGoToSlide(const std::string& text);
    void CloseGoToSlide();
    ClosingSave saveBeforeClosing() override;
    void SetTitleFromPath() override;
    void saveAsNotDone(ResultCode failure) override;
    NotificationCenter* savedCenter() override { return m_services.center; }
    void Pop();
    DocumentFile& document() const override { return *m_file; }
    ResultCode engineFileChanged(bool* changed) override;
    void Later(std::function<void()> task);
    /// A new undo manager on the file object, observed for its did-undo and did-redo.
    void MakeUndoManager();
    enum class FindWork { kFindNext, kReplace, kReplaceAll };
    void StartFindWorker(FindWork work);
    void DropUndoManager();
    void CancelScheduled();
    std::optional<StagewellRange> EngineSelection();
    void LaterBy(int64_t delayMs, std::function<void()> task);
    /// After an edit: once edits have stopped for a second the engine writes them out, so that
    /// a crash loses none of them (stagewell-document-undo.cpp).
    IdleEditKeeper::Outcome KeepEdits();
    IdleEditKeeper m_keeper{
        [this] { return m_services.scheduler->NowMs(); },
        [this](int64_t delayMs, std::function<void()> task) { LaterBy(delayMs, std::move(task)); },
        [this] { return KeepEdits(); }};

    StagewellScreenServices m_services;
    IStagewellDocumentView* m_view = nullptr;
    std::unique_ptr<StagewellRecords> m_records;
    std::shared_ptr<StagewellFile> m_file;
    /// Open and resume workers, joined when the screen goes: a worker holding the last file
    /// object must not release it after the process has begun to exit.
    std::vector<std::thread> m_workers;
    /// The record the last open decision resumed or asked about.
    std::optional<StagewellRecord> m_record;
    int m_numSlides = 0;
    int m_currentSlideIndex = 0;
    bool m_fullScreenMode = false;
    bool m_inFindMode = false;
    State m_state = State::kCreated;
    std::vector<uint64_t> m_scheduled;
    std::unique_ptr<StagewellUndoManager> m_undoManager;
    std::unique_ptr<StagewellClipboard> m_clipboard;
    std::u16string m_findText;
    std::u16string m_replaceText;
    int m_findFlags = 0;
    bool m_findFound = false;
    std::vector<uint64_t> m_undoObservers;
};
