/*
 * Reads a WebDAV multistatus reply into a list of records and converts between hrefs and plain
 * paths. ReadMultistatus pulls items from the tokenizer in one loop: start tags open a record or
 * set its flags, text gathers in a buffer, and end tags store that buffer in the record opened
 * last. Paths are stored already decoded through HrefPath, which is the form FindOwnResponse
 * compares. The path helpers hold no state and can be called on their own.
 */
#include "sync/cloud/providers/webdav-multistatus.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/xml-references.h"
#include "core/xml-tokenizer.h"
#include "sync/net/url-encoding.h"

namespace {

// DAV: names come unprefixed however the reply declared the namespace; names of other
// namespaces keep their prefix and so never match.
const XMLPrefixBinding kDavBindings[] = {{"DAV:", ""}, {nullptr, nullptr}};

// Only letters of `name` are lowered, so `want` has to be given in lower case or it can't match.
bool NameIs(const char* name, uint32_t length, const char* want) {
    const size_t n = std::strlen(want);
    if (length != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != want[i])
            return false;
    }
    return true;
}

/// Text with its references decoded; false when memory runs out.
bool DecodeText(const std::string& raw, std::string* out) {
    if (raw.find('&') == std::string::npos) {
        *out = raw;
        return true;
    }
    // The decoder hands over a buffer that this function owns; it is copied and then released with
    // free.
    char* decoded = nullptr;
    if (DecodeXmlAttributeValue(raw.data(), raw.size(), &decoded) != 0)
        return false;
    out->assign(decoded);
    std::free(decoded);
    return true;
}

std::string Trimmed(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

} // namespace

ResultCode ReadMultistatus(std::string_view reply, std::vector<DavResponse>* out) {
    if (out == nullptr)
        return kErrBadArgument;
    // The list is emptied first and filled only after the whole reply has passed, so a reply that
    // breaks off halfway leaves it empty, not partly filled.
    out->clear();
    XMLMemorySource source{reply.data(), reply.size(), 0};
    DXMLTokenizer tok;
    tok.SetPrefixBindings(kDavBindings);
    if (tok.Initialize(XMLMemoryRead, &source) != kXMLOk)
        return kErrCannotHandle;
    std::vector<DavResponse> responses;
    std::string text; // raw text of the current element
    bool sawRoot = false;
    bool rootClosed = false;
    // Its sign is what the loop tests: zero or more means a record is open and may take values.
    int32_t responseDepth = -1; // depth of the open `response`, or -1
    DXMLTokenizerItem item;
    for (;;) {
        const unsigned rc = tok.ParseItem(&item);
        if (rc == kXMLEndOfInput)
            break;
        if (rc != kXMLOk)
            return kErrCannotHandle;
        switch (item.type) {
        case XMLItemProcessingInstruction:
            break;
        case XMLItemDeclaration:
            // Comments pass; a CDATA section is text; a document type (and so any entity it
            // could declare) is refused.
            if (std::strncmp(item.name, "[CDATA[", 7) == 0) {
                // For "[CDATA[ab]]" the length 11 leaves n = 4, and dropping the two closing
                // brackets leaves 2, the text "ab".
                uint32_t n = item.length - 7;
                if (n >= 2 && item.name[7 + n - 1] == ']' && item.name[7 + n - 2] == ']')
                    n -= 2;
                text.append(item.name + 7, n);
            } else if (std::strncmp(item.name, "--", 2) != 0) {
                return kErrCannotHandle;
            }
            break;
        case XMLItemText:
            text.append(item.name, item.length);
            break;
        case XMLItemStartTag:
        case XMLItemEmptyTag: {
            // Dropping the text at each start tag keeps the indentation between elements, or a
            // parent's text, out of the next value.
            text.clear();
            if (!sawRoot) {
                if (!NameIs(item.name, item.length, "multistatus"))
                    return kErrCannotHandle;
                sawRoot = true;
                // An empty root counts as closed at once, so a reply with no responses succeeds
                // with an empty list.
                if (item.type == XMLItemEmptyTag)
                    rootClosed = true;
                break;
            }
            if (rootClosed)
                return kErrCannotHandle;
            if (NameIs(item.name, item.length, "response")) {
                if (responseDepth >= 0)
                    return kErrCannotHandle; // responses do not nest
                responses.emplace_back();
                // An empty `response` tag still adds a record but does not open it, so nothing
                // that follows is stored there.
                if (item.type == XMLItemStartTag)
                    responseDepth = item.depth;
                break;
            }
            if (responseDepth < 0)
                break;
            // These two names count at any level inside the open response; their presence alone
            // sets the flag, whatever they contain.
            if (NameIs(item.name, item.length, "collection"))
                responses.back().isDir = true;
            else if (NameIs(item.name, item.length, "activelock"))
                responses.back().isLocked = true;
            break;
        }
        case XMLItemEndTag: {
            // A negative depth after an end tag means the root itself has just closed; from then
            // on another element makes the reply fail.
            if (tok.GetDepth() < 0) {
                rootClosed = true;
                break;
            }
            if (responseDepth < 0)
                break;
            if (NameIs(item.name, item.length, "response")) {
                responseDepth = -1;
                break;
            }
            DavResponse& r = responses.back();
            std::string value;
            if (!DecodeText(text, &value))
                return kErrNoMemory;
            value = Trimmed(value);
            text.clear();
            // An empty element leaves its field as it was, so a later blank value does not erase
            // an earlier one.
            if (value.empty())
                break;
            if (NameIs(item.name, item.length, "href")) {
                // The first href that gives a path wins. Later ones in the same response, such as
                // the href inside a lock token, must not replace it.
                if (r.path.empty())
                    r.path = HrefPath(value);
            } else if (NameIs(item.name, item.length, "getlastmodified")) {
                r.modified = value;
            } else if (NameIs(item.name, item.length, "getcontentlength")) {
                uint64_t n = 0;
                const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), n);
                // The whole value has to be a number that fits 64 bits: "120" gives 120, while
                // "120 B", "-1" or an overflowing value gives 0.
                r.bytes = ec == std::errc() && end == value.data() + value.size() ? n : 0;
            } else if (NameIs(item.name, item.length, "getetag")) {
                r.etag = value;
            }
            break;
        }
        }
    }
    // A reply cut off before its root or an open response has closed is refused, so a shortened
    // listing is not taken for a full one.
    if (!sawRoot || !rootClosed || responseDepth >= 0)
        return kErrCannotHandle;
    *out = std::move(responses);
    return 0;
}

