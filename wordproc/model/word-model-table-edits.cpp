// The binary model's table edits: rows inserted as copies of a selected row, text deleted cell
// by cell so that cell marks survive, vertical merges repaired around deleted rows, and Tab
// moving between cells.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "wordproc/model/word-model-text.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm-table.h"
#include "wordproc/store/sprm.h"
#include "wordproc/store/store-messages.h"

namespace {

/// The vertical-merge bits of a cell descriptor's flag word: a merge start has both.
constexpr uint16_t kMergeBits = kTcVertMerge | kTcVertRestart;

// True for a cell that carries on a merge from the row above. A cell with both bits starts a merge
// and a cell with neither stands alone, so both give false.
bool ContinuesMerge(uint16_t rgf) {
    return (rgf & kMergeBits) == kTcVertMerge;
}

// The count comes from document data, so it is clamped before it bounds a loop over the cell
// arrays: -1 gives 0 and the loop does not run, 70 gives 64.
unsigned CellCount(const wdSmallTAP& tap) {
    return unsigned(std::clamp<int>(tap.itcMac, 0, 64));
}

} // namespace

// ---- Rows: which the selection touches, new ones, selecting them ----

ResultCode DWordModel::GetSelectedRowCount(pgw_insertion_location_type where, uint32_t* count,
                                           DSelection* templateRow, uint32_t* depth) {
    *count = 0;
    *depth = 0;
    *templateRow = {};
    // Nothing selected, or no paragraph cache, is reported as success with a count and depth of 0.
    // InsertRows takes that as nothing to do.
    if (!m_selections || m_selections->GetCount() == 0 || !m_lvc)
        return kResultOk;
    DSelection combined;
    OSTX_TRY(m_selections->GetAllCombined(&combined));
    // The selection may run backwards, so the smaller end is mapped to s and the larger to e.
    uint32_t s = 0, e = 0;
    m_domainManager->DomainCP2DocumentCP(std::min(combined.start, combined.end), &s);
    m_domainManager->DomainCP2DocumentCP(std::max(combined.start, combined.end), &e);
    uint32_t d = 0;
    OSTX_TRY(GetTableSelectionInformation(s, e, nullptr, &d, nullptr));
    if (d == 0)
        return kResultOk;
    unsigned rs = 0, re = 0;
    OSTX_TRY(m_lvc->GetRowBounds(s, d, &rs, &re));
    DSelection first{rs, re}, last{rs, re};
    uint32_t n = 1;
    // The end of one row is the start of the next, so asking for the row at re steps down the
    // table. With rows 10-20, 20-30 and 30-40 and a selection from 12 to 25, the first row ends at
    // 20, the second at 30, and the walk stops with n = 2. A selection that ends exactly at 20
    // counts one row.
    while (re < e) {
        unsigned ns = 0, ne = 0;
        OSTX_TRY(m_lvc->GetRowBounds(re, d, &ns, &ne));
        if (ne <= re)
            break; // no further row: the table ended
        last = {ns, ne};
        re = ne;
        ++n;
    }
    *count = n;
    *depth = d;
    *templateRow = unsigned(where) == 0 ? first : last;
    return kResultOk;
}

// Selects up to count consecutive rows from domStart, one selection per row and no more than
// kMaxSelections of them. It stops early where no further row is found, and leaves the selection
// alone if there was none at all.
ResultCode DWordModel::SelectRows(uint32_t domStart, uint32_t depth, uint32_t count) {
    std::vector<DSelection> rows;
    uint32_t cp = 0;
    m_domainManager->DomainCP2DocumentCP(domStart, &cp);
    for (uint32_t i = 0; i < count && i < kMaxSelections; ++i) {
        unsigned rs = 0, re = 0;
        OSTX_TRY(m_lvc->GetRowBounds(cp, depth, &rs, &re));
        if (re <= rs)
            break;
        uint32_t ds = 0, de = 0;
        m_domainManager->DocumentCP2DomainCP(rs, &ds, true);
        // The selection of a row ends at the position of its row-end mark, re - 1. Position re
        // already belongs to whatever follows the row.
        m_domainManager->DocumentCP2DomainCP(re - 1, &de, true);
        rows.push_back({ds, de});
        cp = re;
    }
    if (rows.empty())
        return kResultOk;
    return SetSelectionInternal(unsigned(rows.size()), rows.data(), false);
}

