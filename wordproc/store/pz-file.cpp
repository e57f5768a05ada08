#include "wordproc/store/pz-file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/byte-order.h"
#include "core/safe-save.h"
#include "core/zip.h"

namespace {

constexpr unsigned kBlockSize = 16384;
constexpr const char kIndexName[] = "ZipParts";
constexpr int kDeflateLevel = 1;
/// How often the directory write of an edit session is tried before the session is dropped:
/// the entries are already in the file, and only the directory makes them reachable.
constexpr int kDirectoryTries = 3;

void PartName(uint32_t id, char* out, size_t size) {
    std::snprintf(out, size, "ID_%u", id);
}

/// The identifier of an "ID_<decimal>" entry name, or 0 when the name is not one.
uint32_t ParsePartName(const char* name) {
    if (std::strncmp(name, "ID_", 3) != 0)
        return 0;
    const char* p = name + 3;
    if (*p < '1' || *p > '9')
        return 0;
    uint64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        v = v * 10 + unsigned(*p - '0');
        if (v > 0xFFFFFFFFu)
            return 0;
    }
    return uint32_t(v);
}

/// The ZIP library's callbacks over the store's archive file.
struct ArchiveIo {
    ZipVFileContext ctx;
    ZipIoCallbacks cb{};
    explicit ArchiveIo(VFile* file) : ctx{file, 0} { fill_vfile_filefunc(&cb, &ctx); }
    /// A ZIP library code as a result code; an I/O failure reports the file layer's own code.
    ResultCode Map(int err) const {
        if (err == ZipOk)
            return kResultOk;
        if (err == ZipErrIo && ctx.lastError != 0)
            return ResultCode(ctx.lastError);
        return TranslateMiniZipErrToCoreErr(err);
    }
};

/// Ends an edit session: writes the directory (tried again when it fails, since the file
/// then holds the entries without a directory) and closes. A session that cannot write its
/// directory is dropped.
/// `hasContent` learns whether the archive still holds entries (without any, the library
/// leaves an empty file). It is left alone when the directory could not be written.
ResultCode FinishEdit(ArchiveIo& io, ZipArchive* z, ResultCode failure, bool* hasContent) {
    int err = ZipErrIo;
    for (int i = 0; i < kDirectoryTries && err != ZipOk; ++i)
        err = zipWriteDirectory(z, nullptr);
    if (err != ZipOk) {
        zipAbandon(z);
        return failure != kResultOk ? failure : io.Map(err);
    }
    *hasContent = zipGetEntryCount(z) > 0;
    const int closed = zipCloseWritten(z);
    if (failure != kResultOk)
        return failure;
    return io.Map(closed);
}

/// Deletes an entry in place. When that fails the session is dropped without writing a
/// directory: the file still ends with its old one, and the library's position is no longer
/// where a directory belongs.
ResultCode DeleteEntry(ArchiveIo& io, ZipArchive** z, const char* name) {
    const int err = zipDeleteFileInZip(*z, name);
    if (err == ZipOk)
        return kResultOk;
    zipAbandon(*z);
    *z = nullptr;
    return io.Map(err);
}

/// Opens the archive for adding when it has content, else creates it.
ZipArchive* BeginEdit(ArchiveIo& io, bool hasContent) {
    return zipOpen2(kZipVFileName, hasContent ? ZipAppendAddInZip : ZipAppendCreate, nullptr,
                    &io.cb);
}

/// Writes one entry from the first `size` bytes of `file`: deflated, or stored with `store`.
ResultCode AddEntryFromFile(ArchiveIo& io, ZipArchive* z, const char* name, VFile* file,
                            unsigned size, bool store) {
    ZipFileInfo info{};
    int err = zipOpenNewFileInZip(z, name, &info, nullptr, 0, nullptr, 0, nullptr, store ? 0 : 8,
                                  store ? 0 : kDeflateLevel);
    if (err != ZipOk)
        return io.Map(err);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(kBlockSize));
    ResultCode rc = block ? file->Seek(0) : kErrNoMemory;
    for (unsigned done = 0; rc == kResultOk && done < size;) {
        unsigned n = std::min(kBlockSize, size - done);
        unsigned got = 0;
        rc = file->Read(n, block, &got);
        if (rc == kResultOk && got != n)
            rc = kErrFailed;
        if (rc == kResultOk)
            rc = io.Map(zipWriteInFileInZip(z, block, n));
        done += n;
    }
    std::free(block);
    const int closed = zipCloseFileInZip(z);
    if (rc == kResultOk)
        rc = io.Map(closed);
    if (rc != kResultOk && closed == ZipOk) {
        // A failure of ours leaves a complete but short entry: take it out again. The name
        // is not used again whatever happens here.
        (void)zipDeleteFileInZip(z, name);
    }
    return rc;
}

