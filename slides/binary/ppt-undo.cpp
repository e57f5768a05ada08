// Undo and redo of the binary model: the change tracker's records played backwards and
// forwards, slide orders restored, and the lists read again where the records held them.
#include <memory>
#include <new>

#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"

namespace Brommel_Ostrane_Stagewell {

namespace ppt_undo {

// Slide and notes containers are the types whose records are also kept in m_watched, so the replay
// must update that list when it removes or creates one.
bool IsPageContainer(uint16_t type) {
    return type == kRtSlide || type == kRtNotes;
}

} // namespace ppt_undo

// `exists` says whether a record should already stand at `position`. When it is false the position
// is only an insertion point, so one equal to the stream size passes. When it is true the header
// and the whole body must lie inside the stream.
ResultCode DPowerPointFile::CheckReplayPosition(uint32_t position, bool exists) {
    // A position from the change log is checked against the stream before it is used.
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    // The first test guards the second: once `position` is not above `size`, the unsigned `size -
    // position` cannot wrap.
    if (position > size || (exists && size - position < kPptHeaderSize))
        return kErrPptBadChangeLog;
    if (!exists)
        return kResultOk;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, position, nullptr, nullptr, &length));
    bool watched = false;
    // The length goes in by address, so a figure held for a watched container can take the place
    // of the one read from the header. The `watched` answer itself is not needed.
    m_watched.Find(position, &length, &watched);
    return length <= size - position - kPptHeaderSize ? kResultOk : kErrPptBadChangeLog;
}

// Takes the loaded change back entry by entry. The two lengths of an entry choose the action: a
// record the change added is destroyed, one it removed is created from its original data, and one
// present on both sides is rewritten. Reloads are not done here but collected in `flags` for
// HandlePostChangeFlags.
ResultCode DPowerPointFile::UndoRecordBasedChange(uint32_t* flags) {
    using ppt_undo::IsPageContainer;
    const unsigned count = m_change->GetTrackedCount();
    for (unsigned i = 0; i < count; ++i) {
        // Positions move as earlier records are put back: read the entry afresh each time.
        const PrvTrackedRecord r = m_change->GetTracked()[i];
        // kPptNotSet means the record did not exist on that side of the change. A length of zero
        // is still an existing, empty record.
        const bool before = r.originalLength != kPptNotSet;
        const bool after = r.modifiedLength != kPptNotSet;
        // The stream now holds the state after the change, so a record is expected at the position
        // only if `after` is true.
        OSTX_TRY(CheckReplayPosition(r.position, after));
        if (after && !before) {
            if (IsPageContainer(r.modifiedType)) {
                uint32_t length = 0;
                OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, r.position, nullptr, nullptr, &length));
                bool watched = false;
                m_watched.Find(r.position, &length, &watched);
                // The watch entry and the persist entry are both found by position, so they go
                // before DestroyRecord, while the header can still be read there.
                OSTX_TRY(RemoveContainerFromWatch(r.position, kPptHeaderSize + length));
            }
            if (r.flags & kPptTrackedPersistRef)
                OSTX_TRY(RemovePersistDirectoryEntry(r.position));
            if (r.modifiedType == kRtSlidePersistAtom)
                *flags |= kPostSlideList | kPostNotesList;
            OSTX_TRY(DestroyRecord(r.position));
        } else if (before && !after) {
            OSTX_TRY(CreateRecord(r.position, r.originalFlags, r.originalType, r.originalLength,
                                  r.originalData));
            // Watching comes after CreateRecord because the container has to be in the stream at
            // this position first.
            if (IsPageContainer(r.originalType))
                OSTX_TRY(AddNotesOrSlideContainerToWatch(r.position));
            if (r.originalType == kRtSlidePersistAtom)
                *flags |= kPostSlideList | kPostNotesList;
        } else if (before && after) {
            // The modified length comes before the original one because the step runs from the new
            // state to the old. For a record that grew from 20 to 32, undo passes 32 then 20, and
            // redo passes 20 then 32.
            OSTX_TRY(ModifyRecord(r.position, r.diffStart, r.modifiedLength, r.originalLength,
                                  r.originalData, r.originalType, r.originalFlags));
            if (r.originalType == kRtDocumentAtom)
                *flags |= kPostDocumentAtom;
        } else {
            return kErrPptTrackedNowhere;
        }
    }
    *flags |= kPostReloadSlide;
    return kResultOk;
}

