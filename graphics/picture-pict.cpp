// Reading QuickDraw pictures: header, opcodes, operands, and the rows of pixel images.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream.h"
#include "graphics/picture-pict-imp.h"

namespace {

// A picture in a file starts after a 512-byte prefix that QuickDraw does not read.
constexpr unsigned kFilePrefix = 512;

// Recognises the version opcode in both forms: the word 0x0011 followed by 1 or 2, or the single
// byte 0x11 followed by 1. For the one-byte form the last two bytes are not looked at, since they
// already belong to the next opcodes.
bool LooksLikeVersion(const uint8_t b[4]) {
    return (b[0] == 0x00 && b[1] == 0x11 && (b[2] == 0x01 || b[2] == 0x02)) ||
           (b[0] == 0x11 && b[1] == 0x01);
}

/// The version bytes after the picture size and frame of a picture starting at `at`.
bool VersionAt(IZuvStream* stream, unsigned at, uint8_t b[4]) {
    unsigned got = 0;
    // The size word takes 2 bytes and the frame 8, hence the 10. The stream is left after the
    // version bytes, or wherever a failed read stopped, so the caller has to seek before reading
    // on.
    return stream->Seek(at + 10, IZuvStream::kFromStart) == kResultOk &&
           stream->Read(4, b, &got) == kResultOk && got == 4;
}

} // namespace

// Gives back the reference that Init took with AddRefStream.
DPictParser::~DPictParser() {
    if (stream != nullptr)
        stream->ReleaseStream();
}

// A short read is an error here, so the operand readers built on this either get all their bytes
// or fail. Some bytes may already have been stored in `buffer` when it fails.
ResultCode DPictParser::ReadBytes(unsigned count, uint8_t* buffer) {
    if (stream == nullptr || buffer == nullptr)
        return kErrBadArgument;
    unsigned got = 0;
    OSTX_TRY(stream->Read(count, buffer, &got));
    return got == count ? kResultOk : kErrCannotHandle;
}

ResultCode DPictParser::Init(IZuvStream* s) {
    if (s == nullptr)
        return kErrBadArgument;
    if (stream != nullptr)
        stream->ReleaseStream();
    stream = s;
    stream->AddRefStream();

    // The picture starts at 0, or after the file prefix: whichever has the version there.
    uint8_t b[4] = {};
    // Offset 0 is tried first and also serves when neither place shows a version. The prefix is
    // chosen only if offset 0 does not match and offset 512 does.
    start = 0;
    if (!VersionAt(stream, 0, b) || !LooksLikeVersion(b)) {
        uint8_t after[4] = {};
        if (VersionAt(stream, kFilePrefix, after) && LooksLikeVersion(after))
            start = kFilePrefix;
    }
    OSTX_TRY(stream->Seek(start, IZuvStream::kFromStart));
    OSTX_TRY(GetNextWord(&pictureSize));
    OSTX_TRY(GetNextRect(&frame));
    // An empty or inverted frame is refused here because the player divides by both sides when it
    // maps coordinates.
    if (frame.width <= 0 || frame.height <= 0)
        return kErrPictureMalformed;
    OSTX_TRY(ReadBytes(4, b));
    if (b[0] == 0x00 && b[1] == 0x11 && (b[2] == 0x01 || b[2] == 0x02)) {
        version = 2;
        return kResultOk;
    }
    version = 1;
    // Only two of the four bytes belong to a version 1 opcode and its operand, so the stream steps
    // back over the other two. The step of -2 is passed as an unsigned value. In version 2 all
    // four bytes belong to the version, and the stream stays where it is.
    return stream->Seek(unsigned(-2), IZuvStream::kFromCurrent);
}

ResultCode DPictParser::GetNextByte(uint8_t* value) {
    if (value == nullptr)
        return kErrBadArgument;
    return ReadBytes(1, value);
}

ResultCode DPictParser::GetNextWord(uint16_t* value) {
    if (value == nullptr)
        return kErrBadArgument;
    uint8_t b[2];
    OSTX_TRY(ReadBytes(2, b));
    *value = get_ube16(b);
    return kResultOk;
}

ResultCode DPictParser::GetNextLong(uint32_t* value) {
    if (value == nullptr)
        return kErrBadArgument;
    uint8_t b[4];
    OSTX_TRY(ReadBytes(4, b));
    *value = get_ube32(b);
    return kResultOk;
}

