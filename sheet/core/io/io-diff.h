// The edit overlay: a layer that keeps every insertion, overwrite and deletion made to a stream
// in memory over an unchanged base, so that a workbook stream can be edited in place and
// written out later. The logical stream is a sequence of extents, each beginning where the
// previous one ends: stretches of the base (never copied) and small buffers of edited bytes.
// All storage comes from the zuv_mem handed in.
//
// The extents are kept in chunks of up to kIodChunkExtents entries whose starts count from the
// chunk's own start, and a Fenwick tree over the chunks' byte lengths gives any chunk's logical
// start. An edit in the middle of a long stream so rewrites one chunk and O(log chunks) sums
// instead of every later extent's start.
#pragma once

#include "core/result.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/io/io-cache.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

/// Set in iod_extent::length when the extent's bytes are in memory.
constexpr uint32_t kIodExtentInMemory = 0x80000000u;
/// The longest extent (the length has 31 bits).
constexpr uint32_t kIodExtentMaxLength = 0x7FFFFFFFu;
/// Entries the extent table starts with room for (its chunk directory is sized for them).
constexpr uint32_t kIodInitialCapacity = 5000;
/// Extents one chunk holds. Small enough that shifting a chunk's entries stays cheap, large
/// enough that the chunk directory stays short.
constexpr uint32_t kIodChunkExtents = 128;
/// Two neighbouring chunks holding no more extents than this together become one, so that
/// deletions cannot leave a trail of nearly empty chunks behind.
constexpr uint32_t kIodMergeBelow = kIodChunkExtents * 3 / 4;
/// An edit's bytes join a neighbouring memory extent only while that extent stays within this
/// many bytes; past it they get an extent of their own. Cutting a memory extent in two copies
/// the part after the cut into a block of its own, so edits made one after another along a
/// stretch (a sheet's row blocks renumbered, then rewritten by a save) would otherwise copy the
/// rest of one ever longer buffer at each step.
constexpr uint32_t kIodJoinLimit = 4096;

struct iod_extent {
    uint32_t start;  ///< logical start (inside a chunk: from the chunk's start)
    uint32_t length; ///< low 31 bits: length; kIodExtentInMemory: the bytes are in buffer
    union {
        uint8_t* buffer; ///< exactly the extent's bytes (through the zuv_mem)
        struct {
            uint32_t base_offset; ///< where the extent's bytes begin in the base (or aside)
            uint32_t aside;       ///< 1: the bytes lie in the second store (iod_write_aside)
        };
    };
};

/// Puts length bytes into the second store, where nothing else will write over them, giving
/// where they went. Failures as the store reports them (nothing is then kept).
typedef ResultCode (*iod_spill_fn)(void* ctx, const void* data, uint32_t length,
                                   uint32_t* position);

/// A run of consecutive extents.
struct iod_chunk {
    uint32_t count; ///< entries in use, never 0 while the chunk is in the directory
    iod_extent extents[kIodChunkExtents];
};

struct iod_open_params {
    zuv_io base;
    /// A second store kept beside the base (its read callback may be null); the overlay keeps
    /// a one-page cache over it but never reads or writes through it itself.
    zuv_io second;
    const zuv_mem* mem;
};

struct io_diff {
    zuv_io base; ///< first, so that the record can be handed to the base's get_base
    zuv_io second;
    zuv_mem mem;
    io_cache* second_cache;
    iod_chunk** chunks;   ///< the chunks in logical order
    uint32_t* chunk_sums; ///< Fenwick tree (1-based) of the chunks' byte lengths
    iod_chunk* spare;     ///< an empty chunk ready for the next split, or null
    uint32_t chunk_count;
    uint32_t chunk_capacity; ///< slots of chunks (and of chunk_sums after its slot 0)
    uint32_t count;          ///< extents in all chunks
    /// The extent the last read ended in (chunk, entry, chunk start), valid while
    /// read_hint_valid: records are read in stream order, so most reads start there or in the
    /// next extent. Every edit drops it.
    uint32_t read_hint[3];
    bool read_hint_valid;
    /// Where iod_write_aside puts bytes (null: they stay in memory).
    iod_spill_fn spill;
    void* spill_ctx;
    /// The last stretch read from the second store (bytes spilled there never change).
    uint8_t* aside_cache;
    uint32_t aside_cache_pos;
    uint32_t aside_cache_len;
};

/// Opens an overlay over params->base with one base extent covering it (none for a base
/// without a read callback). kErrNoMemory for the record or the table; the failure of the
/// second store's cache is returned as it came. kErrMissingObject for a null argument.
OSTX_NODISCARD ResultCode iod_open(const iod_open_params* params, io_diff** out);
/// Fills *io with the overlay's own callbacks (ctx = the overlay).
void iod_get_io(io_diff* diff, zuv_io* io);

