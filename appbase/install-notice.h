// The one-time install notice: one GET to a configured tracking endpoint, over HTTPS only. The
// program configures no endpoint, so nothing is sent; a build that sets one sends the notice
// until an answer of status 200 with a body comes back, then never again.
#pragma once

#include <functional>
#include <string>

class IUserDefaults;

struct InstallNoticeConfig {
    /// "https://host[:port]" or empty (nothing is sent).
    std::string endpoint;
    /// 32 lower-case hexadecimal digits, fixed for the build.
    std::string advertiserId;
    /// Names the flag "<displayName>_QWRegister".
    std::string displayName = "Ostrane";
};

/// One GET of `url`; returns whether it completed, with the status and body.
using InstallNoticeGet =
    std::function<bool(const std::string& url, int* status, std::string* body)>;

/// The flag key under which a sent notice is recorded.
std::string InstallNoticeFlagKey(const InstallNoticeConfig& config);
/// The request's URL, or "" when the endpoint is missing, not HTTPS or not a bare origin.
std::string InstallNoticeUrl(const InstallNoticeConfig& config, const std::string& deviceId);
/// Sends the notice unless it was sent before or cannot go over HTTPS; true when it was
/// sent now and the flag set. Runs on any thread; touches only the defaults and `get`.
bool SendInstallNotice(const InstallNoticeConfig& config, IUserDefaults& defaults,
                       const std::string& deviceId, const InstallNoticeGet& get);
