// The story part's state, loading and first pass, its text window and format caches, and the
// queries that re-parse one paragraph (text, byte locations, element stacks, final formats).
#include "wordproc/ooxml/xml-domain-part.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/vstring.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"

// Turns a story's XML into paragraph, row, section and tracked-change records, and later answers
// queries by parsing just the paragraphs involved. ParseDomain appends to the paragraph plex and
// the byte cache in step, so one index finds both a character range and a byte offset. Queries
// look up that index, restart the tokenizer at the offset and hand the first tag to
// ParseParagraph. They share one tokenizer and stream position, so a restart ends whatever parse
// was under way. Load has to come first, since it stores the plexes and allocates the text window;
// after an insertion, AddCharsToCache or ClearCache keeps the caches aligned with the text.
DXmlDomainPart::DXmlDomainPart() {
    for (CharFormatEntry& e : m_charFormats)
        e.first = e.end = 0;
    for (ParaFormatEntry& e : m_paraFormats)
        e.cp = 0;
}

DXmlDomainPart::~DXmlDomainPart() = default;

// A part with no stream buffer has nothing to write, so that case counts as success.
ResultCode DXmlDomainPart::Flush() {
    return m_streamBuffer ? m_streamBuffer->Flush() : kResultOk;
}

ResultCode DXmlDomainPart::Load(XmlDataLoadParams* params, DXmlStylesPart* styles,
                                DXmlFontsPart* fonts, DXmlNumbersPart* numbers,
                                DXmlRelationshipPart* relationships, DXmlByteCache* byteCache,
                                DataObjectType type) {
    if (!params)
        return kErrBadArgument;
    m_paragraphPlex = params->listCache;
    m_domainManager = params->base.domainManager;
    m_textBoxAnchors = static_cast<DPointPlex*>(params->textBoxRefs);
    m_textBoxTexts = static_cast<DRangePlex*>(params->textBoxTexts);
    m_styles = styles;
    m_fonts = fonts;
    m_numbers = numbers;
    m_relationships = relationships;
    m_byteCache = byteCache;
    OSTX_TRY(DXmlDataObject::Load(params, type));
    // The window is allocated once at full size and reused by later queries; LoadTextCache refuses
    // to run without it.
    m_text.reset(new (std::nothrow) uint16_t[kTextBuffer]);
    if (!m_text)
        return kErrXmlDomainNoMemory;
    // Positions cached from an earlier load would point into different text, so loading starts
    // with empty caches.
    ClearCache();
    return kResultOk;
}

unsigned DXmlDomainPart::PartReadCallback(void* context, unsigned wanted, char* buffer,
                                          unsigned* got) {
    auto* part = static_cast<DXmlDomainPart*>(context);
    // Capping the request at m_readSize is what lets RestartTokenizer choose between large reads
    // for a whole story and small ones for a single paragraph.
    return StreamBufferXMLCallback(part->m_streamBuffer.get(), std::min(wanted, part->m_readSize),
                                   buffer, got);
}

ResultCode DXmlDomainPart::RestartTokenizer(uint32_t offset, bool wholeStory) {
    if (!m_streamBuffer)
        return kErrBadArgument;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    // After a restart the tokenizer counts bytes from zero again, so an item's start is relative
    // to this offset. Callers add the offset back to get a position in the region.
    m_tokenizerBase = offset;
    // A re-parse reads one paragraph: the tokenizer's 64 KiB reads would copy far more.
    m_readSize = wholeStory ? kXMLInputBufferSize : kQueryReadSize;
    const unsigned rc = m_tokenizer.Reset(PartReadCallback, this);
    return rc == kXMLOk ? kResultOk : kErrXmlDomainNoMemory;
}

ResultCode DXmlDomainPart::GetParagraphByteOffset(uint32_t cp, uint32_t* offset) {
    if (!m_paragraphPlex || !m_byteCache || !offset)
        return kErrBadArgument;
    unsigned index = 0;
    // The same index serves both tables because ParseDomain appends one byte entry for each
    // paragraph or row mark it records. Adding to one table without the other would shift the
    // lookups that follow.
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(cp, &index));
    return m_byteCache->GetEntry(index, offset);
}

// ---- The first pass ----

