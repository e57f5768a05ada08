// The numbering part: instances and abstract definitions, resolving a list level (cached), and
// writing new definitions.
#include "wordproc/ooxml/xml-numbers-part.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vstring.h"
#include "core/xml-generator.h"
#include "wordproc/ooxml/xml-list-format.h"
#include "wordproc/ooxml/xml-part-source-imp.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-property-writer.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"

namespace {

/// Ids are read clamped so that the next id (highest + 1) still fits.
constexpr int64_t kMaxId = 0x7FFFFFFE;

// A negative id becomes 0 and one above the limit becomes 2147483646, so two oversized ids in a
// part end up equal.
uint32_t ReadId(const char* value) {
    return uint32_t(ParseXmlInteger(value, 0, kMaxId));
}

/// A w:ilvl as a level number (a missing or negative one is no level).
int64_t ReadLevel(const char* value) {
    // The result stays signed and wide so that -1 can be compared with an unsigned level without
    // matching one.
    return value ? ParseXmlInteger(value, -1, 0x7FFFFFFF) : -1;
}

/// Appends a formatted number (decimal) to a std::string.
void AppendDecimal(std::string* out, uint64_t n) {
    *out += std::to_string(n);
}

} // namespace

// Names that are not in the table, "decimal" among them, share the result 0 with an absent value.
// BuildLevels uses the same codes 1 to 5 and 23 when it writes a level.
uint8_t XmlNumberFormatCode(const char* value) {
    static const struct {
        const char* name;
        uint8_t code;
    } kFormats[] = {{"none", 255},      {"upperRoman", 1}, {"lowerRoman", 2}, {"upperLetter", 3},
                    {"lowerLetter", 4}, {"ordinal", 5},    {"bullet", 23}};
    if (value)
        for (const auto& f : kFormats)
            if (std::strcmp(f.name, value) == 0)
                return f.code;
    return 0;
}

// "left", an absent value and any unknown word all give 0. The result fits the two low bits of the
// level flags, where ParseListLevel stores it.
uint8_t XmlLevelJustificationCode(const char* value) {
    if (value && std::strcmp(value, "center") == 0)
        return 1;
    if (value && std::strcmp(value, "right") == 0)
        return 2;
    return 0;
}

// Turns the UTF-8 attribute text into UTF-16 units, with units 0 to 8 standing for the numbers of
// levels 1 to 9. Units are appended as they are decoded, so after a kLevelTextMalformed result the
// vector still holds everything before the bad bytes.
unsigned DecodeLevelText(const char* text, unsigned length, std::vector<uint16_t>* units) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    unsigned i = 0;
    while (i < length) {
        const uint8_t b = p[i];
        if (b == '&') {
            uint16_t c[2] = {0, 0};
            unsigned n = 1;
            const unsigned used = ResolveEntity(text + i, length - i, c, &n);
            units->push_back(c[0]);
            // A reference to a character above U+FFFF comes back as two units, a surrogate pair.
            if (n == 2)
                units->push_back(c[1]);
            // If the resolver consumed nothing, one byte is stepped over so that the loop still
            // moves on.
            i += used ? used : 1;
            continue;
        }
        if (b == '%') {
            // "%1" to "%9" stand for the numbers of levels 1 to 9; any other "%" (the last
            // byte of the text included) is the character itself.
            if (i + 1 < length && p[i + 1] >= '1' && p[i + 1] <= '9') {
                // "%1" becomes unit 0 and "%9" becomes unit 8. "%0" is not a placeholder: its
                // percent sign is kept, and the zero follows as an ordinary character.
                units->push_back(uint16_t(p[i + 1] - '1'));
                i += 2;
            } else {
                units->push_back('%');
                ++i;
            }
            continue;
        }
        if (b < 0x80) {
            units->push_back(b);
            ++i;
            continue;
        }
        unsigned size;
        uint32_t c;
        // The lead byte gives the sequence length and the top bits of the character. For E2 82 AC
        // the size is 3 and c starts as 2; the two following bytes make it 0x82 and then 0x20AC.
        if ((b & 0xE0) == 0xC0) {
            size = 2;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            size = 3;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            size = 4;
            c = b & 0x07;
        } else if ((b & 0xFC) == 0xF8) {
            // A five-byte form is no valid character, but its length is known, so it is consumed
            // whole and replaced by one underscore below instead of ending the decoding.
            size = 5;
            c = 0;
        } else {
            return DXmlNumbersPart::kLevelTextMalformed; // a continuation byte, or 6+ bytes
        }
        // Checked before the continuation bytes are read, since the text is bounded by its length
        // here and not by a terminator.
        if (i + size > length)
            return DXmlNumbersPart::kLevelTextMalformed; // the sequence runs past the text
        for (unsigned k = 1; k < size; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return DXmlNumbersPart::kLevelTextMalformed;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        i += size;
        // A four-byte form must lie in 0x10000 to 0x10FFFF. A smaller value is an overlong
        // encoding, a larger one is outside Unicode, and either becomes an underscore.
        if (size == 5 || (size == 4 && (c < 0x10000 || c > 0x10FFFF))) {
            units->push_back('_');
        } else if (size == 4) {
            // Splits the character into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
            // gives 0xD83D and 0xDE00.
            c -= 0x10000;
            units->push_back(uint16_t(0xD800 | (c >> 10)));
            units->push_back(uint16_t(0xDC00 | (c & 0x3FF)));
        } else if (c >= 0xF000 && c <= 0xF0FF) {
            // Symbol-font characters are kept as the font's own code.
            units->push_back(uint16_t(c & 0xFF));
        } else {
            units->push_back(uint16_t(c));
        }
    }
    return 0;
}

