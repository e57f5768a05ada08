// The paragraph parser: one `w:p` of a story into the engine's characters, and the element
// stack that follows the XML around one sought character. Every later query re-parses through
// here, so it must count exactly as the first pass did.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/vstring.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/point-plex.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"

namespace {

/// The empty run elements that stand for one character each.
struct RunCharacter {
    const char* name;
    uint16_t character;
};
// The rows are matched against empty tags alone: ParseRun passes over the same element whole, with
// no character, when it is written with a start and an end tag. w:br is not here because its
// character depends on an attribute.
constexpr RunCharacter kRunCharacters[] = {
    {"w:tab", 9},
    {"w:ptab", 25},
    {"w:cr", 11},
    {"w:footnoteRef", 16},
    {"w:footnoteReference", 16},
    {"w:endnoteRef", 17},
    {"w:endnoteReference", 17},
    {"w:annotationRef", 18},
    {"w:commentReference", 18},
    {"w:sym", 24},
    {"w:noBreakHyphen", 30},
    {"w:softHyphen", 31},
    {"w:separator", 15},
    {"w:continuationSeparator", 15},
    {"w:dayLong", 15},
    {"w:dayShort", 15},
    {"w:monthLong", 15},
    {"w:monthShort", 15},
    {"w:pgNum", 15},
    {"w:yearLong", 15},
    {"w:yearShort", 15},
};

/// 0 when the value names no field character (such a `w:fldChar` produces nothing).
uint16_t FieldCharacter(const DXMLTokenizerItem& item) {
    const char* type = item.GetXMLAttrValue("w:fldCharType");
    if (!type)
        return 0;
    if (std::strcmp(type, "begin") == 0)
        return 19;
    if (std::strcmp(type, "separate") == 0)
        return 20;
    if (std::strcmp(type, "end") == 0)
        return 21;
    return 0;
}

// Looks at the element's own attribute only, so a value set on an enclosing element has no effect,
// and a missing attribute or another value means that white space is trimmed.
bool PreserveSpace(const DXMLTokenizerItem& item) {
    const char* v = item.GetXMLAttrValue("xml:space");
    return v && std::strcmp(v, "preserve") == 0;
}

} // namespace

/// What one ParseParagraph call keeps while it reads.
struct ParagraphState {
    uint32_t count = 0;
    /// The paragraph's start item, from the tokenizer's origin.
    uint32_t paraStart = 0;
    // The masks tell which fields the paragraph's w:pPr set. They start out cleared, so a
    // paragraph without w:pPr hands ConstructFinalParaFormat and ConstructFinalCharFormat a mask
    // that claims nothing.
    wdSmallPAP pap;
    wdSmallPAP papMask;
    wdSmallCHP markChp;
    wdSmallCHP markMask;
    TrackedElement insertion;
    TrackedElement deletion;
    // Set once w:pPr has been parsed, not when it was skipped because its formats are cached;
    // ParagraphStyle trusts pap only when this is set.
    bool papRead = false;
    // Runs that found their format cached count here too, not just the ones that added an entry.
    uint32_t runsCached = 0;
    /// Text elements: characters produced in this element, and the trailing white space run.
    uint32_t elementChars = 0;
    uint32_t trailing = 0;

    ParagraphState() {
        ClearUsedRecord(&papMask);
        ClearUsedRecord(&markMask);
    }
    // The position the next character will get. Whatever must record a character's position has to
    // ask before Produce, which moves the count on.
    uint32_t Cp(const ParaParseParams& p) const { return p.firstCp + count; }
};

void ParaParseParams::Init(const DXMLTokenizerItem* item_, uint32_t firstCp_, uint32_t endCp_,
                           uint32_t formatFromCp_, uint32_t flags_,
                           const ParseDataObjects* objects_, uint32_t* charCount_,
                           wdBMLLVC* lvcEntry_, uint32_t targetCp_, uint32_t* targetByteOffset_,
                           DXmlElementStack* elementStack_, bool* sectionBreak_) {
    item = item_;
    firstCp = firstCp_;
    endCp = endCp_;
    formatFromCp = formatFromCp_;
    flags = flags_;
    objects = objects_;
    charCount = charCount_;
    lvcEntry = lvcEntry_;
    targetCp = targetCp_;
    targetByteOffset = targetByteOffset_;
    elementStack = elementStack_;
    sectionBreak = sectionBreak_;
}

// ---- Element stack ----

ResultCode DXmlElementStack::Initialize(uint32_t target, uint32_t paragraphFirstCp,
                                        uint32_t paragraphOffset) {
    // A stack can be used again for another search, so everything the last one left is reset.
    // Positions start at the paragraph's first character, and the paragraph's stream offset is
    // what later turns item offsets into stream offsets.
    m_elements.clear();
    targetCp = target;
    character = 0;
    byteOffset = 0;
    byteLength = 0;
    found = false;
    paragraphCp = paragraphFirstCp;
    currentCp = paragraphFirstCp;
    paragraphByteOffset = paragraphOffset;
    depth = 0;
    return kResultOk;
}

