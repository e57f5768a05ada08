// The Windows metafile player and its entry points. Record layouts are those of [MS-WMF].
#include "graphics/picture-wmf.h"

#include "graphics/picture-wmf-imp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/byte-order.h"
#include "core/stream.h"

namespace {

// Record functions played or given a table slot.
enum : uint16_t {
    META_SAVEDC = 0x001E,
    META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETPOLYFILLMODE = 0x0106,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_SCALEVIEWPORTEXT = 0x0412,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_CREATEREGION = 0x06FF,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_EXTTEXTOUT = 0x0A32,
    META_DIBSTRETCHBLT = 0x0B41,
    META_STRETCHDIB = 0x0F43,
};

constexpr uint32_t kPatCopy = 0x00F00021;
// A record buffer never needs to be larger than this when the stream's size is unknown.
constexpr uint32_t kMaxRecordBuffer = 64u << 20;

} // namespace

DWMFPlayer::~DWMFPlayer() {
    delete parser;
}

ResultCode DWMFPlayer::Init(IZuvStream* stream, DRect* destRect, ICanvas* c) {
    OSTX_TRY(Attach(stream, destRect, c));
    // A second Init starts on a parser of its own.
    delete parser;
    parser = nullptr;
    OSTX_TRY(OpenParser(&parser, stream));
    OSTX_TRY(parser->GetObjectsSize(&objectCount));
    objectLimit = objectCount;
    if (canvas != nullptr)
        OSTX_TRY(MassageDestRect(&dest, canvas));

    // No record can be larger than the stream that holds it.
    uint64_t bytes = uint64_t(parser->maxRecordWords) * 2;
    unsigned streamSize = 0;
    if (stream->GetSize(&streamSize) == kResultOk)
        bytes = std::min<uint64_t>(bytes, streamSize);
    bytes = std::min<uint64_t>(bytes, kMaxRecordBuffer);
    OSTX_TRY(ReserveRecord(uint32_t(bytes)));
    m_recordSize = uint32_t(bytes);
    return BeginMetafile();
}

ResultCode DWMFPlayer::GetInfo(unsigned* width, unsigned* height, unsigned* third) {
    if (width != nullptr)
        *width = 1;
    if (height != nullptr)
        *height = 1;
    if (third != nullptr)
        *third = 8;
    return kResultOk;
}

DPoint DWMFPlayer::MapPoint(int16_t x, int16_t y) const {
    double px = (double(x) - windowOrgX) * dest.width / windowExtX + dest.x;
    double py = (double(y) - windowOrgY) * dest.height / windowExtY + dest.y;
    return DPoint{ClampToInt32(px), ClampToInt32(py)};
}

ResultCode DWMFPlayer::PlayNextRecord(bool* end) {
    uint16_t function = 0;
    uint32_t length = m_recordSize;
    ResultCode rc = parser->GetNextOperand(&function, m_record, &length);
    if (rc == kErrCannotHandle) {
        *end = true;
        return kResultOk;
    }
    OSTX_TRY(rc);
    return PlayRecord(function, m_record, length);
}

ResultCode DWMFPlayer::CreateObject() {
    SelectObject(m_object);
    unsigned index = 0;
    return AddToObjectList(&m_object, &index);
}

