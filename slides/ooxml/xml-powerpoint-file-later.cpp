// Operations of the model interface that the package model takes on with its editing, saving
// and suspending; until then they are refused, and a document stays as it was opened.

#include "slides/binary/selection.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"

namespace Brommel_Ostrane_Stagewell {

// Keeps the current selection in m_selection, answers three queries about the document and turns
// every other operation down. The selection calls and queries reject a null pointer with
// kErrBadArgument before doing anything else. The refused operations return kErrPptNotSupported at
// once and read none of their arguments. Only GetFileEdited consults the model, through Flush and
// m_change.
ResultCode DXmlPowerPointFile::SetSelection(const PptSelection* selection) {
    if (!selection)
        return kErrBadArgument;
    // Stored as given: the contents are not checked against the document here.
    m_selection = *selection;
    return kResultOk;
}

ResultCode DXmlPowerPointFile::GetSelection(PptSelection* selection) {
    if (!selection)
        return kErrBadArgument;
    *selection = m_selection;
    return kResultOk;
}

ResultCode DXmlPowerPointFile::GetFileEdited(bool* edited) {
    if (!edited)
        return kErrBadArgument;
    *edited = false;
    // A failing Flush returns its error here, with *edited already false. After a successful one,
    // a null m_change also gives false, because && stops before CheckUndo.
    OSTX_TRY(Flush());
    *edited = m_change && m_change->CheckUndo();
    return kResultOk;
}

// The answer is 0 whatever the first argument holds.
ResultCode DXmlPowerPointFile::GetOptionalDataActions(uint32_t, uint32_t* answer) {
    if (!answer)
        return kErrBadArgument;
    *answer = 0;
    return kResultOk;
}

// The refusal is in *editable, not in the result: callers get kResultOk with false.
ResultCode DXmlPowerPointFile::CheckCanEditInSelection(bool* editable, bool) {
    if (!editable)
        return kErrBadArgument;
    *editable = false;
    return kResultOk;
}

ResultCode DXmlPowerPointFile::SuspendFile(DPresViewState*) {
    return kErrPptNotSupported;
}
// None of the bool outputs is written, so callers must not read them after the error.
ResultCode DXmlPowerPointFile::UnsuspendFile(VFile*, VString*, IPlatformExtender*,
                                             DataRecoveryPrefType, const FileSignature*,
                                             DPresViewState*, bool*, bool*, bool*, bool*) {
    return kErrPptNotSupported;
}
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
ResultCode DXmlPowerPointFile::SetText(const uint16_t*, uint32_t, uint32_t) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::Promote() {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::Demote() {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::Cut(VFile*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::Copy(VFile*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::Paste(VFile*) {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::Replace(VString*) {
    return kErrPptNotSupported;
}
// The uint16_t output stays unwritten too.
ResultCode DXmlPowerPointFile::ReplaceAll(IFindEngine*, VString*, VString*, uint16_t*) {
    return kErrPptNotSupported;
}
// Refused without asking m_change, even when GetFileEdited reports true.
ResultCode DXmlPowerPointFile::Undo() {
    return kErrPptNotSupported;
}
ResultCode DXmlPowerPointFile::Redo() {
    return kErrPptNotSupported;
}
} // namespace Brommel_Ostrane_Stagewell
