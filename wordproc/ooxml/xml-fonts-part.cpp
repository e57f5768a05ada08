// The font table part: reading the fonts, adding the common ones and choosing the default.
#include "wordproc/ooxml/xml-fonts-part.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/vstring.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/sttbf.h"

namespace {

// Builds a table of fonts, sorted by name, from the font table XML and answers lookups by name,
// theme name or index. Load sets the order: the part is tokenized from its start, the common fonts
// it lacks are written before the closing tag and stored, then the default is picked, and last the
// theme's two fonts are resolved against it. An index is a position in the sorted vector, so
// storing a font shifts those behind it, and indexes hold only once storing is finished. Parser,
// completion step and default choice share one sorted insert, on which FindFont's binary search
// depends.
struct CommonFont {
    const char* name;
    uint32_t family;
    const char* xml;
};

// Added when the part lacks them, in this order, so that the user interface always offers them.
constexpr CommonFont kCommonFonts[] = {
    {"Arial", DXmlFontsPart::kFamilySwiss,
     R"(<w:font w:name="Arial"><w:charset w:val="00"/><w:family w:val="swiss"/></w:font>)"},
    {"Calibri", DXmlFontsPart::kFamilySwiss,
     R"(<w:font w:name="Calibri"><w:charset w:val="00"/><w:family w:val="swiss"/></w:font>)"},
    {"Courier New", DXmlFontsPart::kFamilyModern,
     R"(<w:font w:name="Courier New"><w:charset w:val="00"/><w:family w:val="modern"/></w:font>)"},
    {"Symbol", DXmlFontsPart::kFamilyRoman,
     R"(<w:font w:name="Symbol"><w:charset w:val="02"/><w:family w:val="roman"/></w:font>)"},
    {"Times New Roman", DXmlFontsPart::kFamilyRoman,
     R"(<w:font w:name="Times New Roman"><w:charset w:val="00"/><w:family w:val="roman"/></w:font>)"},
    {"Wingdings", DXmlFontsPart::kFamilyOther,
     R"(<w:font w:name="Wingdings"><w:charset w:val="02"/><w:family w:val="auto"/></w:font>)"},
};

// Also one of the common fonts, so a completed part already lists it; ChooseDefaultFont has to
// store it only when completion did not run or stopped early.
constexpr const char* kFallbackDefault = "Calibri";

/// The `w:name` value as a font name: references decoded, cut to the longest name kept (at a
/// character boundary, so the name stays valid UTF-8).
ResultCode FontName(const char* value, std::string* name) {
    // The decoder allocates this buffer and the function owns it from here on, so both the normal
    // path and the failed copy below must free it.
    char* decoded = nullptr;
    if (DecodeXmlAttributeValue(value, std::strlen(value), &decoded) != kResultOk)
        return kErrWordStoreNoMemory;
    size_t n = std::strlen(decoded);
    if (n > DXmlFontsPart::kMaxNameBytes) {
        n = DXmlFontsPart::kMaxNameBytes;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If the first byte cut off is one,
        // the cut falls inside a character and moves back to its lead byte. With a three-byte
        // character at offsets 254 to 256, offset 255 is a continuation, 254 is the lead, and 254
        // bytes are kept.
        while (n > 0 && (uint8_t(decoded[n]) & 0xC0) == 0x80)
            --n;
    }
    try {
        name->assign(decoded, n);
    } catch (const std::bad_alloc&) {
        std::free(decoded);
        return kErrWordStoreNoMemory;
    }
    std::free(decoded);
    return kResultOk;
}

} // namespace

uint32_t DXmlFontsPart::FamilyFromName(const char* value) {
    static constexpr struct {
        const char* name;
        uint32_t family;
    } kFamilies[] = {
        {"roman", kFamilyRoman},
        {"swiss", kFamilySwiss},
        {"modern", kFamilyModern},
        {"script", kFamilyScript},
    };
    // Null is accepted so that the parser can hand over the result of an attribute lookup
    // unchecked.
    if (!value)
        return kFamilyOther;
    for (const auto& row : kFamilies) {
        if (std::strcmp(row.name, value) == 0)
            return row.family;
    }
    return kFamilyOther;
}

