// Inserting into a story part: the tracked byte edits every change of a story's XML goes
// through, which keep the cached paragraph offsets in step with the bytes; typed text placed by
// the kind of character before it; paragraph and run splits, which close the elements open at a
// point and reopen those that go on; and the tags made whole or preserving on the way.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/utf16.h"
#include "core/xml-generator.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-property-writer.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/stream-buffer.h"

namespace {

/// The other story of the body part's XML, or the domain itself when it has none.
DomainType SharedXmlPartner(DomainType domain) {
    if (domain == kDomainMain)
        return kDomainTextBoxes;
    if (domain == kDomainTextBoxes)
        return kDomainMain;
    return domain;
}

} // namespace

// ---- Byte edits ----

ResultCode DXmlDomainPart::UpdateXmlByteOffsets(uint32_t cp, uint32_t offset, int32_t delta) {
    if (!m_domainManager || !m_paragraphPlex || !m_byteCache)
        return kErrBadArgument;
    const uint32_t size = m_domainManager->GetCurrentDomainSize();
    if (size == 0 || delta == 0)
        return kResultOk;
    uint32_t first = 0;
    uint32_t last = 0;
    m_domainManager->DomainCP2DocumentCP(0, &first);
    m_domainManager->DomainCP2DocumentCP(size - 1, &last);
    if (cp == kNoCp)
        cp = first;
    else
        cp = std::clamp(cp, first, last);
    unsigned firstIndex = 0;
    unsigned lastIndex = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(cp, &firstIndex));
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(last, &lastIndex));
    // After a removal the paragraphs behind the removed bytes move; those inside them stay.
    const uint32_t from = delta > 0 ? offset : offset + uint32_t(-int64_t(delta));
    return m_byteCache->ShiftOffsets(firstIndex, lastIndex, from, delta);
}

ResultCode DXmlDomainPart::InsertAndTrack(uint32_t cp, uint32_t offset, const char* bytes,
                                          uint32_t length) {
    if (!m_streamBuffer || !m_domainManager)
        return kErrBadArgument;
    if (length == 0)
        return kResultOk;
    if (!bytes || length > uint32_t(INT32_MAX))
        return kErrBadArgument;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    OSTX_TRY(DXmlDataObject::InsertAndTrack(bytes, length));
    OSTX_TRY(UpdateXmlByteOffsets(cp, offset, int32_t(length)));
    const DomainType current = m_domainManager->GetCurrentDomain();
    const DomainType partner = SharedXmlPartner(current);
    if (partner == current)
        return kResultOk;
    m_domainManager->SetCurrentDomain(partner, nullptr);
    const ResultCode rc = UpdateXmlByteOffsets(kNoCp, offset, int32_t(length));
    m_domainManager->SetCurrentDomain(current, nullptr);
    return rc;
}

ResultCode DXmlDomainPart::RemoveAndTrack(uint32_t cp, uint32_t offset, uint32_t length) {
    if (!m_streamBuffer || !m_domainManager)
        return kErrBadArgument;
    if (length == 0)
        return kResultOk;
    if (length > uint32_t(INT32_MAX))
        return kErrBadArgument;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    OSTX_TRY(DXmlDataObject::RemoveAndTrack(length));
    const int32_t delta = -int32_t(length);
    OSTX_TRY(UpdateXmlByteOffsets(cp, offset, delta));
    const DomainType current = m_domainManager->GetCurrentDomain();
    const DomainType partner = SharedXmlPartner(current);
    if (partner == current)
        return kResultOk;
    m_domainManager->SetCurrentDomain(partner, nullptr);
    const ResultCode rc = UpdateXmlByteOffsets(kNoCp, offset, delta);
    m_domainManager->SetCurrentDomain(current, nullptr);
    return rc;
}

// ---- Reading the XML around an edit ----

namespace {

constexpr char kTextOpen[] = "<w:t xml:space=\"preserve\">";
constexpr char kTextClose[] = "</w:t>";
constexpr char kInstrOpen[] = "<w:instrText xml:space=\"preserve\">";
constexpr char kInstrClose[] = "</w:instrText>";
constexpr char kEmptyParagraphProperties[] = "<w:pPr></w:pPr>";

/// Elements that hold text characters and are closed and reopened around a split.
bool IsTextElementName(const char* name) {
    return std::strcmp(name, "w:t") == 0 || std::strcmp(name, "w:delText") == 0 ||
           std::strcmp(name, "w:instrText") == 0 || std::strcmp(name, "w:delInstrText") == 0;
}

/// Wrappers whose start and end tags are characters of their own (a field's begin, separator
/// and end): moving one of their tags would reorder the story's characters.
bool IsFieldWrapperName(const char* name) {
    return std::strcmp(name, "w:hyperlink") == 0 || std::strcmp(name, "w:fldSimple") == 0;
}

/// The XML written for a special character of typed text; null for any other.
const char* SpecialCharacterXml(uint16_t c) {
    switch (c) {
    case 9:
        return "<w:tab/>";
    case 11:
        return "<w:br/>";
    case 12:
        return "<w:br w:type=\"page\"/>";
    case 19:
        return "<w:fldChar w:fldCharType=\"begin\"/>";
    case 20:
        return "<w:fldChar w:fldCharType=\"separate\"/>";
    case 21:
        return "<w:fldChar w:fldCharType=\"end\"/>";
    default:
        return nullptr;
    }
}

} // namespace

ResultCode DXmlDomainPart::ReadPartBytes(uint32_t offset, uint32_t length, std::string* out) {
    if (!m_streamBuffer || !out)
        return kErrBadArgument;
    try {
        out->assign(length, '\0');
    } catch (const std::bad_alloc&) {
        return kErrXmlDomainNoMemory;
    }
    if (length == 0)
        return kResultOk;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    return m_streamBuffer->ReadData(out->data(), length);
}