ResultCode DPictParser::GetNextPoint(DPoint* point) {
    if (point == nullptr)
        return kErrBadArgument;
    uint8_t b[4];
    OSTX_TRY(ReadBytes(4, b));
    // The vertical coordinate comes first in the stream, so bytes 00 05 00 0A give y = 5 and x =
    // 10. Both are signed.
    point->y = get_be16(b); // v, then h
    point->x = get_be16(b + 2);
    return kResultOk;
}

ResultCode DPictParser::GetNextRect(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    uint8_t b[8];
    OSTX_TRY(ReadBytes(8, b));
    ByteReader r(b, sizeof b);
    // The edges come in the order top, left, bottom, right. Separate declarators in one
    // declaration are evaluated in turn, so the reads follow that order. Edges 10, 20, 110, 220
    // give x 20, y 10, width 200 and height 100. Inverted edges give negative sizes, which callers
    // have to check.
    int32_t top = r.I16BE(), left = r.I16BE(), bottom = r.I16BE(), right = r.I16BE();
    *rect = DRect{left, top, right - left, bottom - top};
    return kResultOk;
}

ResultCode DPictParser::GetNexRGBValue(pictRGB_t* rgb) {
    if (rgb == nullptr)
        return kErrBadArgument;
    uint8_t b[6];
    OSTX_TRY(ReadBytes(6, b));
    ByteReader r(b, sizeof b);
    rgb->red = r.U16BE();
    rgb->green = r.U16BE();
    rgb->blue = r.U16BE();
    return kResultOk;
}

// Fills `table`, first freeing any entries it held, so a table can be read into more than once. If
// reading the entries fails, the new array stays in the table and its owner frees it.
ResultCode DPictParser::GetNextColorTable(pictColorTable_t* table) {
    if (table == nullptr)
        return kErrBadArgument;
    std::free(table->entries);
    table->entries = nullptr;
    OSTX_TRY(GetNextLong(&table->seed));
    OSTX_TRY(GetNextWord(&table->flags));
    OSTX_TRY(GetNextWord(&table->size));
    // The stored size is the number of entries less one: 255 means 256 entries. Adding in unsigned
    // lets 0xFFFF give 65536 instead of wrapping to 0.
    unsigned count = unsigned(table->size) + 1;
    // The entries must be in the stream before they are allocated.
    unsigned position = 0, size = 0;
    // The position is compared first so that the subtraction cannot wrap. When the stream cannot
    // report its position or size the check is passed over, and the reads below fail if the
    // entries are not there.
    if (stream->Tell(&position) == kResultOk && stream->GetSize(&size) == kResultOk &&
        (position > size || uint64_t(count) * 8 > size - position))
        return kErrCannotHandle;
    table->entries = static_cast<pictColorEntry_t*>(std::malloc(sizeof(pictColorEntry_t) * count));
    if (table->entries == nullptr)
        return kErrPictureNoMemory;
    for (unsigned i = 0; i < count; ++i) {
        pictColorEntry_t& e = table->entries[i];
        uint8_t b[8];
        OSTX_TRY(ReadBytes(sizeof b, b));
        ByteReader r(b, sizeof b);
        e.value = r.U16BE();
        e.red = r.U16BE();
        e.green = r.U16BE();
        e.blue = r.U16BE();
    }
    return kResultOk;
}

ResultCode DPictParser::GetNextPixMap(pictPixMap_t* pm, bool withBaseAddress) {
    if (pm == nullptr)
        return kErrBadArgument;
    *pm = {};
    if (withBaseAddress)
        OSTX_TRY(SkipBytes(4));
    OSTX_TRY(GetNextWord(&pm->rowBytes));
    OSTX_TRY(GetNextRect(&pm->bounds));
    // The high bit of rowBytes tells a pixel map from an old bitmap. The fields after the bounds
    // stay zero for a bitmap, and DPictGraphicData::Init fills in those it needs.
    if ((pm->rowBytes & 0x8000) == 0)
        return kResultOk; // an old one-bit bitmap: nothing more in its header
    // The rest of the pixel map: version, packing, resolutions, pixel layout, plane size,
    // then a colour-table handle and a reserved long that are not needed.
    uint8_t b[36];
    // The fields kept below take 28 bytes, and the handle and reserved long another 8, which makes
    // the 36. They are read even though unused, so that the stream stands right after the header.
    OSTX_TRY(ReadBytes(sizeof b, b));
    ByteReader r(b, sizeof b);
    pm->version = r.U16BE();
    pm->packType = r.U16BE();
    pm->packSize = r.U32BE();
    pm->hRes = r.U32BE();
    pm->vRes = r.U32BE();
    pm->pixelType = r.U16BE();
    pm->pixelSize = r.U16BE();
    pm->cmpCount = r.U16BE();
    pm->cmpSize = r.U16BE();
    pm->planeBytes = r.U32BE();
    return kResultOk;
}

