// Removing text from a story part: inside one paragraph (the XML only, cut from the back so
// that the offsets of the earlier pieces hold), across paragraphs and table rows (with the
// paragraph plex, the byte cache and the domain size), merging two paragraphs, unwrapping a
// field or hyperlink, and removing smart-tag wrappers. Every byte change is a tracked removal
// or insertion of the part, so one undo takes the whole edit back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/utf16.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/stream-buffer.h"

namespace {

/// One span of bytes to remove.
struct Span {
    uint32_t offset;
    uint32_t length;
};

} // namespace

ResultCode DXmlDomainPart::RemoveTextInParagraph(uint32_t from, uint32_t to) {
    return RemoveTextInParagraph(from, to, 0);
}

ResultCode DXmlDomainPart::RemoveTextInParagraph(uint32_t from, uint32_t to, uint32_t depth) {
    return RemoveTextInParagraph(from, to, depth, nullptr, nullptr);
}

ResultCode DXmlDomainPart::RemoveTextInParagraph(uint32_t from, uint32_t to,
                                                 const DXmlElementStack& first,
                                                 const DXmlElementStack& last, uint64_t readAt) {
    const bool current = m_streamBuffer && m_streamBuffer->GetChangeCount() == readAt;
    return current ? RemoveTextInParagraph(from, to, 0, &first, &last)
                   : RemoveTextInParagraph(from, to, 0, nullptr, nullptr);
}

ResultCode DXmlDomainPart::RemoveTextInParagraph(uint32_t from, uint32_t to, uint32_t depth,
                                                 const DXmlElementStack* firstRead,
                                                 const DXmlElementStack* lastRead) {
    if (from == to)
        return kResultOk;
    // Each level of the pieces is one level of elements: a hostile nesting ends here rather
    // than in the stack.
    if (depth > kMaxRemoveDepth)
        return kErrXmlDomainCorrupt;
    if (from > to)
        return kErrBadArgument;
    DXmlElementStack first;
    DXmlElementStack last;
    if (firstRead && lastRead) {
        first = *firstRead;
        last = *lastRead;
    } else {
        OSTX_TRY(GetElementStack(from, &first));
        OSTX_TRY(GetElementStack(to - 1, &last));
    }
    // Two characters of different paragraphs: the tables do not describe this XML. Refused
    // before anything changes, so that the caller does not shrink its tables for bytes that
    // stay.
    if (first.GetCount() == 0 || last.GetCount() == 0 || !first.found || !last.found ||
        first.GetElement(0).startTagBegin != last.GetElement(0).startTagBegin)
        return kErrXmlDomainCorrupt;
    // A character outside the Basic Multilingual Plane is two positions of one UTF-8
    // sequence: a range that would cut it is refused.
    if (IsLowSurrogate(first.character) || IsHighSurrogate(last.character))
        return kErrBadArgument;
    const uint64_t unchanged = m_streamBuffer ? m_streamBuffer->GetChangeCount() : 0;
    OSTX_TRY(SetPreserveSpaceAttr(first));
    // The preserve attribute may have lengthened a start tag before the range: the stacks are
    // read again unless nothing was written.
    if (!m_streamBuffer || m_streamBuffer->GetChangeCount() != unchanged) {
        OSTX_TRY(GetElementStack(from, &first));
        OSTX_TRY(GetElementStack(to - 1, &last));
    }

    uint32_t common = 0;
    const uint32_t shared = std::min(first.GetCount(), last.GetCount());
    while (common + 1 < shared &&
           first.GetElement(common + 1).startTagBegin == last.GetElement(common + 1).startTagBegin)
        ++common;

    if (first.GetCount() == common + 1 && last.GetCount() == common + 1) {
        uint32_t start = first.byteOffset;
        uint32_t end = last.byteOffset + last.byteLength;
        // An element that holds exactly the removed characters goes with its tags; the
        // paragraph itself never does.
        for (uint32_t i = common; i > 0; --i) {
            const DXmlElement& e = first.GetElement(i);
            if (e.firstCp != from || e.endCp != to || e.endTagEnd == 0)
                break;
            start = e.startTagBegin;
            end = e.endTagEnd;
        }
        if (end <= start)
            return kResultOk;
        return RemoveAndTrack(from, start, end - start);
    }

    // In pieces from the back: each piece lies in one element, and the pieces before it keep
    // their offsets.
    uint32_t end = to;
    for (uint32_t i = last.GetCount(); i-- > common + 1;) {
        const uint32_t elementFirst = last.GetElement(i).firstCp;
        if (elementFirst != end && elementFirst < end) {
            if (elementFirst <= from && end >= to)
                return kErrXmlDomainCorrupt; // no smaller piece: the stacks disagree
            OSTX_TRY(RemoveTextInParagraph(std::max(elementFirst, from), end, depth + 1));
            end = std::max(elementFirst, from);
        }
    }
    for (uint32_t i = common + 1; i < first.GetCount(); ++i) {
        const uint32_t elementEnd = first.GetElement(i).endCp;
        if (elementEnd == end || elementEnd >= end || elementEnd <= from)
            continue;
        if (i > common + 1) {
            OSTX_TRY(RemoveTextInParagraph(elementEnd, end, depth + 1));
            end = elementEnd;
            continue;
        }
        // Between the two elements lie whole siblings: each goes as a piece of its own, from
        // the last, so that many runs do not make the pieces nest as deep as they are many.
        while (end > elementEnd) {
            DXmlElementStack sibling;
            OSTX_TRY(GetElementStack(end - 1, &sibling));
            uint32_t pieceStart = end - 1;
            if (sibling.GetCount() > common + 1)
                pieceStart = std::max(sibling.GetElement(common + 1).firstCp, elementEnd);
            if (pieceStart >= end)
                return kErrXmlDomainCorrupt;
            OSTX_TRY(RemoveTextInParagraph(pieceStart, end, depth + 1));
            end = pieceStart;
        }
    }
    if (end < to && from < end)
        OSTX_TRY(RemoveTextInParagraph(from, end, depth + 1));
    return kResultOk;
}

