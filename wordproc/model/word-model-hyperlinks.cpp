// Hyperlinks over the selection: what the selection holds of fields, reading the one hyperlink
// it holds, making a hyperlink of the selected text (a HYPERLINK field: code, separator, the
// text as its result, end mark) and taking one away again, each as one undoable change.
#include <algorithm>
#include <string>

#include "core/vstring.h"
#include "wordproc/model/model-strings.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/model/word-model-text.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm.h"
#include "wordproc/model/word-model-base-imp.h"

namespace {

// Treats the selection as holding at most one link and works from that answer.
// GetHyperlinkStatusInSelection walks the story's field marks and yields either the link's begin
// position or status bits, and reading, setting and removing consult it before they act. Setting
// and removing run their edits inside one linked change and close it even when a step fails. Two
// position systems meet here: selections and the field table use positions within a story, the
// insert and remove helpers take document positions, and the domain manager converts. Edits shift
// later positions, so these are recomputed by arithmetic as the steps proceed.
constexpr uint32_t kLinkUnset = 0x7FFE7FFE;
/// Display text of this many characters or more is not offered.
constexpr unsigned kMaxLinkText = 511;
// The field end character. InsertHyperlinkText writes the begin (0x13) and separator (0x14)
// characters inside its code string, but this one goes in by a separate edit.
constexpr uint16_t kEndMark = 0x15;
/// The hyperlink formatting: single underline in blue.


bool IsNoteStory(DomainType domain) {
    // Stories made of separate entries; in these the status check also compares the selection with
    // the bounds of the entry it starts in.
    return domain == kDomainFootnotes || domain == kDomainEndnotes || domain == kDomainComments;
}

} // namespace

bool DWordModelBase::IsHyperlinkTextComplex(const VString& text) {
    const unsigned n = text.GetNumChars();
    // The length test comes first, so a huge selection is not scanned: 510 characters pass on to
    // the loop, 511 are complex at once. Empty text is not complex.
    if (n >= kMaxLinkText)
        return true;
    // Characters below 0x20 include tabs, paragraph marks and the field marks 0x13 to 0x15. Text
    // holding one cannot be edited as a plain line, and SetHyperlink never overwrites such text.
    for (unsigned i = 0; i < n; ++i)
        if (text.GetUCharAt(i) < 0x20)
            return true;
    return false;
}

