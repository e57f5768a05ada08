#include "slides/binary/powerpoint-file.h"

namespace Brommel_Ostrane_Stagewell {

#define OSTX_PPT_STUB(sig) \
    ResultCode DPowerPointFile::sig { return kErrPptNotSupported; }
OSTX_PPT_STUB(CreateMasterNoteContainer())
OSTX_PPT_STUB(CreateNoteContainer(PSR_SlidePersistAtom*))
OSTX_PPT_STUB(CreateNotePersistRecord(uint32_t, uint32_t))
OSTX_PPT_STUB(CreateRawMasterNoteContainer(VFile*, uint32_t*))
OSTX_PPT_STUB(CreateRawNoteContainer(VFile*, uint32_t, uint32_t*))
OSTX_PPT_STUB(SaveChangesToFile(const char*, bool))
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
OSTX_PPT_STUB(CreateSingleSlideFile(uint16_t, const uint16_t*))
#undef OSTX_PPT_STUB

void DPowerPointFile::SetSignature(const FileSignature&) {}

} // namespace Brommel_Ostrane_Stagewell
