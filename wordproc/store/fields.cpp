/*
 * Keeps the field marks of one text domain and describes a single field for the views. AddField
 * turns a field's begin, separator and end positions into marks, and InsertMark stores each
 * through InsertAt and then logs it as a change. CheckData brings the closing position of the
 * marks in line with the text counts in the FIB. DFieldInfo is a plain holder whose type decides
 * which getter answers.
 */
#include "wordproc/store/fields.h"

#include "wordproc/store/fib.h"

static_assert(sizeof(wdFLD) == 2, "wdFLD is the field plexes' memory form");

// The base insert comes first, so a failed insert leaves the controls list's FIB length as it was.
ResultCode DFld::InsertAt(unsigned index, unsigned cp, void* record) {
    OSTX_TRY(DPointPlex::InsertAt(index, cp, record));
    if (m_fib)
        m_fib->SetDataLength(IFib::FcLcbDefined(kPlcocx), 0);
    return kResultOk;
}

ResultCode DFld::DeleteAt(unsigned index) {
    OSTX_TRY(DPointPlex::DeleteAt(index));
    if (m_fib)
        m_fib->SetDataLength(IFib::FcLcbDefined(kPlcocx), 0);
    return kResultOk;
}

ResultCode DFld::CheckData() {
    if (!m_fib)
        return DPointPlex::CheckData();
    if (GetCount() == 0) {
        m_fib->SetDataLength(IFib::FcLcbDefined(GetStructure()), 0);
        return DPointPlex::CheckData();
    }
    uint32_t expected = 0;
    switch (GetStructure()) {
    case IFib::kPlcfFldMom:
        expected =
            m_fib->HasSubDocuments() ? m_fib->GetTotalTextCount() + 1 : m_fib->GetMainTextCount();
        break;
    case IFib::kPlcfFldHdr:
        expected = m_fib->GetHeaderTextCount() + 2;
        break;
    case IFib::kPlcfFldFtn:
        expected = m_fib->GetFootnoteTextCount() + 2;
        break;
    case IFib::kPlcfFldAtn:
        expected = m_fib->GetCommentTextCount() + 2;
        break;
    case IFib::kPlcfFldEdn:
        expected = m_fib->GetEndnoteTextCount() + 2;
        break;
    case IFib::kPlcfFldTxbx:
        expected = m_fib->GetTextboxTextCount() + 2;
        break;
    case IFib::kPlcffldHdrTxbx:
        expected = m_fib->GetHeaderTextboxTextCount() + 2;
        break;
    default:
        return DPointPlex::CheckData();
    }
    // GetCount() as an index reaches the closing CP behind the last mark. It is rewritten only
    // when it differs: 20 footnote characters expect 22, so a stored 21 is replaced.
    unsigned last = 0;
    OSTX_TRY(GetPointByIndex(GetCount(), &last, nullptr));
    if (last != expected)
        OSTX_TRY(SetLastOffset(expected));
    return DPointPlex::CheckData();
}

ResultCode DFld::InsertMark(unsigned cp, wdFLD mark) {
    unsigned index = 0;
    bool found = false;
    OSTX_TRY(GetInsertionIndex(cp, &index, &found));
    if (found)
        return kResultOk; // a mark already lies there
    OSTX_TRY(InsertAt(index, cp, &mark));
    return AddInsertChange(index, cp, &mark);
}

ResultCode DFld::AddField(uint8_t type, unsigned begin, unsigned separator, unsigned end) {
    if (end < begin || (separator != kUnset && (separator < begin || separator > end)))
        return kErrBadArgument;
    // Nesting is worked out before this field's own marks go in, since the backward search could
    // otherwise meet them. A begin or separator mark found there means a field is still open; an
    // end mark counts when its nested flag shows that the field around it goes on.
    bool nested = false;
    if (GetCount() > 0) {
        bool found = false;
        unsigned index = 0;
        OSTX_TRY(FindNextPointBackward(begin, &found, &index));
        if (found) {
            unsigned cp = 0;
            wdFLD before{};
            OSTX_TRY(GetPointByIndex(index, &cp, &before));
            nested = before.Mark() != wdFLD::kEnd || (before.typeOrFlags & wdFLD::kFlagNested);
        }
    }
    if (!HasCps())
        OSTX_TRY(Create());
    OSTX_TRY(InsertMark(begin, wdFLD{wdFLD::kBegin, type}));
    if (separator != kUnset)
        OSTX_TRY(InsertMark(separator, wdFLD{wdFLD::kSeparator, 0}));
    const uint8_t flags = wdFLD::kFlagHasSep | (nested ? wdFLD::kFlagNested : 0);
    return InsertMark(end, wdFLD{wdFLD::kEnd, flags});
}

// ---- DFieldInfo ----

void DFieldInfo::Clear() {
    m_type = kNone;
    m_beginCp = m_endCp = m_resultCp = m_endMarkCp = 0;
    m_nested = false;
    m_target.Clear();
    m_bookmark = 0;
}

ResultCode DFieldInfo::SetExternalHyperlinkData(const VString& target) {
    // The type changes only once the copy has worked, so a failed copy does not turn this into a
    // hyperlink.
    OSTX_TRY(m_target.Copy(target));
    m_type = kExternalHyperlink;
    return kResultOk;
}

void DFieldInfo::SetInternalHyperlinkData(uint32_t bookmark) {
    m_type = kInternalHyperlink;
    m_bookmark = bookmark;
}

void DFieldInfo::SetPageRefData(uint32_t bookmark) {
    m_type = kPageRef;
    m_bookmark = bookmark;
}

ResultCode DFieldInfo::GetExternalHyperlinkData(VString* target, bool* found) const {
    if (!target || !found)
        return kErrBadArgument;
    *found = m_type == kExternalHyperlink;
    // Another type is not an error: the target is then left untouched.
    return *found ? target->Copy(m_target) : kResultOk;
}

bool DFieldInfo::GetInternalHyperlinkData(uint32_t* bookmark) const {
    if (m_type != kInternalHyperlink || !bookmark)
        return false;
    *bookmark = m_bookmark;
    return true;
}

bool DFieldInfo::GetPageRefData(uint32_t* bookmark) const {
    if (m_type != kPageRef || !bookmark)
        return false;
    *bookmark = m_bookmark;
    return true;
}
