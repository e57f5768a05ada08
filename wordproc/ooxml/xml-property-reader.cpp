// Property elements into the reduced records, and the value readers with their tables.
#include "wordproc/ooxml/xml-property-reader.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/store-result.h"

namespace {

// One row of a name-to-code table. Searches run from the top and stop at the first match, so a
// repeated name or code would hide its later row.
struct NamedCode {
    const char* name;
    uint16_t code;
};

// ipat codes of the binary format's shading pattern ([MS-DOC] Ipat).
constexpr NamedCode kShadingPatterns[] = {
    {"clear", 0},           {"solid", 1},           {"pct5", 2},
    {"pct10", 3},           {"pct20", 4},           {"pct25", 5},
    {"pct30", 6},           {"pct40", 7},           {"pct50", 8},
    {"pct60", 9},           {"pct70", 10},          {"pct75", 11},
    {"pct80", 12},          {"pct90", 13},          {"horzStripe", 14},
    {"vertStripe", 15},     {"diagStripe", 16},     {"reverseDiagStripe", 17},
    {"horzCross", 18},      {"diagCross", 19},      {"thinHorzStripe", 20},
    {"thinVertStripe", 21}, {"thinDiagStripe", 22}, {"thinReverseDiagStripe", 23},
    {"thinHorzCross", 24},  {"thinDiagCross", 25},  {"pct12", 37},
    {"pct15", 38},          {"pct35", 43},          {"pct37", 44},
    {"pct45", 46},          {"pct55", 49},          {"pct62", 51},
    {"pct65", 52},          {"pct85", 57},          {"pct87", 58},
    {"pct95", 60},
};

// ico colour indexes.
constexpr NamedCode kHighlightColors[] = {
    {"black", 1},    {"blue", 2},        {"cyan", 3},       {"green", 4},
    {"magenta", 5},  {"red", 6},         {"yellow", 7},     {"white", 8},
    {"darkBlue", 9}, {"darkCyan", 10},   {"darkGreen", 11}, {"darkMagenta", 12},
    {"darkRed", 13}, {"darkYellow", 14}, {"darkGray", 15},  {"lightGray", 16},
};

// kul underline codes.
constexpr NamedCode kUnderlineTypes[] = {
    {"single", 1},           {"words", 2},          {"double", 3},
    {"dotted", 4},           {"thick", 6},          {"dash", 7},
    {"dotDash", 9},          {"dotDotDash", 10},    {"wave", 11},
    {"dottedHeavy", 20},     {"dashedHeavy", 23},   {"dashDotHeavy", 25},
    {"dashDotDotHeavy", 26}, {"wavyHeavy", 27},     {"dashLong", 39},
    {"wavyDouble", 43},      {"dashLongHeavy", 55},
};

// Exact, case-sensitive search. Null and an unlisted name both give 0, which can also be a listed
// code: "clear" and an unknown shading pattern both come back as 0, so a caller cannot tell them
// apart.
template <size_t N> uint16_t Lookup(const NamedCode (&table)[N], const char* value) {
    if (!value)
        return 0;
    for (const NamedCode& row : table) {
        if (std::strcmp(row.name, value) == 0)
            return row.code;
    }
    return 0;
}

// An index past the end, or an item without attributes, gives null. The value readers below accept
// null and turn it into their default, so their callers need no check of their own.
const char* AttributeValue(const DXMLTokenizerItem& item, unsigned index) {
    if (!item.attributes || index >= item.attributeCount)
        return nullptr;
    return item.attributes[index].value;
}

// Tests the characters directly, so the answer does not depend on the C locale and a negative char
// needs no cast, as it would with std::isspace.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Clamps to the range of the field before the cast, so the cast cannot wrap:
// ReadInt<int16_t>("40000") gives 32767 and ReadInt<uint16_t>("-5") gives 0.
template <typename T> T ReadInt(const char* text) {
    return T(ParseXmlInteger(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Uses malloc because TrackedElement::Clear releases these strings with free. Returns null when
// memory fails; `text` must not be null.
char* CopyString(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

/// A font name as the fonts part keeps it: entity references decoded.
unsigned FontIndex(const DXmlFontsPart* fonts, const char* value, bool theme) {
    // Theme names have their own lookup and are passed on as written, without decoding.
    if (theme)
        return fonts->GetIndexFromThemeName(value);
    // Only a value with '&' can hold a reference, so other names avoid the allocation. "A&amp;B"
    // is looked up as "A&B".
    if (!std::strchr(value, '&'))
        return fonts->GetIndexFromName(value);
    char* decoded = nullptr;
    // If decoding fails, the raw text is looked up, so the property still gets an index.
    if (DecodeXmlAttributeValue(value, std::strlen(value), &decoded) != kResultOk)
        return fonts->GetIndexFromName(value);
    const unsigned index = fonts->GetIndexFromName(decoded);
    std::free(decoded);
    return index;
}

// Reads the attributes in the order they stand in the tag. Without a fonts part there is nothing
// to index into, so neither the record nor its marks change.
void ReadFonts(const DXMLTokenizerItem& item, const DXmlFontsPart* fonts, wdSmallCHP* chp,
               wdSmallCHP* used) {
    if (!fonts)
        return;
    bool asciiGiven = false;
    for (unsigned i = 0; i < item.attributeCount; ++i) {
        const char* name = item.attributes[i].name;
        const char* value = item.attributes[i].value;
        const bool ascii = std::strcmp(name, "w:ascii") == 0;
        const bool asciiTheme = std::strcmp(name, "w:asciiTheme") == 0;
        const bool hAnsi = std::strcmp(name, "w:hAnsi") == 0;
        const bool hAnsiTheme = std::strcmp(name, "w:hAnsiTheme") == 0;
        // w:hAnsi shares the ftcAscii field but ranks below w:ascii. Before w:ascii it fills the
        // field and is then overwritten; after it, `asciiGiven` makes it ignored. The result is
        // therefore the same in either attribute order.
        if (ascii || asciiTheme || ((hAnsi || hAnsiTheme) && !asciiGiven)) {
            chp->ftcAscii = uint16_t(FontIndex(fonts, value, asciiTheme || hAnsiTheme));
            used->ftcAscii = 1;
            asciiGiven = asciiGiven || ascii || asciiTheme;
        } else if (std::strcmp(name, "w:eastAsia") == 0 ||
                   std::strcmp(name, "w:eastAsiaTheme") == 0) {
            chp->ftcFE = uint16_t(FontIndex(fonts, value, name[11] == 'T'));
            used->ftcFE = 1;
        }
    }
}

// What "auto" stands for depends on the use: callers pass 0 for text and pattern colours and
// 0xFFFFFF for a fill. Other values are read as hexadecimal.
uint32_t ShadingColor(const char* value, uint32_t autoColor) {
    return std::strcmp(value, "auto") == 0 ? autoColor : ParseHexString(value);
}

/// One empty element of `w:rPr`. Returns a failure of the tracked-change reader.
ResultCode ReadRunProperty(const DXMLTokenizerItem& item, const DXmlStylesPart* styles,
                           const DXmlFontsPart* fonts, wdSmallCHP* chp, wdSmallCHP* used,
                           TrackedElement* insertion, TrackedElement* deletion) {
    // On/off properties, each a single bit. `second` selects flags2 over flags, in the record and
    // in the marks alike, so a new toggle needs only a row here and its bit in the masks of
    // ApplyUsedCharacterProperties.
    static constexpr struct {
        const char* name;
        bool second;
        uint16_t bit;
    } kToggles[] = {
        {"w:b", false, ChpFlags::kBold},         {"w:i", false, ChpFlags::kItalic},
        {"w:caps", false, ChpFlags::kCaps},      {"w:smallCaps", false, ChpFlags::kSmallCaps},
        {"w:strike", false, ChpFlags::kStrike},  {"w:vanish", false, ChpFlags::kVanish},
        {"w:shadow", false, ChpFlags::kShadow},  {"w:outline", false, ChpFlags::kOutline},
        {"w:emboss", true, ChpFlags::kEmboss},   {"w:imprint", true, ChpFlags::kImprint},
        {"w:dstrike", true, ChpFlags::kDStrike},
    };
    const char* val = item.GetXMLAttrValue("w:val");
    for (const auto& toggle : kToggles) {
        if (!Is(item, toggle.name))
            continue;
        // The bit is set first and cleared again only for an "off" value, so a bare <w:b/> turns
        // bold on. The mark is set either way: <w:b w:val="0"/> leaves the value bit clear and the
        // mark bit set, which lets a later merge switch inherited bold off.
        uint16_t* flags = toggle.second ? &chp->flags2 : &chp->flags;
        uint16_t* marks = toggle.second ? &used->flags2 : &used->flags;
        *flags |= toggle.bit;
        if (val && !ParseOnOffValue(val))
            *flags &= uint16_t(~toggle.bit);
        *marks |= toggle.bit;
        return kResultOk;
    }
    if (Is(item, "w:rStyle")) {
        if (val) {
            // Without a styles part the reference becomes style index 0 and is still marked as
            // stated.
            chp->istd = uint16_t(styles ? styles->GetIndexFromId(val) : 0);
            used->istd = 1;
        }
    } else if (Is(item, "w:u")) {
        // Marked even without a value. "none" is not in the table and reads as 0, the same code
        // UnderlineTypeName gives back as "none", so an explicit "none" can override an inherited
        // underline.
        chp->kul = UnderlineTypeFromName(val);
        used->kul = 1;
    } else if (Is(item, "w:sz")) {
        if (val) {
            chp->hps = ReadInt<uint16_t>(val);
            used->hps = 1;
        }
    } else if (Is(item, "w:color")) {
        if (val) {
            chp->cv = ShadingColor(val, 0);
            used->cv = 1;
        }
    } else if (Is(item, "w:highlight")) {
        // 0x20 is set whatever the colour, so the stored value is not a bare table code: "yellow"
        // gives 0x27, and an unlisted name gives 0x20. Code that compares highlights has to allow
        // for it.
        chp->highlight = uint16_t(HighlightColorFromName(val) | 0x20);
        used->highlight = 1;
    } else if (Is(item, "w:vertAlign")) {
        unsigned iss = 0;
        if (val && std::strcmp(val, "superscript") == 0)
            iss = 1;
        else if (val && std::strcmp(val, "subscript") == 0)
            iss = 2;
        // Only the low three bits hold the position (0 normal, 1 superscript, 2 subscript). The
        // rest of the field is kept, and ApplyUsedCharacterProperties uses the same mask.
        chp->issIco = uint16_t((chp->issIco & ~7u) | iss);
        used->issIco = 1;
    } else if (Is(item, "w:rFonts")) {
        ReadFonts(item, fonts, chp, used);
    } else if (Is(item, "w:shd")) {
        if (val) {
            chp->ipat = ShadingPatternFromName(val);
            used->ipat = 1;
        }
        // Pattern, foreground and background are marked separately, so a w:shd that gives only a
        // fill leaves an inherited pattern and foreground alone when it is merged.
        if (const char* color = item.GetXMLAttrValue("w:color")) {
            chp->cvFore = ShadingColor(color, 0);
            used->cvFore = 1;
        }
        if (const char* fill = item.GetXMLAttrValue("w:fill")) {
            chp->cvBack = ShadingColor(fill, 0xFFFFFF);
            used->cvBack = 1;
        }
    } else if (Is(item, "w:ins")) {
        // A caller with no interest in tracked changes passes null and the element is ignored.
        // This and w:del are the only branches that can fail, as they allocate strings.
        if (insertion)
            return ParseTrackedElement(item, insertion);
    } else if (Is(item, "w:del")) {
        if (deletion)
            return ParseTrackedElement(item, deletion);
    }
    return kResultOk;
}

/// Skips the element whose start tag was just read.
unsigned Skip(DXMLTokenizer* tokenizer) {
    // Passes no outputs, so the content is dropped. The result is the tokenizer's code, where zero
    // means success; callers can test it directly as a condition.
    return tokenizer->SkipElement(nullptr, nullptr);
}

// Each attribute sets its own field and mark, so an indent the element does not mention stays
// inherited. Values are clamped to the field, not rejected.
void ReadIndents(const DXMLTokenizerItem& item, wdSmallPAP* pap, wdSmallPAP* used) {
    for (unsigned i = 0; i < item.attributeCount; ++i) {
        const char* name = item.attributes[i].name;
        const char* value = item.attributes[i].value;
        if (std::strcmp(name, "w:left") == 0) {
            pap->dxaLeft = ReadInt<int32_t>(value);
            used->dxaLeft = 1;
        } else if (std::strcmp(name, "w:right") == 0) {
            pap->dxaRight = ReadInt<int32_t>(value);
            used->dxaRight = 1;
        } else if (std::strcmp(name, "w:firstLine") == 0) {
            // First-line and hanging indents share dxaLeft1 and differ by sign: w:firstLine="360"
            // stores 360, w:hanging="360" stores -360.
            pap->dxaLeft1 = ReadInt<int32_t>(value);
            used->dxaLeft1 = 1;
        } else if (std::strcmp(name, "w:hanging") == 0) {
            // Minus the value; the bound keeps the negation inside the field.
            pap->dxaLeft1 = -int32_t(ParseXmlInteger(value, -std::numeric_limits<int32_t>::max(),
                                                     std::numeric_limits<int32_t>::max()));
            used->dxaLeft1 = 1;
        }
    }
}

// The sign of dyaLine depends on w:lineRule, which may come before or after w:line. The loop
// therefore only records what it saw, and the sign is settled once both are known.
void ReadSpacing(const DXMLTokenizerItem& item, wdSmallPAP* pap, wdSmallPAP* used) {
    bool exact = false;
    bool line = false;
    for (unsigned i = 0; i < item.attributeCount; ++i) {
        const char* name = item.attributes[i].name;
        const char* value = item.attributes[i].value;
        if (std::strcmp(name, "w:before") == 0) {
            pap->dyaBefore = ReadInt<uint32_t>(value);
            used->dyaBefore = 1;
        } else if (std::strcmp(name, "w:after") == 0) {
            pap->dyaAfter = ReadInt<uint32_t>(value);
            used->dyaAfter = 1;
        } else if (std::strcmp(name, "w:line") == 0) {
            // Symmetric bounds: an exact spacing is stored negated.
            pap->dyaLine = int16_t(ParseXmlInteger(value, -std::numeric_limits<int16_t>::max(),
                                                   std::numeric_limits<int16_t>::max()));
            used->dyaLine = 1;
            line = true;
        } else if (std::strcmp(name, "w:lineRule") == 0) {
            // Both "exact" and "atLeast" clear fMultLinespace; another rule sets it. The sign of
            // dyaLine then tells the two apart.
            exact = std::strcmp(value, "exact") == 0;
            pap->fMultLinespace = exact || std::strcmp(value, "atLeast") == 0 ? 0 : 1;
            used->fMultLinespace = 1;
        }
    }
    // w:line="240" with w:lineRule="exact" is stored as -240, and with "atLeast" as 240. A value
    // already negative is left alone, so it is not flipped back to positive.
    if (exact && line && pap->dyaLine > 0)
        pap->dyaLine = int16_t(-pap->dyaLine);
}

// Appends one stop to the record's own list in document order. Sorting and merging with inherited
// stops wait until ApplyUsedParagraphProperties.
void ReadTab(const DXMLTokenizerItem& item, wdSmallPAP* pap, wdSmallPAP* used) {
    static constexpr NamedCode kAlignments[] = {{"left", 0},    {"center", 1}, {"right", 2},
                                                {"decimal", 3}, {"bar", 4},    {"clear", 0x80}};
    static constexpr NamedCode kLeaders[] = {
        {"dot", 1}, {"hyphen", 2}, {"underscore", 3}, {"heavy", 4}, {"middleDot", 5}};
    const char* pos = item.GetXMLAttrValue("w:pos");
    // A tab without a position has no meaning here, and a full list drops further stops. The sign
    // test comes first because a negative count would turn into a huge unsigned one.
    if (!pos || pap->itbdMac < 0 || unsigned(pap->itbdMac) >= kMaxTabStops)
        return;
    // A missing or unlisted alignment reads as 0, the code of "left", and a missing leader as 0,
    // no leader.
    const unsigned alignment = Lookup(kAlignments, item.GetXMLAttrValue("w:val"));
    const unsigned leader = Lookup(kLeaders, item.GetXMLAttrValue("w:leader"));
    pap->rgdxaTab[pap->itbdMac] = ReadInt<int16_t>(pos);
    // Alignment sits in the low three bits, the leader in the bits above: right-aligned with dots
    // is 2 | 1 << 3 = 10. "clear" sets the top bit, which the merge reads as an order to remove
    // the stop at that position.
    pap->rgtbd[pap->itbdMac] = int8_t(uint8_t(alignment | leader << 3));
    ++pap->itbdMac;
    // A flag, not a count: the number of stops is in pap->itbdMac.
    used->itbdMac = 1;
}

/// The children of `w:numPr` or `w:tabs` up to the end tag `endName`.
unsigned ReadGroup(DXMLTokenizer* tokenizer, const char* endName, wdSmallPAP* pap,
                   wdSmallPAP* used) {
    // Reads on from just after the group's start tag and consumes its end tag, so the caller's
    // loop continues with the next sibling. Input that ends earlier comes back as the tokenizer's
    // code.
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = tokenizer->ParseItem(&item);
        if (rc != kXMLOk)
            return rc;
        if (item.type == XMLItemEndTag) {
            if (Is(item, endName))
                return kXMLOk;
            continue;
        }
        // An element with content is skipped whole. Its own end tag is consumed with it, so it
        // cannot be mistaken for the end of the group.
        if (item.type == XMLItemStartTag) {
            if (const unsigned skipped = Skip(tokenizer))
                return skipped;
            continue;
        }
        if (item.type != XMLItemEmptyTag)
            continue;
        const char* val = item.GetXMLAttrValue("w:val");
        // The end name doubles as the group's kind, so w:tab counts only within w:tabs, and w:ilvl
        // and w:numId only within w:numPr.
        const bool tabs = std::strcmp(endName, "w:tabs") == 0;
        if (tabs) {
            if (Is(item, "w:tab"))
                ReadTab(item, pap, used);
        } else if (Is(item, "w:ilvl") && val) {
            pap->ilvl = ReadInt<uint8_t>(val);
            used->ilvl = 1;
        } else if (Is(item, "w:numId") && val) {
            pap->ilfo = ReadInt<uint16_t>(val);
            used->ilfo = 1;
        }
    }
}

// Handles the properties written as empty elements. Those with children are handled in
// ParseParagraphProperties, since they need the tokenizer.
void ReadParagraphProperty(const DXMLTokenizerItem& item, const DXmlStylesPart* styles,
                           wdSmallPAP* pap, wdSmallPAP* used) {
    const char* val = item.GetXMLAttrValue("w:val");
    if (Is(item, "w:pStyle")) {
        if (val) {
            pap->istd = int16_t(styles ? styles->GetIndexFromId(val) : 0);
            used->istd = 1;
        }
    } else if (Is(item, "w:ind")) {
        ReadIndents(item, pap, used);
    } else if (Is(item, "w:jc")) {
        static constexpr NamedCode kJustifications[] = {
            {"left", 0}, {"center", 1}, {"right", 2}, {"both", 3}, {"distribute", 4}};
        // Returns before the mark is set, so a w:jc without a value leaves the inherited alignment
        // in force.
        if (!val)
            return;
        for (const NamedCode& row : kJustifications) {
            if (std::strcmp(row.name, val) == 0)
                pap->jc = uint8_t(row.code);
        }
        used->jc = 1;
    } else if (Is(item, "w:spacing")) {
        ReadSpacing(item, pap, used);
    } else if (Is(item, "w:pageBreakBefore")) {
        // The bare element means on. An "off" value stores 0 but is still marked, so it can cancel
        // a break set by a style.
        pap->fPageBreakBefore = val ? uint8_t(ParseOnOffValue(val)) : 1;
        used->fPageBreakBefore = 1;
    }
}

// Reads at most `maxDigits` digits without passing `end`, and returns how many it took so the
// caller can advance. With no digit the value is 0 and the count 0.
unsigned DecimalDigits(const char* p, const char* end, unsigned maxDigits, unsigned* value) {
    unsigned n = 0;
    *value = 0;
    while (p + n < end && n < maxDigits && p[n] >= '0' && p[n] <= '9') {
        *value = *value * 10 + unsigned(p[n] - '0');
        ++n;
    }
    return n;
}

uint32_t Clamp(unsigned value, unsigned maximum) {
    return value > maximum ? maximum : value;
}

} // namespace

// Frees the strings and resets the pointers, so a second call does no harm and the element can be
// filled again. Both strings must come from malloc or be null.
void TrackedElement::Clear() {
    std::free(id);
    std::free(author);
    id = nullptr;
    author = nullptr;
    date = 0;
}

// Must run on a marks record before its first use: the parsers only set marks and do not clear old
// ones, and the merge takes a non-zero field as stated.
void ClearUsedRecord(wdSmallCHP* used) {
    if (used)
        std::memset(static_cast<void*>(used), 0, sizeof *used);
}

void ClearUsedRecord(wdSmallPAP* used) {
    if (used)
        std::memset(static_cast<void*>(used), 0, sizeof *used);
}

void ClearUsedRecord(wdSmallSEP* used) {
    if (used)
        std::memset(static_cast<void*>(used), 0, sizeof *used);
}

// Expects the w:rPr start tag to have been read and consumes everything up to its end tag. `chp`
// is changed in place and only where a property is stated, so the caller's starting values
// survive. Input that ends before the end tag is reported as a failure, with what was read so far
// already stored.
ResultCode ParseCharacterProperties(DXMLTokenizer* tokenizer, const DXmlStylesPart* styles,
                                    const DXmlFontsPart* fonts, wdSmallCHP* chp, wdSmallCHP* used,
                                    TrackedElement* insertion, TrackedElement* deletion) {
    if (!tokenizer || !chp)
        return kErrMissingObject;
    // Stands in when the caller wants no marks, so the property readers can write them without
    // testing for null.
    wdSmallCHP scratch;
    ClearUsedRecord(&scratch);
    wdSmallCHP* marks = used ? used : &scratch;
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = tokenizer->ParseItem(&item);
        if (rc != kXMLOk)
            return XmlDomainTokenizerCode(rc);
        if (item.type == XMLItemEndTag) {
            if (Is(item, "w:rPr"))
                return kResultOk;
        } else if (item.type == XMLItemStartTag) {
            // Skipping nested elements whole is what makes the end-tag test above sufficient: a
            // w:rPr inside a w:rPrChange goes with its parent and neither ends this loop nor
            // overwrites current values with old ones.
            if (const unsigned skipped = Skip(tokenizer))
                return XmlDomainTokenizerCode(skipped);
        } else if (item.type == XMLItemEmptyTag) {
            OSTX_TRY(ReadRunProperty(item, styles, fonts, chp, marks, insertion, deletion));
        }
    }
}

ResultCode ParseParagraphProperties(DXMLTokenizer* tokenizer, const DXmlStylesPart* styles,
                                    const DXmlFontsPart* fonts, wdSmallPAP* pap, wdSmallPAP* used,
                                    wdSmallCHP* markChp, wdSmallCHP* markUsed, wdSmallSEP* sep,
                                    wdSmallSEP* sepUsed, TrackedElement* insertion,
                                    TrackedElement* deletion) {
    // Apart from the tokenizer, the outputs are optional: a null one means that part of w:pPr is
    // skipped or ignored, which lets a caller collect, say, only the section properties.
    if (!tokenizer)
        return kErrMissingObject;
    wdSmallPAP scratch;
    ClearUsedRecord(&scratch);
    wdSmallPAP* marks = used ? used : &scratch;
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = tokenizer->ParseItem(&item);
        if (rc != kXMLOk)
            return XmlDomainTokenizerCode(rc);
        if (item.type == XMLItemEndTag) {
            if (Is(item, "w:pPr"))
                return kResultOk;
            continue;
        }
        if (item.type == XMLItemStartTag) {
            // The run properties here are those of the paragraph mark. Tracked insertion and
            // deletion are found only inside them, so without `markChp` both outputs stay
            // untouched.
            if (Is(item, "w:rPr") && markChp) {
                // Like the other nested parsers, this one consumes its own end tag, so the loop
                // resumes at the next child of w:pPr.
                OSTX_TRY(ParseCharacterProperties(tokenizer, styles, fonts, markChp, markUsed,
                                                  insertion, deletion));
            } else if (Is(item, "w:sectPr") && sep) {
                OSTX_TRY(ParseSectionProperties(tokenizer, sep, sepUsed));
            } else if (pap && Is(item, "w:numPr")) {
                OSTX_TRY(XmlDomainTokenizerCode(ReadGroup(tokenizer, "w:numPr", pap, marks)));
            } else if (pap && Is(item, "w:tabs")) {
                // Reached only with a `pap`; without one, w:tabs and w:numPr fall through to the
                // skip below, which keeps their end tags out of this loop.
                OSTX_TRY(XmlDomainTokenizerCode(ReadGroup(tokenizer, "w:tabs", pap, marks)));
            } else if (const unsigned skipped = Skip(tokenizer)) {
                return XmlDomainTokenizerCode(skipped);
            }
            continue;
        }
        if (item.type == XMLItemEmptyTag && pap)
            ReadParagraphProperty(item, styles, pap, marks);
    }
}

// Reads only the page size, from w:pgSz as an empty element. `sep` keeps its other values, and
// w:sectPr must already have been opened by the caller.
ResultCode ParseSectionProperties(DXMLTokenizer* tokenizer, wdSmallSEP* sep, wdSmallSEP* used) {
    if (!tokenizer || !sep)
        return kErrMissingObject;
    wdSmallSEP scratch;
    ClearUsedRecord(&scratch);
    wdSmallSEP* marks = used ? used : &scratch;
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = tokenizer->ParseItem(&item);
        if (rc != kXMLOk)
            return XmlDomainTokenizerCode(rc);
        if (item.type == XMLItemEndTag) {
            if (Is(item, "w:sectPr"))
                return kResultOk;
        } else if (item.type == XMLItemStartTag) {
            if (const unsigned skipped = Skip(tokenizer))
                return XmlDomainTokenizerCode(skipped);
        } else if (item.type == XMLItemEmptyTag && Is(item, "w:pgSz")) {
            // Width and height are marked separately. The lower bound is 0, so a negative size
            // becomes 0 and one above 32767 becomes 32767, the most the 16-bit field holds.
            if (const char* w = item.GetXMLAttrValue("w:w")) {
                sep->xaPage = int16_t(ParseXmlInteger(w, 0, std::numeric_limits<int16_t>::max()));
                marks->xaPage = 1;
            }
            if (const char* h = item.GetXMLAttrValue("w:h")) {
                sep->yaPage = int16_t(ParseXmlInteger(h, 0, std::numeric_limits<int16_t>::max()));
                marks->yaPage = 1;
            }
        }
    }
}

