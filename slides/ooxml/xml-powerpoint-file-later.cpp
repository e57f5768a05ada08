// Operations of the model interface that the package model takes on with its editing, saving
// and suspending; until then they are refused, and a document stays as it was opened.

#include "slides/binary/selection.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DXmlPowerPointFile::InsertSlide() {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::InsertSlideAtIndex(int32_t) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::DuplicateSlide() {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::DeleteSlide() {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::SetSlideOrder(const uint32_t*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::CreateNoteFiles(const char*, char**) {
    return kErrNotImplemented;
}

} // namespace Brommel_Ostrane_Stagewell
