// The spreadsheet engine's own compound files ([MS-CFB] version 3, 512-byte sectors) over a
// zuv_io: open or make a file, list the root storage's children, open, read, write, resize,
// create and delete streams in the root storage. Everything is written in place as soon as it
// changes (there is no flush and no rollback), so callers edit only a copy of a user's file and
// commit it when the whole save has succeeded.
//
// Every chain (FAT, DIFAT, mini FAT, directory, streams) is walked with a bound and checked
// against the tables and the file, so a damaged file gives a result code, never a hang or an
// allocation the file could not justify. Names keep their full UTF-16 and compare as the
// core's compound files compare them (cfb::CompareNames): by length, then case-insensitively.
#pragma once

#include "core/cfb.h"
#include "core/result.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>

/// Result codes: core/cfb.h's (kErrOleNotCompoundFile for a missing signature, foreign sector
/// sizes or a broken chain; kErrOleChainTooShort, kErrOleNotStream, kErrOleNotFound,
/// kErrOleNoDirectory, kErrOleNameExists, kErrOleNoFreeSector; kErrOleUnsupported for more than
/// kOleMaxDifatSectors DIFAT sectors), and this one:
/// the file cannot grow that far (a FAT beyond what 250 DIFAT sectors map, or 32-bit offsets).
constexpr ResultCode kErrOleTooLarge = 0x0737027F;

constexpr uint32_t kOleSectorSize = 512;
constexpr uint32_t kOleMiniSectorSize = 64;
constexpr uint32_t kOleMiniCutoff = 4096;
constexpr uint32_t kOleMaxDifatSectors = 250;
/// Units of a directory name, the terminator excluded.
constexpr uint32_t kOleMaxNameUnits = 31;

// Sector markers and entry types are core/cfb.h's (kOleFreeSector, kOleEndOfChain,
// kOleFatSector, kOleDifatSector, kOleNoStream; kOleTypeStream, kOleTypeRoot, ...).

struct ole_open_params {
    zuv_io io;
    zuv_mem mem;
    /// Nonzero: write a new, empty file over io (from offset 0) and open that.
    uint32_t create;
};

/// A directory entry as the interface hands it out. The name is the stored UTF-16 (units before
/// the terminator, at most kOleMaxNameUnits), zero-terminated.
struct ole_dir_entry {
    uint16_t name[kOleMaxNameUnits + 1];
    uint32_t name_length;
    uint8_t type;
    uint8_t colour;
    uint32_t left;
    uint32_t right;
    uint32_t child;
    uint32_t start;
    uint32_t size;
    uint32_t index;
};

struct ole_file;
struct ole_storage;
struct ole_stream;

/// Opens the file on params->io (or, with create, makes a 1,536-byte new one) and gives it with
/// its root storage. kErrOleNotCompoundFile for a missing signature or a sector shift other than 9
/// or mini-sector shift other than 6 (such a file would be misread and written back damaged);
/// kErrOleUnsupported; kErrNoMemory; the io's failures. On failure nothing is held.
OSTX_NODISCARD ResultCode ole_open(const ole_open_params* params, ole_file** file,
                                   ole_storage** root);
/// Frees the file record (every change is already on the io). Null is ignored.
void ole_close(ole_file* file);
/// Frees a storage handle. Null is ignored.
void ole_close_storage(ole_storage* storage);

/// Child `index` of the storage, in pre-order of its sibling tree (sub-storages are listed, not
/// entered). kErrOleNotFound past the last; kErrOleNotCompoundFile for a damaged tree.
OSTX_NODISCARD ResultCode ole_get_dir(ole_storage* storage, uint32_t index, ole_dir_entry* entry);
/// The child whose name matches (length, then case-insensitively); kErrOleNotFound when none.
OSTX_NODISCARD ResultCode ole_find(ole_storage* storage, const uint16_t* name,
                                   ole_dir_entry* entry);
/// kErrOleNotStream for an entry that is not a stream; kErrMissingObject for null arguments.
OSTX_NODISCARD ResultCode ole_open_stream(ole_storage* storage, const ole_dir_entry* entry,
                                          ole_stream** stream);
/// A new empty stream in the storage, opened. kErrOleNameExists when a child has that name
/// (compared as ole_find does); kErrBadArgument for an empty name or one over 31 units.
OSTX_NODISCARD ResultCode ole_create_stream(ole_storage* storage, const uint16_t* name,
                                            ole_stream** stream);
/// Removes the stream of that name: its sectors are freed and zeroed, its entry cleared and
/// the storage's sibling tree rebuilt. kErrOleNotFound when there is none.
OSTX_NODISCARD ResultCode ole_delete_stream(ole_storage* storage, const uint16_t* name);
void ole_close_stream(ole_stream* stream);
uint32_t ole_get_stream_size(void* stream);
/// Up to length bytes at offset; fewer set *error (kErrFileEnd at or past the end).
uint32_t ole_read_stream(void* stream, void* buffer, uint32_t length, uint32_t offset,
                         ResultCode* error);
/// Writes length bytes at offset, growing the stream first when they reach past its end.
uint32_t ole_write_stream(void* stream, const void* data, uint32_t length, uint32_t offset,
                          ResultCode* error);
/// Grows or cuts the stream, moving it between the mini stream and regular sectors across
/// 4,096 bytes. Freed sectors are zeroed.
OSTX_NODISCARD ResultCode ole_change_stream_size(void* stream, uint32_t size);
/// A zuv_io whose callbacks are the four above, over the stream.
void ole_stream_io(ole_stream* stream, zuv_io* io);
/// The directory entry of an open stream (ole_dir_entry::index).
uint32_t ole_stream_entry_index(const ole_stream* stream);
/// Where byte `offset` of a large stream lies in the file, and how many bytes from there lie
/// in sectors that follow each other there, up to the end of the last sector the run reaches
/// (whole sectors: past the stream's size too). kErrBadArgument for a small stream (its bytes
/// are in the mini stream) or an offset at or past the size; the chain's own codes.
OSTX_NODISCARD ResultCode ole_stream_file_run(ole_stream* stream, uint32_t offset,
                                              uint32_t* file_offset, uint32_t* length);
