#include "sync/net/http-fetcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAuthenticator>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include "appbase/console-log.h"
#include "sync/net/redaction.h"

namespace {

std::atomic<bool> g_loopbackOnly{false};

/// A request body of three parts, the middle one read from a file as the network takes it:
/// memory holds the head, the tail and Qt's read buffer, never the file. Random access, so that
/// a request sent again (after an authentication challenge) starts over from the beginning.
class FileBody : public QIODevice {
public:
    FileBody(std::string head, std::string tail)
        : m_head(std::move(head)), m_tail(std::move(tail)) {}
    ~FileBody() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    /// Opens `path` (a regular file, not through a final symbolic link); false when it cannot.
    bool Open(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        m_fileSize = uint64_t(st.st_size);
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return qint64(m_head.size() + m_fileSize + m_tail.size()); }
    bool seek(qint64 pos) override {
        if (pos < 0 || pos > size() || !QIODevice::seek(pos))
            return false;
        m_at = uint64_t(pos);
        return true;
    }
    bool atEnd() const override { return m_at >= uint64_t(size()); }
    /// Whether a read of the file failed (or the file shrank while it was sent).
    bool Failed() const { return m_failed; }

protected:
    qint64 readData(char* data, qint64 max) override {
        qint64 done = 0;
        while (done < max && m_at < uint64_t(size())) {
            const uint64_t want = uint64_t(max - done);
            size_t n = 0;
            if (m_at < m_head.size()) {
                n = size_t(std::min<uint64_t>(want, m_head.size() - m_at));
                std::memcpy(data + done, m_head.data() + m_at, n);
            } else if (m_at < m_head.size() + m_fileSize) {
                const uint64_t in = m_at - m_head.size();
                const size_t ask = size_t(std::min<uint64_t>(want, m_fileSize - in));
                const ssize_t got = ::pread(m_fd, data + done, ask, off_t(in));
                if (got <= 0) {
                    m_failed = true;
                    return done > 0 ? done : -1;
                }
                n = size_t(got);
            } else {
                const uint64_t in = m_at - m_head.size() - m_fileSize;
                n = size_t(std::min<uint64_t>(want, m_tail.size() - in));
                std::memcpy(data + done, m_tail.data() + in, n);
            }
            m_at += n;
            done += qint64(n);
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::string m_head;
    std::string m_tail;
    int m_fd = -1;
    uint64_t m_fileSize = 0;
    uint64_t m_at = 0;
    bool m_failed = false;
};

/// Handlers of a fetcher's signals running on this thread. Qt's code that emitted a reply's
/// signal goes on using the reply once the handler returns (readyRead is followed by
/// downloadProgress, finished by the rest of abort()), so a fetcher that goes away inside one
/// leaves its manager, and the replies it owns, to the event loop instead of deleting them.
thread_local int t_inHandler = 0;

struct InHandler {
    InHandler() { ++t_inHandler; }
    ~InHandler() { --t_inHandler; }
    InHandler(const InHandler&) = delete;
    InHandler& operator=(const InHandler&) = delete;
};

/// Qt's network threads still in the process: each manager's thread, named by the kernel after
/// its QThread ("QNetworkAccessManager thread", cut to the kernel's 15 characters).
int NetworkThreadsAlive() {
    static constexpr char kName[] = "QNetworkAccessM";
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    int alive = 0;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/comm";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue; // gone between the listing and the open
        char name[32] = {};
        const ssize_t got = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (got >= ssize_t(sizeof kName - 1) && std::memcmp(name, kName, sizeof kName - 1) == 0)
            ++alive;
    }
    ::closedir(tasks);
    return alive;
}

} // namespace

const char* HttpFailureName(HttpFailure failure) {
    switch (failure) {
    case HttpFailure::kNone:
        return "none";
    case HttpFailure::kPlainHttpRefused:
        return "plain http refused";
    case HttpFailure::kBadUrl:
        return "bad URL";
    case HttpFailure::kHostNotAllowed:
        return "host not allowed";
    case HttpFailure::kHttpStatus:
        return "HTTP status";
    case HttpFailure::kAuthenticationRefused:
        return "authentication refused";
    case HttpFailure::kTooLarge:
        return "reply too large";
    case HttpFailure::kTransport:
        return "transport error";
    case HttpFailure::kWriteFailed:
        return "write failed";
    case HttpFailure::kTimedOut:
        return "timed out";
    case HttpFailure::kBodyUnreadable:
        return "body file unreadable";
    }
    return "unknown";
}

std::string HttpFailureText(const HttpResponse& r) {
    const QUrl parsed(QString::fromStdString(r.url));
    std::string server = parsed.host().toStdString();
    if (parsed.port() > 0)
        server += ":" + std::to_string(parsed.port());
    if (server.empty())
        server = "(no address)";
    switch (r.failure) {
    case HttpFailure::kNone:
        return {};
    case HttpFailure::kTimedOut:
        return r.errorText;
    case HttpFailure::kHttpStatus:
        return "The server " + server + " answered with HTTP status " + std::to_string(r.status) +
               ".";
    case HttpFailure::kAuthenticationRefused:
        return "The server " + server + " refused the username or password.";
    case HttpFailure::kPlainHttpRefused:
        return "The server address " + server + " is not an https address.";
    case HttpFailure::kBadUrl:
    case HttpFailure::kHostNotAllowed:
        // A request refused before it had an address says why itself.
        if (r.url.empty() && !r.errorText.empty())
            return r.errorText;
        return "The server address is not usable.";
    case HttpFailure::kTooLarge:
    case HttpFailure::kWriteFailed:
        return "The reply of the server " + server + " could not be taken.";
    case HttpFailure::kBodyUnreadable:
        return "The file to send to the server " + server + " could not be read.";
    case HttpFailure::kTransport:
        break;
    }
    // A server that took the connection (and perhaps answered part of the reply) was reached:
    // what failed is the exchange, not the way there.
    if (r.connected)
        return "The connection to the server " + server + " broke off before the exchange was " +
               "complete.";
    switch (QNetworkReply::NetworkError(r.nativeCode)) {
    case QNetworkReply::SslHandshakeFailedError:
        return "The secure connection to the server " + server +
               " was refused: its certificate is not trusted or TLS failed.";
    case QNetworkReply::HostNotFoundError:
        return "The server " + server + " was not found.";
    case QNetworkReply::ConnectionRefusedError:
        return "The server " + server + " refused the connection.";
    default:
        return "The server " + server + " cannot be reached.";
    }
}

struct HttpFetcher::Impl {
    /// Deleted with the fetcher, or later when that happens inside one of its handlers.
    std::unique_ptr<QNetworkAccessManager> manager = std::make_unique<QNetworkAccessManager>();
    /// Context of every connection and queued call that reaches this object: they end with it.
    QObject context;
    std::string extraCaFile;
    // The request in flight and what belongs to it.
    QPointer<QNetworkReply> reply;
    QIODevice* upload = nullptr;
    Callbacks callbacks;
    HttpRequest request;
    HttpResponse response;
    uint64_t received = 0;
    int challenges = 0;
    HttpFailure abortedFor = HttpFailure::kNone;
    // Time bounds: one watchdog for the connection and the gaps between bytes, one for progress.
    HttpTimeouts timeouts;
    QTimer watchdog;
    QTimer stallWatch;
    bool connected = false;
    uint64_t moved = 0;         ///< bytes sent and received so far
    uint64_t progressMark = 0;  ///< `moved` when stallWatch last started
    uint64_t sentSoFar = 0;
    std::string timedOutText;
    /// Bumped by every Start and Stop: a queued report of an older request does nothing.
    uint64_t generation = 0;

