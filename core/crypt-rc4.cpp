#include "core/crypt-rc4.h"

void prepare_key(const uint8_t* key, int keyLength, Rc4State* state) {
    uint8_t* s = state->S;
    for (int i = 0; i < 256; ++i)
        s[i] = uint8_t(i);
    state->x = 0;
    state->y = 0;
    if (keyLength <= 0 || !key)
        return; // no key bytes to mix in (and no division by zero below)
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = uint8_t(j + s[i] + key[i % keyLength]);
        uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
}

void bmldecode(uint8_t* buffer, int length, Rc4State* state) {
    uint8_t* s = state->S;
    uint8_t x = state->x;
    uint8_t y = state->y;
    for (int i = 0; i < length; ++i) {
        x = uint8_t(x + 1);
        y = uint8_t(y + s[x]);
        uint8_t t = s[x];
        s[x] = s[y];
        s[y] = t;
        buffer[i] ^= s[uint8_t(s[x] + s[y])];
    }
    state->x = x;
    state->y = y;
}
