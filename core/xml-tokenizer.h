// DXMLTokenizer: the pull tokenizer under every XML reader. It builds no tree, checks no
// well-formedness, resolves no namespaces and decodes no entities: names come as written
// (`w:p`), text and attribute values byte for byte as in the input. What it adds is the input
// byte offset of every item and the element depth, which the in-place editors use to cut and
// replace the XML of one element. Works on bytes; parts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/// Source of input: writes up to maxBytes bytes into buffer, stores how many it wrote and
/// returns 0; or returns a failure code that the tokenizer hands on unchanged. End of input is
/// 0 with 0 bytes delivered.
using XMLReadCallback = unsigned (*)(void* context, unsigned maxBytes, char* buffer,
                                     unsigned* delivered);

enum DXMLTokenizerItemType : uint32_t {
    XMLItemProcessingInstruction = 0, ///< `<?...?>`: the text between `<?` and `?>`
    XMLItemDeclaration = 1,           ///< `<!...>`: comments, DOCTYPE, CDATA sections
    XMLItemStartTag = 2,
    XMLItemText = 3,
    XMLItemEndTag = 4, ///< every byte between `</` and `>`
    XMLItemEmptyTag = 5,
};

/// Codes of Initialize, Reset, ParseItem and SkipElement (not result codes; callers translate
/// them). Any other value is the read callback's own failure code.
constexpr unsigned kXMLOk = 0;
constexpr unsigned kXMLOutOfMemory = 1; ///< also: an item larger than kXMLMaxItemBytes
constexpr unsigned kXMLEndOfInput = 2;
constexpr unsigned kXMLBadAttribute = 3; ///< an attribute value without a quotation mark

/// The tokenizer asks its callback for up to this many bytes at a time: large enough that a
/// callback inflating a part works on whole blocks rather than a trickle of small reads.
constexpr unsigned kXMLInputBufferSize = 64 * 1024;
/// Upper bound of one item's collected bytes (name, attributes, text), so that hostile input
/// cannot make the tokenizer allocate without limit.
constexpr uint32_t kXMLMaxItemBytes = 64u << 20;
/// Upper bound of the attributes of one tag.
constexpr uint32_t kXMLMaxAttributes = 65536;

struct DXMLTokenizerAttribute {
    const char* name; ///< NUL-terminated, in the tokenizer's output buffer
    uint32_t nameLength;
    const char* value; ///< NUL-terminated, raw bytes between the quotation marks
    uint32_t valueLength;
};

struct DXMLTokenizerItem {
    DXMLTokenizerItemType type;
    /// Input offset of the first byte: the `<` of a tag, the first byte of a text. Bytes the
    /// tokenizer skips between items (after a processing instruction or declaration, before
    /// the root) lie inside the next item's span, so consecutive spans cover the input.
    uint32_t start;
    /// One past the last byte: past the `>` of a tag; at the `<` that ends a text.
    uint32_t end;
    int32_t depth;
    uint32_t length; ///< of name, without the NUL
    /// The qualified name of a tag, or the text of any other item; NUL-terminated.
    const char* name;
    uint32_t attributeCount;
    /// Start and empty-element tags only (also when the count is 0); null for the others.
    const DXMLTokenizerAttribute* attributes;

    /// Value of the first attribute whose name equals `name` (case-sensitive, prefix
    /// included), or null.
    const char* GetXMLAttrValue(const char* name) const;
};

/// A namespace that a reader names by a prefix of its own choosing (see
/// DXMLTokenizer::SetPrefixBindings).
struct XMLPrefixBinding {
    const char* uri;    ///< as declared, byte for byte
    const char* prefix; ///< "" (the default namespace: element names only) or one character
};

/// The Open Packaging Conventions' own namespaces (ECMA-376 Part 2): "[Content_Types].xml" and
/// every relationship part.
constexpr char kXMLContentTypesNamespace[] =
    "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr char kXMLPackageRelationshipsNamespace[] =
    "http://schemas.openxmlformats.org/package/2006/relationships";
