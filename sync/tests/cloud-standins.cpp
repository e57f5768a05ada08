/*
 * Runs a local HTTPS server inside the test process and answers it as three cloud services would,
 * each from its own in-memory tree. Bytes from a connection are gathered until one request is
 * complete; it is then recorded, passed to the installed handler, and the returned reply is
 * written back. Get() must have succeeded before a service is installed, and installing one
 * replaces the handler of the one before. The services share a pattern: name the kind of request
 * from its path, check the credentials, apply the failure or hold a test has set for that kind,
 * then read or change the tree. Where credentials are checked relative to those settings differs
 * between them.
 */
#include "cloud-standins.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dav-harness.h"
#include "sync/cloud/providers/dropbox-replies.h"
#include "sync/net/oauth1-signer.h"
#include "sync/net/url-encoding.h"
#include "sync/online/gd-feed.h"
#include "webdav-fixture.h"

namespace cloudtest {

// Returns the decoded value of the first pair with this name. In "a=1&b=2" a search for "b" looks
// at "a=1", moves on to position 4 and returns "2". The "=" is part of the comparison, so "a" does
// not match "ab=1". A missing name and an empty value both give an empty string.
std::string Request::Query(const std::string& name) const {
    size_t at = 0;
    while (at <= query.size()) {
        const size_t end = query.find('&', at);
        const std::string pair =
            query.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (pair.rfind(name + "=", 0) == 0)
            return PercentDecodeBytes(pair.substr(name.size() + 1), true);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

// The name must be given in lower case, because that is how read() stores it. A missing header
// gives an empty string.
std::string Request::Header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

struct HttpsStandIn::Impl {
    HttpsStandIn* owner = nullptr;
    QTemporaryDir dir;
    davtest::TestCA ca;
    QSslServer server;

    // The port is known only after the server listens, so the address is built anew on each call.
    std::string base() const { return "https://127.0.0.1:" + std::to_string(server.serverPort()); }

    void answer(QTcpSocket* socket, const Reply& reply) {
        // Nothing is written and the connection stays open, so the client keeps waiting until it
        // gives up or cancels.
        if (reply.hold)
            return;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                           " X\r\nContent-Type: " + reply.type +
                           "\r\nContent-Length: " + std::to_string(reply.body.size());
        for (const auto& [name, value] : reply.headers)
            head += "\r\n" + name + ": " + value;
        // One request per connection: the client is told not to reuse it, and read() keeps no
        // state for a second one.
        head += "\r\nConnection: close\r\n\r\n";
        socket->write(head.data(), qint64(head.size()));
        if (reply.trickleMs > 0) {
            // The head goes out at once and the body follows one byte per tick: 5 bytes at 20 ms
            // take about 100 ms. The timer belongs to the socket and dies with it. The body is
            // copied into the function because the reply is gone by the first tick.
            auto* timer = new QTimer(socket);
            auto at = std::make_shared<size_t>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, body = reply.body, at] {
                if (*at < body.size())
                    socket->write(body.data() + (*at)++, 1);
            });
            timer->start(reply.trickleMs);
            return;
        }
        // With a body of 10 bytes and a stall after 4, the client is promised 10, receives 4, and
        // the connection stays open. The server closes the connection only when the whole body was
        // sent; disconnectFromHost() still writes out what is buffered.
        const size_t sent = std::min(reply.stallAfter, reply.body.size());
        socket->write(reply.body.data(), qint64(sent));
        if (sent == reply.body.size())
            socket->disconnectFromHost();
    }

    // Called whenever bytes arrive. An incomplete request is left in the buffer, and the next call
    // parses it again from the start, so nothing is recorded or answered before the head and the
    // body are both complete.
    void read(QSslSocket* socket, const std::shared_ptr<std::string>& buffer) {
        const QByteArray bytes = socket->readAll();
        buffer->append(bytes.constData(), size_t(bytes.size()));
        const size_t headEnd = buffer->find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return;
        Request r;
        const std::string head = buffer->substr(0, headEnd);
        const size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which gives the target "/a?b=1",
        // the path "/a" and the query "b=1". Both stay percent-encoded as sent, which the
        // signature check relies on.
        const size_t sp1 = first.find(' ');
        const size_t sp2 = first.find(' ', sp1 + 1);
        r.method = first.substr(0, sp1);
        const std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        const size_t q = target.find('?');
        r.path = target.substr(0, q);
        r.query = q == std::string::npos ? "" : target.substr(q + 1);
        // The headers start after the request line. With no header at all the position is set to
        // the end and the loop is skipped.
        size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (at < head.size()) {
            const size_t end = head.find("\r\n", at);
            const std::string line =
                head.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // Names are lowered so that lookups do not depend on the client's spelling. A
                // header sent twice keeps its last value.
                for (char& c : name)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                const size_t v = line.find_first_not_of(' ', colon + 1);
                r.headers[name] = v == std::string::npos ? "" : line.substr(v);
            }
            if (end == std::string::npos)
                break;
            at = end + 2;
        }
        // A request without a length header counts as having no body, since an empty text converts
        // to 0.
        const size_t length = size_t(std::strtoull(r.Header("content-length").c_str(), nullptr, 10));
        if (buffer->size() < headEnd + 4 + length)
            return;
        r.body = buffer->substr(headEnd + 4, length);
        // Emptied before the answer, so that a further read on this socket cannot answer the same
        // request twice.
        buffer->clear();
        // Recorded before the handler runs, so tests also see requests that are refused, held or
        // left without a handler.
        owner->seen.push_back(r);
        Reply reply;
        if (owner->handler)
            reply = owner->handler(r);
        else
            reply.status = 500;
        answer(socket, reply);
    }
};