// Inserts as many rows as the selection touches. Each new row is made of marks alone: for every
// cell mark of the template row, and then for its row-end mark, one mark is inserted with the
// paragraph and character properties of the original. The new cells are therefore empty but
// formatted like the template's.
ResultCode DWordModel::InsertRows(pgw_insertion_location_type where) {
    bool possible = false;
    OSTX_TRY(IsEditTypePossible(pgw_conditional_edit_type(3), &possible));
    DPapx* paras = GetParaPages();
    DChpx* chars = GetCharPages();
    if (!possible)
        return kResultOk;
    if (!paras || !chars || !m_lvc || !GetPieceTable())
        return kErrModelNoMemory;
    const bool below = unsigned(where) == 1;
    SetDataDomain(m_selections->GetDomain());
    uint32_t count = 0, depth = 0;
    DSelection row;
    OSTX_TRY(GetSelectedRowCount(where, &count, &row, &depth));
    if (depth == 0 || count == 0)
        return kResultOk;
    // The template row's marks by their place in the text stream, which inserting text before
    // them does not move: each cell's mark, then the row-end mark.
    std::vector<uint32_t> marks;
    // The bound leaves out the last position of the row, which holds the row-end mark and is added
    // separately below. The last character of each cell range, ce - 1, is the cell's mark.
    for (uint32_t cp = row.start; cp + 1 < row.end;) {
        uint32_t cs = 0, ce = 0;
        OSTX_TRY(GetTextReader()->GetCellRange(cp, depth, &cs, &ce));
        if (ce <= cp || ce >= row.end)
            break;
        uint32_t fc = 0;
        OSTX_TRY(GetPieceTable()->CP2FC(ce - 1, &fc));
        marks.push_back(fc);
        cp = ce;
    }
    // A row without cells or without its row-end mark (a damaged table) has nothing to copy.
    unsigned ps = 0, pe = 0;
    LvcEntry last;
    // The last position must really be a row-end mark of this very depth. This is checked before
    // the linked change starts, so that a damaged row leaves the document untouched.
    OSTX_TRY(ParagraphAt(row.end - 1, &ps, &pe, &last));
    if (marks.empty() || !(last.flags & LvcEntry::kRowEnd) || last.depth != depth)
        return kResultOk;
    uint32_t rowEndFc = 0;
    OSTX_TRY(GetPieceTable()->CP2FC(row.end - 1, &rowEndFc));
    marks.push_back(rowEndFc);
    VString mark;
    OSTX_TRY(GetEoc(&mark, depth, true));
    // From here to the end of the linked change nothing may return directly. Failures inside
    // insertMark return from the lambda alone and travel on in rc, so the linked change is ended
    // in every case.
    OSTX_TRY(StartLinkedChange(kChangeTable, true));
    // This position is the start of the first new row both ways: rows inserted above push the
    // template row down, and rows inserted below begin where it ended.
    const uint32_t firstNew = below ? row.end : row.start;
    uint32_t at = firstNew;
    std::vector<uint8_t> papx(DPx::kMaxGrpprl), chpx(DPx::kMaxGrpprl);
    // Inserts one mark at `at` with the properties found at fc. The template's properties are set
    // as base overrides before EditText runs, and the loop below ends them even when a step here
    // fails; left in force, they could reach later insertions.
    auto insertMark = [&](uint32_t fc, bool rowEnd) -> ResultCode {
        unsigned index = 0;
        uint16_t papxLength = 0, chpxLength = 0;
        OSTX_TRY(paras->GetGrpprlByOffset(fc, &index, &papxLength, papx.data()));
        if (rowEnd && papxLength >= 2)
            OSTX_TRY(PrepareRowSprmsForDuplication(GetSprmInfoProvider(), papxLength, papx.data(),
                                                   true, below, !below));
        OSTX_TRY(chars->GetGrpprlByOffset(fc, &index, &chpxLength, chpx.data()));
        // The template's tracked-change properties are dropped, so that a new mark does not pass
        // for part of an earlier revision.
        OSTX_TRY(DChpx::RemoveTrackChangesFromGrpprl(chpx.data(), &chpxLength, nullptr));
        OSTX_TRY(paras->SetBaseOverrideFormat(papx.data(), papxLength));
        OSTX_TRY(chars->SetBaseOverrideFormat(chpx.data(), chpxLength));
        uint32_t domAt = 0;
        m_domainManager->DocumentCP2DomainCP(at, &domAt, true);
        DSelection doc{at, at}, dom{domAt, domAt};
        OSTX_TRY(EditText(&doc, &dom, &mark, GetDataChangeMessage(), kTextStoreSelection));
        // The cache entry of the new paragraph is rebuilt before the next insertion relies on it.
        // The call gets the old value of `at`, which then moves on by one, so the mark text has to
        // occupy exactly one position.
        return RegenerateLvcEntry(at++, true, nullptr);
    };
    ResultCode rc = kResultOk;
    // With two rows of three cells selected, marks holds four entries, so eight marks go in at
    // firstNew to firstNew + 7. The last entry of each round is the row-end mark, whose row
    // properties insertMark adapts.
    for (uint32_t r = 0; r < count && rc == kResultOk; ++r)
        for (size_t i = 0; i < marks.size() && rc == kResultOk; ++i) {
            rc = insertMark(marks[i], i + 1 == marks.size());
            paras->EndBaseOverrideFormat();
            chars->EndBaseOverrideFormat();
        }
    if (rc == kResultOk) {
        uint32_t domFirst = 0;
        m_domainManager->DocumentCP2DomainCP(firstNew, &domFirst, true);
        rc = SelectRows(domFirst, depth, count);
    }
    if (rc == kResultOk) {
        GetDataChangeMessage()->SetKind(kChangeTable);
        rc = BroadcastDataChange();
    }
    // Ended after a failure too, or later edits would join this change. An error from ending it
    // takes precedence over the one in rc.
    const ResultCode ended = ConditionallyEndLinkedChange();
    return ended != kResultOk ? ended : rc;
}

