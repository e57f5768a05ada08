// The path selector, element skipping, item write-back, text decoding and escaping of the
// package part readers and writers.
#include "sheet/formats/xlx-xml.h"

#include "sheet/core/base/utf8.h"

#include <cstdlib>
#include <cstring>

namespace {

// ---- Small text helpers ----

bool XmlNameIs(const char* a, size_t aLength, const char* b, size_t bLength) {
    // The lengths are compared first, so memcmp stays inside both names. Names from the tokenizer
    // and from a path come as pointer and length, not as terminated strings.
    return aLength == bLength && std::memcmp(a, b, aLength) == 0;
}

// Answers 0 to 15 for either letter case and -1 for anything else, the terminator included.
// XEscapeUnit relies on that to stop at the end of a text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// A code point XML 1.0 lets a document carry (2.2 Char).
bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

/// Writes the UTF-8 bytes of a code point (not a surrogate) and answers their count.
size_t PutUtf8(uint32_t c, char* out) {
    // The caller provides the room: up to four bytes, and no terminator is written. U+20AC takes
    // the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

/// The code point of "&#N;" or "&#xH;" (the text between "&#" and ";"); 0 when it is none
/// XML allows (0 itself is not allowed either).
uint32_t NumericReference(const char* p, size_t n) {
    if (n == 0)
        return 0;
    // Just a lower-case "x" marks hexadecimal, as XML has it. With "X" the reference is read as
    // decimal, fails on that letter and stays as written.
    const bool hex = p[0] == 'x';
    size_t i = hex ? 1 : 0;
    // "&#x;" has the marker but no digit, and must not pass as the value 0 of an empty loop.
    if (i == n)
        return 0;
    uint32_t value = 0;
    for (; i < n; ++i) {
        const int d = hex ? HexDigit(p[i]) : (p[i] >= '0' && p[i] <= '9' ? p[i] - '0' : -1);
        if (d < 0)
            return 0;
        value = value * (hex ? 16 : 10) + uint32_t(d);
        // Checked after every digit, so value is at most 0x10FFFF before the next multiplication
        // and value * 16 + 15 cannot overflow 32 bits, however many digits follow.
        if (value > 0x10FFFF)
            return 0;
    }
    return IsXmlChar(value) ? value : 0;
}

/// The four hex digits of "_xHHHH_" at p, or -1. Reads in order and stops at the first byte
/// that does not fit, so it never passes a terminator.
int32_t XEscapeUnit(const char* p) {
    // The digits may be in either case, but the "x" must be lower case. "_x0041_" gives 0x41;
    // "_x41_" fails at its second "_", where a third digit is needed. 0 is a valid answer here, so
    // callers have to tell it from -1.
    if (p[0] != '_' || p[1] != 'x')
        return -1;
    int32_t v = 0;
    for (int i = 2; i < 6; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return p[6] == '_' ? v : -1;
}

/// The XML layer: entities and references, line ends. dst may be src.
size_t DecodeXml(const char* src, size_t length, char* dst, uint32_t options) {
    // o counts the bytes written and i the bytes read. o does not pass i, because every reference
    // is at least as long as its character in UTF-8 ("&#9;" is 4 bytes for 1, "&#x10000;" 9 for
    // 4). This is what allows dst to be src.
    size_t o = 0;
    for (size_t i = 0; i < length;) {
        const char c = src[i];
        if (c == '&') {
            // The longest reference XML allows is "&#x10FFFF;" with leading zeros; look a
            // little further than that for the ';'.
            size_t j = i + 1;
            // The scan gives up once 12 characters have gone by without a ";", so stray ampersands
            // cost a bounded look ahead, and a reference padded with more zeros than that stays as
            // written. Stopping at another "&" lets "&&amp;" keep its first "&" and still decode
            // the second, giving "&&".
            while (j < length && j - i <= 12 && src[j] != ';' && src[j] != '&')
                ++j;
            if (j < length && src[j] == ';') {
                const char* name = src + i + 1;
                const size_t n = j - i - 1;
                char single = 0;
                if (XmlNameIs(name, n, "amp", 3))
                    single = '&';
                else if (XmlNameIs(name, n, "lt", 2))
                    single = '<';
                else if (XmlNameIs(name, n, "gt", 2))
                    single = '>';
                else if (XmlNameIs(name, n, "quot", 4))
                    single = '"';
                else if (XmlNameIs(name, n, "apos", 4))
                    single = '\'';
                if (single) {
                    dst[o++] = single;
                    i = j + 1;
                    continue;
                }
                // n > 1 leaves at least one character after the "#" for NumericReference. Its
                // answer 0 means refused, so the text falls through to the plain "&" below and the
                // rest is copied as ordinary characters.
                if (n > 1 && name[0] == '#') {
                    if (const uint32_t cp = NumericReference(name + 1, n - 1)) {
                        o += PutUtf8(cp, dst + o);
                        i = j + 1;
                        continue;
                    }
                }
            }
            dst[o++] = '&'; // not a reference we know: kept as written
            ++i;
            continue;
        }
        if (c == '\r') {
            // XML 1.0 2.11: CR LF and a lone CR are both one line feed.
            if (i + 1 < length && src[i + 1] == '\n') {
                // Drops just the CR. The next turn meets the LF and writes it as a line feed or a
                // blank, so CR LF gives one character and not two.
                ++i;
                continue;
            }
            dst[o++] = (options & GDW_XLX_LF_TO_SPACE) ? ' ' : '\n';
            ++i;
            continue;
        }
        if (c == '\n') {
            dst[o++] = (options & GDW_XLX_LF_TO_SPACE) ? ' ' : '\n';
            ++i;
            continue;
        }
        dst[o++] = c;
        ++i;
    }
    return o;
}

/// The SpreadsheetML layer: `_xHHHH_` escapes, in place.
size_t DecodeXEscapes(char* text, size_t length) {
    // Works in place: an escape takes 7 bytes and gives at most 3, a pair takes 14 and gives 4, so
    // writing at o does not reach bytes still to be read. "_x005F_x0041_" becomes "_x0041_": after
    // the first escape reading goes on at "x0041_", which has lost its leading "_" and is copied
    // as it is.
    size_t o = 0;
    for (size_t i = 0; i < length;) {
        // XEscapeUnit may read seven bytes, so they must all lie within length; the text need not
        // be terminated here. The same holds for the 14 bytes of a pair below.
        if (text[i] == '_' && i + 7 <= length) {
            const int32_t unit = XEscapeUnit(text + i);
            if (unit > 0 && (unit < 0xD800 || unit > 0xDFFF)) {
                o += PutUtf8(uint32_t(unit), text + o);
                i += 7;
                continue;
            }
            // A character above the BMP is written as two escapes, a high surrogate and then a low
            // one. "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, written as one
            // four-byte sequence and not as two three-byte ones.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 14 <= length) {
                const int32_t low = XEscapeUnit(text + i + 7);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    const uint32_t cp =
                        0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
                    o += PutUtf8(cp, text + o);
                    i += 14;
                    continue;
                }
            }
            // _x0000_ and lone surrogates have no place in the engine's texts: kept as written.
        }
        text[o++] = text[i++];
    }
    return o;
}

// ---- The selector's path ----

enum class PathOp : uint8_t { kEq, kLt, kLe, kGt, kGe };

// One parsed comparison of a predicate. Either position is set or attribute names what is
// compared; numeric tells whether number or text holds the right-hand side. attribute points into
// the path and text is the caller's own string, so both must outlive the search.
struct PathComparison {
    bool position;
    const char* attribute;
    uint32_t attributeLength;
    PathOp op;
    bool numeric;
    uint32_t number;
    const char* text;
};

// One step of a parsed path. name points into the path and is not terminated, so length goes with
// it. comparisons tells how many entries of cmp are in use, 0 for a step without a predicate, and
// all of them must hold.
struct PathStep {
    const char* name;
    uint32_t length;
    bool text;
    uint32_t comparisons;
    PathComparison cmp[2];
};

// Bounds the array of steps that the selector keeps on its stack; a path with a 17th step is
// refused as malformed.
constexpr uint32_t kMaxSteps = 16;

// strncmp stops at the terminator of p, so a path shorter than the prefix is simply no match.
bool PathHas(const char* p, const char* prefix) {
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

/// One comparison at *p; false when malformed.
bool ParseComparison(const char** p, PathComparison* c, va_list* values) {
    // Works on a copy of the position; *p moves on only when the whole comparison has been read.
    const char* s = *p;
    *c = PathComparison{};
    if (PathHas(s, "position()")) {
        c->position = true;
        s += 10;
    } else if (*s == '@') {
        ++s;
        c->attribute = s;
        // The name runs to an operator, a blank or "]". No blanks are allowed around the operator:
        // "@r =%d" stops at the blank, which is no operator, and is refused.
        while (*s && *s != '=' && *s != '<' && *s != '>' && *s != ']' && *s != ' ')
            ++s;
        c->attributeLength = uint32_t(s - c->attribute);
        if (c->attributeLength == 0)
            return false;
    } else {
        return false;
    }
    // The two-character operators are tried first. Otherwise "<=" would be taken as "<" and the
    // "=" left over would fail as a value.
    if (PathHas(s, "<=")) {
        c->op = PathOp::kLe;
        s += 2;
    } else if (PathHas(s, ">=")) {
        c->op = PathOp::kGe;
        s += 2;
    } else if (*s == '<') {
        c->op = PathOp::kLt;
        ++s;
    } else if (*s == '>') {
        c->op = PathOp::kGt;
        ++s;
    } else if (*s == '=') {
        c->op = PathOp::kEq;
        ++s;
    } else {
        return false;
    }
    // The value is always a placeholder, never a literal in the path. Each one takes one vararg,
    // so the arguments must stand in the order of their placeholders and have the exact type,
    // unsigned for "%d" and const char* for "%s".
    if (PathHas(s, "%d")) {
        c->numeric = true;
        c->number = va_arg(*values, unsigned);
    } else if (PathHas(s, "%s")) {
        c->text = va_arg(*values, const char*);
        // A null string is refused here because Evaluate hands it to strcmp. A position has no
        // text form, so "position()=%s" is malformed.
        if (!c->text || c->position)
            return false;
    } else {
        return false;
    }
    *p = s + 2;
    return true;
}

/// Splits the path into steps; false when it is malformed. Values are taken in order.
bool ParsePath(const char* path, bool* absolute, PathStep* steps, uint32_t* count,
               va_list* values) {
    // The path is only pointed into, not copied. "/worksheet/sheetData/row[@r>=%d]" gives absolute
    // and three steps, the last with one comparison.
    const char* p = path;
    *absolute = *p == '/';
    if (*absolute)
        ++p;
    *count = 0;
    while (true) {
        if (*count == kMaxSteps)
            return false;
        PathStep& step = steps[(*count)++];
        step = PathStep{};
        step.name = p;
        while (*p && *p != '/' && *p != '[')
            ++p;
        step.length = uint32_t(p - step.name);
        // Refuses an empty path, a lone "/", a doubled "/" and a trailing one, so a path that
        // parses has at least one step and no step without a name.
        if (step.length == 0)
            return false;
        step.text = XmlNameIs(step.name, step.length, "text()", 6);
        if (*p == '[') {
            if (step.text)
                return false;
            ++p;
            if (!ParseComparison(&p, &step.cmp[0], values))
                return false;
            step.comparisons = 1;
            // The blanks belong to the separator. After a second comparison only "]" is accepted,
            // so a third one makes the path malformed and cannot overrun cmp.
            if (PathHas(p, " and ")) {
                p += 5;
                if (!ParseComparison(&p, &step.cmp[1], values))
                    return false;
                step.comparisons = 2;
            }
            if (*p != ']')
                return false;
            ++p;
        }
        if (*p == 0)
            return true;
        // "text()" has to be the last step, since a text item holds no elements to search.
        if (*p != '/' || step.text)
            return false;
        ++p;
    }
}

// Used with unsigned numbers for positions and "%d", and with the result of strcmp against 0 for
// "%s".
template <typename T> bool CompareBy(PathOp op, T a, T b) {
    switch (op) {
    case PathOp::kEq:
        return a == b;
    case PathOp::kLt:
        return a < b;
    case PathOp::kLe:
        return a <= b;
    case PathOp::kGt:
        return a > b;
    case PathOp::kGe:
        return a >= b;
    }
    return false;
}

// Answers the first attribute of that name, as a pointer into the item's own array.
// gdw_xlx_xml_write_item compares this address to recognise a repeated attribute.
const DXMLTokenizerAttribute* FindAttribute(const DXMLTokenizerItem* item, const char* name,
                                            size_t length) {
    if (!item->attributes)
        return nullptr;
    for (uint32_t i = 0; i < item->attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item->attributes[i];
        if (XmlNameIs(a.name, a.nameLength, name, length))
            return &a;
    }
    return nullptr;
}

/// Whether the candidate passes the step's predicate; kErrNoMemory through *rc.
bool Evaluate(const PathStep& step, const DXMLTokenizerItem* item, uint32_t position, bool* equal,
              ResultCode* rc) {
    if (equal)
        *equal = false;
    // Stops at the first comparison that fails. False can mean no match or a failed decoding, so
    // the caller has to look at *rc after it.
    for (uint32_t k = 0; k < step.comparisons; ++k) {
        const PathComparison& c = step.cmp[k];
        bool holds = false;
        bool same = false;
        if (c.position) {
            holds = CompareBy(c.op, position, c.number);
            same = position == c.number;
        } else {
            const DXMLTokenizerAttribute* a = FindAttribute(item, c.attribute, c.attributeLength);
            // An attribute that is missing fails every operator, and one that is no integer fails
            // every "%d" comparison.
            if (!a)
                return false;
            if (c.numeric) {
                int64_t v = 0;
                if (!gdw_xlx_parse_int(a->value, a->valueLength, &v))
                    return false;
                const uint32_t value = uint32_t(v);
                holds = CompareBy(c.op, value, c.number);
                same = value == c.number;
            } else {
                zuv_stack_str_t s;
                zuv_stack_init(&s);
                *rc = gdw_xlx_decode_text(a->value, a->valueLength, &s, 0, true);
                if (*rc != kResultOk)
                    return false;
                // The order is that of the bytes and not of numbers: "10" comes before "9" here.
                // Numeric attributes need "%d".
                const int order = std::strcmp(zuv_stack_utf8(&s), c.text);
                zuv_stack_free(&s);
                holds = CompareBy(c.op, order, 0);
                same = order == 0;
            }
        }
        // With two comparisons the last one using "=", "<=" or ">=" decides *equal, while "<" and
        // ">" leave it alone. For "[position()>=%d and @r<%d]" it tells whether the position was
        // equal, even though the second comparison ran later.
        if (equal && c.op != PathOp::kLt && c.op != PathOp::kGt)
            *equal = same;
        if (!holds)
            return false;
    }
    return true;
}

} // namespace

ResultCode gdw_xlx_tokenizer_code(unsigned code) {
    switch (code) {
    case kXMLOk:
        return kResultOk;
    // Running out of input is reported like an element that was not found, so a search needs no
    // separate case for it.
    case kXMLEndOfInput:
        return kErrCannotHandle;
    case kXMLOutOfMemory:
        return kErrNoMemory;
    case kXMLBadAttribute:
        return kErrFailed;
    default:
        return ResultCode(code);
    }
}

// ---- Selection and navigation ----

ResultCode gdw_xlx_xml_select(void* context, DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                              bool* equal, const char* path, ...) {
    va_list values;
    va_start(values, path);
    const ResultCode rc = gdw_xlx_xml_vselect(context, tokenizer, item, equal, path, values);
    va_end(values);
    return rc;
}

// Parses the path first and then walks the tokenizer forward, one step inside the other. The
// tokenizer cannot go back: whatever was passed over is gone, also when the answer is
// kErrCannotHandle.
ResultCode gdw_xlx_xml_vselect(void*, DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                               bool* equal, const char* path, va_list values) {
    if (!tokenizer || !item || !path)
        return kErrMissingObject;
    PathStep steps[kMaxSteps];
    uint32_t count = 0;
    bool absolute = false;
    // ParsePath needs a va_list*. Where va_list is an array type, a parameter of that type is
    // really a pointer and its address has the wrong type; a local copy has the right one on every
    // platform.
    va_list copy;
    va_copy(copy, values);
    const bool wellFormed = ParsePath(path, &absolute, steps, &count, &copy);
    va_end(copy);
    if (!wellFormed)
        return kErrFailed;

    // The scope: everything to the end (absolute), or the element open here.
    int32_t limit = absolute ? -1 : tokenizer->GetDepth();
    // The first element that passes a step is final. For "a/b", if the first "a" holds no "b", the
    // search ends at the end of that "a" and a later "a" is not tried.
    for (uint32_t k = 0; k < count; ++k) {
        const PathStep& step = steps[k];
        if (step.text) {
            // Looks at exactly one item. An element that is empty, or that begins with a child or
            // a comment, has no text for this step.
            OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->ParseItem(item)));
            return item->type == XMLItemText ? kResultOk : kErrCannotHandle;
        }
        // Starts at 0 for every step of every call, so a second call inside the same parent counts
        // from where the tokenizer stands and not from the parent's first child.
        uint32_t position = 0;
        while (true) {
            OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->ParseItem(item)));
            if (item->type == XMLItemEndTag) {
                // An end tag at or above the limit closes the scope. With an absolute path the
                // limit is -1, so the end tags of elements that were already open are passed over
                // and the search goes on behind them.
                if (item->depth <= limit)
                    return kErrCannotHandle;
                continue;
            }
            if (item->type != XMLItemStartTag && item->type != XMLItemEmptyTag)
                continue;
            if (item->depth <= limit)
                return kErrCannotHandle;
            if (XmlNameIs(item->name, item->length, step.name, step.length)) {
                ResultCode rc = kResultOk;
                if (Evaluate(step, item, position, equal, &rc))
                    break;
                // Separates a failure in Evaluate from a candidate that merely did not match; only
                // the latter is counted.
                OSTX_TRY(rc);
                ++position;
            }
            // Skipping the content keeps the search to one level, so an element of the same name
            // nested in a rejected one is neither found nor counted. An empty-element tag has no
            // content and no end tag to skip.
            if (item->type == XMLItemStartTag)
                OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->SkipElement(nullptr, nullptr)));
        }
        if (k + 1 == count)
            return kResultOk;
        if (item->type == XMLItemEmptyTag)
            return kErrCannotHandle; // nothing inside to search
        // The next step accepts only items deeper than the element just found, whose own end tag
        // ends that search.
        limit = item->depth;
    }
    return kResultOk;
}

