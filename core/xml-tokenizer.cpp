#include "core/xml-tokenizer.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// Scanner states. Each ParseItem call leaves the scanner in state Prolog, Tag (after a text
// whose closing `<` was already read) or Content; the others live only inside one call.
enum State : uint32_t {
    kProlog = 0,      // outside any item: bytes are skipped up to the next `<`
    kPI = 1,          // after `<?`
    kDeclaration = 2, // after `<!`
    kBracketDecl = 3, // after the first `[` of a declaration
    kTag = 4,         // after `<`
    kAttributes = 5,  // inside a start tag, after its name
    kBeforeValue = 6, // after `=`
    kValue = 7,       // inside quotes
    kEndTag = 8,      // after `</`
    kContent = 9,     // after a tag
    kCData = 10,      // inside `<![CDATA[`
    kComment = 11,    // inside `<!--`
};

enum : uint8_t { kSpace = 1, kGt = 2, kEq = 4 };

constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    t[' '] = t['\t'] = t['\r'] = t['\n'] = kSpace;
    t['>'] = kGt;
    t['='] = kEq;
    return t;
}();

inline uint8_t ClassOf(char c) {
    return kClass[static_cast<uint8_t>(c)];
}

// The first `c` in [p, e), or e when there is none.
inline const char* Find(const char* p, const char* e, char c) {
    const void* q = std::memchr(p, c, size_t(e - p));
    return q ? static_cast<const char*>(q) : e;
}

// Depth arithmetic wraps rather than overflowing on absurd input (billions of end tags).
inline int32_t AddDepth(int32_t depth, int32_t delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(depth) + static_cast<uint32_t>(delta));
}

} // namespace

const XMLPrefixBinding kXMLPackagePartBindings[] = {
    {kXMLContentTypesNamespace, ""},
    {kXMLPackageRelationshipsNamespace, ""},
    {nullptr, nullptr},
};

const char* DXMLTokenizerItem::GetXMLAttrValue(const char* wanted) const {
    if (!attributes || !wanted)
        return nullptr;
    const size_t n = std::strlen(wanted);
    for (uint32_t i = 0; i < attributeCount; ++i) {
        const DXMLTokenizerAttribute& a = attributes[i];
        if (a.nameLength == n && std::memcmp(a.name, wanted, n) == 0)
            return a.value;
    }
    return nullptr;
}

DXMLTokenizer::~DXMLTokenizer() {
    std::free(m_in);
    std::free(m_out);
    std::free(m_attributes);
    std::free(m_scopes);
    std::free(m_nsText);
    std::free(m_written);
}

const char* DXMLTokenizer::WrittenName(const DXMLTokenizerItem& item, uint32_t* length) const {
    if (m_writtenLength == 0) {
        *length = item.length;
        return item.name;
    }
    *length = m_writtenLength;
    return m_written;
}

void DXMLTokenizer::SetPrefixBindings(const XMLPrefixBinding* table) {
    m_bindings = table;
    m_scopeCount = 0;
    m_nsTextLength = 0;
}

unsigned DXMLTokenizer::PushScope(int32_t depth, const char* prefix, uint32_t length,
                                  int32_t binding, bool mapped) {
    if (m_scopeCount >= m_scopeCapacity) {
        if (m_scopeCapacity >= kXMLMaxAttributes)
            return kXMLOutOfMemory;
        const uint32_t capacity = m_scopeCapacity ? m_scopeCapacity * 2 : 16;
        void* grown = std::realloc(m_scopes, sizeof(NsScope) * capacity);
        if (!grown)
            return kXMLOutOfMemory;
        m_scopes = static_cast<NsScope*>(grown);
        m_scopeCapacity = capacity;
    }
    if (m_nsTextLength + length > m_nsTextCapacity) {
        if (uint64_t(m_nsTextLength) + length > kXMLMaxItemBytes)
            return kXMLOutOfMemory;
        uint32_t capacity = m_nsTextCapacity ? m_nsTextCapacity : 256;
        while (capacity < m_nsTextLength + length)
            capacity *= 2;
        void* grown = std::realloc(m_nsText, capacity);
        if (!grown)
            return kXMLOutOfMemory;
        m_nsText = static_cast<char*>(grown);
        m_nsTextCapacity = capacity;
    }
    if (length)
        std::memcpy(m_nsText + m_nsTextLength, prefix, length);
    m_scopes[m_scopeCount++] = NsScope{depth, m_nsTextLength, length, binding, mapped};
    m_nsTextLength += length;
    return kXMLOk;
}

