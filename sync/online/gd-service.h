// The client of the online-documents service's feeds, over the HTTP fetcher: a service
// instance per user and kind (documents or spreadsheets) signs in with the user's credentials
// in a POST body, then sends every request with its token to the configured service only. One
// request at a time; completions come on the main event loop and never after Cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "appbase/store-error.h"
#include "sync/net/http-fetcher.h"
#include "sync/online/gd-feed.h"

/// The setting naming the service's address ("https://host:port"); empty: nothing is sent.
inline constexpr char kGoogleDocsServiceURL[] = "kGoogleDocsServiceURL";
/// Service names of the two instance kinds, as the sign-in names them.
inline constexpr char kGDDocsServiceName[] = "writely";
inline constexpr char kGDSpreadsheetServiceName[] = "wise";
/// Paths under the service's address.
inline constexpr char kGDSignInPath[] = "/accounts/ClientLogin";
inline constexpr char kGDDocumentListPath[] = "/feeds/default/private/full";
/// Entries per page of the document list.
inline constexpr int kGDDocumentListPageSize = 1000;
/// A document list of more pages than this is taken for a loop of next links.
inline constexpr int kGDMaxFeedPages = 10000;

struct GDServiceConfig {
    /// "https://127.0.0.1:8443": requests with the token go nowhere else.
    std::string baseUrl;
    /// Extra CA certificates (PEM), "" for the system's only.
    std::string caFile;
    /// The time bounds of every request.
    HttpTimeouts timeouts;
    std::string userAgent = "Brommel Ostrane iPhone (1.0)";
};

class GDocsService {
public:
    using Done = std::function<void(const StoreErrorPtr&)>;
    using FeedDone = std::function<void(const StoreErrorPtr&, const GDFeed&)>;
    using EntryDone = std::function<void(const StoreErrorPtr&, const GDEntry&)>;
    using DataDone = std::function<void(const StoreErrorPtr&, const std::string& bytes)>;
    using Progress = std::function<void(uint64_t sent, uint64_t total)>;

    /// Credentials are kept only when both are non-empty; the password is registered with the
    /// redaction at once.
    GDocsService(GDServiceConfig config, std::string serviceName, const std::string& username,
                 const std::string& password);
    ~GDocsService();
    GDocsService(const GDocsService&) = delete;
    GDocsService& operator=(const GDocsService&) = delete;

    const std::string& serviceName() const { return m_serviceName; }
    const std::string& username() const { return m_username; }
    bool hasCredentials() const { return !m_username.empty(); }
    bool isSignedIn() const { return !m_token.empty(); }

    void SignIn(Done done);
    /// The whole document list (folders included), every next link followed.
    void FetchDocumentList(FeedDone done);
    /// One feed (a folder's own feed), its next links followed.
    void FetchFeed(const std::string& url, FeedDone done);
    /// Posts a new entry of a kind with its data to a feed address (the entry and the data in
    /// one multipart request); the generic file kind adds the option that keeps the upload as
    /// it is.
    void InsertEntry(const std::string& url, GDEntryKind kind, const std::string& data,
                     const std::string& mime, const std::string& slug, EntryDone done);
    /// Updates an entry: its title and star, and with `data` its content in the same request.
    void UpdateEntry(const std::string& url, const GDEntry& entry,
                     const std::optional<std::string>& data, const std::string& mime,
                     const std::string& slug, EntryDone done);
    /// A signed GET (an export); failures carry the HTTP status domain.
    void FetchSigned(const std::string& url, DataDone done);
    /// Reports the request body's progress of the next requests (none: off).
    void SetUploadProgress(Progress progress) { m_progress = std::move(progress); }
    /// Stops the request in flight: none of its completions runs.
    void Cancel();
    bool Busy() const;

    /// The document list's first page address for a service address.
    static std::string DocumentListUrl(const std::string& baseUrl);
    /// `url` with named query parameters added.
    static std::string AddQuery(const std::string& url, const std::string& name,
                                const std::string& value);

private:
    struct Send;
    void Request(HttpRequest request, bool statusDomain,
                 std::function<void(const StoreErrorPtr&, const HttpResponse&)> done);
    void SignedRequest(HttpRequest request, bool statusDomain,
                       std::function<void(const StoreErrorPtr&, const HttpResponse&)> done);
    /// The request's body and type: the entry and the data as multipart/related (RFC 2387).
    static void Multipart(HttpRequest* request, const std::string& atom, const std::string& data,
                          const std::string& mime);
    void NextPage(std::string url, std::shared_ptr<GDFeed> feed, int pages, FeedDone done);
    bool OwnAddress(const std::string& url) const;
    void Later(std::function<void()> run);

    GDServiceConfig m_config;
    std::string m_serviceName;
    std::string m_username;
    std::string m_password;
    std::string m_token;
    Progress m_progress;
    HttpFetcher m_fetcher;
    /// Grows with each request and on Cancel: a completion of an older one is dropped.
    std::shared_ptr<uint64_t> m_generation;
};

/// An error of the service: its domain, the status as code, and a 403's structured codes.
StoreErrorPtr GDServiceError(const HttpResponse& response, bool statusDomain);
