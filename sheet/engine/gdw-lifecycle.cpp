// The lifecycle of a document file in a handle: opening a workbook file, suspending and
// unsuspending it, saving it in place and under a new path.
//
// The workbook reads its file through one of the handle's two document slots (see gdw_file), so
// that a save can write the new file through the other slot, move the workbook onto it (the
// writer's switch), and only then retire the old file. Saving never destroys the only good copy:
// the new file is written beside the document, flushed, and renamed over it (in place) or moved
// to the new path without replacing anything (save as); the workbook goes on on the file written,
// which stays open whatever happens after the switch, so a failure of the last steps leaves the
// document on disk as it was and the workbook usable.
#include "sheet/engine/gdw-file.h"

#include "core/crc32.h"
#include "core/safe-save.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "sheet/core/base/gdw-os.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/engine/cmd.h"
#include "sheet/engine/gdw.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-save.h"
#include "sheet/formats/xls-sheet-queries.h"
#include "sheet/formats/xls-workbook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

/// The reader's codes for a file that is not a workbook it can read (a compound file that is
/// not one, a compound file without a workbook stream, a damaged compound file).
constexpr ResultCode kErrOleNotCompound = 0x07370201;
constexpr ResultCode kErrOleDamaged = 0x073702FF;

/// How much of the file one read of the checksum takes.
constexpr uint32_t kCrcBlock = 256 * 1024;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Utf8Text = std::unique_ptr<char, FreeDeleter>;
using Utf16Text = std::unique_ptr<uint16_t, FreeDeleter>;

// ---------------------------------------------------------------------------------------------
// The document slots: a byte store over whichever file the slot holds now.

using Slot = gdw_file::gdw_document_slot;

bool SlotStore(void* ctx, zuv_io* io, ResultCode* error) {
    VFile* file = static_cast<Slot*>(ctx)->file;
    if (file && zuv_io_get_from_vfile(file, io) != VFile::kClosed)
        return true;
    if (error)
        *error = kErrFileCannotOpen;
    return false;
}

/// A target the user may not write is refused: renaming the new file over it would succeed
/// regardless, since only its folder's permission counts for that.
ResultCode RefuseUnwritableTarget(const char* path) {
    struct stat st {};
    if (VFile::GetIo()->Stat(path, &st) == 0 && access(path, W_OK) != 0)
        return kErrFileReadOnly;
    return kResultOk;
}

uint32_t SlotRead(void* ctx, void* buffer, uint32_t length, uint32_t offset, ResultCode* error) {
    zuv_io io{};
    if (!SlotStore(ctx, &io, error))
        return 0;
    return io.read(io.ctx, buffer, length, offset, error);
}

uint32_t SlotWrite(void* ctx, const void* data, uint32_t length, uint32_t offset,
                   ResultCode* error) {
    zuv_io io{};
    if (!SlotStore(ctx, &io, error))
        return 0;
    if (!io.write) {
        if (error)
            *error = kErrFileReadOnly;
        return 0;
    }
    const uint32_t written = io.write(io.ctx, data, length, offset, error);
    if (Crc32OfWrites* sums = static_cast<Slot*>(ctx)->writes)
        sums->Wrote(offset, data, written);
    return written;
}

uint32_t SlotGetSize(void* ctx) {
    zuv_io io{};
    if (!SlotStore(ctx, &io, nullptr))
        return 0;
    return io.get_size(io.ctx);
}

ResultCode SlotChangeSize(void* ctx, uint32_t size) {
    zuv_io io{};
    ResultCode error = kResultOk;
    if (!SlotStore(ctx, &io, &error))
        return error;
    if (!io.change_size)
        return kErrFileReadOnly;
    OSTX_TRY(io.change_size(io.ctx, size));
    if (Crc32OfWrites* sums = static_cast<Slot*>(ctx)->writes)
        sums->Resized(size);
    return kResultOk;
}

/// The store of slot `index`; `writable` for the destination of a save.
zuv_io DocumentIo(gdw_file* h, uint32_t index, bool writable) {
    zuv_io io{};
    io.read = SlotRead;
    io.get_size = SlotGetSize;
    io.write = writable ? SlotWrite : nullptr;
    io.change_size = writable ? SlotChangeSize : nullptr;
    io.ctx = &h->doc_slots[index];
    return io;
}

// ---------------------------------------------------------------------------------------------

