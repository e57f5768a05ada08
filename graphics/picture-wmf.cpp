// The Windows metafile player and its entry points. Record layouts are those of [MS-WMF].
#include "graphics/picture-wmf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    recordSize_ = uint32_t(bytes);
    record_ = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(recordSize_, 1)));
    if (record_ == nullptr)
        return kErrPictureNoMemory;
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
    uint32_t length = recordSize_;
    ResultCode rc = parser->GetNextOperand(&function, record_, &length);
    if (rc == kErrCannotHandle) {
        *end = true;
        return kResultOk;
    }
    OSTX_TRY(rc);
    return PlayRecord(function, record_, length);
}

ResultCode DWMFPlayer::CreateObject() {
    SelectObject(object_);
    unsigned index = 0;
    return AddToObjectList(&object_, &index);
}

ResultCode DWMFPlayer::PlayRecord(uint16_t function, const uint8_t* p, uint32_t length) {
    // Records too short for their parameters are passed over.
    auto need = [&](uint32_t bytes) { return length >= bytes; };
    switch (function) {
    case META_SAVEDC:
        return SaveState();
    case META_SETBKMODE:
        if (need(2))
            backMode = U16(p, 0) == 1 ? 1 : 2;
        return kResultOk;
    case META_SETMAPMODE:
        if (need(2))
            mapMode = U16(p, 0);
        return kResultOk;
    case META_SETPOLYFILLMODE:
        if (need(2))
            polyFillMode = U16(p, 0);
        return kResultOk;
    case META_RESTOREDC:
        RestoreState();
        return kResultOk;
    case META_SELECTOBJECT:
        if (need(2))
            return SelectTableObject(U16(p, 0));
        return kResultOk;
    case META_SETTEXTALIGN:
        if (!need(2))
            return kResultOk;
        textAlign = U16(p, 0);
        return canvas->SetTextAnchorPoint(AnchorForAlignment(textAlign));
    case META_DELETEOBJECT:
        if (need(2))
            return DeleteTableObject(U16(p, 0));
        return kResultOk;
    case META_SETBKCOLOR:
        if (need(4))
            backColor = U32(p, 0);
        return kResultOk;
    case META_SETTEXTCOLOR:
        if (need(4))
            textColor = U32(p, 0);
        return kResultOk;
    case META_SETWINDOWORG:
        if (need(4)) {
            windowOrgY = S16(p, 0);
            windowOrgX = S16(p, 2);
        }
        return kResultOk;
    case META_SETWINDOWEXT:
        // A zero extent cannot map anything: it is ignored.
        if (need(4) && S16(p, 0) != 0 && S16(p, 2) != 0) {
            windowExtY = S16(p, 0);
            windowExtX = S16(p, 2);
        }
        return kResultOk;
    case META_LINETO: {
        if (!need(4))
            return kResultOk;
        OSTX_TRY(SetCanvasProperties(canvas));
        DPoint from = MapPoint(int16_t(currentPosX), int16_t(currentPosY));
        DPoint to = MapPoint(S16(p, 2), S16(p, 0));
        currentPosY = S16(p, 0);
        currentPosX = S16(p, 2);
        return canvas->DrawLine(&from, &to);
    }
    case META_MOVETO:
        if (need(4)) {
            currentPosY = S16(p, 0);
            currentPosX = S16(p, 2);
        }
        return kResultOk;
    case META_CREATEPENINDIRECT: {
        if (!need(10))
            return kResultOk;
        object_ = {};
        object_.type = kObjectPen;
        object_.pen.style = U16(p, 0);
        // A zero width is the thinnest pen the device has: one unit.
        double w = PenWidthFactor() * std::max<int>(S16(p, 2), 1);
        object_.pen.width = TranslateWidth(w);
        object_.pen.height = TranslateHeight(w);
        object_.pen.color = U32(p, 6);
        return CreateObject();
    }
    case META_CREATEFONTINDIRECT: {
        if (!need(18))
            return kResultOk;
        object_ = {};
        object_.type = kObjectFont;
        wmfFont& f = object_.font;
        f.height = int16_t(std::abs(int(S16(p, 0))) > 32767 ? 32767 : std::abs(int(S16(p, 0))));
        f.width = S16(p, 2);
        f.escapement = S16(p, 4);
        f.orientation = S16(p, 6);
        f.weight = S16(p, 8);
        ReadFontFlags(p + 10, &f);
        unsigned n = std::min<uint32_t>(length - 18, sizeof f.faceName);
        for (unsigned i = 0; i < n && p[18 + i] != 0; ++i)
            f.faceName[i] = char(p[18 + i]);
        return CreateObject();
    }
    case META_CREATEBRUSHINDIRECT: {
        if (!need(8))
            return kResultOk;
        object_ = {};
        object_.type = kObjectBrush;
        object_.brush.style = U16(p, 0);
        object_.brush.color = U32(p, 2);
        object_.brush.hatch = U16(p, 6);
        return CreateObject();
    }
    case META_CREATEPATTERNBRUSH:
    case META_DIBCREATEPATTERNBRUSH: {
        // Pattern brushes are not drawn (they fill as a hollow brush) but are objects like
        // any other: they take a slot and replace the selected brush when selected.
        object_ = {};
        object_.type = kObjectBrush;
        object_.brush.style =
            function == META_CREATEPATTERNBRUSH ? kBrushPattern : kBrushDibPattern;
        unsigned index = 0;
        return AddToObjectList(&object_, &index);
    }
    case META_CREATEPALETTE:
    case META_CREATEREGION: {
        object_ = {};
        object_.type = function == META_CREATEPALETTE ? kObjectPalette : kObjectRegion;
        unsigned index = 0;
        return AddToObjectList(&object_, &index);
    }
    case META_POLYGON:
    case META_POLYLINE: {
        if (!need(2))
            return kResultOk;
        int count = S16(p, 0);
        if (count <= 0)
            return kResultOk;
        if (uint64_t(count) * 4 > length - 2)
            return kErrPictureMalformed;
        OSTX_TRY(ReservePoints(unsigned(count)));
        for (int i = 0; i < count; ++i)
            points_[i] = MapPoint(S16(p, 2 + 4 * i), S16(p, 4 + 4 * i));
        OSTX_TRY(SetCanvasProperties(canvas));
        if (function == META_POLYGON)
            return RenderPolygon(unsigned(count), points_, canvas);
        return canvas->DrawPolyLine(static_cast<unsigned short>(count), points_);
    }
    case META_POLYPOLYGON:
        return PlayPolyPolygon(p, length);
    case META_SCALEVIEWPORTEXT:
        // Parameters in the order yDenom, yNum, xDenom, xNum. A zero denominator cannot
        // scale: the record is ignored.
        if (need(8) && S16(p, 0) != 0 && S16(p, 2) != 0 && S16(p, 4) != 0) {
            scaled = true;
            scaleX = double(S16(p, 6)) / S16(p, 4);
            scaleY = double(S16(p, 2)) / S16(p, 0);
        }
        return kResultOk;
    case META_ELLIPSE:
    case META_RECTANGLE:
    case META_ROUNDRECT: {
        unsigned at = function == META_ROUNDRECT ? 4 : 0; // after the corner sizes
        if (!need(at + 8))
            return kResultOk;
        DPoint bottomRight = MapPoint(S16(p, at + 2), S16(p, at));
        DPoint topLeft = MapPoint(S16(p, at + 6), S16(p, at + 4));
        DRect r = RectFromCorners(topLeft, bottomRight);
        OSTX_TRY(SetCanvasProperties(canvas));
        return function == META_ELLIPSE ? RenderEllipse(&r, canvas) : RenderRect(&r, canvas);
    }
    case META_ARC:
    case META_PIE:
    case META_CHORD: {
        if (!need(16))
            return kResultOk;
        DPoint end = MapPoint(S16(p, 2), S16(p, 0));
        DPoint start = MapPoint(S16(p, 6), S16(p, 4));
        DPoint bottomRight = MapPoint(S16(p, 10), S16(p, 8));
        DPoint topLeft = MapPoint(S16(p, 14), S16(p, 12));
        DRect r = RectFromCorners(topLeft, bottomRight);
        OSTX_TRY(SetCanvasProperties(canvas));
        if (function == META_ARC)
            return RenderArc(&r, &end, &start, canvas);
        if (function == META_PIE)
            return RenderPie(&r, &end, &start, canvas);
        return RenderChord(&r, &end, &start, canvas);
    }
    case META_TEXTOUT: {
        if (!need(2))
            return kResultOk;
        int count = S16(p, 0);
        if (count <= 0)
            return kResultOk;
        uint32_t padded = (uint32_t(count) + 1) & ~1u;
        if (length < 2 + padded + 4)
            return kErrPictureMalformed;
        DPoint at = MapPoint(S16(p, 2 + padded + 2), S16(p, 2 + padded));
        return DrawRecordText(p + 2, unsigned(count), false, at);
    }
    case META_EXTTEXTOUT: {
        if (!need(8))
            return kResultOk;
        DPoint at = MapPoint(S16(p, 2), S16(p, 0));
        int count = S16(p, 4);
        uint16_t options = U16(p, 6);
        uint32_t start = options != 0 ? 16 : 8;
        if (count <= 0)
            return kResultOk;
        if (uint64_t(start) + uint32_t(count) > length)
            return kErrPictureMalformed;
        return DrawRecordText(p + start, unsigned(count), false, at);
    }
    case META_DIBSTRETCHBLT: {
        // A record without a bitmap (a pattern fill) has no room for an info header.
        if (!need(20 + 40))
            return kResultOk;
        DPoint corner = MapPoint(S16(p, 18), S16(p, 16));
        double w = TranslateWidth(S16(p, 14)), h = TranslateHeight(S16(p, 12));
        DRect r{corner.x, corner.y, ClampToInt32(w), ClampToInt32(h)};
        return DrawDIB(p + 20, length - 20, r);
    }
    case META_STRETCHDIB: {
        unsigned shift = U32(p, 0) == kPatCopy ? 2 : 0;
        if (!need(22 + shift + 40))
            return kResultOk;
        double x = (double(S16(p, 20 + shift)) - windowOrgX) * dest.width / windowExtX + dest.x;
        double y = (double(S16(p, 18 + shift)) - windowOrgY) * dest.height / windowExtY + dest.y;
        double w = TranslateWidth(S16(p, 16 + shift)), h = TranslateHeight(S16(p, 14 + shift));
        double ipart = 0;
        // Strips of one bitmap meet without a gap between them.
        if (std::modf(y, &ipart) + std::modf(h, &ipart) >= 0.99999999)
            h += 1;
        DRect r{ClampToInt32(x), ClampToInt32(y), ClampToInt32(w), ClampToInt32(h)};
        DrawDIB(p + 22 + shift, length - 22 - shift, r);
        return kResultOk;
    }
    default:
        return kResultOk;
    }
}