// Keeps one slot per nesting depth. Until the character is found, a start tag overwrites the slot
// at its depth, so a closed sibling's slot lives on until the next one replaces it; afterwards
// tags only move the depth and fill in missing end tags. Item offsets are added to the paragraph's
// offset as they stand, while Produce first subtracts paraStart from a character's, so the two
// line up when the tokenizer's offsets count from the paragraph's start tag.
ResultCode DXmlElementStack::HandleParsedItem(const DXMLTokenizerItem* item) {
    const uint32_t base = paragraphByteOffset;
    switch (item->type) {
    case XMLItemStartTag: {
        if (!found) {
            DXmlElement e;
            e.startTagBegin = base + item->start;
            e.startTagEnd = base + item->end;
            e.firstCp = currentCp;
            const char* n = item->name;
            if (std::strcmp(n, "w:p") == 0)
                e.kind = DXmlElement::kParagraph;
            else if (std::strcmp(n, "w:r") == 0)
                e.kind = DXmlElement::kRun;
            else if (std::strcmp(n, "w:t") == 0) {
                e.kind = DXmlElement::kText;
                e.preserve = PreserveSpace(*item) ? 1 : 0;
            } else if (std::strcmp(n, "w:ins") == 0)
                e.kind = DXmlElement::kInsertion;
            else if (std::strcmp(n, "w:del") == 0)
                e.kind = DXmlElement::kDeletion;
            else if (std::strcmp(n, "w:delText") == 0)
                e.kind = DXmlElement::kDeletedText;
            else if (std::strcmp(n, "w:smartTag") == 0)
                e.kind = DXmlElement::kSmartTag;
            if (depth < m_elements.size())
                m_elements[depth] = e;
            else
                m_elements.push_back(e);
        }
        // The depth moves even after the character is found, otherwise the end tags of later
        // siblings would be taken for those of the enclosing elements.
        ++depth;
        break;
    }
    case XMLItemEndTag:
        if (depth == 0)
            break;
        --depth;
        // Enclosing elements of the sought character get their end tags too: an edit at the
        // character needs to know where they close.
        if (depth < m_elements.size() && m_elements[depth].endTagBegin == 0) {
            m_elements[depth].endCp = currentCp;
            m_elements[depth].endTagBegin = base + item->start;
            m_elements[depth].endTagEnd = base + item->end;
        }
        break;
    case XMLItemEmptyTag:
        // An empty paragraph has nothing but its mark, so the mark is taken as found without
        // comparing positions. The one tag serves as start tag, end tag and character bytes alike.
        if (std::strcmp(item->name, "w:p") == 0 && !found) {
            found = true;
            character = 13;
            byteOffset = base + item->start;
            byteLength = item->end - item->start;
            DXmlElement e{base + item->start,
                          base + item->end,
                          base + item->start,
                          base + item->end,
                          currentCp,
                          currentCp,
                          0,
                          DXmlElement::kParagraph};
            m_elements.push_back(e);
        }
        break;
    default:
        break;
    }
    return kResultOk;
}

// Takes one character at the current position; `offset` counts from the paragraph. Positions go on
// counting after the sought character is found, because the enclosing elements still need their
// endCp.
void DXmlElementStack::HandleChar(uint16_t ch, uint32_t offset, uint32_t length) {
    const uint32_t streamOffset = offset + paragraphByteOffset;
    if (!found && currentCp == targetCp) {
        character = ch;
        byteLength = length;
        byteOffset = streamOffset;
        found = true;
        // Drops slots of elements that closed before this character and lie deeper than the
        // current depth. A slot whose end tag begins at this very offset stays: the character then
        // stands for that end tag, as 21 does for the end of w:hyperlink, and belongs to the
        // element.
        while (m_elements.size() > depth && m_elements.back().endTagBegin != streamOffset)
            m_elements.pop_back();
    }
    // The end tag was handled before the character it stands for, so endCp was taken one too
    // early. For a hyperlink holding positions 10 to 14 whose end tag makes character 15, endCp
    // goes from 15 to 16.
    if (depth < m_elements.size() && m_elements[depth].endTagBegin == streamOffset &&
        m_elements[depth].endTagBegin != 0)
        ++m_elements[depth].endCp;
    ++currentCp;
}

// Tells ParseTextElement how many bytes it may count in one step without passing a character that
// HandleChar has to see. With currentCp 10, targetCp 14 and 50 bytes left the answer is 4: they
// make positions 10 to 13 at most, and the next byte is looked at again. At the sought position
// itself the answer is 0.
uint32_t DXmlElementStack::CountableBytes(uint32_t offset, uint32_t bytes) const {
    uint32_t limit = bytes;
    // A byte makes one character at most: so many bytes cannot reach the sought one.
    if (!found && targetCp >= currentCp)
        limit = std::min(limit, targetCp - currentCp);
    const uint32_t streamOffset = offset + paragraphByteOffset;
    // A character at the offset of a recorded end tag must also go through HandleChar, which
    // extends that element's endCp.
    if (depth < m_elements.size() && m_elements[depth].endTagBegin != 0 &&
        m_elements[depth].endTagBegin >= streamOffset)
        limit = std::min(limit, m_elements[depth].endTagBegin - streamOffset);
    return limit;
}

