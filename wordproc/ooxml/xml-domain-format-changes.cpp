// Format changes of a story part: a DCharFormat or DParaFormat rewrites the w:rPr of each run
// and the w:pPr of each paragraph of a range in place. Children named for a changed attribute
// take its new value, every other child is copied byte for byte, and attributes with no child
// yet get a new one; the old content of the element is replaced in one removal and one
// insertion. Styles, list membership (w:numPr) and the vertical merge of table cells are
// written here too (ECMA-376 Part 1, 17.3.1 and 17.4).
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/vstring.h"
#include "core/xml-generator.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-property-writer.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"

namespace {

using Attr = DCharFormat;
using PAttr = DParaFormat;

// Masks have 32 bits, so attribute numbers have to stay below 32.
constexpr uint32_t Bit(unsigned attribute) {
    return 1u << attribute;
}

// A text item has no tag name to compare, so its type is tested before the name.
bool FmtNameIs(const DXMLTokenizerItem& item, const char* name) {
    return item.type != XMLItemText && std::strcmp(item.name, name) == 0;
}

// Two codes mean that memory ran out, the generator's own 1 and kErrNoMemory. Both become the
// store's error, and the rest keep their number.
ResultCode FmtGeneratorResult(unsigned rc) {
    return rc == 1 || rc == kErrNoMemory ? kErrWordStoreNoMemory : ResultCode(rc);
}

ResultCode FmtTokenizerResult(unsigned rc) {
    switch (rc) {
    case kXMLOk:
        return kResultOk;
    case kXMLOutOfMemory:
        return kErrXmlDomainNoMemory;
    default:
        // The element was read whole before: anything else means the copy is not XML.
        return kErrXmlDomainCorrupt;
    }
}

/// One property element read from the stream, walked by a tokenizer of its own.
class ElementCopy {
public:
    /// `xml` holds the whole element; the walk starts after its start tag.
    ResultCode Start(std::string xml) {
        // The source points into m_xml, so the string is moved in before the source is set up and
        // must not change afterwards. The views handed out by Whole, Text and Content point into
        // it too and end with this object or with another Start.
        m_xml = std::move(xml);
        m_source = XMLMemorySource{m_xml.data(), m_xml.size(), 0};
        OSTX_TRY(FmtTokenizerResult(m_tokenizer.Initialize(XMLMemoryRead, &m_source)));
        DXMLTokenizerItem item{};
        // The first item is the start tag of the element itself. Its end is where the content
        // begins, attributes included in the tag.
        OSTX_TRY(Next(&item));
        m_startTagEnd = item.end;
        return kResultOk;
    }
    // The end of the input counts as an error here, so a loop that waits for the end tag also
    // stops when there is none.
    ResultCode Next(DXMLTokenizerItem* item) {
        return FmtTokenizerResult(m_tokenizer.ParseItem(item));
    }
    /// After a start tag: the whole element's text.
    ResultCode Whole(const DXMLTokenizerItem& item, std::string_view* text) {
        const uint32_t start = item.start;
        unsigned end = 0;
        // Moves the walk past the matching end tag. Callers use this for children with content, so
        // that an end tag met in their loop is that of the property element and not of a child.
        OSTX_TRY(FmtTokenizerResult(m_tokenizer.SkipElement(nullptr, &end)));
        *text = std::string_view(m_xml).substr(start, end - start);
        return kResultOk;
    }
    std::string_view Text(const DXMLTokenizerItem& item) const {
        return std::string_view(m_xml).substr(item.start, item.end - item.start);
    }
    /// The old content: between the start tag and the end tag.
    std::string_view Content(uint32_t endTagStart) const {
        // In <w:rPr><w:b/></w:rPr> the start tag ends at 7 and the end tag starts at 13, so the
        // content is the six bytes of <w:b/>.
        return std::string_view(m_xml).substr(m_startTagEnd, endTagStart - m_startTagEnd);
    }
    uint32_t StartTagLength() const { return m_startTagEnd; }

private:
    std::string m_xml;
    XMLMemorySource m_source{};
    DXMLTokenizer m_tokenizer;
    uint32_t m_startTagEnd = 0;
};

/// The tag of a generator, appended.
ResultCode AppendTag(DXMLGenerator* generator, std::string* out) {
    char* tag = nullptr;
    unsigned size = 0;
    // The buffer is released on failure as well, and out grows only when the tag was made.
    const ResultCode rc = FmtGeneratorResult(generator->GenerateXML(&tag, &size));
    if (rc == kResultOk && tag)
        out->append(tag, size);
    std::free(tag);
    return rc;
}

// The value has to be ready for an attribute: a constant, digits, or text that PlainAttribute or
// XmlAttribute has escaped.
ResultCode SetValue(DXMLGenerator* generator, const char* name, std::string_view value) {
    return FmtGeneratorResult(generator->AddOrUpdateAttribute(
        name, unsigned(std::strlen(name)), value.data(), unsigned(value.size())));
}

ResultCode SetNumber(DXMLGenerator* generator, const char* name, int64_t value) {
    // Sums of indents are formed in 64 bits and may leave the range of an int. 2147483647 + 720 is
    // written as 2147483647 and does not wrap to a negative indent.
    value = std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                std::numeric_limits<int>::max());
    return FmtGeneratorResult(
        generator->AddOrUpdateAttribute(name, unsigned(std::strlen(name)), int(value)));
}

/// An attribute read as a signed number (indents may be negative); 0 when absent.
int64_t Number(const DXMLGenerator& generator, const char* name) {
    const char* value = generator.GetXMLAttrValue(name);
    if (!value)
        return 0;
    // Blanks are skipped by hand because from_chars does not accept them. It does take a minus
    // sign and stops at the first other character: "-360" gives -360 and "720x" gives 720, while a
    // value without digits leaves 0.
    while (*value == ' ' || *value == '\t')
        ++value;
    int64_t number = 0;
    std::from_chars(value, value + std::strlen(value), number);
    return number;
}

// Gives the generator a new empty tag. The functions that write several children use one generator
// and call this before each of them.
ResultCode NewElement(DXMLGenerator* generator, const char* name) {
    return FmtGeneratorResult(
        generator->Initialize(name, unsigned(std::strlen(name)), XMLItemEmptyTag));
}

std::string Decimal(int64_t value) {
    // The longest 64-bit number has 19 digits and a sign, so the conversion cannot run out of room
    // and its error code is ignored.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    return std::string(digits, size_t(end - digits));
}

std::string ColorText(uint32_t value) {
    char text[9];
    (void)GenerateColorValueString(text, value);
    return text;
}

/// An attribute value made from plain UTF-8 text.
std::string PlainAttribute(std::string_view text) {
    // The first call has no target and returns the length needed, the second one fills the string
    // of that length.
    std::string out(XmlEscape(text.data(), text.size(), XmlEscapeMode::kAttribute, nullptr), '\0');
    XmlEscape(text.data(), text.size(), XmlEscapeMode::kAttribute, out.data());
    return out;
}

/// A value copied from another part's XML: kept as it stands, but kept inside the quotes.
std::string XmlAttribute(const char* text) {
    const size_t n = std::strlen(text);
    std::string out(XmlEscape(text, n, XmlEscapeMode::kXmlAttribute, nullptr), '\0');
    XmlEscape(text, n, XmlEscapeMode::kXmlAttribute, out.data());
    return out;
}