ResultCode DWMFPlayer::PlayPolyPolygon(const uint8_t* p, uint32_t length) {
    if (length < 2)
        return kResultOk;
    unsigned polygons = U16(p, 0);
    if (2 + uint64_t(polygons) * 2 > length)
        return kErrPictureMalformed;
    uint64_t total = 0;
    for (unsigned i = 0; i < polygons; ++i)
        total += U16(p, 2 + 2 * i);
    uint32_t pointsAt = 2 + 2 * polygons;
    if (pointsAt + total * 4 > length)
        return kErrPictureMalformed;
    uint32_t at = pointsAt;
    for (unsigned i = 0; i < polygons; ++i) {
        unsigned count = U16(p, 2 + 2 * i);
        if (count == 0)
            continue;
        OSTX_TRY(ReservePoints(count));
        for (unsigned k = 0; k < count; ++k, at += 4)
            points_[k] = MapPoint(S16(p, at), S16(p, at + 2));
        OSTX_TRY(SetCanvasProperties(canvas));
        OSTX_TRY(RenderPolygon(count, points_, canvas));
    }
    return kResultOk;
}

ResultCode RenderWMFGraphic(DGraphicParams* params, ICanvas* canvas) {
    return RenderWithPlayer(params, canvas, &MakePlayer<DWMFPlayer>, "RenderWMFGraphic failed");
}

ResultCode GetWMFGraphicInfo(IZuvStream* stream, unsigned* width, unsigned* height,
                             unsigned* third) {
    return GetPlayerInfo<DWMFPlayer>(stream, width, height, third, "GetWMFGraphicInfo failed");
}
