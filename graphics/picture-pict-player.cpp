// The QuickDraw picture player and its entry points. Opcodes and operand layouts are those of
// Apple's QuickDraw picture format (Inside Macintosh: Imaging With QuickDraw, Appendix A).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

#include "core/byte-order.h"
#include "core/stream.h"
#include "graphics/canvas.h"
#include "graphics/font-manager.h"
#include "graphics/metafile-player-imp.h"
#include "graphics/picture-pict-imp.h"
#include "graphics/picture-pict.h"
#include "graphics/raster-imp.h"

namespace {

// SetCanvas switches on these values to choose the brush and pen for the next drawing call. kLine
// has no case of its own there, so a line gets brush style 0 and depends on the pen alone.
enum Method { kLine = 0, kOutline = 1, kFrame = 2, kFill = 5, kText = 6 };

// The numbers equal the distance of an opcode from the start of its shape family, so they cannot
// be renumbered. Opcode 0x0034 minus 0x0030 gives 4, which is kDoFill, and 0x003C minus 0x0030
// minus 8 gives the same action on the stored shape.
enum Action { kDoFrame = 0, kDoPaint = 1, kDoErase = 2, kDoInvert = 3, kDoFill = 4 };

/// Releases a row source at the end of a scope.
struct DataHolder {
    DPictGraphicData* data = nullptr;
    ~DataHolder() {
        if (data != nullptr)
            data->Release();
    }
};

} // namespace

DPictPlayer::DPictPlayer() {
    (void)fontName.SetString( // only lack of memory fails: the name stays empty
        "Times New Roman", VString::kUncounted, VString::kEncodeWindows1252);
}

// lastPolygon comes from std::malloc in PolyOpcode, so it needs std::free, while the parser is an
// object and needs delete. Both calls accept null, which covers a player whose Init failed early
// or that met no polygon.
DPictPlayer::~DPictPlayer() {
    std::free(lastPolygon);
    delete parser;
}

// The canvas may be null, as when only the picture's size is wanted. The drawing state is then
// left alone, but the parser is still opened and the frame still read, because GetInfo and the
// coordinate mapping use them.
ResultCode DPictPlayer::Init(IZuvStream* stream, DRect* destRect, ICanvas* c) {
    OSTX_TRY(Attach(stream, destRect, c));
    OSTX_TRY(OpenParser(&parser, stream));
    OSTX_TRY(parser->GetBoundingRect(&frame));
    if (canvas != nullptr) {
        OSTX_TRY(BeginDrawing(kAnchorBottom));
        unsigned short hollow = 0, hatch = 0, solid = 1;
        OSTX_TRY(canvas->SetBrush(&hollow, &hatch));
        OSTX_TRY(canvas->SetPen(&solid, 1, 1));
        DRGBValue black = {0, 0, 0, 0};
        OSTX_TRY(canvas->SetForegroundColor(&black));
    }
    // The text position is kept in canvas coordinates, so picture point (0, 0) has to go through
    // the mapping. This must come after the frame is read, since ConvertPoint divides by its width
    // and height.
    textPosition = ConvertPoint(0, 0);
    return kResultOk;
}

// A null pointer means the caller does not want that value. A negative frame side is reported as 0
// instead of turning into a huge unsigned number.
ResultCode DPictPlayer::GetInfo(unsigned* width, unsigned* height, unsigned* third) {
    if (width != nullptr)
        *width = unsigned(std::max(frame.width, 0));
    if (height != nullptr)
        *height = unsigned(std::max(frame.height, 0));
    if (third != nullptr)
        *third = 0;
    return kResultOk;
}

// Maps a picture point to the canvas: add the origin offset, subtract the frame corner, then scale
// by destination over frame. With frame x 0 and width 100, destination x 10 and width 200, and no
// origin offset, h = 50 gives 10 + 200 * 50 / 100 = 110. DPictParser::Init and the HeaderOp case
// accept only frames with positive sides, which keeps the divisors from being zero.
DPoint DPictPlayer::ConvertPoint(int32_t h, int32_t v) const {
    double x = dest.x + double(dest.width) * (double(originH) + h - frame.x) / frame.width;
    double y = dest.y + double(dest.height) * (double(originV) + v - frame.y) / frame.height;
    return DPoint{ClampToInt32(x), ClampToInt32(y)};
}

namespace {

int32_t ScaleSize(double r) {
    if (r > 0 && r < 1)
        return 1;
    if (r < 0 && r > -1)
        return -1;
    return ClampToInt32(r);
}

} // namespace

// Scales a distance, not a position, so neither the origin nor the frame corner takes part. A
// negative width keeps its sign, which the relative line opcodes need for moves to the left.
int32_t DPictPlayer::ConvertWidth(int32_t w) const {
    return ScaleSize(double(dest.width) * w / frame.width);
}

