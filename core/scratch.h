// Scratch folders.
//
// Each open document keeps its working files in a scratch folder of its own (mode 0700) under
// one configurable root; the caller names the folder, so that a suspended document's folder
// survives until the document is resumed or its edits are discarded. Temporary files that
// belong to no document (VFile::Init()) live in a private per-process folder, also under the
// root.
//
// While its owner runs, a folder holds a lock: an flock on the file ".lock" inside it, taken
// when this layer creates or opens the folder and held until ScratchReleaseFolder or
// ScratchRemoveFolder (or the process's end, however it ends). A folder that must outlive its
// owner carries a "kept" mark (the file ".kept"). At start a program calls
// ScratchRemoveAbandonedFolders, which removes every folder under the root that is neither
// locked nor marked: its owner died, and with it the reason to keep what it held.
//
// Every native call goes through VFile's process-wide VFileIo, so tests can fail any of them.
#pragma once

#include <signal.h>

#include <string>

#include "core/result.h"

/// The names this layer keeps inside each folder.
constexpr const char kScratchLockName[] = ".lock";
constexpr const char kScratchKeptName[] = ".kept";
/// The folder directly under the root that holds records of files made outside the root (a
/// safe save's new file beside its target): the sweep reads them instead of removing it.
constexpr const char kScratchRecordsName[] = ".records";

/// The root under which scratch folders are made: the one set by ScratchSetRoot, else
/// $XDG_CACHE_HOME/ostrane, else $HOME/.cache/ostrane.
std::string ScratchGetRoot();
/// Sets the root for every later call; null or "" restores the default. The root must be a
/// folder for this layer alone: the start-up sweep removes what it does not recognise as owned.
void ScratchSetRoot(const char* root);

/// Creates (or reuses) the scratch folder `name` under the root, and the root itself when it
/// is missing, each with mode 0700, and takes the folder's lock. `name` is one path component.
/// The folder's path goes to `path`. Asking again for a folder this process holds gives it
/// again. Returns kErrBadArgument for a bad name or null `path`; kErrFileCannotCreate for an
/// existing entry that is not a directory of this user, or a folder that cannot be made;
/// kErrFileDiskFull; kErrFileAlreadyOpen when another live process holds the folder's lock.
OSTX_NODISCARD ResultCode ScratchCreateFolder(const char* name, std::string* path);
/// Creates (or reuses) the scratch folder at the absolute `path` that a caller chose (an engine
/// instance given its folder), with any missing folders on the way, each 0700, and takes its
/// lock. The path goes to `out`. Unlike ScratchCreateFolder a folder has one holder: asking for
/// a folder this process already holds gives kErrFileAlreadyOpen, as another live holder does.
/// kErrBadArgument for a null argument or a relative path; kErrFileCannotCreate for an entry
/// that is not a directory of this user (a link to one included), or a folder that cannot be
/// made; kErrFileDiskFull.
OSTX_NODISCARD ResultCode ScratchCreateFolderAt(const char* path, std::string* out);
/// Creates a new scratch folder with a unique name that starts with `prefix`, locked as above.
/// kErrBadArgument for a null argument or a prefix with '/'; kErrFileCannotCreate,
/// kErrFileDiskFull.
OSTX_NODISCARD ResultCode ScratchCreateUniqueFolder(const char* prefix, std::string* path);
/// Gives up this process's lock on a folder (a document suspended, its folder marked kept),
/// leaving the folder as it is. 0 also when the folder was not held; kErrBadArgument for null.
OSTX_NODISCARD ResultCode ScratchReleaseFolder(const char* path);
/// Removes a scratch folder with everything in it, then gives up its lock and its removal on
/// a signal. Symbolic links inside are removed, not followed. A folder that does not exist is
/// not a failure. kErrBadArgument for null, "", "/" or something that is not a folder;
/// kErrFileNative when something in it cannot be removed.
OSTX_NODISCARD ResultCode ScratchRemoveFolder(const char* path);

