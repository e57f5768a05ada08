// Text editing of shape tree parts: replacing, inserting and removing characters, paragraph
// ends and line breaks, and paragraph levels with their numbering.
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-slide-part.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DXmlSlidePart::SetShapeText(DXmlShape*, uint32_t, uint32_t, const uint16_t*, uint32_t,
                                       bool*, int32_t*) {
    return kErrNotImplemented;
}
ResultCode DXmlSlidePart::AddTextToShape(DXmlShape*, uint32_t, uint32_t, const uint16_t*,
                                         uint32_t, bool*, int32_t*) {
    return kErrNotImplemented;
}
ResultCode DXmlSlidePart::RemoveTextFromShape(DXmlShape*, uint32_t, uint32_t, bool*, int32_t*) {
    return kErrNotImplemented;
}
ResultCode DXmlSlidePart::SetShapeIndentLevel(DXmlShape*, uint32_t, uint32_t, int32_t) {
    return kErrNotImplemented;
}
ResultCode DXmlSlidePart::SetShapeParaFormat(DXmlShape*, uint32_t, uint32_t,
                                             const PowerPointParaFormat*) {
    return kErrNotImplemented;
}

} // namespace Brommel_Ostrane_Stagewell