ResultCode DWMFPlayer::PlayRecord(uint16_t function, const uint8_t* p, uint32_t length) {
    using Handler = RecordHandler<DWMFPlayer, uint16_t>;
    // Sorted by function; the minimum is the parameter bytes of the record's fixed fields.
    static constexpr Handler kHandlers[] = {
        {META_SAVEDC, 0, &DWMFPlayer::PlaySaveDC},
        {META_CREATEPALETTE, 0, &DWMFPlayer::PlayCreatePlaceholder},
        {META_SETBKMODE, 2, &DWMFPlayer::PlaySetMode},
        {META_SETMAPMODE, 2, &DWMFPlayer::PlaySetMode},
        {META_SETPOLYFILLMODE, 2, &DWMFPlayer::PlaySetMode},
        {META_RESTOREDC, 0, &DWMFPlayer::PlayRestoreDC},
        {META_SELECTOBJECT, 2, &DWMFPlayer::PlaySelectObject},
        {META_SETTEXTALIGN, 2, &DWMFPlayer::PlaySetTextAlign},
        {META_DIBCREATEPATTERNBRUSH, 0, &DWMFPlayer::PlayCreatePlaceholder},
        {META_DELETEOBJECT, 2, &DWMFPlayer::PlayDeleteObject},
        {META_CREATEPATTERNBRUSH, 0, &DWMFPlayer::PlayCreatePlaceholder},
        {META_SETBKCOLOR, 4, &DWMFPlayer::PlaySetColour},
        {META_SETTEXTCOLOR, 4, &DWMFPlayer::PlaySetColour},
        {META_SETWINDOWORG, 4, &DWMFPlayer::PlaySetWindowOrg},
        {META_SETWINDOWEXT, 4, &DWMFPlayer::PlaySetWindowExt},
        {META_LINETO, 4, &DWMFPlayer::PlayLineTo},
        {META_MOVETO, 4, &DWMFPlayer::PlayMoveTo},
        {META_CREATEPENINDIRECT, 10, &DWMFPlayer::PlayCreatePen},
        {META_CREATEFONTINDIRECT, 18, &DWMFPlayer::PlayCreateFont},
        {META_CREATEBRUSHINDIRECT, 8, &DWMFPlayer::PlayCreateBrush},
        {META_POLYGON, 2, &DWMFPlayer::PlayPoly},
        {META_POLYLINE, 2, &DWMFPlayer::PlayPoly},
        {META_SCALEVIEWPORTEXT, 8, &DWMFPlayer::PlayScaleViewportExt},
        {META_ELLIPSE, 8, &DWMFPlayer::PlayBox},
        {META_RECTANGLE, 8, &DWMFPlayer::PlayBox},
        {META_TEXTOUT, 2, &DWMFPlayer::PlayTextOut},
        {META_POLYPOLYGON, 2, &DWMFPlayer::PlayPolyPolygon},
        {META_ROUNDRECT, 12, &DWMFPlayer::PlayBox},
        {META_CREATEREGION, 0, &DWMFPlayer::PlayCreatePlaceholder},
        {META_ARC, 16, &DWMFPlayer::PlayArc},
        {META_PIE, 16, &DWMFPlayer::PlayArc},
        {META_CHORD, 16, &DWMFPlayer::PlayArc},
        {META_EXTTEXTOUT, 8, &DWMFPlayer::PlayExtTextOut},
        // Without room for a bitmap info header (a pattern fill) these draw nothing.
        {META_DIBSTRETCHBLT, 20 + 40, &DWMFPlayer::PlayDibStretchBlt},
        {META_STRETCHDIB, 22 + 40, &DWMFPlayer::PlayStretchDib},
    };
    static_assert(RecordTableIsSorted(kHandlers));
    const Handler* handler = FindRecordHandler(kHandlers, function);
    if (handler == nullptr || length < handler->minimum)
        return kResultOk;
    return (this->*handler->play)(function, p, length);
}

ResultCode DWMFPlayer::PlaySaveDC(uint16_t, const uint8_t*, uint32_t) {
    return SaveState();
}

ResultCode DWMFPlayer::PlayRestoreDC(uint16_t, const uint8_t*, uint32_t) {
    RestoreState();
    return kResultOk;
}

ResultCode DWMFPlayer::PlaySetMode(uint16_t function, const uint8_t* p, uint32_t) {
    uint16_t mode = get_ule16(p);
    switch (function) {
    case META_SETBKMODE:
        backMode = mode == 1 ? 1 : 2;
        break;
    case META_SETMAPMODE:
        mapMode = mode;
        break;
    default:
        polyFillMode = mode;
        break;
    }
    return kResultOk;
}

ResultCode DWMFPlayer::PlaySetColour(uint16_t function, const uint8_t* p, uint32_t) {
    (function == META_SETBKCOLOR ? backColor : textColor) = get_ule32(p);
    return kResultOk;
}

ResultCode DWMFPlayer::PlaySelectObject(uint16_t, const uint8_t* p, uint32_t) {
    return SelectTableObject(get_ule16(p));
}

ResultCode DWMFPlayer::PlayDeleteObject(uint16_t, const uint8_t* p, uint32_t) {
    return DeleteTableObject(get_ule16(p));
}

