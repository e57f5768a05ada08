// The Dropbox API's JSON replies (version 0) as records, and the way a Dropbox path goes into a
// URL. Replies are read without exceptions; one nested deeper than kDropboxMaxJsonDepth, or not
// JSON, or missing what the record needs, is refused with a reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kDropboxMaxJsonDepth = 64;

/// The token reply of a login.
struct DropboxToken {
    std::string token;
    std::string secret;
};

/// One entry of a folder's `contents`.
struct DropboxEntry {
    std::string path; ///< as the server gives it
    bool isDir = false;
    bool isDeleted = false;
    /// `modified` as written ("" when absent).
    std::string modified;
    /// `bytes`; 0 when absent, negative or not a number.
    uint64_t bytes = 0;
};

/// A metadata reply: a folder's (with its hash and contents) or a file's.
struct DropboxMetadata {
    std::string path;
    std::string hash; ///< "" when the reply has none
    bool isDir = false;
    bool isDeleted = false;
    std::string modified;
    uint64_t bytes = 0;
    /// Present when the reply has a `contents` array; entries that are not objects or have no
    /// path are left out.
    bool hasContents = false;
    std::vector<DropboxEntry> contents;
};

/// False (with the reason) unless the reply is a JSON object with string `token` and `secret`.
bool ReadDropboxToken(std::string_view reply, DropboxToken* out, std::string* why);
/// False (with the reason) unless the reply is a JSON object; absent fields stay empty.
bool ReadDropboxMetadata(std::string_view reply, DropboxMetadata* out, std::string* why);

/// A `modified` time ("Sat, 21 Aug 2010 22:31:20 +0000", English names whatever the locale);
/// none when it is no such date or one the clock cannot hold.
std::optional<std::chrono::system_clock::time_point> DropboxDate(std::string_view text);

/// A path as it goes into a URL: UTF-8 percent-encoded, everything but letters, digits, "-",
/// "." and "_" escaped (also "~" and the URL delimiters), then every "%2F" back to "/".
std::string DropboxEncodePath(std::string_view path);
