// Tracked insertions and deletions as two range plexes of the engine's own (FIB ids 96 and 97),
// each tiling the text with tracked stretches (an author index and a date) and untracked ones.
// The engine shows revisions but records none: text typed into a tracked stretch is untracked.
#pragma once

#include <cstdint>

#include "wordproc/store/range-plex.h"

/// Nothing tracked in the asked direction.
constexpr ResultCode kErrNoTrackedChange = 0x07370337;

/// One range's data: the author index (negative: untracked) and the [MS-DOC] DTTM.
struct wdTrackData {
    int32_t author;
    uint32_t dttm;
};

/// A tracked range as the plex reports it (the model's Revision adds the author's name and the
/// kind).
struct TrackedRevision {
    int32_t author = -1;
    uint32_t start = 0;
    uint32_t length = 0;
    unsigned minute = 0, hour = 0, day = 0, month = 0, year = 0;
};

class DTrackChangePlex : public DRangePlex {
public:
    static constexpr wdTrackData kUntracked{-1, 0};

    /// Writes an empty plex of 8 bytes in the table stream and tells the FIB where it is.
    OSTX_NODISCARD ResultCode CreateBinaryPlex();
    /// Counts a start; the outermost one keeps its CP, author and date.
    void HandleStart(unsigned cp, int32_t author, uint32_t date);
    /// Ends a start; the outermost end appends [start, cp) with the kept data, after an
    /// untracked range over any gap before it.
    OSTX_NODISCARD ResultCode HandleEnd(unsigned cp);

    OSTX_NODISCARD ResultCode IsTracked(unsigned index, bool* tracked);
    OSTX_NODISCARD ResultCode HasTrackedChange(bool* has);
    OSTX_NODISCARD ResultCode FindNextTracked(unsigned index, unsigned* found);
    OSTX_NODISCARD ResultCode FindPreviousTracked(unsigned index, unsigned* found);
    /// A revision is a run of ranges of one author index (dates are not compared).
    OSTX_NODISCARD ResultCode GetRevisionStartCp(unsigned cp, unsigned* start);
    OSTX_NODISCARD ResultCode GetRevisionEndCp(unsigned cp, unsigned* end);
    OSTX_NODISCARD ResultCode GetRevision(unsigned cp, TrackedRevision* revision);
    OSTX_NODISCARD ResultCode GetNextTracked(unsigned cp, unsigned* next);
    OSTX_NODISCARD ResultCode GetPreviousTracked(unsigned cp, unsigned* previous);

    /// New text is never tracked; text typed at the start of a tracked stretch that follows
    /// untracked text joins the untracked text.
    OSTX_NODISCARD ResultCode AddText(unsigned cp, int count) override;
    OSTX_NODISCARD ResultCode RemoveText(unsigned start, unsigned end) override;
    /// Records the pending shift (range index and delta) before applying it.
    OSTX_NODISCARD ResultCode ShiftOffsets() override;
    /// Shifts are undone from their own records, not from the change log.
    OSTX_NODISCARD ResultCode UndoShift(unsigned, int) override { return kResultOk; }
    /// Shifts are recorded as kSubclass entries when they are applied.
    bool RecordsOwnShifts() const override { return false; }
    OSTX_NODISCARD ResultCode UndoSubclass(uint32_t index, uint32_t delta) override;
    OSTX_NODISCARD ResultCode RedoSubclass(uint32_t index, uint32_t delta) override;

private:
    OSTX_NODISCARD ResultCode DataAt(unsigned index, wdTrackData* data);
    OSTX_NODISCARD ResultCode ApplyRecordedShift(unsigned index, int delta);

    unsigned m_openCp = 0;
    int32_t m_openAuthor = -1;
    uint32_t m_openDate = 0;
    unsigned m_nesting = 0;
};

class DTrackInsertPlex : public DTrackChangePlex {};
class DTrackDeletePlex : public DTrackChangePlex {};
