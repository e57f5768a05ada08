#include "slides/binary/saved-state.h"

#include "core/vfile.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"

namespace Brommel_Ostrane_Stagewell {

DPresViewState::DPresViewState() = default;

ResultCode DPresViewState::GetSelection(PptSelection* selection) const {
    if (!selection)
        return kErrBadArgument;
    *selection = m_selection;
    return kResultOk;
}

ResultCode DPresViewState::GetPanLocation(DPoint* pan) const {
    if (!pan)
        return kErrBadArgument;
    *pan = m_pan;
    return kResultOk;
}

ResultCode DPresViewState::SerializeOut(VFile*, uint32_t) const {
    return kErrNotImplemented;
}
ResultCode DPresViewState::SerializeIn(VFile*, uint32_t) {
    return kErrNotImplemented;
}
ResultCode DPresViewState::SerializeOutDefaults(VFile*, uint32_t) {
    return kErrNotImplemented;
}
ResultCode DPresViewState::VerifyViewState(IDataProvider*) {
    return kErrNotImplemented;
}
void DPresViewState::Reset(IDataProvider*) {}

DPowerPointState::~DPowerPointState() {
    delete m_file;
}

ResultCode DPowerPointState::Init(IPlatformExtender*, const char*, bool, bool) {
    return kErrNotImplemented;
}
ResultCode DPowerPointState::UnInit(bool) {
    return kErrNotImplemented;
}
ResultCode DPowerPointState::Flush() {
    return kErrNotImplemented;
}
ResultCode DPowerPointState::SetState(PptSaveState state) {
    m_state = state;
    return kErrNotImplemented;
}
ResultCode DPowerPointState::SetEditOffset(uint32_t offset) {
    m_editOffset = offset;
    return kErrNotImplemented;
}
ResultCode DPowerPointState::SetEditGuid(uint32_t guid) {
    m_editGuid = guid;
    return kErrNotImplemented;
}
ResultCode DPowerPointState::SetNextSlideId(uint32_t id) {
    m_nextSlideId = id;
    return kErrNotImplemented;
}
ResultCode DPowerPointState::GetNextTempFileID(uint32_t*) {
    return kErrNotImplemented;
}
ResultCode DPowerPointState::AddRecoverableFile(uint32_t) {
    return kErrNotImplemented;
}
ResultCode DPowerPointState::GetRecoverableFileCount(uint32_t*) {
    return kErrNotImplemented;
}
ResultCode DPowerPointState::GetRecoverableIDatIndex(uint32_t, uint32_t*) {
    return kErrNotImplemented;
}
ResultCode DPowerPointState::ClearRecoverableFileCount() {
    return kErrNotImplemented;
}
uint32_t DPowerPointState::GetDataLength() {
    return 26;
}
ResultCode DPowerPointState::WriteViewState(const DPresViewState&) {
    return kErrNotImplemented;
}
ResultCode DPowerPointState::ReadViewState(DPresViewState*) {
    return kErrNotImplemented;
}

} // namespace Brommel_Ostrane_Stagewell