    Impl() {
        manager->setProxy(QNetworkProxy::NoProxy);
        manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        watchdog.setSingleShot(true);
        stallWatch.setSingleShot(true);
    }

    ~Impl() {
        Release();
        QObject::disconnect(manager.get(), nullptr, nullptr, nullptr);
        if (t_inHandler > 0)
            manager.release()->deleteLater();
    }

    /// A handler of a Qt signal: it keeps the fetcher's state while it runs and does nothing
    /// once the fetcher is gone.
    template <class... Args>
    static auto Handler(const std::shared_ptr<Impl>& self, void (Impl::*step)(Args...)) {
        std::weak_ptr<Impl> weak = self;
        return [weak, step](Args... args) {
            InHandler mark;
            if (std::shared_ptr<Impl> d = weak.lock())
                ((*d).*step)(args...);
        };
    }

    /// Connections that live as long as this object (set once it is shared).
    void ConnectOwnSignals(const std::shared_ptr<Impl>& self) {
        QObject::connect(manager.get(), &QNetworkAccessManager::authenticationRequired, &context,
                         Handler(self, &Impl::Challenge));
        QObject::connect(&watchdog, &QTimer::timeout, &context, Handler(self, &Impl::OnIdle));
        QObject::connect(&stallWatch, &QTimer::timeout, &context, Handler(self, &Impl::OnStall));
    }