void DXMLTokenizer::PopScopes(int32_t depth) {
    while (m_scopeCount > 0 && m_scopes[m_scopeCount - 1].depth >= depth) {
        --m_scopeCount;
        m_nsTextLength = m_scopes[m_scopeCount].prefixAt;
    }
}

int32_t DXMLTokenizer::FindScope(const char* prefix, uint32_t length) const {
    for (uint32_t i = m_scopeCount; i-- > 0;) {
        const NsScope& s = m_scopes[i];
        // An empty prefix compares without reading: no prefix text may be held yet.
        if (s.prefixLength == length &&
            (length == 0 || std::memcmp(m_nsText + s.prefixAt, prefix, length) == 0))
            return int32_t(i);
    }
    return -1;
}

const char* DXMLTokenizer::OutPrefix(const NsScope& scope, uint32_t* length) const {
    if (scope.mapped) {
        const char* p = m_bindings[scope.binding].prefix;
        *length = uint32_t(std::strlen(p));
        return p;
    }
    *length = scope.prefixLength;
    return m_nsText + scope.prefixAt;
}

const char* DXMLTokenizer::MappedPrefix(const char* prefix, uint32_t length) const {
    const int32_t at = FindScope(prefix, length);
    if (at < 0 || !m_scopes[at].mapped)
        return nullptr;
    // The table's prefix must still stand for that namespace here: a declaration further in
    // may have bound it to another.
    const int32_t binding = m_scopes[at].binding;
    const char* out = m_bindings[binding].prefix;
    const uint32_t outLength = uint32_t(std::strlen(out));
    for (uint32_t i = m_scopeCount; i-- > 0;) {
        uint32_t n = 0;
        const char* p = OutPrefix(m_scopes[i], &n);
        if (n == outLength && std::memcmp(p, out, n) == 0)
            return m_scopes[i].binding == binding ? out : nullptr;
    }
    return nullptr;
}

namespace {

// Renames `prefix:local` (or `local` for an empty prefix) in place; the new prefix is never
// longer than the old one.
uint32_t RenameInPlace(char* name, uint32_t length, uint32_t oldPrefix, const char* prefix) {
    const uint32_t newPrefix = uint32_t(std::strlen(prefix));
    const uint32_t local = length - oldPrefix - 1;
    uint32_t at = 0;
    if (newPrefix) {
        std::memcpy(name, prefix, newPrefix);
        name[newPrefix] = ':';
        at = newPrefix + 1;
    }
    std::memmove(name + at, name + oldPrefix + 1, local);
    name[at + local] = 0;
    return at + local;
}

bool IsDeclaration(const DXMLTokenizerAttribute& a, const char** prefix, uint32_t* length) {
    if (a.nameLength < 5 || std::memcmp(a.name, "xmlns", 5) != 0)
        return false;
    if (a.nameLength == 5) {
        *prefix = a.name + 5;
        *length = 0;
        return true;
    }
    if (a.name[5] != ':')
        return false;
    *prefix = a.name + 6;
    *length = a.nameLength - 6;
    return true;
}

} // namespace

