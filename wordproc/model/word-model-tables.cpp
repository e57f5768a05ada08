// The binary model's table questions and operations: how an edit range lies against the table
// structure (whether it stays in a paragraph, crosses paragraph ends or reaches cell ends, at
// which depth), and columns, which a binary document keeps in its row properties only.
#include <algorithm>
#include <vector>

#include "wordproc/model/word-model-text.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sprm-table.h"

// The answer comes from comparing docEnd with three ends in turn: the table at the start's depth,
// the cell there, and last the paragraph that holds docStart. Both positions are document CPs and
// docEnd is exclusive. The three results are optional; InsertTable passes null for the mode and
// the depth and reads the flags alone.
ResultCode DWordModel::GetTableSelectionInformation(uint32_t docStart, uint32_t docEnd,
                                                    uint32_t* mode, uint32_t* depth,
                                                    uint32_t* flags) {
    DLvc* lvc = GetLvcPointer();
    DWordTextReader* reader = GetTextReader();
    if (!lvc || !reader)
        return kErrNotInitialised;
    unsigned index = 0, paraStart = 0, paraEnd = 0;
    LvcEntry entry;
    OSTX_TRY(lvc->GetRangeIndex(docStart, &index));
    OSTX_TRY(lvc->GetRangeByIndex(index, &paraStart, &paraEnd, &entry));
    const unsigned startDepth = entry.depth;
    uint32_t outMode = TableDeleteMode::kInParagraph, outFlags = 0;
    unsigned n = startDepth;
    if (startDepth > 0) {
        outFlags = TableFlag::kStartsInTable;
        // Walks outwards from the innermost table until one holds the whole range. If the range
        // leaves the outermost table as well, n ends at 0 and that is the depth reported.
        while (n > 0 && (outFlags & TableFlag::kInOneTable) == 0) {
            unsigned tableStart = 0, tableEnd = 0;
            OSTX_TRY(lvc->GetTableBounds(docStart, n, DLvc::kNoLimit, DLvc::kNoLimit, &tableStart,
                                         &tableEnd));
            if (tableEnd < docEnd) {
                --n; // the range leaves this table: try the one around it
                continue;
            }
            uint32_t cellStart = 0, cellEnd = 0;
            OSTX_TRY(reader->GetCellRange(docStart, n, &cellStart, &cellEnd));
            // With a cell at 10..15 in a table that ends at 30, docEnd 20 crosses cells. docEnd 15
            // takes in the cell's own end, so the mode is kAcrossCells even though kInOneCell is
            // set. docEnd 14 stays inside the cell and leaves the mode to the paragraph test
            // below.
            if (cellEnd < docEnd) {
                outFlags |= TableFlag::kEndsInTable | TableFlag::kInOneTable;
                outMode = TableDeleteMode::kAcrossCells;
            } else if (cellEnd == docEnd) {
                outFlags |=
                    TableFlag::kEndsInTable | TableFlag::kInOneTable | TableFlag::kInOneCell;
                outMode = TableDeleteMode::kAcrossCells;
            } else {
                outFlags |=
                    TableFlag::kEndsInTable | TableFlag::kInOneTable | TableFlag::kInOneCell;
            }
        }
        // The paragraph at the range's end.
        unsigned endDepth = 0;
        unsigned endIndex = 0;
        LvcEntry atEnd;
        // A failed lookup at docEnd leaves endDepth at 0, so the end counts as outside any table
        // and the call still succeeds.
        if (lvc->GetRangeIndex(docEnd, &endIndex) == kResultOk &&
            lvc->GetRangeByIndex(endIndex, nullptr, nullptr, &atEnd) == kResultOk)
            endDepth = atEnd.depth;
        if (endDepth > 0)
            outFlags |= TableFlag::kEndsInTable;
        if (n != startDepth || endDepth != startDepth)
            outFlags |= TableFlag::kMixedDepths;
    }
    // Only a mode that the table walk left open is decided here. For a paragraph at 10..15, docEnd
    // 15 includes the paragraph mark and gives kAcrossParagraphs; docEnd 14 stays kInParagraph.
    if (outMode == TableDeleteMode::kInParagraph && docEnd >= paraEnd)
        outMode = TableDeleteMode::kAcrossParagraphs;
    if (mode)
        *mode = outMode;
    if (depth)
        *depth = n;
    if (flags)
        *flags = outFlags;
    return kResultOk;
}

ResultCode DWordModel::InsertColumns(pgw_insertion_location_type /*where*/) {
    return kResultOk;
}

ResultCode DWordModel::DeleteColumns() {
    return kResultOk;
}

// ---- Inserting a table ----

