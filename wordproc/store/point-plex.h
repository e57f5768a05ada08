// DPointPlex: a plex whose entry i marks the one position CP i with record i (field marks,
// bookmark ends, note and comment references, shape anchors); the final CP only closes the
// array. Points follow text edits through one pending shift and are found by binary search.
#pragma once

#include "wordproc/store/plex.h"

class DPointPlex : public DPlex {
public:
    DPointPlex() = default;
    ~DPointPlex() override = default;

    /// Binary search over points 0 .. n - 1: `found` for an exact hit (`index` then names a
    /// point at `cp`), else `index` is the last point before `cp` (0 when none). A `cp` at or
    /// past the final CP gives kErrPlexIndex.
    OSTX_NODISCARD virtual ResultCode GetPointIndex(unsigned cp, bool* found, unsigned* index);
    /// Index n is the final CP (its record is not meaningful); past it kErrPlexIndex.
    OSTX_NODISCARD virtual ResultCode GetPointByIndex(unsigned index, unsigned* cp, void* record);
    OSTX_NODISCARD virtual ResultCode GetPointByOffset(unsigned cp, unsigned* cpOut, void* record);
    OSTX_NODISCARD virtual ResultCode SetPointByIndex(unsigned index, unsigned* cp, void* record);
    OSTX_NODISCARD virtual ResultCode StoreShift(unsigned index, int delta);
    OSTX_NODISCARD virtual ResultCode GetShift(unsigned* index, int* delta);
    /// Where a new point at `cp` goes: after every point at or before it.
    OSTX_NODISCARD virtual ResultCode GetInsertionIndex(unsigned cp, unsigned* index, bool* found);
    virtual void ObjectSpecificVerify() {}

    OSTX_NODISCARD ResultCode AddText(unsigned cp, int count) override;
    OSTX_NODISCARD ResultCode RemoveText(unsigned cp, unsigned end) override;
    OSTX_NODISCARD ResultCode InsertAt(unsigned index, unsigned cp, void* record) override;
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index) override;
    OSTX_NODISCARD ResultCode UndoInsert(unsigned index, unsigned cp) override;
    OSTX_NODISCARD ResultCode UndoDelete(unsigned index, unsigned cp, void* record) override;
    OSTX_NODISCARD ResultCode UndoShift(unsigned cp, int delta) override;
    OSTX_NODISCARD ResultCode UndoData(unsigned index, void* record) override;
    OSTX_NODISCARD ResultCode UndoOffset(unsigned index, unsigned cp) override;
    OSTX_NODISCARD ResultCode CheckData() override { return kResultOk; }
    void Verify() override { ObjectSpecificVerify(); }

    /// The first point at or after `cp` (the first of several at one CP).
    OSTX_NODISCARD ResultCode FindNextPointForward(unsigned cp, bool* found, unsigned* index);
    /// The last point strictly before `cp`.
    OSTX_NODISCARD ResultCode FindNextPointBackward(unsigned cp, bool* found, unsigned* index);
    /// Writes the final CP (nothing for an empty plex).
    OSTX_NODISCARD ResultCode SetLastOffset(unsigned cp);

protected:
    /// The first CP index in [0, n] whose CP is at or after (after, with `strict`) `cp`.
    unsigned LowerBound(unsigned cp, bool strict) const;
};