unsigned DXMLTokenizer::Canonicalize(DXMLTokenizerItem* item) {
    char* name = const_cast<char*>(item->name);
    if (item->type == XMLItemStartTag || item->type == XMLItemEmptyTag) {
        auto* attributes = const_cast<DXMLTokenizerAttribute*>(item->attributes);
        for (uint32_t i = 0; i < item->attributeCount; ++i) {
            DXMLTokenizerAttribute& a = attributes[i];
            const char* prefix = nullptr;
            uint32_t length = 0;
            if (!IsDeclaration(a, &prefix, &length))
                continue;
            int32_t binding = -1;
            for (int32_t b = 0; m_bindings[b].uri; ++b) {
                if (std::strlen(m_bindings[b].uri) == a.valueLength &&
                    std::memcmp(m_bindings[b].uri, a.value, a.valueLength) == 0) {
                    binding = b;
                    break;
                }
            }
            bool mapped = false, rename = false;
            if (binding >= 0) {
                const char* want = m_bindings[binding].prefix;
                const uint32_t wantLength = uint32_t(std::strlen(want));
                if (wantLength == length && std::memcmp(want, prefix, length) == 0) {
                    mapped = true; // already the reader's prefix
                } else if (wantLength <= length) {
                    // Another declaration of the wanted prefix, on this element or in scope,
                    // decides: the same namespace lets names be renamed (this declaration
                    // stays); any other leaves them.
                    bool clash = false, same = false;
                    for (uint32_t k = 0; k < item->attributeCount; ++k) {
                        const char* other = nullptr;
                        uint32_t otherLength = 0;
                        if (k == i || !IsDeclaration(attributes[k], &other, &otherLength) ||
                            otherLength != wantLength || std::memcmp(other, want, otherLength))
                            continue;
                        clash = true;
                        same = std::strcmp(attributes[k].value, m_bindings[binding].uri) == 0;
                    }
                    if (!clash) {
                        const int32_t outer = FindScope(want, wantLength);
                        if (outer >= 0 && m_scopes[outer].binding != binding)
                            clash = true; // e.g. a default namespace of its own
                        else if (outer >= 0)
                            same = true;
                    }
                    if (!clash) {
                        rename = true;
                        mapped = true;
                    } else {
                        mapped = same;
                    }
                }
            }
            // The prefix as written is kept before the declaration is renamed over it.
            if (const unsigned rc = PushScope(item->depth, prefix, length, binding, mapped))
                return rc;
            if (rename) {
                // "xmlns:x" as "xmlns" or "xmlns:P": never longer.
                const char* want = m_bindings[binding].prefix;
                const uint32_t wantLength = uint32_t(std::strlen(want));
                char* n = const_cast<char*>(a.name);
                a.nameLength = wantLength ? 6 + wantLength : 5;
                std::memcpy(n + 6, want, wantLength);
                n[a.nameLength] = 0;
            }
        }
        for (uint32_t i = 0; i < item->attributeCount; ++i) {
            DXMLTokenizerAttribute& a = attributes[i];
            const char* colon = static_cast<const char*>(std::memchr(a.name, ':', a.nameLength));
            const char* ignored = nullptr;
            uint32_t ignoredLength = 0;
            if (!colon || IsDeclaration(a, &ignored, &ignoredLength))
                continue;
            const uint32_t length = uint32_t(colon - a.name);
            const char* want = MappedPrefix(a.name, length);
            // An attribute without a prefix is in no namespace: never renamed to one.
            if (want && *want &&
                (std::strlen(want) != length || std::memcmp(want, a.name, length) != 0))
                a.nameLength = RenameInPlace(const_cast<char*>(a.name), a.nameLength, length, want);
        }
    }
    const char* colon = static_cast<const char*>(std::memchr(name, ':', item->length));
    if (colon) {
        const uint32_t length = uint32_t(colon - name);
        const char* want = MappedPrefix(name, length);
        if (want && (std::strlen(want) != length || std::memcmp(want, name, length) != 0)) {
            // Kept as written for the writers that add elements in the same namespace.
            if (item->length + 1 > m_writtenCapacity) {
                void* grown = std::realloc(m_written, item->length + 1);
                if (!grown)
                    return kXMLOutOfMemory;
                m_written = static_cast<char*>(grown);
                m_writtenCapacity = item->length + 1;
            }
            std::memcpy(m_written, name, item->length);
            m_written[item->length] = 0;
            m_writtenLength = item->length;
            item->length = RenameInPlace(name, item->length, length, want);
        }
    }
    if (item->type == XMLItemEndTag || item->type == XMLItemEmptyTag)
        PopScopes(item->depth);
    return kXMLOk;
}