// For an element whose start tag was handled but whose content and end tag were passed over in the
// tokenizer. Without this the depth would stay one too high for the rest of the paragraph.
void DXmlElementStack::SkipElement() {
    if (depth > 0)
        --depth;
}

// Takes back trailing white space already counted. If the text "ab " starts at position 0 and
// position 2 is sought, the space is found first; withdrawing it sets currentCp back to 2, so the
// search reopens and the next character produced becomes position 2.
void DXmlElementStack::WithdrawChars(uint32_t count) {
    currentCp -= count;
    // The sought character was white space that the text element drops: not found after all.
    if (found && targetCp >= currentCp) {
        found = false;
        character = 0;
        byteOffset = 0;
        byteLength = 0;
    }
}

void DXmlElementStack::GetCharInfo(CharInfoCacheItem* item) const {
    *item = CharInfoCacheItem{};
    item->byteOffset = byteOffset;
    item->byteLength = byteLength;
    item->cp = targetCp;
    // The slots run from the outermost element inwards, so with nested elements of one kind the
    // innermost is kept. An insertion or deletion at any depth marks the character as revised.
    for (const DXmlElement& e : m_elements) {
        switch (e.kind) {
        case DXmlElement::kParagraph:
            item->paragraph = e;
            break;
        case DXmlElement::kRun:
            item->run = e;
            break;
        case DXmlElement::kText:
            item->text = e;
            break;
        case DXmlElement::kInsertion:
        case DXmlElement::kDeletion:
            item->inRevision = true;
            break;
        default:
            break;
        }
    }
}

// ---- The parser ----

void DXmlDomainPart::Produce(const ParaParseParams& p, ParagraphState* st, uint16_t character,
                             uint32_t byteOffset, uint32_t byteLength) {
    // The single way a character enters the paragraph, apart from the counting loop in
    // ParseTextElement. The element stack, the sought byte offset, the text window and the count
    // must move together here, or later queries would disagree about positions.
    const uint32_t relative = byteOffset - st->paraStart;
    if (p.elementStack)
        p.elementStack->HandleChar(character, relative, byteLength);
    const uint32_t cp = st->Cp(p);
    if (cp == p.targetCp && p.targetByteOffset)
        *p.targetByteOffset = relative;
    // Characters outside the window are still counted, just not stored. The lower bound is tested
    // first because the subtraction is unsigned and would wrap for a position before the window.
    if ((p.flags & ParaParseParams::kFillText) && m_text && cp >= m_textFirst &&
        cp - m_textFirst < kTextBuffer)
        m_text[cp - m_textFirst] = character;
    ++st->count;
}

ResultCode DXmlDomainPart::NextItem(DXMLTokenizerItem* item) {
    const unsigned rc = m_tokenizer.ParseItem(item);
    switch (rc) {
    case kXMLOk:
        return kResultOk;
    case kXMLOutOfMemory:
        return kErrXmlDomainNoMemory;
    case kXMLBadAttribute:
        return kErrXmlDomainCorrupt;
    // kXMLEndOfInput comes through unchanged here, so callers must test for it before OSTX_TRY;
    // inside an element they turn it into the corrupt code.
    default:
        return ResultCode(rc);
    }
}

/// Reads to the end of the element whose start tag was read last; a truncated part is corrupt.
static ResultCode SkipWhole(DXMLTokenizer* tokenizer, unsigned* end) {
    const unsigned rc = tokenizer->SkipElement(nullptr, end);
    if (rc == kXMLOk)
        return kResultOk;
    if (rc == kXMLEndOfInput || rc == kXMLBadAttribute)
        return kErrXmlDomainCorrupt;
    if (rc == kXMLOutOfMemory)
        return kErrXmlDomainNoMemory;
    return ResultCode(rc);
}

/// A printable ASCII character that stands for itself in element text (not white space and not
/// the start of an entity reference).
static inline bool IsPlainLetter(uint8_t b) {
    return b > 32 && b < 0x80 && b != '&';
}

