// Reading and changing the formatting of the selection for the user interface. Reading: the
// character, paragraph and section formats of every selection, the first run filling the record
// and each further run marking the attributes it differs in as indeterminate. Changing: every
// selection in turn as one formatting change, the views told of the union. Shared by both
// document formats; the format's model reads the runs and changes them.
#include <algorithm>

#include "wordproc/model/word-model-base-imp.h"
#include "wordproc/model/word-model-base.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"

namespace {} // namespace

// Both the caret case and the run walk in GetCharacterFormat read through here. The insertion
// point flag makes no difference in this version, and runEnd may be null when the caller wants one
// position only.
ResultCode DWordModelBase::ReadSelectionRun(DomainType domain, uint32_t cp, bool /*insertionPoint*/,
                                            uint32_t* runEnd, wdSmallCHP* chp) {
    return DataOf(this)->GetCharacterFormat(domain, cp, nullptr, runEnd, chp);
}

// One record is built up across all selections, so a failure part way leaves it partly filled and
// the caller should use it only on kResultOk. With no selections the record is left untouched and
// the result is still kResultOk.
ResultCode DWordModelBase::GetCharacterFormat(DomainType domain, DCharFormat* format) {
    if (!format)
        return kErrBadArgument;
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    IStyleInfoProvider* styles = GetFormatStyleInfo();
    bool first = true;
    for (unsigned i = 0; i < selections->GetCount(); ++i) {
        DSelection s;
        OSTX_TRY(selections->GetAt(i, &s, true));
        if (s.start == s.end) {
            // What is typed at an insertion point takes the character before it, unless the
            // point starts its paragraph.
            uint32_t cp = s.start, paraStart = 0;
            wdSmallPAP pap;
            OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, cp, &paraStart, nullptr, &pap));
            // In a paragraph that starts at 10, a caret at 14 reads the character at 13. A caret
            // at 10 reads position 10 itself, because 9 belongs to the paragraph before.
            if (cp > paraStart)
                --cp;
            wdSmallCHP chp;
            OSTX_TRY(ReadSelectionRun(domain, cp, true, nullptr, &chp));
            // The third argument is false for the first run read, which fills the record, and true
            // for later ones, which are compared with it. The flag is declared outside the
            // selection loop, so a second selection merges into the record instead of replacing
            // it.
            ConvertChpToCharFormat(&chp, format, !first, styles);
            first = false;
            continue;
        }
        for (uint32_t cp = s.start; cp < s.end;) {
            wdSmallCHP chp;
            uint32_t end = 0;
            OSTX_TRY(ReadSelectionRun(domain, cp, false, &end, &chp));
            ConvertChpToCharFormat(&chp, format, !first, styles);
            first = false;
            // The walk jumps from run to run. If a reported end does not lie past cp, it moves one
            // position instead, so the loop still finishes.
            cp = end > cp ? end : cp + 1;
        }
    }
    return kResultOk;
}

// Works like GetCharacterFormat, but steps by paragraph. A caret needs no case of its own, since
// the loop body runs at least once for each selection.
ResultCode DWordModelBase::GetParagraphFormat(DomainType domain, DParaFormat* format) {
    if (!format)
        return kErrBadArgument;
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    IStyleInfoProvider* styles = GetFormatStyleInfo();
    bool first = true;
    for (unsigned i = 0; i < selections->GetCount(); ++i) {
        DSelection s;
        OSTX_TRY(selections->GetAt(i, &s, true));
        // Every paragraph from the one holding the start to the one holding the last character.
        const uint32_t last = s.end > s.start ? s.end - 1 : s.start;
        // With paragraphs 0 to 10 and 10 to 25, a selection from 4 to 15 has last = 14. The first
        // read ends at 10, which is not past 14, so the paragraph at 10 is read too, and its end
        // at 25 stops the loop. A selection from 4 to 10 has last = 9 and stops after the first
        // paragraph.
        for (uint32_t cp = s.start;;) {
            wdSmallPAP pap;
            uint32_t end = 0;
            OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, cp, nullptr, &end, &pap));
            ConvertPapToParaFormat(&pap, format, !first, styles);
            first = false;
            // An end that does not lie past cp also stops the walk, because taking it as the next
            // position would repeat the same read forever.
            if (end <= cp || end > last)
                break;
            cp = end;
        }
    }
    return kResultOk;
}