/// Reads up to length bytes at offset. When the stream ends first, *error is kErrFileEnd; when
/// the base gives fewer bytes than an extent needs, *error is the base's code (kErrFileEnd when
/// it gave none). Either way the bytes of the extents before that point are given.
uint32_t iod_read(void* diff, void* buffer, uint32_t length, uint32_t offset, ResultCode* error);
/// Replaces [offset, offset + length), growing the stream (zeros in a gap) when needed. Gives
/// length; on failure (kErrNoMemory; kErrBadArgument past 4 GB or a 2 GB extent) sets *error,
/// gives 0 and leaves the stream unchanged.
uint32_t iod_write(void* diff, const void* data, uint32_t length, uint32_t offset,
                   ResultCode* error);
/// Puts length bytes at offset, moving everything after it up (at or past the end: as
/// iod_write). Same results as iod_write.
uint32_t iod_insert(void* diff, const void* data, uint32_t length, uint32_t offset,
                    ResultCode* error);
/// Replaces [offset, offset + length), which must lie inside the stream, like iod_write, but
/// keeps the bytes in the second store through the spill callback when one is set (else in
/// memory, as iod_write): a pass rewriting most of a long stream then holds no copy of it in
/// memory. Same results as iod_write; on failure nothing changed.
uint32_t iod_write_aside(void* diff, const void* data, uint32_t length, uint32_t offset,
                         ResultCode* error);
/// Puts length bytes at offset like iod_insert, kept in the second store through the spill
/// callback when one is set and offset lies inside the stream (else as iod_insert). Same
/// results as iod_insert; on failure nothing changed.
uint32_t iod_insert_aside(void* diff, const void* data, uint32_t length, uint32_t offset,
                          ResultCode* error);
/// Sets (or, with null, clears) where iod_write_aside and iod_insert_aside put their bytes and the
/// store they are read back from (which becomes the second store). Bytes already put aside stay
/// readable only while that store stays the same.
void iod_set_spill(io_diff* diff, iod_spill_fn spill, void* ctx, const zuv_io* store);
/// Removes [offset, offset + length) (what of it exists), moving everything after it down.
/// kErrNoMemory when the table cannot grow (nothing changed); a removal inside one extent that
/// leaves no stored extent cut in two (bytes inserted earlier, for one) takes no memory.
OSTX_NODISCARD ResultCode iod_delete(void* diff, uint32_t offset, uint32_t length);
uint32_t iod_get_size(void* diff);
/// Cuts the stream, or grows it with zeros. kErrNoMemory (nothing changed) when the bytes
/// cannot be had.
OSTX_NODISCARD ResultCode iod_change_size(void* diff, uint32_t size);
/// Answers io for zuv_io_kind_diff, else asks the base.
const zuv_io* iod_get_base(const zuv_io* io, int32_t kind);
/// Drops every edit and bases the overlay on io (after a save has written the stream there).
void iod_reset_to_new_base(io_diff* diff, const zuv_io* io);
/// Frees the buffers, the second store's cache, the table and the record; clears *diff.
void iod_discard(io_diff** diff);

/// The overlay's table as it stood, kept by iod_checkpoint_take: an edit made of several steps
/// takes one first and, should a later step fail, puts the stream back exactly as it was.
struct iod_checkpoint {
    iod_chunk** chunks; ///< copies of the chunks, their memory extents with buffers of their own
    uint32_t* chunk_sums;
    uint32_t chunk_count;
    uint32_t chunk_capacity;
    uint32_t count;
};

/// Copies the table and the edited bytes it holds into *out (bytes kept in the base or put
/// aside are not copied: they never change). kErrNoMemory leaves *out empty.
OSTX_NODISCARD ResultCode iod_checkpoint_take(io_diff* diff, iod_checkpoint* out);
/// Makes the stream what it was when *checkpoint was taken, giving the table and bytes kept
/// there to the overlay (takes no memory); *checkpoint is left empty.
void iod_checkpoint_restore(io_diff* diff, iod_checkpoint* checkpoint);
/// Frees what *checkpoint keeps (the edit went through); it is left empty.
void iod_checkpoint_release(const io_diff* diff, iod_checkpoint* checkpoint);

/// Copies up to max extents, in logical order and with logical starts, to out; gives the
/// overlay's extent count.
uint32_t iod_copy_extents(const io_diff* diff, iod_extent* out, uint32_t max);
/// Whether the inner bookkeeping holds: no empty chunk or extent, starts that follow each
/// other inside every chunk, sums and counts that match the chunks. For tests.
bool iod_table_is_sound(const io_diff* diff);
