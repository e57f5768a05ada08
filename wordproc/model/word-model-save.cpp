// Saving: save in place, save as and save a copy. Every save writes a new file beside its
// target (a copy of the document's file with the working streams in place of its own) and
// renames it over the target only once it is complete and on disk, so a failure at any step
// leaves the target as it was and the document open with its edits.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "core/cfb.h"
#include "core/messages.h"
#include "core/safe-save.h"
#include "core/vfile.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/word-state.h"

namespace {

/// Whether two files name the same place; false when either has no path, or when `b` does not
/// exist yet. A file system that cannot be asked is a failure, never "another file": a save in
/// place taken for a save elsewhere would keep the document edited although its file holds
/// every edit.
ResultCode SameLocation(VFile* a, VFile* b, bool* same) {
    *same = false;
    if (!a || !b || !a->GetPath() || !b->GetPath())
        return kResultOk;
    if (a == b || std::strcmp(a->GetPath(), b->GetPath()) == 0) {
        *same = true;
        return kResultOk;
    }
    struct stat sa {};
    struct stat sb {};
    if (VFile::GetIo()->Stat(b->GetPath(), &sb) != 0)
        return errno == ENOENT ? kResultOk : kErrFileNative;
    if (VFile::GetIo()->Stat(a->GetPath(), &sa) != 0)
        return kErrFileNative;
    *same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return kResultOk;
}

/// An existing target that its owner may not write is refused, as the open for writing of a
/// save in place would be: renaming over it would succeed regardless.
ResultCode CheckTargetWritable(const char* path) {
    bool exists = false;
    VFile probe;
    OSTX_TRY(probe.Init(path));
    OSTX_TRY(probe.Exists(&exists));
    if (exists && access(path, W_OK) != 0)
        return kErrFileBadMode;
    return kResultOk;
}

/// Appends the whole of `source` (opened for reading here, closed again) to `target`.
ResultCode CopyInto(const char* sourcePath, VFile* target, uint64_t* size) {
    VFile source;
    OSTX_TRY(source.Init(sourcePath));
    OSTX_TRY(source.Open(VFile::kRead));
    constexpr unsigned kChunk = 65536;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
    ResultCode rc = buffer ? kResultOk : kErrModelNoMemory;
    *size = 0;
    while (rc == kResultOk) {
        unsigned got = 0;
        rc = source.Read(kChunk, buffer.get(), &got);
        if (rc == kErrFileEnd)
            rc = kResultOk; // the last piece came back short
        if (rc != kResultOk || got == 0)
            break;
        rc = target->Write(got, buffer.get());
        *size += got;
        if (got < kChunk)
            break;
    }
    const ResultCode closed = source.Close();
    return rc != kResultOk ? rc : closed;
}

} // namespace

ResultCode DWordModelBase::SaveFile() {
    if (!m_open || !m_file)
        return kErrNotInitialised;
    if (m_protection & 0x2)
        return kErrModelReadOnly;
    return SaveChangesToFile(m_file.get());
}

ResultCode DWordModelBase::SaveFileAs(VFile* target, bool deleteSource) {
    if (!target || !target->GetPath())
        return kErrBadArgument;
    if (!m_open || !m_file || !m_file->GetPath())
        return kErrNotInitialised;
    bool same = false;
    OSTX_TRY(SameLocation(m_file.get(), target, &same));
    if (same)
        return SaveFile();
    // The document's file moves to the target only once the target is written: a failure
    // leaves the model pointing at its old file, which the save never touched.
    VFile source;
    OSTX_TRY(source.Init(m_file.get()));
    OSTX_TRY(m_file->Init(target));
    ResultCode rc = SaveInto(source.GetPath(), m_file.get(), true, true);
    if (rc != kResultOk) {
        (void)m_file->Init(&source); // the same path it held a moment ago
        return rc;
    }
    if (deleteSource)
        rc = source.Destroy();
    return rc;
}

