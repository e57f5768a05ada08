/*
 * Takes space at a stream's end: a DStream hands it out through its own RequestSpace, while any
 * other stream is lengthened here by writing zeros, a short write being reported as a full disk.
 */
#include "wordproc/store/table-space.h"

#include <vector>

#include "core/stream.h"
#include "wordproc/store/stream.h"

ResultCode RequestTableSpace(IZuvShiftStream* stream, unsigned size, unsigned* position) {
    if (!stream || !position)
        return kErrBadArgument;
    if (auto* working = dynamic_cast<DStream*>(stream))
        return working->RequestSpace(size, false, true, position);
    OSTX_TRY(stream->Seek(0, IZuvStream::kFromEnd));
    OSTX_TRY(stream->Tell(position));
    const std::vector<uint8_t> zeros(size, 0);
    unsigned written = 0;
    OSTX_TRY(stream->Write(size, zeros.data(), &written));
    return written == size ? kResultOk : kErrFileDiskFull;
}