int32_t DPictPlayer::ConvertHeight(int32_t h) const {
    return ScaleSize(double(dest.height) * h / frame.height);
}

// The size is scaled on its own instead of being taken from two converted corners. Equal picture
// sizes therefore give equal canvas sizes wherever the rectangle lies, and a side of one picture
// unit does not shrink to nothing.
DRect DPictPlayer::ConvertRect(const DRect& r) const {
    DPoint corner = ConvertPoint(r.x, r.y);
    return DRect{corner.x, corner.y, ConvertWidth(r.width), ConvertHeight(r.height)};
}

// Reduces an 8 by 8 pattern to a brush style, which is returned, and a hatch kind. When `style` is
// given it also derives a pen style from the number of set bits. The pen pattern opcode asks for
// all three, while the fill pattern opcode passes null for the pen style.
uint16_t DPictPlayer::PatternBrush(const uint8_t pattern[8], bool penPattern, uint16_t* hatch,
                                   uint16_t* style) {
    uint32_t first = get_ube32(pattern);
    uint32_t second = get_ube32(pattern + 4);
    // The two words hold 64 pattern bits, so the count runs from 0 to 64. A checkerboard of AA and
    // 55 bytes has 32 set bits and gets pen style 4, while a pattern with one more bit would move
    // to style 2.
    int bits = std::popcount(first) + std::popcount(second);
    if (style != nullptr) {
        if (bits == 0)
            *style = 0;
        else if (bits <= 16)
            *style = 3;
        else if (bits <= 32)
            *style = 4;
        else if (bits <= 48)
            *style = 2;
        else
            *style = 1;
    }
    struct Hatch {
        uint32_t first, second;
        uint16_t brush, kind;
    };
    static const Hatch kHatches[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, 1, 0}, {0xFF000000, 0x00000000, 2, 0},
        {0x80808080, 0x80808080, 2, 1}, {0x80402010, 0x08040201, 2, 2},
        {0x01020408, 0x10204080, 2, 3}, {0xFF808080, 0x80808080, 2, 4},
        {0x01824428, 0x10284482, 2, 5},
    };
    *hatch = 0;
    // The match is exact on all 64 bits. The same lines shifted by one pixel are not found in the
    // table and fall through to the default brush below, with the hatch kind left at 0.
    for (const Hatch& h : kHatches) {
        if (h.first == first && h.second == second) {
            *hatch = h.kind;
            return h.brush;
        }
    }
    if (!penPattern)
        return 1;
    return bits <= 56 ? 1 : 0;
}

// The classic colour opcodes carry one of eight fixed numbers instead of components. Any other
// number gives light grey, so an unexpected value does not stop the picture. The first field of
// the result is 0 in each case, as in the other colours built here.
DRGBValue DPictPlayer::OldStyleColor(uint32_t value) {
    switch (value) {
    case 30: // white
        return {0, 255, 255, 255};
    case 33: // black
        return {0, 0, 0, 0};
    case 69: // yellow
        return {0, 255, 255, 0};
    case 137: // magenta
        return {0, 255, 0, 255};
    case 205: // red
        return {0, 255, 0, 0};
    case 273: // cyan
        return {0, 0, 255, 255};
    case 341: // green
        return {0, 0, 255, 0};
    case 409: // blue
        return {0, 0, 0, 255};
    default:
        return {0, 192, 192, 192};
    }
}

// Brings the canvas in line with the player's state before a drawing call. The state opcodes
// change only the player's fields, so a drawing path that left this out would use whatever brush,
// pen, colour and font the previous shape had set.
ResultCode DPictPlayer::SetCanvas(int method) {
    unsigned short style = 0, hatch = 0;
    switch (method) {
    case kOutline:
    case kText: // glyphs are filled with the brush
        style = 1;
        break;
    case kFrame:
        style = paintBrushStyle;
        hatch = paintBrushHatch;
        break;
    case kFill:
        style = fillBrushStyle;
        hatch = fillBrushHatch;
        break;
    default:
        break;
    }
    OSTX_TRY(canvas->SetBrush(&style, &hatch));
    unsigned short pen = method == kText ? 1 : penStyle;
    // The pen width is the mean of both pen sizes less 3, and at least 1. Sizes 1 and 1 give 1 - 3
    // = -2, which is raised to 1. The subtraction is done in int because a negative result cast to
    // unsigned would become an enormous pen.
    int width = (penSizeH + penSizeV) / 2 - 3;
    OSTX_TRY(canvas->SetPen(&pen, unsigned(std::max(width, 1)), unsigned(std::max(width, 1))));
    OSTX_TRY(canvas->SetForegroundColor(&foreColor));
    if (!fontName.IsEmpty()) {
        // The size is limited to 1..16384 before the cast to unsigned: a picture can set a
        // negative or zero text size, and textSize keeps that value as it was scaled. The font is
        // set for shapes as well as for text, but not while the name is empty.
        DFontSpec spec{&fontName, IZuvFontManager::kWestern,
                       fontKind,  uint32_t(std::clamp(textSize, 1, 16384)),
                       bold != 0, italic != 0,
                       1.0f};
        bool exact = false;
        OSTX_TRY(canvas->SetFont(spec, &exact));
    }
    return kResultOk;
}

