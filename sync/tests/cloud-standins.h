// Stand-ins for the Box, Dropbox and SugarSync services on 127.0.0.1 over HTTPS (the throwaway
// CA of dav-harness.h), in the test process on the main event loop. One server is started per
// test program and stopped at its end; each test installs the service it talks to. Tests
// script accounts, files and failures, and read what arrived.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cloudtest {

struct Request {
    std::string method, path, query, body;
    std::map<std::string, std::string> headers; // lower-case names
    /// A query parameter, percent-decoded; "" when absent.
    std::string Query(const std::string& name) const;
    std::string Header(const std::string& lowerName) const;
};

struct Reply {
    int status = 200;
    std::string type = "text/xml";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Not answered at all (a request left hanging until the client stops it).
    bool hold = false;
    /// The head and only this many bytes of the body, then nothing more (the connection stays
    /// open).
    size_t stallAfter = std::string::npos;
    /// The body one byte every this many milliseconds (0: all at once).
    int trickleMs = 0;
};

/// The server: every request goes to `handler`; every request is kept in `seen`.
class HttpsStandIn {
public:
    /// The program's one server, started on first use; null (with `Failure()`) when it cannot.
    static HttpsStandIn* Get();
    static const std::string& Failure();

    std::string BaseUrl() const;   ///< "https://127.0.0.1:PORT"
    std::string Authority() const; ///< "127.0.0.1:PORT"
    const std::string& CaFile() const;

    std::function<Reply(const Request&)> handler;
    std::vector<Request> seen;

    struct Impl;
    ~HttpsStandIn();

private:
    HttpsStandIn() = default;
    std::unique_ptr<Impl> m_impl;
};

/// The parts of a multipart/form-data body: (headers of the part, bytes); the boundary found.
struct MultipartPart {
    std::string disposition; // the Content-Disposition line's value
    std::string type;        // the part's Content-Type ("" when none)
    std::string bytes;
};
bool ReadMultipart(const Request& r, std::string* boundary, std::vector<MultipartPart>* parts);
/// The filename="..." of a Content-Disposition, as written.
std::string DispositionFileName(const std::string& disposition);

// Box (REST API 1.0).
struct BoxStandIn {
    struct Item {
        bool folder = false;
        std::string name;
        uint64_t parent = 0;
        std::string content;
        int64_t updated = 1300000000;
        std::string owner = "77";
        std::string permissions = "gdupnsv";
    };
    std::string apiKey = "boxkey0123456789abcdefghijklmnop";
    std::map<std::string, std::string> users{{"ann@example.com", "box-Pa55"}};
    std::string token = "boxtoken-9f8e7d";
    std::string userId = "77";
    std::map<uint64_t, Item> items;
    uint64_t nextId = 1000;
    int64_t clock = 1300001000;
    /// HTTP statuses by request kind: "login", "listing", "upload", "overwrite", "info",
    /// "download".
    std::map<std::string, int> statusFor;
    /// Statuses written into replies: "listing" (e.g. "e_folder_id"), "upload".
    std::map<std::string, std::string> replyStatusFor;
    /// Requests of this kind are not answered.
    std::string holdKind;
    std::string downloadType = "application/octet-stream";
    /// What the uploads carried: boundary and the filename as written.
    std::vector<std::string> boundaries, fileNames;
    int logins = 0;

    uint64_t Add(uint64_t parent, const std::string& name, bool folder,
                 const std::string& content = "");
    void Install(HttpsStandIn& server);

private:
    Reply Handle(const Request& r);
};

// Dropbox (API version 0), every request's OAuth signature checked.
struct DropboxStandIn {
    struct Item {
        bool folder = false;
        std::string content;
        int64_t modified = 1300000000;
    };
    std::string consumerKey = "dbxconsumer0001";
    std::string consumerSecret = "dbxsecret000001";
    std::map<std::string, std::string> users{{"ann@example.com", "dbx-Pa55 w&rd"}};
    std::string tokenKey = "dbxtoken-abc", tokenSecret = "dbxtokensecret-xyz";
    std::map<std::string, Item> items; // by path ("/Docs/a.doc"); folders too
    int64_t clock = 1300001000;
    /// HTTP statuses of a listing, by folder path ("" the root).
    std::map<std::string, int> listingStatus;
    std::set<std::string> deleted; // folders answered with is_deleted
    std::map<std::string, int> statusFor; // "token", "files", "upload", "metadata"
    std::string holdKind;
    std::string downloadType = "application/octet-stream";
    int refusedSignatures = 0;
    int logins = 0;
    std::vector<std::string> listed; // folder paths listed, in order

    void Add(const std::string& path, bool folder, const std::string& content = "");
    std::string HashOf(const std::string& folder) const;
    void Install(HttpsStandIn& server);

private:
    Reply Handle(const Request& r);
    bool SignatureGood(const Request& r, bool tokenNeeded);
};

// SugarSync, the token from the authorization's Location checked on every later request.
struct SugarSyncStandIn {
    struct Item {
        bool folder = false;
        bool workspace = false;
        std::string name;
        std::string parent; // id, "" for workspaces and special folders
        std::string content;
        std::string modified = "2011-03-04T05:06:07.000-08:00";
    };
    std::string keyId = "SSKEYID0123456789ABCDEFGHI";
    std::string privateKey = "SSPRIVATE0123456789abcdefghijklmnopqrstuvwx";
    std::map<std::string, std::string> users{{"ann@example.com", "ss<Pa55>"}};
    std::string token; // made at the first login
    std::map<std::string, Item> items; // by id
    std::vector<std::string> special;  // ids: magic briefcase, mobile photos, deleted, web archive
    int nextId = 100;
    int pageSize = 100;
    /// The login reply carries no Location.
    bool noLocation = false;
    /// New files' Locations are written with http://.
    bool plainHttpLocations = false;
    /// A collection's contents pages never advance (the same page again and again).
    std::string stuckFolder;
    std::map<std::string, int> statusFor; // "login", "user", "data", "download", "create"
    std::string holdKind;
    int logins = 0;
    std::vector<std::string> authorizations; // of every request after the login
    std::vector<std::string> contentsQueries;

    std::string Add(const std::string& parent, const std::string& name, bool folder,
                    const std::string& content = "");
    std::string Ref(const std::string& id) const;
    void Install(HttpsStandIn& server);

private:
    Reply Handle(const Request& r);
    std::string base;
};

} // namespace cloudtest
