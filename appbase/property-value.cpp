/*
 * Implements a variant value and its JSON form. A kind tag says which storage counts: booleans and
 * integers share one integer field, reals and dates one double, strings and bytes one text, while
 * arrays and dictionaries sit behind owned pointers. Writing walks the tree through AppendJson,
 * which picks the form for each kind; reading runs a recursive-descent parser with one cursor and
 * builds containers from their finished elements. Dates and bytes, which JSON lacks, travel as
 * one-entry objects tagged $date and $data, so writer and reader must change together. Accessors
 * convert leniently and fall back to zero, false or empty.
 */
#include "appbase/property-value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/utc-time.h"

namespace property_value {

// Accessors that return references need an object that outlives the call when the kind does not
// match; they share these constants.
const std::string kEmptyText;
const PropertyValue::Array kEmptyArray;
const PropertyValue::Dict kEmptyDict;
const PropertyValue kNullValue;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and cuts them into four 6-bit digits. One or two leftover bytes
// are filled up with zero bits and '=', so the added length stays a multiple of four, as
// DecodeBase64 requires. "Ma" is 0x4D 0x61, so v = 0x4D6100, the digits are 19, 22 and 4, and the
// text is "TWE=".
void AppendBase64(std::string* out, std::string_view bytes) {
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts to uint8_t, a byte of 0x80 or more would sign-extend over its
        // neighbours where char is signed.
        uint32_t v =
            (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out->push_back(kBase64[v >> 18]);
        out->push_back(kBase64[(v >> 12) & 63]);
        out->push_back(kBase64[(v >> 6) & 63]);
        out->push_back(kBase64[v & 63]);
    }
    size_t left = bytes.size() - i;
    if (left == 0) {
        return;
    }
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (left == 2) {
        v |= uint8_t(bytes[i + 1]) << 8;
    }
    out->push_back(kBase64[v >> 18]);
    out->push_back(kBase64[(v >> 12) & 63]);
    out->push_back(left == 2 ? kBase64[(v >> 6) & 63] : '=');
    out->push_back('=');
}

// The inverse of kBase64: 0 to 63, or -1 for other characters, '=' included, since DecodeBase64
// handles padding itself.
int Base64Digit(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Strict decoding: blanks, line breaks and missing padding fail, while empty text gives empty
// bytes. After a failure out may hold part of the bytes, so go by the return value.
bool DecodeBase64(std::string_view text, std::string* out) {
    if (text.size() % 4 != 0) {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < text.size(); i += 4) {
        int d[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts just in the last two places of the final group. Its zero digit keeps
            // v well formed, and pad later tells how many bytes to drop. Once a '=' is seen,
            // another character fails, so "AA=A" is refused.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                d[k] = 0;
                ++pad;
                continue;
            }
            if (pad != 0) {
                return false;
            }
            d[k] = Base64Digit(c);
            if (d[k] < 0) {
                return false;
            }
        }
        uint32_t v = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
        out->push_back(char(v >> 16));
        // One '=' leaves two bytes and two leave one: "TWE=" gives back 'M' and 'a'.
        if (pad < 2)
            out->push_back(char((v >> 8) & 0xFF));
        if (pad < 1)
            out->push_back(char(v & 0xFF));
    }
    return true;
}

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays as it is.
void AppendJsonString(std::string* out, std::string_view s) {
    out->push_back('"');
    for (char ch : s) {
        // Unsigned, because a negative char would pass the c < 0x20 test below and send UTF-8
        // bytes into the control-character branch.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out->append("\\\"");
            break;
        case '\\':
            out->append("\\\\");
            break;
        case '\n':
            out->append("\\n");
            break;
        case '\r':
            out->append("\\r");
            break;
        case '\t':
            out->append("\\t");
            break;
        case '\b':
            out->append("\\b");
            break;
        case '\f':
            out->append("\\f");
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                static const char hex[] = "0123456789abcdef";
                buf[0] = '\\';
                buf[1] = 'u';
                buf[2] = '0';
                buf[3] = '0';
                buf[4] = hex[c >> 4];
                buf[5] = hex[c & 15];
                out->append(buf, 6);
            } else {
                out->push_back(ch);
            }
        }
    }
    out->push_back('"');
}

