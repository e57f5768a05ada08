/*
 * Connects the application's ports to the desktop: clipboard, mail composer, links and documents,
 * network state, screen inhibition and window measurements. Each port stands alone and answers
 * with a fallback when the desktop service behind it is absent. Mail and links report through a
 * callback, which may run before the call returns when the request is refused at once.
 */
#include "app/ui/qt-system-ports.h"

#include "app/ui/localized.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QNetworkInformation>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#ifdef OSTX_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <set>

// Compares what stands before the first colon, in lower case: "HTTPS:" passes as "https", "file:"
// is refused, and so is text without a colon, such as a relative path.
bool UrlSchemeAllowed(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    // Goes through unsigned char because tolower is undefined for negative values, which bytes
    // above 127 can be in a plain char.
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
    // May be null, which counts as holding no text.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime != nullptr && mime->hasText();
}

void QtClipboard::SetData(const std::string& type, const std::vector<uint8_t>& bytes) {
    auto* mime = new QMimeData;
    mime->setData(QString::fromStdString(type),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    // The clipboard takes ownership of the object and drops its former content, so text set
    // earlier does not stay beside the new data.
    QGuiApplication::clipboard()->setMimeData(mime);
}

// An empty result means either that the type is absent or that its data is empty; the caller
// cannot tell which.
std::vector<uint8_t> QtClipboard::Data(const std::string& type) const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr)
        return {};
    const QByteArray bytes = mime->data(QString::fromStdString(type));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// --- Mail -------------------------------------------------------------------------------------

QtMailer::QtMailer(std::string program, int settleMs)
    : m_program(std::move(program)), m_settleMs(settleMs) {
    // Still empty when the search finds nothing, which Availability reports as NoComposer.
    if (m_program.empty())
        m_program = QStandardPaths::findExecutable("xdg-email").toStdString();
}

MailAvailability QtMailer::Availability() const {
    // Checked on the disk at each call, so a program removed meanwhile is noticed.
    if (m_program.empty() || !std::filesystem::exists(m_program))
        return MailAvailability::NoComposer;
    return MailAvailability::Available;
}

std::vector<std::string> QtMailer::Arguments(const MailMessage& message, std::string* error) {
    // This first option is in every successful result, which lets Compose take an empty list for
    // failure.
    std::vector<std::string> args{"--utf8"};
    if (!message.subject.empty())
        args.insert(args.end(), {"--subject", message.subject});
    if (!message.body.empty())
        args.insert(args.end(), {"--body", message.body});
    for (const MailAttachment& attachment : message.attachments) {
        std::error_code ec;
        // An absolute path does not depend on the working directory, and it starts with "/", so a
        // file named "-x.pdf" cannot be read as an option.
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
    // Nothing has been started yet: one bad attachment or address refuses the whole message.
    if (args.empty()) {
        done(MailResult::Failed, error);
        return;
    }
    QStringList list;
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    // xdg-email exits at once when it finds nothing to hand the message to, and otherwise may
    // stay for as long as the mail program it started: its status is waited for a few seconds,
    // after which the mail program has taken over and whether the user sends is its business.
    // The process is never killed, not even when this program quits (its object is left alive
    // for that), and what it writes goes nowhere, so a full pipe never stalls it.
    // Held from a pointer that lives to the end, so a mail program still running at exit is
    // neither killed nor taken for a leak.
    static auto* running = new std::set<QProcess*>;
    auto* process = new QProcess;
    running->insert(process);
    // Takes the process out of the set once it is deleted, so the set holds no dangling pointers.
    QObject::connect(process, &QObject::destroyed, [process] { running->erase(process); });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Shared by the copies of the answer in the three handlers below. The first to come decides
    // and later ones are ignored, so done runs once.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done](MailResult result, const std::string& error) {
        if (*answered)
            return;
        *answered = true;
        done(result, error);
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer](QProcess::ProcessError error) {
                         // Other errors, such as a crash, are followed by finished, which answers
                         // for them. After a failed start finished never comes, so this handler
                         // must answer and release the process.
                         if (error != QProcess::FailedToStart)
                             return;
                         answer(MailResult::Failed,
                                "No mail program is set up: it could not be started.");
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         // xdg-email's statuses: 3, no tool to compose with; 4, the composer
                         // failed.
                         if (status == QProcess::NormalExit && code == 0)
                             answer(MailResult::Sent, {});
                         else if (status == QProcess::NormalExit && (code == 3 || code == 4))
                             answer(MailResult::NoAccount, {});
                         else
                             answer(MailResult::Failed,
                                    "The mail program ended without taking the message.");
                         process->deleteLater();
                     });
    // With a settle time of 3000, an exit with status 3 after 200 ms answers NoAccount, while a
    // process still running at 3000 ms answers Sent and its later status changes nothing. The
    // process is the timer's context, so deleting it drops the timer's call.
    QTimer::singleShot(m_settleMs, process, [answer] { answer(MailResult::Sent, {}); });
    // Started last, with the handlers in place, because a failed start may be reported from within
    // this call. The arguments go as separate words without a shell, so they need no quoting.
    process->start(QString::fromStdString(m_program), list);
}

