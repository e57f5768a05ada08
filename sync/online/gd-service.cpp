/*
 * Talks to the online-documents service over HTTP: signs in, reads paged feeds, inserts and
 * updates entries and fetches raw data. Calls that need the token go through SignedRequest, which
 * checks the address, signs in first when no token is held, and hands over to Request, which adds
 * the common headers and starts the fetcher. The shared counter m_generation ties the callbacks
 * together: a new request, Cancel or the service's destruction makes earlier completions stale,
 * and a stale one is dropped without being called. One object therefore carries one operation at a
 * time.
 */
#include "sync/online/gd-service.h"

#include <random>

#include <QCoreApplication>
#include <QMetaObject>

#include "sync/net/redaction.h"

namespace {

constexpr char kAtomType[] = "application/atom+xml";

// The service domain carries local failures as negative codes (-1 here, -2 for a foreign address,
// -3 for a missing base address), which keeps them apart from the HTTP statuses GDServiceError
// puts in the same domain.
StoreErrorPtr ReplyUnreadable() {
    auto e = std::make_shared<StoreError>();
    e->domain = kOnlineServiceErrorDomain;
    e->code = -1;
    e->description = "The service's reply could not be read.";
    return e;
}

StoreErrorPtr ForeignAddress() {
    auto e = std::make_shared<StoreError>();
    e->domain = kOnlineServiceErrorDomain;
    e->code = -2;
    e->description = "The service named an address outside its own.";
    return e;
}

/// A multipart boundary that does not occur in the data.
std::string Boundary(const std::string& data) {
    // Draws random numbers until the text is absent from the data; a boundary found inside a part
    // would end that part early.
    std::random_device rd;
    for (;;) {
        std::string b = "END_OF_PART_" + std::to_string(rd()) + std::to_string(rd());
        if (data.find(b) == std::string::npos) {
            return b;
        }
    }
}

} // namespace

void GDocsService::Later(std::function<void()> run) {
    // A failure found before anything is sent still reaches its caller on a later turn of the
    // loop, as every other completion does.
    uint64_t generation = *m_generation;
    // Only a weak pointer is captured: once the service is gone the lock fails, and after Cancel
    // or a newer request the number differs. Either way the queued call does nothing.
    std::weak_ptr<uint64_t> alive = m_generation;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, generation, run = std::move(run)] {
            auto live = alive.lock();
            if (live && *live == generation) {
                run();
            }
        },
        Qt::QueuedConnection);
}

// Turns a failed response into an error. An answer with a refusing status keeps that status as its
// code; any other failure goes to the URL loading domain. `statusDomain` picks the domain for
// refusals only.
StoreErrorPtr GDServiceError(const HttpResponse& response, bool statusDomain) {
    auto e = std::make_shared<StoreError>();
    if (response.failure == HttpFailure::kHttpStatus ||
        response.failure == HttpFailure::kAuthenticationRefused) {
        e->domain = statusDomain ? kHttpStatusErrorDomain : kOnlineServiceErrorDomain;
        e->code = response.status;
        e->httpStatus = response.status;
        e->description =
            "The service answered with status " + std::to_string(response.status) + ".";
        // Only a 403 is searched for the structured error list. If the body cannot be read as one,
        // the error still goes out with its status and no service codes.
        if (response.status == 403) {
            std::vector<std::string> codes;
            if (ReadServiceErrors(response.body, &codes) == 0) {
                e->serviceErrorCodes = std::move(codes);
            }
        }
    } else {
        e->domain = kUrlLoadingErrorDomain;
        // The native code wins when there is one; otherwise the failure's enum value stands in.
        e->code = response.nativeCode != 0 ? response.nativeCode : int(response.failure);
        // A time-out's text already names the server and says what happened.
        e->description = response.failure == HttpFailure::kTimedOut
                             ? response.errorText
                             : std::string(HttpFailureName(response.failure)) +
                                   (response.errorText.empty() ? "" : ": " + response.errorText);
    }
    return e;
}

GDocsService::GDocsService(GDServiceConfig config, std::string serviceName,
                           const std::string& username, const std::string& password)
    : m_config(std::move(config)), m_serviceName(std::move(serviceName)),
      m_generation(std::make_shared<uint64_t>(0)) {
    // Name and password are taken only as a pair; if either is empty, both members stay unset. The
    // pair is registered for redaction here, before any request can carry it.
    if (!username.empty() && !password.empty()) {
        m_username = username;
        m_password = password;
        Redaction::Shared().AddCredential(username, password);
    }
    if (!m_config.caFile.empty()) {
        m_fetcher.SetExtraCaFile(m_config.caFile);
    }
    m_fetcher.SetTimeouts(m_config.timeouts);
}

GDocsService::~GDocsService() {
    Cancel();
}

bool GDocsService::Busy() const {
    return m_fetcher.Busy();
}

void GDocsService::Cancel() {
    // Raising the number before stopping the fetcher means that a completion arriving during Stop
    // is already stale. The caller of a cancelled operation hears nothing.
    ++*m_generation;
    m_fetcher.Stop();
}