// ---- Deleting text cell by cell ----

ResultCode DWordModel::RemoveCellText(uint32_t cp, const DSelection* docRange, uint32_t depth,
                                      int textboxId, DDataChangeMessage* message, uint32_t flags,
                                      uint32_t* cellStart, uint32_t* clippedEnd) {
    uint32_t cs = 0, ce = 0;
    OSTX_TRY(GetTextReader()->GetCellRange(cp, depth, &cs, &ce));
    // The range is clipped to the cell's content, which stops before the cell mark at ce - 1. For
    // a cell at 10-20 and a range of 15-40, lo is 15 and hi is 19, so 15 to 18 are removed and the
    // mark at 19 stays. An empty cell gives hi <= lo and loses nothing.
    const uint32_t lo = std::max(cs, docRange->start);
    const uint32_t hi = std::min(ce > cs ? ce - 1 : cs, docRange->end);
    if (hi > lo) {
        uint32_t domLo = 0, domHi = 0;
        m_domainManager->DocumentCP2DomainCP(lo, &domLo, false);
        m_domainManager->DocumentCP2DomainCP(hi, &domHi, false);
        OSTX_TRY(RemoveText(lo, hi, domLo, domHi, textboxId, message, flags));
        // The removal moved the text behind it, so positions cached before it no longer hold.
        ClearDataCaches(0xF);
    }
    if (cellStart)
        *cellStart = cs;
    if (clippedEnd)
        *clippedEnd = std::max(lo, hi);
    return kResultOk;
}