    void OnIdle() {
        TimedOut(connected ? "stopped answering for %s" : "could not be reached within %s",
                 connected ? timeouts.idleMs : timeouts.connectMs);
    }
    void OnStall() { TimedOut("made no progress for %s", timeouts.stallMs); }

    void OnEncryptedOrSent() { Activity(0); }

    void OnUploadProgress(qint64 sent, qint64 total) {
        if (sent > 0 && uint64_t(sent) > sentSoFar) {
            Activity(uint64_t(sent) - sentSoFar);
            sentSoFar = uint64_t(sent);
        }
        if (callbacks.sent && sent > 0)
            callbacks.sent(uint64_t(sent), uint64_t(total < 0 ? 0 : total));
    }

    void OnDownloadProgress(qint64 got, qint64 total) {
        if (callbacks.received && got > 0)
            callbacks.received(uint64_t(got), uint64_t(total < 0 ? 0 : total));
    }

    /// "127.0.0.1:8443": the server as a person knows it, for messages.
    std::string ServerName() const {
        const QUrl url(QString::fromStdString(request.url));
        std::string name = url.host().toStdString();
        if (url.port() > 0)
            name += ":" + std::to_string(url.port());
        return name;
    }

    static std::string Duration(int64_t ms) {
        if (ms % 1000 != 0)
            return std::to_string(ms) + " ms";
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    }

    void TimedOut(const char* format, int64_t ms) {
        if (!reply)
            return;
        char text[96];
        std::snprintf(text, sizeof text, format, Duration(ms).c_str());
        timedOutText = "The server " + ServerName() + " " + text + ".";
        Abort(HttpFailure::kTimedOut);
    }

    void Arm(QTimer& timer, int64_t ms) {
        if (ms > 0)
            timer.start(std::chrono::milliseconds(ms));
        else
            timer.stop();
    }

    /// Bytes moved (or the connection came up): the gap starts again, and enough bytes since
    /// the last mark count as progress.
    void Activity(uint64_t bytes) {
        connected = true;
        moved += bytes;
        Arm(watchdog, timeouts.idleMs);
        if (moved - progressMark >= kHttpProgressBytes) {
            progressMark = moved;
            Arm(stallWatch, timeouts.stallMs);
        }
    }

    void Challenge(QNetworkReply* r, QAuthenticator* auth) {
        if (r != reply || request.user.empty())
            return;
        // One challenge is answered; a second one means the credentials were refused, and
        // leaving it unanswered ends the request.
        if (++challenges > 1) {
            abortedFor = HttpFailure::kAuthenticationRefused;
            return;
        }
        auth->setUser(QString::fromStdString(request.user));
        auth->setPassword(QString::fromStdString(request.password));
    }

