// The working-file manager of an open presentation package. The package itself is never written
// while the user edits: each part is reached through this manager, which hands out a stream per
// part (read-only straight from the package, or an editable copy in a working file), keeps a
// table of those copies by part path, moves copies nobody uses into one ZIP archive of the
// scratch folder ("archive.zuv") and back, creates and duplicates parts, names the dirty parts
// for the saver, and keeps each edited part's change file. The same class suspends (the table
// goes to "TempFileCache.zuv"), unsuspends and recovers a presentation's working files.
//
// "archive.zuv" and "insertArchive.zuv" may hold the only copy of an edit, so they are never
// changed in place: every change writes a new archive beside the old one (untouched entries
// copied raw), makes it durable and renames it over the old one. A working file goes only after
// the archive that took its content is durable, and an archive entry only after the working
// file that took it back is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-data-object.h"

class IZuvStream;
class IZuvShiftStream;

namespace Brommel_Ostrane_Stagewell {

class DPowerPointState;
class DXmlStream;
class IPlatformExtender;

/// A part asked for while its entry cannot serve it (in use already, or a free entry to copy).
constexpr ResultCode kErrPptxPartInUse = 0x07372C20;
/// A table slot past the end of the table.
constexpr ResultCode kErrPptxBadSlot = 0x07372C21;
/// A part path longer than the 255 bytes a change-file header, the created-part log and the
/// suspend file hold.
constexpr ResultCode kErrPptxPathTooLong = 0x07372C44;
/// A suspend file or scratch folder that cannot be what the manager wrote.
constexpr ResultCode kErrPptxMalformedScratch = 0x07372C45;
/// No dirty entry is left (the found index of GetNextDirtyTempFile).
constexpr uint32_t kNoDirtyEntry = 0x7FFE7FFE;

constexpr const char kXmlArchiveName[] = "archive.zuv";
constexpr const char kXmlInsertArchiveName[] = "insertArchive.zuv";
constexpr const char kXmlTempFileCacheName[] = "TempFileCache.zuv";
constexpr const char kXmlChangeArchiveName[] = "changeArchive.zuv";

/// "xmltmp" + id + ".zuv" into `destination` (at least 21 bytes).
char* GenerateXmlTempFileName(char* destination, uint32_t id);
/// "xmltmp" + id + ".chg" into `destination` (at least 21 bytes).
char* GenerateXmlChangeFileName(char* destination, uint32_t id);
/// `prefix` then the change-file name; `destination` holds `size` bytes (cut to fit).
char* GenerateXmlChangeFileName(char* destination, size_t size, const char* prefix, uint32_t id);

class DXmlTempFileManager : public IXmlTempFileManager {
public:
    enum EntryState : uint16_t { kFree = 0, kArchived = 1, kReleased = 2, kInUse = 3 };
    static constexpr uint16_t kFlagCreated = 1;
    static constexpr unsigned kCopyBufferLength = 60000;
    /// The longest part path a fixed slot of the scratch files holds.
    static constexpr size_t kMaxPathLength = 255;
    /// The change-file header: current-change offset, then the part path in 256 bytes.
    static constexpr unsigned kChangeHeaderSize = 260;
    /// Recovery reads this much of a change file's header at least.
    static constexpr unsigned kChangeHeaderNeeded = 259;
    /// Recovery compresses after every so many created parts it rebuilt.
    static constexpr unsigned kRecoverCompressEvery = 5;

    struct CacheEntry {
        uint16_t state = kFree;
        uint16_t flags = 0;
        uint32_t tempFileId = 0;
        /// Null for a free entry; stable while the table grows.
        std::unique_ptr<char[]> path;
        /// One reference, while released or in use (also archived by ForceCompress).
        DXmlStream* stream = nullptr;
        std::unique_ptr<VFile> changeFile;
    };

    /// A ".chg" entry of a recovery archive and the part its header names.
    struct RecoveryRecord {
        std::string entryName;
        std::string partPath;
    };

