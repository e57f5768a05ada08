/*
 * Carries a document through opening, saving and closing, leaving file work to the DocumentFile
 * from document() and the screen-specific steps to virtual methods. setOpenFlags sets the flags
 * that later decide how a save goes, and adoptSavedPath clears them once a save as succeeds.
 * answerUnsavedChanges sets m_closeAfterSave, which saveAsViewDismissed uses up to finish the
 * close. m_quitAnswer gets false on the paths that keep the document open, and worker results come
 * back through a posted task that first checks m_alive.
 */
#include "app/document/document-controller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/document/document-file.h"
#include "app/ui/navigator.h"
#include "appbase/notifications.h"
#include "appbase/property-value.h"
#include "app/ui/screen-factory.h"
#include "appbase/sync-services.h"
#include "core/scratch.h"

DocumentController::DocumentController(uint32_t readOnlyMask, Screen& host)
    : m_alive(std::make_shared<bool>(true)), m_host(host), m_readOnlyMask(readOnlyMask) {}

DocumentController::~DocumentController() {
    WipePassword();
}

std::string DocumentController::filePath() const {
    return document().filePath();
}

// A closed or locked document answers false without asking the engine. Otherwise the file object
// stays locked during the question, and an engine error counts as changed.
bool DocumentController::hasUnsavedChanges() {
    DocumentFile& file = document();
    if (!file.fileOpen() || editsRefused())
        return false;
    std::lock_guard<DocumentFile> hold(file);
    bool changed = true;
    if (engineFileChanged(&changed) != kResultOk)
        return true;
    return changed;
}

std::string DocumentController::GetExtensionString() {
    // Kept in a local because name is only a view of its characters. "report.tar.gz" gives "gz",
    // while ".profile" and "report" give "".
    const std::string path = filePath();
    const std::string_view name = DocumentFile::FileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : std::string(name.substr(dot + 1));
}

// Cuts at the last dot only: "report.tar.gz" becomes "report.tar", and ".profile" stays whole
// because its dot is at position 0.
std::string DocumentController::TitleOfPath(const std::string& path) {
    const std::string_view name = DocumentFile::FileNameOf(path);
    const size_t dot = name.rfind('.');
    return std::string(dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name);
}

void DocumentController::saveAsViewDismissed(const std::string& path, bool userDidCancel) {
    if (INavigator* navigator = m_host.Navigator(); navigator != nullptr)
        navigator->DismissModal(true);
    // Both values are read before the save, since saving under another name may change filePath()
    // and adoptSavedPath() clears the new-document flag.
    const std::string oldPath = filePath();
    const bool wasNew = newDocument();
    // A cancel is given kResultOk, which is how saveAsNotDone() tells it from a failed save.
    const ResultCode result = userDidCancel ? kResultOk : saveUnder(path);
    if (userDidCancel || result != kResultOk) {
        m_closeAfterSave = false;
        saveAsNotDone(result);
        m_quitAnswer.Give(false);
        return;
    }
    postFileSaved(savedCenter(), this, path, wasNew);
    adoptSavedPath(oldPath, path);
    if (document().fileOpen())
        recordSavedPath();
    SetTitleFromPath();
    // The flag is copied and cleared first, and the close comes last, so no member is used here
    // after forceCloseDocument().
    const bool close = m_closeAfterSave;
    m_closeAfterSave = false;
    if (close)
        forceCloseDocument();
}

// The paths are compared as plain text, so another spelling of the same file goes through
// saveFileAs().
ResultCode DocumentController::saveUnder(const std::string& path) {
    DocumentFile& file = document();
    return path == filePath() ? file.saveFile() : file.saveFileAs(path);
}

// Branches that return have closed the document or handed the close on to another screen, so the
// quit answer stays open. Those that break reach the last line, which reports that the document
// stays.
void DocumentController::answerUnsavedChanges(UnsavedChangesChoice choice) {
    switch (choice) {
    case UnsavedChangesChoice::kDiscard:
        forceCloseDocument();
        return;
    case UnsavedChangesChoice::kSaveAs:
        // Set before the screen opens, as saveAsViewDismissed() reads it to decide whether to
        // close.
        m_closeAfterSave = true;
        saveDocumentAs();
        return;
    case UnsavedChangesChoice::kSave:
        m_closeAfterSave = true;
        if (newDocument()) {
            // No file of its own yet: saved under a name the user gives.
            saveDocumentAs();
            return;
        }
        if (readOnly()) {
            // Its answer goes on with the save into a new file, or ends the close.
            showReadOnlyWarning();
            return;
        }
        switch (saveBeforeClosing()) {
        case ClosingSave::kSaved:
            forceCloseDocument();
            return;
        // m_closeAfterSave stays set here, so the save-as screen's end can finish the close.
        case ClosingSave::kSavingAs:
            return;
        case ClosingSave::kNotSaved:
            break;
        }
        // The close this save was for is over: a later save of the user's own must not close
        // the document.
        m_closeAfterSave = false;
        break;
    case UnsavedChangesChoice::kCancel:
        break;
    }
    m_quitAnswer.Give(false);
}