// Brings a cache entry back to the state ParseList expects before it reads a level. The property
// records are zeroed together with their used-records, so no property of the level held before can
// be applied later.
void DXmlNumbersPart::LevelEntry::Clear() {
    numId = 0;
    level = 0;
    text.clear();
    lvlf = wdLVLF();
    std::memset(static_cast<void*>(&pap), 0, sizeof pap);
    std::memset(static_cast<void*>(&chp), 0, sizeof chp);
    ClearUsedRecord(&papUsed);
    ClearUsedRecord(&chpUsed);
    startOverridden = false;
}

DXmlNumbersPart::DXmlNumbersPart() {
    SetWindow(kWindowSize, kWindowPercent);
    for (LevelEntry& e : m_cache)
        e.Clear();
}

DXmlNumbersPart::~DXmlNumbersPart() = default;

// The styles and fonts are stored first because later level lookups and new definitions use them.
// A document without a numbering part loads successfully with no lists, and lookups then answer
// kErrXmlListNotFound.
ResultCode DXmlNumbersPart::Load(XmlDataLoadParams* params, DXmlStylesPart* styles,
                                 DXmlFontsPart* fonts) {
    m_styles = styles;
    m_fonts = fonts;
    OSTX_TRY(DXmlDataObject::Load(params, kNumbering));
    if (!m_streamBuffer)
        return kResultOk;
    return ParseNumbersPart();
}

ResultCode DXmlNumbersPart::Flush() {
    return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk;
}

// The byte offsets of lists and the insertion points belong to the text as it was, so the part is
// read again whenever an undo really changed it, and left alone otherwise.
ResultCode DXmlNumbersPart::Undo() {
    bool done = false;
    OSTX_TRY(DXmlDataObject::Undo(&done));
    return done ? ReParse() : kResultOk;
}

ResultCode DXmlNumbersPart::Redo() {
    bool done = false;
    OSTX_TRY(DXmlDataObject::Redo(&done));
    return done ? ReParse() : kResultOk;
}

// Empties the entries and puts the slots back in their natural order. The order always stays a
// permutation of all slots, which CacheListLevel relies on when it takes the last one.
void DXmlNumbersPart::ClearCache() {
    for (LevelEntry& e : m_cache)
        e.Clear();
    for (unsigned i = 0; i < kCacheSize; ++i)
        m_cacheOrder[i] = uint8_t(i);
    m_cacheCount = 0;
}

// The cache has to go together with the list table, since a cached level was resolved from text
// that may have changed.
ResultCode DXmlNumbersPart::ReParse() {
    ClearCache();
    m_lists.clear();
    return ParseNumbersPart();
}

// Keeps m_lists sorted by numId, as the binary search in FindList requires. An instance with an id
// already present goes after the earlier one, so the first in the part is the one found.
ResultCode DXmlNumbersPart::StoreLfoEntry(const LfoMap& entry) {
    auto at = std::upper_bound(m_lists.begin(), m_lists.end(), entry.numId,
                               [](uint32_t id, const LfoMap& m) { return id < m.numId; });
    m_lists.insert(at, entry);
    return kResultOk;
}

// Replaces a self-closed root with a start tag and an end tag, so that definitions have a place to
// go. The start tag is generated from the item itself, which carries its attributes over.
ResultCode DXmlNumbersPart::RewriteEmptyRoot(const DXMLTokenizerItem& item) {
    DXMLGenerator generator;
    char* tag = nullptr;
    unsigned size = 0;
    unsigned grc = generator.Initialize(&item);
    if (grc == 0)
        grc = generator.GenerateXML(XMLItemStartTag, &tag, &size);
    if (grc != 0) {
        // The generated tag is released with free on this path and after the copy on the normal
        // one, so no later return has to care about it.
        std::free(tag);
        return grc == 1 ? kErrWordStoreNoMemory : ResultCode(grc);
    }
    std::string text(tag, size);
    std::free(tag);
    text += "</w:numbering>";
    // The item's span may begin with bytes skipped before the root (a line break after the
    // declaration): the tag itself starts at its '<'.
    unsigned start = m_parseSourceOrigin + item.start;
    {
        std::string span(item.end - item.start, '\0');
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(start)));
        OSTX_TRY(m_streamBuffer->ReadData(span.data(), unsigned(span.size())));
        const size_t lt = span.find('<');
        if (lt == std::string::npos)
            return kErrXmlWordCorruptPackage;
        start += unsigned(lt);
    }
    ResultCode rc = m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(start));
    // Only the bytes from the '<' to the end of the tag are removed; skipped bytes before it
    // remain. The insertion then happens at the position where the removal took place.
    if (rc == kResultOk)
        rc = m_streamBuffer->RemoveData(m_parseSourceOrigin + item.end - start);
    if (rc == kResultOk)
        rc = m_streamBuffer->InsertData(unsigned(text.size()), text.data());
    if (rc != kResultOk)
        return rc;
    // Both points lie between the new start tag and end tag: a start tag of 60 bytes at offset 55
    // puts them at 115.
    m_abstractInsertionOffset = start + size;
    m_instanceInsertionOffset = start + size;
    return kResultOk;
}