    void Release() {
        watchdog.stop();
        stallWatch.stop();
        if (reply) {
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        reply = nullptr;
        if (upload != nullptr) {
            upload->deleteLater();
            upload = nullptr;
        }
    }

    /// Reports `response` on the next turn of the loop, unless a Start or Stop comes first.
    void ReportLater(HttpResponse r) {
        const uint64_t at = generation;
        Callbacks cb = callbacks;
        QTimer::singleShot(0, &context, [this, at, cb, r]() {
            if (at != generation)
                return;
            if (cb.done)
                cb.done(r);
        });
    }

    void Fail(HttpFailure failure, const char* why) {
        HttpResponse r;
        r.failure = failure;
        r.errorText = why;
        r.url = request.url;
        ConsoleLog("%s HttpFetcher: %s %s refused: %s", kLogFailureTag, request.method.c_str(),
                   RedactText(request.url).c_str(), why);
        ReportLater(std::move(r));
    }

    void Abort(HttpFailure failure) {
        abortedFor = failure;
        if (reply)
            reply->abort();
    }

    void OnReadyRead() {
        if (!reply || !reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        received += uint64_t(chunk.size());
        if (!chunk.isEmpty())
            Activity(uint64_t(chunk.size()));
        if (!request.download && received > kHttpMaxReplyBytes) {
            Abort(HttpFailure::kTooLarge);
            return;
        }
        if (callbacks.data) {
            if (!chunk.isEmpty() && !callbacks.data(chunk.constData(), size_t(chunk.size())))
                Abort(HttpFailure::kWriteFailed);
            return;
        }
        response.body.append(chunk.constData(), size_t(chunk.size()));
    }

    void OnMetaData() {
        if (reply)
            Activity(0);
        if (!reply || request.download)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toULongLong() > kHttpMaxReplyBytes)
            Abort(HttpFailure::kTooLarge);
    }

    void OnFinished() {
        if (!reply)
            return;
        OnReadyRead();
        QNetworkReply* r = reply;
        HttpResponse out = std::move(response);
        response = HttpResponse();
        out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.url = request.url;
        for (const QNetworkReply::RawHeaderPair& h : r->rawHeaderPairs())
            out.headers.emplace_back(h.first.toStdString(), h.second.toStdString());
        const QNetworkReply::NetworkError error = r->error();
        out.connected = connected;
        if (auto* body = dynamic_cast<FileBody*>(upload); body != nullptr && body->Failed()) {
            out.failure = HttpFailure::kBodyUnreadable;
            out.nativeCode = int(error);
            out.errorText = HttpFailureName(out.failure);
        } else if (abortedFor != HttpFailure::kNone) {
            out.failure = abortedFor;
            out.nativeCode = int(error);
            out.errorText = abortedFor == HttpFailure::kTimedOut ? timedOutText
                                                                  : HttpFailureName(abortedFor);
        } else if (error == QNetworkReply::AuthenticationRequiredError || out.status == 401) {
            out.failure = HttpFailure::kAuthenticationRefused;
            out.nativeCode = int(error);
            out.errorText = r->errorString().toStdString();
        } else if (out.status != 0 && (out.status < 200 || out.status > 299)) {
            out.failure = HttpFailure::kHttpStatus;
            out.nativeCode = int(error);
            out.errorText = r->errorString().toStdString();
        } else if (error != QNetworkReply::NoError || out.status == 0) {
            out.failure = HttpFailure::kTransport;
            out.nativeCode = int(error);
            out.errorText = r->errorString().toStdString();
        }
        if (!out.ok()) {
            ConsoleLog("%s HttpFetcher: %s %s failed: %s (status %d)", kLogFailureTag,
                       request.method.c_str(), RedactText(request.url).c_str(),
                       RedactText(out.errorText).c_str(), out.status);
        }
        Release();
        // Told on the next turn of the loop, outside the reply's signal: a caller that drops
        // the fetcher then takes the manager and the stopped reply with it at once.
        const uint64_t at = generation;
        Callbacks cb = std::move(callbacks);
        callbacks = Callbacks();
        QTimer::singleShot(0, &context, [this, at, cb = std::move(cb), out = std::move(out)]() {
            if (at != generation)
                return;
            ++generation;
            if (cb.done)
                cb.done(out);
        });
    }
};

std::string HttpResponse::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return value;
    }
    return {};
}

HttpFetcher::HttpFetcher() : m_impl(std::make_shared<Impl>()) {
    m_impl->ConnectOwnSignals(m_impl);
}

HttpFetcher::~HttpFetcher() {
    Stop();
}

void HttpFetcher::SetExtraCaFile(std::string path) {
    m_impl->extraCaFile = std::move(path);
}

void HttpFetcher::SetTimeouts(const HttpTimeouts& timeouts) {
    m_impl->timeouts = timeouts;
}

const HttpTimeouts& HttpFetcher::Timeouts() const {
    return m_impl->timeouts;
}

void HttpFetcher::SetLoopbackOnly(bool on) {
    g_loopbackOnly = on;
}

bool HttpFetcher::LoopbackOnly() {
    if (g_loopbackOnly)
        return true;
    const char* env = std::getenv("OSTX_NET_LOOPBACK_ONLY");
    return env != nullptr && std::strcmp(env, "1") == 0;
}

bool HttpFetcher::EndNetworkThreads(int64_t waitMs) {
    // A manager left to the event loop still owns its thread: deleting it has Qt stop that
    // thread, but not join it.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (NetworkThreadsAlive() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(1000);
    }
    return true;
}

bool HttpFetcher::Busy() const {
    return !m_impl->reply.isNull();
}

void HttpFetcher::Stop() {
    Impl& d = *m_impl;
    ++d.generation;
    d.Release();
    d.callbacks = Callbacks();
    d.response = HttpResponse();
}

