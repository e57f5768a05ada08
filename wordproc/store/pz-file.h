// DPZFile: a shift stream whose bytes live deflated in a ZIP archive, cut into parts, with at
// most two parts unzipped at a time into two working files where all reading and editing
// happens. It keeps a large stream (the main part of an Open XML document) in the scratch
// folder in little space while it is still edited in place.
//
// Archive layout: one entry per part, "ID_" followed by the part's identifier in decimal,
// deflated at level 1; and the index entry "ZipParts": one 8-byte record per part in stream
// order, identifier (u32 LE) then size in bytes (u32 LE).
//
// Result codes: kErrFailed for an archive that is not a ZIP archive or whose index does not
// agree with what it holds; kErrBadArgument for a bad seek mode, an empty insertion, a bad part
// index; kErrStreamOffsets for a position past the end; kErrNoMemory for a copy block,
// kErrFileNoMemory for the zero block of SetSize; the ZIP library's codes come through
// TranslateMiniZipErrToCoreErr, the file layer's unchanged (kErrFileDiskFull ...).
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers.h"
#include "core/result.h"
#include "core/stream.h"
#include "core/vfile.h"

/// One record of the index: identifier (0 for a part never written to the archive) and size.
struct PartiallyZippedPart {
    uint32_t id;
    uint32_t size;
};

class DPZFile : public IZuvShiftStream, public IZuvWholeOrNothingInsert {
public:
    /// The marker for "no part loaded" in a working file.
    static constexpr unsigned kNoPart = 0x7FFE7FFE;

    DPZFile();
    ~DPZFile() override;
    DPZFile(const DPZFile&) = delete;
    DPZFile& operator=(const DPZFile&) = delete;

    int AddRefStream() override;
    int ReleaseStream() override;
    OSTX_NODISCARD ResultCode Read(unsigned count, void* buffer, unsigned* read) override;
    OSTX_NODISCARD ResultCode Write(unsigned count, const void* data, unsigned* written) override;
    /// Modes 1 and 2 take a signed distance; a target past the end grows the stream with zeros.
    OSTX_NODISCARD ResultCode Seek(unsigned position, SeekMode mode) override;
    OSTX_NODISCARD ResultCode Tell(unsigned* position) override;
    OSTX_NODISCARD ResultCode GetSize(unsigned* size) override;
    OSTX_NODISCARD ResultCode SetSize(unsigned size) override;
    /// kErrNotImplemented.
    OSTX_NODISCARD ResultCode Copy(IZuvStream* target) override;
    /// Whole or nothing: a failed insertion leaves the stream's bytes as they were (a working
    /// file that the failure left half changed is put back from the archive, or from a copy
    /// kept of what the insertion moves, before it is used again). A part grown past twice the
    /// split size is cut where the archive allows; a cut that fails leaves it whole and longer,
    /// and the insertion stands.
    OSTX_NODISCARD ResultCode Insert(unsigned count, const void* data) override;
    OSTX_NODISCARD ResultCode Delete(unsigned count) override;

    /// Binds the store to `archive` (its path is taken; the object stays the caller's) and reads
    /// its index. Parts grow to at most `maxPartSize` bytes (at least 2): a part is cut at half
    /// of it when written at the end, and split before it passes it on insertion. `fileA` and
    /// `fileB` name the working files (created, or emptied); null ones are unnamed temporary
    /// files in the archive's folder. A missing or empty archive, or one without an index,
    /// gives an empty stream; kErrFailed for a non-empty file that is not a ZIP archive or an
    /// index that disagrees with the archive; kErrRefusedInState when already open.
    OSTX_NODISCARD ResultCode Open(VFile* archive, unsigned maxPartSize, VFile* fileA,
                                   VFile* fileB);
    /// Writes the changed parts back, rewrites the index and empties the working files. On a
    /// failure the store stays open with everything it held, so that Close can be tried again;
    /// once the archive is complete the close succeeds (the working files hold only copies).
    OSTX_NODISCARD ResultCode Close();
    bool IsOpen() const { return m_open; }
    /// With `store`, parts written to the archive from now on are stored (ZIP method 0)
    /// instead of deflated: filling a new store from a package then costs no compression. Turn
    /// it off again once filled, so that parts written back after edits are deflated.
    void SetStorePartsUncompressed(bool store) { m_storeParts = store; }
    /// How many calls may have changed the stream's bytes (writes, inserts, deletes, size
    /// changes, seeks that grow it), failed ones included: a caller that notes the count can
    /// later tell that nothing was written since.
    uint64_t GetWriteCount() const { return m_writes; }

