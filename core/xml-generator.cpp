#include "core/xml-generator.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/result.h"

namespace {

char* CopyBytes(const char* bytes, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, bytes, length);
    copy[length] = 0;
    return copy;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when `p` (at a `&`) starts one of the references XML defines without a DTD: the five
// predefined entities or a character reference.
bool StartsReference(const char* p, size_t n) {
    size_t semi = 1;
    while (semi < n && semi < 16 && p[semi] != ';')
        ++semi;
    if (semi >= n || p[semi] != ';')
        return false;
    const char* body = p + 1;
    const size_t len = semi - 1;
    auto is = [&](const char* name) {
        return len == std::strlen(name) && std::memcmp(body, name, len) == 0;
    };
    if (is("amp") || is("lt") || is("gt") || is("quot") || is("apos"))
        return true;
    if (len < 2 || body[0] != '#')
        return false;
    if (body[1] == 'x') {
        if (len < 3)
            return false;
        for (size_t i = 2; i < len; ++i)
            if (!IsHexDigit(body[i]))
                return false;
        return true;
    }
    for (size_t i = 1; i < len; ++i)
        if (body[i] < '0' || body[i] > '9')
            return false;
    return true;
}

bool IsTagForm(uint32_t type) {
    return type == XMLItemStartTag || type == XMLItemEndTag || type == XMLItemEmptyTag;
}

} // namespace

size_t XmlEscape(const char* text, size_t length, XmlEscapeMode mode, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    const bool fromXml = mode == XmlEscapeMode::kXmlAttribute;
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* rep = nullptr;
        switch (c) {
        case '&':
            if (!fromXml || !StartsReference(text + i, length - i))
                rep = "&amp;";
            break;
        case '<':
            rep = "&lt;";
            break;
        case '>':
            rep = fromXml ? nullptr : "&gt;";
            break;
        case '"':
            rep = "&quot;";
            break;
        case '\'':
            rep = fromXml ? nullptr : "&apos;";
            break;
        case '\r':
            rep = fromXml ? nullptr : "&#13;";
            break;
        case '\t':
            rep = mode == XmlEscapeMode::kAttribute ? "&#9;" : nullptr;
            break;
        case '\n':
            rep = mode == XmlEscapeMode::kAttribute ? "&#10;" : nullptr;
            break;
        default:
            if (c < 0x20) {
                // Not representable in XML 1.0, not even as a character reference.
                if (out) {
                    const char esc[7] = {'_', 'x', '0', '0', kHex[c >> 4], kHex[c & 15], '_'};
                    std::memcpy(out + n, esc, 7);
                }
                n += 7;
                continue;
            }
            break;
        }
        if (rep) {
            const size_t k = std::strlen(rep);
            if (out)
                std::memcpy(out + n, rep, k);
            n += k;
        } else {
            if (out)
                out[n] = text[i];
            ++n;
        }
    }
    return n;
}

void DXMLGenerator::ResetAttributeArray() {
    for (uint32_t i = 0; i < m_attributeCount; ++i) {
        std::free(m_attributes[i].name);
        std::free(m_attributes[i].value);
    }
    std::free(m_attributes);
    m_attributes = nullptr;
    m_attributeCount = 0;
}

void DXMLGenerator::Clear() {
    ResetAttributeArray();
    std::free(m_name);
    m_name = nullptr;
    m_nameLength = 0;
    m_type = DXMLTokenizerItemType(kXMLGeneratorNoType);
}

unsigned DXMLGenerator::Initialize(const DXMLTokenizerItem* item) {
    if (!item)
        return kErrMissingObject;
    m_type = item->type;
    ResetAttributeArray();
    std::free(m_name);
    m_name = nullptr;
    m_nameLength = 0;
    if (item->attributeCount && item->attributes) {
        m_attributes = static_cast<DXMLGeneratorAttribute*>(
            std::malloc(sizeof(DXMLGeneratorAttribute) * item->attributeCount));
        if (!m_attributes)
            return 1;
        for (uint32_t i = 0; i < item->attributeCount; ++i) {
            const DXMLTokenizerAttribute& a = item->attributes[i];
            char* name = CopyBytes(a.name, a.nameLength);
            char* value = name ? CopyBytes(a.value, a.valueLength) : nullptr;
            if (!value) {
                std::free(name);
                return 1;
            }
            m_attributes[i] = {name, a.nameLength, value, a.valueLength};
            m_attributeCount = i + 1;
        }
    }
    m_name = CopyBytes(item->name ? item->name : "", item->name ? item->length : 0);
    if (!m_name)
        return 1;
    m_nameLength = item->name ? item->length : 0;
    return 0;
}

