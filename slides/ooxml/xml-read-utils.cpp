/*
 * Adapts streams and stream buffers to the callback through which the tokenizer asks for bytes,
 * and converts colours, numbers and text between representations. The callbacks recover their
 * source from an untyped context and report both a status and a count. The conversions keep no
 * state between calls; text is decoded in one pass into a buffer that passes to the caller on
 * success.
 */
#include "slides/ooxml/xml-read-utils.h"

#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/vstring.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"

namespace Brommel_Ostrane_Stagewell {

unsigned IZuvStreamXMLCallback(void* context, unsigned wanted, char* buffer, unsigned* delivered) {
    *delivered = 0;
    auto* stream = static_cast<IZuvStream*>(context);
    if (!stream)
        return kErrBadArgument;
    return stream->Read(wanted, buffer, delivered);
}

unsigned IZuvShiftStreamXMLCallback(void* context, unsigned wanted, char* buffer,
                                    unsigned* delivered) {
    // The context holds an IZuvShiftStream, so it is cast back to that type first; only then can
    // the second cast adjust the address for IZuvStream. Null survives both casts.
    return IZuvStreamXMLCallback(static_cast<IZuvStream*>(static_cast<IZuvShiftStream*>(context)),
                                 wanted, buffer, delivered);
}

unsigned StreamBufferXMLCallback(void* context, unsigned wanted, char* buffer,
                                 unsigned* delivered) {
    *delivered = wanted;
    auto* streamBuffer = static_cast<DStreamBuffer*>(context);
    if (!streamBuffer) {
        *delivered = 0;
        return kErrBadArgument;
    }
    // The count works in both directions: it holds the wanted size on entry and the delivered size
    // afterwards, so it is set before the call.
    return streamBuffer->ReadData(buffer, delivered);
}

void InitZipInfo(VFile* file, ZipVFileContext* context, ZipIoCallbacks* callbacks) {
    context->file = file;
    context->lastError = 0;
    fill_vfile_filefunc(callbacks, context);
}

void ConvertBGRtoHLS(uint32_t colour, int* hue, int* lightness, int* saturation) {
    const int r = int(colour & 0xFF);
    const int g = int((colour >> 8) & 0xFF);
    const int b = int((colour >> 16) & 0xFF);
    const int max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    // Adding 255, half the divisor, rounds to the nearest step. Pure red has max 255 and min 0, so
    // l is 61455 / 510 = 120.
    const int l = ((max + min) * 240 + 255) / 510;
    int h = 160;
    int s = 0;
    if (max != min) {
        const int sum = max + min;
        const int diff = max - min;
        if (l <= 120)
            s = (diff * 240 + sum / 2) / sum;
        else
            s = (diff * 240 + (510 - sum) / 2) / (510 - sum);
        const int dr = ((max - r) * 40 + diff / 2) / diff;
        const int dg = ((max - g) * 40 + diff / 2) / diff;
        const int db = ((max - b) * 40 + diff / 2) / diff;
        if (r == max)
            h = db - dg;
        else if (g == max)
            h = 80 + dr - db;
        else
            h = 160 + dg - dr;
        // Reds leaning to blue come out negative: r 255, g 0, b 128 gives db 20 and dg 40, so -20
        // becomes 220.
        if (h < 0)
            h += 240;
        if (h > 240)
            h -= 240;
    }
    if (hue)
        *hue = h;
    if (lightness)
        *lightness = l;
    if (saturation)
        *saturation = s;
}

// Follows one channel round the hue circle: it climbs from m1 to m2 up to 40, stays there until
// 120, falls back by 160 and rests at m1. A single wrap covers a hue of 0 to 240 shifted by 80.
int HueToRGB(int m1, int m2, int hue) {
    if (hue < 0)
        hue += 240;
    if (hue > 240)
        hue -= 240;
    if (hue < 40)
        return m1 + ((m2 - m1) * hue + 20) / 40;
    if (hue < 120)
        return m2;
    if (hue < 160)
        return m1 + ((m2 - m1) * (160 - hue) + 20) / 40;
    return m1;
}

uint32_t ConvertHLStoBGR(int hue, int lightness, int saturation, uint32_t* colour) {
    uint32_t result;
    if (saturation == 0) {
        const uint32_t grey = uint32_t(lightness * 255 / 240) & 0xFF;
        result = grey | grey << 8 | grey << 16;
    } else {
        // m2 is the strongest channel level and m1 the weakest, placed evenly around the
        // lightness. Lightness 120 with saturation 240 gives m2 = 57720 / 240 = 240 and m1 = 0.
        const int m2 = lightness <= 120
                           ? (lightness * (240 + saturation) + 120) / 240
                           : lightness + saturation - (lightness * saturation + 120) / 240;
        const int m1 = 2 * lightness - m2;
        const auto channel = [&](int h) {
            const int v = (HueToRGB(m1, m2, h) * 255 + 120) / 240;
            return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        };
        result = channel(hue + 80) | channel(hue) << 8 | channel(hue - 80) << 16;
    }
    if (colour)
        *colour = result;
    return result;
}

uint32_t atoui(const char* text, unsigned radix) {
    if (!text)
        return 0;
    uint32_t value = 0;
    for (const char* p = text;; ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'z')
            digit = unsigned(c - 'a') + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = unsigned(c - 'A') + 10;
        else
            break;
        if (digit >= radix)
            break;
        value = value * radix + digit;
    }
    return value;
}

ResultCode Utf8ToWide(const char* text, unsigned length, uint16_t** wide, unsigned* wideLength) {
    if (!wide)
        return kErrBadArgument;
    *wide = nullptr;
    if (!text && length != 0)
        return kErrBadArgument;
    // Every byte gives at most one unit, a 4-byte sequence two.
    auto* out = static_cast<uint16_t*>(std::calloc(size_t(length) + 1, sizeof(uint16_t)));
    if (!out)
        return kErrPptxNoMemory;
    unsigned n = 0;
    for (unsigned i = 0; i < length;) {
        // A reference may yield two units, so the resolver reports the units written as well as
        // the bytes used. The loop relies on at least one byte being used.
        if (text[i] == '&') {
            unsigned units = 1;
            i += ResolveEntity(text + i, length - i, out + n, &units);
            n += units;
            continue;
        }
        uint32_t c = 0;
        const unsigned used = VString::DecodeUTF8Char(text + i, length - i, &c);
        // '_' has one valid encoding, its own byte. A '_' decoded from anything else therefore
        // marks bytes that could not be decoded.
        if (used == 0 || (c == '_' && text[i] != '_')) {
            std::free(out);
            return kUtf8Malformed;
        }
        i += used;
        // 0x1F600 less 0x10000 is 0xF600: its upper ten bits give 0xD83D, its lower ten 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = uint16_t(0xD800 | (c >> 10));
            out[n++] = uint16_t(0xDC00 | (c & 0x3FF));
        } else {
            out[n++] = uint16_t(c);
        }
    }
    out[n] = 0;
    *wide = out;
    if (wideLength)
        *wideLength = n;
    return kResultOk;
}

ResultCode Utf8ToWide(const char* text, uint16_t** wide, unsigned* wideLength) {
    return Utf8ToWide(text, text ? unsigned(std::strlen(text)) : 0, wide, wideLength);
}

} // namespace Brommel_Ostrane_Stagewell
