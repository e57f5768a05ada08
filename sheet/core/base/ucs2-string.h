// UCS-2 text of the spreadsheet engine: zero-terminated arrays of 16-bit units (a character
// outside the Basic Multilingual Plane is a surrogate pair of two units), with the routines all
// spreadsheet code uses instead of a string class, the inline string, the counted narrow string,
// the two builders, and locale-free parsing and printing of numbers. Allocation here is on the
// C heap (malloc/free), never through the engine's memory callbacks.
#pragma once

#include "core/result.h"

#include <cstddef>
#include <cstdint>

// ---- UCS-2 routines (a null string counts as empty where said) ----

/// Units before the terminator; 0 for null.
size_t ucs2_len(const uint16_t* s);
/// Copies src with its terminator; answers dst.
uint16_t* ucs2_cpy(uint16_t* dst, const uint16_t* src);
/// Appends src at the end of dst; answers dst.
uint16_t* ucs2_cat(uint16_t* dst, const uint16_t* src);
/// Appends at most n units of src (stopping at its terminator), then a terminator; answers dst.
uint16_t* ucs2_ncat(uint16_t* dst, const uint16_t* src, size_t n);
/// a[i] - b[i] (as unsigned units) at the first difference, 0 when equal; null is empty.
int ucs2_cmp(const uint16_t* a, const uint16_t* b);
/// Compares n + 1 units: texts that agree in their first n units are equal only when one of
/// them ends there or both go on with the same unit ("undox" and "undo" with n 4 are equal,
/// "Bla]" and "Black" with n 3 are not).
int ucs2_ncmp(const uint16_t* a, const uint16_t* b, size_t n);
/// Case-insensitive, with the sign reversed: upper(b[i]) - upper(a[i]) at the first
/// difference (so "b" against "A" is negative). Null is empty.
int ucs2_cmpi(const uint16_t* a, const uint16_t* b);
/// ucs2_ncmp's rule on upper-cased units, with ucs2_cmpi's reversed sign.
int ucs2_ncmpi(const uint16_t* a, const uint16_t* b, size_t n);
/// ucs2_cmpi on narrow text (ASCII letters fold; other bytes compare as they are).
int zuv_cmpi(const char* a, const char* b);
/// Simple Unicode case mapping of one unit (surrogates map to themselves).
uint16_t ucs2_toupper(uint16_t unit);
uint16_t ucs2_tolower(uint16_t unit);
/// Hash of the first n units: h = 5381, then h = (h * 33) ^ unit, in 32-bit arithmetic.
uint32_t ucs2_hash(const uint16_t* s, size_t n);
/// Heap copy (free with free()); null for null or out of memory.
uint16_t* ucs2_dup(const uint16_t* s);
/// Heap copy of exactly n units (terminators included) plus a terminator.
uint16_t* ucs2_dupl(const uint16_t* s, size_t n);
/// Heap copy of at most n units, stopping at the terminator; terminated.
uint16_t* ucs2_ndup(const uint16_t* s, size_t n);
/// Heap copy of the last n units of s (all of s when it is shorter); terminated.
uint16_t* ucs2_rdup(const uint16_t* s, size_t n);
/// src starts with a quote unit; the text runs to the next quote that no backslash escapes.
/// With out null nothing is copied; otherwise *out receives a heap copy of the text without the
/// escaping backslashes. Answers the position just after the closing quote, or null when the
/// text ends first (then, and when the copy cannot be allocated, *out is null).
const uint16_t* ucs2_cpy_unescape(uint16_t** out, const uint16_t* src);
/// printf-style formatting into a narrow buffer of size bytes, widened unit by byte into dst
/// (which holds size units). 0, or -1 when the buffer cannot be allocated.
int ucs2_sprintf(uint16_t* dst, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Numbers (decimal text only, independent of any locale) ----

/// Parses a decimal 32-bit integer: spaces (U+0020) skipped, one optional sign, digits. *end
/// points at the first unit after the digits, *value gets the number (0 without digits).
/// kErrFailed for null text or a number outside int32_t (end and value then untouched).
OSTX_NODISCARD ResultCode ucs2_tol(const uint16_t* s, const uint16_t** end, int32_t* value);
/// ucs2_tog's answer when the text holds no decimal digit (nothing is written then).
constexpr ResultCode kUcs2NoDigits = 1;
/// Parses a decimal floating-point number as the C library's strtod does in the C locale, but
/// without hexadecimal, "inf" or "nan". With comma, "," is the decimal character and "." ends
/// the number. kUcs2NoDigits when s holds no digit at all; kErrNoMemory when the working copy
/// cannot be allocated. end may be null.
OSTX_NODISCARD ResultCode ucs2_tog(const uint16_t* s, const uint16_t** end, double* value,
                                   bool comma);
/// True when s, after leading spaces, is a sign or digit followed only by digits, the decimal
/// character ("," with comma, else "."), "e" or "E", then nothing but spaces.
bool ucs2_is_number(const uint16_t* s, bool comma);
/// Writes the decimal digits of value with a terminator; answers the digit count.
uint32_t uni_printf_uint32(uint16_t* dst, uint32_t value);
/// Narrow strtoul with the C locale's rules (white space, sign, 0x prefix for base 0 and 16,
/// base 0 choosing 8 or 10, overflow giving the largest value). end may be null.
unsigned long zuv_strtoul(const char* text, const char** end, int base);
/// Writes value in decimal (a negative value with a leading '-'), terminated; answers the
/// characters written. dst holds at least 21 bytes.
size_t zuv_printf_int64(char* dst, int64_t value);

// ---- Inline string ----

/// Kind of a zuv_stack_str_t.
constexpr uint8_t kZuvStackUcs2 = 0;
constexpr uint8_t kZuvStackNarrow = 1;
/// Sizes below these live inline.
constexpr uint32_t kZuvStackInlineBytes = 256;
constexpr uint32_t kZuvStackInlineUnits = 128;

/// A string kept inline when short: narrow (UTF-8) below 256 bytes, UCS-2 below 128 units;
/// larger ones on the heap (size + 1 bytes or units).
struct zuv_stack_str_t {
    uint8_t kind;  // kZuvStackNarrow or kZuvStackUcs2
    uint32_t size; // capacity asked for, in bytes (narrow) or units, without the terminator
    union {
        char narrow[kZuvStackInlineBytes];
        uint16_t units[kZuvStackInlineUnits];
        void* heap;
    } area;
};

/// Makes s an empty narrow string of size 0; answers s.
zuv_stack_str_t* zuv_stack_init(zuv_stack_str_t* s);
/// Makes s an empty string of the kind with room for size bytes or units. kErrNoMemory when a
/// heap buffer cannot be allocated (s then keeps what it held).
OSTX_NODISCARD ResultCode zuv_stack_create(zuv_stack_str_t* s, uint32_t size, bool narrow);
/// From UTF-8 text (null makes an empty string of the kind).
OSTX_NODISCARD ResultCode zuv_stack_create_from_utf8(zuv_stack_str_t* s, const char* text,
                                                     bool narrow);
/// From UCS-2 text (null makes an empty string of the kind).
OSTX_NODISCARD ResultCode zuv_stack_create_from_ucs2(zuv_stack_str_t* s, const uint16_t* text,
                                                     bool narrow);
/// The narrow text, or null when s is UCS-2.
char* zuv_stack_utf8(zuv_stack_str_t* s);
/// The UCS-2 text, or null when s is narrow.
uint16_t* zuv_stack_ucs2(zuv_stack_str_t* s);
const uint16_t* zuv_stack_ucs2(const zuv_stack_str_t* s);
/// Frees the heap buffer if any and makes s an empty narrow string again.
void zuv_stack_free(zuv_stack_str_t* s);

// ---- Counted narrow string: a use count and the text in one heap block ----

struct zuv_str8_t {
    uint32_t use_count;
    char text[1]; // zero-terminated, allocated to its length
};

/// Use count 1, empty text, room for length bytes; null when out of memory.
zuv_str8_t* str8_new(uint32_t length);
/// Use count 1 holding a copy of text; null for null text or out of memory.
zuv_str8_t* str8_dup(const char* text);
/// Lowers the use count of *s; at 0 frees it and clears the pointer. Null does nothing.
void str8_unuse(zuv_str8_t** s);

// ---- Narrow builder (a zeroed record is an empty builder) ----

struct string_builder_t {
    char* data;
    uint32_t capacity;
    uint32_t length;
};

/// Ensures room for n more bytes: grows by max(n, 1024) when length + n reaches the capacity.
/// kErrNoMemory (builder unchanged); kErrFailed when the size would pass 4 GiB.
OSTX_NODISCARD ResultCode sb_reserve_min(string_builder_t* b, uint32_t n);
/// Appends n bytes and a terminator.
OSTX_NODISCARD ResultCode sb_add(string_builder_t* b, const char* bytes, uint32_t n);
/// Appends text with its terminator (null appends nothing).
OSTX_NODISCARD ResultCode sb_add(string_builder_t* b, const char* text);
/// Appends one byte without a terminator; a later text append terminates the whole.
OSTX_NODISCARD ResultCode sb_add(string_builder_t* b, char c);
/// Frees the data and empties the builder.
void sb_free(string_builder_t* b);

// ---- UCS-2 builder: at most kUcs2BuilderMaxUnits units; not terminated until handed out ----

constexpr uint32_t kUcs2BuilderMaxUnits = 65535;
constexpr uint32_t kUcs2BuilderStep = 512;

struct ucs2_str_builder {
    uint16_t* buffer;
    uint16_t length;
    uint16_t capacity;
};

/// Length 0, capacity 512, a zeroed buffer; kErrNoMemory when it cannot be allocated.
OSTX_NODISCARD ResultCode ucs2_str_builder_init(ucs2_str_builder* b);
/// Ensures room for n more units: reallocates to length + max(n, 512) when length + n reaches
/// the capacity. kErrFailed past kUcs2BuilderMaxUnits; kErrNoMemory. Unchanged on failure.
OSTX_NODISCARD ResultCode ucs2_str_builder_reserve_min(ucs2_str_builder* b, uint32_t n);
/// Appends s (null appends nothing). An append that would take the builder past
/// kUcs2BuilderMaxUnits fails with kErrFailed; every failure leaves the builder unchanged.
OSTX_NODISCARD ResultCode ucs2_str_builder_append(ucs2_str_builder* b, const uint16_t* s);
/// Appends min(ucs2_len(s), n) units.
OSTX_NODISCARD ResultCode ucs2_str_builder_append_n(ucs2_str_builder* b, const uint16_t* s,
                                                    size_t n);
/// Appends value in decimal.
OSTX_NODISCARD ResultCode ucs2_str_builder_append_int(ucs2_str_builder* b, int value);
/// Appends quote, s with a backslash before each '"' and '\\' and each '\'' doubled, quote.
OSTX_NODISCARD ResultCode ucs2_str_builder_append_escaped(ucs2_str_builder* b, const uint16_t* s,
                                                          uint16_t quote);
/// The text as a terminated heap string: the builder's own buffer when its capacity is exactly
/// length + 1 (the builder then holds none), else a copy (null when out of memory).
uint16_t* ucs2_str_builder_str(ucs2_str_builder* b);
/// Frees the buffer and empties the builder. Null does nothing.
void ucs2_str_builder_destroy(ucs2_str_builder* b);
