// The settings of the online services: every service URL is a setting, empty by default, so
// that nothing is sent anywhere until the user (or the program's configuration) names a server;
// an extra CA file that TLS trusts beside the system's; the host whose reachability is watched.
#pragma once

#include <string>
#include <string_view>

class IUserDefaults;

/// The WebDAV server of iDisk accounts (both kinds).
inline constexpr char kCSIDiskServerURL[] = "kCSIDiskServerURL";
/// A PEM file of CA certificates trusted beside the system's; empty: the system's only.
inline constexpr char kNetExtraCACertificatesFile[] = "kNetExtraCACertificatesFile";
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
    /// The host named by `<key>ReachabilityHost`, else the host of the service's URL.
    std::string ReachabilityHost(std::string_view urlKey) const;

private:
    const IUserDefaults& m_defaults;
};

/// The host part of an absolute URL ("" when it has none); user information and port dropped.
std::string UrlHost(std::string_view url);
