// Dates of HTTP and WebDAV replies (RFC 1123, e.g. "Sun, 06 Nov 1994 08:49:37 GMT"), read
// without the process's locale: English day and month names, GMT/UTC or a numeric zone.
#pragma once

#include <ctime>
#include <string_view>

/// Seconds since 1970 UTC; false for text that is not such a date (leaving *out alone).
bool ParseHttpDate(std::string_view text, time_t* out);
