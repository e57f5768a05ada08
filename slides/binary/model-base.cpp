#include "slides/binary/model-base.h"

#include "slides/binary/flattener.h"

namespace Brommel_Ostrane_Stagewell {

int32_t DPresFindResult::Release() {
    const int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

void DPresFindResult::Reset() {
    kind = kSgwFindNone;
    slide = 0;
    block = 0;
    offset = 0;
    length = 0;
    extra[0] = extra[1] = extra[2] = 0;
    extraFlag = false;
    m_found = false;
}

DSGWModelBase::DSGWModelBase() = default;

DSGWModelBase::~DSGWModelBase() {
    if (m_findResult)
        m_findResult->Release();
    SetFlatteners(nullptr, nullptr);
}

void DSGWModelBase::SetFlatteners(DPowerPointFlattener* outline, DPowerPointFlattener* notes) {
    if (m_outlineFlattener)
        m_outlineFlattener->Release();
    if (m_notesFlattener)
        m_notesFlattener->Release();
    m_outlineFlattener = outline;
    m_notesFlattener = notes;
}

ResultCode DSGWModelBase::SetPredictiveTextMode(bool on) {
    m_predictiveText = on;
    return kResultOk;
}

ResultCode DSGWModelBase::SetReplaceAllMode(bool on) {
    m_replaceAll = on;
    return kResultOk;
}

ResultCode DSGWModelBase::GetNoteCharacterCount(uint32_t*) {
    return kErrNotImplemented;
}
ResultCode DSGWModelBase::GetOutlineCharacterCount(uint32_t*) {
    return kErrNotImplemented;
}
ResultCode DSGWModelBase::GetSlideCharacterRange(sgw_view_mode, int32_t, uint32_t*, uint32_t*) {
    return kErrNotImplemented;
}
ResultCode DSGWModelBase::InitializeFindReplace(sgw_view_mode, int32_t, uint32_t) {
    return kErrNotImplemented;
}
ResultCode DSGWModelBase::SetFindReplaceParameters(const VString*, const VString*, uint32_t) {
    return kErrNotImplemented;
}
ResultCode DSGWModelBase::FindNext(sgw_find_status*, sgw_find_result*) {
    return kErrNotImplemented;
}
ResultCode DSGWModelBase::DoReplace(sgw_find_status*, sgw_find_result*, bool*) {
    return kErrNotImplemented;
}
ResultCode DSGWModelBase::DoReplaceAll(sgw_find_status*, uint32_t*) {
    return kErrNotImplemented;
}
ResultCode DSGWModelBase::EndFindReplace() {
    return kErrNotImplemented;
}
bool DSGWModelBase::IsValidWordCharacter(uint16_t, bool* joiner) {
    if (joiner)
        *joiner = false;
    return false;
}
void DSGWModelBase::DoFindInBuffer(const uint16_t*, uint32_t, const uint16_t*, uint32_t,
                                   DPresFindResult*) const {}

} // namespace Brommel_Ostrane_Stagewell