/// The font name a DCharFormat asks for, as an attribute value ("" for none).
ResultCode FontNameValue(const DCharFormat& format, uint32_t mask, const DXmlFontsPart* fonts,
                         std::string* value) {
    // A font name takes precedence over a font index. If the name is marked as changed but empty,
    // the result is "" and the index is not tried; callers then leave the fonts as they are.
    value->clear();
    if (mask & Bit(Attr::kFontName)) {
        // The conversion to UTF-8 works on a copy, so the caller's format keeps its own encoding.
        VString name;
        OSTX_TRY(name.Copy(format.m_fontName));
        if (name.IsEmpty())
            return kResultOk;
        if (name.GetEncoding() != VString::kEncodeUTF8)
            OSTX_TRY(name.Convert(VString::kEncodeUTF8));
        const char* text = name.GetNarrowStringPointer();
        if (text)
            *value = PlainAttribute(std::string_view(text, name.GetNumBytes()));
        return kResultOk;
    }
    if ((mask & Bit(Attr::kFont)) && fonts) {
        if (const DXmlFontsPart::FontItem* font = fonts->GetFontItem(format.m_font))
            *value = PlainAttribute(font->name);
    }
    return kResultOk;
}

// Other positions than 1 and 2 become "baseline", which is written out so that it also cancels a
// raised or lowered position inherited from a style.
const char* VerticalAlignment(int8_t position) {
    return position == 1 ? "superscript" : position == 2 ? "subscript" : "baseline";
}

// Superscript and subscript share one value and one element, w:vertAlign, so their bits are tested
// and cleared together.
constexpr uint32_t kVertical = Bit(Attr::kSuperscript) | Bit(Attr::kSubscript);
// Font index and font name both end up in w:rFonts and are handled as one change.
constexpr uint32_t kFonts = Bit(Attr::kFont) | Bit(Attr::kFontName);
constexpr uint32_t kIndents = Bit(PAttr::kLeftIndent) | Bit(PAttr::kRightIndent) |
                              Bit(PAttr::kFirstLineIndent) | Bit(PAttr::kHangingIndent);

// Ties an on-off attribute to its element and to the member that holds its value, so that one loop
// serves them all.
struct ToggleProperty {
    unsigned attribute;
    const char* name;
    uint8_t DCharFormat::*value;
};
// Read both when existing children are updated and when new ones are made; a toggle added here
// takes part in both.
constexpr ToggleProperty kToggles[] = {
    {Attr::kBold, "w:b", &DCharFormat::m_bold},
    {Attr::kItalic, "w:i", &DCharFormat::m_italic},
    {Attr::kStrike, "w:strike", &DCharFormat::m_strike},
    {Attr::kDoubleStrike, "w:dstrike", &DCharFormat::m_doubleStrike},
    {Attr::kSmallCaps, "w:smallCaps", &DCharFormat::m_smallCaps},
    {Attr::kCaps, "w:caps", &DCharFormat::m_caps},
};

uint32_t CharMask(const DCharFormat& format) {
    uint32_t mask = 0;
    // Relies on kFontName being the highest attribute number that matters here and being below 32.
    // An attribute numbered above it would be ignored without an error.
    for (unsigned a = 0; a <= Attr::kFontName; ++a)
        if (format.GetAttributeChange(a))
            mask |= Bit(a);
    return mask;
}

uint32_t ParaMask(const DParaFormat& format) {
    uint32_t mask = 0;
    // The same dependence on numbering as in CharMask, here with kIstd as the last attribute.
    for (unsigned a = 0; a <= PAttr::kIstd; ++a)
        if (format.GetAttributeChange(a))
            mask |= Bit(a);
    return mask;
}

/// Updates one child of a w:rPr for the attributes still in `mask`; false when the child is
/// none of the elements a DCharFormat writes.
ResultCode UpdateRunChild(const DXMLTokenizerItem& item, const DCharFormat& format,
                          const DXmlFontsPart* fonts, uint32_t* mask, std::string* out,
                          bool* handled) {
    *handled = false;
    DXMLGenerator generator;
    // A child that has taken its new value clears its bit, so AppendRunChildren does not add the
    // element a second time. A repeated child of the same name finds the bit cleared and is copied
    // unchanged.
    for (const ToggleProperty& toggle : kToggles) {
        if (!FmtNameIs(item, toggle.name) || !(*mask & Bit(toggle.attribute)))
            continue;
        // Starting from the existing tag keeps attributes of the child other than the one being
        // set.
        OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
        OSTX_TRY(SetValue(&generator, "w:val", format.*toggle.value ? "true" : "false"));
        *mask &= ~Bit(toggle.attribute);
        *handled = true;
        return AppendTag(&generator, out);
    }
    if (FmtNameIs(item, "w:vertAlign") && (*mask & kVertical)) {
        OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
        OSTX_TRY(SetValue(&generator, "w:val", VerticalAlignment(format.m_verticalPosition)));
        *mask &= ~kVertical;
    } else if (FmtNameIs(item, "w:u") && (*mask & Bit(Attr::kUnderline))) {
        *mask &= ~Bit(Attr::kUnderline);
        const char* name = UnderlineTypeName(format.m_underline);
        if (!name)
            return kResultOk; // a kind without a name: the element stays as it was
        OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
        OSTX_TRY(SetValue(&generator, "w:val", name));
    } else if (FmtNameIs(item, "w:color") && (*mask & Bit(Attr::kColor))) {
        OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
        OSTX_TRY(SetValue(&generator, "w:val", ColorText(format.m_color)));
        *mask &= ~Bit(Attr::kColor);
    } else if (FmtNameIs(item, "w:sz") && (*mask & Bit(Attr::kSize))) {
        OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
        OSTX_TRY(SetValue(&generator, "w:val", Decimal(format.m_size)));
        *mask &= ~Bit(Attr::kSize);
    } else if (FmtNameIs(item, "w:rFonts") && (*mask & kFonts)) {
        // The bits are cleared before the name is tested: with no usable name the old element
        // stays, handled remains false so that the caller copies it, and no new w:rFonts is added
        // later.
        std::string name;
        OSTX_TRY(FontNameValue(format, *mask, fonts, &name));
        *mask &= (*mask & Bit(Attr::kFontName)) ? ~kFonts : ~Bit(Attr::kFont);
        if (name.empty())
            return kResultOk;
        OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
        OSTX_TRY(SetValue(&generator, "w:ascii", name));
    } else if (FmtNameIs(item, "w:shd") && (*mask & Bit(Attr::kBackground))) {
        OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
        // Only the fill changes; a pattern and its colour on the same w:shd are kept.
        OSTX_TRY(SetValue(&generator, "w:fill", ColorText(format.GetSimpleTextBackground())));
        *mask &= ~Bit(Attr::kBackground);
    } else {
        return kResultOk;
    }
    *handled = true;
    return AppendTag(&generator, out);
}