// Prepares a paint or fill: kDoFill takes the fill brush, and any other action takes the paint
// brush, which the pen pattern opcode sets. The background colour is passed on only when the brush
// style is not 1, that is, when the brush may leave gaps for it to show through.
ResultCode DPictPlayer::BeginPaint(unsigned action) {
    bool fill = action == kDoFill;
    OSTX_TRY(SetCanvas(fill ? kFill : kFrame));
    OSTX_TRY(canvas->SetForegroundColor(&foreColor));
    if ((fill ? fillBrushStyle : paintBrushStyle) != 1)
        OSTX_TRY(canvas->SetBackgroundColor(&backColor));
    return kResultOk;
}

// Plays one opcode with its operands. `end` is written only when the picture is over, so the
// caller has to clear it beforehand.
ResultCode DPictPlayer::PlayNextRecord(bool* end) {
    uint16_t opcode = 0;
    ResultCode rc = parser->GetNextOpcode(&opcode);
    // A picture ends at opcode 0x00FF or where no further opcode can be read. Only the opcode read
    // is treated this way: when the stream runs out inside an opcode's operands, PlayOpcode
    // returns the error and playing fails.
    if (rc == kErrCannotHandle || (rc == kResultOk && opcode == 0x00FF)) {
        *end = true;
        return kResultOk;
    }
    OSTX_TRY(rc);
    return PlayOpcode(opcode);
}

ResultCode DPictPlayer::SkipSized(int extra) {
    // A size word that counts itself (extra -2) or not (extra 0).
    uint16_t size = 0;
    OSTX_TRY(parser->GetNextWord(&size));
    // The sum is made in int so that a size word of 0 or 1 with `extra` -2 gives a negative
    // number, which becomes 0. In unsigned arithmetic it would wrap and skip almost 4 GB. A size
    // of 10 with -2 skips the 8 bytes that follow the word.
    int skip = int(size) + extra;
    return parser->SkipBytes(unsigned(std::max(skip, 0)));
}

ResultCode DPictPlayer::ReadPattern(uint8_t pattern[8]) {
    return parser->ReadBytes(8, pattern);
}

// Both points are already in canvas coordinates and are passed by value. Callers hand in
// penPosition as `from`, and the copy keeps the old position for drawing while the member moves
// on.
ResultCode DPictPlayer::LineTo(DPoint from, DPoint to) {
    OSTX_TRY(SetCanvas(kLine));
    // The pen moves to the end of the line so that the next LineFrom or ShortLineFrom starts
    // there. It has moved even if DrawLine then fails, but not if SetCanvas failed.
    penPosition = to;
    return canvas->DrawLine(&from, &to);
}

// Reads a counted string and draws it at textPosition, which the caller has set. An empty string
// is still read from the stream, so the next opcode is found in the right place.
ResultCode DPictPlayer::DrawText() {
    VString text;
    uint16_t consumed = 0;
    OSTX_TRY(parser->GetNextString(text, &consumed));
    if (text.IsEmpty())
        return kResultOk;
    OSTX_TRY(SetCanvas(kText));
    // The canvas gets a copy, so textPosition stays at the start of this string. The DHText family
    // measures its offsets from that start, not from where the drawn text ended.
    DPoint at = textPosition;
    return canvas->DrawCharsAt(&text, 0, text.GetNumChars(), &at);
}

// Handles rectangles, round rectangles and ovals, whose `shape` is already in canvas coordinates.
// Round rectangles arrive with `oval` false and are drawn with a corner value of 0, like plain
// rectangles.
ResultCode DPictPlayer::RectOpcode(unsigned action, DRect* shape, bool oval) {
    switch (action) {
    case kDoFrame:
        OSTX_TRY(SetCanvas(kFrame));
        return oval ? canvas->DrawEllipse(shape) : canvas->DrawRect(shape, 0);
    case kDoPaint:
    case kDoFill:
        OSTX_TRY(BeginPaint(action));
        OSTX_TRY(oval ? canvas->FillEllipse(shape) : canvas->FillRect(shape, 0));
        return canvas->SetForegroundColor(&foreColor);
    default:
        return kResultOk; // erase and invert draw nothing
    }
}

