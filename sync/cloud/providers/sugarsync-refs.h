// SugarSync names every item by a ref that is the item's URL, taken from the service's replies.
// The account's token goes only to https URLs on the configured API host: a ref there written
// with http:// is sent as https://; a ref on any other host is refused before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The URL a request for `ref` goes to, or none when the ref is not on `apiHost` (compared
/// without regard to case; a port must match too when the host setting names one).
std::optional<std::string> SugarSyncRequestUrl(std::string_view ref, std::string_view apiHost);

/// FNV-1a (32 bits) of the ref's UTF-8 bytes.
uint32_t SugarSyncRefHash(std::string_view ref);
/// The hash as the store keeps it for a collection without a parent: lower-case hex, no
/// leading zeros ("%x").
std::string SugarSyncFolderPathString(std::string_view ref);