/// New children for the attributes still in `mask`, one string each.
ResultCode AppendRunChildren(const DCharFormat& format, const DXmlFontsPart* fonts, uint32_t mask,
                             std::vector<std::string>* children) {
    DXMLGenerator generator;
    std::string one;
    std::string* out = &one;
    // Finishes the child collected so far as an entry of its own, because the caller ranks the
    // children one by one. The clear after the move is needed as a moved-from string has no
    // defined content.
    auto next = [&] {
        if (!one.empty())
            children->push_back(std::move(one));
        one.clear();
    };
    for (const ToggleProperty& toggle : kToggles) {
        if (!(mask & Bit(toggle.attribute)))
            continue;
        OSTX_TRY(NewElement(&generator, toggle.name));
        OSTX_TRY(SetValue(&generator, "w:val", format.*toggle.value ? "true" : "false"));
        OSTX_TRY(AppendTag(&generator, out));
        next();
    }
    if (mask & kVertical) {
        OSTX_TRY(NewElement(&generator, "w:vertAlign"));
        OSTX_TRY(SetValue(&generator, "w:val", VerticalAlignment(format.m_verticalPosition)));
        OSTX_TRY(AppendTag(&generator, out));
        next();
    }
    if (mask & Bit(Attr::kUnderline)) {
        OSTX_TRY(NewElement(&generator, "w:u"));
        if (const char* name = UnderlineTypeName(format.m_underline))
            OSTX_TRY(SetValue(&generator, "w:val", name));
        OSTX_TRY(AppendTag(&generator, out));
        next();
    }
    if (mask & Bit(Attr::kColor)) {
        OSTX_TRY(NewElement(&generator, "w:color"));
        OSTX_TRY(SetValue(&generator, "w:val", ColorText(format.m_color)));
        OSTX_TRY(AppendTag(&generator, out));
        next();
    }
    if (mask & Bit(Attr::kSize)) {
        OSTX_TRY(NewElement(&generator, "w:sz"));
        OSTX_TRY(SetValue(&generator, "w:val", Decimal(format.m_size)));
        OSTX_TRY(AppendTag(&generator, out));
        next();
    }
    if (mask & kFonts) {
        std::string name;
        OSTX_TRY(FontNameValue(format, mask, fonts, &name));
        // With no font name to write, no element is made; an empty w:ascii would name no font.
        if (!name.empty()) {
            OSTX_TRY(NewElement(&generator, "w:rFonts"));
            OSTX_TRY(SetValue(&generator, "w:ascii", name));
            OSTX_TRY(AppendTag(&generator, out));
            next();
        }
    }
    if (mask & Bit(Attr::kBackground)) {
        OSTX_TRY(NewElement(&generator, "w:shd"));
        OSTX_TRY(SetValue(&generator, "w:fill", ColorText(format.GetSimpleTextBackground())));
        OSTX_TRY(AppendTag(&generator, out));
        next();
    }
    return kResultOk;
}

/// One child of a w:rPr being rebuilt, with the text before it, and its place in the schema's
/// sequence.
struct RunChild {
    // The place in the order of run properties. It is -1 for an unknown child that comes before
    // any known one, which sorts to the front.
    int rank;
    std::string text;
};

/// The rank of a child named `name` that follows a child of rank `previous`: a name the sequence
/// does not know (another namespace's extension) keeps to the child before it.
int ChildRank(std::string_view name, int previous) {
    // If an unknown child follows one of rank 5 it also gets 5, and the stable sort in UpdateRpr
    // then keeps it behind that neighbour.
    const int rank = RunPropertyRank(name);
    return rank >= 0 ? rank : previous;
}

/// Where new children go in rebuilt content: before the children the schema keeps last
/// (w:rPrChange in a w:rPr; the mark's w:rPr, w:sectPr and w:pPrChange in a w:pPr).
size_t TailStart(const std::string& content, std::initializer_list<const char*> tails) {
    // Works on the raw text. When none of the names occurs the result is the end of the content,
    // and with several it is the earliest.
    size_t at = content.size();
    for (const char* tail : tails) {
        const std::string open = std::string("<") + tail;
        for (size_t p = content.find(open); p != std::string::npos; p = content.find(open, p + 1)) {
            // The character after the name tells whether the name is complete: the search for
            // <w:rPr also hits <w:rPrChange, where the next character is C and the hit is passed
            // over. A name at the very end of the text counts as complete.
            const char next = p + open.size() < content.size() ? content[p + open.size()] : '>';
            if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' ||
                next == '\r') {
                at = std::min(at, p);
                break;
            }
        }
    }
    return at;
}

} // namespace

// ---- Reading and replacing a property element ----

