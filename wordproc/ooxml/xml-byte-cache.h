// DXmlByteCache: for one story of the .docx model, the byte offset in the story part's XML at
// which each paragraph begins (entry i: paragraph i), kept as packed u32 in a region of the
// table stream. Edits of the XML shift the offsets of every later paragraph; since a run of
// typing shifts the same range once per keystroke, up to two shifts wait in a cache and merge,
// and reads correct for them on the fly. Undo and redo of entry changes go through
// "xmlByteCache.zuv".
//
// Change file (little-endian), one block per model-wide change that changed entries:
//   header  : u32 change number, u32 entry count n (0x7FFE7FFE until the block is closed)
//   entries : u8 type, payload, u8 type again (so a block reads from either end)
//             0 insert: index, value; 1 delete: index, value; 2 update: index, old, new;
//             3 shift: first index, last index, byte position, i32 delta
//   trailer : u32 change number, u32 n
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "wordproc/store/data-object.h"

class DStreamBuffer;
class VFile;

class DXmlByteCache : public DDataObject {
public:
    enum ChangeType : uint8_t { kInsert = 0, kDelete = 1, kUpdate = 2, kShift = 3 };

    static constexpr const char* kChangeFileName = "xmlByteCache.zuv";
    static constexpr unsigned kFileBufferSize = 512;
    static constexpr uint32_t kOpenBlockMark = 0x7FFE7FFE;
    static constexpr unsigned kMaxCachedShifts = 2;

    struct Shift {
        unsigned first = 0;
        unsigned last = 0;
        unsigned position = 0;
        int delta = 0;
    };

    DXmlByteCache();
    ~DXmlByteCache() override;
    DXmlByteCache(const DXmlByteCache&) = delete;
    DXmlByteCache& operator=(const DXmlByteCache&) = delete;

    /// Binds the region of `dataType` (from the FIB) of the parameters' table stream and, when
    /// the fresh flag is clear, reopens an existing change file at the parameters' change
    /// number. A fresh load never reads an old file: the first recorded change replaces it.
    OSTX_NODISCARD ResultCode Load(DataLoadParams* params, unsigned dataType);

    /// Entry `index` with the waiting shifts applied. kErrPlexIndex past the count.
    OSTX_NODISCARD ResultCode GetEntry(unsigned index, unsigned* value);
    /// Each of these applies the waiting shifts first and records itself.
    OSTX_NODISCARD ResultCode UpdateEntry(unsigned index, unsigned value);
    /// kErrPlexIndex for index >= count (the end is AppendEntry's).
    OSTX_NODISCARD ResultCode InsertEntry(unsigned index, unsigned value);
    OSTX_NODISCARD ResultCode DeleteEntry(unsigned index);
    /// Adds an entry at the end, unrecorded (while a part is read).
    OSTX_NODISCARD ResultCode AppendEntry(unsigned value);
    /// Adds `delta` to every entry in [first, last] whose value is at least `position`
    /// (entries inside removed bytes stay). Cached; see the file comment.
    OSTX_NODISCARD ResultCode ShiftOffsets(unsigned first, unsigned last, unsigned position,
                                           int delta);
    /// Applies and empties the shift cache.
    OSTX_NODISCARD ResultCode ShiftAllCachedRanges();

    // ---- DDataObject ----
    OSTX_NODISCARD ResultCode UnLoad(bool deleteFiles) override;
    OSTX_NODISCARD ResultCode Flush() override;
    /// Drops the redo blocks when changes were undone.
    OSTX_NODISCARD ResultCode StartChange() override;
    /// Applies the waiting shifts and closes the change's block.
    OSTX_NODISCARD ResultCode EndChange() override;
    OSTX_NODISCARD ResultCode Undo() override { return UndoRedo(true); }
    OSTX_NODISCARD ResultCode Redo() override { return UndoRedo(false); }
    OSTX_NODISCARD ResultCode FlushChangeFile() override;
    OSTX_NODISCARD ResultCode ResetChangeFile() override;
    OSTX_NODISCARD ResultCode TruncateChangeFile() override;
    OSTX_NODISCARD ResultCode ShiftDataPosition(unsigned position, int delta,
                                                const IZuvShiftStream* stream) override;

    unsigned GetCount() const { return m_count; }
    unsigned GetCachedShiftCount() const { return m_shiftCount; }
    const Shift& GetCachedShift(unsigned slot) const { return m_shifts[slot]; }
    bool IsChangeFileOpen() const { return m_changeOpen; }
    DStreamBuffer* GetStreamBuffer() const { return m_buffer.get(); }
    /// Payload bytes of an entry type; 0 for a type no entry has.
    static unsigned PayloadSize(uint8_t type);

private:
    struct Entry {
        uint8_t type;
        uint32_t a, b, c, d;
    };
    unsigned CurrentChange() const;
    unsigned LastChange() const;
    OSTX_NODISCARD ResultCode ReadAt(unsigned position, void* bytes, unsigned count);
    OSTX_NODISCARD ResultCode ReadRaw(unsigned index, unsigned* value);
    OSTX_NODISCARD ResultCode WriteRaw(unsigned index, unsigned value);
    OSTX_NODISCARD ResultCode InsertRaw(unsigned index, unsigned value);
    OSTX_NODISCARD ResultCode DeleteRaw(unsigned index, unsigned* value);
    OSTX_NODISCARD ResultCode PerformShift(unsigned first, unsigned last, unsigned position,
                                           int delta);
    OSTX_NODISCARD ResultCode Record(ChangeType type, const uint32_t* words, unsigned count);
    OSTX_NODISCARD ResultCode CreateChangeFile();
    OSTX_NODISCARD ResultCode TerminateExtendedChange();
    OSTX_NODISCARD ResultCode SeekToChange(unsigned changeNumber);
    /// The block just behind (backwards) or ahead of the file position, when it belongs to the
    /// change being undone or redone; damage gives kErrWordChangeFileDamaged.
    OSTX_NODISCARD ResultCode ReadBlock(bool backwards, bool* found, std::vector<Entry>* entries,
                                        unsigned* newPosition);
    OSTX_NODISCARD ResultCode Replay(const Entry& e, bool backwards);
    OSTX_NODISCARD ResultCode UndoRedo(bool backwards);

    IFib* m_fib = nullptr;
    DGenericChange* m_log = nullptr;
    IPlatformExtender* m_extender = nullptr;
    const char* m_prefix = nullptr;
    unsigned m_dataType = 0;
    std::unique_ptr<DStreamBuffer> m_buffer;
    unsigned m_count = 0;
    std::unique_ptr<VFile> m_changeFile;
    bool m_changeOpen = false;
    unsigned m_blockStart = 0;
    unsigned m_blockEntries = 0;
    bool m_recording = true;
    unsigned m_shiftCount = 0;
    Shift m_shifts[kMaxCachedShifts];
};
