// Fast save of the binary model ([MS-PPT] incremental save): the edit being built is closed with
// a persist directory and a user edit, the two streams of the presentation are replaced by the
// working copies, and the working stream is cut back so that editing goes on. Every file is
// written through a safe save: the presentation on disk is replaced only once the new one is
// complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/log.h"
#include "core/safe-save.h"
#include "core/vfile.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-messages.h"

namespace Brommel_Ostrane_Stagewell {

namespace ppt_save {

constexpr const char kDocumentStream[] = "PowerPoint Document";
constexpr const char kCurrentUserStream[] = "Current User";
constexpr const char kPicturesStream[] = "Pictures";
/// Room kept free beyond what a save writes.
constexpr uint64_t kSpaceMargin = 1024;
/// Offset of the RT_CurrentUserAtom's offset of the current edit in the user stream.
constexpr uint32_t kCurrentEditAt = 16;
/// A persist id with a run count of 1 in the high 12 bits.
constexpr uint32_t kRunOfOne = 1u << 20;

} // namespace ppt_save

// ---------------------------------------------------------------------------------------------
// The edit being built.

ResultCode DPowerPointFile::SetupFastSaveSlide(PSR_SlidePersistAtom* slide, uint32_t notesId,
                                               bool* copied, bool* tracked) {
    if (!slide || !copied || !tracked)
        return kErrBadArgument;
    *copied = false;
    *tracked = false;
    uint32_t container = 0;
    uint32_t current = 0;
    OSTX_TRY(m_persist.Lookup(slide->persistIdRef, &container, &current));
    const bool changing = m_change && m_change->IsChangeInProgress();
    if (current != 0) {
        if (notesId == kPptUnknown)
            return kResultOk;
        uint8_t atom[8 + 20];
        OSTX_TRY(ReadRecordPrefix(m_docStream, container, atom, sizeof atom));
        if (get_ule32(atom + 24) == notesId)
            return kResultOk;
        if (changing) {
            *tracked = true;
            OSTX_TRY(TrackOnce(container, false));
        }
        OSTX_TRY(m_docStream->Seek(container + 32));
        return m_docStream->WriteUInt32(notesId);
    }
    *copied = true;
    uint32_t copy = 0;
    OSTX_TRY(DuplicateContainer(container, &copy));
    if (notesId != kPptUnknown) {
        OSTX_TRY(m_docStream->Seek(copy + 32));
        OSTX_TRY(m_docStream->WriteUInt32(notesId));
    }
    OSTX_TRY(AddPersistDirectoryEntry(copy, slide->persistIdRef));
    if (changing) {
        *tracked = true;
        OSTX_TRY(TrackNewContainer(copy, slide->persistIdRef));
    }
    OSTX_TRY(AddNotesOrSlideContainerToWatch(copy));
    OSTX_TRY(BroadcastSlideContainerReloadMessage(slide->slideId));
    // A slide read before the copy keeps its old container otherwise: it reads itself again.
    for (unsigned i = 0; i < m_slides.GetCount(); ++i)
        if (m_slides.GetData()[i].atom.slideId == slide->slideId)
            return BroadcastSlideReloadMessage(i);
    return kResultOk;
}

ResultCode DPowerPointFile::SetupFastSaveNote(PSR_NotePersistAtom* notes,
                                              PSR_SlidePersistAtom* slide, bool* copied) {
    if (!copied)
        return kErrBadArgument;
    *copied = false;
    if (!notes) {
        if (!slide)
            return kErrBadArgument;
        *copied = true;
        return CreateNoteContainer(slide);
    }
    uint32_t container = 0;
    uint32_t current = 0;
    const ResultCode found = m_persist.Lookup(notes->persistIdRef, &container, &current);
    if (found != kResultOk) {
        *copied = true;
        return found;
    }
    if (current != 0)
        return kResultOk;
    *copied = true;
    uint32_t copy = 0;
    OSTX_TRY(DuplicateContainer(container, &copy));
    OSTX_TRY(AddPersistDirectoryEntry(copy, notes->persistIdRef));
    OSTX_TRY(TrackNewContainer(copy, notes->persistIdRef));
    return AddNotesOrSlideContainerToWatch(copy);
}

ResultCode DPowerPointFile::WriteNewPersistDirectory(uint32_t* offset) {
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    *offset = size;
    const PrvPersistEntry* entries = m_persist.GetEntries();
    unsigned count = 0;
    while (count < m_persist.GetCount() && entries[count].current != 0)
        ++count;
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[8 + 8 * size_t(count)]);
    if (!record)
        return kErrPptNoMemory;
    put_le16(0, record.get());
    put_le16(kRtPersistDirectoryAtom, record.get() + 2);
    put_le32(8 * count, record.get() + 4);
    for (unsigned i = 0; i < count; ++i) {
        put_le32(entries[i].persistId | ppt_save::kRunOfOne, record.get() + 8 + 8 * i);
        put_le32(entries[i].offset, record.get() + 12 + 8 * i);
    }
    OSTX_TRY(m_docStream->Seek(size));
    return m_docStream->Write(8 + 8 * count, record.get());
}

