// Scratch folders and safe saving.
//
// Each open document keeps its working files in a scratch folder of its own (mode 0700) under
// one configurable root; the caller names the folder, so that a suspended document's folder
// survives until the document is resumed or its edits are discarded. Temporary files that
// belong to no document (VFile::Init()) live in a private per-process folder instead.
//
// SafeSave writes a file so that the old copy is never destroyed before the new one is
// complete and durable: the data goes into a new file beside the target, is flushed to disk,
// and only then renamed over the target.
#pragma once

#include <string>

#include "core/result.h"
#include "core/vfile.h"

/// The root under which scratch folders are made: the one set by ScratchSetRoot, else
/// $XDG_CACHE_HOME/ostrane, else $HOME/.cache/ostrane.
std::string ScratchGetRoot();
/// Sets the root for every later call; null or "" restores the default.
void ScratchSetRoot(const char* root);

/// Creates (or reuses) the scratch folder `name` under the root, and the root itself when it
/// is missing, each with mode 0700. `name` is one path component. The folder's path goes to
/// `path`. An existing entry that is not a directory of this user is refused (0x07370109).
ResultCode ScratchCreateFolder(const char* name, std::string* path);
/// Creates a new scratch folder with a unique name that starts with `prefix`.
ResultCode ScratchCreateUniqueFolder(const char* prefix, std::string* path);
/// Removes a scratch folder with everything in it. Symbolic links inside are removed, not
/// followed. A folder that does not exist is not a failure.
ResultCode ScratchRemoveFolder(const char* path);

/// The private (0700) folder of this process for temporary files, created on first use and
/// removed with its contents when the process exits.
ResultCode ScratchGetProcessTempFolder(std::string* path);
/// Creates a new empty file (mode 0600) with a unique name beginning with `prefix` in the
/// process's temporary folder and gives its path.
ResultCode ScratchMakeTempFile(const char* prefix, std::string* path);

/// Writes a file through a new file in the target's folder and renames it over the target.
///
///     SafeSave save;
///     OSTX_TRY(save.Begin(path));
///     ... write through save.File() ...
///     OSTX_TRY(save.Commit());
///
/// Any failure (and destruction without Commit) removes the new file and leaves the target
/// as it was.
class SafeSave {
public:
    enum BeginMode : uint32_t {
        kEmpty = 0,   ///< the new file starts empty
        kCopyOld = 1, ///< the new file starts as a copy of the target (a reflink when possible)
    };

    SafeSave() = default;
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    /// Makes the new file (mode 0600 while it is written) and opens it read/write at 0.
    /// 0x0737000F when a save is already in progress; with kCopyOld, 0x07370103 when the target
    /// cannot be read.
    ResultCode Begin(const char* targetPath, BeginMode mode = kEmpty);
    /// The file to write; null unless a save is in progress.
    VFile* File() { return m_active ? &m_file : nullptr; }
    /// Flushes and syncs the new file, gives it the target's old permission bits (0644 for a
    /// new target), renames it over the target and syncs the folder.
    ResultCode Commit();
    /// Drops the new file; the target is not touched.
    ResultCode Abort();

private:
    void Discard();

    VFile m_file;
    std::string m_target;
    std::string m_temp;
    unsigned m_finalMode = 0644;
    bool m_active = false;
};
