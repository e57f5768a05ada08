// Small services the presentation's package readers share: the tokenizer's read callbacks over
// streams, stream buffers and ZIP entries, the ZIP file functions over a VFile, colours between
// RGB and hue-lightness-saturation, character references, unsigned numbers, UTF-8 to UTF-16.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/xml-references.h"
#include "core/zip.h"

class VFile;

namespace Brommel_Ostrane_Stagewell {

// The one decoder of references (hexadecimal ones and pairs beyond U+FFFF included) and the
// read callback over a ZIP entry are core's.
using ::ResolveEntity;
using ::ZipXMLCallback;

/// Read callbacks of the tokenizer's form (context, wanted, buffer, delivered out): an
/// IZuvStream, an IZuvShiftStream and a DStreamBuffer as the context. Reading at the end
/// delivers 0 with result 0.
unsigned IZuvStreamXMLCallback(void* context, unsigned wanted, char* buffer, unsigned* delivered);
unsigned IZuvShiftStreamXMLCallback(void* context, unsigned wanted, char* buffer,
                                    unsigned* delivered);
unsigned StreamBufferXMLCallback(void* context, unsigned wanted, char* buffer, unsigned* delivered);

/// Points `context` at `file` (its error cleared) and fills `callbacks` with the VFile file
/// functions, so that the ZIP library opens, reads, writes and resizes that file as an archive
/// (kZipVFileName as the name).
void InitZipInfo(VFile* file, ZipVFileContext* context, ZipIoCallbacks* callbacks);

/// 0x00BBGGRR to hue, lightness and saturation on a 0 to 240 scale (integer conversion,
/// truncating; a grey gets hue 160 and saturation 0).
void ConvertBGRtoHLS(uint32_t colour, int* hue, int* lightness, int* saturation);
/// The inverse on the same scale; also returns the colour.
uint32_t ConvertHLStoBGR(int hue, int lightness, int saturation, uint32_t* colour);
/// One channel on the 0 to 240 scale.
int HueToRGB(int m1, int m2, int hue);

/// Unsigned 32-bit reading in `radix`: digits 0 to 9, then letters of either case from 10 up,
/// taken while below the radix; no sign, no white space, no prefix; wraps on overflow. A null
/// text reads as 0.
uint32_t atoui(const char* text, unsigned radix);
inline uint32_t atoui(const char* text) {
    return atoui(text, 10);
}
inline uint32_t htoui(const char* text) {
    return atoui(text, 16);
}

/// The result of Utf8ToWide for bytes that are no UTF-8.
constexpr ResultCode kUtf8Malformed = 4;

/// Decodes `length` bytes of UTF-8 (references introduced by '&' resolved) into a new UTF-16
/// buffer (malloc'd, zero-terminated; the caller frees it) and its length in units. Characters
/// beyond U+FFFF become surrogate pairs. A stray continuation byte, a lead byte that starts no
/// sequence, a truncated or overlong sequence or an encoded surrogate gives kUtf8Malformed;
/// kErrPptxNoMemory. On failure `*wide` is null.
OSTX_NODISCARD ResultCode Utf8ToWide(const char* text, unsigned length, uint16_t** wide,
                                     unsigned* wideLength);
/// The same over a zero-terminated text.
OSTX_NODISCARD ResultCode Utf8ToWide(const char* text, uint16_t** wide, unsigned* wideLength);

} // namespace Brommel_Ostrane_Stagewell