// Handles a deletion that spans several cells, and repairs vertical merges beside the range in
// other cases too. When handled comes back true, the cell text has been dealt with and doc and dom
// are collapsed to their start; when false, both ranges are as they came in.
ResultCode DWordModel::RemoveTableRange(DSelection* doc, DSelection* dom, bool hasText,
                                        DDataChangeMessage* message, uint32_t flags,
                                        unsigned* paraFc, bool* handled) {
    *handled = false;
    if (doc->start >= doc->end || !m_lvc || !GetTextReader())
        return kResultOk;
    uint32_t mode = 0, depth = 0, tableFlags = 0;
    OSTX_TRY(GetTableSelectionInformation(doc->start, doc->end, &mode, &depth, &tableFlags));
    // DeleteRows and DeleteTable arrive here with this flag. Depth is taken one level out and the
    // mode is no longer the one for several cells, so the cell-by-cell path is skipped and the
    // marks are not spared. Both table flags are set so that the rows on either side get their
    // merges repaired: for a top-level table depth becomes 0, and neighbours of depth 1 count as
    // deeper.
    if (flags & kTextTableLevelUp) {
        tableFlags = TableFlag::kStartsInTable | TableFlag::kEndsInTable;
        depth = depth > 0 ? depth - 1 : 0;
        mode = TableDeleteMode::kInParagraph;
    }
    if (tableFlags != 0)
        OSTX_TRY(CheckVerticallyMergedCells(doc, tableFlags, depth));
    if (mode != TableDeleteMode::kAcrossCells || depth == 0)
        return kResultOk;
    *handled = true;
    const int textboxId = DGenericChange::kNoTextBox;
    if (hasText) {
        // The text goes where the first cell's content was.
        uint32_t cs = 0;
        // This branch empties the first cell alone; the other cells of the range keep their text.
        OSTX_TRY(RemoveCellText(doc->start, doc, depth, textboxId, message, flags, &cs, nullptr));
        unsigned ps = 0, pe = 0;
        if (paraFc && ParagraphAt(doc->start, &ps, &pe, nullptr) == kResultOk && pe > 0)
            (void)GetPieceTable()->CP2FC(pe - 1, paraFc);
    } else {
        // From the last cell back to the first, so that the earlier positions hold.
        uint32_t pos = doc->end;
        unsigned cells = 0;
        // Here pos is the end of what is still to do. Take cells at 0-5 and 5-9, a row-end mark at
        // 9 and the range 2-10: step 9 is the row-end mark and becomes 8, the second cell loses 5
        // to 7, and pos becomes 5. Step 4 then lies in the first cell, which loses 2 and 3, and
        // pos becomes 0, which ends the loop.
        while (pos > doc->start) {
            uint32_t step = pos - 1;
            unsigned ps = 0, pe = 0;
            LvcEntry entry;
            if (ParagraphAt(step, &ps, &pe, &entry) == kResultOk &&
                (entry.flags & LvcEntry::kRowEnd) && entry.depth == depth && pe == step + 1) {
                if (step == 0)
                    break;
                --step; // over the row-end mark
            }
            if (step < doc->start)
                break;
            uint32_t cs = 0;
            OSTX_TRY(RemoveCellText(step, doc, depth, textboxId, message, flags, &cs, nullptr));
            if (++cells >= 2)
                m_genericChange->SetFlag(DGenericChange::kSeparateRegion, true);
            if (cs >= pos)
                break; // no progress: a damaged table
            pos = cs;
        }
    }
    doc->end = doc->start;
    dom->end = dom->start;
    return kResultOk;
}

// ---- Vertical merges around a deletion ----

ResultCode DWordModel::CheckVerticallyMergedCells(const DSelection* docRange, uint32_t flags,
                                                  uint32_t depth) {
    using namespace TableFlag;
    // A range over several cells of one table loses text but no rows, so the merges around it
    // still hold.
    if ((flags & kInOneTable) && !(flags & kInOneCell))
        return kResultOk;
    // A failed lookup counts as depth 0, that is, as no table on that side.
    auto depthAt = [&](uint32_t cp) -> unsigned {
        unsigned s = 0, e = 0;
        LvcEntry entry;
        return ParagraphAt(cp, &s, &e, &entry) == kResultOk ? entry.depth : 0;
    };
    // The character before the range and the one at its end belong to the rows that will become
    // neighbours. A greater depth there means a table one level further in, hence depth + 1. Both
    // rows are repaired before the text goes, while these positions are still valid.
    if ((flags & kStartsInTable) && docRange->start > 0 && depthAt(docRange->start - 1) > depth)
        OSTX_TRY(CheckVerticallyMergedCellsPrevious(docRange->start - 1, depth + 1));
    if ((flags & kEndsInTable) && docRange->end > 0 && depthAt(docRange->end) > depth)
        OSTX_TRY(CheckVerticallyMergedCellsNext(docRange->end, depth + 1));
    return kResultOk;
}