ResultCode DXmlDomainPart::ParseDomain(DomainType domain, uint32_t byteBase, uint32_t byteBudget,
                                       const char* closingName, const ParseDataObjects& objects,
                                       bool* reachedEnd, uint32_t* stopOffset) {
    // The tokenizer must already stand inside the story, restarted at byteBase, because item
    // offsets are added to that base. The pass reads items until the closing tag, the byte budget
    // or an error, and leaves each w:p to ParseParagraph, which consumes the whole paragraph and
    // reports its character count.
    if (!objects.fib || !objects.paragraphPlex || !objects.byteCache || !objects.domainManager ||
        !closingName)
        return kErrBadArgument;
    // Character positions are document-wide: this pass continues after the text already counted,
    // and chars holds just what it adds itself.
    const uint32_t base = objects.fib->GetTotalTextCount();
    uint32_t chars = 0;
    const bool mainText = domain == kDomainMain;

    // Fixed batches: at most kBatch paragraph entries and kMaxSectionBreaks section ends are
    // held at once; a full batch is appended before the next entry is made, so the last entry
    // is always still at hand for a cell end.
    std::vector<unsigned> cps;
    std::vector<wdBMLLVC> records;
    std::vector<unsigned> sectionEnds;
    try {
        // One slot more than the records, because n ranges need n + 1 boundaries. With the space
        // reserved here, later pushes to these two vectors do not reallocate, so the memory
        // failure is handled in one place.
        cps.reserve(kBatch + 1);
        records.reserve(kBatch);
        if (mainText)
            sectionEnds.reserve(kMaxSectionBreaks + 1);
    } catch (const std::bad_alloc&) {
        return kErrXmlDomainNoMemory;
    }
    uint32_t rowStarts[kMaxTableDepth] = {};
    // The start of the first range goes in before any record. With a base of 100 and paragraphs of
    // 5 and 3 characters, cps becomes 100, 105, 108 for two records.
    cps.push_back(base);
    if (mainText)
        sectionEnds.push_back(base);
    uint8_t depth = 0;
    TrackedElement rowInsertion;
    TrackedElement rowDeletion;
    wdSmallSEP sepValues;
    wdSmallSEP sepMask;
    // The mask tells which section values the XML actually set. It starts cleared so that a story
    // without w:sectPr falls back to the defaults in ConstructFinalSectionFormat.
    ClearUsedRecord(&sepMask);

    auto newEntry = [&](uint32_t endCp, const wdBMLLVC& record) -> ResultCode {
        if (records.size() == kBatch) {
            OSTX_TRY(objects.paragraphPlex->AppendRawData(unsigned(records.size()), cps.data(),
                                                          records.data()));
            // The last boundary is carried over because the end of the final range in this batch
            // is also the start of the first range in the next.
            const unsigned last = cps.back();
            cps.clear();
            records.clear();
            cps.push_back(last);
        }
        cps.push_back(endCp);
        records.push_back(record);
        return kResultOk;
    };
    auto flushSections = [&]() -> ResultCode {
        // A single boundary encloses no section, so there is nothing to append until a second one
        // arrives.
        if (!mainText || !objects.sections || sectionEnds.size() < 2)
            return kResultOk;
        OSTX_TRY(objects.sections->AppendRawData(unsigned(sectionEnds.size() - 1),
                                                 sectionEnds.data(), nullptr));
        const unsigned last = sectionEnds.back();
        sectionEnds.clear();
        sectionEnds.push_back(last);
        return kResultOk;
    };

    DXMLTokenizerItem item{};
    ResultCode rc = NextItem(&item);
    // The budget is measured from the first item read, not from the start of the tokenizer's
    // input.
    const uint32_t origin = item.start;
    bool ended = false;
    uint32_t lastStart = item.start;
    while (rc == kResultOk) {
        lastStart = item.start;
        const DXMLTokenizerItemType type = item.type;
        if (type == XMLItemEndTag && Is(item, closingName)) {
            ended = true;
            break;
        }
        if ((type == XMLItemStartTag || type == XMLItemEmptyTag) && Is(item, "w:p")) {
            // The budget is checked just before a paragraph outside any table, so a pass never
            // stops in the middle of a row and may overrun the budget to finish a table. The
            // paragraph is not consumed: its start becomes stopOffset, where a later pass can
            // resume.
            if (depth == 0 && byteBudget != 0 && item.start - origin >= byteBudget)
                break;
            OSTX_TRY(objects.byteCache->AppendEntry(byteBase + item.start));
            wdBMLLVC record;
            uint32_t count = 0;
            bool sectionBreak = false;
            ParaParseParams params;
            // The end position is passed as kNoCp because the paragraph's length is not known
            // until it has been parsed; count brings it back. Only the main text asks for section
            // breaks.
            params.Init(&item, base + chars, kNoCp, 0, 0, &objects, &count, &record, kNoCp, nullptr,
                        nullptr, mainText ? &sectionBreak : nullptr);
            OSTX_TRY(ParseParagraph(params));
            chars += count;
            record.depth = depth;
            if (record.ilfo != 0 && m_numbers) {
                unsigned lsid = 0;
                const ResultCode lrc = m_numbers->GetLstIDFromLfoID(record.ilfo, &lsid);
                // An instance the numbering part lacks numbers nothing; it does not spoil the
                // document.
                if (lrc != kResultOk && lrc != kErrXmlListNotFound)
                    return lrc;
                record.lsid = lrc == kResultOk ? lsid : 0;
                // The first paragraph that uses a list is flagged as its start. Keeping the seen
                // ids in the caller's vector lets the check span several passes over the document.
                if (lrc == kResultOk && objects.listIds &&
                    std::find(objects.listIds->begin(), objects.listIds->end(), lsid) ==
                        objects.listIds->end()) {
                    record.flags |= LvcEntry::kListStart;
                    objects.listIds->push_back(lsid);
                }
            }
            OSTX_TRY(newEntry(base + chars, record));
            if (sectionBreak) {
                // The vector holds one boundary more than it has breaks, so this condition means
                // the batch is full. Flushing first leaves the last boundary in place as the start
                // of the next section.
                if (sectionEnds.size() > kMaxSectionBreaks)
                    OSTX_TRY(flushSections());
                sectionEnds.push_back(base + chars);
            }
        } else if (type == XMLItemStartTag && Is(item, "w:tr")) {
            // The row's byte offset is kept until its end tag, when the row mark is recorded. A
            // slot per depth stops a nested table's rows from overwriting the start of the row
            // around them.
            rowStarts[std::min<unsigned>(depth, kMaxTableDepth - 1)] = byteBase + item.start;
        } else if (type == XMLItemStartTag && Is(item, "w:trPr")) {
            rowInsertion.Clear();
            rowDeletion.Clear();
            OSTX_TRY(ParseRowPropertiesForTrackedChanges(&rowInsertion, &rowDeletion));
        } else if (type == XMLItemEndTag && Is(item, "w:tc")) {
            // The end of a cell has no entry of its own: the flag goes on the latest record. This
            // is why newEntry appends a full batch late, since an appended record could no longer
            // be changed here.
            if (!records.empty())
                records.back().flags |= LvcEntry::kModelFlag;
        } else if (type == XMLItemEndTag && Is(item, "w:tr")) {
            // The row mark's byte entry points at the w:tr start tag rather than a w:p. Queries by
            // position must therefore be ready to find either tag at an entry's offset.
            OSTX_TRY(objects.byteCache->AppendEntry(
                rowStarts[std::min<unsigned>(depth, kMaxTableDepth - 1)]));
            // A tracked row is recorded as a change to the single character of its row mark.
            // Clearing both elements afterwards keeps the next row from inheriting them if it has
            // no w:trPr.
            OSTX_TRY(RecordTracked(objects, objects.insertions, rowInsertion, base + chars, 1));
            OSTX_TRY(RecordTracked(objects, objects.deletions, rowDeletion, base + chars, 1));
            rowInsertion.Clear();
            rowDeletion.Clear();
            wdBMLLVC mark;
            mark.depth = depth;
            mark.flags = LvcEntry::kRowEnd;
            // The row mark takes up one character position although the XML has no text for it, so
            // chars has to grow by one to match the boundary just pushed.
            OSTX_TRY(newEntry(base + chars + 1, mark));
            chars += 1;
        } else if (type == XMLItemStartTag && Is(item, "w:tbl")) {
            // Deeper nesting than the row-start table holds is not a document to trust.
            if (depth + 1u >= kMaxTableDepth)
                return kErrXmlDomainCorrupt;
            ++depth;
        } else if (type == XMLItemEndTag && Is(item, "w:tbl")) {
            if (depth > 0)
                --depth;
        } else if (type == XMLItemStartTag && Is(item, "w:sdt")) {
            if (objects.editablePlex)
                objects.editablePlex->StartNonEditableRange(base + chars);
        } else if (type == XMLItemEndTag && Is(item, "w:sdt")) {
            if (objects.editablePlex)
                OSTX_TRY(objects.editablePlex->EndNonEditableRange(base + chars));
        } else if (type == XMLItemEmptyTag && Is(item, "w:bookmarkStart")) {
            OSTX_TRY(HandleBookmarkStart(objects, item, base + chars));
        } else if (type == XMLItemEmptyTag && Is(item, "w:bookmarkEnd")) {
            OSTX_TRY(HandleBookmarkEnd(objects, item, base + chars));
        } else if (type == XMLItemEmptyTag && Is(item, "w:commentRangeStart")) {
            OSTX_TRY(HandleCommentStart(objects, item, base + chars));
        } else if (type == XMLItemEmptyTag && Is(item, "w:commentRangeEnd")) {
            OSTX_TRY(HandleCommentEnd(objects, item, base + chars));
        } else if (type == XMLItemStartTag && Is(item, "w:sectPr")) {
            // Each w:sectPr met between paragraphs writes into the same values and mask, which are
            // turned into the story's final section once the loop ends.
            OSTX_TRY(ParseSectionProperties(&m_tokenizer, &sepValues, &sepMask));
        }
        rc = NextItem(&item);
    }
    if (rc == kXMLEndOfInput)
        return kErrXmlDomainCorrupt; // the story's closing element never came
    OSTX_TRY(rc);
    // The remainder of the last batch is written here. It is skipped when there are no records, as
    // cps then holds a lone boundary.
    if (!records.empty())
        OSTX_TRY(objects.paragraphPlex->AppendRawData(unsigned(records.size()), cps.data(),
                                                      records.data()));
    OSTX_TRY(flushSections());
    // The text boxes' pass goes over the same part after the body's: its stories hold no
    // w:sectPr, and the body's final section stays as that pass found it.
    if (domain != kDomainTextBoxes)
        OSTX_TRY(ConstructFinalSectionFormat(sepValues, sepMask, &m_finalSep));
    objects.domainManager->SetCurrentDomain(domain, nullptr);
    objects.domainManager->UpdateDomainSize(int32_t(chars));
    if (reachedEnd)
        *reachedEnd = ended;
    // kNotFound means the story is complete; otherwise this is the region offset of the paragraph
    // at which the budget ran out.
    if (stopOffset)
        *stopOffset = ended ? kNotFound : byteBase + lastStart;
    return kResultOk;
}

