// AES (FIPS 197) and the wider Rijndael blocks of 192 and 256 bits, with ECB and zero-vector
// CBC modes. The lookup tables are computed at compile time, so every instance shares them
// without any first-use initialisation race.
#pragma once

#include <cstdint>

#include "core/result.h"

class AES {
public:
    enum BlockMode : int { AesModeECB = 0, AesModeCBC = 1 };

    AES();
    /// Wipes the round keys.
    ~AES();
    AES(const AES&) = delete;
    AES& operator=(const AES&) = delete;

    /// Key and block sizes in bits, each 128, 192 or 256. Other sizes leave Nb = Nk = Nr = 0,
    /// and the instance refuses to work until a valid call.
    void SetParameters(int keyBits, int blockBits = 128);
    /// Expands the key (Nk * 4 bytes) for Encrypt. kErrBadArgument when not set up.
    ResultCode StartEncryption(const uint8_t* key);
    /// Expands the key for Decrypt (the equivalent inverse cipher of FIPS 197, section 5.3.5).
    ResultCode StartDecryption(const uint8_t* key);
    /// Encrypts blockCount blocks of Nb * 4 bytes (the count is in blocks). CBC starts from an
    /// all-zero vector on every call. kErrBadArgument for an unknown mode or no set-up.
    ResultCode Encrypt(const uint8_t* in, uint8_t* out, unsigned long blockCount, BlockMode mode);
    /// The inverse of Encrypt; in and out may be the same buffer in either mode.
    ResultCode Decrypt(const uint8_t* in, uint8_t* out, unsigned long blockCount, BlockMode mode);

    /// One block through the rounds; the instance must have been started for that direction.
    void EncryptBlock(const uint8_t* in, uint8_t* out) const;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const;

    int GetNb() const { return m_Nb; }
    int GetNk() const { return m_Nk; }
    int GetNr() const { return m_Nr; }
    unsigned GetBlockBytes() const { return unsigned(m_Nb) * 4; }

private:
    bool KeyExpansion(const uint8_t* key);

    int m_Nb = 0;
    int m_Nk = 0;
    int m_Nr = 0;
    // Nb * (Nr + 1) round-key words, at most 8 * 15; byte i of a word sits in bits 8i..8i+7.
    uint32_t m_W[120] = {};
};
