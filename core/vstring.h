// VString: the engines' text type. One owned heap buffer of narrow (single- or multi-byte) or
// UTF-16 text with an encoding tag, a byte count and a cached character count. Converts between
// UTF-16LE/BE, UTF-8, Windows-1252 (and its card-suit variant) and Mac Roman; the double-byte
// code pages are stored, copied, concatenated and measured, never converted. Codes of group 0x06.
//
// Character counts and indices of UTF-8 text are in UTF-16 units: a character outside the Basic
// Multilingual Plane is two positions (a surrogate pair), and every byte that is not part of a
// valid UTF-8 sequence is one position that reads as '_'.
#pragma once

#include <cstdint>

#include "core/result.h"

constexpr ResultCode kErrStringNoMemory = 0x07370601;
constexpr ResultCode kErrStringWrongKind = 0x07370602;
constexpr ResultCode kErrStringNoConversion = 0x07370607;
constexpr ResultCode kErrStringBufferTooSmall = 0x07370609;
constexpr ResultCode kErrStringBadSequence = 0x0737060B;

class VString {
public:
    enum EncodeType : uint32_t {
        kEncodeNone = 0, ///< the tag of a new string; narrow, single-byte
        kEncodeUTF16LE = 1,
        kEncodeUTF16BE = 2,
        kEncodeWindows1252 = 3,
        kEncodeMacRoman = 4,
        kEncodeCP932 = 5,
        kEncodeCP936 = 6,
        kEncodeCP950 = 7,
        kEncodeReserved8 = 8, ///< 8..10 have no encoding of their own; treated as multi-byte
        kEncodeReserved9 = 9,
        kEncodeReserved10 = 10,
        kEncodeUTF8 = 11,
        kEncodeWindows1252Suits = 12, ///< Windows-1252 with 0x8D = U+2662, 0x8E = U+2663
    };

    /// Length marker: "up to the terminator", and the character count while not yet counted.
    static constexpr unsigned kUncounted = 0x7FFF7FFF;
    /// Find's answer when the pattern does not occur.
    static constexpr unsigned kNotFound = 0x7FFF7FFF;

    VString();
    ~VString();
    VString(const VString& other);
    VString& operator=(const VString& other);
    VString(VString&& other) noexcept;
    VString& operator=(VString&& other) noexcept;

    // Setting and copying. An encoding outside 1..12 means the input encoding.
    OSTX_NODISCARD ResultCode SetString(const char* text, unsigned bytes, EncodeType encoding);
    OSTX_NODISCARD ResultCode SetString(const uint16_t* text, unsigned units, EncodeType encoding);
    OSTX_NODISCARD ResultCode Copy(const char* text, EncodeType encoding);
    OSTX_NODISCARD ResultCode Copy(const uint16_t* text, EncodeType encoding);
    OSTX_NODISCARD ResultCode Copy(const VString& other);
    /// Copies count code units (bytes of narrow text, 16-bit units of UTF-16 text) from start.
    OSTX_NODISCARD ResultCode Copy(const VString& other, unsigned start, unsigned count);
    void SetInputEncoding(EncodeType encoding);
    EncodeType GetInputEncoding() const { return m_inputEncoding; }
    EncodeType GetEncoding() const { return m_encoding; }
    /// Frees the text; keeps the tag.
    void Clear();
    bool IsEmpty() const { return m_bytes == 0; }