// Reads up to the end of w:trPr and collects the row's own w:ins and w:del. Either target may be
// null, in which case that element is ignored.
ResultCode DXmlDomainPart::ParseRowPropertiesForTrackedChanges(TrackedElement* insertion,
                                                               TrackedElement* deletion) {
    DXMLTokenizerItem item{};
    for (;;) {
        const ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        OSTX_TRY(rc);
        if (item.type == XMLItemEndTag && Is(item, "w:trPr"))
            return kResultOk;
        if (item.type == XMLItemEmptyTag && Is(item, "w:ins") && insertion) {
            OSTX_TRY(ParseTrackedElement(item, insertion));
        } else if (item.type == XMLItemEmptyTag && Is(item, "w:del") && deletion) {
            OSTX_TRY(ParseTrackedElement(item, deletion));
        } else if (item.type == XMLItemStartTag) {
            // Skipping other elements whole keeps the loop among the direct children of w:trPr. A
            // w:trPrChange, for instance, contains a w:trPr of its own, whose end tag would
            // otherwise finish the loop early.
            const unsigned trc = m_tokenizer.SkipElement(nullptr, nullptr);
            if (trc == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            if (trc != kXMLOk)
                return trc == kXMLOutOfMemory ? kErrXmlDomainNoMemory : ResultCode(trc);
        }
    }
}

// ---- Formats ----

ResultCode DXmlDomainPart::ConstructFinalParaFormat(const wdSmallPAP& values,
                                                    const wdSmallPAP& mask, wdSmallPAP* out) {
    // Layers are applied from weakest to strongest: document defaults, paragraph style, numbering
    // level, then the paragraph's own properties. Changing the order would let a weaker layer
    // override a stronger one.
    if (!out)
        return kErrBadArgument;
    *out = m_styles ? m_styles->GetDefaultPap() : wdSmallPAP{};
    uint16_t style = mask.istd != 0 ? uint16_t(values.istd)
                                    : (m_styles ? m_styles->GetDefaultParagraphStyle()
                                                : DXmlStylesPart::kNoDefaultStyle);
    if (style != DXmlStylesPart::kNoDefaultStyle && m_styles) {
        OSTX_TRY(m_styles->ApplyStyle(style, out, nullptr));
        out->istd = int16_t(style);
    }
    // List and level are resolved separately, so one can come from the paragraph and the other
    // from its style. If the style gives ilfo 3 and the paragraph sets just ilvl 1, level 1 of
    // instance 3 is applied. A paragraph that sets ilfo to 0 switches off its style's numbering.
    const uint16_t ilfo = mask.ilfo != 0 ? values.ilfo : out->ilfo;
    const uint8_t ilvl = mask.ilvl != 0 ? values.ilvl : out->ilvl;
    if (ilfo != 0 && m_numbers) {
        const ResultCode rc = m_numbers->ApplyNumberParaFormat(ilfo, ilvl, out);
        if (rc != kResultOk && rc != kErrXmlListNotFound)
            return rc;
    }
    ApplyUsedParagraphProperties(out, values, mask);
    // Written last so the result names the same instance and level that were used for the
    // numbering above, whatever the later layers put there.
    out->ilfo = ilfo;
    out->ilvl = ilvl;
    return kResultOk;
}

ResultCode DXmlDomainPart::ConstructFinalCharFormat(int16_t style, const wdSmallCHP& values,
                                                    const wdSmallCHP& mask, wdSmallCHP* out) {
    // The layers are defaults, paragraph style, character style and direct properties, each
    // overriding those before it. The style argument is the paragraph's; the character style comes
    // from values.istd, and counts only if the mask marks it as set.
    if (!out)
        return kErrBadArgument;
    *out = m_styles ? m_styles->GetDefaultChp() : wdSmallCHP{};
    if (m_styles) {
        uint16_t paragraphStyle = uint16_t(style);
        if (paragraphStyle == DXmlStylesPart::kNoDefaultStyle)
            paragraphStyle = m_styles->GetDefaultParagraphStyle();
        if (paragraphStyle != DXmlStylesPart::kNoDefaultStyle)
            OSTX_TRY(m_styles->ApplyStyle(paragraphStyle, nullptr, out));
        if (mask.istd != 0)
            OSTX_TRY(m_styles->ApplyStyle(values.istd, nullptr, out));
    }
    ApplyUsedCharacterProperties(out, values, mask);
    return kResultOk;
}

ResultCode DXmlDomainPart::ConstructFinalSectionFormat(const wdSmallSEP& values,
                                                       const wdSmallSEP& mask, wdSmallSEP* out) {
    if (!out)
        return kErrBadArgument;
    *out = wdSmallSEP{};
    if (m_styles) {
        out->xaPage = int16_t(m_styles->GetDefaultPageWidth());
        out->yaPage = int16_t(m_styles->GetDefaultPageHeight());
    }
    // Width and height are overridden independently, so a w:sectPr that gives just one of them
    // keeps the default for the other.
    if (mask.xaPage != 0)
        out->xaPage = values.xaPage;
    if (mask.yaPage != 0)
        out->yaPage = values.yaPage;
    return kResultOk;
}

ResultCode DXmlDomainPart::GetDocumentFinalSectionProperties(wdSmallSEP* sep) const {
    if (!sep)
        return kErrBadArgument;
    *sep = m_finalSep;
    return kResultOk;
}

// ---- Caches ----

void DXmlDomainPart::ClearCache() {
    // Resetting the bounds and counts is enough, since lookups do not read past them. Equal bounds
    // mean an empty window.
    m_textFirst = m_textEnd = 0;
    m_charFormatCount = 0;
    m_paraFormatCount = 0;
    m_tableCacheCount = 0;
}

bool DXmlDomainPart::FindCachedCharFormat(uint32_t cp, uint32_t* index) const {
    // A run covers first up to but not including end, so a position on the border of two runs
    // belongs to the later one.
    for (uint32_t i = 0; i < m_charFormatCount; ++i)
        if (m_charFormats[i].first <= cp && cp < m_charFormats[i].end) {
            if (index)
                *index = i;
            return true;
        }
    if (index)
        *index = kNotFound;
    return false;
}

bool DXmlDomainPart::FindCachedParaFormat(uint32_t cp, uint32_t* index) const {
    for (uint32_t i = 0; i < m_paraFormatCount; ++i)
        if (m_paraFormats[i].cp == cp) {
            if (index)
                *index = i;
            return true;
        }
    if (index)
        *index = kNotFound;
    return false;
}

// Moves a found entry to the front so that it is evicted last. With index 3, entries 0 to 2 shift
// to 1 to 3 and the saved copy goes into slot 0. Indexes obtained before the call are stale
// afterwards.
void DXmlDomainPart::TouchCachedCharFormat(uint32_t index) {
    if (index == 0 || index >= m_charFormatCount)
        return;
    const CharFormatEntry e = m_charFormats[index];
    std::memmove(static_cast<void*>(&m_charFormats[1]), static_cast<const void*>(&m_charFormats[0]),
                 index * sizeof(CharFormatEntry));
    m_charFormats[0] = e;
}

void DXmlDomainPart::CacheCharFormat(uint32_t first, uint32_t end, const wdSmallCHP& chp) {
    // When the cache is full, the last entry, the least recently used, is left out of the move and
    // so dropped. Entries are moved as raw bytes and must stay trivially copyable.
    const uint32_t keep = std::min(m_charFormatCount, kCharFormatCacheSize - 1);
    std::memmove(static_cast<void*>(&m_charFormats[1]), static_cast<const void*>(&m_charFormats[0]),
                 keep * sizeof(CharFormatEntry));
    m_charFormats[0] = CharFormatEntry{first, end, chp};
    m_charFormatCount = keep + 1;
}

void DXmlDomainPart::CacheParaFormat(uint32_t cp, const wdSmallPAP& pap) {
    // Evicts like the character cache, but an entry is found by its exact cp, so callers must look
    // it up with the same position they stored.
    const uint32_t keep = std::min(m_paraFormatCount, kParaFormatCacheSize - 1);
    std::memmove(static_cast<void*>(&m_paraFormats[1]), static_cast<const void*>(&m_paraFormats[0]),
                 keep * sizeof(ParaFormatEntry));
    m_paraFormats[0].cp = cp;
    m_paraFormats[0].pap = pap;
    m_paraFormatCount = keep + 1;
}

void DXmlDomainPart::AddCharsToCache(uint32_t cp, const uint16_t* chars, uint32_t count) {
    if (count == 0)
        return;
    if (m_textEnd > m_textFirst) {
        // Text inserted before the window leaves its contents valid and merely shifts its
        // position; text inserted beyond its end does not affect it.
        if (cp < m_textFirst) {
            m_textFirst += count;
            m_textEnd += count;
        } else if (cp <= m_textEnd) {
            // The window is dropped if the new text would not leave one unit of the buffer free,
            // or if the caller gives no characters to copy. The next LoadTextCache then reads it
            // again.
            if (m_textEnd - m_textFirst + count > kTextBuffer - 1 || !chars) {
                m_textFirst = m_textEnd = 0;
            } else {
                const uint32_t at = cp - m_textFirst;
                // The tail has to move before the new units are copied over it. Inserting 3 units
                // at 104 into a window of 100 to 110 moves 6 units from index 4 to index 7, and
                // the window then ends at 113.
                std::memmove(&m_text[at + count], &m_text[at], (m_textEnd - cp) * sizeof(uint16_t));
                std::memcpy(&m_text[at], chars, count * sizeof(uint16_t));
                m_textEnd += count;
            }
        }
    }
    // The characters joined the text of the character before cp: the run that ends at cp
    // grows, and one that begins there moves on whole.
    for (uint32_t i = 0; i < m_charFormatCount; ++i) {
        // Inserting 3 characters at 20 turns the run 10 to 20 into 10 to 23, and the run 20 to 30
        // into 23 to 33, so neighbours still meet without overlapping.
        if (m_charFormats[i].first >= cp)
            m_charFormats[i].first += count;
        if (m_charFormats[i].end >= cp)
            m_charFormats[i].end += count;
    }
    for (uint32_t i = 0; i < m_paraFormatCount; ++i)
        if (m_paraFormats[i].cp >= cp)
            m_paraFormats[i].cp += count;
    m_tableCacheCount = 0;
}

ResultCode DXmlDomainPart::ParseParagraphAt(uint32_t index, uint32_t flags, uint32_t formatFromCp) {
    unsigned first = 0;
    unsigned end = 0;
    wdBMLLVC record;
    OSTX_TRY(m_paragraphPlex->GetRangeByIndex(index, &first, &end, &record));
    // A row mark has no w:p to parse, so its one character is written straight into the window,
    // provided its position falls inside the buffer.
    if (record.flags & LvcEntry::kRowEnd) {
        if ((flags & ParaParseParams::kFillText) && first >= m_textFirst &&
            first - m_textFirst < kTextBuffer)
            m_text[first - m_textFirst] = 7;
        return kResultOk;
    }
    unsigned offset = 0;
    OSTX_TRY(m_byteCache->GetEntry(index, &offset));
    OSTX_TRY(RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    // The byte cache entry must lead to a paragraph tag. Anything else means the cache and the XML
    // no longer agree, and parsing on would produce text for the wrong positions.
    if (!((item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) && Is(item, "w:p")))
        return kErrXmlDomainCorrupt;
    ParaParseParams params;
    uint32_t count = 0;
    params.Init(&item, first, end, formatFromCp, flags, nullptr, &count, nullptr, kNoCp, nullptr,
                nullptr, nullptr);
    ++m_windowParses;
    return ParseParagraph(params);
}

ResultCode DXmlDomainPart::LoadTextCache(uint32_t cp, uint32_t count) {
    if (!m_text || !m_paragraphPlex || !m_byteCache)
        return kErrBadArgument;
    if (count == 0)
        count = 1;
    if (count > kTextWindow)
        return kErrBadArgument;
    // The whole request must already lie in the window; a partial hit goes on to extend it.
    if (m_textFirst <= cp && cp + count <= m_textEnd)
        return kResultOk;
    const uint32_t last = cp + count - 1;
    // The window holds text of a single story, so a request that crosses from one domain into
    // another is refused.
    if (m_domainManager && m_domainManager->GetDomain(last) != m_domainManager->GetDomain(cp))
        return kErrXmlDomainPastEnd;
    const bool empty = m_textEnd <= m_textFirst;
    const bool sameDomain =
        !empty && (!m_domainManager ||
                   m_domainManager->GetDomain(m_textFirst) == m_domainManager->GetDomain(cp));
    // Forward moves keep what they can; anything else restarts the window at cp.
    if (empty || !sameDomain || cp < m_textFirst || cp > m_textEnd)
        m_textFirst = m_textEnd = cp;
    unsigned lastIndex = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(last, &lastIndex));
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeByIndex(lastIndex, &s, &e, nullptr));
    // The range found must really contain the last position requested; otherwise the request runs
    // past the recorded text.
    if (e <= last)
        return kErrXmlDomainPastEnd;
    // The new end is at most a buffer's length past cp, so sliding the window forward cannot push
    // cp out at the front. It also stops at the end of the last paragraph needed.
    const uint32_t newEnd = std::min<uint32_t>(std::min(cp, m_textEnd) + kTextBuffer, e);
    const uint32_t oldEnd = m_textEnd;
    if (newEnd - m_textFirst > kTextBuffer) {
        const uint32_t newFirst = newEnd - kTextBuffer;
        // Units that remain in view are moved down rather than parsed again. If the buffer held
        // 1000 units, with a window of 0 to 900, cp at 850 and a paragraph end of 1400, the window
        // would become 400 to 1400, 500 units would be kept and filling would resume at 900.
        const uint32_t kept = oldEnd > newFirst ? oldEnd - newFirst : 0;
        if (kept > 0)
            std::memmove(&m_text[0], &m_text[newFirst - m_textFirst], kept * sizeof(uint16_t));
        m_textFirst = newFirst;
    }
    const uint32_t from = std::max(oldEnd, m_textFirst);
    unsigned firstIndex = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(from, &firstIndex));
    m_textEnd = m_textFirst; // invalid while filling
    for (unsigned i = firstIndex; i <= lastIndex; ++i) {
        const ResultCode rc =
            ParseParagraphAt(i, ParaParseParams::kFillText | ParaParseParams::kFillFormats, cp);
        if (rc != kResultOk) {
            // A failed parse may have filled just part of the buffer, so the window is emptied
            // instead of keeping text that cannot be told from good text.
            m_textFirst = m_textEnd = 0;
            return rc;
        }
    }
    m_textEnd = newEnd;
    return kResultOk;
}