/// Whether the native layer finds a regular file at the path; the errno of a failed stat goes to
/// *err (0 when it succeeded).
bool IsRegularFile(const char* path, int* err) {
    struct stat st {};
    if (VFile::GetIo()->Stat(path, &st) != 0) {
        *err = errno;
        return false;
    }
    *err = 0;
    return S_ISREG(st.st_mode);
}

/// The identity (device and inode) of the file at a path; all zero when it cannot be had.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

FileId IdOf(const char* path) {
    struct stat st {};
    if (!path || VFile::GetIo()->Stat(path, &st) != 0)
        return FileId{};
    return FileId{st.st_dev, st.st_ino};
}

/// Whether anything (a dangling link included) has that name.
bool NameTaken(const char* path) {
    struct stat st {};
    return VFile::GetIo()->LStat(path, &st) == 0 || errno != ENOENT;
}

/// Opens a file object that names a regular file for reading. The check comes first so that a
/// FIFO or a device is never opened (opening a FIFO waits for a writer).
ResultCode OpenRegularForReading(VFile* file, const char* path) {
    OSTX_TRY(file->Init(path));
    int err = 0;
    if (!IsRegularFile(path, &err))
        return err != 0 ? kErrFileCannotOpen : kErrBadArgument;
    return file->Open(VFile::kRead);
}

/// The open's step 7: the workbook from the document in the handle's slot, of whatever kind its
/// content says.
ResultCode ReadDocument(void*, gdw_file* h, xls_file** out) {
    h->pool.io = DocumentIo(h, h->doc_slot, false);
    const uint32_t flags = XLS_OPEN_READ_SHEETS | (h->open_defers ? XLS_OPEN_DEFER_LIST : 0u);
    const ResultCode rc = xls_open(&h->pool, out, flags, h->locale, GDW_FORMAT_BIFF, h->password);
    if (rc == kErrOleNotCompound || rc == kErrXlsNoWorkbookStream || rc == kErrOleDamaged)
        return kErrXlsNotWorkbook;
    h->open_pending = rc == kResultOk && h->open_defers;
    return rc;
}

/// Puts the opened document into the handle as the file its workbook reads (slot 0).
void AdoptDocument(gdw_file* h, VFile* document) {
    h->document = document;
    h->doc_slot = 0;
    h->doc_slots[0].file = document;
    h->doc_slots[1].file = nullptr;
}

/// Opens the document at the path and runs the open over it (journal 0: a fresh one; else a
/// reopen from that journal with the file's checksum `expected`). The document is released by
/// the open's failure step.
ResultCode OpenDocumentFile(gdw_file* h, const uint16_t* path, const uint16_t* password,
                            uint32_t journal, VFile* document, uint32_t checksum,
                            gdw_file_signature* out) {
    AdoptDocument(h, document);
    const ResultCode rc =
        gdw_open_document(h, path, checksum, password, journal, ReadDocument, nullptr, out);
    if (rc != kResultOk && h->document) {
        // Refused before the open began: the document is not the handle's.
        delete h->document;
        AdoptDocument(h, nullptr);
    }
    return rc;
}

std::string FolderUtf8(const gdw_file* h) {
    Utf8Text folder(dup2utf8(h->temp_folder));
    return folder ? std::string(folder.get()) : std::string();
}

/// Writes the workbook through the slot not in use into `written` (an open read/write file)
/// and moves the workbook onto it; the file is then flushed to disk, unless `durable_later`
/// (a safe save's commit syncs the same file before it takes the document's name). On success
/// the workbook reads `written`, held as the handle's detached file until the caller makes it
/// the document. A failure of the writer leaves the workbook on its old file; a failure of the
/// flush leaves it on `written` (detached). `sums` follows what the writer writes, for
/// SavedChecksum.
ResultCode WriteAndSwitch(gdw_file* h, std::unique_ptr<VFile>& written, uint32_t flags,
                          Crc32OfWrites* sums, bool durable_later = false) {
    // A file saved holds computed results.
    OSTX_TRY(gdw_file_finish_open(h, nullptr));
    // The arena's unused end goes back to the system before the writer's buffers are taken.
    // Its free blocks stay: the save takes them again for the pages it reads, and returning
    // them would split their huge pages for a few milliseconds more.
    gdw_budget_mem_trim(&h->budget, false);
    const uint32_t next = 1 - h->doc_slot;
    h->doc_slots[next].file = written.get();
    zuv_io destination = DocumentIo(h, next, true);
    sums->Reset(destination.get_size(destination.ctx));
    h->doc_slots[next].writes = sums;
    const ResultCode rc = xls_save_as(h->workbook, &destination, XLS_SAVE_SWITCH | flags);
    h->doc_slots[next].writes = nullptr;
    if (rc != kResultOk) {
        h->doc_slots[next].file = nullptr;
        return rc;
    }
    h->doc_slots[h->doc_slot].file = nullptr;
    h->doc_slot = next;
    if (h->detached != h->document)
        delete h->detached;
    h->detached = written.release();
    return durable_later ? h->detached->FlushBuffer() : h->detached->Sync();
}

