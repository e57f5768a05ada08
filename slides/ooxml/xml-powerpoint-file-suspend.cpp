// Suspending, unsuspending and recovering a presentation package.
#include "slides/binary/selection.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DXmlPowerPointFile::SuspendFile(DPresViewState*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::UnsuspendFile(VFile*, VString*, IPlatformExtender*,
                                             DataRecoveryPrefType, const FileSignature*,
                                             DPresViewState*, bool*, bool*, bool*, bool*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::UnsuspendFromWorkingFiles(VFile*, IPlatformExtender*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::RecoverFile(VFile*, IPlatformExtender*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::GetSavedStateDirect(IPlatformExtender*, uint32_t*, uint32_t*,
                                                   uint16_t*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::CheckTempFile(bool*, const char*, IPlatformExtender*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::CheckTempFiles(IPlatformExtender*, bool*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::PurgeTempFile(IPlatformExtender*, const char*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::PurgeTempFiles(IPlatformExtender*, uint32_t) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::PurgeTempFilesById(IPlatformExtender*, uint32_t) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::PurgeRecoveryFiles(IPlatformExtender*, uint32_t) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::ArchiveChangeFiles(VFile*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::PurgeAndReopen(VFile*, IPlatformExtender*, uint32_t) {
    return kErrPptNotSupported;
}

} // namespace Brommel_Ostrane_Stagewell
