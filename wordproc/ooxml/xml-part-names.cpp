#include "wordproc/ooxml/xml-part-names.h"

#include <cstring>
#include <vector>

#include "core/stream.h"
#include "core/xml-tokenizer.h"
#include "wordproc/ooxml/xml-stream-callback.h"

namespace {

void AppendUtf8(uint32_t c, std::string* out) {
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

/// The character a reference between '&' and ';' stands for, or false.
bool DecodeReference(const char* p, size_t n, std::string* out) {
    static const struct {
        const char* name;
        char c;
    } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& e : kEntities)
        if (n == std::strlen(e.name) && std::memcmp(p, e.name, n) == 0) {
            out->push_back(e.c);
            return true;
        }
    if (n < 2 || p[0] != '#')
        return false;
    const bool hex = p[1] == 'x';
    size_t i = hex ? 2 : 1;
    if (i == n)
        return false;
    uint32_t c = 0;
    for (; i < n; ++i) {
        const char d = p[i];
        uint32_t v;
        if (d >= '0' && d <= '9')
            v = uint32_t(d - '0');
        else if (hex && d >= 'a' && d <= 'f')
            v = uint32_t(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F')
            v = uint32_t(d - 'A' + 10);
        else
            return false;
        c = c * (hex ? 16 : 10) + v;
        if (c > 0x10FFFF)
            return false;
    }
    // Surrogates and NUL are no characters of XML.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    AppendUtf8(c, out);
    return true;
}

} // namespace

std::string DecodeXmlAttributeText(const char* value, uint32_t length) {
    std::string out;
    out.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        if (value[i] == '&') {
            const void* semi = std::memchr(value + i + 1, ';', length - i - 1);
            if (semi) {
                const size_t n = static_cast<const char*>(semi) - (value + i + 1);
                if (DecodeReference(value + i + 1, n, &out)) {
                    i += uint32_t(n) + 1;
                    continue;
                }
            }
        }
        out.push_back(value[i]);
    }
    return out;
}

bool ResolveRelationshipTarget(const std::string& base, const std::string& target,
                               std::string* partName) {
    std::string path = target.substr(0, target.find_first_of("?#"));
    if (!path.empty() && path[0] == '/')
        path.erase(0, 1);
    else
        path = base + path;
    std::vector<std::string> segments;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string segment = path.substr(at, slash - at);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        at = slash + 1;
    }
    partName->clear();
    for (const std::string& s : segments) {
        if (!partName->empty())
            partName->push_back('/');
        *partName += s;
    }
    return !partName->empty();
}

bool XmlNameIs(const char* value, uint32_t length, const char* text) {
    return value && length == std::strlen(text) && std::memcmp(value, text, length) == 0;
}

const DXMLTokenizerAttribute* FindXmlAttribute(const DXMLTokenizerItem& item, const char* name) {
    const DXMLTokenizerAttribute* found = nullptr;
    for (uint32_t i = 0; i < item.attributeCount; ++i)
        if (XmlNameIs(item.attributes[i].name, item.attributes[i].nameLength, name))
            found = &item.attributes[i];
    return found;
}

unsigned ReadRelationships(IZuvStream* stream, const std::string& base,
                           const std::function<unsigned(const RelationshipEntry&)>& visit) {
    if (ResultCode rc = stream->Seek(0, IZuvStream::kFromStart))
        return rc;
    DXMLTokenizer tokenizer;
    unsigned rc = tokenizer.Initialize(ZuvStreamXMLCallback, stream);
    DXMLTokenizerItem item{};
    bool inRoot = false;
    while (rc == kXMLOk && (rc = tokenizer.ParseItem(&item)) == kXMLOk) {
        if (!inRoot) {
            inRoot =
                item.type == XMLItemStartTag && XmlNameIs(item.name, item.length, "Relationships");
            continue;
        }
        if (item.type == XMLItemEndTag && XmlNameIs(item.name, item.length, "Relationships"))
            return kXMLOk;
        // A Relationship written with an end tag counts like an empty one: the package
        // format allows both.
        if ((item.type != XMLItemEmptyTag && item.type != XMLItemStartTag) ||
            !XmlNameIs(item.name, item.length, "Relationship"))
            continue;
        const DXMLTokenizerAttribute* type = FindXmlAttribute(item, "Type");
        const DXMLTokenizerAttribute* target = FindXmlAttribute(item, "Target");
        if (!type || !target)
            continue;
        RelationshipEntry entry;
        if (const DXMLTokenizerAttribute* id = FindXmlAttribute(item, "Id"))
            entry.id = DecodeXmlAttributeText(id->value, id->valueLength);
        entry.type = DecodeXmlAttributeText(type->value, type->valueLength);
        entry.target = DecodeXmlAttributeText(target->value, target->valueLength);
        const DXMLTokenizerAttribute* mode = FindXmlAttribute(item, "TargetMode");
        entry.external = mode && XmlNameIs(mode->value, mode->valueLength, "External");
        if (entry.external || !ResolveRelationshipTarget(base, entry.target, &entry.resolved))
            entry.resolved = entry.target;
        rc = visit(entry);
    }
    return rc;
}