/// The checksum of the file a save wrote (the workbook's file now), as gdw_file_crc32 gives
/// it: from the bytes the save wrote where they were written front to back, the rest read back.
ResultCode SavedChecksum(VFile* file, const Crc32OfWrites& sums, uint32_t* out) {
    zuv_io io{};
    if (zuv_io_get_from_vfile(file, &io) == VFile::kClosed)
        return kErrNotInitialised;
    // A size other than the one the writes left means the file changed some other way.
    if (io.get_size(io.ctx) != sums.Size())
        return gdw_file_crc32(file, out);
    uint32_t crc = 0;
    OSTX_TRY(sums.Finish(io.read, io.ctx, &crc));
    // 0 stands for "no file" in a signature.
    *out = crc == 0 ? 1u : crc;
    return kResultOk;
}

/// After the new file (of checksum `checksum`) has taken the document's name: the save is done.
/// The document object is pointed at the path again (read-only) and, when it names the file the
/// workbook reads, becomes that file; should that fail, the workbook goes on on the detached
/// file, which holds the same bytes. The signature is the saved file's whatever follows: the
/// journal restarts with the new checksum, and its failure is kept apart for the caller.
ResultCode AdoptSavedFile(gdw_file* h, const uint16_t* path, FileId written, uint32_t checksum,
                          gdw_file_signature* out) {
    h->checksum = checksum;
    if (!h->document)
        h->document = new (std::nothrow) VFile;
    // The file at the path must still be the one written (nobody replaced it meanwhile).
    if (h->document && gdw_reopen(path, h->document) == kResultOk && written.inode != 0 &&
        IdOf(h->document->GetPath()) == written) {
        h->doc_slots[h->doc_slot].file = h->document;
        delete h->detached;
        h->detached = nullptr;
    }
    if (out) {
        out->uniqueID = h->journal_number;
        out->checksum = checksum;
    }
    h->journal_restart = xls_flash_log_after_save(h->command, path, checksum);
    return kResultOk;
}

/// Gives up the name `temp` of the detached file when the workbook reads that file (it stays
/// open for the workbook, its content no longer reachable on disk).
void UnlinkDetached(gdw_file* h, const std::string& temp) {
    if (h->detached && h->detached->GetPath() && temp == h->detached->GetPath())
        (void)VFile::GetIo()->Unlink(temp.c_str()); // a name left is only clutter
}

} // namespace

ResultCode gdw_open(const uint16_t* path, bool must_exist, VFile** out) {
    if (!path || !out)
        return kErrMissingObject;
    *out = nullptr;
    Utf8Text utf8(dup2utf8(path));
    if (!utf8)
        return kErrNoMemory;
    std::unique_ptr<VFile> file(new (std::nothrow) VFile);
    if (!file)
        return kErrNoMemory;
    if (must_exist) {
        OSTX_TRY(OpenRegularForReading(file.get(), utf8.get()));
    } else {
        OSTX_TRY(file->Init(utf8.get()));
        const ResultCode rc = file->CreateExclusive();
        if (rc != kResultOk)
            return rc == kErrFileExists ? kErrGdwTargetExists : rc;
    }
    *out = file.release();
    return kResultOk;
}

ResultCode gdw_reopen(const uint16_t* path, VFile* file) {
    if (!path || !file)
        return kErrMissingObject;
    Utf8Text utf8(dup2utf8(path));
    if (!utf8)
        return kErrNoMemory;
    // The old file was only read: nothing is lost by its close.
    (void)file->UnInit();
    return OpenRegularForReading(file, utf8.get());
}

uint16_t* gdw_file_get_filepath(const VFile* file) {
    if (!file || !file->GetPath())
        return nullptr;
    return dup2ucs2(file->GetPath());
}

