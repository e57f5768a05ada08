// Text bodies of a shape tree part: the text cache of each shape (UTF-16 with a paragraph mark
// after every paragraph, line breaks as 11), its paragraph and run boundaries with the offsets
// of their property elements, the formats read from those offsets on demand, the master's
// title and body styles, and the default numbering of each level.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/utf16.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-slide-text.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_slide_text {

// Accepts both "<x ...>" and "<x .../>", for elements such as a:rPr whose position or attributes
// matter in either form. A caller that gets a start tag still has to pass over the element's
// content itself.
bool IsTagNamed(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           std::strcmp(item.name, name) == 0;
}
// For elements whose content is then read in a loop up to the end tag. The empty-element form must
// not match here: it has no end tag, so such a loop would run on into what follows.
bool IsStartNamed(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && std::strcmp(item.name, name) == 0;
}
bool IsEndNamed(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEndTag && std::strcmp(item.name, name) == 0;
}

/// A percentage of a fit in thousandths of a percent: "63000", or "63%" as Strict writes it;
/// false for any other text.
bool FitPercent(const char* text, uint32_t* value) {
    // A missing attribute arrives as null and reads as "no value", so ReadBodyFit leaves the
    // shape's default in place.
    if (!text)
        return false;
    // The comparison with text keeps end[-1] from being read on an empty string.
    const char* end = text + std::strlen(text);
    const bool percent = end > text && end[-1] == '%';
    if (percent)
        --end;
    // Both spellings give the same result: "63000" is rounded as it stands, while "63%" is parsed
    // up to the sign as 63 and multiplied by 1000, again 63000.
    double number = 0;
    const auto [at, ec] = std::from_chars(text, end, number);
    // Requiring at == end rejects trailing characters, so "63 %" fails on its blank. The negated
    // comparison turns away NaN as well as negative numbers, since NaN >= 0 is false.
    if (ec != std::errc() || at != end || !(number >= 0) || number > 1e7)
        return false;
    *value = uint32_t(percent ? number * 1000 + 0.5 : number + 0.5);
    return true;
}

/// Reads the fit of an "a:bodyPr" (the item its start tag): a shrunk font scale and line
/// spacing, kept within what the schema allows (a font scale of 1% to 100%; spacing never
/// reduced to nothing).
void ReadBodyFit(const DXMLTokenizerItem& item, DXmlShape* shape) {
    // ParseTextBody passes the a:normAutofit item found inside a:bodyPr. Each attribute is
    // independent: one that is absent or unreadable keeps the value ResetTextCache gave it. A font
    // scale of "500" is raised to 1000, and a spacing reduction of "95%" is cut to 90000.
    uint32_t value = 0;
    if (FitPercent(item.GetXMLAttrValue("fontScale"), &value))
        shape->fitFontScale = std::clamp<uint32_t>(value, 1000, kXmlFullFontScale);
    if (FitPercent(item.GetXMLAttrValue("lnSpcReduction"), &value))
        shape->fitLineSpacingReduction = std::min<uint32_t>(value, 90000);
}