std::string GDocsService::DocumentListUrl(const std::string& baseUrl) {
    return baseUrl + kGDDocumentListPath +
           "?showfolders=true&max-results=" + std::to_string(kGDDocumentListPageSize);
}

// Picks the separator by whether the address already has a query: "/a" with convert and false
// gives "/a?convert=false", and "/a?x=1" gives "/a?x=1&convert=false".
std::string GDocsService::AddQuery(const std::string& url, const std::string& name,
                                   const std::string& value) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + GDFormEncode(name) + "=" +
           GDFormEncode(value);
}

bool GDocsService::OwnAddress(const std::string& url) const {
    const std::string& base = m_config.baseUrl;
    return !base.empty() && url.size() > base.size() && url.compare(0, base.size(), base) == 0 &&
           url[base.size()] == '/';
}

void GDocsService::Request(HttpRequest request, bool statusDomain,
                           std::function<void(const StoreErrorPtr&, const HttpResponse&)> done) {
    request.headers.emplace_back("User-Agent", m_config.userAgent);
    request.headers.emplace_back("GData-Version", "3.0");
    // Taking a new number here silences the completion of any request still under way.
    uint64_t generation = ++*m_generation;
    std::weak_ptr<uint64_t> alive = m_generation;
    HttpFetcher::Callbacks callbacks;
    if (m_progress && !request.body.empty()) {
        callbacks.sent = m_progress;
    }
    // The callbacks passed in by SignIn and NextPage hold a bare `this`, so they depend on this
    // check running before `done`: it stops them once the service is destroyed.
    callbacks.done = [alive, generation, statusDomain,
                      done = std::move(done)](const HttpResponse& response) {
        auto live = alive.lock();
        if (!live || *live != generation) {
            return;
        }
        done(response.ok() ? nullptr : GDServiceError(response, statusDomain), response);
    };
    m_fetcher.Start(std::move(request), std::move(callbacks));
}

