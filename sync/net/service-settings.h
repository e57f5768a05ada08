// The settings of the online services: every service URL is a setting, empty by default, so
// that nothing is sent anywhere until the user (or the program's configuration) names a server;
// an extra CA file that TLS trusts beside the system's; the host whose reachability is watched;
// the time bounds of every request.
#pragma once

#include <string>
#include <string_view>

#include "sync/net/http-fetcher.h"

class IUserDefaults;

/// The WebDAV server of iDisk accounts (both kinds).
inline constexpr char kCSIDiskServerURL[] = "kCSIDiskServerURL";
/// A PEM file of CA certificates trusted beside the system's; empty: the system's only.
inline constexpr char kNetExtraCACertificatesFile[] = "kNetExtraCACertificatesFile";
/// Time bounds of requests, in seconds (a number or a decimal text; fractions allowed). Unset,
/// zero, negative or over a day: the default of HttpTimeouts (30 s to connect, 30 s of silence,
/// 300 s without progress).
inline constexpr char kNetConnectTimeoutSeconds[] = "kNetConnectTimeoutSeconds";
inline constexpr char kNetIdleTimeoutSeconds[] = "kNetIdleTimeoutSeconds";
inline constexpr char kNetStallTimeoutSeconds[] = "kNetStallTimeoutSeconds";
/// Suffix of a service URL's key naming the host whose reachability is watched for it.
inline constexpr char kNetReachabilityHostSuffix[] = "ReachabilityHost";

class ServiceSettings {
public:
    explicit ServiceSettings(const IUserDefaults& defaults) : m_defaults(defaults) {}

    /// The string under `key`; "" when unset or not a string.
    std::string Value(std::string_view key) const;
    /// The URL under `key` ("" when unset); logs the setting's name when it is unset, so that a
    /// provider failing for it says which setting to fill.
    std::string ServiceUrl(std::string_view key) const;
    std::string ExtraCaFile() const { return Value(kNetExtraCACertificatesFile); }
    /// The time bounds, each from its setting, else from `fallback`.
    HttpTimeouts Timeouts(const HttpTimeouts& fallback = HttpTimeouts()) const;
    /// Gives a fetcher the extra CA file and the time bounds.
    void Apply(HttpFetcher& fetcher) const;
    /// The host named by `<key>ReachabilityHost`, else the host of the service's URL.
    std::string ReachabilityHost(std::string_view urlKey) const;

private:
    const IUserDefaults& m_defaults;
};

/// The host part of an absolute URL ("" when it has none); user information and port dropped.
std::string UrlHost(std::string_view url);