ResultCode gdw_file_crc32(VFile* file, uint32_t* out) {
    if (!file || !out)
        return kErrMissingObject;
    zuv_io io{};
    if (zuv_io_get_from_vfile(file, &io) == VFile::kClosed)
        return kErrNotInitialised;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCrcBlock]);
    if (!buffer)
        return kErrNoMemory;
    uint32_t crc = 0;
    for (uint32_t offset = 0;;) {
        ResultCode error = kResultOk;
        const uint32_t got = io.read(io.ctx, buffer.get(), kCrcBlock, offset, &error);
        crc = Crc32(crc, buffer.get(), got);
        offset += got;
        if (got < kCrcBlock) {
            if (error != kResultOk && error != kErrFileEnd)
                return error;
            break;
        }
    }
    // 0 stands for "no file" in a signature.
    *out = crc == 0 ? 1u : crc;
    return kResultOk;
}

ResultCode gdw_open_file(gdw_file* handle, const uint16_t* path, const uint16_t* password,
                         gdw_file_signature* out) {
    if (!handle || !path)
        return kErrMissingObject;
    if (handle->workbook || handle->command || handle->journal || handle->document)
        return kErrFailed;
    VFile* document = nullptr;
    OSTX_TRY(gdw_open(path, true, &document));
    uint32_t checksum = 0;
    const ResultCode rc = gdw_file_crc32(document, &checksum);
    if (rc != kResultOk) {
        delete document;
        return rc;
    }
    return OpenDocumentFile(handle, path, password, 0, document, checksum, out);
}

ResultCode gdw_file_unsuspend_file(gdw_file* handle, const uint16_t* path, uint32_t path_length,
                                   const uint16_t* password, uint32_t password_length,
                                   gdw_file_signature* signature) {
    if (!handle || !path || !signature)
        return kErrMissingObject;
    Utf16Text path_text(ucs2_ndup(path, path_length));
    Utf16Text password_text(password ? ucs2_ndup(password, password_length) : nullptr);
    if (!path_text || (password && !password_text))
        return kErrNoMemory;
    if (handle->workbook)
        return kResultOk;
    if (!handle->temp_folder)
        return kErrMissingObject;
    const std::string folder = FolderUtf8(handle);
    if (folder.empty())
        return kErrNoMemory;

    // The journal first: without it there is nothing to unsuspend.
    VFile* journal = nullptr;
    ResultCode rc =
        signature->uniqueID == 0
            ? kErrFileCannotOpen
            : gdw_open_journal(handle->temp_folder, signature->uniqueID, true, &journal);
    if (rc == kErrFileCannotOpen) {
        gdw_close_file(handle);
        return kErrGdwJournalMissing;
    }
    OSTX_TRY(rc);
    delete journal; // released; the file stays

    VFile* document = nullptr;
    OSTX_TRY(gdw_open(path_text.get(), true, &document));
    uint32_t checksum = 0;
    rc = gdw_file_crc32(document, &checksum);
    if (rc != kResultOk) {
        delete document;
        return rc;
    }
    if (checksum != signature->checksum) {
        // The file changed under the journal: its edits no longer apply.
        delete document;
        rc = gdw_open_journal(handle->temp_folder, signature->uniqueID, true, &journal);
        if (rc == kErrFileCannotOpen) {
            gdw_close_file(handle);
            return kErrGdwJournalMissing;
        }
        OSTX_TRY(rc);
        rc = journal->Destroy();
        delete journal;
        OSTX_TRY(rc);
        (void)ScratchMarkKept(folder.c_str(), false); // the folder goes with its owner anyway
        return kErrGdwFileChanged;
    }

    rc = OpenDocumentFile(handle, path_text.get(), password_text.get(), signature->uniqueID,
                          document, checksum, signature);
    if (rc != kResultOk) {
        // The journal stays for another attempt, and so must the mark that keeps it.
        (void)ScratchMarkKept(folder.c_str(), true); // best effort: the failure is rc
        return rc;
    }
    // An encrypted document is recovered from its suspension only, never after a crash.
    if (handle->password) {
        rc = ScratchMarkKept(folder.c_str(), false);
        if (rc != kResultOk) {
            // Its journal would outlive a crash; closed, it stays suspended as before.
            rc = gdw_file_suspend_file(handle);
            return rc != kResultOk ? rc : kErrFileNative;
        }
    }
    return kResultOk;
}

ResultCode gdw_file_suspend_file(gdw_file* handle) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    if (!handle->temp_folder || !handle->journal)
        return kErrMissingObject;
    // The journal carries the only copy of the edits: on disk before the document lets go.
    OSTX_TRY(handle->journal->Sync());
    const std::string folder = FolderUtf8(handle);
    if (folder.empty())
        return kErrNoMemory;
    OSTX_TRY(ScratchMarkKept(folder.c_str(), true));
    gdw_close_file_keeping_journal(handle);
    return kResultOk;
}

