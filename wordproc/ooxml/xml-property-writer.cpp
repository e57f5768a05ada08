// Character and paragraph formats into property elements, and the buffer helpers.
#include "wordproc/ooxml/xml-property-writer.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "core/vstring.h"
#include "core/xml-generator.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/store-result.h"

namespace {

/// Gives up the block when it cannot grow, as the callers expect.
ResultCode Grow(char** buffer, unsigned length, unsigned extra) {
    // length + extra must fit in an unsigned, because callers keep their lengths in that type.
    // Subtracting from the maximum tests this without the sum itself wrapping: with length 10, any
    // extra above the maximum less 10 is refused.
    if (extra > std::numeric_limits<unsigned>::max() - length) {
        std::free(*buffer);
        *buffer = nullptr;
        return kErrWordStoreNoMemory;
    }
    // The result goes to a separate pointer because realloc leaves the old block allocated when it
    // fails, and that block still has to be freed through *buffer. A null *buffer works too, as
    // realloc then acts like malloc.
    char* grown = static_cast<char*>(std::realloc(*buffer, size_t(length) + extra));
    if (!grown) {
        std::free(*buffer);
        *buffer = nullptr;
        return kErrWordStoreNoMemory;
    }
    *buffer = grown;
    return kResultOk;
}

// The current length is passed by value as the insertion position, so the new bytes land at the
// end before InsertToBuffer raises *length.
ResultCode Append(const char* bytes, unsigned count, char** buffer, unsigned* length) {
    return InsertToBuffer(*length, bytes, count, buffer, length);
}

ResultCode Append(std::string_view text, char** buffer, unsigned* length) {
    return Append(text.data(), unsigned(text.size()), buffer, length);
}

/// An attribute value made from plain UTF-8 text.
std::string EscapedAttribute(const char* text, size_t length) {
    // XmlEscape runs twice: with a null output it only gives the size needed, then it fills a
    // string of exactly that size. Both calls must get the same text, length and mode, or the
    // second could write past the string.
    std::string out(XmlEscape(text, length, XmlEscapeMode::kAttribute, nullptr), '\0');
    XmlEscape(text, length, XmlEscapeMode::kAttribute, out.data());
    return out;
}

/// An empty element with one attribute whose value is already XML.
ResultCode AppendValueElement(const char* head, std::string_view value, char** buffer,
                              unsigned* length) {
    // head must end just after the opening quotation mark of the value, since only the closing
    // part is added here: "<w:sz w:val=\"" with 24 gives <w:sz w:val="24"/>. The value is not
    // escaped.
    OSTX_TRY(Append(head, buffer, length));
    OSTX_TRY(Append(value, buffer, length));
    return Append("\"/>", buffer, length);
}

ResultCode AppendColorElement(const char* head, uint32_t color, char** buffer, unsigned* length) {
    // Eight hexadecimal digits and the terminating zero are the longest text a 32-bit value can
    // give.
    char text[9];
    OSTX_TRY(GenerateColorValueString(text, color));
    return AppendValueElement(head, text, buffer, length);
}

// Narrows by saturating, so a value out of range ends at the nearest limit and keeps its sign
// instead of wrapping: 3000000000 becomes 2147483647.
int ClampToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

// Folds the generator's two out-of-memory results, 1 and kErrNoMemory, into the one code that this
// file's buffer helpers return. Other codes, success included, pass through unchanged.
ResultCode GeneratorResult(unsigned rc) {
    return rc == 1 || rc == kErrNoMemory ? kErrWordStoreNoMemory : rc;
}

/// The generator's tag at the end of the buffer, with the buffer's own growth rule.
ResultCode AppendGenerated(DXMLGenerator* generator, char** buffer, unsigned* length) {
    char* tag = nullptr;
    unsigned size = 0;
    const ResultCode rc = GeneratorResult(generator->GenerateXML(&tag, &size));
    // The result is kept instead of returned at once, so that the generator's block is freed on
    // every path. Append copies the bytes, which is why the tag can go right after it.
    const ResultCode appended = rc == kResultOk ? Append(tag, size, buffer, length) : rc;
    std::free(tag);
    return appended;
}

ResultCode AppendFontElement(std::string_view utf8Name, char** buffer, unsigned* length) {
    // Escaped once and written twice, so w:ascii and w:hAnsi carry the same font name.
    const std::string name = EscapedAttribute(utf8Name.data(), utf8Name.size());
    OSTX_TRY(Append("<w:rFonts w:ascii=\"", buffer, length));
    OSTX_TRY(Append(name, buffer, length));
    OSTX_TRY(Append("\" w:hAnsi=\"", buffer, length));
    OSTX_TRY(Append(name, buffer, length));
    return Append("\"/>", buffer, length);
}

} // namespace