// --- Links and hand-over ----------------------------------------------------------------------

QtUrlOpener::QtUrlOpener(Confirm confirm, std::function<bool(const QUrl&)> openUrl)
    : m_confirm(std::move(confirm)), m_openUrl(std::move(openUrl)) {
    // Callers may pass their own opener; without one the desktop's default application is used.
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

// The returned function keeps a reference to the alerts, which must outlive it.
QtUrlOpener::Confirm QtUrlOpener::ConfirmWithAlerts(IAlerts& alerts) {
    return [&alerts](const std::string& url, std::function<void(bool)> answer) {
        AlertRequest request;
        request.title = Localized("Open Link");
        request.message = url; // the whole address, as it will be opened
        request.buttons = {Localized("Cancel"), Localized("Open")};
        request.cancelIndex = 0;
        // Index 1 is the Open button in the list above; another index counts as a refusal.
        alerts.Show(request, [answer](int, int index) { answer(index == 1); });
    };
}

void QtUrlOpener::Open(const std::string& url, std::function<void(bool)> done) {
    // Strict parsing rejects a malformed address instead of quietly correcting it.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // Without a confirm function the link is refused, not opened unasked.
    if (!UrlSchemeAllowed(url) || !parsed.isValid() || !m_confirm) {
        done(false);
        return;
    }
    // The answer may come long after this call and uses the opener, which must still exist then. A
    // refusal never reaches m_openUrl, and done gets true only when the user agreed and the
    // opening succeeded.
    m_confirm(url, [this, parsed, done](bool agreed) { done(agreed && m_openUrl(parsed)); });
}

QtDocumentHandOver::QtDocumentHandOver(std::function<bool(const QUrl&)> openUrl)
    : m_openUrl(std::move(openUrl)) {
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool QtDocumentHandOver::HandOver(const std::string& path, const std::string&) {
    std::error_code ec;
    // Folders and missing paths are refused here, and an error while looking counts as missing.
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    // Built with fromLocalFile so that characters such as "#" or "%" in a file name stay part of
    // the path.
    return m_openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

// --- Reachability -----------------------------------------------------------------------------

QtReachability::QtReachability() {
    // Without a backend that reports reachability no change is ever announced, and the queries
    // below then assume a connection.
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
    // Unknown counts as reachable, so a backend that cannot tell does not block network use. Local
    // means only the machine's own network is in reach, which is not enough here but is for
    // IsLocalNetworkReachable.
    return reach != QNetworkInformation::Reachability::Disconnected &&
           reach != QNetworkInformation::Reachability::Local;
}

bool QtReachability::IsLocalNetworkReachable() const {
    const QNetworkInformation* info = QNetworkInformation::instance();
    return info == nullptr ||
           info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

void QtReachability::Observe(std::function<void(bool)> observer) {
    // There is one observer: a new one replaces the last, and an empty one ends the reports. It
    // hears of changes only, so the present state has to be asked for separately.
    m_observer = std::move(observer);
}

// --- Screen inhibition ------------------------------------------------------------------------

QtScreenAwake::~QtScreenAwake() {
    // Gives back an inhibition still held; does nothing when none was asked for.
    SetKeepAwake(false);
}

void QtScreenAwake::SetKeepAwake(bool keepAwake) {
    // Repeated requests stop here, so at most one inhibition is held and its cookie is not
    // overwritten.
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
        // The cookie names this inhibition when it is given back. Zero stands for none, so after a
        // failed call nothing is released later.
        m_cookie = reply.isValid() ? reply.value() : 0;
    } else if (m_cookie != 0) {
        saver.call("UnInhibit", m_cookie);
        m_cookie = 0;
    }
#endif
}

// --- Device profile ---------------------------------------------------------------------------

QtDeviceProfile::QtDeviceProfile(QWidget* window) : m_window(window) {}

// The window plays the part of the device's screen, so the size follows each resize; without a
// window it is 320 by 480.
SizeF QtDeviceProfile::ScreenSize() const {
    if (m_window == nullptr)
        return SizeF{320, 480};
    return SizeF{double(m_window->width()), double(m_window->height())};
}

RectF QtDeviceProfile::ApplicationFrame() const {
    // Covers the whole window from its top left corner, with nothing taken off for a status bar.
    const SizeF size = ScreenSize();
    return RectF{0, 0, size.width, size.height};
}

double QtDeviceProfile::PixelRatio() const {
    return m_window == nullptr ? 1.0 : m_window->devicePixelRatioF();
}

InterfaceOrientation QtDeviceProfile::Orientation() const {
    const SizeF size = ScreenSize();
    // A 1024 by 768 window is landscape, 768 by 1024 portrait. Equal sides count as portrait, as
    // does the size used without a window.
    return size.width > size.height ? InterfaceOrientation::LandscapeRight
                                    : InterfaceOrientation::Portrait;
}
