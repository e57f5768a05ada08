// The binary model's formatting: paragraph and run properties in their layers, sections, the list
// number's format, symbols, the paragraph cache's list and table entries, fields located by
// their marks, and revisions. Every count and length read from the file is checked against what
// holds it; style chains stop at a bound and at a cycle.
#include "wordproc/model/word-model-formats.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/vstring.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stsh.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"

namespace {

// Copies the five fields that place a paragraph in a table. GetParagraphFormat uses it in both
// directions when it restarts from another style: out of the result before the reset, and back
// into the result once the later pass has run.
void SaveTableInfo(const wdSmallPAP& pap, wdSmallPAP* into) {
    into->fInTable = pap.fInTable;
    into->fTtp = pap.fTtp;
    into->fInnerTableCell = pap.fInnerTableCell;
    into->fInnerTtp = pap.fInnerTtp;
    into->itap = pap.itap;
}

/// Where the modifiers after the run's first sprmCIstd naming `istd` begin (searching from
/// `from`);
/// `from` itself when the list has none.
uint16_t AfterCharStyleSprm(const uint8_t* grpprl, uint16_t length, uint16_t from, uint16_t istd) {
    SprmWalker walker(grpprl, length, from);
    SprmRef sprm;
    uint16_t after = from;
    // The operand is the style index stored low byte first, so bytes 0x0F 0x00 name style 15. A
    // sprmCIstd naming some other style is passed over. Getting `from` back tells
    // GetCharacterFormat that there is no progress to make, and its loop stops there.
    while (walker.Next(&sprm))
        if (sprm.code == Sprm::kCIstd && sprm.operandLength >= 2 &&
            uint16_t(sprm.operand[0] | sprm.operand[1] << 8) == istd)
            return walker.position();
    return after;
}

/// Applies a property list up to any damage in it: what a damaged list names before the damage
/// still counts, and the position resolves with it rather than failing (so a document with one
/// damaged list still opens and shows).
ResultCode ApplyReadable(ISprmInfoProvider* provider, const uint8_t* grpprl, uint16_t length,
                         wdSmallPAP* pap, wdSmallCHP* chp, wdSmallTAP* tap, wdSmallSEP* sep) {
    // Only the malformed-list code is turned into success; any other failure still reaches the
    // caller. The property structures are written in place, so whatever was applied before the
    // damage stays in them.
    const ResultCode rc = ApplyGrpprl(provider, grpprl, length, pap, chp, tap, sep);
    return rc == kErrSprmMalformed ? kResultOk : rc;
}

} // namespace

// The bits are independent: dropping the paragraph cache leaves the run cache alone, although a
// run's format is built on its paragraph's style. A caller whose change affects both has to pass
// both bits.
void DWordModelFormats::ClearCaches(unsigned bits) {
    if (bits & kCacheChp)
        m_chpStart = m_chpEnd = kUnset;
    if (bits & kCachePap) {
        m_papStart = m_papEnd = kUnset;
        // Text edits move paragraph ends: the table is rebuilt on the next question.
        m_paraEndsBuilt = false;
        m_paraEnds.clear();
    }
}

// A missing or unreadable style sheet counts as zero styles. Every index is then out of range, so
// the style methods below add nothing instead of failing, and an index below this count also
// proves that the style sheet exists.
unsigned DWordModelFormats::StyleCount() const {
    uint32_t count = 0;
    const DStsh* stsh = m_model->GetStyleSheet();
    if (!stsh || stsh->GetStyleCount(&count) != kResultOk)
        return 0;
    return count;
}

// ---- Paragraph ends and character runs ----

ResultCode DWordModelFormats::BuildParagraphEnds() {
    // Walks the pieces in text order and, inside each piece, the paragraph-page runs in file
    // order, turning the file offset where each run stops into a CP. The result is an ascending
    // list of exclusive paragraph ends.
    DPieceTable* pieces = m_model->GetPieceTable();
    DPapx* pages = m_model->GetParaPages();
    if (!pieces || !pages)
        return kErrFormatNoRange;
    m_paraEnds.clear();
    const unsigned count = pieces->GetPieceCount();
    unsigned last = 0;
    for (unsigned i = 0; i < count; ++i) {
        unsigned cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByIndex(i, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd));
        // Compressed text takes one byte a character and other text two, so file distances must be
        // divided by this width before they are added to a CP.
        const unsigned width = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
        unsigned fc = fcStart;
        // Each step moves past one paragraph-page run, so the walk ends within the piece.
        while (fc < fcEnd) {
            // A run that stops beyond the piece has its paragraph mark in some later piece, so no
            // end is recorded here and the walk goes on with the next piece. A limit at or before
            // `fc` would make no progress and also ends the walk of this piece.
            unsigned index = 0;
            uint32_t first = 0, limit = 0;
            if (pages->SwitchFkpsByOffset(fc) != kResultOk ||
                pages->FindNextApplicableFkpEntry(fc, &index, &first, &limit) != kResultOk ||
                limit <= fc || limit > fcEnd)
                break;
            // With a piece starting at CP 100 and offset 2048, two bytes a character, a run ending
            // at offset 2068 gives 100 + 20 / 2 = CP 110.
            const unsigned cp = cpStart + (limit - fcStart) / width;
            // Only an end greater than the last one is kept. GetParagraphRange searches this list
            // with a binary search, which needs it sorted, and a repeated end would make an empty
            // paragraph.
            if (cp > last && cp <= cpEnd) {
                m_paraEnds.push_back(cp);
                last = cp;
            }
            fc = limit;
        }
    }
    // Text after the last end found, for instance where a page could not be read, still has to
    // belong to a paragraph, so the end of the whole text closes the list.
    unsigned textEnd = 0;
    if (count != 0 && pieces->GetPieceTableRange(nullptr, &textEnd) == kResultOk && textEnd > last)
        m_paraEnds.push_back(textEnd);
    // Set only once the walk is complete. If a piece cannot be read the method returns earlier
    // with the flag still false, and the next question starts again from an empty list.
    m_paraEndsBuilt = true;
    return kResultOk;
}

// The caller receives a pointer to the member itself, not a copy. Its contents last only until
// ClearCaches is called with the paragraph bit, which empties the list.
ResultCode DWordModelFormats::GetParagraphEnds(const std::vector<uint32_t>** ends) {
    if (!m_paraEndsBuilt)
        OSTX_TRY(BuildParagraphEnds());
    *ends = &m_paraEnds;
    return kResultOk;
}

ResultCode DWordModelFormats::GetParagraphRange(unsigned cp, unsigned* start, unsigned* end) {
    // The model's paragraph bounds once they are built; until then (while they are being
    // built) a table of ends of our own.
    if (DLvc* lvc = m_model->GetLvcPointer()) {
        unsigned index = 0;
        if (lvc->GetRangeIndex(cp, &index) != kResultOk)
            return kErrFormatNoRange;
        return lvc->GetRangeByIndex(index, start, end, nullptr);
    }
    const std::vector<uint32_t>* ends = nullptr;
    OSTX_TRY(GetParagraphEnds(&ends));
    // The ends are exclusive, so the paragraph holding `cp` is the one with the first end greater
    // than it. With ends 5 and 12, CP 4 gives 0 to 5, CP 5 gives 5 to 12, and CP 12 lies in no
    // paragraph.
    auto it = std::upper_bound(ends->begin(), ends->end(), cp);
    if (it == ends->end())
        return kErrFormatNoRange;
    if (start)
        *start = it == ends->begin() ? 0 : *(it - 1);
    if (end)
        *end = *it;
    return kResultOk;
}

