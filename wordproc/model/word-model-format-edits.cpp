// Changing the formatting of the selection in the binary document: the change computed as a
// property list and merged into the character runs (CHPX) of the text or the paragraph runs
// (PAPX) of the paragraph marks, one recorded formatting change per selection, so that undo
// gives the runs back. Bold at an insertion point only changes what is typed next.
#include <algorithm>
#include <cstring>

#include "wordproc/model/word-model-formats.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/stsh.h"

namespace {

// Looked for in a run's earlier list when a character style replaces its formatting; finding it
// makes SetCharacterFormatSingleSelection mark the change and its message as touching hidden text.
constexpr uint16_t kSprmCFVanish = 0x083C;
constexpr uint16_t kSprmCWall = 0x2A83;
/// The paragraph's own left and first-line indents, which a list's indents replace.
constexpr uint16_t kIndentSprms[] = {0x840F, 0x8411, 0x845E, 0x8460};
/// Passes over one run or paragraph while its page splits.
constexpr unsigned kMaxSplitPasses = 8;

/// Whether any piece of the document's text lies in the bytes [from, to) of the main stream.
ResultCode BytesHoldText(DPieceTable* pieces, uint32_t from, uint32_t to, bool* holds) {
    *holds = false;
    // An empty range never enters the loop and reports false, so FormatUnmarkedRuns can pass first
    // as both ends when nothing of the run lies before the text.
    for (unsigned i = 0; from < to && i < pieces->GetPieceCount(); ++i) {
        unsigned cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByIndex(i, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd));
        // Both ranges are half-open, so touching ends do not count: a piece at [100, 120) does not
        // hold bytes of [120, 130), because 120 < 120 fails.
        if (fcStart < to && from < fcEnd) {
            *holds = true;
            break;
        }
    }
    return kResultOk;
}

/// Gives the paragraph [paraStart, markCp] the property list `grpprl` in the runs of its text
/// that hold no other text, other than its mark's run: the runs made for text typed into it
/// without a mark (such a run starts where the stream's last run ended, so it may also cover
/// bytes between that end and the typed text, which belong to no text). Readers that take a
/// paragraph's properties from its first character, or merge every run the paragraph covers,
/// then agree with its mark's run.
ResultCode FormatUnmarkedRuns(DPieceTable* pieces, DPapx* pages, uint32_t paraStart,
                              uint32_t markCp, uint32_t markFc, const uint8_t* grpprl,
                              uint16_t length) {
    // A paragraph that consists of its mark alone has no text before it to carry the list to.
    if (markCp <= paraStart)
        return kResultOk;
    unsigned index = 0;
    OSTX_TRY(pieces->GetPieceIndex(paraStart, &index));
    // The text of one paragraph may be spread over several pieces that lie apart in the stream, so
    // each piece is turned into its own byte range, up to the first piece that starts at or after
    // the mark.
    for (unsigned i = index; i < pieces->GetPieceCount(); ++i) {
        unsigned cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
        wdPCD pcd;
        OSTX_TRY(pieces->GetPieceByIndex(i, &cpStart, &cpEnd, &fcStart, &fcEnd, &pcd));
        if (cpStart >= markCp)
            break;
        const unsigned width = DPieceTable::IsCompressed(pcd.fc) ? 1 : 2;
        // Clips the piece to the paragraph. With a two-byte piece at cp 10 and fcStart 400,
        // paraStart 13 gives from = 400 + 3 * 2 = 406, and a markCp of 20 inside the piece gives
        // to = 420, which leaves the mark itself out.
        const uint32_t from = fcStart + (std::max(cpStart, paraStart) - cpStart) * width;
        const uint32_t to = fcStart + (std::min(cpEnd, markCp) - cpStart) * width;
        for (uint32_t fc = from; fc < to;) {
            uint32_t first = 0, limit = 0;
            bool done = false;
            // FormatParagraph may return without being done when the page splits. The run is then
            // looked up again from fc, since its index, bounds and list can all differ after the
            // split.
            for (unsigned pass = 0; pass < kMaxSplitPasses && !done; ++pass) {
                unsigned run = 0;
                if (pages->SwitchFkpToOffset(fc, &run) != kResultOk)
                    return kResultOk; // text no run covers: nothing to follow
                uint8_t old[DPx::kMaxGrpprl];
                uint16_t oldLength = 0;
                OSTX_TRY(pages->GetFkpEntryByIndex(run, &first, &limit, nullptr, &oldLength, old));
                bool before = false, after = false;
                // The run that covers the mark was already written by the caller, which is why
                // callers format the mark first and come here afterwards.
                if (!(first <= markFc && markFc < limit) && oldLength >= 2) {
                    // Only the parts of the run outside [from, to) are tested. For a run [100,
                    // 200) with text at [150, 180), these are [100, 150) and [180, 200); a piece
                    // in either one means the run is shared, and rewriting it would change that
                    // text too.
                    OSTX_TRY(BytesHoldText(pieces, first, std::max(first, from), &before));
                    if (!before)
                        OSTX_TRY(BytesHoldText(pieces, std::min(limit, to), limit, &after));
                }
                if (before || after || (first <= markFc && markFc < limit) || oldLength < 2) {
                    done = true; // shared with other text, or no list of its own: left alone
                    break;
                }
                OSTX_TRY(pages->FormatParagraph(fc, grpprl, length, old, oldLength, &done));
            }
            // A run that ends at or before fc would not move the walk forward, and the loop would
            // repeat forever.
            if (limit <= fc)
                break;
            fc = limit;
        }
    }
    return kResultOk;
}

} // namespace