// The same walk as in GetParagraphFormat, over sections. No style information is fetched, since
// the section conversion takes none.
ResultCode DWordModelBase::GetSectionFormat(DomainType domain, DSectionFormat* format) {
    if (!format)
        return kErrBadArgument;
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    bool first = true;
    for (unsigned i = 0; i < selections->GetCount(); ++i) {
        DSelection s;
        OSTX_TRY(selections->GetAt(i, &s, true));
        const uint32_t last = s.end > s.start ? s.end - 1 : s.start;
        for (uint32_t cp = s.start;;) {
            wdSmallSEP sep;
            uint32_t end = 0;
            OSTX_TRY(GetSectionProperties(domain, cp, nullptr, &end, &sep));
            ConvertSepToSectionFormat(&sep, format, !first);
            first = false;
            if (end <= cp || end > last)
                break;
            cp = end;
        }
    }
    return kResultOk;
}

// ---- Changing the formats ----

ResultCode DWordModelBase::SetCharacterFormatSingleSelection(DCharFormat* /*format*/,
                                                             const DSelection* /*docRange*/) {
    // The error ends SetCharacterFormatMultipleSelection at its first call, so a document format's
    // model must supply its own version before character formats can be changed.
    return kErrNotImplemented;
}

ResultCode DWordModelBase::SetParagraphFormatSingleSelection(DParaFormat* /*format*/,
                                                             const DSelection* /*docRange*/,
                                                             bool /*regenerate*/,
                                                             bool /*leaveTable*/) {
    return kErrNotImplemented;
}

// First half of the bracket around a format change; EndFormatEdit is the second. Ending an open
// linked change first keeps typing done just before from being joined with the formatting. Without
// a change store the position is 0.
ResultCode DWordModelBase::StartFormatEdit(unsigned* changePosition) {
    if (!changePosition)
        return kErrBadArgument;
    OSTX_TRY(ConditionallyEndLinkedChange());
    *changePosition = m_genericChange ? m_genericChange->GetCurrentChangeNumber() : 0;
    return kResultOk;
}

// Tells the views about the changed range and then ends the linked change. The linked change is
// ended even when the broadcast failed, and an error from ending it takes precedence over the
// broadcast's.
ResultCode DWordModelBase::EndFormatEdit(unsigned /*changePosition*/, const DSelection& range,
                                         bool /*characterEdit*/) {
    ResultCode rc = kResultOk;
    DDataChangeMessage* message = GetDataChangeMessage();
    if (message) {
        // An empty range, as left by formatting at a plain caret, has no text to redraw. The
        // message is then reset instead of sent, so that nothing gathered in it goes out with a
        // later change.
        if (m_selections && m_selections->GetCount() > 0 && range.start != range.end) {
            message->SetKind(kChangeFormat);
            const DomainType domain = m_domainManager->GetCurrentDomain();
            rc = message->StoreInitialSelection(domain, 0, std::min(range.start, range.end),
                                                std::max(range.start, range.end));
            if (rc == kResultOk)
                rc = BroadcastDataChange();
        } else {
            message->InitDataChanges();
        }
    }
    const ResultCode ended = ConditionallyEndLinkedChange();
    return ended != kResultOk ? ended : rc;
}

namespace {

// Grows a range to cover another one. The first call must assign, not compare, because the range
// starts out zeroed: a minimum with 0 would stretch 20 to 30 into 0 to 30. Gaps between selections
// are covered as well, so 5 to 8 and 20 to 30 give 5 to 30.
void Widen(DSelection* range, bool* any, uint32_t start, uint32_t end) {
    if (!*any) {
        range->start = start;
        range->end = end;
        *any = true;
        return;
    }
    range->start = std::min(range->start, start);
    range->end = std::max(range->end, end);
}

} // namespace