// Reads the part once, noting where each definition and instance starts and where new ones can be
// inserted. Level contents are skipped here and parsed only on demand by ParseList, from the
// offsets recorded now.
ResultCode DXmlNumbersPart::ParseNumbersPart() {
    m_lists.clear();
    // Zero means that no place has been found yet. It cannot be a real insertion point, because
    // the root's start tag comes before any of them.
    m_abstractInsertionOffset = 0;
    m_instanceInsertionOffset = 0;
    if (!m_streamBuffer)
        return kResultOk;
    XmlPartSource source;
    source.buffer = m_streamBuffer.get();
    source.chunk = kParseChunk;
    OSTX_TRY(StartXmlPartAt(&m_tokenizer, &source, 0));
    m_parseSourceOrigin = 0;
    std::vector<AbstractNum> abstracts;
    DXMLTokenizerItem item{};
    ResultCode rc = kResultOk;
    bool rootOpen = false; // inside w:numbering: the part must not end here
    for (;;) {
        const unsigned trc = m_tokenizer.ParseItem(&item);
        if (trc == kXMLEndOfInput) {
            // Ending before any root was opened is accepted and leaves the table empty; ending
            // inside the root means the part was cut off.
            if (rootOpen)
                rc = kErrXmlNumberingDamaged;
            break;
        }
        rc = XmlTokenizerResult(trc);
        if (rc != kResultOk)
            break;
        if (item.type == XMLItemStartTag && Is(item, "w:numbering"))
            rootOpen = true;
        if (IsTag(item) && Is(item, "w:abstractNum")) {
            const uint32_t id = ReadId(item.GetXMLAttrValue("w:abstractNumId"));
            // The highest ids are only raised here and a reparse does not reset them, so an id
            // given to a definition that was later undone is not given out again.
            m_highestAbstractNumId = std::max(m_highestAbstractNumId, id);
            abstracts.push_back({id, item.start});
            unsigned end = item.end;
            if (item.type == XMLItemStartTag) {
                rc = XmlTokenizerResult(m_tokenizer.SkipElement(nullptr, &end));
                if (rc != kResultOk)
                    break;
            }
            // Overwritten by each definition, so in the end it marks the place just after the last
            // one.
            m_abstractInsertionOffset = end;
            continue;
        }
        if (IsTag(item) && Is(item, "w:num")) {
            LfoMap entry;
            entry.numId = ReadId(item.GetXMLAttrValue("w:numId"));
            // Taken before the inner loop, which reuses the same item for the children of the
            // instance.
            entry.offset = item.start;
            m_highestNumId = std::max(m_highestNumId, entry.numId);
            if (item.type == XMLItemStartTag) {
                for (;;) {
                    rc = XmlTokenizerResult(m_tokenizer.ParseItem(&item));
                    if (rc != kResultOk || (item.type == XMLItemEndTag && Is(item, "w:num")))
                        break;
                    if (item.type == XMLItemStartTag) {
                        // Any child with content of its own marks the instance as having
                        // overrides. The flag lets ParseList leave out the second read for the
                        // plain instances that only name a definition.
                        entry.hasOverrides = true;
                        rc = XmlTokenizerResult(m_tokenizer.SkipElement(nullptr, nullptr));
                    } else if (item.type == XMLItemEmptyTag && Is(item, "w:abstractNumId"))
                        entry.abstractNumId = ReadId(item.GetXMLAttrValue("w:val"));
                    if (rc != kResultOk)
                        break;
                }
                if (rc != kResultOk)
                    break;
            }
            // For an instance with children the item is now its end tag, for a self-closed one the
            // tag itself, so the offset is past the whole instance either way.
            m_instanceInsertionOffset = item.end;
            OSTX_TRY(StoreLfoEntry(entry));
            continue;
        }
        if (item.type == XMLItemEndTag && Is(item, "w:numbering")) {
            // A root without definitions or without instances gets the missing insertion point
            // right before its end tag.
            if (m_abstractInsertionOffset == 0)
                m_abstractInsertionOffset = item.start;
            if (m_instanceInsertionOffset == 0)
                m_instanceInsertionOffset = item.start;
            break;
        }
        if (item.type == XMLItemEmptyTag && Is(item, "w:numbering")) {
            rc = RewriteEmptyRoot(item);
            break;
        }
    }
    // A definition or instance that the part's end cut off.
    if (rc == ResultCode(kXMLEndOfInput))
        rc = kErrXmlNumberingDamaged;
    // Each instance finds its definition (the first with its id).
    for (LfoMap& list : m_lists) {
        // Done after the pass so that an instance may stand before its definition in the text. An
        // offset of 0 is left where no definition has the id, and ParseList treats that as a list
        // not found.
        list.abstractOffset = 0;
        for (const AbstractNum& a : abstracts)
            if (a.abstractNumId == list.abstractNumId) {
                list.abstractOffset = a.offset;
                break;
            }
    }
    return rc;
}

