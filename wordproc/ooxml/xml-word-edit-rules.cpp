// The editing rules of a .docx and its format, list, row, hyperlink and bookmark edits: which
// properties a joined paragraph keeps, the list entries of paragraphs whose properties changed,
// formats applied to one selection, and the model's halves of the base's hyperlink and bookmark
// operations. The property elements themselves are rewritten by the story parts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vstring.h"
#include "wordproc/model/model-strings.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-list-format.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"

namespace {

/// The colour a hyperlink's text takes, and loses when the link goes.
constexpr uint8_t kListFlagMask = 0x0F;
// This bit lies inside kListFlagMask, so it is carried over from the old entry and has to be
// cleared by name when a paragraph leaves its list.
constexpr uint8_t kFurtherListFlag = 0x04;


/// `text` as UTF-8 (for the names the parts write).
ResultCode ToUtf8(const VString& text, std::string* out) {
    // Convert changes the string it is called on, so the conversion runs on a copy and the
    // caller's text keeps its encoding.
    VString copy;
    OSTX_TRY(copy.Copy(text));
    OSTX_TRY(copy.Convert(VString::kEncodeUTF8));
    const char* bytes = copy.GetNarrowStringPointer();
    out->assign(bytes ? bytes : "", bytes ? copy.GetNumBytes() : 0);
    // A byte count that takes in a terminator would leave NULs at the end of the name: "abc"
    // counted as 4 bytes is cut back to 3 here. Text without bytes gives an empty string.
    while (!out->empty() && out->back() == '\0')
        out->pop_back();
    return kResultOk;
}

} // namespace

// ---- Properties read for the rules ----

ResultCode DXmlWordModel::ReadParagraphProperties(uint32_t docCp, std::string* pPr) {
    // Cleared before anything can fail, so a caller that gets an error holds an empty text and not
    // the properties of an earlier call.
    pPr->clear();
    DXmlDomainPart* part = GetDomainPart(GetDomainManager()->GetCurrentDomain());
    if (!part)
        return kErrMissingObject;
    // The part allocates the bytes; the PropertyText owner frees them on the early return as well
    // as after the copy is taken.
    PropertyText text;
    OSTX_TRY(part->GetPpr(docCp, &text.bytes, &text.length, false, false));
    *pPr = text.Take();
    return kResultOk;
}

// Run properties of the character at docCp. The rules below pass the last position of a paragraph,
// its mark, because the mark's own run properties are what they compare or keep.
ResultCode DXmlWordModel::ReadRunProperties(uint32_t docCp, std::string* rPr) {
    rPr->clear();
    DXmlDomainPart* part = GetDomainPart(GetDomainManager()->GetCurrentDomain());
    if (!part)
        return kErrMissingObject;
    PropertyText text;
    OSTX_TRY(part->GetRpr(docCp, &text.bytes, &text.length, 0, false, false));
    *rPr = text.Take();
    return kResultOk;
}

// ---- Joined paragraphs ----

ResultCode DXmlWordModel::CheckParaMergeExceptionRule(const DSelection* doc, bool* applies,
                                                      std::string* pPr) {
    *applies = false;
    pPr->clear();
    if (!doc || doc->end <= doc->start)
        return kResultOk;
    // The rule needs a selection that begins inside the first paragraph and takes in that
    // paragraph's mark. With a paragraph at 10 to 20, a selection from 15 to 20 qualifies. One
    // from 10 does not, as no text of the paragraph is left before it, nor does one ending at 19,
    // as the mark at 19 stays. A paragraph that is nothing but its mark is excluded too.
    uint32_t fs = 0, fe = 0;
    LvcEntry first, last;
    OSTX_TRY(EditParagraphAt(doc->start, &fs, &fe, &first));
    if (doc->start <= fs || fe - fs <= 1 || doc->end < fe)
        return kResultOk;
    // The paragraph at the selection's end is the one that gets joined on; if its depth differs
    // from the first one's, the rule does not apply.
    OSTX_TRY(EditParagraphAt(doc->end, nullptr, nullptr, &last));
    if (first.depth != last.depth)
        return kResultOk;
    // The properties belong to the mark at fe - 1, which lies inside the selection. They have to
    // be read while that text is still there, for ApplyParaMergeExceptionRule to put back after
    // the join.
    OSTX_TRY(ReadParagraphProperties(fe - 1, pPr));
    *applies = true;
    return kResultOk;
}

