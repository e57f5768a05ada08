// The multistatus reader and the path helpers of the WebDAV provider, on fixed replies.
#include <gtest/gtest.h>

#include "sync/cloud/providers/webdav-multistatus.h"

namespace {

// A reply as apache's mod_dav writes it: the folder first, live properties under lp1.
const char kApacheReply[] = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:ns0="DAV:">
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/alice/Docs/</D:href>
<D:propstat><D:prop><lp1:resourcetype><D:collection/></lp1:resourcetype>
<lp1:getlastmodified>Tue, 15 Dec 2026 17:00:00 GMT</lp1:getlastmodified>
<lp1:getetag>"1000-5f0a"</lp1:getetag><D:lockdiscovery/></D:prop>
<D:status>HTTP/1.1 200 OK</D:status></D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:">
<D:href>/dav/alice/Docs/a%20b%20%C3%BC.txt</D:href>
<D:propstat><D:prop><lp1:resourcetype/><lp1:getcontentlength>42</lp1:getcontentlength>
<lp1:getlastmodified>Tue, 15 Dec 2026 17:01:02 GMT</lp1:getlastmodified>
<lp1:getetag>"2a-5f0b"</lp1:getetag>
<D:lockdiscovery><D:activelock><D:locktype><D:write/></D:locktype>
<D:lockroot><D:href>/dav/alice/Docs/elsewhere</D:href></D:lockroot></D:activelock>
</D:lockdiscovery></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
</D:response>
</D:multistatus>)";

// The reply binds the prefixes D and lp1 to the same "DAV:" namespace, and the properties checked
// here come under lp1. The reader therefore has to match names by namespace; comparing prefixes
// would lose the type, date, etag and length.
TEST(WebDavMultistatus, ReadsApacheReply) {
    std::vector<DavResponse> r;
    // Both checks are fatal because the lines below index r[0] and r[1], which a failed or short
    // read would not have filled.
    ASSERT_EQ(ReadMultistatus(kApacheReply, &r), 0);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].path, "/dav/alice/Docs/");
    EXPECT_TRUE(r[0].isDir);
    // The folder does carry a lockdiscovery element, but an empty one. Only an activelock inside
    // it, as in the second response, counts as a lock.
    EXPECT_FALSE(r[0].isLocked);
    // The quotes belong to the etag value and are kept.
    EXPECT_EQ(r[0].etag, "\"1000-5f0a\"");
    EXPECT_EQ(r[0].modified, "Tue, 15 Dec 2026 17:00:00 GMT");
    // The response's own href, not the lock root's; decoded as UTF-8.
    EXPECT_EQ(r[1].path, "/dav/alice/Docs/a b ü.txt");
    // An empty resourcetype means a plain file; the folder's holds a collection element.
    EXPECT_FALSE(r[1].isDir);
    EXPECT_TRUE(r[1].isLocked);
    EXPECT_EQ(r[1].bytes, 42u);
}