ResultCode DXmlNumbersPart::FindList(unsigned numId, unsigned* index) const {
    // The lower bound is the first entry not less than numId, so the id must still be compared:
    // with lists 1, 4 and 7, a search for 5 stops at 7 and fails.
    auto at = std::lower_bound(m_lists.begin(), m_lists.end(), numId,
                               [](const LfoMap& m, unsigned id) { return m.numId < id; });
    if (at == m_lists.end() || at->numId != numId)
        return kErrXmlListNotFound;
    if (index)
        *index = unsigned(at - m_lists.begin());
    return kResultOk;
}

ResultCode DXmlNumbersPart::GetLstIDFromLfoID(unsigned numId, unsigned* abstractNumId) const {
    unsigned index = 0;
    OSTX_TRY(FindList(numId, &index));
    if (abstractNumId)
        *abstractNumId = m_lists[index].abstractNumId;
    return kResultOk;
}

// Used before the level tokenizer is started at a stored offset. It moves the position of the
// stream buffer, so callers set their own position afterwards.
bool DXmlNumbersPart::TagStartsAt(unsigned offset, const char* name) {
    // A tokenizer started mid-text skips to the next tag: only the bytes tell whether the tag
    // stands at the offset itself.
    char head[24];
    const size_t n = std::strlen(name);
    // One byte for '<', the name, and one byte after it. That last byte matters: without it
    // "w:num" would also match the start of "w:numbering".
    unsigned count = unsigned(n + 2);
    if (count > sizeof head ||
        m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)) != kResultOk ||
        m_streamBuffer->ReadData(head, &count) != kResultOk || count != n + 2)
        return false;
    const char after = head[n + 1];
    return head[0] == '<' && std::memcmp(head + 1, name, n) == 0 &&
           (after == ' ' || after == '>' || after == '/' || after == '\t' || after == '\n' ||
            after == '\r');
}

// All level reading shares this one source and tokenizer, so a new start ends any walk in
// progress. Item offsets are relative to the origin of the source, which CreateListDefinition adds
// back.
ResultCode DXmlNumbersPart::StartAt(DXMLTokenizer* t, unsigned offset) {
    m_levelSource.buffer = m_streamBuffer.get();
    m_levelSource.chunk = kWalkChunk;
    return StartXmlPartAt(t, &m_levelSource, offset);
}

// Expects the tokenizer just past a w:lvl start tag and reads to its end tag. The entry is not
// cleared, so when an override is read over a definition, only the settings it names change.
ResultCode DXmlNumbersPart::ParseListLevel(unsigned level, LevelEntry* entry, bool keepStart) {
    DXMLTokenizer* t = &m_levelTokenizer;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(XmlTokenizerResult(t->ParseItem(&item)));
        if (item.type == XMLItemEndTag && Is(item, "w:lvl"))
            return kResultOk;
        if (item.type == XMLItemStartTag) {
            if (Is(item, "w:pPr")) {
                OSTX_TRY(ParseParagraphProperties(t, m_styles, m_fonts, &entry->pap,
                                                  &entry->papUsed, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr));
            } else if (Is(item, "w:rPr")) {
                OSTX_TRY(ParseCharacterProperties(t, m_styles, m_fonts, &entry->chp,
                                                  &entry->chpUsed, nullptr, nullptr));
            } else {
                // Skipped as a whole, so that tags nested in an unknown element are not taken for
                // settings of the level.
                OSTX_TRY(XmlTokenizerResult(t->SkipElement(nullptr, nullptr)));
            }
            continue;
        }
        if (item.type != XMLItemEmptyTag)
            continue;
        const char* value = item.GetXMLAttrValue("w:val");
        if (Is(item, "w:start")) {
            // For the level inside an override keepStart is set, and its w:start is passed over.
            // The start number then comes from the definition or from w:startOverride.
            if (!keepStart && value)
                entry->lvlf.iStartAt = int32_t(ParseXmlInteger(value, INT32_MIN, INT32_MAX));
        } else if (Is(item, "w:numFmt")) {
            entry->lvlf.nfc = XmlNumberFormatCode(value);
        } else if (Is(item, "w:lvlJc")) {
            // Only the two justification bits are replaced; the other flags, such as the legal
            // numbering bit, stay as they were.
            entry->lvlf.flags = uint8_t((entry->lvlf.flags & ~0x03u) |
                                        (XmlLevelJustificationCode(value) & 0x03u));
        } else if (Is(item, "w:isLgl")) {
            // Legal numbering: the level's number shows every level in decimal, held in the
            // flag bit the binary format's level keeps it in.
            if (ParseOnOffValue(value))
                entry->lvlf.flags |= kLevelLegalFlag;
            else
                entry->lvlf.flags &= uint8_t(~kLevelLegalFlag);
        } else if (Is(item, "w:suff")) {
            // "tab", an absent value and unknown words all give 0.
            entry->lvlf.ixchFollow = value && std::strcmp(value, "space") == 0     ? 1
                                     : value && std::strcmp(value, "nothing") == 0 ? 2
                                                                                   : 0;
        } else if (Is(item, "w:lvlText")) {
            if (value) {
                const ResultCode rc =
                    StoreListLevelText(entry, value, unsigned(std::strlen(value)));
                if (rc == kLevelTextMalformed)
                    return kResultOk; // the level keeps what was read before the bad bytes
                OSTX_TRY(rc);
            }
        } else if (Is(item, "w:lvlRestart")) {
            // Only 0 up to the level itself is accepted. For level 2 a value of 0 is stored, while
            // 5 or a negative value leaves the default of 2 that ParseList set.
            const int64_t restart = ReadLevel(value);
            if (restart >= 0 && restart <= int64_t(level))
                entry->lvlf.restartAndGrfhic = uint16_t(restart);
        }
    }
}

