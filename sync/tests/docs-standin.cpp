#include "docs-standin.h"

#include <algorithm>
#include <cstdio>

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include "dav-harness.h"
#include "sync/online/gd-service.h"

namespace docstest {

namespace {

constexpr char kListPath[] = "/feeds/default/private/full";
constexpr char kMediaPath[] = "/feeds/default/media/";
// Has to stay an array: handle takes its length with sizeof, less one for the closing zero, which
// gives 16.
constexpr char kDownloadPath[] = "/feeds/download/";

// Ids contain a colon (see Add), so they are encoded before they become a path segment. PUT also
// relies on this when it takes the text after the last slash as the id.
std::string Encoded(const std::string& id) {
    return GDFormEncode(id);
}

// Borrows the client's link parser as the decoder. The "x/" in front turns bare text into
// something shaped like a link whose last segment is that text.
std::string Decoded(std::string_view text) {
    return GDParentIdFromLink(std::string("x/") + std::string(text));
}

struct Request {
    std::string method, path, query, body;
    std::map<std::string, std::string> headers; // lower-case names
};

// Serves both URL queries and the sign-in form body. For "a=1&b=2" and the name b, the first pair
// "a=1" does not start with "b=", the second does, and "2" is decoded and returned. The first
// match wins, and a missing name gives the same empty string as an empty value.
std::string QueryValue(const std::string& query, const std::string& name) {
    size_t at = 0;
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        std::string pair =
            query.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (pair.rfind(name + "=", 0) == 0) {
            return Decoded(pair.substr(name.size() + 1));
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return {};
}

/// The parts of a multipart/related body: (content type, bytes).
std::vector<std::pair<std::string, std::string>> Parts(const Request& r) {
    std::vector<std::pair<std::string, std::string>> parts;
    auto type = r.headers.find("content-type");
    if (type == r.headers.end()) {
        return parts;
    }
    size_t b = type->second.find("boundary=");
    if (b == std::string::npos) {
        return parts;
    }
    // Skips the 9 characters of "boundary=". A quoted value ends at its closing quote; an unquoted
    // one runs to the end of the header, so it has to be the last parameter.
    std::string boundary = type->second.substr(b + 9);
    if (!boundary.empty() && boundary.front() == '"') {
        boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    }
    const std::string delim = "--" + boundary;
    size_t at = r.body.find(delim);
    while (at != std::string::npos) {
        at += delim.size();
        // Two dashes right after the delimiter mark the end of the whole body; otherwise a line
        // break follows and the part begins.
        if (r.body.compare(at, 2, "--") == 0) {
            break;
        }
        at += 2; // CRLF
        size_t headEnd = r.body.find("\r\n\r\n", at);
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps it out of the part, so uploaded bytes come out exactly as sent.
        size_t next = r.body.find("\r\n" + delim, at);
        if (headEnd == std::string::npos || next == std::string::npos) {
            break;
        }
        std::string head = r.body.substr(at, headEnd - at);
        std::string partType;
        size_t ct = head.find("Content-Type: ");
        if (ct != std::string::npos) {
            // The name with its colon and space is 14 characters. When this is the last header
            // line, find returns npos, the length becomes a huge number and substr stops at the
            // end of the head.
            partType = head.substr(ct + 14, head.find("\r\n", ct) - ct - 14);
        }
        parts.emplace_back(partType, r.body.substr(headEnd + 4, next - headEnd - 4));
        // Steps over the line break only, so that at stands on the delimiter again, as the top of
        // the loop expects.
        at = next + 2;
    }
    return parts;
}

} // namespace

struct StandIn::Impl {
    StandIn* owner = nullptr;
    QTemporaryDir dir;
    davtest::TestCA ca;
    QSslServer server;
    // Tokens are added and not withdrawn, so one from an earlier sign-in keeps working.
    std::set<std::string> tokens;
    std::vector<QSslSocket*> held; // sockets whose list request is held

    std::string base() const { return "https://127.0.0.1:" + std::to_string(server.serverPort()); }

    // Sends a complete answer and closes; disconnectFromHost first lets the queued bytes go out.
    // One connection therefore carries one request. The X stands where the reason phrase goes.
    void reply(QTcpSocket* socket, int status, const std::string& type, const std::string& body) {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n";
        socket->write(head.data(), qint64(head.size()));
        socket->write(body.data(), qint64(body.size()));
        socket->disconnectFromHost();
    }