// Answers with a story position in fieldCp and reasons in status; either pointer may be null. A
// status of 0 means exactly one field begins in the selection and it is a hyperlink. With any bit
// set, the position is kLinkUnset, so callers must test both or the position alone, never assume
// one.
ResultCode DWordModelBase::GetHyperlinkStatusInSelection(uint32_t* fieldCp, uint32_t* status) {
    uint32_t found = kLinkUnset, bits = 0;
    // The common exit for every finished answer. It drops a link already found when a later field
    // raised a bit, so a position never comes with a nonzero status.
    auto finish = [&]() {
        if (bits != 0)
            found = kLinkUnset;
        if (fieldCp)
            *fieldCp = found;
        if (status)
            *status = bits;
        return kResultOk;
    };
    if (!m_selections || !m_domainManager)
        return kErrBadArgument;
    if (m_selections->GetCount() != 1) {
        bits = kLinkStructure;
        return finish();
    }
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    DSelection range{};
    OSTX_TRY(m_selections->GetAt(0, &range, true));
    const uint32_t s = range.start, e = range.end;
    uint32_t docS = 0, docE = 0, tableFlags = 0;
    m_domainManager->DomainCP2DocumentCP(s, &docS);
    m_domainManager->DomainCP2DocumentCP(e, &docE);
    OSTX_TRY(GetRangeTableFlags(docS, docE, &tableFlags));
    // Nonzero table flags pass only with bit 0x8 set and bit 0x10 clear: 0x8 goes on, while 0x10
    // and 0x18 are refused as structure.
    if (tableFlags != 0 && (tableFlags & 0x18) != 0x8) {
        bits = kLinkStructure;
        return finish();
    }
    if (IsNoteStory(domain)) {
        uint32_t entryStart = 0, entryEnd = 0;
        ResultCode rc = kResultOk;
        if (domain == kDomainFootnotes)
            rc = DataOf(this)->GetFootnoteRange(domain, s, &entryStart, &entryEnd);
        else if (domain == kDomainEndnotes)
            rc = DataOf(this)->GetEndnoteRange(domain, s, &entryStart, &entryEnd);
        else
            rc = DataOf(this)->GetAnnotationRange(domain, s, &entryStart, &entryEnd);
        SetDataDomain(domain);
        // The end is exclusive, so e equal to entryEnd already takes in the entry's last
        // character. If the entry lookup fails, this test is skipped and the field walk still
        // runs.
        if (rc == kResultOk && e >= entryEnd) {
            bits = kLinkNoteEnd;
            return finish();
        }
    }
    unsigned begins = 0;
    DFld* fields = GetStoryFields(domain);
    const unsigned count = fields ? fields->GetCount() : 0;
    bool more = false;
    unsigned index = 0;
    if (fields && count > 0)
        OSTX_TRY(fields->FindNextPointForward(s, &more, &index));
    // The walk ends at the first status bit, since no later mark could turn the answer back into a
    // single link.
    for (; more && index < count && bits == 0; ++index) {
        unsigned at = 0;
        wdFLD mark{};
        OSTX_TRY(fields->GetPointByIndex(index, &at, &mark));
        // The selection's end is exclusive, so a mark standing exactly at e lies outside it.
        if (at >= e)
            break;
        // Separators and end marks are passed over, so each field counts once, by its begin mark.
        // A nested field has its own begin mark and counts as well.
        if (mark.Mark() != wdFLD::kBegin)
            continue;
        ++begins;
        bool link = mark.typeOrFlags == DWordModel::kFieldHyperlink;
        // The type stored in the mark is only a first filter. For a hyperlink type or type 1 the
        // field's full information decides, and it can also turn a mark typed as a hyperlink into
        // another field.
        if (link || mark.typeOrFlags == 1) {
            DFieldInfo info;
            OSTX_TRY(DataOf(this)->GetFieldInformation(domain, at, &info));
            link = info.m_type == DFieldInfo::kExternalHyperlink ||
                   info.m_type == DFieldInfo::kInternalHyperlink;
        }
        // With two links, the first sets found and the second raises kLinkSeveral, after which
        // finish() clears found again.
        if (!link)
            bits |= kLinkOtherField;
        else if (found == kLinkUnset)
            found = at;
        else
            bits |= kLinkSeveral;
    }
    SetDataDomain(domain);
    // This bit alone is no obstacle for GetHyperlink, which goes on to offer the selected text for
    // a new link.
    if (begins == 0)
        bits |= kLinkNoField;
    return finish();
}

// GetHyperlink and SetHyperlink both read through here, so the text offered and the text later
// compared with the new one are obtained in the same way.
ResultCode DWordModelBase::ReadLinkDisplayText(VString* text) {
    return GetDisplayableSelectedText(text);
}

// Takes the same range twice: start and end within the story for reading the runs, doc in document
// positions for the format change. It walks the runs, compares each with the first one, and then
// applies at most one format to the whole range.
ResultCode DWordModelBase::RemoveHyperlinkLook(DomainType domain, uint32_t start, uint32_t end,
                                               DSelection* doc) {
    // Where the result's underline (colour) is single (blue) or differs along it, it goes.
    bool first = true, underlineDiffers = false, colorDiffers = false;
    uint8_t underline = 0;
    uint32_t color = 0;
    for (uint32_t cp = start; cp < end;) {
        uint32_t runEnd = 0;
        wdSmallCHP chp;
        OSTX_TRY(static_cast<IDataProvider*>(this)->GetCharacterFormat(domain, cp, nullptr, &runEnd,
                                                                     &chp));
        // Keeps the walk moving and inside the range. With cp 10 and end 20, a reported run end of
        // 10 becomes 11, and one of 35 becomes 20.
        runEnd = std::min(std::max(runEnd, cp + 1), end);
        DCharFormat run;
        ConvertChpToCharFormat(&chp, &run, false, nullptr);
        if (first) {
            underline = run.m_underline;
            color = run.m_color;
            first = false;
        }
        // Comparing with the first run is enough: if any two runs differ, at least one of them
        // differs from the first.
        underlineDiffers |= run.m_underline != underline;
        colorDiffers |= run.m_color != color;
        cp = runEnd;
    }
    DCharFormat format;
    // A double underline along the whole result stays, since it is neither 1 nor varying. A result
    // that is half single and half plain differs, so the underline is cleared over all of it.
    if (underlineDiffers || underline == 1) {
        format.m_underline = 0;
        format.SetAttributeChange(DCharFormat::kUnderline, true);
    }
    // Colour is judged apart from underline, so a uniform red result that is underlined once loses
    // the underline and keeps its red.
    if (colorDiffers || color == kHyperlinkColor) {
        format.m_color = 0;
        format.SetAttributeChange(DCharFormat::kColor, true);
    }
    // With neither attribute marked there is nothing to apply, and no format edit is made.
    if (format.m_changed != 0)
        OSTX_TRY(SetCharacterFormatSingleSelection(&format, doc));
    SetDataDomain(domain);
    return kResultOk;
}

