// SHA-1 (FIPS 180-1), incremental: Reset, Update any number of times, Final, GetHash.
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
    /// block is copied before it is read, so the caller's bytes never change.
    void Transform(uint32_t* state, const uint8_t* block);

private:
    uint32_t m_state[5];
    uint32_t m_count[2]; // message length in bits, low word first
    uint8_t m_buffer[64];
    uint8_t m_digest[kDigestSize];
    uint32_t m_workspace[16]; // the current block as big-endian words
};