ResultCode DXmlFontsPart::Load(XmlDataLoadParams* params, const char* majorFont,
                               const char* minorFont) {
    m_fonts.clear();
    m_majorFont = 0;
    m_minorFont = 0;
    // If the base load below fails, the table stays empty with no default, and GetFontItem returns
    // null for whatever index it is given.
    m_defaultFont = kNoFont;
    OSTX_TRY(DXmlDataObject::Load(params, kFonts));
    const ResultCode rc = m_streamBuffer ? ReadAndCompleteFonts() : kResultOk;
    // Even a part that failed to read leaves the object consistent: every index it hands out
    // names a font.
    ChooseDefaultFont(minorFont);
    // Resolved only after the default is chosen: that step may insert Calibri and shift indexes,
    // and a theme font the table lacks falls back to the default.
    if (majorFont)
        m_majorFont = GetIndexFromName(majorFont);
    if (minorFont)
        m_minorFont = GetIndexFromName(minorFont);
    return rc;
}

ResultCode DXmlFontsPart::ReadAndCompleteFonts() {
    unsigned endOffset = 0;
    OSTX_TRY(ParseFontsPart(&endOffset));
    // The end tag can only follow a start tag, so a real offset is above 0. Without an end tag
    // there is no place to insert, and the part is left as it is.
    if (endOffset == 0)
        return kResultOk;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(endOffset)));
    for (const CommonFont& font : kCommonFonts) {
        if (FindFont(font.name) != kNoFont)
            continue;
        // Part of what the package is opened as, not an edit: not recorded for undo.
        OSTX_TRY(m_streamBuffer->InsertData(unsigned(std::strlen(font.xml)), font.xml));
        // Stored only after the text went into the part, so a failed insertion does not leave a
        // font in memory that the part lacks.
        OSTX_TRY(StoreFont(font.name, font.family));
    }
    return kResultOk;
}

ResultCode DXmlFontsPart::ParseFontsPart(unsigned* endOffset) {
    if (endOffset)
        *endOffset = 0;
    m_fonts.clear(); // read anew, not added to what an earlier reading found
    if (!m_streamBuffer)
        return kResultOk;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
    OSTX_TRY(XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get())));
    DXMLTokenizerItem item{};
    // Two flags track the depth: outside w:fonts, directly inside it, or inside one w:font. Name
    // and family are collected in the last state and stored at the font's end tag.
    bool inFonts = false;
    bool inFont = false;
    std::string name;
    uint32_t family = kFamilyOther;
    for (;;) {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        if (rc == kXMLEndOfInput)
            return kResultOk;
        OSTX_TRY(XmlTokenizerResult(rc));
        if (!inFonts) {
            inFonts = item.type == XMLItemStartTag && std::strcmp(item.name, "w:fonts") == 0;
            continue;
        }
        if (!inFont) {
            if (item.type == XMLItemEndTag && std::strcmp(item.name, "w:fonts") == 0) {
                if (endOffset)
                    *endOffset = item.start;
                return kResultOk;
            }
            const bool start = item.type == XMLItemStartTag;
            if ((!start && item.type != XMLItemEmptyTag) || std::strcmp(item.name, "w:font") != 0)
                continue;
            const char* value = item.GetXMLAttrValue("w:name");
            // Cleared first, so that a font without a w:name does not take over the name of the
            // font before it.
            name.clear();
            if (value)
                OSTX_TRY(FontName(value, &name));
            family = kFamilyOther;
            // A font without children is a font all the same.
            if (start)
                inFont = true;
            else
                OSTX_TRY(StoreFont(name.c_str(), family));
            continue;
        }
        if (item.type == XMLItemEmptyTag && std::strcmp(item.name, "w:family") == 0) {
            family = FamilyFromName(item.GetXMLAttrValue("w:val"));
        } else if (item.type == XMLItemStartTag) {
            // Steps over a child together with its content, so the next end tag named w:font is
            // the one that closes the current font.
            OSTX_TRY(XmlTokenizerResult(m_tokenizer.SkipElement(nullptr, nullptr)));
        } else if (item.type == XMLItemEndTag && std::strcmp(item.name, "w:font") == 0) {
            OSTX_TRY(StoreFont(name.c_str(), family));
            inFont = false;
        }
    }
}