    /// A feed of `total` bytes in chunked transfer coding, written as the socket drains so that
    /// the stand-in never holds more than a few chunks.
    void stream(QSslSocket* socket, uint64_t total) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/atom+xml\r\n"
                                 "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        socket->write(head.data(), qint64(head.size()));
        std::string piece = "<?xml version='1.0' encoding='UTF-8'?><feed "
                            "xmlns=\"http://www.w3.org/2005/Atom\"><title>Documents</title>";
        // Pads the feed's opening with spaces to 65536 bytes. Each chunk repeats this piece from
        // its start and no closing tag follows, so the result is bulk rather than a well-formed
        // feed.
        piece.resize(64 << 10, ' ');
        // Shared because the lambda is copied into the connection below; the direct call and the
        // signal must count down the same total.
        auto left = std::make_shared<uint64_t>(total);
        auto more = [socket, left, piece]() {
            // Queues until about 1 MiB is waiting, then returns; bytesWritten calls it again once
            // some has gone out. A total of 150000 goes out as chunks of 65536, 65536 and 18928
            // bytes, the last with the size line "49f0".
            while (*left > 0 && socket->bytesToWrite() < (1 << 20)) {
                const size_t n = size_t(std::min<uint64_t>(*left, piece.size()));
                char size[24];
                std::snprintf(size, sizeof size, "%zx\r\n", n);
                socket->write(size);
                socket->write(piece.data(), qint64(n));
                socket->write("\r\n");
                *left -= n;
                // Reached once, when the last data chunk is queued; later signals find nothing
                // left. A total of zero would never get here, which is why the caller streams only
                // for a non-zero size.
                if (*left == 0) {
                    socket->write("0\r\n\r\n");
                    socket->disconnectFromHost();
                }
            }
        };
        // The socket is also the context object, so the connection ends with it and the lambda
        // cannot run on a deleted socket.
        QObject::connect(socket, &QIODevice::bytesWritten, socket, more);
        more();
    }

    // A 403 carries an error document with a code and a reason, so tests can see what the client
    // makes of it. Other statuses get plain text.
    void refuse(QTcpSocket* socket, int status) {
        if (status == 403) {
            reply(socket, 403, "application/vnd.google.gdata.error+xml",
                  "<errors xmlns=\"http://schemas.google.com/g/2005\"><error><domain>GData"
                  "</domain><code>ServiceForbiddenException</code><internalReason>Files of "
                  "this kind are not allowed</internalReason></error></errors>");
        } else {
            reply(socket, status, "text/plain", "refused");
        }
    }

    std::string feed(const std::vector<std::string>& ids, const std::string& post,
                     const std::string& next) {
        std::string out = "<?xml version='1.0' encoding='UTF-8'?><feed "
                          "xmlns=\"http://www.w3.org/2005/Atom\" "
                          "xmlns:gd=\"http://schemas.google.com/g/2005\"><title>Documents</title>";
        // Tells the client where to upload: the root list or one folder's contents, depending on
        // the feed asked for.
        out += "<link rel=\"" + std::string(kGDPostRel) +
               "\" type=\"application/atom+xml\" href=\"" + GDXmlEscape(post) + "\"/>";
        // An empty next means the last page; the missing link is what ends the client's paging.
        if (!next.empty()) {
            out += "<link rel=\"next\" type=\"application/atom+xml\" href=\"" + GDXmlEscape(next) +
                   "\"/>";
        }
        for (const std::string& id : ids) {
            out += owner->EntryXml(id);
        }
        return out + "</feed>";
    }

    // Stores an upload and returns its id. An empty id means refusal, with the reason in status,
    // and no document has been added then.
    std::string createFrom(const Request& r, const std::string& parent, bool convert, int* status) {
        auto parts = Parts(r);
        GDEntry meta;
        std::string data, mime;
        for (auto& [type, bytes] : parts) {
            // Parts are told apart by type, not by order: the Atom part describes the document,
            // any other part is its content.
            if (type.rfind("application/atom+xml", 0) == 0) {
                if (ReadAtomEntry(bytes, &meta) != 0) {
                    *status = 400;
                    return {};
                }
            } else {
                data = bytes;
                mime = type;
            }
        }
        auto slug = r.headers.find("slug");
        // The Slug header, which arrives encoded, wins over the title in the entry.
        std::string title = slug != r.headers.end() ? Decoded(slug->second) : meta.title;
        // Checked before Add, so a scripted refusal leaves the documents as they were.
        auto scripted = owner->insertStatus.find(title);
        if (scripted != owner->insertStatus.end()) {
            *status = scripted->second;
            return {};
        }
        // Without conversion the upload is stored as a plain file whatever kind the entry names;
        // an unknown kind ends up the same way.
        GDEntryKind kind = convert ? meta.kind : GDEntryKind::kFile;
        if (kind == GDEntryKind::kUnknown) {
            kind = GDEntryKind::kFile;
        }
        std::string id = owner->Add(kind, title, parent, data);
        Doc& d = owner->docs.at(id);
        // Replaces the type that Add chose from the kind by the one the upload declared.
        d.mime = mime;
        d.authorEmail = d.authorName = "";
        // Ends with the last registered account as the author; the token is not consulted. With
        // the fixture's single account, the name becomes "alice", the part before the at sign.
        for (const auto& [email, pw] : owner->users) {
            d.authorEmail = email;
            d.authorName = email.substr(0, email.find('@'));
        }
        *status = 201;
        return id;
    }