/// Writes (`kept` true) or removes the folder's "kept" mark, and makes the change durable
/// (fsync of the folder): a kept folder survives the start-up sweep after its owner is gone.
/// kErrBadArgument for a null path or one that is not a folder of this user;
/// kErrFileCannotCreate or kErrFileDiskFull when the mark cannot be written; kErrFileNative
/// when it cannot be removed or synced.
OSTX_NODISCARD ResultCode ScratchMarkKept(const char* path, bool kept);
/// True when the folder carries the "kept" mark.
bool ScratchIsKept(const char* path);
/// True when a live owner holds the folder's lock: this process (a folder it made or opened
/// and has not released) or another (probed with a non-blocking flock, taken back at once).
/// False for a folder without a lock file, a missing folder and null.
bool ScratchFolderIsHeld(const char* path);
/// The start-up sweep: removes every folder directly under the root that belongs to this user
/// and is neither locked (probed with a non-blocking flock) nor marked kept, and the new files
/// of safe saves whose process died before the commit (SafeSaveRemoveLeftovers). Files and
/// links under the root are left alone. The number removed goes to `removed` when given. A missing
/// root is not a failure; when a folder cannot be removed the sweep goes on and the first
/// failure is returned (kErrFileNative).
OSTX_NODISCARD ResultCode ScratchRemoveAbandonedFolders(unsigned* removed = nullptr);

/// The records folder (kScratchRecordsName under the root), created 0700 with the root when
/// missing. kErrBadArgument for a null `path`; kErrFileCannotCreate when it cannot be made or
/// is not a folder of this user.
OSTX_NODISCARD ResultCode ScratchGetRecordsFolder(std::string* path);

/// The private (0700) folder of this process for temporary files, under the root (under
/// $TMPDIR when the root cannot be made), created and locked on first use and removed with its
/// contents when the process exits or ends on one of the signals of
/// ScratchInstallSignalCleanup. A child made by fork gets its own on first use.
/// kErrBadArgument for a null `path`; kErrFileCannotCreate, kErrFileDiskFull.
OSTX_NODISCARD ResultCode ScratchGetProcessTempFolder(std::string* path);
/// Creates a new empty file (mode 0600) with a unique name beginning with `prefix` in the
/// process's temporary folder and gives its path. kErrBadArgument for a null argument or a
/// prefix with '/'; kErrFileCannotCreate, kErrFileDiskFull.
OSTX_NODISCARD ResultCode ScratchMakeTempFile(const char* prefix, std::string* path);
/// The same in `folder` (a document's scratch folder).
OSTX_NODISCARD ResultCode ScratchMakeTempFileIn(const char* folder, const char* prefix,
                                                std::string* path);

/// Registers (`remove` true) or drops a folder to be removed when the process ends on SIGINT,
/// SIGTERM or SIGHUP (a folder that holds decrypted content, say). At most 32 folders are
/// registered at once: kErrNoRoom beyond; kErrBadArgument for a null, empty or over-long path.
/// Dropping a folder that is not registered is not a failure.
OSTX_NODISCARD ResultCode ScratchRemoveOnSignal(const char* path, bool remove);
/// The same for a single file, unlinked on those signals: a file that holds private content
/// under a name outside any scratch folder for a while (a safe save's new file beside its
/// target). At most 32 files at once: kErrNoRoom beyond; kErrBadArgument as above.
OSTX_NODISCARD ResultCode ScratchUnlinkOnSignal(const char* path, bool remove);

/// Holds off SIGINT, SIGTERM and SIGHUP in this thread while it lives, so that naming a file
/// and registering it with ScratchUnlinkOnSignal (or renaming it and dropping it) is one step
/// for the cleanup; a signal that came meanwhile is handled when the hold ends.
class ScratchSignalHold {
public:
    ScratchSignalHold();
    ~ScratchSignalHold();
    ScratchSignalHold(const ScratchSignalHold&) = delete;
    ScratchSignalHold& operator=(const ScratchSignalHold&) = delete;

private:
    sigset_t m_old;
    bool m_held = false;
};
/// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the process's temporary folder
/// and the registered folders (with system calls only, as a handler must), then end the
/// process by the same signal with its default action. A signal that is ignored when this is
/// called (SIGHUP under nohup) stays ignored. kErrFileNative when a handler cannot be set.
OSTX_NODISCARD ResultCode ScratchInstallSignalCleanup();
