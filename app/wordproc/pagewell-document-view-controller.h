// The word-processing document screen's controller, free of the toolkit: it decides what is
// open, on which thread, and what the user is told. It opens, resumes, recovers or abandons the
// document on a worker thread of its own (each worker holds its own reference to the file
// object; its result is queued to the main thread and dropped once the controller is gone),
// keeps the document's suspension record, saves, saves under a new name, suspends and closes.
// It reaches the user only through the ports of its services; the widget that shows it
// (pagewell-document-screen.h) forwards the screen's moments and keys.
//
// The methods are split by concern over several source files: creation and destruction, the
// open decision and the workers, the finish handlers, saving and closing, suspension.
#pragma once

#include "app/files/save-as-screen.h"
#include "app/shell/document-records.h"
#include "app/ui/screen-factory.h"
#include "app/ui/screen.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/document-open-results.h"
#include "app/wordproc/pagewell-file.h"
#include "core/result.h"
#include "wordproc/layout/pgw.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileUtils;
class IAlerts;
class IDeviceProfile;
class INavigator;
class IScheduler;
class IUrlOpener;
class IUserDefaults;
class NotificationCenter;
class PagewellUndoManager;
class Preferences;

/// Hands a task to the main thread from any thread, without waiting for it.
using MainThreadPoster = std::function<void(std::function<void()> task)>;

/// What the word screen uses of the application. Pointers that may be null say so.
struct WordScreenServices {
    /// Required: stored paths of the records.
    const FileUtils* files = nullptr;
    /// Required: the records and the resolution.
    IUserDefaults* defaults = nullptr;
    /// Required: alerts, the sheet and the password prompt.
    IAlerts* alerts = nullptr;
    /// Required: the hand-offs between steps on the main thread.
    IScheduler* scheduler = nullptr;
    /// Required: the workers' results back on the main thread.
    MainThreadPoster postToMain;
    /// Null: nothing added to the recent documents.
    Preferences* preferences = nullptr;
    /// Null: no file-saved or undo notifications.
    NotificationCenter* center = nullptr;
    /// Null: the invalid-format alert's "Support" only closes.
    IUrlOpener* urlOpener = nullptr;
    /// Null: a phone in portrait.
    const IDeviceProfile* device = nullptr;
    /// Makes the save-as screen for the controller (which gets saveAsViewDismissed); empty:
    /// Save As opens nothing.
    std::function<std::unique_ptr<Screen>(SaveAsFileInfoProvider* provider,
                                          SaveAsEventHandler* handler, const std::string& path)>
        makeSaveAs;
    /// Where the password is typed; null: the one-field prompt on the screen's navigator.
    IPasswordPrompt* passwordPrompt = nullptr;
    /// The scratch root records must lie directly under; empty: ScratchGetRoot() at each use.
    std::string scratchRoot;
    /// The engine's calls as the file objects make them; null: the engine's own.
    const PagewellEngineCalls* engine = nullptr;
};

class PagewellDocumentViewController : public SaveAsFileInfoProvider, public SaveAsEventHandler {
public:
    /// Where the screen stands (the lifecycle's states).
    enum class State { kCreated, kAsking, kOpening, kLayingOut, kOpen, kSuspended, kClosed };

    /// The controller of `host`, the screen on the navigation stack, for the document at
    /// `filePath` (absolute) opened with `flags` (DocumentOpenFlags). Null when the file object
    /// cannot be made. What `services` points to must outlive the controller.
    static std::unique_ptr<PagewellDocumentViewController>
    initWithFilePath(const std::string& filePath, uint32_t flags,
                     const WordScreenServices& services, Screen& host);
    ~PagewellDocumentViewController() override;
    PagewellDocumentViewController(const PagewellDocumentViewController&) = delete;
    PagewellDocumentViewController& operator=(const PagewellDocumentViewController&) = delete;

    // The document and its flags.
    std::string filePath() const;
    bool readOnly() const;
    bool newDocument() const;
    bool sentDocument() const;
    uint32_t flags() const { return m_flags; }
    /// Whether the open document has unsaved changes; yes when the engine cannot tell, so that
    /// a close asks rather than discards.
    bool hasUnsavedChanges();

    // SaveAsFileInfoProvider, SaveAsEventHandler.
    bool getNewDocument() override { return newDocument(); }
    std::string GetExtensionString() override;
    void saveAsViewDismissed(const std::string& path, bool userDidCancel) override;

    /// The view appeared: the document opens when nothing is open or opening yet.
    void viewDidAppear();
    /// Decides how to open and starts it (Algorithms of the lifecycle).
    void openDocument();
    void openDidFinish(ResultCode result);
    void unsuspendDidFinish(ResultCode result);

