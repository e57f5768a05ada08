#include "sync/online/gd-feed.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/xml-references.h"
#include "core/xml-tokenizer.h"

namespace {

struct KindRow {
    GDEntryKind kind;
    const char* name;
};
constexpr KindRow kKinds[] = {
    {GDEntryKind::kFolder, "folder"},
    {GDEntryKind::kDocument, "document"},
    {GDEntryKind::kPdf, "pdf"},
    {GDEntryKind::kPresentation, "presentation"},
    {GDEntryKind::kSpreadsheet, "spreadsheet"},
    {GDEntryKind::kFile, "file"},
};
constexpr char kKindTermPrefix[] = "http://schemas.google.com/docs/2007#";

/// The name without its namespace prefix.
std::string_view LocalName(const char* name, uint32_t length) {
    std::string_view n(name, length);
    size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string Attr(const DXMLTokenizerItem& item, const char* name) {
    for (uint32_t i = 0; i < item.attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item.attributes[i];
        if (LocalName(a.name, a.nameLength) != name) {
            continue;
        }
        std::string raw(a.value, a.valueLength);
        if (raw.find('&') == std::string::npos) {
            return raw;
        }
        char* decoded = nullptr;
        if (DecodeXmlAttributeValue(raw.data(), raw.size(), &decoded) != 0) {
            return {};
        }
        std::string out(decoded);
        std::free(decoded);
        return out;
    }
    return {};
}

bool Decode(const std::string& raw, std::string* out) {
    if (raw.find('&') == std::string::npos) {
        *out = raw;
    } else {
        char* decoded = nullptr;
        if (DecodeXmlAttributeValue(raw.data(), raw.size(), &decoded) != 0) {
            return false;
        }
        out->assign(decoded);
        std::free(decoded);
    }
    size_t b = out->find_first_not_of(" \t\r\n");
    size_t e = out->find_last_not_of(" \t\r\n");
    *out = b == std::string::npos ? std::string() : out->substr(b, e - b + 1);
    return true;
}

/// A walk over one XML reply calling back for start tags and element texts; the stack holds
/// the local names of the open elements (the root first).
class Walker {
public:
    virtual ~Walker() = default;
    virtual bool Root(std::string_view name) = 0;
    virtual void Start(const std::vector<std::string>& stack, const DXMLTokenizerItem& item) = 0;
    virtual void End(const std::vector<std::string>& stack, const std::string& text) = 0;

    ResultCode Run(std::string_view reply) {
        XMLMemorySource source{reply.data(), reply.size(), 0};
        DXMLTokenizer tok;
        if (tok.Initialize(XMLMemoryRead, &source) != kXMLOk) {
            return kErrCannotHandle;
        }
        std::vector<std::string> stack;
        std::string text;
        bool sawRoot = false;
        DXMLTokenizerItem item;
        for (;;) {
            const unsigned rc = tok.ParseItem(&item);
            if (rc == kXMLEndOfInput) {
                break;
            }
            if (rc != kXMLOk) {
                return kErrCannotHandle;
            }
            switch (item.type) {
            case XMLItemProcessingInstruction:
                break;
            case XMLItemDeclaration:
                // Comments pass and CDATA is text; a document type, and every entity it could
                // declare, is refused.
                if (std::strncmp(item.name, "[CDATA[", 7) == 0) {
                    uint32_t n = item.length - 7;
                    if (n >= 2 && item.name[7 + n - 1] == ']' && item.name[7 + n - 2] == ']') {
                        n -= 2;
                    }
                    text.append(item.name + 7, n);
                } else if (std::strncmp(item.name, "--", 2) != 0) {
                    return kErrCannotHandle;
                }
                break;
            case XMLItemText:
                if (!stack.empty()) {
                    text.append(item.name, item.length);
                }
                break;
            case XMLItemStartTag:
            case XMLItemEmptyTag: {
                std::string_view name = LocalName(item.name, item.length);
                if (stack.empty()) {
                    if (sawRoot || !Root(name)) {
                        return kErrCannotHandle;
                    }
                    sawRoot = true;
                }
                text.clear();
                stack.emplace_back(name);
                if (stack.size() > 64) {
                    return kErrCannotHandle;
                }
                Start(stack, item);
                if (item.type == XMLItemEmptyTag) {
                    End(stack, {});
                    stack.pop_back();
                }
                break;
            }
            case XMLItemEndTag: {
                if (stack.empty()) {
                    return kErrCannotHandle;
                }
                std::string value;
                if (!Decode(text, &value)) {
                    return kErrNoMemory;
                }
                End(stack, value);
                stack.pop_back();
                text.clear();
                break;
            }
            }
        }
        return sawRoot && stack.empty() ? 0 : kErrCannotHandle;
    }
};

/// Fills an entry from the elements below it; `base` is the entry element's depth (1-based).
void EntryStart(GDEntry& e, size_t depth, const std::vector<std::string>& stack,
                const DXMLTokenizerItem& item) {
    if (stack.size() != depth + 1) {
        return;
    }
    const std::string& name = stack.back();
    if (name == "category") {
        std::string scheme = Attr(item, "scheme");
        std::string term = Attr(item, "term");
        if (scheme == kGDKindScheme) {
            e.kind = GDEntryKindFromName(
                term.rfind(kKindTermPrefix, 0) == 0 ? term.substr(sizeof kKindTermPrefix - 1) : "");
        } else if (scheme == kGDLabelsScheme && term == kGDStarredTerm) {
            e.starred = true;
        }
    } else if (name == "link") {
        std::string rel = Attr(item, "rel");
        std::string href = Attr(item, "href");
        if (rel == "edit") {
            e.editLink = href;
        } else if (rel == "edit-media") {
            e.editMediaLink = href;
            e.editMediaType = Attr(item, "type");
        } else if (rel == "self") {
            e.selfLink = href;
        } else if (rel == kGDParentRel && e.parentLinks.size() < 1000) {
            e.parentLinks.push_back(href);
        }
    } else if (name == "content") {
        e.contentSrc = Attr(item, "src");
    } else if (name == "author" && e.authors.size() < 1000) {
        e.authors.emplace_back();
    }
}

void EntryEnd(GDEntry& e, size_t depth, const std::vector<std::string>& stack,
              const std::string& text) {
    if (stack.size() == depth + 1) {
        const std::string& name = stack.back();
        if (name == "resourceId") {
            e.resourceId = text;
        } else if (name == "title") {
            e.title = text;
        } else if (name == "updated") {
            e.updated = GDParseDate(text);
        }
    } else if (stack.size() == depth + 2 && stack[depth] == "author" && !e.authors.empty()) {
        if (stack.back() == "name") {
            e.authors.back().name = text;
        } else if (stack.back() == "email") {
            e.authors.back().email = text;
        }
    }
}

class FeedWalker : public Walker {
public:
    GDFeed feed;
    bool Root(std::string_view name) override { return name == "feed"; }
    void Start(const std::vector<std::string>& stack, const DXMLTokenizerItem& item) override {
        if (stack.size() == 2 && stack[1] == "entry") {
            feed.entries.emplace_back();
        } else if (stack.size() == 2 && stack[1] == "link") {
            std::string rel = Attr(item, "rel");
            if (rel == kGDPostRel) {
                feed.postLink = Attr(item, "href");
            } else if (rel == "next") {
                feed.nextLink = Attr(item, "href");
            }
        } else if (stack.size() > 2 && stack[1] == "entry" && !feed.entries.empty()) {
            EntryStart(feed.entries.back(), 2, stack, item);
        }
    }
    void End(const std::vector<std::string>& stack, const std::string& text) override {
        if (stack.size() > 2 && stack[1] == "entry" && !feed.entries.empty()) {
            EntryEnd(feed.entries.back(), 2, stack, text);
        }
    }
};

class EntryWalker : public Walker {
public:
    GDEntry entry;
    bool Root(std::string_view name) override { return name == "entry"; }
    void Start(const std::vector<std::string>& stack, const DXMLTokenizerItem& item) override {
        EntryStart(entry, 1, stack, item);
    }
    void End(const std::vector<std::string>& stack, const std::string& text) override {
        EntryEnd(entry, 1, stack, text);
    }
};

class ErrorsWalker : public Walker {
public:
    std::vector<std::string> codes;
    bool Root(std::string_view name) override { return name == "errors"; }
    void Start(const std::vector<std::string>&, const DXMLTokenizerItem&) override {}
    void End(const std::vector<std::string>& stack, const std::string& text) override {
        if (stack.size() == 3 && stack[1] == "error" && stack[2] == "code" && codes.size() < 1000) {
            codes.push_back(text);
        }
    }
};

int Hex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

template <class Keep> std::string PercentEncode(std::string_view text, Keep keep) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (keep(c)) {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

bool ReadInt(std::string_view text, size_t at, size_t n, int* value) {
    if (at + n > text.size()) {
        return false;
    }
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, *value);
    return ec == std::errc() && end == text.data() + at + n;
}

} // namespace

const char* GDEntryKindName(GDEntryKind kind) {
    for (const KindRow& row : kKinds) {
        if (row.kind == kind) {
            return row.name;
        }
    }
    return "unknown";
}

const char* GDEntryKindTerm(GDEntryKind kind) {
    static thread_local std::string term;
    term = std::string(kKindTermPrefix) + GDEntryKindName(kind);
    return term.c_str();
}

GDEntryKind GDEntryKindFromName(std::string_view name) {
    for (const KindRow& row : kKinds) {
        if (name == row.name) {
            return row.kind;
        }
    }
    return GDEntryKind::kUnknown;
}

const GDEntry* GDFeed::EntryWithResourceId(std::string_view id) const {
    for (const GDEntry& e : entries) {
        if (e.resourceId == id) {
            return &e;
        }
    }
    return nullptr;
}

ResultCode ReadAtomFeed(std::string_view reply, GDFeed* out) {
    if (out == nullptr) {
        return kErrBadArgument;
    }
    FeedWalker walker;
    if (ResultCode rc = walker.Run(reply)) {
        return rc;
    }
    *out = std::move(walker.feed);
    return 0;
}

ResultCode ReadAtomEntry(std::string_view reply, GDEntry* out) {
    if (out == nullptr) {
        return kErrBadArgument;
    }
    EntryWalker walker;
    if (ResultCode rc = walker.Run(reply)) {
        return rc;
    }
    *out = std::move(walker.entry);
    return 0;
}

ResultCode ReadServiceErrors(std::string_view reply, std::vector<std::string>* codes) {
    if (codes == nullptr) {
        return kErrBadArgument;
    }
    ErrorsWalker walker;
    if (ResultCode rc = walker.Run(reply)) {
        return rc;
    }
    *codes = std::move(walker.codes);
    return 0;
}

ResultCode ReadSignInReply(std::string_view reply, std::string* token) {
    if (token == nullptr) {
        return kErrBadArgument;
    }
    size_t at = 0;
    while (at < reply.size()) {
        size_t end = reply.find('\n', at);
        std::string_view line =
            reply.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.rfind("Auth=", 0) == 0 && line.size() > 5) {
            std::string_view value = line.substr(5);
            for (char c : value) {
                // The token goes into a header: nothing that could end or split it.
                if (static_cast<unsigned char>(c) < 0x21 || c == 0x7f) {
                    return kErrCannotHandle;
                }
            }
            *token = std::string(value);
            return 0;
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return kErrCannotHandle;
}

std::string GDXmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // Controls XML 1.0 cannot carry at all are dropped; tab, CR and LF stay.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                break;
            }
            out += c;
        }
    }
    return out;
}