/// Reads the element whose start tag `name` begins at `offset` into `copy`; kErrXmlDomainCorrupt
/// when something else is there, so that a rewrite fails before it changes anything.
static ResultCode ReadPropertyElement(DXmlDomainPart* part, uint32_t offset, const char* name,
                                      ElementCopy* copy) {
    // Accepts a start tag only, so an element that may be written as an empty tag goes through
    // OpenPropertyElement first.
    OSTX_TRY(part->RestartTokenizer(offset));
    DXMLTokenizer* tokenizer = part->GetTokenizer();
    DXMLTokenizerItem item{};
    const unsigned rc = tokenizer->ParseItem(&item);
    if (rc == kXMLEndOfInput)
        return kErrXmlDomainCorrupt;
    OSTX_TRY(FmtTokenizerResult(rc));
    if (item.type != XMLItemStartTag || std::strcmp(item.name, name) != 0)
        return kErrXmlDomainCorrupt;
    // The tokenizer was restarted at offset, so the end it reports is also the length of the whole
    // element in bytes.
    unsigned end = 0;
    OSTX_TRY(FmtTokenizerResult(tokenizer->SkipElement(nullptr, &end)));
    std::string xml(end, '\0');
    DStreamBuffer* stream = part->GetStreamBuffer();
    // The bytes are fetched from the stream again and not rebuilt from items, so that unchanged
    // children can be copied exactly as written.
    OSTX_TRY(stream->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    OSTX_TRY(stream->ReadData(xml.data(), end));
    return copy->Start(std::move(xml));
}

/// Makes the property element `name` at `offset` a start and end tag pair when it is written
/// as an empty element; kErrXmlDomainCorrupt, before any change, when it is not there at all.
static ResultCode OpenPropertyElement(DXmlDomainPart* part, uint32_t offset, const char* name) {
    // <w:rPr/> becomes <w:rPr></w:rPr>, growing from 8 to 15 bytes. The element still begins at
    // the same offset, so callers go on using theirs; offsets behind it move.
    OSTX_TRY(part->RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    const unsigned rc = part->GetTokenizer()->ParseItem(&item);
    if (rc == kXMLEndOfInput)
        return kErrXmlDomainCorrupt;
    OSTX_TRY(FmtTokenizerResult(rc));
    if (!FmtNameIs(item, name) || (item.type != XMLItemStartTag && item.type != XMLItemEmptyTag))
        return kErrXmlDomainCorrupt;
    if (item.type == XMLItemStartTag)
        return kResultOk;
    const uint32_t length = item.end - item.start;
    // The start tag is generated from the empty one and therefore keeps its attributes.
    DXMLGenerator generator;
    OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
    char* tag = nullptr;
    unsigned size = 0;
    OSTX_TRY(FmtGeneratorResult(generator.GenerateXML(XMLItemStartTag, &tag, &size)));
    std::string pair(tag ? tag : "", tag ? size : 0);
    std::free(tag);
    pair += std::string("</") + name + ">";
    OSTX_TRY(part->RemoveAndTrack(DXmlDomainPart::kNoCp, offset, length));
    OSTX_TRY(
        part->InsertAndTrack(DXmlDomainPart::kNoCp, offset, pair.data(), uint32_t(pair.size())));
    // Cached character information holds byte offsets, and those behind this element have just
    // moved.
    part->ClearCache();
    return kResultOk;
}

ResultCode DXmlDomainPart::PrepareParagraphTag(uint32_t cp) {
    uint32_t offset = 0;
    bool found = false;
    // An empty w:pPr is opened before the paragraph tag is looked at. Callers look up their
    // offsets after this method, because both steps may change the XML.
    OSTX_TRY(FindPpr(cp, &offset, &found));
    if (found)
        OSTX_TRY(OpenPropertyElement(this, offset, "w:pPr"));
    return EnsureParagraphTagIsSplit(cp);
}

/// Replaces the content of the element read into `copy` at `offset` (it begins where the
/// tokenizer says the start tag ends, attributes and all) with `content`; nothing is recorded
/// when they are equal.
static ResultCode ReplacePropertyContent(DXmlDomainPart* part, uint32_t offset,
                                         const ElementCopy& copy, std::string_view old,
                                         const std::string& content) {
    // Formatting that is already in place leaves no change to undo.
    if (old == content)
        return kResultOk;
    // With the element at 200 and a start tag of 7 bytes the content begins at 207. Removal and
    // insertion both use this offset, and the tags around the content are not touched.
    const uint32_t at = offset + copy.StartTagLength();
    ResultCode rc = kResultOk;
    // The old content is measured from the copy and not from the stream, so its length still holds
    // at this point. Empty content on either side skips its step, which avoids recording a change
    // of zero bytes.
    if (!old.empty())
        rc = part->RemoveAndTrack(DXmlDomainPart::kNoCp, at, uint32_t(old.size()));
    if (rc == kResultOk && !content.empty())
        rc = part->InsertAndTrack(DXmlDomainPart::kNoCp, at, content.data(),
                                  uint32_t(content.size()));
    // Done on failure too, since the removal may have gone through before the insertion failed.
    part->ClearCache();
    return rc;
}

/// Rewrites the property element `copy` holds (at `offset`) for a new style: its `styleName`
/// child takes the style id `id` (a new one goes first; with no id the old child stays), empty
/// children named in `keptEmpty` and elements named in `keptWhole` stay, every other child goes.
static ResultCode RestyleProperties(DXmlDomainPart* part, uint32_t offset, ElementCopy& copy,
                                    const char* id, const char* styleName,
                                    std::initializer_list<const char*> keptEmpty,
                                    std::initializer_list<const char*> keptWhole) {
    auto named = [](const DXMLTokenizerItem& item, std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (FmtNameIs(item, name))
                return true;
        return false;
    };
    std::string content;
    bool styled = false;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(copy.Next(&item));
        if (item.type == XMLItemEndTag)
            break;
        if (item.type == XMLItemEmptyTag && FmtNameIs(item, styleName)) {
            // Notes that a style child exists, so that none is added below, even if there is no id
            // and the old child is copied as it is.
            styled = true;
            if (!id) {
                content += copy.Text(item);
                continue;
            }
            DXMLGenerator generator;
            OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
            OSTX_TRY(SetValue(&generator, "w:val", XmlAttribute(id)));
            OSTX_TRY(AppendTag(&generator, &content));
            continue;
        }
        if (item.type == XMLItemEmptyTag && named(item, keptEmpty)) {
            content += copy.Text(item);
            continue;
        }
        if (item.type == XMLItemStartTag) {
            std::string_view whole;
            // The child is read whole even when it is to be dropped. Otherwise the walk would
            // enter it and take its end tag for the end of the properties.
            OSTX_TRY(copy.Whole(item, &whole));
            if (named(item, keptWhole))
                content += whole;
        }
    }
    // The loop ends on the end tag of the property element, so its start marks where the old
    // content stops.
    const std::string_view old = copy.Content(item.start);
    // For content <w:b/><w:rPrChange>...</w:rPrChange> and the id Strong, w:b is dropped, the
    // tracked change is kept, and the new w:rStyle goes in front of it.
    if (!styled && id) {
        DXMLGenerator generator;
        std::string tag;
        OSTX_TRY(NewElement(&generator, styleName));
        OSTX_TRY(SetValue(&generator, "w:val", XmlAttribute(id)));
        OSTX_TRY(AppendTag(&generator, &tag));
        content.insert(0, tag);
    }
    return ReplacePropertyContent(part, offset, copy, old, content);
}

// ---- Runs ----

ResultCode DXmlDomainPart::ApplyCharacterStyleToRpr(uint32_t offset, const DCharFormat* format) {
    if (!format)
        return kErrWordStoreNoMemory;
    // The element is opened even if the format names no style, so after a call without error it is
    // a start and end tag pair that can be read and filled.
    OSTX_TRY(OpenPropertyElement(this, offset, "w:rPr"));
    if (!format->GetAttributeChange(Attr::kStyle))
        return kResultOk;
    ElementCopy copy;
    OSTX_TRY(ReadPropertyElement(this, offset, "w:rPr", &copy));
    // Stays null without a styles part. RestyleProperties then keeps the old w:rStyle but still
    // drops the direct formatting.
    const char* id = nullptr;
    if (m_styles)
        OSTX_TRY(m_styles->GetStyleIdFromSortedIndex(format->m_style, &id));
    // Every child but the tracked change is direct formatting, which the style replaces; a new
    // w:rStyle goes first among its siblings, where the schema puts it (ECMA-376 Part 1,
    // 17.3.2.29).
    return RestyleProperties(this, offset, copy, id, "w:rStyle", {}, {"w:rPrChange"});
}

ResultCode DXmlDomainPart::UpdateRpr(uint32_t offset, const DCharFormat* format, bool found) {
    if (!format)
        return kErrWordStoreNoMemory;
    // The order matters: the style comes first because applying it drops the direct formatting,
    // then the other attributes are written into what remains. The other way round the style would
    // wipe them out.
    uint32_t mask = CharMask(*format);
    if (found) {
        // The element must be where the caller found it before anything is changed.
        OSTX_TRY(OpenPropertyElement(this, offset, "w:rPr"));
    } else {
        // A new element is inserted as an open pair, 15 bytes long, so the steps below need not
        // tell it from an existing one.
        OSTX_TRY(InsertAndTrack(kNoCp, offset, "<w:rPr></w:rPr>", 15));
        ClearCache();
    }
    if (mask & Bit(Attr::kStyle))
        OSTX_TRY(ApplyCharacterStyleToRpr(offset, format));
    mask &= ~Bit(Attr::kStyle);
    ElementCopy copy;
    // Read after the style has been applied, so that the copy shows the element as it is now in
    // the stream.
    OSTX_TRY(ReadPropertyElement(this, offset, "w:rPr", &copy));
    // The children, each with the text before it; new ones join them and all are put in the
    // schema's order (ECMA-376 Part 1, 17.3.2.28), which a document Word wrote keeps already.
    std::vector<RunChild> children;
    std::string pending;
    // Before the first known child there is no rank to inherit.
    int previous = -1;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(copy.Next(&item));
        if (item.type == XMLItemEndTag)
            break;
        if (item.type == XMLItemEmptyTag) {
            bool handled = false;
            // Text for the child goes to pending, which may already hold white space that stood
            // before it. If the child is not handled, nothing was added for it and the old bytes
            // follow.
            OSTX_TRY(UpdateRunChild(item, *format, m_fonts, &mask, &pending, &handled));
            if (!handled)
                pending += copy.Text(item);
        } else if (item.type == XMLItemStartTag) {
            std::string_view whole;
            OSTX_TRY(copy.Whole(item, &whole));
            pending += whole;
        } else {
            // White space moves with the child after it when the children are sorted. It forms no
            // child of its own and has no rank.
            pending += copy.Text(item); // text between children goes with the next one
            continue;
        }
        previous = ChildRank(item.name, previous);
        children.push_back(RunChild{previous, std::move(pending)});
        pending.clear();
    }
    const std::string_view old = copy.Content(item.start);
    std::vector<std::string> added;
    // The mask now holds only the attributes for which no existing child was found.
    OSTX_TRY(AppendRunChildren(*format, m_fonts, mask, &added));
    for (std::string& child : added) {
        // Cuts the element name out of the generated tag: in <w:b w:val="true"/> the first blank
        // is at 4, so the name is the three characters from 1, w:b.
        const size_t open = child.find_first_of(" />", 1);
        // The members of a braced list are evaluated from left to right, so the rank is taken from
        // the text before the text is moved away.
        children.push_back(RunChild{RunPropertyRank(std::string_view(child).substr(1, open - 1)),
                                    std::move(child)});
    }
    // Children of equal rank must stay in their order, because unknown children carry the rank of
    // the neighbour they follow.
    std::stable_sort(children.begin(), children.end(),
                     [](const RunChild& a, const RunChild& b) { return a.rank < b.rank; });
    std::string content;
    for (const RunChild& child : children)
        content += child.text;
    // Text after the last child has no child to travel with and goes to the end.
    content += pending;
    return ReplacePropertyContent(this, offset, copy, old, content);
}

