// Safe saving: a file is written so that the old copy is never destroyed before the new one is
// complete and durable. The data goes into a new file beside the target, is flushed to disk,
// and only then renamed over the target.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "core/vfile.h"

/// The folder a path names its file in: "." for a bare name, "/" for a file at the root.
std::string ParentFolderOf(const std::string& path);

/// Writes a file through a new file in the target's folder and renames it over the target.
///
///     SafeSave save;
///     OSTX_TRY(save.Begin(path));
///     ... write through save.File() ...
///     OSTX_TRY(save.Commit());
///
/// Any failure (and destruction without Commit) removes the new file and leaves the target
/// as it was. While the new file has a name beside the target it is registered with
/// ScratchUnlinkOnSignal, so that SIGINT, SIGTERM or SIGHUP (with the program's scratch cleanup
/// installed) removes it too; a process killed outright (SIGKILL, power loss) can still leave
/// it, as a hidden 0600 file named after the target.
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
    /// Flushes and syncs the new file, gives it the target's old permission bits (0644 for a
    /// new target), renames it over the target and syncs the folder. kErrNotInitialised
    /// without a save in progress; kErrFileDiskFull when the data does not fit, kErrNoRoom as
    /// for Begin (an unnamed file is named here), kErrFileNative for another failure; after
    /// any failure the new file is gone and the target untouched.
    OSTX_NODISCARD ResultCode Commit();
    /// Drops the new file; the target is not touched. Always 0.
    OSTX_NODISCARD ResultCode Abort();

    /// Gives this save (and the file it writes) a native layer of its own; null: the
    /// process-wide one. Set it before Begin.
    void UseIo(VFileIo* io) {
        m_io = io;
        m_file.UseIo(io);
    }

private:
    VFileIo& Io() const { return m_io != nullptr ? *m_io : *VFile::GetIo(); }
    void Discard();

    VFile m_file;
    VFileIo* m_io = nullptr;
    std::string m_target;
    std::string m_temp;
    unsigned m_finalMode = 0644;
    bool m_active = false;
};