HttpsStandIn::~HttpsStandIn() {
    if (m_impl)
        m_impl->server.close();
}

namespace {
// Why Get() returned null. It is kept outside the object because on failure there is no object
// left to ask.
std::string g_failure;
}

const std::string& HttpsStandIn::Failure() {
    return g_failure;
}

// The server is made on the first call and shared by later ones. A failure is remembered too:
// further calls return null without a new attempt, and Failure() tells the reason.
HttpsStandIn* HttpsStandIn::Get() {
    static std::unique_ptr<HttpsStandIn> shared = [] {
        davtest::App();
        std::unique_ptr<HttpsStandIn> s(new HttpsStandIn());
        s->m_impl = std::make_unique<Impl>();
        Impl& impl = *s->m_impl;
        impl.owner = s.get();
        if (!impl.dir.isValid() ||
            !davtest::MakeTestCA(impl.dir.path().toStdString(), &impl.ca, &g_failure))
            return std::unique_ptr<HttpsStandIn>();
        QFile certFile(QString::fromStdString(impl.ca.certFile));
        QFile keyFile(QString::fromStdString(impl.ca.keyFile));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            g_failure = "cannot read the test certificate";
            return std::unique_ptr<HttpsStandIn>();
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certFile.readAll()));
        // The key is read as an elliptic-curve key, so the test certificate must be made with one.
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        // The server does not ask clients for a certificate; this has no effect on how a client
        // checks the server.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        impl.server.setSslConfiguration(config);
        // Port 0 lets the system choose a free one, so test runs side by side do not collide. Only
        // this machine can connect.
        if (!impl.server.listen(QHostAddress::LocalHost, 0)) {
            g_failure = "cannot listen on 127.0.0.1";
            return std::unique_ptr<HttpsStandIn>();
        }
        // Points at the heap object itself, so it stays good when the owning pointer is returned
        // from this function.
        Impl* p = &impl;
        QObject::connect(&impl.server, &QTcpServer::pendingConnectionAvailable, [p] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* next = p->server.nextPendingConnection()) {
                // QSslServer hands out its connections as QSslSocket objects, which makes the cast
                // valid.
                auto* socket = static_cast<QSslSocket*>(next);
                // Each connection has its own buffer, kept alive by the function connected to its
                // socket.
                auto buffer = std::make_shared<std::string>();
                QObject::connect(socket, &QIODevice::readyRead,
                                 [p, socket, buffer] { p->read(socket, buffer); });
                QObject::connect(socket, &QAbstractSocket::disconnected, socket,
                                 &QObject::deleteLater);
                // Bytes may have arrived before readyRead was connected and would raise no new
                // signal, so they are read once by hand.
                p->read(socket, buffer);
            }
        });
        return s;
    }();
    return shared.get();
}

std::string HttpsStandIn::BaseUrl() const {
    return m_impl->base();
}

// Host and port without the scheme.
std::string HttpsStandIn::Authority() const {
    return "127.0.0.1:" + std::to_string(m_impl->server.serverPort());
}

const std::string& HttpsStandIn::CaFile() const {
    return m_impl->ca.caFile;
}