ResultCode InsertToBuffer(unsigned position, const char* bytes, unsigned count, char** buffer,
                          unsigned* length) {
    if (!buffer || !length || (!bytes && count != 0))
        return kErrBadArgument;
    // An insertion of nothing succeeds without touching the buffer, so a null block stays null and
    // an empty suffix or value costs no allocation.
    if (count == 0)
        return kResultOk;
    if (position > *length)
        position = *length;
    // The block may move here, so bytes must not point into the buffer it is being inserted into.
    // When growth fails, *length keeps its old value although *buffer is now null, so callers must
    // stop using the pair.
    OSTX_TRY(Grow(buffer, *length, count));
    // The tail moves up first to open a gap of count bytes; the ranges can overlap, hence memmove.
    // Inserting 2 bytes at 1 in "abc" moves "bc" to offset 3 and leaves offsets 1 and 2 to fill.
    // At the end of the buffer the tail is empty.
    std::memmove(*buffer + position + count, *buffer + position, *length - position);
    std::memcpy(*buffer + position, bytes, count);
    *length += count;
    return kResultOk;
}

ResultCode PrependAndAppendToBuffer(const char* prefix, unsigned prefixLength, const char* suffix,
                                    unsigned suffixLength, char** buffer, unsigned* length) {
    OSTX_TRY(InsertToBuffer(0, prefix, prefixLength, buffer, length));
    // *length is read after the prefix went in, so the suffix lands behind both the prefix and the
    // old content.
    return InsertToBuffer(*length, suffix, suffixLength, buffer, length);
}

ResultCode AppendOnOffPropertyToBuffer(const char* name, unsigned nameLength, bool on,
                                       char** buffer, unsigned* length) {
    if (!name)
        return kErrBadArgument;
    OSTX_TRY(Append("<", buffer, length));
    OSTX_TRY(Append(name, nameLength, buffer, length));
    // False is spelled out instead of dropping the element, because a missing toggle would let the
    // value from the style show through.
    return Append(on ? " w:val=\"true\"/>" : " w:val=\"false\"/>", buffer, length);
}

ResultCode GenerateColorValueString(char* text, uint32_t value) {
    if (!text)
        return kErrBadArgument;
    char digits[8];
    // to_chars writes lower-case digits and no terminating zero, so the loop below raises the
    // letters and the zero is added by hand.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, 16);
    (void)ec; // eight hexadecimal digits always fit
    const size_t n = size_t(end - digits);
    // Only short values are padded: 0xFF has two digits and gets four zeros, giving "0000FF", 0
    // becomes "000000", and 0x1A2B3C4D keeps its eight digits with no padding.
    const size_t pad = n < 6 ? 6 - n : 0;
    std::memset(text, '0', pad);
    for (size_t i = 0; i < n; ++i)
        text[pad + i] = digits[i] >= 'a' ? char(digits[i] - 'a' + 'A') : digits[i];
    text[pad + n] = '\0';
    return kResultOk;
}

