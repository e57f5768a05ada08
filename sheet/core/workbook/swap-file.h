// The swap file of cell pages: one record per page that went out, read back when a cell of the
// page is reached. Integers little-endian; "varint" is 7 bits a byte, low first, the top bit set
// on all bytes but the last; "zigzag" maps a signed difference d to 2d (d >= 0) or -2d - 1.
// A record: u32 size of the record, this word included, then its slots, each coded against
// the live slot before it (the first against a zeroed one whose column is -1):
//   u8 code: 0 a free slot, nothing follows; else the value's form: 1 empty; 2 integer (zigzag
//     varint); 3 number (8 bytes); 4 a number that is a whole number of magnitude below 2^53
//     (zigzag varint of it); 5 text (varint n, n UCS-2 units); 6 text whose units are all below
//     256 (varint n, n bytes); 7 error (varint); 8 false; 9 true; 10 a basic value in the
//     general form below; 11 formula (an expression, then its cached result as a code 1 to 10
//     and what that code takes); 12 range (two cell references);
//   varint mask of the fields that differ from the previous live slot's, and each of them in
//   this order: 1 column (zigzag difference from the previous column + 1), 2 row (zigzag
//   difference), 4 XF (varint), 8 flags (u8), 16 link position, 32 link target row, 64 link
//   target column, 128 shared-string index (each the zigzag of its 32-bit difference), 256 link
//   sheet (u64);
//   then the value's data as its code says.
// A number cell in a row of numbers takes 10 bytes (2 for a small whole number).
// The general form: basic value: u16 type; 0 empty; 1 u32; 2 double; 3 u32 n, n UCS-2 units;
//   4 u16 error; 5 u16 boolean; 6 u32 rows, u32 columns, rows x columns basic values.
//   value: u16 kind (0 plain: a basic value; 1 formula: expression, cached basic value;
//   2 range: two cell references).
//   cell reference: u64 sheet, u32 column, u32 row, u8 column-relative, u8 row-relative.
//   expression: u16 flags; unparsed: u32 n = units + 1 and the n units, or for a borrowed
//     array-formula text u32 0xFFFFFFFF and the u64 pointer; parsed: u16 node count, nodes.
// Words that stand for pointers (sheets, name and shared-formula records, borrowed texts and
// node arrays) keep the full pointer width: the file lives and dies with the process that wrote
// it, and a page read back must point where it pointed before.
//
// The file holds cell contents (decrypted ones included): it is created exclusively with mode
// 0600 in the workbook's scratch folder, truncated when destroyed and removed with its owner; a
// file left by a crash is removed the next time that folder serves a workbook.
//
// Records reach the file a window or a tail at a time: those going to the end wait in the tail,
// rewrites inside a window held for reading change it there, and both are written in one call
// each when they move on or fill, or by swap_file_flush (which a mark of the cell pages calls
// before it relies on what the file holds). The tail and the windows (256 KiB) live in the swap
// record, beside its tables, outside the cell budget.
#pragma once

#include "core/result.h"
#include "sheet/core/base/block-arena.h"
#include "sheet/core/workbook/cell-cache.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstddef>
#include <cstdint>
#include <string>

class VFile;

/// Bytes one buffered iterator holds.
constexpr uint32_t kSwapBufferSize = 30000;
/// Name prefix of swap files in a scratch folder.
constexpr const char* kSwapFilePrefix = "swap_file";

/// A buffered reader or writer over the swap file.
struct swap_buf_it_t {
    uint8_t buffer[kSwapBufferSize];
    /// Bytes in the buffer: queued for writing, or loaded for reading.
    uint32_t count;
    /// Read position in the buffer.
    uint32_t pos;
    /// File offset of the next flush or refill.
    uint32_t offset;
    const zuv_io* io;
    /// Reading: the size of the record being read (bounds the first refill); 0 afterwards.
    uint32_t record_size;
};

/// Bytes of the file one window holds, and how many windows there are: a walk through the pages
/// reads a window's worth at once, and up to three walks at once (a sheet's pages where they
/// were first written, those a recalculation outgrew and moved to the end, those moved again)
/// each keep theirs.
constexpr uint32_t kSwapWindowBytes = 64 << 10;
constexpr uint32_t kSwapWindows = 3;
/// Bytes of records that go to the file's end queued before one write.
constexpr uint32_t kSwapTailBytes = 64 << 10;

/// A stretch of the swap file held in memory, always as the file will read once everything
/// pending is written: a record written inside it changes it here (written to the file when the
/// window moves or the file is flushed), and reads inside it need no call.
struct swap_window_t {
    /// File offset of bytes[0], and how many bytes are held (0: none).
    uint32_t start;
    uint32_t count;
    /// Bytes [dirty_from, dirty_to) of the window not yet written to the file (equal: none).
    uint32_t dirty_from;
    uint32_t dirty_to;
    /// Where the record after the last one read from here begins (kGdwNoSwapPosition: none): a
    /// read there is a walk going on, which reads a whole window ahead.
    uint32_t next;
    /// When it last served a read (the least recently used window moves first).
    uint32_t last_use;
    uint8_t bytes[kSwapWindowBytes];
};

