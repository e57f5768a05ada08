/*
 * Connects the toolkit-free PairingViewController to the widgets and services of the application.
 * The constructor fills a PairingScreenPorts with the server, the alerts, a passcode source, the
 * view and callbacks for storing, closing and translating, then hands it to the controller.
 * WillAppear and WillDisappear start and end the controller's pairing session. When the controller
 * is finished it calls the close port, and closeLater pops the screen from the event loop.
 */
#include "app/sync/pairing-screen.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "appbase/console-log.h"
#include "app/sync/passcode-view.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"
#include "sync/desktop/paired-desktops.h"

PairingScreen::PairingScreen(const PairingScreenServices& services, bool hidesTabBar,
                             QWidget* parent)
    : QWidget(parent), m_hidesTabBar(hidesTabBar) {
    // Asked for once: the controller keeps the plain pointer and calls it when pairing ends, so
    // the server must outlive the screen. An unset function counts as no server.
    IDesktopSyncServer* server = services.server ? services.server() : nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::string address = server != nullptr ? server->GetIPAddress() : Localized("None");
    m_view = new PasscodeView(QString::fromStdString(address), this);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_view);

    IPasscodeSource* passcodes = services.passcodes;
    if (passcodes == nullptr) {
        // The ports hold only a plain pointer, so the screen owns the fallback source; declared
        // before m_controller, it is destroyed after it.
        m_ownPasscodes = std::make_unique<PasscodeSourceFromEnvironment>();
        passcodes = m_ownPasscodes.get();
    }
    PairingScreenPorts ports;
    // The server that pairs is the protocol handler; a server of another kind shows the
    // passcode without pairing.
    ports.host = dynamic_cast<IPairingHost*>(server);
    ports.alerts = services.alerts;
    ports.passcodes = passcodes;
    ports.display = this->m_view;
    // All three or no store port at all: without one the controller treats a successful PAIR as
    // refused and shows the failure text.
    if (services.preferences != nullptr && services.defaults != nullptr &&
        services.files != nullptr) {
        // The pointers are copied because the lambda outlives this constructor, and the `services`
        // reference may not.
        Preferences* preferences = services.preferences;
        IUserDefaults* defaults = services.defaults;
        const FileUtils* files = services.files;
        ports.store = [preferences, defaults, files](const std::string& name,
                                                     const std::string& id) {
            return StorePairedDesktop(*preferences, *defaults, *files, name, id);
        };
    }
    ports.close = [this] { closeLater(); };
    ports.localize = [](const std::string& english) { return Localized(english); };
    m_controller = std::make_unique<PairingViewController>(std::move(ports));
    m_title = Localized("Add Desktop");
}

PairingScreen::~PairingScreen() {
    // Pairing mode ends with the screen, whether or not the navigator told it to disappear.
    m_controller.reset();
}

std::string PairingScreen::ScreenTitle() const { return m_title; }

void PairingScreen::WillAppear() {
    // A repeated call would draw another passcode and reset the failure count in the middle of a
    // session.
    if (m_shown)
        return;
    m_shown = true;
    m_controller->ViewWillAppear();
}

void PairingScreen::WillDisappear() {
    if (!m_shown)
        return;
    m_shown = false;
    m_controller->ViewWillDisappear();
}

void PairingScreen::closeLater() {
    // The controller asks from inside the handler's report: popping now would destroy the
    // screen under that call. A screen already gone drops the queued pop.
    QPointer<PairingScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self == nullptr)
            return;
        // Looked up when the timer fires, since the screen may have left its navigator in the
        // meantime.
        INavigator* navigator = self->Navigator();
        if (navigator != nullptr)
            (void)navigator->Pop(true);
    });
}

std::unique_ptr<Screen> MakePairingScreen(const PairingScreenServices& services,
                                          const ScreenArgs& args) {
    // Only this bit is tested: flags of 3 hide the tab bar, flags of 2 do not.
    return std::make_unique<PairingScreen>(services, (args.flags & kPairingHidesTabBar) != 0);
}
