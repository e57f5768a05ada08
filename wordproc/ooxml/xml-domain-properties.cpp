// Run and paragraph property elements of a story part: finding the `w:rPr` of a character and
// the `w:pPr` of a paragraph, copying them as XML (whole, or without tracked-change and hidden
// marks), removing them and putting property XML in their place (ECMA-376 Part 1, 17.3.1.26
// and 17.3.2.28).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-property-writer.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/stream-buffer.h"

namespace {

bool StartOf(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && Is(item, name);
}

// An element written as one empty tag arrives as its own item type with no end tag to follow, so
// the walks must test for it apart from a start tag and must not call SkipElement on it.
bool EmptyOf(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEmptyTag && Is(item, name);
}

} // namespace

// The walks below read a part's XML that the first pass has already read whole: running out of
// input inside an element means the stream no longer holds what the tables say.
static ResultCode NextPropertyItem(ResultCode rc) {
    return rc == kXMLEndOfInput ? kErrXmlDomainCorrupt : rc;
}

// SkipElement answers with the tokenizer's own codes, which callers of this class do not expect.
// Input that ends early or a malformed attribute becomes corruption, lack of memory gets the
// domain's code, and other values pass through unchanged.
static ResultCode SkipResult(unsigned rc) {
    if (rc == kXMLOk)
        return kResultOk;
    if (rc == kXMLOutOfMemory)
        return kErrXmlDomainNoMemory;
    if (rc == kXMLEndOfInput || rc == kXMLBadAttribute)
        return kErrXmlDomainCorrupt;
    return ResultCode(rc);
}

