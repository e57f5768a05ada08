// One redaction for every text that leaves the program through a log, the console or a sync
// log file: URLs lose their user information, query and fragment, Authorization headers are
// masked, and every secret registered here is masked wherever it occurs.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

/// What a masked secret or header value is written as.
inline constexpr char kRedactedMark[] = "***";

class Redaction {
public:
    /// The process's one registry: every log line passes through it.
    static Redaction& Shared();

    /// Masks `secret` from now on (empty: ignored).
    void AddSecret(std::string_view secret);
    /// Masks a password together with the forms it travels in: percent-encoded, and the Basic
    /// credential "user:password" in Base64.
    void AddCredential(std::string_view user, std::string_view password);
    /// Forgets every registered secret (tests).
    void Clear();

    /// The text with secrets masked, URLs stripped of user information, query and fragment, and
    /// the value of any "Authorization:" header (Proxy-Authorization too) masked to the end of
    /// its line.
    std::string Apply(std::string_view text) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_secrets; // longest first
};

/// Redaction::Shared().Apply(text).
std::string RedactText(std::string_view text);

/// Makes every ConsoleLog line pass the shared redaction before any sink sees it.
void InstallConsoleRedaction();

/// Base64 (RFC 4648, padded) of bytes: the form of a Basic credential.
std::string Base64Encode(std::string_view bytes);
