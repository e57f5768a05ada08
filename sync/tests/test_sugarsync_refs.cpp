// Where SugarSync refs may send the account's token, and the folder hash of a parentless
// collection.
#include <string>

#include <gtest/gtest.h>

#include "sync/cloud/providers/sugarsync-refs.h"

namespace {

TEST(SugarSyncRefs, TheTokenGoesOnlyToTheApiHostOverHttps) {
    const struct {
        const char* ref;
        const char* url; // nullptr: refused
    } kCases[] = {
        {"https://api.example.com/folder/:sc:1:2", "https://api.example.com/folder/:sc:1:2"},
        {"http://api.example.com/folder/:sc:1:2", "https://api.example.com/folder/:sc:1:2"},
        {"HTTPS://API.Example.com/file/x?y=1", "https://api.example.com/file/x?y=1"},
        {"https://api.example.com:443/user", "https://api.example.com/user"},
        {"https://api.example.com", "https://api.example.com"},
        {"https://api.example.com:8443/user", nullptr},
        {"https://evil.example.net/folder/1", nullptr},
        {"https://api.example.com.evil.net/folder/1", nullptr},
        {"https://api.example.com@evil.net/folder/1", nullptr},
        {"https://evil.net/x@api.example.com", nullptr},
        {"ftp://api.example.com/folder/1", nullptr},
        {"/folder/1", nullptr},
        {"", nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.ref);
        const std::optional<std::string> url = SugarSyncRequestUrl(c.ref, "api.example.com");
        if (c.url == nullptr)
            EXPECT_FALSE(url.has_value()) << *url;
        else
            EXPECT_EQ(url.value_or("(refused)"), c.url);
    }
    // An empty API host matches no ref, not even a well-formed one.
    EXPECT_FALSE(SugarSyncRequestUrl("https://api.example.com/x", "").has_value());
    // A port in the API host must be matched by the ref and is kept in the result.
    EXPECT_EQ(SugarSyncRequestUrl("http://127.0.0.1:8443/x", "127.0.0.1:8443").value_or(""),
              "https://127.0.0.1:8443/x");
}

TEST(SugarSyncRefs, FnvOneAHash) {
    // FNV-1a 32-bit reference values.
    EXPECT_EQ(SugarSyncRefHash(""), 0x811c9dc5u);
    EXPECT_EQ(SugarSyncRefHash("a"), 0xe40c292cu);
    EXPECT_EQ(SugarSyncRefHash("foobar"), 0xbf9cf968u);
    // The folder string is the hash of "a" checked above, written as lower-case hex without a
    // prefix.
    EXPECT_EQ(SugarSyncFolderPathString("a"), "e40c292c");
    // Repeated calls must agree, so the string can identify the same collection again.
    EXPECT_EQ(SugarSyncFolderPathString("https://api.example.com/workspace/:sc:1:1"),
              SugarSyncFolderPathString("https://api.example.com/workspace/:sc:1:1"));
}

} // namespace