ResultCode DWordModelBase::CopyFileAs(VFile* target) {
    if (!target || !target->GetPath())
        return kErrBadArgument;
    if (!m_open || !m_file || !m_file->GetPath())
        return kErrNotInitialised;
    bool same = false;
    OSTX_TRY(SameLocation(m_file.get(), target, &same));
    if (same)
        return SaveFile();
    return SaveInto(m_file->GetPath(), target, false, true);
}

ResultCode DWordModelBase::SaveChangesToFile(VFile* target) {
    if (!target || !target->GetPath())
        return kErrBadArgument;
    if (!m_open || !m_file || !m_file->GetPath())
        return kErrNotInitialised;
    bool own = false;
    OSTX_TRY(SameLocation(m_file.get(), target, &own));
    return SaveInto(m_file->GetPath(), target, own, !own);
}

ResultCode DWordModelBase::SaveInto(const char* sourcePath, VFile* target, bool own,
                                    bool copyUnedited) {
    OSTX_TRY(CheckTargetWritable(target->GetPath()));
    // Typing keeps its change open for the next character: a save ends it, so that it counts
    // (and is written) like any other edit.
    OSTX_TRY(ConditionallyEndLinkedChange());
    DWordState* state = GetWordStatePointer();
    if (!state || state->GetCurrentChangeNumber() == 0) {
        // Nothing to write; a save into another file still gives it the document.
        if (!copyUnedited)
            return kResultOk;
        uint32_t checksum = 0;
        OSTX_TRY(ModelSpecificSave(sourcePath, target->GetPath(), false, &checksum));
        if (own)
            m_checksum = checksum;
        return kResultOk;
    }
    OSTX_TRY(CleanUpMarkers());
    OSTX_TRY(FlushObjects());
    OSTX_TRY(state->SetState(DWordState::kStateSaving));
    uint32_t checksum = 0;
    OSTX_TRY(ModelSpecificSave(sourcePath, target->GetPath(), true, &checksum));
    if (own) {
        // The file now holds every edit: the change files start again from it.
        m_checksum = checksum;
        OSTX_TRY(ResetChangeFiles());
        state->ResetChangeCounters();
        OSTX_TRY(state->Flush());
    }
    return state->SetState(DWordState::kStateOpen);
}

ResultCode DWordModelBase::FlushObjects() {
    ResultCode rc = kResultOk;
    if (m_genericChange)
        rc = m_genericChange->FlushChangeFile();
    if (rc == kResultOk && m_selectionChange)
        rc = m_selectionChange->FlushChangeFile();
    if (rc == kResultOk && m_redoSelectionChange)
        rc = m_redoSelectionChange->FlushChangeFile();
    if (rc == kResultOk && m_listeners) {
        auto* flush = new (std::nothrow) DFlushNotifyMessage();
        if (!flush)
            return kErrModelNoMemory;
        rc = m_listeners->BroadcastMessage(WordChannel::kChangeNotify, flush);
        flush->Release();
    }
    if (rc == kResultOk) {
        IFib* fib = GetFibPointer();
        rc = fib ? fib->Flush() : kErrNotInitialised;
    }
    return rc;
}

ResultCode DWordModelBase::ModelSpecificSave(const char* /*sourcePath*/, const char* /*targetPath*/,
                                             bool /*replaceStreams*/, uint32_t* /*checksum*/) {
    return kErrNotImplemented;
}

ResultCode DWordModelBase::ResetChangeFiles() {
    ResultCode rc = kResultOk;
    if (m_genericChange)
        rc = m_genericChange->ResetChangeFile();
    if (rc == kResultOk && m_selectionChange)
        rc = m_selectionChange->ResetChangeFile();
    if (rc == kResultOk && m_redoSelectionChange)
        rc = m_redoSelectionChange->ResetChangeFile();
    return rc;
}

ResultCode DWordModel::ResetChangeFiles() {
    OSTX_TRY(DWordModelBase::ResetChangeFiles());
    return m_messenger ? m_messenger->SendResetChangeFileNotification() : kResultOk;
}