    void saveSuspensionPrefs();
    void resetSuspensionPrefs();
    void restoreSuspendedState();
    /// Writes the record, then suspends the engine (the file object is closed afterwards
    /// whatever the result); the engine's result.
    ResultCode suspendDocument();

    ResultCode saveDocument();
    void saveDocumentAs();
    /// The back button.
    void closeDocument();
    void forceCloseDocument();
    /// A failed command's code: logged, and one alert naming it (none while another is up).
    void handleError(ResultCode code);

    /// Ctrl+Z and Ctrl+Shift+Z.
    void undo();
    void redo();

    // Hooks of the layout that comes with the document view.
    /// Lays the document out; empty: the layout counts as finished at once.
    std::function<void()> paginate;
    /// Makes the restored layout of that orientation the active one.
    std::function<void(bool portrait)> setActivePagination;
    /// The title changed (after a save under a new name, or tag 7's "Yes").
    std::function<void(const std::string& title)> titleChanged;
    /// The screen closed (just before it leaves the navigator).
    std::function<void()> closed;

    // What the tests and the widget read.
    State state() const { return m_state; }
    double dpi() const { return m_dpi; }
    uint32_t topLeftCharacter() const { return m_topLeftCharacter; }
    float progress() const { return m_progress; }
    double paginationRatio() const { return m_paginationRatio; }
    bool performRecovery() const { return m_performRecovery; }
    bool abandonChanges() const { return m_abandonChanges; }
    bool closeAfterSave() const { return m_closeAfterSave; }
    bool hasPassword() const { return m_currentPassword.has_value(); }
    const std::shared_ptr<PagewellFile>& file() const { return m_file; }
    PagewellUndoManager* undoManager() const { return m_undoManager.get(); }
    DocumentAlerts& alerts() const { return *m_alerts; }
    pgw_pagination* portraitPagination() const { return m_portrait; }
    pgw_pagination* landscapePagination() const { return m_landscape; }
    std::string title() const { return m_title; }
    NotificationCenter& Center();
    /// The layout finished (the hook's caller says so).
    void paginationDidFinish();

private:
    PagewellDocumentViewController(const WordScreenServices& services, Screen& host);

    enum class Worker { kOpen, kResume, kRecover, kAbandon };
    /// Starts `worker` on a thread of its own, with its own reference to the file object.
    void StartWorker(Worker worker, std::optional<DocumentRecord> record);
    /// The common part of a successful open: canvas, record, progress, layout scheduled.
    void DidOpen(bool fromTop);
    void PlainResume();
    /// Schedules `task` on the main loop after 0.01 s, cancelled with the screen.
    void Later(std::function<void()> task);
    void CancelScheduled();
    void RunPaginate();
    void ShowPasswordPrompt();
    void ShowOpenAlert(wordscreen::OpenStep step, ResultCode code);
    void OnAlertAnswer(int tag, PagewellAlertAction action);
    void OnPassword(std::string password);
    void ActOnSheet(PagewellAlertAction action);
    void ReopenRecorded(const DocumentRecord& record);
    /// Hands every holder a new file object for `path` working in `folder` ("" for a new one).
    void ReplaceFile(const std::string& path, const std::string& folder);
    void ReleasePaginations();
    void SetTitleFromPath();
    void Pop();
    DocumentRecords& Records();

    class HostPrompt;

    WordScreenServices m_services;
    Screen& m_host;
    std::unique_ptr<NotificationCenter> m_ownCenter;
    std::unique_ptr<IPasswordPrompt> m_ownPrompt;
    std::shared_ptr<bool> m_alive;
    uint32_t m_flags = 0;
    std::shared_ptr<PagewellFile> m_file;
    std::unique_ptr<PagewellUndoManager> m_undoManager;
    std::unique_ptr<DocumentAlerts> m_alerts;
    std::unique_ptr<DocumentRecords> m_records;
    /// The record tag 7 asks about.
    std::optional<DocumentRecord> m_askedRecord;
    Worker m_lastWorker = Worker::kOpen;
    bool m_openAfterBadTempFiles = false;
    std::optional<std::string> m_currentPassword;
    bool m_closeAfterSave = false;
    bool m_performRecovery = false;
    bool m_abandonChanges = false;
    uint32_t m_topLeftCharacter = 0;
    double m_dpi = wordscreen::kPagewellDefaultDpi;
    float m_progress = 0;
    double m_paginationRatio = 1.0;
    pgw_pagination* m_portrait = nullptr;
    pgw_pagination* m_landscape = nullptr;
    State m_state = State::kCreated;
    std::string m_title;
    std::vector<uint64_t> m_scheduled;
};