unsigned DXMLGenerator::Initialize(const char* text, unsigned length, DXMLTokenizerItemType type) {
    if (!text)
        return 0;
    char* copy = CopyBytes(text, length);
    if (!copy)
        return 1;
    ResetAttributeArray();
    std::free(m_name);
    m_name = copy;
    m_nameLength = length;
    m_type = type;
    return 0;
}

int DXMLGenerator::FindAttribute(const char* name, unsigned nameLength) const {
    for (uint32_t i = 0; i < m_attributeCount; ++i) {
        const DXMLGeneratorAttribute& a = m_attributes[i];
        if (a.nameLength == nameLength && std::memcmp(a.name, name, nameLength) == 0)
            return int(i);
    }
    return -1;
}

// Takes ownership of ownedValue in every case.
unsigned DXMLGenerator::SetAttribute(const char* name, unsigned nameLength, char* ownedValue,
                                     unsigned valueLength) {
    int index = FindAttribute(name, nameLength);
    if (index < 0) {
        char* nameCopy = CopyBytes(name, nameLength);
        void* grown = nameCopy ? std::realloc(m_attributes, sizeof(DXMLGeneratorAttribute) *
                                                                (m_attributeCount + 1))
                               : nullptr;
        if (!grown) {
            std::free(nameCopy);
            std::free(ownedValue);
            return 1;
        }
        m_attributes = static_cast<DXMLGeneratorAttribute*>(grown);
        index = int(m_attributeCount++);
        m_attributes[index] = {nameCopy, nameLength, nullptr, 0};
    }
    DXMLGeneratorAttribute& a = m_attributes[index];
    std::free(a.value);
    a.value = ownedValue;
    a.valueLength = valueLength;
    return 0;
}

unsigned DXMLGenerator::AddOrUpdateAttribute(const char* name, unsigned nameLength,
                                             const char* value, unsigned valueLength) {
    if (!name || !value)
        return kErrNoMemory;
    char* copy = CopyBytes(value, valueLength);
    if (!copy)
        return 1;
    return SetAttribute(name, nameLength, copy, valueLength);
}

unsigned DXMLGenerator::AddOrUpdateAttribute(const char* name, unsigned nameLength, int value) {
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return AddOrUpdateAttribute(name, nameLength, text, unsigned(r.ptr - text));
}

unsigned DXMLGenerator::AddOrUpdateAttributeText(const char* name, unsigned nameLength,
                                                 const char* text, unsigned textLength) {
    if (!name || !text)
        return kErrNoMemory;
    const size_t size = XmlEscape(text, textLength, XmlEscapeMode::kAttribute, nullptr);
    if (size > 0xFFFFFFF0u)
        return 1;
    char* escaped = static_cast<char*>(std::malloc(size + 1));
    if (!escaped)
        return 1;
    XmlEscape(text, textLength, XmlEscapeMode::kAttribute, escaped);
    escaped[size] = 0;
    return SetAttribute(name, nameLength, escaped, unsigned(size));
}

unsigned DXMLGenerator::DeleteAttribute(const char* name, unsigned nameLength) {
    if (!name)
        return 0;
    const int index = FindAttribute(name, nameLength);
    if (index < 0)
        return 0;
    std::free(m_attributes[index].name);
    std::free(m_attributes[index].value);
    std::memmove(m_attributes + index, m_attributes + index + 1,
                 sizeof(DXMLGeneratorAttribute) * (m_attributeCount - uint32_t(index) - 1));
    if (--m_attributeCount == 0) {
        std::free(m_attributes);
        m_attributes = nullptr;
    } else if (void* shrunk =
                   std::realloc(m_attributes, sizeof(DXMLGeneratorAttribute) * m_attributeCount)) {
        m_attributes = static_cast<DXMLGeneratorAttribute*>(shrunk);
    }
    return 0;
}