ResultCode gdw_xlx_xml_skip_to_end(void*, DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                                   const char* names) {
    if (!tokenizer || !item || !names)
        return kErrMissingObject;
    const char* p = names;
    if (*p == '/')
        ++p;
    // The names must run from the inner element to the outer one: with "c/row", standing inside a
    // cell, it reads to the end of "c" and then to the end of "row". An empty list reads nothing
    // and leaves *item as it was.
    while (*p) {
        const char* name = p;
        while (*p && *p != '/')
            ++p;
        const size_t length = size_t(p - name);
        if (*p == '/')
            ++p;
        if (length == 0)
            continue;
        while (true) {
            OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->ParseItem(item)));
            // Elements opened on the way are skipped whole, so an end tag seen here closes an
            // element that was open before. A sibling of the same name therefore cannot end the
            // search too early.
            if (item->type == XMLItemStartTag)
                OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->SkipElement(nullptr, nullptr)));
            else if (item->type == XMLItemEndTag &&
                     XmlNameIs(item->name, item->length, name, length))
                break;
        }
    }
    return kResultOk;
}

bool gdw_xlx_item_is_element(const DXMLTokenizerItem* item, const char* name) {
    return item && name && (item->type == XMLItemStartTag || item->type == XMLItemEmptyTag) &&
           XmlNameIs(item->name, item->length, name, std::strlen(name));
}

