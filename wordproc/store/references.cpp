/*
 * Keeps note and textbox references in step with the stories they point to. Reference i belongs to
 * story i, so deleting a reference first broadcasts the deletion of that story's text and then
 * removes the entry. Insertions, and deletions that broadcast, also flag the current domain's data
 * change with the kind of reference touched.
 */
#include "wordproc/store/references.h"

#include <new>

#include "core/messages.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/store-messages.h"

bool DFndRef::IsEndnotes() const {
    // The package model keeps endnote references as data type 102.
    return GetStructure() == IFib::kPlcfendRef || GetStructure() == kXmlEndnoteRefs;
}

bool DFndRef::IsTextboxes() const {
    return GetStructure() == kXmlTextboxRefs;
}

ResultCode DFndRef::MarkDataChange() {
    if (!m_dataChange || !m_domains)
        return kResultOk;
    const DomainType domain = m_domains->GetCurrentDomain();
    if (m_dataChange->GetNumChangesForDomain(domain) == 0)
        return kResultOk; // the views are not being told of this edit
    if (IsTextboxes())
        return m_dataChange->AddFlagForDomain(domain, kTextboxFlag);
    // A structure that is neither textboxes nor endnotes counts as footnotes and gets flag 1.
    return m_dataChange->AddFlagForDomain(domain, IsEndnotes() ? 2u : 1u);
}

ResultCode DFndRef::InsertAt(unsigned index, unsigned cp, void* record) {
    OSTX_TRY(DPointPlex::InsertAt(index, cp, record));
    return MarkDataChange();
}

ResultCode DFndRef::DeleteAt(unsigned index) {
    if (index >= GetCount())
        return kErrPlexIndex;
    if (m_stories && m_listeners) {
        // Checked against the story plex: a reference without a story queues nothing bogus.
        if (index >= m_stories->GetCount())
            return kErrPlexIndex;
        unsigned start = 0, end = 0;
        // The story's bounds are read and broadcast while the reference still exists. If a step up
        // to the broadcast fails, the entry stays in place.
        OSTX_TRY(m_stories->GetRangeByIndex(index, &start, &end, nullptr));
        auto* message = new (std::nothrow) DDeleteMessage;
        if (!message)
            return kErrWordStoreNoMemory;
        message->SetDomain(IsTextboxes()  ? kDomainTextBoxes
                           : IsEndnotes() ? kDomainEndnotes
                                          : kDomainFootnotes);
        message->SetStartCp(start);
        message->SetEndCp(end);
        ResultCode rc = MarkDataChange();
        if (rc == kResultOk)
            rc = m_listeners->BroadcastMessage(WordChannel::kDelete, message);
        // The result is checked only after this, so that the message is released on failure too.
        message->Release();
        OSTX_TRY(rc);
    }
    return DPointPlex::DeleteAt(index);
}

ResultCode DFndRef::CheckData() {
    if (m_fib && GetCount() > 0) {
        // The final CP must lie one past the whole text: with 120 characters in total it is set to
        // 121.
        const unsigned expected = m_fib->GetTotalTextCount() + 1;
        unsigned last = 0;
        OSTX_TRY(GetPointByIndex(GetCount(), &last, nullptr));
        if (last != expected)
            OSTX_TRY(SetLastOffset(expected));
    }
    return DPointPlex::CheckData();
}
