/*
 * Cleans text before it is logged or shown, in three passes: registered secrets are replaced by a
 * mark, URLs lose their user information, query and fragment, and Authorization values are masked
 * to the end of the line. The secrets live in a list guarded by a mutex, and one process-wide
 * instance serves RedactText and the console filter. A secret is masked only in text processed
 * after it was added. The Base64 encoder is used here for login pairs and also by the OAuth
 * signer.
 */
#include "sync/net/redaction.h"

#include <algorithm>
#include <cstdint>

#include "appbase/console-log.h"
#include "sync/net/url-encoding.h"

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The word must already be in lower case, as only the text is folded. The position must not be
// past the text's end, or the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (Lower(text[at + i]) != word[i])
            return false;
    }
    return true;
}

bool IsSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

/// Where a URL written inside free text ends.
bool EndsUrl(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' ||
           c == '>' || c == '`';
}

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const std::string& secret : secrets) {
        size_t at = 0;
        // Relies on AddSecret refusing empty strings: an empty secret would be found at every
        // position and the loop would not end.
        while ((at = out.find(secret, at)) != std::string::npos) {
            out.replace(at, secret.size(), kRedactedMark);
            // Steps over the mark, less the terminating zero that sizeof counts, so that a secret
            // which also occurs in the mark is not replaced again within it.
            at += sizeof(kRedactedMark) - 1;
        }
    }
    return out;
}

/// Drops user information, query and fragment of every "scheme://" URL.
std::string StripUrls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t mark = text.find("://", i);
        if (mark == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        size_t schemeStart = mark;
        // Walks back over the scheme, but not into text that was already copied.
        while (schemeStart > i && IsSchemeChar(text[schemeStart - 1]))
            --schemeStart;
        const size_t authorityStart = mark + 3;
        // With no scheme before it, "://" is copied as plain text and the search goes on behind
        // it.
        if (schemeStart == mark) {
            out.append(text, i, authorityStart - i);
            i = authorityStart;
            continue;
        }
        out.append(text, i, authorityStart - i);
        size_t end = authorityStart;
        while (end < text.size() && !EndsUrl(text[end]))
            ++end;
        // The authority runs to the first "/", "?" or "#"; its last "@" ends user information.
        size_t authorityEnd = authorityStart;
        while (authorityEnd < end && text[authorityEnd] != '/' && text[authorityEnd] != '?' &&
               text[authorityEnd] != '#')
            ++authorityEnd;
        size_t hostStart = authorityStart;
        for (size_t k = authorityStart; k < authorityEnd; ++k) {
            if (text[k] == '@')
                hostStart = k + 1;
        }
        size_t pathEnd = authorityEnd;
        while (pathEnd < end && text[pathEnd] != '?' && text[pathEnd] != '#')
            ++pathEnd;
        out.append(text, hostStart, pathEnd - hostStart);
        i = end;
    }
    return out;
}

/// Masks every Authorization header value (Proxy-Authorization included) to its line's end.
std::string MaskAuthorization(const std::string& text) {
    static constexpr std::string_view kHeader = "authorization";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Tried at each position, so the tail of "Proxy-Authorization" matches as well, its prefix
        // having been copied already. The word without a ":" or "=" behind it is ordinary text and
        // is kept.
        if (StartsWithNoCase(text, i, kHeader)) {
            size_t k = i + kHeader.size();
            while (k < text.size() && (text[k] == ' ' || text[k] == '\t'))
                ++k;
            if (k < text.size() && (text[k] == ':' || text[k] == '=')) {
                out.append(text, i, k + 1 - i);
                out += ' ';
                out += kRedactedMark;
                // Masks to the line's end rather than one word, because the value has several
                // parts, as in "Basic abc". The line break itself is kept, so the next header
                // stays on its own line.
                size_t eol = k + 1;
                while (eol < text.size() && text[eol] != '\r' && text[eol] != '\n')
                    ++eol;
                i = eol;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

} // namespace

Redaction& Redaction::Shared() {
    // Allocated once and never deleted, so code that logs while static objects are being destroyed
    // can still use it.
    static Redaction* shared = new Redaction;
    return *shared;
}

void Redaction::AddSecret(std::string_view secret) {
    if (secret.empty())
        return;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (std::find(m_secrets.begin(), m_secrets.end(), secret) != m_secrets.end())
        return;
    m_secrets.emplace_back(secret);
    // Longer secrets first, so that one holding another is masked whole.
    std::stable_sort(
        m_secrets.begin(), m_secrets.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void Redaction::AddCredential(std::string_view user, std::string_view password) {
    if (password.empty())
        return;
    // Registers the forms a password may take in a log: plain, percent-encoded, and as the Base64
    // of "user:password" found in Basic logins. A password that needs no encoding yields the same
    // string twice, and AddSecret drops the second. The mutex must not be held here, as AddSecret
    // locks it on each call and it is not recursive.
    AddSecret(password);
    AddSecret(PercentEncodeBytes(password, "-._~"));
    std::string basic(user);
    basic += ':';
    basic += password;
    AddSecret(Base64Encode(basic));
}

void Redaction::Clear() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_secrets.clear();
}

std::string Redaction::Apply(std::string_view text) const {
    std::string masked;
    {
        // Held only while the list is read; the later passes work on a local copy.
        std::lock_guard<std::mutex> hold(m_mutex);
        masked = MaskSecrets(text, m_secrets);
    }
    return MaskAuthorization(StripUrls(masked));
}

std::string RedactText(std::string_view text) {
    return Redaction::Shared().Apply(text);
}

void InstallConsoleRedaction() {
    // The filter goes through the shared instance, so secrets added to another Redaction have no
    // effect on it.
    SetConsoleLogFilter(&RedactText);
}

std::string Base64Encode(std::string_view bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each group of three bytes begun: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended into the other
        // bits where char is signed.
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 |
                           uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over; the missing ones count as zero bits and "=" fills the group,
    // so "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
