// DStreamBuffer: the presentation engine's buffered window over a region of a shift stream.
// Each package part keeps one over its part stream: readers move through the XML with
// SetPosition and ReadData (the tokenizer pulls through StreamBufferXMLCallback), edits insert
// and remove bytes with InsertData and RemoveData. Reads, insertions and removals inside the
// window cost no I/O; the bytes behind a window that grew or shrank move once, when it is
// flushed. The buffer sends no messages: telling others of shifts is its owner's business.
#pragma once

#include <cstdint>
#include <memory>

#include "core/result.h"

class DListenerManager;
class IZuvShiftStream;

namespace Brommel_Ostrane_Stagewell {

class DStreamBuffer {
public:
    enum DataOrigin : uint32_t { kFromRegionStart = 0, kFromCurrent = 1 };

    /// A region length that follows the stream's end.
    static constexpr unsigned kToStreamEnd = 0x7FFF7FFF;
    /// The owner id of a buffer nobody named.
    static constexpr unsigned kNoOwner = 0x7FFF7FFF;
    static constexpr unsigned kMinCapacity = 512;
    static constexpr unsigned kMaxCapacity = 40960;
    static constexpr unsigned kDefaultCapacity = 4096;
    static constexpr unsigned kDefaultPercent = 90;
    /// Bytes behind a resized window move through a block of this size.
    static constexpr unsigned kMoveChunk = 32768;

    DStreamBuffer() = default;
    /// Frees the window; the stream is left alone (and anything dirty unwritten: the owner
    /// flushes first).
    ~DStreamBuffer() = default;
    DStreamBuffer(const DStreamBuffer&) = delete;
    DStreamBuffer& operator=(const DStreamBuffer&) = delete;

    /// Binds the buffer to [origin, origin + length) of `stream` (not owned; length
    /// kToStreamEnd follows the stream's end). The capacity is `capacity` raised to
    /// kMinCapacity and capped at kMaxCapacity (kToStreamEnd gives kMaxCapacity); `percent`, the
    /// share of it a read fills, is capped at 100. `owner` and `listeners` are kept for the
    /// owner. kErrBadArgument for a null stream; kErrPptxNoMemory when the window cannot be had.
    OSTX_NODISCARD ResultCode Load(IZuvShiftStream* stream, DListenerManager* listeners,
                                   unsigned owner, unsigned origin, unsigned length,
                                   unsigned capacity = kDefaultCapacity,
                                   unsigned percent = kDefaultPercent);
    /// Fill size = capacity x percentage / 100 (at least one byte).
    void SetInitialBufferSize();

    /// Moves the position to `offset` from the region's start or from the current position. A
    /// target inside the window (its end included) costs nothing; a changed window with room
    /// grows to take a target near it in; any other target flushes the window and restarts it,
    /// empty, there. kErrStreamBufferOutOfStream for a target before the region or past its end
    /// (the position then stays where it was).
    OSTX_NODISCARD ResultCode SetPosition(DataOrigin from, int offset);
    /// Reads up to `*count` bytes; `*count` returns how many (0 at the region's end, which is
    /// no failure).
    OSTX_NODISCARD ResultCode ReadData(void* destination, unsigned* count);
    /// Reads exactly `count` bytes: kErrStreamBufferOutOfStream when the region ends first.
    OSTX_NODISCARD ResultCode ReadData(void* destination, unsigned count);
    /// Inserts `count` bytes at the position and moves behind them. Nothing for 0 bytes or a
    /// null source. When the window has no room they go into the stream at once.
    OSTX_NODISCARD ResultCode InsertData(unsigned count, const void* source);
    /// Removes `count` bytes at the position; the position stays. kErrStreamBufferOutOfStream
    /// when they run past the region's end (nothing removed).
    OSTX_NODISCARD ResultCode RemoveData(unsigned count);
    /// Writes a changed window back, moving the stream's bytes behind it once when it grew or
    /// shrank, and restarts the window, empty, at the position. A failure leaves everything in
    /// place for another Flush, which finishes the work without doing any of it twice.
    OSTX_NODISCARD ResultCode Flush();
    /// Moves the stream's bytes from its current position to its end by `distance` (the
    /// stream grows or is cut), leaving it at that position. kErrStreamBufferOutOfStream for a
    /// move before the stream's start; kErrStreamBufferNoMoveBuffer when the block cannot be
    /// had.
    OSTX_NODISCARD ResultCode MoveFileBytes(int distance);

    /// The position, from the region's start.
    unsigned GetPosition() const { return m_windowStart + m_position; }
    /// The region's length as it will be once flushed (kToStreamEnd when unbounded).
    unsigned GetRegionLength() const { return m_regionLength; }
    /// The region's length now (the stream's size asked for an unbounded region).
    OSTX_NODISCARD ResultCode GetDataLength(unsigned* length);
    IZuvShiftStream* GetStream() const { return m_stream; }
    unsigned GetOrigin() const { return m_origin; }
    unsigned GetCapacity() const { return m_capacity; }
    unsigned GetPercent() const { return m_percent; }
    unsigned GetFillSize() const { return m_fillSize; }
    unsigned GetOwner() const { return m_owner; }
    DListenerManager* GetListenerManager() const { return m_listeners; }
    bool IsDirty() const { return m_dirty; }

private:
    /// The region's end from the origin, for the bytes the stream holds now.
    OSTX_NODISCARD ResultCode RegionEnd(uint64_t* end);
    void RestartWindow(unsigned start);
    /// Grows a changed window to reach `target` (before or behind it) when it has room;
    /// `*grown` false when it has not.
    OSTX_NODISCARD ResultCode GrowWindowTo(unsigned target, bool* grown);
    /// Starts a move of the stream's bytes [start, end) by `distance`.
    OSTX_NODISCARD ResultCode BeginMove(unsigned start, int distance);
    /// Carries on with a move begun before; resumable after any failure.
    OSTX_NODISCARD ResultCode ContinueMove();

    IZuvShiftStream* m_stream = nullptr;
    unsigned m_origin = 0;
    unsigned m_regionLength = kToStreamEnd;
    std::unique_ptr<uint8_t[]> m_window;
    unsigned m_capacity = kDefaultCapacity;
    unsigned m_percent = kDefaultPercent;
    unsigned m_fillSize = kDefaultCapacity * kDefaultPercent / 100;
    /// Bytes of the window that hold region data.
    unsigned m_valid = 0;
    /// The stream bytes the window stands for: m_valid when it was read.
    unsigned m_asRead = 0;
    /// The window's first byte, from the origin.
    unsigned m_windowStart = 0;
    /// The position inside the window.
    unsigned m_position = 0;
    bool m_dirty = false;
    bool m_movedBack = false;
    unsigned m_owner = kNoOwner;
    DListenerManager* m_listeners = nullptr;

    /// The state of a flush that failed part-way, so that the next one neither moves bytes a
    /// second time nor re-reads a block it had half written.
    struct PendingMove {
        bool active = false;
        unsigned start = 0; ///< the first byte moved
        unsigned size = 0;  ///< the stream's size before the move
        int distance = 0;
        unsigned done = 0; ///< bytes moved so far
        bool held = false; ///< `block` holds the next piece, read but not yet written
        bool cut = false;  ///< a shrinking move whose stream still has to be cut
        unsigned heldOffset = 0;
        unsigned heldCount = 0;
        std::unique_ptr<uint8_t[]> block;
    };
    PendingMove m_move;
};

} // namespace Brommel_Ostrane_Stagewell