// Second half of the rule, for use once the text is gone: docCp is looked up afresh, because the
// joined paragraph has other bounds than the ones the check saw. done stays false when there was
// nothing to change.
ResultCode DXmlWordModel::ApplyParaMergeExceptionRule(uint32_t docCp, int textboxId,
                                                      const std::string& pPr, bool* done) {
    *done = false;
    uint32_t ps = 0, pe = 0;
    OSTX_TRY(EditParagraphAt(docCp, &ps, &pe, nullptr));
    std::string now;
    // The two property texts are compared as strings, so the same properties written in another
    // order count as different and are set again.
    OSTX_TRY(ReadParagraphProperties(pe - 1, &now));
    if (now == pPr)
        return kResultOk; // the joined paragraph has them already
    return ApplyPapxGrpprlAsLinkedChange(textboxId, ps, pe, pPr, done);
}

// Changes no text or properties. It widens the redraw range of the message when the deletion joins
// two paragraphs whose marks differ, since the joined paragraph may then look different outside
// the deleted range.
ResultCode DXmlWordModel::CheckParaMerge(const DSelection* doc, DDataChangeMessage* message) {
    if (!doc || doc->end <= doc->start)
        return kResultOk;
    uint32_t fs = 0, fe = 0, ls = 0, le = 0;
    OSTX_TRY(EditParagraphAt(doc->start, &fs, &fe, nullptr));
    OSTX_TRY(EditParagraphAt(doc->end, &ls, &le, nullptr));
    // Equal paragraph ends mean that both ends of the selection lie in one paragraph, so nothing
    // is joined. For paragraphs 10 to 20 and 20 to 30, a selection from 15 to 20 gives fe = 20 and
    // le = 30 and goes on.
    if (fe == le)
        return kResultOk;
    std::string a, b;
    OSTX_TRY(ReadParagraphProperties(fe - 1, &a));
    OSTX_TRY(ReadParagraphProperties(le - 1, &b));
    bool differ = a != b;
    // The run properties of the two marks are read just when the paragraph properties agree; one
    // difference is enough to decide. The strings are reused for them.
    if (!differ) {
        OSTX_TRY(ReadRunProperties(fe - 1, &a));
        OSTX_TRY(ReadRunProperties(le - 1, &b));
        differ = a != b;
    }
    if (differ) {
        SetRedrawRangeUpParagraphExtension(true, GetGenericChange(), message);
        SetRedrawRangeDownParagraphExtension(true, GetGenericChange(), message);
    }
    return kResultOk;
}

// ---- List paragraphs ----

ResultCode DXmlWordModel::CheckPreserveAutoNumberFormatRule(const DSelection* doc, bool* applies,
                                                            std::string* rPr) {
    *applies = false;
    // An empty rPr together with applies = true is a valid outcome: the paragraph is in a list but
    // its mark has no run properties. CheckReturnRules tests for both.
    rPr->clear();
    if (!doc)
        return kResultOk;
    uint32_t ps = 0, pe = 0;
    LvcEntry entry;
    OSTX_TRY(EditParagraphAt(doc->start, &ps, &pe, &entry));
    if (!entry.InList())
        return kResultOk;
    // The run properties of the paragraph mark at pe - 1 are taken, not those at the selection,
    // because in Word the mark's format governs the look of the number.
    OSTX_TRY(ReadRunProperties(pe - 1, rPr));
    *applies = true;
    return kResultOk;
}

// Formats the single character at docCp, which has to be the mark that is to carry the kept
// properties. The domain position is worked out just to find the text box id.
ResultCode DXmlWordModel::ApplyPreserveAutoNumberFormatRule(uint32_t docCp, const std::string& rPr) {
    uint32_t domCp = 0;
    GetDomainManager()->DocumentCP2DomainCP(docCp, &domCp, false);
    bool done = false;
    return ApplyChpxGrpprlAsLinkedChange(EditTextboxId(domCp), docCp, rPr, &done);
}

// Works as a pair with ApplyReturnRules: the mark's run properties are parked in m_returnMarkRpr,
// and the rules object carries no more than the flag. Another check in between replaces the parked
// text, so apply the rules before checking the next return.
ResultCode DXmlWordModel::CheckReturnRules(const DSelection& doc, const DSelection& /*dom*/,
                                           ReturnRules* rules) {
    if (!rules)
        return kErrBadArgument;
    *rules = ReturnRules{};
    bool applies = false;
    OSTX_TRY(CheckPreserveAutoNumberFormatRule(&doc, &applies, &m_returnMarkRpr));
    // Without run properties on the mark there is nothing to hand on, so the flag stays off even
    // in a list paragraph.
    rules->preserveNumbering = applies && !m_returnMarkRpr.empty();
    return kResultOk;
}

