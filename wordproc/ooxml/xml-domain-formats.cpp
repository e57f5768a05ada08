// The story part's answers about one character or paragraph: what kind of character stands at
// a CP, the XML elements around it, the final character, paragraph and section formats, and the
// stretch of text around a CP that can be drawn in one piece (field instructions, hidden text
// and tracked deletions apart).
#include <algorithm>
#include <cstring>

#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/track-changes.h"

namespace {

// Maps a CP to a character type, final formats and a drawable stretch by combining loaded text,
// format caches and the paragraph's XML. GetCharacterFormat and GetParagraphFormat try their
// caches first and parse on a miss, while section formats are read anew on each call. The XML
// reads share one tokenizer, so parsing depends on where the step before left it.
// GetDisplayableRange starts from the run that GetCharacterFormat reports, then narrows it by
// field marks and deletions, in that order, because field positions count in the story's CPs and
// deletions in document CPs.
struct CharKind {
    uint16_t character;
    IDataProvider::DCharType type;
    // 0 is also what CharTypeOf reports for a character without a row, so a row with 0 differs
    // from no row only in its type.
    uint32_t breakClass;
};

/// The engine characters with a type of their own and their line-break class.
constexpr CharKind kCharKinds[] = {
    {1, IDataProvider::ctPicture, 0},
    {7, IDataProvider::ctCellEnd, 3},
    {8, IDataProvider::ctDrawnObject, 0},
    {9, IDataProvider::ctTab, 2},
    {11, IDataProvider::ctLineBreak, 3},
    {12, IDataProvider::ctPageBreak, 4},
    {13, IDataProvider::ctParagraphEnd, 3},
    {15, IDataProvider::ctNone, 0},
    {16, IDataProvider::ctFootnoteReference, 0},
    {17, IDataProvider::ctEndnoteReference, 0},
    {18, IDataProvider::ctAnnotationReference, 0},
    {19, IDataProvider::ctFieldBegin, 0},
    {20, IDataProvider::ctFieldSeparator, 0},
    {21, IDataProvider::ctFieldEnd, 0},
    {24, IDataProvider::ctSymbol, 0},
    {25, IDataProvider::ctAbsoluteTab, 2},
    {30, IDataProvider::ctNonBreakingHyphen, 0},
    {31, IDataProvider::ctOptionalHyphen, 0},
    {32, IDataProvider::ctSpace, 2},
};

} // namespace

// Searches the table for an exact match; `breakClass` may be null. Character 9 gives ctTab with
// class 2, while 65 has no row and gives ctNormal with class 0.
IDataProvider::DCharType DXmlDomainPart::CharTypeOf(uint16_t character, uint32_t* breakClass) {
    for (const CharKind& k : kCharKinds)
        if (k.character == character) {
            if (breakClass)
                *breakClass = k.breakClass;
            return k.type;
        }
    if (breakClass)
        *breakClass = 0;
    return IDataProvider::ctNormal;
}

// ---- Characters ----

ResultCode DXmlDomainPart::GetCharacterInfo(uint32_t cp, CharInfoCacheItem* item) {
    if (!item)
        return kErrBadArgument;
    *item = CharInfoCacheItem{};
    // The item was reset above, so a failed lookup leaves defaults in it and nothing from an
    // earlier call.
    DXmlElementStack stack;
    OSTX_TRY(GetElementStack(cp, &stack));
    stack.GetCharInfo(item);
    // Set after GetCharInfo has filled the item, so that the type from the table is the one that
    // stands.
    item->charType = CharTypeOf(stack.character, nullptr);
    return kResultOk;
}

// Both results are written even when the text cannot be loaded: the caller then gets ctNormal and
// class 0 beside the error code.
ResultCode DXmlDomainPart::GetCharType(uint32_t cp, IDataProvider::DCharType* type,
                                       uint32_t* breakClass) {
    const ResultCode rc = LoadTextCache(cp, 1);
    IDataProvider::DCharType t = IDataProvider::ctNormal;
    uint32_t cls = 0;
    // `m_text` starts at CP `m_textFirst`, so the index is relative: with a first CP of 200, CP
    // 203 is element 3. It holds for cp only once the load has succeeded.
    if (rc == kResultOk)
        t = CharTypeOf(m_text[cp - m_textFirst], &cls);
    if (type)
        *type = t;
    if (breakClass)
        *breakClass = cls;
    return rc;
}

// ---- Paragraph and section properties ----