// Reads a length byte and that many Mac Roman characters. The buffer of 256 holds the longest
// possible string, 255 bytes. `consumed` counts the length byte too, so a six-letter name reports
// 7.
ResultCode DPictParser::GetNextString(VString& text, uint16_t* consumed) {
    uint8_t length = 0;
    OSTX_TRY(GetNextByte(&length));
    uint8_t bytes[256];
    OSTX_TRY(ReadBytes(length, bytes));
    if (consumed != nullptr)
        *consumed = uint16_t(length + 1);
    return text.SetString(reinterpret_cast<const char*>(bytes), length, VString::kEncodeMacRoman);
}

ResultCode DPictParser::SkipBytes(unsigned count) {
    if (stream == nullptr)
        return kErrBadArgument;
    if (count == 0)
        return kResultOk;
    unsigned position = 0;
    OSTX_TRY(stream->Tell(&position));
    // Always forwards: a large count must not wrap into a backwards seek.
    uint64_t target = uint64_t(position) + count;
    if (target > 0xFFFFFFFFu)
        return kErrCannotHandle;
    if (stream->Seek(unsigned(target), IZuvStream::kFromStart) != kResultOk)
        return kErrCannotHandle;
    return kResultOk;
}

ResultCode DPictParser::GetBoundingRect(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    *rect = frame;
    return kResultOk;
}

ResultCode DPictParser::GetCurrentStreamOffset(unsigned* offset) {
    if (stream == nullptr || offset == nullptr)
        return kErrBadArgument;
    return stream->Tell(offset);
}

// Version 1 opcodes are single bytes and version 2 opcodes are words. In both, the end of the
// stream is reported as 0x00FF, so the player sees the same ending whether or not the picture has
// its end opcode.
ResultCode DPictParser::GetNextOpcode(uint16_t* opcode) {
    if (stream == nullptr || opcode == nullptr)
        return kErrBadArgument;
    uint8_t b[2];
    unsigned got = 0;
    if (version == 1) {
        OSTX_TRY(stream->Read(1, b, &got));
        // The end of the stream ends a picture that has no end opcode.
        *opcode = got == 1 ? b[0] : 0x00FF;
        return kResultOk;
    }
    unsigned position = 0, size = 0;
    OSTX_TRY(stream->Tell(&position));
    ResultCode rc = stream->GetSize(&size);
    // With an unknown size, one more than the position lets the end test below pass. The read
    // itself then decides whether anything is left.
    if (rc == kErrStreamSizeUnknown)
        size = position + 1;
    else if (rc != kResultOk)
        return rc;
    if (position >= size) {
        *opcode = 0x00FF;
        return kResultOk;
    }
    // Version 2 opcodes lie at even distances from the start of the picture. An operand of odd
    // length, such as the single byte of TxFace, is followed by a padding byte that has to be
    // skipped, or it would become the high half of the next opcode.
    if (((position - start) & 1) != 0)
        OSTX_TRY(SkipBytes(1));
    OSTX_TRY(stream->Read(2, b, &got));
    *opcode = got == 2 ? get_ube16(b) : 0x00FF;
    return kResultOk;
}

// --- Pixel images --------------------------------------------------------------------------

DPictGraphicData::~DPictGraphicData() {
    std::free(colorTable.entries);
}

IGraphicData* DPictGraphicData::AddRef() {
    ++m_refCount;
    return this;
}

// The count is kept in a local because the object may be gone once `delete this` has run. A caller
// must not touch the object after giving up its reference.
int DPictGraphicData::Release() {
    int count = --m_refCount;
    if (count <= 0)
        delete this;
    return count;
}

