#include "core/crypt-sha1.h"

#include <cstring>

namespace {

constexpr uint32_t Rol(uint32_t v, int bits) {
    return (v << bits) | (v >> (32 - bits));
}

} // namespace

CSHA1::CSHA1() {
    std::memset(m_buffer, 0, sizeof(m_buffer));
    std::memset(m_digest, 0, sizeof(m_digest));
    std::memset(m_workspace, 0, sizeof(m_workspace));
    Reset();
}

CSHA1::~CSHA1() {
    Reset();
}

void CSHA1::Reset() {
    m_state[0] = 0x67452301;
    m_state[1] = 0xEFCDAB89;
    m_state[2] = 0x98BADCFE;
    m_state[3] = 0x10325476;
    m_state[4] = 0xC3D2E1F0;
    m_count[0] = 0;
    m_count[1] = 0;
}

void CSHA1::Transform(uint32_t* state, const uint8_t* block) {
    uint32_t* w = m_workspace;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = block + 4 * i;
        w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // The 80-word schedule is kept as a rolling window of 16 words.
    auto schedule = [w](int t) {
        if (t < 16)
            return w[t];
        uint32_t v = Rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
        w[t & 15] = v;
        return v;
    };
    auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
        uint32_t temp = Rol(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = temp;
    };
    int t = 0;
    for (; t < 20; ++t)
        step((b & c) | (~b & d), 0x5A827999, schedule(t));
    for (; t < 40; ++t)
        step(b ^ c ^ d, 0x6ED9EBA1, schedule(t));
    for (; t < 60; ++t)
        step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, schedule(t));
    for (; t < 80; ++t)
        step(b ^ c ^ d, 0xCA62C1D6, schedule(t));
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void CSHA1::Update(const uint8_t* data, unsigned long length) {
    if (length == 0)
        return;
    uint32_t used = (m_count[0] >> 3) & 63;
    uint32_t low = m_count[0] + uint32_t(length << 3);
    if (low < m_count[0])
        ++m_count[1];
    m_count[0] = low;
    m_count[1] += uint32_t(length >> 29);

    unsigned long i = 0;
    if (used + length >= 64) {
        i = 64 - used;
        std::memcpy(m_buffer + used, data, i);
        Transform(m_state, m_buffer);
        for (; i + 63 < length; i += 64)
            Transform(m_state, data + i);
        used = 0;
    }
    if (i < length)
        std::memcpy(m_buffer + used, data + i, length - i);
}

void CSHA1::Final() {
    uint8_t bits[8];
    for (int i = 0; i < 8; ++i)
        bits[i] = uint8_t(m_count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));
    // 0x80, zeros up to 56 mod 64, then the bit count: one Update of 9 to 72 bytes.
    uint8_t pad[72] = {0x80};
    const uint32_t used = (m_count[0] >> 3) & 63;
    const uint32_t padLength = (used < 56 ? 56 : 120) - used;
    std::memcpy(pad + padLength, bits, 8);
    Update(pad, padLength + 8);
    for (int i = 0; i < 20; ++i)
        m_digest[i] = uint8_t(m_state[i >> 2] >> ((3 - (i & 3)) * 8));

    // Leave nothing of the message behind in the object.
    std::memset(m_buffer, 0, sizeof(m_buffer));
    std::memset(m_state, 0, sizeof(m_state));
    std::memset(m_count, 0, sizeof(m_count));
    Transform(m_state, m_buffer);
}

void CSHA1::GetHash(uint8_t* out) const {
    std::memcpy(out, m_digest, kDigestSize);
}