    DXmlTempFileManager();
    ~DXmlTempFileManager() override;
    DXmlTempFileManager(const DXmlTempFileManager&) = delete;
    DXmlTempFileManager& operator=(const DXmlTempFileManager&) = delete;

    // ---- life ----
    /// For a freshly opened package: creates "archive.zuv" empty. `package` and `reader` may
    /// be null (a presentation without a source package).
    OSTX_NODISCARD ResultCode Init(IPlatformExtender* platform, VFile* package,
                                   UnzipArchive* reader, DPowerPointState* state,
                                   const char* prefix);
    /// Closes every held stream and change file (removing their files unless
    /// `keepWorkingFiles`), frees the paths and, unless either flag is set, deletes both
    /// archives. The last failure is returned; the table is empty afterwards.
    OSTX_NODISCARD ResultCode Close(bool keepArchives, bool keepWorkingFiles);

    // ---- streams ----
    /// Mode 1: an editable copy; mode 0: read-only over the package. The entry ends in use;
    /// the stream is the entry's (no reference of the caller's) and goes back by ReleaseFile.
    OSTX_NODISCARD ResultCode GetTempFile(const char* partPath, uint32_t mode, DXmlStream** out);
    /// An in-use entry holding `stream` becomes released; other streams are ignored.
    OSTX_NODISCARD ResultCode ReleaseFile(IZuvStream* stream);
    /// The held stream of a released or in-use entry, without a new reference.
    OSTX_NODISCARD ResultCode GetSharedStreamAccess(const char* partPath, DXmlStream** out);
    /// A stream with one reference of the caller's over the part's current content.
    OSTX_NODISCARD ResultCode GetDirectStreamAccess(const char* partPath, IZuvStream** out);
    OSTX_NODISCARD ResultCode DoesFileExist(const char* partPath, bool* exists);
    OSTX_NODISCARD ResultCode FindFileByPath(const char* partPath, uint32_t* index);
    OSTX_NODISCARD ResultCode LocateZipPartInSource(const char* partName,
                                                    UnzipArchive** archive) override;

    // ---- creating parts ----
    /// `*newPath` null on entry: a path is made beside `partPath` (the caller frees it).
    OSTX_NODISCARD ResultCode CreateTempFile(const char* partPath, DXmlStream** out,
                                             char** newPath);
    OSTX_NODISCARD ResultCode DuplicateTempFile(const char* partPath, DXmlStream** out,
                                                char** newPath);
    /// A free path in the part's folder: "new" or "duplicate", a temp-file id, the part's
    /// extension. Allocated for the caller (free).
    OSTX_NODISCARD ResultCode GetNewFilePath(const char* partPath, bool duplicate, char** newPath);

    // ---- saving ----
    OSTX_NODISCARD ResultCode EnableDirectArchiveAccess();
    OSTX_NODISCARD ResultCode PrepareForSave() { return EnableDirectArchiveAccess(); }
    void DisableDirectArchiveAccess();
    bool HasDirectArchiveAccess() const { return m_directOn; }
    /// The next dirty entry at or after `start`; `*found` is one-based (pass it back to go
    /// on), kNoDirtyEntry when none is left. Each out may be null; `*stream` carries a
    /// reference of the caller's, `*dirtyName` is allocated (free), `*partPath` is the entry's.
    OSTX_NODISCARD ResultCode GetNextDirtyTempFile(uint32_t start, uint32_t* found,
                                                   IZuvStream** stream, char** dirtyName,
                                                   const char** partPath, bool* created);
    OSTX_NODISCARD ResultCode GetDirtyTempFile(const char* partPath, IZuvStream** stream);
    /// A name of exactly the part path's length, held by no package entry and no entry of the
    /// table (allocated; free).
    OSTX_NODISCARD ResultCode GetDirtyTempName(const char* workingName, const char* partPath,
                                               char** name);
    OSTX_NODISCARD ResultCode FinishedSave(bool saved);
    OSTX_NODISCARD ResultCode UpdateSourceZip(VFile* package, UnzipArchive* reader);

