// Engine timers. On this platform the timer manager accepts timers and never fires them, so
// the engines' timer-driven work (cursor blinking, deferred model work) does not happen.
#pragma once

#include "core/result.h"

constexpr ResultCode kErrTimerNullResult = 0x07371502;

class ITimerManagerCallback {
public:
    virtual void TimerCallback(unsigned timerId, void* context) = 0;
    virtual ~ITimerManagerCallback() = default;
};

using TimerCallbackFunction = void (*)(unsigned timerId, void* context);

class ITimerManager {
public:
    OSTX_NODISCARD virtual ResultCode StartTimer(unsigned interval, TimerCallbackFunction callback, void* context,
                                  unsigned* timerId) = 0;
    OSTX_NODISCARD virtual ResultCode StartTimer(unsigned interval, ITimerManagerCallback* callback, void* context,
                                  unsigned* timerId) = 0;
    OSTX_NODISCARD virtual ResultCode StopTimer(unsigned timerId) = 0;
    OSTX_NODISCARD virtual ResultCode IsActiveTimer(unsigned timerId, bool* active) = 0;
    virtual ~ITimerManager() = default;
};

class DTimerManagerCocoaTouch : public ITimerManager {
public:
    /// The name is not kept.
    explicit DTimerManagerCocoaTouch(const char* name);

    /// Accept the timer and do nothing; the identifier is not written.
    OSTX_NODISCARD ResultCode StartTimer(unsigned interval, TimerCallbackFunction callback, void* context,
                          unsigned* timerId) override;
    OSTX_NODISCARD ResultCode StartTimer(unsigned interval, ITimerManagerCallback* callback, void* context,
                          unsigned* timerId) override;
    OSTX_NODISCARD ResultCode StopTimer(unsigned timerId) override;
    /// Always false: no timer ever runs.
    OSTX_NODISCARD ResultCode IsActiveTimer(unsigned timerId, bool* active) override;
};