ResultCode DWordModel::CheckVerticallyMergedCellsPrevious(uint32_t cp, uint32_t depth) {
    // The row above the deletion: merges it starts lose the rows that continued them.
    wdSmallTAP tap;
    OSTX_TRY(GetTextReader()->GetRowFormat(cp, depth, nullptr, nullptr, &tap));
    bool changed = false;
    // Cells that merely continue a merge are left alone, since their merge starts further up and
    // now ends here. Example: of rows A (start), B, C and D in one merge, B is deleted. A loses
    // both bits here, and CheckVerticallyMergedCellsNext makes C the start for D.
    for (unsigned i = 0; i < CellCount(tap); ++i)
        if (tap.rgtc[i][0] & kTcVertRestart) {
            tap.rgtc[i][0] &= uint16_t(~kMergeBits);
            changed = true;
        }
    return changed ? UpdateRowFormat(&tap, cp, depth) : kResultOk;
}

ResultCode DWordModel::CheckVerticallyMergedCellsNext(uint32_t cp, uint32_t depth) {
    // The row below the deletion: a merged cell starts the merge when the row after it goes on
    // with one at the same place, else it stands alone.
    DWordTextReader* reader = GetTextReader();
    uint32_t rs = 0, re = 0;
    wdSmallTAP tap, next;
    OSTX_TRY(reader->GetRowFormat(cp, depth, &rs, &re, &tap));
    bool hasNext = false;
    unsigned ps = 0, pe = 0;
    LvcEntry after;
    // The paragraph at re must start exactly there and have the same depth to count as a further
    // row. A failed lookup is treated as no next row, so merged cells in this row then stand
    // alone.
    if (re > cp && ParagraphAt(re, &ps, &pe, &after) == kResultOk && ps == re &&
        after.depth == depth) {
        uint32_t ns = 0, ne = 0;
        hasNext = reader->GetRowFormat(re, depth, &ns, &ne, &next) == kResultOk && ne > ns;
    }
    bool changed = false;
    for (unsigned i = 0; i < CellCount(tap); ++i) {
        uint16_t& rgf = tap.rgtc[i][0];
        if (!(rgf & kTcVertMerge))
            continue;
        bool continued = false;
        // Cells are matched by position and not by index, as rows may be divided differently.
        // Positions up to 3 apart count as the same: 1440 matches 1443 but not 1444.
        for (unsigned j = 0; hasNext && j < CellCount(next) && !continued; ++j)
            continued = std::abs(next.rgdxaCenter[j] - tap.rgdxaCenter[i]) <= 3 &&
                        ContinuesMerge(next.rgtc[j][0]);
        const uint16_t now = continued ? uint16_t(rgf | kMergeBits) : uint16_t(rgf & ~kMergeBits);
        if (now != rgf) {
            rgf = now;
            changed = true;
        }
    }
    return changed ? UpdateRowFormat(&tap, cp, depth) : kResultOk;
}

// Writes the cell flags of tap back into the row that holds cp. A row's properties sit on its
// row-end mark, so the lookup goes by the offset of re - 1. The changes are made in copy, and
// grpprl is kept to compare with and to hand over as the old state.
ResultCode DWordModel::UpdateRowFormat(const wdSmallTAP* tap, uint32_t cp, uint32_t depth) {
    DPapx* paras = GetParaPages();
    if (!paras || !m_lvc)
        return kErrModelNoMemory;
    unsigned rs = 0, re = 0;
    OSTX_TRY(m_lvc->GetRowBounds(cp, depth, &rs, &re));
    if (re <= rs)
        return kResultOk;
    uint32_t fc = 0;
    OSTX_TRY(GetPieceTable()->CP2FC(re - 1, &fc));
    std::vector<uint8_t> grpprl(DPx::kMaxGrpprl), copy;
    unsigned index = 0;
    uint16_t length = 0;
    OSTX_TRY(paras->GetGrpprlByOffset(fc, &index, &length, grpprl.data()));
    // Cut to the length actually read, so that the comparison with copy sees no unused buffer
    // bytes.
    grpprl.resize(length);
    bool isHuge = false, hasTableProps = false;
    unsigned hugeOffset = 0, propsOffset = 0;
    ISprmInfoProvider* provider = GetSprmInfoProvider();
    OSTX_TRY(UpdateCellDescriptorSprms(provider, tap, &grpprl, &copy, &isHuge, &hugeOffset,
                                       &hasTableProps, &propsOffset));
    // A row may also state its merges with sprmTVertMerge after its cell descriptors; those
    // would override the flags just written, so they follow the TAP too.
    {
        // An ordinary property list starts with a two-byte style index, which the walk has to
        // skip; a huge one starts directly with its first sprm.
        SprmWalker w(copy.data(), uint16_t(copy.size()), isHuge ? 0 : 2);
        SprmRef s;
        while (w.Next(&s)) {
            if (s.code != Sprm::kTVertMerge || s.operandLength < 2)
                continue;
            // The operand follows the two-byte sprm code: first the cell's index, then its merge
            // state. The state is written as 3 for a merge start, 1 for a continuation and 0 for
            // an unmerged cell. Indexes beyond the row's cells are passed over.
            uint8_t* op = copy.data() + s.position + 2;
            const unsigned itc = op[0];
            if (itc >= CellCount(*tap))
                continue;
            const uint16_t rgf = tap->rgtc[itc][0];
            op[1] = (rgf & kMergeBits) == kMergeBits ? 3 : (rgf & kTcVertMerge) ? 1 : 0;
        }
    }
    if (copy != grpprl)
        OSTX_TRY(paras->FormatRow(fc, copy.data(), uint16_t(copy.size()), grpprl.data(),
                                  uint16_t(grpprl.size()), isHuge, hugeOffset));
    if (hasTableProps) {
        std::vector<uint8_t> extended, extendedCopy;
        OSTX_TRY(UpdateExtendedCellDescriptorSprms(provider, tap, propsOffset, &extended,
                                                   &extendedCopy));
        if (extended != extendedCopy)
            OSTX_TRY(paras->FormatRowExtended(propsOffset, extendedCopy.data(),
                                              uint16_t(extendedCopy.size()), extended.data(),
                                              uint16_t(extended.size())));
    }
    // Cached row data may still show the old merge flags, and the next lookup must read the new
    // ones.
    ClearDataCaches(8);
    return kResultOk;
}