ResultCode DXmlDomainPart::RemoveText(uint32_t from, uint32_t to) {
    if (from == to)
        return kResultOk;
    if (from > to || !m_paragraphPlex || !m_byteCache || !m_domainManager)
        return kErrBadArgument;
    // The elements around the range's first and last characters, read once for the checks.
    DXmlElementStack firstStack;
    DXmlElementStack lastStack;
    const uint64_t readAt = m_streamBuffer ? m_streamBuffer->GetChangeCount() : 0;
    // A removal that would cut a surrogate pair changes nothing.
    OSTX_TRY(GetElementStack(from, &firstStack));
    if (IsLowSurrogate(firstStack.character))
        return kErrBadArgument;
    OSTX_TRY(GetElementStack(to - 1, &lastStack));
    if (IsHighSurrogate(lastStack.character))
        return kErrBadArgument;
    {
        // A row goes only whole: a range that ends a row it does not start would take the
        // row's earlier cells too. Refused before anything changes.
        unsigned firstIndex = 0;
        unsigned lastIndex = 0;
        OSTX_TRY(m_paragraphPlex->GetRangeIndex(from, &firstIndex));
        OSTX_TRY(m_paragraphPlex->GetRangeIndex(to - 1, &lastIndex));
        for (unsigned i = firstIndex; i <= lastIndex; ++i) {
            unsigned s = 0;
            unsigned e = 0;
            wdBMLLVC data;
            OSTX_TRY(m_paragraphPlex->GetRangeByIndex(i, &s, &e, &data));
            if (!(data.flags & wdBMLLVC::kRowEnd) || e > to)
                continue;
            unsigned rowStart = 0;
            unsigned rowEnd = 0;
            OSTX_TRY(m_paragraphPlex->GetRowBounds(e - 1, data.depth, &rowStart, &rowEnd));
            if (rowStart < from)
                return kErrBadArgument;
        }
    }
    OSTX_TRY(CheckFieldWrappersWhole(from, to, firstStack, lastStack));
    unsigned paraStart = 0;
    unsigned paraEnd = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeByOffset(from, &paraStart, &paraEnd, nullptr));
    std::vector<DXmlFloaterElement> floaters;
    OSTX_TRY(HandleFloatersBeforeDelete(from, to, &floaters));

    if (to < paraEnd) {
        const bool held = MarkupScanHolds();
        OSTX_TRY(RemoveTextInParagraph(from, to, firstStack, lastStack, readAt));
        KeepMarkupScan(held);
        OSTX_TRY(m_paragraphPlex->RemoveText(from, to));
        m_domainManager->UpdateDomainSize(int32_t(from) - int32_t(to));
        return HandleFloatersAfterDelete(from, &floaters);
    }

    // The paragraph that holds `to` keeps its text from `to` on.
    uint32_t cur = to;
    {
        unsigned s = 0;
        unsigned e = 0;
        if (m_paragraphPlex->GetRangeByOffset(to, &s, &e, nullptr) == kResultOk && s < to &&
            s >= from) {
            OSTX_TRY(RemoveTextInParagraph(s, to));
            OSTX_TRY(m_paragraphPlex->RemoveText(s, to));
            m_domainManager->UpdateDomainSize(int32_t(s) - int32_t(to));
            cur = s;
        }
    }

    // Whole paragraphs and rows, from the back, each as one span of bytes.
    while (from < cur) {
        unsigned s = 0;
        unsigned e = 0;
        wdBMLLVC data;
        OSTX_TRY(m_paragraphPlex->GetRangeByOffset(cur - 1, &s, &e, &data));
        if (data.flags & wdBMLLVC::kRowEnd) {
            unsigned rowStart = 0;
            unsigned rowEnd = 0;
            OSTX_TRY(m_paragraphPlex->GetRowBounds(e - 1, data.depth, &rowStart, &rowEnd));
            s = rowStart;
        } else if (s < from) {
            break;
        }
        // A row mark's entry holds the offset of its w:tr: the row goes as one element.
        uint32_t spanStart = 0;
        OSTX_TRY(GetParagraphByteOffset(cur - 1, &spanStart));
        OSTX_TRY(RestartTokenizer(spanStart));
        DXMLTokenizerItem item{};
        OSTX_TRY(NextItem(&item));
        uint32_t spanEnd = spanStart + item.end;
        if (item.type == XMLItemStartTag) {
            unsigned after = 0;
            const unsigned rc = m_tokenizer.SkipElement(nullptr, &after);
            if (rc == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            if (rc == kXMLOutOfMemory)
                return kErrXmlDomainNoMemory;
            if (rc != kXMLOk)
                return ResultCode(rc);
            spanEnd = spanStart + after;
        } else if (item.type != XMLItemEmptyTag) {
            return kErrXmlDomainCorrupt;
        }
        unsigned firstIndex = 0;
        unsigned lastIndex = 0;
        OSTX_TRY(m_paragraphPlex->GetRangeIndex(s, &firstIndex));
        OSTX_TRY(m_paragraphPlex->GetRangeIndex(e - 1, &lastIndex));
        for (unsigned k = firstIndex; k <= lastIndex; ++k)
            OSTX_TRY(m_byteCache->DeleteEntry(firstIndex));
        OSTX_TRY(m_paragraphPlex->RemoveText(s, e));
        m_domainManager->UpdateDomainSize(int32_t(s) - int32_t(e));
        OSTX_TRY(RemoveAndTrack(kNoCp, spanStart, spanEnd - spanStart));
        cur = s;
    }

    if (from < cur) {
        // The first paragraph keeps its text before `from` and takes the next one's text.
        OSTX_TRY(MergeParagraphs(cur - 1));
        --cur;
        if (from < cur) {
            OSTX_TRY(RemoveTextInParagraph(from, cur));
            OSTX_TRY(m_paragraphPlex->RemoveText(from, cur));
            m_domainManager->UpdateDomainSize(int32_t(from) - int32_t(cur));
        }
    }
    return HandleFloatersAfterDelete(from, &floaters);
}