    // ---- compression ----
    OSTX_NODISCARD ResultCode Compress();
    OSTX_NODISCARD ResultCode ForceCompress();
    OSTX_NODISCARD ResultCode EnableCompression();
    void DisableCompression() { m_compressionEnabled = false; }
    bool IsCompressionEnabled() const { return m_compressionEnabled; }

    // ---- names ----
    /// Into the name buffer, overwritten by the next call.
    const char* GetWorkingFileName(uint32_t id);
    const char* GetChangeFileName(uint32_t id);

    // ---- change files ----
    OSTX_NODISCARD ResultCode GetChangeFile(IZuvShiftStream* stream, VFile** file) override;
    OSTX_NODISCARD ResultCode CreateChangeFile(IZuvShiftStream* stream, VFile** file) override;
    /// Creates prefix + `name` and opens it for reading and writing (the caller owns it).
    OSTX_NODISCARD ResultCode InitChangeFile(const char* name, std::unique_ptr<VFile>* file);
    OSTX_NODISCARD ResultCode CloseChangeFile(std::unique_ptr<VFile>* file, bool discard);

    // ---- created-part log ----
    void StartChange() { m_createdParts.clear(); }
    OSTX_NODISCARD ResultCode RecordCreatedFileChange(const char* partPath);
    OSTX_NODISCARD ResultCode EndChange();

    // ---- suspend and recovery ----
    OSTX_NODISCARD ResultCode Suspend();
    OSTX_NODISCARD ResultCode Unsuspend(IPlatformExtender* platform, VFile* package,
                                        UnzipArchive* reader, DPowerPointState* state,
                                        const char* prefix);
    /// Appends the suspend file's records to the table. kErrPptxMalformedScratch for a record
    /// that cannot have been written (unknown state, a path too long for its slot or its file).
    OSTX_NODISCARD ResultCode ParseTempFile(VFile* file);
    OSTX_NODISCARD ResultCode StartRecovery(VFile* recoveryArchive);
    void FinishRecovery();
    OSTX_NODISCARD ResultCode PrepareChangeFilesForRecovery();
    OSTX_NODISCARD ResultCode RecoverCreatedWorkingFileStreams();
    OSTX_NODISCARD ResultCode RecoverCreatedWorkingFileStream(UnzipArchive* reader,
                                                              const char* partPath);
    /// Brings the part's old change file back under `tempFileId`'s name; none (0, `*file`
    /// left null) when the recovery archive holds none for the part.
    OSTX_NODISCARD ResultCode RecoverChangeFile(uint32_t tempFileId, const char* partPath,
                                                DXmlStream* stream, std::unique_ptr<VFile>* file);

    // ---- inspection ----
    uint32_t GetEntryCount() const { return uint32_t(m_entries.size()); }
    const CacheEntry* GetEntry(uint32_t index) const {
        return index < m_entries.size() ? &m_entries[index] : nullptr;
    }
    const std::vector<RecoveryRecord>& GetRecoveryRecords() const { return m_recovery; }
    const std::vector<std::string>& GetCreatedParts() const { return m_createdParts; }
    const char* GetPrefix() const { return m_prefix.c_str(); }
    VFile* GetArchiveFile() { return &m_archive; }
    /// A read-only stream over an entry of the source package as stored (inflated when it is
    /// compressed), with one reference of the caller's.
    OSTX_NODISCARD ResultCode GetPackageEntryStream(const char* partPath, IZuvStream** out) {
        return m_sourceReader ? GetDirectStreamFromZip(m_sourceReader, m_sourceFile, partPath, out)
                              : kErrPptxNotManaged;
    }

private:
    /// One entry to write into a rewritten archive, from a stream or a file.
    struct ArchiveSource {
        const char* name;
        IZuvStream* stream;
        VFile* file;
    };

