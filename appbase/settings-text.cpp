/*
 * Converts settings between keys and values in memory and the lines of an INI file. Writing takes
 * two steps: EscapeSettingsKey and EncodeSettingsValue make the strings, then WriteSettingsText
 * lays them out without checking them. Reading goes the other way, and ReadSettingsText returns
 * keys still escaped and values still encoded.
 */
#include "appbase/settings-text.h"

namespace settings_text {

// "%" is in the set so that unescaping is unambiguous. Bytes from 0x80 up pass unchanged, which
// leaves UTF-8 text readable.
bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '/' || c == '\\' || c == '=' || c == ':' ||
           c == '#' || c == ';' || c == '[' || c == ']';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Dropping "\r" lets files with CRLF line ends read the same.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace settings_text

std::string EscapeSettingsKey(std::string_view key) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(key.size());
    for (size_t i = 0; i < key.size(); ++i) {
        auto c = static_cast<unsigned char>(key[i]);
        // Blanks at the ends would be lost to Trim on reading; inner ones survive and stay as they
        // are.
        bool edgeBlank = (c == ' ' || c == '\t') && (i == 0 || i + 1 == key.size());
        if (settings_text::NeedsEscape(c) || edgeBlank) {
            // "=" is 0x3D, so "a=b" becomes "a%3Db".
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool UnescapeSettingsKey(std::string_view text, std::string* key) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two digits must follow: in "a%4", i is 1 and the size 3, so it fails. *key is untouched
        // on failure.
        if (i + 2 >= text.size())
            return false;
        int hi = settings_text::HexValue(text[i + 1]);
        int lo = settings_text::HexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    *key = std::move(out);
    return true;
}

std::string EncodeSettingsValue(const PropertyValue& value) {
    if (!value.IsString()) {
        return value.ToJson();
    }
    const std::string& text = value.AsString();
    bool plain = true;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            plain = false;
            break;
        }
    }
    if (plain && !text.empty() &&
        (settings_text::IsBlank(text.front()) || settings_text::IsBlank(text.back()))) {
        plain = false;
    }
    PropertyValue parsed;
    // The text "12" is therefore written with JSON quotes, and DecodeSettingsValue returns a text,
    // not a number.
    if (plain && PropertyValue::FromJson(text, &parsed)) {
        plain = false; // "true", "12", "[1]" would read back as numbers and lists
    }
    return plain ? text : value.ToJson();
}

PropertyValue DecodeSettingsValue(std::string_view text) {
    PropertyValue v;
    if (PropertyValue::FromJson(text, &v)) {
        return v;
    }
    return PropertyValue(text);
}

std::string WriteSettingsText(const SettingsLines& lines) {
    std::string out = std::string("[") + kSettingsSection + "]\n";
    for (const auto& [key, value] : lines) {
        out.append(key);
        out.append(" = ");
        out.append(value);
        out.push_back('\n');
    }
    return out;
}

bool ReadSettingsText(std::string_view text, SettingsLines* lines) {
    // Filled locally, so a bad line leaves the caller's *lines as it was.
    SettingsLines read;
    bool inSection = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = settings_text::Trim(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']')
                return false;
            // For "[ostrane]", 9 characters, this compares the 7 between the brackets.
            inSection = line.substr(1, line.size() - 2) == kSettingsSection;
            continue;
        }
        // The first "=" separates, since escaped keys hold none: "a%3Db = x=y" gives the value
        // "x=y". A line without one fails even in other sections.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return false;
        if (!inSection)
            continue;
        std::string_view key = settings_text::Trim(line.substr(0, eq));
        std::string_view value = settings_text::Trim(line.substr(eq + 1));
        if (key.empty())
            return false;
        // The last of several equal keys wins.
        read.insert_or_assign(std::string(key), std::string(value));
    }
    *lines = std::move(read);
    return true;
}