    // The order of the routes matters. Sign-in comes before the token check because no token
    // exists yet, and a folder's contents come before the PUT route, which would also match their
    // prefix.
    void handle(QSslSocket* socket, const Request& r) {
        owner->requests++;
        owner->log.push_back(r.method + " " + r.path);
        // Keeps sign-in forms, and so passwords, out of bodies. Since sign-ins are missing from
        // authorizations as well, the two lists run in step, whereas log includes sign-ins and has
        // other indexes.
        if (r.path != kGDSignInPath) {
            owner->bodies.push_back(r.body);
        }
        if (r.method == "POST" && r.path == kGDSignInPath) {
            owner->signIns++;
            std::string email = QueryValue(r.body, "Email");
            std::string password = QueryValue(r.body, "Passwd");
            auto user = owner->users.find(email);
            if (user == owner->users.end() || user->second != password) {
                reply(socket, 403, "text/plain", "Error=BadAuthentication\n");
                return;
            }
            // The counter makes each new sign-in's token differ, so a test can tell a renewed one.
            // DocsSync sets the counter back to 0, and a later test may get the same text again,
            // which the set simply absorbs.
            std::string token = "tok-" + std::to_string(owner->signIns) + "-" +
                                std::to_string(reinterpret_cast<uintptr_t>(this) % 100000);
            tokens.insert(token);
            reply(socket, 200, "text/plain", "SID=s\nLSID=l\nAuth=" + token + "\n");
            return;
        }
        auto auth = r.headers.find("authorization");
        // Recorded before the check, with an empty string for a missing header, so refused
        // requests show up too.
        owner->authorizations.push_back(auth != r.headers.end() ? auth->second : "");
        const std::string prefix = "GoogleLogin auth=";
        // The header must start with the prefix and the rest must be a token issued above;
        // anything else gets 401.
        if (auth == r.headers.end() || auth->second.rfind(prefix, 0) != 0 ||
            !tokens.count(auth->second.substr(prefix.size()))) {
            reply(socket, 401, "text/plain", "Token invalid");
            return;
        }
        const std::string list = kListPath;
        if (r.method == "GET" && r.path == list) {
            owner->listRequests++;
            // Leaves the request unanswered with the connection open, so a test can act while the
            // client waits. It is counted by then, which shows the test that it has arrived.
            if (owner->holdDocumentList) {
                held.push_back(socket);
                return;
            }
            if (owner->endlessListBytes != 0) {
                stream(socket, owner->endlessListBytes);
                return;
            }
            // A missing start-index reads as 0. The index is an offset from 0: five documents with
            // a page size of 2 give pages from 0, 2 and 4, the first two with next links to 2 and
            // 4, the last without one.
            int start = std::atoi(QueryValue(r.query, "start-index").c_str());
            std::vector<std::string> ids;
            for (const auto& [id, d] : owner->docs) {
                ids.push_back(id);
            }
            size_t from = size_t(std::max(0, start));
            size_t to = std::min(ids.size(), from + size_t(owner->pageSize));
            // The inner min covers a start beyond the end: with five documents and a start of 9,
            // both ends become 5 and the page is empty.
            std::vector<std::string> page(ids.begin() + long(std::min(from, ids.size())),
                                          ids.begin() + long(to));
            std::string next;
            if (to < ids.size()) {
                next = base() + list + "?showfolders=true&start-index=" + std::to_string(to);
            }
            reply(socket, 200, "application/atom+xml", feed(page, base() + list, next));
            return;
        }
        // The slash before the id and the 9 characters of "/contents" make 10, so a longer path
        // has at least one character of id between them.
        if (r.path.rfind(list + "/", 0) == 0 && r.path.size() > list.size() + 10 &&
            r.path.compare(r.path.size() - 9, 9, "/contents") == 0) {
            std::string folder =
                Decoded(r.path.substr(list.size() + 1, r.path.size() - list.size() - 10));
            if (!owner->docs.count(folder)) {
                reply(socket, 404, "text/plain", "no folder");
                return;
            }
            if (r.method == "GET") {
                std::vector<std::string> ids;
                // Searches the documents' parent lists, so a document with several parents appears
                // in each of those folders. This feed is not split into pages.
                for (const auto& [id, d] : owner->docs) {
                    for (const auto& p : d.parents) {
                        if (p == folder) {
                            ids.push_back(id);
                        }
                    }
                }
                reply(socket, 200, "application/atom+xml", feed(ids, base() + r.path, ""));
                return;
            }
            // Any method other than GET counts as an upload into this folder.
            int status = 0;
            // Conversion is the default: only the exact value "false" turns it off, and a missing
            // parameter does not.
            std::string id =
                createFrom(r, folder, QueryValue(r.query, "convert") != "false", &status);
            if (id.empty()) {
                refuse(socket, status);
                return;
            }
            reply(socket, 201, "application/atom+xml", owner->EntryXml(id));
            return;
        }
        if (r.method == "POST" && r.path == list) {
            int status = 0;
            // The same upload without a parent, which places the document at the root.
            std::string id = createFrom(r, "", QueryValue(r.query, "convert") != "false", &status);
            if (id.empty()) {
                refuse(socket, status);
                return;
            }
            reply(socket, 201, "application/atom+xml", owner->EntryXml(id));
            return;
        }
        if (r.method == "PUT" &&
            (r.path.rfind(kMediaPath, 0) == 0 || r.path.rfind(list + "/", 0) == 0)) {
            // The edit link and the media link both end in the encoded id, so one rule serves
            // both.
            std::string id = Decoded(r.path.substr(r.path.rfind('/') + 1));
            auto doc = owner->docs.find(id);
            if (doc == owner->docs.end()) {
                reply(socket, 404, "text/plain", "no entry");
                return;
            }
            // Scripts are keyed by title, not by id, because tests choose titles but do not choose
            // ids.
            auto scripted = owner->updateStatus.find(doc->second.title);
            if (scripted != owner->updateStatus.end()) {
                refuse(socket, scripted->second);
                return;
            }
            GDEntry meta;
            std::string data;
            bool withData = false;
            auto type = r.headers.find("content-type");
            // A multipart body brings an entry and new content; any other body has to be an entry
            // alone and changes no content.
            if (type != r.headers.end() && type->second.rfind("multipart/related", 0) == 0) {
                for (auto& [partType, bytes] : Parts(r)) {
                    if (partType.rfind("application/atom+xml", 0) == 0) {
                        (void)ReadAtomEntry(bytes, &meta);
                    } else {
                        data = bytes;
                        withData = true;
                    }
                }
            } else if (ReadAtomEntry(r.body, &meta) != 0) {
                reply(socket, 400, "text/plain", "bad entry");
                return;
            }
            // The star is the only thing taken from the entry; the title and the parents stay as
            // they are.
            doc->second.starred = meta.starred;
            // The flag tells an upload of zero bytes, which empties the document, from a request
            // without content, which leaves it alone.
            if (withData) {
                doc->second.content = data;
            }
            // Moves the date on by one second, so the next list shows the document as changed.
            doc->second.updated = ++owner->clock;
            reply(socket, 200, "application/atom+xml", owner->EntryXml(id));
            return;
        }
        if (r.method == "GET" && r.path.rfind(kDownloadPath, 0) == 0) {
            std::string id = Decoded(r.path.substr(sizeof kDownloadPath - 1));
            auto doc = owner->docs.find(id);
            if (doc == owner->docs.end()) {
                reply(socket, 404, "text/plain", "no entry");
                return;
            }
            auto scripted = owner->exportStatus.find(doc->second.title);
            if (scripted != owner->exportStatus.end()) {
                refuse(socket, scripted->second);
                return;
            }
            if (owner->holdExportAfter) {
                // The head with the whole length, then only the first bytes: the transfer
                // stays open halfway.
                const std::string& body = doc->second.content;
                // With 1000 bytes of content and a limit of 100, the head promises 1000 and 100
                // follow, leaving the client waiting for 900. The min keeps a limit above the
                // content's size within the content.
                size_t sent = std::min(*owner->holdExportAfter, body.size());
                std::string head = "HTTP/1.1 200 X\r\nContent-Type: application/octet-stream"
                                   "\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
                socket->write(head.data(), qint64(head.size()));
                socket->write(body.data(), qint64(sent));
                // Tells the test that the transfer has reached its halt.
                owner->exportsHeld++;
                return;
            }
            reply(socket, 200, "application/octet-stream", doc->second.content);
            return;
        }
        reply(socket, 404, "text/plain", "unknown");
    }

