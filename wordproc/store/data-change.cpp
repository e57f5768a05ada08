// The data-change records and the message that carries them to the views.
#include "wordproc/store/data-change.h"

#include <algorithm>
#include <new>

namespace {

// Only the marker counts as absent; 0 is a real CP and is treated as set.
bool IsSet(uint32_t v) {
    return v != kUnsetCp;
}

// The larger of two ends where an unset end counts as absent: the marker is larger than any
// CP, so a plain maximum would turn a set end into "unset".
uint32_t LargerEnd(uint32_t a, uint32_t b) {
    // With one end unset the other wins, so unset and 30 give 30. With both unset the result is
    // the marker again, and the merged end stays unset.
    if (!IsSet(a))
        return b;
    if (!IsSet(b))
        return a;
    return std::max(a, b);
}

} // namespace

// Regions 10..20 and 40..50 merge to 10..50, so the gap between them counts as changed too. This
// record keeps its own domain and text box even when the other's differ, and `other` is left as it
// was.
ResultCode DataChange::Union(const DataChange& other) {
    const bool sameRegion = domain == other.domain && textBox == other.textBox;
    // Starts: the marker is larger than any CP, so the minimum already prefers a set value.
    preStart = std::min(preStart, other.preStart);
    preEnd = LargerEnd(preEnd, other.preEnd);
    postStart = std::min(postStart, other.postStart);
    postEnd = LargerEnd(postEnd, other.postEnd);
    delta += other.delta;
    flags |= other.flags;
    // The smaller set value wins: unset with 7 gives 7, 3 with 7 gives 3, and two unset values
    // stay unset.
    low = !IsSet(low) ? other.low : IsSet(other.low) ? std::min(low, other.low) : low;
    high = LargerEnd(high, other.high);
    // The count is dropped rather than summed, so a caller that needs one must set it after the
    // union.
    count = 0;
    return sameRegion ? kResultOk : kErrBadArgument;
}

// The CPs are unsigned, so they are compared with < instead of subtracted, which would wrap. Only
// the starts decide: two records with equal starts and different ends compare as 0. An unset start
// sorts after every real CP.
int DDataChangeCompare(const DataChange* a, const DataChange* b) {
    if (a->preStart != b->preStart)
        return a->preStart < b->preStart ? -1 : 1;
    if (a->postStart != b->postStart)
        return a->postStart < b->postStart ? -1 : 1;
    return 0;
}

DDataChangeMessage::DDataChangeMessage() : DMessage(WordMessage::kDataChange) {
    InitDataChanges();
}

DDataChangeMessage::~DDataChangeMessage() {
    InitDataChanges();
    for (auto& list : m_changes)
        list.Reset();
}

// The lists hold owning raw pointers, so the records must be deleted before Reset drops the
// pointers, or they would leak. A record pointer obtained earlier from this message dangles after
// this call.
void DDataChangeMessage::InitDataChanges() {
    m_flags = 0;
    m_kind = 0;
    for (auto& list : m_changes) {
        for (unsigned i = 0; i < list.GetCount(); ++i)
            delete list.GetData()[i];
        list.Reset();
    }
}

unsigned DDataChangeMessage::GetNumChangesForDomain(DomainType domain) const {
    return domain < kDomainCount ? m_changes[domain].GetCount() : 0;
}

ResultCode DDataChangeMessage::AddDataChangeForDomain(DomainType domain, DataChange** out) {
    if (domain >= kDomainCount || !out)
        return kErrBadArgument;
    // The nothrow form yields null on failure, which lets the method report kErrNoMemory instead
    // of throwing.
    auto* change = new (std::nothrow) DataChange(domain);
    if (!change)
        return kErrNoMemory;
    const ResultCode rc = m_changes[domain].AddItem(change);
    // The list did not take the record, so nothing else would free it. *out is written only after
    // the append has succeeded; from then on the list owns the record and the caller merely
    // borrows it.
    if (rc != kResultOk) {
        delete change;
        return rc;
    }
    *out = change;
    return kResultOk;
}

