/*
 * Turns single records into bytes and back, with multi-byte fields in little-endian order. The
 * writers fill the caller's buffer from offset 4, behind the record header, and send it through
 * io; *position moves only after success, so consecutive calls lay records end to end. The two
 * decoders take a record already in memory and test its stated length before they read the fields
 * it covers.
 */
#include "sheet/formats/xls-codecs.h"

#include "core/byte-order.h"
#include "sheet/core/base/xls-string.h"
#include "sheet/core/workbook/workbook-records.h"
#include "sheet/formats/xls-records.h"
#include "sheet/formats/xls-sst.h"

#include <cstring>

namespace {

// A count other than length is a failure even when io->write sets no error code; such a silent
// short write becomes kErrFileDiskFull.
ResultCode CodecWrite(const zuv_io* io, uint32_t position, const uint8_t* data, uint32_t length) {
    if (io == nullptr)
        return kErrMissingObject;
    if (io->write == nullptr)
        return kErrNotImplemented;
    ResultCode error = 0;
    if (io->write(io->ctx, data, length, position, &error) != length)
        return error != 0 ? error : kErrFileDiskFull;
    return 0;
}

// Adds the 4 header bytes and the data length: a COLINFO with 12 data bytes moves *position by 16.
ResultCode CodecPut(uint8_t* buffer, const zuv_io* io, uint32_t* position) {
    ResultCode rc = gdw_write_record(io, *position, buffer);
    if (rc == 0)
        *position += 4u + xls_rec_length(buffer);
    return rc;
}

} // namespace

biff_bof_v8 xls_default_bof(uint16_t type) {
    return biff_bof_v8{0x0600, type, 10101, 1997, 0x000080C1, 0x00000206};
}

ResultCode xls_write_BOF_v8(const biff_bof_v8* bof, uint8_t* buffer, const zuv_io* io,
                            uint32_t* position) {
    if (bof == nullptr || buffer == nullptr || position == nullptr)
        return kErrMissingObject;
    xls_rec_set_header(buffer, kBiffRecBof, 16);
    put_le16(bof->version, buffer + 4);
    put_le16(bof->type, buffer + 6);
    put_le16(bof->build, buffer + 8);
    put_le16(bof->year, buffer + 10);
    put_le32(bof->history, buffer + 12);
    put_le32(bof->lowest_version, buffer + 16);
    // The record goes out in two writes, 8 + 12 = 20 bytes. If the second fails, the first 8 bytes
    // are already written although *position has not moved.
    ResultCode rc = CodecWrite(io, *position, buffer, 8);
    if (rc == 0)
        rc = CodecWrite(io, *position + 8, buffer + 8, 12);
    if (rc == 0)
        *position += 20;
    return rc;
}

ResultCode xls_write_FORMAT_v4(const xls_pool* /*pool*/, const biff_format_v4* format,
                               uint8_t* buffer, const zuv_io* io, uint32_t* position) {
    if (format == nullptr || buffer == nullptr || position == nullptr)
        return kErrMissingObject;
    uint32_t count = 0;
    if (format->text != nullptr)
        while (format->text[count] != 0)
            ++count;
    // Tested before the text is put into buffer, so an overlong one is refused with buffer
    // untouched; the 2 is the index word ahead of the string. Null text counts as empty.
    if (2 + xls_STRING_size_max(false, count) > kBiffRecordData)
        return kErrFailed;
    put_le16(format->index, buffer + 4);
    const uint32_t size = xls_STRING_write(buffer + 6, false, format->text, count);
    // The header comes last because the string's size is known only once it is written.
    xls_rec_set_header(buffer, kBiffRecFormat, uint16_t(2 + size));
    return CodecPut(buffer, io, position);
}

ResultCode xls_write_COLINFO(const xls_pool* /*pool*/, const biff_colinfo* info, uint8_t* buffer,
                             const zuv_io* io, uint32_t* position) {
    if (info == nullptr || buffer == nullptr || position == nullptr)
        return kErrMissingObject;
    xls_rec_set_header(buffer, kBiffRecColinfo, 12);
    put_le16(info->first, buffer + 4);
    // The format's last column field counts one past 255 for a run to the sheet's end.
    put_le16(info->last == 255 ? 256 : info->last, buffer + 6);
    put_le16(info->width, buffer + 8);
    put_le16(info->xf, buffer + 10);
    put_le16(info->options, buffer + 12);
    put_le16(info->reserved, buffer + 14);
    return CodecPut(buffer, io, position);
}