    // Reading.
    unsigned GetNumBytes() const { return m_bytes; }
    unsigned GetNumChars() const;
    const char* GetNarrowStringPointer() const;
    const uint16_t* GetWideStringPointer() const;
    void GetStringPointer(const char** narrow, const uint16_t** wide) const;
    OSTX_NODISCARD ResultCode GetString(char* buffer, unsigned capacity) const;
    /// capacity in 16-bit units.
    OSTX_NODISCARD ResultCode GetString(uint16_t* buffer, unsigned capacity) const;
    OSTX_NODISCARD ResultCode GetString(char* buffer, unsigned capacity, EncodeType encoding) const;
    OSTX_NODISCARD ResultCode GetString(uint16_t* buffer, unsigned capacity, EncodeType encoding) const;
    /// The UTF-16 value at a character index; 0 when the index is not below GetNumChars.
    uint16_t GetUCharAt(unsigned index) const;
    OSTX_NODISCARD ResultCode SetUCharAt(unsigned index, uint16_t ch);
    bool IsEqual(const VString& other, bool matchCase) const;
    /// The first occurrence of pattern (byte offset in narrow text, unit offset in UTF-16
    /// text), or kNotFound.
    OSTX_NODISCARD ResultCode Find(const VString& pattern, bool matchCase, unsigned* index) const;
    EncodeType GetFindEncoding() const { return m_encoding; }

    // Changing.
    OSTX_NODISCARD ResultCode Convert(EncodeType encoding);
    OSTX_NODISCARD ResultCode Concat(const VString& other);
    OSTX_NODISCARD ResultCode Concat(const char* text, EncodeType encoding);
    OSTX_NODISCARD ResultCode Concat(const uint16_t* text, EncodeType encoding);
    OSTX_NODISCARD ResultCode Concat(char ch, EncodeType encoding);
    OSTX_NODISCARD ResultCode Concat(uint16_t ch, EncodeType encoding);
    OSTX_NODISCARD ResultCode ToUpper() { return NativeTransliterate(true); }
    OSTX_NODISCARD ResultCode ToLower() { return NativeTransliterate(false); }
    /// Upper- or lower-cases the text in place through its encoding's characters.
    OSTX_NODISCARD ResultCode NativeTransliterate(bool upper);

    /// Finds the character at charIndex of multi-byte text: its starting byte offset. For
    /// UTF-8, the second unit of a surrogate pair answers the offset of its sequence.
    OSTX_NODISCARD ResultCode MBSeekTo(unsigned charIndex, unsigned* byteOffset) const;
    /// Replaces the character starting at byteOffset of multi-byte text by sequence.
    OSTX_NODISCARD ResultCode TransferMultibyteChar(const char* sequence, unsigned sequenceBytes,
                                     unsigned byteOffset);