// Reads an image's header in stream order: pixel map, colour table, source and destination
// rectangles, transfer mode and region, each optional part only if its flag is set. The parser is
// kept as a plain pointer and has to outlive the reading of the rows.
ResultCode DPictGraphicData::Init(bool withBaseAddress, bool withColorTable, bool withMode,
                                  bool withRegion, DPictParser* parser, bool packedRows) {
    if (parser == nullptr)
        return kErrBadArgument;
    m_parser = parser;
    m_packedRows = packedRows;
    rowsConsumed = 0;
    OSTX_TRY(parser->GetNextPixMap(&pixMap, withBaseAddress));
    m_bitmap = (pixMap.rowBytes & 0x8000) == 0;
    if (m_bitmap) {
        // An old bitmap: one bit per pixel, set bits black on white.
        pixMap.pixelSize = 1;
        pixMap.cmpCount = 1;
        colorTable.size = 1;
        colorTable.entries =
            static_cast<pictColorEntry_t*>(std::malloc(2 * sizeof(pictColorEntry_t)));
        if (colorTable.entries == nullptr)
            return kErrPictureNoMemory;
        colorTable.entries[0] = {0, 0xFFFF, 0xFFFF, 0xFFFF};
        colorTable.entries[1] = {1, 0, 0, 0};
    } else if (withColorTable) {
        // Direct pixel images hold their colours in the pixels and have no table in the stream, so
        // `entries` stays as it was and GetNextRow does not use it for them.
        OSTX_TRY(parser->GetNextColorTable(&colorTable));
    }
    OSTX_TRY(parser->GetNextRect(&srcRect));
    OSTX_TRY(parser->GetNextRect(&dstRect));
    if (withMode) {
        uint16_t mode = 0;
        OSTX_TRY(parser->GetNextWord(&mode));
    }
    if (withRegion) {
        uint16_t size = 0;
        OSTX_TRY(parser->GetNextWord(&size));
        // The region's size word counts itself, so a size of 10 leaves 8 bytes. The region is
        // passed over and does not clip the image.
        OSTX_TRY(parser->SkipBytes(size >= 2 ? size - 2u : 0u));
    }
    if (pixMap.bounds.width < 0 || pixMap.bounds.height < 0)
        return kErrPictureMalformed;
    // The check comes last, with the stream at the first row, so the caller can still skip the
    // rows with SkipGraphicData.
    if (pixMap.packType == 2)
        return kErrPictureUnsupported;
    return kResultOk;
}

ResultCode DPictGraphicData::GetDestRect(DRect* rect) {
    if (rect == nullptr)
        return kErrBadArgument;
    *rect = dstRect;
    return kResultOk;
}

ResultCode DPictGraphicData::GetSize(unsigned* height, unsigned* width, unsigned* third) {
    if (height != nullptr)
        *height = unsigned(pixMap.bounds.height);
    if (width != nullptr)
        *width = unsigned(pixMap.bounds.width);
    // The third value is the number of bits per pixel, not a count of planes or components.
    if (third != nullptr)
        *third = pixMap.pixelSize;
    return kResultOk;
}

// Rows are stored plainly when the opcode has no packing, when a row is shorter than 8 bytes, or
// when the pack type is 1. Such rows have no length in front of them, so reading and skipping both
// have to ask here first.
bool DPictGraphicData::Unpacked() const {
    return !m_packedRows || RowBytes() < 8 || pixMap.packType == 1;
}

// Reads one row into `out` and reports how many bytes were stored. `unit` is the size of the
// element that packing repeats: 2 for 16-bit pixels, otherwise 1. The whole row is consumed from
// the stream even if it does not fit.
ResultCode DPictGraphicData::ReadRow(unsigned unit, uint8_t* out, unsigned capacity,
                                     unsigned* produced) {
    *produced = 0;
    unsigned rowBytes = RowBytes();
    uint8_t packed[65536];
    if (Unpacked()) {
        unsigned n = std::min(rowBytes, capacity);
        OSTX_TRY(m_parser->ReadBytes(n, out));
        *produced = n;
        return m_parser->SkipBytes(rowBytes - n);
    }
    unsigned length = 0;
    // Rows of more than 250 bytes have a two-byte packed length, shorter ones a single byte.
    // SkipOneRow uses the same limit, and the two have to agree. The largest length, 65535, fits
    // in `packed`.
    if (rowBytes > 250) {
        uint16_t word = 0;
        OSTX_TRY(m_parser->GetNextWord(&word));
        length = word;
    } else {
        uint8_t byte = 0;
        OSTX_TRY(m_parser->GetNextByte(&byte));
        length = byte;
    }
    OSTX_TRY(m_parser->ReadBytes(length, packed));
    // PackBits: n < 128 is followed by n + 1 literal units, n >= 128 by one unit repeated
    // 257 - n times. Output past the row's capacity is dropped.
    unsigned at = 0, written = 0;
    while (at < length) {
        unsigned n = packed[at++];
        if (n < 128) {
            // A literal run that claims more than the row holds is cut at the row's end. With unit
            // 2, n = 2 means three pixels or 6 bytes.
            unsigned bytes = std::min((n + 1) * unit, length - at);
            for (unsigned i = 0; i < bytes; ++i)
                if (written < capacity)
                    out[written++] = packed[at + i];
            at += bytes;
        } else {
            // A repeated unit that is cut off ends the row, since reading it would go past the
            // packed bytes. With unit 1, the bytes FE AB give 257 - 254 = 3 times AB.
            if (length - at < unit)
                break;
            for (unsigned r = 0; r < 257 - n; ++r)
                for (unsigned i = 0; i < unit; ++i)
                    if (written < capacity)
                        out[written++] = packed[at + i];
            at += unit;
        }
    }
    *produced = written;
    return kResultOk;
}