ResultCode DPictPlayer::ArcOpcode(unsigned action) {
    int start = lastArcStart, arc = lastArcAngle;
    // A negative sweep is turned into a positive one over the same span: start 90 with angle -30
    // becomes start 60 with angle 30. The end points can then be computed one way for both
    // directions.
    if (arc < 0) {
        start += arc;
        arc = -arc;
    }
    const DRect& r = lastArc;
    int32_t cx = ClampToInt32(r.x + r.width * 0.5), cy = ClampToInt32(r.y + r.height * 0.5);
    double rx = std::trunc(r.width * 0.5), ry = std::trunc(r.height * 0.5);
    // Picture angles start at the top and grow clockwise, while cosine and sine start at the
    // right, hence the 90 degrees taken off. As y grows downwards, angle 0 gives (cx, cy - ry),
    // the top, and angle 90 gives (cx + rx, cy), the right edge.
    auto at = [&](int angle) {
        double theta = (angle - 90) * std::numbers::pi / 180;
        return DPoint{ClampToInt32(cx + rx * std::cos(theta)),
                      ClampToInt32(cy + ry * std::sin(theta))};
    };
    // The end of the sweep goes first and its start second. For start 0 and arc 90 the canvas
    // receives the right point, then the top one. Swapping them would select the other part of the
    // ellipse.
    DPoint first = at(start + arc), second = at(start);
    // The canvas call takes a pointer to a rectangle that is not const, so it gets a copy. lastArc
    // has to stay as it was for the opcodes that repeat the last arc.
    DRect box = lastArc;
    switch (action) {
    case kDoFrame:
        OSTX_TRY(SetCanvas(kOutline));
        return canvas->DrawArc(&box, &first, &second);
    case kDoPaint:
    case kDoFill:
        OSTX_TRY(BeginPaint(action));
        OSTX_TRY(canvas->FillPie(&box, &first, &second));
        return canvas->SetForegroundColor(&foreColor);
    default:
        return kResultOk;
    }
}

// With `read` set, a new polygon is taken from the stream and replaces the stored one; without it,
// the stored polygon is used again. A polygon with no points, or a repeat before any polygon was
// read, is malformed when it is to be drawn.
ResultCode DPictPlayer::PolyOpcode(unsigned action, bool read) {
    if (read) {
        uint16_t size = 0;
        OSTX_TRY(parser->GetNextWord(&size));
        OSTX_TRY(parser->SkipBytes(8)); // bounding rectangle
        // The size word counts itself (2 bytes) and the bounding rectangle (8 bytes), and each
        // point takes 4. A size of 22 gives (22 - 10) / 4 = 3 points. The largest word gives
        // 16381, so the count fits the 16-bit member.
        unsigned count = size >= 10 ? (size - 10u) / 4 : 0;
        // At least one element is requested, because std::malloc(0) may return null and that would
        // be mistaken for lack of memory.
        auto* points = static_cast<DPoint*>(std::malloc(sizeof(DPoint) * std::max(count, 1u)));
        if (points == nullptr)
            return kErrPictureNoMemory;
        for (unsigned i = 0; i < count; ++i) {
            DPoint p = {};
            ResultCode rc = parser->GetNextPoint(&p);
            if (rc != kResultOk) {
                std::free(points);
                return rc;
            }
            points[i] = ConvertPoint(p.x, p.y);
        }
        // The old polygon is released only once the new one has been read in full. A stream that
        // ends in the middle of the points leaves the stored pointer and count matching each
        // other.
        std::free(lastPolygon);
        lastPolygon = points;
        lastPolygonCount = uint16_t(count);
        // Any bytes of an odd-sized polygon beyond whole points are passed over.
        if (size >= 10)
            OSTX_TRY(parser->SkipBytes((size - 10u) % 4));
    }
    if (action == kDoErase || action == kDoInvert)
        return kResultOk;
    if (lastPolygon == nullptr || lastPolygonCount == 0)
        return kErrPictureMalformed;
    if (action == kDoFrame) {
        OSTX_TRY(SetCanvas(kOutline));
        return canvas->DrawPolygon(lastPolygonCount, lastPolygon);
    }
    OSTX_TRY(BeginPaint(action));
    OSTX_TRY(canvas->FillPolygon(lastPolygonCount, lastPolygon, kFillEvenOdd));
    return canvas->SetForegroundColor(&foreColor);
}

// Reads a pixel pattern and, for type 2, replaces `colour` with the colour it stands for, taking
// the high byte of each 16-bit component. For other types `colour` keeps its value.
ResultCode DPictPlayer::PixPat(DRGBValue* colour) {
    uint16_t type = 0;
    OSTX_TRY(parser->GetNextWord(&type));
    if (type == 2) { // dither pattern: old pattern, then the colour it stands for
        OSTX_TRY(parser->SkipBytes(8));
        pictRGB_t rgb = {};
        OSTX_TRY(parser->GetNexRGBValue(&rgb));
        *colour = {0, uint8_t(rgb.red >> 8), uint8_t(rgb.green >> 8), uint8_t(rgb.blue >> 8)};
        return kResultOk;
    }
    if (type != 1)
        return kResultOk;
    // A full pixel pattern: its old pattern, pixel map, colour table and pixel data are read
    // past so that the next opcode is found where it is.
    OSTX_TRY(parser->SkipBytes(8));
    auto* data = new (std::nothrow) DPictGraphicData;
    if (data == nullptr)
        return kErrPictureNoMemory;
    DataHolder holder{data};
    OSTX_TRY(parser->GetNextPixMap(&data->pixMap, false));
    OSTX_TRY(parser->GetNextColorTable(&data->colorTable));
    return data->SkipGraphicData();
}