ResultCode DWMFPlayer::PlaySetTextAlign(uint16_t, const uint8_t* p, uint32_t) {
    textAlign = get_ule16(p);
    return canvas->SetTextAnchorPoint(AnchorForAlignment(textAlign));
}

ResultCode DWMFPlayer::PlaySetWindowOrg(uint16_t, const uint8_t* p, uint32_t) {
    windowOrgY = get_le16(p);
    windowOrgX = get_le16(p + 2);
    return kResultOk;
}

ResultCode DWMFPlayer::PlaySetWindowExt(uint16_t, const uint8_t* p, uint32_t) {
    // A zero extent cannot map anything: it is ignored. A negative one turns its axis round
    // (y upwards is common).
    int16_t y = get_le16(p), x = get_le16(p + 2);
    if (x != 0 && y != 0) {
        windowExtY = y;
        windowExtX = x;
    }
    return kResultOk;
}

ResultCode DWMFPlayer::PlayScaleViewportExt(uint16_t, const uint8_t* p, uint32_t) {
    // Parameters in the order yDenom, yNum, xDenom, xNum. A zero cannot scale (a zero
    // numerator would make every size vanish): the record is ignored.
    ByteReader r(p, 8);
    int16_t yDenom = r.I16LE(), yNum = r.I16LE(), xDenom = r.I16LE(), xNum = r.I16LE();
    if (yDenom != 0 && yNum != 0 && xDenom != 0 && xNum != 0) {
        scaled = true;
        scaleX = double(xNum) / xDenom;
        scaleY = double(yNum) / yDenom;
    }
    return kResultOk;
}

ResultCode DWMFPlayer::PlayMoveTo(uint16_t, const uint8_t* p, uint32_t) {
    currentPosY = get_le16(p);
    currentPosX = get_le16(p + 2);
    return kResultOk;
}

ResultCode DWMFPlayer::PlayLineTo(uint16_t, const uint8_t* p, uint32_t) {
    OSTX_TRY(SetCanvasProperties(canvas));
    DPoint from = MapPoint(int16_t(currentPosX), int16_t(currentPosY));
    currentPosY = get_le16(p);
    currentPosX = get_le16(p + 2);
    DPoint to = MapPoint(int16_t(currentPosX), int16_t(currentPosY));
    return canvas->DrawLine(&from, &to);
}

ResultCode DWMFPlayer::PlayCreatePen(uint16_t, const uint8_t* p, uint32_t) {
    ByteReader r(p, 10);
    m_object = {};
    m_object.type = kObjectPen;
    m_object.pen.style = r.U16LE();
    int16_t width = r.I16LE();
    r.Skip(2); // the y of the width point, unused
    m_object.pen.color = r.U32LE();
    // A zero width is the thinnest pen the device has: one unit. The pen is as wide whichever
    // way the window's axes point.
    double w = PenWidthFactor() * std::max<int>(width, 1);
    m_object.pen.width = TranslateWidthMagnitude(w);
    m_object.pen.height = TranslateHeightMagnitude(w);
    return CreateObject();
}

ResultCode DWMFPlayer::PlayCreateFont(uint16_t, const uint8_t* p, uint32_t length) {
    ByteReader r(p, length);
    m_object = {};
    m_object.type = kObjectFont;
    wmfFont& f = m_object.font;
    // A negative height asks for the character height rather than the cell's: the size is
    // the same either way here. -32768 has no positive int16_t: it is cut to 32767.
    f.height = int16_t(std::min(std::abs(int(r.I16LE())), 32767));
    f.width = r.I16LE();
    f.escapement = r.I16LE();
    f.orientation = r.I16LE();
    f.weight = r.I16LE();
    ReadFontFlags(r.Take(8), &f);
    size_t n = std::min(r.remaining(), sizeof f.faceName);
    const uint8_t* name = r.Take(n);
    for (size_t i = 0; i < n && name[i] != 0; ++i)
        f.faceName[i] = char(name[i]);
    return CreateObject();
}

ResultCode DWMFPlayer::PlayCreateBrush(uint16_t, const uint8_t* p, uint32_t) {
    ByteReader r(p, 8);
    m_object = {};
    m_object.type = kObjectBrush;
    m_object.brush.style = r.U16LE();
    m_object.brush.color = r.U32LE();
    m_object.brush.hatch = r.U16LE();
    return CreateObject();
}