    // Called for each batch of bytes. The buffer belongs to the connection and carries an
    // incomplete request over to the next call, where the head is parsed afresh.
    void read(QSslSocket* socket, std::shared_ptr<std::string> buffer) {
        QByteArray bytes = socket->readAll();
        buffer->append(bytes.constData(), size_t(bytes.size()));
        size_t headEnd = buffer->find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            return;
        }
        Request r;
        std::string head = buffer->substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        size_t sp1 = first.find(' ');
        size_t sp2 = first.find(' ', sp1 + 1);
        r.method = first.substr(0, sp1);
        // In "GET /a?b=c HTTP/1.1" the target is what lies between the two spaces; it splits into
        // the path "/a" and the query "b=c".
        std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t q = target.find('?');
        r.path = target.substr(0, q);
        r.query = q == std::string::npos ? "" : target.substr(q + 1);
        size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (at < head.size()) {
            size_t end = head.find("\r\n", at);
            std::string line =
                head.substr(at, end == std::string::npos ? std::string::npos : end - at);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // Header names are case-insensitive in HTTP, and handle looks them up in lower
                // case.
                for (char& c : name) {
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                }
                size_t v = line.find_first_not_of(' ', colon + 1);
                r.headers[name] = v == std::string::npos ? "" : line.substr(v);
            }
            if (end == std::string::npos) {
                break;
            }
            at = end + 2;
        }
        // A request without Content-Length is taken to have no body.
        size_t length = 0;
        auto cl = r.headers.find("content-length");
        if (cl != r.headers.end()) {
            length = size_t(std::stoull(cl->second));
        }
        // The 4 is the blank line after the head. With the head ending at 200 and a length of 50,
        // the request is complete at 254 bytes.
        if (buffer->size() < headEnd + 4 + length) {
            return;
        }
        r.body = buffer->substr(headEnd + 4, length);
        // Emptied before handling, so a later signal on this connection does not answer the same
        // request twice.
        buffer->clear();
        handle(socket, r);
    }
};