ResultCode DXmlDomainPart::SetCharacterFormat(uint32_t from, uint32_t to,
                                              const DCharFormat* format) {
    if (!format)
        return kErrWordStoreNoMemory;
    if (from >= to)
        return kResultOk;
    // A run that reaches over an edge of the range is split first, since a w:rPr applies to its
    // whole run and would otherwise format text outside the range.
    OSTX_TRY(SplitRunsAtEdges(from, to));
    CharInfoCacheItem info;
    ResultCode rc = kResultOk;
    for (uint32_t cp = from; cp < to && rc == kResultOk;) {
        // Read again in each pass, as the update before it moved the bytes.
        rc = GetCharacterInfo(cp, &info);
        if (rc != kResultOk)
            break;
        // The mark of a paragraph has its properties inside the paragraph's own, so the paragraph
        // has to be in a form that can take them before FindRpr looks.
        if (info.charType == IDataProvider::ctParagraphEnd)
            rc = PrepareParagraphTag(cp);
        uint32_t offset = 0;
        bool found = false;
        if (rc == kResultOk)
            rc = FindRpr(cp, &offset, &found);
        // An offset of 0 means that this character has no place for run properties; it is passed
        // over without an error.
        if (rc == kResultOk && offset != 0)
            rc = UpdateRpr(offset, format, found);
        // Formatting changes bytes but not character positions, so the run's end read before the
        // update still counts. For a run of 10 to 14 the next position is 15. Outside a run, or if
        // the end does not lie ahead, the step is one character, so the loop always advances.
        const uint32_t next = info.run.kind == DXmlElement::kRun ? info.run.endCp : 0;
        cp = next > cp ? next : cp + 1;
    }
    ClearCache();
    return rc;
}

// ---- Paragraphs ----

ResultCode DXmlDomainPart::ApplyParagraphStyleToPpr(uint32_t offset, const DParaFormat* format) {
    if (!format)
        return kErrWordStoreNoMemory;
    // Done before the test for a style, so an empty w:pPr ends up open in either case.
    OSTX_TRY(OpenPropertyElement(this, offset, "w:pPr"));
    ElementCopy copy;
    OSTX_TRY(ReadPropertyElement(this, offset, "w:pPr", &copy));
    // Two attributes can name the style, a position in the sorted list and an index. When both are
    // marked the sorted position is used here.
    const bool bySortedIndex = format->GetAttributeChange(PAttr::kStyle);
    if (!bySortedIndex && !format->GetAttributeChange(PAttr::kIstd))
        return kResultOk;
    // Without a styles part the id stays null, and the old w:pStyle is kept while the direct
    // formatting goes.
    const char* id = nullptr;
    if (m_styles) {
        if (bySortedIndex)
            OSTX_TRY(m_styles->GetStyleIdFromSortedIndex(format->m_style, &id));
        else
            OSTX_TRY(m_styles->GetIdFromIndex(format->m_istd, &id));
    }
    // The section break and the tracked change stay; the rest is direct formatting. A new
    // w:pStyle goes first among its siblings (ECMA-376 Part 1, 17.3.1.27).
    return RestyleProperties(this, offset, copy, id, "w:pStyle", {"w:sectPr"},
                             {"w:pPrChange", "w:sectPr"});
}

/// The w:numPr for the list attributes in `mask`. `copy` (may be null) stands just after a
/// w:numPr start tag whose children are updated and consumed.
static ResultCode BuildNumPr(ElementCopy* copy, const DParaFormat& format, uint32_t* mask,
                             std::string* out) {
    // List 0 means that the paragraph leaves its list. The number and level children are then
    // dropped and none are added.
    const bool removing = (*mask & Bit(PAttr::kList)) && format.m_list == 0;
    // The format counts levels from 1 and w:ilvl from 0, so level 3 is written as "2". Level 0 is
    // written as "0" too.
    const std::string level = Decimal(format.m_listLevel > 0 ? format.m_listLevel - 1 : 0);
    const std::string list = Decimal(format.m_list);
    std::string children;
    bool any = false;
    if (copy) {
        DXMLTokenizerItem item{};
        for (;;) {
            OSTX_TRY(copy->Next(&item));
            if (item.type == XMLItemEndTag)
                break;
            if (item.type == XMLItemStartTag) {
                std::string_view whole;
                // Taken whole so that the loop ends at the end tag of this w:numPr. A w:numPr
                // nested in it is left out, other children are kept.
                OSTX_TRY(copy->Whole(item, &whole));
                if (!FmtNameIs(item, "w:numPr")) {
                    children += whole;
                    any = true;
                }
                continue;
            }
            const bool isLevel = item.type == XMLItemEmptyTag && FmtNameIs(item, "w:ilvl");
            const bool isList = item.type == XMLItemEmptyTag && FmtNameIs(item, "w:numId");
            if (!isLevel && !isList) {
                // White space between the children is dropped; other items are copied.
                if (item.type != XMLItemText) {
                    children += copy->Text(item);
                    any = true;
                }
                continue;
            }
            const uint32_t bit = Bit(isLevel ? PAttr::kListLevel : PAttr::kList);
            if (removing) {
                *mask &= ~bit;
                continue;
            }
            // A child whose attribute does not change is copied. With only the list changed to 7,
            // <w:ilvl w:val="0"/> stays and w:numId gets 7.
            if (!(*mask & bit)) {
                children += copy->Text(item);
                any = true;
                continue;
            }
            DXMLGenerator generator;
            OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
            OSTX_TRY(SetValue(&generator, "w:val", isLevel ? level : list));
            OSTX_TRY(AppendTag(&generator, &children));
            *mask &= ~bit;
            any = true;
        }
    }
    // What is still marked had no child to update and gets a new one. This covers the case without
    // an old element, where both may be added.
    if (!removing) {
        DXMLGenerator generator;
        if (*mask & Bit(PAttr::kListLevel)) {
            // The level comes before the list (ECMA-376 Part 1, 17.3.1.19).
            std::string tag;
            OSTX_TRY(NewElement(&generator, "w:ilvl"));
            OSTX_TRY(SetValue(&generator, "w:val", level));
            OSTX_TRY(AppendTag(&generator, &tag));
            // Put at the front of the collected children, so that it also precedes a w:numId that
            // was copied or updated in the loop.
            children.insert(0, tag);
            any = true;
        }
        if (*mask & Bit(PAttr::kList)) {
            OSTX_TRY(NewElement(&generator, "w:numId"));
            OSTX_TRY(SetValue(&generator, "w:val", list));
            OSTX_TRY(AppendTag(&generator, &children));
            any = true;
        }
    }
    *mask &= ~(Bit(PAttr::kListLevel) | Bit(PAttr::kList));
    // If nothing is left, for example after leaving a list, the element itself is omitted. Both
    // bits are cleared by now in any case, so UpdatePpr does not build a second w:numPr.
    if (any)
        *out += "<w:numPr>" + children + "</w:numPr>";
    return kResultOk;
}

