#include "app/ui/qt-system-ports.h"

#include "app/ui/localized.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QNetworkInformation>
#include <QProcess>
#include <QStandardPaths>
#ifdef OSTX_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>

bool UrlSchemeAllowed(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// --- Clipboard --------------------------------------------------------------------------------

void QtClipboard::SetText(const std::string& utf8) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(utf8));
}

std::string QtClipboard::Text() const {
    return QGuiApplication::clipboard()->text().toStdString();
}

bool QtClipboard::HasText() const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime != nullptr && mime->hasText();
}

void QtClipboard::SetData(const std::string& type, const std::vector<uint8_t>& bytes) {
    auto* mime = new QMimeData;
    mime->setData(QString::fromStdString(type),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(mime);
}

std::vector<uint8_t> QtClipboard::Data(const std::string& type) const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr)
        return {};
    const QByteArray bytes = mime->data(QString::fromStdString(type));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// --- Mail -------------------------------------------------------------------------------------

QtMailer::QtMailer(std::string program) : m_program(std::move(program)) {
    if (m_program.empty())
        m_program = QStandardPaths::findExecutable("xdg-email").toStdString();
}

MailAvailability QtMailer::Availability() const {
    if (m_program.empty() || !std::filesystem::exists(m_program))
        return MailAvailability::NoComposer;
    return MailAvailability::Available;
}

std::vector<std::string> QtMailer::Arguments(const MailMessage& message, std::string* error) {
    std::vector<std::string> args{"--utf8"};
    if (!message.subject.empty())
        args.insert(args.end(), {"--subject", message.subject});
    if (!message.body.empty())
        args.insert(args.end(), {"--body", message.body});
    for (const MailAttachment& attachment : message.attachments) {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(attachment.path, ec);
        if (ec || !std::filesystem::is_regular_file(path, ec)) {
            *error = "The attachment " + attachment.path + " is not a file.";
            return {};
        }
        args.insert(args.end(), {"--attach", path.string()});
    }
    for (const std::string& address : message.to) {
        // The composer reads a word starting with "-" as an option.
        if (address.empty() || address[0] == '-') {
            *error = "The address \"" + address + "\" is not valid.";
            return {};
        }
        args.push_back(address);
    }
    return args;
}

void QtMailer::Compose(const MailMessage& message,
                       std::function<void(MailResult, const std::string&)> done) {
    std::string error;
    if (Availability() != MailAvailability::Available) {
        done(MailResult::Failed, "No mail program is set up.");
        return;
    }
    const std::vector<std::string> args = Arguments(message, &error);
    if (args.empty()) {
        done(MailResult::Failed, error);
        return;
    }
    QStringList list;
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    // The mail program takes over from here: whether the user sends is its business.
    if (!QProcess::startDetached(QString::fromStdString(m_program), list)) {
        done(MailResult::Failed, "No mail program is set up: it could not be started.");
        return;
    }
    done(MailResult::Sent, {});
}

// --- Links and hand-over ----------------------------------------------------------------------

QtUrlOpener::QtUrlOpener(Confirm confirm, std::function<bool(const QUrl&)> openUrl)
    : m_confirm(std::move(confirm)), m_openUrl(std::move(openUrl)) {
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QtUrlOpener::Confirm QtUrlOpener::ConfirmWithAlerts(IAlerts& alerts) {
    return [&alerts](const std::string& url, std::function<void(bool)> answer) {
        AlertRequest request;
        request.title = Localized("Open Link");
        request.message = url; // the whole address, as it will be opened
        request.buttons = {Localized("Cancel"), Localized("Open")};
        request.cancelIndex = 0;
        alerts.Show(request, [answer](int, int index) { answer(index == 1); });
    };
}

void QtUrlOpener::Open(const std::string& url, std::function<void(bool)> done) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!UrlSchemeAllowed(url) || !parsed.isValid() || !m_confirm) {
        done(false);
        return;
    }
    m_confirm(url, [this, parsed, done](bool agreed) { done(agreed && m_openUrl(parsed)); });
}

QtDocumentHandOver::QtDocumentHandOver(std::function<bool(const QUrl&)> openUrl)
    : m_openUrl(std::move(openUrl)) {
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool QtDocumentHandOver::HandOver(const std::string& path, const std::string&) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    return m_openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

// --- Reachability -----------------------------------------------------------------------------

QtReachability::QtReachability() {
    if (!QNetworkInformation::loadDefaultBackend() ||
        !QNetworkInformation::instance()->supports(QNetworkInformation::Feature::Reachability))
        return;
    QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
                     this, [this] {
                         if (m_observer)
                             m_observer(IsReachable());
                     });
}

bool QtReachability::IsReachable() const {
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (info == nullptr)
        return true;
    const auto reach = info->reachability();
    return reach != QNetworkInformation::Reachability::Disconnected &&
           reach != QNetworkInformation::Reachability::Local;
}

bool QtReachability::IsLocalNetworkReachable() const {
    const QNetworkInformation* info = QNetworkInformation::instance();
    return info == nullptr ||
           info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

void QtReachability::Observe(std::function<void(bool)> observer) {
    m_observer = std::move(observer);
}

// --- Screen inhibition ------------------------------------------------------------------------

QtScreenAwake::~QtScreenAwake() {
    SetKeepAwake(false);
}

void QtScreenAwake::SetKeepAwake(bool keepAwake) {
    if (keepAwake == m_keepAwake)
        return;
    m_keepAwake = keepAwake;
#ifdef OSTX_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                         "org.freedesktop.ScreenSaver", bus);
    if (!saver.isValid())
        return;
    if (keepAwake) {
        const QDBusReply<uint32_t> reply =
            saver.call("Inhibit", QStringLiteral("ostrane"), QStringLiteral("Working"));
        m_cookie = reply.isValid() ? reply.value() : 0;
    } else if (m_cookie != 0) {
        saver.call("UnInhibit", m_cookie);
        m_cookie = 0;
    }
#endif
}

// --- Device profile ---------------------------------------------------------------------------

QtDeviceProfile::QtDeviceProfile(QWidget* window) : m_window(window) {}

SizeF QtDeviceProfile::ScreenSize() const {
    if (m_window == nullptr)
        return SizeF{320, 480};
    return SizeF{double(m_window->width()), double(m_window->height())};
}

RectF QtDeviceProfile::ApplicationFrame() const {
    const SizeF size = ScreenSize();
    return RectF{0, 0, size.width, size.height};
}

double QtDeviceProfile::PixelRatio() const {
    return m_window == nullptr ? 1.0 : m_window->devicePixelRatioF();
}

InterfaceOrientation QtDeviceProfile::Orientation() const {
    const SizeF size = ScreenSize();
    return size.width > size.height ? InterfaceOrientation::LandscapeRight
                                    : InterfaceOrientation::Portrait;
}