ResultCode DPictPlayer::DrawImageRows(IGraphicData* data, DRect* destination) {
    unsigned height = 0, width = 0;
    OSTX_TRY(data->GetSize(&height, &width, nullptr));
    // An empty image or destination is a success with nothing drawn. Its rows stay unread here,
    // and PixelImage passes over them through Uninit.
    if (width == 0 || height == 0 || destination->width <= 0 || destination->height <= 0)
        return kResultOk;
    // Canvases that draw pictures themselves take the rows whole; others take them through
    // their scan lines.
    if (!canvas->CanDrawImageRows()) {
        DGraphicParams params(kGraphicPICT, nullptr, destination, nullptr, nullptr, kRenderScaled,
                              false, false);
        graphicFilter filter{0, 0};
        return RenderGraphic(&params, canvas, data, &filter);
    }
    // The product is formed in 64 bits so that it cannot wrap below the limit. PixelImage turns
    // this result into success, so an oversized image is left out and the rest of the picture
    // still plays.
    if (int64_t(width) * height > kMaxCanvasImagePixels)
        return kErrPictureUnsupported;
    // No image larger than the rows left in the stream could fill: a packed byte stands for
    // at most 128 repeated bytes of up to 8 pixels each, and every row takes a byte.
    unsigned position = 0, size = 0;
    if (parser->GetCurrentStreamOffset(&position) == kResultOk &&
        parser->stream->GetSize(&size) == kResultOk) {
        // A position beyond the reported size counts as nothing left instead of wrapping to a
        // large number. The test is passed over when the stream cannot tell its position or size.
        // With 100 bytes left, an image of more than 100 rows or more than 102400 pixels is
        // refused.
        uint64_t left = position <= size ? size - position : 0;
        if (height > left || uint64_t(width) * height > left * 1024)
            return kErrPictureMalformed;
    }
    return canvas->DrawImageRows(data, *destination);
}

// Reads an image's header, draws its rows, then moves the stream past whatever was not read. The
// flags say which optional parts this opcode has. The holder gives up the reference on each return
// path, including the early ones.
ResultCode DPictPlayer::PixelImage(bool withBaseAddress, bool withColorTable, bool withRegion,
                                   bool packedRows) {
    auto* data = new (std::nothrow) DPictGraphicData;
    if (data == nullptr)
        return kErrPictureNoMemory;
    DataHolder holder{data};
    ResultCode rc =
        data->Init(withBaseAddress, withColorTable, true, withRegion, parser, packedRows);
    // DPictGraphicData::Init returns this only after reading the whole header, so the stream
    // stands at the first row. The rows can be skipped and the next opcode found, without the
    // image being drawn.
    if (rc == kErrPictureUnsupported)
        return data->SkipGraphicData();
    OSTX_TRY(rc);
    DRect d = {};
    OSTX_TRY(data->GetDestRect(&d));
    DRect destination = ConvertRect(d);
    rc = DrawImageRows(data, &destination);
    if (rc == kErrPictureUnsupported)
        rc = kResultOk;
    // This runs even when drawing failed or stopped early, because the remaining rows lie between
    // here and the next opcode. A drawing error takes precedence over a skipping error, and a
    // malformed row met while skipping is not reported.
    ResultCode skipped = data->Uninit();
    return rc != kResultOk ? rc : (skipped == kErrPictureMalformed ? kResultOk : skipped);
}