// Expects m_returnMarkRpr as the preceding CheckReturnRules left it. The redraw is extended
// downwards afterwards, as numbered paragraphs below may be affected.
ResultCode DXmlWordModel::ApplyReturnRules(uint32_t cp, const ReturnRules& rules) {
    if (!rules.preserveNumbering)
        return kResultOk;
    OSTX_TRY(ApplyPreserveAutoNumberFormatRule(cp, m_returnMarkRpr));
    SetRedrawRangeDownParagraphExtension(true, GetGenericChange(), GetDataChangeMessage());
    return kResultOk;
}

ResultCode DXmlWordModel::CheckAutoNumberFormatInsertion(uint32_t start, uint32_t length,
                                                         DDataChangeMessage* message) {
    // A message that already carries kMessageUp needs no further check, which saves the paragraph
    // look-up.
    if (!message || (message->GetFlags() & kMessageUp))
        return kResultOk;
    uint32_t ps = 0, pe = 0;
    LvcEntry entry;
    // The test below compares the end of the insertion with the paragraph mark. For a list
    // paragraph at 10 to 20 the mark is at 19: an insertion of 4 at 15 ends at 19 and extends the
    // redraw, one of 3 ends at 18 and does not.
    OSTX_TRY(EditParagraphAt(start, &ps, &pe, &entry));
    // A new mark at the end of a list paragraph renumbers from the paragraph above.
    if (entry.InList() && start + length >= pe - 1)
        SetRedrawRangeUpParagraphExtension(true, GetGenericChange(), message);
    return kResultOk;
}

ResultCode DXmlWordModel::ApplyChpxGrpprlAsLinkedChange(int textboxId, uint32_t docCp,
                                                        const std::string& rPr, bool* done) {
    *done = true;
    DXmlDomainPart* part = GetDomainPart(GetDomainManager()->GetCurrentDomain());
    if (!part)
        return kErrMissingObject;
    // The change is linked and told its range before the part rewrites the properties; keep that
    // order, so that the edit is on the change record before the XML differs.
    OSTX_TRY(LinkChange(kChangeFormat));
    GetGenericChange()->FormatText(textboxId, docCp, docCp + 1);
    OSTX_TRY(part->SetRpr(docCp, docCp + 1, rPr.data(), unsigned(rPr.size())));
    // Formats cached from before the edit would otherwise still be served for this character.
    ClearDataCaches();
    return kResultOk;
}

// Replaces the properties of one paragraph, given by its bounds. done turns true after both the
// properties and the list entry are up to date; an empty range returns kResultOk with done false.
ResultCode DXmlWordModel::ApplyPapxGrpprlAsLinkedChange(int textboxId, uint32_t start, uint32_t end,
                                                        const std::string& pPr, bool* done) {
    *done = false;
    if (end <= start)
        return kResultOk;
    DXmlDomainPart* part = GetDomainPart(GetDomainManager()->GetCurrentDomain());
    if (!part)
        return kErrMissingObject;
    OSTX_TRY(LinkChange(kChangeFormat));
    GetGenericChange()->FormatText(textboxId, start, end);
    // The recorded change covers the whole paragraph, but the properties are set through its mark
    // at end - 1, the same position from which ReadParagraphProperties is given them by the merge
    // rules.
    OSTX_TRY(part->SetPpr(end - 1, end, pPr.data(), unsigned(pPr.size())));
    bool changed = false;
    // The new properties may name another list or level, so the paragraph's entry in m_lvc has to
    // be worked out again.
    OSTX_TRY(RegenerateLvcEntry(end - 1, false, &changed));
    *done = true;
    return kResultOk;
}