// `endName` is the element that holds the sides, whose start tag the caller has read; passing it
// in lets one reader serve several containers.
ResultCode ParseBorderSides(DXMLTokenizer* tokenizer, const char* endName,
                            XmlBorderSides* sides) {
    if (!tokenizer || !endName || !sides)
        return kErrMissingObject;
    // w:start and w:end are taken as left and right, whatever the text direction.
    static constexpr struct {
        const char* name;
        uint8_t side;
    } kSides[] = {{"w:top", XmlBorderSides::kTop},       {"w:left", XmlBorderSides::kLeft},
                  {"w:start", XmlBorderSides::kLeft},    {"w:bottom", XmlBorderSides::kBottom},
                  {"w:right", XmlBorderSides::kRight},   {"w:end", XmlBorderSides::kRight},
                  {"w:insideH", XmlBorderSides::kInsideH}, {"w:insideV", XmlBorderSides::kInsideV}};
    // Sides are collected here and applied only at the end tag, so input that fails midway leaves
    // `sides` as it was.
    XmlBorderSides read;
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = tokenizer->ParseItem(&item);
        if (rc != kXMLOk)
            return XmlDomainTokenizerCode(rc);
        if (item.type == XMLItemEndTag) {
            if (Is(item, endName)) {
                sides->Apply(read);
                return kResultOk;
            }
            continue;
        }
        if (!IsTag(item))
            continue;
        for (const auto& entry : kSides) {
            if (!Is(item, entry.name))
                continue;
            // A side without a value states nothing; "nil" and "none" state no line.
            const char* val = item.GetXMLAttrValue("w:val");
            if (!val)
                break;
            // Two masks are needed to tell "no line" from "not mentioned". With top "single" and
            // left "nil", both sides are stated but only top has a line; the bottom is in neither
            // mask, so it can still be inherited. If a side is repeated, the last one decides.
            read.stated = uint8_t(read.stated | entry.side);
            if (std::strcmp(val, "nil") == 0 || std::strcmp(val, "none") == 0)
                read.lines = uint8_t(read.lines & ~entry.side);
            else
                read.lines = uint8_t(read.lines | entry.side);
            break;
        }
        // A side written with content still counts, as its attributes were read above. The skip
        // then removes its children and its end tag.
        if (item.type == XMLItemStartTag) {
            if (const unsigned skipped = Skip(tokenizer))
                return XmlDomainTokenizerCode(skipped);
        }
    }
}

