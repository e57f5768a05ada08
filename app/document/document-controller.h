// DocumentController: what the word, sheet and slides screens' controllers share about the
// document they show: the flags it was opened with (DocumentOpenFlags) and what they make of
// it, the save-as screen's question about a new document, and the token that tells a worker's
// late result that its screen has gone. Each screen's controller extends it with its own
// lifecycle and views.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/files/save-as-screen.h"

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

    // The document's flags.
    /// Read-only in effect: any flag of the screen's read-only mask.
    bool readOnly() const { return (m_flags & m_readOnlyMask) != 0; }
    bool newDocument() const;
    /// Handed over by another program.
    bool sentDocument() const;
    uint32_t flags() const { return m_flags; }

    // SaveAsFileInfoProvider.
    bool getNewDocument() override { return newDocument(); }

    /// Whether a file exists that this user may not write (it then opens read-only).
    static bool NotWritable(const std::string& path);

protected:
    /// `readOnlyMask`: the flags that make the document read-only in effect for this screen.
    explicit DocumentController(uint32_t readOnlyMask);
    /// The flags the screen opens `path` with; the read-only flag is added when the file
    /// exists and this user may not write it.
    void setOpenFlags(const std::string& path, uint32_t flags);
    /// After a save under `path` (the document was at `oldPath`) succeeded: a new or handed-over
    /// document's old file goes when the name changed, and the document is an ordinary one
    /// from then on (not new, handed over nor read-only).
    void adoptSavedPath(const std::string& oldPath, const std::string& path);
    /// Tells `center` (none: nobody) that `sender`'s document was saved at `path`; `newFile`,
    /// when given, says whether it was a new document.
    static void postFileSaved(NotificationCenter* center, const void* sender,
                              const std::string& path, std::optional<bool> newFile);

    /// False once the controller is going: results of workers still running are dropped.
    std::shared_ptr<bool> m_alive;
    uint32_t m_flags = 0;

private:
    uint32_t m_readOnlyMask;
};