ResultCode DXmlFontsPart::StoreFont(const char* name, unsigned family) {
    if (!name)
        return kErrBadArgument;
    // upper_bound puts an equal name behind those already stored, so duplicates keep the order of
    // the part. strcmp must stay the comparison here and in FindFont, or the binary search misses
    // names. Storing "Calibri" between "Arial" and "Symbol" moves "Symbol" from index 1 to 2.
    const auto at = std::upper_bound(m_fonts.begin(), m_fonts.end(), name,
                                     [](const char* key, const FontItem& item) {
                                         return std::strcmp(key, item.name.c_str()) < 0;
                                     });
    try {
        FontItem item;
        item.name = name;
        item.family = family;
        m_fonts.insert(at, std::move(item));
    } catch (const std::bad_alloc&) {
        return kErrWordStoreNoMemory;
    }
    return kResultOk;
}

unsigned DXmlFontsPart::FindFont(const char* name) const {
    if (!name)
        return kNoFont;
    // lower_bound lands on the first of several equal names, or on the next greater name when
    // there is none, hence the equality test below.
    const auto at = std::lower_bound(m_fonts.begin(), m_fonts.end(), name,
                                     [](const FontItem& item, const char* key) {
                                         return std::strcmp(item.name.c_str(), key) < 0;
                                     });
    if (at == m_fonts.end() || std::strcmp(at->name.c_str(), name) != 0)
        return kNoFont;
    return unsigned(at - m_fonts.begin());
}

unsigned DXmlFontsPart::GetIndexFromName(const char* name) const {
    const unsigned index = FindFont(name);
    return index != kNoFont ? index : m_defaultFont;
}

unsigned DXmlFontsPart::GetIndexFromThemeName(const char* themeName) const {
    // Null and names that begin with neither prefix give the major font.
    return themeName && std::strncmp(themeName, "minor", 5) == 0 ? m_minorFont : m_majorFont;
}

// A null name is simply not found and leads to the fallback. May insert into the table, so indexes
// taken earlier can be off by one afterwards.
void DXmlFontsPart::ChooseDefaultFont(const char* name) {
    unsigned index = FindFont(name);
    if (index == kNoFont)
        index = FindFont(kFallbackDefault);
    if (index == kNoFont && StoreFont(kFallbackDefault, kFamilySwiss) == kResultOk)
        index = FindFont(kFallbackDefault);
    // Index 0 serves a table where even storing the fallback failed; if that table is empty,
    // GetFontItem still answers null.
    m_defaultFont = index != kNoFont ? index : 0;
}

const DXmlFontsPart::FontItem* DXmlFontsPart::GetFontItem(unsigned index) const {
    if (index >= m_fonts.size())
        index = m_defaultFont;
    // The second range check is for an empty table, where the default index itself names nothing.
    return index < m_fonts.size() ? &m_fonts[index] : nullptr;
}

ResultCode DXmlFontsPart::GetFont(unsigned index, wdSmallFFN* font) const {
    if (!font)
        return kErrMissingObject;
    const FontItem* item = GetFontItem(index);
    if (!item)
        return kErrWordStoreNoMemory;
    font->family = uint8_t(item->family);
    return font->name.SetString(item->name.c_str(), unsigned(item->name.size()),
                                VString::kEncodeUTF8);
}

ResultCode DXmlFontsPart::Flush() {
    return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk;
}
