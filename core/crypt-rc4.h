// RC4, the stream cipher of the binary Office encryption schemes (keys derived with MD5).
#pragma once

#include <cstdint>

/// The permutation S[0..255], then the indices x and y: 258 bytes.
struct Rc4State {
    uint8_t S[256];
    uint8_t x;
    uint8_t y;
};
static_assert(sizeof(Rc4State) == 258);

/// The key schedule: starts a new key stream. A key of length 0 leaves S the identity.
void prepare_key(const uint8_t* key, int keyLength, Rc4State* state);
/// XORs the buffer in place with the key stream, continuing from the state's x and y. The same
/// call encrypts and decrypts, and consecutive pieces give the same bytes as one call.
void bmldecode(uint8_t* buffer, int length, Rc4State* state);