// Replaces only what the tag states: an absent attribute keeps the element's earlier value. The
// element owns the copies, so its holder has to call Clear. If the author copy fails, the new id
// is already in place.
ResultCode ParseTrackedElement(const DXMLTokenizerItem& item, TrackedElement* element) {
    if (!element)
        return kErrMissingObject;
    if (const char* id = item.GetXMLAttrValue("w:id")) {
        // The copy is made before the old string is freed, so a memory failure leaves the element
        // with a valid pointer.
        char* copy = CopyString(id);
        if (!copy)
            return kErrWordStoreNoMemory;
        std::free(element->id);
        element->id = copy;
    }
    if (const char* author = item.GetXMLAttrValue("w:author")) {
        char* copy = CopyString(author);
        if (!copy)
            return kErrWordStoreNoMemory;
        std::free(element->author);
        element->author = copy;
    }
    if (const char* date = item.GetXMLAttrValue("w:date"))
        element->date = ParseDateTime(date, int(std::strlen(date)));
    return kResultOk;
}

// Overlays the stated properties of `source` on `target`, using the marks a parser filled in.
// Calling it once per level, from the most general to the most specific, gives inheritance, since
// a later call overrides only what it states.
void ApplyUsedCharacterProperties(wdSmallCHP* target, const wdSmallCHP& source,
                                  const wdSmallCHP& used) {
    if (!target)
        return;
    // The toggles that may be merged. A flag bit outside these masks keeps the target's value even
    // if `used` has it set.
    constexpr uint16_t kFlagsA = ChpFlags::kBold | ChpFlags::kItalic | ChpFlags::kRMarkDel |
                                 ChpFlags::kOutline | ChpFlags::kSmallCaps | ChpFlags::kCaps |
                                 ChpFlags::kVanish | ChpFlags::kStrike | ChpFlags::kShadow;
    constexpr uint16_t kFlagsB = ChpFlags::kEmboss | ChpFlags::kImprint | ChpFlags::kDStrike;
    const uint16_t a = used.flags & kFlagsA;
    const uint16_t b = used.flags2 & kFlagsB;
    // In `used` the flag fields are bit masks, not on/off marks. With a target of bold and italic,
    // and a source that states bold off, `a` is the bold bit alone: it is cleared and nothing is
    // put back, while italic stays.
    target->flags = uint16_t((target->flags & ~a) | (source.flags & a));
    target->flags2 = uint16_t((target->flags2 & ~b) | (source.flags2 & b));
    if (used.istd)
        target->istd = source.istd;
    if (used.ftcAscii)
        target->ftcAscii = source.ftcAscii;
    if (used.ftcFE)
        target->ftcFE = source.ftcFE;
    if (used.ftcOther)
        target->ftcOther = source.ftcOther;
    if (used.hps)
        target->hps = source.hps;
    // Same three bits as in the reader; the remaining bits of the target are not part of the
    // stated property.
    if (used.issIco)
        target->issIco = uint16_t((target->issIco & ~7u) | (source.issIco & 7u));
    if (used.cv)
        target->cv = source.cv;
    if (used.highlight)
        target->highlight = source.highlight;
    if (used.ipat)
        target->ipat = source.ipat;
    if (used.cvFore)
        target->cvFore = source.cvFore;
    if (used.kul)
        target->kul = source.kul;
    if (used.cvBack) {
        target->cvBack = source.cvBack;
        if (source.cvBack == 0)
            target->shd80 = 0x21;
    }
}

