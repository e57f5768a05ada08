/*
 * Turns reply text into records in two stages: ParseObject bounds the nesting, parses the text and
 * insists on an object, and the two readers then pick typed fields out of the resulting value. The
 * small accessors answer a missing or wrongly typed field with an empty value, so a metadata reply
 * fails just when ParseObject does, while the token reader checks its two fields itself. Dates
 * stay text in the records, and DropboxDate turns one into a clock time on request.
 */
#include "sync/cloud/providers/dropbox-replies.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "sync/net/http-date.h"
#include "sync/net/url-encoding.h"

namespace {

using Json = nlohmann::json;

/// Whether the text nests arrays and objects at most `limit` deep (strings skipped), so that
/// the parser and the value's destruction stay shallow whatever a server sends.
bool ShallowEnough(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is stepped over, so an escaped quote does not end
            // the string and brackets behind it still count as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 64, the 65th bracket open at the same time ends the scan.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            // Brackets are counted, not matched by kind. A stray closer can take the depth below
            // zero, but the parser stops at that same closer.
            --depth;
        }
    }
    return true;
}

bool ParseObject(std::string_view reply, Json* out, std::string* why) {
    if (!ShallowEnough(reply, kDropboxMaxJsonDepth)) {
        *why = "the reply nests too deep";
        return false;
    }
    // The last argument turns exceptions off: a syntax error comes back as a discarded value,
    // which the next test catches.
    Json value = Json::parse(reply.begin(), reply.end(), nullptr, false);
    if (value.is_discarded()) {
        *why = "the reply is not JSON";
        return false;
    }
    if (!value.is_object()) {
        *why = "the reply is not a JSON object";
        return false;
    }
    *out = std::move(value);
    return true;
}

// The type is tested before get, which would throw on a number or null.
std::string String(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Bool(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

uint64_t Bytes(const Json& object) {
    const auto it = object.find("bytes");
    if (it == object.end())
        return 0;
    // Unsigned is asked first, because the parser stores non-negative integers that way and a
    // value above the int64_t maximum fits no other branch. A reply's -5 takes the signed branch
    // and gives 0; 12.0 is a float and reaches the last return.
    if (it->is_number_unsigned())
        return it->get<uint64_t>();
    if (it->is_number_integer()) {
        const int64_t v = it->get<int64_t>();
        return v > 0 ? uint64_t(v) : 0;
    }
    return 0;
}

} // namespace

bool ReadDropboxToken(std::string_view reply, DropboxToken* out, std::string* why) {
    Json value;
    if (!ParseObject(reply, &value, why))
        return false;
    const auto token = value.find("token");
    const auto secret = value.find("secret");
    if (token == value.end() || !token->is_string() || secret == value.end() ||
        !secret->is_string()) {
        *why = "the reply has no token and secret";
        return false;
    }
    // Both fields are checked before either is written, so a refused reply leaves the caller's
    // record as it was.
    out->token = token->get<std::string>();
    out->secret = secret->get<std::string>();
    return true;
}

bool ReadDropboxMetadata(std::string_view reply, DropboxMetadata* out, std::string* why) {
    Json value;
    if (!ParseObject(reply, &value, why))
        return false;
    DropboxMetadata m;
    m.path = String(value, "path");
    m.hash = String(value, "hash");
    m.isDir = Bool(value, "is_dir");
    m.isDeleted = Bool(value, "is_deleted");
    m.modified = String(value, "modified");
    m.bytes = Bytes(value);
    const auto contents = value.find("contents");
    if (contents != value.end() && contents->is_array()) {
        m.hasContents = true;
        m.contents.reserve(contents->size());
        for (const Json& item : *contents) {
            if (!item.is_object())
                continue;
            DropboxEntry e;
            e.path = String(item, "path");
            if (e.path.empty())
                continue;
            e.isDir = Bool(item, "is_dir");
            e.isDeleted = Bool(item, "is_deleted");
            e.modified = String(item, "modified");
            e.bytes = Bytes(item);
            m.contents.push_back(std::move(e));
        }
    }
    *out = std::move(m);
    return true;
}

std::optional<std::chrono::system_clock::time_point> DropboxDate(std::string_view text) {
    time_t when = 0;
    if (!ParseHttpDate(text, &when))
        return std::nullopt;
    // The clock counts nanoseconds in 64 bits: about the years 1678 to 2262.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
    // The limit works out at 9223372035 seconds. The test is made on whole seconds, before
    // from_time_t multiplies them up to the clock's unit and could overflow.
    if (int64_t(when) > kLimit || int64_t(when) < -kLimit)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(when);
}

std::string DropboxEncodePath(std::string_view path) {
    // Its escape set with "%2F" turned back into "/" keeps exactly the unreserved bytes and "/".
    return PercentEncodeBytes(path, "-._/");
}
