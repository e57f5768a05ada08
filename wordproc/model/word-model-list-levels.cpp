// The selection's lists as both formats answer them: the list format and whether the selection
// starts its list, the levels the selected list items use, and indenting (a list item moves one
// level, any other paragraph 720 twips).
#include <algorithm>
#include <memory>

#include "wordproc/model/word-model-base-imp.h"
#include "wordproc/model/word-model-base.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

// Answers questions about the lists in the selection and shifts paragraphs in or out, through
// calls that the document format's own model fills in. The two walks over selected paragraphs
// share one pattern: look up the paragraph at a position, use its properties, jump to its end, and
// stop once that end passes the last selected character. A paragraph with ilfo 0 is not a list
// item. Indenting wraps its changes in a format edit and gathers the range they touched for
// closing it.
ResultCode DWordModelBase::GetAutoNumberFormat(IListFormat** format, bool* mixed, bool* listStart) {
    if (!format || !mixed || !listStart)
        return kErrBadArgument;
    *format = nullptr;
    *mixed = false;
    *listStart = false;
    DSelectionManager* selections = GetSelectionManager();
    if (!selections || selections->GetCount() == 0)
        return kResultOk;
    DParaFormat para;
    OSTX_TRY(GetParagraphFormat(selections->GetDomain(), &para));
    *mixed = para.GetAttributeIndeterminate(DParaFormat::kList);
    // A mixed selection or one outside lists is a valid answer, given as a null format with
    // success.
    if (*mixed || para.m_list == 0)
        return kResultOk;
    IListManager* manager = nullptr;
    OSTX_TRY(GetListManager(&manager));
    // The manager is freed on every way out. The format is not, so each failure below releases it
    // by hand, and on success the caller must release it.
    std::unique_ptr<IListManager> owned(manager);
    IListFormat* made = nullptr;
    OSTX_TRY(manager->CreateListFormat(&made));
    const ResultCode rc = manager->LoadExistingListFormat(made, para.m_list);
    if (rc != kResultOk) {
        made->Release();
        return rc;
    }
    DSelection combined;
    if (const ResultCode got = selections->GetAllCombined(&combined); got != kResultOk) {
        made->Release();
        return got;
    }
    uint32_t start = 0;
    GetDomainManager()->DomainCP2DocumentCP(combined.start, &start);
    if (DLvc* lvc = GetLvcPointer()) {
        unsigned index = 0;
        LvcEntry entry;
        // The start flag belongs to the range holding the first selected position. If the lookup
        // fails, listStart stays false and the format is still returned.
        if (lvc->GetRangeIndex(start, &index) == kResultOk &&
            lvc->GetRangeByIndex(index, nullptr, nullptr, &entry) == kResultOk)
            *listStart = entry.ListStart();
    }
    *format = made;
    return kResultOk;
}

ResultCode DWordModelBase::GetSelectedListLevels(bool levels[9]) {
    if (!levels)
        return kErrBadArgument;
    for (unsigned l = 0; l < 9; ++l)
        levels[l] = false;
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    const DomainType domain = selections->GetDomain();
    for (unsigned i = 0; i < selections->GetCount(); ++i) {
        DSelection s;
        OSTX_TRY(selections->GetAt(i, &s, true));
        // The end is exclusive. For 0 to 12 over paragraphs 0-5, 5-12 and 12-20, last is 11, so
        // the third paragraph is not visited. An insertion point uses its own position.
        const uint32_t last = s.end > s.start ? s.end - 1 : s.start;
        for (uint32_t cp = s.start;;) {
            wdSmallPAP pap;
            uint32_t end = 0;
            OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, cp, nullptr, &end, &pap));
            // Levels above 8 are counted as 8, which keeps the index inside the nine entries.
            if (pap.ilfo != 0)
                levels[std::min<unsigned>(pap.ilvl, 8)] = true;
            // An end that does not move past cp would loop forever, so it also ends the walk.
            if (end <= cp || end > last)
                break;
            cp = end;
        }
    }
    return kResultOk;
}

// For list items only the sign of delta counts; for other paragraphs it is a distance in twips.
// Whole paragraphs change, even when only part of one is selected.
ResultCode DWordModelBase::AdjustIndent(int delta) {
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    unsigned position = 0;
    OSTX_TRY(StartFormatEdit(&position));
    const DomainType domain = selections->GetDomain();
    SetDataDomain(domain);
    // 22 inches at 1440 twips each, allowed in both directions.
    constexpr int kMaxIndent = 31680;
    DSelection range;
    bool any = false;
    ResultCode rc = kResultOk;
    for (unsigned i = 0; i < selections->GetCount() && rc == kResultOk; ++i) {
        DSelection s;
        OSTX_TRY(selections->GetAt(i, &s, true));
        const uint32_t lastCp = s.end > s.start ? s.end - 1 : s.start;
        for (uint32_t cp = s.start; rc == kResultOk;) {
            uint32_t start = 0, end = 0;
            wdSmallPAP pap;
            OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, cp, &start, &end, &pap));
            if (!any) {
                range = {start, end};
                any = true;
            }
            range.start = std::min(range.start, start);
            range.end = std::max(range.end, end);
            DParaFormat format;
            bool apply = false;
            if (pap.fTtp) {
                // row ends keep their properties
            } else if (pap.ilfo == 0) {
                const int left = pap.dxaLeft + delta;
                // A result outside the limit leaves the paragraph unchanged instead of being
                // clamped: 31000 + 720 is skipped, while 0 - 720 is applied as a negative indent.
                if (left >= -kMaxIndent && left <= kMaxIndent) {
                    format.m_leftIndent = left;
                    format.SetAttributeChange(DParaFormat::kLeftIndent, true);
                    apply = true;
                }
            } else {
                const int level = int(pap.ilvl) + (delta > 0 ? 1 : -1);
                // An item at level 8 moved in, or at level 0 moved out, keeps its level and does
                // not fail the whole command.
                if (level >= 0 && level <= 8) {
                    // The list itself is not marked as changed, so the item stays in its list and
                    // only the level is applied.
                    rc = PrepareAutoNumberFormat(pap.ilfo, false, uint8_t(level), true, &format);
                    apply = rc == kResultOk;
                }
            }
            if (apply) {
                DSelection doc;
                GetDomainManager()->DomainCP2DocumentCP(start, &doc.start);
                GetDomainManager()->DomainCP2DocumentCP(end, &doc.end);
                rc = SetParagraphFormatSingleSelection(&format, &doc, false, false);
                SetDataDomain(domain);
            }
            if (end <= cp || end > lastCp)
                break;
            cp = end;
        }
    }
    // A failed paragraph closes the linked change before the error goes back; the paragraphs after
    // it are not touched.
    if (rc != kResultOk) {
        (void)ConditionallyEndLinkedChange();
        return rc;
    }
    return EndFormatEdit(position, range, false);
}

ResultCode DWordModelBase::IncreaseIndent() {
    // Half an inch.
    return AdjustIndent(720);
}

ResultCode DWordModelBase::DecreaseIndent() {
    return AdjustIndent(-720);
}