// Returns null with the reason in why, which must not be null itself. The object is made on the
// heap first because Impl keeps a pointer back to it.
std::unique_ptr<StandIn> StandIn::Start(std::string* why) {
    std::unique_ptr<StandIn> s(new StandIn());
    s->m_impl = std::make_unique<Impl>();
    Impl& impl = *s->m_impl;
    impl.owner = s.get();
    if (!impl.dir.isValid() || !davtest::MakeTestCA(impl.dir.path().toStdString(), &impl.ca, why)) {
        return nullptr;
    }
    QFile certFile(QString::fromStdString(impl.ca.certFile));
    QFile keyFile(QString::fromStdString(impl.ca.keyFile));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *why = "cannot read the test certificate";
        return nullptr;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(certFile.readAll()));
    // The key is read as an elliptic-curve key, so it must match the type that MakeTestCA
    // produces.
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    // Only means that clients are not asked for a certificate; the client's own check of the
    // server is not affected.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    impl.server.setSslConfiguration(config);
    // Port 0 lets the system choose a free one, so test programs running side by side do not
    // collide. base reads the chosen port back for the links.
    if (!impl.server.listen(QHostAddress::LocalHost, 0)) {
        *why = "cannot listen on 127.0.0.1";
        return nullptr;
    }
    Impl* p = &impl;
    QObject::connect(&impl.server, &QTcpServer::pendingConnectionAvailable, [p] {
        // Takes all waiting connections, since several may be queued by the time the signal is
        // handled.
        while (QTcpSocket* next = p->server.nextPendingConnection()) {
            // QSslServer creates its connections as QSslSocket, which makes the cast valid.
            auto* socket = static_cast<QSslSocket*>(next);
            auto buffer = std::make_shared<std::string>();
            QObject::connect(socket, &QIODevice::readyRead,
                             [p, socket, buffer] { p->read(socket, buffer); });
            // Frees each socket once it closes; otherwise they would pile up until the server
            // itself is destroyed.
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            // The request may have arrived before readyRead was connected, and no further signal
            // need follow for those bytes. With nothing there yet, the call does no harm.
            p->read(socket, buffer);
        }
    });
    return s;
}