// Decodes the next row into a newly allocated array, which the caller owns and has to release with
// std::free. `row` stays null on failure. The second argument is not used.
ResultCode DPictGraphicData::GetNextRow(DRGBValue** row, DRGBValue*) {
    if (row == nullptr || m_parser == nullptr)
        return kErrBadArgument;
    *row = nullptr;
    ++rowsConsumed;
    unsigned ps = pixMap.pixelSize;
    unsigned width = unsigned(pixMap.bounds.width);
    unsigned unit = 1;
    switch (ps) {
    case 1:
    case 2:
    case 4:
    case 8:
        if (pixMap.packType > 1)
            return kErrPictureUnsupported;
        break;
    case 16:
        // Packed 16-bit rows need pack type 3, which repeats whole pixels. Types 0 and 1 are
        // accepted only when the row is stored plainly.
        if (pixMap.packType != 3 && !(pixMap.packType <= 1 && Unpacked()))
            return kErrPictureUnsupported;
        unit = 2;
        break;
    case 32:
        if (pixMap.packType != 4 && !(pixMap.packType <= 1 && Unpacked()))
            return kErrPictureUnsupported;
        break;
    default:
        return kErrPictureMalformed;
    }
    if ((ps <= 8) && colorTable.entries == nullptr)
        return kErrPictureUnsupported;

    // The zeroed array makes the pixels of a short row black where no data arrived. One element is
    // requested even for width 0, so that null can only mean lack of memory.
    auto* pixels = static_cast<DRGBValue*>(std::calloc(std::max(width, 1u), sizeof(DRGBValue)));
    if (pixels == nullptr)
        return kErrPictureNoMemory;
    // Four bytes per pixel leave room for the four component planes of a 32-bit row, even if the
    // row size in the header is smaller. A width of 100 gives at least 400 bytes.
    unsigned capacity = std::max(RowBytes(), width * 4);
    auto* bytes = static_cast<uint8_t*>(std::malloc(std::max(capacity, 1u)));
    if (bytes == nullptr) {
        std::free(pixels);
        return kErrPictureNoMemory;
    }
    unsigned produced = 0;
    ResultCode rc = ReadRow(unit, bytes, capacity, &produced);
    if (rc == kResultOk) {
        if (ps <= 8) {
            unsigned perByte = 8 / ps, mask = (1u << ps) - 1, x = 0;
            unsigned entries = unsigned(colorTable.size) + 1;
            for (unsigned i = 0; i < produced && x < width; ++i) {
                for (unsigned k = 0; k < perByte && x < width; ++k, ++x) {
                    // The leftmost pixel is in the highest bits. With 2 bits per pixel the shifts
                    // are 6, 4, 2 and 0, so byte 0x1B gives the indexes 0, 1, 2 and 3. Entries are
                    // found by their place in the table, not by their stored value.
                    unsigned index = (bytes[i] >> (8 - ps * (k + 1))) & mask;
                    if (index < entries) {
                        // QuickDraw components are 16-bit with the high byte significant
                        // (0xFF00 is full red); the low byte alone would read it as 0.
                        const pictColorEntry_t& e = colorTable.entries[index];
                        pixels[x] = {0, uint8_t(e.red >> 8), uint8_t(e.green >> 8),
                                     uint8_t(e.blue >> 8)};
                    } else {
                        pixels[x] = {0, 0, 0, 0};
                    }
                }
            }
        } else if (ps == 16) {
            for (unsigned x = 0; x < width && 2 * x + 1 < produced; ++x) {
                // The pixel is a big-endian word with five bits per component below an unused top
                // bit. Each shift brings a component to the top of its byte, so 0x7C00 gives red
                // 248, green 0 and blue 0.
                unsigned w = (unsigned(bytes[2 * x]) << 8) | bytes[2 * x + 1];
                pixels[x] = {0, uint8_t((w >> 7) & 0xFF), uint8_t((w >> 2) & 0xFF),
                             uint8_t((w << 3) & 0xFF)};
            }
        } else if (Unpacked() && pixMap.packType != 4) {
            // Unpacked 32-bit pixels: pad (or alpha), red, green, blue.
            for (unsigned x = 0; x < width && 4 * x + 3 < produced; ++x)
                pixels[x] = {0, bytes[4 * x + 1], bytes[4 * x + 2], bytes[4 * x + 3]};
        } else {
            // Component planes of `width` bytes; with four components the first is alpha.
            unsigned first = pixMap.cmpCount == 4 ? width : 0;
            for (unsigned x = 0; x < width; ++x) {
                // With four components and width 100, red starts at byte 100, green at 200 and
                // blue at 300; with three they start at 0, 100 and 200. A plane that the row did
                // not reach reads as 0.
                unsigned r = first + x, g = first + width + x, b = first + 2 * width + x;
                pixels[x].red = r < produced ? bytes[r] : 0;
                pixels[x].green = g < produced ? bytes[g] : 0;
                pixels[x].blue = b < produced ? bytes[b] : 0;
            }
        }
    }
    std::free(bytes);
    if (rc != kResultOk) {
        std::free(pixels);
        return rc;
    }
    *row = pixels;
    return kResultOk;
}