ResultCode DXmlDomainPart::UpdateNumPr(char** buffer, unsigned* length, const DParaFormat* format,
                                       uint32_t* mask, bool inside) {
    if (!buffer || !length || !format || !mask)
        return kErrBadArgument;
    std::string out;
    if (inside) {
        // The part's tokenizer stands after a w:numPr start tag: take the element whole.
        unsigned start = 0;
        unsigned end = 0;
        // The positions from SkipElement count from this base, which is needed below to find the
        // same bytes in the stream.
        const uint32_t base = m_tokenizerBase;
        OSTX_TRY(FmtTokenizerResult(m_tokenizer.SkipElement(&start, &end)));
        // The start tag is not at hand any more; a plain one stands for it.
        std::string xml = "<w:numPr>";
        const size_t from = xml.size();
        // Room for the bytes read from the stream, which follow the plain start tag and run
        // through the end tag; ElementCopy needs that end tag to stop.
        xml.resize(from + (end - start));
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(base + start)));
        OSTX_TRY(m_streamBuffer->ReadData(xml.data() + from, end - start));
        ElementCopy copy;
        OSTX_TRY(copy.Start(std::move(xml)));
        OSTX_TRY(BuildNumPr(&copy, *format, mask, &out));
    } else {
        OSTX_TRY(BuildNumPr(nullptr, *format, mask, &out));
    }
    // The result goes in at the present length of the buffer, behind what is already there. It may
    // be empty when the paragraph leaves its list.
    return InsertToBuffer(*length, out.data(), unsigned(out.size()), buffer, length);
}

/// Updates a w:ind for the indent attributes in `mask` and clears their bits.
static ResultCode UpdateIndent(DXMLGenerator* ind, const DParaFormat& format, uint32_t* mask) {
    // In the XML w:left includes the hanging part, in the format it does not. A left indent of 720
    // with a hanging of 360 in the element is written as 1080.
    if (*mask & Bit(PAttr::kLeftIndent))
        OSTX_TRY(
            SetNumber(ind, "w:left", int64_t(format.m_leftIndent) + Number(*ind, "w:hanging")));
    if (*mask & Bit(PAttr::kRightIndent))
        OSTX_TRY(SetNumber(ind, "w:right", format.m_rightIndent));
    if (*mask & Bit(PAttr::kFirstLineIndent)) {
        // First-line and hanging indents exclude each other. When the hanging part goes, its share
        // is taken out of w:left again, 1080 - 360 = 720, and its bit is cleared so that the block
        // below does not bring it back.
        if (format.m_firstLineIndent != 0) {
            OSTX_TRY(SetNumber(ind, "w:firstLine", format.m_firstLineIndent));
            if (ind->GetXMLAttrValue("w:hanging"))
                OSTX_TRY(
                    SetNumber(ind, "w:left", Number(*ind, "w:left") - Number(*ind, "w:hanging")));
            ind->DeleteAttribute("w:hanging", 9);
            *mask &= ~Bit(PAttr::kHangingIndent);
        } else {
            ind->DeleteAttribute("w:firstLine", 11);
        }
    }
    if (*mask & Bit(PAttr::kHangingIndent)) {
        if (format.m_hangingIndent != 0) {
            // The old hanging share is replaced by the new one: from 1080 with 360 to a hanging of
            // 500 gives 1220. It has to be worked out before w:hanging is overwritten. If the left
            // indent was set to 720 in the same call, the result is 720 + 500 just the same.
            OSTX_TRY(SetNumber(ind, "w:left",
                               Number(*ind, "w:left") + format.m_hangingIndent -
                                   Number(*ind, "w:hanging")));
            ind->DeleteAttribute("w:firstLine", 11);
            OSTX_TRY(SetNumber(ind, "w:hanging", format.m_hangingIndent));
            *mask &= ~Bit(PAttr::kFirstLineIndent);
        } else if (ind->GetXMLAttrValue("w:hanging")) {
            // A hanging indent of 0 takes the old share off w:left and removes the attribute, so
            // the left indent as the format sees it stays the same.
            OSTX_TRY(SetNumber(ind, "w:left", Number(*ind, "w:left") - Number(*ind, "w:hanging")));
            ind->DeleteAttribute("w:hanging", 9);
        }
    }
    *mask &= ~(Bit(PAttr::kLeftIndent) | Bit(PAttr::kRightIndent) | Bit(PAttr::kFirstLineIndent) |
               Bit(PAttr::kHangingIndent));
    return kResultOk;
}

// The flag existing says that the tag came from the XML and may carry an old w:lineRule; a new tag
// has none to delete. All three bits are cleared at the end, so no second w:spacing is added.
static ResultCode UpdateSpacing(DXMLGenerator* spacing, const DParaFormat& format, uint32_t* mask,
                                bool existing) {
    if (*mask & Bit(PAttr::kSpaceBefore))
        OSTX_TRY(SetNumber(spacing, "w:before", format.m_spaceBefore));
    if (*mask & Bit(PAttr::kSpaceAfter))
        OSTX_TRY(SetNumber(spacing, "w:after", format.m_spaceAfter));
    // The value and its rule are changed together, because the same number means something else
    // under another rule.
    if (*mask & Bit(PAttr::kLineSpacing)) {
        uint32_t value = 0;
        bool exact = false;
        bool atLeast = false;
        format.GetLineSpacing(&value, &exact, &atLeast);
        OSTX_TRY(SetNumber(spacing, "w:line", value));
        // "exact" is the format's word for exact spacing (ECMA-376 Part 1, 17.18.48); multiple
        // spacing is the rule's default, so an old rule goes rather than outliving the change.
        if (exact || atLeast)
            OSTX_TRY(SetValue(spacing, "w:lineRule", exact ? "exact" : "atLeast"));
        else if (existing)
            spacing->DeleteAttribute("w:lineRule", 10);
    }
    *mask &= ~(Bit(PAttr::kSpaceBefore) | Bit(PAttr::kSpaceAfter) | Bit(PAttr::kLineSpacing));
    return kResultOk;
}