// Tells text that exists but has no character page from a CP outside the text; ComputeCharacterRun
// answers both with the same code. The character pages must exist too, because GetCharacterFormat
// goes on to use them without another check.
bool DWordModelFormats::CoveredByPiece(unsigned cp) {
    DPieceTable* pieces = m_model->GetPieceTable();
    unsigned pieceStart = 0, pieceEnd = 0, pieceFc = 0;
    wdPCD pcd;
    return pieces && m_model->GetCharPages() &&
           pieces->GetPieceByCharacter(cp, &pieceStart, &pieceEnd, &pieceFc, nullptr, &pcd) ==
               kResultOk;
}

ResultCode DWordModelFormats::ComputeCharacterRun(unsigned cp, unsigned* fcStart, unsigned* fcEnd,
                                                  unsigned* cpStart, unsigned* cpEnd) {
    // A run is the overlap of two ranges: the piece that holds the CP and the character-page run
    // that holds its file offset. Formatting is uniform in the page run, but CPs and offsets
    // advance together only inside one piece, so neither range may be exceeded.
    DPieceTable* pieces = m_model->GetPieceTable();
    DChpx* pages = m_model->GetCharPages();
    if (!pieces || !pages)
        return kErrFormatNoRange;
    unsigned pieceStart = 0, pieceEnd = 0, pieceFc = 0;
    wdPCD pcd;
    if (pieces->GetPieceByCharacter(cp, &pieceStart, &pieceEnd, &pieceFc, nullptr, &pcd) !=
        kResultOk)
        return kErrFormatNoRange;
    const unsigned k = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
    const unsigned offset = pieceFc + (cp - pieceStart) * k;
    unsigned index = 0;
    uint32_t first = 0, limit = 0;
    if (pages->SwitchFkpsByOffset(offset) != kResultOk ||
        pages->FindNextApplicableFkpEntry(offset, &index, &first, &limit) != kResultOk)
        return kErrFormatNoRange;
    // Take a piece of CP 100 to 200 at offset 1000, two bytes a character, and CP 120: its offset
    // is 1040. A page run of 1020 to 1100 allows min(20, 10) = 10 characters before and min(80,
    // 30) = 30 after, giving CP 110 to 150 and offsets 1020 to 1100.
    const unsigned before = std::min(cp - pieceStart, (offset - first) / k);
    const unsigned after = std::min(pieceEnd - cp, (limit - offset) / k);
    if (cpStart)
        *cpStart = cp - before;
    if (cpEnd)
        *cpEnd = cp + after;
    if (fcStart)
        *fcStart = offset - before * k;
    if (fcEnd)
        *fcEnd = offset + after * k;
    return kResultOk;
}

// ---- Styles ----

ResultCode DWordModelFormats::ReadStyleUpx(unsigned istd, bool para, std::vector<uint8_t>* upx) {
    // Reads one style's own property list, its paragraph part or its character part, without those
    // of its bases. An empty result with success means the style adds nothing, which covers both a
    // missing style sheet and a damaged definition.
    DStsh* stsh = m_model->GetStyleSheet();
    upx->clear();
    if (!stsh)
        return kResultOk;
    upx->resize(DStsh::kUpxBufferSize);
    uint16_t length = 0;
    // The buffer pointer is taken anew on each call, because the resize before the second attempt
    // may move the vector's storage.
    auto read = [&]() {
        char* buffer = reinterpret_cast<char*>(upx->data());
        return para ? stsh->GetUpx(uint16_t(istd), &length, buffer, nullptr, nullptr, nullptr,
                                   nullptr, unsigned(upx->size()))
                    : stsh->GetUpx(uint16_t(istd), nullptr, nullptr, &length, buffer, nullptr,
                                   nullptr, unsigned(upx->size()));
    };
    ResultCode rc = read();
    if (rc == kErrStshMalformed) {
        // A damaged definition adds nothing to the styles based on it.
        upx->clear();
        return kResultOk;
    }
    // The failed call has left the needed size in `length`, so one more attempt with exactly that
    // size is enough.
    if (rc == kErrStshUpxTooLong) {
        // A list longer than the usual buffer gets one of its own size.
        upx->resize(length);
        rc = read();
    }
    if (rc != kResultOk) {
        upx->clear();
        return rc;
    }
    // Cuts the buffer down to the bytes really read. ApplyStyle takes the vector's size as the
    // length of the list, and the unused tail would otherwise be read as modifiers.
    upx->resize(length);
    return kResultOk;
}

// Puts the paragraph properties of a list level, such as its indents, beneath whatever the caller
// applies next. An ilfo of 0 means no list and levels run from 0 to 8; anything else, or a level
// that cannot be read, leaves `pap` unchanged and still succeeds.
ResultCode DWordModelFormats::ApplyListLevelPapx(unsigned ilfo, unsigned level, wdSmallPAP* pap) {
    DLvl* levels = m_model->GetListLevels();
    if (!levels || ilfo == 0 || level > 8)
        return kResultOk;
    std::vector<uint8_t> papx;
    if (levels->GetGrpprlPapx(uint16_t(ilfo), uint8_t(level), &papx) != kResultOk || papx.empty())
        return kResultOk;
    return ApplyReadable(m_model->GetSprmInfoProvider(), papx.data(), uint16_t(papx.size()), pap,
                         nullptr, nullptr, nullptr);
}

// Applies a single style's own layer on top of what the structures already hold; ApplyStyleChain
// supplies the bases first. Either pointer may be null to skip that half, and an index outside the
// sheet changes nothing.
ResultCode DWordModelFormats::ApplyStyle(unsigned istd, wdSmallPAP* pap, wdSmallCHP* chp,
                                         wdSmallTAP* tap) {
    (void)tap; // the style sheet hands out no table lists
    if (istd >= StyleCount())
        return kResultOk;
    ISprmInfoProvider* provider = m_model->GetSprmInfoProvider();
    std::vector<uint8_t> upx;
    if (pap) {
        OSTX_TRY(ReadStyleUpx(istd, true, &upx));
        if (upx.size() >= 2) {
            uint16_t ilfo = 0;
            uint8_t ilvl = 0;
            if (GetAutoListSprm(provider, upx.data(), uint16_t(upx.size()), &ilfo, &ilvl) ==
                    kResultOk &&
                ilfo != 0)
                OSTX_TRY(ApplyListLevelPapx(ilfo, ilvl, pap));
        }
        // Set after the list level and before the style's own list, so the paragraph ends up
        // naming this style unless that list itself sets another. GetParagraphFormat compares this
        // field with the style it asked for to decide whether it is done.
        pap->istd = int16_t(istd);
        // The paragraph part starts with a two-byte style index, which is not a modifier and is
        // skipped. A part of just those two bytes has nothing to apply, and the test also keeps
        // the subtraction from wrapping.
        if (upx.size() > 2)
            OSTX_TRY(ApplyReadable(provider, upx.data() + 2, uint16_t(upx.size() - 2), pap, nullptr,
                                   nullptr, nullptr));
    }
    if (chp) {
        OSTX_TRY(ReadStyleUpx(istd, false, &upx));
        if (!upx.empty())
            OSTX_TRY(ApplyReadable(provider, upx.data(), uint16_t(upx.size()), nullptr, chp,
                                   nullptr, nullptr));
    }
    return kResultOk;
}

