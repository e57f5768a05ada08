/*
 * Asks the registered blockers in turn whether background drawing may run, and stops at the first
 * refusal.
 */
#include "slides/engine/app-state.h"

namespace Brommel_Ostrane_Stagewell {

bool DAppState::IsBackgroundDrawingEnabled() {
    const unsigned count = m_blockers.GetCount();
    for (unsigned i = 0; i < count; ++i) {
        DrawBlockerType blocker{};
        // An entry that cannot be fetched is skipped, so it blocks nothing.
        if (m_blockers.GetItem(i, &blocker) != kResultOk)
            continue;
        bool allowed = true;
        if (blocker.callback)
            allowed = blocker.callback();
        else if (blocker.object)
            allowed = blocker.object->AllowsDrawing();
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace Brommel_Ostrane_Stagewell
