/*
 * Runs a pairing session: draws a passcode, shows it, turns on the host's pairing mode and handles
 * the host's reports. ViewWillAppear opens the session; the first success or the third failure
 * closes it and calls the close port, while disappearing or destruction just closes it. m_pairing
 * marks an open session, and reports that arrive without one are dropped. The passcode source is
 * the one port that must be set; the others may be empty.
 */
#include "app/sync/pairing-view-controller.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "core/random.h"

// The limit is 4294967295 less its remainder 7295, that is 4294960000, which holds every remainder
// from 0 to 9999 equally often. A draw of 1234567 gives 4567.
uint32_t KernelPasscodeSource::NextPasscode() {
    // Draws above the largest multiple of 10,000 are drawn again, so that every passcode is
    // equally likely.
    constexpr uint32_t kLimit = UINT32_MAX - UINT32_MAX % 10000;
    // Fewer than two draws in a million are rejected, so 64 attempts practically suffice; the
    // bound keeps the loop finite. A failed read ends it at once.
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint32_t value = 0;
        if (FillRandom(reinterpret_cast<uint8_t*>(&value), sizeof value) != kResultOk)
            break;
        if (value < kLimit)
            return value % 10000;
    }
    // The pool cannot be read: no passcode is better than a guessable one. 10000 never
    // matches a four-digit entry.
    ConsoleLog("OSTX pairing: no random passcode could be drawn");
    return 10000;
}

// In a test build the whole text must be a number up to 9999: "42" gives 42, while "42x", "10000"
// and an empty text fall through to the kernel.
uint32_t PasscodeSourceFromEnvironment::NextPasscode() {
#ifdef OSTX_TEST_HOOKS
    if (const char* text = std::getenv(kTestPasscodeVariable)) {
        uint32_t value = 0;
        const char* end = text + std::strlen(text);
        const auto [stop, ec] = std::from_chars(text, end, value);
        if (ec == std::errc() && stop == end && stop != text && value <= 9999)
            return value;
    }
#endif
    return m_kernel.NextPasscode();
}

// Adding 10000 makes five digits, of which the first is cut off: 7 becomes "10007", then "0007".
// Anything above 9999 is shown as dashes.
std::string FormatPasscode(uint32_t passcode) {
    if (passcode > 9999)
        return "----";
    return std::to_string(passcode + 10000).substr(1);
}

PairingViewController::PairingViewController(PairingScreenPorts ports)
    : m_ports(std::move(ports)) {}

PairingViewController::~PairingViewController() {
    if (m_pairing)
        EndPairing();
}

std::string PairingViewController::Text(const char* english) const {
    return m_ports.localize ? m_ports.localize(english) : std::string(english);
}

void PairingViewController::Alert(const char* title) {
    if (m_ports.alerts == nullptr)
        return;
    AlertRequest request;
    request.title = Text(title);
    request.buttons = {Text("Continue")};
    request.cancelIndex = 0;
    m_ports.alerts->Show(request, nullptr);
}

void PairingViewController::EndPairing() {
    // Cleared before the host is called, so a report made from inside DisablePairing is ignored.
    m_pairing = false;
    if (m_ports.host != nullptr)
        m_ports.host->DisablePairing();
}

void PairingViewController::ViewWillAppear() {
    if (m_ports.display != nullptr)
        m_ports.display->SetTitle(Text("Add Desktop"));
    const uint32_t passcode = m_ports.passcodes->NextPasscode();
    m_failures = 0;
    if (m_ports.display != nullptr)
        m_ports.display->SetPasscode(FormatPasscode(passcode));
    // The source had no passcode to give: the display shows dashes and the host never gets the
    // number.
    if (passcode > 9999) {
        m_pairing = false;
        return;
    }
    // Set before EnablePairing, or a report made from inside that call would be dropped.
    m_pairing = true;
    if (m_ports.host != nullptr)
        m_ports.host->EnablePairing(passcode, this);
}

void PairingViewController::ViewWillDisappear() {
    if (m_pairing)
        EndPairing();
}

void PairingViewController::PairingSucceeded(const std::string& desktopName,
                                             const std::string& desktopId) {
    if (!m_pairing)
        return;
    // Ends the session before storing, so the passcode is spent even when the desktop is refused.
    EndPairing();
    const PairedDesktopResult result =
        m_ports.store ? m_ports.store(desktopName, desktopId) : PairedDesktopResult::kRefused;
    if (result == PairedDesktopResult::kAlreadyPaired)
        Alert(kAlreadyPairedText);
    else if (result == PairedDesktopResult::kRefused)
        Alert(kPairingFailedText);
    if (m_ports.close)
        m_ports.close();
}

void PairingViewController::PairingFailed() {
    if (!m_pairing)
        return;
    ++m_failures;
    Alert(kPairingFailedText);
    // Failures one and two leave the same passcode valid; the third goes on to end pairing.
    if (m_failures < kPairingMaxFailures)
        return;
    EndPairing();
    if (m_ports.close)
        m_ports.close();
}