ResultCode DXmlDomainPart::GetParagraphProperties(uint32_t cp, wdSmallPAP* papValues,
                                                  wdSmallPAP* papMask, wdSmallCHP* chpValues,
                                                  wdSmallCHP* chpMask, wdSmallSEP* sepValues,
                                                  wdSmallSEP* sepMask) {
    // Every result asked for is cleared before any reading, because the early returns below report
    // success without touching them: a clear mask then means that the paragraph sets nothing.
    if (papValues)
        *papValues = wdSmallPAP{};
    if (papMask) {
        *papMask = wdSmallPAP{};
        ClearUsedRecord(papMask);
    }
    if (chpValues)
        *chpValues = wdSmallCHP{};
    if (chpMask) {
        *chpMask = wdSmallCHP{};
        ClearUsedRecord(chpMask);
    }
    if (sepValues)
        *sepValues = wdSmallSEP{};
    if (sepMask) {
        *sepMask = wdSmallSEP{};
        ClearUsedRecord(sepMask);
    }
    uint32_t offset = 0;
    OSTX_TRY(GetParagraphByteOffset(cp, &offset));
    OSTX_TRY(RestartTokenizer(offset));
    DXMLTokenizerItem item{};
    OSTX_TRY(NextItem(&item));
    if (!(item.type == XMLItemStartTag && Is(item, "w:p")))
        return kResultOk; // an empty paragraph or a row mark: no properties
    // Looks for the w:pPr start tag among the items after w:p. The parser is called with the
    // tokenizer just behind that tag and reads on from there, so nothing may move it in between.
    for (;;) {
        const ResultCode rc = NextItem(&item);
        // The paragraph was opened, so its end tag must come before the input ends.
        if (rc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        OSTX_TRY(rc);
        if (item.type == XMLItemStartTag && Is(item, "w:pPr"))
            return ParseParagraphProperties(&m_tokenizer, m_styles, m_fonts, papValues, papMask,
                                            chpValues, chpMask, sepValues, sepMask, nullptr,
                                            nullptr);
        // Paragraph properties come before the runs, so the first run or the paragraph's end
        // settles that there are none. An empty w:pPr is no start tag and ends here too.
        if ((item.type == XMLItemStartTag && Is(item, "w:r")) ||
            (item.type == XMLItemEndTag && Is(item, "w:p")))
            return kResultOk;
    }
}

ResultCode DXmlDomainPart::GetParagraphFormat(uint32_t cp, wdSmallPAP* pap) {
    if (!pap || !m_paragraphPlex)
        return kErrBadArgument;
    // Cached under the paragraph's first CP, so that any CP of it finds the entry.
    unsigned index = 0;
    OSTX_TRY(m_paragraphPlex->GetRangeIndex(cp, &index));
    unsigned first = 0;
    unsigned end = 0;
    // For a paragraph over CPs 10 to 24, a question about CP 17 is looked up, read and stored
    // under 10.
    OSTX_TRY(m_paragraphPlex->GetRangeByIndex(index, &first, &end, nullptr));
    uint32_t cached = 0;
    if (FindCachedParaFormat(first, &cached)) {
        *pap = m_paraFormats[cached].pap;
        return kResultOk;
    }
    wdSmallPAP values;
    wdSmallPAP mask;
    wdSmallCHP markValues;
    OSTX_TRY(GetParagraphProperties(first, &values, &mask, &markValues, nullptr, nullptr, nullptr));
    OSTX_TRY(ConstructFinalParaFormat(values, mask, pap));
    // Reached only when both the reading and the merging succeeded, so a failure leaves no entry
    // behind.
    CacheParaFormat(first, *pap);
    return kResultOk;
}

// Reads the section properties held in the w:pPr of the paragraph at cp. A paragraph without them
// still succeeds, with the final format built from cleared values and a clear mask.
ResultCode DXmlDomainPart::GetSectionProperties(uint32_t cp, wdSmallSEP* sep) {
    if (!sep)
        return kErrBadArgument;
    wdSmallSEP values;
    wdSmallSEP mask;
    OSTX_TRY(GetParagraphProperties(cp, nullptr, nullptr, nullptr, nullptr, &values, &mask));
    return ConstructFinalSectionFormat(values, mask, sep);
}

// ---- Character formats ----

ResultCode DXmlDomainPart::RowMarkFormat(wdSmallCHP* chp) {
    // The row's own marks, read up to its first cell.
    bool deleted = false;
    bool hidden = false;
    DXMLTokenizerItem item{};
    // Expects the tokenizer just behind the w:tr start tag, which the caller has already taken.
    for (;;) {
        const ResultCode rc = NextItem(&item);
        if (rc == kXMLEndOfInput)
            return kErrXmlDomainCorrupt;
        OSTX_TRY(rc);
        // Stopping at the first cell keeps the row properties of a table nested in that cell from
        // being taken for this row's.
        if ((item.type == XMLItemStartTag && Is(item, "w:tc")) ||
            (item.type == XMLItemEndTag && Is(item, "w:tr")))
            break;
        if (item.type == XMLItemStartTag && Is(item, "w:trPr")) {
            OSTX_TRY(ParseRowProperties(nullptr, nullptr, &deleted, &hidden));
            break;
        }
    }
    *chp = m_styles ? m_styles->GetDefaultChp() : wdSmallCHP{};
    // The marks are added to the default's flags, so flags already set there stay.
    if (deleted)
        chp->flags |= ChpFlags::kRMarkDel;
    if (hidden)
        chp->flags |= ChpFlags::kVanish;
    return kResultOk;
}

// Tries the cache, then a parse of the paragraph, then the row mark, and last the field marks.
// `first`, `end` and `chp` may each be null; they are written only on success.
ResultCode DXmlDomainPart::GetCharacterFormat(uint32_t cp, DFld* fields, uint32_t* first,
                                              uint32_t* end, wdSmallCHP* chp) {
    if (!m_paragraphPlex || !m_byteCache)
        return kErrBadArgument;
    auto answer = [&](uint32_t f, uint32_t e, const wdSmallCHP& format) {
        if (first)
            *first = f;
        if (end)
            *end = e;
        if (chp)
            *chp = format;
        return kResultOk;
    };
    uint32_t index = 0;
    // A hit answers with the whole cached range around cp, not just the one character.
    if (FindCachedCharFormat(cp, &index)) {
        const CharFormatEntry& e = m_charFormats[index];
        return answer(e.first, e.end, e.chp);
    }
    uint32_t paraFirst = 0;
    uint32_t paraEnd = 0;
    uint32_t offset = 0;
    DXMLTokenizerItem item{};
    OSTX_TRY(StartParagraphAt(cp, &paraFirst, &paraEnd, &offset, &item));
    if ((item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) && Is(item, "w:p")) {
        // The parse hands nothing back directly: kFillFormats makes it fill the format cache, and
        // the second lookup fetches the answer. If cp is still not found there, control falls
        // through to the field marks.
        ParaParseParams params;
        params.Init(&item, paraFirst, paraEnd, cp, ParaParseParams::kFillFormats, nullptr, nullptr,
                    nullptr, kNoCp, nullptr, nullptr, nullptr);
        OSTX_TRY(ParseParagraph(params));
        if (FindCachedCharFormat(cp, &index)) {
            const CharFormatEntry& e = m_charFormats[index];
            return answer(e.first, e.end, e.chp);
        }
    } else if (item.type == XMLItemStartTag && Is(item, "w:tr")) {
        // A row mark: the row's deleted and hidden marks over the default format, not cached.
        wdSmallCHP format;
        OSTX_TRY(RowMarkFormat(&format));
        return answer(cp, cp + 1, format);
    }
    // Outside every run: the field characters of w:hyperlink and w:fldSimple.
    if (fields && m_domainManager) {
        // CP conversion works on the current domain, so the domain of cp must be selected first.
        // It remains selected after the call.
        m_domainManager->SetCurrentDomain(m_domainManager->GetDomain(cp), nullptr);
        uint32_t domainCp = 0;
        m_domainManager->DocumentCP2DomainCP(cp, &domainCp, false);
        bool found = false;
        unsigned point = 0;
        // Only an exact field point counts: a CP merely near one is not a field character and ends
        // in the error below.
        if (fields->GetCount() > 0 &&
            fields->GetPointIndex(domainCp, &found, &point) == kResultOk && found)
            return answer(cp, cp + 1, m_styles ? m_styles->GetDefaultChp() : wdSmallCHP{});
    }
    return kErrXmlDomainPastEnd;
}

// ---- Displayable ranges ----

ResultCode DXmlDomainPart::GetDisplayableRange(uint32_t cp, DFld* fields, DAndRef* comments,
                                               DTrackDeletePlex* deletions, bool ignoreDeletions,
                                               uint32_t* first, uint32_t* end, bool* displayable,
                                               uint32_t* flags) {
    uint32_t runFirst = cp;
    uint32_t runEnd = cp + 1;
    wdSmallCHP chp;
    ResultCode rc = LoadTextCache(cp, 1);
    if (rc == kResultOk)
        rc = GetCharacterFormat(cp, fields, &runFirst, &runEnd, &chp);
    // On failure the text is reported as displayable with no flags, while `first` and `end` are
    // left untouched, so callers must check the code before using the range.
    if (rc != kResultOk) {
        if (displayable)
            *displayable = true;
        if (flags)
            *flags = 0;
        return rc;
    }
    // Guarantees that the range holds cp and is never empty, which the narrowing below relies on.
    runFirst = std::min(runFirst, cp);
    runEnd = std::max(runEnd, cp + 1);
    bool shown = true;
    // Bits reported in `flags`: 1 for a field mark or instruction, 2 for a field result, 4 for a
    // tracked deletion, 8 for hidden text. Bit 2 alone does not hide the text.
    uint32_t why = 0;
    // In the story's own CPs from here to the deletions.
    uint32_t domainCp = cp;
    uint32_t start = runFirst;
    uint32_t stop = runEnd;
    if (m_domainManager) {
        m_domainManager->SetCurrentDomain(m_domainManager->GetDomain(cp), nullptr);
        m_domainManager->DocumentCP2DomainCP(cp, &domainCp, false);
        m_domainManager->DocumentCP2DomainCP(runFirst, &start, false);
        m_domainManager->DocumentCP2DomainCP(runEnd, &stop, false);
    }
    if (fields && fields->GetCount() > 0) {
        bool exact = false;
        unsigned index = 0;
        // A field mark stands alone: its range is cut to one character and it is not shown.
        if (fields->GetPointIndex(domainCp, &exact, &index) == kResultOk && exact) {
            start = domainCp;
            stop = domainCp + 1;
            shown = false;
            why |= 1;
        } else {
            bool before = false;
            unsigned beforeIndex = 0;
            unsigned markCp = 0;
            wdFLD mark{};
            if (fields->FindNextPointBackward(domainCp, &before, &beforeIndex) == kResultOk &&
                before && fields->GetPointByIndex(beforeIndex, &markCp, &mark) == kResultOk) {
                // The nearest marks on both sides bound the range. With a run of 100 to 120, cp
                // 110, a separator at 104 and the next mark at 115, the range becomes 105 up to
                // 115 and bit 2 is set.
                if (markCp >= start)
                    start = markCp + 1;
                // The mark before cp tells which part of a field cp is in: after a begin it is
                // instruction text, after a separator the result. After an end, only one flagged
                // as nested still counts as result.
                switch (mark.Mark()) {
                case wdFLD::kBegin:
                    shown = false;
                    why |= 1;
                    break;
                case wdFLD::kSeparator:
                    why |= 2;
                    break;
                case wdFLD::kEnd:
                    if (mark.typeOrFlags & wdFLD::kFlagNested)
                        why |= 2;
                    break;
                default:
                    break;
                }
            }
            bool after = false;
            unsigned afterIndex = 0;
            unsigned nextCp = 0;
            if (fields->FindNextPointForward(domainCp, &after, &afterIndex) == kResultOk && after &&
                fields->GetPointByIndex(afterIndex, &nextCp, nullptr) == kResultOk &&
                nextCp > domainCp && nextCp < stop)
                stop = nextCp;
        }
    }
    // Hidden text stays shown where cp is exactly a comment reference. The lookup uses the story's
    // CP, so it must come before the conversion back.
    if (chp.flags & ChpFlags::kVanish) {
        bool reference = false;
        unsigned index = 0;
        if (!(comments && comments->GetCount() > 0 &&
              comments->GetPointIndex(domainCp, &reference, &index) == kResultOk && reference)) {
            shown = false;
            why |= 8;
        }
    }
    if (m_domainManager) {
        m_domainManager->DomainCP2DocumentCP(start, &start);
        m_domainManager->DomainCP2DocumentCP(stop, &stop);
    }
    // Deletions are consulted only for text still shown, so bit 4 never joins bits 1 or 8, and
    // ranges already hidden are not cut at a deletion's edges.
    if (shown && !ignoreDeletions && deletions && deletions->GetCount() > 0) {
        unsigned index = 0;
        unsigned delFirst = 0;
        unsigned delEnd = 0;
        if (deletions->GetRangeIndex(cp, &index) == kResultOk &&
            deletions->GetRangeByIndex(index, &delFirst, &delEnd, nullptr) == kResultOk &&
            delFirst <= cp && cp < delEnd) {
            // The range is cut to the plex entry even if that entry is not tracked: 105 to 115
            // with an entry of 100 to 112 gives 105 to 112. Only a tracked entry hides the text.
            start = std::max<uint32_t>(start, delFirst);
            stop = std::min<uint32_t>(stop, delEnd);
            bool tracked = false;
            if (deletions->IsTracked(index, &tracked) == kResultOk && tracked) {
                shown = false;
                why |= 4;
            }
        }
    }
    if (first)
        *first = start;
    if (end)
        *end = stop;
    if (displayable)
        *displayable = shown;
    if (flags)
        *flags = why;
    return kResultOk;
}