// Reads up to and including the end tag `name`, turning text bytes into characters. Plain ASCII
// goes through a counting loop; entities, control characters, UTF-8 sequences and the sought
// character take the slower path below it. The element may arrive as several text items, which is
// why its counters live in the paragraph state and are reset here, not per item.
ResultCode DXmlDomainPart::ParseTextElement(const ParaParseParams& p, ParagraphState* st,
                                            const char* name, bool preserve) {
    st->elementChars = 0;
    st->trailing = 0;
    // Without a sought byte offset, plain ASCII letters only count (and go to the text window
    // when it is filled): the first pass and text reads take that path, and so do the element
    // stack's walks up to the character they seek, counting the letters before it in one step.
    const bool plain = !p.targetByteOffset;
    const bool fill = (p.flags & ParaParseParams::kFillText) && m_text;
    DXMLTokenizerItem item{};
    for (;;) {
        ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        OSTX_TRY(rc);
        if (item.type == XMLItemEndTag && Is(item, name)) {
            if (p.elementStack)
                OSTX_TRY(p.elementStack->HandleParsedItem(&item));
            return kResultOk;
        }
        if (item.type == XMLItemStartTag) {
            // No markup is expected inside text; whatever is there is passed over whole.
            if (p.elementStack)
                OSTX_TRY(p.elementStack->HandleParsedItem(&item));
            unsigned end = 0;
            OSTX_TRY(SkipWhole(&m_tokenizer, &end));
            if (p.elementStack)
                p.elementStack->SkipElement();
            continue;
        }
        if (item.type != XMLItemText)
            continue;
        const auto* s = reinterpret_cast<const uint8_t*>(item.name);
        const uint32_t n = item.length;
        uint32_t i = 0;
        while (i < n) {
            const uint8_t b = s[i];
            if (plain && b < 0x80 && b != '&') {
                // A run of ASCII letters and white space, counted with the counters in
                // registers; it stops at an entity, a control character or a UTF-8 sequence.
                uint32_t count = st->count, chars = st->elementChars, trailing = st->trailing;
                const uint32_t stop =
                    p.elementStack
                        ? i + p.elementStack->CountableBytes(item.start + i - st->paraStart, n - i)
                        : n;
                uint32_t j = i;
                for (; j < stop; ++j) {
                    const uint8_t c = s[j];
                    uint16_t ch = c;
                    // White space before the first character of unpreserved text is dropped, and
                    // later tabs and line feeds become spaces. Line feed, two spaces, "a", tab,
                    // "b", space gives "a b" plus one trailing space, which is withdrawn at the
                    // end of the item: 3 characters. With xml:space="preserve" the same bytes give
                    // 7, the tab staying 9 and the line feed becoming 32.
                    if (c == 9 || c == 10 || c == 32) {
                        if (chars == 0 && !preserve)
                            continue;
                        ch = (c == 9 && preserve) ? 9 : 32;
                    } else if (c == 13) {
                        // A carriage return makes no character even in preserved text; the slower
                        // path has the same rule, and the two must agree or positions would depend
                        // on the path taken.
                        continue;
                    } else if (!IsPlainLetter(c)) {
                        break;
                    }
                    if (fill) {
                        const uint32_t cp = p.firstCp + count;
                        if (cp >= m_textFirst && cp - m_textFirst < kTextBuffer)
                            m_text[cp - m_textFirst] = ch;
                    }
                    ++count;
                    ++chars;
                    trailing = c > 32 ? 0 : trailing + 1;
                }
                // Must come before the state's count is updated: the difference is what this step
                // added.
                if (p.elementStack)
                    p.elementStack->CountChars(count - st->count);
                st->count = count;
                st->elementChars = chars;
                st->trailing = trailing;
                // Starts over only when the step moved on. If it stopped at its first byte,
                // because of a control character or because the stack allowed no bytes, that byte
                // falls through to the path below; continuing here would loop forever.
                if (j > i) {
                    i = j;
                    continue;
                }
            }
            const uint32_t at = item.start + i;
            if (b == 13) {
                ++i;
                continue;
            }
            if (b == 9 || b == 10 || b == 32) {
                ++i;
                if (st->elementChars == 0 && !preserve)
                    continue;
                const uint16_t ch = (b == 9 && preserve) ? 9 : 32;
                Produce(p, st, ch, at, 1);
                ++st->elementChars;
                ++st->trailing;
                continue;
            }
            uint16_t units[2] = {0, 0};
            unsigned unitCount = 1;
            uint32_t used = 1;
            if (b == '&') {
                // Zero bytes used still has to advance by one, or the loop would stay at this
                // ampersand.
                used =
                    ResolveEntity(reinterpret_cast<const char*>(s + i), n - i, units, &unitCount);
                if (used == 0)
                    used = 1;
            } else if (b < 0x80) {
                units[0] = b;
            } else {
                // UTF-8: the sequence must be whole and well formed; a character outside the
                // Basic Multilingual Plane becomes a surrogate pair (two positions).
                uint32_t need = 0;
                // The lead byte gives the number of continuation bytes and the top bits, and each
                // continuation byte adds six more. E2 82 AC needs 2 and starts with 2; 82 makes it
                // 0x82, AC makes it 0x20AC.
                uint32_t cpv = 0;
                if ((b & 0xE0) == 0xC0) {
                    need = 1;
                    cpv = b & 0x1F;
                } else if ((b & 0xF0) == 0xE0) {
                    need = 2;
                    cpv = b & 0x0F;
                } else if ((b & 0xF8) == 0xF0) {
                    need = 3;
                    cpv = b & 0x07;
                } else {
                    return kErrXmlDomainCorrupt;
                }
                // The last continuation byte is at i + need and must lie inside the item, so a
                // text item has to hold its sequences whole; one cut off at the item's end is
                // reported as corrupt.
                if (i + need >= n)
                    return kErrXmlDomainCorrupt;
                for (uint32_t k = 1; k <= need; ++k) {
                    if ((s[i + k] & 0xC0) != 0x80)
                        return kErrXmlDomainCorrupt;
                    cpv = (cpv << 6) | (s[i + k] & 0x3F);
                }
                used = need + 1;
                if (need == 3) {
                    if (cpv < 0x10000 || cpv > 0x10FFFF)
                        return kErrXmlDomainCorrupt;
                    // U+1F600 gives v = 0xF600; its upper ten bits, 0x3D, make D83D and its lower
                    // ten, 0x200, make DE00.
                    const uint32_t v = cpv - 0x10000;
                    units[0] = uint16_t(0xD800 + (v >> 10));
                    units[1] = uint16_t(0xDC00 + (v & 0x3FF));
                    unitCount = 2;
                } else if (cpv >= 0xF000 && cpv <= 0xF0FF) {
                    // U+F0B7, for instance, becomes 0xB7.
                    units[0] = uint16_t(cpv & 0xFF); // symbol-font private use
                } else {
                    units[0] = uint16_t(cpv);
                }
            }
            Produce(p, st, units[0], at, used);
            if (unitCount == 2)
                Produce(p, st, units[1], at + used, 0); // the pair's second half: no bytes
            // White space written as an entity lands here as well, so it counts as text: it is
            // neither dropped at the start of the element nor withdrawn at its end.
            st->elementChars += unitCount;
            st->trailing = 0;
            i += used;
        }
        // Trailing white space of the item is withdrawn (not inside preserved text); the
        // element stack counts with the paragraph.
        if (!preserve && st->trailing > 0) {
            // A withdrawn character may already be in the text window or have set the sought byte
            // offset. Both are put right by the next character produced, which gets the same
            // position; the paragraph mark is there at the latest.
            st->count -= st->trailing;
            if (p.elementStack)
                p.elementStack->WithdrawChars(st->trailing);
            st->trailing = 0;
        }
    }
}

