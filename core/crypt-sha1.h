// SHA-1 (FIPS 180-4), incremental: Reset, Update any number of times, Final, GetHash.
//
// The compression function runs on the processor's SHA extensions when it has them (x86 SHA-NI,
// chosen once at first use), else on portable code; both give the same digests.
#pragma once

#include <cstdint>

class CSHA1 {
public:
    static constexpr unsigned kDigestSize = 20;

    CSHA1();
    ~CSHA1();
    CSHA1(const CSHA1&) = delete;
    CSHA1& operator=(const CSHA1&) = delete;

    /// Starts a new hash.
    void Reset();
    /// Adds length bytes of data.
    void Update(const uint8_t* data, unsigned long length);
    /// Pads, stores the digest and wipes the working state; Reset before hashing again.
    void Final();
    /// Copies the 20 digest bytes stored by the last Final.
    void GetHash(uint8_t* out) const;

    /// The compression function: one 64-byte block added into the five chaining words. The
    /// caller's block is only read.
    void Transform(uint32_t* state, const uint8_t* block);

    /// The spin of password key derivations ([MS-OFFCRYPTO] 2.3.4.7 and 2.3.4.11): for i from
    /// first to first + rounds - 1, hash = SHA-1(i as 4 little-endian bytes + hash). hash is
    /// 20 bytes, replaced in place. Uses the engine chosen at the last Reset.
    void Spin(uint8_t* hash, uint32_t first, uint32_t rounds);

    /// Whether the processor's SHA instructions are in use (they exist and are not switched
    /// off by SetHardwareAcceleration).
    static bool HardwareAccelerated();
    /// Switches the SHA instructions off (false) or back on where they exist, for hashes started
    /// (constructed or Reset) afterwards, and returns the previous setting. For tests and
    /// benchmarks of the portable code.
    static bool SetHardwareAcceleration(bool on);

private:
    using CompressFunction = void (*)(uint32_t* state, const uint8_t* blocks, unsigned long count);

    CompressFunction m_compress; // chosen at Reset: no per-block dispatch

    uint32_t m_state[5];
    uint32_t m_count[2]; // message length in bits, low word first
    uint8_t m_buffer[64];
    uint8_t m_digest[kDigestSize];
};