// Splits a form body into parts and succeeds only when the closing delimiter is reached. Parts are
// appended as they are found, so after a failure the list may hold the ones read before it;
// callers check the result first.
bool ReadMultipart(const Request& r, std::string* boundary, std::vector<MultipartPart>* parts) {
    const std::string type = r.Header("content-type");
    const size_t b = type.find("boundary=");
    if (type.rfind("multipart/form-data", 0) != 0 || b == std::string::npos)
        return false;
    *boundary = type.substr(b + 9);
    const std::string delimiter = "--" + *boundary;
    size_t at = r.body.find(delimiter);
    while (at != std::string::npos) {
        at += delimiter.size();
        // A delimiter followed by "--" closes the form. Otherwise a line break has to follow, and
        // the part's headers start after it.
        if (r.body.compare(at, 2, "--") == 0)
            return true;
        if (r.body.compare(at, 2, "\r\n") != 0)
            return false;
        at += 2;
        const size_t headEnd = r.body.find("\r\n\r\n", at);
        if (headEnd == std::string::npos)
            return false;
        MultipartPart part;
        size_t line = at;
        while (line < headEnd) {
            // The last header line ends where the head ends, so the line end is capped there and
            // the loop does not run into the part's bytes.
            size_t end = r.body.find("\r\n", line);
            if (end == std::string::npos || end > headEnd)
                end = headEnd;
            const std::string text = r.body.substr(line, end - line);
            const size_t colon = text.find(':');
            std::string name = text.substr(0, colon);
            for (char& c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            const std::string value =
                colon == std::string::npos ? "" : text.substr(text.find_first_not_of(' ', colon + 1));
            if (name == "content-disposition")
                part.disposition = value;
            else if (name == "content-type")
                part.type = value;
            line = end + 2;
        }
        // The line break before a delimiter belongs to the delimiter and not to the part. The
        // search starts right after the blank line, so an empty part is found with length 0, and a
        // delimiter text in the data without a line break before it is kept as data.
        const size_t next = r.body.find("\r\n" + delimiter, headEnd + 4);
        if (next == std::string::npos)
            return false;
        part.bytes = r.body.substr(headEnd + 4, next - headEnd - 4);
        parts->push_back(std::move(part));
        // Steps over the line break to the delimiter itself, where the next round expects to
        // start.
        at = next + 2;
    }
    return false;
}

// Returns the name as it was sent, still percent-encoded; callers decode it where they need the
// plain name. The 10 is the length of the searched text up to and including the opening quote.
std::string DispositionFileName(const std::string& disposition) {
    const size_t at = disposition.find("filename=\"");
    if (at == std::string::npos)
        return {};
    const size_t end = disposition.find('"', at + 10);
    return disposition.substr(at + 10, end == std::string::npos ? std::string::npos : end - at - 10);
}

namespace {

// A refusal at the HTTP level, with plain text in place of the service's own format.
Reply Status(int status, std::string body = "refused") {
    Reply r;
    r.status = status;
    r.type = "text/plain";
    r.body = std::move(body);
    return r;
}

Reply Held() {
    Reply r;
    r.hold = true;
    return r;
}

std::string Xml(const std::string& text) {
    return GDXmlEscape(text);
}

// Empty segments are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing. The segments
// are not decoded.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at)
            out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

} // namespace

// Box.

uint64_t BoxStandIn::Add(uint64_t parent, const std::string& name, bool folder,
                         const std::string& content) {
    // Items are keyed by number, so two of the same name can stand in one folder. The returned id
    // serves as the parent for further items; parent 0 is the root.
    Item item;
    item.folder = folder;
    item.name = name;
    item.parent = parent;
    item.content = content;
    item.updated = clock++;
    items[nextId] = item;
    return nextId++;
}

// The handler keeps a pointer to this object, which must stay alive as long as requests can
// arrive.
void BoxStandIn::Install(HttpsStandIn& server) {
    server.handler = [this](const Request& r) { return Handle(r); };
}

// Refusals that the service itself would report travel as a status word inside the XML body; HTTP
// errors are used for unknown requests, for files that cannot be downloaded, and where a test sets
// one.
Reply BoxStandIn::Handle(const Request& r) {
    const std::vector<std::string> parts = Split(r.path);
    std::string kind;
    if (r.path == "/api/1.0/rest") {
        const std::string action = r.Query("action");
        // An action not named here keeps its own name as the kind. A test can hold it or fail it,
        // and otherwise it ends in 404.
        kind = action == "authorization"      ? "login"
               : action == "get_account_tree" ? "listing"
               : action == "get_file_info"    ? "info"
                                              : action;
    } else if (parts.size() == 5 && parts[2] == "upload") {
        kind = "upload";
    } else if (parts.size() == 5 && parts[2] == "overwrite") {
        kind = "overwrite";
    } else if (parts.size() == 5 && parts[2] == "download") {
        kind = "download";
    }
    if (kind == holdKind)
        return Held();
    // Applied before the credentials are looked at, so a set status is returned even for a bad
    // token, and a login failed this way is not counted.
    if (const auto s = statusFor.find(kind); s != statusFor.end())
        return Status(s->second);
    Reply reply;
    if (kind == "login") {
        // Counts attempts that reach this point, refused ones included.
        ++logins;
        if (r.Query("api_key") != apiKey)
            reply.body = "<response><status>application_restricted</status></response>";
        else if (const auto u = users.find(r.Query("login"));
                 u != users.end() && u->second == r.Query("password"))
            reply.body = "<response><status>logged</status><auth_token>" + token +
                         "</auth_token><user><login>" + Xml(u->first) + "</login><email>" +
                         Xml(u->first) + "</email><access_id>" + userId +
                         "</access_id></user></response>";
        else
            reply.body = "<response><status>invalid_login</status></response>";
        return reply;
    }
    if (kind == "listing" || kind == "info") {
        // Listing and info carry the key and the token in the query, while transfers carry the
        // token in the path. In the returns below the comma sets the body first and then yields
        // the whole reply.
        if (r.Query("api_key") != apiKey || r.Query("auth_token") != token)
            return reply.body = "<response><status>not_logged_in</status></response>", reply;
    } else if (kind == "upload" || kind == "overwrite" || kind == "download") {
        if (parts[3] != token)
            return reply.body = "<response><status>wrong_auth_token</status></response>", reply;
    } else {
        return Status(404);
    }
    if (kind == "listing") {
        // A missing or unreadable id converts to 0, which is the root.
        const uint64_t id = std::strtoull(r.Query("folder_id").c_str(), nullptr, 10);
        if (const auto s = replyStatusFor.find("listing"); s != replyStatusFor.end())
            return reply.body = "<response><status>" + s->second + "</status></response>", reply;
        if (id != 0 && (items.count(id) == 0 || !items[id].folder))
            return reply.body = "<response><status>e_folder_id</status></response>", reply;
        std::string folders, files;
        for (const auto& [itemId, item] : items) {
            if (item.parent != id)
                continue;
            // The creation time is set 50 before the update time, so the two can be told apart: an
            // update at 1000 gives a creation at 950.
            const std::string common = " id=\"" + std::to_string(itemId) + "\" created=\"" +
                                       std::to_string(item.updated - 50) + "\" updated=\"" +
                                       std::to_string(item.updated) + "\" user_id=\"" +
                                       item.owner + "\" permissions=\"" + item.permissions + "\"";
            if (item.folder)
                folders += "<folder name=\"" + Xml(item.name) + "\"" + common + "/>";
            else
                files += "<file file_name=\"" + Xml(item.name) + "\" size=\"" +
                         std::to_string(item.content.size()) + "\"" + common + "/>";
        }
        // Folders and files go into separate lists whatever their order in the tree. The
        // collaboration entry is the same for every folder.
        reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><status>listing_ok"
                     "</status><tree><folder id=\"" +
                     std::to_string(id) + "\" name=\"x\"><folders>" + folders +
                     "</folders><files>" + files +
                     "</files><collaborations><collaboration user_id=\"88\" "
                     "item_user_name=\"bob\" name=\"Bob B\" email=\"bob@example.com\"/>"
                     "</collaborations></folder></tree></response>";
        return reply;
    }
    if (kind == "info") {
        const uint64_t id = std::strtoull(r.Query("file_id").c_str(), nullptr, 10);
        const auto it = items.find(id);
        if (it == items.end())
            return reply.body = "<response><status>e_access_denied</status></response>", reply;
        reply.body = "<response><status>s_get_file_info</status><info><file_id>" +
                     std::to_string(id) + "</file_id><updated>" +
                     std::to_string(it->second.updated) + "</updated><size>" +
                     std::to_string(it->second.content.size()) + "</size></info></response>";
        return reply;
    }
    if (kind == "download") {
        // A folder cannot be downloaded and is answered like a missing file.
        const auto it = items.find(std::strtoull(parts[4].c_str(), nullptr, 10));
        if (it == items.end() || it->second.folder)
            return Status(404);
        reply.type = downloadType;
        reply.body = it->second.content;
        return reply;
    }
    // Upload or overwrite.
    std::string boundary;
    std::vector<MultipartPart> multipart;
    // Exactly one file per request is accepted.
    if (!ReadMultipart(r, &boundary, &multipart) || multipart.size() != 1)
        return reply.body = "<response><status>upload_some_files_failed</status></response>",
               reply;
    // The boundary and the name are kept as sent, even when the upload is then refused, so that
    // tests can check how the client wrote them.
    boundaries.push_back(boundary);
    const std::string name = DispositionFileName(multipart[0].disposition);
    fileNames.push_back(name);
    // The key "upload" covers overwrites as well.
    if (const auto s = replyStatusFor.find("upload"); s != replyStatusFor.end())
        return reply.body = "<response><status>" + s->second + "</status></response>", reply;
    // For an upload this is the folder to put the file in, for an overwrite the file to replace.
    const uint64_t target = std::strtoull(parts[4].c_str(), nullptr, 10);
    uint64_t id = 0;
    if (kind == "upload") {
        if (target != 0 && items.count(target) == 0)
            return reply.body = "<response><status>e_access_denied</status></response>", reply;
        // The tree gets the decoded name, while the reply repeats the name in its sent form.
        id = Add(target, PercentDecodeBytes(name), false, multipart[0].bytes);
    } else {
        const auto it = items.find(target);
        if (it == items.end())
            return reply.body = "<response><status>e_access_denied</status></response>", reply;
        // An overwrite keeps id, name and parent; content and time change, so the next listing
        // shows a newer file.
        it->second.content = multipart[0].bytes;
        it->second.updated = clock++;
        id = target;
    }
    reply.body = "<response><status>upload_ok</status><files><file file_name=\"" + Xml(name) +
                 "\" id=\"" + std::to_string(id) + "\" folder_id=\"" + std::to_string(target) +
                 "\"/></files></response>";
    return reply;
}

// Dropbox.

void DropboxStandIn::Add(const std::string& path, bool folder, const std::string& content) {
    // The path is the key, so adding to an existing path replaces the item and gives it a new
    // time, which also changes the hash of its folder.
    items[path] = Item{folder, content, clock++};
}

// Covers direct children only: a change deeper down leaves this hash as it is, unless the entry of
// the subfolder itself is added again.
std::string DropboxStandIn::HashOf(const std::string& folder) const {
    // FNV-1a over the children's paths and times: changes whenever the listing would.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const std::string& s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
    };
    for (const auto& [path, item] : items) {
        // The parent is what stands before the last slash: "/A/b.doc" belongs to "/A", and "/x" to
        // the root, written as "".
        const size_t slash = path.rfind('/');
        if (path.substr(0, slash) != folder)
            continue;
        mix(path);
        mix(std::to_string(item.modified));
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

void DropboxStandIn::Install(HttpsStandIn& server) {
    server.handler = [this](const Request& r) { return Handle(r); };
}

bool DropboxStandIn::SignatureGood(const Request& r, bool tokenNeeded) {
    std::string header = r.Header("authorization");
    if (header.rfind("OAuth ", 0) != 0)
        return false;
    std::map<std::string, std::string> params;
    size_t at = 6;
    while (at < header.size()) {
        // Reads name="value" pairs. After the first pair the name starts at the separator, as in
        // ", b", so leading commas and spaces are stripped. A value without its closing quote
        // refuses the request.
        const size_t eq = header.find("=\"", at);
        if (eq == std::string::npos)
            break;
        const size_t close = header.find('"', eq + 2);
        if (close == std::string::npos)
            return false;
        std::string name = header.substr(at, eq - at);
        while (!name.empty() && (name.front() == ' ' || name.front() == ','))
            name.erase(0, 1);
        params[name] = PercentDecodeBytes(header.substr(eq + 2, close - eq - 2));
        at = close + 1;
    }
    OAuth1Credentials creds;
    if (params["oauth_consumer_key"] != consumerKey ||
        params["oauth_signature_method"] != "HMAC-SHA1")
        return false;
    creds.consumerKey = consumerKey;
    creds.consumerSecret = consumerSecret;
    if (tokenNeeded) {
        if (params["oauth_token"] != tokenKey)
            return false;
        creds.tokenKey = tokenKey;
        creds.tokenSecret = tokenSecret;
    } else if (!params["oauth_token"].empty()) {
        return false;
    }
    OAuth1Request request;
    request.method = r.method;
    // Path and query go in exactly as received, because decoding and encoding them again could
    // change the signed text.
    request.url = HttpsStandIn::Get()->BaseUrl() + r.path + (r.query.empty() ? "" : "?" + r.query);
    request.nonce = params["oauth_nonce"];
    request.timestamp = params["oauth_timestamp"];
    // The version is optional and counts only when the client sent it. The lookups above insert
    // empty entries for missing names, but this name is not among them.
    request.withVersion = params.count("oauth_version") != 0;
    // The file itself is not signed; its name is, as a form field called "file". It is decoded and
    // then encoded in the OAuth way, so the comparison does not depend on how the name was written
    // in the part's header.
    if (r.method == "POST") {
        std::string boundary;
        std::vector<MultipartPart> parts;
        if (!ReadMultipart(r, &boundary, &parts) || parts.size() != 1)
            return false;
        request.formBody =
            "file=" + OAuthPercentEncode(PercentDecodeBytes(DispositionFileName(parts[0].disposition)));
    }
    return OAuthSignature(creds, request) == params["oauth_signature"];
}

// The decoded path finds items in the tree, while the signature check works on the raw request.
Reply DropboxStandIn::Handle(const Request& r) {
    const std::string path = PercentDecodeBytes(r.path);
    std::string kind;
    std::string target;
    if (r.path == "/0/token") {
        kind = "token";
    } else if (path.rfind("/0/metadata/dropbox", 0) == 0) {
        kind = r.Query("list") == "true" ? "listing" : "metadata";
        // 19 and 16 are the lengths of the two prefixes: "/0/files/dropbox/A/b.doc" leaves
        // "/A/b.doc", and the bare prefix leaves "" for the root.
        target = path.substr(19);
    } else if (path.rfind("/0/files/dropbox", 0) == 0) {
        kind = r.method == "POST" ? "upload" : "files";
        target = path.substr(16);
    } else {
        return Status(404);
    }
    // Comes before holds and set failures, so a badly signed request is counted and refused even
    // when the test scripts another outcome for its kind.
    if (!SignatureGood(r, kind != "token")) {
        ++refusedSignatures;
        return Status(401, "{\"error\": \"Invalid signature.\"}");
    }
    if (kind == holdKind)
        return Held();
    if (const auto s = statusFor.find(kind); s != statusFor.end())
        return Status(s->second);
    Reply reply;
    reply.type = "text/javascript";
    if (kind == "token") {
        ++logins;
        const auto u = users.find(r.Query("email"));
        if (u == users.end() || u->second != r.Query("password"))
            return Status(401, "{\"error\": \"Invalid email or password.\"}");
        reply.body = "{\"token\": \"" + tokenKey + "\", \"secret\": \"" + tokenSecret + "\"}";
        return reply;
    }
    auto entry = [](const std::string& p, const Item& item) {
        char date[64];
        const time_t t = time_t(item.modified);
        struct tm tm {};
        // The date is written in UTC to match the fixed "+0000" at its end.
        gmtime_r(&t, &tm);
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
        return "{\"path\": \"" + p + "\", \"is_dir\": " + (item.folder ? "true" : "false") +
               ", \"modified\": \"" + date + "\", \"bytes\": " +
               std::to_string(item.content.size()) + "}";
    };
    if (kind == "listing") {
        // Noted before any refusal, so tests see which folders were asked for, including failed
        // ones.
        listed.push_back(target);
        if (const auto s = listingStatus.find(target); s != listingStatus.end())
            return Status(s->second);
        // A deleted folder is a normal answer with a flag in it, not an HTTP error.
        if (deleted.count(target) != 0)
            return reply.body = "{\"hash\": \"gone\", \"is_deleted\": true, \"is_dir\": true, "
                                "\"path\": \"" + target + "\", \"contents\": []}",
                   reply;
        // The root has no entry in the tree and always exists; any other target must be a folder.
        if (!target.empty() && (items.count(target) == 0 || !items[target].folder))
            return Status(404);
        std::string contents;
        for (const auto& [p, item] : items) {
            if (p.substr(0, p.rfind('/')) != target)
                continue;
            contents += (contents.empty() ? "" : ", ") + entry(p, item);
        }
        // The hash stays the same until a direct child is added, replaced or removed, so a client
        // can compare it with the one it kept.
        reply.body = "{\"hash\": \"" + HashOf(target) + "\", \"is_dir\": true, \"path\": \"" +
                     (target.empty() ? "/" : target) + "\", \"contents\": [" + contents + "]}";
        return reply;
    }
    // Works for files and folders, but the root has no entry and gives 404.
    if (kind == "metadata") {
        const auto it = items.find(target);
        if (it == items.end())
            return Status(404);
        reply.body = entry(target, it->second);
        return reply;
    }
    if (kind == "files") {
        const auto it = items.find(target);
        if (it == items.end() || it->second.folder)
            return Status(404);
        reply.type = downloadType;
        reply.body = it->second.content;
        return reply;
    }
    std::string boundary;
    std::vector<MultipartPart> parts;
    if (!ReadMultipart(r, &boundary, &parts) || parts.size() != 1)
        return Status(400);
    const std::string name = PercentDecodeBytes(DispositionFileName(parts[0].disposition));
    // Asked not to overwrite, a file already at the path is kept and the upload refused.
    if (r.Query("overwrite") == "false" && items.count(target + "/" + name) != 0)
        return Status(409, "{\"error\": \"A file is already at that path.\"}");
    // Without the refusal above, an existing file is replaced here. The target folder is not
    // required to exist.
    Add(target + "/" + name, false, parts[0].bytes);
    reply.body = "{\"result\": \"winner!\"}";
    return reply;
}

// SugarSync.

std::string SugarSyncStandIn::Add(const std::string& parent, const std::string& name, bool folder,
                                  const std::string& content) {
    // Ids are texts and the tree is sorted by them as texts, so "10" comes before "9". Pages of a
    // listing follow that order and not the order of adding.
    const std::string id = std::to_string(nextId++);
    Item item;
    item.folder = folder;
    item.name = name;
    item.parent = parent;
    item.content = content;
    items[id] = item;
    return id;
}

// The address under which an item is known to the client. The id must exist, since at() throws
// otherwise.
std::string SugarSyncStandIn::Ref(const std::string& id) const {
    const Item& item = items.at(id);
    return HttpsStandIn::Get()->BaseUrl() + (item.folder ? "/folder/" : "/file/") + id;
}

void SugarSyncStandIn::Install(HttpsStandIn& server) {
    // The address is kept for the tokens and links built later; the server must already be
    // listening.
    base = server.BaseUrl();
    server.handler = [this](const Request& r) { return Handle(r); };
}

// Every object is reached by an address, so the path gives the kind, and for folders and files the
// method separates reading from writing.
Reply SugarSyncStandIn::Handle(const Request& r) {
    const std::vector<std::string> parts = Split(r.path);
    std::string kind;
    if (r.path == "/authorization")
        kind = "login";
    else if (r.path == "/user")
        kind = "user";
    else if (r.path == "/user/workspaces")
        kind = "workspaces";
    else if (parts.size() == 2 && parts[0] == "folder")
        kind = r.method == "POST" ? "create" : "collection";
    else if (parts.size() == 3 && parts[0] == "folder" && parts[2] == "contents")
        kind = "contents";
    else if (parts.size() == 2 && parts[0] == "file")
        kind = "info";
    else if (parts.size() == 3 && parts[0] == "file" && parts[2] == "data")
        kind = r.method == "PUT" ? "data" : "download";
    else
        return Status(404);
    // Until a login has produced a token every other request is refused. The header is recorded
    // first, so refused attempts can be checked too.
    if (kind != "login") {
        authorizations.push_back(r.Header("authorization"));
        if (token.empty() || r.Header("authorization") != token)
            return Status(401);
    }
    if (kind == holdKind)
        return Held();
    if (const auto s = statusFor.find(kind); s != statusFor.end())
        return Status(s->second);
    Reply reply;
    reply.type = "application/xml; charset=UTF-8";
    // Takes the text between the first opening and the first closing tag. For "<a>x</a>" the text
    // starts at 3, the closing tag is at 4, and one character is returned. A missing tag gives an
    // empty string.
    auto value = [&r](const std::string& tag) {
        const size_t at = r.body.find("<" + tag + ">");
        const size_t end = r.body.find("</" + tag + ">");
        if (at == std::string::npos || end == std::string::npos)
            return std::string();
        return r.body.substr(at + tag.size() + 2, end - at - tag.size() - 2);
    };
    // "&amp;" is replaced last: "&amp;lt;" has to become "&lt;" and not "<". The search goes on
    // after each replaced character, so its result is not decoded a second time.
    auto unescape = [](std::string s) {
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
                s.replace(at, from.size(), to);
        }
        return s;
    };
    if (kind == "login") {
        ++logins;
        const auto u = users.find(unescape(value("username")));
        if (value("accessKeyId") != keyId || value("privateAccessKey") != privateKey ||
            u == users.end() || u->second != unescape(value("password")))
            return Status(403);
        // A later login gets the same token until a test clears it. The number in it is the count
        // of logins so far, so a token made after clearing differs from the earlier one.
        if (token.empty())
            token = base + "/authorization/tok" + std::to_string(logins) + "Zq";
        reply.status = 201;
        // The token travels in the Location header and not in the body; leaving it out gives a
        // login that succeeds without a token.
        if (!noLocation)
            reply.headers.emplace_back("Location", token);
        return reply;
    }
    auto collectionEntry = [this](const std::string& id) {
        const Item& item = items.at(id);
        return std::string("<collection type=\"") + (item.workspace ? "workspace" : "folder") +
               "\"><displayName>" + Xml(item.name) + "</displayName><ref>" + Ref(id) +
               "</ref><contents>" + Ref(id) + "/contents</contents></collection>";
    };
    if (kind == "user") {
        // Goes by position with the list of special folders: the first entry is sent under the
        // first tag, and so on. A shorter list leaves tags out, and entries beyond the fourth are
        // ignored.
        const char* tags[] = {"magicBriefcase", "mobilePhotos", "deleted", "webArchive"};
        reply.body = "<user><username>ann@example.com</username><nickname>ann</nickname>"
                     "<workspaces>" + base + "/user/workspaces</workspaces>";
        for (size_t i = 0; i < special.size() && i < 4; ++i)
            reply.body += std::string("<") + tags[i] + ">" + Ref(special[i]) + "</" + tags[i] + ">";
        reply.body += "</user>";
        return reply;
    }
    if (kind == "workspaces") {
        reply.body = "<collectionContents start=\"0\" end=\"0\" hasMore=\"false\">";
        for (const auto& [id, item] : items)
            if (item.workspace)
                reply.body += collectionEntry(id);
        reply.body += "</collectionContents>";
        return reply;
    }
    // The kinds left from here on have the item's id as the second part of the path.
    const std::string id = parts[1];
    const auto it = items.find(id);
    if (it == items.end())
        return Status(404);
    if (kind == "collection") {
        reply.body = std::string("<") + (it->second.workspace ? "workspace" : "folder") +
                     "><displayName>" + Xml(it->second.name) +
                     "</displayName><timeCreated>2010-01-02T03:04:05.000+01:00</timeCreated>"
                     "<contents>" + Ref(id) + "/contents</contents></" +
                     (it->second.workspace ? "workspace" : "folder") + ">";
        return reply;
    }
    if (kind == "contents") {
        contentsQueries.push_back(r.query);
        std::vector<std::string> children;
        for (const auto& [childId, item] : items)
            if (item.parent == id)
                children.push_back(childId);
        // With 5 children, a page size of 2, start 4 and max 500, one child is left: the count is
        // 1, the end is 4 and no more follow. A start beyond the last child gives an empty page
        // whose end is one below its start. The stuck folder sends its first page again and again
        // and always claims more.
        const int start = id == stuckFolder ? 0 : std::atoi(r.Query("start").c_str());
        const int max = std::atoi(r.Query("max").c_str());
        const int count = std::min(std::min(max, pageSize), std::max(0, int(children.size()) - start));
        const int end = start + count - 1;
        const bool more = id == stuckFolder || start + count < int(children.size());
        reply.body = "<collectionContents start=\"" + std::to_string(start) + "\" end=\"" +
                     std::to_string(end) + "\" hasMore=\"" + (more ? "true" : "false") + "\">";
        for (int i = start; i < start + count; ++i) {
            const std::string& c = children[size_t(i)];
            const Item& item = items.at(c);
            if (item.folder)
                reply.body += collectionEntry(c);
            else
                reply.body += "<file><displayName>" + Xml(item.name) + "</displayName><ref>" +
                              Ref(c) + "</ref><size>" + std::to_string(item.content.size()) +
                              "</size><lastModified>" + item.modified +
                              "</lastModified><presentOnServer>true</presentOnServer></file>";
        }
        reply.body += "</collectionContents>";
        return reply;
    }
    if (kind == "create") {
        const std::string name = unescape(value("displayName"));
        // Creating makes an empty file; its bytes come in a separate PUT to the address returned
        // here plus "/data".
        const std::string newId = Add(id, name, false);
        reply.status = 201;
        std::string location = Ref(newId);
        // Turns "https" into "http" by replacing the first five characters, so a test can see how
        // the client treats an address without encryption.
        if (plainHttpLocations)
            location.replace(0, 5, "http");
        reply.headers.emplace_back("Location", location);
        return reply;
    }
    if (kind == "data") {
        it->second.content = r.body;
        // A fixed time, so that tests can expect it exactly after a send.
        it->second.modified = "2012-05-06T07:08:09.000+0000";
        reply.status = 204;
        return reply;
    }
    if (kind == "info") {
        reply.body = "<file><displayName>" + Xml(it->second.name) + "</displayName><size>" +
                     std::to_string(it->second.content.size()) + "</size><lastModified>" +
                     it->second.modified + "</lastModified><fileData>" + Ref(id) +
                     "/data</fileData></file>";
        return reply;
    }
    // Download is the one kind left at this point.
    reply.type = "application/octet-stream";
    reply.body = it->second.content;
    return reply;
}

} // namespace cloudtest