ResultCode DXmlNumbersPart::StoreListLevelText(LevelEntry* entry, const char* text,
                                               unsigned length) {
    // Cleared first so that the text of an override replaces that of the definition instead of
    // being added to it.
    entry->text.clear();
    return DecodeLevelText(text, length, &entry->text);
}

// Resolves one level in two steps: first the abstract definition, then the overrides of the
// instance on top of it. If the definition points to a numbering style, the list of that style is
// reported in linkedNumId and the caller must resolve that one instead.
ResultCode DXmlNumbersPart::ParseList(unsigned numId, unsigned level, LevelEntry* entry,
                                      unsigned* linkedNumId) {
    entry->Clear();
    // Set before any reading, so a level without w:lvlRestart keeps its own number here.
    entry->lvlf.restartAndGrfhic = uint16_t(level);
    *linkedNumId = 0;
    unsigned index = 0;
    OSTX_TRY(FindList(numId, &index));
    const LfoMap list = m_lists[index];
    // An instance whose definition id no abstract numbering carries has nothing to resolve.
    if (list.abstractOffset == 0)
        return kErrXmlListNotFound;
    // The definition's start tag must stand exactly at its offset.
    if (!TagStartsAt(list.abstractOffset, "w:abstractNum"))
        return kErrXmlListNotFound;
    DXMLTokenizer* t = &m_levelTokenizer;
    DXMLTokenizerItem item{};
    OSTX_TRY(StartAt(t, list.abstractOffset));
    OSTX_TRY(XmlTokenizerResult(t->ParseItem(&item)));
    if (!IsTag(item) || !Is(item, "w:abstractNum"))
        return kErrXmlListNotFound;
    bool linked = false;
    if (item.type == XMLItemStartTag) {
        for (;;) {
            OSTX_TRY(XmlTokenizerResult(t->ParseItem(&item)));
            if (item.type == XMLItemEndTag && Is(item, "w:abstractNum"))
                break;
            if (item.type == XMLItemStartTag) {
                // An absent or invalid w:ilvl reads as -1 and matches no level, so such an element
                // is skipped like the levels not asked for.
                if (Is(item, "w:lvl") && ReadLevel(item.GetXMLAttrValue("w:ilvl")) == level) {
                    OSTX_TRY(ParseListLevel(level, entry, false));
                    // A numbering-style link stands before the levels (ECMA-376 Part 1,
                    // 17.9.1): nothing after the level read changes it.
                    break;
                } else {
                    OSTX_TRY(XmlTokenizerResult(t->SkipElement(nullptr, nullptr)));
                }
                continue;
            }
            if (item.type == XMLItemEmptyTag && Is(item, "w:numStyleLink") && m_styles) {
                const char* styleId = item.GetXMLAttrValue("w:val");
                if (!styleId)
                    continue;
                // A scratch record, zeroed so that a nonzero ilfo after applying the style can
                // only have come from the style. Nothing else of it is used.
                wdSmallPAP pap;
                std::memset(static_cast<void*>(&pap), 0, sizeof pap);
                OSTX_TRY(m_styles->ApplyStyle(m_styles->GetIndexFromId(styleId), &pap, nullptr));
                if (pap.ilfo != 0) {
                    *linkedNumId = pap.ilfo;
                    linked = true;
                }
            }
        }
    }
    // The overrides of an instance that links elsewhere are not applied, because the caller parses
    // the linked list into the same entry and clears it first.
    if (linked || !list.hasOverrides)
        return kResultOk;

    if (!TagStartsAt(list.offset, "w:num"))
        return kErrXmlListNotFound;
    // The definition loop may have stopped in the middle of the definition, so the tokenizer is
    // started afresh at the instance.
    OSTX_TRY(StartAt(t, list.offset));
    OSTX_TRY(XmlTokenizerResult(t->ParseItem(&item)));
    if (!IsTag(item) || !Is(item, "w:num"))
        return kErrXmlListNotFound;
    if (item.type == XMLItemEmptyTag)
        return kResultOk;
    for (;;) {
        OSTX_TRY(XmlTokenizerResult(t->ParseItem(&item)));
        if (item.type == XMLItemEndTag && Is(item, "w:num"))
            return kResultOk;
        if (item.type != XMLItemStartTag)
            continue;
        // Overrides for other levels are skipped whole. The loop runs on to the end of the
        // instance, so if a level is overridden twice the later values win.
        if (!Is(item, "w:lvlOverride") || ReadLevel(item.GetXMLAttrValue("w:ilvl")) != level) {
            OSTX_TRY(XmlTokenizerResult(t->SkipElement(nullptr, nullptr)));
            continue;
        }
        for (;;) {
            OSTX_TRY(XmlTokenizerResult(t->ParseItem(&item)));
            if (item.type == XMLItemEndTag && Is(item, "w:lvlOverride"))
                break;
            if (item.type == XMLItemStartTag) {
                if (Is(item, "w:lvl") && ReadLevel(item.GetXMLAttrValue("w:ilvl")) == level) {
                    // The level and w:startOverride may come in either order: as w:start is not
                    // read here, it cannot undo a start number already overridden.
                    OSTX_TRY(ParseListLevel(level, entry, true));
                } else {
                    OSTX_TRY(XmlTokenizerResult(t->SkipElement(nullptr, nullptr)));
                }
            } else if (item.type == XMLItemEmptyTag && Is(item, "w:startOverride")) {
                if (const char* value = item.GetXMLAttrValue("w:val")) {
                    entry->lvlf.iStartAt = int32_t(ParseXmlInteger(value, INT32_MIN, INT32_MAX));
                    // Recorded separately because an override may repeat the start number of the
                    // definition, which the value alone would not show.
                    entry->startOverridden = true;
                }
            }
        }
    }
}

