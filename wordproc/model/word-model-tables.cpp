// The binary model's table questions and operations: how an edit range lies against the table
// structure (whether it stays in a paragraph, crosses paragraph ends or reaches cell ends, at
// which depth), and columns, which a binary document keeps in its row properties only.
#include "wordproc/model/word-model-text.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/paragraph-cache.h"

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
        if (lvc->GetRangeIndex(docEnd, &endIndex) == kResultOk &&
            lvc->GetRangeByIndex(endIndex, nullptr, nullptr, &atEnd) == kResultOk)
            endDepth = atEnd.depth;
        if (endDepth > 0)
            outFlags |= TableFlag::kEndsInTable;
        if (n != startDepth || endDepth != startDepth)
            outFlags |= TableFlag::kMixedDepths;
    }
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