// The plain fields work as for characters, but tab stops are merged one by one, because a list
// adds to the inherited stops and does not replace them.
void ApplyUsedParagraphProperties(wdSmallPAP* target, const wdSmallPAP& source,
                                  const wdSmallPAP& used) {
    if (!target)
        return;
    if (used.istd)
        target->istd = source.istd;
    if (used.jc)
        target->jc = source.jc;
    if (used.fPageBreakBefore)
        target->fPageBreakBefore = source.fPageBreakBefore;
    if (used.ilvl)
        target->ilvl = source.ilvl;
    if (used.ilfo)
        target->ilfo = source.ilfo;
    if (used.dxaRight)
        target->dxaRight = source.dxaRight;
    if (used.dxaLeft)
        target->dxaLeft = source.dxaLeft;
    if (used.dxaLeft1)
        target->dxaLeft1 = source.dxaLeft1;
    // Spacing and its rule have separate marks, so a level stating only w:line changes the amount
    // and keeps the inherited fMultLinespace.
    if (used.dyaLine)
        target->dyaLine = source.dyaLine;
    if (used.fMultLinespace)
        target->fMultLinespace = source.fMultLinespace;
    if (used.dyaBefore)
        target->dyaBefore = source.dyaBefore;
    if (used.dyaAfter)
        target->dyaAfter = source.dyaAfter;
    if (!used.itbdMac)
        return;
    // A negative count is taken as none and a large one is cut to kMaxTabStops, so the loop stays
    // within the entries ReadTab can fill.
    const unsigned count = source.itbdMac < 0 ? 0u : Clamp(unsigned(source.itbdMac), kMaxTabStops);
    for (unsigned i = 0; i < count; ++i) {
        // The top bit is the "clear" code from ReadTab. Such an entry removes the target's stop at
        // that position and is not itself stored.
        if (uint8_t(source.rgtbd[i]) & 0x80)
            RemoveTabStop(source.rgdxaTab[i], target);
        else
            InsertTabStop(source.rgdxaTab[i], source.rgtbd[i], target);
    }
}