ResultCode DXmlDomainPart::CheckFieldWrappersWhole(uint32_t from, uint32_t to,
                                                   const DXmlElementStack& first,
                                                   const DXmlElementStack& last) {
    // A w:hyperlink or w:fldSimple is three characters of its tags: the begin and separator
    // of its start tag, the end of its end tag. A removal that takes some of them and not the
    // others would cut a tag (or count a character whose XML stays): refused before anything
    // changes. Elements that do not hold a boundary of the range lie wholly inside or outside.
    for (const DXmlElementStack* boundary : {&first, &last}) {
        const DXmlElementStack& stack = *boundary;
        for (uint32_t i = 1; i < stack.GetCount(); ++i) {
            const DXmlElement e = stack.GetElement(i);
            if (e.kind != DXmlElement::kOther || e.endCp <= e.firstCp + 2)
                continue;
            DXmlElementStack begin;
            OSTX_TRY(GetElementStack(e.firstCp, &begin));
            if (begin.character != 19 || begin.byteOffset != e.startTagBegin)
                continue;
            const uint32_t marks[] = {e.firstCp, e.firstCp + 1, e.endCp - 1};
            unsigned inside = 0;
            for (uint32_t m : marks)
                inside += (m >= from && m < to) ? 1 : 0;
            if (inside != 0 && inside != 3)
                return kErrBadArgument;
        }
    }
    return kResultOk;
}