// Compares without trailing slashes, so "/a/b" finds "/a/b/"; `folderPath` must be decoded like
// the stored paths. The result is 0 when nothing matches and also for an empty list, so check the
// size before using it as an index.
size_t FindOwnResponse(const std::vector<DavResponse>& responses, std::string_view folderPath) {
    const std::string_view want = TrimTrailingSlash(folderPath);
    for (size_t i = 0; i < responses.size(); ++i) {
        if (TrimTrailingSlash(responses[i].path) == want)
            return i;
    }
    return 0;
}

std::string PercentDecode(std::string_view text) {
    return PercentDecodeBytes(text);
}

std::string HrefPath(std::string_view href) {
    const size_t scheme = href.find("://");
    if (scheme != std::string_view::npos && href.find('/') > scheme) {
        const size_t pathStart = href.find('/', scheme + 3);
        href = pathStart == std::string_view::npos ? std::string_view("/") : href.substr(pathStart);
    }
    // A query or fragment is not part of the resource's path.
    href = href.substr(0, href.find_first_of("?#"));
    // Decoding comes after the cut, so an encoded "%3F" in a name becomes a question mark without
    // ending the path there.
    return PercentDecode(href);
}

std::string_view TrimTrailingSlash(std::string_view path) {
    // The size test keeps the root "/" from shrinking to an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// "/a/b/" gives "b", a name without a slash comes back whole, and the root "/" gives an empty
// string.
std::string LastPathComponent(std::string_view path) {
    path = TrimTrailingSlash(path);
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string EncodeDavPath(std::string_view path) {
    return PercentEncodeBytes(path, "-._/");
}