unsigned DXMLTokenizer::Initialize(XMLReadCallback callback, void* context) {
    m_callback = callback;
    m_context = context;
    m_scopeCount = 0;
    m_nsTextLength = 0;
    m_writtenLength = 0;
    m_state = kProlog;
    m_depth = -1;
    // A text item of the previous source may have left its `<` pending; it does not belong
    // to the new source.
    m_pendingOpen = 0;
    m_inBase = 0;
    m_inCount = 0;
    m_inPosition = 0;
    if (!m_in) {
        m_in = static_cast<char*>(std::malloc(kXMLInputBufferSize));
        if (!m_in)
            return kXMLOutOfMemory;
    }
    return kXMLOk;
}

unsigned DXMLTokenizer::Reset(XMLReadCallback callback, void* context) {
    m_pendingOpen = 0;
    m_outLength = 0;
    m_attributeCount = 0;
    return Initialize(callback, context);
}

unsigned DXMLTokenizer::RefillInputBuffer() {
    m_inBase += m_inPosition;
    m_inPosition = 0;
    m_inCount = 0;
    if (!m_callback || !m_in)
        return kXMLEndOfInput;
    unsigned delivered = 0;
    const unsigned rc = m_callback(m_context, kXMLInputBufferSize, m_in, &delivered);
    if (rc != 0)
        return rc;
    m_inCount = delivered < kXMLInputBufferSize ? delivered : kXMLInputBufferSize;
    return m_inCount ? kXMLOk : kXMLEndOfInput;
}

unsigned DXMLTokenizer::GrowOutputBuffer(uint32_t needed) {
    if (needed > kXMLMaxItemBytes)
        return kXMLOutOfMemory;
    // Small steps while small (items are short), then geometric so that one long text stays
    // linear in its length.
    const uint32_t step = m_outCapacity < 65536 ? 4096 : m_outCapacity / 2;
    uint64_t capacity = uint64_t(m_outCapacity) + step;
    if (capacity < needed)
        capacity = (uint64_t(needed) + 4095) & ~uint64_t(4095);
    if (capacity > kXMLMaxItemBytes)
        capacity = kXMLMaxItemBytes;
    char* grown = static_cast<char*>(std::malloc(capacity));
    if (!grown)
        return kXMLOutOfMemory;
    if (m_outLength)
        std::memcpy(grown, m_out, m_outLength);
    // The attributes recorded so far point into the old buffer: move them along. The entry
    // being filled has a valid name once its `=` was seen.
    for (uint32_t i = 0; i < m_attributeCount; ++i) {
        DXMLTokenizerAttribute& a = m_attributes[i];
        a.name = grown + (a.name - m_out);
        a.value = grown + (a.value - m_out);
    }
    if ((m_state == kBeforeValue || m_state == kValue) && m_attributeCount < m_attributeCapacity) {
        DXMLTokenizerAttribute& a = m_attributes[m_attributeCount];
        a.name = grown + (a.name - m_out);
    }
    std::free(m_out);
    m_out = grown;
    m_outCapacity = static_cast<uint32_t>(capacity);
    return kXMLOk;
}

unsigned DXMLTokenizer::GrowAttributeArray() {
    if (m_attributeCapacity >= kXMLMaxAttributes)
        return kXMLOutOfMemory;
    uint32_t capacity =
        m_attributeCapacity + (m_attributeCapacity < 80 ? 10 : m_attributeCapacity / 2);
    if (capacity > kXMLMaxAttributes)
        capacity = kXMLMaxAttributes;
    void* grown = std::realloc(m_attributes, sizeof(DXMLTokenizerAttribute) * capacity);
    if (!grown)
        return kXMLOutOfMemory;
    m_attributes = static_cast<DXMLTokenizerAttribute*>(grown);
    m_attributeCapacity = capacity;
    return kXMLOk;
}

