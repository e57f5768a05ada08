// The Qt forms of the ports to the system: clipboard, mail, links, hand-over, reachability,
// screen inhibition and the device profile.
#pragma once

#include "app/ui/clipboard.h"
#include "app/ui/device-profile.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/mailer.h"
#include "app/ui/reachability.h"
#include "app/ui/screen-awake.h"
#include "app/ui/url-opener.h"
#include "appbase/alerts.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdint>

class QtClipboard : public IClipboard {
public:
    void SetText(const std::string& utf8) override;
    std::string Text() const override;
    bool HasText() const override;
    void SetData(const std::string& type, const std::vector<uint8_t>& bytes) override;
    std::vector<uint8_t> Data(const std::string& type) const override;
};

/// Mail through xdg-email, started with an argument vector (never through a shell).
class QtMailer : public IMailer {
public:
    /// `program` is the composer to start: xdg-email from PATH unless given. A composer still
    /// running `settleMs` after its start has taken the message over (reported as sent); one
    /// that ended before with its "no method" or "action failed" status found no mail program
    /// or account to hand it to.
    explicit QtMailer(std::string program = {}, int settleMs = 3000);
    MailAvailability Availability() const override;
    void Compose(const MailMessage& message,
                 std::function<void(MailResult, const std::string& error)> done) override;
    /// The arguments `compose` starts the program with; empty when the message is refused
    /// (an address that the program would read as an option, or an attachment that is not a
    /// regular file).
    static std::vector<std::string> Arguments(const MailMessage& message, std::string* error);

private:
    std::string m_program;
    int m_settleMs;
};

/// Opens http, https and mailto addresses after `confirm` has shown the address to the user and
/// they agreed; `openUrl` does the opening (the desktop's handler unless given).
class QtUrlOpener : public IUrlOpener {
public:
    using Confirm = std::function<void(const std::string& url, std::function<void(bool)> answer)>;
    explicit QtUrlOpener(Confirm confirm, std::function<bool(const QUrl&)> openUrl = {});
    /// The application's confirmation: an alert showing the address, "Cancel" and "Open".
    static Confirm ConfirmWithAlerts(IAlerts& alerts);
    void Open(const std::string& url, std::function<void(bool opened)> done) override;

private:
    Confirm m_confirm;
    std::function<bool(const QUrl&)> m_openUrl;
};

class QtDocumentHandOver : public IDocumentHandOver {
public:
    explicit QtDocumentHandOver(std::function<bool(const QUrl&)> openUrl = {});
    bool HandOver(const std::string& path, const std::string& mimeType) override;

private:
    std::function<bool(const QUrl&)> m_openUrl;
};

/// Reachability from QNetworkInformation; without a backend, or while the backend does not
/// know, the network counts as reachable.
class QtReachability : public QObject, public IReachability {
public:
    QtReachability();
    bool IsReachable() const override;
    bool IsLocalNetworkReachable() const override;
    void Observe(std::function<void(bool)> observer) override;

private:
    std::function<void(bool)> m_observer;
};

/// The freedesktop screen-saver inhibition over the session bus where there is one; otherwise
/// keeping awake is only remembered.
class QtScreenAwake : public IScreenAwake {
public:
    ~QtScreenAwake() override;
    void SetKeepAwake(bool keepAwake) override;
    bool KeepsAwake() const override { return m_keepAwake; }

private:
    bool m_keepAwake = false;
    uint32_t m_cookie = 0;
};

/// The device as the window shows it: the phone idiom unless set, system "4.0", the window's
/// size in points and its pixel ratio, portrait unless the window is wider than tall, no
/// keyboard unless one is set.
class QtDeviceProfile : public IDeviceProfile {
public:
    explicit QtDeviceProfile(QWidget* window = nullptr);
    void SetWindow(QWidget* window) { m_window = window; }
    void SetIdiom(InterfaceIdiom idiom) { m_idiom = idiom; }
    void SetKeyboardRect(std::optional<RectF> rect) { m_keyboard = rect; }

    InterfaceIdiom Idiom() const override { return m_idiom; }
    std::string SystemVersion() const override { return "4.0"; }
    SizeF ScreenSize() const override;
    RectF ApplicationFrame() const override;
    double PixelRatio() const override;
    InterfaceOrientation Orientation() const override;
    std::optional<RectF> KeyboardRect() const override { return m_keyboard; }

private:
    QPointer<QWidget> m_window;
    InterfaceIdiom m_idiom = InterfaceIdiom::Phone;
    std::optional<RectF> m_keyboard;
};
