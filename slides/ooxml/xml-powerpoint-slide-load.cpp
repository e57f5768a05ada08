// Loading of a slide object from its part, its notes and the file's change messages. The
// parent file's services arrive with the package model; until then a load is refused.
#include "slides/ooxml/xml-powerpoint-slide.h"

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-relationship-part.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode DXmlPowerPointSlide::Init(IXmlPowerPointParentFile* file, const char* path, uint32_t id,
                                     uint32_t kind) {
    if (!file || !path)
        return kErrBadArgument;
    m_file = file;
    m_id = id;
    m_kind = kind;
    return kErrNotImplemented;
}

ResultCode DXmlPowerPointSlide::InitializeNotes() {
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::CreateNotePart() {
    return kErrNotImplemented;
}

ResultCode DXmlPowerPointSlide::ReInitializeNotes() {
    return InitializeNotes();
}

ResultCode DXmlPowerPointSlide::HandleMessage(unsigned /*channel*/, IMessage* /*message*/) {
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::FlushEdits() {
    if (!m_part)
        return kResultOk;
    return m_part->Flush();
}

ResultCode DXmlPowerPointSlide::TruncateChangeFiles() {
    return kResultOk;
}

bool DXmlPowerPointSlide::IsActive() {
    return false;
}

void DXmlPowerPointSlide::ReleaseStreams() {
    m_partStream = nullptr;
    m_relsStream = nullptr;
}

ResultCode DXmlPowerPointSlide::HasNote(bool* has) {
    if (has)
        *has = false;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::GetNote(uint16_t** text, uint32_t* length) {
    if (text)
        *text = nullptr;
    if (length)
        *length = 0;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::GetNoteInParts(uint32_t /*offset*/, uint16_t* /*buffer*/,
                                               uint32_t /*count*/, uint32_t* copied) {
    if (copied)
        *copied = 0;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::GetDimensions(uint32_t* width, uint32_t* height) {
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::RenderSlideBackground(IPowerPointModelDrawCallback* /*callback*/) {
    return kErrNotImplemented;
}

ResultCode DXmlPowerPointSlide::RenderSlideObjects(IPowerPointModelDrawCallback* /*callback*/,
                                                   bool /*quiet*/) {
    return kErrNotImplemented;
}

} // namespace Brommel_Ostrane_Stagewell
