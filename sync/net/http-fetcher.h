// The HTTP fetcher of the online services' providers, over QNetworkAccessManager: one request
// at a time, completion on the main event loop, sent and received progress, a stop after which
// nothing is reported, and credentials given to the server's first challenge (Basic or
// Digest) only. Only https is spoken (a plain-http URL is refused before anything is sent),
// TLS trusts the system's CAs plus an optional CA file, and a reply body over 32 MiB fails
// unless the request is a download. Every request is bounded in time (HttpTimeouts): a server
// that does not connect, goes quiet, or trickles without getting anywhere ends the request with
// kTimedOut and a message naming the server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Largest reply body kept in memory (downloads apart).
inline constexpr uint64_t kHttpMaxReplyBytes = 32ull << 20;

enum class HttpFailure {
    kNone,
    kPlainHttpRefused,      ///< not an https URL: refused unsent
    kBadUrl,                ///< not an absolute URL with a host
    kHostNotAllowed,        ///< the loopback-only guard refused the host
    kHttpStatus,            ///< the server answered with a status outside 200..299
    kAuthenticationRefused, ///< the server challenged again after the credentials were given
    kTooLarge,              ///< the reply body passed kHttpMaxReplyBytes
    kTransport,             ///< no connection, TLS failure, time-out, broken reply
    kWriteFailed,           ///< the download's data sink refused the data
    kTimedOut,              ///< one of the HttpTimeouts ran out
    kBodyUnreadable,        ///< the request's body file could not be opened or read
};

const char* HttpFailureName(HttpFailure failure);

struct HttpResponse;
/// A failed response in words for a person, naming its server: not reached, its certificate
/// refused, the HTTP status it answered, the login refused, a time-out.
std::string HttpFailureText(const HttpResponse& response);

/// How long a request may wait, in milliseconds; 0 turns a bound off (tests only: the settings
/// never give 0).
struct HttpTimeouts {
    /// From the start until the connection is up and the request goes out (name look-up, TCP,
    /// TLS).
    int64_t connectMs = 30'000;
    /// The longest gap with no byte moving either way once connected, the wait for the reply's
    /// head included.
    int64_t idleMs = 30'000;
    /// The longest a request may run without moving another kHttpProgressBytes or finishing: a
    /// server that sends a byte now and then never passes the idle bound, but passes this one.
    int64_t stallMs = 300'000;
};

/// The bytes (sent and received together) that count as progress against HttpTimeouts::stallMs.
inline constexpr uint64_t kHttpProgressBytes = 64u << 10;

struct HttpRequest {
    std::string method = "GET";
    /// Absolute https URL, already percent-encoded.
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// A body read from this file as it goes out, so that memory holds a buffer rather than the
    /// file: `body` is sent first (a multipart head, say), then the file's bytes, then
    /// `bodyTail`. The file is opened without following a final symbolic link; "" for none.
    std::string bodyFile;
    std::string bodyTail;
    /// Credentials for the server's first challenge; none when the user is empty.
    std::string user;
    std::string password;
    /// A download: the body is not bounded by kHttpMaxReplyBytes.
    bool download = false;
};

struct HttpResponse {
    HttpFailure failure = HttpFailure::kNone;
    /// The HTTP status; 0 when no reply arrived.
    int status = 0;
    /// The body, unless a data sink took it.
    std::string body;
    /// The platform's error code (QNetworkReply::NetworkError) and its text, for failures.
    int nativeCode = 0;
    std::string errorText;
    /// The request's URL.
    std::string url;
    /// The reply's headers as received (names as the server wrote them).
    std::vector<std::pair<std::string, std::string>> headers;
    /// The connection to the server was up (the request went out) before the request ended.
    bool connected = false;

    /// The first header named `name` (compared without regard to case); "" when none.
    std::string Header(std::string_view name) const;
    bool ok() const { return failure == HttpFailure::kNone; }
};

class HttpFetcher {
public:
    struct Callbacks {
        /// Bytes of the request body sent so far, and in all.
        std::function<void(uint64_t sent, uint64_t total)> sent;
        /// Bytes of the reply body received so far, and in all (0 when unknown).
        std::function<void(uint64_t received, uint64_t total)> received;
        /// Takes the reply body as it arrives instead of the response's `body`; false stops the
        /// request with kWriteFailed.
        std::function<bool(const char* data, size_t size)> data;
        /// Once per request, on the main event loop, never inside Start.
        std::function<void(const HttpResponse&)> done;
    };

    HttpFetcher();
    ~HttpFetcher();
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;

    /// A PEM file of CA certificates trusted beside the system's; "" for none.
    void SetExtraCaFile(std::string path);
    /// The bounds of the next requests (a request in flight keeps its own).
    void SetTimeouts(const HttpTimeouts& timeouts);
    const HttpTimeouts& Timeouts() const;
    /// Starts the request; a request in flight is stopped first. Refusals (plain http, a bad
    /// URL, a host the guard refuses) are reported through `done` like any failure.
    void Start(HttpRequest request, Callbacks callbacks);
    /// Stops the request in flight; none of its callbacks runs afterwards.
    void Stop();
    bool Busy() const;

    /// The guard of tests: with it on, every host but 127.0.0.1 is refused unsent. Also on
    /// when the environment holds OSTX_NET_LOOPBACK_ONLY=1.
    static void SetLoopbackOnly(bool on);
    static bool LoopbackOnly();

    /// For a program about to end, on the main thread while its QCoreApplication still exists:
    /// deletes the managers that fetchers dropped inside a handler left to the event loop, then
    /// waits, at most `waitMs`, until Qt's network threads have left the process. Qt ends such
    /// a thread without joining it, and the thread frees its TLS library state only as it
    /// leaves; one still leaving when the process exits races that library's clean-up at exit,
    /// which then loses the thread's state or frees what the thread is still using. False when
    /// a network thread was still there at the bound.
    static bool EndNetworkThreads(int64_t waitMs = 5000);

private:
    struct Impl;
    /// Shared with the handlers of the reply's signals, which keep it while they run: a caller
    /// that drops the fetcher from inside a callback does not pull it from under them.
    std::shared_ptr<Impl> m_impl;
};

/// Declared right after a program's QCoreApplication, so that it ends just before it: runs
/// HttpFetcher::EndNetworkThreads on every way out of the program's scope.
class HttpNetworkEnd {
public:
    HttpNetworkEnd() = default;
    ~HttpNetworkEnd() { (void)HttpFetcher::EndNetworkThreads(); }
    HttpNetworkEnd(const HttpNetworkEnd&) = delete;
    HttpNetworkEnd& operator=(const HttpNetworkEnd&) = delete;
};