std::string WriteAtomEntry(const GDEntry& entry) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<entry xmlns=\"http://www.w3.org/2005/Atom\">";
    if (entry.kind != GDEntryKind::kUnknown) {
        out += "<category scheme=\"";
        out += kGDKindScheme;
        out += "\" term=\"";
        out += GDXmlEscape(GDEntryKindTerm(entry.kind));
        out += "\"/>";
    }
    if (entry.starred) {
        out += "<category scheme=\"";
        out += kGDLabelsScheme;
        out += "\" term=\"";
        out += kGDStarredTerm;
        out += "\" label=\"starred\"/>";
    }
    out += "<title>" + GDXmlEscape(entry.title) + "</title></entry>\n";
    return out;
}

std::string GDSlug(std::string_view title) {
    return PercentEncode(title, [](unsigned char c) { return c >= 0x20 && c < 0x7f && c != '%'; });
}

std::string GDFormEncode(std::string_view text) {
    return PercentEncode(text, [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~';
    });
}

std::string GDParentIdFromLink(std::string_view link) {
    size_t slash = link.rfind('/');
    std::string_view last = slash == std::string_view::npos ? link : link.substr(slash + 1);
    std::string out;
    for (size_t i = 0; i < last.size(); ++i) {
        if (last[i] == '%' && i + 2 < last.size()) {
            int hi = Hex(last[i + 1]);
            int lo = Hex(last[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi << 4 | lo);
                i += 2;
                continue;
            }
        }
        out += last[i];
    }
    return out;
}