ResultCode EscapeXmlChar(uint16_t character, char* out, unsigned* count, bool escapeQuotes,
                         uint16_t next, unsigned* consumed) {
    if (!out)
        return kErrBadArgument;
    if (consumed)
        *consumed = 1;
    // A non-null entity means the output is plain ASCII ready to copy; null sends the character on
    // to the UTF-8 encoding below.
    const char* entity = nullptr;
    switch (character) {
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
        entity = escapeQuotes ? "&quot;" : "\"";
        break;
    case '\'':
        entity = escapeQuotes ? "&apos;" : "'";
        break;
    default:
        break;
    }
    // This covers tab, line feed and carriage return too, so a caller that wants those as elements
    // of their own must take them out before calling.
    if (!entity && character < 0x20)
        entity = "_";
    unsigned n;
    if (entity) {
        // The longest entities, &quot; and &apos;, have 6 bytes, which with the terminating zero
        // fills the 7 bytes of kEscapeXmlCharRoom.
        n = unsigned(std::strlen(entity));
        std::memcpy(out, entity, n);
    } else {
        uint32_t codePoint = character;
        if (character >= 0xD800 && character <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            // Each surrogate supplies ten bits above 0x10000. For 0xD83D followed by 0xDE00 this
            // is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A caller that ignores *consumed would
            // then meet the low half again and write it as U+FFFD.
            codePoint = 0x10000 + ((uint32_t(character) - 0xD800) << 10) + (next - 0xDC00u);
            if (consumed)
                *consumed = 2;
        } else if ((character >= 0xD800 && character <= 0xDFFF) || character >= 0xFFFE) {
            // Not a character: written as the replacement character so the text stays UTF-8.
            codePoint = 0xFFFD;
        }
        char bytes[4];
        n = VString::EncodeUTF8Char(codePoint, bytes);
        std::memcpy(out, bytes, n);
    }
    out[n] = '\0';
    // The count leaves out the terminating zero, so it can be passed straight on as the number of
    // bytes to append.
    if (count)
        *count = n;
    return kResultOk;
}

int RunPropertyRank(std::string_view qualifiedName) {
    // ECMA-376 Part 1, 17.3.2.28: CT_RPr is the EG_RPrBase sequence, then w:rPrChange.
    static constexpr std::string_view kOrder[] = {
        "rStyle",    "rFonts",    "b",         "bCs",    "i",           "iCs",
        "caps",      "smallCaps", "strike",    "dstrike", "outline",    "shadow",
        "emboss",    "imprint",   "noProof",   "snapToGrid", "vanish",  "webHidden",
        "color",     "spacing",   "w",         "kern",   "position",    "sz",
        "szCs",      "highlight", "u",         "effect", "bdr",         "shd",
        "fitText",   "vertAlign", "rtl",       "cs",     "em",          "lang",
        "eastAsianLayout", "specVanish", "oMath", "rPrChange",
    };
    // Ties the table to the constant in the header: adding or removing a name without changing
    // kRunPropertyChangeRank stops the build.
    static_assert(std::size(kOrder) == kRunPropertyChangeRank + 1);
    // The prefix is compared as text, so names must already use "w:" for the WordprocessingML
    // namespace. "w:b" gives 2, while a bare "b" gives -1.
    if (qualifiedName.substr(0, 2) != "w:")
        return -1;
    const std::string_view local = qualifiedName.substr(2);
    for (size_t i = 0; i < std::size(kOrder); ++i)
        if (kOrder[i] == local)
            return int(i);
    return -1;
}

