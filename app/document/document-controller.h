// DocumentController: what the word, sheet and slides screens' controllers share about the
// document they show: the flags it was opened with (DocumentOpenFlags) and what they make of
// it, the save-as screen's question about a new document, the token that tells a worker's late
// result that its screen has gone, the typed password, the title, and the answer to the
// unsaved-changes sheet. Each screen's controller extends it with its own lifecycle and views.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/document/document-alerts.h"
#include "app/files/save-as-screen.h"
#include "app/shell/document-records.h"
#include "app/ui/quit-answer.h"
#include "core/result.h"

class DocumentFile;
class FileUtils;
class IAlerts;
class IDesktopSyncServer;
class IDeviceProfile;
class IUserDefaults;
class NotificationCenter;
class Preferences;
class Screen;

/// Hands a task to the main thread from any thread, without waiting for it.
using DocumentMainThreadPoster = std::function<void(std::function<void()> task)>;

/// What every document screen uses of the application; each screen's services add their own.
/// Pointers that may be null say so.
struct DocumentScreenServices {
    /// Required: stored paths of the records.
    const FileUtils* files = nullptr;
    /// Required: the records.
    IUserDefaults* defaults = nullptr;
    /// Required: alerts and the unsaved-changes sheet.
    IAlerts* alerts = nullptr;
    /// Required: the workers' results back on the main thread.
    DocumentMainThreadPoster postToMain;
    /// Null: nothing added to the recent documents.
    Preferences* preferences = nullptr;
    /// Null: no file-saved notification.
    NotificationCenter* center = nullptr;
    /// Null: a phone.
    const IDeviceProfile* device = nullptr;
    /// The desktop-sync server, told that a document shows; empty or null: nothing.
    std::function<IDesktopSyncServer*()> server;
    /// Makes the save-as screen for the controller (which gets saveAsViewDismissed); empty:
    /// Save As opens nothing.
    std::function<std::unique_ptr<Screen>(SaveAsFileInfoProvider* provider,
                                          SaveAsEventHandler* handler, const std::string& path)>
        makeSaveAs;
    /// The scratch root records must lie directly under; empty: ScratchGetRoot() at each use.
    std::string scratchRoot;
};

class DocumentController : public SaveAsFileInfoProvider, public SaveAsEventHandler {
public:
    ~DocumentController() override;
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    /// The document's path (its file object's).
    std::string filePath() const;
    /// Whether the open document has unsaved changes: never while the screen takes no edits;
    /// yes when the engine cannot tell, so that a close asks rather than discards.
    bool hasUnsavedChanges();
    /// The file name without folder and extension.
    const std::string& title() const { return m_title; }
    /// A save asked for by the unsaved-changes sheet (or a quit) closes the document once done.
    bool closeAfterSave() const { return m_closeAfterSave; }
    /// A password was typed for the document (and is kept for a resume).
    bool hasPassword() const { return m_currentPassword.has_value(); }
    /// The screen closed (just before it leaves the navigator).
    std::function<void()> closed;

    // The document's flags.
    /// Read-only in effect: any flag of the screen's read-only mask.
    bool readOnly() const { return (m_flags & m_readOnlyMask) != 0; }
    bool newDocument() const;
    /// Handed over by another program.
    bool sentDocument() const;
    uint32_t flags() const { return m_flags; }

    // SaveAsFileInfoProvider.
    bool getNewDocument() override { return newDocument(); }
    /// The extension after the file name's last dot; "" when there is none or the name only
    /// starts with one.
    std::string GetExtensionString() override;

    // SaveAsEventHandler.
    /// The save-as screen closed. Cancelled, or the save failed (and was told): the close it
    /// was for is over and a program waiting to end hears that the document stays. Otherwise the
    /// document was saved under `path` (in place when it is its own) and goes on under it as an
    /// ordinary document, recorded and titled anew; it closes when a close asked for the save.
    void saveAsViewDismissed(const std::string& path, bool userDidCancel) override;

    /// Whether a file exists that this user may not write (it then opens read-only).
    static bool NotWritable(const std::string& path);