ResultCode DWordModelFormats::ApplyStyleChain(unsigned istd, wdSmallPAP* pap, wdSmallCHP* chp,
                                              wdSmallTAP* tap) {
    const unsigned count = StyleCount();
    // Passing this test means the count is not zero, which StyleCount returns only with a style
    // sheet present. That is why `stsh` is used below without a null check.
    if (istd >= count)
        return kResultOk;
    DStsh* stsh = m_model->GetStyleSheet();
    // The ancestors, nearest first; a base already met (a cycle) or one past the bound ends it.
    std::vector<uint16_t> chain;
    uint16_t current = uint16_t(istd);
    while (chain.size() < kMaxStyleChain) {
        uint16_t base = DStsh::kNoStyle;
        OSTX_TRY(stsh->GetBaseStyle(current, &base));
        // The starting style is not in `chain`, so it needs its own comparison. If style 5 is
        // based on 3 and 3 on 5, the chain holds just 3 when the walk meets 5 again and stops; 3
        // is then applied, and 5 after it.
        if (base == DStsh::kNoStyle || base >= count || base == istd ||
            std::find(chain.begin(), chain.end(), base) != chain.end())
            break;
        chain.push_back(base);
        current = base;
    }
    // From the farthest ancestor to the nearest, with the style itself last, so that each style
    // overrides what it inherits.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        OSTX_TRY(ApplyStyle(*it, pap, chp, tap));
    return ApplyStyle(istd, pap, chp, tap);
}

// Resolves a paragraph style through the style sheet's cache. The whole structure is stored as the
// style's result, so `pap` must hold plain defaults on entry; anything set earlier would be cached
// with the style and handed to other paragraphs.
ResultCode DWordModelFormats::ParagraphStyleChain(unsigned istd, wdSmallPAP* pap) {
    DStsh* stsh = m_model->GetStyleSheet();
    if (stsh && istd < StyleCount() && stsh->CheckCacheForStyle(uint16_t(istd), pap))
        return kResultOk;
    OSTX_TRY(ApplyStyleChain(istd, pap, nullptr, nullptr));
    if (stsh && istd < StyleCount())
        OSTX_TRY(stsh->CacheStyle(uint16_t(istd), pap));
    return kResultOk;
}

// The character half of a paragraph style: the run properties its paragraphs start from. It has
// the same rule as the overload above, so `chp` must be freshly initialised, which
// GetCharacterFormat does at the start of every pass.
ResultCode DWordModelFormats::ParagraphStyleChain(unsigned istd, wdSmallCHP* chp) {
    DStsh* stsh = m_model->GetStyleSheet();
    if (stsh && istd < StyleCount() && stsh->CheckCacheForStyle(uint16_t(istd), chp))
        return kResultOk;
    OSTX_TRY(ApplyStyleChain(istd, nullptr, chp, nullptr));
    if (stsh && istd < StyleCount())
        OSTX_TRY(stsh->CacheStyle(uint16_t(istd), chp));
    return kResultOk;
}

// ---- Paragraphs ----

ResultCode DWordModelFormats::ReadParagraphEntry(unsigned markCp, std::vector<uint8_t>* entry) {
    DPieceTable* pieces = m_model->GetPieceTable();
    DPapx* pages = m_model->GetParaPages();
    entry->clear();
    if (!pieces || !pages)
        return kErrFormatNoRange;
    // A paragraph's properties are filed under its mark, so the CP passed in must be that of the
    // last character of the paragraph, not of its first.
    unsigned fc = 0;
    if (pieces->CP2FC(markCp, &fc) == kErrPieceNotFound)
        return kResultOk; // a mark past the pieces' text (a story count too large) has none
    entry->resize(kPapxBuffer);
    uint16_t length = 0;
    const ResultCode rc = pages->GetGrpprlByOffset(fc, nullptr, &length, entry->data());
    if (rc == kErrFkpNoRun || rc == kErrSprmMalformed) {
        // A mark no paragraph page covers, or whose page is damaged, keeps the defaults.
        entry->clear();
        return kResultOk;
    }
    OSTX_TRY(rc);
    entry->resize(std::min<unsigned>(length, kPapxBuffer));
    return kResultOk;
}

