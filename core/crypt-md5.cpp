#include "core/crypt-md5.h"

#include <bit>
#include <cstring>

namespace {

// RFC 1321 section 3.4: per-step additive constants T[i] = floor(2^32 * |sin(i + 1)|) and the
// rotation amounts of the four rounds.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

/// One block of sixteen words compressed into the four state words.
void Transform(uint32_t* state, const uint32_t* x) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int k;
        switch (i >> 4) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) & 15;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) & 15;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) & 15;
            break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + std::rotl(a + f + x[k] + kT[i], kShift[i >> 4][i & 3]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void TransformInput(MD5Context* ctx) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = ctx->input + 4 * i;
        words[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                   (uint32_t(p[3]) << 24);
    }
    Transform(ctx->state, words);
}

} // namespace

void MD5Init(MD5Context* context) {
    context->bits[0] = 0;
    context->bits[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5Context* context, const uint8_t* data, unsigned length) {
    if (length == 0)
        return;
    unsigned used = (context->bits[0] >> 3) & 63;
    uint32_t low = context->bits[0] + (uint32_t(length) << 3);
    if (low < context->bits[0])
        ++context->bits[1];
    context->bits[0] = low;
    context->bits[1] += uint32_t(length) >> 29;

    while (length > 0) {
        unsigned take = 64 - used;
        if (take > length)
            take = length;
        std::memcpy(context->input + used, data, take);
        used += take;
        data += take;
        length -= take;
        if (used == 64) {
            TransformInput(context);
            used = 0;
        }
    }
}

void MD5StoreDigest(MD5Context* context) {
    for (int i = 0; i < 16; ++i)
        context->digest[i] = uint8_t(context->state[i >> 2] >> (8 * (i & 3)));
}

void wvMD5Init(MD5Context* context) {
    MD5Init(context);
}

void wvMD5Update(MD5Context* context, const uint8_t* data, unsigned length) {
    MD5Update(context, data, length);
}