// Each row is a whole reply. A valid multistatus without responses succeeds with an empty list,
// while an empty string or a foreign root element is an error, so callers can tell an empty result
// from a bad reply.
TEST(WebDavMultistatus, ReplyFormsTable) {
    const struct {
        const char* name;
        const char* reply;
        bool ok;
        size_t count;
        const char* firstPath;
    } cases[] = {
        {"default namespace, nginx style full URL",
         R"(<multistatus xmlns="DAV:"><response><href>https://h:8443/dav/x%7Ey/</href>)"
         R"(<propstat><prop><resourcetype><collection/></resourcetype></prop></propstat>)"
         R"(</response></multistatus>)",
         true, 1, "/dav/x~y/"},
        {"references decoded", R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/a&amp;b&#x20;c)"
                               R"(</D:href></D:response></D:multistatus>)",
         true, 1, "/a&b c"},
        {"CDATA text", R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href><![CDATA[/c%20d]]>)"
                       R"(</D:href></D:response></D:multistatus>)",
         true, 1, "/c d"},
        {"two hrefs: the first is the path",
         R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/one</D:href><D:href>/two</D:href>)"
         R"(</D:response></D:multistatus>)",
         true, 1, "/one"},
        {"no responses", R"(<D:multistatus xmlns:D="DAV:"/>)", true, 0, ""},
        {"not DAV's namespace", R"(<x:multistatus xmlns:x="urn:other"/>)", false, 0, ""},
        {"another root", R"(<D:error xmlns:D="DAV:"/>)", false, 0, ""},
        {"document type refused",
         "<!DOCTYPE m [<!ENTITY e \"boom\">]><D:multistatus xmlns:D=\"DAV:\"><D:response>"
         "<D:href>&e;</D:href></D:response></D:multistatus>",
         false, 0, ""},
        {"truncated", R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/a</D:href>)", false,
         0, ""},
        {"empty", "", false, 0, ""},
        {"text only", "HTTP/1.1 207", false, 0, ""},
        {"nested responses", R"(<D:multistatus xmlns:D="DAV:"><D:response><D:response/>)"
                             R"(</D:response></D:multistatus>)",
         false, 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<DavResponse> r;
        const ResultCode rc = ReadMultistatus(c.reply, &r);
        // Only zero or nonzero is compared, so the rows do not fix which error code a bad reply
        // gives.
        EXPECT_EQ(rc == 0, c.ok) << c.name;
        if (!c.ok) {
            // A failed read must leave no partial result: the truncated row has a complete href
            // "/a" before the text breaks off, yet nothing may be returned.
            EXPECT_TRUE(r.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(r.size(), c.count) << c.name;
        if (c.count > 0)
            EXPECT_EQ(r[0].path, c.firstPath) << c.name;
    }
}

// The folder's own entry is the response naming it, wherever it stands in the reply; the first
// only when none does.
TEST(WebDavMultistatus, OwnEntryIsTheResponseNamingTheFolder) {
    // Fills in the path alone, so the choice can rest on nothing else, not even isDir.
    auto responses = [](std::vector<const char*> paths) {
        std::vector<DavResponse> out;
        for (const char* p : paths) {
            DavResponse r;
            r.path = p;
            out.push_back(r);
        }
        return out;
    };
    const struct {
        const char* name;
        std::vector<const char*> paths;
        const char* folder;
        // Zero-based index of the expected response. 0 also stands for "none names it", so the
        // result alone does not tell a match from the fallback.
        size_t own;
    } cases[] = {
        {"first, as servers usually send", {"/dav/a/", "/dav/a/x", "/dav/a/y"}, "/dav/a/", 0},
        {"last", {"/dav/a/x", "/dav/a/y", "/dav/a/"}, "/dav/a/", 2},
        {"trailing slash on neither side", {"/dav/a/x", "/dav/a"}, "/dav/a", 1},
        {"trailing slash on the reply only", {"/dav/a/x", "/dav/a/"}, "/dav/a", 1},
        {"trailing slash on the folder only", {"/dav/a/x", "/dav/a"}, "/dav/a/", 1},
        {"a child whose name starts like the folder", {"/dav/a b/c", "/dav/a b"}, "/dav/a b/", 1},
        {"none names it: the first", {"/elsewhere/", "/dav/a/x"}, "/dav/a/", 0},
        {"the root", {"/x", "/"}, "/", 1},
    };
    // A trailing slash on either side makes no difference, but the rest must be equal. For the
    // folder "/dav/a b/", a prefix test would stop at "/dav/a b/c" (index 0) instead of the folder
    // itself at 1.
    for (const auto& c : cases)
        EXPECT_EQ(FindOwnResponse(responses(c.paths), c.folder), c.own) << c.name;
}

TEST(WebDavMultistatus, PathHelpers) {
    const struct {
        const char* href;
        const char* path;
        // Last component of the decoded path, not of the raw href.
        const char* last;
    } hrefs[] = {
        {"/dav/a%20b/", "/dav/a b/", "a b"},
        {"https://127.0.0.1:8443/dav/%C3%BC.txt", "/dav/ü.txt", "ü.txt"},
        {"http://host", "/", ""},
        {"/dav/x?version=2", "/dav/x", "x"},
        {"/bad%zz%2", "/bad%zz%2", "bad%zz%2"},
        {"/dav/100%25 sure", "/dav/100% sure", "100% sure"},
    };
    for (const auto& h : hrefs) {
        // Queries are dropped and escapes are decoded once: "100%25 sure" gives "100% sure".
        // Malformed ones such as "%zz" or a cut-off "%2" stay as they are.
        EXPECT_EQ(HrefPath(h.href), h.path) << h.href;
        // A trailing slash does not yield an empty name: "/dav/a b/" gives "a b". Only the root
        // "/" has none.
        EXPECT_EQ(LastPathComponent(HrefPath(h.href)), h.last) << h.href;
    }
    // Encoding escapes everything but unreserved letters and "/", and decodes back.
    const std::string name = "/dav/a b~c!*'();:@&=+$,?%#[]ü";
    // Escapes work on UTF-8 bytes with uppercase hex, so "ü" becomes the two escapes %C3%BC. "~"
    // is escaped as well.
    EXPECT_EQ(EncodeDavPath(name),
              "/dav/a%20b%7Ec%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%3F%25%23%5B%5D%C3%BC");
    // The round trip depends on "%" itself being escaped as %25; left bare, it could join with
    // following characters and decode to something else.
    EXPECT_EQ(PercentDecode(EncodeDavPath(name)), name);
}

} // namespace