bool gdw_xlx_item_is_blank_text(const DXMLTokenizerItem* item) {
    if (!item || item->type != XMLItemText)
        return false;
    // Tests the raw text, before decoding: "&#32;" does not count as blank, while a text of length
    // 0 does.
    for (uint32_t i = 0; i < item->length; ++i) {
        const char c = item->name[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

bool gdw_xlx_name_in_list(const char* name, const char* const* list) {
    if (!name || !list)
        return false;
    for (; *list; ++list)
        if (std::strcmp(name, *list) == 0)
            return true;
    return false;
}

bool gdw_xlx_item_name_in_list(const DXMLTokenizerItem* item, const char* const* list) {
    if (!item || !item->name || !list)
        return false;
    // The item's type is not looked at, so an end tag of a listed name matches as well as a start
    // tag.
    for (; *list; ++list)
        if (XmlNameIs(item->name, item->length, *list, std::strlen(*list)))
            return true;
    return false;
}

// The position in the list is what callers pass as index, so the entries must keep the schema
// order.
const char* const kGdwXlxStylesOrder[kGdwXlxStylesSections] = {
    "numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs"};

// Index 0 is "sheetPr" and index 5 "sheetData". The array's size is fixed by
// kGdwXlxWorksheetSections, so changing the list means changing that constant too: an entry short
// would leave a null pointer for strcmp.
const char* const kGdwXlxWorksheetOrder[kGdwXlxWorksheetSections] = {"sheetPr",
                                                                     "dimension",
                                                                     "sheetViews",
                                                                     "sheetFormatPr",
                                                                     "cols",
                                                                     "sheetData",
                                                                     "sheetCalcPr",
                                                                     "sheetProtection",
                                                                     "protectedRanges",
                                                                     "scenarios",
                                                                     "autoFilter",
                                                                     "sortState",
                                                                     "dataConsolidate",
                                                                     "customSheetViews",
                                                                     "mergeCells",
                                                                     "phoneticPr",
                                                                     "conditionalFormatting",
                                                                     "dataValidations",
                                                                     "hyperlinks",
                                                                     "printOptions",
                                                                     "pageMargins",
                                                                     "pageSetup",
                                                                     "headerFooter",
                                                                     "rowBreaks",
                                                                     "colBreaks",
                                                                     "customProperties",
                                                                     "cellWatches",
                                                                     "ignoredErrors",
                                                                     "smartTags",
                                                                     "drawing",
                                                                     "legacyDrawing",
                                                                     "legacyDrawingHF",
                                                                     "picture",
                                                                     "oleObjects",
                                                                     "controls",
                                                                     "webPublishItems",
                                                                     "tableParts",
                                                                     "extLst"};

bool gdw_xlx_styles_section_at(const DXMLTokenizerItem* item, uint32_t index, const char* name,
                               bool* found) {
    if (found)
        *found = false;
    // The item is asked before the index, so a matching element is accepted at any index. Without
    // one, index 1 with "fonts" gives true and not found, and index 0 with "fonts" gives false.
    if (gdw_xlx_item_is_element(item, name)) {
        if (found)
            *found = true;
        return true;
    }
    return name && index < kGdwXlxStylesSections &&
           std::strcmp(kGdwXlxStylesOrder[index], name) == 0;
}

bool gdw_xlx_worksheet_section_at(const DXMLTokenizerItem* item, uint32_t index, const char* name,
                                  bool* found) {
    if (found)
        *found = false;
    // Here the index is asked first, unlike in gdw_xlx_styles_section_at: an element of the right
    // name at the wrong index gives false.
    if (!name || index >= kGdwXlxWorksheetSections ||
        std::strcmp(kGdwXlxWorksheetOrder[index], name) != 0)
        return false;
    if (found)
        *found = gdw_xlx_item_is_element(item, name);
    return true;
}

// ---- Text ----

size_t gdw_xlx_decode_entities(const char* src, size_t length, char* dst, uint32_t options) {
    if (!src || !dst)
        return 0;
    // The order of the two layers matters. "&#95;x0041_" first becomes "_x0041_" and then "A",
    // while the "&" from "_x0026_lt;" is not read again as an entity. GDW_XLX_LF_TO_SPACE acts in
    // the first layer on line ends as written, so a line feed from "&#10;" or "_x000A_" stays one.
    size_t n = DecodeXml(src, length, dst, options);
    if (options & GDW_XLX_X_ESCAPES)
        n = DecodeXEscapes(dst, n);
    dst[n] = 0;
    return n;
}

ResultCode gdw_xlx_decode_text(const char* text, size_t length, zuv_stack_str_t* out,
                               uint32_t options, bool utf8) {
    if (!out || (!text && length))
        return kErrMissingObject;
    // The stack string takes a 32-bit length, so a longer text is refused instead of having its
    // length cut by the cast.
    if (length >= UINT32_MAX)
        return kErrFailed;
    if (utf8) {
        // Room is asked for the raw length, which is enough because decoding does not lengthen;
        // the decoded text ends at its terminator. This spares the second buffer that the UTF-16
        // branch needs.
        OSTX_TRY(zuv_stack_create(out, uint32_t(length), true));
        char* dst = zuv_stack_utf8(out);
        if (length)
            gdw_xlx_decode_entities(text, length, dst, options);
        return kResultOk;
    }
    char* buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer)
        return kErrNoMemory;
    // An empty text may come with a null pointer, for which the decoder returns without writing a
    // terminator. The line below then supplies it, since utf8_to_ucs2 gets no length.
    const size_t n = length ? gdw_xlx_decode_entities(text, length, buffer, options) : 0;
    buffer[n] = 0;
    // Each UTF-8 byte gives at most one unit (a 4-byte sequence gives two).
    ResultCode rc = zuv_stack_create(out, uint32_t(n), false);
    if (rc == kResultOk)
        utf8_to_ucs2(zuv_stack_ucs2(out), buffer);
    std::free(buffer);
    return rc;
}

ResultCode gdw_xlx_read_element_text(DXMLTokenizer* tokenizer, DXMLTokenizerItem* item,
                                     zuv_stack_str_t* out, uint32_t options, bool utf8) {
    if (!tokenizer || !item || !out)
        return kErrMissingObject;
    // Reads one item without looking at the tag before it, so the caller must come from a start
    // tag. After an empty-element tag this would take the item that follows the element.
    OSTX_TRY(gdw_xlx_tokenizer_code(tokenizer->ParseItem(item)));
    switch (item->type) {
    case XMLItemEndTag:
        return zuv_stack_create(out, 0, utf8);
    case XMLItemText:
        return gdw_xlx_decode_text(item->name, item->length, out, options, utf8);
    case XMLItemDeclaration:
        // The tokenizer gives a CDATA section as "[CDATA[" and its content, which is text as
        // it stands.
        if (item->length >= 7 && std::memcmp(item->name, "[CDATA[", 7) == 0) {
            const uint32_t n = item->length - 7;
            OSTX_TRY(zuv_stack_create(out, n, true));
            std::memcpy(zuv_stack_utf8(out), item->name + 7, n);
            zuv_stack_utf8(out)[n] = 0;
            if (utf8)
                return kResultOk;
            // The copy takes over the string's storage, and out is initialised anew before it is
            // filled with UTF-16. A short text lies inside the struct itself, so its bytes must be
            // taken from the copy and not from out, which is being overwritten. The copy is freed
            // once the conversion is done.
            zuv_stack_str_t narrow = *out;
            zuv_stack_init(out);
            const char* bytes = narrow.size < kZuvStackInlineBytes
                                    ? narrow.area.narrow
                                    : static_cast<const char*>(narrow.area.heap);
            const ResultCode rc = zuv_stack_create_from_utf8(out, bytes, false);
            zuv_stack_free(&narrow);
            return rc;
        }
        return kErrCannotHandle;
    default:
        return kErrCannotHandle;
    }
}

ResultCode gdw_xlx_read_attr(const DXMLTokenizerItem* item, const char* name, zuv_stack_str_t* out,
                             bool utf8, bool* present) {
    // Cleared before the arguments are checked, so it is set on no path but the one where the
    // attribute exists. It is the way to tell val="" from a missing attribute, as both give the
    // empty string.
    if (present)
        *present = false;
    if (!item || !name || !out)
        return kErrMissingObject;
    const DXMLTokenizerAttribute* a = FindAttribute(item, name, std::strlen(name));
    if (!a)
        return zuv_stack_create(out, 0, utf8);
    if (present)
        *present = true;
    // Decodes without options, so line feeds stay and `_xHHHH_` is left as text in attribute
    // values.
    return gdw_xlx_decode_text(a->value, a->valueLength, out, 0, utf8);
}

ResultCode gdw_xlx_write_escaped_text(string_builder_t* builder, const char* text) {
    if (!builder)
        return kErrMissingObject;
    if (!text)
        return kResultOk;
    // run marks the first byte not yet written. Plain characters are added in one piece when an
    // escape or the end is reached: "a<b" adds "a", "&lt;" and "b".
    const char* run = text;
    const char* p = text;
    auto flush = [&]() -> ResultCode {
        const ResultCode rc = p > run ? sb_add(builder, run, uint32_t(p - run)) : kResultOk;
        // Steps over the character at p, which the caller replaces with its entity. In the last
        // flush p is at the terminator and run is not used again.
        run = p + 1;
        return rc;
    };
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* entity = nullptr;
        char escape[8];
        if (c == '&')
            entity = "&amp;";
        else if (c == '<')
            entity = "&lt;";
        else if (c == '>')
            entity = "&gt;";
        else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
                 (c == '_' && XEscapeUnit(p) >= 0)) {
            // Both kinds of character fit in two hexadecimal digits, so the first two are fixed:
            // 0x0B gives "_x000B_" and "_" gives "_x005F_". An underscore is escaped only where a
            // whole escape starts, judged at each "_" of the source: "_x0041_x0042_" becomes
            // "_x005F_x0041_x005F_x0042_", as its middle "_" also starts one.
            static const char kHex[] = "0123456789ABCDEF";
            escape[0] = '_';
            escape[1] = 'x';
            escape[2] = '0';
            escape[3] = '0';
            escape[4] = kHex[c >> 4];
            escape[5] = kHex[c & 15];
            escape[6] = '_';
            escape[7] = 0;
            entity = escape;
        }
        if (!entity)
            continue;
        OSTX_TRY(flush());
        OSTX_TRY(sb_add(builder, entity));
    }
    return flush();
}