// Outputs are cleared before the state is checked, so a closed document or an empty selection list
// gives empty strings, status 0 and success. It is not a pure read: it may change the selection to
// the text it offers.
ResultCode DWordModelBase::GetHyperlink(VString* target, VString* displayText, uint32_t* status) {
    if (!target || !displayText || !status)
        return kErrBadArgument;
    target->Clear();
    displayText->Clear();
    *status = 0;
    if (!m_open || !m_selections || m_selections->GetCount() == 0)
        return kResultOk;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    uint32_t fieldCp = kLinkUnset;
    OSTX_TRY(GetHyperlinkStatusInSelection(&fieldCp, status));
    if (*status == 0 && fieldCp != kLinkUnset) {
        DFieldInfo info;
        OSTX_TRY(DataOf(this)->GetFieldInformation(domain, fieldCp, &info));
        bool external = false;
        OSTX_TRY(info.GetExternalHyperlinkData(target, &external));
    }
    // kLinkNoField is left out of this mask on purpose of the flow below: a selection without any
    // field still gets its text offered as display text. The other reasons end here with no text.
    if (*status & (kLinkSeveral | kLinkOtherField | kLinkStructure | kLinkNoteEnd))
        return kResultOk;
    DSelection range{};
    OSTX_TRY(m_selections->GetAt(0, &range, true));
    DSelection wanted = range;
    if (range.start == range.end) {
        // An insertion point in a word offers the word.
        const uint32_t ip = range.start;
        VString ch;
        OSTX_TRY(DataOf(this)->GetText(domain, ip, 1, &ch));
        // The character after the insertion point decides. Inside "cat" the word is offered;
        // between "cat" and a following space the character is a word ender, so the insertion
        // point stays as it is.
        if (ch.GetNumChars() > 0 && !IsWordEnder(ch.GetUCharAt(0))) {
            uint32_t ws = ip, we = ip;
            OSTX_TRY(DataOf(this)->GetVisibleWordBounds(domain, ip, false, &ws, &we));
            // Fields and other fixed text at the word's edges are not part of the link text.
            for (unsigned guard = 0; ws < ip && guard < 1000; ++guard) {
                // Moves the word's start past fixed text that ends at or before the insertion
                // point. For a word 10 to 20 with the point at 15, a fixed range 10 to 12 moves ws
                // to 12; one from 10 to 17 reaches over the point and stops the loop. The guard
                // bounds the number of steps.
                uint32_t rs = 0, re = 0;
                uint8_t editable = 1;
                OSTX_TRY(DataOf(this)->GetEditableRange(domain, ws, &rs, &re, &editable));
                if (editable || re <= ws || re > ip)
                    break;
                ws = re;
            }
            for (unsigned guard = 0; we > ip && guard < 1000; ++guard) {
                // The same from the other side. The end is exclusive, so we - 1 is the last
                // character looked at: a fixed range 18 to 20 moves we from 20 to 18, but never
                // below the insertion point.
                uint32_t rs = 0, re = 0;
                uint8_t editable = 1;
                OSTX_TRY(DataOf(this)->GetEditableRange(domain, we - 1, &rs, &re, &editable));
                if (editable || rs >= we || rs < ip)
                    break;
                we = rs;
            }
            wanted = {ws, we};
        }
    } else {
        // A range that takes in its paragraph's mark leaves the mark out.
        uint32_t ps = 0, pe = 0;
        wdSmallPAP pap;
        // range.end - 1 is the last selected character, and its paragraph ends just after its
        // mark. A paragraph 0 to 6 selected whole gives pe 6, so the wanted range becomes 0 to 5.
        OSTX_TRY(DataOf(this)->GetParagraphFormat(domain, range.end - 1, &ps, &pe, &pap));
        SetDataDomain(domain);
        if (range.end == pe)
            wanted.end = range.end - 1;
    }
    // The text is read from the selection, so the adjusted range has to be selected first.
    if (wanted.start != range.start || wanted.end != range.end)
        OSTX_TRY(SetSelection(domain, 1, &wanted, kSelectionByModel, false));
    OSTX_TRY(ReadLinkDisplayText(displayText));
    if (IsHyperlinkTextComplex(*displayText)) {
        *status |= kLinkComplexText;
        displayText->Clear();
    }
    return kResultOk;
}

