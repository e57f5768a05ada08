// Dropbox's JSON replies read into records, dates, and paths as they go into URLs.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "sync/cloud/providers/dropbox-replies.h"

namespace {

// A reply is accepted only as an object whose token and secret are both strings; the extra uid
// does no harm. A refusal must also give a reason in why.
TEST(DropboxReplies, TokenReplies) {
    const struct {
        std::string reply;
        bool ok;
    } kCases[] = {
        {R"({"token": "tk", "secret": "ts", "uid": 7})", true},
        {R"({"token": "tk"})", false},
        {R"({"token": 5, "secret": "ts"})", false},
        {R"(["token", "secret"])", false},
        {R"({"token": "tk", "secret": "ts")", false}, // cut short
        {"", false},
        {std::string(100000, '[') + std::string(100000, ']'), false}, // too deep, refused unread
    };
    for (const auto& c : kCases) {
        // Cut to 60 characters because the last reply is 200000 brackets long.
        SCOPED_TRACE(c.reply.substr(0, 60));
        DropboxToken token;
        std::string why;
        EXPECT_EQ(ReadDropboxToken(c.reply, &token, &why), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(token.token, "tk");
            EXPECT_EQ(token.secret, "ts");
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

// One odd entry must not spoil the listing. Of the six entries, the one without a path and the
// bare string are dropped, so the sixth lands at index 3.
TEST(DropboxReplies, FolderMetadataWithHashEntriesAndOddValues) {
    const std::string reply = R"({
        "hash": "37eb1ba1849d4b0fb0b28caf7ef3af52", "is_dir": true, "path": "/Docs",
        "contents": [
            {"path": "/Docs/a b.docx", "is_dir": false, "bytes": 5000000000,
             "modified": "Sat, 21 Aug 2010 22:31:20 +0000"},
            {"path": "/Docs/Sub", "is_dir": true, "bytes": 0},
            {"path": "/Docs/gone.txt", "is_deleted": true, "bytes": -3},
            {"is_dir": false},
            "not an object",
            {"path": "/Docs/caf\u00e9.txt", "bytes": "12", "modified": 17}
        ]})";
    DropboxMetadata m;
    std::string why;
    ASSERT_TRUE(ReadDropboxMetadata(reply, &m, &why)) << why;
    EXPECT_EQ(m.hash, "37eb1ba1849d4b0fb0b28caf7ef3af52");
    EXPECT_TRUE(m.isDir);
    EXPECT_FALSE(m.isDeleted);
    ASSERT_TRUE(m.hasContents);
    ASSERT_EQ(m.contents.size(), 4u);
    EXPECT_EQ(m.contents[0].path, "/Docs/a b.docx");
    // More than 32 bits hold: cut to 32 bits, this size would read 705032704.
    EXPECT_EQ(m.contents[0].bytes, 5000000000u);
    EXPECT_EQ(m.contents[0].modified, "Sat, 21 Aug 2010 22:31:20 +0000");
    EXPECT_TRUE(m.contents[1].isDir);
    EXPECT_TRUE(m.contents[2].isDeleted);
    // A negative size becomes 0 and does not wrap round to a huge unsigned number.
    EXPECT_EQ(m.contents[2].bytes, 0u);
    EXPECT_EQ(m.contents[3].path, "/Docs/caf\xC3\xA9.txt");
    // The size came as a string and the date as a number; values of the wrong type are left at
    // their defaults and the entry is kept.
    EXPECT_EQ(m.contents[3].bytes, 0u);
    EXPECT_EQ(m.contents[3].modified, "");

    // A file's metadata (after an upload) and a deleted folder: no contents.
    ASSERT_TRUE(ReadDropboxMetadata(
        R"({"path": "/x.txt", "modified": "Tue, 19 Jul 2011 21:55:38 +0000", "bytes": 9})", &m, &why));
    // m still held the listing read before, so this also shows that a read clears what an earlier
    // reply left.
    EXPECT_FALSE(m.hasContents);
    EXPECT_EQ(m.modified, "Tue, 19 Jul 2011 21:55:38 +0000");
    ASSERT_TRUE(ReadDropboxMetadata(R"({"path": "/old", "is_dir": true, "is_deleted": true})", &m, &why));
    EXPECT_TRUE(m.isDeleted);
    // Valid JSON, but not an object.
    EXPECT_FALSE(ReadDropboxMetadata("null", &m, &why));
}

TEST(DropboxReplies, DatesAndPaths) {
    const auto d = DropboxDate("Sat, 21 Aug 2010 22:31:20 +0000");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*d), 1282429880);
    // One hour later on the clock in a zone one hour ahead: 23:31:20 less 01:00 is the same moment
    // as d.
    const auto zoned = DropboxDate("Sat, 21 Aug 2010 23:31:20 +0100");
    ASSERT_TRUE(zoned.has_value());
    EXPECT_EQ(*zoned, *d);
    EXPECT_FALSE(DropboxDate("2010-08-21T22:31:20Z").has_value());
    EXPECT_FALSE(DropboxDate("").has_value());

    // Slashes stay as separators, while the other punctuation shown, "~" included, is escaped.
    // Letters beyond ASCII are escaped byte by byte in UTF-8, so one é gives "%C3%A9".
    const struct {
        const char* path;
        const char* encoded;
    } kPaths[] = {
        {"/Docs/a b.docx", "/Docs/a%20b.docx"},
        {"/x!*'();:@&=+$,?%#[]~", "/x%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%3F%25%23%5B%5D%7E"},
        {"/caf\xC3\xA9", "/caf%C3%A9"},
        {"/a%2Fb", "/a%252Fb"}, // a name's own "%2F" stays a name
        {"", ""},
    };
    for (const auto& p : kPaths)
        EXPECT_EQ(DropboxEncodePath(p.path), p.encoded) << p.path;
}

} // namespace
