#include "core/xml-references.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

char* CopyReferenceText(const char* text, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    if (length != 0)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void AppendUtf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

/// One reference at `p` (just after '&', `n` bytes up to the end of the value): its length up
/// to and including ';' and the character, or false when it is none we know.
bool DecodeReference(const char* p, size_t n, size_t* used, uint32_t* c) {
    const char* semi = static_cast<const char*>(std::memchr(p, ';', n < 12 ? n : 12));
    if (!semi)
        return false;
    const std::string name(p, size_t(semi - p));
    static const struct {
        const char* name;
        char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& e : kNamed) {
        if (name == e.name) {
            *c = uint32_t(uint8_t(e.c));
            *used = name.size() + 1;
            return true;
        }
    }
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const size_t first = hex ? 2 : 1;
    if (first >= name.size())
        return false;
    uint32_t value = 0;
    for (size_t i = first; i < name.size(); ++i) {
        const char d = name[i];
        uint32_t digit;
        if (d >= '0' && d <= '9')
            digit = uint32_t(d - '0');
        else if (hex && d >= 'a' && d <= 'f')
            digit = uint32_t(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F')
            digit = uint32_t(d - 'A' + 10);
        else
            return false;
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF)
            return false;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    *c = value;
    *used = name.size() + 1;
    return true;
}

std::string DecodeReferences(const char* value, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        size_t used = 0;
        uint32_t c = 0;
        if (value[i] == '&' && DecodeReference(value + i + 1, length - i - 1, &used, &c)) {
            AppendUtf8(&out, c);
            i += used;
            continue;
        }
        out.push_back(value[i]);
    }
    return out;
}

} // namespace

unsigned ResolveEntity(const char* text, unsigned length, uint16_t* characters, unsigned* units) {
    if (units)
        *units = 1;
    if (!text || length == 0) {
        if (characters)
            characters[0] = '_';
        return 0;
    }
    const char* semi = static_cast<const char*>(std::memchr(text, ';', length));
    const unsigned consumed = semi ? unsigned(semi - text) + 1 : length;
    const unsigned nameLength = semi ? unsigned(semi - text) : length; // with the '&'
    uint32_t c = '_';
    const std::string_view name(text, nameLength);
    if (nameLength >= 3) {
        if (name == "&lt")
            c = '<';
        else if (name == "&gt")
            c = '>';
        else if (name == "&amp")
            c = '&';
        else if (name == "&quot")
            c = '"';
        else if (name == "&apos")
            c = '\'';
        else if (name == "&nbsp")
            c = ' ';
        else if (name[1] == '#') {
            const bool hex = name[2] == 'x' || name[2] == 'X';
            uint64_t value = 0;
            size_t i = hex ? 3 : 2;
            const size_t first = i;
            for (; i < name.size(); ++i) {
                const char d = name[i];
                unsigned digit;
                if (d >= '0' && d <= '9')
                    digit = unsigned(d - '0');
                else if (hex && d >= 'a' && d <= 'f')
                    digit = unsigned(d - 'a' + 10);
                else if (hex && d >= 'A' && d <= 'F')
                    digit = unsigned(d - 'A' + 10);
                else
                    break;
                value = value * (hex ? 16 : 10) + digit;
                if (value > 0x10FFFF)
                    value = 0x110000;
            }
            const bool valid = i > first && value != 0 && value <= 0x10FFFF &&
                               !(value >= 0xD800 && value <= 0xDFFF);
            if (valid)
                c = uint32_t(value);
        }
    }
    if (!characters)
        return consumed;
    if (c >= 0x10000) {
        c -= 0x10000;
        characters[0] = uint16_t(0xD800 | (c >> 10));
        characters[1] = uint16_t(0xDC00 | (c & 0x3FF));
        if (units)
            *units = 2;
    } else {
        characters[0] = uint16_t(c);
    }
    return consumed;
}

ResultCode DecodeXmlAttributeValue(const char* value, size_t length, char** out) {
    if (!out || (!value && length != 0))
        return kErrBadArgument;
    const std::string decoded = DecodeReferences(value ? value : "", length);
    *out = CopyReferenceText(decoded.data(), decoded.size());
    return *out ? kResultOk : kErrNoMemory;
}