// Rebuilds the list entry of the paragraph at docCp from the properties the part now reports. Call
// it after the properties are written. It depends on the entries above being current, because it
// searches them to decide whether this paragraph starts its list.
ResultCode DXmlWordModel::RegenerateLvcEntry(uint32_t docCp, bool flag, bool* changed) {
    *changed = false;
    if (!m_lvc)
        return kErrMissingObject;
    DXmlDomainPart* part = GetDomainPart(GetDomainManager()->GetCurrentDomain());
    if (!part)
        return kErrMissingObject;
    // Must come before the format is read, or the answer could be the one from before the edit.
    ClearDataCaches();
    wdSmallPAP pap;
    OSTX_TRY(part->GetParagraphFormat(docCp, &pap));
    unsigned index = 0, start = 0, end = 0;
    OSTX_TRY(m_lvc->GetRangeIndex(docCp, &index));
    LvcEntry old;
    OSTX_TRY(m_lvc->GetRangeByIndex(index, &start, &end, &old));
    // Entries that mark the end of a row are left as they are, with changed false.
    if (old.flags & LvcEntry::kRowEnd)
        return kResultOk;
    LvcEntry entry;
    // Depth and the low four flag bits come from the old entry, the list level goes into the high
    // four. Old flags of 0x25 with ilvl 3 give 0x05 | 0x30 = 0x35.
    entry.depth = old.depth;
    entry.flags = uint8_t((old.flags & kListFlagMask) | ((pap.ilvl & 0x0F) << 4));
    entry.ilfo = pap.ilfo;
    // A list number that cannot be resolved is not an error here: the entry keeps its initial lsid
    // and the rest is still updated.
    if (pap.ilfo != 0 && m_numbers) {
        unsigned lsid = 0;
        if (m_numbers->GetLstIDFromLfoID(pap.ilfo, &lsid) == kResultOk)
            entry.lsid = lsid;
    }
    // Outside a list neither list flag may survive from the old entry.
    if (entry.ilfo == 0) {
        entry.flags &= uint8_t(~(LvcEntry::kListStart | kFurtherListFlag));
    } else {
        // The paragraph starts its list if no start with the same lsid is found above it. The test
        // for index > 0 comes first because index - 1 is unsigned and would wrap for the first
        // entry, which therefore becomes a start. A failed search counts as none found.
        unsigned found = DLvc::kNotFound;
        const bool earlier = index > 0 &&
                             m_lvc->SearchBackwardForListStart(entry.lsid, index - 1, false,
                                                               &found) == kResultOk &&
                             found != DLvc::kNotFound;
        if (earlier)
            entry.flags &= uint8_t(~LvcEntry::kListStart);
        else
            entry.flags |= LvcEntry::kListStart;
    }
    // An unchanged entry is not written back, so changed tells the caller whether the table was
    // really touched.
    if (std::memcmp(&entry, &old, sizeof entry) != 0) {
        OSTX_TRY(m_lvc->EditRangeData(index, start, &entry, flag));
        *changed = true;
    }
    ClearDataCaches();
    return kResultOk;
}

// ---- Formats of one selection ----

ResultCode DXmlWordModel::SetCharacterFormatSingleSelection(DCharFormat* format,
                                                            const DSelection* docRange) {
    if (!format || !docRange)
        return kErrBadArgument;
    // The selection may have been made backwards: a start of 20 and an end of 12 become 12 to 20.
    const uint32_t start = std::min(docRange->start, docRange->end);
    const uint32_t end = std::max(docRange->start, docRange->end);
    if (start == end) {
        // What is typed next takes it.
        if (m_insertionCp == 0x7FFF7FFF) {
            // While m_insertionCp holds 0x7FFF7FFF the format is copied whole and the position
            // noted. From then on further formats are merged, so that setting a second attribute
            // keeps the first.
            m_insertionCp = start;
            return m_insertionFormat.Copy(*format);
        }
        return m_insertionFormat.MergeAttributes(*format);
    }
    // The style has to be in the styles part before text refers to it. This happens ahead of
    // linking the change, so a failure here leaves no record behind.
    if (format->GetAttributeChange(DCharFormat::kStyle) && m_styles &&
        !m_styles->DoesStyleExists(format->m_style))
        OSTX_TRY(m_styles->AddStyle(format->m_style));
    DXmlDomainPart* part = GetDomainPart(GetDomainManager()->GetCurrentDomain());
    if (!part)
        return kErrMissingObject;
    OSTX_TRY(LinkChange(kChangeFormat));
    uint32_t domStart = 0;
    GetDomainManager()->DocumentCP2DomainCP(start, &domStart, false);
    GetGenericChange()->FormatText(EditTextboxId(domStart), start, end);
    OSTX_TRY(part->SetCharacterFormat(start, end, format));
    ClearDataCaches();
    return kResultOk;
}

