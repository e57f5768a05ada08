#include "sync/cloud/cs-names.h"

#include "core/utc-time.h"

#include <array>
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

bool ReadDigits(std::string_view text, size_t at, size_t count, int* value) {
    if (at + count > text.size()) {
        return false;
    }
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[at + i];
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && IsLeapYear(year) ? 29 : kDays[static_cast<size_t>(month)];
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

std::optional<FileDate> CSParseHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters, every field at a fixed place.
    static constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed",
                                                           "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    bool dayKnown = false;
    for (std::string_view day : kDays) {
        dayKnown = dayKnown || text.substr(0, 3) == day;
    }
    int month = -1;
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (text.substr(8, 3) == kMonths[i]) {
            month = static_cast<int>(i);
        }
    }
    struct tm tm {};
    if (!dayKnown || month < 0 || !ReadDigits(text, 5, 2, &tm.tm_mday) ||
        !ReadDigits(text, 12, 4, &tm.tm_year) || !ReadDigits(text, 17, 2, &tm.tm_hour) ||
        !ReadDigits(text, 20, 2, &tm.tm_min) || !ReadDigits(text, 23, 2, &tm.tm_sec)) {
        return std::nullopt;
    }
    if (tm.tm_year < 1970 || tm.tm_mday < 1 || tm.tm_mday > DaysInMonth(tm.tm_year, month) ||
        tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) {
        return std::nullopt;
    }
    tm.tm_year -= 1900;
    tm.tm_mon = month;
    time_t seconds = mktime_from_utc(&tm);
    // A date past what a record's date holds (about the year 2262) is no date.
    const auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(FileDate::max().time_since_epoch());
    if (seconds == static_cast<time_t>(-1) || seconds >= limit.count()) {
        return std::nullopt;
    }
    return std::chrono::system_clock::from_time_t(seconds);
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