ResultCode DWMFPlayer::PlayCreatePlaceholder(uint16_t function, const uint8_t*, uint32_t) {
    // Pattern brushes are not drawn (they fill as a hollow brush) but are objects like any
    // other: they take a slot and replace the selected brush when selected. Palettes and
    // regions only take their slot.
    m_object = {};
    switch (function) {
    case META_CREATEPATTERNBRUSH:
        m_object.type = kObjectBrush;
        m_object.brush.style = kBrushPattern;
        break;
    case META_DIBCREATEPATTERNBRUSH:
        m_object.type = kObjectBrush;
        m_object.brush.style = kBrushDibPattern;
        break;
    case META_CREATEPALETTE:
        m_object.type = kObjectPalette;
        break;
    default:
        m_object.type = kObjectRegion;
        break;
    }
    unsigned index = 0;
    return AddToObjectList(&m_object, &index);
}

ResultCode DWMFPlayer::PlayPoly(uint16_t function, const uint8_t* p, uint32_t length) {
    ByteReader r(p, length);
    int count = r.I16LE();
    if (count <= 0)
        return kResultOk;
    if (uint64_t(count) * 4 > r.remaining())
        return kErrPictureMalformed;
    OSTX_TRY(ReservePoints(unsigned(count)));
    for (int i = 0; i < count; ++i) {
        int16_t x = r.I16LE(), y = r.I16LE();
        m_points[i] = MapPoint(x, y);
    }
    OSTX_TRY(SetCanvasProperties(canvas));
    if (function == META_POLYGON)
        return RenderPolygon(unsigned(count), m_points, canvas);
    return canvas->DrawPolyLine(static_cast<unsigned short>(count), m_points);
}

ResultCode DWMFPlayer::PlayPolyPolygon(uint16_t, const uint8_t* p, uint32_t length) {
    // The number of polygons, the point count of each, then all points.
    ByteReader r(p, length);
    unsigned polygons = r.U16LE();
    ByteReader counts = r.Sub(size_t(polygons) * 2);
    if (!r.ok())
        return kErrPictureMalformed;
    uint64_t total = 0;
    for (unsigned i = 0; i < polygons; ++i)
        total += counts.U16LE();
    if (total * 4 > r.remaining())
        return kErrPictureMalformed;
    counts.Seek(0);
    for (unsigned i = 0; i < polygons; ++i) {
        unsigned count = counts.U16LE();
        if (count == 0)
            continue;
        OSTX_TRY(ReservePoints(count));
        for (unsigned k = 0; k < count; ++k) {
            int16_t x = r.I16LE(), y = r.I16LE();
            m_points[k] = MapPoint(x, y);
        }
        OSTX_TRY(SetCanvasProperties(canvas));
        OSTX_TRY(RenderPolygon(count, m_points, canvas));
    }
    return kResultOk;
}

ResultCode DWMFPlayer::PlayBox(uint16_t function, const uint8_t* p, uint32_t length) {
    // Bottom, right, top, left; a round rectangle has its corner sizes first and is drawn
    // with square corners.
    ByteReader r(p, length);
    if (function == META_ROUNDRECT)
        r.Skip(4);
    int16_t bottom = r.I16LE(), right = r.I16LE(), top = r.I16LE(), left = r.I16LE();
    DRect box = RectFromCorners(MapPoint(left, top), MapPoint(right, bottom));
    OSTX_TRY(SetCanvasProperties(canvas));
    return function == META_ELLIPSE ? RenderEllipse(&box, canvas) : RenderRect(&box, canvas);
}

ResultCode DWMFPlayer::PlayArc(uint16_t function, const uint8_t* p, uint32_t) {
    // End point, start point, then the bounding box (bottom, right, top, left), each y first.
    ByteReader r(p, 16);
    auto point = [&] {
        int16_t y = r.I16LE(), x = r.I16LE();
        return MapPoint(x, y);
    };
    DPoint end = point();
    DPoint start = point();
    DPoint bottomRight = point();
    DPoint topLeft = point();
    DRect box = RectFromCorners(topLeft, bottomRight);
    OSTX_TRY(SetCanvasProperties(canvas));
    // The metafile goes from start to end counter-clockwise; the canvas the other way round.
    if (function == META_ARC)
        return RenderArc(&box, &end, &start, canvas);
    if (function == META_PIE)
        return RenderPie(&box, &end, &start, canvas);
    return RenderChord(&box, &end, &start, canvas);
}

