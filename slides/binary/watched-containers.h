// Watched containers: the containers of a working "PowerPoint Document" stream whose length
// edits change (the document, slides, notes, drawings, shapes, the persist lists). Their
// headers are not rewritten at every edit; this list holds their true lengths, every walk of
// the stream asks it for them, and Flush writes them into the headers before the stream is
// read as a file.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"
#include "slides/binary/ppt-records.h"

class VFile;

namespace Brommel_Ostrane_Stagewell {

struct PrvWatchedContainer {
    uint32_t type;
    uint32_t offset;
    uint32_t length;
};

class DWatchedContainers {
public:
    DWatchedContainers() : m_entries(16, 16) {}
    ~DWatchedContainers() { m_entries.Reset(); }
    DWatchedContainers(const DWatchedContainers&) = delete;
    DWatchedContainers& operator=(const DWatchedContainers&) = delete;

    unsigned GetCount() const { return m_entries.GetCount(); }
    OSTX_NODISCARD ResultCode GetEntry(unsigned index, PrvWatchedContainer* entry) const {
        return m_entries.GetItem(index, entry);
    }
    /// Clears `found`, then sets it and `length` (when given) for an entry at `offset`.
    void Find(uint32_t offset, uint32_t* length, bool* found) const;
    /// Appends (type, offset, length) unless `offset` is watched already.
    OSTX_NODISCARD ResultCode Add(uint16_t type, uint32_t offset, uint32_t length);
    /// The outermost entry that holds entry `index` (itself included): the one with the
    /// smallest offset. kErrPptBadStoreEntry when nothing holds it.
    OSTX_NODISCARD ResultCode GetParent(unsigned index, uint32_t* offset, uint32_t* end,
                                        uint16_t* type) const;
    /// Follows an insertion (`shift` > 0) or removal (`shift` < 0) of bytes at `offset`:
    /// entries from `offset` on move, entries around it grow or shrink. Bytes put exactly at
    /// the end of a top-level slide, notes or document container lie after it: no entry that
    /// ends there changes.
    /// kErrPptNoMemory (nothing changed) when its working array cannot be allocated.
    OSTX_NODISCARD ResultCode Update(uint32_t offset, int32_t shift);
    /// Writes every length into its header (the u32 at offset + 4); stops at the first failure.
    OSTX_NODISCARD ResultCode Flush(VFile* file) const;
    /// Flushes, then drops every entry that lies wholly inside [offset, offset + size].
    OSTX_NODISCARD ResultCode RemoveRange(VFile* file, uint32_t offset, uint32_t size);
    /// Watches a slide or notes container at `offset` and the drawing, group, shape and text
    /// box containers inside it (a slide or notes container watched already is left alone).
    OSTX_NODISCARD ResultCode AddNotesOrSlideContainer(VFile* file, uint32_t offset);
    void Clear() { m_entries.Reset(); }

private:
    OSTX_NODISCARD ResultCode WatchTree(VFile* file, uint32_t offset, uint32_t end, unsigned depth);
    DVector<PrvWatchedContainer> m_entries;
};

/// Reads the header of the record at `offset` inside a walk that must end by `end`, taking the
/// length from `watched` when the record is watched. A record that does not fit before `end`
/// is kErrPptDamaged.
OSTX_NODISCARD ResultCode ReadRecordInRange(VFile* file, const DWatchedContainers* watched,
                                            uint32_t offset, uint32_t end, PptRecordHeader* header);

} // namespace Brommel_Ostrane_Stagewell
