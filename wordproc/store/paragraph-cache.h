// DLvc: the list-and-table paragraph cache, one range per paragraph of the whole document text
// with an 8-byte entry (table depth, row-end and list-start flags, list level, ilfo, lsid), so
// that table structure and list numbering are answered without reading paragraph properties.
// The last range is stored 2 CPs longer than the text and reported without them.
#pragma once

#include <cstdint>
#include <vector>

#include "wordproc/store/data-change.h"
#include "wordproc/store/range-plex.h"

/// One paragraph's entry, in memory form.
struct LvcEntry {
    static constexpr uint8_t kRowEnd = 0x01;
    static constexpr uint8_t kListStart = 0x02;
    static constexpr uint8_t kSectionBreak = 0x04;
    static constexpr uint8_t kModelFlag = 0x08;
    uint8_t depth = 0;
    /// Bit 0 row end, bit 1 list start, bits 2-3 the models', bits 4-7 the list level.
    uint8_t flags = 0;
    uint16_t ilfo = 0;
    uint32_t lsid = 0;

    bool InList() const { return ilfo != 0; }
    bool ListStart() const { return (flags & kListStart) != 0; }
    uint8_t Level() const { return flags >> 4; }
};
static_assert(sizeof(LvcEntry) == 8);

class DLvc : public DRangePlex {
public:
    /// No limit for a bounds walk.
    static constexpr unsigned kNoLimit = 0x7FFE7FFE;
    /// No paragraph found.
    static constexpr unsigned kNotFound = 0x7FFF7FFF;

    /// The last range ends 2 CPs earlier than stored (structure 95).
    OSTX_NODISCARD ResultCode GetRangeByIndex(unsigned index, unsigned* start, unsigned* end,
                                              void* record) override;
    /// The run of consecutive paragraphs around `cp` whose depth is at least `depth`, within
    /// the limits (CPs; kNoLimit for none).
    OSTX_NODISCARD ResultCode GetTableBounds(unsigned cp, unsigned depth, unsigned lower,
                                             unsigned upper, unsigned* start, unsigned* end);
    /// The run of consecutive paragraphs around `cp` with exactly cp's depth.
    OSTX_NODISCARD ResultCode GetTextBounds(unsigned cp, unsigned lower, unsigned upper,
                                            unsigned* start, unsigned* end);
    /// The table row at `depth` that holds `cp`.
    OSTX_NODISCARD ResultCode GetRowBounds(unsigned cp, unsigned depth, unsigned* start,
                                           unsigned* end);
    /// From `index` down to 0, the first paragraph of list `lsid` (with the list-start flag when
    /// `startsOnly`); kNotFound when none.
    OSTX_NODISCARD ResultCode SearchBackwardForListStart(uint32_t lsid, unsigned index,
                                                         bool startsOnly, unsigned* found);
    /// From `index` up, the first paragraph of list `lsid` with the list-start flag.
    OSTX_NODISCARD ResultCode SearchForwardForListStart(uint32_t lsid, unsigned index,
                                                        unsigned* found);
    /// From `index` up, the first paragraph of list `lsid` becomes its start (recorded when
    /// `record`, at its index less `indexBase`: the index it has when the record is replayed).
    OSTX_NODISCARD ResultCode SetNewListStart(uint32_t lsid, unsigned index, bool record,
                                              bool afterShift, unsigned indexBase = 0);
    /// The distinct ilfo values in use, ascending.
    OSTX_NODISCARD ResultCode CountUniqueLfoEntries(std::vector<uint16_t>* ilfos);
    /// Keeps list starts right: a list start that leaves its list hands the flag to the next
    /// paragraph of that list; a new list start takes it from a later paragraph of its list.
    OSTX_NODISCARD ResultCode EditRangeData(unsigned index, unsigned cp, void* record,
                                            bool afterShift) override;
    /// A split paragraph keeps the list-start and section-break flags on its first half only
    /// and bit 3 on its second half only.
    OSTX_NODISCARD ResultCode CreateNewRange(unsigned cp) override;
    /// Deleted list starts hand their flag to the next paragraph of their list first.
    OSTX_NODISCARD ResultCode RemoveText(unsigned cp, unsigned end) override;
    /// With a change report: a list paragraph sets kListCacheChanged on the current domain's
    /// last change, whose lowest and highest depth widen by the new entry's depth.
    OSTX_NODISCARD ResultCode InsertAt(unsigned index, unsigned cp, void* record) override;
    /// As the range plex; with a change report a paragraph that was or becomes a list paragraph
    /// sets kListCacheChanged, and a depth change widens the depths already set.
    OSTX_NODISCARD ResultCode SetRangeByIndex(unsigned index, unsigned* start, unsigned* end,
                                              void* record) override;
    /// The range before the deleted one being a list paragraph sets kListCacheChanged.
    OSTX_NODISCARD ResultCode DeleteAt(unsigned index) override;
    /// Takes back the insertion of the paragraph whose end `cp` is being deleted, when it is
    /// the active change's last record (a data change of that paragraph after it goes too):
    /// a paragraph made and deleted in one change leaves no record. `*removed` tells whether it
    /// was taken back.
    OSTX_NODISCARD ResultCode RemovePendingInsertChange(unsigned cp, bool* removed);
    /// Removes the CPs first + 1 .. last and the entries first .. last - 1 (after applying a
    /// pending shift); nothing is recorded.
    OSTX_NODISCARD ResultCode DeleteEntries(unsigned first, unsigned last);
    /// Before the model rebuilds the cache of a document from an older layout: the stored
    /// cache (structure kParaListCache) leaves the table stream and the plex names no
    /// structure until it is loaded again. kErrWordStoreNoMemory when no buffer can be made.
    OSTX_NODISCARD ResultCode PrepareForUpgrade(DataLoadParams* params, unsigned structure);
    /// After an undo: the depths of the current domain's last change widen by the depth of the
    /// paragraph at its post-edit end - 1.
    OSTX_NODISCARD ResultCode AdjustDataChangeForUndo();

private:
    /// Entry `index`, decoded straight from its 8 file bytes (depth, flags, lsid, ilfo): the
    /// bounds walks read many of them per query.
    LvcEntry Entry(unsigned index) const {
        LvcEntry e;
        if (m_cbData != 8) {
            ReadRecord(index, &e);
            return e;
        }
        const uint8_t* r = m_records.data() + size_t(index) * 8;
        e.depth = r[0];
        e.flags = r[1];
        e.lsid = uint32_t(r[2]) | uint32_t(r[3]) << 8 | uint32_t(r[4]) << 16 | uint32_t(r[5]) << 24;
        e.ilfo = uint16_t(r[6] | r[7] << 8);
        return e;
    }
    /// The index range [low, high] the limits allow.
    OSTX_NODISCARD ResultCode Limits(unsigned lower, unsigned upper, unsigned* low, unsigned* high);
    unsigned ReportedEnd(unsigned index) const;
    /// The current domain's last change of the change report, or null.
    DataChange* LastChange() const;
    static void Widen(DataChange* change, uint8_t depth, bool onlySet);
};