// ---- Value readers ----

uint32_t ParseHexString(const char* text) {
    if (!text || !*text)
        return 0;
    // One character that is not a hex digit makes the whole result 0, so "12G4" gives 0, not 0x12,
    // and a leading "#" or "0x" is not accepted.
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = unsigned(*p - '0');
        else if (*p >= 'A' && *p <= 'F')
            digit = unsigned(*p - 'A' + 10);
        else if (*p >= 'a' && *p <= 'f')
            digit = unsigned(*p - 'a' + 10);
        else
            return 0;
        // Held in 64 bits so that overflow can be seen. Once past 32 bits the value is pinned just
        // above the limit, so further digits cannot wrap it, and "123456789" ends as 0xFFFFFFFF.
        value = value * 16 + digit;
        if (value > 0xFFFFFFFFu)
            value = 0x100000000u; // saturated; stays above the bound
    }
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
}

// Reads leading space, a sign and digits, and ignores what follows: " -12pt" gives -12. The result
// is clamped to the bounds, which need `minimum` <= `maximum`.
int64_t ParseXmlInteger(const char* text, int64_t minimum, int64_t maximum) {
    if (!text)
        return minimum > 0 ? minimum : (maximum < 0 ? maximum : 0);
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    // Locale-free; a run of digits too long for 64 bits saturates (every field is narrower).
    constexpr uint64_t kCap = uint64_t(1) << 62;
    // std::from_chars leaves this unchanged when there are no digits, so text such as "abc" reads
    // as 0 before clamping.
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(digits, p, magnitude);
    (void)end;
    // Capping at 2^62 keeps the conversion to int64_t and the negation below from overflowing.
    // Bounds beyond that cap could not be reached.
    if (ec == std::errc::result_out_of_range || magnitude > kCap)
        magnitude = kCap;
    const int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return value < minimum ? minimum : value > maximum ? maximum : value;
}

