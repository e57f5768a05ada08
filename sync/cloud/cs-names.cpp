#include "sync/cloud/cs-names.h"

#include <cstdint>
#include <cstdio>

namespace {

// Cuts a UTF-8 text to at most `bytes` bytes without splitting a character.
std::string_view Utf8Prefix(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

uint32_t Fnv1a(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

std::string CSCacheName(std::string_view serverName) {
    if (serverName.empty() || serverName == ".") {
        return serverName.empty() ? "_" : "_.";
    }
    if (serverName == "..") {
        return "_..";
    }
    std::string name(serverName);
    for (char& c : name) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    if (name.size() <= kCSMaxCacheNameBytes) {
        return name;
    }
    // Too long for the file system: the base is shortened, the extension kept (when short
    // enough to be one) and a hash of the whole name keeps different long names apart.
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "~%08x", Fnv1a(serverName));
    std::string_view whole(name);
    std::string_view ext;
    size_t dot = whole.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && whole.size() - dot <= 16) {
        ext = whole.substr(dot);
        whole = whole.substr(0, dot);
    }
    size_t room = kCSMaxCacheNameBytes - ext.size() - std::char_traits<char>::length(suffix);
    std::string out(Utf8Prefix(whole, room));
    out += suffix;
    out += ext;
    return out;
}

std::string CSConflictStamp(FileDate when) {
    time_t seconds = std::chrono::system_clock::to_time_t(when);
    struct tm local {};
    localtime_r(&seconds, &local);
    int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d%02d %s", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    return text;
}
