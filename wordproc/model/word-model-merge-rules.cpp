// Deletions that join paragraphs: the joined paragraph keeps the first paragraph's properties
// (its mark goes with the deletion, the last paragraph's mark stays), and a join of paragraphs
// whose marks differ redraws both paragraphs whole.
#include <algorithm>
#include <cstring>
#include <vector>

#include "wordproc/model/word-model-formats.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sprm.h"

namespace {

// CheckParaMergeExceptionRule looks these codes up in a paragraph's property list; when it
// rewrites them, the first takes a one-byte operand and the second a four-byte one.
constexpr uint16_t kSprmPFInnerTableCell = 0x244B;
constexpr uint16_t kSprmPItap = 0x6649;
constexpr uint16_t kSprmPHugePapx = 0x6646;
constexpr char16_t kMergeCellMark = 0x07;
/// A paragraph run whose page keeps splitting is given up after this many passes.
constexpr unsigned kMaxMergeFormatPasses = 8;

} // namespace

// Properties are looked up by file position, so a character position has to go through the piece
// table first.
ResultCode DWordModel::CharacterFc(unsigned cp, unsigned* fc) {
    DPieceTable* pieces = GetPieceTable();
    if (!pieces)
        return kErrBadArgument;
    return pieces->CP2FC(cp, fc);
}

// Builds in grpprl the property list that ApplyParaMergeExceptionRule later writes to the joined
// paragraph. It reads the first paragraph's mark, so it has to run while that mark still exists. A
// case outside the rule returns kResultOk with applies false and grpprl empty.
ResultCode DWordModel::CheckParaMergeExceptionRule(const DSelection* doc, bool* applies,
                                                   std::vector<uint8_t>* grpprl) {
    *applies = false;
    grpprl->clear();
    DPapx* pages = GetParaPages();
    if (!doc || doc->end <= doc->start || !pages || !m_lvc)
        return kResultOk;
    unsigned fs = 0, fe = 0, ls = 0, le = 0;
    LvcEntry first, last;
    // With a first paragraph at 10..20, deleting 12..20 takes its mark at 19 and goes on; 10..20
    // starts the paragraph and 12..19 spares the mark, so both stop here.
    if (ParagraphAt(doc->start, &fs, &fe, &first) != kResultOk || doc->start <= fs || doc->end < fe)
        return kResultOk; // starts a paragraph, or stays inside one
    // The end of the range is exclusive, so the paragraph found there is the one whose mark
    // survives. Both must lie at the same table depth.
    if (ParagraphAt(doc->end, &ls, &le, &last) != kResultOk || first.depth != last.depth)
        return kResultOk;
    if (first.depth > 1)
        return kResultOk; // nested cells end in plain marks: their joins are cell-wise
    if (first.depth == 1) {
        // Within one cell only: a range over cell marks is deleted cell by cell.
        for (unsigned cp = fs; cp < doc->end;) {
            unsigned s = 0, e = 0;
            LvcEntry entry;
            OSTX_TRY(ParagraphAt(cp, &s, &e, &entry));
            char16_t mark = 0;
            OSTX_TRY(CharAt(e - 1, &mark));
            // The last test stops a paragraph that does not move cp forward from looping
            // endlessly.
            if (mark == kMergeCellMark || (entry.flags & LvcEntry::kRowEnd) || e <= cp)
                return kResultOk;
            cp = e;
        }
    }
    unsigned markFc = 0;
    OSTX_TRY(CharacterFc(fe - 1, &markFc));
    uint8_t buffer[DPx::kMaxGrpprl + 8];
    uint16_t length = 0;
    // A list longer than kMaxGrpprl is turned down because the edits below must fit in that same
    // capacity.
    if (pages->GetGrpprlByOffset(markFc, nullptr, &length, buffer) != kResultOk || length < 2 ||
        length > DPx::kMaxGrpprl)
        return kResultOk;
    uint16_t position = 0, operand = 0;
    if (FindSprm(kSprmPHugePapx, buffer, length, true, &position, &operand) != kResultOk ||
        position != kSprmNotFound)
        return kResultOk; // properties kept in the Data stream belong to rows
    const uint16_t capacity = uint16_t(DPx::kMaxGrpprl);
    // The list is the first paragraph's, but the table membership must be that of the surviving
    // one, so it is written over the copy.
    if (last.depth > 0) {
        unsigned lastFc = 0;
        OSTX_TRY(CharacterFc(le - 1, &lastFc));
        uint8_t lastPapx[DPx::kMaxGrpprl + 8];
        uint16_t lastLength = 0;
        if (pages->GetGrpprlByOffset(lastFc, nullptr, &lastLength, lastPapx) != kResultOk)
            return kResultOk;
        uint16_t at = 0, size = 0;
        // The operand follows the two-byte code, hence at + 2, which must still lie inside the
        // list before it is read.
        if (lastLength > 2 &&
            FindSprm(kSprmPFInnerTableCell, lastPapx, lastLength, true, &at, &size) == kResultOk &&
            at != kSprmNotFound && size == 1 && at + 2 < lastLength && lastPapx[at + 2] != 0) {
            const uint8_t one = 1;
            if (ReplaceSprm(kSprmPFInnerTableCell, &one, 1, buffer, &length, capacity, true) !=
                kResultOk)
                return kResultOk;
        }
        // The depth is a four-byte operand with its low byte first: depth 1 becomes 1, 0, 0, 0.
        const uint8_t depth[4] = {last.depth, 0, 0, 0};
        if (ReplaceSprm(kSprmPItap, depth, 4, buffer, &length, capacity, true) != kResultOk)
            return kResultOk;
    }
    grpprl->assign(buffer, buffer + length);
    *applies = true;
    return kResultOk;
}

