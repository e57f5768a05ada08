// MD5 (RFC 1321) without a finishing step: the binary Office RC4 key derivations build their
// own padded 64-byte blocks, so callers feed the padding themselves and then read the state out
// as the digest. A plain MD5 of a message is: MD5Init, MD5Update(message), MD5Update(0x80,
// zeros to 56 mod 64, the bit count as eight little-endian bytes), MD5StoreDigest.
#pragma once

#include <cstdint>

struct MD5Context {
    uint32_t bits[2];  // message length in bits, low word first
    uint32_t state[4]; // A, B, C, D
    uint8_t input[64];
    uint8_t digest[16]; // written by MD5StoreDigest
};

void MD5Init(MD5Context* context);
/// Appends length bytes; every completed 64-byte block is compressed at once.
void MD5Update(MD5Context* context, const uint8_t* data, unsigned length);
/// Writes the four state words little-endian into context->digest (A first). Adds no padding;
/// the context may go on being updated afterwards.
void MD5StoreDigest(MD5Context* context);

// The spreadsheet engine's entry set: the same algorithm over the same record.
void wvMD5Init(MD5Context* context);
void wvMD5Update(MD5Context* context, const uint8_t* data, unsigned length);
