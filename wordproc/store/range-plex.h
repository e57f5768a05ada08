// DRangePlex: a plex whose entry i covers the text [CP i, CP i + 1) with record i (sections,
// headers, note and comment texts, proofing marks, tracked changes, the list-and-table cache).
// Entries follow text edits through one pending shift; the last range found is cached, and two
// cursors read ranges and records in order from there.
#pragma once

#include "wordproc/store/plex.h"

class DRangePlex : public DPlex {
public:
    DRangePlex() = default;
    ~DRangePlex() override = default;

    /// The range with start <= cp < end. A CP equal to the final CP counts as the last range's
    /// (text typed at the end of the covered text extends it). kErrPlexIndex when none.
    OSTX_NODISCARD virtual ResultCode GetRangeIndex(unsigned cp, unsigned* index);
    /// kErrPlexIndex for index >= n. Any out-parameter may be null; the record in memory form.
    OSTX_NODISCARD virtual ResultCode GetRangeByIndex(unsigned index, unsigned* start,
                                                      unsigned* end, void* record);
    /// Writes the parts given (a CP write first applies a pending shift at or before it).
    OSTX_NODISCARD virtual ResultCode SetRangeByIndex(unsigned index, unsigned* start,
                                                      unsigned* end, void* record);
    OSTX_NODISCARD virtual ResultCode GetRangeByOffset(unsigned cp, unsigned* start, unsigned* end,
                                                       void* record);
    OSTX_NODISCARD virtual ResultCode SetRangeByOffset(unsigned cp, unsigned* start, unsigned* end,
                                                       void* record);
    /// Sequential reading: the range after the last one read or found (range 0 when none).
    OSTX_NODISCARD virtual ResultCode GetRangeFront(unsigned* start, unsigned* end);
    /// The range before the last one read or found.
    OSTX_NODISCARD virtual ResultCode GetRangeBack(unsigned* start, unsigned* end);
    /// The record at the data cursor; the cursor moves forwards (backwards).
    OSTX_NODISCARD virtual ResultCode GetDataFront(void* record);
    OSTX_NODISCARD virtual ResultCode GetDataBack(void* record);
    /// Rewrites record `index` (0x7FFF7FFF: the range holding `cp`) when it differs from
    /// `record`, recording old and new (kDataAfter with `afterShift`, else kDataBefore).
    OSTX_NODISCARD virtual ResultCode EditRangeData(unsigned index, unsigned cp, void* record,
                                                    bool afterShift);
    /// Splits the range holding `cp` at `cp`; both halves keep its record. Recorded.
    OSTX_NODISCARD virtual ResultCode CreateNewRange(unsigned cp);
    /// The pending shift starts at CP index + 1 (the end of range `index`).
    OSTX_NODISCARD virtual ResultCode StoreShift(unsigned index, int delta);
    virtual void ObjectSpecificVerify() {}

    /// DPlex's load; the cache and the cursors start empty.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned structure) override;
    OSTX_NODISCARD ResultCode AddText(unsigned cp, int count) override;
    OSTX_NODISCARD ResultCode RemoveText(unsigned cp, unsigned end) override;
    /// CP `cp` at index, the record at index - 1: the range now ending at `cp` gets `record`.
    OSTX_NODISCARD ResultCode InsertAt(unsigned index, unsigned cp, void* record) override;
    /// Removes CP index and record index - 1: the two ranges merge, keeping the later record.
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index) override;
    OSTX_NODISCARD ResultCode UndoInsert(unsigned index, unsigned cp) override;
    OSTX_NODISCARD ResultCode UndoDelete(unsigned index, unsigned cp, void* record) override;
    OSTX_NODISCARD ResultCode UndoShift(unsigned cp, int delta) override;
    OSTX_NODISCARD ResultCode UndoData(unsigned index, void* record) override;
    OSTX_NODISCARD ResultCode UndoOffset(unsigned index, unsigned cp) override;
    OSTX_NODISCARD ResultCode AppendRawData(unsigned count, const unsigned* cps,
                                            const void* records) override;
    /// Proofing plexes whose first range is empty or unreadable are cleared; the last range of
    /// a note or comment text plex is made 3 CPs long.
    OSTX_NODISCARD ResultCode CheckData() override;
    OSTX_NODISCARD ResultCode Undo() override;
    OSTX_NODISCARD ResultCode Redo() override;
    void Verify() override { ObjectSpecificVerify(); }

    /// Adds the pending delta to a start and an end of range `index` as read from the array.
    void AdjustEntryByShift(unsigned index, unsigned* start, unsigned* end) const;
    void EnableCache() { m_cacheEnabled = true; }
    void DisableCache() {
        ClearCache();
        m_cacheEnabled = false;
    }
    void ClearCache() {
        m_cacheIndex = kUnset;
        m_cacheStart = kUnset;
        m_cacheEnd = kUnset;
    }
    /// Both place the data cursor on record `index`.
    void SetProgressiveDataSearch(unsigned index) { m_dataCursor = index; }
    void SetRegressiveDataSearch(unsigned index) { m_dataCursor = index; }

protected:
    /// The range holding `cp` as AddText sees it: false beyond the final CP.
    bool FindHolding(unsigned cp, unsigned* index) const;

    unsigned m_cacheIndex = kUnset;
    unsigned m_cacheStart = kUnset;
    unsigned m_cacheEnd = kUnset;
    bool m_cacheEnabled = true;
    /// Range index the front and back cursors continue from (kUnset: none read yet).
    unsigned m_frontIndex = kUnset;
    unsigned m_backIndex = kUnset;
    unsigned m_dataCursor = 0;
};