ResultCode gdw_xlx_escape_attr(const char* text, zuv_stack_str_t* out) {
    if (!out)
        return kErrMissingObject;
    if (!text)
        return zuv_stack_create(out, 0, true);
    // The first pass only counts, so that the string is made once at its final size. The numbers
    // are the lengths of the entities written below and must change with them: a, & and a double
    // quote need 1 + 5 + 6 = 12 bytes.
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '&':
            n += 5;
            break;
        case '<':
        case '>':
            n += 4;
            break;
        case '"':
        case '\'':
            n += 6;
            break;
        default:
            n += 1;
        }
    }
    if (n >= UINT32_MAX)
        return kErrFailed;
    OSTX_TRY(zuv_stack_create(out, uint32_t(n), true));
    char* o = zuv_stack_utf8(out);
    for (const char* p = text; *p; ++p) {
        const char* entity = nullptr;
        switch (*p) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        default:
            *o++ = *p;
            continue;
        }
        // Copied without its terminator; one terminator is written after the loop.
        const size_t len = std::strlen(entity);
        std::memcpy(o, entity, len);
        o += len;
    }
    *o = 0;
    return kResultOk;
}

namespace {

/// Writes ` name="value"` with a raw value whose double quotes become "&quot;".
ResultCode WriteRawAttribute(string_builder_t* b, const char* name, size_t nameLength,
                             const char* value, size_t valueLength) {
    OSTX_TRY(sb_add(b, ' '));
    OSTX_TRY(sb_add(b, name, uint32_t(nameLength)));
    OSTX_TRY(sb_add(b, "=\""));
    // The value is still escaped as it was read, so "&" is left alone; escaping it again would
    // turn "&amp;" into "&amp;amp;". A bare double quote is legal in a source value that stood in
    // single quotes, but would end the value here, where double quotes are written.
    const char* run = value;
    const char* end = value + valueLength;
    for (const char* p = value; p < end; ++p) {
        if (*p != '"')
            continue;
        if (p > run)
            OSTX_TRY(sb_add(b, run, uint32_t(p - run)));
        OSTX_TRY(sb_add(b, "&quot;"));
        run = p + 1;
    }
    if (end > run)
        OSTX_TRY(sb_add(b, run, uint32_t(end - run)));
    return sb_add(b, '"');
}

ResultCode WritePlainAttribute(string_builder_t* b, const char* name, const char* value) {
    zuv_stack_str_t escaped;
    zuv_stack_init(&escaped);
    // Escaping already turns each double quote into an entity, so WriteRawAttribute finds none and
    // adds the value in one run. escaped is freed on failure as well.
    ResultCode rc = gdw_xlx_escape_attr(value, &escaped);
    if (rc == kResultOk) {
        const char* text = zuv_stack_utf8(&escaped);
        rc = WriteRawAttribute(b, name, std::strlen(name), text, std::strlen(text));
    }
    zuv_stack_free(&escaped);
    return rc;
}

const gdw_xlx_attr_replacement_t* FindReplacement(const gdw_xlx_attr_replacement_t* list,
                                                  const char* name, size_t length) {
    // Accepts a null list and answers the first entry of the name, also when its value is null.
    // Callers must therefore tell "no entry" from "entry that removes".
    for (; list && list->name; ++list)
        if (XmlNameIs(list->name, std::strlen(list->name), name, length))
            return list;
    return nullptr;
}

} // namespace

