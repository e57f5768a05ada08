// AES (FIPS 197) and the wider Rijndael blocks of 192 and 256 bits, with ECB and zero-vector
// CBC modes. AES proper (128-bit blocks) runs through libcrypto's EVP ciphers, which use the
// processor's AES instructions where there are any; the wider blocks, and AES when libcrypto
// cannot be set up or is switched off, run on table-driven code here. The tables are computed
// at compile time, so every instance shares them without any first-use initialisation race.
#pragma once

#include <cstdint>

#include "core/result.h"

struct evp_cipher_ctx_st;

class AES {
public:
    enum BlockMode : int { AesModeECB = 0, AesModeCBC = 1 };

    AES();
    /// Wipes the round keys and frees the cipher contexts (which wipe theirs).
    ~AES();
    AES(const AES&) = delete;
    AES& operator=(const AES&) = delete;

    /// Key and block sizes in bits, each 128, 192 or 256. Other sizes leave Nb = Nk = Nr = 0,
    /// and the instance refuses to work until a valid call.
    void SetParameters(int keyBits, int blockBits = 128);
    /// Expands the key (Nk * 4 bytes) for Encrypt. kErrBadArgument when not set up.
    OSTX_NODISCARD ResultCode StartEncryption(const uint8_t* key);
    /// Expands the key for Decrypt (the equivalent inverse cipher of FIPS 197, section 5.3.5).
    OSTX_NODISCARD ResultCode StartDecryption(const uint8_t* key);
    /// Encrypts blockCount blocks of Nb * 4 bytes (the count is in blocks). CBC starts from an
    /// all-zero vector on every call. kErrBadArgument for an unknown mode or no set-up.
    OSTX_NODISCARD ResultCode Encrypt(const uint8_t* in, uint8_t* out, unsigned long blockCount,
                                      BlockMode mode);
    /// The inverse of Encrypt; in and out may be the same buffer in either mode.
    OSTX_NODISCARD ResultCode Decrypt(const uint8_t* in, uint8_t* out, unsigned long blockCount,
                                      BlockMode mode);

    /// One block through the rounds; the instance must have been started for that direction.
    void EncryptBlock(const uint8_t* in, uint8_t* out) const;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const;

    int GetNb() const { return m_Nb; }
    int GetNk() const { return m_Nk; }
    int GetNr() const { return m_Nr; }
    unsigned GetBlockBytes() const { return unsigned(m_Nb) * 4; }

    /// Whether Encrypt and Decrypt of 128-bit blocks go through libcrypto (it could be set up
    /// and SetHardwareAcceleration did not switch it off).
    static bool HardwareAccelerated();
    /// Switches the libcrypto path off (false) or back on for instances started afterwards, and
    /// returns the previous setting. For tests and benchmarks of the table-driven code.
    static bool SetHardwareAcceleration(bool on);

private:
    bool KeyExpansion(const uint8_t* key);
    void StartLibrary(const uint8_t* key, bool encrypt);
    void FreeLibrary();
    ResultCode RunLibrary(const uint8_t* in, uint8_t* out, unsigned long blockCount,
                          BlockMode mode);

    int m_Nb = 0;
    int m_Nk = 0;
    int m_Nr = 0;
    // Nb * (Nr + 1) round-key words, at most 8 * 15; byte i of a word sits in bits 8i..8i+7.
    uint32_t m_W[120] = {};
    // The libcrypto path: contexts keyed for the started direction (null when not in use).
    evp_cipher_ctx_st* m_ecb = nullptr;
    evp_cipher_ctx_st* m_cbc = nullptr;
    bool m_libraryEncrypts = false;
};
