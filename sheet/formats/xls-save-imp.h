// What the workbook stream writer's files share: buffered reading of the old stream and buffered
// writing of the new one (the writer makes one forward pass with small records, so every record
// going through the io stacks one call at a time would dominate a save), the shared-string
// numbering, and the positions of the new stream kept until a switching save commits them.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct xls_file;
struct xls_sheet_t;
struct xls_cell_t;

namespace xlssave {

/// The old stream read forward in large pieces; a record is handed out whole from the buffer.
class SourceReader {
public:
    explicit SourceReader(const zuv_io* io) : m_io(io) { Reset(); }
    /// Forgets what was read (after the stream changed) and reads its size again.
    void Reset();
    uint32_t Size() const { return m_size; }
    /// Whether fewer than 4 bytes are left at pos: the source has run out.
    bool AtEnd(uint32_t pos) const { return uint64_t(pos) + 4 > m_size; }
    /// The record at pos: its type and data length (both 0 at the end).
    /// kErrXlsDamaged for a length over 8,224 or a record passing the end; the io's codes.
    OSTX_NODISCARD ResultCode Header(uint32_t pos, uint16_t* type, uint16_t* length);
    /// The whole record at pos (header and data), valid until the next call.
    OSTX_NODISCARD ResultCode Record(uint32_t pos, const uint8_t** record);
    /// count bytes at pos, valid until the next call.
    OSTX_NODISCARD ResultCode Bytes(uint32_t pos, uint32_t count, const uint8_t** bytes);
    /// The bytes buffered from pos on, valid until the next call: at least a whole record of
    /// the largest size, or all that is left of the stream.
    OSTX_NODISCARD ResultCode Buffered(uint32_t pos, const uint8_t** bytes, uint32_t* available);

private:
    OSTX_NODISCARD ResultCode Fill(uint32_t pos, uint32_t count);
    const zuv_io* m_io;
    uint32_t m_size = 0;
    std::vector<uint8_t> m_buffer;
    uint32_t m_start = 0;
    uint32_t m_length = 0;
};

/// The new stream written through a buffer, itself reachable as a zuv_io (Io()) so that the
/// record writers that take an io append to it: a write at the end appends, a write before it
/// patches (in the buffer, or on the base once flushed), a read flushes first. The base gets
/// pieces that end on a page boundary of the cache (kIoCachePageSize), but for Flush.
class DestWriter {
public:
    explicit DestWriter(const zuv_io* base);
    const zuv_io* Io() const { return &m_io; }
    uint32_t Pos() const { return m_start + uint32_t(m_buffer.size()); }
    OSTX_NODISCARD ResultCode Append(const void* data, uint32_t count);
    /// A record of that type whose data are data (length bytes).
    OSTX_NODISCARD ResultCode Record(uint16_t type, const void* data, uint32_t length);
    OSTX_NODISCARD ResultCode Patch(uint32_t pos, const void* data, uint32_t count);
    OSTX_NODISCARD ResultCode PatchLe32(uint32_t pos, uint32_t value);
    OSTX_NODISCARD ResultCode Flush();
    /// The first failure a write through Io() met (the record writers pass it on too).
    ResultCode error = 0;

private:
    /// Writes the buffer's first n bytes to the base.
    OSTX_NODISCARD ResultCode FlushTo(uint32_t n);
    /// Writes count bytes at pos of the base; a short write is reported as the failure the base
    /// names, else as a full disk.
    OSTX_NODISCARD ResultCode WriteBase(const uint8_t* data, uint32_t count, uint32_t pos);
    static uint32_t IoRead(void* ctx, void* buffer, uint32_t length, uint32_t offset,
                           ResultCode* error);
    static uint32_t IoWrite(void* ctx, const void* data, uint32_t length, uint32_t offset,
                            ResultCode* error);
    static uint32_t IoSize(void* ctx);
    static ResultCode IoChangeSize(void* ctx, uint32_t size);
    const zuv_io* m_base;
    zuv_io m_io{};
    std::vector<uint8_t> m_buffer;
    uint32_t m_start = 0;
};

/// Distinct texts, each with its number, found by their hash (ucs2_hash) in one flat table of
/// slots (open addressing), the characters of every text in one block: a lookup touches a slot
/// and, when the hashes agree, the text; nothing is allocated per text. (A node-based map spent
/// more than half of a save of 100,000 distinct strings missing the cache.)
class TextTable {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    /// The number of text, kNone when absent.
    uint32_t Find(std::u16string_view text, uint32_t hash) const;
    /// Adds a text that is absent. std::bad_alloc when out of memory; std::length_error past
    /// 4 G characters in all.
    void Add(std::u16string_view text, uint32_t hash, uint32_t number);
    /// A text added before, by the place Add gave it (valid until the next Add).
    std::u16string_view Text(uint32_t offset, uint32_t length) const {
        return {m_chars.data() + offset, length};
    }
    /// Where the last text added lies in the block.
    uint32_t LastOffset() const { return m_last_offset; }

private:
    struct Slot {
        uint32_t hash;
        uint32_t number; ///< kNone: empty
        uint32_t offset;
        uint32_t length;
    };
    void Grow();
    std::vector<Slot> m_slots;
    uint32_t m_used = 0;
    std::vector<char16_t> m_chars;
    uint32_t m_last_offset = 0;
};

/// The new shared-string table, numbered in the order the cells first use its strings (sheets
/// in order, cells in row and column order): each distinct plain text once, found by hash; and
/// each string of the old table that has formatting runs or phonetic data once, found by its
/// old index and copied from the old table whole, so that a save keeps them.
struct SstNumbering {
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    /// One string of the new table: a plain text (its place in the text table), or (rich set)
    /// the old table's string at old_index copied whole.
    struct Entry {
        uint32_t offset;
        uint32_t length;
        uint32_t old_index;
        bool rich;
    };
    /// What an old string that a cell marks as having more than its text turned out to be: its
    /// text, and its new number (kNone until a cell whose text equals it uses it; a cell whose
    /// text differs, or a string that has nothing more, is numbered as a plain text).
    struct Rich {
        std::u16string text;
        uint32_t number = kNone;
        /// The old string has formatting runs or phonetic data.
        bool more = false;
        /// The old table holds a string at that index that could be read.
        bool readable = true;
    };
    /// A cell whose stored index or shared-string flags change when the workbook goes on on
    /// the new file (found again by its place: nothing moves cells during a save).
    struct Update {
        uint32_t sheet;
        uint32_t col;
        uint32_t row;
        uint32_t number;
        uint8_t flags;
    };
    TextTable plain;
    std::unordered_map<uint32_t, Rich> rich;
    std::vector<Entry> entries;
    /// Kept only for a save that moves the workbook onto the new file; in pieces, so that
    /// growing never copies what it holds.
    std::deque<Update> updates;
    bool keep_updates = false;
    uint32_t total = 0;
    /// The old stream's table goes into the new one as it stands: every string cell keeps its
    /// stored index, checked (KeptIndex) as its block is written or kept; entries, plain and
    /// total stay unused, rich caches the old strings the checks read.
    bool keep_old = false;
    /// The new index of a string cell, or false when the table lacks its text.
    bool Find(const xls_cell_t* cell, uint32_t* out) const;
};

/// Positions of one sheet in the new stream.
struct SheetCounterparts {
    uint32_t bof = 0;
    uint32_t lbplypos = 0;
    uint32_t name_pos = 0;
    uint32_t boundsheet = 0;
    uint32_t index = 0;
    uint32_t window2 = 0;
    uint32_t note = 0;
    std::vector<uint32_t> charts;
};

/// Everything the writer learns about the new stream.
struct StreamCounterparts {
    /// Bytes of the new stream.
    uint32_t size = 0;
    uint32_t window1 = 0;
    uint32_t sst_count = 0;
    uint32_t sst_pos = 0;
    std::vector<uint32_t> font_name_pos;
    /// Per name: the new record position of a name kept unparsed (0 for the others).
    std::vector<uint32_t> name_pos;
    std::vector<SheetCounterparts> sheets;
    SstNumbering sst;
};

/// Writes the whole stream (xls_write_workbook_stream) and keeps the new positions in *out.
OSTX_NODISCARD ResultCode WriteStream(xls_file* wb, const zuv_io* source, const zuv_io* destination,
                                      StreamCounterparts* out);

// The passes, each in its own file.
OSTX_NODISCARD ResultCode NumberStrings(xls_file* wb, SstNumbering* sst);
/// Whether the old stream has a shared-string table the save can try to keep (keep_old).
OSTX_NODISCARD ResultCode CanKeepOldStrings(xls_file* wb, SourceReader& source, bool* can);
/// The stored index of a string cell when the old table keeps it: the cell holds the old
/// string at that index (its text, and its runs when the string has them).
/// kErrXlsStringsChanged when not; read errors of the old table.
OSTX_NODISCARD ResultCode KeptIndex(xls_file* wb, SstNumbering* sst, const xls_cell_t* cell,
                                    uint32_t* index);
OSTX_NODISCARD ResultCode WriteSst(xls_file* wb, SourceReader& source, DestWriter& dest,
                                   StreamCounterparts& out);
OSTX_NODISCARD ResultCode WriteGlobals(xls_file* wb, SourceReader& source, DestWriter& dest,
                                       StreamCounterparts& out);
/// Rewrites the edited row blocks of every worksheet in the old stream's overlay, the string
/// cells named as out.sst says (kErrXlsStringsChanged from a save that keeps the old table).
OSTX_NODISCARD ResultCode RewriteCells(xls_file* wb, const zuv_io* source_io,
                                       StreamCounterparts& out);
/// Writes every sheet's substream from the old stream (its cells rewritten already).
OSTX_NODISCARD ResultCode WriteSheets(xls_file* wb, SourceReader& source, DestWriter& dest,
                                      StreamCounterparts& out);
/// Copies the substream whose BOF is at *pos up to and including the EOF that closes it.
OSTX_NODISCARD ResultCode CopySubstream(SourceReader& source, uint32_t* pos, DestWriter& dest);

} // namespace xlssave