ResultCode DXmlWordModel::SetParagraphFormatSingleSelection(DParaFormat* format,
                                                            const DSelection* docRange,
                                                            bool regenerate, bool leaveTable) {
    if (!format || !docRange)
        return kErrBadArgument;
    const uint32_t start = std::min(docRange->start, docRange->end);
    const uint32_t end = std::max(docRange->start, docRange->end);
    DGenericChange* log = GetGenericChange();
    // A format record that is already open and has no position yet is taken over; otherwise a new
    // one is linked. This lets a caller open the record first without leaving an empty one in the
    // chain.
    if (!(log->IsRecordOpen() && log->GetFirstCp() == DGenericChange::kNoFirstCp &&
          log->GetKind() == kChangeFormat))
        OSTX_TRY(LinkChange(kChangeFormat));
    if (format->GetAttributeChange(DParaFormat::kStyle) && m_styles &&
        !m_styles->DoesStyleExists(format->m_style))
        OSTX_TRY(m_styles->AddStyle(format->m_style));
    DXmlDomainPart* part = GetDomainPart(GetDomainManager()->GetCurrentDomain());
    if (!part)
        return kErrMissingObject;
    uint32_t domStart = 0;
    GetDomainManager()->DocumentCP2DomainCP(start, &domStart, false);
    // A paragraph format also works on a bare insertion point, so the recorded range is at least
    // one character long: start and end of 12 are recorded as 12 to 13.
    log->FormatText(EditTextboxId(domStart), start, std::max(end, start + 1));
    OSTX_TRY(part->SetParagraphFormat(start, end, format, leaveTable));
    // These are the attributes that can move a paragraph into, out of or within a list. A style
    // counts because it can bring numbering with it. Other formats leave the list entries alone.
    const bool listChange = format->GetAttributeChange(DParaFormat::kStyle) ||
                            format->GetAttributeChange(DParaFormat::kListLevel) ||
                            format->GetAttributeChange(DParaFormat::kList) ||
                            format->GetAttributeChange(DParaFormat::kIstd);
    if (listChange) {
        // Goes through the paragraphs from the front, since each entry is judged by the ones above
        // it. For 12 to 35 over paragraphs of ten characters starting at 10, it visits positions
        // 12, 20 and 30, then stops as the end, 40, is past 35. The test pe <= cp ends the loop if
        // a paragraph brings no progress.
        for (uint32_t cp = start;;) {
            uint32_t ps = 0, pe = 0;
            OSTX_TRY(EditParagraphAt(cp, &ps, &pe, nullptr));
            bool changed = false;
            OSTX_TRY(RegenerateLvcEntry(ps, regenerate, &changed));
            if (pe >= end || pe <= cp)
                break;
            cp = pe;
        }
    }
    ClearDataCaches();
    return kResultOk;
}

// ---- Lists and rows ----

ResultCode DXmlWordModel::PrepareAutoNumberFormat(uint16_t lfo, bool setList, uint8_t level,
                                                  bool setLevel, DParaFormat* format) {
    if (!format)
        return kErrBadArgument;
    if (lfo != 0) {
        if (!m_numbers)
            return kErrMissingObject;
        // The id itself is not used; the look-up refuses a list number that the numbers part does
        // not know before the format is filled in.
        unsigned lsid = 0;
        OSTX_TRY(m_numbers->GetLstIDFromLfoID(lfo, &lsid));
    }
    // A list number of 0 with setList on takes paragraphs out of their list, while 0 with setList
    // off leaves the attribute unmarked. A number other than 0 marks list and level whatever the
    // two switches say.
    format->m_list = lfo;
    format->SetAttributeChange(DParaFormat::kList, setList || lfo != 0);
    // The format holds levels counted from 1, so level 0 is stored as 1.
    format->m_listLevel = uint8_t(level + 1);
    format->SetAttributeChange(DParaFormat::kListLevel, setLevel || lfo != 0);
    return kResultOk;
}

ResultCode DXmlWordModel::SetAutoNumberFormat(IListFormat* format, IListManager* /*manager*/,
                                              bool /*continueList*/) {
    DSelectionManager* selections = GetSelectionManager();
    if (!selections)
        return kErrNotInitialised;
    unsigned position = 0;
    OSTX_TRY(StartFormatEdit(&position));
    DSelection range{};
    // From here on errors are carried in rc instead of returning at once, because the linked
    // change has to be closed before leaving. The steps after a failure are skipped.
    ResultCode rc = StartLinkedChange(kChangeFormat, true);
    SetDataDomain(selections->GetDomain());
    // A new list for the format; none takes the paragraphs out of their lists.
    uint16_t lfo = 0;
    if (rc == kResultOk && format)
        rc = CreateListDefinition(format, &lfo);
    DParaFormat paragraphs;
    if (rc == kResultOk)
        rc = PrepareAutoNumberFormat(lfo, true, 0, true, &paragraphs);
    if (rc == kResultOk)
        rc = SetParagraphFormatMultipleSelection(&paragraphs, &range);
    if (rc != kResultOk) {
        (void)ConditionallyEndLinkedChange();
        // The caller gets the first error; the result of closing the change is dropped so that it
        // cannot hide it.
        return rc;
    }
    return EndFormatEdit(position, range, false);
}