void HttpFetcher::Start(HttpRequest request, Callbacks callbacks) {
    Stop();
    Impl& d = *m_impl;
    d.request = std::move(request);
    d.callbacks = std::move(callbacks);
    d.received = 0;
    d.challenges = 0;
    d.abortedFor = HttpFailure::kNone;
    d.connected = false;
    d.moved = d.progressMark = d.sentSoFar = 0;
    d.timedOutText.clear();

    const QUrl url(QString::fromStdString(d.request.url), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        if (url.scheme().compare("http", Qt::CaseInsensitive) == 0)
            return d.Fail(HttpFailure::kPlainHttpRefused, "only https URLs are used");
        return d.Fail(HttpFailure::kBadUrl, "not an absolute URL");
    }
    if (url.scheme().compare("https", Qt::CaseInsensitive) != 0)
        return d.Fail(HttpFailure::kPlainHttpRefused, "only https URLs are used");
    if (LoopbackOnly() && url.host() != QStringLiteral("127.0.0.1"))
        return d.Fail(HttpFailure::kHostNotAllowed, "only 127.0.0.1 is allowed here");
    // Credentials go only to the server's challenge, never in the URL.
    if (!url.userInfo().isEmpty())
        return d.Fail(HttpFailure::kBadUrl, "user information in the URL");

    QNetworkRequest req(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!d.extraCaFile.empty()) {
        const QList<QSslCertificate> extra =
            QSslCertificate::fromPath(QString::fromStdString(d.extraCaFile), QSsl::Pem);
        if (extra.isEmpty())
            return d.Fail(HttpFailure::kTransport, "the extra CA file holds no certificate");
        tls.addCaCertificates(extra);
    }
    req.setSslConfiguration(tls);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : d.request.headers)
        req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

    const QByteArray verb = QByteArray::fromStdString(d.request.method);
    if (!d.request.bodyFile.empty()) {
        auto* body = new FileBody(std::move(d.request.body), std::move(d.request.bodyTail));
        d.request.body.clear();
        d.request.bodyTail.clear();
        if (!body->Open(d.request.bodyFile)) {
            delete body;
            return d.Fail(HttpFailure::kBodyUnreadable, "the file to send cannot be read");
        }
        d.upload = body;
        req.setHeader(QNetworkRequest::ContentLengthHeader, qulonglong(body->size()));
        d.reply = d.manager->sendCustomRequest(req, verb, d.upload);
    } else if (!d.request.body.empty() || d.request.method == "PUT" ||
               d.request.method == "PROPFIND") {
        auto* buffer = new QBuffer();
        d.upload = buffer;
        buffer->setData(QByteArray::fromStdString(d.request.body));
        buffer->open(QIODevice::ReadOnly);
        req.setHeader(QNetworkRequest::ContentLengthHeader, qulonglong(d.request.body.size()));
        d.reply = d.manager->sendCustomRequest(req, verb, d.upload);
    } else {
        d.reply = d.manager->sendCustomRequest(req, verb);
    }
    QNetworkReply* r = d.reply;
    d.Arm(d.watchdog, d.timeouts.connectMs);
    d.Arm(d.stallWatch, d.timeouts.stallMs);
    // The connection is up once TLS is through or the request went out on a kept connection.
    const std::shared_ptr<Impl>& self = m_impl;
    QObject::connect(r, &QNetworkReply::encrypted, &d.context,
                     Impl::Handler(self, &Impl::OnEncryptedOrSent));
    QObject::connect(r, &QNetworkReply::requestSent, &d.context,
                     Impl::Handler(self, &Impl::OnEncryptedOrSent));
    QObject::connect(r, &QNetworkReply::readyRead, &d.context,
                     Impl::Handler(self, &Impl::OnReadyRead));
    QObject::connect(r, &QNetworkReply::metaDataChanged, &d.context,
                     Impl::Handler(self, &Impl::OnMetaData));
    QObject::connect(r, &QNetworkReply::finished, &d.context,
                     Impl::Handler(self, &Impl::OnFinished));
    QObject::connect(r, &QNetworkReply::uploadProgress, &d.context,
                     Impl::Handler(self, &Impl::OnUploadProgress));
    QObject::connect(r, &QNetworkReply::downloadProgress, &d.context,
                     Impl::Handler(self, &Impl::OnDownloadProgress));
}