ResultCode AddEntryFromMemory(ArchiveIo& io, ZipArchive* z, const char* name, const void* data,
                              unsigned size) {
    ZipFileInfo info{};
    int err =
        zipOpenNewFileInZip(z, name, &info, nullptr, 0, nullptr, 0, nullptr, 8, kDeflateLevel);
    if (err != ZipOk)
        return io.Map(err);
    if (size > 0)
        err = zipWriteInFileInZip(z, data, size);
    const int closed = zipCloseFileInZip(z);
    if (err != ZipOk && closed == ZipOk)
        (void)zipDeleteFileInZip(z, name); // a short entry must not stay behind; see above
    return io.Map(err != ZipOk ? err : closed);
}

} // namespace

DPZFile::DPZFile() = default;

DPZFile::~DPZFile() {
    // Destruction has nobody to report to: the working files go, the archive stays as it is.
    (void)m_fileA.Destroy();
    (void)m_fileB.Destroy();
    (void)m_archive.UnInit();
    m_parts.Reset();
    m_stale.Reset();
    m_stale.Reset();
}

int DPZFile::AddRefStream() {
    return ++m_refCount;
}

int DPZFile::ReleaseStream() {
    if (m_refCount > 0)
        --m_refCount;
    const int left = m_refCount;
    if (left == 0)
        delete this;
    return left;
}

PartiallyZippedPart DPZFile::GetPart(unsigned index) const {
    PartiallyZippedPart p{0, 0};
    if (index < m_parts.GetCount())
        p = m_parts.GetData()[index];
    return p;
}

uint64_t DPZFile::TotalSize() const {
    uint64_t total = 0;
    const PartiallyZippedPart* p = m_parts.GetData();
    for (unsigned i = 0; i < m_parts.GetCount(); ++i)
        total += p[i].size;
    return total;
}