ResultCode DXmlWordModel::CreateListDefinition(IListFormat* format, uint16_t* lfo) {
    // The numbers part needs the concrete list class, so an IListFormat of another class, or none,
    // casts to null and is refused.
    auto* list = dynamic_cast<DXmlListFormat*>(format);
    if (!list || !lfo)
        return kErrModelNoMemory;
    if (!m_numbers)
        return kErrMissingObject;
    unsigned short numId = 0;
    OSTX_TRY(m_numbers->CreateListDefinition(list, &numId));
    *lfo = numId;
    return kResultOk;
}

ResultCode DXmlWordModel::UpdateRowFormat(const wdSmallTAP* tap, uint32_t docCp, uint32_t depth) {
    if (!tap)
        return kErrBadArgument;
    const DomainType domain = GetDomainManager()->GetCurrentDomain();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!part)
        return kErrMissingObject;
    uint32_t domCp = 0, rowStart = 0, rowEnd = 0;
    GetDomainManager()->DocumentCP2DomainCP(docCp, &domCp, false);
    wdSmallTAP current;
    // The call is made for the bounds of the row around docCp at the given depth, in domain
    // positions.
    OSTX_TRY(GetRowFormat(domain, domCp, depth, &rowStart, &rowEnd, &current));
    if (rowEnd <= rowStart)
        return kErrBadArgument;
    // rowEnd is one past the row, and the part is given the row's last position. A row whose end
    // converts to 60 is addressed at 59.
    uint32_t docEnd = 0;
    GetDomainManager()->DomainCP2DocumentCP(rowEnd, &docEnd);
    return part->UpdateRowFormat(docEnd - 1, tap);
}

// ---- Hyperlinks ----

ResultCode DXmlWordModel::LocateFieldMarks(uint32_t domCp, uint32_t* begin, uint32_t* separator,
                                           uint32_t* end) {
    // Finds the three marks of the field whose begin mark is exactly at domCp, in domain positions
    // of the current field table. A position inside the field, or on another of its marks, is
    // refused.
    DFld* fields = m_currentFields;
    if (!fields)
        return kErrMissingObject;
    bool found = false;
    unsigned index = 0;
    OSTX_TRY(fields->GetPointIndex(domCp, &found, &index));
    if (!found)
        return kErrBadArgument;
    wdFLD mark{};
    unsigned cp = 0;
    OSTX_TRY(fields->GetPointByIndex(index, &cp, &mark));
    if (mark.Mark() != wdFLD::kBegin)
        return kErrBadArgument;
    *begin = cp;
    *separator = *end = 0x7FFE7FFE;
    // Counts nested fields, whose marks must not be taken for the outer ones. With begins at 5 and
    // 7, the separator at 9 and end at 11 belong to depth 1 and are passed over; a separator at 13
    // and an end at 15 are then the outer field's.
    unsigned depth = 0;
    for (unsigned i = index + 1; i < fields->GetCount(); ++i) {
        OSTX_TRY(fields->GetPointByIndex(i, &cp, &mark));
        if (mark.Mark() == wdFLD::kBegin) {
            ++depth;
        } else if (mark.Mark() == wdFLD::kSeparator) {
            if (depth == 0)
                *separator = cp;
        } else if (mark.Mark() == wdFLD::kEnd) {
            if (depth == 0) {
                *end = cp;
                break;
            }
            --depth;
        }
    }
    if (*end == 0x7FFE7FFE)
        return kErrBadArgument;
    // A field without a separator reports its begin mark instead, so callers recognise the case by
    // separator == begin. A missing end is an error.
    if (*separator == 0x7FFE7FFE)
        *separator = *begin;
    return kResultOk;
}

