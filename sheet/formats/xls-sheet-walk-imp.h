// Walking a sheet substream's records after its cell table, as the comment, drawing and
// merged-range editors do: each step reads one header, checks the record against the stream's
// end and steps over embedded substreams (an embedded chart's BOF to EOF) whole. Every step
// moves at least one header forward, so a walk ends by the stream's size.
#pragma once

#include "core/result.h"
#include "sheet/formats/xls-records.h"

#include <cstdint>

namespace xlswalk {

/// The record at pos: type, data length, and where the walk goes next (past the substream a
/// BOF opens, unless step_over is false). kErrFailed when the record or the substream runs past the
/// stream's end.
struct Step {
    uint32_t pos = 0;
    uint16_t type = 0;
    uint16_t length = 0;
    uint32_t next = 0;
};

inline ResultCode At(const zuv_io* io, uint32_t pos, Step* step, bool step_over = true) {
    const uint32_t size = io->get_size(io->ctx);
    if (uint64_t(pos) + kBiffRecordHeader > size)
        return kErrFailed;
    uint16_t type = 0, length = 0;
    OSTX_TRY(gdw_read_header(io, pos, &type, &length));
    if (length > kBiffRecordData || uint64_t(pos) + kBiffRecordHeader + length > size)
        return kErrFailed;
    step->pos = pos;
    step->type = type;
    step->length = length;
    step->next = pos + kBiffRecordHeader + length;
    if (type == kBiffRecBof && step_over) {
        uint32_t skipped = 0;
        ResultCode rc = xls_skip_substream(io, pos, kBiffRecordHeader + length, &skipped);
        if (rc != kResultOk)
            return rc == kErrFileEnd ? kErrFailed : rc;
        step->next = pos + skipped;
    }
    return kResultOk;
}

/// Reads count bytes at pos; a short read is malformed data.
inline ResultCode Read(const zuv_io* io, uint32_t pos, void* out, uint32_t count) {
    ResultCode error = kResultOk;
    if (io->read(io->ctx, out, count, pos, &error) != count)
        return kErrFailed;
    return kResultOk;
}

inline ResultCode Write(const zuv_io* io, uint32_t pos, const void* data, uint32_t count) {
    ResultCode error = kResultOk;
    if (!io->write)
        return kErrNotImplemented;
    if (io->write(io->ctx, data, count, pos, &error) != count)
        return error ? error : kErrFileDiskFull;
    return kResultOk;
}

} // namespace xlswalk