ResultCode DDataChangeMessage::GetDataChangeForDomainAndIndex(DomainType domain, unsigned index,
                                                              bool create, DataChange** out) {
    if (domain >= kDomainCount || !out)
        return kErrBadArgument;
    // The index plays no part on this path: asking for index 3 of an empty list with create set
    // returns the new record, which sits at index 0.
    if (create && m_changes[domain].GetCount() == 0)
        return AddDataChangeForDomain(domain, out);
    return m_changes[domain].GetItem(index, out);
}

ResultCode DDataChangeMessage::GetDataChangeForDomainAndIndex(DomainType domain, unsigned index,
                                                              DataChange** out) {
    return GetDataChangeForDomainAndIndex(domain, index, false, out);
}

ResultCode DDataChangeMessage::GetLastDataChangeForDomain(DomainType domain, DataChange** out) {
    if (domain >= kDomainCount || !out)
        return kErrBadArgument;
    const unsigned count = m_changes[domain].GetCount();
    // Because an empty list gets its record here, the update methods built on this one need no
    // earlier AddDataChangeForDomain call.
    if (count == 0)
        return AddDataChangeForDomain(domain, out);
    *out = m_changes[domain].GetData()[count - 1];
    return kResultOk;
}

// Searches from the back so that the match nearest the end wins. The index runs from count down to
// 1 and is used as i - 1, because an unsigned counter tested with >= 0 would never stop. The
// domain is not checked here; the caller must have done so.
DataChange* DDataChangeMessage::FindLast(DomainType domain, int32_t textBox) {
    DVector<DataChange*>& list = m_changes[domain];
    for (unsigned i = list.GetCount(); i > 0; --i) {
        if (list.GetData()[i - 1]->textBox == textBox)
            return list.GetData()[i - 1];
    }
    return nullptr;
}

ResultCode DDataChangeMessage::GetLastDataChangeForTextboxId(int32_t textBox, DomainType domain,
                                                             DataChange** out) {
    if (domain >= kDomainCount || !out)
        return kErrBadArgument;
    if (DataChange* found = FindLast(domain, textBox)) {
        *out = found;
        return kResultOk;
    }
    DVector<DataChange*>& list = m_changes[domain];
    // A record made without an identifier, for instance through AddFlagForDomain, carries
    // kNoTextBox. The first text box that finds no record of its own claims it, so what was stored
    // there stays with that box and no second record is made.
    if (domain == kDomainTextBoxes && list.GetCount() > 0) {
        DataChange* last = list.GetData()[list.GetCount() - 1];
        if (last->textBox == kNoTextBox) {
            last->textBox = textBox;
            *out = last;
            return kResultOk;
        }
    }
    OSTX_TRY(AddDataChangeForDomain(domain, out));
    (*out)->textBox = textBox;
    return kResultOk;
}

namespace {

// The record an update of (domain, text box) goes to: per text box in the text-box domain.
ResultCode LastFor(DDataChangeMessage* message, DomainType domain, int32_t textBox,
                   DataChange** out) {
    // In the other domains the textBox argument is dropped, so its value has no effect there.
    if (domain == kDomainTextBoxes)
        return message->GetLastDataChangeForTextboxId(textBox, domain, out);
    return message->GetLastDataChangeForDomain(domain, out);
}

} // namespace

// No text box is passed, so even in the text-box domain the flags go to the last record, whichever
// box it belongs to.
ResultCode DDataChangeMessage::AddFlagForDomain(DomainType domain, uint32_t flags) {
    DataChange* change = nullptr;
    OSTX_TRY(GetLastDataChangeForDomain(domain, &change));
    change->flags |= flags;
    return kResultOk;
}

ResultCode DDataChangeMessage::UpdateDelta(DomainType domain, int32_t textBox, int32_t delta) {
    DataChange* change = nullptr;
    OSTX_TRY(LastFor(this, domain, textBox, &change));
    change->delta += delta;
    return kResultOk;
}

ResultCode DDataChangeMessage::StoreInitialSelection(DomainType domain, int32_t textBox,
                                                     uint32_t start, uint32_t end) {
    DataChange* change = nullptr;
    OSTX_TRY(LastFor(this, domain, textBox, &change));
    // Both ranges start out equal, and UpdatePostEditRangeByDelta later moves the post-edit end.
    // Outside the text-box domain, storing 10..20 and then applying a delta of 5 leaves 10..20
    // before the edit and 10..25 after it.
    change->preStart = change->postStart = start;
    change->preEnd = change->postEnd = end;
    return kResultOk;
}

