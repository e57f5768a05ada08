#include "slides/binary/powerpoint-file.h"

namespace Brommel_Ostrane_Stagewell {

#define OSTX_PPT_STUB(sig) \
    ResultCode DPowerPointFile::sig { return kErrPptNotSupported; }
OSTX_PPT_STUB(CopyRecord(VFile*, uint32_t, VFile*))
OSTX_PPT_STUB(RemovePersistDirectoryEntry(uint32_t))
OSTX_PPT_STUB(CreateSlideContainer(uint32_t))
OSTX_PPT_STUB(DuplicateSlideContainer(uint32_t))
OSTX_PPT_STUB(CreateSlidePersistRecord(uint32_t, uint32_t, uint32_t))
OSTX_PPT_STUB(DuplicateSlidePersistRecord(uint32_t, uint32_t, uint32_t))
OSTX_PPT_STUB(CreateMasterNoteContainer())
OSTX_PPT_STUB(CreateNoteContainer(PSR_SlidePersistAtom*))
OSTX_PPT_STUB(CreateNotePersistRecord(uint32_t, uint32_t))
OSTX_PPT_STUB(CreateRawMasterNoteContainer(VFile*, uint32_t*))
OSTX_PPT_STUB(CreateRawNoteContainer(VFile*, uint32_t, uint32_t*))
OSTX_PPT_STUB(MoveSlide(uint32_t, uint32_t, uint32_t))
OSTX_PPT_STUB(MoveSlides(const uint32_t*, uint32_t))
OSTX_PPT_STUB(GetSlidePersistDataSize(uint32_t, uint32_t*))
OSTX_PPT_STUB(EnsureValidShapeAndPicData(uint32_t))
OSTX_PPT_STUB(UpdatePicRefs(uint32_t))
OSTX_PPT_STUB(BroadcastSlideReloadMessage(uint32_t))
OSTX_PPT_STUB(BroadcastSlideContainerReloadMessage(uint32_t))
OSTX_PPT_STUB(BroadcastSlideDeleteMessage(uint32_t))
OSTX_PPT_STUB(BroadcastDataChangeMessage(const PptSelection&, const uint32_t*))
OSTX_PPT_STUB(BroadcastDataRedrawMessage())
OSTX_PPT_STUB(UndoRecordBasedChange(uint32_t*))
OSTX_PPT_STUB(RedoRecordBasedChange(uint32_t*))
OSTX_PPT_STUB(UndoSlideSorterChange())
OSTX_PPT_STUB(RedoSlideSorterChange())
OSTX_PPT_STUB(HandlePostChangeFlags(const PptSelection&, uint32_t))
OSTX_PPT_STUB(SetSelectionInternal(const PptSelection&))
OSTX_PPT_STUB(ReloadSlideList())
OSTX_PPT_STUB(ReloadNotesList())
OSTX_PPT_STUB(ReloadDocumentAtom())
OSTX_PPT_STUB(FinalizeStreams())
OSTX_PPT_STUB(WriteNewPersistDirectory(uint32_t*))
OSTX_PPT_STUB(WriteNewUserEditAtom(uint32_t*))
OSTX_PPT_STUB(UpdateCurrentUserStreamEditOffset(uint32_t))
OSTX_PPT_STUB(SaveChangesToFile(const char*, bool))
OSTX_PPT_STUB(PerformLowStorageSaveCheck(const char*))
OSTX_PPT_STUB(ResumeFromWorkingFiles(VFile*, IPlatformExtender*))
OSTX_PPT_STUB(RecoverFile(VFile*, IPlatformExtender*))
OSTX_PPT_STUB(CheckTempFiles(IPlatformExtender*, const char*, bool*, bool*))
OSTX_PPT_STUB(CheckTempFile(IPlatformExtender*, const char*, const char*, bool, bool*))
OSTX_PPT_STUB(GetSavedStateDirect(IPlatformExtender*, const char*, uint32_t*, PptSaveState*))
OSTX_PPT_STUB(PurgeTempFiles(IPlatformExtender*, const char*, bool))
OSTX_PPT_STUB(OpenLeakFile(IPlatformExtender*, VFile*))
OSTX_PPT_STUB(AppendToLeakFile(IPlatformExtender*, VFile*, VFile*, const char*))
OSTX_PPT_STUB(SuspendFile(DPresViewState*))
OSTX_PPT_STUB(UnsuspendFile(VFile*, VString*, IPlatformExtender*, DataRecoveryPrefType,
                            const FileSignature*, DPresViewState*, bool*, bool*, bool*, bool*))
OSTX_PPT_STUB(CloseSuspendedFile(IPlatformExtender*, const FileSignature&, bool))
OSTX_PPT_STUB(Repoint(const VFile*))
OSTX_PPT_STUB(SaveFile())
OSTX_PPT_STUB(SaveFileAs(VFile*, bool))
OSTX_PPT_STUB(CopyFileAs(VFile*))
OSTX_PPT_STUB(CreateSingleSlideFile(uint16_t, const uint16_t*))
OSTX_PPT_STUB(GetFileEdited(bool*))
OSTX_PPT_STUB(Undo())
OSTX_PPT_STUB(Redo())
OSTX_PPT_STUB(SetupFastSaveSlide(PSR_SlidePersistAtom*, uint32_t, bool*, bool*))
OSTX_PPT_STUB(SetupFastSaveNote(PSR_NotePersistAtom*, PSR_SlidePersistAtom*, bool*))
#undef OSTX_PPT_STUB

const char* DPowerPointFile::GetSourcePath() const {
    return nullptr;
}
void DPowerPointFile::SetSignature(const FileSignature&) {}

} // namespace Brommel_Ostrane_Stagewell