ResultCode DWordModelFormats::GetParagraphFormat(unsigned cp, unsigned* start, unsigned* end,
                                                 wdSmallPAP* pap) {
    // One paragraph is remembered, the last one resolved, as a half-open range. Neighbouring
    // questions about the same paragraph, such as those GetCharacterFormat asks for each run, are
    // answered here without resolving its styles again.
    if (m_papStart != kUnset && m_papStart <= cp && cp < m_papEnd) {
        if (start)
            *start = m_papStart;
        if (end)
            *end = m_papEnd;
        if (pap)
            *pap = m_pap;
        return kResultOk;
    }
    unsigned paraStart = 0, paraEnd = 0;
    OSTX_TRY(GetParagraphRange(cp, &paraStart, &paraEnd));
    std::vector<uint8_t> entry;
    // The end is exclusive, so the paragraph mark sits at `paraEnd - 1`.
    OSTX_TRY(ReadParagraphEntry(paraEnd - 1, &entry));
    wdSmallPAP result;
    m_model->InitPap(&result);
    // An entry shorter than two bytes cannot hold a style index. The paragraph then keeps the
    // model's defaults, and not even style 0 is applied.
    if (entry.size() > 1) {
        ISprmInfoProvider* provider = m_model->GetSprmInfoProvider();
        const uint16_t length = uint16_t(entry.size());
        // The entry opens with the style index, low byte first: 0x0A 0x01 is 0x010A, style 266.
        // The paragraph's own modifiers follow from offset 2, where `p` starts.
        unsigned s = entry.size() >= 2 ? (entry[0] | entry[1] << 8) : 0;
        const unsigned count = StyleCount();
        uint16_t p = 2;
        wdSmallPAP saved;
        // Each pass builds the paragraph from the bottom up: the style with its bases, then the
        // list level, then the paragraph's own modifiers from `p` on. One pass is enough unless
        // those modifiers name a different style; the bound limits how often that can restart the
        // work.
        for (unsigned pass = 0; pass < kMaxStylePasses; ++pass) {
            OSTX_TRY(ParagraphStyleChain(s, &result));
            uint16_t ilfo = 0;
            uint8_t ilvl = 0;
            if (p < length &&
                GetAutoListSprm(provider, entry.data() + p, uint16_t(length - p), &ilfo, &ilvl) ==
                    kResultOk &&
                ilfo != 0) {
                uint16_t at = 0, operand = 0;
                // When the paragraph's own modifiers choose a list but no level, the level
                // inherited from the style applies, not the one GetAutoListSprm left in `ilvl`.
                if (FindSprm(Sprm::kPIlvl, entry.data() + p, uint16_t(length - p), false, &at,
                             &operand) != kResultOk ||
                    at == kSprmNotFound)
                    ilvl = result.ilvl;
                OSTX_TRY(ApplyListLevelPapx(ilfo, ilvl, &result));
            }
            if (p < length)
                OSTX_TRY(ApplyReadable(provider, entry.data() + p, uint16_t(length - p), &result,
                                       nullptr, nullptr, nullptr));
            // A later pass skips the modifiers before the style change, and those may be the ones
            // that put the paragraph in a table. The table fields resolved by the pass before are
            // therefore put back over this one's.
            if (pass > 0)
                SaveTableInfo(saved, &result);
            // Done when the result still names the style the pass began with. A style index
            // outside the sheet also ends the loop, as it has no chain to resolve.
            if (unsigned(uint16_t(result.istd)) == s || s >= count)
                break;
            // The paragraph's own list named another style: resolve again from that style,
            // applying only the modifiers after the one that set it.
            SaveTableInfo(result, &saved);
            s = uint16_t(result.istd);
            uint16_t at = 2;
            OSTX_TRY(FindParaStyleSprm(entry.data(), length, &at));
            // The modifier that sets the style takes four bytes, a two-byte code and a two-byte
            // style index. Found at offset 10, it makes the next pass start at 14.
            const uint16_t next = uint16_t(at + 4);
            // The start must move forward and stay within the entry. If it does not, the result of
            // the pass just made is kept as it is.
            if (next <= p || next > length)
                break;
            p = next;
            // Starts again from the defaults, so that nothing from the abandoned style shows
            // through. ParagraphStyleChain depends on this as well, since it caches what it is
            // given.
            m_model->InitPap(&result);
        }
    }
    // Stored only after every step has succeeded, so a failure on the way leaves the previous
    // cached paragraph intact.
    m_papStart = paraStart;
    m_papEnd = paraEnd;
    m_pap = result;
    if (start)
        *start = paraStart;
    if (end)
        *end = paraEnd;
    if (pap)
        *pap = result;
    return kResultOk;
}

// ---- Runs ----

ResultCode DWordModelFormats::GetCharacterFormat(unsigned cp, unsigned* runStart, unsigned* runEnd,
                                                 wdSmallCHP* chp, bool insertionPoint) {
    // A question about the insertion point passes the cache by, because the format waiting there
    // for new text may differ from that of the text around it.
    if (!insertionPoint && m_chpStart != kUnset && m_chpStart <= cp && cp < m_chpEnd) {
        if (runStart)
            *runStart = m_chpStart;
        if (runEnd)
            *runEnd = m_chpEnd;
        if (chp)
            *chp = m_chp;
        return kResultOk;
    }
    unsigned fcStart = 0, cpStart = 0, cpEnd = 0;
    const ResultCode run = ComputeCharacterRun(cp, &fcStart, nullptr, &cpStart, &cpEnd);
    // Text of a piece that no character page covers has the default properties ([MS-DOC]
    // 2.4.6.1): a one-character run without a property list, so that reading and layout go on.
    const bool uncovered = run == kErrFormatNoRange && CoveredByPiece(cp);
    if (uncovered) {
        cpStart = cp;
        cpEnd = cp + 1;
    } else {
        OSTX_TRY(run);
    }
    unsigned paraStart = 0, paraEnd = 0;
    wdSmallPAP pap;
    // The run needs its paragraph for two things: the paragraph style, which lies beneath all
    // character formatting, and the paragraph's bounds, which limit the run.
    OSTX_TRY(GetParagraphFormat(cp, &paraStart, &paraEnd, &pap));
    const bool wantRun = runStart || runEnd;
    if (wantRun) {
        // A character-page run may go on across a paragraph mark, but the next paragraph may have
        // another style and so another result for the same modifiers. The range handed out and
        // cached must stop at the paragraph's edge.
        cpStart = std::max(cpStart, paraStart);
        cpEnd = std::min(cpEnd, paraEnd);
    }

    DChpx* pages = m_model->GetCharPages();
    uint8_t grpprl[DPx::kMaxGrpprl];
    uint16_t length = 0;
    bool usedInsertionPoint = false;
    // A format stored for the insertion point replaces the run's own list entirely. When none is
    // stored, the answer is that of the run at this CP.
    if (insertionPoint) {
        uint8_t ip[DChpx::kInsertionPointSize];
        uint16_t ipLength = 0;
        pages->GetInsertionPointFormat(ip, &ipLength);
        if (ipLength != 0) {
            std::memcpy(grpprl, ip, ipLength);
            length = ipLength;
            usedInsertionPoint = true;
        }
    }
    // Text without a character page keeps a length of 0, so its format comes from the styles
    // alone.
    if (!usedInsertionPoint && !uncovered)
        OSTX_TRY(pages->GetGrpprlByOffset(fcStart, nullptr, &length, grpprl));
    length = std::min<uint16_t>(length, uint16_t(DPx::kMaxGrpprl));

    ISprmInfoProvider* provider = m_model->GetSprmInfoProvider();
    wdSmallCHP result;
    m_model->InitChp(&result);
    uint16_t p = 0;
    unsigned charStyle = 0;
    uint32_t firstPicture = 0;
    uint16_t firstFlags = 0;
    // Each pass layers the paragraph style's character part, then the character style with its
    // bases, then the run's own modifiers from `p` on. If those name style 15, the first pass sees
    // the index change, and the second puts style 15 in the middle and applies just the modifiers
    // after the one that named it.
    for (unsigned pass = 0; pass < kMaxStylePasses; ++pass) {
        m_model->InitChp(&result);
        OSTX_TRY(ParagraphStyleChain(unsigned(uint16_t(pap.istd)), &result));
        if (pass > 0)
            result.istd = uint16_t(charStyle);
        // Taken before the modifiers run, so that the comparison below shows whether they named a
        // new character style.
        const unsigned before = result.istd;
        OSTX_TRY(ApplyStyleChain(result.istd, nullptr, &result, nullptr));
        if (p < length)
            OSTX_TRY(ApplyReadable(provider, grpprl + p, uint16_t(length - p), nullptr, &result,
                                   nullptr, nullptr));
        // The first pass applied the whole list, while later ones skip its beginning. The
        // picture's location and the special and deleted marks may stand in the skipped part, so
        // they are carried over from the first pass.
        if (pass > 0) {
            result.fcPic = firstPicture;
            result.flags |= firstFlags;
        }
        if (result.istd == before)
            break;
        // The run's list named a character style: apply it beneath the modifiers after it.
        if (pass == 0) {
            firstPicture = result.fcPic;
            firstFlags = result.flags & (ChpFlags::kSpec | ChpFlags::kRMarkDel);
        }
        charStyle = result.istd;
        const uint16_t next = AfterCharStyleSprm(grpprl, length, p, uint16_t(charStyle));
        // Without a step forward inside the list, another pass would only repeat this one, so the
        // current result stands.
        if (next <= p || next > length)
            break;
        p = next;
    }

    // An insertion-point format describes text not yet typed, so it must not be cached as the
    // format of the text at this CP. The cached run is dropped too.
    if (usedInsertionPoint) {
        ClearCaches(kCacheChp);
    } else if (wantRun) {
        // Cached only when a bound was asked for, because only then was the run clipped to its
        // paragraph. An unclipped range could later answer for a CP in the next paragraph with the
        // wrong style, so the branch below empties the cache instead.
        m_chpStart = cpStart;
        m_chpEnd = cpEnd;
        m_chp = result;
    } else {
        m_chpStart = m_chpEnd = kUnset;
    }
    if (runStart)
        *runStart = cpStart;
    if (runEnd)
        *runEnd = cpEnd;
    if (chp)
        *chp = result;
    return kResultOk;
}

