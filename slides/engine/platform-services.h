// The services an engine instance keeps for its platform binding: one listener manager, the
// timer manager, the resource manager, and the binding that hands them to the models, placing
// the working files in the scratch folder made for the document. Models take references to
// the binding; they are released before these services go.
#pragma once

#include <string>

#include "core/messages.h"
#include "core/timer.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace Brommel_Ostrane_Stagewell {

class DPresPlatformServices {
public:
    DPresPlatformServices();
    /// Drops the engine's reference to the binding.
    ~DPresPlatformServices();
    DPresPlatformServices(const DPresPlatformServices&) = delete;
    DPresPlatformServices& operator=(const DPresPlatformServices&) = delete;

    /// Makes the binding for the document whose scratch folder is `folder` (made by the
    /// caller, core/scratch.h). kErrPptPlatformNoMemory when it cannot be made; asking twice
    /// gives kErrAlreadyPresent.
    OSTX_NODISCARD ResultCode Init(const std::string& folder);

    /// Null before Init.
    DPlatformExtenderCocoaTouch* GetExtender() { return m_extender; }
    DResourceManagerCocoaTouch& GetResourceManager() { return m_resources; }
    DListenerManager& GetListenerManager() { return m_listeners; }
    ITimerManager& GetTimerManager() { return m_timers; }

private:
    DListenerManager m_listeners;
    DTimerManagerCocoaTouch m_timers;
    DResourceManagerCocoaTouch m_resources;
    DPlatformExtenderCocoaTouch* m_extender = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
