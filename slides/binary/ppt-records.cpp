/*
 * Reads and writes the 8-byte headers of records, and the data behind them, as host integers and
 * plain buffers. The VFile header reader is the base: ReadRecordData and ReadRecordPrefix both ask
 * it for the length alone, and ReadRecordPrefix also relies on the position it leaves, right at
 * the data. The compound-file overload decodes the same fields from a stream handle, with a
 * whole-header read in place of the size check. Nothing is kept between calls except the position
 * of the stream passed in.
 */
#include "slides/binary/ppt-records.h"

#include <new>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/vfile.h"

namespace Brommel_Ostrane_Stagewell {

ResultCode ReadRecordFlagsIdLen(VFile* file, uint32_t offset, uint16_t* flags, uint16_t* type,
                                uint32_t* length) {
    if (!file)
        return kErrBadArgument;
    // Keeps offset + 8 within 32 bits, so the seek below cannot wrap; 0xFFFFFFF7 is the highest
    // offset let through.
    if (offset > 0xFFFFFFFFu - kPptHeaderSize)
        return kErrPptDamaged;
    // Seeking past the end would grow a writable file: an offset read from a damaged file
    // must not decide how large the working copy becomes.
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    const uint32_t needed = length ? 8 : type ? 4 : flags ? 2 : 0;
    // Testing offset first keeps the subtraction from going below zero. With a size of 100 and an
    // offset of 94, the type alone (4) fits in the 6 bytes left, but the length (8) gives
    // kErrFileEnd.
    if (needed != 0 && (offset > size || needed > size - offset))
        return kErrFileEnd;
    // The requested fields are read in one piece, from the first one asked for to the end of
    // the last, which leaves the position just after the last field read.
    const uint32_t first = flags ? 0 : type ? 2 : 4;
    // With no field asked for, the position stays where it was, even when the offset lies past the
    // end.
    if (needed == 0)
        return kResultOk;
    uint8_t header[kPptHeaderSize];
    OSTX_TRY(file->Seek(offset + first));
    // The bytes land at their own header positions, so the decoding below uses fixed indexes
    // whichever field came first.
    OSTX_TRY(file->Read(needed - first, header + first));
    if (flags)
        *flags = get_ule16(header);
    if (type)
        *type = get_ule16(header + 2);
    if (length)
        *length = get_ule32(header + 4);
    return kResultOk;
}

ResultCode ReadRecordFlagsIdLen(DHandleStruct* stream, uint32_t offset, uint16_t* flags,
                                uint16_t* type, uint32_t* length) {
    if (!stream)
        return kErrBadArgument;
    OSTX_TRY(OleSeekStream(stream, kOleSeekSet, static_cast<long>(offset)));
    char header[kPptHeaderSize];
    unsigned long read = 0;
    OSTX_TRY(OleReadStream(stream, sizeof header, header, &read));
    if (read != sizeof header)
        return kErrFileEnd;
    if (flags)
        *flags = get_ule16(header);
    if (type)
        *type = get_ule16(header + 2);
    if (length)
        *length = get_ule32(header + 4);
    return kResultOk;
}

ResultCode WriteRecordFlagsIdLen(VFile* file, uint32_t offset, const uint16_t* flags,
                                 const uint16_t* type, const uint32_t* length) {
    if (!file)
        return kErrBadArgument;
    if (flags) {
        OSTX_TRY(file->Seek(offset));
        OSTX_TRY(file->WriteUInt16(*flags));
    }
    if (type) {
        OSTX_TRY(file->Seek(offset + 2));
        OSTX_TRY(file->WriteUInt16(*type));
    }
    if (length) {
        OSTX_TRY(file->Seek(offset + 4));
        OSTX_TRY(file->WriteUInt32(*length));
    }
    return kResultOk;
}

ResultCode ReadRecordData(VFile* file, uint32_t offset, uint8_t** data, uint32_t* length) {
    if (!file)
        return kErrBadArgument;
    uint32_t len = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(file, offset, nullptr, nullptr, &len));
    // Handed out before the data is checked, so the caller has the length even when kErrPptDamaged
    // follows.
    if (length)
        *length = len;
    if (!data || len == 0)
        return kResultOk;
    // The length comes from the file: it must fit in what the file holds before it sizes
    // an allocation.
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    // No subtraction here can wrap, as the test before it rules that out. With a size of 100 and
    // an offset of 80, a length of 12 passes and 13 is damaged.
    if (size < kPptHeaderSize || offset > size - kPptHeaderSize ||
        len > size - kPptHeaderSize - offset)
        return kErrPptDamaged;
    uint8_t* buffer = new (std::nothrow) uint8_t[len];
    if (!buffer)
        return kErrPptNoMemory;
    ResultCode rc = file->Seek(offset + kPptHeaderSize);
    if (rc == kResultOk)
        rc = file->Read(len, buffer);
    if (rc != kResultOk) {
        delete[] buffer;
        return rc;
    }
    *data = buffer;
    return kResultOk;
}

ResultCode ReadRecordPrefix(VFile* file, uint32_t offset, void* buffer, uint32_t count,
                            uint32_t* length) {
    if (!file || (!buffer && count != 0))
        return kErrBadArgument;
    uint32_t len = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(file, offset, nullptr, nullptr, &len));
    if (length)
        *length = len;
    if (len < count)
        return kErrPptDamaged;
    if (count == 0)
        return kResultOk;
    // No seek is needed after the header read. A file that ends inside the data counts as damage
    // here, while one that ends inside the header keeps kErrFileEnd.
    const ResultCode rc = file->Read(count, buffer);
    return rc == kErrFileEnd ? kErrPptDamaged : rc;
}

uint16_t GetFontKindFromPptFontFamily(uint16_t family) {
    switch (family) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 1;
    default:
        return 0;
    }
}

} // namespace Brommel_Ostrane_Stagewell
