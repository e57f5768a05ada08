// PairingViewController: the "Add Desktop" screen's logic, without a toolkit. While the screen
// is shown the protocol handler's pairing mode is on with a passcode drawn from the kernel's
// random pool; a PAIR with it stores the desktop and closes the screen. Three failed PAIRs end
// pairing mode and close the screen: only a new appearance, with a new passcode, accepts PAIR
// again, so a desktop cannot work through the 10,000 passcodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sync/desktop/paired-desktops.h"
#include "sync/desktop/pairing-delegate.h"

class IAlerts;

/// Where passcodes come from (tests give their own).
class IPasscodeSource {
public:
    virtual ~IPasscodeSource() = default;
    /// 0 to 9999, each equally likely.
    virtual uint32_t NextPasscode() = 0;
};

/// getrandom, without the bias of a plain remainder.
class KernelPasscodeSource : public IPasscodeSource {
public:
    uint32_t NextPasscode() override;
};

/// The name of the variable that fixes the passcode for tests ("0" to "9999"). A process
/// started with it pairs with anyone who knows it, so only a build with its tests (where
/// OSTX_TEST_HOOKS is defined) reads it; a build without tests always draws from the kernel.
inline constexpr char kTestPasscodeVariable[] = "OSTSYNC_TEST_PASSCODE";

/// The kernel's passcodes, unless this is a test build and kTestPasscodeVariable names one.
class PasscodeSourceFromEnvironment : public IPasscodeSource {
public:
    uint32_t NextPasscode() override;

private:
    KernelPasscodeSource m_kernel;
};

/// Four digits with leading zeros: 7 as "0007".
std::string FormatPasscode(uint32_t passcode);

/// What the screen shows: the view draws the passcode.
class IPasscodeDisplay {
public:
    virtual ~IPasscodeDisplay() = default;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetPasscode(const std::string& digits) = 0;
};

struct PairingScreenPorts {
    IPairingHost* host = nullptr;
    IAlerts* alerts = nullptr;
    IPasscodeSource* passcodes = nullptr;
    IPasscodeDisplay* display = nullptr;
    /// Stores a newly paired desktop (StorePairedDesktop over the application's preferences).
    std::function<PairedDesktopResult(const std::string& name, const std::string& id)> store;
    /// Leaves the screen (popped with animation).
    std::function<void()> close;
    /// Localized text for an English key; empty: the key itself.
    std::function<std::string(const std::string&)> localize;
};

inline constexpr char kPairingFailedText[] =
    "Pairing failed. Please verify the passcode you typed on your Desktop.";
inline constexpr char kAlreadyPairedText[] =
    "This desktop, or one with the same name is alread paired";
inline constexpr int kPairingMaxFailures = 3;

class PairingViewController : public IPairingDelegate {
public:
    explicit PairingViewController(PairingScreenPorts ports);
    ~PairingViewController() override;

    /// A new passcode, shown, and pairing mode on with it.
    void ViewWillAppear();
    /// Pairing mode off.
    void ViewWillDisappear();

    // IPairingDelegate
    void PairingSucceeded(const std::string& desktopName, const std::string& desktopId) override;
    void PairingFailed() override;

    bool IsPairing() const { return m_pairing; }
    /// Failed PAIRs since the screen appeared.
    int Failures() const { return m_failures; }

private:
    std::string Text(const char* english) const;
    void Alert(const char* title);
    void EndPairing();

    PairingScreenPorts m_ports;
    bool m_pairing = false;
    int m_failures = 0;
};