ResultCode DXmlDomainPart::RemoveFieldChars(uint32_t beginCp, uint32_t separatorCp,
                                            uint32_t endCp) {
    if (separatorCp < beginCp || endCp < separatorCp)
        return kErrBadArgument;
    uint32_t offset = 0;
    OSTX_TRY(GetCharacterByteLocation(beginCp, &offset));
    OSTX_TRY(RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    if ((item.type == XMLItemEmptyTag || item.type == XMLItemStartTag) && Is(item, "w:fldChar")) {
        // The end character first: the begin, instruction and separator before it keep their
        // offsets.
        OSTX_TRY(RemoveTextInParagraph(endCp, endCp + 1));
        return RemoveTextInParagraph(beginCp, separatorCp + 1);
    }
    if (item.type == XMLItemStartTag && (Is(item, "w:hyperlink") || Is(item, "w:fldSimple"))) {
        const uint32_t startLength = item.end - item.start;
        const int32_t depth = item.depth;
        for (;;) {
            const ResultCode rc = NextItem(&item);
            if (rc == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            OSTX_TRY(rc);
            if (item.type == XMLItemEndTag && item.depth == depth)
                break;
        }
        OSTX_TRY(RemoveAndTrack(kNoCp, offset + item.start, item.end - item.start));
        return RemoveAndTrack(kNoCp, offset, startLength);
    }
    // The tables say a field begins here and the XML holds none: refused rather than
    // reported as done.
    return kErrXmlDomainCorrupt;
}

ResultCode DXmlDomainPart::RemoveSmartTagsFromParagraph(uint32_t cp) {
    bool noFloaters = false;
    bool noSmartTags = false;
    OSTX_TRY(LacksMarkup(&noFloaters, &noSmartTags));
    if (noSmartTags)
        return kResultOk;
    DXmlElementStack stack;
    OSTX_TRY(GetElementStack(cp, &stack));
    bool inSmartTag = false;
    for (uint32_t i = 0; i + 1 < stack.GetCount(); ++i)
        inSmartTag = inSmartTag || stack.GetElement(i).kind == DXmlElement::kSmartTag;
    if (!inSmartTag || stack.GetCount() == 0)
        return kResultOk;
    const uint32_t base = stack.GetElement(0).startTagBegin;
    // Collected in one reading of the paragraph, removed from the last: the earlier spans keep
    // their offsets.
    std::vector<Span> spans;
    OSTX_TRY(RestartTokenizer(base));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    if (item.type != XMLItemStartTag || !Is(item, "w:p"))
        return kErrXmlDomainCorrupt;
    const int32_t paragraphDepth = item.depth;
    for (;;) {
        const ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        OSTX_TRY(rc);
        if (item.type == XMLItemEndTag && item.depth == paragraphDepth)
            break;
        if ((item.type == XMLItemStartTag || item.type == XMLItemEndTag) &&
            Is(item, "w:smartTag")) {
            spans.push_back({base + item.start, item.end - item.start});
        } else if (item.type == XMLItemEmptyTag && Is(item, "w:smartTagPr")) {
            spans.push_back({base + item.start, item.end - item.start});
        } else if (item.type == XMLItemStartTag && Is(item, "w:smartTagPr")) {
            unsigned after = 0;
            const unsigned skip = m_tokenizer.SkipElement(nullptr, &after);
            if (skip == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            if (skip != kXMLOk)
                return skip == kXMLOutOfMemory ? kErrXmlDomainNoMemory : ResultCode(skip);
            spans.push_back({base + item.start, after - item.start});
        }
    }
    for (size_t i = spans.size(); i-- > 0;)
        OSTX_TRY(RemoveAndTrack(kNoCp, spans[i].offset, spans[i].length));
    return kResultOk;
}

ResultCode DXmlDomainPart::MergeParagraphs(uint32_t cp) {
    if (!m_paragraphPlex || !m_byteCache || !m_domainManager || !m_streamBuffer)
        return kErrBadArgument;
    OSTX_TRY(EnsureParagraphTagIsSplit(cp));
    unsigned nextStart = 0;
    unsigned next = 0;
    wdBMLLVC secondData;
    OSTX_TRY(m_paragraphPlex->GetRangeByOffset(cp + 1, &nextStart, &next, &secondData));
    OSTX_TRY(EnsureParagraphTagIsSplit(next - 1));
    wdBMLLVC firstData;
    OSTX_TRY(m_paragraphPlex->GetRangeByOffset(cp, nullptr, nullptr, &firstData));

    CharInfoCacheItem a;
    CharInfoCacheItem b;
    OSTX_TRY(GetCharacterInfo(cp, &a));
    OSTX_TRY(GetCharacterInfo(cp + 1, &b));
    // The mark's own XML is the first paragraph's end tag.
    if (a.byteLength == 0 || b.paragraph.startTagEnd == 0 ||
        a.paragraph.startTagBegin >= b.paragraph.startTagBegin)
        return kErrXmlDomainCorrupt;

    if (a.byteOffset + a.byteLength < b.paragraph.startTagBegin) {
        // Markers between the two paragraphs move into the first one, before its end tag, so
        // that they stay where they were in the text.
        std::vector<DXmlFloaterElement> floaters;
        OSTX_TRY(ScanForFloaters(a.byteOffset + a.byteLength, b.paragraph.startTagBegin, &floaters,
                                 true));
        uint32_t inserted = 0;
        for (size_t i = floaters.size(); i-- > 0;) {
            const DXmlFloaterElement& floater = floaters[i];
            const uint32_t length = uint32_t(floater.xml.size());
            OSTX_TRY(InsertAndTrack(kNoCp, a.byteOffset, floater.xml.data(), length));
            inserted += length;
            // The markers after this one are gone already: only the insertions moved it.
            OSTX_TRY(RemoveAndTrack(kNoCp, floater.offset + inserted, floater.length));
        }
        OSTX_TRY(GetCharacterInfo(cp, &a));
        OSTX_TRY(GetCharacterInfo(cp + 1, &b));
        if (a.byteOffset + a.byteLength < b.paragraph.startTagBegin) {
            // What else lies between them (a section's or table's XML) comes to stand before
            // both: the first paragraph moves next to the second.
            const uint32_t oldStart = a.paragraph.startTagBegin;
            const uint32_t oldEnd = a.byteOffset + a.byteLength;
            const uint32_t secondStart = b.paragraph.startTagBegin;
            const uint32_t n = oldEnd - oldStart;
            std::unique_ptr<char[]> copy(new (std::nothrow) char[n]);
            if (!copy)
                return kErrXmlDomainNoMemory;
            OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(oldStart)));
            OSTX_TRY(m_streamBuffer->ReadData(copy.get(), n));
            OSTX_TRY(InsertAndTrack(kNoCp, secondStart, copy.get(), n));
            unsigned index = 0;
            OSTX_TRY(m_paragraphPlex->GetRangeIndex(cp, &index));
            OSTX_TRY(m_byteCache->UpdateEntry(index, secondStart));
            OSTX_TRY(RemoveAndTrack(kNoCp, oldStart, n));
            if (m_domainManager->GetCurrentDomain() == kDomainMain)
                OSTX_TRY(MoveTextBoxOffsets(oldStart, oldEnd, int32_t(secondStart - oldEnd)));
            OSTX_TRY(GetCharacterInfo(cp, &a));
            OSTX_TRY(GetCharacterInfo(cp + 1, &b));
        }
    }

    if (firstData.depth != secondData.depth) {
        // Leaving or entering a table: the merged paragraph is the second one's kind.
        std::string ppr;
        uint32_t offset = 0;
        bool found = false;
        OSTX_TRY(LocateParagraphProperties(cp + 1, &offset, &found));
        if (found) {
            DXMLTokenizerItem item{};
            OSTX_TRY(ReadItemAt(offset, &item));
            if (item.type == XMLItemStartTag)
                OSTX_TRY(CopyPropertyElement(item, false, false, &ppr));
        }
        OSTX_TRY(RemoveParagraphProperties(cp));
        OSTX_TRY(LocateParagraphProperties(cp, &offset, &found));
        if (offset != 0 && !ppr.empty())
            OSTX_TRY(InsertAndTrack(kNoCp, offset, ppr.data(), uint32_t(ppr.size())));
    }

    // The merged paragraph's mark is the second paragraph's: it takes that mark's run
    // properties (hidden text left out, tracked-change marks kept), and the second
    // paragraph's w:pPr goes with its start tag.
    std::string rpr;
    {
        uint32_t offset = 0;
        bool found = false;
        OSTX_TRY(LocateRunProperties(next - 1, &offset, &found));
        if (found) {
            DXMLTokenizerItem item{};
            OSTX_TRY(ReadItemAt(offset, &item));
            if (item.type == XMLItemStartTag)
                OSTX_TRY(CopyPropertyElement(item, true, false, &rpr));
        }
    }
    OSTX_TRY(RemoveParagraphProperties(next - 1));
    uint32_t rprOffset = 0;
    bool rprFound = false;
    OSTX_TRY(LocateRunProperties(cp, &rprOffset, &rprFound));
    if (rprFound) {
        OSTX_TRY(RemoveElementAt(rprOffset));
        OSTX_TRY(LocateRunProperties(cp, &rprOffset, &rprFound));
    }
    if (!rpr.empty()) {
        if (rprOffset != 0) {
            OSTX_TRY(InsertAndTrack(kNoCp, rprOffset, rpr.data(), uint32_t(rpr.size())));
        } else {
            uint32_t pprOffset = 0;
            bool pprFound = false;
            OSTX_TRY(LocateParagraphProperties(cp, &pprOffset, &pprFound));
            const std::string wrapped = "<w:pPr>" + rpr + "</w:pPr>";
            if (pprOffset != 0)
                OSTX_TRY(
                    InsertAndTrack(kNoCp, pprOffset, wrapped.data(), uint32_t(wrapped.size())));
        }
    }

    OSTX_TRY(GetCharacterInfo(cp, &a));
    OSTX_TRY(GetCharacterInfo(cp + 1, &b));
    if (b.paragraph.startTagEnd <= a.byteOffset)
        return kErrXmlDomainCorrupt;
    unsigned index = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(cp, &index));
    OSTX_TRY(m_byteCache->DeleteEntry(index + 1));
    OSTX_TRY(m_paragraphPlex->RemoveText(cp, cp + 1));
    m_domainManager->UpdateDomainSize(-1);
    // "</w:p>" of the first and the start tag of the second: the runs of both stand in one w:p.
    return RemoveAndTrack(cp, a.byteOffset, b.paragraph.startTagEnd - a.byteOffset);
}