ResultCode DWordModel::InsertTable(uint32_t rows, uint32_t columns) {
    // A row is made of one mark per column and one more for the row's end, so 2 rows of 3 columns
    // insert 8 marks. The table goes in at the start of the combined selection and selected text
    // is not removed. With no selection the call succeeds and changes nothing.
    bool possible = false;
    OSTX_TRY(IsEditTypePossible(pgw_conditional_edit_type(2), &possible));
    DSelectionManager* selections = GetSelectionManager();
    DPapx* paras = GetParaPages();
    DLvc* lvc = GetLvcPointer();
    if (!selections || selections->GetCount() == 0)
        return kResultOk;
    if (!paras || !lvc || !GetTextReader())
        return kErrModelNoMemory;
    if (!possible) {
        // Within one cell a table nests in it; across table structure there is no place.
        DSelection all;
        OSTX_TRY(selections->GetAllCombined(&all));
        uint32_t s = 0, e = 0, flags = 0;
        GetDomainManager()->DomainCP2DocumentCP(std::min(all.start, all.end), &s);
        GetDomainManager()->DomainCP2DocumentCP(std::max(all.start, all.end), &e);
        OSTX_TRY(GetTableSelectionInformation(s, e, nullptr, nullptr, &flags));
        if (!(flags & TableFlag::kInOneCell))
            return kResultOk;
    }
    // No rows gives one row; no columns likewise one column (a row needs a cell, and the cell
    // width divides the table's width by the column count).
    rows = std::max<uint32_t>(rows, 1);
    columns = std::clamp<uint32_t>(columns, 1, 63);
    const DomainType domain = selections->GetDomain();
    SetDataDomain(domain);
    DSelection combined;
    OSTX_TRY(selections->GetAllCombined(&combined));
    DDomainManager* domains = GetDomainManager();
    uint32_t p = 0;
    domains->DomainCP2DocumentCP(combined.start, &p);
    unsigned index = 0, paraStart = 0;
    LvcEntry entry;
    OSTX_TRY(lvc->GetRangeIndex(p, &index));
    OSTX_TRY(lvc->GetRangeByIndex(index, &paraStart, nullptr, &entry));
    // The new table lies one level below the paragraph it goes into: 1 in body text, 2 inside a
    // cell of a table at depth 1.
    const unsigned depth = entry.depth + 1u;
    OSTX_TRY(StartLinkedChange(kChangeTable, true));
    ResultCode rc = kResultOk;
    // The empty range is passed both as document CPs and as story CPs. The paragraph bounds are
    // regenerated after each insertion because the cell lookup and the next insertion work on
    // bounds that must already count the new mark.
    auto insert = [&](uint32_t at, const VString& mark) -> ResultCode {
        uint32_t domAt = 0;
        domains->DocumentCP2DomainCP(at, &domAt, true);
        DSelection doc{at, at}, dom{domAt, domAt};
        OSTX_TRY(EditText(&doc, &dom, &mark, GetDataChangeMessage(), 0));
        return RegenerateLvcEntry(at, true, nullptr);
    };
    // An early error return inside this lambda leaves the lambda only, so the linked change
    // started above is still ended below.
    auto body = [&]() -> ResultCode {
        // The table must begin at a paragraph start. With p at 12 in a paragraph that starts at
        // 10, a paragraph mark goes in at 12 and the table begins at 13.
        if (p != paraStart) {
            VString mark;
            OSTX_TRY(GetEop(&mark, true));
            OSTX_TRY(insert(p, mark));
            ++p;
        }
        int left = kNoRowIndent, right = kNoRowIndent;
        // A nested table takes its left and right edges from the cell around it, which is one
        // depth up; a table in body text keeps kNoRowIndent for both.
        if (depth >= 2) {
            int16_t l = 0, r = 0;
            OSTX_TRY(GetTextReader()->GetCellWidth(p, depth - 1, &l, &r));
            left = l;
            right = r;
        }
        uint8_t cell[32];
        uint16_t cellLength = 0;
        OSTX_TRY(CreateCellPapx(int32_t(depth), cell, &cellLength, sizeof cell));
        std::vector<uint8_t> row(kMaxInlinePapx);
        uint16_t rowLength = 0;
        OSTX_TRY(CreateRowPapx(GetSprmInfoProvider(), int32_t(depth), columns, left, right,
                               row.data(), &rowLength, uint16_t(row.size())));
        VString mark;
        OSTX_TRY(GetEoc(&mark, depth, true));
        uint32_t at = p;
        ResultCode made = kResultOk;
        for (uint32_t r = 0; r < rows && made == kResultOk; ++r) {
            // Cell marks and the row's end mark are the same text, so only the override in force
            // tells them apart. Each override is ended even after a failed insertion, or it would
            // stay in force for later edits.
            made = paras->SetBaseOverrideFormat(cell, cellLength);
            for (uint32_t c = 0; c < columns && made == kResultOk; ++c, ++at)
                made = insert(at, mark);
            paras->EndBaseOverrideFormat();
            if (made == kResultOk)
                made = paras->SetBaseOverrideFormat(row.data(), rowLength);
            if (made == kResultOk)
                made = insert(at++, mark);
            paras->EndBaseOverrideFormat();
        }
        return made;
    };
    rc = body();
    // The caret goes to p, the start of the first cell, and the change is broadcast only after the
    // selection is in place.
    if (rc == kResultOk) {
        uint32_t first = 0;
        domains->DocumentCP2DomainCP(p, &first, true);
        DSelection caret{first, first};
        rc = SetSelectionInternal(1, &caret, false);
        if (rc == kResultOk) {
            GetDataChangeMessage()->SetKind(kChangeTable);
            rc = BroadcastDataChange();
        }
    }
    // Runs after a failure too, so that the linked change is not left open; an error from ending
    // it takes precedence over the one from the insertion.
    const ResultCode ended = ConditionallyEndLinkedChange();
    return ended != kResultOk ? ended : rc;
}