unsigned DXMLTokenizer::ParseItem(DXMLTokenizerItem* item) {
    item->start = m_inBase + m_inPosition - m_pendingOpen;
    m_pendingOpen = 0;
    m_outLength = 0;
    m_attributeCount = 0;
    m_writtenLength = 0;
    // A call that failed inside an item left the scanner mid-item with that item's bytes
    // gone; go on from a state that needs none of them.
    if (m_state != kProlog && m_state != kTag && m_state != kContent)
        m_state = m_depth >= 0 ? kContent : kProlog;
    uint32_t mark = 0;       // output offset where the current attribute name or value begins
    uint32_t itemLength = 0; // the tag name's or the text's length
    unsigned rc = kXMLOk;

    // Each state consumes what it can of the input buffer in one plain loop, then comes back
    // here for more input or for the next state.
    for (;;) {
        if (m_inPosition >= m_inCount) {
            rc = RefillInputBuffer();
            if (rc != kXMLOk)
                goto fail;
        }
        const char* p = m_in + m_inPosition;
        const char* const e = m_in + m_inCount;

        switch (m_state) {
        case kProlog: {
            const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(e - p)));
            if (!lt) {
                m_inPosition = m_inCount;
                break;
            }
            m_inPosition = uint32_t(lt + 1 - m_in);
            m_state = kTag;
            break;
        }

        case kContent: {
            const char* lt = Find(p, e, '<');
            if ((rc = CollectUpTo(p, lt, e)) != kXMLOk)
                goto fail;
            if (lt == e)
                break;
            m_state = kTag;
            if (m_outLength == 0)
                break; // nothing between the tags: no item
            // The `<` read here starts the next item.
            m_type = XMLItemText;
            m_pendingOpen = 1;
            itemLength = EndCollected();
            goto complete;
        }

        case kTag: {
            if (m_outLength == 0) {
                // The first byte after `<` tells the kind of markup.
                const char c = *p;
                if (c == '/' || c == '?' || c == '!') {
                    ++m_inPosition;
                    m_type = c == '/'   ? XMLItemEndTag
                             : c == '?' ? XMLItemProcessingInstruction
                                        : XMLItemDeclaration;
                    m_state = c == '/' ? kEndTag : c == '?' ? kPI : kDeclaration;
                    break;
                }
                m_type = XMLItemStartTag;
            }
            const char* q = p;
            while (q < e && !(ClassOf(*q) & (kSpace | kGt)))
                ++q;
            if ((rc = CollectUpTo(p, q, e)) != kXMLOk)
                goto fail;
            if (q == e)
                break;
            if (*q == '>') {
                if (m_outLength && m_out[m_outLength - 1] == '/') {
                    --m_outLength;
                    m_type = XMLItemEmptyTag;
                }
                itemLength = EndCollected();
                m_state = kContent;
                goto complete;
            }
            itemLength = EndCollected();
            mark = m_outLength;
            m_state = kAttributes;
            break;
        }

        case kAttributes: {
            if (m_attributeCount >= m_attributeCapacity && (rc = GrowAttributeArray()) != kXMLOk)
                goto fail;
            while (p < e) {
                const uint8_t cls = ClassOf(*p);
                if (cls == 0) {
                    const char* q = p + 1;
                    while (q < e && ClassOf(*q) == 0)
                        ++q;
                    if ((rc = ReserveOutput(uint32_t(q - p) + 1)) != kXMLOk) {
                        m_inPosition = uint32_t(p - m_in);
                        goto fail;
                    }
                    Collect(p, uint32_t(q - p));
                    p = q;
                    continue;
                }
                ++p;
                if (cls & kSpace)
                    continue; // white space around names is dropped, not collected
                if (cls & kEq) {
                    if ((rc = ReserveOutput(1)) != kXMLOk) {
                        m_inPosition = uint32_t(p - m_in);
                        goto fail;
                    }
                    DXMLTokenizerAttribute& a = m_attributes[m_attributeCount];
                    a.name = m_out + mark;
                    a.nameLength = m_outLength - mark;
                    m_out[m_outLength++] = 0;
                    mark = m_outLength;
                    m_state = kBeforeValue;
                    break;
                }
                // `>`: the `/` of `<a b="1"/>` stays in the output but belongs to no attribute.
                if (m_outLength && m_out[m_outLength - 1] == '/')
                    m_type = XMLItemEmptyTag;
                m_state = kContent;
                m_inPosition = uint32_t(p - m_in);
                goto complete;
            }
            m_inPosition = uint32_t(p - m_in);
            break;
        }

        case kBeforeValue: {
            while (p < e && (ClassOf(*p) & kSpace))
                ++p;
            if (p == e) {
                m_inPosition = m_inCount;
                break;
            }
            const char c = *p++;
            m_inPosition = uint32_t(p - m_in);
            if (c != '"' && c != '\'') {
                rc = kXMLBadAttribute;
                goto fail;
            }
            m_quote = c;
            m_state = kValue;
            break;
        }

        case kValue: {
            const char* q = Find(p, e, m_quote);
            if ((rc = CollectUpTo(p, q, e)) != kXMLOk)
                goto fail;
            if (q == e)
                break;
            DXMLTokenizerAttribute& a = m_attributes[m_attributeCount];
            a.value = m_out + mark;
            a.valueLength = m_outLength - mark;
            m_out[m_outLength++] = 0;
            ++m_attributeCount;
            mark = m_outLength;
            m_state = kAttributes;
            break;
        }

        case kEndTag: {
            const char* q = Find(p, e, '>');
            if ((rc = CollectUpTo(p, q, e)) != kXMLOk)
                goto fail;
            if (q == e)
                break;
            itemLength = EndCollected();
            m_state = kContent;
            goto complete;
        }

        case kPI:
        case kCData:
        case kComment: {
            // Each ends at a `>` preceded by its own closing bytes (`?`, `]]` or `--`); any
            // other `>` is content.
            const char* q = Find(p, e, '>');
            if ((rc = CollectUpTo(p, q, e)) != kXMLOk)
                goto fail;
            if (q == e)
                break;
            // Inside an element, text may follow (as after CDATA); outside, only markup.
            if (m_state == kPI && m_outLength >= 1 && m_out[m_outLength - 1] == '?') {
                --m_outLength;
                m_state = m_depth >= 0 ? kContent : kProlog;
            } else if (m_state == kCData && m_outLength >= 2 && m_out[m_outLength - 1] == ']' &&
                       m_out[m_outLength - 2] == ']') {
                m_outLength -= 2;
                m_state = m_depth >= 0 ? kContent : kProlog;
            } else if (m_state == kComment && EndsComment()) {
                m_state = m_depth >= 0 ? kContent : kProlog;
            } else {
                m_out[m_outLength++] = '>';
                break;
            }
            itemLength = EndCollected();
            goto complete;
        }

        case kDeclaration:
        case kBracketDecl: {
            const char* q = p;
            while (q < e && *q != '>' && *q != '[')
                ++q;
            if ((rc = CollectUpTo(p, q, e)) != kXMLOk)
                goto fail;
            if (q == e)
                break;
            if (m_state == kDeclaration && m_outLength >= 2 && m_out[0] == '-' && m_out[1] == '-') {
                // A comment runs to its `-->`: commented-out markup holds `>` and `[`, and
                // must not end it or come back as live tags.
                if (*q == '>' && EndsComment()) {
                    itemLength = EndCollected();
                    m_state = m_depth >= 0 ? kContent : kProlog;
                    goto complete;
                }
                m_out[m_outLength++] = *q;
                m_state = kComment;
                break;
            }
            if (*q == '[') {
                // A CDATA section is collected up to its own `]]>`, so that `>` and `]>`
                // inside it do not end it.
                if (m_state == kBracketDecl && m_outLength == 6 &&
                    std::memcmp(m_out, "[CDATA", 6) == 0)
                    m_state = kCData;
                else
                    m_state = kBracketDecl;
                m_out[m_outLength++] = '[';
                break;
            }
            if (m_state == kBracketDecl) {
                if (m_outLength == 0 || m_out[m_outLength - 1] != ']') {
                    m_out[m_outLength++] = '>';
                    break;
                }
                --m_outLength;
            }
            itemLength = EndCollected();
            m_state = kProlog;
            goto complete;
        }

        default:
            // Not reachable; restart cleanly rather than loop.
            m_state = kProlog;
            break;
        }
    }