/// Both of them as the default namespace: with this table a reader of "[Content_Types].xml" or
/// of a relationship part sees `Types`, `Override`, `Relationship` whatever prefix the producer
/// declared for them (`ns0:Types`). A reader with a table of its own lists both entries in it.
extern const XMLPrefixBinding kXMLPackagePartBindings[];

class DXMLTokenizer {
public:
    DXMLTokenizer() = default;
    ~DXMLTokenizer();
    DXMLTokenizer(const DXMLTokenizer&) = delete;
    DXMLTokenizer& operator=(const DXMLTokenizer&) = delete;

    /// Binds a source; offsets count from the first byte the callback delivers from now on.
    unsigned Initialize(XMLReadCallback callback, void* context);
    /// Initialize, after forgetting the current item; keeps the buffers for reuse.
    unsigned Reset(XMLReadCallback callback, void* context);
    /// Scans the next item into *item. The item's pointers stay valid until the next
    /// ParseItem, Reset or destruction. item->end is set on every return.
    unsigned ParseItem(DXMLTokenizerItem* item);
    /// Right after a start tag: reads up to and including that element's end tag. *start gets
    /// the offset where the content begins, *end the offset past the end tag (either may be
    /// null).
    unsigned SkipElement(unsigned* start, unsigned* end);

    /// Whether the tokenizer stands between items inside an element, after a tag, with nothing
    /// of what follows read: where PeekInput may hand the input out.
    bool BetweenItems() const;
    /// The input from the current position on, untokenized, for a caller that copies or drops
    /// a stretch of content it scans itself: *bytes and *count receive what the input buffer
    /// holds, at least `atLeast` bytes unless the input ends first (bytes left unconsumed are
    /// kept and more read after them). atLeast is at most kXMLInputBufferSize. Only between
    /// items (kXMLBadAttribute otherwise); a count of 0 is the end of the input.
    unsigned PeekInput(uint32_t atLeast, const char** bytes, uint32_t* count);
    /// Moves past count bytes of what PeekInput handed out. Tokenizing goes on from there, in
    /// the content of the same element: the bytes passed must hold whole items (elements with
    /// their end tags), and the prefix renaming sees none of them.
    void ConsumeInput(uint32_t count);
    /// Whether the input ended inside markup (a tag, comment, declaration or processing
    /// instruction begun and not closed): after kXMLEndOfInput this tells a part cut short from
    /// one that simply holds no more items.
    bool EndedInsideMarkup() const;
    /// Input offset of the next byte to be read.
    uint32_t InputOffset() const { return m_inBase + m_inPosition - m_pendingOpen; }

    /// With a table (ended by an entry whose uri is null), element and attribute names in a
    /// listed namespace come under the table's prefix, whatever prefix the input declared for
    /// it (`x:sheet` as `sheet`, `rel:id` as `r:id`), and the declaration itself is renamed to
    /// match (`xmlns:x` as `xmlns`), so that a reader compares plain names and a writer that
    /// copies items writes XML in the same namespaces. A name is left as written where the
    /// renaming would clash with another declaration in scope. The table must outlive its use;
    /// null turns this off. Kept across Reset.
    void SetPrefixBindings(const XMLPrefixBinding* table);
    /// The current tag's name as the input wrote it (`ns0:Types` where the bindings gave
    /// `Types`), for a writer that adds elements beside it or closes it; `item`'s own name when
    /// nothing was renamed. Valid until the next ParseItem, Reset or destruction.
    const char* WrittenName(const DXMLTokenizerItem& item, uint32_t* length) const;
    /// Depth of the innermost open element; -1 before the root.
    int32_t GetDepth() const { return m_depth; }

private:
    unsigned RefillInputBuffer();
    unsigned GrowOutputBuffer(uint32_t needed);
    unsigned GrowAttributeArray();
    unsigned ReserveOutput(uint32_t extra) {
        return m_outLength + extra <= m_outCapacity ? 0 : GrowOutputBuffer(m_outLength + extra);
    }
    /// The collected bytes are a whole comment: `--`, its text, `--`.
    bool EndsComment() const {
        return m_outLength >= 4 && m_out[m_outLength - 1] == '-' && m_out[m_outLength - 2] == '-';
    }
    void Collect(const char* bytes, uint32_t count) {
        std::memcpy(m_out + m_outLength, bytes, count);
        m_outLength += count;
    }
    /// Collects the input from `p` up to `stop` and moves past the delimiter there; a `stop`
    /// at the end of the buffer `e` means the delimiter is still to come.
    unsigned CollectUpTo(const char* p, const char* stop, const char* e) {
        const uint32_t n = uint32_t(stop - p);
        if (const unsigned rc = ReserveOutput(n + 1))
            return rc;
        Collect(p, n);
        m_inPosition = stop == e ? m_inCount : uint32_t(stop + 1 - m_in);
        return 0;
    }
    /// Ends the collected name or text with a NUL and returns its length.
    uint32_t EndCollected() {
        const uint32_t length = m_outLength;
        m_out[m_outLength++] = 0;
        return length;
    }