ResultCode DWordModel::PerformLowStorageSaveCheck(VFile* target, uint64_t newSize) {
    if (!m_extender)
        return kErrNotInitialised;
    uint32_t free = 0;
    const ResultCode rc = m_extender->GetFreeDiskSpace(target, &free);
    if (rc == kErrPlatformNotProvided)
        return kResultOk; // a platform that cannot tell: the write itself reports a full disk
    OSTX_TRY(rc);
    // The answer is capped at 0xFFFFFFFF bytes: a cap means "at least that much".
    if (free != 0xFFFFFFFFu && uint64_t(free) < newSize + kSaveSpaceMargin)
        return kErrModelDiskFullSaving;
    return kResultOk;
}

ResultCode DWordModel::WrapStream(DHandleStruct* storage, const char* name, VFile* working) {
    if (!working)
        return kErrNotInitialised;
    OSTX_TRY(working->FlushBuffer());
    if (m_protection & kProtectEncrypted)
        return WrapEncryptedStream(storage, name, working);
    return OleCreateStream(storage, name, working);
}

ResultCode DWordModel::ModelSpecificSave(const char* sourcePath, const char* targetPath,
                                         bool replaceStreams, uint32_t* checksum) {
    if (!sourcePath || !targetPath)
        return kErrBadArgument;
    const bool tableFlag = m_fib && (m_fib->GetFib()->flags & wdFIB::kFlagWhichTable) != 0;
    const char* tableName = tableFlag ? "1Table" : "0Table";
    const struct {
        const char* name;
        DStream* stream;
    } streams[] = {{"WordDocument", m_wdDoc}, {tableName, m_table}, {"Data", m_data}};

    // The space check counts the whole new file: the old one and every stream written anew
    // (the old streams' sectors are freed, but the file does not shrink).
    VFile target;
    OSTX_TRY(target.Init(targetPath));
    unsigned sourceSize = 0;
    {
        VFile source;
        OSTX_TRY(source.Init(sourcePath));
        OSTX_TRY(source.Open(VFile::kRead));
        const ResultCode sized = source.GetFileSize(&sourceSize);
        const ResultCode closed = source.Close();
        OSTX_TRY(sized);
        OSTX_TRY(closed);
    }
    uint64_t newSize = sourceSize;
    if (replaceStreams) {
        for (const auto& s : streams) {
            if (!s.stream)
                continue;
            unsigned size = 0;
            OSTX_TRY(s.stream->GetFile()->GetFileSize(&size));
            // Each 512-byte sector costs 4 bytes of allocation table, and small streams round
            // up to whole sectors.
            newSize += size + size / 128 + 512;
        }
    }
    OSTX_TRY(PerformLowStorageSaveCheck(&target, newSize));

    SafeSave save;
    const bool inPlace = std::strcmp(sourcePath, targetPath) == 0;
    OSTX_TRY(save.Begin(targetPath, inPlace ? SafeSave::kCopyOld : SafeSave::kEmpty));
    VFile* out = save.File();
    if (!inPlace) {
        uint64_t copied = 0;
        OSTX_TRY(CopyInto(sourcePath, out, &copied));
    }
    if (replaceStreams) {
        DHandleStruct* storage = nullptr;
        OSTX_TRY(OleOpenDocFile(out, kOleModeReadWrite, &storage));
        ResultCode rc = kResultOk;
        for (const auto& s : streams) {
            if (rc != kResultOk || !s.stream)
                continue;
            rc = OleDeleteStream(storage, s.name);
            // A Data working stream made while editing has no stream to replace yet.
            if (rc == kErrOleNotFound && s.stream == m_data)
                rc = kResultOk;
        }
        for (const auto& s : streams) {
            if (rc == kResultOk && s.stream)
                rc = WrapStream(storage, s.name, s.stream->GetFile());
        }
        // The storage's close writes its directory and allocation tables: it counts.
        const ResultCode closed = OleCloseStorage(storage);
        OSTX_TRY(rc);
        OSTX_TRY(closed);
        OSTX_TRY(out->Open(VFile::kReadWrite)); // the close closed it; Commit syncs it
    }
    if (checksum)
        OSTX_TRY(GenerateChecksum(out, checksum));
    return save.Commit();
}