StandIn::~StandIn() {
    if (m_impl) {
        m_impl->server.close();
    }
}

std::string StandIn::BaseUrl() const {
    return m_impl->base();
}

const std::string& StandIn::CaFile() const {
    return m_impl->ca.caFile;
}

// Tests use this to place documents, createFrom to store uploads. The id is the kind's name, a
// colon and a number from one counter shared by all kinds, so no number is handed out twice. An
// empty parent means the root.
std::string StandIn::Add(GDEntryKind kind, const std::string& title, const std::string& parent,
                         const std::string& content) {
    std::string id = std::string(GDEntryKindName(kind)) + ":" + std::to_string(m_nextId++);
    Doc d;
    d.kind = kind;
    d.title = title;
    if (!parent.empty()) {
        d.parents.push_back(parent);
    }
    // Each step of the clock is one second in the entry's date, so a document added later is also
    // newer.
    d.updated = ++clock;
    d.content = content;
    d.mime = kind == GDEntryKind::kPdf ? "application/pdf" : "application/msword";
    docs[id] = d;
    return id;
}

// Titles need not be unique: the first match is returned, or an empty string when there is none.
std::string StandIn::IdOf(const std::string& title) const {
    for (const auto& [id, d] : docs) {
        if (d.title == title) {
            return id;
        }
    }
    return {};
}

// Throws for an unknown id, so callers check it first or pass one they have just listed or
// created. Free text such as titles is escaped, so a name with an ampersand keeps the XML well
// formed.
std::string StandIn::EntryXml(const std::string& id) const {
    const Doc& d = docs.at(id);
    const std::string base = BaseUrl();
    const std::string edit = base + kListPath + "/" + Encoded(id);
    std::string out = "<entry><id>" + GDXmlEscape(edit) + "</id>";
    out += "<gd:resourceId>" + GDXmlEscape(id) + "</gd:resourceId>";
    out += "<updated>" + GDFormatDate(FileDate(std::chrono::seconds(d.updated))) + "</updated>";
    out += "<category scheme=\"" + std::string(kGDKindScheme) + "\" term=\"" +
           GDEntryKindTerm(d.kind) + "\" label=\"" + GDEntryKindName(d.kind) + "\"/>";
    if (d.starred) {
        out += "<category scheme=\"" + std::string(kGDLabelsScheme) + "\" term=\"" +
               kGDStarredTerm + "\" label=\"starred\"/>";
    }
    out += "<title>" + GDXmlEscape(d.title) + "</title>";
    if (d.withContentSrc) {
        // A folder's content is its list of documents, a document's is the download route; handle
        // serves both paths.
        std::string src = d.kind == GDEntryKind::kFolder ? edit + "/contents"
                                                         : base + kDownloadPath + Encoded(id);
        out += "<content type=\"" + GDXmlEscape(d.mime) + "\" src=\"" + GDXmlEscape(src) + "\"/>";
    }
    // One link for each parent, which is how the client learns the folders a document lies in.
    for (const std::string& p : d.parents) {
        out += "<link rel=\"" + std::string(kGDParentRel) + "\" href=\"" +
               GDXmlEscape(base + kListPath + "/" + Encoded(p)) + "\"/>";
    }
    out += "<link rel=\"self\" href=\"" + GDXmlEscape(edit) + "\"/>";
    // Without the edit links the document counts as read-only. Folders have no bytes to replace,
    // so they get no edit-media link.
    if (d.editable) {
        out += "<link rel=\"edit\" href=\"" + GDXmlEscape(edit) + "\"/>";
        if (d.kind != GDEntryKind::kFolder) {
            out += "<link rel=\"edit-media\" type=\"" + GDXmlEscape(d.mime) + "\" href=\"" +
                   GDXmlEscape(base + kMediaPath + Encoded(id)) + "\"/>";
        }
    }
    // Left out when neither name nor email is known; with only an email, the name element is there
    // but empty.
    if (!d.authorName.empty() || !d.authorEmail.empty()) {
        out += "<author><name>" + GDXmlEscape(d.authorName) + "</name>";
        if (!d.authorEmail.empty()) {
            out += "<email>" + GDXmlEscape(d.authorEmail) + "</email>";
        }
        out += "</author>";
    }
    return out + "</entry>";
}

} // namespace docstest