void AppendReal(std::string* out, double v) {
    if (!std::isfinite(v)) {
        out->append("null"); // JSON has no infinities; such a value is not kept
        return;
    }
    char buf[40];
    // Without a precision, to_chars gives the shortest digits that read back to the same double.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view text(buf, r.ptr - buf);
    out->append(text);
    // to_chars writes 3.0 as "3", which the reader would take for an integer; the added ".0" keeps
    // the kind across a round trip. "1e+30" has an exponent and stays as it is.
    if (text.find_first_of(".eE") == std::string_view::npos) {
        out->append(".0");
    }
}

void AppendDate(std::string* out, double seconds) {
    // Rounding down keeps the fraction non-negative before 1970: -0.25 gives whole = -1 and ms =
    // 750, written as 1969-12-31T23:59:59.750Z.
    double whole = std::floor(seconds);
    auto ms = static_cast<int>(std::llround((seconds - whole) * 1000));
    auto t = static_cast<time_t>(whole);
    // Rounding can reach a full second: 1.9996 gives ms = 1000, which does not fit three digits,
    // so it carries into t.
    if (ms == 1000) {
        ms = 0;
        ++t;
    }
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    out->append("{\"$date\":\"");
    out->append(buf);
    out->append("\"}");
}

bool ParseDate(std::string_view s, double* seconds) {
    // YYYY-MM-DDTHH:MM:SS[.mmm]Z
    auto num = [&](size_t at, size_t len, int* v) {
        if (at + len > s.size())
            return false;
        // from_chars stops at the first character that does not fit, so the end pointer is checked
        // too; otherwise "1x" would pass as 1.
        auto r = std::from_chars(s.data() + at, s.data() + at + len, *v);
        return r.ec == std::errc() && r.ptr == s.data() + at + len;
    };
    int y, mo, d, h, mi, se, ms = 0;
    // The length test must come first, as the fixed indexes after it need at least 20 characters.
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':' || s.back() != 'Z' || !num(0, 4, &y) || !num(5, 2, &mo) || !num(8, 2, &d) ||
        !num(11, 2, &h) || !num(14, 2, &mi) || !num(17, 2, &se)) {
        return false;
    }
    // Two lengths are accepted: 24 with a point and three digits of milliseconds, 20 without.
    if (s.size() == 24) {
        if (s[19] != '.' || !num(20, 3, &ms))
            return false;
    } else if (s.size() != 20) {
        return false;
    }
    // Second 60 is let through because UTC has leap seconds.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) {
        return false;
    }
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    *seconds = static_cast<double>(mktime_from_utc(&tm)) + ms / 1000.0;
    return true;
}

// Parses a view of the text, which must outlive the reader. The methods share the cursor m_at,
// which moves forward and never back; a failure inside a value is passed up and ends the whole
// read, so nothing has to be rewound. One reader serves one text.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_s(text) {}

    // Blanks may follow the value but other text may not: "1 2" fails although out has already
    // been filled with 1.
    bool ReadWhole(PropertyValue* out) {
        if (!Value(out, 0))
            return false;
        Blanks();
        return m_at == m_s.size();
    }