// Turns the exception of a failed allocation into false, so that the caching methods can report
// kErrPptxNoMemory as a result code like every other failure here.
template <class V, class T> bool PushBack(V& vector, T&& value) {
    try {
        vector.push_back(std::forward<T>(value));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace xml_slide_text

// Decodes the one character at the front of bytes into one or two UTF-16 units and reports how
// many bytes it took; the caller advances by that and calls again. At least one byte must be
// present and units must have room for two. On kErrPptxBadUtf8 none of the outputs has been
// written.
ResultCode DecodeXmlTextUnit(const char* bytes, uint32_t length, uint16_t units[2],
                             unsigned* unitCount, unsigned* consumed) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    // The length test comes first, so a sequence cut off at the end of the buffer is reported as
    // bad UTF-8 and no byte past the end is read.
    auto continuation = [&](uint32_t i) {
        return i < length && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
    };
    auto low6 = [&](uint32_t i) { return uint32_t(static_cast<unsigned char>(bytes[i]) & 0x3F); };
    if (lead < 0x80) {
        // An entity reference is resolved here, in the same step as plain characters, so the text
        // cache holds the characters meant and its positions count those, not the bytes of the
        // reference.
        if (lead == '&') {
            unsigned n = 1;
            *consumed = ResolveEntity(bytes, length, units, &n);
            *unitCount = n;
            return kResultOk;
        }
        units[0] = lead;
        *unitCount = 1;
        *consumed = 1;
        return kResultOk;
    }
    if ((lead & 0xE0) == 0xC0) {
        if (!continuation(1))
            return kErrPptxBadUtf8;
        // The mask drops the marker bits of the lead byte. For C3 A9, C3 shifted by 6 and masked
        // is 0xC0, and the low six bits of A9 add 0x29, giving U+00E9.
        units[0] = uint16_t(((lead << 6) & 0x7FF) | low6(1));
        *unitCount = 1;
        *consumed = 2;
        return kResultOk;
    }
    if ((lead & 0xF0) == 0xE0) {
        if (!continuation(1) || !continuation(2))
            return kErrPptxBadUtf8;
        // The cast to 16 bits discards the marker bits of the lead byte. E2 82 AC gives 0xE2000,
        // cut to 0x2000, then 0x80 and 0x2C, which makes U+20AC.
        units[0] = uint16_t((lead << 12) | (low6(1) << 6) | low6(2));
        *unitCount = 1;
        *consumed = 3;
        return kResultOk;
    }
    if ((lead & 0xF8) == 0xF0) {
        // Beyond U+FFFF: a surrogate pair, two positions of the text.
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return kErrPptxBadUtf8;
        const uint32_t cp = ((lead & 0x07u) << 18) | (low6(1) << 12) | (low6(2) << 6) | low6(3);
        // Values below 0x10000 would make the subtraction underneath wrap around, and values above
        // 0x10FFFF do not fit into a surrogate pair.
        if (cp < 0x10000 || cp > 0x10FFFF)
            return kErrPptxBadUtf8;
        // F0 9F 98 80 is U+1F600: less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give
        // D83D and whose lower ten bits 0x200 give DE00.
        units[0] = uint16_t(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        *unitCount = 2;
        *consumed = 4;
        return kResultOk;
    }
    if ((lead & 0xFC) == 0xF8) {
        // Five bytes encode nothing Unicode has: one placeholder for the whole sequence.
        for (uint32_t i = 1; i < 5; ++i)
            if (!continuation(i))
                return kErrPptxBadUtf8;
        units[0] = '_';
        *unitCount = 1;
        *consumed = 5;
        return kResultOk;
    }
    // What is left are lead bytes that start no sequence handled above: a continuation byte out of
    // place (80 to BF) and FC to FF.
    return kErrPptxBadUtf8;
}

// ---- The cache of a shape ----

void DXmlShape::ResetTextCache() {
    fitFontScale = kXmlFullFontScale;
    fitLineSpacingReduction = 0;
    text.clear();
    paragraphs.clear();
    runs.clear();
    textLength = 0;
    paragraphCount = 0;
    runCount = 0;
}

// Marks the cache as absent by setting the counts to kXmlUnset, so the next EnsureText parses the
// body again. Swapping with empty vectors gives the memory back, which clear() would not do.
void DXmlShape::FlagCacheForReparse() {
    std::vector<uint16_t>().swap(text);
    std::vector<XmlParagraphRecord>().swap(paragraphs);
    std::vector<XmlRunRecord>().swap(runs);
    textLength = kXmlUnset;
    paragraphCount = kXmlUnset;
    runCount = kXmlUnset;
}

// Appends units to the text and moves the terminating 0 behind them. The vector therefore holds
// textLength + 1 units, while textLength leaves the terminator out. If memory runs out, the old
// text and length stay as they were.
ResultCode DXmlShape::CacheText(const uint16_t* units, uint32_t count) {
    // A shape flagged for reparse holds kXmlUnset as its length, which must not be used as a
    // position; appending then starts at 0.
    const uint32_t length = HasTextCache() ? textLength : 0;
    try {
        text.resize(size_t(length) + count + 1);
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    if (count)
        std::memcpy(text.data() + length, units, count * sizeof(uint16_t));
    text[length + count] = 0;
    textLength = length + count;
    return kResultOk;
}

// Records that a run begins at start, with offset pointing at its property element or kXmlUnset if
// it has none. The run's end is not stored: it is the start of the next record, or the end of the
// text.
ResultCode DXmlShape::CacheRun(uint32_t start, uint32_t offset) {
    // A record already standing at this position is taken over instead of doubled. This is how a
    // run entered by CacheRunInAdvance receives the properties of the real run that turns up
    // there.
    if (!runs.empty() && runs.back().start == start) {
        runs.back().offset = offset;
        return kResultOk;
    }
    if (!xml_slide_text::PushBack(runs, XmlRunRecord{start, offset}))
        return kErrPptxNoMemory;
    runCount = uint32_t(runs.size());
    return kResultOk;
}

// Called after a paragraph mark has been cached, to open a run where the next paragraph will
// begin. Without it, the last run of one paragraph would reach into the next when that one has no
// runs of its own.
ResultCode DXmlShape::CacheRunInAdvance() {
    // An empty first paragraph has cached its mark but no run. The record at 0 covers that mark;
    // with a length of 1, the run in advance then follows at 1.
    if (runs.empty())
        OSTX_TRY(CacheRun(0, kXmlUnset));
    return CacheRun(textLength, kXmlUnset);
}

// Drops the run opened after the last paragraph, which no text ever filled. Left in place, it
// would be a run of length zero at the end of the text.
void DXmlShape::ClearAdvanceRunCache() {
    if (!runs.empty() && runs.back().start == textLength) {
        runs.pop_back();
        runCount = uint32_t(runs.size());
    }
}

// Unlike CacheRun, a second paragraph at the same start is ignored and the first record keeps its
// level and offset.
ResultCode DXmlShape::CacheParagraph(uint32_t start, int32_t level, uint32_t offset) {
    if (!paragraphs.empty() && paragraphs.back().start == start)
        return kResultOk;
    if (!xml_slide_text::PushBack(paragraphs, XmlParagraphRecord{start, level, offset}))
        return kErrPptxNoMemory;
    paragraphCount = uint32_t(paragraphs.size());
    return kResultOk;
}

// The copy is made with malloc and passes to the caller, who has to free it. For an empty or
// missing cache the result is success with a length of 0 and *copy left as it was, so the caller
// should set it to null beforehand.
ResultCode DXmlShape::GetCachedText(uint16_t** copy, uint32_t* length) const {
    const uint32_t n = HasTextCache() ? textLength : 0;
    if (length)
        *length = n;
    if (!copy || n == 0)
        return kResultOk;
    auto* out = static_cast<uint16_t*>(std::malloc((size_t(n) + 1) * sizeof(uint16_t)));
    if (!out)
        return kErrPptxNoMemory;
    std::memcpy(out, text.data(), size_t(n) * sizeof(uint16_t));
    out[n] = 0;
    *copy = out;
    return kResultOk;
}

void DXmlShape::GetCachedTextInParts(uint32_t start, uint16_t* buffer, uint32_t count,
                                     uint32_t* copied) const {
    const uint32_t n = HasTextCache() ? textLength : 0;
    // Stands when nothing can be copied: a caller passing a null buffer learns the length of the
    // whole text, without the terminator.
    if (copied)
        *copied = n;
    if (!buffer || n == 0 || count == 0)
        return;
    // The terminating 0 counts among the units that may be copied.
    uint32_t available = start <= n ? n + 1 - start : 0;
    // With three units of text, start 1 leaves three to copy (two units and the 0), start 3 leaves
    // the 0 alone, and start 4 or more leaves nothing, so *copied becomes 0.
    const uint32_t take = count < available ? count : available;
    if (take)
        std::memcpy(buffer, text.data() + start, size_t(take) * sizeof(uint16_t));
    if (copied)
        *copied = take;
}

// Inserts units into the cached text and moves the boundaries behind them, so the cache stays
// usable without a new parse. It touches the cache alone, not the XML, and the property offsets
// keep their values.
ResultCode DXmlShape::UpdateCachedCharacters(uint32_t position, const uint16_t* units,
                                             int32_t count, bool shiftRunAtPosition) {
    if (count < 0)
        return ResultCode(-1);
    if (!HasTextCache() || position > textLength)
        return kErrPptxNoRun;
    const auto n = uint32_t(count);
    // A paragraph that starts exactly at position does not move, so the inserted text becomes its
    // beginning.
    for (XmlParagraphRecord& p : paragraphs)
        if (p.start != kXmlUnset && p.start > position)
            p.start += n;
    // The flag decides which run gets text inserted on a boundary. With runs at 0 and 2 and three
    // units inserted at 2, shifting moves the second run to 5 and the first one takes the text;
    // without shifting, the second run stays at 2 and takes it.
    for (XmlRunRecord& r : runs)
        if (r.start != kXmlUnset &&
            (r.start > position || (shiftRunAtPosition && r.start == position)))
            r.start += n;
    try {
        text.insert(text.begin() + position, units, units + n);
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    textLength += n;
    return kResultOk;
}

// Paragraphs lie end to end, so the end is exclusive and includes the paragraph's own mark. The
// caller must pass an index within range, as a larger one quietly yields the text length.
uint32_t DXmlShape::ParagraphEnd(uint32_t index) const {
    return index + 1 < paragraphs.size() ? paragraphs[index + 1].start : textLength;
}

uint32_t DXmlShape::RunEnd(uint32_t index) const {
    return index + 1 < runs.size() ? runs[index + 1].start : textLength;
}

// Finds the paragraph and run around a text position. Each output may be null, and outputs are
// written only once both have been found, so a failure leaves them all untouched.
ResultCode DXmlShape::FindOffset(uint32_t position, bool strict, uint32_t* paragraph,
                                 uint32_t* paragraphStart, uint32_t* paragraphEnd, uint32_t* run,
                                 uint32_t* runStart, uint32_t* runEnd,
                                 uint32_t* firstRunOfParagraph, uint32_t* runStartAgain) const {
    if (!HasTextCache())
        return kErrPptxNoRun;
    uint32_t p = 0;
    for (; p < paragraphs.size(); ++p) {
        if (paragraphs[p].start <= position && position < ParagraphEnd(p))
            break;
    }
    // The end of the text belongs to the last paragraph (typing after everything).
    if (p == paragraphs.size()) {
        if (!paragraphs.empty() && position == textLength && paragraphs.back().start <= position)
            p = uint32_t(paragraphs.size() - 1);
        else
            return kErrPptxNoRun;
    }
    const uint32_t pStart = paragraphs[p].start;
    const uint32_t pEnd = ParagraphEnd(p);
    uint32_t first = kXmlUnset;
    uint32_t found = kXmlUnset;
    for (uint32_t r = 0; r < runs.size(); ++r) {
        const uint32_t s = runs[r].start;
        // Runs that start outside the paragraph are passed over, so at a paragraph's first
        // position even the loose search cannot return the last run of the paragraph before it.
        if (s < pStart || s >= pEnd)
            continue;
        if (first == kXmlUnset)
            first = r;
        const uint32_t e = RunEnd(r);
        // The two modes differ on a run boundary. With runs at 0 and 2 and position 2, strict
        // gives the run that starts there, while the loose search stops at the earlier run that
        // ends there. At the very end of the text a strict search finds no run.
        if (s <= position && (strict ? position < e : position <= e)) {
            found = r;
            break;
        }
    }
    if (found == kXmlUnset)
        return kErrPptxNoRun;
    if (paragraph)
        *paragraph = p;
    if (paragraphStart)
        *paragraphStart = pStart;
    if (paragraphEnd)
        *paragraphEnd = pEnd;
    if (run)
        *run = found;
    if (runStart)
        *runStart = runs[found].start;
    if (runEnd)
        *runEnd = RunEnd(found);
    if (firstRunOfParagraph)
        *firstRunOfParagraph = first;
    if (runStartAgain)
        *runStartAgain = runs[found].start;
    return kResultOk;
}

// ---- Reading a text body ----

ResultCode DXmlSlidePart::EnsureText(DXmlShape* shape) {
    if (!shape)
        return kErrBadArgument;
    return shape->HasTextCache() ? kResultOk : ParseTextBody(shape);
}

ResultCode DXmlSlidePart::ParseTextBody(DXmlShape* shape) {
    if (!shape)
        return kErrBadArgument;
    // A shape without a text body gets an empty cache, not an absent one, so EnsureText does not
    // come back here on every access.
    if (shape->textBodyOffset == kXmlUnset) {
        shape->ResetTextCache();
        return kResultOk;
    }
    OSTX_TRY(StartAt(shape->textBodyOffset));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    return ParseTextBody(&item, shape);
}

// Reads from just after the start tag of an a:t up to and including its end tag. Units are
// gathered in a staging buffer that belongs to the part and is reused, so the shape's text grows
// in blocks and not character by character.
ResultCode DXmlSlidePart::ParseTextString(DXMLTokenizerItem* item, DXmlShape* shape) {
    using namespace xml_slide_text;
    if (m_textStaging.empty()) {
        try {
            m_textStaging.resize(kXmlTextStagingUnits);
        } catch (const std::bad_alloc&) {
            return kErrPptxNoMemory;
        }
    }
    uint32_t staged = 0;
    for (;;) {
        OSTX_TRY(Next(item));
        if (IsEndNamed(*item, "a:t"))
            break;
        // An element nested in the text is passed over whole, so none of its text reaches the
        // cache.
        if (item->type == XMLItemStartTag) {
            OSTX_TRY(Skip());
            continue;
        }
        if (item->type != XMLItemText)
            continue;
        const char* bytes = item->name;
        const uint32_t length = item->length;
        for (uint32_t i = 0; i < length;) {
            uint16_t units[2];
            unsigned count = 0, used = 0;
            OSTX_TRY(DecodeXmlTextUnit(bytes + i, length - i, units, &count, &used));
            i += used;
            // Checked for the whole character before any unit is stored, so a surrogate pair
            // needing two places cannot overrun the buffer when one is left. Flushed blocks join
            // up, because CacheText appends.
            if (staged + count > kXmlTextStagingUnits) {
                OSTX_TRY(shape->CacheText(m_textStaging.data(), staged));
                staged = 0;
            }
            for (unsigned u = 0; u < count; ++u)
                m_textStaging[staged++] = units[u];
        }
    }
    return staged ? shape->CacheText(m_textStaging.data(), staged) : kResultOk;
}

ResultCode DXmlSlidePart::ParseTextBody(DXMLTokenizerItem* item, DXmlShape* shape) {
    using namespace xml_slide_text;
    if (!item || !shape)
        return kErrBadArgument;
    shape->ResetTextCache();
    if (item->type == XMLItemEmptyTag)
        return kResultOk;
    if (item->type != XMLItemStartTag)
        return kErrPptxMalformedXml;
    // Placeholders on a master or layout keep no text of their own here, but their a:bodyPr and
    // a:lstStyle are still read. Their cache ends up present and empty.
    const bool readParagraphs =
        !((shape->flags & kXmlShapePlaceholder) && (m_kind == kMaster || m_kind == kLayout));
    // A copy is needed because Next overwrites item, and the loop compares each end tag with this
    // name. Nested elements are consumed inside the loop, so the first match closes the body.
    const std::string bodyName = item->name;
    for (;;) {
        OSTX_TRY(Next(item));
        if (item->type == XMLItemEndTag && bodyName == item->name)
            break;
        // An empty-element paragraph is a paragraph all the same: its mark alone.
        if (readParagraphs && item->type == XMLItemEmptyTag &&
            std::strcmp(item->name, "a:p") == 0) {
            const uint32_t start = shape->textLength;
            const uint16_t mark = kXmlParagraphMark;
            OSTX_TRY(shape->CacheText(&mark, 1));
            OSTX_TRY(shape->CacheRunInAdvance());
            // With no a:pPr to point to, the paragraph gets level 0 and kXmlUnset as its offset,
            // which GetShapeParaFormat takes as "nothing to read".
            OSTX_TRY(shape->CacheParagraph(start, 0, kXmlUnset));
            continue;
        }
        if (item->type != XMLItemStartTag)
            continue;
        if (std::strcmp(item->name, "a:lstStyle") == 0) {
            // The offset of the start tag is kept and the styles are left unread;
            // GetShapeTextStyle parses them from here when a level is asked for. Adding m_base
            // makes it an offset that StartAt can return to.
            shape->listStyleOffset = m_base + item->start;
            OSTX_TRY(Skip());
            continue;
        }
        if (std::strcmp(item->name, "a:bodyPr") == 0) {
            for (;;) {
                OSTX_TRY(Next(item));
                if (IsEndNamed(*item, "a:bodyPr"))
                    break;
                if (IsTagNamed(*item, "a:normAutofit"))
                    ReadBodyFit(*item, shape);
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(Skip());
            }
            continue;
        }
        // Passing over whole elements keeps the loop at the body's top level, so an a:p nested
        // deeper in something else is not taken for a paragraph of this body.
        if (!readParagraphs || std::strcmp(item->name, "a:p") != 0) {
            OSTX_TRY(Skip());
            continue;
        }
        const uint32_t paragraphStart = shape->textLength;
        int32_t level = 0;
        uint32_t paragraphOffset = kXmlUnset;
        for (;;) {
            OSTX_TRY(Next(item));
            if (IsEndNamed(*item, "a:p"))
                break;
            if (IsStartNamed(*item, "a:r")) {
                const uint32_t runStart = shape->textLength;
                uint32_t runOffset = kXmlUnset;
                for (;;) {
                    OSTX_TRY(Next(item));
                    if (IsEndNamed(*item, "a:r"))
                        break;
                    if (IsStartNamed(*item, "a:t")) {
                        OSTX_TRY(ParseTextString(item, shape));
                        continue;
                    }
                    if (IsTagNamed(*item, "a:rPr"))
                        runOffset = m_base + item->start;
                    if (item->type == XMLItemStartTag)
                        OSTX_TRY(Skip());
                }
                // A run that added no text gets no record; otherwise the next run would start at
                // the same position and the two could not be told apart.
                if (shape->textLength > runStart)
                    OSTX_TRY(shape->CacheRun(runStart, runOffset));
            } else if (IsTagNamed(*item, "a:br")) {
                const uint32_t breakStart = shape->textLength;
                uint32_t breakOffset = kXmlUnset;
                if (item->type == XMLItemStartTag) {
                    for (;;) {
                        OSTX_TRY(Next(item));
                        if (IsEndNamed(*item, "a:br"))
                            break;
                        if (IsTagNamed(*item, "a:rPr"))
                            breakOffset = m_base + item->start;
                        if (item->type == XMLItemStartTag)
                            OSTX_TRY(Skip());
                    }
                }
                const uint16_t lineBreak = kXmlLineBreak;
                OSTX_TRY(shape->CacheText(&lineBreak, 1));
                // A line break is a run of its own, one unit long, because it can carry its own
                // a:rPr. In "AB", break, "CD" the runs start at 0, 2 and 3.
                OSTX_TRY(shape->CacheRun(breakStart, breakOffset));
            } else if (IsTagNamed(*item, "a:pPr")) {
                paragraphOffset = m_base + item->start;
                if (const char* lvl = item->GetXMLAttrValue("lvl"))
                    level = XmlSignedDecimal(lvl);
                if (item->type == XMLItemStartTag)
                    OSTX_TRY(Skip());
            } else if (item->type == XMLItemStartTag) {
                OSTX_TRY(Skip());
            }
        }
        const uint16_t mark = kXmlParagraphMark;
        OSTX_TRY(shape->CacheText(&mark, 1));
        // The order matters: the mark is cached first, so it falls to the paragraph's last run,
        // and the next run opens behind it. For "AB" the run covers 0 to 3 and the run in advance
        // starts at 3.
        OSTX_TRY(shape->CacheRunInAdvance());
        OSTX_TRY(shape->CacheParagraph(paragraphStart, level, paragraphOffset));
    }
    if (readParagraphs)
        shape->ClearAdvanceRunCache();
    shape->paragraphCount = uint32_t(shape->paragraphs.size());
    shape->runCount = uint32_t(shape->runs.size());
    return kResultOk;
}

// Sets kXmlShapeHasText on a plain shape that holds text. Text boxes, placeholders and shapes
// already flagged return at once, without a parse.
ResultCode DXmlSlidePart::CheckForAutoshapeText(DXmlShape* shape) {
    if (!shape)
        return kErrBadArgument;
    if (shape->flags & (kXmlShapeTextBox | kXmlShapePlaceholder | kXmlShapeHasText))
        return kResultOk;
    if (shape->textBodyOffset == kXmlUnset)
        return kResultOk;
    OSTX_TRY(ParseTextBody(shape));
    // A body with one empty paragraph still caches that paragraph's mark, a length of 1, so only
    // more than that counts as text.
    if (shape->textLength > 1)
        shape->flags |= kXmlShapeHasText;
    return kResultOk;
}

// ---- Access ----

ResultCode DXmlSlidePart::GetShapeText(DXmlShape* shape, uint16_t** text, uint32_t* length) {
    OSTX_TRY(EnsureText(shape));
    return shape->GetCachedText(text, length);
}

ResultCode DXmlSlidePart::GetShapeTextInParts(DXmlShape* shape, uint32_t start, uint16_t* buffer,
                                              uint32_t count, uint32_t* copied) {
    OSTX_TRY(EnsureText(shape));
    shape->GetCachedTextInParts(start, buffer, count, copied);
    return kResultOk;
}

// An index past the last paragraph is reported as success with the outputs unchanged. Callers have
// to preset them to notice it.
ResultCode DXmlSlidePart::GetShapeParaRun(DXmlShape* shape, uint32_t index, uint32_t* level,
                                          uint32_t* start, uint32_t* end) {
    OSTX_TRY(EnsureText(shape));
    if (index >= shape->paragraphs.size())
        return kResultOk;
    if (level)
        *level = uint32_t(shape->paragraphs[index].level);
    if (start)
        *start = shape->paragraphs[index].start;
    if (end)
        *end = shape->ParagraphEnd(index);
    return kResultOk;
}

ResultCode DXmlSlidePart::GetShapeParaRun(DXmlShape* shape, uint32_t character, uint32_t* index) {
    if (!shape || !index)
        return kErrBadArgument;
    // This overload does not parse: if the text has not been cached yet, it answers kXmlUnset with
    // success. The position at the very end of the text lies in no paragraph here and gives
    // kErrPptxNoParagraph, whereas FindOffset assigns it to the last one.
    if (shape->paragraphCount == kXmlUnset) {
        *index = kXmlUnset;
        return kResultOk;
    }
    for (uint32_t p = 0; p < shape->paragraphs.size(); ++p) {
        if (shape->paragraphs[p].start <= character && character < shape->ParagraphEnd(p)) {
            *index = p;
            return kResultOk;
        }
    }
    return kErrPptxNoParagraph;
}

ResultCode DXmlSlidePart::GetShapeCharRun(DXmlShape* shape, uint32_t index, uint32_t* start,
                                          uint32_t* end) {
    OSTX_TRY(EnsureText(shape));
    if (index >= shape->runs.size())
        return kResultOk;
    if (start)
        *start = shape->runs[index].start;
    if (end)
        *end = shape->RunEnd(index);
    return kResultOk;
}

ResultCode DXmlSlidePart::GetShapeCharFormat(DXmlShape* shape, uint32_t runIndex,
                                             PowerPointCharFormat* format) {
    OSTX_TRY(EnsureText(shape));
    // A run without an a:rPr is a success that leaves format as the caller prepared it, so
    // inherited values placed there beforehand survive.
    if (!format || runIndex >= shape->runs.size() || shape->runs[runIndex].offset == kXmlUnset)
        return kResultOk;
    // Formats are not cached but read from the XML at the stored offset. This moves the part's
    // tokenizer, so it must not be called in the middle of another read of the same part.
    OSTX_TRY(StartAt(shape->runs[runIndex].offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    return ParseCharacterProperties(&item, "a:rPr", format);
}

ResultCode DXmlSlidePart::GetShapeParaFormat(DXmlShape* shape, uint32_t paragraphIndex,
                                             PowerPointParaFormat* para,
                                             PowerPointCharFormat* chars) {
    OSTX_TRY(EnsureText(shape));
    if (!para || paragraphIndex >= shape->paragraphs.size() ||
        shape->paragraphs[paragraphIndex].offset == kXmlUnset)
        return kResultOk;
    OSTX_TRY(StartAt(shape->paragraphs[paragraphIndex].offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(Next(&item));
    return ParseParagraphProperties(&item, "a:pPr", para, chars);
}

ResultCode DXmlSlidePart::GetShapeTextStyle(DXmlShape* shape, uint32_t level,
                                            PowerPointParaFormat* para,
                                            PowerPointCharFormat* chars) {
    OSTX_TRY(EnsureText(shape));
    if (shape->listStyleOffset == kXmlUnset)
        return kResultOk;
    return ParseStyleSheet(level, shape->listStyleOffset, "a:lstStyle", para, chars);
}

// Shared by the title and body styles: parses a level on first use and answers from cache
// afterwards. The cache must have nine entries, for levels 0 to 8. If the master has no such
// style, the result is success with the outputs untouched.
ResultCode DXmlSlidePart::GetMasterStyle(MasterStyleLevel* cache, uint32_t offset, const char* name,
                                         uint32_t level, PowerPointParaFormat* para,
                                         PowerPointCharFormat* chars) {
    if (offset == kXmlUnset)
        return kResultOk;
    if (level > 8)
        return kErrPptxStyleLevel;
    MasterStyleLevel& entry = cache[level];
    if (!entry.parsed) {
        // Cleared before parsing, so that values left by an attempt that failed halfway do not mix
        // with the new ones. As parsed is set only after success, a failed level is tried again on
        // the next call.
        entry.para = PowerPointParaFormat{};
        entry.chars = PowerPointCharFormat{};
        OSTX_TRY(ParseStyleSheet(level, offset, name, &entry.para, &entry.chars));
        entry.parsed = 1;
    }
    if (para)
        *para = entry.para;
    if (chars)
        *chars = entry.chars;
    return kResultOk;
}

ResultCode DXmlSlidePart::GetTitleMasterStyle(uint32_t level, PowerPointParaFormat* para,
                                              PowerPointCharFormat* chars) {
    return GetMasterStyle(m_titleStyles, m_titleStyleOffset, "p:titleStyle", level, para, chars);
}

ResultCode DXmlSlidePart::GetBodyMasterStyle(uint32_t level, PowerPointParaFormat* para,
                                             PowerPointCharFormat* chars) {
    return GetMasterStyle(m_bodyStyles, m_bodyStyleOffset, "p:bodyStyle", level, para, chars);
}

// ---- Numbering ----

ResultCode DXmlSlidePart::CreateDefaultNumberFormat(uint32_t level, PowerPointParaFormat* format) {
    if (!format)
        return kResultOk;
    // Scheme numbers and left margins (EMU) of the nine levels of a fresh numbered list.
    static constexpr struct {
        uint32_t scheme;
        int32_t margin;
    } kLevels[9] = {{3, 514350},  {0, 914400},   {6, 1314450}, {2, 1771650}, {9, 2228850},
                    {5, 2686050}, {12, 3143250}, {8, 3600450}, {4, 4057650}};
    *format = PowerPointParaFormat{};
    format->autoNumbering = kXmlAutoNumbered;
    // The negative indent hangs the number to the left of the text: at level 0 the margin of
    // 514350 puts it at 0, and at level 1 the margin of 914400 puts it at 400050.
    format->indentEmu = -514350;
    if (level <= 8) {
        // The scheme number sits above the low eight bits, beside the kXmlAutoNumbered flag. Level
        // 0 has scheme 3, which adds 0x300. Levels above 8 get the flag and the indent but no
        // scheme or margin from the table.
        format->autoNumbering |= kLevels[level].scheme << 8;
        format->leftMarginEmu = kLevels[level].margin;
    }
    return kResultOk;
}

// Picks the number format a paragraph should continue: from the nearest fitting paragraph ahead of
// before, else from the one following after, else the default of the level. The result is
// allocated with new and belongs to the caller. If the paragraph numbered has no automatic
// numbering, the call succeeds and *format is left alone.
ResultCode DXmlSlidePart::FindBaseNumberFormat(DXmlShape* shape, uint32_t before, uint32_t after,
                                               uint32_t numbered, uint32_t level,
                                               PowerPointParaFormat** format) {
    if (!format)
        return kErrBadArgument;
    OSTX_TRY(EnsureText(shape));
    PowerPointParaFormat own{};
    PowerPointCharFormat ownChars{};
    OSTX_TRY(GetShapeParaFormat(shape, numbered, &own, &ownChars));
    if (!(own.autoNumbering & kXmlAutoNumbered))
        return kResultOk;
    PowerPointParaFormat taken{};
    bool found = false;
    const auto count = uint32_t(shape->paragraphs.size());
    // Walks back from before - 1, passing over deeper levels, and stops at the first paragraph of
    // the same or a shallower level. With levels 0, 1, 2, 2, before 4 and level 1, it skips
    // paragraphs 3 and 2 and takes 1. A shallower paragraph ends the list, so nothing beyond it is
    // considered.
    for (uint32_t p = before < count ? before : count; p-- > 0;) {
        const auto l = shape->paragraphs[p].level;
        if (l > int32_t(level))
            continue;
        if (l == int32_t(level)) {
            PowerPointCharFormat c{};
            OSTX_TRY(GetShapeParaFormat(shape, p, &taken, &c));
            found = true;
        }
        break;
    }
    // Reached when nothing ahead matched; only the single paragraph right behind after is looked
    // at. Passing kXmlUnset as after turns this step off.
    if (!found && after != kXmlUnset && after + 1 < count &&
        shape->paragraphs[after + 1].level == int32_t(level)) {
        PowerPointCharFormat c{};
        OSTX_TRY(GetShapeParaFormat(shape, after + 1, &taken, &c));
        found = true;
    }
    // A neighbour at the right level may turn out not to be numbered. The default then replaces
    // everything read from it, not just the numbering. The result can be ignored, since the call
    // fails for no level and a null format is simply accepted.
    if (!found || !(taken.autoNumbering & kXmlAutoNumbered))
        (void)CreateDefaultNumberFormat(level, &taken);
    auto* copy = new (std::nothrow) PowerPointParaFormat(taken);
    if (!copy)
        return kErrPptxNoMemory;
    *format = copy;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