ResultCode DXmlDomainPart::UpdatePpr(uint32_t offset, const DParaFormat* format, bool found) {
    if (!format)
        return kErrMissingObject;
    uint32_t mask = ParaMask(*format);
    if (found) {
        OSTX_TRY(OpenPropertyElement(this, offset, "w:pPr"));
    } else {
        // Inserted as an open pair, which the code below can read and fill like an existing one.
        OSTX_TRY(InsertAndTrack(kNoCp, offset, "<w:pPr></w:pPr>", 15));
        ClearCache();
    }
    // Comes before the other attributes for the same reason as in UpdateRpr: a new style drops
    // direct formatting, and the attributes set with it have to survive.
    OSTX_TRY(ApplyParagraphStyleToPpr(offset, format));
    // The style has been written by the call above, and kKeepCharStyle has no element of its own
    // here. kIstd stays marked and is dealt with at w:pStyle.
    mask &= ~(Bit(PAttr::kStyle) | Bit(PAttr::kKeepCharStyle));
    const bool intoLevel = (mask & Bit(PAttr::kListLevel)) && format->m_listLevel != 0;
    ElementCopy copy;
    OSTX_TRY(ReadPropertyElement(this, offset, "w:pPr", &copy));
    std::string content;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(copy.Next(&item));
        if (item.type == XMLItemEndTag)
            break;
        if (item.type == XMLItemStartTag) {
            if (FmtNameIs(item, "w:numPr")) {
                // Uses the same walk, which stands behind the end tag of w:numPr afterwards. The
                // list bits are cleared there.
                OSTX_TRY(BuildNumPr(&copy, *format, &mask, &content));
                continue;
            }
            std::string_view whole;
            OSTX_TRY(copy.Whole(item, &whole));
            content += whole;
            continue;
        }
        if (item.type != XMLItemEmptyTag) {
            content += copy.Text(item);
            continue;
        }
        DXMLGenerator generator;
        if (FmtNameIs(item, "w:jc") && (mask & Bit(PAttr::kAlignment))) {
            static constexpr const char* kAlignments[] = {"left", "center", "right", "both",
                                                          "distribute"};
            // Cleared even if the value has no name in the table, in which case the old w:jc is
            // kept.
            mask &= ~Bit(PAttr::kAlignment);
            if (format->m_alignment > 4) {
                content += copy.Text(item);
                continue;
            }
            OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
            OSTX_TRY(SetValue(&generator, "w:val", kAlignments[format->m_alignment]));
            OSTX_TRY(AppendTag(&generator, &content));
        } else if (FmtNameIs(item, "w:ind") && ((mask & kIndents) || intoLevel)) {
            OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
            OSTX_TRY(UpdateIndent(&generator, *format, &mask));
            // A paragraph moved into a list level takes the level's indents.
            if (generator.GetAttributeCount() != 0 && !intoLevel)
                OSTX_TRY(AppendTag(&generator, &content));
        } else if (FmtNameIs(item, "w:spacing") &&
                   (mask & (Bit(PAttr::kSpaceBefore) | Bit(PAttr::kSpaceAfter) |
                            Bit(PAttr::kLineSpacing)))) {
            // Started from the existing tag, so that attributes for which no change is marked are
            // carried over.
            OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
            OSTX_TRY(UpdateSpacing(&generator, *format, &mask, true));
            OSTX_TRY(AppendTag(&generator, &content));
        } else if (FmtNameIs(item, "w:pStyle") && (mask & Bit(PAttr::kIstd))) {
            mask &= ~Bit(PAttr::kIstd);
            const char* id = nullptr;
            if (m_styles)
                OSTX_TRY(m_styles->GetIdFromIndex(format->m_istd, &id));
            // With no id for the index the old style reference is kept, and as its bit is already
            // cleared no other one is added.
            if (!id) {
                content += copy.Text(item);
                continue;
            }
            OSTX_TRY(FmtGeneratorResult(generator.Initialize(&item)));
            OSTX_TRY(SetValue(&generator, "w:val", XmlAttribute(id)));
            OSTX_TRY(AppendTag(&generator, &content));
        } else {
            content += copy.Text(item);
        }
    }
    // Taken before anything new is put into content. The loop stopped at the end tag, whose start
    // closes the old content.
    const std::string_view old = copy.Content(item.start);

    // From here on the bits still set belong to attributes for which no child was found; their new
    // elements are gathered in this string and go in together.
    std::string added;
    if (mask & (Bit(PAttr::kList) | Bit(PAttr::kListLevel)))
        OSTX_TRY(BuildNumPr(nullptr, *format, &mask, &added));
    DXMLGenerator generator;
    // The value is an index into the table, 3 giving "both" (justified text). Higher values have
    // no name and add nothing.
    if ((mask & Bit(PAttr::kAlignment)) && format->m_alignment <= 4) {
        static constexpr const char* kAlignments[] = {"left", "center", "right", "both",
                                                      "distribute"};
        OSTX_TRY(NewElement(&generator, "w:jc"));
        OSTX_TRY(SetValue(&generator, "w:val", kAlignments[format->m_alignment]));
        OSTX_TRY(AppendTag(&generator, &added));
    }
    if (mask & kIndents) {
        OSTX_TRY(NewElement(&generator, "w:ind"));
        if (mask & Bit(PAttr::kLeftIndent))
            OSTX_TRY(SetNumber(&generator, "w:left", format->m_leftIndent));
        if (mask & Bit(PAttr::kRightIndent))
            OSTX_TRY(SetNumber(&generator, "w:right", format->m_rightIndent));
        if ((mask & Bit(PAttr::kFirstLineIndent)) && format->m_firstLineIndent != 0)
            OSTX_TRY(SetNumber(&generator, "w:firstLine", format->m_firstLineIndent));
        // The same relation as in UpdateIndent: a left indent of 720 with a hanging of 360 gives
        // w:left 1080 and w:hanging 360. If no left indent was set, Number gives 0 and w:left
        // becomes 360.
        if ((mask & Bit(PAttr::kHangingIndent)) && format->m_hangingIndent != 0) {
            OSTX_TRY(SetNumber(&generator, "w:left",
                               Number(generator, "w:left") + format->m_hangingIndent));
            generator.DeleteAttribute("w:firstLine", 11);
            OSTX_TRY(SetNumber(&generator, "w:hanging", format->m_hangingIndent));
        }
        // Setting a first-line or hanging indent to 0 where there was no w:ind leaves the tag
        // without attributes, and then it is not written.
        if (generator.GetAttributeCount() != 0)
            OSTX_TRY(AppendTag(&generator, &added));
    }
    if (mask & (Bit(PAttr::kSpaceBefore) | Bit(PAttr::kSpaceAfter) | Bit(PAttr::kLineSpacing))) {
        OSTX_TRY(NewElement(&generator, "w:spacing"));
        OSTX_TRY(UpdateSpacing(&generator, *format, &mask, false));
        OSTX_TRY(AppendTag(&generator, &added));
    }
    if (mask & Bit(PAttr::kIstd)) {
        const char* id = nullptr;
        if (m_styles)
            OSTX_TRY(m_styles->GetIdFromIndex(format->m_istd, &id));
        if (id) {
            std::string tag;
            OSTX_TRY(NewElement(&generator, "w:pStyle"));
            OSTX_TRY(SetValue(&generator, "w:val", XmlAttribute(id)));
            OSTX_TRY(AppendTag(&generator, &tag));
            // w:pStyle has to be the first child, so it is not gathered with the others. It goes
            // in before the place for those is searched, which keeps that position right.
            content.insert(0, tag);
        }
    }
    // The new children go before the properties of the mark, the section break and the tracked
    // change, whichever comes first, or to the end when none of these is present.
    content.insert(TailStart(content, {"w:rPr", "w:sectPr", "w:pPrChange"}), added);
    return ReplacePropertyContent(this, offset, copy, old, content);
}