// Moves past one row without decoding it, consuming what ReadRow would have consumed for the same
// header. For a packed row only the length is read.
ResultCode DPictGraphicData::SkipOneRow() {
    unsigned rowBytes = RowBytes();
    if (Unpacked())
        return m_parser->SkipBytes(rowBytes);
    switch (pixMap.packType) {
    case 2:
        // This pack type drops the unused byte of each four-byte pixel, so a row of 400 bytes
        // takes 300 in the stream.
        return m_parser->SkipBytes(rowBytes * 3 / 4);
    case 0:
    case 3:
    case 4: {
        unsigned length = 0;
        if (rowBytes > 250) {
            uint16_t word = 0;
            OSTX_TRY(m_parser->GetNextWord(&word));
            length = word;
        } else {
            uint8_t byte = 0;
            OSTX_TRY(m_parser->GetNextByte(&byte));
            length = byte;
        }
        return m_parser->SkipBytes(length);
    }
    default:
        return kErrPictureMalformed;
    }
}

// A malformed row does not stop the loop, but the first such result is returned at the end. In
// both outcomes `count` is added to rowsConsumed, so a later Uninit does not skip the same rows
// again.
ResultCode DPictGraphicData::SkipRows(unsigned count) {
    if (m_parser == nullptr)
        return kErrBadArgument;
    ResultCode first = kResultOk;
    for (unsigned i = 0; i < count; ++i) {
        ResultCode rc = SkipOneRow();
        if (rc == kErrPictureMalformed) {
            if (first == kResultOk)
                first = rc;
            continue;
        }
        if (rc != kResultOk) {
            rowsConsumed += count;
            return rc; // the stream has ended: no later row can be skipped either
        }
    }
    rowsConsumed += count;
    return first;
}

ResultCode DPictGraphicData::SkipGraphicData() {
    if (m_parser == nullptr)
        return kErrBadArgument;
    // Rows of these pack types have no layout known here, so nothing is skipped and success is
    // returned. A row that is stored plainly can be skipped whatever its pack type.
    if (pixMap.packType >= 5 && !Unpacked())
        return kResultOk;
    unsigned height = unsigned(std::max(pixMap.bounds.height, 0));
    for (unsigned i = 0; i < height; ++i)
        OSTX_TRY(SkipOneRow());
    // All rows are now accounted for, so a later call of Uninit finds nothing left to skip.
    rowsConsumed = height;
    return kResultOk;
}

// Called once drawing is over, to bring the stream to the end of the image. The early return for
// consumed rows also keeps the subtraction below from wrapping.
ResultCode DPictGraphicData::Uninit() {
    unsigned height = unsigned(std::max(pixMap.bounds.height, 0));
    if (rowsConsumed >= height)
        return kResultOk;
    if (pixMap.packType >= 5 && !Unpacked())
        return kResultOk;
    return SkipRows(height - rowsConsumed);
}