ResultCode DPowerPointFile::WriteNewUserEditAtom(uint32_t* offset) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint16_t flags = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, m_userEdit.offsetLastEdit, &flags, nullptr,
                                  nullptr));
    OSTX_TRY(ReadRecordData(m_docStream, m_userEdit.offsetLastEdit, &data, &length));
    std::unique_ptr<uint8_t[]> owned(data);
    if (length < kPptUserEditSize)
        return kErrPptDamaged;
    put_le32(m_userEdit.offsetLastEdit, data + 8);
    put_le32(m_userEdit.offsetPersistDirectory, data + 12);
    put_le32(m_userEdit.persistIdSeed, data + 20);
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    *offset = size;
    uint8_t header[8];
    put_le16(flags, header);
    put_le16(kRtUserEditAtom, header + 2);
    put_le32(length, header + 4);
    OSTX_TRY(m_docStream->Seek(size));
    OSTX_TRY(m_docStream->Write(8, header));
    return m_docStream->Write(length, data);
}

ResultCode DPowerPointFile::UpdateCurrentUserStreamEditOffset(uint32_t offset) {
    if (!m_userStream)
        return kErrPptMissing;
    OSTX_TRY(m_userStream->Seek(ppt_save::kCurrentEditAt));
    return m_userStream->WriteUInt32(offset);
}

ResultCode DPowerPointFile::FinalizeStreams() {
    if (!m_docStream || !m_userStream)
        return kErrPptMissing;
    OSTX_TRY(FlushWatchedContainers());
    uint32_t directory = 0;
    OSTX_TRY(WriteNewPersistDirectory(&directory));
    m_userEdit.offsetPersistDirectory = directory;
    uint32_t edit = 0;
    OSTX_TRY(WriteNewUserEditAtom(&edit));
    OSTX_TRY(UpdateCurrentUserStreamEditOffset(edit));
    OSTX_TRY(m_docStream->FlushBuffer());
    return m_userStream->FlushBuffer();
}

// ---------------------------------------------------------------------------------------------
// Saving.

const char* DPowerPointFile::GetSourcePath() const {
    return m_source ? m_source->GetPath() : nullptr;
}

ResultCode DPowerPointFile::PerformLowStorageSaveCheck(const char* path) {
    if (!m_platform)
        return kResultOk;
    // The new file is the old one with both streams written again: the whole file counts.
    VFile target;
    OSTX_TRY(target.Init(path));
    unsigned sourceSize = 0;
    if (m_source && m_source->GetPath()) {
        VFile source;
        OSTX_TRY(source.Init(m_source->GetPath()));
        OSTX_TRY(source.Open(VFile::kRead));
        const ResultCode sized = source.GetFileSize(&sourceSize);
        (void)source.Close(); // read only
        OSTX_TRY(sized);
    }
    unsigned doc = 0;
    unsigned user = 0;
    OSTX_TRY(m_docStream->GetFileSize(&doc));
    OSTX_TRY(m_userStream->GetFileSize(&user));
    const uint64_t need = uint64_t(sourceSize) + doc + doc / 128 + user + 1024 + ppt_save::kSpaceMargin;
    uint32_t free = 0;
    OSTX_TRY(m_platform->GetFreeDiskSpace(&target, &free));
    if (free != 0xFFFFFFFFu && uint64_t(free) < need)
        return kErrPptNoSpace;
    return kResultOk;
}

ResultCode DPowerPointFile::CloseActiveFileStorage() {
    ResultCode rc = kResultOk;
    if (m_picStream)
        rc = OleCloseStream(&m_picStream);
    if (m_dual) {
        const ResultCode closed = OleCloseStorage(m_dual);
        m_dual = nullptr;
        if (rc == kResultOk)
            rc = closed;
    }
    if (m_storage) {
        const ResultCode closed = OleCloseStorage(m_storage);
        m_storage = nullptr;
        if (rc == kResultOk)
            rc = closed;
    }
    return rc;
}