complete:
    item->type = m_type;
    item->name = m_out;
    item->length = itemLength;
    item->attributeCount = 0;
    item->attributes = nullptr;
    switch (m_type) {
    case XMLItemStartTag:
        m_depth = AddDepth(m_depth, 1);
        item->depth = m_depth;
        item->attributeCount = m_attributeCount;
        item->attributes = m_attributes;
        break;
    case XMLItemEmptyTag:
        item->depth = AddDepth(m_depth, 1);
        item->attributeCount = m_attributeCount;
        item->attributes = m_attributes;
        break;
    case XMLItemEndTag:
        item->depth = m_depth;
        m_depth = AddDepth(m_depth, -1);
        break;
    case XMLItemText:
        item->depth = m_depth;
        break;
    default:
        item->depth = AddDepth(m_depth, 1);
        break;
    }
    item->end = m_inBase + m_inPosition - m_pendingOpen;
    if (m_bindings &&
        (m_type == XMLItemStartTag || m_type == XMLItemEmptyTag || m_type == XMLItemEndTag))
        return Canonicalize(item);
    return kXMLOk;

fail:
    item->end = m_inBase + m_inPosition - m_pendingOpen;
    return rc;
}

unsigned DXMLTokenizer::SkipElement(unsigned* start, unsigned* end) {
    const int32_t depth = m_depth;
    DXMLTokenizerItem item;
    unsigned rc = ParseItem(&item);
    if (rc != kXMLOk)
        return rc;
    if (start)
        *start = item.start;
    // Every ParseItem consumes input, so this ends at the latest with the input.
    while (item.type != XMLItemEndTag || item.depth > depth) {
        rc = ParseItem(&item);
        if (rc != kXMLOk)
            return rc;
    }
    if (end)
        *end = item.end;
    return kXMLOk;
}