struct swap_file_t {
    /// End of the used part of the file, where new records go.
    uint32_t end;
    /// Bytes a read of a record of unknown size takes at once: the size of the last record read.
    uint32_t read_hint;
    /// The store (kept by value: the caller's record may go away).
    zuv_io io;
    /// Records written at the end and not yet in the file: bytes [tail_start, tail_start +
    /// tail_count). Written in one call when the next does not fit, when a record goes to the
    /// end elsewhere, or at swap_file_flush; read from here until then.
    uint32_t tail_start;
    uint32_t tail_count;
    /// Bytes the tail and each window use at most (kSwapTailBytes, kSwapWindowBytes unless set
    /// lower after creation: a test that fails the Nth transfer wants many of them).
    uint32_t tail_limit;
    uint32_t window_limit;
    uint8_t tail[kSwapTailBytes];
    swap_window_t windows[kSwapWindows];
    uint32_t use_clock;
    /// The size words of records lately written or read, by position (a direct-mapped table;
    /// kGdwNoSwapPosition marks an empty slot): a rewrite learns the room at its position without
    /// reading the file. The table mirrors the file: each record written sets its slot, a write
    /// that fails clears it.
    static constexpr uint32_t kKnownSizes = 4096;
    uint32_t known_position[kKnownSizes];
    uint32_t known_size[kKnownSizes];
    /// Room freed by records nothing needs any more (swap_file_release), taken by records that
    /// would otherwise go to the end: the smallest span that holds one, its rest kept when at
    /// least kLeastFreeSpan bytes. Spans past kFreeSpans are forgotten (left unused).
    static constexpr uint32_t kFreeSpans = 4096;
    static constexpr uint32_t kLeastFreeSpan = 64;
    uint32_t free_count;
    uint32_t free_position[kFreeSpans];
    uint32_t free_size[kFreeSpans];
};

/// Makes the swap record over io, which must have read, write and change_size (else
/// kErrFailed); truncates the store to 0 bytes. kErrNoMemory, kErrMissingObject.
OSTX_NODISCARD ResultCode swap_file_create(const xls_pool* pool, const zuv_io* io,
                                           swap_file_t** out);
/// Truncates the store to 0 bytes, frees the record, clears the pointer. Null does nothing.
void swap_file_destroy(swap_file_t** swap);
/// Writes count slots as one record: in place when *position names a record at least as large,
/// else in freed room (swap_file_release) that holds it, else at the end (the old record stays
/// where it was, for the caller to keep or release). *position receives where it went.
/// The record may wait in memory (the tail or a window) until swap_file_flush; it reads back
/// from there meanwhile. kErrFailed when the file would pass 4 GiB; I/O failures as reported,
/// those of writing what waited included (it then keeps waiting, and this record is not taken).
OSTX_NODISCARD ResultCode swap_file_write(swap_file_t* swap, uint32_t* position,
                                          const xls_cell_t* slots, uint32_t count);
/// As swap_file_write, but the record is in the file when it returns, with what waited before
/// it written first: a failure leaves the record unwritten and reported, nothing else pending.
OSTX_NODISCARD ResultCode swap_file_write_through(swap_file_t* swap, uint32_t* position,
                                                  const xls_cell_t* slots, uint32_t count);
/// Writes every record that waits in memory to the file (the windows keep their bytes, now
/// the file's). On a failure what waits keeps waiting (and reads back), and the store's code is
/// returned.
OSTX_NODISCARD ResultCode swap_file_flush(swap_file_t* swap);
/// The store was changed by another hand: what the windows hold of it is forgotten, and reads
/// go to the store again (what waits to be written is kept: flush it first).
void swap_file_forget_held(swap_file_t* swap);
/// Appends length raw bytes at the end of the file for another user of it (the workbook
/// stream's overlay, whose bytes are never written over), giving where they went. kErrFailed
/// when the file would pass 4 GiB; I/O failures as reported (the end then stays).
OSTX_NODISCARD ResultCode swap_file_append_bytes(swap_file_t* swap, const void* data,
                                                 uint32_t length, uint32_t* position);
/// Reads count slots of the record at position into slots (free slots get pin 0, others pin
/// 1; what values own is allocated on the C heap), from the tail or a window when they hold it,
/// else moving a window there. A record that does not hold what it claims
/// gives kErrFailed; nothing is left allocated on failure.
OSTX_NODISCARD ResultCode swap_file_read(swap_file_t* swap, uint32_t position, xls_cell_t* slots,
                                         uint32_t count);
/// Bytes one cell takes as the first slot of a page record (1 for a free slot).
uint32_t swap_file_cell_size(const xls_cell_t* cell);
/// The record at position is needed no more: its room may take another record (a record at the
/// file's end is cut off instead). Nothing may read it afterwards. Positions not known to start
/// a record are ignored.
void swap_file_release(swap_file_t* swap, uint32_t position);

