#include "slides/binary/ppt-change.h"

#include <cstdlib>
#include <new>

#include "core/vfile.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/ppt-parent-file.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/saved-state.h"

namespace Brommel_Ostrane_Stagewell {

DPowerPointChange::DPowerPointChange() {
    InvalidateSelection(&m_before);
    InvalidateSelection(&m_after);
}

DPowerPointChange::~DPowerPointChange() {
    if (m_registered && m_listeners)
        (void)m_listeners->UnregisterListener(kPptModelChannel, this); // nothing to undo here
    FreeTracked();
    delete m_file;
}

void DPowerPointChange::FreeTracked() {
    for (unsigned i = 0; i < m_trackedCount; ++i) {
        delete[] m_tracked[i].originalData;
        delete[] m_tracked[i].modifiedData;
    }
    std::free(m_tracked);
    m_tracked = nullptr;
    m_trackedCount = 0;
    m_changeType = 0;
}

ResultCode DPowerPointChange::Init(IPowerPointParentFile* parent, DListenerManager* listeners,
                                   IPlatformExtender* platform, DPowerPointState* state,
                                   ISelectionProvider* selection, const char* prefix, bool create) {
    if (!parent || !listeners || !platform || !prefix)
        return kErrBadArgument;
    m_parent = parent;
    m_listeners = listeners;
    m_platform = platform;
    m_state = state;
    m_selection = selection;
    OSTX_TRY(parent->GetFilePowerPointStream(&m_stream));
    if (!m_file) {
        m_file = new (std::nothrow) VFile();
        if (!m_file)
            return kErrPptNoMemory;
    }
    OSTX_TRY(OpenWorkingFile(platform, m_file, kPptRecordChangesName, prefix, create));
    if (!create && state) {
        bool open = false;
        OSTX_TRY(m_file->IsOpen(&open));
        if (open) {
            unsigned size = 0;
            OSTX_TRY(m_file->GetFileSize(&size));
            uint32_t at = state->GetEditOffset();
            if (at > size)
                at = size; // a saved offset past the log's end cannot be trusted further
            if (state->GetState() == kPptStateRecovering) {
                OSTX_TRY(m_file->SetFileSize(at));
                OSTX_TRY(m_file->Seek(0u));
            } else {
                OSTX_TRY(m_file->Seek(at));
            }
        }
    }
    if (!m_registered) {
        OSTX_TRY(listeners->RegisterListener(kPptModelChannel, this));
        m_registered = true;
    }
    return kResultOk;
}

ResultCode DPowerPointChange::UnInit(bool discard) {
    if (!m_file || !m_platform)
        return kResultOk;
    return CloseWorkingFile(m_platform, m_file, discard);
}

ResultCode DPowerPointChange::AddTrackedForTest(const PrvTrackedRecord& record) {
    void* grown = std::realloc(m_tracked, sizeof(PrvTrackedRecord) * (m_trackedCount + 1));
    if (!grown)
        return kErrPptNoMemory;
    m_tracked = static_cast<PrvTrackedRecord*>(grown);
    m_tracked[m_trackedCount++] = record;
    return kResultOk;
}

void DPowerPointChange::HandleDataShift(uint32_t position, int32_t shift) {
    if (m_mode == kRedo)
        return;
    // The point the edit affects: where bytes went in, or where the removed ones ended.
    const int64_t affected = shift > 0 ? int64_t(position) : int64_t(position) - shift;
    for (unsigned i = 0; i < m_trackedCount; ++i) {
        PrvTrackedRecord& record = m_tracked[i];
        if (m_mode == kRecording && record.modifiedLength != kPptNotSet &&
            int64_t(record.position) < affected &&
            affected <= int64_t(record.position) + kPptHeaderSize + record.modifiedLength) {
            const int64_t grown = int64_t(record.modifiedLength) + shift;
            record.modifiedLength = grown < 0 ? kPptNotSet : static_cast<uint32_t>(grown);
        }
        if (int64_t(record.position) >= affected)
            record.position = static_cast<uint32_t>(int64_t(record.position) + shift);
    }
}

ResultCode DPowerPointChange::HandleMessage(unsigned channel, IMessage* message) {
    if (channel != kPptModelChannel || !message || message->GetType() != kPptMsgDataShift)
        return kResultOk;
    auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
    HandleDataShift(shift->position, shift->shift);
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