// Applies the format to each selection and returns their union in `range`. Selections are held in
// positions of their domain while the single-selection call takes document positions, so each is
// converted for the call, but the union stays in domain positions, which EndFormatEdit reports
// with the domain.
ResultCode DWordModelBase::SetCharacterFormatMultipleSelection(DCharFormat* format,
                                                               DSelection* range) {
    if (!format || !range || !m_selections)
        return kErrBadArgument;
    *range = DSelection{};
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    const unsigned count = m_selections->GetCount();
    DDomainManager* domains = m_domainManager.get();
    // A caret at the end of its paragraph also formats the mark, which the paragraph's list
    // number is drawn with.
    bool markToo = false;
    uint32_t markCp = 0;
    if (count == 1) {
        DSelection s;
        OSTX_TRY(m_selections->GetAt(0, &s, true));
        uint32_t paraEnd = 0;
        wdSmallPAP pap;
        // A paragraph's end lies one past its mark. With a paragraph from 10 to 20, a caret at 19
        // stands just before the mark and meets the test, as 20 == 19 + 1. A failed read only
        // means that the mark is left out; it does not fail the change.
        if (s.start == s.end &&
            DataOf(this)->GetParagraphFormat(domain, s.start, nullptr, &paraEnd, &pap) ==
                kResultOk &&
            paraEnd == s.start + 1) {
            markToo = true;
            markCp = s.start;
        }
    }
    bool any = false;
    if (markToo) {
        DSelection doc;
        domains->DomainCP2DocumentCP(markCp, &doc.start);
        doc.end = doc.start + 1;
        OSTX_TRY(SetCharacterFormatSingleSelection(format, &doc));
        // The domain is set again after each single-selection call, so that the next step works in
        // the selection's domain whatever that call left in force.
        SetDataDomain(domain);
    }
    for (unsigned i = 0; i < count; ++i) {
        DSelection s, doc;
        OSTX_TRY(m_selections->GetAt(i, &s, true));
        domains->DomainCP2DocumentCP(s.start, &doc.start);
        domains->DomainCP2DocumentCP(s.end, &doc.end);
        OSTX_TRY(SetCharacterFormatSingleSelection(format, &doc));
        SetDataDomain(domain);
        Widen(range, &any, s.start, s.end);
    }
    if (markToo) {
        // The caret alone would give an empty range, and EndFormatEdit would then send nothing.
        // Adding the mark's one position makes the views redraw it.
        Widen(range, &any, markCp, markCp + 1);
        SetRedrawRangeUpParagraphExtension(true, m_genericChange.get(), GetDataChangeMessage());
    }
    return kResultOk;
}

// Every selection is widened to whole paragraphs before it is changed, and the widened bounds are
// what `range` returns.
ResultCode DWordModelBase::SetParagraphFormatMultipleSelection(DParaFormat* format,
                                                               DSelection* range) {
    if (!format || !range || !m_selections)
        return kErrBadArgument;
    *range = DSelection{};
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    DDomainManager* domains = m_domainManager.get();
    bool any = false;
    for (unsigned i = 0; i < m_selections->GetCount(); ++i) {
        DSelection s;
        OSTX_TRY(m_selections->GetAt(i, &s, true));
        // Whole paragraphs: from the one holding the start to the one holding the last
        // character (a caret's own).
        uint32_t first = 0, last = 0, ignored = 0;
        wdSmallPAP pap;
        // The first read supplies the start of the first paragraph and the second the end of the
        // last one. With paragraphs 0 to 10 and 10 to 25, a selection from 4 to 15 becomes 0 to
        // 25, while one from 4 to 10 becomes 0 to 10.
        OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, s.start, &first, &ignored, &pap));
        OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, s.end > s.start ? s.end - 1 : s.start,
                                                  &ignored, &last, &pap));
        // A paragraph style replaces the text's character formatting unless asked to keep it.
        if (format->GetAttributeChange(DParaFormat::kStyle) &&
            !format->GetAttributeChange(DParaFormat::kKeepCharStyle)) {
            const DSelection paragraphs{first, last};
            // This runs before the paragraph format is applied and takes domain positions, unlike
            // the call below, which takes document positions.
            OSTX_TRY(SetDefaultCharacterStyle(&paragraphs));
        }
        DSelection doc;
        domains->DomainCP2DocumentCP(first, &doc.start);
        domains->DomainCP2DocumentCP(last, &doc.end);
        OSTX_TRY(SetParagraphFormatSingleSelection(format, &doc, false, false));
        SetDataDomain(domain);
        Widen(range, &any, first, last);
    }
    return kResultOk;
}

// Start, apply and end form one formatting change. When applying fails, the linked change is still
// ended so that it cannot take in later edits, no message is broadcast, and the caller gets the
// first error.
ResultCode DWordModelBase::SetCharacterFormat(DCharFormat* format) {
    if (!format)
        return kErrBadArgument;
    unsigned position = 0;
    OSTX_TRY(StartFormatEdit(&position));
    DSelection range;
    const ResultCode rc = SetCharacterFormatMultipleSelection(format, &range);
    if (rc != kResultOk) {
        (void)ConditionallyEndLinkedChange();
        return rc;
    }
    return EndFormatEdit(position, range, true);
}

// Follows the same bracket as SetCharacterFormat. The range is made of whole paragraphs here, so
// even a caret normally gives the views something to redraw.
ResultCode DWordModelBase::SetParagraphFormat(DParaFormat* format) {
    if (!format)
        return kErrBadArgument;
    unsigned position = 0;
    OSTX_TRY(StartFormatEdit(&position));
    DSelection range;
    const ResultCode rc = SetParagraphFormatMultipleSelection(format, &range);
    if (rc != kResultOk) {
        (void)ConditionallyEndLinkedChange();
        return rc;
    }
    return EndFormatEdit(position, range, false);
}