void GDocsService::SignIn(Done done) {
    // SignedRequest does not reach this branch, because OwnAddress already refuses when the base
    // is empty; it answers direct sign-ins.
    if (m_config.baseUrl.empty()) {
        auto e = std::make_shared<StoreError>();
        e->domain = kOnlineServiceErrorDomain;
        e->code = -3;
        e->description = "No address is set for the online documents service.";
        Later([done, e] { done(e); });
        return;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = m_config.baseUrl + kGDSignInPath;
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = "accountType=HOSTED_OR_GOOGLE&Email=" + GDFormEncode(m_username) +
                   "&Passwd=" + GDFormEncode(m_password) +
                   "&service=" + GDFormEncode(m_serviceName) +
                   "&source=" + GDFormEncode(m_config.userAgent);
    // Request hooks the progress callback to any request with a body, and the sign-in form has
    // one. It is set aside so the form is not reported as part of an upload.
    Progress progress = std::move(m_progress);
    Request(std::move(request), false,
            [this, done = std::move(done)](const StoreErrorPtr& error, const HttpResponse& r) {
                if (error) {
                    done(error);
                    return;
                }
                std::string token;
                if (ReadSignInReply(r.body, &token) != 0) {
                    done(ReplyUnreadable());
                    return;
                }
                // The token is made known to the redaction before it is stored and used. It must
                // be stored before `done` runs, because a waiting SignedRequest looks at m_token
                // again and would otherwise sign in once more.
                Redaction::Shared().AddSecret(token);
                m_token = std::move(token);
                done(nullptr);
            });
    // Request has read m_progress by the time it returns, so it can be put back at once, ready for
    // the upload that follows the sign-in.
    m_progress = std::move(progress);
}

void GDocsService::SignedRequest(
    HttpRequest request, bool statusDomain,
    std::function<void(const StoreErrorPtr&, const HttpResponse&)> done) {
    // Links from feeds and entries can end up here as addresses, so the check comes before the
    // token is attached or a sign-in begins. The raised number also silences an earlier request,
    // and Later then picks up the new number.
    if (!OwnAddress(request.url)) {
        ++*m_generation;
        Later([done] { done(ForeignAddress(), HttpResponse{}); });
        return;
    }
    if (m_token.empty()) {
        // Signs in first; the request follows with the token.
        auto pending = std::make_shared<HttpRequest>(std::move(request));
        // The request sits behind a shared pointer so that copies of this callback share one body.
        // After a good sign-in the second pass finds the token and sends it; a failed sign-in ends
        // the request with its own error and an empty response.
        SignIn([this, pending, statusDomain, done](const StoreErrorPtr& error) {
            if (error) {
                done(error, HttpResponse{});
                return;
            }
            SignedRequest(std::move(*pending), statusDomain, done);
        });
        return;
    }
    request.headers.emplace_back("Authorization", "GoogleLogin auth=" + m_token);
    Request(std::move(request), statusDomain, std::move(done));
}

void GDocsService::FetchDocumentList(FeedDone done) {
    FetchFeed(DocumentListUrl(m_config.baseUrl), std::move(done));
}

void GDocsService::FetchFeed(const std::string& url, FeedDone done) {
    NextPage(url, std::make_shared<GDFeed>(), 0, std::move(done));
}

// Reads one page, adds its entries to the shared feed and calls itself for the next link. `pages`
// counts the pages read before this one. On failure the caller gets the entries gathered so far
// along with the error, so a filled feed alone does not mean a complete one.
void GDocsService::NextPage(std::string url, std::shared_ptr<GDFeed> feed, int pages,
                            FeedDone done) {
    HttpRequest request;
    request.url = std::move(url);
    SignedRequest(std::move(request), false,
                  [this, feed, pages, done](const StoreErrorPtr& error, const HttpResponse& r) {
                      if (error) {
                          done(error, *feed);
                          return;
                      }
                      GDFeed page;
                      if (ReadAtomFeed(r.body, &page) != 0) {
                          done(ReplyUnreadable(), *feed);
                          return;
                      }
                      // The insert address comes from the first page; later pages add only
                      // entries.
                      if (pages == 0) {
                          feed->postLink = page.postLink;
                      }
                      for (GDEntry& e : page.entries) {
                          feed->entries.push_back(std::move(e));
                      }
                      if (page.nextLink.empty()) {
                          done(nullptr, *feed);
                          return;
                      }
                      // Bounds a chain of next links that does not end. With a limit of 3, the
                      // third page (`pages` is 2) may be the last, but if it still names another
                      // the fetch fails.
                      if (pages + 1 >= kGDMaxFeedPages) {
                          done(ReplyUnreadable(), *feed);
                          return;
                      }
                      // The next link goes through SignedRequest again, so a page outside the
                      // service's address ends the feed with an error.
                      NextPage(page.nextLink, feed, pages + 1, done);
                  });
}

// Builds a two-part body, the entry first and the content second, and adds the Content-Type header
// itself; callers must not set one of their own.
void GDocsService::Multipart(HttpRequest* request, const std::string& atom, const std::string& data,
                             const std::string& mime) {
    // Both parts are searched, since the boundary must not occur in the entry's text either.
    std::string boundary = Boundary(data + atom);
    request->headers.emplace_back("Content-Type",
                                  "multipart/related; boundary=\"" + boundary + "\"");
    request->body = "--" + boundary + "\r\nContent-Type: " + kAtomType + "\r\n\r\n" + atom +
                    "\r\n--" + boundary + "\r\nContent-Type: " + mime + "\r\n\r\n" + data +
                    "\r\n--" + boundary + "--\r\n";
}

void GDocsService::InsertEntry(const std::string& url, GDEntryKind kind, const std::string& data,
                               const std::string& mime, const std::string& slug, EntryDone done) {
    HttpRequest request;
    request.method = "POST";
    // Plain files ask the service not to convert them; the other kinds use the address unchanged.
    request.url = kind != GDEntryKind::kFile ? url : AddQuery(url, "convert", "false");
    request.headers.emplace_back("Slug", GDSlug(slug));
    GDEntry entry;
    entry.kind = kind;
    // The slug serves twice: encoded in the header and as the title in the entry.
    entry.title = slug;
    Multipart(&request, WriteAtomEntry(entry), data, mime);
    SignedRequest(std::move(request), false,
                  [done = std::move(done)](const StoreErrorPtr& error, const HttpResponse& r) {
                      GDEntry result;
                      if (error) {
                          done(error, result);
                      } else if (ReadAtomEntry(r.body, &result) != 0) {
                          done(ReplyUnreadable(), result);
                      } else {
                          done(nullptr, result);
                      }
                  });
}

void GDocsService::UpdateEntry(const std::string& url, const GDEntry& entry,
                               const std::optional<std::string>& data, const std::string& mime,
                               const std::string& slug, EntryDone done) {
    HttpRequest request;
    request.method = "PUT";
    request.url = url;
    // "*" matches whatever version the service holds, so the update replaces it even if it changed
    // since the entry was read.
    request.headers.emplace_back("If-Match", "*");
    std::string atom = WriteAtomEntry(entry);
    // Without data only the entry is sent, and `mime` and `slug` are ignored. An empty string
    // still counts as data and sends an empty content part.
    if (data) {
        // The entry and the new content travel together.
        request.headers.emplace_back("Slug", GDSlug(slug));
        Multipart(&request, atom, *data, mime);
    } else {
        request.headers.emplace_back("Content-Type", kAtomType);
        request.body = atom;
    }
    SignedRequest(std::move(request), false,
                  [done = std::move(done)](const StoreErrorPtr& error, const HttpResponse& r) {
                      GDEntry result;
                      if (error) {
                          done(error, result);
                      } else if (ReadAtomEntry(r.body, &result) != 0) {
                          done(ReplyUnreadable(), result);
                      } else {
                          done(nullptr, result);
                      }
                  });
}

void GDocsService::FetchSigned(const std::string& url, DataDone done) {
    HttpRequest request;
    request.url = url;
    // Passing true reports a refusal in the HTTP status domain, unlike the feed and entry calls.
    // On an error the body is withheld, so the service's error page is not taken for the document.
    SignedRequest(std::move(request), true,
                  [done = std::move(done)](const StoreErrorPtr& error, const HttpResponse& r) {
                      done(error, error ? std::string() : r.body);
                  });
}
