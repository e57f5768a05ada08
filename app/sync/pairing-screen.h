// The "Add Desktop" screen as the navigator shows it: a PasscodeView filling the screen over a
// PairingViewController. The desktop browser and the settings screen push it by its kind; the
// application's delegate registers MakePairingScreen for that kind.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "appbase/sync-services.h"
#include "app/sync/pairing-view-controller.h"
#include "app/ui/screen.h"

class FileUtils;
class IAlerts;
class IUserDefaults;
class PasscodeView;
class Preferences;
struct ScreenArgs;

/// A ScreenArgs flag: the screen was pushed by a file browser, which hides the tab bar under it.
inline constexpr uint32_t kPairingHidesTabBar = 1;

/// What the screen needs of the application.
struct PairingScreenServices {
    /// The desktop-sync server at the moment the screen is made; none or one that cannot pair:
    /// the screen shows its passcode, but no desktop can pair.
    std::function<IDesktopSyncServer*()> server;
    IAlerts* alerts = nullptr;
    Preferences* preferences = nullptr;
    IUserDefaults* defaults = nullptr;
    const FileUtils* files = nullptr;
    /// Where passcodes come from; null: PasscodeSourceFromEnvironment's.
    IPasscodeSource* passcodes = nullptr;
};

class PairingScreen : public QWidget, public Screen {
public:
    PairingScreen(const PairingScreenServices& services, bool hidesTabBar,
                  QWidget* parent = nullptr);
    ~PairingScreen() override;

    std::string ScreenTitle() const override;
    bool HidesBottomBarWhenPushed() const override { return m_hidesTabBar; }
    void WillAppear() override;
    void WillDisappear() override;

    PairingViewController& controller() { return *m_controller; }
    PasscodeView* passcodeView() const { return m_view; }

private:
    /// Leaves the screen once the handler's call that asked for it has returned.
    void closeLater();

    PasscodeView* m_view = nullptr;
    std::unique_ptr<PasscodeSourceFromEnvironment> m_ownPasscodes;
    std::unique_ptr<PairingViewController> m_controller;
    std::string m_title;
    bool m_hidesTabBar = false;
    bool m_shown = false;
};

/// The screen for the factory (`args.flags` may hold kPairingHidesTabBar).
std::unique_ptr<Screen> MakePairingScreen(const PairingScreenServices& services,
                                          const ScreenArgs& args);