ResultCode DWMFPlayer::PlayTextOut(uint16_t, const uint8_t* p, uint32_t length) {
    // The length, the string padded to whole words, then y and x.
    ByteReader r(p, length);
    int count = r.I16LE();
    if (count <= 0)
        return kResultOk;
    const uint8_t* chars = r.Take((uint32_t(count) + 1) & ~1u);
    int16_t y = r.I16LE(), x = r.I16LE();
    if (!r.ok())
        return kErrPictureMalformed;
    return DrawRecordText(chars, unsigned(count), false, MapPoint(x, y));
}

ResultCode DWMFPlayer::PlayExtTextOut(uint16_t, const uint8_t* p, uint32_t length) {
    // y, x, the length and the options, then the clipping rectangle when there are options,
    // then the string.
    ByteReader r(p, length);
    int16_t y = r.I16LE(), x = r.I16LE();
    int count = r.I16LE();
    uint16_t options = r.U16LE();
    if (count <= 0)
        return kResultOk;
    if (options != 0)
        r.Skip(8);
    const uint8_t* chars = r.Take(unsigned(count));
    if (!r.ok())
        return kErrPictureMalformed;
    return DrawRecordText(chars, unsigned(count), false, MapPoint(x, y));
}

ResultCode DWMFPlayer::PlayDibStretchBlt(uint16_t, const uint8_t* p, uint32_t length) {
    // Raster operation, source height, width, y and x, destination height, width, y and x,
    // then the bitmap. The destination's size keeps the sign the mapping gives it.
    ByteReader r(p, length);
    r.Skip(4 + 8);
    int16_t height = r.I16LE(), width = r.I16LE(), y = r.I16LE(), x = r.I16LE();
    DPoint corner = MapPoint(x, y);
    DRect box{corner.x, corner.y, ClampToInt32(TranslateWidth(width)),
              ClampToInt32(TranslateHeight(height))};
    return DrawDIB(p + r.pos, unsigned(r.remaining()), box);
}

ResultCode DWMFPlayer::PlayStretchDib(uint16_t, const uint8_t* p, uint32_t length) {
    // Raster operation, colour usage, source height, width, y and x, destination height,
    // width, y and x, then the bitmap. Pattern copies carry one more word before the sizes.
    ByteReader r(p, length);
    r.Skip(get_ule32(p) == kPatCopy ? 8 : 6);
    r.Skip(8); // the source rectangle: the whole bitmap is drawn
    int16_t height = r.I16LE(), width = r.I16LE(), top = r.I16LE(), left = r.I16LE();
    if (r.remaining() < 40)
        return kResultOk;
    double x = (double(left) - windowOrgX) * dest.width / windowExtX + dest.x;
    double y = (double(top) - windowOrgY) * dest.height / windowExtY + dest.y;
    double w = TranslateWidth(width), h = TranslateHeight(height);
    double ipart = 0;
    // A bitmap drawn in strips: the fractions that cutting drops from one strip's top and
    // height would leave a row between it and the next, so such a strip gets one row more.
    if (std::modf(y, &ipart) + std::modf(h, &ipart) >= 0.99999999)
        h += 1;
    DRect box{ClampToInt32(x), ClampToInt32(y), ClampToInt32(w), ClampToInt32(h)};
    // A bitmap that does not decode leaves its strip empty; the rest of the metafile plays.
    (void)DrawDIB(p + r.pos, unsigned(r.remaining()), box);
    return kResultOk;
}

ResultCode RenderWMFGraphic(DGraphicParams* params, ICanvas* canvas) {
    return RenderWithPlayer(params, canvas, &MakePlayer<DWMFPlayer>, "RenderWMFGraphic failed");
}

ResultCode GetWMFGraphicInfo(IZuvStream* stream, unsigned* width, unsigned* height,
                             unsigned* third) {
    return GetPlayerInfo<DWMFPlayer>(stream, width, height, third, "GetWMFGraphicInfo failed");
}
