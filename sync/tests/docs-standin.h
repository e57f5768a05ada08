// A stand-in for the online-documents service on 127.0.0.1 over HTTPS (the throwaway CA of
// dav-harness.h), in the test process on the main event loop: sign-in, the document list in
// pages, folders' own feeds, inserts, updates and exports, every reply as the feed client
// reads it. Tests script its documents and failures and read its counts; it answers only while
// the test pumps the event loop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sync/online/gd-feed.h"

namespace docstest {

struct Doc {
    GDEntryKind kind = GDEntryKind::kDocument;
    std::string title;
    std::vector<std::string> parents; // resource ids of folders
    std::string authorName = "Alice";
    std::string authorEmail = "alice@example.com";
    bool starred = false;
    int64_t updated = 0; // seconds since 1970
    std::string content;
    std::string mime = "application/msword";
    bool editable = true;
    bool withContentSrc = true;
};

class StandIn {
public:
    /// Starts on a free port; null with `why` when it cannot.
    static std::unique_ptr<StandIn> Start(std::string* why);
    ~StandIn();

    std::string BaseUrl() const;
    const std::string& CaFile() const;

    // The service's state, changed by tests between runs.
    std::map<std::string, std::string> users; // e-mail to password
    std::map<std::string, Doc> docs;          // by resource id
    int pageSize = 1000;
    int64_t clock = 1700000000;
    /// Status answers by the document's title: of an update, an insert or an export.
    std::map<std::string, int> updateStatus, insertStatus, exportStatus;
    /// The document list is not answered while set (a request left hanging).
    bool holdDocumentList = false;
    /// When set, an export sends its head and only this many bytes of its body, and the rest
    /// never comes (the connection stays open).
    std::optional<size_t> holdExportAfter;
    /// When non-zero, the document list is answered with a feed this many bytes long, sent in
    /// chunks (no length ahead) as fast as the client takes them.
    uint64_t endlessListBytes = 0;

    // Counts and what arrived.
    int signIns = 0;
    int requests = 0;
    int listRequests = 0;
    int exportsHeld = 0;
    std::vector<std::string> log; // "METHOD path"
    std::vector<std::string> authorizations;
    /// The last body of each request whose path was not a sign-in (for secrets checks).
    std::vector<std::string> bodies;

    /// Adds a document (or folder) and returns its resource id.
    std::string Add(GDEntryKind kind, const std::string& title, const std::string& parent = "",
                    const std::string& content = "");
    /// The first resource id with that title, or "".
    std::string IdOf(const std::string& title) const;
    /// The entry's XML as the service writes it.
    std::string EntryXml(const std::string& id) const;
    std::string Touch(const std::string& id) {
        docs.at(id).updated = ++clock;
        return id;
    }

    struct Impl;

private:
    StandIn() = default;
    std::unique_ptr<Impl> m_impl;
    int m_nextId = 1;
    friend struct Impl;
};

} // namespace docstest
