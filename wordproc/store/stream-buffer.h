// DStreamBuffer: the window through which a data object reads and edits its own region of a
// working-file stream. Reads and writes are buffered; bytes inserted or removed inside the
// window stay in memory, and the rest of the stream moves only when the window is flushed, once,
// by the net difference. Whenever the region's length changes in the stream, everybody that
// keeps positions in it (the FIB, every data object) is told through two notices on
// WordChannel::kStreamNotify: the size notice before the bytes behind the region move, the
// shift notice after.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref.h"
#include "core/result.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/store-result.h"

class DListenerManager;
class IZuvShiftStream;

/// A position or a move that lies outside the stream (or outside the buffer's region), or a
/// region that does not fit in its stream.
constexpr ResultCode kErrWordStoreOutOfStream = 0x073703FE;

class DStreamBuffer {
public:
    enum DataOrigin : uint32_t { kFromRegionStart = 0, kFromCurrent = 1 };

    /// A region length that runs to the end of the stream.
    static constexpr unsigned kToStreamEnd = 0x7FFF7FFF;
    /// No structure number.
    static constexpr unsigned kNoStructure = 0x7FFF7FFF;
    static constexpr unsigned kMinBufferSize = 512;
    static constexpr unsigned kMaxBufferSize = 40960;
    static constexpr unsigned kDefaultBufferSize = 4096;
    static constexpr unsigned kDefaultReadPercent = 90;
    /// MoveFileBytes moves through a block of this size.
    static constexpr unsigned kMoveBlockSize = 32768;

    DStreamBuffer() = default;
    /// Frees the buffer and drops the notices and the stream reference. Anything left dirty is
    /// not written: the owner flushes first.
    ~DStreamBuffer();
    DStreamBuffer(const DStreamBuffer&) = delete;
    DStreamBuffer& operator=(const DStreamBuffer&) = delete;

    /// Binds the buffer to [origin, origin + length) of `stream` (length kToStreamEnd: to the
    /// stream's end) and keeps a reference to the stream. The region is checked against the
    /// stream first: kErrWordStoreOutOfStream when it does not lie inside it. The buffer size is
    /// `maxBuffer` clamped to [kMinBufferSize, kMaxBufferSize] (kToStreamEnd: kMaxBufferSize);
    /// the read percentage is `percent` capped at 100. `structure` (the FIB pair the region
    /// covers) names the region in its notices. `listeners` may be null (nobody is told).
    /// kErrBadArgument for a null stream or a second Load; kErrWordStoreNoMemory when the
    /// buffer or the notices cannot be allocated.
    OSTX_NODISCARD ResultCode Load(IZuvShiftStream* stream, DListenerManager* listeners,
                                   unsigned structure, unsigned origin, unsigned length,
                                   unsigned maxBuffer = kToStreamEnd,
                                   unsigned percent = kDefaultReadPercent);

    /// The buffer size becomes min(size, kMaxBufferSize), at least kMinBufferSize; a change
    /// flushes the window and reallocates. kErrWordStoreNoMemory keeps the old buffer (and its
    /// size) usable.
    OSTX_NODISCARD ResultCode SetMaxBufferSize(unsigned size);
    /// Flushes and moves the region to `origin`; the window restarts there.
    /// kErrWordStoreOutOfStream when the region would not lie inside the stream.
    OSTX_NODISCARD ResultCode SetFileOffset(unsigned origin);
    /// The region's length becomes end - origin (kToStreamEnd stays unbounded); a region that
    /// had a known length is flushed first and restarts at its origin. kErrWordStoreOutOfStream
    /// for an end before the origin or past the stream's end.
    OSTX_NODISCARD ResultCode SetEndFileOffset(unsigned end);
    /// Bytes of the stream from `position` on moved by `delta`: when `position` lies before the
    /// origin, the origin moves by `delta`. Called from DDataObject::ShiftDataPosition.
    void UpdateLocation(unsigned position, int delta);

    /// `from` kFromRegionStart measures from the region's start, kFromCurrent from the
    /// position. A target inside the window only moves the position; otherwise the window is
    /// flushed and restarts empty at the target. kErrWordStoreOutOfStream for a target before
    /// the region's start or past the stream's end (the window then restarts where the flush
    /// left it).
    OSTX_NODISCARD ResultCode SetPosition(DataOrigin from, int offset);
    /// The position, from the region's start.
    unsigned GetPosition() const { return m_windowStart + m_windowPos; }

    /// Copies up to `*count` bytes from the position, stopping at the region's end (the
    /// stream's end for an unbounded region); `*count` returns how many. A short read is not a
    /// failure.
    OSTX_NODISCARD ResultCode ReadData(char* buffer, unsigned* count);
    /// Exactly `count` bytes: kErrWordStoreOutOfStream when fewer are there (the missing bytes
    /// are zeroed).
    OSTX_NODISCARD ResultCode ReadData(char* buffer, unsigned count);
    /// Little-endian.
    OSTX_NODISCARD ResultCode ReadLong(uint32_t* value);
    OSTX_NODISCARD ResultCode ReadWord(uint16_t* value);
    OSTX_NODISCARD ResultCode ReadByte(uint8_t* value);
    /// Two u32: a start and an end.
    OSTX_NODISCARD ResultCode ReadRange(uint32_t* start, uint32_t* end);

    /// Writes at the position. At the end of a region of known length the bytes are appended
    /// (the region grows; an insertion into the stream once flushed); elsewhere they overwrite.
    /// `*count` returns how many were written.
    OSTX_NODISCARD ResultCode WriteData(const char* bytes, unsigned* count);
    OSTX_NODISCARD ResultCode WriteData(const char* bytes, unsigned count);
    /// Little-endian.
    OSTX_NODISCARD ResultCode WriteLong(uint32_t value);
    OSTX_NODISCARD ResultCode WriteWord(uint16_t value);
    OSTX_NODISCARD ResultCode WriteByte(uint8_t value);