ResultCode DXmlDomainPart::ReadItemAt(uint32_t offset, DXMLTokenizerItem* item) {
    OSTX_TRY(RestartTokenizer(offset));
    const ResultCode rc = NextItem(item);
    return rc == kXMLEndOfInput ? kErrXmlDomainCorrupt : rc;
}

ResultCode DXmlDomainPart::SkipCurrentElement(uint32_t* end) {
    unsigned e = 0;
    OSTX_TRY(XmlDomainTokenizerCode(m_tokenizer.SkipElement(nullptr, &e)));
    *end = m_tokenizerBase + e;
    return kResultOk;
}

bool DXmlDomainPart::HasPreviousInStory(uint32_t cp) const {
    return cp > 0 && (!m_domainManager ||
                      m_domainManager->GetDomain(cp - 1) == m_domainManager->GetDomain(cp));
}

// ---- The properties new runs and paragraphs copy ----

ResultCode DXmlDomainPart::LocateRunProperties(uint32_t cp, uint32_t* offset, bool* found) {
    *offset = 0;
    *found = false;
    DXmlElementStack stack;
    OSTX_TRY(GetElementStack(cp, &stack));
    if (!stack.found)
        return kResultOk;
    CharInfoCacheItem info;
    stack.GetCharInfo(&info);
    DXMLTokenizerItem item{};
    // The element whose children are searched: the pPr of a paragraph mark, else the run.
    uint32_t container = 0;
    const char* containerName = "w:r";
    if (stack.character == 13) {
        if (info.paragraph.startTagBegin == info.paragraph.endTagBegin)
            return kResultOk; // an empty w:p element has no properties
        OSTX_TRY(ReadItemAt(info.paragraph.startTagBegin, &item));
        if (!IsStart(item, "w:p"))
            return kResultOk;
        for (;;) {
            const ResultCode rc = NextItem(&item);
            if (rc == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            OSTX_TRY(rc);
            if (IsStart(item, "w:pPr")) {
                container = m_tokenizerBase + item.start;
                containerName = "w:pPr";
                break;
            }
            // An empty w:pPr holds none and has no room for them until it is opened.
            if (IsStart(item, "w:r") || IsEmpty(item, "w:pPr") || item.type == XMLItemEndTag)
                return kResultOk;
            if (item.type == XMLItemStartTag) {
                uint32_t end = 0;
                OSTX_TRY(SkipCurrentElement(&end));
            }
        }
    } else if (stack.character == 7) {
        return kResultOk;
    } else if (stack.character == 19 && info.run.startTagBegin == 0) {
        // The start of a w:fldSimple or w:hyperlink: its first run.
        OSTX_TRY(ReadItemAt(stack.byteOffset, &item));
        for (;;) {
            const ResultCode rc = NextItem(&item);
            if (rc == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            OSTX_TRY(rc);
            if (IsStart(item, "w:r")) {
                container = m_tokenizerBase + item.start;
                break;
            }
            if (item.type == XMLItemEndTag && Is(item, "w:p"))
                return kResultOk;
        }
    } else {
        container = info.run.startTagBegin;
        if (container == 0)
            return kResultOk;
    }
    OSTX_TRY(ReadItemAt(container, &item));
    if (!IsStart(item, containerName))
        return kResultOk;
    const bool mark = std::strcmp(containerName, "w:pPr") == 0;
    // A run's properties are its first child. A mark's go where the schema puts them among
    // the paragraph's properties: after the others, before a w:sectPr or w:pPrChange.
    *offset = m_tokenizerBase + item.end;
    bool placed = !mark;
    for (;;) {
        const ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        OSTX_TRY(rc);
        if (IsStart(item, "w:rPr") || IsEmpty(item, "w:rPr")) {
            *offset = m_tokenizerBase + item.start;
            *found = true;
            return kResultOk;
        }
        if (!placed &&
            (item.type == XMLItemEndTag || Is(item, "w:sectPr") || Is(item, "w:pPrChange"))) {
            *offset = m_tokenizerBase + item.start;
            placed = true;
        }
        if (item.type == XMLItemEndTag)
            return kResultOk;
        if (item.type == XMLItemStartTag) {
            uint32_t end = 0;
            OSTX_TRY(SkipCurrentElement(&end));
        }
    }
}

ResultCode DXmlDomainPart::LocateParagraphProperties(uint32_t cp, uint32_t* offset, bool* found) {
    *offset = 0;
    *found = false;
    CharInfoCacheItem info;
    OSTX_TRY(GetCharacterInfo(cp, &info));
    if (info.paragraph.kind != DXmlElement::kParagraph ||
        info.paragraph.startTagBegin == info.paragraph.endTagBegin)
        return kResultOk;
    DXMLTokenizerItem item{};
    OSTX_TRY(ReadItemAt(info.paragraph.startTagBegin, &item));
    if (!IsStart(item, "w:p"))
        return kResultOk;
    *offset = m_tokenizerBase + item.end;
    for (;;) {
        const ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        OSTX_TRY(rc);
        if (IsStart(item, "w:pPr") || IsEmpty(item, "w:pPr")) {
            *offset = m_tokenizerBase + item.start;
            *found = true;
            return kResultOk;
        }
        if (IsStart(item, "w:r") || item.type == XMLItemEndTag)
            return kResultOk;
        if (item.type == XMLItemStartTag) {
            uint32_t end = 0;
            OSTX_TRY(SkipCurrentElement(&end));
        }
    }
}

ResultCode DXmlDomainPart::CopyPropertyElement(const DXMLTokenizerItem& start, bool dropHidden,
                                               bool dropTracked, std::string* out) {
    out->clear();
    struct Span {
        uint32_t from, to;
    };
    std::vector<Span> spans;
    uint32_t copyStart = m_tokenizerBase + start.start;
    uint32_t kept = 0;
    DXMLTokenizerItem item{};
    try {
        for (;;) {
            const ResultCode rc = NextItem(&item);
            if (rc == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            OSTX_TRY(rc);
            const uint32_t at = m_tokenizerBase + item.start;
            if (item.type == XMLItemEndTag) {
                spans.push_back({copyStart, m_tokenizerBase + item.end});
                break;
            }
            const bool nested = IsStart(item, "w:rPr") || IsStart(item, "w:pPr");
            const bool change =
                dropTracked && (IsStart(item, "w:rPrChange") || IsStart(item, "w:pPrChange"));
            const bool mark = (dropTracked && (IsEmpty(item, "w:ins") || IsEmpty(item, "w:del"))) ||
                              (dropHidden && IsEmpty(item, "w:vanish"));
            if (nested || change) {
                spans.push_back({copyStart, at});
                OSTX_TRY(SkipCurrentElement(&copyStart));
                continue;
            }
            if (mark) {
                spans.push_back({copyStart, at});
                copyStart = m_tokenizerBase + item.end;
                continue;
            }
            if (item.type == XMLItemStartTag) {
                uint32_t end = 0;
                OSTX_TRY(SkipCurrentElement(&end));
            }
            ++kept;
        }
        if (kept == 0)
            return kResultOk;
        std::string piece;
        for (const Span& s : spans) {
            OSTX_TRY(ReadPartBytes(s.from, s.to - s.from, &piece));
            out->append(piece);
        }
    } catch (const std::bad_alloc&) {
        out->clear();
        return kErrXmlDomainNoMemory;
    }
    return kResultOk;
}

ResultCode DXmlDomainPart::CopyRunProperties(uint32_t cp, bool dropMarks, std::string* out) {
    out->clear();
    uint32_t offset = 0;
    bool found = false;
    OSTX_TRY(LocateRunProperties(cp, &offset, &found));
    if (!found)
        return kResultOk;
    DXMLTokenizerItem item{};
    OSTX_TRY(ReadItemAt(offset, &item));
    if (!IsStart(item, "w:rPr"))
        return kResultOk;
    return CopyPropertyElement(item, dropMarks, dropMarks, out);
}

ResultCode DXmlDomainPart::CopyParagraphProperties(uint32_t cp, bool dropMarks, std::string* out) {
    out->clear();
    uint32_t offset = 0;
    bool found = false;
    OSTX_TRY(LocateParagraphProperties(cp, &offset, &found));
    if (found) {
        DXMLTokenizerItem item{};
        OSTX_TRY(ReadItemAt(offset, &item));
        if (IsStart(item, "w:pPr"))
            OSTX_TRY(CopyPropertyElement(item, dropMarks, dropMarks, out));
    }
    std::string run;
    OSTX_TRY(CopyRunProperties(cp, dropMarks, &run));
    try {
        // The mark's run properties go last, before the closing "</w:pPr>".
        constexpr size_t kClose = sizeof("</w:pPr>") - 1;
        if (out->size() > kClose)
            out->insert(out->size() - kClose, run);
        else if (!run.empty())
            *out = "<w:pPr>" + run + "</w:pPr>";
    } catch (const std::bad_alloc&) {
        return kErrXmlDomainNoMemory;
    }
    return kResultOk;
}

ResultCode DXmlDomainPart::GiveMarkRunProperties(uint32_t cp) {
    std::string copy;
    OSTX_TRY(CopyRunProperties(cp, true, &copy));
    unsigned start = 0;
    unsigned end = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeByOffset(cp, &start, &end, nullptr));
    if (end == 0)
        return kErrXmlDomainCorrupt;
    const uint32_t mark = end - 1;
    uint32_t offset = 0;
    bool found = false;
    // Every w:rPr of the mark goes (a damaged part may hold more than one).
    for (unsigned guard = 0;; ++guard) {
        OSTX_TRY(LocateRunProperties(mark, &offset, &found));
        if (!found)
            break;
        if (guard == 16)
            return kErrXmlDomainCorrupt;
        DXMLTokenizerItem item{};
        OSTX_TRY(ReadItemAt(offset, &item));
        uint32_t elementEnd = m_tokenizerBase + item.end;
        if (item.type == XMLItemStartTag)
            OSTX_TRY(SkipCurrentElement(&elementEnd));
        OSTX_TRY(RemoveAndTrack(kNoCp, offset, elementEnd - offset));
        ClearCache();
    }
    if (copy.empty())
        return kResultOk;
    // The properties go into the paragraph's w:pPr, opened or made first when it is empty or
    // missing.
    OSTX_TRY(EnsureParagraphTagIsSplit(mark));
    OSTX_TRY(LocateRunProperties(mark, &offset, &found));
    if (offset != 0)
        return InsertAndTrack(start, offset, copy.data(), uint32_t(copy.size()));
    // No w:pPr: one is made right after the w:p start tag to hold the mark's properties.
    uint32_t paragraph = 0;
    OSTX_TRY(GetParagraphByteOffset(mark, &paragraph));
    DXMLTokenizerItem item{};
    OSTX_TRY(ReadItemAt(paragraph, &item));
    if (!IsStart(item, "w:p"))
        return kResultOk;
    std::string xml;
    try {
        xml = "<w:pPr>" + copy + "</w:pPr>";
    } catch (const std::bad_alloc&) {
        return kErrXmlDomainNoMemory;
    }
    return InsertAndTrack(start, m_tokenizerBase + item.end, xml.data(), uint32_t(xml.size()));
}

// ---- Tags made whole ----

ResultCode DXmlDomainPart::EnsureParagraphTagIsSplit(uint32_t cp) {
    uint32_t offset = 0;
    OSTX_TRY(GetParagraphByteOffset(cp, &offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(ReadItemAt(offset, &item));
    if (IsStart(item, "w:p")) {
        uint32_t at = 0;
        bool found = false;
        OSTX_TRY(LocateParagraphProperties(cp, &at, &found));
        if (at == 0)
            return kResultOk;
        if (found) {
            // An empty <w:pPr/> is opened, so that properties can go into it.
            OSTX_TRY(ReadItemAt(at, &item));
            if (!IsEmpty(item, "w:pPr"))
                return kResultOk;
            OSTX_TRY(RemoveAndTrack(kNoCp, at, item.end - item.start));
        }
        return InsertAndTrack(kNoCp, at, kEmptyParagraphProperties,
                              uint32_t(sizeof kEmptyParagraphProperties - 1));
    }
    if (!IsEmpty(item, "w:p"))
        return kResultOk;
    // <w:p .../> becomes <w:p ...><w:pPr></w:pPr></w:p>, its attributes kept.
    const uint32_t length = item.end - item.start;
    DXMLGenerator generator;
    char* tag = nullptr;
    unsigned tagLength = 0;
    if (generator.Initialize(&item) != 0 ||
        generator.GenerateXML(XMLItemStartTag, &tag, &tagLength) != 0) {
        std::free(tag);
        return kErrXmlDomainNoMemory;
    }
    std::string xml;
    try {
        xml.assign(tag, tagLength);
        xml += kEmptyParagraphProperties;
        xml += "</w:p>";
    } catch (const std::bad_alloc&) {
        std::free(tag);
        return kErrXmlDomainNoMemory;
    }
    std::free(tag);
    OSTX_TRY(RemoveAndTrack(kNoCp, offset, length));
    OSTX_TRY(InsertAndTrack(cp, offset, xml.data(), uint32_t(xml.size())));
    // The insertion at the paragraph's own offset moved its entry along: it starts there still.
    unsigned index = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(cp, &index));
    return m_byteCache->UpdateEntry(index, offset);
}

ResultCode DXmlDomainPart::SetPreserveSpaceAttr(uint32_t cp, bool /*preserve*/) {
    DXmlElementStack stack;
    OSTX_TRY(GetElementStack(cp, &stack));
    return SetPreserveSpaceAttr(stack);
}

ResultCode DXmlDomainPart::SetPreserveSpaceAttr(const DXmlElementStack& stack) {
    if (!stack.found)
        return kResultOk;
    for (uint32_t i = stack.GetCount(); i-- > 0;) {
        const DXmlElement& e = stack.GetElement(i);
        if (e.kind != DXmlElement::kText && e.kind != DXmlElement::kDeletedText &&
            e.kind != DXmlElement::kOther)
            continue;
        const uint32_t at = e.startTagBegin;
        DXMLTokenizerItem item{};
        OSTX_TRY(ReadItemAt(at, &item));
        if (item.type != XMLItemStartTag || !IsTextElementName(item.name))
            continue;
        const char* value = item.GetXMLAttrValue("xml:space");
        if (value && std::strcmp(value, "preserve") == 0)
            return kResultOk;
        const uint32_t length = item.end - item.start;
        DXMLGenerator generator;
        char* tag = nullptr;
        unsigned tagLength = 0;
        if (generator.Initialize(&item) != 0 ||
            generator.AddOrUpdateAttribute("xml:space", 9, "preserve", 8) != 0 ||
            generator.GenerateXML(XMLItemStartTag, &tag, &tagLength) != 0) {
            std::free(tag);
            return kErrXmlDomainNoMemory;
        }
        // Leading and trailing white space of text that is not preserved is no character;
        // preserved it would be. It goes with the change, so that the text reads the same.
        ResultCode rc = StripUncountedSpace(e);
        if (rc == kResultOk)
            rc = RemoveAndTrack(kNoCp, at, length);
        if (rc == kResultOk)
            rc = InsertAndTrack(kNoCp, at, tag, tagLength);
        std::free(tag);
        return rc;
    }
    return kResultOk;
}

ResultCode DXmlDomainPart::StripTextElementAt(uint32_t cp) {
    DXmlElementStack stack;
    OSTX_TRY(GetElementStack(cp, &stack));
    if (!stack.found || stack.GetCount() == 0)
        return kResultOk;
    const DXmlElement e = stack.GetElement(stack.GetCount() - 1);
    if (e.kind != DXmlElement::kText && e.kind != DXmlElement::kDeletedText &&
        e.kind != DXmlElement::kOther)
        return kResultOk;
    DXMLTokenizerItem item{};
    OSTX_TRY(ReadItemAt(e.startTagBegin, &item));
    if (item.type != XMLItemStartTag || !IsTextElementName(item.name))
        return kResultOk;
    const char* value = item.GetXMLAttrValue("xml:space");
    if (value && std::strcmp(value, "preserve") == 0)
        return kResultOk;
    return StripUncountedSpace(e);
}

ResultCode DXmlDomainPart::StripUncountedSpace(const DXmlElement& element) {
    if (element.endTagBegin < element.startTagEnd)
        return kErrXmlDomainCorrupt;
    std::string content;
    OSTX_TRY(
        ReadPartBytes(element.startTagEnd, element.endTagBegin - element.startTagEnd, &content));
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t trailing = 0;
    while (trailing < content.size() && space(content[content.size() - 1 - trailing]))
        ++trailing;
    size_t leading = 0;
    while (leading < content.size() - trailing && space(content[leading]))
        ++leading;
    // Markup inside is passed over by the reader: such an element is left as it is.
    if (content.find('<') != std::string::npos)
        return kResultOk;
    if (trailing != 0)
        OSTX_TRY(
            RemoveAndTrack(kNoCp, element.endTagBegin - uint32_t(trailing), uint32_t(trailing)));
    if (leading != 0)
        OSTX_TRY(RemoveAndTrack(kNoCp, element.startTagEnd, uint32_t(leading)));
    return kResultOk;
}

// ---- Splitting the elements open at a point ----

ResultCode DXmlDomainPart::SplitOpenElements(uint32_t cp, const DXmlElementStack& stack,
                                             uint32_t lowest, const std::string& runProperties,
                                             const std::string& paragraphProperties,
                                             uint32_t* gapOffset) {
    uint32_t splitPoint = stack.byteOffset + stack.byteLength;
    std::string out;
    size_t gap = 0;
    // End tags of wrappers moved to the split point, taken out behind it so far.
    uint32_t removed = 0;
    std::string tag;
    try {
        for (uint32_t i = stack.GetCount(); i-- > lowest;) {
            const DXmlElement& e = stack.GetElement(i);
            // The paragraph goes on to its mark, which follows any split inside it.
            const bool paragraph = e.kind == DXmlElement::kParagraph;
            if (!paragraph && (e.endTagBegin == 0 || e.endTagEnd < e.endTagBegin))
                return kErrXmlDomainCorrupt;
            if (!paragraph && e.endCp <= cp) {
                // Closes with the character before the split: the split follows it.
                splitPoint = e.endTagEnd - removed;
                continue;
            }
            bool reopen = e.kind == DXmlElement::kInsertion || e.kind == DXmlElement::kDeletion;
            bool text = e.kind == DXmlElement::kDeletedText;
            switch (e.kind) {
            case DXmlElement::kText:
                out.insert(gap, std::string(kTextClose) + kTextOpen);
                gap += sizeof kTextClose - 1;
                continue;
            case DXmlElement::kRun:
                out.insert(gap, "</w:r><w:r>" + runProperties);
                gap += 6;
                continue;
            case DXmlElement::kParagraph:
                out.insert(gap, "</w:p><w:p>" + paragraphProperties);
                gap += 6;
                continue;
            case DXmlElement::kOther: {
                DXMLTokenizerItem item{};
                OSTX_TRY(ReadItemAt(e.startTagBegin, &item));
                if (item.type == XMLItemStartTag && IsFieldWrapperName(item.name))
                    return kErrBadArgument; // callers keep such wrappers whole
                // Instruction text is closed and reopened like text, so that nothing after the
                // split is left bare in the run.
                if (item.type == XMLItemStartTag && IsTextElementName(item.name))
                    text = true;
                break;
            }
            default:
                break;
            }
            const uint32_t endAt = e.endTagBegin - removed;
            const uint32_t endLength = e.endTagEnd - e.endTagBegin;
            OSTX_TRY(ReadPartBytes(endAt, endLength, &tag));
            out.insert(gap, tag);
            gap += tag.size();
            if (text) {
                // Text reopens preserving, so that white space at the split stays a character.
                DXMLTokenizerItem item{};
                OSTX_TRY(ReadItemAt(e.startTagBegin, &item));
                DXMLGenerator generator;
                char* start = nullptr;
                unsigned startLength = 0;
                if (generator.Initialize(&item) != 0 ||
                    generator.AddOrUpdateAttribute("xml:space", 9, "preserve", 8) != 0 ||
                    generator.GenerateXML(XMLItemStartTag, &start, &startLength) != 0) {
                    std::free(start);
                    return kErrXmlDomainNoMemory;
                }
                out.insert(gap, start, startLength);
                std::free(start);
            } else if (reopen) {
                OSTX_TRY(ReadPartBytes(e.startTagBegin, e.startTagEnd - e.startTagBegin, &tag));
                out.insert(gap, tag);
            } else {
                // A wrapper is not reopened: what follows the split leaves it.
                OSTX_TRY(RemoveAndTrack(kNoCp, endAt, endLength));
                removed += endLength;
            }
        }
    } catch (const std::bad_alloc&) {
        return kErrXmlDomainNoMemory;
    }
    OSTX_TRY(InsertAndTrack(kNoCp, splitPoint, out.data(), uint32_t(out.size())));
    *gapOffset = splitPoint + uint32_t(gap);
    return kResultOk;
}

ResultCode DXmlDomainPart::SplitRun(uint32_t cp, uint32_t* offset) {
    if (!offset)
        return kErrBadArgument;
    *offset = 0;
    DXmlElementStack stack;
    if (HasPreviousInStory(cp))
        OSTX_TRY(GetElementStack(cp - 1, &stack));
    if (!stack.found || stack.character == 13 || stack.character == 7) {
        // cp starts a paragraph: nothing is open before it; the gap is before its first element.
        OSTX_TRY(GetElementStack(cp, &stack));
        if (!stack.found)
            return kErrXmlDomainPastEnd;
        *offset = stack.GetCount() > 1 ? stack.GetElement(1).startTagBegin : stack.byteOffset;
        return kResultOk;
    }
    if (IsHighSurrogate(stack.character))
        return kErrBadArgument; // the two halves of a pair stay together
    if (stack.character == ' ')
        OSTX_TRY(SetPreserveSpaceAttr(cp - 1));
    DXmlElementStack current;
    OSTX_TRY(GetElementStack(cp, &current));
    if (current.found && current.character == ' ')
        OSTX_TRY(SetPreserveSpaceAttr(cp));
    OSTX_TRY(StripTextElementAt(cp - 1));
    std::string runProperties;
    OSTX_TRY(CopyRunProperties(cp, false, &runProperties));
    OSTX_TRY(GetElementStack(cp - 1, &stack));
    // A hyperlink or simple field stays whole: the split goes inside the innermost one.
    uint32_t lowest = 1;
    for (uint32_t i = 1; i < stack.GetCount(); ++i) {
        const DXmlElement& e = stack.GetElement(i);
        if (e.kind != DXmlElement::kOther || e.endCp <= cp)
            continue;
        DXMLTokenizerItem item{};
        OSTX_TRY(ReadItemAt(e.startTagBegin, &item));
        if (item.type == XMLItemStartTag && IsFieldWrapperName(item.name))
            lowest = i + 1;
    }
    const ResultCode rc = SplitOpenElements(cp, stack, lowest, runProperties, "", offset);
    ClearCache();
    return rc;
}

// ---- Typed text ----

ResultCode DXmlDomainPart::EscapeString(const uint16_t* text, uint32_t count, bool wrap,
                                        char** bytes, unsigned* length, bool* hadElement) {
    if (!bytes || !length || (!text && count != 0))
        return kErrBadArgument;
    *bytes = nullptr;
    *length = 0;
    if (hadElement)
        *hadElement = false;
    std::string out;
    bool element = false;
    try {
        out.reserve(count);
        bool open = false;
        bool instruction = false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t c = text[i];
            if (c == 13)
                continue;
            if (const char* special = SpecialCharacterXml(c)) {
                if (open) {
                    out += instruction ? kInstrClose : kTextClose;
                } else if (!element && !out.empty()) {
                    // The text written so far stood bare: it becomes an element of its own.
                    out.insert(0, kTextOpen);
                    out += kTextClose;
                }
                out += special;
                element = true;
                open = false;
                if (c == 19)
                    instruction = true;
                else if (c == 20 || c == 21)
                    instruction = false;
                continue;
            }
            if (!open && (element || wrap)) {
                out += instruction ? kInstrOpen : kTextOpen;
                open = true;
            }
            char escaped[kEscapeXmlCharRoom];
            unsigned n = 0;
            unsigned consumed = 1;
            OSTX_TRY(
                EscapeXmlChar(c, escaped, &n, false, i + 1 < count ? text[i + 1] : 0, &consumed));
            out.append(escaped, n);
            i += consumed - 1;
        }
        if (open)
            out += instruction ? kInstrClose : kTextClose;
    } catch (const std::bad_alloc&) {
        return kErrXmlDomainNoMemory;
    }
    if (!out.empty()) {
        *bytes = static_cast<char*>(std::malloc(out.size()));
        if (!*bytes)
            return kErrXmlDomainNoMemory;
        std::memcpy(*bytes, out.data(), out.size());
        *length = unsigned(out.size());
    }
    if (hadElement)
        *hadElement = element;
    return kResultOk;
}

ResultCode DXmlDomainPart::ClassifyPrevious(uint32_t /*cp*/, const CharInfoCacheItem& prev,
                                            uint16_t character, PrevKind* kind) {
    switch (character) {
    case 13:
    case 7:
        *kind = PrevKind::kParagraphEnd;
        return kResultOk;
    case ' ':
        *kind = PrevKind::kSpace;
        return kResultOk;
    default:
        break;
    }
    // A character of element text has its bytes there (the second half of a pair has none);
    // every other character is made by an element's tag.
    std::string first;
    if (prev.byteLength != 0)
        OSTX_TRY(ReadPartBytes(prev.byteOffset, 1, &first));
    if (prev.byteLength == 0 || first[0] != '<') {
        *kind = PrevKind::kText;
        return kResultOk;
    }
    switch (character) {
    case 19:
        *kind = PrevKind::kFieldBegin;
        return kResultOk;
    case 20:
    case 21:
        *kind = PrevKind::kFieldEnd;
        return kResultOk;
    case 1:
    case 8:
    case 16:
    case 17:
    case 18:
        *kind = PrevKind::kObject;
        return kResultOk;
    case 15: {
        // A placeholder: a picture container or a date or page-number element.
        DXMLTokenizerItem item{};
        OSTX_TRY(ReadItemAt(prev.byteOffset, &item));
        const bool object = Is(item, "w:pict") || Is(item, "w:drawing") || Is(item, "w:object");
        *kind = object ? PrevKind::kObject : PrevKind::kRunElement;
        return kResultOk;
    }
    default:
        *kind = PrevKind::kRunElement;
        return kResultOk;
    }
}

namespace {

/// The innermost element of `stack` (the one holding the character), or null.
const DXmlElement* Innermost(const DXmlElementStack& stack) {
    return stack.GetCount() ? &stack.GetElement(stack.GetCount() - 1) : nullptr;
}

} // namespace

ResultCode DXmlDomainPart::InsertText(uint32_t cp, const uint16_t* text, uint32_t count) {
    if (!text && count != 0)
        return kErrBadArgument;
    if (count == 0)
        return kResultOk;
    if (!m_paragraphPlex || !m_byteCache || !m_domainManager)
        return kErrBadArgument;
    for (uint32_t i = 0; i < count; ++i)
        if (text[i] == 13 || text[i] == 7)
            return kErrBadArgument; // marks go through InsertParagraph
    bool cacheKept = false;
    const ResultCode rc = [&]() -> ResultCode {
        const bool hasPrevious = HasPreviousInStory(cp);
        DXmlElementStack prevStack;
        CharInfoCacheItem prev;
        uint16_t prevChar = 13;
        PrevKind kind = PrevKind::kParagraphEnd;
        if (hasPrevious) {
            OSTX_TRY(GetElementStack(cp - 1, &prevStack));
            if (!prevStack.found)
                return kErrXmlDomainPastEnd;
            prevStack.GetCharInfo(&prev);
            prevChar = prevStack.character;
            OSTX_TRY(ClassifyPrevious(cp, prev, prevChar, &kind));
        }
        DXmlElementStack curStack;
        OSTX_TRY(GetElementStack(cp, &curStack));
        if (!curStack.found)
            return kErrXmlDomainPastEnd;
        CharInfoCacheItem cur;
        curStack.GetCharInfo(&cur);
        // Nothing goes between the halves of a surrogate pair, or into a table row's end.
        if ((hasPrevious && IsHighSurrogate(prevChar)) || curStack.character == 7)
            return kErrBadArgument;

        enum class Path { kStart, kBesideRevision, kText, kAfterElement, kBesideObject, kRefused };
        Path path = Path::kRefused;
        if (kind == PrevKind::kParagraphEnd)
            path = Path::kStart;
        else if (prev.inRevision)
            path = Path::kBesideRevision;
        else if (kind == PrevKind::kText)
            path = Path::kText;
        else if (cur.inRevision)
            path = Path::kBesideRevision;
        else if (kind == PrevKind::kSpace)
            path = Path::kText;
        else if (kind == PrevKind::kRunElement)
            path = Path::kAfterElement;
        else if (kind == PrevKind::kObject || kind == PrevKind::kFieldEnd)
            path = Path::kBesideObject;
        // After a field's begin character the text would belong to no element the story
        // reads back: it is refused before anything changes.
        if (path == Path::kRefused)
            return kErrBadArgument;

        char* escaped = nullptr;
        unsigned escapedLength = 0;
        bool element = false;
        const bool wrap = path != Path::kText;
        OSTX_TRY(EscapeString(text, count, wrap, &escaped, &escapedLength, &element));
        std::string xml;
        try {
            xml.assign(escaped ? escaped : "", escapedLength);
        } catch (const std::bad_alloc&) {
            std::free(escaped);
            return kErrXmlDomainNoMemory;
        }
        std::free(escaped);

        uint32_t target = 0;
        std::string runProperties;
        auto newRun = [&](uint32_t propertiesCp) -> ResultCode {
            OSTX_TRY(CopyRunProperties(propertiesCp, true, &runProperties));
            try {
                xml = "<w:r>" + runProperties + xml + "</w:r>";
            } catch (const std::bad_alloc&) {
                return kErrXmlDomainNoMemory;
            }
            return kResultOk;
        };
        const uint32_t afterPrev = prev.byteOffset + prev.byteLength;
        switch (path) {
        case Path::kStart: {
            OSTX_TRY(EnsureParagraphTagIsSplit(cp));
            DXmlElementStack stack;
            OSTX_TRY(GetElementStack(cp, &stack));
            target = stack.GetCount() > 1 ? stack.GetElement(1).startTagBegin : stack.byteOffset;
            OSTX_TRY(newRun(cp));
            break;
        }
        case Path::kBesideRevision:
            OSTX_TRY(SplitRun(cp, &target));
            OSTX_TRY(newRun(cp - 1));
            break;
        case Path::kAfterElement:
            target = afterPrev;
            break;
        case Path::kBesideObject:
            if (prev.run.startTagBegin != 0 && prev.run.endTagEnd == cur.run.endTagEnd) {
                target = afterPrev; // the object's run goes on: a text element after it
            } else {
                target = prev.run.startTagBegin != 0 ? prev.run.endTagEnd : afterPrev;
                OSTX_TRY(newRun(cp - 1));
            }
            break;
        case Path::kText: {
            const DXmlElement* holder = Innermost(prevStack);
            if (!holder)
                return kErrXmlDomainCorrupt;
            DXMLTokenizerItem item{};
            OSTX_TRY(ReadItemAt(holder->startTagBegin, &item));
            if (item.type != XMLItemStartTag)
                return kErrXmlDomainCorrupt;
            std::string name;
            bool preserve = false;
            try {
                name = item.name;
            } catch (const std::bad_alloc&) {
                return kErrXmlDomainNoMemory;
            }
            const char* space = item.GetXMLAttrValue("xml:space");
            preserve = space && std::strcmp(space, "preserve") == 0;
            // The last character of its element when no character of the element follows
            // (white space after it that is not preserved is none).
            const bool last = holder->endCp == cp;
            try {
                const std::string close = "</" + name + ">";
                const std::string reopen = "<" + name + " xml:space=\"preserve\">";
                if (element) {
                    if (last) {
                        target = holder->endTagEnd;
                    } else {
                        // The rest of the element goes into a preserving one: white space at
                        // its ends that counted for nothing must not start counting.
                        if (!preserve) {
                            if (prevChar == ' ')
                                OSTX_TRY(SetPreserveSpaceAttr(cp - 1));
                            else
                                OSTX_TRY(StripUncountedSpace(*holder));
                            OSTX_TRY(GetElementStack(cp - 1, &prevStack));
                            prevStack.GetCharInfo(&prev);
                        }
                        xml = close + xml + reopen;
                        target = prev.byteOffset + prev.byteLength;
                    }
                } else if (!preserve && last && !xml.empty() && xml.back() == ' ') {
                    // A trailing space is kept in a preserving element of its own after this
                    // one.
                    xml = reopen + xml + close;
                    target = holder->endTagEnd;
                } else {
                    target = afterPrev;
                    cacheKept = count == 1 && xml.size() <= 2;
                }
            } catch (const std::bad_alloc&) {
                return kErrXmlDomainNoMemory;
            }
            break;
        }
        case Path::kRefused:
            return kErrBadArgument;
        }
        OSTX_TRY(InsertAndTrack(cp, target, xml.data(), uint32_t(xml.size())));
        OSTX_TRY(m_paragraphPlex->AddText(cp, int(count)));
        m_domainManager->UpdateDomainSize(int32_t(count));
        return kResultOk;
    }();
    if (rc == kResultOk && cacheKept)
        AddCharsToCache(cp, text, 1);
    else
        ClearCache();
    return rc;
}

ResultCode DXmlDomainPart::InsertParagraph(uint32_t cp) {
    if (!m_paragraphPlex || !m_byteCache || !m_domainManager)
        return kErrBadArgument;
    const ResultCode rc = [&]() -> ResultCode {
        DXmlElementStack stack;
        bool split = false;
        if (HasPreviousInStory(cp)) {
            OSTX_TRY(GetElementStack(cp - 1, &stack));
            if (!stack.found)
                return kErrXmlDomainPastEnd;
            split = stack.character != 13 && stack.character != 7;
        }
        DXmlElementStack current;
        OSTX_TRY(GetElementStack(cp, &current));
        if (!current.found)
            return kErrXmlDomainPastEnd;
        // Checked before anything changes: a pair's halves stay together, a row's end takes no
        // paragraph before it, and a hyperlink or simple field (whose tags are characters)
        // cannot be closed at the split without reordering the story.
        if (current.character == 7 || (split && IsHighSurrogate(stack.character)))
            return kErrBadArgument;
        if (split) {
            bool inside = false;
            OSTX_TRY(InsideFieldWrapper(cp, stack, &inside));
            if (inside)
                return kErrBadArgument;
        }
        OSTX_TRY(SetPreserveSpaceAttr(cp));
        uint32_t newStart = 0;
        if (split) {
            if (stack.character == ' ')
                OSTX_TRY(SetPreserveSpaceAttr(cp - 1));
            unsigned first = 0;
            unsigned end = 0;
            OSTX_TRY(m_paragraphPlex->GetRangeByOffset(cp, &first, &end, nullptr));
            if (end == 0)
                return kErrXmlDomainCorrupt;
            std::string paragraphProperties;
            std::string runProperties;
            OSTX_TRY(CopyParagraphProperties(end - 1, false, &paragraphProperties));
            OSTX_TRY(CopyRunProperties(cp, false, &runProperties));
            OSTX_TRY(StripTextElementAt(cp - 1));
            OSTX_TRY(GetElementStack(cp - 1, &stack));
            OSTX_TRY(
                SplitOpenElements(cp, stack, 0, runProperties, paragraphProperties, &newStart));
        } else {
            OSTX_TRY(GetParagraphByteOffset(cp, &newStart));
            std::string xml;
            OSTX_TRY(CopyParagraphProperties(cp, true, &xml));
            try {
                xml = "<w:p>" + xml + "</w:p>";
            } catch (const std::bad_alloc&) {
                return kErrXmlDomainNoMemory;
            }
            OSTX_TRY(InsertAndTrack(kNoCp, newStart, xml.data(), uint32_t(xml.size())));
        }
        OSTX_TRY(m_paragraphPlex->AddText(cp, 1));
        OSTX_TRY(m_paragraphPlex->CreateNewRange(cp + 1));
        m_domainManager->UpdateDomainSize(1);
        ClearCache();
        unsigned index = 0;
        OSTX_TRY(m_paragraphPlex->GetRangeIndex(split ? cp + 1 : cp, &index));
        if (index < m_byteCache->GetCount()) {
            OSTX_TRY(m_byteCache->InsertEntry(index, newStart));
        } else {
            // A new last paragraph of the document: the last entry is doubled and the copy
            // set, so that the addition is recorded like any other.
            if (index != m_byteCache->GetCount() || index == 0)
                return kErrXmlDomainCorrupt;
            unsigned last = 0;
            OSTX_TRY(m_byteCache->GetEntry(index - 1, &last));
            OSTX_TRY(m_byteCache->InsertEntry(index - 1, last));
            OSTX_TRY(m_byteCache->UpdateEntry(index, newStart));
        }
        // The mark that now ends the first of the two paragraphs takes the run properties of
        // the character before it.
        return GiveMarkRunProperties(split ? cp - 1 : cp);
    }();
    ClearCache();
    return rc;
}

ResultCode DXmlDomainPart::InsideFieldWrapper(uint32_t cp, const DXmlElementStack& stack,
                                              bool* inside) {
    *inside = false;
    for (uint32_t i = 1; i < stack.GetCount(); ++i) {
        const DXmlElement& e = stack.GetElement(i);
        if (e.kind != DXmlElement::kOther || e.endCp <= cp)
            continue;
        DXMLTokenizerItem item{};
        OSTX_TRY(ReadItemAt(e.startTagBegin, &item));
        if (item.type == XMLItemStartTag && IsFieldWrapperName(item.name)) {
            *inside = true;
            return kResultOk;
        }
    }
    return kResultOk;
}

ResultCode DXmlDomainPart::AddText(uint32_t cp, const uint16_t* text, uint32_t count) {
    if (!text && count != 0)
        return kErrBadArgument;
    // Text holding a mark is refused inside a hyperlink or simple field before any of it goes
    // in: the text before the mark would go in and the mark be refused.
    const bool marks =
        std::any_of(text, text + count, [](uint16_t c) { return c == 13 || c == 7; });
    if (marks && text[0] != 13 && text[0] != 7 && HasPreviousInStory(cp)) {
        DXmlElementStack stack;
        OSTX_TRY(GetElementStack(cp - 1, &stack));
        bool inside = false;
        OSTX_TRY(InsideFieldWrapper(cp, stack, &inside));
        if (inside)
            return kErrBadArgument;
    }
    const bool held = MarkupScanHolds();
    uint32_t at = cp;
    uint32_t i = 0;
    while (i < count) {
        if (text[i] == 13 || text[i] == 7) {
            OSTX_TRY(InsertParagraph(at));
            ++at;
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < count && text[j] != 13 && text[j] != 7)
            ++j;
        OSTX_TRY(InsertText(at, text + i, j - i));
        at += j - i;
        i = j;
    }
    // A paragraph mark copies properties and may split elements: only text keeps the scan.
    if (!marks)
        KeepMarkupScan(held);
    // Range markers of the old gap at cp go before or after the new text by their kind.
    return count != 0 ? HandleFloatersAfterInsert(cp, count) : kResultOk;
}