    /// One namespace declaration in scope: the element depth it belongs to, its prefix as
    /// written (m_nsText from prefixAt), the table entry of its namespace (-1: none), and
    /// whether names under it take the table's prefix.
    struct NsScope {
        int32_t depth;
        uint32_t prefixAt;
        uint32_t prefixLength;
        int32_t binding;
        bool mapped;
    };
    unsigned Canonicalize(DXMLTokenizerItem* item);
    unsigned PushScope(int32_t depth, const char* prefix, uint32_t length, int32_t binding,
                       bool mapped);
    void PopScopes(int32_t depth);
    /// The innermost declaration of the written prefix, or -1.
    int32_t FindScope(const char* prefix, uint32_t length) const;
    /// The table's prefix for names written under `prefix`, or null to leave them.
    const char* MappedPrefix(const char* prefix, uint32_t length) const;
    const char* OutPrefix(const NsScope& scope, uint32_t* length) const;

    const XMLPrefixBinding* m_bindings = nullptr;
    NsScope* m_scopes = nullptr;
    uint32_t m_scopeCount = 0;
    uint32_t m_scopeCapacity = 0;
    char* m_nsText = nullptr;
    uint32_t m_nsTextLength = 0;
    uint32_t m_nsTextCapacity = 0;

    XMLReadCallback m_callback = nullptr;
    void* m_context = nullptr;
    uint32_t m_state = 0;
    int32_t m_depth = 0;
    uint8_t m_pendingOpen = 0;
    char m_quote = 0;
    DXMLTokenizerItemType m_type = XMLItemStartTag;
    char* m_in = nullptr;
    uint32_t m_inBase = 0;
    uint32_t m_inCount = 0;
    uint32_t m_inPosition = 0;
    char* m_out = nullptr;
    uint32_t m_outCapacity = 0;
    uint32_t m_outLength = 0;
    DXMLTokenizerAttribute* m_attributes = nullptr;
    uint32_t m_attributeCapacity = 0;
    uint32_t m_attributeCount = 0;
    /// The current tag's name before renaming; m_writtenLength 0 when it was not renamed.
    char* m_written = nullptr;
    uint32_t m_writtenLength = 0;
    uint32_t m_writtenCapacity = 0;
};

/// A read callback over bytes in memory: pass an XMLMemorySource as the context.
struct XMLMemorySource {
    const char* data;
    size_t size;
    size_t position;
};
unsigned XMLMemoryRead(void* context, unsigned maxBytes, char* buffer, unsigned* delivered);

/// Reads an xsd:boolean ("1", "true", "0", "false", surrounding white space allowed). Returns
/// false, leaving *value alone, for anything else.
bool XMLParseBoolean(const char* text, size_t length, bool* value);