void DocumentController::WipePassword() {
    if (m_currentPassword) {
        std::fill(m_currentPassword->begin(), m_currentPassword->end(), '\0');
        m_currentPassword.reset();
    }
}

bool DocumentController::newDocument() const {
    return (m_flags & kDocumentOpenNew) != 0;
}

bool DocumentController::sentDocument() const {
    return (m_flags & kDocumentOpenHandedOver) != 0;
}

// A path that stat cannot reach counts as writable, so a file that does not exist yet does not
// open read-only.
bool DocumentController::NotWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return ::access(path.c_str(), W_OK) != 0;
}

void DocumentController::setOpenFlags(const std::string& path, uint32_t flags) {
    m_flags = flags;
    if (NotWritable(path))
        m_flags |= kDocumentOpenReadOnly;
}

void DocumentController::adoptSavedPath(const std::string& oldPath, const std::string& path) {
    // The flags must be tested before they are cleared below. A new document moved from a.doc to
    // b.doc loses a.doc, an ordinary one keeps it; without the path test, a save in place would
    // delete the file just written.
    if ((newDocument() || sentDocument()) && path != oldPath)
        (void)std::remove(oldPath.c_str());
    m_flags &= ~uint32_t(kDocumentOpenReadOnly | kDocumentOpenNew | kDocumentOpenHandedOver);
}

void DocumentController::announceDocumentShowing(const DocumentScreenServices& services) {
    // The function may be empty and may also return null; calling an empty std::function would
    // throw.
    if (!services.server)
        return;
    if (IDesktopSyncServer* server = services.server(); server != nullptr)
        server->UpdateServerState(ServerState::kDocumentShowing);
}

OpenDecision DocumentController::decideOpen(const std::vector<DocumentRecord>& records) const {
    // The screen's own engine holds the folder it works in.
    const std::string own = document().folder();
    return DecideOpen(filePath(), m_flags, records, [&own](const std::string& folder) {
        // The own folder is ruled out first; otherwise this screen's lock would make its document
        // look open elsewhere.
        return folder != own && ScratchFolderIsHeld(folder.c_str());
    });
}

// Builds a body meant to run once: the password copy is overwritten after work, so a second run
// would pass zero characters. The copy also spares the worker from reading m_currentPassword,
// which the controller may wipe meanwhile.
std::function<void()> DocumentController::documentWorker(
    std::shared_ptr<DocumentFile> file, const DocumentMainThreadPoster& post,
    std::function<ResultCode(const std::string*)> work, std::function<void(ResultCode)> done) {
    std::weak_ptr<bool> alive = m_alive;
    std::optional<std::string> password = m_currentPassword;
    return [this, file = std::move(file), post, work = std::move(work), done = std::move(done),
            alive, password]() mutable {
        const ResultCode result = work(password ? &*password : nullptr);
        if (password)
            std::fill(password->begin(), password->end(), '\0');
        post([this, file, done, alive, result] {
            // The token has to be tested first, because document() may be called only while the
            // controller exists. The captured file keeps its object alive until this check, so the
            // address comparison is sound.
            if (alive.expired() || file.get() != &document())
                return;
            done(result);
        });
    };
}

void DocumentController::postFileSaved(NotificationCenter* center, const void* sender,
                                       const std::string& path, std::optional<bool> newFile) {
    if (center == nullptr)
        return;
    PropertyValue::Dict info;
    info[kBrommelFileWasSavedFilePathKey] = PropertyValue(path);
    // Without a value the key is left out, so a receiver can tell "not stated" from false.
    if (newFile)
        info[kBrommelFileWasSavedNewFileKey] = PropertyValue(*newFile);
    center->Post(kBrommelFileWasSavedNotification, sender, std::move(info));
}
