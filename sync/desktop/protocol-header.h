// ProtocolHeader: the header that begins every request and reply of the desktop synchronisation
// protocol, a list of NAME:VALUE properties. Wire form: each property as name, ":", value and
// CR (no line feed), then one NUL; a body follows the NUL directly. Nothing is escaped, quoted
// or trimmed; names compare exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

/// One NAME:VALUE pair. A parsed line may carry no value (nothing between the colon and the
/// CR, or no CR at all).
class ProtocolProperty {
public:
    ProtocolProperty(std::string name, std::optional<std::string> value)
        : m_name(std::move(name)), m_value(std::move(value)) {}

    const std::string& name() const { return m_name; }
    /// The value, or null when the property has none.
    const char* value() const { return m_value ? m_value->c_str() : nullptr; }

private:
    std::string m_name;
    std::optional<std::string> m_value;
};

class ProtocolHeader {
public:
    /// An incoming header, terminating NUL included.
    static constexpr size_t kMaxIncomingBytes = 16000;
    /// A serialised header, terminating NUL included.
    static constexpr size_t kMaxOutgoingBytes = 32768;

    ProtocolHeader() = default;
    ProtocolHeader(const ProtocolHeader&) = delete;
    ProtocolHeader& operator=(const ProtocolHeader&) = delete;

    /// Appends the property; false (nothing added) when the name is already present, or when
    /// the pair cannot be written (a name with ":", CR or none at all, a value with CR) or
    /// would take the serialised header past kMaxOutgoingBytes.
    bool addProperty(const char* name, const char* value);
    /// The number in decimal (the 32 bits as a signed integer, as the wire has always had it).
    bool addProperty(const char* name, uint32_t value);

    /// The value of the first property of that name; null when none or when it has no value.
    /// The header keeps ownership.
    const char* getProperty(const char* name) const;
    /// Whether a property of that name exists, with or without a value.
    bool hasProperty(const char* name) const;
    size_t propertyCount() const { return m_properties.size(); }
    const ProtocolProperty& propertyAt(size_t index) const { return *m_properties[index]; }

    /// Every property in order as name, ":", value, CR, then one NUL (never more than
    /// kMaxOutgoingBytes).
    std::vector<uint8_t> serializeOut() const;

    /// Parses lines from the start of `text` until the NUL that ends the header, or the end of
    /// `length`. `consumed` counts the bytes parsed, the NUL included. 0, or kErrFailed for a
    /// line without a colon before the last line, or when kMaxIncomingBytes pass without the
    /// NUL; the lines parsed before a failure stay.
    OSTX_NODISCARD ResultCode serializeIn(const char* text, size_t length, size_t* consumed);
    /// Parses one line and appends its property (see serializeIn).
    OSTX_NODISCARD ResultCode parseLine(const char* text, size_t length, size_t* consumed);

private:
    const ProtocolProperty* find(const char* name) const;

    std::vector<std::unique_ptr<ProtocolProperty>> m_properties;
    size_t m_outgoingBytes = 1; ///< the serialised size so far, NUL included
};