// Only "0", "false" and "off" mean off, in lower case and after trimming space at both ends.
// Anything else, including null, is on, because a toggle element without a value switches its
// property on.
bool ParseOnOffValue(const char* value) {
    if (!value)
        return true;
    while (IsSpace(*value))
        ++value;
    size_t n = std::strlen(value);
    while (n > 0 && IsSpace(value[n - 1]))
        --n;
    const std::string_view v(value, n);
    return !(v == "0" || v == "false" || v == "off");
}

// A missing attribute therefore reads as true; use this only where absence means on.
bool GetXMLBooleanAttrValue(const DXMLTokenizerItem& item, unsigned attributeIndex) {
    return ParseOnOffValue(AttributeValue(item, attributeIndex));
}

uint16_t ShadingPatternFromName(const char* value) {
    return Lookup(kShadingPatterns, value);
}

uint16_t HighlightColorFromName(const char* value) {
    return Lookup(kHighlightColors, value);
}

uint16_t UnderlineTypeFromName(const char* value) {
    return Lookup(kUnderlineTypes, value);
}

// The reverse of UnderlineTypeFromName. Null marks a code without a name, such as 5, so a caller
// has to test for it before using the text.
const char* UnderlineTypeName(unsigned code) {
    if (code == 0)
        return "none";
    for (const NamedCode& row : kUnderlineTypes) {
        if (row.code == code)
            return row.name;
    }
    return nullptr;
}