const char* DXMLGenerator::GetXMLAttrValue(const char* name) const {
    if (!name)
        return nullptr;
    const int index = FindAttribute(name, unsigned(std::strlen(name)));
    return index < 0 ? nullptr : m_attributes[index].value;
}

unsigned DXMLGenerator::GetXMLAttrValueUInt32(const char* name) const {
    const char* p = GetXMLAttrValue(name);
    if (!p)
        return 0;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Saturates like a careful atoi instead of overflowing.
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > 0x80000000LL)
            v = 0x80000000LL;
    }
    if (negative)
        v = -v;
    if (v > 0x7FFFFFFFLL)
        v = 0x7FFFFFFFLL;
    return static_cast<unsigned>(static_cast<int32_t>(v));
}

unsigned DXMLGenerator::GenerateXML(char** buffer, unsigned* size) {
    return GenerateXML(m_type, buffer, size);
}

unsigned DXMLGenerator::GenerateXML(DXMLTokenizerItemType form, char** buffer, unsigned* size) {
    if (!IsTagForm(m_type))
        return 0;
    if (!buffer || !size)
        return kErrNoMemory;
    if (!IsTagForm(form))
        return kErrBadArgument;
    const char* name = m_name ? m_name : "";
    uint64_t total = uint64_t(m_nameLength) + (form == XMLItemEmptyTag ? 3 : 2);
    if (form != XMLItemEndTag) {
        for (uint32_t i = 0; i < m_attributeCount; ++i) {
            const DXMLGeneratorAttribute& a = m_attributes[i];
            total += uint64_t(a.nameLength) + 4 +
                     XmlEscape(a.value, a.valueLength, XmlEscapeMode::kXmlAttribute, nullptr);
        }
    } else {
        total = uint64_t(m_nameLength) + 3;
    }
    if (total > 0xFFFFFFFFu)
        return kErrNoMemory;
    char* out = static_cast<char*>(std::realloc(*buffer, total ? total : 1));
    if (!out)
        return kErrNoMemory;
    *buffer = out;
    char* p = out;
    *p++ = '<';
    if (form == XMLItemEndTag)
        *p++ = '/';
    std::memcpy(p, name, m_nameLength);
    p += m_nameLength;
    if (form != XMLItemEndTag) {
        for (uint32_t i = 0; i < m_attributeCount; ++i) {
            const DXMLGeneratorAttribute& a = m_attributes[i];
            *p++ = ' ';
            std::memcpy(p, a.name, a.nameLength);
            p += a.nameLength;
            *p++ = '=';
            *p++ = '"';
            p += XmlEscape(a.value, a.valueLength, XmlEscapeMode::kXmlAttribute, p);
            *p++ = '"';
        }
        if (form == XMLItemEmptyTag)
            *p++ = '/';
    }
    *p++ = '>';
    *size = unsigned(p - out);
    return 0;
}

unsigned DXMLGenerator::InsertXMLToBuffer(unsigned position, char** buffer, unsigned* length) {
    if (!buffer || !length || position > *length)
        return kErrBadArgument;
    char* tag = nullptr;
    unsigned size = 0;
    unsigned rc = GenerateXML(&tag, &size);
    if (rc != 0 || size == 0) {
        std::free(tag);
        return rc;
    }
    if (uint64_t(*length) + size > 0xFFFFFFFFu) {
        std::free(tag);
        return kErrNoMemory;
    }
    char* grown = static_cast<char*>(std::realloc(*buffer, size_t(*length) + size));
    if (!grown) {
        std::free(tag);
        return kErrNoMemory;
    }
    std::memmove(grown + position + size, grown + position, *length - position);
    std::memcpy(grown + position, tag, size);
    std::free(tag);
    *buffer = grown;
    *length += size;
    return 0;
}

unsigned DXMLGenerator::AppendXMLToBuffer(char** buffer, unsigned* length) {
    if (!buffer || !length)
        return kErrBadArgument;
    return InsertXMLToBuffer(*length, buffer, length);
}
