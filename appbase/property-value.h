// PropertyValue: the values the application keeps in its settings and hands along with
// notifications: text, bytes, booleans, integers, reals, dates, arrays and dictionaries
// (string keys, kept in key order). A missing value is the null value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PropertyValue {
public:
    enum class Kind : uint8_t { kNull, kBool, kInt, kReal, kDate, kString, kData, kArray, kDict };
    using Array = std::vector<PropertyValue>;
    using Dict = std::map<std::string, PropertyValue, std::less<>>;

    PropertyValue() = default;
    PropertyValue(bool v) : m_kind(Kind::kBool), m_int(v ? 1 : 0) {}
    PropertyValue(int v) : m_kind(Kind::kInt), m_int(v) {}
    PropertyValue(int64_t v) : m_kind(Kind::kInt), m_int(v) {}
    PropertyValue(double v) : m_kind(Kind::kReal), m_real(v) {}
    PropertyValue(const char* v) : m_kind(Kind::kString), m_text(v != nullptr ? v : "") {}
    PropertyValue(std::string v) : m_kind(Kind::kString), m_text(std::move(v)) {}
    PropertyValue(std::string_view v) : m_kind(Kind::kString), m_text(v) {}
    PropertyValue(Array v);
    PropertyValue(Dict v);
    PropertyValue(const PropertyValue& other);
    PropertyValue(PropertyValue&& other) noexcept = default;
    PropertyValue& operator=(const PropertyValue& other);
    PropertyValue& operator=(PropertyValue&& other) noexcept = default;
    ~PropertyValue();

    /// A date: seconds since 1970-01-01 00:00:00 UTC.
    static PropertyValue Date(double secondsSince1970);
    /// Raw bytes.
    static PropertyValue Data(std::string bytes);

    Kind GetKind() const { return m_kind; }
    bool IsNull() const { return m_kind == Kind::kNull; }
    bool IsString() const { return m_kind == Kind::kString; }
    bool IsArray() const { return m_kind == Kind::kArray; }
    bool IsDict() const { return m_kind == Kind::kDict; }

    /// The platform's boolean reading: true for a true boolean, a non-zero number, or a text
    /// that starts (after blanks and leading zeros) with "Y", "y", "T", "t" or a digit 1 to 9
    /// ("YES", "true", "1"); everything else, null included, is false.
    bool AsBool() const;
    /// A number (a boolean as 0 or 1, a real truncated, a decimal text); else 0.
    int64_t AsInt() const;
    double AsReal() const;
    /// The seconds of a date (a number reads as the same); else 0.
    double AsDate() const { return AsReal(); }
    /// The text of a string or the bytes of data; "" otherwise.
    const std::string& AsString() const;
    const std::string& AsData() const { return AsString(); }
    /// The elements of an array; an empty array for anything else.
    const Array& AsArray() const;
    Array& MutableArray();
    /// The entries of a dictionary; an empty dictionary for anything else.
    const Dict& AsDict() const;
    Dict& MutableDict();
    /// The value under `key` of a dictionary, or null.
    const PropertyValue& Find(std::string_view key) const;

    bool operator==(const PropertyValue& other) const;
    bool operator!=(const PropertyValue& other) const { return !(*this == other); }

    /// JSON form: booleans, integers (written without a point), reals (always with a point or
    /// an exponent), strings, arrays and objects as JSON has them; a date as {"$date":
    /// "YYYY-MM-DDTHH:MM:SS.mmmZ"} and data as {"$data": "base64"}. Compact, keys in order.
    std::string ToJson() const;
    /// Reads that form back; false (and `out` untouched) for text that is not whole JSON.
    /// Nesting deeper than 64 levels is refused.
    static bool FromJson(std::string_view text, PropertyValue* out);

private:
    Kind m_kind = Kind::kNull;
    int64_t m_int = 0;
    double m_real = 0;
    std::string m_text;
    std::unique_ptr<Array> m_array;
    std::unique_ptr<Dict> m_dict;
};