// Buffered little-endian transfers.
OSTX_NODISCARD ResultCode swap_buf_it_put_uint8(swap_buf_it_t* it, uint8_t v);
OSTX_NODISCARD ResultCode swap_buf_it_put_uint16(swap_buf_it_t* it, uint16_t v);
OSTX_NODISCARD ResultCode swap_buf_it_put_uint32(swap_buf_it_t* it, uint32_t v);
/// A double's bytes, or any 64-bit word.
OSTX_NODISCARD ResultCode swap_buf_it_put_uint64(swap_buf_it_t* it, uint64_t v);
OSTX_NODISCARD ResultCode swap_buf_it_get_uint8(swap_buf_it_t* it, uint8_t* v);
OSTX_NODISCARD ResultCode swap_buf_it_get_uint16(swap_buf_it_t* it, uint16_t* v);
OSTX_NODISCARD ResultCode swap_buf_it_get_uint32(swap_buf_it_t* it, uint32_t* v);
OSTX_NODISCARD ResultCode swap_buf_it_get_uint64(swap_buf_it_t* it, uint64_t* v);
/// Writes the queued bytes at the iterator's offset and moves the offset on.
OSTX_NODISCARD ResultCode swap_buf_it_flush(swap_buf_it_t* it);

// ---- The swap file on disk ----

/// Removes every file named kSwapFilePrefix followed by digits in folder (what a crashed
/// process left). Missing folder: nothing to do.
void swap_file_remove_stale(const char* folder);
/// Fills *io over a read-write file just created (nothing written through it yet), used by
/// position alone: one pread or pwrite a transfer, no stream buffering or seeking between (a
/// window read or a tail written costs its one system call). Nothing else may read or write
/// the file through `file` while io is in use; closing or destroying it stays the caller's.
/// kErrFileCannotCreate for a file not open for reading and writing (io then untouched).
OSTX_NODISCARD ResultCode swap_file_positional_io(VFile* file, zuv_io* io);
/// Removes stale swap files, then creates folder/"swap_file<number>" exclusively (mode 0600)
/// and opens it into *file; *io is filled over it (swap_file_positional_io). kErrBadArgument for
/// a null folder; the file layer's codes (kErrFileExists, kErrFileCannotCreate...).
OSTX_NODISCARD ResultCode swap_file_open_in_folder(const char* folder, uint32_t number, VFile* file,
                                                   zuv_io* io);

// ---- Memory callbacks with a budget ----

/// The budget a document handle gives its workbook unless configured otherwise.
constexpr size_t kGdwDefaultCellBudget = size_t(32) << 20;

/// A zuv_mem over the C heap that counts the bytes it holds. An allocation that would pass the
/// budget goes to the hook's allocators (which page cells out and retry through `strict`); it
/// fails only when they cannot make room. Budget 0: no limit, no paging out.
struct gdw_budget_mem_t {
    /// The callbacks handed to the engine (the workbook's zuv_mem).
    zuv_mem mem;
    /// The same callbacks failing at the budget (what the hook retries with).
    zuv_mem strict;
    size_t budget;
    size_t held;
    size_t peak;
    /// The workbook's hook (null: nothing can be paged out).
    memory_event_global_t* hook;
    /// Where blocks of the arena's size (a page of cell records, and a block of a paging
    /// table, which is made the same size) come from, beside the heap, while a cell-page master
    /// uses it (gdw_budget_mem_arena_acquire); counted in `held` as heap blocks are. Empty
    /// without a budget, or when it could not be mapped.
    gdw_block_arena_t arena;
    uint32_t arena_users;
    /// Why pages could not go out to make room: the swap file's write failure (a full scratch
    /// disk: kErrFileDiskFull), 0 once a page is written again. An allocation refused meanwhile
    /// failed for want of disk, not of memory, and is told so.
    ResultCode store_error;
};

/// Sets up callbacks with the given budget (0 for none) and no hook.
void gdw_budget_mem_init(gdw_budget_mem_t* bm, size_t budget);
/// The budget mem behind callbacks made by gdw_budget_mem_init, or null for other callbacks.
gdw_budget_mem_t* gdw_budget_mem_from(const zuv_mem* mem);
/// A user of the arena for blocks of `block_bytes` (set up at the first, for as many as the
/// budget holds; a budget of 0 has none). False when the callbacks go on without one (no
/// budget, a first user asked for another size, or no mapping): the heap then gives every block.
/// A true answer is matched by gdw_budget_mem_arena_release.
bool gdw_budget_mem_arena_acquire(gdw_budget_mem_t* bm, size_t block_bytes);
/// A user is done with the arena: it is unmapped once no user is left and no block is out.
void gdw_budget_mem_arena_release(gdw_budget_mem_t* bm);
/// Returns to the system the arena's memory that no block holds (gdw_block_arena_trim): with
/// free_blocks, what sending pages out freed too. Other memory can then take its place without
/// the process growing.
void gdw_budget_mem_trim(gdw_budget_mem_t* bm, bool free_blocks);