// ---- Tab and Shift-Tab ----

ResultCode DWordModel::HandleSmartTab(const DSelection* doc, uint32_t flags, bool* handled) {
    *handled = false;
    unsigned ps = 0, pe = 0;
    LvcEntry entry;
    if (!m_lvc || ParagraphAt(doc->start, &ps, &pe, &entry) != kResultOk)
        return kResultOk;
    // Inside a table the key counts as handled even if there is no cell to move to, as with
    // Shift-Tab in the first cell.
    if (entry.depth > 0) {
        *handled = true;
        return HandleTableTabNavigation(doc, flags, entry.depth);
    }
    // Outside tables, a single selection that begins at the start of its paragraph changes the
    // indent. Otherwise handled stays false and nothing is changed here.
    if (m_selections->GetCount() == 1 && doc->start == ps) {
        *handled = true;
        return (flags & kTextSmartShiftTab) ? DecreaseIndent() : IncreaseIndent();
    }
    return kResultOk;
}

// Finds the next or previous cell that can take the selection, going row by row from the current
// cell, then selects its content and asks the listeners to show it. Hidden rows and cells that
// continue a vertical merge are passed over.
ResultCode DWordModel::HandleTableTabNavigation(const DSelection* doc, uint32_t flags,
                                                unsigned startDepth) {
    DWordTextReader* reader = GetTextReader();
    uint32_t depth = 0;
    OSTX_TRY(GetTableSelectionInformation(doc->start, std::max(doc->start, doc->end), nullptr,
                                          &depth, nullptr));
    // A selection that lies in no common table still starts in one, so the depth of its first
    // paragraph is used.
    if (depth == 0)
        depth = startDepth;
    uint32_t cs = 0, ce = 0, rs = 0, re = 0;
    unsigned ts = 0, te = 0;
    OSTX_TRY(reader->GetCellRange(doc->start, depth, &cs, &ce));
    OSTX_TRY(reader->GetRowFormat(doc->start, depth, &rs, &re, nullptr));
    OSTX_TRY(m_lvc->GetTableBounds(doc->start, depth, DLvc::kNoLimit, DLvc::kNoLimit, &ts, &te));
    const DomainType domain = m_selections->GetDomain();
    // A row is judged by its row-end mark. If the query fails, the row counts as visible.
    auto hidden = [&](uint32_t rowEnd) {
        uint32_t dom = 0, s = 0, e = 0, reasons = 0;
        uint8_t displayable = 1;
        m_domainManager->DocumentCP2DomainCP(rowEnd - 1, &dom, true);
        return GetDisplayableRange(domain, dom, &s, &e, &displayable, &reasons) == kResultOk &&
               !displayable;
    };
    bool found = false;
    uint32_t fs = 0, fe = 0;
    if (flags & kTextSmartTab) {
        // Normally the next cell starts at ce. After the last cell just the row-end mark is left,
        // so the search moves to the next row. In a row at 0-7 with cells 0-3 and 3-6, Tab goes
        // from the first cell to 3 and from the second to 7.
        uint32_t pos = ce + 1 == re ? re : ce;
        if (pos > te)
            return kResultOk;
        if (pos == te) {
            // Tab in the last cell adds a row below the last one.
            uint32_t caret = 0;
            m_domainManager->DocumentCP2DomainCP(te - 1, &caret, true);
            const DSelection at{caret, caret};
            OSTX_TRY(SetSelectionInternal(1, &at, false));
            OSTX_TRY(InsertRows(pgw_insertion_location_type(1)));
            // The old table end is where the added row starts, so pos stays as it is; te has to be
            // read again for the loop to enter that row.
            OSTX_TRY(m_lvc->GetTableBounds(ts, depth, DLvc::kNoLimit, DLvc::kNoLimit, &ts, &te));
        }
        while (!found && pos < te) {
            uint32_t rowStart = 0, rowEnd = 0, index = 0;
            wdSmallTAP tap;
            OSTX_TRY(reader->GetRowFormat(pos, depth, &rowStart, &rowEnd, &tap));
            if (rowEnd <= pos)
                break;
            if (!hidden(rowEnd)) {
                OSTX_TRY(reader->GetCellIndex(pos, depth, &index));
                for (unsigned k = index; k < CellCount(tap) && !found; ++k) {
                    if (ContinuesMerge(tap.rgtc[k][0]))
                        continue;
                    // The cell must end before the end of the row; a range reaching rowEnd would
                    // take in the row-end mark.
                    found =
                        reader->GetCellRangeFromIndex(rowStart, k, depth, &fs, &fe) == kResultOk &&
                        fe < rowEnd;
                }
            }
            pos = rowEnd;
        }
    } else if (flags & kTextSmartShiftTab) {
        if (cs <= ts)
            return kResultOk;
        // The position before a cell holds the mark of the cell to its left. Before the first cell
        // of a row it holds the row-end mark of the row above, so one more step back is needed to
        // reach that row's last cell.
        uint32_t pos = cs == rs ? cs - 2 : cs - 1;
        while (!found && pos >= ts && pos < te) {
            uint32_t rowStart = 0, rowEnd = 0, index = 0;
            wdSmallTAP tap;
            OSTX_TRY(reader->GetRowFormat(pos, depth, &rowStart, &rowEnd, &tap));
            if (!hidden(rowEnd)) {
                OSTX_TRY(reader->GetCellIndex(pos, depth, &index));
                // The count starts one above the wanted cell because k is lowered before use:
                // index 2 of 4 cells gives 3, and the first cell tried is 2.
                for (unsigned k = std::min<unsigned>(index + 1, CellCount(tap));
                     k-- > 0 && !found;) {
                    if (ContinuesMerge(tap.rgtc[k][0]))
                        continue;
                    found =
                        reader->GetCellRangeFromIndex(rowStart, k, depth, &fs, &fe) == kResultOk &&
                        fe < rowEnd;
                }
            }
            // A row above needs at least a cell mark and a row-end mark, so none fits in fewer
            // than two positions. The check also keeps the unsigned subtraction below from
            // wrapping when the table starts at 0.
            if (rowStart < ts + 2)
                break;
            pos = rowStart - 2; // the last cell of the row above
        }
    }
    if (!found)
        return kResultOk;
    DSelection cell{};
    m_domainManager->DocumentCP2DomainCP(fs, &cell.start, true);
    // The selection stops at the cell's mark, so an empty cell gets a plain caret.
    m_domainManager->DocumentCP2DomainCP(fe - 1, &cell.end, true);
    OSTX_TRY(SetSelection(domain, 1, &cell, 0, true));
    DMessage* show = new (std::nothrow) DShowSelectionMessage();
    if (!show)
        return kErrModelNoMemory;
    const ResultCode rc =
        m_listeners ? m_listeners->BroadcastMessage(WordChannel::kShowSelection, show) : kResultOk;
    // The reference obtained by creating the message is given up here, whether or not there were
    // listeners to send it to.
    show->Release();
    return rc;
}
