// The timer manager that accepts timers and never fires them.
#include "core/timer.h"

DTimerManagerCocoaTouch::DTimerManagerCocoaTouch(const char*) {}

ResultCode DTimerManagerCocoaTouch::StartTimer(unsigned, TimerCallbackFunction, void*, unsigned*) {
    return kResultOk;
}

ResultCode DTimerManagerCocoaTouch::StartTimer(unsigned, ITimerManagerCallback*, void*, unsigned*) {
    return kResultOk;
}

ResultCode DTimerManagerCocoaTouch::StopTimer(unsigned) {
    return kResultOk;
}

ResultCode DTimerManagerCocoaTouch::IsActiveTimer(unsigned, bool* active) {
    if (!active)
        return kErrTimerNullResult;
    *active = false;
    return kResultOk;
}