ResultCode DPowerPointFile::OpenActiveFileStorage() {
    if (m_storage || !m_source)
        return kResultOk;
    OSTX_TRY(OleOpenDocFile(m_source, kOleModeRead, &m_storage));
    DHandleStruct* streams = nullptr;
    OSTX_TRY(OpenStreamStorage(&streams));
    const ResultCode pictures =
        OleOpenStream(streams, kOleModeRead, ppt_save::kPicturesStream, &m_picStream);
    return pictures == kErrOleNotFound ? kResultOk : pictures;
}

namespace ppt_save {

/// A target the user may not write is refused: renaming the new file over it would succeed
/// regardless, since only its folder's permission counts for that.
ResultCode RefuseUnwritableTarget(const char* path) {
    struct stat st {};
    if (VFile::GetIo()->Stat(path, &st) == 0 && access(path, W_OK) != 0)
        return kErrFileReadOnly;
    return kResultOk;
}

ResultCode CopyFileInto(const char* path, VFile* out) {
    VFile source;
    OSTX_TRY(source.Init(path));
    OSTX_TRY(source.Open(VFile::kRead));
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[64 * 1024]);
    if (!buffer) {
        (void)source.Close();
        return kErrPptNoMemory;
    }
    ResultCode rc = kResultOk;
    while (rc == kResultOk) {
        unsigned read = 0;
        rc = source.Read(64 * 1024, buffer.get(), &read);
        if (rc == kErrFileEnd)
            rc = kResultOk;
        if (rc != kResultOk || read == 0)
            break;
        rc = out->Write(read, buffer.get());
    }
    (void)source.Close(); // read only
    return rc;
}

/// Replaces the two streams of the compound file open in `file` (in its PP97_DUALSTORAGE
/// storage with `dual`: the root there holds the PowerPoint 95 streams, which stay); the
/// storage's close writes its tables and counts.
ResultCode WrapStreams(VFile* file, VFile* document, VFile* user, bool dual) {
    DHandleStruct* root = nullptr;
    OSTX_TRY(OleOpenDocFile(file, kOleModeReadWrite, &root));
    DHandleStruct* storage = root;
    ResultCode rc = kResultOk;
    if (dual) {
        _oledir entry{};
        rc = OleFindStream(root, "PP97_DUALSTORAGE", &entry);
        if (rc == kResultOk && entry.type != kOleTypeStorage)
            rc = kErrPptDamaged;
        if (rc == kResultOk)
            rc = OleOpenStorage(root, &entry, &storage);
        if (rc != kResultOk) {
            (void)OleCloseStorage(root); // the copy is thrown away
            return rc;
        }
    }
    rc = OleDeleteStream(storage, kDocumentStream);
    if (rc == kResultOk)
        rc = OleDeleteStream(storage, kCurrentUserStream);
    if (rc == kResultOk)
        rc = OleCreateStream(storage, kDocumentStream, document);
    if (rc == kResultOk)
        rc = OleCreateStream(storage, kCurrentUserStream, user);
    if (storage != root) {
        const ResultCode child = OleCloseStorage(storage);
        if (rc == kResultOk)
            rc = child;
    }
    const ResultCode closed = OleCloseStorage(root);
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    return file->Open(VFile::kReadWrite);
}

} // namespace ppt_save

ResultCode DPowerPointFile::WriteEditsTo(const char* target, bool* wrote, uint32_t* checksum) {
    *wrote = false;
    const char* sourcePath = GetSourcePath();
    if (!sourcePath || !target || !*target)
        return kErrBadArgument;
    OSTX_TRY(m_change->BreakChangesRun());
    const bool edits = m_change->CheckEdits();
    const bool inPlace = std::strcmp(sourcePath, target) == 0;
    if (!edits && inPlace)
        return kResultOk; // nothing to write: the file stays byte for byte
    OSTX_TRY(ppt_save::RefuseUnwritableTarget(target));
    OSTX_TRY(PerformLowStorageSaveCheck(target));
    SafeSave save;
    OSTX_TRY(save.Begin(target, inPlace ? SafeSave::kCopyOld : SafeSave::kEmpty));
    if (!inPlace)
        OSTX_TRY(ppt_save::CopyFileInto(sourcePath, save.File()));
    if (!edits) {
        if (checksum)
            OSTX_TRY(GenerateChecksum(save.File(), checksum));
        return save.Commit();
    }
    if (m_state)
        OSTX_TRY(m_state->SetState(kPptStateSaving));
    ResultCode rc = FinalizeStreams();
    if (rc == kResultOk)
        rc = ppt_save::WrapStreams(save.File(), m_docStream, m_userStream, m_inDualStorage);
    if (rc == kResultOk && checksum)
        rc = GenerateChecksum(save.File(), checksum);
    if (rc == kResultOk)
        rc = save.Commit();
    // The directory and user edit come off again whatever happened, so that the working stream
    // holds the edit being built and editing (or another save) can go on.
    const ResultCode reverted = RevertStreams();
    if (m_state)
        (void)m_state->SetState(kPptStateOpen); // the working files are whole again
    OSTX_TRY(rc);
    // The file is in place: what is left is bookkeeping that does not undo the save.
    if (reverted != kResultOk)
        LogMessage("DPowerPointFile::RevertStreams()  ($%08lX)",
                   static_cast<unsigned long>(reverted));
    *wrote = true;
    return kResultOk;
}

