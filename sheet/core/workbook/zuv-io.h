// The engine's byte stores: one record of callbacks (zuv_io) addressing bytes by absolute
// offset, through which the engine reads and writes files, compound-file streams, decrypted
// copies and the swap file. Layers (the page cache, the edit overlay, the encryption layers) are
// stacked by giving one layer's zuv_io as the base of the next. Also: the adapter over core's
// VFile, little-endian value transfers and the copy of one store into another.
#pragma once

#include "core/result.h"
#include "core/vfile.h" // the file adapter, and the codes kErrFileEnd and kErrFileDiskFull
#include "sheet/core/base/zuv-mem.h"

#include <cstdint>

/// Kinds of layer that get_base can be asked for.
enum zuv_io_layer_kind : int32_t {
    zuv_io_kind_diff = 1,        ///< the edit overlay (io_diff)
    zuv_io_kind_cache = 2,       ///< the page cache (io_cache)
    zuv_io_kind_enc = 3,         ///< the encryption layer of binary workbooks
    zuv_io_kind_package_enc = 4, ///< the encryption layer of encrypted packages
};

/// A byte store. The read and write callbacks answer the bytes transferred; fewer than asked
/// means failure or end, and the reason goes to *error (which they set only then).
struct zuv_io {
    uint32_t (*read)(void* ctx, void* buffer, uint32_t length, uint32_t offset, ResultCode* error);
    /// Null for a read-only store. Writing past the end grows the store, zero-filling the gap.
    uint32_t (*write)(void* ctx, const void* data, uint32_t length, uint32_t offset,
                      ResultCode* error);
    uint32_t (*get_size)(void* ctx);
    /// Null for a read-only store. Growing zero-fills.
    ResultCode (*change_size)(void* ctx, uint32_t size);
    /// The zuv_io of the layer of that kind in the stack below and including io, or null.
    /// Null itself for a plain store (a file, a compound-file stream).
    const zuv_io* (*get_base)(const zuv_io* io, int32_t kind);
    void* ctx;
};

/// Asks io's stack for the layer of that kind; null for a null io or a plain store.
const zuv_io* zuv_io_get_layer(const zuv_io* io, int32_t kind);

/// Fills *io over an open file and answers the file's open mode (0 closed, 1 read-only, 2 read
/// and write). read, get_size and ctx (the file) always; write and change_size only for a file
/// open for reading and writing, else null; get_base null. The file's failure codes (kErrFileEnd
/// for a read past the end) go to the out error. A null file or io answers 0 and fills nothing.
uint32_t zuv_io_get_from_vfile(VFile* file, zuv_io* io);

// Little-endian values at an offset of a store. Each answers 0, or the error that the short
// transfer reported (kErrFileEnd for a read, kErrFileDiskFull for a write, when the store gave
// none); kErrNotImplemented for a write to
// a read-only store, kErrMissingObject for a null io or out-pointer.
OSTX_NODISCARD ResultCode io_read_le16(const zuv_io* io, uint32_t offset, uint16_t* value);
/// Two consecutive 16-bit values from one 4-byte read.
OSTX_NODISCARD ResultCode io_read_le16x2(const zuv_io* io, uint32_t offset, uint16_t* first,
                                         uint16_t* second);
OSTX_NODISCARD ResultCode io_read_le32(const zuv_io* io, uint32_t offset, uint32_t* value);
/// An IEEE double stored little-endian.
OSTX_NODISCARD ResultCode io_read_le64(const zuv_io* io, uint32_t offset, double* value);
OSTX_NODISCARD ResultCode io_write_le16(const zuv_io* io, uint32_t offset, uint16_t value);
OSTX_NODISCARD ResultCode io_write_le32(const zuv_io* io, uint32_t offset, uint32_t value);

struct xls_cell_ref_t;

/// Where a BIFF8 formula token is written from: the formula cell, and the write context (2:
/// shared-formula encoding, which keeps relative parts as offsets).
struct biff_ref_writer_t {
    int32_t row;
    int32_t col;
    int context;
};
constexpr int kXlsWriteContextShared = 2;

/// Packs a cell reference as BIFF8 formula tokens hold it: the row word (a relative row as the
/// formula cell's row plus the offset, kept as the offset in shared encoding; low 16 bits) to
/// `row_dest` and the column word (likewise; in shared encoding a relative column keeps its low
/// byte) with 0x4000 for a relative column and 0x8000 for a relative row to `col_dest`, each
/// little-endian.
void put_biff_cell_ref(const biff_ref_writer_t* writer, const xls_cell_ref_t* ref,
                       uint8_t* col_dest, uint8_t* row_dest);

/// Copies the whole source into the destination at the same offsets, through a buffer of up to
/// half the memory callbacks' available figure (halved after each failed allocation; a small
/// buffer on the stack when none of 8,192 bytes or more can be had). An empty source copies
/// nothing and answers 0. A short read answers the read's error, a short write the write's
/// (kErrFileEnd and kErrFileDiskFull when none was given); kErrNotImplemented for a read-only
/// destination, kErrMissingObject for a null argument. The destination's size is not changed beyond
/// what the writes grow.
OSTX_NODISCARD ResultCode copy_data(const zuv_io* destination, const zuv_io* source,
                                    const zuv_mem* mem);