    // Character operations.
    static bool IsWideEncoding(EncodeType e) { return e == kEncodeUTF16LE || e == kEncodeUTF16BE; }
    static bool IsNarrowEncoding(EncodeType e) { return !IsWideEncoding(e); }
    static bool IsValidEncoding(EncodeType e) { return e >= 1 && e <= 12; }
    static bool IsMultiByteEncoding(EncodeType e) { return e >= 5 && e <= 11; }
    static bool IsSingleByteEncoding(EncodeType e) {
        return e == kEncodeNone || e == kEncodeWindows1252 || e == kEncodeMacRoman ||
               e == kEncodeWindows1252Suits;
    }
    /// Number of leading 1 bits of a UTF-8 byte: 1 for ASCII, 0 for a continuation byte (or
    /// 0xFE/0xFF), else 2..6.
    static int GetUTF8CharSize(uint8_t lead);
    /// Decodes one UTF-8 character from at most available bytes into *codePoint and answers
    /// the bytes it takes. A byte that does not start a valid sequence (stray continuation,
    /// overlong form, encoded surrogate, truncated or out-of-range sequence) answers 1 with
    /// '_'. 0 only when available is 0.
    static unsigned DecodeUTF8Char(const char* text, unsigned available, uint32_t* codePoint);
    /// Encodes a code point up to U+10FFFF into out (zero-filled first) and answers the length;
    /// a surrogate code point or one beyond U+10FFFF is written as '_'.
    static unsigned EncodeUTF8Char(uint32_t codePoint, char out[4]);
    /// Bytes of the character at lead for the encoding (0 when unknown).
    static int GetCharSize(uint8_t lead, EncodeType encoding);
    /// Length of the multi-byte character at text, reading at most max bytes; -1 when the bytes
    /// there do not form a character of the encoding.
    static int MBLen(const char* text, EncodeType encoding, unsigned max);
    /// Windows-1252 (or, with tag 12, its card-suit variant) byte to Unicode; '_' for the
    /// bytes the code page leaves undefined.
    static uint16_t ConvertCharWinToUnicode(uint8_t byte, EncodeType encoding);
    /// Unicode to a Windows-1252 (or tag-12) byte; '_' for characters it cannot hold.
    static uint8_t ConvertCharUnicodeToWin(uint16_t ch, EncodeType encoding);
    static uint16_t ConvertCharMacToUnicode(uint8_t byte);
    static uint8_t ConvertCharUnicodeToMac(uint16_t ch);
    /// Simple (one-to-one) Unicode case mappings of a BMP unit; surrogates map to themselves.
    static uint16_t ToUpperUnit(uint16_t ch);
    static uint16_t ToLowerUnit(uint16_t ch);
    /// The unit that case-insensitive comparison uses.
    static uint16_t FoldUnit(uint16_t ch) { return ToLowerUnit(ToUpperUnit(ch)); }
    /// Orders two narrow texts of one encoding (-1, 0, 1), character by character.
    static int NativeCompare(const char* a, unsigned aBytes, const char* b, unsigned bBytes,
                             bool matchCase, EncodeType encoding);
    /// Orders the first min(length, count) units of two zero-terminated UTF-16 texts.
    static int NativeCompareWide(const uint16_t* a, const uint16_t* b, unsigned count,
                                 bool matchCase);
    /// Narrow search over zero-terminated texts; index is a byte offset or kNotFound. An empty
    /// pattern is never found. Matches start only at character boundaries of the encoding.
    OSTX_NODISCARD static ResultCode Find(const char* text, const char* pattern, bool matchCase, unsigned* index,
                           EncodeType encoding = kEncodeWindows1252);
    /// UTF-16 search over zero-terminated native-order texts; index is a unit offset.
    OSTX_NODISCARD static ResultCode FindWide(const uint16_t* text, const uint16_t* pattern, bool matchCase,
                               unsigned* index);
    /// Units before the zero unit (0 for null).
    static unsigned GetWideStrLen(const uint16_t* text);
    static unsigned GetDBCharCount(const uint16_t* text) { return GetWideStrLen(text); }

private:
    void ConstructCoreMembers();
    void FreeBuffer();
    EncodeType Resolve(EncodeType e) const { return IsValidEncoding(e) ? e : m_inputEncoding; }
    /// Takes ownership of a malloc'd buffer holding bytes of text plus terminator.
    void Adopt(char* buffer, unsigned bytes, EncodeType encoding, unsigned chars);
    OSTX_NODISCARD ResultCode AppendRaw(const char* data, unsigned bytes);
    OSTX_NODISCARD ResultCode ConcatNarrow(const char* text, unsigned bytes, EncodeType encoding);
    OSTX_NODISCARD ResultCode ConcatWide(const uint16_t* text, unsigned units, EncodeType encoding);
    unsigned CountChars() const;
    /// Seeks to a UTF-16 position of multi-byte text: the byte offset of the character that
    /// holds it and, for UTF-8, whether it is the second unit of a surrogate pair.
    OSTX_NODISCARD ResultCode SeekUnit(unsigned charIndex, unsigned* byteOffset, bool* secondHalf) const;
    OSTX_NODISCARD ResultCode SetUCharAtUTF8(unsigned index, uint16_t ch);

    char* m_buffer;
    uint32_t m_bytes;
    EncodeType m_encoding;
    EncodeType m_inputEncoding;
    uint32_t m_zero; // the text of an empty string, narrow or wide
    mutable uint32_t m_chars;
    mutable uint32_t m_seekIndex;
    mutable uint32_t m_seekOffset;
};