// Mirror of UndoRecordBasedChange: the stream holds the state before the change, so `before`
// decides whether a record must exist, and the modified type, flags and data are written.
ResultCode DPowerPointFile::RedoRecordBasedChange(uint32_t* flags) {
    using ppt_undo::IsPageContainer;
    const unsigned count = m_change->GetTrackedCount();
    for (unsigned i = 0; i < count; ++i) {
        const PrvTrackedRecord r = m_change->GetTracked()[i];
        const bool before = r.originalLength != kPptNotSet;
        const bool after = r.modifiedLength != kPptNotSet;
        OSTX_TRY(CheckReplayPosition(r.position, before));
        if (before && !after) {
            if (IsPageContainer(r.originalType)) {
                uint32_t length = 0;
                OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, r.position, nullptr, nullptr, &length));
                bool watched = false;
                m_watched.Find(r.position, &length, &watched);
                OSTX_TRY(RemoveContainerFromWatch(r.position, kPptHeaderSize + length));
            }
            OSTX_TRY(DestroyRecord(r.position));
            if (r.originalType == kRtSlidePersistAtom)
                *flags |= kPostSlideList | kPostNotesList;
        } else if (after && !before) {
            OSTX_TRY(CreateRecord(r.position, r.modifiedFlags, r.modifiedType, r.modifiedLength,
                                  r.modifiedData));
            if (IsPageContainer(r.modifiedType))
                OSTX_TRY(AddNotesOrSlideContainerToWatch(r.position));
            // The recorded reference is used again, so the record returns to the persist directory
            // under the number it had.
            if (r.flags & kPptTrackedPersistRef)
                OSTX_TRY(AddPersistDirectoryEntry(r.position, r.persistRef));
            if (r.modifiedType == kRtSlidePersistAtom)
                *flags |= kPostSlideList | kPostNotesList;
        } else if (before && after) {
            OSTX_TRY(ModifyRecord(r.position, r.diffStart, r.originalLength, r.modifiedLength,
                                  r.modifiedData, r.modifiedType, r.modifiedFlags));
            if (r.originalType == kRtDocumentAtom)
                *flags |= kPostDocumentAtom;
        } else {
            return kErrPptTrackedNowhere;
        }
    }
    *flags |= kPostReloadSlide;
    return kResultOk;
}

namespace ppt_undo {

/// The whole slide order with the moved range taken from `ids`.
ResultCode WantedOrder(const DVector<PrvSlideEntry>& slides, uint32_t first, uint32_t moved,
                       const uint32_t* ids, std::unique_ptr<uint32_t[]>* order) {
    const uint32_t count = slides.GetCount();
    // Testing `first` first keeps `count - first` from wrapping, and the second test keeps `first
    // + moved` within `count` in the loop below.
    if (first > count || moved > count - first)
        return kErrPptBadChangeLog;
    // At least one element is allocated, so an empty slide list still gives a non-null array and
    // null means only that memory ran out.
    order->reset(new (std::nothrow) uint32_t[count ? count : 1]);
    if (!*order)
        return kErrPptNoMemory;
    // With slides 10, 11, 12, 13, `first` 1, `moved` 2 and ids 12, 11, the order becomes 10, 12,
    // 11, 13.
    for (uint32_t i = 0; i < count; ++i)
        (*order)[i] = (i >= first && i < first + moved) ? ids[i - first]
                                                        : slides.GetData()[i].atom.slideId;
    return kResultOk;
}

} // namespace ppt_undo

// The change log keeps ids for the moved range only, while MoveSlides is given the complete order,
// so the rest is filled in from the current list.
ResultCode DPowerPointFile::UndoSlideSorterChange() {
    std::unique_ptr<uint32_t[]> order;
    OSTX_TRY(ppt_undo::WantedOrder(m_slides, m_change->GetFirstMoved(), m_change->GetMovedCount(),
                                   m_change->GetOldSlideIds(), &order));
    return MoveSlides(order.get(), m_slides.GetCount());
}

ResultCode DPowerPointFile::RedoSlideSorterChange() {
    std::unique_ptr<uint32_t[]> order;
    OSTX_TRY(ppt_undo::WantedOrder(m_slides, m_change->GetFirstMoved(), m_change->GetMovedCount(),
                                   m_change->GetNewSlideIds(), &order));
    return MoveSlides(order.get(), m_slides.GetCount());
}

// The lists are read again before the selection is compared with the slide count, since the replay
// may have changed that count. A slide order change leaves `flags` at zero and passes straight
// through.
ResultCode DPowerPointFile::HandlePostChangeFlags(const PptSelection& selection, uint32_t flags) {
    if (flags & kPostSlideList)
        OSTX_TRY(ReloadSlideList());
    if (flags & kPostNotesList)
        OSTX_TRY(ReloadNotesList());
    if (flags & kPostDocumentAtom)
        OSTX_TRY(ReloadDocumentAtom());
    if (!(flags & kPostReloadSlide))
        return kResultOk;
    // The selected index can lie past the end, for example after the last slide was removed; there
    // is then no slide to reload.
    if (selection.start.slide >= m_slides.GetCount())
        return kResultOk;
    return BroadcastSlideReloadMessage(selection.start.slide);
}

