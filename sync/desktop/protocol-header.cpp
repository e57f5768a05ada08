#include "sync/desktop/protocol-header.h"

#include <cstring>

#include "core/itoa.h"

namespace {

constexpr char kCR = '\r';

} // namespace

const ProtocolProperty* ProtocolHeader::find(const char* name) const {
    if (name == nullptr)
        return nullptr;
    for (const auto& property : m_properties) {
        if (property->name() == name)
            return property.get();
    }
    return nullptr;
}

bool ProtocolHeader::addProperty(const char* name, const char* value) {
    if (name == nullptr || value == nullptr)
        return false;
    // A CR or colon in a name, or a CR in a value, would end the line early on the wire and
    // let the rest pass for a property of its own.
    if (std::strpbrk(name, ":\r") != nullptr || std::strchr(value, kCR) != nullptr)
        return false;
    if (find(name) != nullptr)
        return false;
    const size_t lineBytes = std::strlen(name) + 1 + std::strlen(value) + 1;
    if (lineBytes > kMaxOutgoingBytes - m_outgoingBytes)
        return false;
    m_properties.push_back(std::make_unique<ProtocolProperty>(name, std::string(value)));
    m_outgoingBytes += lineBytes;
    return true;
}

bool ProtocolHeader::addProperty(const char* name, uint32_t value) {
    char digits[16];
    ZuvImplIToA(static_cast<int>(value), digits, 10);
    return addProperty(name, digits);
}

const char* ProtocolHeader::getProperty(const char* name) const {
    const ProtocolProperty* property = find(name);
    return property != nullptr ? property->value() : nullptr;
}

bool ProtocolHeader::hasProperty(const char* name) const { return find(name) != nullptr; }

std::vector<uint8_t> ProtocolHeader::serializeOut() const {
    std::vector<uint8_t> out;
    out.reserve(m_outgoingBytes);
    for (const auto& property : m_properties) {
        // Only addProperty fills a header that is written, so every property has a value.
        const char* value = property->value() != nullptr ? property->value() : "";
        out.insert(out.end(), property->name().begin(), property->name().end());
        out.push_back(':');
        out.insert(out.end(), value, value + std::strlen(value));
        out.push_back(kCR);
    }
    out.push_back(0);
    return out;
}

ResultCode ProtocolHeader::parseLine(const char* text, size_t length, size_t* consumed) {
    size_t at = 0;
    size_t colon = length; // none yet
    bool sawCR = false;
    while (at < length) {
        const char c = text[at];
        if (c == '\0')
            break;
        ++at;
        if (c == kCR) {
            sawCR = true;
            break;
        }
        if (c == ':' && colon == length)
            colon = at - 1;
    }
    *consumed = at;
    const size_t lineEnd = sawCR ? at - 1 : at;
    if (colon == length) {
        if (at == 0)
            return kResultOk; // nothing before the NUL
        // Only the header's last line may lack a colon.
        if (at < length && text[at] == '\0')
            return kResultOk;
        return kErrFailed;
    }
    std::optional<std::string> value;
    if (sawCR && lineEnd > colon + 1)
        value.emplace(text + colon + 1, lineEnd - colon - 1);
    m_properties.push_back(
        std::make_unique<ProtocolProperty>(std::string(text, colon), std::move(value)));
    return kResultOk;
}

ResultCode ProtocolHeader::serializeIn(const char* text, size_t length, size_t* consumed) {
    *consumed = 0;
    const size_t limit = length < kMaxIncomingBytes ? length : kMaxIncomingBytes;
    ResultCode rc = kResultOk;
    while (rc == kResultOk && *consumed < limit) {
        size_t line = 0;
        rc = parseLine(text + *consumed, limit - *consumed, &line);
        if (rc != kResultOk)
            break;
        *consumed += line;
        if (line == 0) {
            ++*consumed; // the NUL that ends the header
            return kResultOk;
        }
    }
    // No NUL within the bytes a header may take.
    if (rc == kResultOk && limit == kMaxIncomingBytes && *consumed >= limit)
        return kErrFailed;
    return rc;
}