// Computes the wanted properties once, then walks the selection run by run, merges them with each
// run's own list and writes the result with FormatRange. An insertion point takes a single pass
// through the same loop and stores the merged list as the pending typing format, leaving the
// text's runs alone. The ends of docRange may come in either order.
ResultCode DWordModel::SetCharacterFormatSingleSelection(DCharFormat* format,
                                                         const DSelection* docRange) {
    if (!format || !docRange)
        return kErrBadArgument;
    DWordModelFormats* formats = GetFormats();
    DChpx* pages = GetCharPages();
    if (!formats || !pages)
        return kErrModelNoMemory;
    uint8_t added[DWordModelFormats::kChpxBuffer];
    uint16_t addedLength = 0, removeList[1] = {}, removeCount = 0;
    // The added list and the remove list stay the same for the whole call; each merge below
    // combines them with a different run's list.
    OSTX_TRY(ComputeGrpprl(format, GetSprmInfoProvider(), added, &addedLength,
                           DWordModelFormats::kChpxBuffer, removeList, &removeCount));
    const bool charStyle = format->GetAttributeChange(DCharFormat::kStyle);
    const uint32_t start = std::min(docRange->start, docRange->end);
    const uint32_t end = std::max(docRange->start, docRange->end);
    const bool insertionPoint = start == end;
    if (!insertionPoint) {
        // The change is linked before the first run is rewritten, and one record covers the whole
        // range however many runs it crosses. An insertion point alters no run, so it links
        // nothing.
        OSTX_TRY(LinkChange(kChangeFormat));
        GetGenericChange()->FormatText(0, start, end);
    }
    bool hiddenChanged = false;
    uint32_t cp = start;
    if (insertionPoint) {
        // The run typed text would continue: the character before, unless the point starts
        // its paragraph.
        uint32_t paraStart = 0, paraEnd = 0;
        OSTX_TRY(formats->GetParagraphRange(cp, &paraStart, &paraEnd));
        // For a point at 25 in a paragraph starting at 20, the run of character 24 is read. At 20
        // the point stays put, because character 19 belongs to the paragraph before.
        if (cp > paraStart)
            --cp;
    }
    for (unsigned guard = 0;; ++guard) {
        // The limit allows for about four passes a character plus a margin: a ten-character range
        // fails once guard exceeds 104.
        if (guard > 4 * (end - start) + 64)
            return kErrFailed; // runs that never report done
        uint32_t fcStart = 0, fcEnd = 0, cpStart = 0, cpEnd = 0;
        // Run bounds are computed afresh on each pass, because the FormatRange call of the pass
        // before may have split the run or its page.
        OSTX_TRY(formats->ComputeCharacterRun(cp, &fcStart, &fcEnd, &cpStart, &cpEnd));
        uint8_t old[DWordModelFormats::kPapxBuffer];
        uint16_t oldLength = 0;
        OSTX_TRY(pages->GetGrpprlByOffset(fcStart, nullptr, &oldLength, old));
        // The read buffer has the size used for paragraph lists, while base below has only
        // kChpxBuffer bytes, so the length is cut before the copy.
        oldLength = std::min<uint16_t>(oldLength, DWordModelFormats::kChpxBuffer);
        uint8_t base[DWordModelFormats::kChpxBuffer];
        uint16_t baseLength = oldLength;
        std::memcpy(base, old, oldLength);
        if (insertionPoint) {
            uint8_t ip[DChpx::kInsertionPointSize];
            uint16_t ipLength = 0;
            pages->GetInsertionPointFormat(ip, &ipLength);
            // A format already pending at the insertion point takes the place of the run's list as
            // the base. Bold followed by italic with no typing between therefore adds up, where
            // starting from the run again would lose the bold.
            if (ipLength != 0) {
                baseLength = std::min<uint16_t>(ipLength, DWordModelFormats::kChpxBuffer);
                std::memcpy(base, ip, baseLength);
            }
        }
        uint8_t merged[DWordModelFormats::kChpxBuffer];
        uint16_t mergedLength = 0;
        if (charStyle) {
            // A character style replaces the run's direct formatting, pictures and revision
            // marks aside.
            uint8_t kept[DWordModelFormats::kChpxBuffer];
            uint16_t keptLength = 0;
            OSTX_TRY(ExtractPicAndTrackChangesSprms(base, baseLength, kept, &keptLength,
                                                    DWordModelFormats::kChpxBuffer));
            uint16_t at = 0, operand = 0;
            // When this property is among the kept ones, the added list is put after the kept list
            // unchanged instead of being merged, and removeList plays no part. The copies do not
            // check bounds themselves, so the sum of both lengths is tested first.
            if (FindSprm(kSprmCWall, kept, keptLength, false, &at, &operand) == kResultOk) {
                if (keptLength + addedLength > DWordModelFormats::kChpxBuffer)
                    return kErrNoRoom;
                std::memcpy(merged, kept, keptLength);
                std::memcpy(merged + keptLength, added, addedLength);
                mergedLength = uint16_t(keptLength + addedLength);
            } else {
                OSTX_TRY(MergeGrpprl(kept, keptLength, added, addedLength, merged, &mergedLength,
                                     DWordModelFormats::kChpxBuffer, removeList, removeCount));
            }
            // The search uses base, the list from before the style was applied, since merged may
            // no longer show that the text had this property.
            if (FindSprm(kSprmCFVanish, base, baseLength, false, &at, &operand) == kResultOk)
                hiddenChanged = true;
        } else {
            OSTX_TRY(MergeGrpprl(base, baseLength, added, addedLength, merged, &mergedLength,
                                 DWordModelFormats::kChpxBuffer, removeList, removeCount));
        }
        if (insertionPoint) {
            // Replaces the whole pending format; that works because base already included the
            // earlier one.
            OSTX_TRY(pages->SetInsertionPointFormat(merged, mergedLength, false));
            break;
        }
        // The part of the run inside the range, one or two bytes a character by its piece.
        const uint32_t unit = cpEnd > cpStart ? (fcEnd - fcStart) / (cpEnd - cpStart) : 1;
        // Clamps the selection to this run and converts it to bytes. For a run of cp 100 to 110 at
        // bytes 2000 to 2020, unit is 2, and a selection of 104 to 120 gives from = 2008 and to =
        // 2020; the rest is left for the next run.
        const uint32_t from = fcStart + (std::max(start, cpStart) - cpStart) * unit;
        const uint32_t to = fcStart + (std::min(end, cpEnd) - cpStart) * unit;
        bool done = false;
        OSTX_TRY(pages->FormatRange(from, to, merged, mergedLength, old, oldLength, &done));
        // Cleared within the loop, not just after it, so that the next ComputeCharacterRun does
        // not work from character properties cached before this write.
        ClearDataCaches(DWordModelFormats::kCacheChp);
        if (done) {
            // The position moves only when the run is finished; otherwise the same cp is tried
            // again. Taking at least cp + 1 guarantees progress even if cpEnd is not beyond cp.
            cp = std::max(cpEnd, cp + 1);
            if (cp >= end)
                break;
        }
    }
    ClearDataCaches(DWordModelFormats::kCacheChp | (hiddenChanged ? 0x2 : 0));
    if (hiddenChanged) {
        GetGenericChange()->SetFlag(DGenericChange::kCharFormatSingleSelection, true);
        if (DDataChangeMessage* message = GetDataChangeMessage())
            message->SetFlags(message->GetFlags() | kMessageHidden);
    }
    return kResultOk;
}