// ---- Sections, list numbers, symbols ----

ResultCode DWordModelFormats::GetSectionProperties(unsigned cp, unsigned* start, unsigned* end,
                                                   wdSmallSEP* sep) {
    DSed* sections = m_model->GetSections();
    if (!sections)
        return kErrFormatNoRange;
    unsigned index = 0;
    OSTX_TRY(sections->GetRangeIndex(cp, &index));
    wdSED sed{};
    unsigned s = 0, e = 0;
    OSTX_TRY(sections->GetRangeByIndex(index, &s, &e, &sed));
    // The property list is read only for a caller that wants it; asking for the bounds alone stops
    // at the section table. A section that has no list of its own gets a default-constructed
    // structure.
    if (sep) {
        wdSmallSEP result;
        if (sed.fcSepx != wdSED::kNoSepx) {
            std::vector<char> grpprl(kSepxBuffer);
            uint16_t length = 0;
            ResultCode rc = sections->GetGrpprlByOffset(sed.fcSepx, &length, grpprl.data(),
                                                        unsigned(grpprl.size()));
            if (rc == kErrNoRoom) {
                // A section list longer than the usual buffer gets one of its own size.
                grpprl.resize(0x10000);
                // 0x10000 bytes hold any length a 16-bit count can report, 65535 at most, so a
                // single retry is enough.
                rc = sections->GetGrpprlByOffset(sed.fcSepx, &length, grpprl.data(),
                                                 unsigned(grpprl.size()));
            }
            OSTX_TRY(rc);
            // A modifier's code alone takes two bytes, so a shorter list has nothing to apply.
            if (length > 1)
                OSTX_TRY(ApplyReadable(m_model->GetSprmInfoProvider(),
                                       reinterpret_cast<const uint8_t*>(grpprl.data()), length,
                                       nullptr, nullptr, nullptr, &result));
        }
        *sep = result;
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DWordModelFormats::GetAutoNumberCharacterFormat(unsigned cp, unsigned ilfo,
                                                           unsigned level, wdSmallCHP* chp) {
    if (!chp)
        return kErrBadArgument;
    unsigned paraEnd = 0;
    OSTX_TRY(GetParagraphRange(cp, nullptr, &paraEnd));
    wdSmallCHP result;
    // A list number takes its look from the paragraph mark, not from the first run of the text.
    // Because no bounds are asked for, this call empties the run cache unless that cache already
    // covers the mark.
    OSTX_TRY(GetCharacterFormat(paraEnd - 1, nullptr, nullptr, &result, false));
    // The mark's underline and small caps do not pass to the number. They are cleared before the
    // list level's own character properties are applied, so a level that asks for either still
    // gets it.
    result.kul = 0;
    result.flags &= uint16_t(~ChpFlags::kSmallCaps);
    DLvl* levels = m_model->GetListLevels();
    if (levels && ilfo != 0 && level <= 8) {
        std::vector<uint8_t> chpx;
        if (levels->GetGrpprlChpx(uint16_t(ilfo), uint8_t(level), &chpx) == kResultOk &&
            !chpx.empty())
            OSTX_TRY(ApplyReadable(m_model->GetSprmInfoProvider(), chpx.data(),
                                   uint16_t(std::min<size_t>(chpx.size(), 0xFFFF)), nullptr,
                                   &result, nullptr, nullptr));
    }
    *chp = result;
    return kResultOk;
}

ResultCode DWordModelFormats::GetSymbolInfo(unsigned cp, VString* symbol, uint32_t* fontIndex) {
    wdSmallCHP chp;
    OSTX_TRY(GetCharacterFormat(cp, nullptr, nullptr, &chp, false));
    if (symbol) {
        uint16_t ch = chp.xchSym;
        // Symbol fonts are commonly addressed through the private-use range 0xF000 to 0xF0FF. Such
        // a code is reduced to its low byte, so 0xF0B7 becomes 0x00B7; any other code is passed on
        // unchanged.
        if ((ch & 0xFF00) == 0xF000)
            ch &= 0x00FF;
        OSTX_TRY(symbol->SetString(&ch, 1, VString::kEncodeUTF16LE));
    }
    if (fontIndex)
        *fontIndex = uint32_t(uint16_t(chp.ftcSym));
    return kResultOk;
}

// ---- The model's operations over this object ----

DWordModelFormats* DWordModel::GetFormats() {
    // Created on first use. The allocation does not throw, so the result may be null, which the
    // callers here test for and most report as kErrModelNoMemory.
    if (!m_formats)
        m_formats.reset(new (std::nothrow) DWordModelFormats(this));
    return m_formats.get();
}

void DWordModelPartDeleter::operator()(DWordModelFormats* formats) const {
    delete formats;
}

void DWordModel::ClearFormatCaches(unsigned flags) {
    // No formats object means nothing has been cached yet, so none is created just to be cleared.
    if (m_formats)
        m_formats->ClearCaches(flags);
}

namespace {

/// Makes `domain` current (the text caches go when it changes) and gives the document CP of a
/// CP of it.
uint32_t EnterDomain(DWordModel* model, DomainType domain, uint32_t cp) {
    DDomainManager* domains = model->GetDomainManager();
    bool changed = false;
    // The domain stays current after the caller returns; nothing here puts the earlier one back.
    // LeaveDomain depends on that, since it converts with whichever domain is current.
    domains->SetCurrentDomain(domain, &changed);
    if (changed) {
        model->ClearDataCaches(0x3);
        // A changed story also changes the field table fields are looked up in.
        if (DWordModelFormats* formats = model->GetFormats())
            formats->SetCurrentField(domain);
    }
    uint32_t documentCp = 0;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    return documentCp;
}

void LeaveDomain(DWordModel* model, uint32_t* cp) {
    // The bounds are optional in the public calls, so a null one is simply skipped. Otherwise the
    // document CP is replaced in place by the CP within the current story.
    if (!cp)
        return;
    uint32_t domainCp = 0;
    model->GetDomainManager()->DocumentCP2DomainCP(*cp, &domainCp, true);
    *cp = domainCp;
}

} // namespace

// Takes a document CP, as the formats object does. The overload with a domain converts its CP
// first, calls this one, and converts the bounds back.
ResultCode DWordModel::GetParagraphFormat(uint32_t cp, uint32_t* start, uint32_t* end,
                                          wdSmallPAP* pap) {
    DWordModelFormats* formats = GetFormats();
    return formats ? formats->GetParagraphFormat(cp, start, end, pap) : kErrModelNoMemory;
}

ResultCode DWordModel::GenerateLvcEntryFromPap(unsigned paragraphIndex, const wdSmallPAP* pap,
                                               bool replace, bool flag) {
    return MakeLvcEntry(paragraphIndex, pap, replace, flag, nullptr);
}

ResultCode DWordModel::MakeLvcEntry(unsigned paragraphIndex, const wdSmallPAP* pap, bool replace,
                                    bool flag, std::unordered_set<uint32_t>* seen) {
    // Builds the cached entry of one paragraph from its resolved properties: table depth, row end,
    // list, level and whether it starts its list. `seen` holds the list ids met so far when the
    // caller goes through the paragraphs in order; with null, the paragraphs already in the cache
    // are consulted instead.
    DLvc* lvc = GetLvcPointer();
    if (!lvc || !pap)
        return kErrBadArgument;
    LvcEntry entry;
    if (pap->fInTable || pap->itap > 0) {
        // A paragraph marked as in a table with a nesting level of 0 still counts as depth 1.
        const int32_t depth = std::max<int32_t>(pap->itap, 1);
        // The entry keeps the depth in one byte, where 256 would wrap to 0 and read as no table at
        // all, so a deeper nesting is refused.
        if (depth > 255)
            return kErrFormatTableTooDeep;
        entry.depth = uint8_t(depth);
        if (pap->fTtp || pap->fInnerTtp)
            entry.flags |= LvcEntry::kRowEnd;
    }
    if (pap->ilfo != 0) {
        unsigned start = 0, end = 0;
        OSTX_TRY(lvc->GetRangeByIndex(paragraphIndex, &start, &end, nullptr));
        // A standalone section break: a paragraph of its mark alone that ends its section
        // before the end of the text.
        if (end == start + 1) {
            // For example, a paragraph of CP 40 to 41 in a section ending at 41 is flagged while
            // more text follows. If any of the lookups fails, the flag is just left off.
            DSed* sections = GetSections();
            DPieceTable* pieces = GetPieceTable();
            unsigned index = 0, sectionEnd = 0, textEnd = 0;
            if (sections && pieces && sections->GetRangeIndex(start, &index) == kResultOk &&
                sections->GetRangeByIndex(index, nullptr, &sectionEnd, nullptr) == kResultOk &&
                pieces->GetPieceTableRange(nullptr, &textEnd) == kResultOk && sectionEnd == end &&
                end != textEnd)
                entry.flags |= LvcEntry::kSectionBreak;
        }
        DLfo* overrides = GetListOverrides();
        // Lists are told apart by this id rather than by ilfo, as several overrides can refer to
        // one list. Without an override table the id stays 0.
        uint32_t lsid = 0;
        if (overrides)
            OSTX_TRY(overrides->GetLsid(pap->ilfo, &lsid));
        entry.ilfo = pap->ilfo;
        entry.lsid = lsid;
        // The level is packed into the upper four bits of the flags, so level 2 adds 0x20.
        entry.flags |= uint8_t((pap->ilvl & 0x0F) << 4);
        bool earlier = false;
        if (seen) {
            earlier = seen->count(lsid) != 0;
        } else {
            // The list's first paragraph, where it still carries the start flag, answers at
            // once: one before this paragraph is an earlier one; this paragraph itself is the
            // first. Otherwise the search back.
            bool known = false;
            const auto at = m_listStartAt.find(lsid);
            // The remembered index is only a hint, as edits can shift paragraphs or change them.
            // It counts only if the entry now at that index still belongs to this list and still
            // carries the start flag.
            if (at != m_listStartAt.end() && at->second <= paragraphIndex &&
                at->second < lvc->GetCount()) {
                LvcEntry first;
                OSTX_TRY(lvc->GetRangeByIndex(at->second, nullptr, nullptr, &first));
                if (first.InList() && first.lsid == lsid && first.ListStart()) {
                    known = true;
                    earlier = at->second < paragraphIndex;
                }
            }
            if (!known) {
                unsigned found = DLvc::kNotFound;
                // The first paragraph has nothing before it, and testing for that first also keeps
                // `paragraphIndex - 1` from wrapping round. A failed search counts as finding
                // nothing, so this paragraph then becomes the start of the list.
                earlier = paragraphIndex > 0 &&
                          lvc->SearchBackwardForListStart(lsid, paragraphIndex - 1, false,
                                                          &found) == kResultOk &&
                          found != DLvc::kNotFound;
            }
        }
        // With no earlier paragraph of the list, this one is its start. Its index is remembered so
        // that later paragraphs of the same list can skip the search back.
        if (!earlier) {
            entry.flags |= LvcEntry::kListStart;
            m_listStartAt[lsid] = paragraphIndex;
        }
        if (seen)
            seen->insert(lsid);
    }
    // Replacing writes the entry even when it is blank, since it has to wipe what the paragraph
    // held before. Otherwise a blank entry is not stored at all.
    if (replace)
        return lvc->EditRangeData(paragraphIndex, 0, &entry, flag);
    if (entry.depth == 0 && entry.flags == 0 && entry.ilfo == 0 && entry.lsid == 0)
        return kResultOk;
    return lvc->SetRangeByIndex(paragraphIndex, nullptr, nullptr, &entry);
}

ResultCode DWordModel::RegenerateLvcEntry(unsigned cp, bool flag, const wdSmallPAP* pap) {
    // The cached paragraph may predate the change that called for a new entry, so it is dropped
    // before the properties are read. A caller that already has them passes `pap` and saves that
    // reading.
    ClearDataCaches(DWordModelFormats::kCachePap);
    DLvc* lvc = GetLvcPointer();
    if (!lvc)
        return kErrBadArgument;
    wdSmallPAP read;
    if (!pap) {
        OSTX_TRY(GetParagraphFormat(cp, nullptr, nullptr, &read));
        pap = &read;
    }
    unsigned index = 0;
    OSTX_TRY(lvc->GetRangeIndex(cp, &index));
    return GenerateLvcEntryFromPap(index, pap, true, flag);
}

ResultCode DWordModel::GetCharacterFormat(DomainType domain, uint32_t cp, uint32_t* runStart,
                                          uint32_t* runEnd, wdSmallCHP* chp) {
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    // The CP comes in relative to the story and the bounds go out the same way. EnterDomain has to
    // run first, as it both selects the story and gives the document CP the formats object works
    // with.
    const uint32_t at = EnterDomain(this, domain, cp);
    const ResultCode rc = formats->GetCharacterFormat(at, runStart, runEnd, chp, false);
    LeaveDomain(this, runStart);
    LeaveDomain(this, runEnd);
    return rc;
}

ResultCode DWordModel::GetParagraphFormat(DomainType domain, uint32_t cp, uint32_t* start,
                                          uint32_t* end, wdSmallPAP* pap) {
    const uint32_t at = EnterDomain(this, domain, cp);
    const ResultCode rc = GetParagraphFormat(at, start, end, pap);
    LeaveDomain(this, start);
    LeaveDomain(this, end);
    return rc;
}

ResultCode DWordModel::GetSectionProperties(DomainType domain, uint32_t cp, uint32_t* start,
                                            uint32_t* end, wdSmallSEP* sep) {
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    const uint32_t at = EnterDomain(this, domain, cp);
    const ResultCode rc = formats->GetSectionProperties(at, start, end, sep);
    LeaveDomain(this, start);
    LeaveDomain(this, end);
    return rc;
}

ResultCode DWordModel::GetNumFonts(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    DSttbfffn* fonts = GetFontTable();
    *count = fonts ? fonts->GetCount() : 0;
    // A document without a font table has zero fonts and this succeeds, while GetFont reports a
    // bad argument in the same case.
    return kResultOk;
}

ResultCode DWordModel::GetFont(uint32_t index, wdSmallFFN* font) {
    DSttbfffn* fonts = GetFontTable();
    if (!fonts || !font)
        return kErrBadArgument;
    return fonts->GetFont(index, font);
}

ResultCode DWordModel::GetAutoNumberCharacterFormat(DomainType domain, uint32_t cp, uint32_t list,
                                                    uint32_t level, wdSmallCHP* chp) {
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    return formats->GetAutoNumberCharacterFormat(EnterDomain(this, domain, cp), list, level, chp);
}

ResultCode DWordModel::GetSymbolInfo(DomainType domain, uint32_t cp, VString* symbol,
                                     uint32_t* fontIndex) {
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    return formats->GetSymbolInfo(EnterDomain(this, domain, cp), symbol, fontIndex);
}

ResultCode DWordModel::GetAbsolutelyPositionedTabInfo(DomainType /*domain*/, uint32_t /*cp*/,
                                                      uint32_t* alignment, uint32_t* leader) {
    if (alignment)
        *alignment = 0;
    if (leader)
        *leader = 0;
    return kResultOk;
}

ResultCode DWordModel::GetNumStyles(uint32_t* count) {
    DStsh* stsh = GetStyleSheet();
    if (!stsh || !count)
        return kErrBadArgument;
    return stsh->GetStyleCount(count);
}

ResultCode DWordModel::GetStyleInformation(uint32_t index, VString* name, pgw_style_type* type) {
    DStsh* stsh = GetStyleSheet();
    if (!stsh)
        return kErrBadArgument;
    return stsh->GetStyleInformation(index, name, type);
}

ResultCode DWordModel::GetStyleIndexFromLocaleStyleId(PGWLocale::PGWStyleId id, uint32_t* index) {
    DStsh* stsh = GetStyleSheet();
    if (!stsh || !index)
        return kErrBadArgument;
    // The lookup answers only yes or no, so a style id the sheet does not have is reported as
    // kErrFormatNoRange.
    return stsh->GetStyleIndexFromLocaleStyleId(id, index) ? kResultOk : kErrFormatNoRange;
}

// ---- Revisions ----

ResultCode DWordModel::GetRevision(DomainType domain, uint32_t cp, Revision* revision) {
    if (!revision)
        return kErrBadArgument;
    // Cleared first because text without a tracked change is not an error: the caller then gets
    // success together with the empty revision.
    OSTX_TRY(ClearRevision(revision));
    const uint32_t at = EnterDomain(this, domain, cp);
    // A run both inserted and deleted counts as deleted.
    static const struct {
        bool deletions;
        uint32_t kind;
    } tables[] = {{true, 1}, {false, 2}};
    // The table of deletions is asked first and the first hit returns, which is what makes a
    // deletion win over an insertion at the same CP. Kind 1 is a deletion and kind 2 an insertion.
    for (const auto& t : tables) {
        DTrackChangePlex* plex = GetTrackChanges(t.deletions);
        if (!plex)
            continue;
        unsigned index = 0;
        bool tracked = false;
        // Finding a range at this CP is not enough, because a range in the table may be untracked
        // text. Such a range sends the search on to the next table.
        if (plex->GetRangeIndex(at, &index) != kResultOk ||
            plex->IsTracked(index, &tracked) != kResultOk || !tracked)
            continue;
        TrackedRevision found;
        OSTX_TRY(plex->GetRevision(at, &found));
        revision->authorIndex = found.author;
        // The start stays a document CP and is not converted to the story's.
        // GetDomainAndCharRangeOfRevision relies on that to find the story again from the revision
        // alone.
        revision->start = found.start;
        revision->length = found.length;
        revision->kind = t.kind;
        revision->minute = uint8_t(found.minute);
        revision->hour = uint8_t(found.hour);
        revision->day = uint8_t(found.day);
        revision->month = uint8_t(found.month);
        revision->year = uint16_t(found.year);
        DSttbfRMark* authors = GetRevisionAuthors();
        // An author index outside the table leaves the name as it was cleared, and the rest of the
        // revision is still returned.
        if (authors && found.author >= 0 && unsigned(found.author) < authors->GetCount())
            OSTX_TRY(authors->GetRMarkAuthor(unsigned(found.author), &revision->author));
        return kResultOk;
    }
    return kResultOk;
}

ResultCode DWordModel::HasTrackedChange(bool* has) {
    if (!has)
        return kErrBadArgument;
    *has = false;
    // `*has` carries the answer of the last table asked, so the loop can stop at the first one
    // with a change. With neither table present the answer stays false.
    for (bool deletions : {true, false}) {
        DTrackChangePlex* plex = GetTrackChanges(deletions);
        if (!plex)
            continue;
        OSTX_TRY(plex->HasTrackedChange(has));
        if (*has)
            return kResultOk;
    }
    return kResultOk;
}

// ---- Fields ----

void DWordModelFormats::SetCurrentField(DomainType domain) {
    // The result may be null for a story without fields. LocateField then tries the current domain
    // once more and, if there is still no table, reports no field.
    m_field = m_model->GetFields(domain);
}

ResultCode DWordModelFormats::LocateField(unsigned cp, uint32_t* type, uint32_t* begin,
                                          uint32_t* separator, uint32_t* end, bool* nested) {
    uint32_t foundType = kNoField, foundBegin = kNoField, foundSeparator = kNoField,
             foundEnd = kNoField;
    bool foundNested = false;
    bool ended = false;
    // Finds the innermost field around the CP in two scans: forward for its separator and end,
    // then backward for its begin. With begins at 10 and 14, separators at 18 and 22 and ends at
    // 20 and 30, CP 12 passes over the field from 14 to 20 and gives begin 10, separator 22, end
    // 30.
    if (!m_field)
        SetCurrentField(m_model->GetDomainManager()->GetCurrentDomain());
    if (m_field) {
        const unsigned count = m_field->GetCount();
        // Forward: the separator and end at this nesting level; each step passes one mark.
        unsigned position = cp, depth = 0;
        // One step for each mark in the table, plus one, is all a sound scan can need. The bound
        // ends the loop whatever the table's lookups return.
        for (unsigned step = 0; step <= count && !ended; ++step) {
            bool found = false;
            unsigned index = 0, at = 0;
            wdFLD mark{};
            if (m_field->FindNextPointForward(position, &found, &index) != kResultOk || !found ||
                index >= count || m_field->GetPointByIndex(index, &at, &mark) != kResultOk)
                break;
            switch (mark.Mark()) {
            case wdFLD::kSeparator:
                // A separator met ahead at depth 0 means the CP lies in the field's instruction
                // part, before its result.
                if (depth == 0)
                    foundSeparator = at;
                break;
            case wdFLD::kBegin:
                // A begin mark exactly at the CP opens the field being looked for, and the
                // backward scan is then not needed. Any other begin ahead opens a nested field,
                // whose marks are skipped through `depth`.
                if (at == cp && foundBegin == kNoField) {
                    foundBegin = at;
                    foundType = mark.typeOrFlags;
                } else {
                    ++depth;
                }
                break;
            case wdFLD::kEnd:
                if (depth > 0) {
                    --depth;
                } else {
                    foundEnd = at;
                    foundNested = (mark.typeOrFlags & wdFLD::kFlagNested) != 0;
                    ended = true;
                }
                break;
            default:
                break;
            }
            position = at + 1;
        }
        // Backward: the begin, passing over whole fields nested in this one.
        position = cp;
        depth = 0;
        // Runs only if the forward scan found an end and no begin; without an end, no field
        // encloses the CP.
        for (unsigned step = 0; step <= count && ended && foundBegin == kNoField; ++step) {
            bool found = false;
            unsigned index = 0, at = 0;
            wdFLD mark{};
            if (m_field->FindNextPointBackward(position, &found, &index) != kResultOk || !found ||
                m_field->GetPointByIndex(index, &at, &mark) != kResultOk)
                break;
            bool stop = false;
            switch (mark.Mark()) {
            case wdFLD::kSeparator:
                // Used when the CP lies in the field's result, where the separator is behind it.
                // One already found ahead is kept.
                if (depth == 0 && foundSeparator == kNoField)
                    foundSeparator = at;
                break;
            case wdFLD::kEnd:
                // Only a field inside another has the nested flag on its end mark. Such a field is
                // skipped as a whole, down to its own begin, and the search for the enclosing one
                // goes on.
                if (mark.typeOrFlags & wdFLD::kFlagNested)
                    ++depth;
                else
                    stop = true; // the CP lies after a field, in none
                break;
            case wdFLD::kBegin:
                if (depth > 0) {
                    --depth;
                } else {
                    foundBegin = at;
                    foundType = mark.typeOrFlags;
                    stop = true;
                }
                break;
            default:
                break;
            }
            if (stop || at == 0)
                break;
            position = at;
        }
    }
    // A field with just one of its two ends found is reported as no field at all. The call still
    // succeeds, with kNoField in every position, so callers must test the values rather than the
    // result code.
    if (!ended || foundBegin == kNoField) {
        foundType = foundBegin = foundSeparator = foundEnd = kNoField;
        foundNested = false;
    }
    if (type)
        *type = foundType;
    if (begin)
        *begin = foundBegin;
    if (separator)
        *separator = foundSeparator;
    if (end)
        *end = foundEnd;
    if (nested)
        *nested = foundNested;
    return kResultOk;
}

ResultCode DWordModel::GetDomainAndCharRangeOfRevision(const Revision& revision, DomainType* domain,
                                                       uint32_t* start, uint32_t* end) {
    // Kind 0 is a revision that GetRevision left empty, so it has no range to convert.
    if (revision.kind == 0)
        return kErrNoTrackedChange;
    DDomainManager* domains = GetDomainManager();
    const DomainType story = domains->GetDomain(revision.start);
    (void)EnterDomain(this, story, 0);
    // The revision holds document CPs. Entering its story above, with a CP of 0 that is not used,
    // makes that story current so that LeaveDomain converts both bounds into it; the end is
    // exclusive.
    uint32_t s = revision.start, e = revision.start + revision.length;
    LeaveDomain(this, &s);
    LeaveDomain(this, &e);
    if (domain)
        *domain = story;
    if (start)
        *start = s;
    if (end)
        *end = e;
    return kResultOk;
}

ResultCode DWordModel::StoreCharacterFormatBase(uint32_t cp, uint32_t fc) {
    DWordModelFormats* formats = GetFormats();
    DChpx* pages = GetCharPages();
    if (!formats || !pages)
        return formats ? kErrFormatNoRange : kErrModelNoMemory;
    unsigned fcStart = 0, cpStart = 0, cpEnd = 0, paraStart = 0, paraEnd = 0;
    // Seeds the insertion point's format with the property list of the run at `cp`, so that a
    // later GetCharacterFormat for the insertion point can start from it.
    OSTX_TRY(formats->ComputeCharacterRun(cp, &fcStart, nullptr, &cpStart, &cpEnd));
    OSTX_TRY(formats->GetParagraphRange(cp, &paraStart, &paraEnd));
    // The format is stored only if `fc` is the first byte of the run or `cp` is the first
    // character of its paragraph. Anywhere else the call succeeds and leaves the stored format
    // alone.
    if (fc != fcStart && cp != paraStart)
        return kResultOk;
    uint8_t grpprl[DPx::kMaxGrpprl];
    uint16_t length = 0;
    OSTX_TRY(pages->GetGrpprlByOffset(fcStart, nullptr, &length, grpprl));
    // The length is capped because GetCharacterFormat reads the stored format back into a buffer
    // of exactly kInsertionPointSize bytes.
    return pages->SetInsertionPointFormat(
        grpprl, std::min<uint16_t>(length, uint16_t(DChpx::kInsertionPointSize)), true);
}

ResultCode DWordModel::ClearInsertionPointFormatting(bool force) {
    if (DChpx* pages = GetCharPages())
        pages->ClearInsertionPointFormat(force);
    return kResultOk;
}

ResultCode DWordModel::GetRawCharFormat(uint32_t /*cp*/, uint8_t* /*bytes*/, uint16_t* length) {
    if (length)
        *length = 0;
    return kResultOk;
}

ResultCode DWordModel::SetRawCharFormat(uint32_t /*start*/, uint32_t /*end*/,
                                        const uint8_t* /*bytes*/, uint16_t /*length*/) {
    return kResultOk;
}

ResultCode DWordModel::PrepareForPaste() {
    return kResultOk;
}

ResultCode DWordModel::ReadSelectionRun(DomainType domain, uint32_t cp, bool insertionPoint,
                                        uint32_t* runEnd, wdSmallCHP* chp) {
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    // Works like the domain overload of GetCharacterFormat but lets the caller ask for the
    // insertion point's format, and gives back only the run's end. A caller can step through a
    // selection by passing that end as the next CP.
    const uint32_t at = EnterDomain(this, domain, cp);
    const ResultCode rc = formats->GetCharacterFormat(at, nullptr, runEnd, chp, insertionPoint);
    LeaveDomain(this, runEnd);
    return rc;
}
