// The errors the account stores report to the screens: a domain and a code, a text for the
// user, and for errors of a web service its HTTP status and its structured error list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The cloud store's own errors; codes in CSErrorCode.
inline constexpr char kCSErrorDomain[] = "CSErrorDomain";
/// Errors of the URL-loading layer (no connection, host not found, time-out).
inline constexpr char kUrlLoadingErrorDomain[] = "URLLoadingErrorDomain";
/// A reply whose HTTP status was an error; the code is the status.
inline constexpr char kHttpStatusErrorDomain[] = "HTTPStatusErrorDomain";
/// An error the online-documents service reported, with its status and structured errors.
inline constexpr char kOnlineServiceErrorDomain[] = "OnlineDocumentsServiceErrorDomain";
/// The code of a structured service error: too many requests in a while.
inline constexpr char kRateLimitExceededErrorCode[] = "rateLimitExceeded";

struct StoreError {
    std::string domain;
    int64_t code = 0;
    /// The localized description, shown where an alert has no text of its own.
    std::string description;
    /// The HTTP status of a service or HTTP status error; 0 when there is none.
    int httpStatus = 0;
    /// The codes of the service's structured errors, in the reply's order.
    std::vector<std::string> serviceErrorCodes;
    /// The error underneath a cloud store error, when there is one.
    std::shared_ptr<const StoreError> underlying;

    bool Is(const char* errorDomain) const { return domain == errorDomain; }
};

using StoreErrorPtr = std::shared_ptr<const StoreError>;