ResultCode DDataChangeMessage::UpdatePostEditRangeByDelta(DomainType domain, int32_t textBox,
                                                          int32_t delta) {
    DataChange* change = nullptr;
    OSTX_TRY(LastFor(this, domain, textBox, &change));
    // CPs are moved modulo 2^32 like the stored values; a negative delta lowers them.
    change->postEnd += uint32_t(delta);
    // A deletion can carry the end below the start: 10..10 with a delta of -3 puts the end at 7,
    // and the swap turns that into 7..10, keeping start <= end.
    if (change->postEnd < change->postStart)
        std::swap(change->postEnd, change->postStart);
    if (domain != kDomainTextBoxes)
        return kResultOk;

    // Text boxes share one CP space: the stories after this one move with the edit, and the
    // edits of the stories before it have already moved this one's pre-edit range.
    int64_t before = 0;
    DVector<DataChange*>& list = m_changes[domain];
    for (unsigned i = 0; i < list.GetCount(); ++i) {
        DataChange* other = list.GetData()[i];
        // Further records of the same text box are neither moved nor counted; only those of other
        // boxes are.
        if (other == change || other->textBox == textBox)
            continue;
        // The comparison uses this record's start after any swap above. A record with an equal
        // start falls into the other branch and counts as lying before.
        if (other->postStart > change->postStart) {
            other->postStart += uint32_t(delta);
            other->postEnd += uint32_t(delta);
        } else {
            before += other->delta;
        }
    }
    // If an earlier box has a delta of 4 and this one's pre-edit range was stored as 54..60, the
    // range becomes 50..56, its place before that other edit.
    if (before != 0) {
        change->preStart -= uint32_t(before);
        change->preEnd -= uint32_t(before);
    }
    return kResultOk;
}

ResultCode DDataChangeMessage::ConditionallyCombineDataChanges(DomainType domain, uint32_t start,
                                                               uint32_t end, bool* needNew,
                                                               DataChange** out) {
    if (domain >= kDomainCount || !needNew)
        return kErrBadArgument;
    DVector<DataChange*>& list = m_changes[domain];
    if (out)
        *out = nullptr;
    *needNew = true;
    if (list.GetCount() == 0)
        return kResultOk;
    DataChange* last = list.GetData()[list.GetCount() - 1];
    // Only the last record is tested for containing the new range; the loop below looks at the
    // whole list for records that the new range contains.
    if ((start >= last->preStart && end <= last->preEnd) || start == last->preStart) {
        *needNew = false;
        if (out)
            *out = last;
        return kResultOk;
    }
    DataChange* widened = nullptr;
    for (unsigned i = 0; i < list.GetCount();) {
        DataChange* change = list.GetData()[i];
        // With records at 5..8 and 12..14, a request for 0..20 widens the first to 0..20 and drops
        // the second. A record that only partly overlaps the request is kept unchanged.
        if (change->preStart < start || change->preEnd > end) {
            ++i;
            continue;
        }
        if (!widened) {
            widened = change;
            // Only the CPs are overwritten; the delta and flags already gathered in this record
            // stay.
            change->preStart = change->postStart = start;
            change->preEnd = change->postEnd = end;
            ++i;
            continue;
        }
        // The pointer leaves the list before the record is deleted, so the list never holds a
        // dangling one. The index is not advanced, since the next record has moved into this slot.
        OSTX_TRY(list.DeleteItem(i));
        delete change;
    }
    *needNew = widened == nullptr;
    if (out)
        *out = widened;
    return kResultOk;
}

// The pointers are reordered in place, so afterwards the "last" record of a list is the one that
// sorts highest, not the one added latest. Records that compare equal keep their order.
void DDataChangeMessage::SortChangesForBroadcast() {
    for (auto& list : m_changes) {
        if (list.GetCount() < 2)
            continue;
        std::stable_sort(
            list.GetData(), list.GetData() + list.GetCount(),
            [](const DataChange* a, const DataChange* b) { return DDataChangeCompare(a, b) < 0; });
    }
}