ResultCode DXmlWordModel::InsertHyperlinkInternal(uint32_t start, uint32_t end,
                                                  const VString& target, bool style) {
    OSTX_TRY(ClearInsertionPointFormatting());
    DDomainManager* domains = GetDomainManager();
    const DomainType domain = domains->GetCurrentDomain();
    uint32_t begin = 0, separator = 0, endMark = 0;
    // The text, marks included, goes in first, and the call returns where the marks ended up. The
    // field table is filled from those document positions after conversion to domain positions.
    OSTX_TRY(InsertHyperlinkText(start, end, target, &begin, &separator, &endMark));
    OSTX_TRY(LinkChange(kChangeHyperlink));
    DFld* fields = GetFieldPlex(domain);
    if (!fields)
        return kErrMissingObject;
    uint32_t domBegin = 0, domSeparator = 0, domEnd = 0;
    domains->DocumentCP2DomainCP(begin, &domBegin, true);
    domains->DocumentCP2DomainCP(separator, &domSeparator, true);
    domains->DocumentCP2DomainCP(endMark, &domEnd, true);
    OSTX_TRY(fields->AddField(88, domBegin, domSeparator, domEnd));
    // The instruction is edited as a whole only.
    if (m_editable)
        OSTX_TRY(m_editable->CreateNonEditableRange(begin, separator + 1));
    ClearDataCaches();
    // There must be result text between separator and end mark to be formatted: with a separator
    // at 30, an end mark at 31 leaves nothing, while one at 36 gives the range 31 to 36.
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

// Takes the field away but keeps its result text, whose length is returned in removed. fieldCp
// must be the document position of the begin mark.
ResultCode DXmlWordModel::RemoveHyperlinkInternal(uint32_t fieldCp, bool style,
                                                  uint32_t* removed) {
    if (!removed)
        return kErrBadArgument;
    *removed = 0;
    OSTX_TRY(ClearInsertionPointFormatting());
    DDomainManager* domains = GetDomainManager();
    const DomainType domain = domains->GetCurrentDomain();
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!part)
        return kErrMissingObject;
    uint32_t domField = 0;
    domains->DocumentCP2DomainCP(fieldCp, &domField, true);
    uint32_t b = 0, p = 0, x = 0;
    OSTX_TRY(LocateFieldMarks(domField, &b, &p, &x));
    // The marks are kept as domain positions and turned into document positions where a call needs
    // them.
    auto doc = [&](uint32_t dom) {
        uint32_t out = 0;
        domains->DomainCP2DocumentCP(dom, &out);
        return out;
    };
    const int textboxId = EditTextboxId(b);
    if (p > b + 1) {
        // The instruction goes first, as text.
        DSelection range{doc(b + 1), doc(p)}, domRange{b + 1, p};
        OSTX_TRY(RemoveText(range.start, range.end, domRange.start, domRange.end, textboxId,
                            GetDataChangeMessage(), kTextInternal));
        OSTX_TRY(LinkChange(kChangeHyperlink));
        ClearDataCaches();
        // The removal moved the marks behind it, so they are located again from the begin mark,
        // which stayed put. With marks at 5, 25 and 31, the 19 characters from 6 to 25 go and the
        // marks are then at 5, 6 and 12.
        OSTX_TRY(LocateFieldMarks(b, &b, &p, &x));
    }
    // Then the marks, which the part takes from its XML only: the tables lose them one by one
    // from the back, so that the earlier ones keep their positions.
    OSTX_TRY(part->RemoveFieldChars(doc(b), doc(p), doc(x)));
    ClearDataCaches();
    const uint32_t marks[] = {x, p, b};
    for (size_t i = 0; i < 3; ++i) {
        if (i == 1 && p == b)
            continue; // no separator of its own
        // For each mark, m_lvc, the domain size and the objects behind it all have to shrink by
        // the one character, or later positions would no longer agree.
        const uint32_t at = marks[i];
        if (i > 0)
            OSTX_TRY(LinkChange(kChangeHyperlink));
        OSTX_TRY(m_lvc->RemoveText(doc(at), doc(at) + 1));
        domains->UpdateDomainSize(-1);
        OSTX_TRY(UpdateObjectsAfterTextRemoval(domain, textboxId, doc(at), doc(at) + 1, at,
                                               at + 1));
    }
    ClearDataCaches();
    // b, p and x still hold the positions from before the marks went: 12 - 6 - 1 gives 5
    // characters. The comparison keeps the unsigned subtraction from wrapping when there is no
    // result text.
    const uint32_t resultLength = x > p + 1 ? x - p - 1 : 0;
    *removed = resultLength;
    if (!style || resultLength == 0) {
        SetDataDomain(domain);
        return kResultOk;
    }
    OSTX_TRY(LinkChange(kChangeHyperlink));
    // With the begin mark gone, the result text starts where that mark was: in the example it is
    // now at 5 to 10.
    DSelection result{doc(b), doc(b) + resultLength};
    return RemoveHyperlinkLook(domain, b, b + resultLength, &result);
}

