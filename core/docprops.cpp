#include "core/docprops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/byte-order.h"
#include "core/utc-time.h"
#include "core/xml-tokenizer.h"

// ---------------------------------------------------------------------------------------------
// Summary-information property set

namespace {

// Property identifiers of the summary-information set ([MS-OLEPS] 2.18.1, PIDSI_*).
constexpr uint32_t kPidCodePage = 1;
constexpr uint32_t kPidTitle = 2;
constexpr uint32_t kPidAuthor = 4;
constexpr uint32_t kPidComments = 6;
constexpr uint32_t kPidCreated = 12;
constexpr uint32_t kPidLastSaved = 13;

// Property types ([MS-OLEPS] 2.15).
constexpr uint16_t kVtI2 = 2;
constexpr uint16_t kVtLpstr = 30;
constexpr uint16_t kVtLpwstr = 31;
constexpr uint16_t kVtFiletime = 64;

constexpr uint16_t kCodePageUtf16 = 1200;
constexpr uint16_t kCodePageMacRoman = 10000;
constexpr uint16_t kCodePageUtf8 = 65001;

// Longer strings are cut here: no title needs more, and a damaged count must not size an
// allocation.
constexpr unsigned kMaxStringBytes = 1u << 20;

constexpr int64_t kFiletimeTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

// The stream is read in pieces of this size.
constexpr unsigned kReadPiece = 64u << 10;

VString::EncodeType EncodingOfCodePage(uint16_t codePage) {
    switch (codePage) {
    case kCodePageMacRoman:
        return VString::kEncodeMacRoman;
    case kCodePageUtf8:
        return VString::kEncodeUTF8;
    case kCodePageUtf16:
        return VString::kEncodeUTF16LE;
    default:
        return VString::kEncodeWindows1252;
    }
}

ResultCode StoreString(VString* out, const char* bytes, unsigned count,
                       VString::EncodeType encoding) {
    ResultCode rc;
    if (encoding == VString::kEncodeUTF16LE) {
        rc = out->SetString(reinterpret_cast<const uint16_t*>(bytes), count / 2, encoding);
    } else {
        rc = out->SetString(bytes, count, encoding);
    }
    return rc == kErrStringNoMemory ? kErrNoMemory : rc;
}

// Reads the whole stream (up to kMaxDocPropStreamBytes) through the callback. Bytes past
// the bound are treated as absent, so an offset that points there reads as the stream's end.
ResultCode ReadWholeStream(void* context, doc_prop_read_t read, std::vector<uint8_t>* out) {
    out->clear();
    while (out->size() < kMaxDocPropStreamBytes) {
        const unsigned want =
            unsigned(std::min<size_t>(kReadPiece, kMaxDocPropStreamBytes - out->size()));
        const size_t at = out->size();
        out->resize(at + want);
        unsigned got = 0;
        ResultCode rc = read(context, out->data() + at, want, unsigned(at), &got);
        got = std::min(got, want);
        out->resize(at + got);
        if (rc == kErrDocPropEndOfStream)
            return 0;
        if (rc != 0)
            return rc;
        if (got < want)
            return 0;
    }
    return 0;
}

// Reads the string property at the reader's position. Narrow strings end at their count or
// at a zero byte, UTF-16 ones at their count or at a zero unit. Other types are passed over.
// A count that runs past the stream with no zero before its end is a truncated stream.
ResultCode ReadStringProperty(ByteReader& r, uint16_t codePage, VString* out) {
    const uint16_t type = r.U16LE();
    r.Skip(2); // padding
    if (!r.ok())
        return kErrDocPropEndOfStream;
    if (type != kVtLpstr && type != kVtLpwstr)
        return 0;
    const uint32_t count = r.U32LE();
    if (!r.ok())
        return kErrDocPropEndOfStream;
    const bool wide = type == kVtLpwstr || codePage == kCodePageUtf16;
    // VT_LPWSTR counts characters, VT_LPSTR bytes (also when they hold UTF-16); both counts
    // take in the terminating zero, whose place holds no text even when it is not zero.
    uint64_t bytes = type == kVtLpwstr ? uint64_t(count) * 2 : count;
    const unsigned terminator = wide ? 2 : 1;
    bytes = bytes > terminator ? bytes - terminator : 0;
    if (bytes > kMaxStringBytes)
        bytes = kMaxStringBytes;
    if (bytes == 0)
        return 0;
    // The text is no longer than the bytes that are there (or the first zero, if sooner).
    const size_t avail = std::min<size_t>(size_t(bytes), r.remaining());
    const uint8_t* p = r.data + r.pos;
    size_t used = 0;
    bool ended = false;
    if (wide) {
        for (; used + 1 < avail; used += 2) {
            if (get_ule16(p + used) == 0) {
                ended = true;
                break;
            }
        }
        // A lone byte of a unit before the stream ends is a truncated unit.
        ended = ended || (bytes & ~uint64_t(1)) <= avail;
    } else {
        const void* zero = std::memchr(p, 0, avail);
        used = zero ? size_t(static_cast<const uint8_t*>(zero) - p) : avail;
        ended = zero != nullptr || bytes <= avail;
    }
    if (!ended)
        return kErrDocPropEndOfStream;
    if (used == 0)
        return 0;
    // A copy keeps the UTF-16 units aligned for the string.
    std::vector<char> text(p, p + used);
    return StoreString(out, text.data(), unsigned(used),
                       type == kVtLpwstr ? VString::kEncodeUTF16LE : EncodingOfCodePage(codePage));
}

ResultCode ReadTimeProperty(ByteReader& r, int64_t* out) {
    const uint16_t type = r.U16LE();
    r.Skip(2);
    if (!r.ok())
        return kErrDocPropEndOfStream;
    if (type != kVtFiletime)
        return 0;
    const uint64_t ticks = r.U64LE(); // 100-nanosecond units since 1601-01-01 UTC
    if (!r.ok())
        return kErrDocPropEndOfStream;
    *out = int64_t(ticks / kFiletimeTicksPerSecond) - kSecondsFrom1601To1970;
    return 0;
}

} // namespace

