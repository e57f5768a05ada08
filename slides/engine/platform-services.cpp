/*
 * Makes the platform binding once and gives it pointers to this object's own managers.
 */
#include "slides/engine/platform-services.h"

#include <new>

namespace Brommel_Ostrane_Stagewell {

DPresPlatformServices::DPresPlatformServices() : m_timers("slides") {}

// The body runs before the members are destroyed, so the managers still exist while this reference
// is dropped.
DPresPlatformServices::~DPresPlatformServices() {
    if (m_extender)
        m_extender->Release();
}

ResultCode DPresPlatformServices::Init(const std::string& folder) {
    if (m_extender)
        return kErrAlreadyPresent;
    m_extender = new (std::nothrow) DPlatformExtenderCocoaTouch(folder);
    if (!m_extender)
        return kErrPptPlatformNoMemory;
    // No application state until the engine makes one.
    return m_extender->Init(nullptr, &m_resources, &m_listeners, &m_timers, nullptr);
}

} // namespace Brommel_Ostrane_Stagewell