void DPowerPointFile::EmptySlideCache() {
    for (unsigned i = 0; i < m_slideCache.GetCount(); ++i)
        if (m_slideCache.GetData()[i].slide)
            m_slideCache.GetData()[i].slide->Release();
    m_slideCache.Reset();
}

// Replays one logged change. It answers kPptReplayRunDone when that change ends the run in the
// direction of travel, kResultOk when the caller should go on, and otherwise the failure.
ResultCode DPowerPointFile::ReplayChange(bool undo) {
    OSTX_TRY(undo ? m_change->LoadPreviousChange() : m_change->LoadNextChange());
    ClearTextCacheInCachedSlides();
    const uint8_t type = m_change->GetChangeType();
    const uint8_t kind = type & kPptChangeTypeMask;
    const PptSelection selection =
        undo ? m_change->GetSelectionBefore() : m_change->GetSelectionAfter();
    // The id is looked up before the replay, because afterwards the slide is no longer in
    // m_slides. It stays kPptUnknown, and no message is sent, if the index is out of range.
    uint32_t deleted = kPptUnknown;
    if (!undo && kind == kPptChangeSlideDelete) {
        const uint16_t at = m_change->GetSelectionBefore().start.slide;
        if (at < m_slides.GetCount())
            deleted = m_slides.GetData()[at].atom.slideId;
    }
    uint32_t flags = 0;
    ResultCode rc = kResultOk;
    if (kind == kPptChangeSlideOrder)
        rc = undo ? UndoSlideSorterChange() : RedoSlideSorterChange();
    else
        rc = undo ? UndoRecordBasedChange(&flags) : RedoRecordBasedChange(&flags);
    // The cache may hold the slide whose insertion was just undone, so its references are released
    // before the lists are reloaded and the messages go out.
    if (rc == kResultOk && undo && kind == kPptChangeSlideInsert)
        EmptySlideCache();
    if (rc == kResultOk)
        rc = HandlePostChangeFlags(selection, flags);
    if (rc == kResultOk && deleted != kPptUnknown)
        rc = BroadcastSlideDeleteMessage(deleted);
    if (rc == kResultOk)
        rc = SetSelectionInternal(selection);
    // The loaded change is cleared after a failed replay too, but the replay's own failure is
    // reported first.
    const ResultCode cleared = m_change->ClearLoadedChange();
    OSTX_TRY(rc);
    OSTX_TRY(cleared);
    // For a run A, B, C, undo replays C, B, A and stops at A, which carries the start mark; redo
    // replays A, B, C and stops at C, which carries the end mark.
    return (type & (undo ? kPptChangeRunStart : kPptChangeRunEnd)) ? kPptReplayRunDone
                                                                   : kResultOk;
}

// Undoes one whole run, not a single change. The loop ends at the run's start, at a failure, or
// when nothing is left to undo.
ResultCode DPowerPointFile::Undo() {
    if (!m_change)
        return kErrPptMissing;
    OSTX_TRY(m_change->BreakChangesRun());
    // The flag is set around the whole loop. Failures leave by `break`, not by return, so it is
    // cleared on that path as well.
    m_undoing = true;
    ResultCode rc = kResultOk;
    while (m_change->CheckUndo()) {
        rc = ReplayChange(true);
        if (rc != kResultOk)
            break;
    }
    m_undoing = false;
    // kPptReplayRunDone is only a signal between ReplayChange and its callers and must not get out
    // as a failure.
    if (rc == kPptReplayRunDone)
        rc = kResultOk;
    OSTX_TRY(rc);
    return BroadcastDataRedrawMessage();
}

ResultCode DPowerPointFile::Redo() {
    if (!m_change)
        return kErrPptMissing;
    OSTX_TRY(m_change->BreakChangesRun());
    m_undoing = true;
    ResultCode rc = kResultOk;
    while (m_change->CheckRedo()) {
        rc = ReplayChange(false);
        if (rc != kResultOk)
            break;
    }
    m_undoing = false;
    if (rc == kPptReplayRunDone)
        rc = kResultOk;
    OSTX_TRY(rc);
    return BroadcastDataRedrawMessage();
}

// Edited means that something can still be undone, so a document whose changes were all undone
// counts as unedited, as does one without a change tracker.
ResultCode DPowerPointFile::GetFileEdited(bool* edited) {
    if (!edited)
        return kErrBadArgument;
    *edited = false;
    if (!m_change)
        return kResultOk;
    OSTX_TRY(m_change->BreakChangesRun());
    *edited = m_change->CheckUndo();
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
