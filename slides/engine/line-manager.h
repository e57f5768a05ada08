// The lines of one text block that the view has composed: a ring buffer of line starts and
// heights that grows from 15 entries up to 2,500 and then sheds lines above the screen. Line
// indices count from the first line held, not from the block's start: the store is a window
// onto the block's lines that the text block refills as the view scrolls.
#pragma once

#include <cstdint>

#include "core/result.h"

namespace Brommel_Ostrane_Stagewell {

constexpr ResultCode kErrSlideViewNoMemory = 0x07372A01;
constexpr ResultCode kErrSlideViewBadArgument = 0x07372A02;
constexpr ResultCode kErrSlideViewNoSuchLine = 0x07372A06;
/// None, all, or not yet known: offsets, line indices, heights and pixel counts of the views.
constexpr uint32_t kViewUnknown = 0x7FFF7FFF;

struct DLineInfo {
    uint32_t start;  ///< offset of the line's first character
    uint32_t end;    ///< the next line's start, or the store's end offset for the last line
    uint32_t height; ///< pixels
    uint32_t index;  ///< line index in the store
};

class DLineManager {
public:
    struct Entry {
        uint32_t start;
        uint32_t height;
    };
    static constexpr uint32_t kInitialCapacity = 15;
    static constexpr uint32_t kMaximumCapacity = 2500;

    DLineManager() = default;
    ~DLineManager();
    DLineManager(const DLineManager&) = delete;
    DLineManager& operator=(const DLineManager&) = delete;

    OSTX_NODISCARD ResultCode Init();
    void Empty();
    /// Appends a line ending at `endOffset`; unless forced, a line that starts before the
    /// current end is taken as already held and ignored.
    OSTX_NODISCARD ResultCode PushBack(const DLineInfo& info, uint32_t endOffset, bool force);
    /// Inserts a line at info.index, moving the lines from there one place back.
    OSTX_NODISCARD ResultCode InsertLine(const DLineInfo& info);
    /// Overwrites the line at info.index, or appends it when the index equals the count.
    OSTX_NODISCARD ResultCode SetLineInfo(const DLineInfo& info);
    void PopFront(uint32_t n);
    /// Drops n lines at the back; the end offset becomes `endOffset`, or for kViewUnknown the
    /// start of the first line dropped.
    void PopBack(uint32_t n, uint32_t endOffset);
    OSTX_NODISCARD ResultCode GetLineInfo(uint32_t index, DLineInfo* info) const;
    OSTX_NODISCARD ResultCode GetPrevLineInfo(DLineInfo* info) const;
    OSTX_NODISCARD ResultCode GetNextLineInfo(DLineInfo* info) const;
    /// The line holding the offset; kViewUnknown outside the lines held.
    uint32_t GetLineIdxOfChar(uint32_t offset) const;
    /// After an edit: the starts of the lines from `index` on, and the end offset, move by delta.
    void AdjustCharIndexForLinesBelow(uint32_t index, int32_t delta);
    /// Puts the lines of `other` (the lines just above this store's first line) in front of
    /// this store's; at most half the maximum capacity of them, the nearest ones.
    OSTX_NODISCARD ResultCode MergeLinesFront(DLineManager* other);
    /// Unwraps the ring (lines at the buffer's end); with a minimum other than kViewUnknown,
    /// moves the lines back so that the front is at least there.
    OSTX_NODISCARD ResultCode Normalize(uint32_t minimumFront);
    OSTX_NODISCARD ResultCode CheckBufferCapacity(bool atFront, uint32_t keep, uint32_t n);
    bool IsFull(uint32_t n) const;
    OSTX_NODISCARD ResultCode ExpandBuffer(uint32_t n);
    void CleanBuffer(bool atFront, uint32_t keep, uint32_t n);
    uint32_t GetBufferPosFromIdx(uint32_t index) const;
    uint32_t CalcNextBackPos(uint32_t pos) const;
    uint32_t CalcNextFrontPos(uint32_t pos) const;

    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetEndOffset() const { return m_endOffset; }
    void SetEndOffset(uint32_t end) { m_endOffset = end; }
    uint32_t GetFirstOnScreenLine() const { return m_firstOnScreen; }
    uint32_t GetLastOnScreenLine() const { return m_lastOnScreen; }
    void SetOnScreenLines(uint32_t first, uint32_t last) {
        m_firstOnScreen = first;
        m_lastOnScreen = last;
    }
    bool IsWrapped() const { return m_count > 0 && m_back < m_front; }

private:
    uint32_t m_capacity = kInitialCapacity;
    uint32_t m_front = kInitialCapacity / 10;
    uint32_t m_back = kInitialCapacity / 10;
    uint32_t m_maximum = kMaximumCapacity;
    uint32_t m_count = 0;
    uint32_t m_endOffset = 0;
    uint32_t m_firstOnScreen = kViewUnknown;
    uint32_t m_lastOnScreen = kViewUnknown;
    Entry* m_buffer = nullptr;
};

} // namespace Brommel_Ostrane_Stagewell