// ---- Bookmarks ----

ResultCode DXmlWordModel::AddBookmarkInternal(uint32_t start, uint32_t end, const VString& name) {
    if (!m_bookmarks)
        return kErrMissingObject;
    DDomainManager* domains = GetDomainManager();
    const DomainType before = domains->GetCurrentDomain();
    // The bookmark belongs to the domain of its start, which need not be the current one. The data
    // domain is switched for the work and set back at the end, so failures below travel in rc and
    // do not return early.
    const DomainType domain = domains->GetDomain(start);
    SetDataDomain(domain);
    std::string utf8;
    ResultCode rc = ToUtf8(name, &utf8);
    if (rc == kResultOk && !m_maxIntegerId)
        rc = DetermineMaxBookmarkID();
    // The new id is one above the largest; "0" in a document without any.
    char* id = nullptr;
    if (rc == kResultOk && m_maxIntegerId) {
        // The increment works on a copy, so the largest known id stays unchanged if a later step
        // fails.
        id = static_cast<char*>(std::malloc(std::strlen(m_maxIntegerId) + 1));
        if (!id)
            rc = kErrModelNoMemory;
        else
            std::strcpy(id, m_maxIntegerId);
    }
    if (rc == kResultOk)
        rc = IncrementIntegerString(&id);
    if (rc == kResultOk)
        rc = m_bookmarks->AddBookmark(start, end, name);
    DXmlDomainPart* part = GetDomainPart(domain);
    if (rc == kResultOk && !part)
        rc = kErrMissingObject;
    if (rc == kResultOk)
        rc = part->AddBookmark(start, end, utf8.c_str(), id);
    // On success the new id becomes the model's largest and the local pointer is cleared, so the
    // free below releases the string just when it was not handed over.
    if (rc == kResultOk) {
        std::free(m_maxIntegerId);
        m_maxIntegerId = id;
        id = nullptr;
    }
    std::free(id);
    SetDataDomain(before);
    return rc;
}

ResultCode DXmlWordModel::RenameBookmarkInternal(uint32_t index, const VString& name) {
    if (!m_bookmarks)
        return kErrMissingObject;
    VString oldName;
    // The old name has to be fetched before the table is changed, because the part is given both
    // names. The steps that can return early come before the domain switch, so they have nothing
    // to restore.
    OSTX_TRY(m_bookmarks->GetBookmarkName(index, &oldName));
    std::string from, to;
    OSTX_TRY(ToUtf8(oldName, &from));
    OSTX_TRY(ToUtf8(name, &to));
    unsigned start = 0, end = 0;
    OSTX_TRY(m_bookmarks->GetBookmarkRange(index, &start, &end));
    DDomainManager* domains = GetDomainManager();
    const DomainType before = domains->GetCurrentDomain();
    const DomainType domain = domains->GetDomain(start);
    SetDataDomain(domain);
    DXmlDomainPart* part = GetDomainPart(domain);
    ResultCode rc = m_bookmarks->RenameBookmark(index, name);
    if (rc == kResultOk)
        rc = part ? part->RenameBookmark(start, end, from.c_str(), to.c_str()) : kErrMissingObject;
    SetDataDomain(before);
    return rc;
}

ResultCode DXmlWordModel::DeleteBookmarkInternal(uint32_t index) {
    if (!m_bookmarks)
        return kErrMissingObject;
    // Range and name are read first: once the bookmark is removed, its index no longer leads to
    // them, and the part needs both to delete its own marks.
    unsigned start = 0, end = 0;
    OSTX_TRY(m_bookmarks->GetBookmarkRange(index, &start, &end));
    VString name;
    OSTX_TRY(m_bookmarks->GetBookmarkName(index, &name));
    std::string utf8;
    OSTX_TRY(ToUtf8(name, &utf8));
    DDomainManager* domains = GetDomainManager();
    const DomainType before = domains->GetCurrentDomain();
    const DomainType domain = domains->GetDomain(start);
    SetDataDomain(domain);
    DXmlDomainPart* part = GetDomainPart(domain);
    ResultCode rc = m_bookmarks->RemoveBookmark(index);
    if (rc == kResultOk)
        rc = part ? part->DeleteBookmark(start, end, utf8.c_str()) : kErrMissingObject;
    SetDataDomain(before);
    return rc;
}