    OSTX_NODISCARD ResultCode StartUp(IPlatformExtender* platform, VFile* package,
                                      UnzipArchive* reader, DPowerPointState* state,
                                      const char* prefix);
    int FindEntryByStream(const IZuvStream* stream) const;
    OSTX_NODISCARD ResultCode GetNextCachePosition(uint32_t* slot);
    OSTX_NODISCARD ResultCode CacheTempFile(uint32_t slot, uint32_t id, const char* partPath,
                                            DXmlStream* stream, std::unique_ptr<VFile> change,
                                            bool created);
    OSTX_NODISCARD ResultCode InitWorkingFileStream(UnzipArchive* reader, const char* partPath,
                                                    const char* workingName, uint32_t mode,
                                                    DXmlStream** out);
    OSTX_NODISCARD ResultCode DecompressFile(UnzipArchive* reader, const char* entryName,
                                             IZuvStream* stream, VFile* file);
    OSTX_NODISCARD ResultCode NewEditStream(uint32_t id, DXmlStream** out);
    /// Brings entry `index` back from "archive.zuv": its copy and change file, each durable
    /// before the archive drops them.
    OSTX_NODISCARD ResultCode ReInitWorkingFileStream(uint32_t index, DXmlStream** out,
                                                      std::unique_ptr<VFile>* change);
    OSTX_NODISCARD ResultCode CloseWorkingFileStream(CacheEntry* entry, bool discard);
    OSTX_NODISCARD ResultCode CompressEntries(bool force);
    OSTX_NODISCARD ResultCode GetDirectStreamFromZip(UnzipArchive* reader, VFile* file,
                                                     const char* partPath, IZuvStream** out);
    OSTX_NODISCARD ResultCode CopyStreamToNew(IZuvStream* source, uint32_t id, DXmlStream** out);
    OSTX_NODISCARD ResultCode AddDuplicate(const char* newPath, DXmlStream* copy, uint32_t slot,
                                           uint32_t id, DXmlStream** out);
    /// True for a missing or zero-length archive; a file that cannot be asked is a failure.
    OSTX_NODISCARD ResultCode IsArchiveEmpty(VFile* archive, bool* empty);
    /// Opens a reader over `binding`'s file (a private VFile in `file`); null when it is no
    /// archive, with the reason in `*rc`.
    UnzipArchive* OpenReader(VFile* binding, VFile* file, ZipVFileContext* context,
                             ZipIoCallbacks* callbacks, ResultCode* rc);
    /// Writes a new archive beside `binding`'s file: its entries but those in `drop` and those
    /// added, then `add` (deflated at level 1), made durable and renamed over the old one. An
    /// archive left without entries becomes an empty file. A failure leaves the old archive.
    OSTX_NODISCARD ResultCode RewriteArchive(VFile* binding, const std::vector<std::string>& drop,
                                             const std::vector<ArchiveSource>& add);
    OSTX_NODISCARD ResultCode WriteSource(ZipArchive* writer, const ArchiveSource& source);
    OSTX_NODISCARD ResultCode WriteTempFileCache();
    /// The first failure of the file layer, whatever the ZIP library made of it.
    static ResultCode ZipCause(const ZipVFileContext& context, int err);

    IPlatformExtender* m_platform = nullptr;
    VFile* m_sourceFile = nullptr;
    UnzipArchive* m_sourceReader = nullptr;
    DPowerPointState* m_state = nullptr;
    std::string m_prefix;
    bool m_compressionEnabled = true;
    std::vector<CacheEntry> m_entries;
    unsigned m_copyBufferLength = 0x7FFE7FFE;
    std::unique_ptr<uint8_t[]> m_copyBuffer;
    char m_nameBuffer[32] = {};
    VFile m_archive;
    VFile m_insertArchive;
    std::vector<std::string> m_createdParts;
    VFile* m_recoveryArchive = nullptr;
    std::vector<RecoveryRecord> m_recovery;
    // Direct archive access: a reader over a file of its own.
    bool m_directOn = false;
    VFile m_directFile;
    ZipVFileContext m_directContext{};
    ZipIoCallbacks m_directCallbacks{};
    UnzipArchive* m_directReader = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