uint16_t ParseShadingPattern(const DXMLTokenizerItem& item, unsigned attributeIndex) {
    return ShadingPatternFromName(AttributeValue(item, attributeIndex));
}

uint16_t ParseHighlightColor(const DXMLTokenizerItem& item, unsigned attributeIndex) {
    return HighlightColorFromName(AttributeValue(item, attributeIndex));
}

uint16_t ParseUnderlineType(const DXMLTokenizerItem& item, unsigned attributeIndex) {
    return UnderlineTypeFromName(AttributeValue(item, attributeIndex));
}

// Packs the date into 32 bits: minute in bits 0-5, hour from 6, day from 11, month from 16 and
// years since 1900 from 20. "2024-03-15T10:30:00Z" gives 124, 3, 15, 10 and 30, packed as
// 0x7C37A9E. Seconds and the time zone are not read, and null or empty text gives 0.
uint32_t ParseDateTime(const char* text, int length) {
    if (!text || length <= 0)
        return 0;
    const char* p = text;
    const char* end = text + length;
    if (p < end && *p == '-')
        ++p;
    unsigned year = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // Clamping at every digit keeps a long run from overflowing: the largest intermediate
        // value is 1000009.
        year = Clamp(year * 10 + unsigned(*p - '0'), 100000);
        ++p;
    }
    // The field has nine bits, so it reaches 2411; later years are stored as 2411 and years before
    // 1900 as 0.
    const unsigned yearBits = year >= 1900 ? Clamp(year - 1900, 0x1FF) : 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0;
    if (p < end && *p == '-') {
        ++p;
        unsigned first = 0;
        const unsigned n = DecimalDigits(p, end, 2, &first);
        // The text is bounded by `end`, not by a terminator, so the position is checked before the
        // character is read.
        if (p + 2 < end && p[2] == '-' && n == 2) {
            month = first;
            p += 3;
            p += DecimalDigits(p, end, 2, &day);
        } else {
            day = first;
            p += n;
        }
        if (p < end && *p == 'T') {
            ++p;
            const unsigned h = DecimalDigits(p, end, 2, &hour);
            // The hour counts only when a colon follows it; "T10" alone leaves the time at 0.
            if (p + h < end && p[h] == ':') {
                p += h + 1;
                DecimalDigits(p, end, 2, &minute);
            } else {
                hour = 0;
            }
        }
    }
    // Each part is limited to the width of its field, so a bad number cannot spill into its
    // neighbour: month 99 becomes 15 and the year bits stay intact. The calendar is not checked,
    // so day 31 passes in a short month.
    return yearBits << 20 | Clamp(month, 15) << 16 | Clamp(day, 31) << 11 | Clamp(hour, 31) << 6 |
           Clamp(minute, 63);
}