// Rewrites each paragraph the range touches through the run of its mark, then copies the result to
// the runs of its unmarked text and, for style, list or level changes, regenerates its Lvc entry.
// A paragraph touched only in part is changed whole, and an empty range formats none. Paragraphs
// that cannot take the change are passed over without failing the call.
ResultCode DWordModel::SetParagraphFormatSingleSelection(DParaFormat* format,
                                                         const DSelection* docRange,
                                                         bool regenerate, bool leaveTable) {
    if (!format || !docRange)
        return kErrBadArgument;
    DWordModelFormats* formats = GetFormats();
    DPapx* pages = GetParaPages();
    DLvc* lvc = GetLvcPointer();
    if (!formats || !pages || !lvc)
        return kErrModelNoMemory;
    uint8_t added[DWordModelFormats::kPapxBuffer];
    uint16_t addedLength = 0, removeList[2] = {}, removeCount = 0;
    OSTX_TRY(ComputeGrpprl(format, added, &addedLength, DWordModelFormats::kPapxBuffer, removeList,
                           &removeCount));
    const bool styleChange = format->GetAttributeChange(DParaFormat::kStyle) ||
                             format->GetAttributeChange(DParaFormat::kIstd);
    const bool listChange = format->GetAttributeChange(DParaFormat::kList);
    const bool levelChange = format->GetAttributeChange(DParaFormat::kListLevel);
    unsigned newIstd = 0;
    // An explicit istd wins when both attributes are set, and the style sheet is then not
    // consulted.
    if (format->GetAttributeChange(DParaFormat::kIstd))
        newIstd = format->m_istd;
    else if (format->GetAttributeChange(DParaFormat::kStyle)) {
        // A built-in style the document does not hold yet joins its style sheet first.
        DStsh* stsh = GetStyleSheet();
        // This has to come before GetIstdFromStyleIndex, which looks for the style's index in the
        // document.
        if (stsh && !stsh->DoesStyleExists(format->m_style))
            OSTX_TRY(stsh->AddStyle(format->m_style));
        newIstd = GetIstdFromStyleIndex(format->m_style);
    }
    const uint32_t start = std::min(docRange->start, docRange->end);
    const uint32_t end = std::max(docRange->start, docRange->end);
    OSTX_TRY(LinkChange(kChangeFormat));
    GetGenericChange()->FormatText(0, start, end);
    for (uint32_t cp = start; cp < end;) {
        uint32_t paraStart = 0, paraEnd = 0;
        OSTX_TRY(formats->GetParagraphRange(cp, &paraStart, &paraEnd));
        // A paragraph range that does not reach past cp would make the loop run forever.
        if (paraEnd <= cp)
            break;
        unsigned index = 0;
        LvcEntry entry;
        OSTX_TRY(lvc->GetRangeIndex(paraEnd - 1, &index));
        OSTX_TRY(lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
        if ((entry.flags & LvcEntry::kRowEnd) != 0) {
            cp = paraEnd; // a row's properties are not a paragraph's to change
            continue;
        }
        uint32_t fcStart = 0, fcEnd = 0, runStart = 0, runEnd = 0;
        OSTX_TRY(formats->ComputeCharacterRun(paraEnd - 1, &fcStart, &fcEnd, &runStart, &runEnd));
        const uint32_t unit = runEnd > runStart ? (fcEnd - fcStart) / (runEnd - runStart) : 1;
        // The mark is the paragraph's last character. With paraEnd 60 and a run of cp 50 to 60 at
        // bytes 800 to 820, the mark is cp 59 at byte 800 + 9 * 2 = 818. Formatting moves run
        // boundaries, not text, so this offset stays good for all passes.
        const uint32_t markFc = fcStart + (paraEnd - 1 - runStart) * unit;
        bool done = false;
        for (unsigned pass = 0; pass < kMaxSplitPasses && !done; ++pass) {
            uint8_t old[DWordModelFormats::kPapxBuffer];
            uint16_t oldLength = 0;
            OSTX_TRY(pages->GetGrpprlByOffset(markFc, nullptr, &oldLength, old));
            // Leaving here keeps done false, so the Lvc entry is not regenerated either, and the
            // walk goes on to the next paragraph.
            if (oldLength < 2)
                break; // a paragraph run without its style word is left alone
            uint8_t base[DWordModelFormats::kPapxBuffer];
            uint16_t baseLength = 0;
            // The list starts with the style index, low byte first: bytes 0x0F, 0x01 give 0x010F,
            // or 271. The properties proper begin at old + 2.
            uint16_t istd = uint16_t(old[0] | old[1] << 8);
            if (styleChange) {
                // A new style keeps only the paragraph's table membership.
                OSTX_TRY(ExtractTableSprms(old + 2, uint16_t(oldLength - 2),
                                           leaveTable && entry.depth > 1, base, &baseLength,
                                           DWordModelFormats::kPapxBuffer));
                // Leaving a table at depth 1 means no table is left around the paragraph, so no
                // table property survives. At greater depth the extraction above is told about the
                // move, and what it returns is kept.
                if (leaveTable && entry.depth == 1)
                    baseLength = 0;
                istd = uint16_t(newIstd);
            } else {
                baseLength = uint16_t(oldLength - 2);
                std::memcpy(base, old + 2, baseLength);
                // The old indents are taken out of base before the merge, so indents that come
                // with the new format in added still take effect.
                if (listChange)
                    for (uint16_t sprm : kIndentSprms)
                        OSTX_TRY(RemoveSprm(sprm, base, &baseLength, false, true));
            }
            uint8_t out[DWordModelFormats::kPapxBuffer];
            uint16_t mergedLength = 0;
            // The merge writes from out + 2, leaving room for the style index. That is why the
            // capacity passed is two bytes smaller, and why two is added to the length later on.
            const ResultCode rc =
                MergeGrpprl(base, baseLength, added, addedLength, out + 2, &mergedLength,
                            uint16_t(DWordModelFormats::kPapxBuffer - 2), removeList, removeCount);
            // Tested ahead of OSTX_TRY, because this result only skips the paragraph, while other
            // failures end the whole call.
            if (rc == kErrGrpprlHugePapxInMerge)
                break; // properties kept in the Data stream belong to rows
            OSTX_TRY(rc);
            out[0] = uint8_t(istd);
            out[1] = uint8_t(istd >> 8);
            OSTX_TRY(pages->FormatParagraph(markFc, out, uint16_t(mergedLength + 2), old, oldLength,
                                            &done));
            // Waits until the mark's run is finished, since the helper recognises that run by
            // markFc and leaves it out. The end passed is paraEnd - 1, so only text before the
            // mark is covered.
            if (done)
                OSTX_TRY(FormatUnmarkedRuns(GetPieceTable(), pages, paraStart, paraEnd - 1, markFc,
                                            out, uint16_t(mergedLength + 2)));
            ClearDataCaches(DWordModelFormats::kCachePap | DWordModelFormats::kCacheChp);
        }
        // Other attributes leave the entry as it is, and a paragraph that was skipped above has
        // nothing to bring up to date.
        if (done && (styleChange || listChange || levelChange))
            OSTX_TRY(RegenerateLvcEntry(paraStart, regenerate, nullptr));
        cp = paraEnd;
    }
    ClearDataCaches(DWordModelFormats::kCachePap |
                    (styleChange ? DWordModelFormats::kCacheChp : 0));
    return kResultOk;
}

// ---- Exact property lists (the Return and merge rules, field formatting) ----

ResultCode DWordModel::ReadMarkChpx(uint32_t cp, uint8_t* grpprl, uint16_t* length) {
    // No capacity is passed in, so the caller's buffer must have room for kChpxBuffer bytes, the
    // most that is copied below.
    if (!grpprl || !length)
        return kErrBadArgument;
    *length = 0;
    DWordModelFormats* formats = GetFormats();
    DChpx* pages = GetCharPages();
    if (!formats || !pages)
        return kErrModelNoMemory;
    uint32_t fcStart = 0, fcEnd = 0, cpStart = 0, cpEnd = 0;
    OSTX_TRY(formats->ComputeCharacterRun(cp, &fcStart, &fcEnd, &cpStart, &cpEnd));
    uint8_t raw[DWordModelFormats::kPapxBuffer];
    uint16_t rawLength = 0;
    OSTX_TRY(pages->GetGrpprlByOffset(fcStart, nullptr, &rawLength, raw));
    rawLength = std::min<uint16_t>(rawLength, DWordModelFormats::kChpxBuffer);
    bool changed = false;
    // Revision marks are dropped so that the caller receives the formatting alone, not the record
    // of who inserted or deleted the character.
    OSTX_TRY(DChpx::RemoveTrackChangesFromGrpprl(raw, &rawLength, &changed));
    std::memcpy(grpprl, raw, rawLength);
    *length = rawLength;
    return kResultOk;
}

// Gives the single character at cp exactly this property list, replacing the old one instead of
// merging with it. A length of 0, for which grpprl may be null, leaves the character with no
// direct properties. The applied flag tells the caller whether a change was linked, and it stays
// true if a later step fails.
ResultCode DWordModel::ApplyChpxGrpprlAsLinkedChange(int textboxId, uint32_t cp,
                                                     const uint8_t* grpprl, uint16_t length,
                                                     bool* applied) {
    if (!applied || (!grpprl && length != 0) || length > DWordModelFormats::kChpxBuffer)
        return kErrBadArgument;
    *applied = false;
    DWordModelFormats* formats = GetFormats();
    DChpx* pages = GetCharPages();
    if (!formats || !pages)
        return kErrModelNoMemory;
    for (unsigned pass = 0; pass < kMaxSplitPasses; ++pass) {
        uint32_t fcStart = 0, fcEnd = 0, cpStart = 0, cpEnd = 0;
        OSTX_TRY(formats->ComputeCharacterRun(cp, &fcStart, &fcEnd, &cpStart, &cpEnd));
        uint8_t old[DWordModelFormats::kPapxBuffer];
        uint16_t oldLength = 0;
        OSTX_TRY(pages->GetGrpprlByOffset(fcStart, nullptr, &oldLength, old));
        oldLength = std::min<uint16_t>(oldLength, DWordModelFormats::kChpxBuffer);
        // Comparing and linking happen on the first pass only; a retry after a split continues the
        // same edit and must not record a second change.
        if (pass == 0) {
            if (oldLength == length && (length == 0 || std::memcmp(old, grpprl, length) == 0))
                return kResultOk; // already so: nothing to record
            OSTX_TRY(LinkChange(kChangeFormat));
            GetGenericChange()->FormatText(textboxId == DGenericChange::kNoTextBox ? 0 : textboxId,
                                           cp, cp + 1);
            *applied = true;
        }
        const uint32_t unit = cpEnd > cpStart ? (fcEnd - fcStart) / (cpEnd - cpStart) : 1;
        // Covers one character only: for cp 7 in a run of cp 5 to 15 at bytes 300 to 320, unit is
        // 2 and the range is [304, 306).
        const uint32_t from = fcStart + (cp - cpStart) * unit;
        bool done = false;
        OSTX_TRY(pages->FormatRange(from, from + unit, grpprl, length, old, oldLength, &done));
        ClearDataCaches(DWordModelFormats::kCacheChp);
        if (done)
            return kResultOk;
    }
    return kErrFailed; // a run that never reports done
}

// Puts an exact paragraph list, style index included, on the paragraph whose mark is at end - 1,
// and on its unmarked text from start. The minimum length of 2 is the style index itself. Unlike
// the selection method, it merges nothing and does not check for row ends.
ResultCode DWordModel::ApplyPapxGrpprlAsLinkedChange(int textboxId, uint32_t start, uint32_t end,
                                                     const uint8_t* grpprl, uint16_t length,
                                                     bool* applied) {
    if (!applied || !grpprl || length < 2 || length > DWordModelFormats::kPapxBuffer ||
        end <= start)
        return kErrBadArgument;
    *applied = false;
    DWordModelFormats* formats = GetFormats();
    DPapx* pages = GetParaPages();
    if (!formats || !pages)
        return kErrModelNoMemory;
    uint32_t fcStart = 0, fcEnd = 0, runStart = 0, runEnd = 0;
    OSTX_TRY(formats->ComputeCharacterRun(end - 1, &fcStart, &fcEnd, &runStart, &runEnd));
    const uint32_t unit = runEnd > runStart ? (fcEnd - fcStart) / (runEnd - runStart) : 1;
    const uint32_t markFc = fcStart + (end - 1 - runStart) * unit;
    for (unsigned pass = 0; pass < kMaxSplitPasses; ++pass) {
        uint8_t old[DWordModelFormats::kPapxBuffer];
        uint16_t oldLength = 0;
        OSTX_TRY(pages->GetGrpprlByOffset(markFc, nullptr, &oldLength, old));
        if (pass == 0) {
            // An identical list returns before anything is linked, with applied still false, so
            // the caller can tell that there is nothing to undo.
            if (oldLength == length && std::memcmp(old, grpprl, length) == 0)
                return kResultOk;
            OSTX_TRY(LinkChange(kChangeFormat));
            GetGenericChange()->FormatText(textboxId == DGenericChange::kNoTextBox ? 0 : textboxId,
                                           start, end);
            *applied = true;
        }
        bool done = false;
        OSTX_TRY(pages->FormatParagraph(markFc, grpprl, length, old, oldLength, &done));
        if (done)
            OSTX_TRY(FormatUnmarkedRuns(GetPieceTable(), pages, start, end - 1, markFc, grpprl,
                                        length));
        ClearDataCaches(DWordModelFormats::kCachePap | DWordModelFormats::kCacheChp);
        // The entry is regenerated after the caches are cleared, so that it is not built from the
        // paragraph's former properties. Its result becomes the result of the call.
        if (done)
            return RegenerateLvcEntry(end - 1, false, nullptr);
    }
    // Reached when no pass reported done; the change has been linked by then, so applied is true
    // along with the error.
    return kErrFailed;
}