// Works in document positions and returns where the three marks stand. With start 100, end 105 and
// a target of 10 characters, the code is 26 long: the begin mark is at 100, the separator at 125,
// the text from 126 to 130 and the end mark at 131.
ResultCode DWordModelBase::InsertHyperlinkText(uint32_t start, uint32_t end, const VString& target,
                                               uint32_t* begin, uint32_t* separator,
                                               uint32_t* endMark) {
    if (end < start)
        return kErrBadArgument;
    VString wideTarget;
    OSTX_TRY(wideTarget.Copy(target));
    OSTX_TRY(wideTarget.Convert(VString::kEncodeUTF16LE));
    // Thirteen characters before the target and three after it, 16 in all. SetHyperlink uses that
    // 16 to select the finished field, so both must change together.
    std::u16string units = u"\x13 HYPERLINK \"";
    for (unsigned i = 0; i < wideTarget.GetNumChars(); ++i)
        units.push_back(char16_t(wideTarget.GetUCharAt(i)));
    units += u"\" \x14";
    VString code;
    OSTX_TRY(code.SetString(reinterpret_cast<const uint16_t*>(units.data()), unsigned(units.size()),
                            VString::kEncodeUTF16LE));
    const uint32_t length = code.GetNumChars();
    // An empty range at one point makes the edit a pure insertion. The story position is worked
    // out at each call, because the first insertion has already moved the text when the second is
    // made.
    auto insert = [&](uint32_t at, const VString& text) -> ResultCode {
        uint32_t domAt = 0;
        m_domainManager->DocumentCP2DomainCP(at, &domAt, true);
        DSelection doc{at, at}, dom{domAt, domAt};
        return EditText(&doc, &dom, &text, m_dataChange, 0);
    };
    OSTX_TRY(insert(start, code));
    OSTX_TRY(LinkChange(kChangeHyperlink));
    VString mark;
    OSTX_TRY(mark.SetString(&kEndMark, 1, VString::kEncodeUTF16LE));
    // The code went in before the text, so the text's old end has moved right by the code's
    // length.
    OSTX_TRY(insert(end + length, mark));
    if (begin)
        *begin = start;
    if (separator)
        *separator = start + length - 1;
    if (endMark)
        *endMark = end + length;
    return kResultOk;
}

