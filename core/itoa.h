// Integer to text in a given radix.
#pragma once

/// Writes value as zero-terminated text in the radix; radix 16 prints the 32-bit pattern in
/// lower-case hex. Returns buffer.
char* ZuvImplIToA(int value, char* buffer, int radix);
/// 64-bit counterpart.
char* ZuvImplI64ToA(long long value, char* buffer, int radix);