// Reads to the run's end tag. Each child either makes characters through ParseTextElement or
// Produce or is passed over whole, and the format is cached at the end, when the run's extent is
// known. The element stack gets a start tag before its element is dealt with, so each branch has
// to bring the depth back itself.
ResultCode DXmlDomainPart::ParseRun(const ParaParseParams& p, ParagraphState* st) {
    const bool formats = (p.flags & ParaParseParams::kFillFormats) != 0;
    const uint32_t runFirst = st->Cp(p);
    wdSmallCHP runChp;
    wdSmallCHP runMask;
    ClearUsedRecord(&runMask);
    DXMLTokenizerItem item{};
    for (;;) {
        ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        OSTX_TRY(rc);
        if (IsEnd(item, "w:r")) {
            if (p.elementStack)
                OSTX_TRY(p.elementStack->HandleParsedItem(&item));
            break;
        }
        // The element stack hears of neither tag of w:rPr, so the depth is unaffected. The
        // properties are read only when formats are wanted and the run's first position is not
        // cached yet.
        if (IsStart(item, "w:rPr")) {
            uint32_t index = 0;
            if (formats && !FindCachedCharFormat(runFirst, &index)) {
                OSTX_TRY(ParseCharacterProperties(&m_tokenizer, m_styles, m_fonts, &runChp,
                                                  &runMask, nullptr, nullptr));
            } else {
                unsigned end = 0;
                OSTX_TRY(SkipWhole(&m_tokenizer, &end));
            }
            continue;
        }
        if (p.elementStack)
            OSTX_TRY(p.elementStack->HandleParsedItem(&item));
        if (item.type == XMLItemStartTag) {
            // The element's name is kept as a literal: the item's own name lies in the
            // tokenizer's buffer, which a long text refills before the end tag is read.
            const char* textName = Is(item, "w:t")           ? "w:t"
                                   : Is(item, "w:instrText") ? "w:instrText"
                                   : Is(item, "w:delText")   ? "w:delText"
                                                             : nullptr;
            // Field instructions and deleted text take up positions just like visible text.
            if (textName) {
                OSTX_TRY(ParseTextElement(p, st, textName, PreserveSpace(item)));
                continue;
            }
        }
        // A markup-compatibility choice counts only when it holds a text box; anything else in
        // one is passed over whole, as any unknown element of a run is.
        const bool alternate = item.type == XMLItemStartTag && Is(item, "mc:AlternateContent");
        if (item.type == XMLItemStartTag &&
            (alternate || Is(item, "w:pict") || Is(item, "w:object") || Is(item, "w:drawing"))) {
            // Kept before the call below, which is handed the item by pointer; the character
            // covers the bytes from here to the element's end.
            const uint32_t start = item.start;
            uint16_t ch = 15;
            uint32_t end = 0;
            OSTX_TRY(ParsePictObjectDrawingAt(&item, &ch, nullptr, nullptr, &end));
            // Here 8 means that a text box was found. Without one the choice leaves no character
            // behind, while w:pict, w:object and w:drawing always produce one.
            if (alternate && ch != 8) {
                if (p.elementStack)
                    p.elementStack->SkipElement();
                continue;
            }
            // Anchors are recorded for the main story alone, and before Produce, while Cp still
            // gives the anchor's own position.
            if (ch == 8 && p.objects && p.objects->textBoxAnchors && m_domainManager &&
                m_domainManager->GetCurrentDomain() == kDomainMain) {
                const unsigned cps[2] = {st->Cp(p), st->Cp(p) + 1};
                OSTX_TRY(p.objects->textBoxAnchors->AppendRawData(1, cps, nullptr));
            }
            Produce(p, st, ch, start, end - start);
            if (p.elementStack) {
                // The element was read to its end elsewhere, so the stack gets a made-up end tag
                // of no length there. It comes after Produce so that the picture's element is
                // still open, and stays on the stack, when its character is the sought one. The
                // name is empty since end tags are matched by depth.
                DXMLTokenizerItem closing{};
                closing.type = XMLItemEndTag;
                closing.name = "";
                closing.start = end;
                closing.end = end;
                OSTX_TRY(p.elementStack->HandleParsedItem(&closing));
            }
            continue;
        }
        // A w:fldChar with content is one character covering the whole element, up to its end tag.
        // One without a known type is passed over and leaves no position.
        if ((item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
            Is(item, "w:fldChar")) {
            const uint16_t ch = FieldCharacter(item);
            uint32_t end = item.end;
            if (item.type == XMLItemStartTag) {
                unsigned e = 0;
                OSTX_TRY(SkipWhole(&m_tokenizer, &e));
                end = e;
                // The depth is restored before Produce, unlike for pictures: when this is the
                // sought character, HandleChar then drops the w:fldChar slot and leaves the run
                // innermost.
                if (p.elementStack)
                    p.elementStack->SkipElement();
            }
            if (ch != 0) {
                if (p.objects)
                    OSTX_TRY(AddFieldChar(st->Cp(p), ch, p.objects));
                Produce(p, st, ch, item.start, end - item.start);
            }
            continue;
        }
        if (item.type == XMLItemEmptyTag) {
            uint16_t ch = 0;
            // Page and column breaks give 12; a w:br of another type, or with none, gives 11.
            if (Is(item, "w:br")) {
                const char* type = item.GetXMLAttrValue("w:type");
                ch = (type && (std::strcmp(type, "page") == 0 || std::strcmp(type, "column") == 0))
                         ? 12
                         : 11;
            } else {
                for (const RunCharacter& row : kRunCharacters)
                    if (Is(item, row.name)) {
                        ch = row.character;
                        break;
                    }
            }
            if (ch == 0)
                continue;
            if (p.objects && m_domainManager &&
                m_domainManager->GetCurrentDomain() == kDomainMain) {
                DPointPlex* refs = nullptr;
                std::vector<std::string>* ids = nullptr;
                // Only the reference elements in the main story are recorded. w:footnoteRef and
                // its like produce the same character codes but are marks within a note, so they
                // get no entry.
                if (Is(item, "w:footnoteReference")) {
                    refs = p.objects->footnoteRefs;
                    ids = p.objects->footnoteRefIds;
                } else if (Is(item, "w:endnoteReference")) {
                    refs = p.objects->endnoteRefs;
                    ids = p.objects->endnoteRefIds;
                } else if (Is(item, "w:commentReference")) {
                    refs = p.objects->commentRefs;
                    ids = p.objects->commentRefIds;
                }
                if (refs) {
                    const unsigned cps[2] = {st->Cp(p), st->Cp(p) + 1};
                    OSTX_TRY(refs->AppendRawData(1, cps, nullptr));
                    const char* id = item.GetXMLAttrValue("w:id");
                    if (id && ids)
                        ids->emplace_back(id);
                }
            }
            Produce(p, st, ch, item.start, item.end - item.start);
            continue;
        }
        if (item.type == XMLItemStartTag) {
            unsigned end = 0;
            OSTX_TRY(SkipWhole(&m_tokenizer, &end));
            if (p.elementStack)
                p.elementStack->SkipElement();
        }
    }
    // A run without characters has no range to cache, and one ending at or before formatFromCp is
    // not wanted: with formatFromCp 50, a run over 40 to 49 is left out and one over 45 to 54 is
    // cached. At most kMaxCachedRuns runs are handled in one call.
    if (formats && st->Cp(p) > runFirst && st->Cp(p) > p.formatFromCp &&
        st->runsCached < kMaxCachedRuns) {
        ++st->runsCached;
        uint32_t index = 0;
        // A run whose w:rPr was skipped above is found here again, since nothing is cached in
        // between; its empty runChp must not be turned into a format.
        if (FindCachedCharFormat(runFirst, &index)) {
            TouchCachedCharFormat(index);
        } else {
            wdSmallCHP out;
            OSTX_TRY(ConstructFinalCharFormat(ParagraphStyle(p, st), runChp, runMask, &out));
            CacheCharFormat(runFirst, st->Cp(p), out);
        }
    }
    return kResultOk;
}

// The cached format comes first because w:pPr may have been skipped on its account, leaving
// st->pap unfilled. Next is the style that w:pPr set in this call; with neither, 0x7FFF is
// returned.
int16_t DXmlDomainPart::ParagraphStyle(const ParaParseParams& p, const ParagraphState* st) const {
    uint32_t index = 0;
    if (FindCachedParaFormat(p.firstCp, &index))
        return m_paraFormats[index].pap.istd;
    if (st->papRead && st->papMask.istd != 0)
        return st->pap.istd;
    return 0x7FFF;
}

// Records a tracked change over `length` characters from `cp`. A change lacking its id or author
// is ignored and still succeeds; without an author table the index stays 0.
ResultCode DXmlDomainPart::RecordTracked(const ParseDataObjects& objects, DTrackChangePlex* plex,
                                         const TrackedElement& element, uint32_t cp,
                                         uint32_t length) {
    if (!plex || !element.id || !element.author)
        return kResultOk;
    unsigned author = 0;
    if (objects.revisionAuthors) {
        VString name;
        OSTX_TRY(name.SetString(element.author, unsigned(std::strlen(element.author)),
                                VString::kEncodeUTF8));
        OSTX_TRY(objects.revisionAuthors->SetRMarkAuthor(name, &author));
    }
    plex->HandleStart(cp, int32_t(author), element.date);
    return plex->HandleEnd(cp + length);
}

// Works in three ways, chosen by the parameters. With lvcEntry, the properties are always read and
// the list fields stored there; with kFillFormats, formats missing from the caches are built;
// otherwise w:pPr is skipped and characters are just counted or looked up. The start tag has
// already been read by the caller, and an empty w:p yields its mark alone, covering the whole tag.
ResultCode DXmlDomainPart::ParseParagraph(const ParaParseParams& p) {
    if (!p.item)
        return kErrBadArgument;
    ParagraphState st;
    st.paraStart = p.item->start;
    const bool formats = (p.flags & ParaParseParams::kFillFormats) != 0;
    const ParseDataObjects* objects = p.objects;
    DXMLTokenizerItem item{};
    uint32_t markStart = p.item->start;
    uint32_t markEnd = p.item->end;
    if (p.item->type != XMLItemEmptyTag) {
        for (;;) {
            ResultCode rc = NextItem(&item);
            if (rc == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            OSTX_TRY(rc);
            // Leaves before the element stack is told, so a paragraph open on the stack is still
            // open when its mark is produced.
            if (IsEnd(item, "w:p")) {
                markStart = item.start;
                markEnd = item.end;
                break;
            }
            if (IsStart(item, "w:pPr")) {
                if (p.lvcEntry) {
                    st.insertion.Clear();
                    st.deletion.Clear();
                    wdSmallSEP sep;
                    wdSmallSEP sepMask;
                    ClearUsedRecord(&sepMask);
                    const bool wantSection = p.sectionBreak != nullptr;
                    OSTX_TRY(ParseParagraphProperties(
                        &m_tokenizer, m_styles, m_fonts, &st.pap, &st.papMask, &st.markChp,
                        &st.markMask, wantSection ? &sep : nullptr,
                        wantSection ? &sepMask : nullptr, &st.insertion, &st.deletion));
                    st.papRead = true;
                    // The flag is only ever raised here, so the caller has to clear it beforehand.
                    if (wantSection && (sepMask.xaPage != 0 || sepMask.yaPage != 0))
                        *p.sectionBreak = true;
                } else {
                    uint32_t index = 0;
                    bool read = false;
                    if (formats) {
                        const bool paraCached = FindCachedParaFormat(p.firstCp, &index);
                        bool markCached = false;
                        // The mark is the paragraph's last character, so with endCp 120 its format
                        // is cached under 119. An unknown or zero endCp leaves the mark uncached
                        // in this test, and w:pPr is read.
                        if (p.endCp != kNoCp && p.endCp > 0 &&
                            FindCachedCharFormat(p.endCp - 1, &index)) {
                            markCached = true;
                            TouchCachedCharFormat(index);
                        }
                        read = !paraCached || !markCached;
                    }
                    if (read) {
                        OSTX_TRY(ParseParagraphProperties(&m_tokenizer, m_styles, m_fonts, &st.pap,
                                                          &st.papMask, &st.markChp, &st.markMask,
                                                          nullptr, nullptr, nullptr, nullptr));
                        st.papRead = true;
                    } else {
                        unsigned end = 0;
                        OSTX_TRY(SkipWhole(&m_tokenizer, &end));
                    }
                }
                continue;
            }
            // Elements not handled below, such as w:smartTag, are not skipped: the loop walks into
            // them and finds their runs, and their end tags come back here, keeping the depth
            // balanced.
            if (p.elementStack)
                OSTX_TRY(p.elementStack->HandleParsedItem(&item));
            if (IsStart(item, "w:r")) {
                OSTX_TRY(ParseRun(p, &st));
                continue;
            }
            if (objects && (IsStart(item, "w:ins") || IsStart(item, "w:del"))) {
                DTrackChangePlex* plex = Is(item, "w:ins")
                                             ? static_cast<DTrackChangePlex*>(objects->insertions)
                                             : static_cast<DTrackChangePlex*>(objects->deletions);
                if (plex) {
                    TrackedElement e;
                    OSTX_TRY(ParseTrackedElement(item, &e));
                    // A change without id or author is still opened, with author -1 and date 0,
                    // because its end tag will call HandleEnd regardless.
                    int32_t author = -1;
                    uint32_t date = 0;
                    if (e.id && e.author) {
                        if (objects->revisionAuthors) {
                            VString name;
                            OSTX_TRY(name.SetString(e.author, unsigned(std::strlen(e.author)),
                                                    VString::kEncodeUTF8));
                            unsigned index = 0;
                            OSTX_TRY(objects->revisionAuthors->SetRMarkAuthor(name, &index));
                            author = int32_t(index);
                        }
                        date = e.date;
                    }
                    plex->HandleStart(st.Cp(p), author, date);
                }
                continue;
            }
            if (objects && (IsEnd(item, "w:ins") || IsEnd(item, "w:del"))) {
                DTrackChangePlex* plex = Is(item, "w:ins")
                                             ? static_cast<DTrackChangePlex*>(objects->insertions)
                                             : static_cast<DTrackChangePlex*>(objects->deletions);
                if (plex)
                    OSTX_TRY(plex->HandleEnd(st.Cp(p)));
                continue;
            }
            // Bookmark and comment range marks take up no position of their own; they are recorded
            // at that of the next character.
            if (item.type == XMLItemEmptyTag && objects) {
                if (Is(item, "w:bookmarkStart")) {
                    OSTX_TRY(HandleBookmarkStart(*objects, item, st.Cp(p)));
                } else if (Is(item, "w:bookmarkEnd")) {
                    OSTX_TRY(HandleBookmarkEnd(*objects, item, st.Cp(p)));
                } else if (Is(item, "w:commentRangeStart")) {
                    OSTX_TRY(HandleCommentStart(*objects, item, st.Cp(p)));
                } else if (Is(item, "w:commentRangeEnd")) {
                    OSTX_TRY(HandleCommentEnd(*objects, item, st.Cp(p)));
                }
                continue;
            }
            // These elements are turned into a field: the start tag makes both 19 and 20, and the
            // end tag makes 21. A hyperlink around "abc" at position 10 takes six positions: 19 at
            // 10, 20 at 11, the text at 12 to 14 and 21 at 15. The first two share the start tag's
            // bytes.
            if (item.type == XMLItemStartTag &&
                (Is(item, "w:fldSimple") || Is(item, "w:hyperlink"))) {
                const uint32_t length = item.end - item.start;
                if (objects)
                    OSTX_TRY(AddFieldChar(st.Cp(p), 19, objects));
                Produce(p, &st, 19, item.start, length);
                if (objects)
                    OSTX_TRY(AddFieldChar(st.Cp(p), 20, objects));
                Produce(p, &st, 20, item.start, length);
                continue;
            }
            if (IsEnd(item, "w:fldSimple") || IsEnd(item, "w:hyperlink")) {
                if (objects)
                    OSTX_TRY(AddFieldChar(st.Cp(p), 21, objects));
                Produce(p, &st, 21, item.start, item.end - item.start);
                continue;
            }
        }
    }
    // The paragraph end.
    uint32_t index = 0;
    const bool paraCached = FindCachedParaFormat(p.firstCp, &index);
    // Comes before the mark's format is built, since ParagraphStyle looks at the format cached
    // here.
    if (p.lvcEntry || (formats && !paraCached)) {
        wdSmallPAP final;
        OSTX_TRY(ConstructFinalParaFormat(st.pap, st.papMask, &final));
        if (p.lvcEntry) {
            p.lvcEntry->ilfo = final.ilfo;
            // The level goes into the upper four bits, so ilvl 2 adds 0x20. Bits already set are
            // kept, which means the upper four must be clear on entry.
            p.lvcEntry->flags = uint8_t(p.lvcEntry->flags | ((final.ilvl & 0x0F) << 4));
        } else {
            CacheParaFormat(p.firstCp, final);
        }
    }
    // A tracked paragraph mark is recorded before Produce, while Cp is still the mark's own
    // position.
    if (objects) {
        OSTX_TRY(RecordTracked(*objects, objects->insertions, st.insertion, st.Cp(p), 1));
        OSTX_TRY(RecordTracked(*objects, objects->deletions, st.deletion, st.Cp(p), 1));
    }
    st.insertion.Clear();
    st.deletion.Clear();
    Produce(p, &st, 13, markStart, markEnd - markStart);
    // Produce has moved on, so the mark is now at Cp - 1. Its format is cached whatever
    // formatFromCp and the run limit say.
    if (formats && !FindCachedCharFormat(st.Cp(p) - 1, &index)) {
        wdSmallCHP mark;
        OSTX_TRY(ConstructFinalCharFormat(ParagraphStyle(p, &st), st.markChp, st.markMask, &mark));
        CacheCharFormat(st.Cp(p) - 1, st.Cp(p), mark);
    }
    // The count includes the mark, so it is at least 1, even for an empty paragraph.
    if (p.charCount)
        *p.charCount = st.count;
    return kResultOk;
}