// The order is: replace the text if it changed, take away an old link, insert the new field,
// select it. Each step corrects e, the end of the text, for the next one. An empty target or a
// document that does not allow the edit leaves everything alone and still returns success.
ResultCode DWordModelBase::SetHyperlink(const VString* target, const VString* displayText) {
    if (!target)
        return kErrBadArgument;
    bool possible = false;
    if (IsEditTypePossible(pgw_conditional_edit_type(7), &possible) != kResultOk || !possible ||
        target->IsEmpty() || !m_selections || m_selections->GetCount() == 0)
        return kResultOk;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    OSTX_TRY(StartLinkedChange(kChangeHyperlink, true));
    // The steps sit in a lambda so that a failing one leaves only the lambda, and the linked
    // change opened above is still ended below.
    auto body = [&]() -> ResultCode {
        VString address, show;
        OSTX_TRY(EnsureLinkHasProtocol(*target, &address));
        OSTX_TRY(show.Copy(displayText && !displayText->IsEmpty() ? *displayText : address));
        OSTX_TRY(show.Convert(VString::kEncodeUTF16LE));
        VString selected;
        OSTX_TRY(ReadLinkDisplayText(&selected));
        // Complex text is kept even when other display text was given. With an empty selection the
        // text read is empty, differs from show, and so show is inserted.
        bool replace = !IsHyperlinkTextComplex(selected) && !selected.IsEqual(show, false);

        DSelection range{};
        OSTX_TRY(m_selections->GetAt(0, &range, true));
        int textboxId = DGenericChange::kNoTextBox;
        if (domain == kDomainTextBoxes) {
            uint32_t id = 0;
            if (DataOf(this)->GetTextboxIDByOffset(domain, range.start, &id) == kResultOk)
                textboxId = int(id);
            SetDataDomain(domain);
        }
        // Stored before the first edit, while the range still matches the text.
        OSTX_TRY(StoreDataChangeSelection(&range, textboxId, m_dataChange));
        uint32_t s = range.start, e = range.end;

        uint32_t fieldCp = kLinkUnset, status = 0;
        OSTX_TRY(GetHyperlinkStatusInSelection(&fieldCp, &status));
        const bool linkSelected = status == 0 && fieldCp != kLinkUnset;
        bool whole = false;
        DSelection replaced{s, e};
        if (linkSelected) {
            DFieldInfo info;
            OSTX_TRY(DataOf(this)->GetFieldInformation(domain, fieldCp, &info));
            // True only when the selection runs exactly from the field's begin to its end. Then
            // just the result between separator and end mark is replaced, which leaves the field's
            // marks in place for RemoveHyperlinkInternal to find.
            whole = s == info.m_beginCp && e == info.m_endCp;
            if (whole)
                replaced = {info.m_resultCp, info.m_endMarkCp};
        }
        if (replace) {
            DSelection doc{}, dom = replaced;
            m_domainManager->DomainCP2DocumentCP(replaced.start, &doc.start);
            m_domainManager->DomainCP2DocumentCP(replaced.end, &doc.end);
            // The edit may keep marks the range held: the story's growth is what moved e.
            uint32_t before = 0, after = 0, ignored = 0;
            OSTX_TRY(DataOf(this)->GetDomainRange(domain, &ignored, &before));
            OSTX_TRY(EditText(&doc, &dom, &show, m_dataChange, 0));
            OSTX_TRY(DataOf(this)->GetDomainRange(domain, &ignored, &after));
            SetDataDomain(domain);
            // Works in signed 64 bits because the story may shrink. A range 10 to 15 whose story
            // grows from 100 to 103 ends at 18; a growth of -2 gives 13. The result never falls
            // below s.
            e = uint32_t(std::max<int64_t>(s, int64_t(e) + int64_t(after) - int64_t(before)));
            OSTX_TRY(LinkChange(kChangeHyperlink));
        }
        // Runs when the text was kept, or when only a whole field's result was replaced. For a
        // wholly selected link the style argument is false here and at the insertion, so its
        // present look is neither stripped nor applied anew.
        if (linkSelected && (!replace || whole)) {
            uint32_t docField = 0, removed = 0;
            m_domainManager->DomainCP2DocumentCP(fieldCp, &docField);
            OSTX_TRY(RemoveHyperlinkInternal(docField, !whole, &removed));
            SetDataDomain(domain);
            // Takes off the marks and code that went. A field from 10 to 40 with 25 characters
            // removed leaves text from 10 to 15. The minimum keeps the unsigned subtraction from
            // passing s.
            e -= std::min(e - s, removed);
            OSTX_TRY(LinkChange(kChangeHyperlink));
        }
        uint32_t docS = 0, docE = 0;
        m_domainManager->DomainCP2DocumentCP(s, &docS);
        m_domainManager->DomainCP2DocumentCP(e, &docE);
        OSTX_TRY(InsertHyperlinkInternal(docS, docE, address, !whole));
        SetDataDomain(domain);
        // The new field whole: code text of 16 characters around the address, then the end mark.
        const uint32_t codeLength = 16 + address.GetNumChars();
        // With text from 10 to 15 and an address of 10 characters, codeLength is 26 and the field
        // runs from 10 to 42, the last character being the end mark.
        const DSelection field{s, e + codeLength + 1};
        OSTX_TRY(SetSelectionInternal(1, &field, false));
        m_dataChange->SetKind(kChangeHyperlink);
        return BroadcastDataChange();
    };
    const ResultCode rc = body();
    const ResultCode ended = ConditionallyEndLinkedChange();
    // An error from the steps takes precedence over one from ending the change.
    return rc != kResultOk ? rc : ended;
}

