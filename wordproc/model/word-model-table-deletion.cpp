// Whole rows and whole tables deleted, in both formats: the selection widened to the rows it
// touches (the table holding its start) and removed as plain text one nesting level up, so that
// the marks go with the rows.
#include <algorithm>

#include "wordproc/model/word-model-base.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/selection.h"

ResultCode DWordModelBase::GetTableDepthOfRange(uint32_t docStart, uint32_t docEnd,
                                                uint32_t* depth) {
    *depth = 0;
    DLvc* lvc = GetLvcPointer();
    if (!lvc)
        return kErrNotInitialised;
    unsigned index = 0;
    LvcEntry entry;
    OSTX_TRY(lvc->GetRangeIndex(docStart, &index));
    OSTX_TRY(lvc->GetRangeByIndex(index, nullptr, nullptr, &entry));
    // The range may leave the innermost table around its start: the next one out holds it.
    for (unsigned n = entry.depth; n > 0; --n) {
        unsigned tableStart = 0, tableEnd = 0;
        OSTX_TRY(lvc->GetTableBounds(docStart, n, DLvc::kNoLimit, DLvc::kNoLimit, &tableStart,
                                     &tableEnd));
        if (tableEnd >= docEnd) {
            *depth = n;
            break;
        }
    }
    return kResultOk;
}

ResultCode DWordModelBase::DeleteRows() {
    bool possible = false;
    OSTX_TRY(IsEditTypePossible(pgw_conditional_edit_type(3), &possible));
    DLvc* lvc = GetLvcPointer();
    if (!possible || !lvc)
        return kResultOk;
    SetDataDomain(m_selections->GetDomain());
    DSelection combined;
    OSTX_TRY(m_selections->GetAllCombined(&combined));
    DSelection dom{std::min(combined.start, combined.end), std::max(combined.start, combined.end)};
    DSelection doc{};
    m_domainManager->DomainCP2DocumentCP(dom.start, &doc.start);
    m_domainManager->DomainCP2DocumentCP(dom.end, &doc.end);
    uint32_t depth = 0;
    OSTX_TRY(GetTableDepthOfRange(doc.start, doc.end, &depth));
    if (depth == 0)
        return kResultOk;
    unsigned rs = 0, re = 0, ignored = 0;
    OSTX_TRY(lvc->GetRowBounds(doc.start, depth, &rs, &ignored));
    OSTX_TRY(lvc->GetRowBounds(doc.end > doc.start ? doc.end - 1 : doc.end, depth, &ignored, &re));
    if (re <= rs)
        return kResultOk; // no row-end mark: a damaged table has no rows to take
    dom.start -= doc.start - rs;
    dom.end += re - doc.end;
    doc = {rs, re};
    return DeleteTableRange(&doc, &dom);
}

ResultCode DWordModelBase::DeleteTable() {
    bool possible = false;
    OSTX_TRY(IsEditTypePossible(pgw_conditional_edit_type(3), &possible));
    DLvc* lvc = GetLvcPointer();
    if (!possible || !lvc)
        return kResultOk;
    SetDataDomain(m_selections->GetDomain());
    const DSelection* all = nullptr;
    m_selections->GetAll(&all);
    DSelection dom{std::min(all[0].start, all[0].end), std::max(all[0].start, all[0].end)};
    DSelection doc{};
    m_domainManager->DomainCP2DocumentCP(dom.start, &doc.start);
    m_domainManager->DomainCP2DocumentCP(dom.end, &doc.end);
    uint32_t depth = 0;
    OSTX_TRY(GetTableDepthOfRange(doc.start, doc.end, &depth));
    if (depth == 0)
        return kResultOk;
    unsigned ts = 0, te = 0;
    OSTX_TRY(lvc->GetTableBounds(doc.start, depth, DLvc::kNoLimit, DLvc::kNoLimit, &ts, &te));
    if (te <= ts)
        return kResultOk;
    dom.start -= doc.start - ts;
    dom.end += te - doc.end;
    doc = {ts, te};
    return DeleteTableRange(&doc, &dom);
}

ResultCode DWordModelBase::DeleteTableRange(DSelection* doc, DSelection* dom) {
    // Whole rows go as plain text one nesting level up: their marks with them.
    OSTX_TRY(SetSelectionInternal(1, dom, false));
    OSTX_TRY(StartLinkedChange(kChangeTable, true));
    ResultCode rc = EditText(doc, dom, nullptr, GetDataChangeMessage(),
                             kTextTableLevelUp | kTextStoreSelection);
    if (rc == kResultOk) {
        const DSelection caret{dom->start, dom->start};
        rc = SetSelectionInternal(1, &caret, false);
    }
    if (rc == kResultOk) {
        GetDataChangeMessage()->SetKind(kChangeTable);
        rc = BroadcastDataChange();
    }
    const ResultCode ended = ConditionallyEndLinkedChange();
    return ended != kResultOk ? ended : rc;
}