// Works in two stages: pick the element that holds the properties (the run, or the paragraph's
// w:pPr for a mark), then walk its direct children. The answer has three forms: found with the
// offset of the w:rPr; not found with a non-zero offset, the place where a new one belongs; or not
// found with offset 0, meaning there is no place for one. Callers rely on that 0.
ResultCode DXmlDomainPart::FindRpr(uint32_t cp, uint32_t* offset, bool* found) {
    // Cleared before anything can return, so that the early exits below read as "no place". Either
    // pointer may be null.
    if (offset)
        *offset = 0;
    if (found)
        *found = false;
    CharInfoCacheItem info;
    OSTX_TRY(GetCharacterInfo(cp, &info));
    DXMLTokenizerItem item{};
    uint32_t element = 0;
    switch (info.charType) {
    case IDataProvider::ctParagraphEnd: {
        // The mark's run properties live in the paragraph's w:pPr.
        if (info.paragraph.kind != DXmlElement::kParagraph)
            return kResultOk;
        OSTX_TRY(RestartTokenizer(info.paragraph.startTagBegin));
        OSTX_TRY(NextPropertyItem(NextItem(&item)));
        if (!StartOf(item, "w:p"))
            return kResultOk;
        for (;;) {
            OSTX_TRY(NextPropertyItem(NextItem(&item)));
            if (StartOf(item, "w:pPr")) {
                // Item positions count from m_tokenizerBase, not from the start of the stream:
                // with a base of 4000 and item.start of 25 the element lies at 4025.
                element = m_tokenizerBase + item.start;
                break;
            }
            // With no open w:pPr ahead of the first run or the paragraph's end, the mark has
            // nothing to hold a w:rPr, and offset stays 0.
            if (EmptyOf(item, "w:pPr") || StartOf(item, "w:r") || item.type == XMLItemEndTag)
                return kResultOk;
            // Other children are passed over whole. Without this their inner tags would be taken
            // for children of the paragraph, and the first nested end tag would end the walk.
            if (item.type == XMLItemStartTag)
                OSTX_TRY(SkipResult(m_tokenizer.SkipElement(nullptr, nullptr)));
        }
        break;
    }
    case IDataProvider::ctCellEnd:
        return kResultOk;
    case IDataProvider::ctFieldBegin: {
        OSTX_TRY(RestartTokenizer(info.byteOffset));
        OSTX_TRY(NextPropertyItem(NextItem(&item)));
        // A field character sits inside a run, so that run's properties are the ones wanted.
        if (EmptyOf(item, "w:fldChar")) {
            if (info.run.kind != DXmlElement::kRun)
                return kResultOk;
            element = info.run.startTagBegin;
            break;
        }
        // A w:fldSimple or w:hyperlink: its first run speaks for it.
        for (;;) {
            // Nothing is skipped in this walk, so a run nested deeper inside the element is found
            // as well. Reaching the end of the paragraph first leaves offset at 0.
            OSTX_TRY(NextPropertyItem(NextItem(&item)));
            if (StartOf(item, "w:r")) {
                element = m_tokenizerBase + item.start;
                break;
            }
            if (item.type == XMLItemEndTag && Is(item, "w:p"))
                return kResultOk;
        }
        break;
    }
    default:
        if (info.run.kind != DXmlElement::kRun)
            return kResultOk;
        element = info.run.startTagBegin;
        break;
    }

    OSTX_TRY(RestartTokenizer(element));
    OSTX_TRY(NextPropertyItem(NextItem(&item)));
    // A container written as an empty tag has no inside where a w:rPr could stand, so it is
    // reported as "no place".
    if (item.type != XMLItemStartTag)
        return kResultOk;
    // A run's w:rPr is its first child. The mark's w:rPr in a w:pPr comes after the paragraph
    // properties and before w:sectPr and w:pPrChange (ECMA-376 Part 1, 17.3.1.26): a new one
    // goes there, so that a w:pPr written by other programs stays in schema order.
    const bool inParagraphProperties = Is(item, "w:pPr");
    // For a run this stays the insertion point if no w:rPr turns up. A plain 5-byte w:r start tag
    // at 100 gives 105, ahead of the run's text.
    uint32_t at = m_tokenizerBase + item.end;
    bool seen = false;
    for (;;) {
        OSTX_TRY(NextPropertyItem(NextItem(&item)));
        // An empty <w:rPr/> counts: a second element beside it would make the XML invalid.
        if (StartOf(item, "w:rPr") || EmptyOf(item, "w:rPr")) {
            at = m_tokenizerBase + item.start;
            seen = true;
            break;
        }
        // In a w:pPr the insertion point moves to whichever comes first: the end tag, w:sectPr or
        // w:pPrChange. Stopping there also keeps the old properties recorded inside w:pPrChange
        // out of the search.
        if (inParagraphProperties &&
            (item.type == XMLItemEndTag || Is(item, "w:sectPr") || Is(item, "w:pPrChange"))) {
            at = m_tokenizerBase + item.start;
            break;
        }
        if (item.type == XMLItemEndTag)
            break;
        if (item.type == XMLItemStartTag)
            OSTX_TRY(SkipResult(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
    if (offset)
        *offset = at;
    if (found)
        *found = seen;
    return kResultOk;
}

// Gives the same three forms of answer as FindRpr, for the paragraph that contains cp. The place
// for a new w:pPr is directly behind the w:p start tag, since it has to be the paragraph's first
// child.
ResultCode DXmlDomainPart::FindPpr(uint32_t cp, uint32_t* offset, bool* found) {
    if (offset)
        *offset = 0;
    if (found)
        *found = false;
    CharInfoCacheItem info;
    OSTX_TRY(GetCharacterInfo(cp, &info));
    // If both tags begin at the same offset there is no space between them for a child, so the
    // answer is offset 0.
    if (info.paragraph.kind != DXmlElement::kParagraph ||
        info.paragraph.startTagBegin == info.paragraph.endTagBegin)
        return kResultOk;
    OSTX_TRY(RestartTokenizer(info.paragraph.startTagBegin));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextPropertyItem(NextItem(&item)));
    if (!StartOf(item, "w:p"))
        return kResultOk;
    uint32_t at = m_tokenizerBase + item.end;
    bool seen = false;
    for (;;) {
        OSTX_TRY(NextPropertyItem(NextItem(&item)));
        if (StartOf(item, "w:pPr") || EmptyOf(item, "w:pPr")) {
            at = m_tokenizerBase + item.start;
            seen = true;
            break;
        }
        // A w:pPr stands before the paragraph's content, so the first run ends the search and long
        // paragraphs need not be read through.
        if (StartOf(item, "w:r") || item.type == XMLItemEndTag)
            break;
        if (item.type == XMLItemStartTag)
            OSTX_TRY(SkipResult(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
    if (offset)
        *offset = at;
    if (found)
        *found = seen;
    return kResultOk;
}

// Inserts a filtered copy of `element` into the buffer at `position`, moving what stood there
// behind it. `element` must be the start tag the tokenizer has just returned, because the walk
// goes on from that point to its end tag. A position beyond the present length is pulled back to
// it.
ResultCode DXmlDomainPart::CopyPrToBuffer(uint32_t base, const DXMLTokenizerItem& element,
                                          char** buffer, unsigned* length, unsigned position,
                                          bool dropHidden, bool dropTracked) {
    if (!buffer || !length || !m_streamBuffer)
        return kErrBadArgument;
    if (position > *length)
        position = *length;
    // The stretches to copy, gathered first and read from the stream afterwards, so that the
    // reads do not disturb the tokenizer's walk.
    std::vector<std::pair<uint32_t, uint32_t>> stretches;
    // Start of the stretch not yet recorded. A left-out child closes the stretch at its own start
    // and opens the next one behind its end. Take a w:rPr at 100 with a 7-byte start tag, a 6-byte
    // w:b, an 11-byte w:vanish to drop and an 8-byte end tag: the stretches are 100 to 113 and 124
    // to 132, 21 bytes together.
    uint32_t copyStart = base + element.start;
    unsigned kept = 0;
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(NextPropertyItem(NextItem(&item)));
        const uint32_t at = base + item.start;
        // A w:rPr inside a w:pPr is left out whatever the flags say. GetPpr puts it back through
        // GetRpr, which applies the same filters to its children.
        const bool nested = StartOf(item, "w:rPr") || StartOf(item, "w:pPr");
        const bool trackedElement =
            dropTracked && (StartOf(item, "w:rPrChange") || StartOf(item, "w:pPrChange"));
        const bool trackedMark = dropTracked && (EmptyOf(item, "w:ins") || EmptyOf(item, "w:del"));
        const bool hidden = dropHidden && EmptyOf(item, "w:vanish");
        if (nested || trackedElement) {
            stretches.emplace_back(copyStart, at);
            unsigned end = 0;
            OSTX_TRY(SkipResult(m_tokenizer.SkipElement(nullptr, &end)));
            copyStart = base + end;
            continue;
        }
        if (trackedMark || hidden) {
            stretches.emplace_back(copyStart, at);
            copyStart = base + item.end;
            continue;
        }
        // Children with content are skipped whole, so an end tag seen here belongs to `element`
        // itself and completes the last stretch.
        if (item.type == XMLItemEndTag) {
            stretches.emplace_back(copyStart, base + item.end);
            break;
        }
        // White space between children is copied but keeps no element alive.
        if (item.type != XMLItemText)
            ++kept;
        if (item.type == XMLItemStartTag)
            OSTX_TRY(SkipResult(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
    if (kept == 0)
        return kResultOk; // only left-out children, or none: nothing worth copying

    // The reads below move the stream's position, so it is noted here and put back after the last
    // stretch.
    const unsigned resume = m_streamBuffer->GetPosition();
    unsigned at = position;
    std::unique_ptr<char[]> bytes;
    unsigned room = 0;
    for (const auto& [from, to] : stretches) {
        // Two left-out children side by side, such as w:ins directly followed by w:del, leave a
        // stretch of zero bytes between them.
        if (to <= from)
            continue;
        const unsigned count = to - from;
        // The scratch block is reused and replaced only for a longer stretch. Its old content need
        // not survive, as it has already been inserted.
        if (count > room) {
            bytes.reset(new (std::nothrow) char[count]);
            if (!bytes)
                return kErrWordStoreNoMemory;
            room = count;
        }
        OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(from)));
        OSTX_TRY(m_streamBuffer->ReadData(bytes.get(), count));
        const ResultCode rc = InsertToBuffer(at, bytes.get(), count, buffer, length);
        // Earlier stretches may already be in the buffer, so the length is set to 0 rather than
        // leaving half an element. Text the caller had there before is given up too.
        if (rc != kResultOk) {
            *length = 0;
            return rc;
        }
        at += count;
    }
    return m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(resume));
}

// Adds nothing and still succeeds when the character has no w:rPr, an empty one, or one whose
// children are all filtered out. Callers tell by comparing the length before and after.
ResultCode DXmlDomainPart::GetRpr(uint32_t cp, char** buffer, unsigned* length, unsigned position,
                                  bool dropHidden, bool dropTracked) {
    if (!buffer || !length)
        return kErrBadArgument;
    uint32_t offset = 0;
    bool found = false;
    OSTX_TRY(FindRpr(cp, &offset, &found));
    // The flag decides here, not the offset: a non-zero offset without it is merely a place for
    // insertion.
    if (!found)
        return kResultOk;
    OSTX_TRY(RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    for (;;) {
        OSTX_TRY(NextPropertyItem(NextItem(&item)));
        if (StartOf(item, "w:rPr"))
            return CopyPrToBuffer(m_tokenizerBase, item, buffer, length, position, dropHidden,
                                  dropTracked);
        if (EmptyOf(item, "w:rPr") || item.type == XMLItemEndTag)
            return kResultOk;
        if (item.type == XMLItemStartTag)
            OSTX_TRY(SkipResult(m_tokenizer.SkipElement(nullptr, nullptr)));
    }
}

// Appends the complete w:rPr, tracked changes and hidden marks included, behind what the buffer
// already holds.
ResultCode DXmlDomainPart::GetRawCharFormat(uint32_t cp, char** buffer, unsigned* length) {
    if (!buffer || !length)
        return kErrBadArgument;
    return GetRpr(cp, buffer, length, *length, false, false);
}

// Builds the result in two steps, because CopyPrToBuffer leaves the nested w:rPr out: first the
// paragraph properties, then the mark's run properties inside them. Pass the cp of the paragraph's
// end, as the same cp goes to GetRpr, which takes the mark's properties there.
ResultCode DXmlDomainPart::GetPpr(uint32_t cp, char** buffer, unsigned* length, bool dropHidden,
                                  bool dropTracked) {
    if (!buffer || !length)
        return kErrBadArgument;
    const unsigned before = *length;
    uint32_t offset = 0;
    bool found = false;
    OSTX_TRY(FindPpr(cp, &offset, &found));
    if (found) {
        OSTX_TRY(RestartTokenizer(offset));
        DXMLTokenizerItem item{};
        for (;;) {
            OSTX_TRY(NextPropertyItem(NextItem(&item)));
            if (StartOf(item, "w:pPr")) {
                OSTX_TRY(CopyPrToBuffer(m_tokenizerBase, item, buffer, length, *length, dropHidden,
                                        dropTracked));
                break;
            }
            if (EmptyOf(item, "w:pPr") || StartOf(item, "w:r") || item.type == XMLItemEndTag)
                break;
            if (item.type == XMLItemStartTag)
                OSTX_TRY(SkipResult(m_tokenizer.SkipElement(nullptr, nullptr)));
        }
    }
    // The mark's run properties go last, before "</w:pPr>".
    static constexpr unsigned kEndTag = 8;
    // 15 bytes is the length of a bare start and end tag, so growth of at least that much means a
    // w:pPr was copied. If the buffer held 40 bytes and now holds 70, the w:rPr goes in at 62.
    // This relies on the copy ending in exactly the 8-byte end tag.
    if (*length >= before + kEndTag + 7)
        return GetRpr(cp, buffer, length, *length - kEndTag, dropHidden, dropTracked);
    const unsigned bare = *length;
    OSTX_TRY(GetRpr(cp, buffer, length, bare, dropHidden, dropTracked));
    // No growth means there are no properties of either kind, and wrapping would only produce an
    // empty w:pPr.
    if (*length == bare)
        return kResultOk;
    OSTX_TRY(InsertToBuffer(bare, "<w:pPr>", 7, buffer, length));
    return InsertToBuffer(*length, "</w:pPr>", kEndTag, buffer, length);
}

// ---- Removing and replacing ----

/// Removes the property element `name` that starts at `offset` (tracked).
static ResultCode RemovePropertyElement(DXmlDomainPart* part, uint32_t offset, const char* name) {
    OSTX_TRY(part->RestartTokenizer(offset));
    DXMLTokenizer* tokenizer = part->GetTokenizer();
    DXMLTokenizerItem item{};
    const unsigned rc = tokenizer->ParseItem(&item);
    if (rc != kXMLOk)
        return rc == kXMLOutOfMemory ? kErrXmlDomainNoMemory : kErrXmlDomainCorrupt;
    // Right as it stands for an empty tag; for a start tag SkipElement replaces it with the end of
    // the whole element.
    unsigned end = item.end;
    if (StartOf(item, name))
        OSTX_TRY(SkipResult(tokenizer->SkipElement(nullptr, &end)));
    else if (!EmptyOf(item, name))
        return kErrXmlDomainCorrupt;
    OSTX_TRY(part->RemoveAndTrack(DXmlDomainPart::kNoCp, offset, end));
    // Cached character information holds byte offsets, which the removal has shifted. The callers
    // look the character up again in their next round.
    part->ClearCache();
    return kResultOk;
}

// Repeats until FindRpr finds nothing, so duplicates go too. With one element the first round
// removes it and the second returns success.
ResultCode DXmlDomainPart::RemoveRpr(uint32_t cp) {
    // Each round removes bytes, so the walk ends; the bound only guards against a part that
    // keeps answering with the same element.
    for (unsigned round = 0; round < 64; ++round) {
        uint32_t offset = 0;
        bool found = false;
        OSTX_TRY(FindRpr(cp, &offset, &found));
        if (!found)
            return kResultOk;
        OSTX_TRY(RemovePropertyElement(this, offset, "w:rPr"));
    }
    return kErrXmlDomainCorrupt;
}

ResultCode DXmlDomainPart::RemovePpr(uint32_t cp) {
    for (unsigned round = 0; round < 64; ++round) {
        uint32_t offset = 0;
        bool found = false;
        OSTX_TRY(FindPpr(cp, &offset, &found));
        if (!found)
            return kResultOk;
        OSTX_TRY(RemovePropertyElement(this, offset, "w:pPr"));
    }
    return kErrXmlDomainCorrupt;
}

namespace {} // namespace

// Gives the mark of cp's paragraph the run properties of the character at cp, without
// tracked-change and hidden marks. The copy is taken before the removal because cp may be the mark
// itself. If the copy is empty, the mark ends up with no run properties.
ResultCode DXmlDomainPart::ReplaceEOPRpr(uint32_t cp) {
    if (!m_paragraphPlex)
        return kErrBadArgument;
    PropertyText copy;
    OSTX_TRY(GetRpr(cp, &copy.bytes, &copy.length, 0, true, true));
    unsigned start = 0;
    unsigned end = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeByOffset(cp, &start, &end, nullptr));
    if (end <= start)
        return kErrXmlDomainCorrupt;
    // The range excludes its end: a paragraph from 10 to 25 has its mark at 24.
    const uint32_t mark = end - 1;
    OSTX_TRY(RemoveRpr(mark));
    uint32_t offset = 0;
    // Asked again after the removal, now for the insertion point; 0 means there is no open w:pPr
    // to insert into.
    OSTX_TRY(FindRpr(mark, &offset, nullptr));
    if (copy.length == 0)
        return kResultOk;
    if (offset != 0) {
        OSTX_TRY(InsertAndTrack(start, offset, copy.bytes, copy.length));
        ClearCache();
        return kResultOk;
    }
    // No w:pPr yet: one made for the mark's properties, right after the w:p start tag.
    OSTX_TRY(FindPpr(mark, &offset, nullptr));
    if (offset == 0)
        return kResultOk;
    OSTX_TRY(PrependAndAppendToBuffer("<w:pPr>", 7, "</w:pPr>", 8, &copy.bytes, &copy.length));
    OSTX_TRY(InsertAndTrack(start, offset, copy.bytes, copy.length));
    ClearCache();
    return kResultOk;
}

// Splits the runs that cross either edge, so that a change to the range does not reach characters
// outside it. Needs from < to, because it looks at to - 1. For a run from 10 to 20 and a range
// from 13 to 17, it splits at 13 and then at 17.
ResultCode DXmlDomainPart::SplitRunsAtEdges(uint32_t from, uint32_t to) {
    CharInfoCacheItem info;
    uint32_t gap = 0;
    OSTX_TRY(GetCharacterInfo(from, &info));
    if (info.run.kind == DXmlElement::kRun && info.run.firstCp < from)
        OSTX_TRY(SplitRun(from, &gap));
    // Looked up afresh, as the first split may have changed the run that holds the last character.
    OSTX_TRY(GetCharacterInfo(to - 1, &info));
    if (info.run.kind == DXmlElement::kRun && info.run.endCp > to)
        OSTX_TRY(SplitRun(to, &gap));
    return kResultOk;
}

// Replaces the w:rPr of the runs and paragraph marks in the range. `bytes` is a complete w:rPr
// element; a length of 0 just removes the present ones.
ResultCode DXmlDomainPart::SetRpr(uint32_t from, uint32_t to, const char* bytes, unsigned length) {
    if (length != 0 && !bytes)
        return kErrBadArgument;
    if (from >= to)
        return kResultOk;
    OSTX_TRY(SplitRunsAtEdges(from, to));
    CharInfoCacheItem info;
    ResultCode rc = kResultOk;
    for (uint32_t cp = from; cp < to && rc == kResultOk;) {
        rc = GetCharacterInfo(cp, &info);
        if (rc != kResultOk)
            break;
        if (info.charType == IDataProvider::ctParagraphEnd)
            rc = PrepareParagraphTag(cp);
        uint32_t offset = 0;
        bool found = false;
        if (rc == kResultOk)
            rc = FindRpr(cp, &offset, &found);
        if (rc == kResultOk && found)
            rc = RemoveRpr(cp);
        // The offset found before the removal still holds: it is where the removed element began,
        // and only bytes from there onwards went away.
        if (rc == kResultOk && offset != 0 && length != 0)
            rc = InsertAndTrack(kNoCp, offset, bytes, length);
        // A run is handled once and then stepped over, while characters outside runs go one at a
        // time. Moving to cp + 1 when the run's end is not ahead keeps the loop advancing.
        const uint32_t next = info.run.kind == DXmlElement::kRun ? info.run.endCp : 0;
        cp = next > cp ? next : cp + 1;
    }
    ClearCache();
    return rc;
}

// Replaces the w:pPr of the paragraphs the range touches, even when it covers just part of one.
// `bytes` is a complete w:pPr element, or empty to remove the present one.
ResultCode DXmlDomainPart::SetPpr(uint32_t from, uint32_t to, const char* bytes, unsigned length) {
    if (length != 0 && !bytes)
        return kErrBadArgument;
    if (!m_paragraphPlex)
        return kErrBadArgument;
    ResultCode rc = kResultOk;
    for (uint32_t cp = from; cp < to && rc == kResultOk;) {
        unsigned start = 0;
        unsigned end = 0;
        wdBMLLVC entry;
        rc = m_paragraphPlex->GetRangeByOffset(cp, &start, &end, &entry);
        // A range that does not reach past cp would be fetched again without end, so the walk
        // stops there.
        if (rc != kResultOk || end <= cp)
            break;
        // Advanced before the checks below, so that their `continue` moves on to the next
        // paragraph.
        cp = end;
        uint32_t mark = end - 1;
        // In a row-end entry the position examined is one before the last: for a range from 30 to
        // 42 it is 40, not 41. The comparison with start keeps it inside the range.
        if ((entry.flags & LvcEntry::kRowEnd) && mark > start)
            --mark;
        CharInfoCacheItem info;
        rc = GetCharacterInfo(mark, &info);
        // An entry that ends in something else, such as a cell end, is passed over without an
        // error.
        if (rc != kResultOk || info.charType != IDataProvider::ctParagraphEnd)
            continue;
        rc = PrepareParagraphTag(mark);
        PropertyText kept;
        // Taken before RemovePpr, because the mark's w:rPr lies inside the w:pPr and disappears
        // with it. Nothing is filtered, so its tracked-change marks are kept.
        if (rc == kResultOk)
            rc = GetRpr(mark, &kept.bytes, &kept.length, 0, false, false);
        uint32_t offset = 0;
        bool found = false;
        if (rc == kResultOk)
            rc = FindPpr(mark, &offset, &found);
        if (rc == kResultOk && found)
            rc = RemovePpr(mark);
        if (rc == kResultOk && offset != 0 && length != 0)
            rc = InsertAndTrack(kNoCp, offset, bytes, length);
        if (rc != kResultOk || kept.length == 0)
            continue;
        // The mark keeps its own run properties whatever the new text says.
        rc = FindRpr(mark, &offset, &found);
        // The new w:pPr may bring a w:rPr of its own; it has to go first, or the paragraph would
        // hold two.
        if (rc == kResultOk && found)
            rc = RemoveRpr(mark);
        if (rc == kResultOk && offset != 0)
            rc = InsertAndTrack(kNoCp, offset, kept.bytes, kept.length);
    }
    ClearCache();
    return rc;
}