// Each branch has to consume exactly the operand bytes of its opcode, including opcodes that draw
// nothing. The stream has no marker between opcodes, so one byte too many or too few makes the
// following operands read as opcodes.
ResultCode DPictPlayer::PlayOpcode(uint16_t op) {
    // Rectangle, round rectangle and oval families: 0 frame, 1 paint, 2 erase, 3 invert,
    // 4 fill; +5..+7 reserved (8 bytes); +8..+C the same on the last shape.
    auto shapeFamily = [&](uint16_t base, DRect* last, bool oval) -> ResultCode {
        unsigned k = op - base;
        if (k <= 4) {
            DRect r = {};
            OSTX_TRY(parser->GetNextRect(&r));
            *last = ConvertRect(r);
            return RectOpcode(k, last, oval);
        }
        if (k <= 7)
            return parser->SkipBytes(8);
        if (k <= 12)
            return RectOpcode(k - 8, last, oval);
        return kResultOk;
    };

    if (op >= 0x0030 && op <= 0x003F)
        return shapeFamily(0x0030, &lastRect, false);
    if (op >= 0x0040 && op <= 0x004F)
        return shapeFamily(0x0040, &lastRoundRect, false);
    if (op >= 0x0050 && op <= 0x005F)
        return shapeFamily(0x0050, &lastOval, true);
    if (op >= 0x0060 && op <= 0x006F) {
        unsigned k = op - 0x0060;
        if (k <= 4) {
            if (k == kDoInvert)
                return parser->SkipBytes(12);
            DRect r = {};
            uint16_t start = 0, arc = 0;
            OSTX_TRY(parser->GetNextRect(&r));
            OSTX_TRY(parser->GetNextWord(&start));
            OSTX_TRY(parser->GetNextWord(&arc));
            lastArc = ConvertRect(r);
            lastArcStart = int16_t(start);
            lastArcAngle = int16_t(arc);
            return ArcOpcode(k);
        }
        if (k <= 7)
            return parser->SkipBytes(12);
        if (k <= 12) {
            OSTX_TRY(parser->SkipBytes(4));
            return ArcOpcode(k - 8);
        }
        return parser->SkipBytes(4);
    }
    if (op >= 0x0070 && op <= 0x007F) {
        unsigned k = op - 0x0070;
        // Frame, paint and fill read the points. Erase, invert and the reserved opcodes skip by
        // the size word and leave the stored polygon as it is.
        if (k == 0 || k == 1 || k == 4)
            return PolyOpcode(k, true);
        if (k <= 7)
            return SkipSized(-2);
        if (k == 8 || k == 9 || k == 12)
            return PolyOpcode(k - 8, false);
        return kResultOk;
    }
    if (op >= 0x0080 && op <= 0x0087)
        return SkipSized(-2);
    if (op >= 0x0088 && op <= 0x008F)
        return kResultOk;

    switch (op) {
    case 0x0000: // NOP
        return kResultOk;
    case 0x0001: { // Clip: not applied
        uint16_t size = 0;
        DRect r = {};
        OSTX_TRY(parser->GetNextWord(&size));
        OSTX_TRY(parser->GetNextRect(&r));
        // The size word counts itself and the 8-byte rectangle. A rectangular region has size 10
        // and nothing more to skip, while a larger size is followed by the rest of its outline.
        return parser->SkipBytes(size >= 10 ? size - 10u : 0u);
    }
    case 0x0002: // BkPat
        return parser->SkipBytes(8);
    case 0x0003: // TxFont
    case 0x0005: // TxMode
    case 0x0015: // PnLocHFrac
    case 0x0016: // ChExtra
        return parser->SkipBytes(2);
    case 0x0004: { // TxFace
        uint8_t face = 0;
        OSTX_TRY(parser->GetNextByte(&face));
        // Bit 0 is bold and bit 1 italic, so a face of 3 sets both. The other style bits are
        // ignored.
        bold = face & 1;
        italic = (face >> 1) & 1;
        return kResultOk;
    }
    case 0x0006: // SpExtra
    case 0x000B: // OvSize
        return parser->SkipBytes(4);
    case 0x0007: { // PnSize
        DPoint p = {};
        OSTX_TRY(parser->GetNextPoint(&p));
        penSizeH = penSizeV = 1;
        return kResultOk;
    }
    case 0x0008: // PnMode
        return parser->GetNextWord(&penMode);
    case 0x0009: { // PnPat
        uint8_t pattern[8];
        OSTX_TRY(ReadPattern(pattern));
        // One pen pattern sets three things: the brush for painting and framing, its hatch, and
        // the pen style that SetCanvas uses for everything except text.
        paintBrushStyle = PatternBrush(pattern, true, &paintBrushHatch, &penStyle);
        return kResultOk;
    }
    case 0x000A: { // FillPat
        uint8_t pattern[8];
        OSTX_TRY(ReadPattern(pattern));
        fillBrushStyle = PatternBrush(pattern, false, &fillBrushHatch, nullptr);
        return kResultOk;
    }
    case 0x000C: { // Origin
        uint16_t dh = 0, dv = 0;
        OSTX_TRY(parser->GetNextWord(&dh));
        OSTX_TRY(parser->GetNextWord(&dv));
        int32_t h = int16_t(dh), v = int16_t(dv);
        // The new offset affects points converted from now on. The positions and shapes kept below
        // were converted with the old offset, so they are moved by the same distance. Otherwise a
        // repeated shape or a continued line would land where the old origin put it.
        originH -= h;
        originV -= v;
        int32_t w = ConvertWidth(h), hh = ConvertHeight(v);
        auto back = [&](DPoint* p) {
            p->x = ClampToInt32(double(p->x) - w);
            p->y = ClampToInt32(double(p->y) - hh);
        };
        auto backRect = [&](DRect* r) {
            r->x = ClampToInt32(double(r->x) - w);
            r->y = ClampToInt32(double(r->y) - hh);
        };
        back(&penPosition);
        back(&textPosition);
        backRect(&lastRect);
        backRect(&lastRoundRect);
        backRect(&lastOval);
        backRect(&lastArc);
        for (unsigned i = 0; i < lastPolygonCount && lastPolygon != nullptr; ++i)
            back(&lastPolygon[i]);
        return kResultOk;
    }
    case 0x000D: { // TxSize
        uint16_t size = 0;
        OSTX_TRY(parser->GetNextWord(&size));
        // The text size follows the horizontal scale: size 12 in a frame 100 wide shown 200 wide
        // becomes 24. It is scaled once, when read, and SetCanvas limits it to a usable range.
        textSize = ConvertWidth(int16_t(size));
        return kResultOk;
    }
    case 0x000E:   // FgColor
    case 0x000F: { // BkColor
        uint32_t value = 0;
        OSTX_TRY(parser->GetNextLong(&value));
        (op == 0x000E ? foreColor : backColor) = OldStyleColor(value);
        return kResultOk;
    }
    case 0x0010: // TxRatio
        return parser->SkipBytes(8);
    case 0x0011: // Version
        return parser->SkipBytes(1);
    case 0x0012: // BkPixPat
        return PixPat(&backColor);
    case 0x0013: // PnPixPat
    case 0x0014: // FillPixPat
        return PixPat(&foreColor);
    case 0x0017:
    case 0x0018:
    case 0x0019:
    case 0x001C: // HiliteMode
    case 0x001E: // DefHilite
        return kResultOk;
    case 0x001A:   // RGBFgCol
    case 0x001B: { // RGBBkCol
        pictRGB_t rgb = {};
        OSTX_TRY(parser->GetNexRGBValue(&rgb));
        (op == 0x001A ? foreColor : backColor) =
            DRGBValue{0, uint8_t(rgb.red >> 8), uint8_t(rgb.green >> 8), uint8_t(rgb.blue >> 8)};
        return kResultOk;
    }
    case 0x001D: // HiliteColor
    case 0x001F: // OpColor
        return parser->SkipBytes(6);
    case 0x0020: { // Line
        DPoint a = {}, b = {};
        OSTX_TRY(parser->GetNextPoint(&a));
        OSTX_TRY(parser->GetNextPoint(&b));
        return LineTo(ConvertPoint(a.x, a.y), ConvertPoint(b.x, b.y));
    }
    case 0x0021: { // LineFrom
        DPoint b = {};
        OSTX_TRY(parser->GetNextPoint(&b));
        return LineTo(penPosition, ConvertPoint(b.x, b.y));
    }
    case 0x0022: { // ShortLine
        DPoint a = {};
        uint8_t dh = 0, dv = 0;
        OSTX_TRY(parser->GetNextPoint(&a));
        OSTX_TRY(parser->GetNextByte(&dh));
        OSTX_TRY(parser->GetNextByte(&dv));
        DPoint from = ConvertPoint(a.x, a.y);
        // The offsets are signed bytes, so 0xFE means -2. They are scaled as distances and added
        // to the converted start, and the sum is made in double so that it is clamped instead of
        // overflowing.
        DPoint to{ClampToInt32(double(from.x) + ConvertWidth(int8_t(dh))),
                  ClampToInt32(double(from.y) + ConvertHeight(int8_t(dv)))};
        return LineTo(from, to);
    }
    case 0x0023: { // ShortLineFrom
        uint8_t dh = 0, dv = 0;
        OSTX_TRY(parser->GetNextByte(&dh));
        OSTX_TRY(parser->GetNextByte(&dv));
        DPoint to{ClampToInt32(double(penPosition.x) + ConvertWidth(int8_t(dh))),
                  ClampToInt32(double(penPosition.y) + ConvertHeight(int8_t(dv)))};
        return LineTo(penPosition, to);
    }
    case 0x0024:
    case 0x0025:
    case 0x0026:
    case 0x0027: // reserved: a length word and that many bytes
        return SkipSized(0);
    case 0x0028: { // LongText
        DPoint p = {};
        OSTX_TRY(parser->GetNextPoint(&p));
        textPosition = ConvertPoint(p.x, p.y);
        return DrawText();
    }
    case 0x0029:   // DHText
    case 0x002A:   // DVText
    case 0x002B: { // DHDVText
        uint8_t dh = 0, dv = 0;
        // DHText carries only a horizontal offset, DVText only a vertical one, and DHDVText has
        // both with the horizontal first. These offsets are unsigned, from 0 to 255, unlike those
        // of the short lines.
        if (op != 0x002A)
            OSTX_TRY(parser->GetNextByte(&dh));
        if (op != 0x0029)
            OSTX_TRY(parser->GetNextByte(&dv));
        textPosition.x = ClampToInt32(double(textPosition.x) + (dh != 0 ? ConvertWidth(dh) : 0));
        textPosition.y = ClampToInt32(double(textPosition.y) + (dv != 0 ? ConvertHeight(dv) : 0));
        return DrawText();
    }
    case 0x002C: { // fontName
        uint16_t length = 0;
        OSTX_TRY(parser->GetNextWord(&length));
        OSTX_TRY(parser->SkipBytes(2)); // old font number
        uint16_t consumed = 0;
        OSTX_TRY(parser->GetNextString(fontName, &consumed));
        // Whatever the length word counts beyond the number and the name.
        if (length > consumed + 2u)
            OSTX_TRY(parser->SkipBytes(length - consumed - 2u));
        return kResultOk;
    }
    case 0x002D: // lineJustify
        return parser->SkipBytes(10);
    case 0x002E: // glyphState
        return SkipSized(0);
    case 0x002F:
        return SkipSized(-2);
    case 0x0090: // BitsRect
    case 0x0091: // BitsRgn
        return PixelImage(false, true, op == 0x0091, false);
    case 0x0098: // PackBitsRect
    case 0x0099: // PackBitsRgn
        return PixelImage(false, true, op == 0x0099, true);
    case 0x009A: // DirectBitsRect
    case 0x009B: // DirectBitsRgn
        return PixelImage(true, false, op == 0x009B, true);
    case 0x00A0: // ShortComment
        return parser->SkipBytes(2);
    case 0x00A1: // LongComment
        OSTX_TRY(parser->SkipBytes(2));
        return SkipSized(0);
    case 0x0C00: { // HeaderOp
        uint16_t v = 0;
        OSTX_TRY(parser->GetNextWord(&v));
        headerVersion = int16_t(v);
        // The operand is 24 bytes long in both forms: 2 + 22 here, or 2 + 10 + 8 + 4 when the
        // version is -2 and a source rectangle is included.
        if (headerVersion != -2)
            return parser->SkipBytes(22);
        OSTX_TRY(parser->SkipBytes(10));
        DRect source = {};
        OSTX_TRY(parser->GetNextRect(&source));
        // A source rectangle without area cannot map: the picture frame stays.
        if (source.width > 0 && source.height > 0) {
            // From here on, points are mapped from the source rectangle instead of the picture
            // frame. The text position was computed with the old frame, so it is computed again.
            frame = source;
            textPosition = ConvertPoint(0, 0);
        }
        return parser->SkipBytes(4);
    }
    default:
        break;
    }
    if ((op >= 0x0092 && op <= 0x0097) || (op >= 0x009C && op <= 0x009F))
        return SkipSized(-2);
    if (op >= 0x00A2 && op <= 0x00AF)
        return SkipSized(0);
    if (op >= 0x00B0 && op <= 0x00CF)
        return kResultOk;
    // These opcodes carry a 32-bit length. SkipBytes refuses a length that would pass the 32-bit
    // stream range, and the picture then fails instead of being read from a wrong place.
    if ((op >= 0x00D0 && op <= 0x00FE) || (op >= 0x8100 && op <= 0x8201)) {
        uint32_t length = 0;
        OSTX_TRY(parser->GetNextLong(&length));
        return parser->SkipBytes(length);
    }
    // Version 1 pictures have one-byte opcodes and cannot reach this range or those after it. The
    // skips below are fixed per range because these opcodes carry no length word to go by.
    if (op >= 0x0100 && op <= 0x01FF)
        return parser->SkipBytes(2);
    if (op == 0x0200)
        return parser->SkipBytes(4);
    if (op >= 0x02FF && op <= 0x0BFF)
        return parser->SkipBytes(22);
    if (op >= 0x0C01 && op <= 0x7EFF)
        return parser->SkipBytes(24);
    if (op >= 0x7F00 && op <= 0x7FFF)
        return parser->SkipBytes(254);
    if (op >= 0x8000 && op <= 0x80FF)
        return kResultOk;
    // The operand length of such an opcode is not known, so there is no way to find the next one
    // and playing has to stop. This covers 0x0201 to 0x02FE and everything above 0x8201.
    return kErrPictureUnknownOpcode;
}

ResultCode RenderPICTGraphic(DGraphicParams* params, ICanvas* canvas) {
    return RenderWithPlayer(params, canvas, &MakePlayer<DPictPlayer>, "RenderPICTGraphic failed");
}

ResultCode GetPICTGraphicInfo(IZuvStream* stream, unsigned* width, unsigned* height,
                              unsigned* third) {
    return GetPlayerInfo<DPictPlayer>(stream, width, height, third, "GetPICTGraphicInfo failed");
}