ResultCode CreateRpr(const DCharFormat* format, const DXmlFontsPart* fontsPart, char** buffer,
                     unsigned* length) {
    if (!format || !buffer || !length)
        return kErrMissingObject;
    // The wrapper is put around the whole buffer at the end, so anything already in it would end
    // up inside w:rPr.
    if (*length != 0)
        return kErrBadArgument;
    using A = DCharFormat;
    // Children in the order w:rPr's schema lists them: rFonts, b, i, caps, smallCaps, strike,
    // dstrike, color, sz, u, shd, vertAlign.
    if (format->GetAttributeChange(A::kFontName)) {
        // The name may be held in any encoding; the part is UTF-8.
        VString name;
        // The conversion works on a copy, because the format is const and its name must keep its
        // own encoding.
        OSTX_TRY(name.Copy(format->m_fontName));
        if (!name.IsEmpty() && name.GetEncoding() != VString::kEncodeUTF8)
            OSTX_TRY(name.Convert(VString::kEncodeUTF8));
        const char* text = name.IsEmpty() ? "" : name.GetNarrowStringPointer();
        OSTX_TRY(AppendFontElement(std::string_view(text ? text : "", name.GetNumBytes()), buffer,
                                   length));
    } else if (format->GetAttributeChange(A::kFont)) {
        if (!fontsPart)
            return kErrMissingObject;
        const DXmlFontsPart::FontItem* font = fontsPart->GetFontItem(format->m_font);
        if (!font)
            return kErrWordStoreNoMemory;
        const std::string name = EscapedAttribute(font->name.data(), font->name.size());
        OSTX_TRY(AppendValueElement("<w:rFonts w:ascii=\"", name, buffer, length));
    }
    const struct {
        unsigned attribute;
        const char* name;
        uint8_t value;
    } kToggles[] = {
        {A::kBold, "w:b", format->m_bold},
        {A::kItalic, "w:i", format->m_italic},
        {A::kCaps, "w:caps", format->m_caps},
        {A::kSmallCaps, "w:smallCaps", format->m_smallCaps},
        {A::kStrike, "w:strike", format->m_strike},
        {A::kDoubleStrike, "w:dstrike", format->m_doubleStrike},
    };
    // The array order is the output order. A changed attribute whose value is 0 still gives an
    // element, with "false", while an unchanged one gives none.
    for (const auto& toggle : kToggles) {
        if (format->GetAttributeChange(toggle.attribute)) {
            OSTX_TRY(AppendOnOffPropertyToBuffer(toggle.name, unsigned(std::strlen(toggle.name)),
                                                 toggle.value != 0, buffer, length));
        }
    }
    if (format->GetAttributeChange(A::kColor))
        OSTX_TRY(AppendColorElement("<w:color w:val=\"", format->m_color, buffer, length));
    if (format->GetAttributeChange(A::kSize)) {
        char digits[16];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, format->m_size);
        (void)ec;
        OSTX_TRY(AppendValueElement(
            "<w:sz w:val=\"", std::string_view(digits, size_t(end - digits)), buffer, length));
    }
    if (format->GetAttributeChange(A::kUnderline)) {
        // A null name means the underline value has no text form here, and the element is left out
        // without an error.
        if (const char* name = UnderlineTypeName(format->m_underline))
            OSTX_TRY(AppendValueElement("<w:u w:val=\"", name, buffer, length));
    }
    if (format->GetAttributeChange(A::kBackground)) {
        OSTX_TRY(AppendColorElement("<w:shd w:fill=\"", format->GetSimpleTextBackground(), buffer,
                                    length));
    }
    // The chain writes at most one w:vertAlign. The change flag and the position must agree:
    // superscript needs its flag and position 1, subscript its flag and position 2, and position 0
    // with either flag gives the baseline.
    if (format->GetAttributeChange(A::kSuperscript) && format->m_verticalPosition == 1)
        OSTX_TRY(Append("<w:vertAlign w:val=\"superscript\"/>", buffer, length));
    else if (format->GetAttributeChange(A::kSubscript) && format->m_verticalPosition == 2)
        OSTX_TRY(Append("<w:vertAlign w:val=\"subscript\"/>", buffer, length));
    else if ((format->GetAttributeChange(A::kSuperscript) ||
              format->GetAttributeChange(A::kSubscript)) &&
             format->m_verticalPosition == 0)
        // Switching a raised or lowered run back says so; writing nothing would leave the
        // position the run's style or earlier formatting gives.
        OSTX_TRY(Append("<w:vertAlign w:val=\"baseline\"/>", buffer, length));
    // No child was written, so no empty w:rPr is made and the caller can tell from the zero length
    // that there is nothing to insert.
    if (*length == 0)
        return kResultOk;
    return PrependAndAppendToBuffer("<w:rPr>", 7, "</w:rPr>", 8, buffer, length);
}