void clear_doc_prop(doc_props_t* props) {
    if (!props)
        return;
    props->title.Clear();
    props->author.Clear();
    props->description.Clear();
    props->created = 0;
    props->modified = 0;
}

ResultCode doc_prop_binary(void* context, doc_prop_read_t read, doc_props_t* props) {
    if (!props || !read)
        return kErrBadArgument;
    clear_doc_prop(props);
    std::vector<uint8_t> stream;
    OSTX_TRY(ReadWholeStream(context, read, &stream));
    // Writers leave the stream empty, or write a header that lists no set, for a document
    // that has no properties: that is a document without properties, not a damaged one.
    if (stream.empty())
        return 0;
    ByteReader r(stream.data(), stream.size());

    // PropertySetStream header: byte order, version, system identifier, class identifier,
    // number of property sets, then each set's format identifier and offset.
    const uint16_t byteOrder = r.U16LE();
    r.Skip(22);
    const uint32_t sets = r.U32LE();
    if (!r.ok())
        return kErrDocPropEndOfStream;
    if (byteOrder != 0xFFFE || sets > 1)
        return kErrDocPropBadPropertySet;
    if (sets == 0)
        return 0;
    r.Skip(16);
    const uint32_t setStart = r.U32LE();
    r.Seek(setStart);

    // PropertySet: size, count, then (identifier, offset from the set's start) pairs. Each
    // pair is read from the stream, so a damaged count ends with the stream.
    r.Skip(4);
    const uint32_t count = r.U32LE();
    if (!r.ok())
        return kErrDocPropEndOfStream;
    enum { kCodePage, kTitle, kAuthor, kComments, kCreated, kLastSaved, kSlots };
    uint32_t offsets[kSlots] = {};
    bool found[kSlots] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = r.U32LE();
        const uint32_t offset = r.U32LE();
        if (!r.ok())
            return kErrDocPropEndOfStream;
        int slot = -1;
        switch (id) {
        case kPidCodePage:
            slot = kCodePage;
            break;
        case kPidTitle:
            slot = kTitle;
            break;
        case kPidAuthor:
            slot = kAuthor;
            break;
        case kPidComments:
            slot = kComments;
            break;
        case kPidCreated:
            slot = kCreated;
            break;
        case kPidLastSaved:
            slot = kLastSaved;
            break;
        default:
            break;
        }
        if (slot >= 0) {
            offsets[slot] = offset;
            found[slot] = true;
        }
    }

    // A value's reader starts at its offset from the set's start; past the stream it fails.
    auto valueAt = [&](int slot) {
        ByteReader v(stream.data(), stream.size());
        v.Seek(uint64_t(setStart) + offsets[slot] <= 0xFFFFFFFFu ? size_t(setStart) + offsets[slot]
                                                                 : stream.size() + 1);
        return v;
    };

    uint16_t codePage = 1252;
    if (found[kCodePage]) {
        ByteReader v = valueAt(kCodePage);
        const uint16_t type = v.U16LE();
        v.Skip(2);
        const uint16_t value = v.U16LE();
        if (!v.ok())
            return kErrDocPropEndOfStream;
        if (type == kVtI2)
            codePage = value;
    }
    VString* strings[] = {&props->title, &props->author, &props->description};
    for (int i = 0; i < 3; ++i) {
        if (!found[kTitle + i])
            continue;
        ByteReader v = valueAt(kTitle + i);
        if (!v.ok())
            return kErrDocPropEndOfStream;
        OSTX_TRY(ReadStringProperty(v, codePage, strings[i]));
    }
    int64_t* times[] = {&props->created, &props->modified};
    for (int i = 0; i < 2; ++i) {
        if (!found[kCreated + i])
            continue;
        ByteReader v = valueAt(kCreated + i);
        if (!v.ok())
            return kErrDocPropEndOfStream;
        OSTX_TRY(ReadTimeProperty(v, times[i]));
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Core properties

namespace {

constexpr char kNsCore[] =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr char kNsDc[] = "http://purl.org/dc/elements/1.1/";
constexpr char kNsDcTerms[] = "http://purl.org/dc/terms/";

// Texts longer than this are cut: no property needs more.
constexpr size_t kMaxTextBytes = 1u << 20;

struct Span {
    const char* p;
    size_t n;
    bool Is(const char* s) const { return n == std::strlen(s) && std::memcmp(p, s, n) == 0; }
};

// Namespace declarations of the root element, the only ones core properties use; an element
// may add its own.
struct NamespaceScope {
    struct Entry {
        char prefix[32];
        size_t prefixLength;
        char uri[128];
        size_t uriLength;
    };
    Entry entries[16];
    unsigned count = 0;

    void Add(const DXMLTokenizerItem& item) {
        for (uint32_t i = 0; i < item.attributeCount && count < 16; ++i) {
            const DXMLTokenizerAttribute& a = item.attributes[i];
            Span prefix;
            if (a.nameLength == 5 && std::memcmp(a.name, "xmlns", 5) == 0)
                prefix = {"", 0};
            else if (a.nameLength > 6 && std::memcmp(a.name, "xmlns:", 6) == 0)
                prefix = {a.name + 6, a.nameLength - 6u};
            else
                continue;
            if (prefix.n >= sizeof(Entry::prefix) || a.valueLength >= sizeof(Entry::uri))
                continue;
            Entry& e = entries[count++];
            std::memcpy(e.prefix, prefix.p, prefix.n);
            e.prefixLength = prefix.n;
            std::memcpy(e.uri, a.value, a.valueLength);
            e.uriLength = a.valueLength;
        }
    }
};

// The namespace URI of a prefix as seen at `item`: its own declarations first, then the
// root's, then (for parts that forgot to declare them) the prefixes every producer uses.
Span ResolvePrefix(const DXMLTokenizerItem& item, const NamespaceScope& root, Span prefix) {
    for (uint32_t i = 0; i < item.attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item.attributes[i];
        const bool matches = prefix.n == 0 ? Span{a.name, a.nameLength}.Is("xmlns")
                                           : a.nameLength == prefix.n + 6 &&
                                                 std::memcmp(a.name, "xmlns:", 6) == 0 &&
                                                 std::memcmp(a.name + 6, prefix.p, prefix.n) == 0;
        if (matches)
            return {a.value, a.valueLength};
    }
    for (unsigned i = root.count; i-- > 0;) {
        const NamespaceScope::Entry& e = root.entries[i];
        if (e.prefixLength == prefix.n && std::memcmp(e.prefix, prefix.p, prefix.n) == 0)
            return {e.uri, e.uriLength};
    }
    if (prefix.Is("cp"))
        return {kNsCore, sizeof kNsCore - 1};
    if (prefix.Is("dc"))
        return {kNsDc, sizeof kNsDc - 1};
    if (prefix.Is("dcterms"))
        return {kNsDcTerms, sizeof kNsDcTerms - 1};
    return {"", 0};
}

bool IsElement(const DXMLTokenizerItem& item, const NamespaceScope& root, const char* ns,
               const char* local) {
    const char* colon = static_cast<const char*>(std::memchr(item.name, ':', item.length));
    Span prefix = colon ? Span{item.name, size_t(colon - item.name)} : Span{"", 0};
    Span name = colon ? Span{colon + 1, item.length - size_t(colon + 1 - item.name)}
                      : Span{item.name, item.length};
    return name.Is(local) && ResolvePrefix(item, root, prefix).Is(ns);
}

// A growable byte buffer that never throws.
struct TextBuffer {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    ~TextBuffer() { std::free(data); }
    bool Append(const char* p, size_t n) {
        if (length + n > kMaxTextBytes)
            n = kMaxTextBytes - length;
        if (length + n > capacity) {
            size_t grown = capacity ? capacity * 2 : 256;
            while (grown < length + n)
                grown *= 2;
            char* d = static_cast<char*>(std::realloc(data, grown));
            if (!d)
                return false;
            data = d;
            capacity = grown;
        }
        if (n)
            std::memcpy(data + length, p, n);
        length += n;
        return true;
    }
};

// Appends plain XML text with its line ends normalised as an XML processor does: CR LF and a
// lone CR become LF.
bool AppendLines(TextBuffer* out, const char* p, size_t n) {
    while (n) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', n));
        const size_t k = cr ? size_t(cr - p) : n;
        if (!out->Append(p, k))
            return false;
        if (!cr)
            break;
        if (!out->Append("\n", 1))
            return false;
        const size_t skip = k + 1 < n && p[k + 1] == '\n' ? k + 2 : k + 1;
        p += skip;
        n -= skip;
    }
    return true;
}

// Appends XML text with its line ends normalised and its entity and character references
// decoded; a reference that is none of these stays as it stands.
bool AppendDecoded(TextBuffer* out, const char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const char* amp = static_cast<const char*>(std::memchr(p + i, '&', n - i));
        const size_t plain = (amp ? size_t(amp - p) : n) - i;
        if (!AppendLines(out, p + i, plain))
            return false;
        i += plain;
        if (!amp)
            break;
        const char* semi =
            static_cast<const char*>(std::memchr(amp, ';', std::min<size_t>(n - i, 12)));
        const Span ref = semi ? Span{amp + 1, size_t(semi - amp - 1)} : Span{"", 0};
        char utf8[4];
        size_t k = 0;
        if (ref.Is("amp"))
            utf8[k++] = '&';
        else if (ref.Is("lt"))
            utf8[k++] = '<';
        else if (ref.Is("gt"))
            utf8[k++] = '>';
        else if (ref.Is("quot"))
            utf8[k++] = '"';
        else if (ref.Is("apos"))
            utf8[k++] = '\'';
        else if (ref.n >= 2 && ref.p[0] == '#') {
            const bool hex = ref.p[1] == 'x';
            uint32_t cp = 0;
            size_t digits = 0;
            for (size_t j = hex ? 2 : 1; j < ref.n; ++j, ++digits) {
                const char c = ref.p[j];
                int v = c >= '0' && c <= '9'          ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
                if (v < 0 || cp > 0x10FFFF) {
                    digits = 0;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + uint32_t(v);
            }
            if (digits && cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF))
                k = VString::EncodeUTF8Char(cp, utf8);
        }
        if (k) {
            if (!out->Append(utf8, k))
                return false;
            i = size_t(semi - p) + 1;
        } else {
            if (!out->Append("&", 1))
                return false;
            ++i;
        }
    }
    return true;
}