bool DXMLTokenizer::EndedInsideMarkup() const {
    // A failed ParseItem leaves the state it stopped in; between items it is prolog or content.
    return m_state != kProlog && m_state != kContent;
}

bool DXMLTokenizer::BetweenItems() const {
    return m_state == kContent && m_pendingOpen == 0 && m_depth >= 0;
}

unsigned DXMLTokenizer::PeekInput(uint32_t atLeast, const char** bytes, uint32_t* count) {
    *bytes = nullptr;
    *count = 0;
    if (!BetweenItems())
        return kXMLBadAttribute;
    if (atLeast > kXMLInputBufferSize)
        atLeast = kXMLInputBufferSize;
    if (m_inCount - m_inPosition < atLeast && m_callback && m_in) {
        // What is left moves to the front; the input goes on after it.
        const uint32_t left = m_inCount - m_inPosition;
        if (left && m_inPosition)
            std::memmove(m_in, m_in + m_inPosition, left);
        m_inBase += m_inPosition;
        m_inPosition = 0;
        m_inCount = left;
        while (m_inCount < atLeast) {
            unsigned delivered = 0;
            const unsigned rc = m_callback(m_context, kXMLInputBufferSize - m_inCount,
                                           m_in + m_inCount, &delivered);
            if (rc != 0)
                return rc;
            if (delivered == 0)
                break;
            const uint32_t room = kXMLInputBufferSize - m_inCount;
            m_inCount += delivered < room ? delivered : room;
        }
    }
    *bytes = m_in + m_inPosition;
    *count = m_inCount - m_inPosition;
    return kXMLOk;
}

void DXMLTokenizer::ConsumeInput(uint32_t count) {
    const uint32_t left = m_inCount - m_inPosition;
    m_inPosition += count < left ? count : left;
}

unsigned XMLMemoryRead(void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
    auto* source = static_cast<XMLMemorySource*>(context);
    const size_t left = source->position < source->size ? source->size - source->position : 0;
    const size_t n = left < maxBytes ? left : maxBytes;
    if (n)
        std::memcpy(buffer, source->data + source->position, n);
    source->position += n;
    *delivered = static_cast<unsigned>(n);
    return 0;
}

bool XMLParseBoolean(const char* text, size_t length, bool* value) {
    if (!text)
        return false;
    while (length && (ClassOf(text[0]) & kSpace)) {
        ++text;
        --length;
    }
    while (length && (ClassOf(text[length - 1]) & kSpace))
        --length;
    if ((length == 1 && text[0] == '1') || (length == 4 && std::memcmp(text, "true", 4) == 0)) {
        *value = true;
        return true;
    }
    if ((length == 1 && text[0] == '0') || (length == 5 && std::memcmp(text, "false", 5) == 0)) {
        *value = false;
        return true;
    }
    return false;
}