    /// Inserts `count` bytes at the position and moves past them. They stay in the window when
    /// it has room; otherwise they go into the stream at once, with the size and shift notices
    /// (origin, +count). A known region length grows by `count`. Nothing for 0 or null bytes.
    OSTX_NODISCARD ResultCode InsertData(unsigned count, const void* bytes);
    /// Removes `count` bytes at the position (the position stays). kErrWordStoreOutOfStream
    /// when they run past the region's end (past the stream's end for an unbounded region).
    OSTX_NODISCARD ResultCode RemoveData(unsigned count);
    /// A positive delta opens a gap of `delta` bytes at the position (it holds the bytes that
    /// were there; the caller writes it); a negative one removes the |delta| bytes just before
    /// the position. The position keeps its offset from the region's start. When the window
    /// cannot take it, the stream behind the position moves at once (shortened for a negative
    /// delta) with the size and shift notices. kErrWordStoreOutOfStream for a removal reaching
    /// before the region's start or a gap opened past the stream's end.
    OSTX_NODISCARD ResultCode ShiftData(int delta);
    /// Copies `count` bytes from the position to position + distance (overlap allowed) through
    /// a block of the buffer's size; the position is restored. Both ranges must lie inside the
    /// region (kErrWordStoreOutOfStream); kErrWordStoreNoMemory when the block cannot be had.
    OSTX_NODISCARD ResultCode CopyData(int distance, unsigned count);

    /// Writes a dirty window to the stream (moving the rest of the stream first when its length
    /// changed: size notice, move, shift notice) and restarts the window, empty, after it.
    OSTX_NODISCARD ResultCode Flush();
    /// Moves every byte of the stream from its position to its end by `delta`, leaving the
    /// stream at the starting position. kErrWordStoreOutOfStream for a move before the stream's
    /// start; kErrWordStoreNoMemory when the block cannot be allocated.
    OSTX_NODISCARD ResultCode MoveFileBytes(int delta);

    IZuvShiftStream* GetStream() const { return m_stream; }
    unsigned GetOrigin() const { return m_origin; }
    /// kToStreamEnd for an unbounded region; includes bytes inserted but not yet flushed.
    unsigned GetLength() const { return m_length; }
    unsigned GetStructure() const { return m_structure; }
    unsigned GetBufferSize() const { return m_bufferSize; }
    unsigned GetReadWindowSize() const { return m_readWindowSize; }
    bool IsDirty() const { return m_dirty; }
    /// A number that changes with every call that may have changed the region's bytes or where
    /// it lies (writes, inserts, removals, shifts, moves of the region), failed ones included,
    /// and differs from every other buffer's: a reader that notes it can tell later that what
    /// it learnt from the bytes still holds.
    uint64_t GetChangeCount() const { return m_changes; }

private:
    bool Bounded() const { return m_length != kToStreamEnd; }
    void RestartWindow(unsigned start);
    /// Refills the window at the position after a read reached its end; `*more` false when no
    /// readable data is left.
    OSTX_NODISCARD ResultCode Refill(bool* more);
    /// Sends one notice (origin, delta) on WordChannel::kStreamNotify.
    OSTX_NODISCARD ResultCode Broadcast(DStreamNotifyMessage* notice, int delta);
    OSTX_NODISCARD ResultCode StreamSize(unsigned* size);
    /// The region's end from its origin, as it will be after a flush (for an unbounded region,
    /// the stream's end).
    OSTX_NODISCARD ResultCode RegionEnd(uint64_t* end);
    /// Grows the window by one byte at its end (for a write); flushes a full window first.
    OSTX_NODISCARD ResultCode GrowForWrite();

    IZuvShiftStream* m_stream = nullptr;
    unsigned m_origin = 0;
    unsigned m_length = kToStreamEnd;
    uint8_t* m_buffer = nullptr;
    unsigned m_bufferSize = kDefaultBufferSize;
    unsigned m_readPercent = kDefaultReadPercent;
    unsigned m_readWindowSize = kDefaultBufferSize * kDefaultReadPercent / 100;
    /// Bytes valid in the buffer.
    unsigned m_windowLength = 0;
    /// Bytes of the stream the window stands for (differs from m_windowLength by what was
    /// inserted or removed inside it).
    unsigned m_windowCovered = 0;
    /// The window's start, from the region's start.
    unsigned m_windowStart = 0;
    /// The position inside the window.
    unsigned m_windowPos = 0;
    bool m_dirty = false;
    bool m_movedBackwards = false;
    uint64_t m_changes = 0;
    unsigned m_structure = kNoStructure;
    unsigned m_maxBufferSize = kMaxBufferSize;
    DListenerManager* m_listeners = nullptr;
    Ref<DSizeNotifyMessage> m_sizeNotice;
    Ref<DShiftNotifyMessage> m_shiftNotice;

    /// The move of a flush, kept across a failure so that the next flush finishes it instead
    /// of moving bytes already moved (or sending the size notice) a second time.
    struct PendingMove {
        bool active = false;
        unsigned start = 0; ///< first byte moved
        unsigned size = 0;  ///< the stream's size before the move
        int delta = 0;
        unsigned done = 0;          ///< bytes moved so far
        bool held = false;          ///< `block` holds the next piece, read but not yet written
        std::vector<uint8_t> block; ///< the piece being moved
    };
    PendingMove m_move;
    /// Moves what is left of m_move; resumable after any failure.
    OSTX_NODISCARD ResultCode ContinueMove();
};