ResultCode DXmlDomainPart::GetTextUnits(uint32_t cp, uint32_t count, std::vector<uint16_t>* text) {
    if (!text)
        return kErrBadArgument;
    text->clear();
    // Longer requests than the window are served in window-sized pieces.
    while (count > 0) {
        const uint32_t piece = std::min<uint32_t>(count, kTextWindow);
        OSTX_TRY(LoadTextCache(cp, piece));
        // The window may begin before cp, hence the offset. The units are copied at once because
        // the next LoadTextCache can move or overwrite them. If a later piece fails, text keeps
        // the pieces read so far.
        const uint16_t* at = &m_text[cp - m_textFirst];
        text->insert(text->end(), at, at + piece);
        cp += piece;
        count -= piece;
    }
    return kResultOk;
}

ResultCode DXmlDomainPart::GetText(uint32_t cp, uint32_t count, VString* text) {
    if (!text)
        return kErrBadArgument;
    std::vector<uint16_t> units;
    OSTX_TRY(GetTextUnits(cp, count, &units));
    return text->SetString(units.data(), unsigned(units.size()), VString::kEncodeUTF16LE);
}

ResultCode DXmlDomainPart::StartParagraphAt(uint32_t cp, uint32_t* first, uint32_t* end,
                                            uint32_t* offset, DXMLTokenizerItem* item) {
    if (!m_paragraphPlex || !m_byteCache)
        return kErrBadArgument;
    unsigned index = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(cp, &index));
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeByIndex(index, &s, &e, nullptr));
    unsigned at = 0;
    OSTX_TRY(m_byteCache->GetEntry(index, &at));
    // The tokenizer is left just after the first tag, which is returned in item: a w:p for a
    // paragraph, or a w:tr for a row mark. Callers must check which one they got before calling
    // ParseParagraph.
    OSTX_TRY(RestartTokenizer(at));
    *first = s;
    *end = e;
    *offset = at;
    return NextItem(item);
}