// Does nothing, successfully, unless the selection holds exactly one link. That is settled before
// the linked change is opened, so a selection without a link opens none.
ResultCode DWordModelBase::RemoveHyperlink() {
    bool possible = false;
    OSTX_TRY(IsEditTypePossible(pgw_conditional_edit_type(8), &possible));
    if (!possible || !m_selections || m_selections->GetCount() == 0)
        return kResultOk;
    const DomainType domain = m_selections->GetDomain();
    SetDataDomain(domain);
    uint32_t fieldCp = kLinkUnset, status = 0;
    OSTX_TRY(GetHyperlinkStatusInSelection(&fieldCp, &status));
    if (status != 0 || fieldCp == kLinkUnset)
        return kResultOk;
    OSTX_TRY(StartLinkedChange(kChangeHyperlink, true));
    auto body = [&]() -> ResultCode {
        DSelection range{};
        OSTX_TRY(m_selections->GetAt(0, &range, true));
        OSTX_TRY(StoreDataChangeSelection(&range, DGenericChange::kNoTextBox, m_dataChange));
        DFieldInfo info;
        OSTX_TRY(DataOf(this)->GetFieldInformation(domain, fieldCp, &info));
        // The separator stands just before the result. These positions are read before the
        // removal, because afterwards the field can no longer be looked up.
        const uint32_t b = info.m_beginCp, p = info.m_resultCp - 1, x = info.m_endMarkCp;
        uint32_t docField = 0, removed = 0;
        m_domainManager->DomainCP2DocumentCP(b, &docField);
        OSTX_TRY(RemoveHyperlinkInternal(docField, true, &removed));
        SetDataDomain(domain);
        // The result slides back to where the begin mark stood. With b 10, p 33 and x 39 its 5
        // characters, once at 34 to 38, are selected as 10 to 15.
        const DSelection result{b, b + x - p - 1};
        OSTX_TRY(SetSelectionInternal(1, &result, false));
        m_dataChange->SetKind(kChangeHyperlink);
        return BroadcastDataChange();
    };
    const ResultCode rc = body();
    const ResultCode ended = ConditionallyEndLinkedChange();
    return rc != kResultOk ? rc : ended;
}

// ---- The binary document's halves ----

ResultCode DWordModel::FormatFieldDefinitionAsLinkedChange(uint32_t begin, uint32_t separator,
                                                           uint32_t end) {
    const DomainType domain = GetDomainManager()->GetCurrentDomain();
    // The mark characters count as field marks only with the special-character property, which
    // this loop sets on each. A position of kLinkUnset is skipped, so a field lacking one of the
    // marks can be passed too.
    for (uint32_t cp : {begin, separator, end}) {
        if (cp == kLinkUnset)
            continue;
        int textboxId = DGenericChange::kNoTextBox;
        if (domain == kDomainTextBoxes) {
            uint32_t dom = 0, id = 0;
            GetDomainManager()->DocumentCP2DomainCP(cp, &dom, true);
            if (GetTextboxIDByOffset(domain, dom, &id) == kResultOk)
                textboxId = int(id);
            SetDataDomain(domain);
        }
        uint8_t grpprl[DWordModelFormats::kChpxBuffer];
        uint16_t length = 0;
        // The character's present properties are read first and the new one is put among them, so
        // the rest of its formatting is kept.
        OSTX_TRY(ReadMarkChpx(cp, grpprl, &length));
        const uint8_t on = 1;
        OSTX_TRY(
            ReplaceSprm(Sprm::kCFSpec, &on, 1, grpprl, &length, uint16_t(sizeof grpprl), false));
        bool applied = false;
        OSTX_TRY(ApplyChpxGrpprlAsLinkedChange(textboxId, cp, grpprl, length, &applied));
    }
    return kResultOk;
}

