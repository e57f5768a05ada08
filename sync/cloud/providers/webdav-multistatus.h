// The WebDAV replies the provider reads: a 207 multistatus (RFC 4918, 13) as a list of
// responses, the paths in them, and the URLs made from paths. Read through the core XML
// tokenizer: no DTD, no entities but the predefined ones and character references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

/// One `response` of a multistatus reply.
struct DavResponse {
    /// The first `href`, percent-decoded (UTF-8); a full URL reduced to its path.
    std::string path;
    /// `getlastmodified` as written (an RFC 1123 date); "" when absent or empty.
    std::string modified;
    /// `getcontentlength`; 0 when absent or not a number.
    uint64_t bytes = 0;
    /// `getetag` as written (quotes and weak mark included); "" when absent or empty.
    std::string etag;
    bool isDir = false;    ///< a `collection` resource type
    bool isLocked = false; ///< an `activelock`
};

/// Reads a multistatus reply, responses in reply order. kErrCannotHandle when the reply is not
/// XML whose root is a DAV: `multistatus`, holds a document type declaration, or ends early.
OSTX_NODISCARD ResultCode ReadMultistatus(std::string_view reply, std::vector<DavResponse>* out);

/// The index of the response describing the listed folder itself: the one whose path names
/// `folderPath` (trailing "/" ignored on both sides), else 0 (the first). `responses` must not
/// be empty.
size_t FindOwnResponse(const std::vector<DavResponse>& responses, std::string_view folderPath);

/// Percent-decodes `text` (a malformed escape stays as written).
std::string PercentDecode(std::string_view text);
/// An href's path: a full URL ("https://host/a/b") reduced to its path ("/a/b"), then
/// percent-decoded.
std::string HrefPath(std::string_view href);
/// The last component of a path, a trailing "/" ignored: "b" of "/a/b/".
std::string LastPathComponent(std::string_view path);
/// `path` without trailing "/" (the root stays "/").
std::string_view TrimTrailingSlash(std::string_view path);
/// A decoded server path as it goes into a URL: UTF-8 percent-encoded, everything but letters,
/// digits, "-", "." and "_" escaped, "/" kept.
std::string EncodeDavPath(std::string_view path);