ResultCode xls_read_SELECTION(const xls_pool* pool, biff_selection* selection,
                              const uint8_t* buffer) {
    if (pool == nullptr || selection == nullptr || buffer == nullptr)
        return kErrMissingObject;
    const uint32_t length = xls_rec_length(buffer);
    const uint8_t* d = buffer + 4;
    if (length < 9)
        return kErrXlsDamaged;
    const uint16_t count = get_ule16(d + 7);
    // Nine fixed bytes plus six per reference: a count of 3 needs 27. Both length checks come
    // before the allocation and before any field is stored, so a damaged record leaves *selection
    // as it was.
    if (9u + 6u * count > length)
        return kErrXlsDamaged;
    biff_selection_ref* refs = nullptr;
    if (count != 0) {
        // refs must be null or a block from this same pool, so a fresh selection needs a null refs
        // before its first read.
        refs = static_cast<biff_selection_ref*>(
            selection->refs != nullptr
                ? pool->mem.realloc(pool->mem.mem_ident, selection->refs,
                                    sizeof(biff_selection_ref) * count)
                : pool->mem.alloc(pool->mem.mem_ident, sizeof(biff_selection_ref) * count));
        if (refs == nullptr)
            return kErrNoMemory;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = d + 9 + 6 * i;
            refs[i].first_row = get_ule16(e);
            refs[i].last_row = get_ule16(e + 2);
            refs[i].first_col = e[4];
            refs[i].last_col = e[5];
        }
    } else if (selection->refs != nullptr) {
        pool->mem.free(pool->mem.mem_ident, selection->refs);
    }
    selection->refs = refs;
    selection->count = count;
    selection->pane = d[0];
    selection->active_row = get_ule16(d + 1);
    selection->active_col = get_ule16(d + 3);
    selection->active_ref = get_ule16(d + 5);
    return 0;
}

void xls_selection_free(const xls_pool* pool, biff_selection* selection) {
    if (selection == nullptr)
        return;
    if (selection->refs != nullptr && pool != nullptr)
        pool->mem.free(pool->mem.mem_ident, selection->refs);
    // With both cleared, a second call frees nothing and a later xls_read_SELECTION allocates
    // anew.
    selection->refs = nullptr;
    selection->count = 0;
}

// The optional outputs are set ahead of the later length checks, so they can be filled even when
// the result is kErrXlsDamaged. A result of 0 does not mean that filepass was filled: that happens
// only for type 1 with minor 1, so test both before using it.
ResultCode gdw_xls_read_FILEPASS(const uint8_t* buffer, filepass_t* filepass,
                                 uint16_t* encryption_type, uint16_t* minor) {
    if (buffer == nullptr || filepass == nullptr)
        return kErrMissingObject;
    const uint32_t length = xls_rec_length(buffer);
    const uint8_t* d = buffer + 4;
    if (length < 2)
        return kErrXlsDamaged;
    const uint16_t type = get_ule16(d);
    if (encryption_type != nullptr)
        *encryption_type = type;
    if (type != 1) {
        // XOR obfuscation: a key and a verifier word only.
        if (minor != nullptr)
            *minor = 0;
        return length < 6 ? kErrXlsDamaged : 0;
    }
    if (length < 6)
        return kErrXlsDamaged;
    const uint16_t header_minor = get_ule16(d + 4);
    if (minor != nullptr)
        *minor = header_minor;
    if (header_minor != 1)
        return 0; // CryptoAPI: the caller refuses it; its layout is not read here.
    // Three 16-byte fields start at 6, 22 and 38, and 38 + 16 = 54.
    if (length < 54)
        return kErrXlsDamaged;
    filepass->word = header_minor;
    std::memcpy(filepass->salt, d + 6, 16);
    std::memcpy(filepass->verifier, d + 22, 16);
    std::memcpy(filepass->verifier_hash, d + 38, 16);
    return 0;
}