ResultCode gdw_xlx_xml_write_item(const DXMLTokenizerItem* item, string_builder_t* builder,
                                  const gdw_xlx_attr_replacement_t* replacements) {
    if (!item || !builder)
        return kErrMissingObject;
    switch (item->type) {
    case XMLItemProcessingInstruction:
        OSTX_TRY(sb_add(builder, "<?"));
        OSTX_TRY(sb_add(builder, item->name, item->length));
        return sb_add(builder, "?>");
    case XMLItemDeclaration:
        return kErrNotImplemented;
    case XMLItemText:
        // The text was not decoded when it was read, so it goes back without escaping.
        return sb_add(builder, item->name, item->length);
    case XMLItemEndTag:
        OSTX_TRY(sb_add(builder, "</"));
        OSTX_TRY(sb_add(builder, item->name, item->length));
        return sb_add(builder, '>');
    case XMLItemStartTag:
    case XMLItemEmptyTag:
        break;
    default:
        return kResultOk;
    }
    OSTX_TRY(sb_add(builder, '<'));
    OSTX_TRY(sb_add(builder, item->name, item->length));
    for (uint32_t i = 0; item->attributes && i < item->attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = item->attributes[i];
        // An attribute given twice takes its replacement once, at its first place.
        if (FindAttribute(item, a.name, a.nameLength) != &a &&
            FindReplacement(replacements, a.name, a.nameLength))
            continue;
        if (const gdw_xlx_attr_replacement_t* r =
                FindReplacement(replacements, a.name, a.nameLength)) {
            // An entry with a null value still matched, so the attribute is left out and its
            // source value is not written either.
            if (r->value)
                OSTX_TRY(WritePlainAttribute(builder, r->name, r->value));
            continue;
        }
        OSTX_TRY(WriteRawAttribute(builder, a.name, a.nameLength, a.value, a.valueLength));
    }
    // Adds the entries that found no attribute to replace, in the order of the list. A null value
    // has nothing to remove here and is passed over.
    for (const gdw_xlx_attr_replacement_t* r = replacements; r && r->name; ++r) {
        if (!r->value || FindAttribute(item, r->name, std::strlen(r->name)))
            continue;
        // The first of several entries of one name is the one that counts.
        if (FindReplacement(replacements, r->name, std::strlen(r->name)) != r)
            continue;
        OSTX_TRY(WritePlainAttribute(builder, r->name, r->value));
    }
    return sb_add(builder, item->type == XMLItemEmptyTag ? "/>" : ">");
}
