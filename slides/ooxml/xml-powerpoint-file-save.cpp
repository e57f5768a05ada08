// Saving a presentation package.
#include "slides/binary/selection.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DXmlPowerPointFile::SaveFile() {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::SaveFileAs(VFile*, bool) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::CopyFileAs(VFile*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::CreateSingleSlideFile(uint16_t, const uint16_t*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::SaveChangesToFile(const char*, bool* wrote, uint32_t*) {
    if (wrote)
        *wrote = false;
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::WriteStreamToZip(ZipArchive*, IZuvStream*, const char*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::SaveInto(const char*, bool) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::AfterSave(uint32_t) {
    return kErrPptNotSupported;
}

} // namespace Brommel_Ostrane_Stagewell