ResultCode CreatePpr(const DParaFormat* format, const DXmlStylesPart* stylesPart, char** buffer,
                     unsigned* length) {
    if (!format || !buffer || !length)
        return kErrMissingObject;
    if (*length != 0)
        return kErrBadArgument;
    using A = DParaFormat;
    // A style can be named in two ways. When both attributes are changed, kStyle decides and
    // m_istd is not looked at. The styles part is needed only here, so it may be null for formats
    // that leave the style alone.
    if (format->GetAttributeChange(A::kStyle) || format->GetAttributeChange(A::kIstd)) {
        if (!stylesPart)
            return kErrMissingObject;
        const char* id = nullptr;
        if (format->GetAttributeChange(A::kStyle))
            OSTX_TRY(stylesPart->GetStyleIdFromSortedIndex(format->m_style, &id));
        else
            OSTX_TRY(stylesPart->GetIdFromIndex(format->m_istd, &id));
        // A lookup that succeeds but gives no id leaves w:pStyle out, and the rest of the
        // paragraph's properties are still written.
        if (id) {
            // The id is XML copied from the styles part: it passes as it stands, but must not
            // break out of the double quotation marks.
            const size_t n = std::strlen(id);
            std::string value(XmlEscape(id, n, XmlEscapeMode::kXmlAttribute, nullptr), '\0');
            XmlEscape(id, n, XmlEscapeMode::kXmlAttribute, value.data());
            OSTX_TRY(AppendValueElement("<w:pStyle w:val=\"", value, buffer, length));
        }
    }
    const bool level = format->GetAttributeChange(A::kListLevel);
    const bool list = format->GetAttributeChange(A::kList);
    // The level and the list are independent: either change opens w:numPr, which then holds only
    // the children that changed, the level first.
    if (level || list) {
        OSTX_TRY(Append("<w:numPr>", buffer, length));
        if (level) {
            DXMLGenerator ilvl;
            OSTX_TRY(GeneratorResult(ilvl.Initialize("w:ilvl", 6, XMLItemEmptyTag)));
            // Level 0 means "in no list"; the element's levels start at 0.
            const int level = format->m_listLevel > 0 ? int(format->m_listLevel) - 1 : 0;
            // Stored levels count from 1, so level 3 is written as 2, while 0 and 1 both come out
            // as 0.
            OSTX_TRY(GeneratorResult(ilvl.AddOrUpdateAttribute("w:val", 5, level)));
            OSTX_TRY(AppendGenerated(&ilvl, buffer, length));
        }
        if (list) {
            DXMLGenerator numId;
            OSTX_TRY(GeneratorResult(numId.Initialize("w:numId", 7, XMLItemEmptyTag)));
            OSTX_TRY(GeneratorResult(numId.AddOrUpdateAttribute("w:val", 5, int(format->m_list))));
            OSTX_TRY(AppendGenerated(&numId, buffer, length));
        }
        OSTX_TRY(Append("</w:numPr>", buffer, length));
    }
    if (format->GetAttributeChange(A::kAlignment)) {
        static constexpr const char* kAlignments[] = {"left", "center", "right", "both",
                                                      "distribute"};
        // The stored value is the index into the table: 1 gives "center" and 3 gives "both".
        // Values past the table write no w:jc.
        if (format->m_alignment < 5)
            OSTX_TRY(AppendValueElement("<w:jc w:val=\"", kAlignments[format->m_alignment], buffer,
                                        length));
    }
    const bool left = format->GetAttributeChange(A::kLeftIndent);
    const bool right = format->GetAttributeChange(A::kRightIndent);
    const bool first = format->GetAttributeChange(A::kFirstLineIndent);
    const bool hanging = format->GetAttributeChange(A::kHangingIndent);
    // The four indents are attributes of a single element, so they are gathered in one generator
    // and appended once.
    if (left || right || first || hanging) {
        DXMLGenerator ind;
        OSTX_TRY(GeneratorResult(ind.Initialize("w:ind", 5, XMLItemEmptyTag)));
        if (left)
            OSTX_TRY(GeneratorResult(ind.AddOrUpdateAttribute("w:left", 6, format->m_leftIndent)));
        if (right)
            OSTX_TRY(
                GeneratorResult(ind.AddOrUpdateAttribute("w:right", 7, format->m_rightIndent)));
        if (first && format->m_firstLineIndent != 0)
            OSTX_TRY(GeneratorResult(
                ind.AddOrUpdateAttribute("w:firstLine", 11, format->m_firstLineIndent)));
        if (hanging && format->m_hangingIndent != 0) {
            // With a left indent of 360 and a hanging indent of 360, w:left becomes 720. This must
            // come after the plain left indent above, since setting the same name again replaces
            // that value, and it writes w:left even if only the hanging indent changed. The sum is
            // made in 64 bits so it cannot overflow before clamping.
            OSTX_TRY(
                GeneratorResult(ind.AddOrUpdateAttribute("w:hanging", 9, format->m_hangingIndent)));
            // The format's left indent is where the hanging line starts; the element's is
            // where the other lines start.
            OSTX_TRY(GeneratorResult(ind.AddOrUpdateAttribute(
                "w:left", 6, ClampToInt(int64_t(format->m_leftIndent) + format->m_hangingIndent))));
        }
        OSTX_TRY(AppendGenerated(&ind, buffer, length));
    }
    const bool before = format->GetAttributeChange(A::kSpaceBefore);
    const bool after = format->GetAttributeChange(A::kSpaceAfter);
    const bool line = format->GetAttributeChange(A::kLineSpacing);
    if (before || after || line) {
        DXMLGenerator spacing;
        OSTX_TRY(GeneratorResult(spacing.Initialize("w:spacing", 9, XMLItemEmptyTag)));
        // The spacing values are clamped because the generator takes an int; a value beyond that
        // range is written as the limit instead of turning negative.
        if (before)
            OSTX_TRY(GeneratorResult(
                spacing.AddOrUpdateAttribute("w:before", 8, ClampToInt(format->m_spaceBefore))));
        if (after)
            OSTX_TRY(GeneratorResult(
                spacing.AddOrUpdateAttribute("w:after", 7, ClampToInt(format->m_spaceAfter))));
        if (line) {
            uint32_t value = 0;
            bool exact = false, atLeast = false;
            // One call yields both the number and its rule, so the two attributes belong together.
            // If both flags came back set, exact would win, as it is tested first.
            format->GetLineSpacing(&value, &exact, &atLeast);
            OSTX_TRY(GeneratorResult(spacing.AddOrUpdateAttribute("w:line", 6, ClampToInt(value))));
            // "auto" is written too: an element without a rule would keep a rule inherited
            // from the style.
            const char* rule = exact ? "exact" : atLeast ? "atLeast" : "auto";
            OSTX_TRY(GeneratorResult(
                spacing.AddOrUpdateAttribute("w:lineRule", 10, rule, unsigned(std::strlen(rule)))));
        }
        OSTX_TRY(AppendGenerated(&spacing, buffer, length));
    }
    // The same rule as in CreateRpr: without children there is no wrapper, and the buffer stays
    // empty.
    if (*length == 0)
        return kResultOk;
    return PrependAndAppendToBuffer("<w:pPr>", 7, "</w:pPr>", 8, buffer, length);
}
