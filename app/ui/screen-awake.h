// Keeping the screen from dimming and locking while a long task runs.
#pragma once

class IScreenAwake {
public:
    virtual ~IScreenAwake() = default;
    virtual void SetKeepAwake(bool keepAwake) = 0;
    virtual bool KeepsAwake() const = 0;
};