// Order matters: the characters are inserted, then marked as special, and only then is the field
// entered in the table at their final positions. The look comes last and covers the result alone.
ResultCode DWordModel::InsertHyperlinkInternal(uint32_t start, uint32_t end, const VString& target,
                                               bool style) {
    const DomainType domain = GetDomainManager()->GetCurrentDomain();
    uint32_t begin = 0, separator = 0, endMark = 0;
    OSTX_TRY(InsertHyperlinkText(start, end, target, &begin, &separator, &endMark));
    OSTX_TRY(FormatFieldDefinitionAsLinkedChange(begin, separator, endMark));
    OSTX_TRY(LinkChange(kChangeHyperlink));
    DFld* fields = GetFields(domain);
    if (!fields)
        return kErrNotInitialised;
    uint32_t domBegin = 0, domSeparator = 0, domEnd = 0;
    // The insertion reports document positions, while the field table is kept per story, so all
    // three are converted before AddField.
    GetDomainManager()->DocumentCP2DomainCP(begin, &domBegin, true);
    GetDomainManager()->DocumentCP2DomainCP(separator, &domSeparator, true);
    GetDomainManager()->DocumentCP2DomainCP(endMark, &domEnd, true);
    OSTX_TRY(fields->AddField(uint8_t(kFieldHyperlink), domBegin, domSeparator, domEnd));
    ClearDataCaches(0xF);
    // A separator directly followed by the end mark means an empty result, with no text to colour
    // or underline.
    if (!style || endMark <= separator + 1)
        return kResultOk;
    OSTX_TRY(LinkChange(kChangeHyperlink));
    DCharFormat format;
    format.m_underline = 1;
    format.SetAttributeChange(DCharFormat::kUnderline, true);
    format.m_color = kHyperlinkColor;
    format.SetAttributeChange(DCharFormat::kColor, true);
    const DSelection result{separator + 1, endMark};
    OSTX_TRY(SetCharacterFormatSingleSelection(&format, &result));
    SetDataDomain(domain);
    return kResultOk;
}

// Takes the field's document position and reports in removed how many characters went, which
// callers need to correct their own positions. The result text stays.
ResultCode DWordModel::RemoveHyperlinkInternal(uint32_t fieldCp, bool style, uint32_t* removed) {
    if (!removed)
        return kErrBadArgument;
    *removed = 0;
    const DomainType domain = GetDomainManager()->GetCurrentDomain();
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    uint32_t domField = 0;
    GetDomainManager()->DocumentCP2DomainCP(fieldCp, &domField, true);
    formats->SetCurrentField(domain);
    uint32_t b = 0, p = 0, x = 0;
    OSTX_TRY(formats->LocateField(domField, nullptr, &b, &p, &x, nullptr));
    // Without a separator there is no telling code from result, so such a field is refused before
    // anything is edited.
    if (b == DWordModelFormats::kNoField || p == DWordModelFormats::kNoField || p < b || x < p)
        return kErrBadArgument;
    auto remove = [&](uint32_t from, uint32_t to) -> ResultCode {
        DSelection dom{from, to}, doc{};
        GetDomainManager()->DomainCP2DocumentCP(from, &doc.start);
        GetDomainManager()->DomainCP2DocumentCP(to, &doc.end);
        // Internal: the marks go on purpose, past the rules that keep them.
        OSTX_TRY(EditText(&doc, &dom, nullptr, GetDataChangeMessage(), kTextInternal));
        ClearDataCaches(0xF);
        return PropogateEdits();
    };
    // The begin mark, the code and the separator, then the end mark that now follows the result.
    OSTX_TRY(remove(b, p + 1));
    OSTX_TRY(LinkChange(kChangeHyperlink));
    // Removing b to p takes p - b + 1 characters, and the end mark moves back by as many: with b
    // 10, p 33 and x 39 it is now at 15.
    const uint32_t endNow = b + x - p - 1;
    OSTX_TRY(remove(endNow, endNow + 1));
    ClearDataCaches(0xF);
    *removed = p - b + 2;
    // The count is already set at this point: for b 10 and p 33 it is 25, the 24 characters from
    // begin mark to separator plus the end mark.
    if (!style || endNow == b)
        return kResultOk;
    OSTX_TRY(LinkChange(kChangeHyperlink));
    // Only the hyperlink's own look goes: underline and blue, where the result has them.
    DSelection doc{};
    // Converted only now, after both removals, so the range covers the bare result.
    GetDomainManager()->DomainCP2DocumentCP(b, &doc.start);
    GetDomainManager()->DomainCP2DocumentCP(endNow, &doc.end);
    return RemoveHyperlinkLook(domain, b, endNow, &doc);
}
