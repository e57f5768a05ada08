/*
 * Encodes and decodes length-prefixed BIFF8 strings in record buffers. Both readers go through
 * ReadHeader, which parses the fixed fields and checks that the whole string, trailer included,
 * lies within the available bytes, so the code after it indexes the buffer without further tests.
 * The writer emits neither runs nor a phonetic block and relies on the caller to size the buffer
 * with xls_STRING_size_max.
 */
#include "sheet/core/base/xls-string.h"

#include "core/byte-order.h"

#include <cstdlib>

namespace {

struct Header {
    uint32_t count;
    bool wide;
    uint32_t header;  // length field, option byte, run count, phonetic size
    uint32_t trailer; // runs and phonetic block after the characters
};

ResultCode ReadHeader(const uint8_t* buffer, uint32_t available, bool len8, Header* h) {
    ByteReader r(buffer, available);
    h->count = len8 ? r.U8() : r.U16LE();
    const uint8_t option = r.U8();
    uint64_t trailer = 0;
    if (option & 0x08)
        trailer += uint64_t(r.U16LE()) * 4;
    if (option & 0x04)
        trailer += r.U32LE();
    if (!r.ok())
        return kErrFailed;
    h->wide = (option & 0x01) != 0;
    h->header = uint32_t(r.pos);
    // Summed in 64 bits because a phonetic size near 0xFFFFFFFF would wrap a 32-bit sum to a small
    // number and pass the test. Once the whole fits in available, the 32-bit sizes kept in the
    // header fit too.
    const uint64_t whole = uint64_t(h->header) + uint64_t(h->count) * (h->wide ? 2 : 1) + trailer;
    if (whole > available)
        return kErrFailed;
    h->trailer = uint32_t(trailer);
    return 0;
}

} // namespace

uint32_t xls_STRING_size_max(bool len8, uint32_t count) {
    if (count > (len8 ? 255u : 65535u))
        count = len8 ? 255u : 65535u;
    // The wide case: 3 units with a 16-bit count need at most 2 + 1 + 6 = 9 bytes.
    return (len8 ? 1 : 2) + 1 + 2 * count;
}

uint32_t xls_STRING_write(uint8_t* buffer, bool len8, const uint16_t* text, uint32_t count) {
    if (count > (len8 ? 255u : 65535u))
        count = len8 ? 255u : 65535u;
    bool wide = false;
    // One unit above 0xFF makes the whole string wide, since the option byte holds for all its
    // characters.
    for (uint32_t i = 0; i < count && !wide; ++i)
        wide = text[i] > 0xFF;
    uint32_t at = 0;
    if (len8) {
        buffer[at++] = uint8_t(count);
    } else {
        put_le16(uint16_t(count), buffer);
        at += 2;
    }
    buffer[at++] = wide ? 1 : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (wide) {
            put_le16(text[i], buffer + at);
            at += 2;
        } else {
            buffer[at++] = uint8_t(text[i]);
        }
    }
    return at;
}

ResultCode xls_STRING_len(const uint8_t* buffer, uint32_t available, bool len8, uint32_t* size) {
    if (buffer == nullptr || size == nullptr)
        return kErrMissingObject;
    Header h;
    OSTX_TRY(ReadHeader(buffer, available, len8, &h));
    *size = h.header + h.count * (h.wide ? 2 : 1) + h.trailer;
    return 0;
}

ResultCode xls_STRING_dup(const xls_pool* /*pool*/, const uint8_t* buffer, uint32_t available,
                          bool len8, uint16_t** text) {
    if (buffer == nullptr || text == nullptr)
        return kErrMissingObject;
    *text = nullptr;
    Header h;
    OSTX_TRY(ReadHeader(buffer, available, len8, &h));
    if (h.count == 0)
        return 0;
    auto* out = static_cast<uint16_t*>(std::malloc((size_t(h.count) + 1) * sizeof(uint16_t)));
    if (out == nullptr)
        return kErrNoMemory;
    const uint8_t* p = buffer + h.header;
    for (uint32_t i = 0; i < h.count; ++i)
        out[i] = h.wide ? get_ule16(p + 2 * i) : p[i];
    out[h.count] = 0;
    *text = out;
    return 0;
}