// Gives the paragraph now holding cp the list from CheckParaMergeExceptionRule. Each pass reads
// the current properties again, since the pass before may have changed them, and stops once they
// match or FormatParagraph reports done.
ResultCode DWordModel::ApplyParaMergeExceptionRule(unsigned cp, int textboxId,
                                                   const std::vector<uint8_t>& grpprl,
                                                   bool* applied) {
    *applied = false;
    DPapx* pages = GetParaPages();
    if (grpprl.size() < 2 || !pages)
        return kResultOk;
    unsigned ps = 0, pe = 0;
    LvcEntry entry;
    if (ParagraphAt(cp, &ps, &pe, &entry) != kResultOk || pe <= ps)
        return kResultOk;
    unsigned markFc = 0;
    OSTX_TRY(CharacterFc(pe - 1, &markFc));
    bool done = false;
    for (unsigned pass = 0; pass < kMaxMergeFormatPasses && !done; ++pass) {
        uint8_t old[DPx::kMaxGrpprl + 8];
        uint16_t oldLength = 0;
        if (pages->GetGrpprlByOffset(markFc, nullptr, &oldLength, old) != kResultOk)
            break;
        if (oldLength == grpprl.size() && std::memcmp(old, grpprl.data(), oldLength) == 0)
            break; // the joined paragraph has the properties already
        // The change is linked and recorded once, at the first real difference, so a paragraph
        // already in order adds nothing to the undo step.
        if (!*applied) {
            OSTX_TRY(LinkChange(kChangeFormat));
            GetGenericChange()->FormatText(textboxId, ps, pe);
            *applied = true;
        }
        OSTX_TRY(pages->FormatParagraph(markFc, grpprl.data(), uint16_t(grpprl.size()), old,
                                        oldLength, &done));
        // The caches still hold the properties from before the write; they must go before the
        // paragraph's layout entry is regenerated below.
        ClearDataCaches(DWordModelFormats::kCachePap | DWordModelFormats::kCacheChp);
    }
    if (*applied)
        OSTX_TRY(RegenerateLvcEntry(ps, false, nullptr));
    return kResultOk;
}

ResultCode DWordModel::CheckParaMerge(const DSelection* doc, DDataChangeMessage* message) {
    DPapx* paras = GetParaPages();
    DChpx* chars = GetCharPages();
    if (!doc || doc->end <= doc->start || !paras || !chars)
        return kResultOk;
    unsigned fs = 0, fe = 0, ls = 0, le = 0;
    if (ParagraphAt(doc->start, &fs, &fe, nullptr) != kResultOk || doc->end < fe ||
        ParagraphAt(doc->end, &ls, &le, nullptr) != kResultOk || fe == le)
        return kResultOk;
    unsigned firstFc = 0, lastFc = 0;
    OSTX_TRY(CharacterFc(fe - 1, &firstFc));
    OSTX_TRY(CharacterFc(le - 1, &lastFc));
    // Marks whose properties cannot be read count as different: a wider redraw is harmless.
    auto differ = [](DPx* pages, unsigned a, unsigned b) {
        uint8_t x[DPx::kMaxGrpprl + 8], y[DPx::kMaxGrpprl + 8];
        uint16_t xl = 0, yl = 0;
        if (pages->GetGrpprlByOffset(a, nullptr, &xl, x) != kResultOk ||
            pages->GetGrpprlByOffset(b, nullptr, &yl, y) != kResultOk)
            return true;
        return xl != yl || std::memcmp(x, y, std::min<size_t>(xl, DPx::kMaxGrpprl)) != 0;
    };
    // Character properties of the marks are read only when the paragraph properties agree, as one
    // difference is enough.
    const bool different = differ(paras, firstFc, lastFc) || differ(chars, firstFc, lastFc);
    if (different) {
        SetRedrawRangeUpParagraphExtension(true, GetGenericChange(), message);
        SetRedrawRangeDownParagraphExtension(true, GetGenericChange(), message);
    }
    return kResultOk;
}