void DPowerPointFile::AfterSaveInPlace(uint32_t checksum) {
    // Only now that the new file is in place does the history go and the signature change.
    m_checksum = checksum;
    const ResultCode reset = m_change->Reset();
    if (reset != kResultOk)
        LogMessage("DPowerPointChange::Reset()  ($%08lX)", static_cast<unsigned long>(reset));
}

ResultCode DPowerPointFile::SaveChangesToFile(const char* path, bool ownFile) {
    bool wrote = false;
    uint32_t checksum = 0;
    OSTX_TRY(WriteEditsTo(path, &wrote, ownFile ? &checksum : nullptr));
    if (wrote && ownFile)
        AfterSaveInPlace(checksum);
    return kResultOk;
}

ResultCode DPowerPointFile::SaveFile() {
    if (!m_source || !m_change || !m_docStream)
        return kErrPptMissing;
    OSTX_TRY(CloseActiveFileStorage());
    bool wrote = false;
    uint32_t checksum = 0;
    const ResultCode rc = WriteEditsTo(GetSourcePath(), &wrote, &checksum);
    if (rc == kResultOk && wrote)
        AfterSaveInPlace(checksum);
    return ReopenAfterSave(rc);
}

ResultCode DPowerPointFile::ReopenAfterSave(ResultCode saved) {
    const ResultCode reopened = OpenActiveFileStorage();
    if (saved != kResultOk) {
        LogMessage("DPowerPointFile save  ($%08lX)", static_cast<unsigned long>(saved));
        return saved;
    }
    // The save itself is done; a storage that cannot be opened again only costs the pictures
    // until the next open, and does not make the save a failure.
    if (reopened != kResultOk)
        LogMessage("DPowerPointFile reopen  ($%08lX)", static_cast<unsigned long>(reopened));
    return kResultOk;
}

ResultCode DPowerPointFile::SaveFileAs(VFile* target, bool deleteOld) {
    if (!m_source || !m_change || !m_docStream)
        return kErrPptMissing;
    if (!target || !target->GetPath())
        return kErrBadArgument;
    OSTX_TRY(CloseActiveFileStorage());
    const std::string old = GetSourcePath();
    bool wrote = false;
    uint32_t checksum = 0;
    ResultCode rc = WriteEditsTo(target->GetPath(), &wrote, &checksum);
    if (rc == kErrFileDiskFull)
        rc = kErrPptNoSpace;
    if (rc == kResultOk)
        rc = m_source->Init(target->GetPath());
    if (rc == kResultOk)
        AfterSaveInPlace(checksum);
    if (rc == kResultOk && deleteOld && old != target->GetPath()) {
        VFile gone;
        rc = gone.Init(old.c_str());
        if (rc == kResultOk)
            rc = gone.Destroy();
    }
    return ReopenAfterSave(rc);
}

ResultCode DPowerPointFile::CopyFileAs(VFile* target) {
    if (!m_source || !m_change || !m_docStream)
        return kErrPptMissing;
    if (!target || !target->GetPath())
        return kErrBadArgument;
    if (std::strcmp(target->GetPath(), GetSourcePath()) == 0)
        return kErrBadArgument; // a copy over the file itself would be a save
    bool wrote = false;
    const ResultCode rc = WriteEditsTo(target->GetPath(), &wrote, nullptr);
    return rc == kErrFileDiskFull ? kErrPptNoSpace : rc;
}

ResultCode DPowerPointFile::Repoint(const VFile* file) {
    if (!file || !file->GetPath() || !m_source)
        return kErrBadArgument;
    OSTX_TRY(CloseActiveFileStorage());
    OSTX_TRY(m_source->Init(file->GetPath()));
    return OpenActiveFileStorage();
}

} // namespace Brommel_Ostrane_Stagewell
