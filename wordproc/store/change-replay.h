// DChangeReplay: the walk that undo and redo share over the change files whose records are framed
// alike (the plexes', the formatted disk pages', the list objects'), one record per change that
// touched the object:
//   opening marker  u32 change number, u32 entry count
//   entries         each one begins and ends with the same type byte
//   closing marker  u32 entry count, u32 change number
// Undo replays the record that ends at the file's position, newest entry first, and leaves the
// file at the record's start; redo replays the record that starts at the position, oldest entry
// first, and leaves the file after its closing marker. How long an entry is stays its owner's
// business (a size by type, a length beside the type byte, lengths inside the payload): the
// walker asks, then checks that the entry lies between the markers, reads it whole, checks its
// type bytes and hands it on.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/result.h"
#include "wordproc/store/generic-change.h"

class VFile;

enum class ReplayDirection : uint8_t {
    kBackward, // undo: from the closing marker back to the opening one
    kForward,  // redo: from the opening marker on to the closing one
};

/// One entry as the walk hands it on: valid only during the call.
struct DChangeEntry {
    uint8_t type = 0;
    /// The whole entry, both type bytes included.
    const uint8_t* bytes = nullptr;
    unsigned size = 0;
    /// Where it starts in the file.
    unsigned start = 0;
};

class DChangeReplay {
public:
    static constexpr unsigned kMarkerSize = 8;

    /// What the marker at the other end of the record must repeat.
    enum class ClosingCheck : uint8_t { kNone, kCount, kCountAndNumber };

    struct Rules {
        /// The smallest entry the owner writes: it bounds the count a record can announce.
        unsigned minEntrySize = 2;
        ClosingCheck closing = ClosingCheck::kCountAndNumber;
        /// The owner's code for a change file that does not frame.
        ResultCode damaged = kErrWordChangeFileDamaged;
    };

    /// Sets *size to the length of the entry of `type` that ends (kBackward) or starts
    /// (kForward) at `boundary`. May move the file's position.
    using Measure = std::function<ResultCode(ReplayDirection direction, uint8_t type,
                                             unsigned boundary, unsigned* size)>;
    using Apply = std::function<ResultCode(const DChangeEntry& entry)>;
    /// True to stop before an entry of `type`: Run returns and a later Run starts with it.
    using StopBefore = std::function<bool(uint8_t type)>;

    DChangeReplay(VFile* file, ReplayDirection direction, const Rules& rules, Measure measure);

    ReplayDirection GetDirection() const { return m_direction; }

    /// Looks at the marker next to the file's position (the closing marker before it when
    /// walking backward, the opening marker at it when forward). *found is false, and the file
    /// stays where it is, when the file holds no change number there or another one than
    /// `number`. Otherwise the count is checked against the bytes the record can have between
    /// its two markers (the owner's damaged code when it cannot fit) and the file is left at
    /// the first entry to replay.
    OSTX_NODISCARD ResultCode Open(uint32_t number, bool* found);
    /// Replays the entries left, in the walk's direction, until none is left or `stopBefore`
    /// refuses one; `apply` gets each entry after the file has been left at its far end (its
    /// start when backward, after it when forward). An entry that does not fit between the
    /// markers, one whose type bytes differ or a measure that disagrees with the file gives
    /// the damaged code; `apply`'s failure ends the walk with its code.
    OSTX_NODISCARD ResultCode Run(const Apply& apply, const StopBefore& stopBefore = nullptr);
    /// After every entry: checks the other marker as the rules say and leaves the file past it
    /// (at the record's start when backward, after it when forward). kErrBadArgument before
    /// the record was opened or while entries are left.
    OSTX_NODISCARD ResultCode Close();

    uint32_t GetCount() const { return m_count; }
    uint32_t GetRemaining() const { return m_remaining; }

private:
    OSTX_NODISCARD ResultCode ReadAt(unsigned position, unsigned size, uint8_t* out);

    VFile* m_file;
    ReplayDirection m_direction;
    Rules m_rules;
    Measure m_measure;
    bool m_open = false;
    uint32_t m_number = 0;
    uint32_t m_count = 0;
    uint32_t m_remaining = 0;
    /// Where the next entry ends (backward) or starts (forward).
    unsigned m_boundary = 0;
    std::vector<uint8_t> m_entry;
};