ResultCode DXmlDomainPart::RemoveElementAt(uint32_t offset) {
    DXMLTokenizerItem item{};
    OSTX_TRY(ReadItemAt(offset, &item));
    uint32_t end = m_tokenizerBase + item.end;
    if (item.type == XMLItemStartTag)
        OSTX_TRY(SkipCurrentElement(&end));
    else if (item.type != XMLItemEmptyTag)
        return kErrXmlDomainCorrupt;
    return RemoveAndTrack(kNoCp, offset, end - offset);
}

ResultCode DXmlDomainPart::RemoveParagraphProperties(uint32_t cp) {
    uint32_t offset = 0;
    bool found = false;
    OSTX_TRY(LocateParagraphProperties(cp, &offset, &found));
    return found ? RemoveElementAt(offset) : kResultOk;
}

ResultCode DXmlDomainPart::MoveTextBoxOffsets(uint32_t oldStart, uint32_t oldEnd, int32_t delta) {
    m_domainManager->SetCurrentDomain(kDomainTextBoxes, nullptr);
    ResultCode rc = kResultOk;
    if (m_domainManager->GetCurrentDomainSize() != 0) {
        uint32_t first = 0;
        m_domainManager->DomainCP2DocumentCP(0, &first);
        const uint32_t last = first + m_domainManager->GetCurrentDomainSize() - 1;
        unsigned firstIndex = 0;
        unsigned lastIndex = 0;
        rc = m_paragraphPlex->GetRangeIndex(first, &firstIndex);
        if (rc == kResultOk)
            rc = m_paragraphPlex->GetRangeIndex(last, &lastIndex);
        for (unsigned i = firstIndex; rc == kResultOk && i <= lastIndex; ++i) {
            unsigned offset = 0;
            rc = m_byteCache->GetEntry(i, &offset);
            if (rc == kResultOk && offset >= oldStart && offset < oldEnd)
                rc = m_byteCache->UpdateEntry(i, unsigned(int64_t(offset) + delta));
        }
    }
    m_domainManager->SetCurrentDomain(kDomainMain, nullptr);
    return rc;
}

