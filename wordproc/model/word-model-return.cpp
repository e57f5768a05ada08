// What Return does in the binary document besides splitting its paragraph: at the start of a
// text that begins with a table (or where a nested table begins its cell) the new paragraph
// leaves the table; at the end of a paragraph the new one takes the next style of the old
// one's style; in an empty list item both paragraphs leave the list; in a list item the new
// mark keeps the old mark's character formatting, which the item's number is drawn with.
#include <algorithm>

#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/selection.h"

ResultCode DWordModel::CheckReturnRules(const DSelection& doc, const DSelection& dom,
                                        ReturnRules* rules) {
    if (!rules)
        return kErrBadArgument;
    *rules = ReturnRules{};
    bool applies = false;
    OSTX_TRY(CheckTableStartRule(doc, dom, &applies));
    if (applies) {
        rules->tableStart = true;
        return kResultOk;
    }
    OSTX_TRY(CheckFollowStyleRule(doc, &rules->followStyle));
    OSTX_TRY(CheckClearAutoNumberRule(doc, &rules->clearNumbering));
    if (!rules->clearNumbering)
        OSTX_TRY(CheckPreserveAutoNumberFormatRule(doc, rules));
    return kResultOk;
}

ResultCode DWordModel::ApplyReturnRules(uint32_t cp, const ReturnRules& rules) {
    if (!rules.Any())
        return kResultOk;
    // The rules' formatting records belong to the Return's linked change.
    GetGenericChange()->SetFlag(DGenericChange::kMultiSelection, false);
    if (rules.tableStart)
        OSTX_TRY(ApplyTableStartRule(cp));
    if (rules.preserveNumbering)
        OSTX_TRY(ApplyPreserveAutoNumberFormatRule(cp, rules));
    if (rules.followStyle)
        OSTX_TRY(FollowStyle(cp));
    if (rules.clearNumbering)
        OSTX_TRY(ApplyClearAutoNumberRule(cp));
    // The paragraph after the new mark changed its look too.
    SetRedrawRangeDownParagraphExtension(true, GetGenericChange(), GetDataChangeMessage());
    return kResultOk;
}

ResultCode DWordModel::CheckTableStartRule(const DSelection& doc, const DSelection& dom,
                                           bool* applies) {
    *applies = false;
    if (dom.start != dom.end)
        return kResultOk;
    LvcEntry here;
    unsigned ps = 0, pe = 0;
    OSTX_TRY(ParagraphAt(doc.start, &ps, &pe, &here));
    if (dom.start == 0) {
        *applies = here.depth > 0; // the text begins with a table
        return kResultOk;
    }
    if (here.depth < 2 || doc.start == 0)
        return kResultOk;
    LvcEntry before;
    unsigned bs = 0, be = 0;
    OSTX_TRY(ParagraphAt(doc.start - 1, &bs, &be, &before));
    if (before.depth == 0 || before.depth >= here.depth)
        return kResultOk;
    // A nested table that begins its cell: the outer cell holding the position before ends
    // right here.
    uint32_t cellStart = 0, cellEnd = 0;
    OSTX_TRY(GetCellRange(GetDomainManager()->GetCurrentDomain(), dom.start - 1, before.depth,
                          &cellStart, &cellEnd));
    *applies = cellEnd == dom.start;
    return kResultOk;
}

ResultCode DWordModel::ApplyTableStartRule(uint32_t cp) {
    DParaFormat format;
    format.m_istd = 0;
    format.SetAttributeChange(DParaFormat::kIstd, true);
    const DSelection paragraph{cp, cp + 1};
    OSTX_TRY(SetParagraphFormatSingleSelection(&format, &paragraph, false, true));
    GetGenericChange()->SetFlag(DGenericChange::kCharFormatSingleSelection, true);
    if (DDataChangeMessage* message = GetDataChangeMessage())
        message->SetFlags(message->GetFlags() | kMessageHidden);
    return kResultOk;
}

ResultCode DWordModel::CheckFollowStyleRule(const DSelection& doc, bool* applies) {
    *applies = false;
    unsigned ps = 0, pe = 0;
    OSTX_TRY(ParagraphAt(doc.start, &ps, &pe, nullptr));
    // The caret stands before the paragraph's mark.
    *applies = doc.end + 1 == pe;
    return kResultOk;
}

ResultCode DWordModel::CheckClearAutoNumberRule(const DSelection& doc, bool* applies) {
    *applies = false;
    unsigned ps = 0, pe = 0;
    LvcEntry entry;
    OSTX_TRY(ParagraphAt(doc.start, &ps, &pe, &entry));
    *applies = doc.start == ps && doc.end + 1 == pe && entry.InList();
    return kResultOk;
}

ResultCode DWordModel::ApplyClearAutoNumberRule(uint32_t cp) {
    DParaFormat format;
    format.m_listLevel = 0;
    format.m_list = 0;
    format.SetAttributeChange(DParaFormat::kListLevel, true);
    format.SetAttributeChange(DParaFormat::kList, true);
    const DSelection paragraphs{cp, cp + 2};
    return SetParagraphFormatSingleSelection(&format, &paragraphs, false, false);
}

ResultCode DWordModel::CheckPreserveAutoNumberFormatRule(const DSelection& doc,
                                                         ReturnRules* rules) {
    rules->preserveNumbering = false;
    unsigned ps = 0, pe = 0;
    LvcEntry entry;
    OSTX_TRY(ParagraphAt(doc.start, &ps, &pe, &entry));
    if (!entry.InList() || pe == 0)
        return kResultOk;
    OSTX_TRY(ReadMarkChpx(pe - 1, rules->markGrpprl, &rules->markLength));
    rules->preserveNumbering = true;
    return kResultOk;
}

ResultCode DWordModel::ApplyPreserveAutoNumberFormatRule(uint32_t cp, const ReturnRules& rules) {
    DChpx* pages = GetCharPages();
    if (!pages)
        return kErrModelNoMemory;
    // What is typed next keeps the formatting found at the new mark before it changes.
    uint8_t typed[ReturnRules::kMarkGrpprlSize];
    uint16_t typedLength = 0;
    OSTX_TRY(ReadMarkChpx(cp, typed, &typedLength));
    bool applied = false;
    OSTX_TRY(ApplyChpxGrpprlAsLinkedChange(DGenericChange::kNoTextBox, cp, rules.markGrpprl,
                                           rules.markLength, &applied));
    return pages->SetInsertionPointFormat(typed, typedLength, false);
}
