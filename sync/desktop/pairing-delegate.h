// What the protocol handler tells the pairing screen, and what the screen asks of the handler.
//
// The screen switches pairing mode on with its passcode when it appears and off when it goes
// (ProtocolHandler::EnablePairing, DisablePairing). The handler answers PAIR and, once the
// reply is written, reports the outcome here; the screen counts the failures, stores a new
// desktop, and switches pairing off after the third failure, so that only a new appearance,
// with a new passcode, accepts PAIR again.
#pragma once

#include <cstdint>
#include <string>

class IPairingDelegate {
public:
    virtual ~IPairingDelegate() = default;
    /// PAIR with the shown passcode from a desktop not yet paired; the reply OK is written.
    virtual void PairingSucceeded(const std::string& desktopName, const std::string& desktopId) = 0;
    /// Any other PAIR answered while pairing mode is on (wrong passcode, desktop already
    /// paired, a sync running or cancelled, an id refused).
    virtual void PairingFailed() = 0;
};

/// What the pairing screen needs of the handler; ProtocolHandler implements it.
class IPairingHost {
public:
    virtual ~IPairingHost() = default;
    /// Pairing mode on with the passcode shown (0 to 9999); `delegate` is not owned and must
    /// stay until DisablePairing.
    virtual void EnablePairing(uint32_t passcode, IPairingDelegate* delegate) = 0;
    /// Pairing mode off; the last passcode stays known (a PAIR with it gets INVALIDMODE).
    virtual void DisablePairing() = 0;
    virtual bool IsPairingEnabled() const = 0;
};
