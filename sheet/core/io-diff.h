// The edit overlay: a layer that keeps every insertion, overwrite and deletion made to a stream
// in memory over an unchanged base, so that a workbook stream can be edited in place and
// written out later. The logical stream is a table of extents sorted by logical start, each
// beginning where the previous one ends: stretches of the base (never copied) and small
// buffers of edited bytes. All storage comes from the zuv_mem handed in.
#pragma once

#include "core/result.h"
#include "sheet/core/io-cache.h"
#include "sheet/core/zuv-io.h"
#include "sheet/core/zuv-mem.h"

#include <cstdint>

/// Set in iod_extent::length when the extent's bytes are in memory.
constexpr uint32_t kIodExtentInMemory = 0x80000000u;
/// The longest extent (the length has 31 bits).
constexpr uint32_t kIodExtentMaxLength = 0x7FFFFFFFu;
/// Entries the extent table starts with.
constexpr uint32_t kIodInitialCapacity = 5000;

struct iod_extent {
    uint32_t start;  ///< logical start
    uint32_t length; ///< low 31 bits: length; kIodExtentInMemory: the bytes are in buffer
    union {
        uint8_t* buffer;      ///< exactly the extent's bytes (through the zuv_mem)
        uint32_t base_offset; ///< where the extent's bytes begin in the base
    };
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
    iod_extent* extents;
    uint32_t count;
    uint32_t capacity;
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
/// Removes [offset, offset + length) (what of it exists), moving everything after it down.
/// kErrNoMemory when the table cannot grow (nothing changed).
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