// Finds the level in the cache or resolves it into a reused slot, and returns the slot number.
// Slots in use are the first m_cacheCount entries of m_cacheOrder. A hit leaves that order as it
// is, so the order changes only when a level is loaded.
ResultCode DXmlNumbersPart::CacheListLevel(unsigned numId, unsigned level, unsigned* slot) {
    for (unsigned i = 0; i < m_cacheCount; ++i) {
        const LevelEntry& e = m_cache[m_cacheOrder[i]];
        if (e.numId == numId && e.level == level) {
            *slot = m_cacheOrder[i];
            return kResultOk;
        }
    }
    if (!m_streamBuffer)
        return kErrXmlListNotFound;
    // The entry used longest ago (or a free one) becomes the first; its buffers are reused.
    const uint8_t reused = m_cacheOrder[kCacheSize - 1];
    // With four slots in the order 0, 1, 2, 3, slot 3 is taken and the order becomes 3, 0, 1, 2.
    for (unsigned i = kCacheSize - 1; i > 0; --i)
        m_cacheOrder[i] = m_cacheOrder[i - 1];
    m_cacheOrder[0] = reused;
    LevelEntry& e = m_cache[reused];
    unsigned linked = 0;
    ResultCode rc = ParseList(numId, level, &e, &linked);
    // One link is followed; a link from the linked list is not.
    if (rc == kResultOk && linked != 0) {
        unsigned again = 0;
        // Parses into the same entry, which ParseList clears first, so nothing of the linking
        // definition remains. The link reported by this second call is ignored, which also ends a
        // circle of styles.
        rc = ParseList(linked, level, &e, &again);
    }
    // The part ended inside a definition: it was cut short.
    if (rc == ResultCode(kXMLEndOfInput))
        rc = kErrXmlNumberingDamaged;
    if (rc != kResultOk) {
        // Nothing is cached for a failed resolution: its entry goes back to the end, unused.
        e.Clear();
        // Undoes the rotation above, so 3, 0, 1, 2 becomes 0, 1, 2, 3 again.
        for (unsigned i = 0; i + 1 < kCacheSize; ++i)
            m_cacheOrder[i] = m_cacheOrder[i + 1];
        m_cacheOrder[kCacheSize - 1] = reused;
        // When the cache was full, the slot had held a valid level that is now lost, so one entry
        // fewer is in use. Otherwise the slot was a free one and the count still holds.
        if (m_cacheCount == kCacheSize)
            --m_cacheCount;
        return rc;
    }
    // The key is written only after success, and it is the requested list even when the content
    // came from a linked one, so the next request for it is a hit.
    e.numId = numId;
    e.level = level;
    if (m_cacheCount < kCacheSize)
        ++m_cacheCount;
    *slot = reused;
    return kResultOk;
}

// Each output may be null. The text pointer leads into the cache entry, so it is good only until
// another lookup reuses the slot or the cache is cleared; copy the text to keep it longer.
ResultCode DXmlNumbersPart::GetNumberDefinition(unsigned numId, unsigned level,
                                                const uint16_t** text, uint16_t* textLength,
                                                wdLVLF* lvlf, bool* startOverridden) {
    unsigned slot = 0;
    OSTX_TRY(CacheListLevel(numId, level, &slot));
    const LevelEntry& e = m_cache[slot];
    if (text)
        *text = e.text.empty() ? nullptr : e.text.data();
    // The length is capped at 65535 because the output has 16 bits.
    if (textLength)
        *textLength = uint16_t(std::min<size_t>(e.text.size(), 0xFFFF));
    if (lvlf)
        *lvlf = e.lvlf;
    if (startOverridden)
        *startOverridden = e.startOverridden;
    return kResultOk;
}