    /// The part list in stream order (for inspection).
    unsigned GetPartCount() const { return m_parts.GetCount(); }
    PartiallyZippedPart GetPart(unsigned index) const;

private:
    /// The working file holding the part that contains `position` (a position equal to the
    /// stream's size belongs to the last part), loading it when needed.
    OSTX_NODISCARD ResultCode GetWorkingFile(unsigned position, VFile** file, unsigned* index,
                                             unsigned* partStart, bool markChanged);
    OSTX_NODISCARD ResultCode LoadWorkingFile(unsigned index, unsigned* slot);
    OSTX_NODISCARD ResultCode FlushFileA();
    OSTX_NODISCARD ResultCode FlushFileB();
    OSTX_NODISCARD ResultCode FlushSlot(unsigned slot);
    /// Puts back a working file that a failed insertion left half changed; nothing to do for
    /// the others.
    OSTX_NODISCARD ResultCode RestoreSlot(unsigned slot);
    OSTX_NODISCARD ResultCode ZipFilePart(VFile* file, unsigned index);
    OSTX_NODISCARD ResultCode UnzipFilePart(VFile* file, unsigned index);
    OSTX_NODISCARD ResultCode SplitZipPart(unsigned index);
    OSTX_NODISCARD ResultCode ZipZipParts();
    OSTX_NODISCARD ResultCode UnzipZipParts();
    OSTX_NODISCARD ResultCode RemovePart(unsigned index);
    /// Whether the archive file exists and is not empty (kErrFileNative when it cannot be told).
    OSTX_NODISCARD ResultCode ArchiveHasContent(bool* has);
    OSTX_NODISCARD ResultCode OpenWorkingFile(VFile* file, VFile* given, const char* folder);
    uint64_t TotalSize() const;
    void Reset();

    int m_refCount = 1;
    VFile m_archive;
    unsigned m_position = 0;
    DVector<PartiallyZippedPart> m_parts;
    bool m_hasIndex = false;
    VFile m_fileA;
    VFile m_fileB;
    // Working-file slots: slot 0 plays A, slot 1 plays B; a split may exchange the roles.
    VFile* m_work[2] = {&m_fileA, &m_fileB};
    unsigned m_loaded[2] = {kNoPart, kNoPart};
    bool m_changed[2] = {false, false};
    /// What a working file held from a failed insertion's point on, and its size then: written
    /// back before the file is used again (a disk that stays full refuses it until then).
    struct PendingRestore {
        bool active = false;
        unsigned offset = 0;
        unsigned size = 0;
        std::vector<uint8_t> tail;
    };
    PendingRestore m_restore[2];
    unsigned m_splitSize = 0;
    /// The highest identifier the archive has held (listed or not): new entries go above it.
    uint32_t m_lastId = 0;
    /// Whether the archive file holds anything: kept by the store, which alone writes it while
    /// open, so that a failed look at the file can never make it create the archive afresh.
    bool m_archiveHasContent = false;
    /// Identifiers of entries nobody lists that may still be in the archive (left by a failed
    /// write-back or found at Open): Close takes them out.
    DVector<uint32_t> m_stale;
    bool m_open = false;
    bool m_storeParts = false;
    uint64_t m_writes = 0;
};