ResultCode DXmlDomainPart::SetParagraphFormat(uint32_t from, uint32_t to, const DParaFormat* format,
                                              bool /*flag*/) {
    if (!format)
        return kErrMissingObject;
    if (!m_paragraphPlex)
        return kErrBadArgument;
    ResultCode rc = kResultOk;
    // Goes from paragraph to paragraph. A range that begins or ends inside a paragraph formats all
    // of it, as its properties cannot apply to a part.
    for (uint32_t cp = from; cp < to && rc == kResultOk;) {
        unsigned start = 0;
        unsigned end = 0;
        wdBMLLVC entry;
        rc = m_paragraphPlex->GetRangeByOffset(cp, &start, &end, &entry);
        // An end that does not lie ahead would keep the loop on the same position for ever.
        if (rc != kResultOk || end <= cp)
            break;
        // The entry for the end of a table row is skipped, as it stands for the row and not for a
        // paragraph of text.
        if (!(entry.flags & LvcEntry::kRowEnd)) {
            // The paragraph is addressed by its last character. For 20 to 35 the mark is 34 and
            // the next pass begins at 35; marks that are not a paragraph end are passed over.
            const uint32_t mark = end - 1;
            CharInfoCacheItem info;
            rc = GetCharacterInfo(mark, &info);
            if (rc == kResultOk && info.charType == IDataProvider::ctParagraphEnd) {
                uint32_t offset = 0;
                bool found = false;
                // May change the XML, so the offset of the properties is looked up after it and
                // not before.
                rc = PrepareParagraphTag(mark);
                if (rc == kResultOk)
                    rc = FindPpr(mark, &offset, &found);
                if (rc == kResultOk && offset != 0)
                    rc = UpdatePpr(offset, format, found);
            }
        }
        cp = end;
    }
    ClearCache();
    return rc;
}

// ---- Table rows ----

ResultCode DXmlDomainPart::UpdateRowFormat(uint32_t cp, const wdSmallTAP* tap) {
    // Of the row format only the vertical merge is written. A null tap or a missing paragraph plex
    // is refused before anything is read.
    if (!tap || !m_paragraphPlex)
        return kErrBadArgument;
    unsigned start = 0;
    unsigned end = 0;
    wdBMLLVC entry;
    OSTX_TRY(m_paragraphPlex->GetRangeByOffset(cp, &start, &end, &entry));
    if (entry.depth == 0)
        return kResultOk; // not in a table
    unsigned rowStart = 0;
    unsigned rowEnd = 0;
    // The row is taken at the depth of the paragraph at cp, so in a nested table the inner row is
    // changed.
    OSTX_TRY(m_paragraphPlex->GetRowBounds(cp, entry.depth, &rowStart, &rowEnd));
    if (rowEnd == 0)
        return kResultOk;
    // FindTcpr is given the last character of the row together with the number of the cell.
    const uint32_t rowMark = rowEnd - 1;
    // Keeps the loop within the column limit whatever count the tap holds; a negative count gives
    // no cells.
    const int cells = std::clamp<int>(tap->itcMac, 0, int(kMaxTableColumns));
    ResultCode rc = kResultOk;
    for (int i = 0; i < cells && rc == kResultOk; ++i) {
        const uint16_t flags = tap->rgtc[i][0];
        // 0x40 is tested first, so a cell with both bits (0x60) starts a merge. With 0x20 alone it
        // continues the one above, which is w:vMerge without a value, and with neither an old
        // w:vMerge is removed.
        const char* merge = (flags & 0x40)   ? "<w:vMerge w:val=\"restart\"/>"
                            : (flags & 0x20) ? "<w:vMerge/>"
                                             : nullptr;
        // Looked up for each cell, since the change in the cell before has moved the bytes. The
        // offset is that of the w:tcPr if there is one, else that of the cell.
        uint32_t offset = 0;
        bool hasTcPr = false;
        rc = FindTcpr(rowMark, uint32_t(i), &offset, &hasTcPr);
        // A cell without a place is skipped. An error also comes here, and the loop condition then
        // ends the loop.
        if (rc != kResultOk || offset == 0)
            continue;
        rc = RestartTokenizer(offset);
        DXMLTokenizerItem item{};
        if (rc == kResultOk)
            rc = NextItem(&item);
        if (rc != kResultOk)
            break;
        if (item.type == XMLItemEmptyTag) {
            // <w:tc/> holds no paragraph, so no row of ours; <w:tcPr/> opens to take the merge.
            if (!hasTcPr || !merge)
                continue;
            const std::string xml = std::string("<w:tcPr>") + merge + "</w:tcPr>";
            const uint32_t length = item.end - item.start;
            rc = RemoveAndTrack(kNoCp, offset, length);
            if (rc == kResultOk)
                rc = InsertAndTrack(kNoCp, offset, xml.data(), uint32_t(xml.size()));
            continue;
        }
        // Just behind the start tag that was read. This is the place for a new first child, and
        // the default for the merge if no child has to stand before it.
        uint32_t at = m_tokenizerBase + item.end;
        if (!hasTcPr) {
            if (!merge)
                continue;
            // The properties have to be the first child of the cell, so the new element goes
            // directly behind its start tag.
            const std::string xml = std::string("<w:tcPr>") + merge + "</w:tcPr>";
            rc = InsertAndTrack(kNoCp, at, xml.data(), uint32_t(xml.size()));
            continue;
        }
        // The merge goes where an old one stood, else after the width and span children that
        // the schema puts before it (ECMA-376 Part 1, 17.4.66).
        uint32_t old = 0;
        uint32_t oldLength = 0;
        bool placed = false;
        for (;;) {
            rc = NextItem(&item);
            // The end of the part inside an open w:tcPr means broken XML. The tokenizer's code is
            // replaced by the part's own error.
            if (rc == kXMLEndOfInput)
                rc = kErrXmlDomainCorrupt;
            if (rc != kResultOk || item.type == XMLItemEndTag)
                break;
            // With w:tcW, w:gridSpan and w:shd in the cell, the place moves behind w:gridSpan;
            // w:shd is not in this group and fixes it there.
            const bool before = FmtNameIs(item, "w:cnfStyle") || FmtNameIs(item, "w:tcW") ||
                                FmtNameIs(item, "w:gridSpan") || FmtNameIs(item, "w:hMerge");
            if (item.type == XMLItemEmptyTag && FmtNameIs(item, "w:vMerge")) {
                // Noted as offsets in the part and removed after the loop, because a change of the
                // stream now would disturb the walk.
                old = m_tokenizerBase + item.start;
                oldLength = item.end - item.start;
                break;
            }
            if (item.type == XMLItemStartTag) {
                unsigned skipped = 0;
                // The child is passed as a whole, so that an end tag seen by this loop is the one
                // of w:tcPr.
                rc = FmtTokenizerResult(m_tokenizer.SkipElement(nullptr, &skipped));
                if (rc != kResultOk)
                    break;
                if (before && !placed)
                    at = m_tokenizerBase + skipped;
                continue;
            }
            if (item.type == XMLItemText)
                continue;
            if (before && !placed)
                at = m_tokenizerBase + item.end;
            else
                placed = true;
        }
        if (rc != kResultOk)
            break;
        if (oldLength != 0) {
            // The old merge is removed first and its offset becomes the place for the new one. If
            // the cell is no longer merged, the removal is all that happens.
            rc = RemoveAndTrack(kNoCp, old, oldLength);
            at = old;
        }
        if (rc == kResultOk && merge)
            rc = InsertAndTrack(kNoCp, at, merge, uint32_t(std::strlen(merge)));
    }
    // Reached on errors as well, since cells before the failing one may have been changed.
    ClearCache();
    return rc;
}
