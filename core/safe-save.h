// Safe saving: a file is written so that the old copy is never destroyed before the new one is
// complete and durable. The data goes into a new file beside the target, is flushed to disk,
// and only then renamed over the target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/vfile.h"

/// The folder a path names its file in: "." for a bare name, "/" for a file at the root.
std::string ParentFolderOf(const std::string& path);

/// Removes the new files that safe saves of dead processes left beside their targets: each
/// record in the scratch root's records folder that no live save holds names a file which is
/// removed when it still has a new file's name, is a regular 0600 file of this user and (when
/// the record has it) the same inode; the record goes with it. The number of files removed is
/// added to `removed` when given. No records folder is not a failure; kErrFileNative when the
/// folder cannot be read or a leftover cannot be removed (its record stays for the next try).
OSTX_NODISCARD ResultCode SafeSaveRemoveLeftovers(unsigned* removed = nullptr);

/// Writes a file through a new file in the target's folder and renames it over the target.
///
///     SafeSave save;
///     OSTX_TRY(save.Begin(path));
///     ... write through save.File() ...
///     OSTX_TRY(save.Commit());
///
/// Any failure (and destruction without Commit) removes the new file and leaves the target
/// as it was. The new file keeps mode 0600 until it has taken the target's name. While it has
/// a name beside the target it is registered with ScratchUnlinkOnSignal, so that SIGINT,
/// SIGTERM or SIGHUP (with the program's scratch cleanup installed) removes it too. Before it
/// gets that name a record of it goes into the scratch root's records folder, locked while the
/// save lasts: a process killed outright (SIGKILL, power loss) leaves the hidden file (".",
/// the target's name, "." and eight hex digits) and its record, and the next start's sweep or
/// the next save (SafeSaveRemoveLeftovers) removes both.
class SafeSave {
public:
    enum BeginMode : uint32_t {
        kEmpty = 0,   ///< the new file starts empty
        kCopyOld = 1, ///< the new file starts as a copy of the target (a reflink when possible)
        /// The new file starts empty and has no name on disk until Commit (an unnamed file in
        /// the target's folder), so that a process killed while writing leaves nothing behind,
        /// e.g. of decrypted content. Where the file system has no unnamed files, as kEmpty.
        kUnnamed = 2,
    };

    SafeSave() = default;
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    /// Makes the new file (mode 0600 while it is written) and opens it read/write at 0.
    /// kErrRefusedInState when a save is already in progress; kErrBadArgument for a null or
    /// empty path or one that names something other than a regular file; with kCopyOld,
    /// kErrFileCannotOpen when the target is missing or cannot be read; kErrFileCannotCreate
    /// or kErrFileDiskFull when the new file cannot be made or filled; kErrNoRoom when 32 new
    /// files of this process already wait for their commit.
    OSTX_NODISCARD ResultCode Begin(const char* targetPath, BeginMode mode = kEmpty);
    /// The file to write; null unless a save is in progress.
    VFile* File() { return m_active ? &m_file : nullptr; }
    /// Flushes and syncs the new file, renames it over the target, gives it the target's old
    /// permission bits (0644 for a new target) and syncs the folder. A failure to change the
    /// bits after the rename leaves the saved file at 0600 and is not a failure of the save. kErrNotInitialised
    /// without a save in progress; kErrFileDiskFull when the data does not fit, kErrNoRoom as
    /// for Begin (an unnamed file is named here), kErrFileNative for another failure; after
    /// any failure the new file is gone and the target untouched.
    OSTX_NODISCARD ResultCode Commit();
    /// Drops the new file; the target is not touched. Always 0.
    OSTX_NODISCARD ResultCode Abort();

    /// Makes the new file in `folder` instead of beside the target (and names an unnamed one
    /// there at Commit), so that no listing of the target's folder shows it while it is
    /// written. The folder must be private to its owner; one on another file system than the
    /// target's folder (from which no rename could reach the target) is not used. Set it before
    /// Begin; empty: beside the target.
    void SetStagingFolder(std::string folder) { m_staging = std::move(folder); }
    /// Gives this save (and the file it writes) a native layer of its own; null: the
    /// process-wide one. Set it before Begin.
    void UseIo(VFileIo* io) {
        m_io = io;
        m_file.UseIo(io);
    }
    /// Stretches of the target that the caller writes over in full: a kCopyOld copy that cannot
    /// share the target's blocks leaves them out (zeros there). Set it before Begin.
    void LeaveOutOfCopy(std::vector<VFileStretch> stretches) {
        m_leaveOut = std::move(stretches);
    }

private:
    VFileIo& Io() const { return m_io != nullptr ? *m_io : *VFile::GetIo(); }
    void Discard();
    /// Writes (or rewrites) the record naming `copy`, made durable before `copy` exists. Where
    /// no record can be kept the save goes on without one.
    void RecordCopy(const std::string& copy);
    /// Adds the named copy's device and inode to its record.
    void RecordCopyIdentity();
    void DropRecord();

    VFile m_file;
    VFileIo* m_io = nullptr;
    std::string m_target;
    std::string m_temp;
    std::string m_staging;
    std::string m_newFolder; ///< where the new file is made: the staging or the target's folder
    std::string m_recordPath;
    std::vector<VFileStretch> m_leaveOut;
    FILE* m_record = nullptr; ///< open (and locked) while the save lasts
    unsigned m_finalMode = 0644;
    bool m_active = false;
};