ResultCode gdw_file_discard_suspended(gdw_file* handle, const gdw_file_signature* signature) {
    if (!handle || !signature || !handle->temp_folder)
        return kErrMissingObject;
    if (handle->workbook || handle->journal)
        return kErrFailed;
    const std::string folder = FolderUtf8(handle);
    if (folder.empty())
        return kErrNoMemory;
    if (signature->uniqueID != 0) {
        VFile* journal = nullptr;
        const ResultCode rc =
            gdw_open_journal(handle->temp_folder, signature->uniqueID, true, &journal);
        if (rc == kResultOk) {
            const ResultCode destroyed = journal->Destroy();
            delete journal;
            OSTX_TRY(destroyed);
        } else if (rc != kErrFileCannotOpen) {
            return rc;
        }
    }
    return ScratchMarkKept(folder.c_str(), false);
}

ResultCode gdw_journal_restart_result(const gdw_file* handle) {
    return handle ? handle->journal_restart : kErrMissingObject;
}

ResultCode gdw_save_file(gdw_file* handle, gdw_file_signature* out) {
    if (!handle)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    if (xls_file_is_write_protected(handle->workbook))
        return kErrWriteProtected;
    if (gdw_wb_left_out_cells(handle->workbook))
        return kErrCellsLeftOut;
    // A workbook made in memory has no file to save in place.
    if (!handle->document || !handle->document->GetPath())
        return kErrMissingObject;
    GdwCallScope scope(handle);
    const std::string path = handle->document->GetPath();
    Utf16Text path16(dup2ucs2(path.c_str()));
    if (!path16)
        return kErrNoMemory;

    // The new file starts as a copy of the document when the workbook reads the document itself
    // (its positions are then those of the copy); otherwise the writer copies what it reads.
    const bool on_document = handle->detached == nullptr;
    OSTX_TRY(RefuseUnwritableTarget(path.c_str()));
    SafeSave save;
    // A package is written whole by its writer (kept entries and kept deflate blocks included,
    // most at new offsets), so a copy of the document would only be written over.
    const bool copy_first = on_document && handle->workbook->form != XLS_FORM_PACKAGE;
    // What the writer puts anew (the workbook stream's sectors) need not be copied first.
    std::vector<xls_file_stretch> rewritten;
    // Asked of the workbook as the save will find it: with its open finished.
    OSTX_TRY(gdw_file_finish_open(handle, nullptr));
    if (copy_first)
        OSTX_TRY(xls_save_rewritten_stretches(handle->workbook, &rewritten));
    try {
        std::vector<VFileStretch> left_out;
        for (const xls_file_stretch& s : rewritten)
            left_out.push_back(VFileStretch{s.offset, s.length});
        save.LeaveOutOfCopy(std::move(left_out));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    OSTX_TRY(save.Begin(path.c_str(), copy_first ? SafeSave::kCopyOld : SafeSave::kEmpty));
    // The copy must be on the file, not in a buffer, before another file object reads it; it
    // reaches the disk with what the save writes over it, at the commit.
    OSTX_TRY(save.File()->FlushBuffer());
    // Written through a file object of our own, which stays open on the new file after the
    // rename (or after its removal, should the rename fail): the workbook reads it from the switch
    // on.
    std::unique_ptr<VFile> written(new (std::nothrow) VFile);
    if (!written)
        return kErrNoMemory;
    OSTX_TRY(written->Init(save.File()->GetPath()));
    OSTX_TRY(written->Open(VFile::kReadWrite));
    Crc32OfWrites sums;
    const uint32_t copy_flags =
        copy_first ? XLS_SAVE_DESTINATION_IS_COPY |
                          (rewritten.empty() ? 0u : uint32_t(XLS_SAVE_STREAM_LEFT_OUT))
                    : 0u;
    OSTX_TRY(WriteAndSwitch(handle, written, copy_flags, &sums, true));
    uint32_t checksum = 0;
    OSTX_TRY(SavedChecksum(handle->detached, sums, &checksum));
    const FileId id = IdOf(handle->detached->GetPath());
    OSTX_TRY(save.Commit());
    return AdoptSavedFile(handle, path16.get(), id, checksum, out);
}

ResultCode gdw_save_file_as(gdw_file* handle, const uint16_t* path, gdw_file_signature* out) {
    if (!handle || !path)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    // A new file would lose the left-out cells as surely as the old one.
    if (gdw_wb_left_out_cells(handle->workbook))
        return kErrCellsLeftOut;
    Utf8Text target(dup2utf8(path));
    if (!target)
        return kErrNoMemory;
    if (NameTaken(target.get()))
        return kErrGdwTargetExists;
    GdwCallScope scope(handle);

    // A new file beside the target; removed on failure, and on SIGINT, SIGTERM or SIGHUP while
    // it has its temporary name.
    const std::string target_path(target.get());
    const std::string folder = ParentFolderOf(target_path);
    const std::string leaf = target_path.substr(target_path.find_last_of('/') + 1);
    std::unique_ptr<VFile> written(new (std::nothrow) VFile);
    if (!written)
        return kErrNoMemory;
    std::string temp_name;
    {
        ScratchSignalHold hold;
        OSTX_TRY(written->OpenTemp(folder.c_str(), ("." + leaf + ".").c_str()));
        temp_name = written->GetPath();
        const ResultCode rc = ScratchUnlinkOnSignal(temp_name.c_str(), true);
        if (rc != kResultOk) {
            (void)written->Destroy(); // empty and ours
            return rc;
        }
    }
    struct Unregister {
        const std::string& name;
        ~Unregister() { (void)ScratchUnlinkOnSignal(name.c_str(), false); } // never fails
    } unregister{temp_name};

    Crc32OfWrites sums;
    ResultCode rc = WriteAndSwitch(handle, written, 0, &sums);
    if (rc != kResultOk) {
        // Before the switch `written` still holds the file and removes it; after, the workbook
        // reads it, so only its name goes.
        UnlinkDetached(handle, temp_name);
        return rc;
    }
    uint32_t checksum = 0;
    VFile destination;
    const FileId id = IdOf(handle->detached->GetPath());
    rc = SavedChecksum(handle->detached, sums, &checksum);
    // The temporary file is its owner's alone; a workbook saved in the clear gets the mode any
    // new document gets, an encrypted one stays 0600.
    if (rc == kResultOk && !handle->password &&
        ::chmod(temp_name.c_str(), gdw_os_new_document_mode()) != 0)
        rc = kErrFileCannotCreate;
    if (rc == kResultOk)
        rc = destination.Init(target.get());
    if (rc == kResultOk)
        rc = gdw_os_move(&destination, handle->detached);
    if (rc != kResultOk) {
        UnlinkDetached(handle, temp_name);
        return NameTaken(target.get()) ? kErrGdwTargetExists : rc;
    }
    return AdoptSavedFile(handle, path, id, checksum, out);
}

ResultCode gdw_save_file_as_replacing(gdw_file* handle, const uint16_t* path,
                                      gdw_file_signature* out) {
    if (!handle || !path)
        return kErrMissingObject;
    if (!handle->workbook)
        return kErrNoWorkbook;
    // A new file would lose the left-out cells as surely as the old one.
    if (gdw_wb_left_out_cells(handle->workbook))
        return kErrCellsLeftOut;
    Utf8Text target(dup2utf8(path));
    if (!target)
        return kErrNoMemory;
    GdwCallScope scope(handle);

    // The safe save's new file beside the target starts empty (the writer copies what the
    // workbook reads, wherever that is: the target itself when it is the document) and takes the
    // target's name and permission bits only once it is complete and on disk.
    OSTX_TRY(RefuseUnwritableTarget(target.get()));
    SafeSave save;
    OSTX_TRY(save.Begin(target.get(), SafeSave::kEmpty));
    std::unique_ptr<VFile> written(new (std::nothrow) VFile);
    if (!written)
        return kErrNoMemory;
    OSTX_TRY(written->Init(save.File()->GetPath()));
    OSTX_TRY(written->Open(VFile::kReadWrite));
    Crc32OfWrites sums;
    ResultCode rc = WriteAndSwitch(handle, written, 0, &sums, true);
    uint32_t checksum = 0;
    FileId id{};
    if (rc == kResultOk) {
        id = IdOf(handle->detached->GetPath());
        rc = SavedChecksum(handle->detached, sums, &checksum);
    }
    if (rc == kResultOk)
        rc = save.Commit();
    // On failure the save removes its new file by name; a workbook that reads it already keeps
    // it open, unnamed.
    if (rc != kResultOk)
        return rc;
    return AdoptSavedFile(handle, path, id, checksum, out);
}