ResultCode DXmlDomainPart::GetCharacterByteLocation(uint32_t cp, uint32_t* offset) {
    if (!offset)
        return kErrBadArgument;
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t paragraph = 0;
    DXMLTokenizerItem item{};
    OSTX_TRY(StartParagraphAt(cp, &first, &end, &paragraph, &item));
    if (!((item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) && Is(item, "w:p")))
        return kErrXmlDomainPastEnd; // a row mark: not a paragraph's character
    // Preset so that a parse which ends without reaching cp can be told from one that found it.
    // The result is relative to the restart: a paragraph at 5000 and a relative offset of 120 give
    // 5120.
    uint32_t relative = kNotFound;
    ParaParseParams params;
    params.Init(&item, first, end, 0, 0, nullptr, nullptr, nullptr, cp, &relative, nullptr,
                nullptr);
    OSTX_TRY(ParseParagraph(params));
    if (relative == kNotFound)
        return kErrXmlDomainPastEnd;
    *offset = paragraph + relative;
    return kResultOk;
}

ResultCode DXmlDomainPart::GetElementStack(uint32_t cp, DXmlElementStack* stack) {
    if (!stack)
        return kErrBadArgument;
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t offset = 0;
    DXMLTokenizerItem item{};
    OSTX_TRY(StartParagraphAt(cp, &first, &end, &offset, &item));
    OSTX_TRY(stack->Initialize(cp, first, offset));
    if (item.type == XMLItemStartTag && Is(item, "w:p")) {
        // ParseParagraph starts after the opening tag, so the w:p has to be put on the stack here
        // or the stack would lack the paragraph itself.
        OSTX_TRY(stack->HandleParsedItem(&item));
        ParaParseParams params;
        params.Init(&item, first, end, 0, 0, nullptr, nullptr, nullptr, cp, nullptr, stack,
                    nullptr);
        return ParseParagraph(params);
    }
    if (item.type == XMLItemStartTag && Is(item, "w:tr")) {
        OSTX_TRY(stack->HandleParsedItem(&item));
        // An end tag carries the depth of its start tag.
        const int32_t rowDepth = item.depth;
        for (;;) {
            ResultCode rc = NextItem(&item);
            if (rc == kXMLEndOfInput)
                return kErrXmlDomainCorrupt;
            OSTX_TRY(rc);
            // Matching by depth finds this row's own end tag even when a nested table contains
            // further rows. Items in between are not passed to the stack, as the row mark lies
            // after the row's content.
            if (item.type == XMLItemEndTag && item.depth == rowDepth) {
                OSTX_TRY(stack->HandleParsedItem(&item));
                // The row mark is reported as the same unit 7 that ParseParagraphAt writes into
                // the window, located at the bytes of the row's end tag.
                stack->HandleChar(7, item.start, item.end - item.start);
                return kResultOk;
            }
        }
    }
    // An empty paragraph tag has no content to walk through, so handing over this one item
    // completes the stack.
    if (item.type == XMLItemEmptyTag && Is(item, "w:p"))
        return stack->HandleParsedItem(&item);
    return kResultOk;
}