// Lays the level's paragraph properties over those the caller already has. The used-record tells
// which ones the level really set, so a zero in the others does not overwrite anything. Errors in
// resolving the level are reported even if pap is null.
ResultCode DXmlNumbersPart::ApplyNumberParaFormat(unsigned numId, unsigned level, wdSmallPAP* pap) {
    unsigned slot = 0;
    OSTX_TRY(CacheListLevel(numId, level, &slot));
    if (pap)
        ApplyUsedParagraphProperties(pap, m_cache[slot].pap, m_cache[slot].papUsed);
    return kResultOk;
}

ResultCode DXmlNumbersPart::ApplyNumberCharFormat(unsigned numId, unsigned level, wdSmallCHP* chp) {
    unsigned slot = 0;
    OSTX_TRY(CacheListLevel(numId, level, &slot));
    if (chp)
        ApplyUsedCharacterProperties(chp, m_cache[slot].chp, m_cache[slot].chpUsed);
    return kResultOk;
}

// ---- Writing a definition ----

namespace {

// Inserting at the current length makes this an append. The buffer may be reallocated and belongs
// to the caller, who releases it with free even after a failure.
ResultCode AppendText(const std::string& text, char** buffer, unsigned* length) {
    return InsertToBuffer(*length, text.data(), unsigned(text.size()), buffer, length);
}

/// The level text as a w:lvlText value: placeholders as "%1" to "%9", every other unit escaped
/// for an attribute value (quotes included), pairs as one character.
ResultCode AppendLevelText(const std::vector<uint16_t>& text, char** buffer, unsigned* length) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint16_t unit = text[i];
        // The reverse of the placeholder step in DecodeLevelText: unit 0 is written as "%1" and
        // unit 8 as "%9".
        if (unit <= 8) {
            out.push_back('%');
            out.push_back(char('1' + unit));
            continue;
        }
        char escaped[kEscapeXmlCharRoom];
        unsigned count = 0;
        unsigned consumed = 1;
        // The following unit is offered so that a surrogate pair can be written as one character;
        // the last unit gets 0 as its partner. When both were consumed, the loop steps over the
        // second.
        const uint16_t next = i + 1 < text.size() ? text[i + 1] : 0;
        OSTX_TRY(EscapeXmlChar(unit, escaped, &count, true, next, &consumed));
        out.append(escaped, count);
        if (consumed == 2)
            ++i;
    }
    return AppendText(out, buffer, length);
}

// Writes the content of a definition, without its enclosing tags, for all levels of the format.
// The order within a level (start, format, text, justification, paragraph, then character
// properties) is the order the WordprocessingML schema demands.
ResultCode BuildLevels(DXmlListFormat* format, DXmlStylesPart* styles, DXmlFontsPart* fonts,
                       char** buffer, unsigned* length) {
    const pgw_list_format_type type = format->GetListFormatType();
    if (type == kListBulleted || type == kListNumbered || type == kListOutlineNumbered)
        OSTX_TRY(AppendText("<w:multiLevelType w:val=\"multilevel\"/>", buffer, length));
    // Indexed by the number format code. The range test below keeps code 0 away from the null
    // entry, and a code without a name here gets no w:numFmt.
    static const char* const kFormats[] = {nullptr,       "upperRoman",  "lowerRoman",
                                           "upperLetter", "lowerLetter", "ordinal"};
    for (unsigned i = 0; i < DXmlListFormat::kLevels; ++i) {
        const DXmlListFormat::Level& level = format->GetLevel(i);
        std::string head = "<w:lvl w:ilvl=\"";
        AppendDecimal(&head, i);
        head += "\"><w:start w:val=\"";
        AppendDecimal(&head, level.start);
        head += "\"/>";
        if (level.numberFormat >= 1 && level.numberFormat <= 5)
            head += std::string("<w:numFmt w:val=\"") + kFormats[level.numberFormat] + "\"/>";
        else if (level.numberFormat == 23)
            head += "<w:numFmt w:val=\"bullet\"/>";
        head += "<w:lvlText w:val=\"";
        OSTX_TRY(AppendText(head, buffer, length));
        OSTX_TRY(AppendLevelText(level.text, buffer, length));
        std::string tail = "\"/>";
        if (level.justification == 1)
            tail += "<w:lvlJc w:val=\"center\"/>";
        else if (level.justification == 0)
            tail += "<w:lvlJc w:val=\"left\"/>";
        else if (level.justification == 2)
            tail += "<w:lvlJc w:val=\"right\"/>";
        OSTX_TRY(AppendText(tail, buffer, length));
        // Paragraph properties come in the first round and character properties in the second. A
        // format that yields no text adds nothing.
        for (int kind = 0; kind < 2; ++kind) {
            char* props = nullptr;
            unsigned propsLength = 0;
            ResultCode rc = kResultOk;
            if (kind == 0 && level.paraFormat)
                rc = CreatePpr(level.paraFormat.get(), styles, &props, &propsLength);
            else if (kind == 1 && level.charFormat)
                rc = CreateRpr(level.charFormat.get(), fonts, &props, &propsLength);
            if (rc == kResultOk && propsLength != 0)
                rc = InsertToBuffer(*length, props, propsLength, buffer, length);
            // Released before the result is tested, so a failed conversion or insertion does not
            // leak the fragment.
            std::free(props);
            OSTX_TRY(rc);
        }
        OSTX_TRY(AppendText("</w:lvl>", buffer, length));
    }
    return kResultOk;
}

} // namespace