bool TakeDigits(const char*& p, const char* e, int count, int* value) {
    int v = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (p >= e || *p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
    }
    *value = v;
    return true;
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// W3CDTF (the profile of ISO 8601 that core properties use): YYYY, YYYY-MM, YYYY-MM-DD,
// then optionally Thh:mm, Thh:mm:ss or Thh:mm:ss.s... with a zone of Z or +hh:mm / -hh:mm (a
// time without a zone is taken as UTC). Fractions of seconds are dropped.
bool ParseW3cdtf(const char* p, size_t n, int64_t* out) {
    const char* e = p + n;
    int year, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool fullDate = false;
    if (!TakeDigits(p, e, 4, &year))
        return false;
    if (p < e && *p == '-') {
        ++p;
        if (!TakeDigits(p, e, 2, &month) || month < 1 || month > 12)
            return false;
        if (p < e && *p == '-') {
            ++p;
            static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            const int last = kDays[month - 1] + (month == 2 && IsLeap(year));
            if (!TakeDigits(p, e, 2, &day) || day < 1 || day > last)
                return false;
            fullDate = true;
        }
    }
    int64_t zone = 0;
    if (p < e && fullDate && *p == 'T') {
        ++p;
        if (!TakeDigits(p, e, 2, &hour) || hour > 23 || p >= e || *p++ != ':' ||
            !TakeDigits(p, e, 2, &minute) || minute > 59)
            return false;
        if (p < e && *p == ':') {
            ++p;
            if (!TakeDigits(p, e, 2, &second) || second > 60)
                return false;
            if (p < e && *p == '.') {
                ++p;
                if (p >= e || *p < '0' || *p > '9')
                    return false;
                while (p < e && *p >= '0' && *p <= '9')
                    ++p;
            }
        }
        if (p < e && *p == 'Z') {
            ++p;
        } else if (p < e && (*p == '+' || *p == '-')) {
            const int sign = *p++ == '-' ? -1 : 1;
            int zh, zm;
            if (!TakeDigits(p, e, 2, &zh) || zh > 23 || p >= e || *p++ != ':' ||
                !TakeDigits(p, e, 2, &zm) || zm > 59)
                return false;
            zone = sign * (int64_t(zh) * 3600 + zm * 60);
        }
    }
    if (p != e)
        return false;
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Local time = UTC + zone.
    *out = int64_t(mktime_from_utc(&t)) - zone;
    return true;
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

ResultCode doc_prop_xml(DXMLTokenizer& tokenizer, doc_props_t* props) {
    if (!props)
        return kErrBadArgument;
    clear_doc_prop(props);
    enum Field { kNone, kTitle, kAuthor, kDescription, kCreated, kModified };
    NamespaceScope root;
    bool inside = false;
    int32_t rootDepth = 0;
    Field field = kNone;
    int32_t fieldDepth = 0;
    TextBuffer text;
    DXMLTokenizerItem item;
    for (;;) {
        const unsigned code = tokenizer.ParseItem(&item);
        if (code != 0)
            return code;
        if (!inside) {
            if (item.type != XMLItemStartTag && item.type != XMLItemEmptyTag &&
                item.type != XMLItemEndTag)
                continue;
            if (!IsElement(item, root, kNsCore, "coreProperties"))
                continue;
            if (item.type != XMLItemStartTag)
                return 0; // an empty set of properties, or its end before any start
            root.Add(item);
            inside = true;
            rootDepth = item.depth;
            continue;
        }
        if (field == kNone) {
            if (item.type == XMLItemEndTag && item.depth <= rootDepth)
                return 0;
            if (item.type != XMLItemStartTag || item.depth != rootDepth + 1)
                continue;
            if (IsElement(item, root, kNsDc, "title"))
                field = kTitle;
            else if (IsElement(item, root, kNsDc, "creator"))
                field = kAuthor;
            else if (IsElement(item, root, kNsDc, "description"))
                field = kDescription;
            else if (IsElement(item, root, kNsDcTerms, "created"))
                field = kCreated;
            else if (IsElement(item, root, kNsDcTerms, "modified"))
                field = kModified;
            fieldDepth = item.depth;
            text.length = 0;
            continue;
        }
        if (item.type == XMLItemText && item.depth == fieldDepth) {
            if (!AppendDecoded(&text, item.name, item.length))
                return kErrNoMemory;
            continue;
        }
        if (item.type == XMLItemDeclaration && item.length >= 7 &&
            std::memcmp(item.name, "[CDATA[", 7) == 0) {
            if (!AppendLines(&text, item.name + 7, item.length - 7))
                return kErrNoMemory;
            continue;
        }
        if (item.type != XMLItemEndTag || item.depth != fieldDepth)
            continue;
        // The element is complete: store what it held.
        if (field == kCreated || field == kModified) {
            const char* p = text.data;
            size_t n = text.length;
            while (n && IsXmlSpace(*p)) {
                ++p;
                --n;
            }
            while (n && IsXmlSpace(p[n - 1]))
                --n;
            if (n != 0) {
                int64_t seconds;
                if (!ParseW3cdtf(p, n, &seconds))
                    return kErrDocPropBadDate;
                (field == kCreated ? props->created : props->modified) = seconds;
            }
        } else {
            VString* target = field == kTitle    ? &props->title
                              : field == kAuthor ? &props->author
                                                 : &props->description;
            const ResultCode rc = target->SetString(text.data ? text.data : "",
                                                    unsigned(text.length), VString::kEncodeUTF8);
            if (rc != 0)
                return rc == kErrStringNoMemory ? kErrNoMemory : rc;
        }
        field = kNone;
    }
}