ResultCode DXmlDomainPart::RemoveEmptyTables(uint32_t cp) {
    if (!m_paragraphPlex || !m_byteCache || !m_streamBuffer || !m_domainManager)
        return kErrBadArgument;
    const DomainType domain = m_domainManager->GetCurrentDomain();
    const unsigned count = m_paragraphPlex->GetCount();
    // The window: from the paragraph before cp to the one at cp, both of this story.
    unsigned index = count;
    if (count > 0) {
        unsigned s = 0;
        if (m_paragraphPlex->GetRangeIndex(cp, &index) != kResultOk ||
            m_paragraphPlex->GetRangeByIndex(index, &s, nullptr, nullptr) != kResultOk || s < cp)
            index = count;
    }
    uint32_t from = 0;
    if (index > 0 && index <= count) {
        unsigned s = 0;
        OSTX_TRY(m_paragraphPlex->GetRangeByIndex(index - 1, &s, nullptr, nullptr));
        if (m_domainManager->GetDomain(s) == domain)
            OSTX_TRY(m_byteCache->GetEntry(index - 1, &from));
    }
    uint32_t to = uint32_t(m_streamBuffer->GetLength());
    if (index < count) {
        unsigned s = 0;
        OSTX_TRY(m_paragraphPlex->GetRangeByIndex(index, &s, nullptr, nullptr));
        if (m_domainManager->GetDomain(s) == domain)
            OSTX_TRY(m_byteCache->GetEntry(index, &to));
    }
    if (from >= to)
        return kResultOk;
    std::vector<Span> empty;
    {
        struct Open {
            uint32_t offset;
            bool hasRow;
        };
        std::vector<Open> open;
        OSTX_TRY(RestartTokenizer(from));
        for (;;) {
            DXMLTokenizerItem item{};
            const ResultCode rc = NextItem(&item);
            if (rc == kXMLEndOfInput)
                break;
            OSTX_TRY(rc);
            const uint32_t at = m_tokenizerBase + item.start;
            if (at >= to)
                break;
            if (IsStart(item, "w:tbl")) {
                open.push_back({at, false});
            } else if (IsStart(item, "w:tr") || IsEmpty(item, "w:tr")) {
                if (!open.empty())
                    open.back().hasRow = true;
            } else if (IsEnd(item, "w:tbl") && !open.empty()) {
                if (!open.back().hasRow)
                    empty.push_back(
                        {open.back().offset, m_tokenizerBase + item.end - open.back().offset});
                open.pop_back();
            }
        }
    }
    // From the back, so that the earlier offsets hold; an empty table inside another empty
    // one goes with it.
    for (size_t i = empty.size(); i-- > 0;) {
        bool inside = false;
        for (size_t j = i + 1; j < empty.size() && !inside; ++j)
            inside = empty[j].offset <= empty[i].offset &&
                     empty[i].offset + empty[i].length <= empty[j].offset + empty[j].length;
        if (!inside)
            OSTX_TRY(RemoveAndTrack(kNoCp, empty[i].offset, empty[i].length));
    }
    m_tableCacheCount = 0;
    return kResultOk;
}
