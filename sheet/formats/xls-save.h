// Saving a binary (BIFF8) workbook ([MS-XLS] 2.1.7.20, [MS-CFB]). The new file starts as a byte
// copy of the old compound file, so every stream the engine does not read (summary information,
// macros, ...) is kept; only its "Workbook" stream is written anew, in one forward pass over the
// old stream: the records the engine keeps in its model (fonts, formats, XFs, styles, palette,
// sheet list, external references, names, shared strings, and per worksheet its view, column and
// protection records) are put in at their places in the record order, every other record is
// copied as it stands. Cell records are brought up to date first, in the old stream's overlay
// (xls_write_cells), so that the copy carries them.
//
// The old file is only ever read: a save that fails at any step leaves it, and the workbook on
// it, as they were, and returns the failure.
#pragma once

#include "core/result.h"
#include "sheet/core/workbook/zuv-io.h"

#include <cstdint>
#include <vector>

struct xls_file;

/// Bits of xls_save_as's flags.
enum : uint32_t {
    /// After a successful save the workbook goes on on the destination (its stored positions
    /// become those of the new stream, and the destination becomes its document).
    XLS_SAVE_SWITCH = 0x01,
    /// The destination already holds a byte copy of the workbook's document (made by the caller,
    /// e.g. SafeSave's kCopyOld copy, a reflink where the file system allows), so it is not
    /// copied again. Ignored for a workbook without a document.
    XLS_SAVE_DESTINATION_IS_COPY = 0x02,
    /// With XLS_SAVE_DESTINATION_IS_COPY: the copy left out the stretches that
    /// xls_save_rewritten_stretches named (they may hold anything). The save writes them, or
    /// copies them from the document where it keeps the stream as it stands.
    XLS_SAVE_STREAM_LEFT_OUT = 0x04,
};

/// A stretch of the workbook's file: `length` bytes from `offset`.
struct xls_file_stretch {
    uint32_t offset;
    uint32_t length;
};

/// Writes the open workbook into destination (an empty file's io, or a copy of the document
/// with XLS_SAVE_DESTINATION_IS_COPY). The stream it writes is "Workbook"; a workbook read from
/// a stream of another name ("BOOK") has that stream removed, so one stays. A package workbook
/// is handed to gdw_save_as. A binary workbook locked by formulas the engine does not compute is
/// saved as a plain copy of its document. An encrypted workbook is saved under the same
/// password; the written stream is encrypted before the workbook lets go of its old file, so a
/// failure there leaves it on the old one. kErrXlsDamaged (0x07371752) for a record of the old
/// stream that cannot be one; the compound file's, the io's and the memory callbacks' codes.
OSTX_NODISCARD ResultCode xls_save_as(xls_file* wb, zuv_io* destination, uint32_t flags);

/// The stretches of the document that a save onto a copy of it (XLS_SAVE_DESTINATION_IS_COPY)
/// writes anew: the sectors of the workbook stream, which the save rewrites where they stand.
/// None when the save would keep the document as it is, when the stream is small (its bytes
/// lie among others' in the mini stream) or encrypted, or when the stream the workbook reads
/// is not the one the save rewrites. A copy made for the save may leave them out
/// (XLS_SAVE_STREAM_LEFT_OUT). The compound file's codes; kErrNoMemory.
OSTX_NODISCARD ResultCode xls_save_rewritten_stretches(xls_file* wb,
                                                       std::vector<xls_file_stretch>* out);

/// Writes the complete workbook stream from position 0 of destination, walking source (the
/// workbook's own io stack, whose overlay holds every edit). Cell records are first rewritten
/// into source's overlay. The positions of the new stream are kept aside; they become the
/// workbook's only through a switching xls_save_as.
OSTX_NODISCARD ResultCode xls_write_workbook_stream(xls_file* wb, const zuv_io* source,
                                                    const zuv_io* destination);