void DPZFile::Reset() {
    m_position = 0;
    m_hasIndex = false;
    m_loaded[0] = m_loaded[1] = kNoPart;
    m_changed[0] = m_changed[1] = false;
    m_restore[0] = m_restore[1] = PendingRestore{};
    m_splitSize = 0;
    m_lastId = 0;
    m_archiveHasContent = false;
    m_open = false;
    m_parts.Reset();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

ResultCode DPZFile::OpenWorkingFile(VFile* file, VFile* given, const char* folder) {
    if (given != nullptr) {
        OSTX_TRY(file->Init(given));
        OSTX_TRY(file->Create());
        return file->Open(VFile::kReadWrite);
    }
    // No name of the store's own: an unnamed file beside the archive.
    return file->OpenAnonymous(folder);
}

ResultCode DPZFile::Open(VFile* archive, unsigned maxPartSize, VFile* fileA, VFile* fileB) {
    if (m_open)
        return kErrRefusedInState;
    if (archive == nullptr || archive->GetPath() == nullptr || maxPartSize < 2)
        return kErrBadArgument;
    Reset();
    OSTX_TRY(m_archive.Init(archive));
    m_splitSize = maxPartSize / 2;

    ResultCode rc = UnzipZipParts();
    if (rc == kResultOk && m_parts.GetCount() == 0)
        rc = m_parts.AddItem(PartiallyZippedPart{0, 0});
    if (rc == kResultOk) {
        const std::string folder = ParentFolderOf(m_archive.GetPath());
        rc = OpenWorkingFile(&m_fileA, fileA, folder.c_str());
        if (rc == kResultOk)
            rc = OpenWorkingFile(&m_fileB, fileB, folder.c_str());
    }
    if (rc != kResultOk) {
        // Nothing was written: the working files are only emptied copies.
        (void)m_fileA.Destroy();
        (void)m_fileB.Destroy();
        Reset();
        return rc;
    }
    m_work[0] = &m_fileA;
    m_work[1] = &m_fileB;
    m_open = true;
    return kResultOk;
}

ResultCode DPZFile::Close() {
    if (!m_open)
        return kErrNotInitialised;
    OSTX_TRY(FlushFileA());
    OSTX_TRY(FlushFileB());
    OSTX_TRY(ZipZipParts());
    // Everything is in the archive now; what is left is emptying the working files. They hold
    // only copies of what the archive holds (and the next Open starts them afresh), so a
    // failure here loses nothing: the store is closed and the close has succeeded.
    for (VFile* f : {&m_fileA, &m_fileB}) {
        (void)f->SetFileSize(0);
        (void)f->Destroy();
    }
    Reset();
    return kResultOk;
}

ResultCode DPZFile::ArchiveHasContent(bool* has) {
    // Asked of the file system through the seam: only a file that is really missing (or
    // empty) may later be created afresh, never one that could not be looked at.
    *has = false;
    struct stat st {};
    errno = 0;
    if (VFile::GetIo()->Stat(m_archive.GetPath(), &st) != 0)
        return errno == ENOENT ? kResultOk : kErrFileNative;
    *has = st.st_size > 0;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// The index

ResultCode DPZFile::UnzipZipParts() {
    bool has = false;
    OSTX_TRY(ArchiveHasContent(&has));
    m_archiveHasContent = has;
    if (!has)
        return kResultOk;

    ArchiveIo io(&m_archive);
    int err = ZipOk;
    UnzipArchive* u = unzOpen2WithError(kZipVFileName, &io.cb, &err);
    if (u == nullptr) {
        // A file the ZIP library cannot read: refused rather than treated as empty, since the
        // first write-back could not add to it anyway.
        if (err == ZipErrIo && io.ctx.lastError != 0)
            return ResultCode(io.ctx.lastError);
        return kErrFailed;
    }

    // What the archive holds: the identifier and recorded size of every "ID_" entry, and
    // whether it has an index. Bounded by the directory the library has read from the file.
    struct Held {
        uint32_t id;
        uint32_t size;
        bool listed;
    };
    std::vector<Held> held;
    ResultCode rc = kResultOk;
    bool indexFound = false;
    uint32_t indexSize = 0;
    char name[300];
    err = unzGoToFirstFile(u);
    while (err == ZipOk) {
        ZipEntryInfo info{};
        err = unzGetCurrentFileInfo(u, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        if (err != ZipOk)
            break;
        name[sizeof name - 1] = 0;
        if (std::strcmp(name, kIndexName) == 0) {
            if (indexFound) {
                rc = kErrFailed; // two indexes: which one is meant cannot be told
                break;
            }
            indexFound = true;
            indexSize = info.uncompressedSize;
        } else if (uint32_t id = ParsePartName(name)) {
            held.push_back(Held{id, info.uncompressedSize, false});
            m_lastId = std::max(m_lastId, id);
        }
        err = unzGoToNextFile(u);
    }
    if (rc == kResultOk && err != ZipEndOfList)
        rc = io.Map(err);
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.id < b.id; });
    for (size_t i = 1; rc == kResultOk && i < held.size(); ++i)
        if (held[i].id == held[i - 1].id)
            rc = kErrFailed; // one name twice
    // The index can list no more parts than the archive holds entries (plus one empty part).
    const uint64_t maxIndexBytes = (uint64_t(held.size()) + 1) * 8;
    if (rc == kResultOk && indexFound && (indexSize % 8 != 0 || indexSize > maxIndexBytes))
        rc = kErrFailed;

    if (rc == kResultOk && indexFound) {
        m_hasIndex = true;
        err = unzLocateFile(u, kIndexName, 1);
        if (err == ZipOk)
            err = unzOpenCurrentFile(u);
        rc = io.Map(err);
        uint8_t record[8];
        unsigned have = 0;
        uint64_t total = 0;
        uint64_t bytes = 0;
        while (rc == kResultOk) {
            int n = unzReadCurrentFile(u, record + have, 8 - have);
            if (n < 0) {
                rc = io.Map(n);
                break;
            }
            if (n == 0)
                break;
            have += unsigned(n);
            bytes += unsigned(n);
            if (bytes > indexSize) {
                rc = kErrFailed; // more than the directory says
                break;
            }
            if (have < 8)
                continue;
            have = 0;
            ByteReader r(record, 8);
            PartiallyZippedPart part{r.U32LE(), r.U32LE()};
            total += part.size;
            if (!r.ok() || total > 0xFFFFFFFFu) {
                rc = kErrFailed;
                break;
            }
            if (part.id == 0) {
                if (part.size != 0)
                    rc = kErrFailed; // bytes that were never written anywhere
            } else {
                auto it = std::lower_bound(held.begin(), held.end(), part.id,
                                           [](const Held& h, uint32_t id) { return h.id < id; });
                // A missing entry, one of another size, or one listed twice.
                if (it == held.end() || it->id != part.id || it->size != part.size || it->listed)
                    rc = kErrFailed;
                else
                    it->listed = true;
            }
            if (rc == kResultOk)
                rc = m_parts.AddItem(part);
        }
        if (rc == kResultOk && (have != 0 || bytes != indexSize))
            rc = kErrFailed; // a short record, or fewer bytes than the directory says
        const int closed = unzCloseCurrentFile(u);
        if (rc == kResultOk)
            rc = io.Map(closed);
    }
    (void)unzClose(u); // read only: nothing to lose
    for (size_t i = 0; rc == kResultOk && i < held.size(); ++i)
        if (!held[i].listed)
            rc = m_stale.AddItem(held[i].id);
    if (rc != kResultOk) {
        m_stale.Reset();
        m_parts.Reset();
        m_hasIndex = false;
    }
    return rc;
}

ResultCode DPZFile::ZipZipParts() {
    const unsigned count = m_parts.GetCount();
    if (count == 0)
        return kResultOk;
    std::vector<uint8_t> records;
    records.resize(size_t(count) * 8);
    const PartiallyZippedPart* p = m_parts.GetData();
    for (unsigned i = 0; i < count; ++i) {
        put_le32(p[i].id, records.data() + i * 8);
        put_le32(p[i].size, records.data() + i * 8 + 4);
    }
    const bool has = m_archiveHasContent;
    ArchiveIo io(&m_archive);
    ZipArchive* z = BeginEdit(io, has);
    if (z == nullptr)
        return io.ctx.lastError != 0 ? ResultCode(io.ctx.lastError) : kErrFailed;
    ResultCode rc = kResultOk;
    if (has) {
        // Also when none was read: a failed earlier close may have left one.
        // Deleted entries stay deleted even if the session is dropped: the moves are done.
        rc = DeleteEntry(io, &z, kIndexName);
        if (rc == kResultOk)
            m_hasIndex = false;
        const uint32_t* stale = m_stale.GetData();
        for (unsigned i = 0; rc == kResultOk && i < m_stale.GetCount(); ++i) {
            char name[16];
            PartName(stale[i], name, sizeof name);
            rc = DeleteEntry(io, &z, name);
        }
        if (z == nullptr)
            return rc;
    }
    if (rc == kResultOk)
        rc = AddEntryFromMemory(io, z, kIndexName, records.data(), unsigned(records.size()));
    rc = FinishEdit(io, z, rc, &m_archiveHasContent);
    if (rc == kResultOk) {
        m_hasIndex = true;
        m_stale.Reset();
    }
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Parts and working files

ResultCode DPZFile::ZipFilePart(VFile* file, unsigned index) {
    if (index >= m_parts.GetCount())
        return kErrBadArgument;
    PartiallyZippedPart* part = m_parts.GetData() + index;
    if (m_lastId == 0xFFFFFFFFu)
        return kErrFailed;
    // The changed part goes in under a new identifier and is listed before its old entry is
    // deleted, so that a failure at any step leaves its bytes in the archive or in the file.
    const uint32_t oldId = part->id;
    const uint32_t newId = m_lastId + 1;
    char newName[16];
    PartName(newId, newName, sizeof newName);

    ArchiveIo io(&m_archive);
    ZipArchive* z = BeginEdit(io, m_archiveHasContent);
    if (z == nullptr)
        return io.ctx.lastError != 0 ? ResultCode(io.ctx.lastError) : kErrFailed;
    // Once tried, an identifier counts as used: a failure may leave its entry behind.
    m_lastId = newId;
    ResultCode rc = AddEntryFromFile(io, z, newName, file, part->size, m_storeParts);
    // The directory must reach the file before the new entry counts as written.
    rc = FinishEdit(io, z, rc, &m_archiveHasContent);
    if (rc != kResultOk) {
        (void)m_stale.AddItem(newId); // best effort: an entry left over is only wasted space
        return rc;
    }
    part->id = newId;
    if (oldId == 0)
        return kResultOk;

    char oldName[16];
    PartName(oldId, oldName, sizeof oldName);
    io.ctx.lastError = 0;
    z = BeginEdit(io, true);
    if (z == nullptr)
        rc = io.ctx.lastError != 0 ? ResultCode(io.ctx.lastError) : kErrFailed;
    else if ((rc = DeleteEntry(io, &z, oldName)) == kResultOk)
        rc = FinishEdit(io, z, kResultOk, &m_archiveHasContent);
    if (rc != kResultOk)
        (void)m_stale.AddItem(oldId); // best effort, as above
    return rc;
}

ResultCode DPZFile::UnzipFilePart(VFile* file, unsigned index) {
    if (index >= m_parts.GetCount() || m_parts.GetData()[index].id == 0)
        return kErrBadArgument;
    const PartiallyZippedPart part = m_parts.GetData()[index];
    OSTX_TRY(file->SetFileSize(0));
    OSTX_TRY(file->Seek(0));
    ArchiveIo io(&m_archive);
    UnzipArchive* u = unzOpen2(kZipVFileName, &io.cb);
    if (u == nullptr)
        return io.ctx.lastError != 0 ? ResultCode(io.ctx.lastError) : kErrFailed;
    char name[16];
    PartName(part.id, name, sizeof name);
    int err = unzLocateFile(u, name, 1);
    if (err == ZipOk)
        err = unzOpenCurrentFile(u);
    ResultCode rc = io.Map(err);
    uint8_t* block = rc == kResultOk ? static_cast<uint8_t*>(std::malloc(kBlockSize)) : nullptr;
    if (rc == kResultOk && block == nullptr)
        rc = kErrNoMemory;
    uint64_t got = 0;
    while (rc == kResultOk) {
        int n = unzReadCurrentFile(u, block, kBlockSize);
        if (n < 0) {
            rc = io.Map(n);
            break;
        }
        if (n == 0)
            break;
        got += unsigned(n);
        if (got > part.size) {
            rc = kErrFailed; // the entry holds more than its recorded size
            break;
        }
        rc = file->Write(unsigned(n), block);
    }
    std::free(block);
    if (rc == kResultOk && got != part.size)
        rc = kErrFailed; // fewer bytes than recorded
    if (err == ZipOk) {
        const int closed = unzCloseCurrentFile(u);
        if (rc == kResultOk)
            rc = io.Map(closed);
    }
    (void)unzClose(u); // read only: nothing to lose
    return rc;
}

ResultCode DPZFile::RestoreSlot(unsigned slot) {
    PendingRestore& r = m_restore[slot];
    if (!r.active)
        return kResultOk;
    VFile* file = m_work[slot];
    OSTX_TRY(file->Seek(r.offset));
    if (!r.tail.empty())
        OSTX_TRY(file->Write(unsigned(r.tail.size()), r.tail.data()));
    OSTX_TRY(file->SetFileSize(r.size));
    r = PendingRestore{};
    return kResultOk;
}

ResultCode DPZFile::FlushSlot(unsigned slot) {
    if (m_loaded[slot] != kNoPart)
        OSTX_TRY(RestoreSlot(slot));
    if (!m_changed[slot] || m_loaded[slot] == kNoPart)
        return kResultOk;
    OSTX_TRY(ZipFilePart(m_work[slot], m_loaded[slot]));
    m_changed[slot] = false;
    return kResultOk;
}

ResultCode DPZFile::FlushFileA() {
    return FlushSlot(0);
}

ResultCode DPZFile::FlushFileB() {
    return FlushSlot(1);
}

ResultCode DPZFile::LoadWorkingFile(unsigned index, unsigned* slot) {
    if (index >= m_parts.GetCount())
        return kErrBadArgument;
    const unsigned a = m_loaded[0], b = m_loaded[1];
    // B takes the part when A is busy and B is free, or the part follows A's, or A's follows
    // it while B's is not just before it: neighbouring parts stay loaded side by side.
    const bool useB = a != kNoPart && (b == kNoPart || index == a + 1 ||
                                       (a == index + 1 && (index == 0 || b != index - 1)));
    const unsigned s = useB ? 1 : 0;
    OSTX_TRY(FlushSlot(s));
    // From here the file's content is on its way out: it is no longer the old part.
    m_loaded[s] = kNoPart;
    m_changed[s] = false;
    if (m_parts.GetData()[index].size > 0) {
        OSTX_TRY(UnzipFilePart(m_work[s], index));
    } else {
        OSTX_TRY(m_work[s]->SetFileSize(0));
    }
    m_loaded[s] = index;
    *slot = s;
    return kResultOk;
}

ResultCode DPZFile::GetWorkingFile(unsigned position, VFile** file, unsigned* index,
                                   unsigned* partStart, bool markChanged) {
    const unsigned count = m_parts.GetCount();
    if (count == 0)
        return kErrFailed;
    const PartiallyZippedPart* p = m_parts.GetData();
    uint64_t start = 0;
    unsigned i = 0;
    for (; i < count; ++i) {
        if (position < start + p[i].size)
            break;
        if (i + 1 == count && position == start + p[i].size)
            break; // the end of the stream belongs to the last part
        start += p[i].size;
    }
    if (i == count)
        return kErrStreamOffsets;
    unsigned slot = m_loaded[0] == i ? 0 : m_loaded[1] == i ? 1 : 2;
    if (slot == 2)
        OSTX_TRY(LoadWorkingFile(i, &slot));
    else
        OSTX_TRY(RestoreSlot(slot));
    if (markChanged)
        m_changed[slot] = true;
    *file = m_work[slot];
    *index = i;
    *partStart = unsigned(start);
    return kResultOk;
}

ResultCode DPZFile::SplitZipPart(unsigned index) {
    const unsigned s = m_loaded[0] == index ? 0 : m_loaded[1] == index ? 1 : 2;
    if (s == 2 || index >= m_parts.GetCount())
        return kErrBadArgument;
    const unsigned o = 1 - s;
    const uint32_t size = m_parts.GetData()[index].size;
    const uint32_t moved = size >= m_splitSize ? size - m_splitSize : 0;

    OSTX_TRY(FlushSlot(o));
    m_loaded[o] = kNoPart;
    m_changed[o] = false;
    VFile* src = m_work[s];
    VFile* dst = m_work[o];
    OSTX_TRY(dst->SetFileSize(0));
    OSTX_TRY(dst->Seek(0));
    // Copy first; the source is cut only once the new part is listed, so that a failure on the
    // way leaves the moved bytes where they were.
    if (moved > 0) {
        uint8_t* block = static_cast<uint8_t*>(std::malloc(kBlockSize));
        if (block == nullptr)
            return kErrNoMemory;
        ResultCode rc = kResultOk;
        for (unsigned done = 0; rc == kResultOk && done < moved;) {
            unsigned n = std::min(kBlockSize, moved - done);
            unsigned got = 0;
            rc = src->Seek(m_splitSize + done);
            if (rc == kResultOk)
                rc = src->Read(n, block, &got);
            if (rc == kResultOk && got != n)
                rc = kErrFailed;
            if (rc == kResultOk)
                rc = dst->Write(n, block);
            done += n;
        }
        std::free(block);
        OSTX_TRY(rc);
    }
    OSTX_TRY(m_parts.InsertItem(index + 1, PartiallyZippedPart{0, moved}));
    if (moved > 0) {
        ResultCode rc = src->SetFileSize(m_splitSize);
        if (rc != kResultOk) {
            (void)m_parts.DeleteItem(index + 1); // back to the one whole part; cannot fail
            return rc;
        }
        m_parts.GetData()[index].size = m_splitSize;
        m_changed[s] = true;
    }
    m_loaded[o] = index + 1;
    m_changed[o] = true;
    if (s == 1) {
        // The split part plays A from now on, its new neighbour B.
        std::swap(m_work[0], m_work[1]);
        std::swap(m_loaded[0], m_loaded[1]);
        std::swap(m_changed[0], m_changed[1]);
        std::swap(m_restore[0], m_restore[1]);
    }
    return kResultOk;
}

ResultCode DPZFile::RemovePart(unsigned index) {
    const PartiallyZippedPart part = m_parts.GetData()[index];
    if (part.id != 0) {
        char name[16];
        PartName(part.id, name, sizeof name);
        ArchiveIo io(&m_archive);
        ZipArchive* z = BeginEdit(io, true);
        if (z == nullptr)
            return io.ctx.lastError != 0 ? ResultCode(io.ctx.lastError) : kErrFailed;
        OSTX_TRY(DeleteEntry(io, &z, name));
        OSTX_TRY(FinishEdit(io, z, kResultOk, &m_archiveHasContent));
    }
    OSTX_TRY(m_parts.DeleteItem(index));
    for (unsigned s = 0; s < 2; ++s) {
        if (m_loaded[s] == index) {
            m_loaded[s] = kNoPart;
            m_changed[s] = false;
            m_restore[s] = PendingRestore{};
        } else if (m_loaded[s] != kNoPart && m_loaded[s] > index) {
            --m_loaded[s];
        }
    }
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// The stream

ResultCode DPZFile::Read(unsigned count, void* buffer, unsigned* read) {
    if (read)
        *read = 0;
    if (!m_open)
        return kErrNotInitialised;
    if (count > 0 && buffer == nullptr)
        return kErrBadArgument;
    const uint64_t total = TotalSize();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    unsigned done = 0;
    while (done < count && m_position < total) {
        VFile* file = nullptr;
        unsigned index = 0, start = 0;
        OSTX_TRY(GetWorkingFile(m_position, &file, &index, &start, false));
        const unsigned offset = m_position - start;
        const unsigned n = std::min(count - done, m_parts.GetData()[index].size - offset);
        if (n == 0)
            break;
        unsigned got = 0;
        OSTX_TRY(file->Seek(offset));
        OSTX_TRY(file->Read(n, out + done, &got));
        if (got != n)
            return kErrFailed;
        done += n;
        m_position += n;
        if (read)
            *read = done;
    }
    return kResultOk;
}

ResultCode DPZFile::Write(unsigned count, const void* data, unsigned* written) {
    if (written)
        *written = 0;
    if (!m_open)
        return kErrNotInitialised;
    if (count > 0 && data == nullptr)
        return kErrBadArgument;
    if (uint64_t(m_position) + count > 0xFFFFFFFFu)
        return kErrBadArgument;
    ++m_writes;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    unsigned done = 0;
    while (done < count) {
        const uint64_t total = TotalSize();
        VFile* file = nullptr;
        unsigned index = 0, start = 0;
        OSTX_TRY(GetWorkingFile(m_position, &file, &index, &start, true));
        unsigned n;
        if (m_position < total) {
            n = std::min(count - done, m_parts.GetData()[index].size - (m_position - start));
        } else {
            // Appending: the last part is cut at the split size before it grows past it.
            if (m_parts.GetData()[index].size >= m_splitSize) {
                OSTX_TRY(SplitZipPart(index));
                continue;
            }
            n = std::min(count - done, m_splitSize - m_parts.GetData()[index].size);
        }
        OSTX_TRY(file->Seek(m_position - start));
        OSTX_TRY(file->Write(n, in + done));
        if (m_position + n > start + m_parts.GetData()[index].size)
            m_parts.GetData()[index].size = m_position + n - start;
        done += n;
        m_position += n;
        if (written)
            *written = done;
    }
    return kResultOk;
}

ResultCode DPZFile::Seek(unsigned position, SeekMode mode) {
    if (!m_open)
        return kErrNotInitialised;
    int64_t target;
    switch (mode) {
    case kFromStart:
        target = position;
        break;
    case kFromCurrent:
        target = int64_t(m_position) + int32_t(position);
        break;
    case kFromEnd:
        target = int64_t(TotalSize()) + int32_t(position);
        break;
    default:
        return kErrBadArgument;
    }
    if (target < 0 || target > int64_t(0xFFFFFFFFu))
        return kErrBadArgument;
    if (uint64_t(target) > TotalSize())
        OSTX_TRY(SetSize(unsigned(target)));
    m_position = unsigned(target);
    return kResultOk;
}

ResultCode DPZFile::Tell(unsigned* position) {
    if (position == nullptr)
        return kErrBadArgument;
    *position = m_position;
    return kResultOk;
}

ResultCode DPZFile::GetSize(unsigned* size) {
    if (size == nullptr)
        return kErrBadArgument;
    *size = unsigned(TotalSize());
    return kResultOk;
}

ResultCode DPZFile::SetSize(unsigned size) {
    if (!m_open)
        return kErrNotInitialised;
    const unsigned total = unsigned(TotalSize());
    const unsigned old = m_position;
    ++m_writes;
    if (size > total) {
        uint8_t* zeros = static_cast<uint8_t*>(std::calloc(1, kBlockSize));
        if (zeros == nullptr)
            return kErrFileNoMemory;
        m_position = total;
        ResultCode rc = kResultOk;
        while (rc == kResultOk && m_position < size)
            rc = Write(std::min(kBlockSize, size - m_position), zeros, nullptr);
        std::free(zeros);
        m_position = std::min(old, unsigned(TotalSize()));
        return rc;
    }
    if (size < total) {
        m_position = size;
        ResultCode rc = Delete(total - size);
        m_position = std::min(old, unsigned(TotalSize()));
        return rc;
    }
    m_position = std::min(old, size);
    return kResultOk;
}

ResultCode DPZFile::Copy(IZuvStream*) {
    return kErrNotImplemented;
}

ResultCode DPZFile::Insert(unsigned count, const void* data) {
    if (!m_open)
        return kErrNotInitialised;
    if (count == 0 || data == nullptr)
        return kErrBadArgument;
    if (TotalSize() + count > 0xFFFFFFFFu)
        return kErrBadArgument;
    ++m_writes;
    VFile* file = nullptr;
    unsigned index = 0, start = 0;
    OSTX_TRY(GetWorkingFile(m_position, &file, &index, &start, false));
    const unsigned slot = file == m_work[0] ? 0 : 1;
    const unsigned offset = m_position - start;
    const unsigned partSize = m_parts.GetData()[index].size;
    // The working file's insertion moves the bytes behind it, and a failure on the way (a disk
    // that stays full) can leave them half moved with no write left to undo it. A part without
    // changes is read again from the archive then; for one with changes, what the insertion
    // moves is kept first and written back before the file is used again.
    const bool hadChanges = m_changed[slot];
    std::vector<uint8_t> tail;
    if (hadChanges && offset < partSize) {
        try {
            tail.resize(partSize - offset);
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        unsigned got = 0;
        OSTX_TRY(file->Seek(offset));
        OSTX_TRY(file->Read(unsigned(tail.size()), tail.data(), &got));
        if (got != tail.size())
            return kErrFailed;
    }
    m_changed[slot] = true;
    ResultCode rc = file->Seek(offset);
    if (rc == kResultOk)
        rc = file->Insert(data, count);
    if (rc != kResultOk) {
        if (hadChanges) {
            m_restore[slot] = PendingRestore{true, offset, partSize, std::move(tail)};
            (void)RestoreSlot(slot); // tried again at the next use when it fails now
        } else {
            m_loaded[slot] = kNoPart;
            m_changed[slot] = false;
        }
        return rc;
    }
    m_parts.GetData()[index].size += count;
    // Keep every part at most twice the split size; a long insertion may need several cuts,
    // each leaving the front at the split size and the rest in the part after it. A cut that
    // fails leaves the part whole (only longer): the next insertion or the close cuts it.
    while (m_parts.GetData()[index].size > 2 * uint64_t(m_splitSize)) {
        if (SplitZipPart(index) != kResultOk)
            break;
        ++index;
    }
    return kResultOk;
}

ResultCode DPZFile::Delete(unsigned count) {
    if (!m_open)
        return kErrNotInitialised;
    const uint64_t total = TotalSize();
    if (m_position >= total)
        return kResultOk;
    ++m_writes;
    uint64_t left = std::min<uint64_t>(count, total - m_position);
    while (left > 0) {
        const PartiallyZippedPart* p = m_parts.GetData();
        uint64_t start = 0;
        unsigned i = 0;
        while (i < m_parts.GetCount() && m_position >= start + p[i].size)
            start += p[i++].size;
        if (i == m_parts.GetCount())
            return kErrFailed;
        const unsigned offset = unsigned(m_position - start);
        const unsigned n = unsigned(std::min<uint64_t>(left, p[i].size - offset));
        if (offset == 0 && n == p[i].size) {
            OSTX_TRY(RemovePart(i));
        } else {
            VFile* file = nullptr;
            unsigned index = 0, partStart = 0;
            OSTX_TRY(GetWorkingFile(m_position, &file, &index, &partStart, true));
            OSTX_TRY(file->Seek(offset));
            OSTX_TRY(file->Remove(n));
            m_parts.GetData()[index].size -= n;
        }
        left -= n;
    }
    if (m_parts.GetCount() == 0)
        OSTX_TRY(m_parts.AddItem(PartiallyZippedPart{0, 0}));
    return kResultOk;
}