// Adds a new abstract definition and an instance that refers to it. The definition is put together
// completely in memory before the part is touched, so a format that cannot be written leaves the
// part unchanged.
ResultCode DXmlNumbersPart::CreateListDefinition(DXmlListFormat* format, unsigned short* numId) {
    if (!format || !numId)
        return kErrBadArgument;
    if (!m_streamBuffer)
        return kErrNotInitialised;
    // The last list number that can be given is 65535, reached when the highest is 65534. The
    // result is returned through a 16-bit value, so a larger one would be cut off.
    if (m_highestNumId >= 0xFFFF || m_highestAbstractNumId >= uint32_t(kMaxId))
        return kErrFailed; // no id left that the engine's 16-bit list numbers can carry

    const uint32_t abstractId = m_highestAbstractNumId + 1;
    const uint32_t newNumId = m_highestNumId + 1;
    std::string start = "<w:abstractNum w:abstractNumId=\"";
    AppendDecimal(&start, abstractId);
    start += "\">";
    char* buffer = nullptr;
    unsigned length = 0;
    ResultCode rc = AppendText(start, &buffer, &length);

    if (rc == kResultOk && format->GetExistingNumId() != 0) {
        // A copy of the definition the format came from: its content and end tag as they are.
        unsigned index = 0;
        // The known id is that of an instance, so its definition is found through the list table.
        // Any overrides of that instance are not part of the copy.
        rc = FindList(format->GetExistingNumId(), &index);
        DXMLTokenizerItem item{};
        if (rc == kResultOk && (m_lists[index].abstractOffset == 0 ||
                                !TagStartsAt(m_lists[index].abstractOffset, "w:abstractNum")))
            rc = kErrXmlListNotFound;
        if (rc == kResultOk)
            rc = StartAt(&m_levelTokenizer, m_lists[index].abstractOffset);
        if (rc == kResultOk)
            rc = XmlTokenizerResult(m_levelTokenizer.ParseItem(&item));
        // A self-closed definition has no content and no end tag to copy, so it is refused as
        // well.
        if (rc == kResultOk && (item.type != XMLItemStartTag || !Is(item, "w:abstractNum")))
            rc = kErrXmlListNotFound;
        unsigned contentStart = 0, end = 0;
        if (rc == kResultOk) {
            // The copy begins after the old start tag, because the new one with its own id is
            // already in the buffer. It reaches past the end tag, so none is added on this path.
            contentStart = m_levelSource.origin + item.end;
            rc = XmlTokenizerResult(m_levelTokenizer.SkipElement(nullptr, &end));
            if (rc == kXMLEndOfInput)
                rc = kErrXmlListNotFound; // the element never ends
            end += m_levelSource.origin;
        }
        if (rc == kResultOk && end > contentStart) {
            std::string copy(end - contentStart, '\0');
            rc = m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(contentStart));
            if (rc == kResultOk)
                rc = m_streamBuffer->ReadData(copy.data(), unsigned(copy.size()));
            if (rc == kResultOk)
                rc = AppendText(copy, &buffer, &length);
        }
    } else if (rc == kResultOk) {
        rc = BuildLevels(format, m_styles, m_fonts, &buffer, &length);
        if (rc == kResultOk)
            rc = AppendText("</w:abstractNum>", &buffer, &length);
    }
    if (rc != kResultOk) {
        std::free(buffer);
        return rc;
    }

    rc = m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart,
                                     int(m_abstractInsertionOffset));
    if (rc == kResultOk)
        rc = InsertAndTrack(buffer, length);
    // The text is in the part by now or the insertion failed; in both cases the buffer is no
    // longer needed, so it is released before the result is tested.
    std::free(buffer);
    OSTX_TRY(rc);
    // The definition was inserted before the place for instances, which therefore moves on by its
    // length: 700 becomes 1000 after 300 bytes at 500. Equal offsets count too, so that the
    // instance follows its definition.
    if (m_instanceInsertionOffset >= m_abstractInsertionOffset)
        m_instanceInsertionOffset += length;
    // The ids count as used from here on, even if inserting the instance fails, because the
    // definition already stands in the part.
    m_highestAbstractNumId = abstractId;
    m_highestNumId = newNumId;
    *numId = uint16_t(newNumId);

    std::string instance = "<w:num w:numId=\"";
    AppendDecimal(&instance, newNumId);
    instance += "\"><w:abstractNumId w:val=\"";
    AppendDecimal(&instance, abstractId);
    instance += "\"/></w:num>";
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart,
                                         int(m_instanceInsertionOffset)));
    OSTX_TRY(InsertAndTrack(instance.data(), unsigned(instance.size())));
    // Both insertions shifted the text after them, so all stored offsets are rebuilt. This also
    // empties the cache and ends the validity of text pointers handed out before.
    return ReParse();
}