private:
    void Blanks() {
        while (m_at < m_s.size() &&
               (m_s[m_at] == ' ' || m_s[m_at] == '\t' || m_s[m_at] == '\n' || m_s[m_at] == '\r'))
            ++m_at;
    }
    // Moves the cursor on a match alone, so Value can try one word after another from the same
    // place.
    bool Literal(std::string_view word) {
        if (m_s.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }
    // Chooses the parser by the first character. What starts no other form goes to Number, which
    // refuses it unless it is a digit or a minus sign. out is written on success only.
    bool Value(PropertyValue* out, int depth) {
        // The outermost value has depth 0 and each container adds one, so this caps the recursion
        // and the stack that nested text can use.
        if (depth > 64)
            return false;
        Blanks();
        if (m_at >= m_s.size())
            return false;
        char c = m_s[m_at];
        if (c == '{')
            return Object(out, depth);
        if (c == '[')
            return ArrayValue(out, depth);
        if (c == '"') {
            std::string s;
            if (!String(&s))
                return false;
            *out = PropertyValue(std::move(s));
            return true;
        }
        if (Literal("true")) {
            *out = PropertyValue(true);
            return true;
        }
        if (Literal("false")) {
            *out = PropertyValue(false);
            return true;
        }
        if (Literal("null")) {
            *out = PropertyValue();
            return true;
        }
        return Number(out);
    }
    // Checks the JSON grammar by hand before converting, because from_chars also takes forms that
    // JSON forbids, such as "01" or "inf".
    bool Number(PropertyValue* out) {
        size_t start = m_at;
        if (m_at < m_s.size() && m_s[m_at] == '-')
            ++m_at;
        size_t digits = m_at;
        while (m_at < m_s.size() && m_s[m_at] >= '0' && m_s[m_at] <= '9')
            ++m_at;
        if (m_at == digits)
            return false;
        if (m_s[digits] == '0' && m_at - digits > 1)
            return false; // no leading zeros
        bool real = false;
        if (m_at < m_s.size() && m_s[m_at] == '.') {
            real = true;
            size_t f = ++m_at;
            while (m_at < m_s.size() && m_s[m_at] >= '0' && m_s[m_at] <= '9')
                ++m_at;
            if (m_at == f)
                return false;
        }
        if (m_at < m_s.size() && (m_s[m_at] == 'e' || m_s[m_at] == 'E')) {
            real = true;
            ++m_at;
            if (m_at < m_s.size() && (m_s[m_at] == '+' || m_s[m_at] == '-'))
                ++m_at;
            size_t e = m_at;
            while (m_at < m_s.size() && m_s[m_at] >= '0' && m_s[m_at] <= '9')
                ++m_at;
            if (m_at == e)
                return false;
        }
        const char* b = m_s.data() + start;
        const char* e = m_s.data() + m_at;
        // No point and no exponent means an integer. One too large for int64_t, such as
        // 9223372036854775808, is out of range here and falls through to be read as a real.
        if (!real) {
            int64_t v = 0;
            auto r = std::from_chars(b, e, v);
            if (r.ec == std::errc() && r.ptr == e) {
                *out = PropertyValue(v);
                return true;
            }
        }
        double d = 0;
        auto r = std::from_chars(b, e, d);
        if (r.ptr != e)
            return false;
        *out = PropertyValue(d);
        return true;
    }
    // Takes exactly four hex digits in either case, the most significant first.
    bool Hex4(uint32_t* v) {
        if (m_at + 4 > m_s.size())
            return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_s[m_at++];
            *v <<= 4;
            if (c >= '0' && c <= '9')
                *v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                *v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                *v |= c - 'A' + 10;
            else
                return false;
        }
        return true;
    }
    // The lead byte tells the length, and each following byte carries six bits under the mark
    // 0x80. 0x1F600 takes four bytes: F0 9F 98 80.
    static void AppendUtf8(std::string* out, uint32_t cp) {
        if (cp < 0x80) {
            out->push_back(char(cp));
        } else if (cp < 0x800) {
            out->push_back(char(0xC0 | (cp >> 6)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(char(0xE0 | (cp >> 12)));
            out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (cp >> 18)));
            out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    // The cursor must stand on the opening quote. Characters are appended, so callers pass an
    // empty string. Input that ends before the closing quote is a failure.
    bool String(std::string* out) {
        ++m_at; // opening quote
        while (m_at < m_s.size()) {
            char c = m_s[m_at++];
            if (c == '"')
                return true;
            // JSON wants control characters escaped, so a raw tab or line break fails.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (m_at >= m_s.size())
                return false;
            char e = m_s[m_at++];
            switch (e) {
            case '"':
                out->push_back('"');
                break;
            case '\\':
                out->push_back('\\');
                break;
            case '/':
                out->push_back('/');
                break;
            case 'b':
                out->push_back('\b');
                break;
            case 'f':
                out->push_back('\f');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'u': {
                uint32_t cp;
                if (!Hex4(&cp))
                    return false;
                if (cp >= 0xD800 && cp < 0xDC00) {
                    uint32_t low;
                    if (!Literal("\\u") || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    // A low half without a high one before it stands for no character and has no
                    // valid UTF-8 form.
                    return false;
                }
                AppendUtf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    // Starts with the cursor on '['. The empty array is handled apart because the loop demands a
    // value first; for the same reason "[1,]" fails, as ']' starts no value.
    bool ArrayValue(PropertyValue* out, int depth) {
        ++m_at;
        PropertyValue::Array items;
        Blanks();
        if (m_at < m_s.size() && m_s[m_at] == ']') {
            ++m_at;
            *out = PropertyValue(std::move(items));
            return true;
        }
        for (;;) {
            PropertyValue v;
            if (!Value(&v, depth + 1))
                return false;
            items.push_back(std::move(v));
            Blanks();
            if (m_at >= m_s.size())
                return false;
            char c = m_s[m_at++];
            if (c == ']')
                break;
            if (c != ',')
                return false;
        }
        *out = PropertyValue(std::move(items));
        return true;
    }
    // Starts with the cursor on '{'. A trailing comma fails here too, since the next key must open
    // with a quote.
    bool Object(PropertyValue* out, int depth) {
        ++m_at;
        PropertyValue::Dict entries;
        Blanks();
        if (m_at < m_s.size() && m_s[m_at] == '}') {
            ++m_at;
            *out = PropertyValue(std::move(entries));
            return true;
        }
        for (;;) {
            Blanks();
            if (m_at >= m_s.size() || m_s[m_at] != '"')
                return false;
            std::string key;
            if (!String(&key))
                return false;
            Blanks();
            if (m_at >= m_s.size() || m_s[m_at++] != ':')
                return false;
            PropertyValue v;
            if (!Value(&v, depth + 1))
                return false;
            // A repeated key keeps its last value.
            entries[std::move(key)] = std::move(v);
            Blanks();
            if (m_at >= m_s.size())
                return false;
            char c = m_s[m_at++];
            if (c == '}')
                break;
            if (c != ',')
                return false;
        }
        // The tagged forms of dates and data.
        if (entries.size() == 1) {
            // A single entry with a string value may be a tagged form. If the string does not
            // parse as a date or as base64, the object stays an ordinary dictionary and the read
            // goes on.
            auto it = entries.begin();
            if (it->first == "$date" && it->second.IsString()) {
                double seconds;
                if (ParseDate(it->second.AsString(), &seconds)) {
                    *out = PropertyValue::Date(seconds);
                    return true;
                }
            } else if (it->first == "$data" && it->second.IsString()) {
                std::string bytes;
                if (DecodeBase64(it->second.AsString(), &bytes)) {
                    *out = PropertyValue::Data(std::move(bytes));
                    return true;
                }
            }
        }
        *out = PropertyValue(std::move(entries));
        return true;
    }

    std::string_view m_s;
    size_t m_at = 0;
};

// Calls itself for elements and entries. Keys come in the map's order, so the text does not depend
// on the order of insertion.
void AppendJson(std::string* out, const PropertyValue& v) {
    switch (v.GetKind()) {
    case PropertyValue::Kind::kNull:
        out->append("null");
        break;
    case PropertyValue::Kind::kBool:
        out->append(v.AsBool() ? "true" : "false");
        break;
    case PropertyValue::Kind::kInt: {
        // The longest integer, -9223372036854775808, has 20 characters and fits.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.AsInt());
        out->append(buf, r.ptr - buf);
        break;
    }
    case PropertyValue::Kind::kReal:
        AppendReal(out, v.AsReal());
        break;
    case PropertyValue::Kind::kDate:
        AppendDate(out, v.AsDate());
        break;
    case PropertyValue::Kind::kString:
        AppendJsonString(out, v.AsString());
        break;
    case PropertyValue::Kind::kData:
        // Base64 has no character that JSON escapes, so the digits go in without AppendJsonString.
        out->append("{\"$data\":\"");
        AppendBase64(out, v.AsData());
        out->append("\"}");
        break;
    case PropertyValue::Kind::kArray: {
        out->push_back('[');
        bool first = true;
        for (const auto& e : v.AsArray()) {
            if (!first)
                out->push_back(',');
            first = false;
            AppendJson(out, e);
        }
        out->push_back(']');
        break;
    }
    case PropertyValue::Kind::kDict: {
        out->push_back('{');
        bool first = true;
        for (const auto& [k, e] : v.AsDict()) {
            if (!first)
                out->push_back(',');
            first = false;
            AppendJsonString(out, k);
            out->push_back(':');
            AppendJson(out, e);
        }
        out->push_back('}');
        break;
    }
    }
}

} // namespace property_value

PropertyValue::PropertyValue(Array v)
    : m_kind(Kind::kArray), m_array(std::make_unique<Array>(std::move(v))) {}

PropertyValue::PropertyValue(Dict v)
    : m_kind(Kind::kDict), m_dict(std::make_unique<Dict>(std::move(v))) {}

// A deep copy: containers are cloned with everything below them, so a change to one value cannot
// show in the other.
PropertyValue::PropertyValue(const PropertyValue& other)
    : m_kind(other.m_kind), m_int(other.m_int), m_real(other.m_real), m_text(other.m_text),
      m_array(other.m_array ? std::make_unique<Array>(*other.m_array) : nullptr),
      m_dict(other.m_dict ? std::make_unique<Dict>(*other.m_dict) : nullptr) {}

// Copies first and then moves the copy in. This keeps v = v.AsArray()[0] right, where the source
// lies inside the value being replaced, and leaves the target unchanged if copying throws.
PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
    if (this != &other) {
        PropertyValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PropertyValue::~PropertyValue() = default;

// The kind is set by hand because the constructor taking a double would make a real.
PropertyValue PropertyValue::Date(double secondsSince1970) {
    PropertyValue v;
    v.m_kind = Kind::kDate;
    v.m_real = secondsSince1970;
    return v;
}

PropertyValue PropertyValue::Data(std::string bytes) {
    PropertyValue v;
    v.m_kind = Kind::kData;
    v.m_text = std::move(bytes);
    return v;
}

bool PropertyValue::AsBool() const {
    switch (m_kind) {
    case Kind::kBool:
    case Kind::kInt:
        return m_int != 0;
    case Kind::kReal:
        return m_real != 0;
    case Kind::kString: {
        // Skips blanks, one sign and zeros, then judges a single character: "-007" stops at 7 and
        // is true, "00" runs out and is false, "0.5" stops at the point and is false.
        size_t i = 0;
        while (i < m_text.size() && (m_text[i] == ' ' || m_text[i] == '\t' || m_text[i] == '\n'))
            ++i;
        if (i < m_text.size() && (m_text[i] == '+' || m_text[i] == '-'))
            ++i;
        while (i < m_text.size() && m_text[i] == '0')
            ++i;
        if (i >= m_text.size())
            return false;
        char c = m_text[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    // Dates, data and containers are false whatever they hold.
    default:
        return false;
    }
}

int64_t PropertyValue::AsInt() const {
    switch (m_kind) {
    case Kind::kBool:
    case Kind::kInt:
        return m_int;
    case Kind::kReal:
    case Kind::kDate:
        // Casting a double outside the range of int64_t is undefined, so anything from 9.2e18 up,
        // or as far below zero, gives 0; the limit itself is about 9.22e18. The negated form also
        // catches NaN, which fails both comparisons.
        if (!(m_real > -9.2e18 && m_real < 9.2e18))
            return 0;
        return static_cast<int64_t>(m_real);
    case Kind::kString: {
        int64_t v = 0;
        size_t i = 0;
        // from_chars takes neither leading blanks nor '+', so they are skipped here. It stops at
        // the first non-digit and leaves v at 0 when it fails: " +42 km" gives 42, "abc" gives 0.
        while (i < m_text.size() && m_text[i] == ' ')
            ++i;
        if (i < m_text.size() && m_text[i] == '+')
            ++i;
        std::from_chars(m_text.data() + i, m_text.data() + m_text.size(), v);
        return v;
    }
    default:
        return 0;
    }
}

double PropertyValue::AsReal() const {
    switch (m_kind) {
    case Kind::kBool:
    case Kind::kInt:
        return static_cast<double>(m_int);
    case Kind::kReal:
    case Kind::kDate:
        return m_real;
    case Kind::kString: {
        // Stays 0 when the text does not start with a number; what follows a number is ignored, so
        // "2.5cm" gives 2.5.
        double v = 0;
        std::from_chars(m_text.data(), m_text.data() + m_text.size(), v);
        return v;
    }
    default:
        return 0;
    }
}

const std::string& PropertyValue::AsString() const {
    return (m_kind == Kind::kString || m_kind == Kind::kData) ? m_text : property_value::kEmptyText;
}

// Tests the pointer and not the kind, so a moved-from array, whose kind stays while its storage is
// gone, reads as empty.
const PropertyValue::Array& PropertyValue::AsArray() const {
    return m_array ? *m_array : property_value::kEmptyArray;
}

// Asking for write access converts: another kind is replaced by an empty array and its old content
// is lost.
PropertyValue::Array& PropertyValue::MutableArray() {
    if (m_kind != Kind::kArray) {
        *this = PropertyValue(Array{});
    }
    return *m_array;
}

const PropertyValue::Dict& PropertyValue::AsDict() const {
    return m_dict ? *m_dict : property_value::kEmptyDict;
}

// Converts in the same way as MutableArray, here to an empty dictionary.
PropertyValue::Dict& PropertyValue::MutableDict() {
    if (m_kind != Kind::kDict) {
        *this = PropertyValue(Dict{});
    }
    return *m_dict;
}

// A missing key and a value that is no dictionary give the same null, so lookups can be chained
// without checks, as in Find("a").Find("b"). The map's std::less<> allows the search without
// building a std::string.
const PropertyValue& PropertyValue::Find(std::string_view key) const {
    if (!m_dict)
        return property_value::kNullValue;
    auto it = m_dict->find(key);
    return it == m_dict->end() ? property_value::kNullValue : it->second;
}

// Kinds must match first, so the integer 1, the real 1.0 and true all differ. Reals compare
// exactly, and NaN differs even from itself. Containers compare element by element through this
// same operator.
bool PropertyValue::operator==(const PropertyValue& other) const {
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::kNull:
        return true;
    case Kind::kBool:
    case Kind::kInt:
        return m_int == other.m_int;
    case Kind::kReal:
    case Kind::kDate:
        return m_real == other.m_real;
    case Kind::kString:
    case Kind::kData:
        return m_text == other.m_text;
    case Kind::kArray:
        return AsArray() == other.AsArray();
    case Kind::kDict:
        return AsDict() == other.AsDict();
    }
    return false;
}

std::string PropertyValue::ToJson() const {
    std::string out;
    property_value::AppendJson(&out, *this);
    return out;
}

bool PropertyValue::FromJson(std::string_view text, PropertyValue* out) {
    // Parsed into a local, because the reader may fill its target before it meets trailing text
    // that makes the read fail.
    PropertyValue v;
    property_value::JsonReader reader(text);
    if (!reader.ReadWhole(&v))
        return false;
    *out = std::move(v);
    return true;
}