    // The close, each screen's own way.
    /// Closes the document without asking (unsaved edits go) and leaves the screen.
    virtual void forceCloseDocument() = 0;
    /// Shows the save-as screen; nothing when it cannot be made.
    virtual void saveDocumentAs() = 0;
    /// "Read Only": Cancel, or OK to save into a new file.
    virtual void showReadOnlyWarning() = 0;
    /// Writes the suspension record of the open document.
    virtual void saveSuspensionPrefs() = 0;

protected:
    /// `readOnlyMask`: the flags that make the document read-only in effect for this screen;
    /// `host`: the screen on the navigation stack.
    DocumentController(uint32_t readOnlyMask, Screen& host);
    /// The screen's file object (there is always one).
    virtual DocumentFile& document() const = 0;
    /// The engine's answer to whether the open document changed since it was saved (called
    /// under the file object's lock).
    virtual ResultCode engineFileChanged(bool* changed) = 0;
    /// The screen takes no edits (a locked document): there is nothing unsaved to ask about.
    virtual bool editsRefused() const { return false; }
    /// The file name of `path` without folder and extension (a name that only starts with a
    /// dot keeps it).
    static std::string TitleOfPath(const std::string& path);
    /// The typed password goes, its characters overwritten first.
    void WipePassword();

    /// What came of the save the unsaved-changes sheet asked for before the close.
    enum class ClosingSave {
        kSaved,    // the document may close
        kSavingAs, // the save-as screen took over (the close follows its save)
        kNotSaved, // failed (and told) or refused: the document stays open
    };
    /// The sheet's save in place; the screen tells the user why it failed.
    virtual ClosingSave saveBeforeClosing() = 0;

    // The end of a save as, each screen's own way.
    /// Saves under `path`: in place when it is the document's own path.
    virtual ResultCode saveUnder(const std::string& path);
    /// The save as ended without a save: cancelled (`failure` 0), or the failure to tell.
    virtual void saveAsNotDone(ResultCode failure) = 0;
    /// Where a save is announced; null: nowhere.
    virtual NotificationCenter* savedCenter() = 0;
    /// The record names the document under its new path, flags and signature.
    virtual void recordSavedPath() { saveSuspensionPrefs(); }
    /// The title (and whoever shows it) from the document's path.
    virtual void SetTitleFromPath() = 0;
    /// Acts on the unsaved-changes sheet's answer: closes without the edits, or saves (in place,
    /// or under a new name) and closes once saved; Save on a read-only document warns instead.
    /// A save that does not end saved, and Cancel, keep the document open: the close is then
    /// over (closeAfterSave() false) and a program waiting to end hears that it stays.
    void answerUnsavedChanges(UnsavedChangesChoice choice);
    /// The flags the screen opens `path` with; the read-only flag is added when the file
    /// exists and this user may not write it.
    void setOpenFlags(const std::string& path, uint32_t flags);
    /// After a save under `path` (the document was at `oldPath`) succeeded: a new or handed-over
    /// document's old file goes when the name changed, and the document is an ordinary one
    /// from then on (not new, handed over nor read-only).
    void adoptSavedPath(const std::string& oldPath, const std::string& path);
    /// Tells `services`' desktop-sync server (none: nobody) that a document shows.
    static void announceDocumentShowing(const DocumentScreenServices& services);
    /// How the document opens, given the screen's records: afresh, resuming one, or asking
    /// about one. A recorded folder that a live owner other than this screen's file object
    /// holds is a document open elsewhere, here or in another process.
    OpenDecision decideOpen(const std::vector<DocumentRecord>& records) const;
    /// The body of a worker thread that opens or resumes the document: `work` runs there with
    /// the typed password (a copy, wiped afterwards; null when none was typed), and its result
    /// goes to `done` on the main thread through `post`, dropped there when the screen has
    /// gone or took another file object than `file` meanwhile.
    std::function<void()> documentWorker(std::shared_ptr<DocumentFile> file,
                                         const DocumentMainThreadPoster& post,
                                         std::function<ResultCode(const std::string*)> work,
                                         std::function<void(ResultCode)> done);
    /// Tells `center` (none: nobody) that `sender`'s document was saved at `path`; `newFile`,
    /// when given, says whether it was a new document.
    static void postFileSaved(NotificationCenter* center, const void* sender,
                              const std::string& path, std::optional<bool> newFile);

    /// False once the controller is going: results of workers still running are dropped.
    std::shared_ptr<bool> m_alive;
    uint32_t m_flags = 0;
    Screen& m_host;
    std::optional<std::string> m_currentPassword;
    bool m_closeAfterSave = false;
    std::string m_title;
    /// A program waiting to end hears from the close prompt here.
    QuitAnswer m_quitAnswer;

private:
    uint32_t m_readOnlyMask;
};