std::string GDFormatDate(FileDate date) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    int millis = int(ms - secs * 1000);
    time_t t = time_t(secs);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::optional<FileDate> GDParseDate(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (text.size() < 20 || !ReadInt(text, 0, 4, &y) || text[4] != '-' ||
        !ReadInt(text, 5, 2, &mo) || text[7] != '-' || !ReadInt(text, 8, 2, &d) ||
        (text[10] != 'T' && text[10] != 't') || !ReadInt(text, 11, 2, &h) || text[13] != ':' ||
        !ReadInt(text, 14, 2, &mi) || text[16] != ':' || !ReadInt(text, 17, 2, &s)) {
        return std::nullopt;
    }
    // The record's clock counts nanoseconds: years far from 1970 do not fit it.
    if (y < 1900 || y > 2200 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 60) {
        return std::nullopt;
    }
    size_t at = 19;
    int millis = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        int digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (digits < 3) {
                millis = millis * 10 + (text[at] - '0');
            }
            ++digits;
            ++at;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        for (; digits < 3; ++digits) {
            millis *= 10;
        }
    }
    int offset = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') &&
               text[at + 3] == ':') {
        int oh = 0, om = 0;
        if (!ReadInt(text, at + 1, 2, &oh) || !ReadInt(text, at + 4, 2, &om) || oh > 23 ||
            om > 59) {
            return std::nullopt;
        }
        offset = (oh * 60 + om) * 60 * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    // Days from the civil date (proleptic Gregorian), without the C library's local time.
    int yy = y - (mo <= 2 ? 1 : 0);
    int era = (yy >= 0 ? yy : yy - 399) / 400;
    int yoe = yy - era * 400;
    int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = int64_t(era) * 146097 + doe - 719468;
    int64_t seconds = days * 86400 + h * 3600 + mi * 60 + s - offset;
    return FileDate(std::chrono::milliseconds(seconds * 1000 + millis));
}
