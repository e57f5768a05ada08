// The enhanced metafile player and its entry point. Record layouts are those of [MS-EMF];
// `p` points at a record's parameters, 8 bytes after its start.
#include "graphics/picture-emf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"

namespace {

enum : uint32_t {
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_EOF = 14,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_CREATEPALETTE = 49,
    EMR_LINETO = 54,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_SELECTCLIPPATH = 67,
    EMR_ABORTPATH = 68,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
    EMR_CREATECOLORSPACE = 99,
    EMR_CREATECOLORSPACEW = 122,
};

constexpr uint32_t kInitialRecordBuffer = 10000;
constexpr uint32_t kDestinationUnchanged = 0x00AA0029;
constexpr uint32_t kStockObject = 0x80000000;

double F32(const uint8_t* p, unsigned at) {
    uint32_t bits = DMFPlayer::U32(p, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return std::isfinite(f) ? double(f) : 0.0;
}

wmfObject_t StockObject(uint32_t which, bool* known) {
    wmfObject_t o = {};
    *known = true;
    auto brush = [&](uint16_t style, uint32_t colour) {
        o.type = kObjectBrush;
        o.brush.style = style;
        o.brush.color = colour;
    };
    auto pen = [&](uint16_t style, uint32_t colour) {
        o.type = kObjectPen;
        o.pen.style = style;
        o.pen.width = o.pen.height = 1.0;
        o.pen.color = colour;
    };
    switch (which) {
    case 0: // WHITE_BRUSH
        brush(kBrushSolid, 0x00FFFFFF);
        break;
    case 1: // LTGRAY_BRUSH
        brush(kBrushSolid, 0x00C0C0C0);
        break;
    case 2: // GRAY_BRUSH
    case 3: // DKGRAY_BRUSH
        brush(kBrushSolid, 0x00808080);
        break;
    case 4: // BLACK_BRUSH
        brush(kBrushSolid, 0);
        break;
    case 5: // NULL_BRUSH
        brush(kBrushNull, 0x00FFFFFF);
        break;
    case 6: // WHITE_PEN
        pen(0, 0x00FFFFFF);
        break;
    case 7: // BLACK_PEN
        pen(0, 0);
        break;
    case 8: // NULL_PEN
        pen(kPenNull, 0);
        break;
    default: // fonts and the palette
        *known = false;
        break;
    }
    return o;
}

} // namespace

DEMFPlayer::~DEMFPlayer() {
    delete parser;
}

ResultCode DEMFPlayer::Init(IZuvStream* stream, DRect* destRect, ICanvas* c) {
    OSTX_TRY(Attach(stream, destRect, c));
    OSTX_TRY(OpenParser(&parser, stream));
    OSTX_TRY(parser->GetPixelSize(&pixelWidth, &pixelHeight));
    DRect frame = {};
    OSTX_TRY(parser->GetBoundingRect(&frame));
    // The frame is the window: without a size it cannot map a single point.
    if (frame.width == 0 || frame.height == 0)
        return kErrPictureMalformed;
    windowOrgX = frame.x;
    windowOrgY = frame.y;
    windowExtX = frame.width;
    windowExtY = frame.height;
    objectLimit = parser->handleCount;
    wmfObject_t freeSlot = {};
    for (unsigned i = 0; i < 16 && i < objectLimit; ++i)
        OSTX_TRY(objects.AddItem(freeSlot));
    transformed = false;
    transform = wmfXform_t{1, 0, 0, 1, 0, 0};

    recordSize_ = kInitialRecordBuffer;
    record_ = static_cast<uint8_t*>(std::malloc(recordSize_));
    if (record_ == nullptr)
        return kErrPictureNoMemory;
    return BeginMetafile();
}

void DEMFPlayer::UpdatePageScale() {
    // Device pixels per logical unit. Fixed map modes measure in hundredths of a millimetre
    // (pixelWidth and pixelHeight per device pixel) with y upwards.
    double unit = 0; // hundredths of a millimetre per logical unit
    switch (mapMode) {
    case 2: // MM_LOMETRIC
        unit = 10;
        break;
    case 3: // MM_HIMETRIC
        unit = 1;
        break;
    case 4: // MM_LOENGLISH
        unit = 25.4;
        break;
    case 5: // MM_HIENGLISH
        unit = 2.54;
        break;
    case 6: // MM_TWIPS
        unit = 2540.0 / 1440.0;
        break;
    default:
        break;
    }
    if (unit != 0) {
        pageScaleX = unit / pixelWidth;
        pageScaleY = -unit / pixelHeight;
        return;
    }
    if (mapMode != 7 && mapMode != 8) { // MM_TEXT
        pageScaleX = pageScaleY = 1.0;
        return;
    }
    pageScaleX = double(viewportExtX) / pageWindowExtX;
    pageScaleY = double(viewportExtY) / pageWindowExtY;
    if (mapMode == 7) { // MM_ISOTROPIC: the smaller scale both ways
        double s = std::min(std::fabs(pageScaleX), std::fabs(pageScaleY));
        pageScaleX = pageScaleX < 0 ? -s : s;
        pageScaleY = pageScaleY < 0 ? -s : s;
    }
}

DPoint DEMFPlayer::TranslateCoords(int32_t lx, int32_t ly) const {
    return TranslateCoords(double(lx), double(ly));
}

DPoint DEMFPlayer::TranslateCoords(double x, double y) const {
    if (transformed) {
        double tx = x * transform.eM11 + y * transform.eM21 + transform.eDx;
        double ty = x * transform.eM12 + y * transform.eM22 + transform.eDy;
        x = tx;
        y = ty;
    }
    // Logical to device units.
    x = (x - pageWindowOrgX) * pageScaleX + viewportOrgX;
    y = (y - pageWindowOrgY) * pageScaleY + viewportOrgY;
    x = (x * pixelWidth - windowOrgX) / windowExtX * dest.width;
    y = (y * pixelHeight - windowOrgY) / windowExtY * dest.height;
    if (scaled) {
        x *= scaleX;
        y *= scaleY;
    }
    return DPoint{ClampToInt32(x + dest.x), ClampToInt32(y + dest.y)};
}

DRect DEMFPlayer::MapDestination(int32_t x, int32_t y, int32_t cx, int32_t cy) const {
    DPoint corner = TranslateCoords(x, y);
    return DRect{corner.x, corner.y, ClampToInt32(TranslateWidth(cx)),
                 ClampToInt32(TranslateHeight(cy))};
}

DRect DEMFPlayer::MapBox(const uint8_t* p) const {
    DPoint a = TranslateCoords(S32(p, 0), S32(p, 4));
    DPoint b = TranslateCoords(S32(p, 8), S32(p, 12));
    return RectFromCorners(a, b);
}

ResultCode DEMFPlayer::PlayNextRecord(bool* end) {
    uint32_t type = 0;
    uint32_t length = recordSize_;
    ResultCode rc = parser->GetNextOperand(&type, record_, &length);
    if (rc == kErrNoRoom) {
        // The parser has checked the size against the stream: grow and read again.
        std::free(record_);
        recordSize_ = 0;
        record_ = static_cast<uint8_t*>(std::malloc(length));
        if (record_ == nullptr)
            return kErrPictureNoMemory;
        recordSize_ = length;
        rc = parser->GetNextOperand(&type, record_, &length);
    }
    if (rc == kErrCannotHandle || (rc == kResultOk && type == EMR_EOF)) {
        *end = true;
        // Fewer records than the header counts: the metafile has lost its tail.
        return parser->recordsRead < parser->recordCount ? kErrPictureMalformed : kResultOk;
    }
    OSTX_TRY(rc);
    return PlayRecord(type, record_, length);
}

ResultCode DEMFPlayer::CreateObject(uint32_t index, const wmfObject_t& object) {
    OSTX_TRY(SetObjectAt(index, object));
    SelectObject(object);
    return kResultOk;
}

namespace {

/// The fixed parameter bytes of the records played or given a table slot; 0 for others.
uint32_t MinimumParameters(uint32_t type) {
    switch (type) {
    case EMR_SAVEDC:
        return 0;
    case EMR_SETMAPMODE:
    case EMR_SETBKMODE:
    case EMR_SETPOLYFILLMODE:
    case EMR_SETTEXTALIGN:
    case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR:
    case EMR_RESTOREDC:
    case EMR_SELECTOBJECT:
    case EMR_DELETEOBJECT:
    case EMR_CREATECOLORSPACE:
    case EMR_CREATECOLORSPACEW:
        return 4;
    case EMR_SETWINDOWEXTEX:
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX:
    case EMR_MOVETOEX:
    case EMR_LINETO:
    case EMR_CREATEPALETTE:
        return 8;
    case EMR_CREATEBRUSHINDIRECT:
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
        return 16;
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIER16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
    case EMR_CREATEPEN:
        return 20;
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH:
        return 16;
    case EMR_SETWORLDTRANSFORM:
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
        return 24;
    case EMR_MODIFYWORLDTRANSFORM:
        return 28;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
        return 24;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
        return 32;
    case EMR_EXTCREATEPEN:
        return 44;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
        return 52; // the text's rectangle may be left out
    case EMR_STRETCHDIBITS:
        return 72;
    case EMR_BITBLT:
        return 92;
    case EMR_EXTCREATEFONTINDIRECTW:
        return 96;
    case EMR_STRETCHBLT:
        return 100;
    default:
        return 0;
    }
}

} // namespace

ResultCode DEMFPlayer::PlayRecord(uint32_t type, const uint8_t* p, uint32_t length) {
    // [MS-EMF] defines types 1 to 122; anything else, or a record too short for its own
    // fixed fields, is damage.
    if (type > EMR_CREATECOLORSPACEW || length < MinimumParameters(type))
        return kErrPictureMalformed;
    auto need = [&](uint32_t bytes) { return length >= bytes; };
    switch (type) {
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIER16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
        return PlayPoly(type, p, length);
    // Paths: figures collected between BEGINPATH and ENDPATH, then filled or stroked.
    case EMR_BEGINPATH:
        inPath_ = true;
        figures_.clear();
        return kResultOk;
    case EMR_ENDPATH:
        inPath_ = false;
        return kResultOk;
    case EMR_CLOSEFIGURE:
        if (!figures_.empty())
            figures_.back().closed = true;
        return kResultOk;
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH: {
        ResultCode rc = kResultOk;
        if (type != EMR_STROKEPATH)
            rc = FillFigures();
        if (rc == kResultOk && type != EMR_FILLPATH)
            rc = StrokeFigures();
        figures_.clear();
        inPath_ = false;
        return rc;
    }
    case EMR_SELECTCLIPPATH: // clipping to a path is not done: the path is used up
    case EMR_ABORTPATH:
        figures_.clear();
        inPath_ = false;
        return kResultOk;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
        return PlayPolyPoly(type, p, length);
    // The page mapping: logical window onto the device viewport. The frame's mapping of
    // device units onto the destination stays as the header set it.
    case EMR_SETWINDOWORGEX:
        pageWindowOrgX = S32(p, 0);
        pageWindowOrgY = S32(p, 4);
        return kResultOk;
    case EMR_SETVIEWPORTORGEX:
        viewportOrgX = S32(p, 0);
        viewportOrgY = S32(p, 4);
        return kResultOk;
    case EMR_SETWINDOWEXTEX:
    case EMR_SETVIEWPORTEXTEX:
        // A zero extent cannot map anything: it is ignored.
        if (S32(p, 0) == 0 || S32(p, 4) == 0)
            return kResultOk;
        if (type == EMR_SETWINDOWEXTEX) {
            pageWindowExtX = S32(p, 0);
            pageWindowExtY = S32(p, 4);
        } else {
            viewportExtX = S32(p, 0);
            viewportExtY = S32(p, 4);
        }
        UpdatePageScale();
        return kResultOk;
    case EMR_SETMAPMODE:
        mapMode = U32(p, 0);
        UpdatePageScale();
        return kResultOk;
    case EMR_SETBKMODE:
        if (need(4))
            backMode = U32(p, 0) == 1 ? 1 : 2;
        return kResultOk;
    case EMR_SETPOLYFILLMODE:
        if (need(4))
            polyFillMode = uint16_t(U32(p, 0));
        return kResultOk;
    case EMR_SETTEXTALIGN:
        if (!need(4))
            return kResultOk;
        textAlign = U32(p, 0);
        return canvas->SetTextAnchorPoint(AnchorForAlignment(textAlign));
    case EMR_SETTEXTCOLOR:
        if (need(4))
            textColor = U32(p, 0);
        return kResultOk;
    case EMR_SETBKCOLOR:
        if (need(4))
            backColor = U32(p, 0);
        return kResultOk;
    case EMR_MOVETOEX:
        currentPosX = S32(p, 0);
        currentPosY = S32(p, 4);
        if (inPath_) {
            figures_.emplace_back();
            figures_.back().points.push_back(TranslateCoords(currentPosX, currentPosY));
        }
        return kResultOk;
    case EMR_SAVEDC:
        return SaveState();
    case EMR_RESTOREDC: {
        // A negative index names the state that many saves back; others change nothing.
        if (!need(4))
            return kResultOk;
        int32_t relative = S32(p, 0);
        for (int64_t i = relative; i < 0 && savedStates.GetCount() > 0; ++i)
            RestoreState();
        UpdatePageScale();
        return kResultOk;
    }
    case EMR_SETWORLDTRANSFORM:
        if (need(24)) {
            transform =
                wmfXform_t{F32(p, 0), F32(p, 4), F32(p, 8), F32(p, 12), F32(p, 16), F32(p, 20)};
            transformed = true;
        }
        return kResultOk;
    case EMR_MODIFYWORLDTRANSFORM:
        if (need(28)) {
            wmfXform_t given{F32(p, 0), F32(p, 4), F32(p, 8), F32(p, 12), F32(p, 16), F32(p, 20)};
            ModifyWorldTransform(&transform, &given, U32(p, 24));
            transformed = true;
        }
        return kResultOk;
    case EMR_SELECTOBJECT: {
        if (!need(4))
            return kResultOk;
        uint32_t index = U32(p, 0);
        if ((index & kStockObject) != 0) {
            bool known = false;
            wmfObject_t stock = StockObject(index & 0xFF, &known);
            if (known)
                SelectObject(stock);
            return kResultOk;
        }
        return SelectTableObject(index);
    }
    case EMR_CREATEPEN: {
        if (!need(20) || S32(p, 0) < 0)
            return kResultOk;
        object_ = {};
        object_.type = kObjectPen;
        object_.pen.style = uint16_t(U32(p, 4));
        // Widths are logical units, which the page scale turns into device units.
        double f = 1.0;
        object_.pen.width = TranslateWidth(f * std::max<int32_t>(S32(p, 8), 1));
        object_.pen.height = TranslateHeight(f * std::max<int32_t>(S32(p, 12), 1));
        object_.pen.color = U32(p, 16);
        return CreateObject(U32(p, 0), object_);
    }
    case EMR_EXTCREATEPEN: {
        // The extended pen as a plain pen of its style, width and colour; the brush and style
        // array are not drawn.
        if (!need(40) || S32(p, 0) < 0)
            return kResultOk;
        object_ = {};
        object_.type = kObjectPen;
        uint32_t style = U32(p, 20);
        object_.pen.style = U32(p, 28) == kBrushNull ? kPenNull : uint16_t(style & 0x0F);
        double f = 1.0;
        // A cosmetic pen (type bits 0) is one pixel whatever its width says.
        int32_t width = (style & 0x000F0000) != 0 ? std::max<int32_t>(S32(p, 24), 1) : 1;
        object_.pen.width = TranslateWidth(f * width);
        object_.pen.height = TranslateHeight(f * width);
        object_.pen.color = U32(p, 32);
        return CreateObject(U32(p, 0), object_);
    }
    case EMR_CREATEBRUSHINDIRECT: {
        if (!need(16) || S32(p, 0) < 0)
            return kResultOk;
        object_ = {};
        object_.type = kObjectBrush;
        object_.brush.style = uint16_t(U32(p, 4));
        object_.brush.color = U32(p, 8);
        object_.brush.hatch = uint16_t(U32(p, 12));
        return CreateObject(U32(p, 0), object_);
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
        // Not drawn (a hollow brush), but an object that takes its slot.
        if (!need(4) || S32(p, 0) < 0)
            return kResultOk;
        object_ = {};
        object_.type = kObjectBrush;
        object_.brush.style = type == EMR_CREATEMONOBRUSH ? kBrushPattern : kBrushDibPattern;
        return SetObjectAt(U32(p, 0), object_);
    }
    case EMR_CREATEPALETTE:
    case EMR_CREATECOLORSPACE:
    case EMR_CREATECOLORSPACEW: {
        if (!need(4) || S32(p, 0) < 0)
            return kResultOk;
        object_ = {};
        object_.type = type == EMR_CREATEPALETTE ? kObjectPalette : kObjectOther;
        return SetObjectAt(U32(p, 0), object_);
    }
    case EMR_DELETEOBJECT:
        if (!need(4) || S32(p, 0) < 0)
            return kResultOk;
        return DeleteTableObject(U32(p, 0));
    case EMR_ELLIPSE:
    case EMR_RECTANGLE: {
        if (!need(16))
            return kResultOk;
        DRect r = MapBox(p);
        OSTX_TRY(SetCanvasProperties(canvas));
        return type == EMR_ELLIPSE ? RenderEllipse(&r, canvas) : RenderRect(&r, canvas);
    }
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE: {
        if (!need(32))
            return kResultOk;
        DRect r = MapBox(p);
        DPoint start = TranslateCoords(S32(p, 16), S32(p, 20));
        DPoint end = TranslateCoords(S32(p, 24), S32(p, 28));
        OSTX_TRY(SetCanvasProperties(canvas));
        if (type == EMR_ARC)
            return RenderArc(&r, &end, &start, canvas);
        if (type == EMR_CHORD)
            return RenderChord(&r, &end, &start, canvas);
        return RenderPie(&r, &end, &start, canvas);
    }
    case EMR_LINETO: {
        if (inPath_) {
            Figure& figure = OpenFigure();
            currentPosX = S32(p, 0);
            currentPosY = S32(p, 4);
            figure.points.push_back(TranslateCoords(currentPosX, currentPosY));
            return kResultOk;
        }
        OSTX_TRY(SetCanvasProperties(canvas));
        DPoint from = TranslateCoords(currentPosX, currentPosY);
        currentPosX = S32(p, 0);
        currentPosY = S32(p, 4);
        DPoint to = TranslateCoords(currentPosX, currentPosY);
        return canvas->DrawLine(&from, &to);
    }
    case EMR_BITBLT:
    case EMR_STRETCHBLT: {
        if (!need(92))
            return kResultOk;
        uint32_t rop = U32(p, 32);
        if (type == EMR_BITBLT && rop == kDestinationUnchanged)
            return kResultOk;
        DRect r = MapDestination(S32(p, 16), S32(p, 20), S32(p, 24), S32(p, 28));
        uint32_t offBmi = U32(p, 76), cbBmi = U32(p, 80), offBits = U32(p, 84), cbBits = U32(p, 88);
        if (offBmi != 0 && cbBmi != 0) {
            PlayBitmap(p, length, offBmi, cbBmi, offBits, cbBits, &r);
            return kResultOk;
        }
        // No source bitmap: a pattern fill of the destination.
        if (type == EMR_BITBLT) {
            OSTX_TRY(SetCanvasProperties(canvas));
            return RenderRect(&r, canvas);
        }
        if (backMode != 2)
            return kResultOk;
        DRGBValue colour = ConvertColor(brushStyle == kBrushSolid ? brushColor : backColor);
        unsigned short solid = 1, hatch = 0;
        OSTX_TRY(canvas->SetBrush(&solid, &hatch));
        OSTX_TRY(canvas->SetForegroundColor(&colour));
        return canvas->FillRect(&r, 0);
    }
    case EMR_STRETCHDIBITS: {
        if (!need(72))
            return kResultOk;
        uint32_t offBmi = U32(p, 40), cbBmi = U32(p, 44), offBits = U32(p, 48), cbBits = U32(p, 52);
        if (offBmi == 0)
            return kResultOk;
        DRect r = MapDestination(S32(p, 16), S32(p, 20), S32(p, 64), S32(p, 68));
        PlayBitmap(p, length, offBmi, cbBmi, offBits, cbBits, &r);
        return kResultOk;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
        if (!need(4 + 28 + 64) || S32(p, 0) < 0)
            return kResultOk;
        object_ = {};
        object_.type = kObjectFont;
        wmfFont& f = object_.font;
        auto abs16 = [](int32_t v) {
            int64_t a = v < 0 ? -int64_t(v) : v;
            return int16_t(std::min<int64_t>(a, 32767));
        };
        f.height = abs16(S32(p, 4));
        f.width = abs16(S32(p, 8));
        f.escapement = int16_t(S32(p, 12));
        f.orientation = int16_t(S32(p, 16));
        f.weight = int16_t(S32(p, 20));
        ReadFontFlags(p + 24, &f);
        for (unsigned i = 0; i < 32; ++i) {
            uint16_t unit = U16(p, 32 + 2 * i);
            if (unit == 0)
                break;
            f.faceName[i] = char(unit & 0xFF);
        }
        return CreateObject(U32(p, 0), object_);
    }
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
        return PlayText(type == EMR_EXTTEXTOUTW, p, length);
    default:
        return kResultOk;
    }
}

ResultCode DEMFPlayer::PlayPoly(uint32_t type, const uint8_t* p, uint32_t length) {
    uint32_t count = U32(p, 16);
    bool small = type == EMR_POLYGON16 || type == EMR_POLYLINE16 || type == EMR_POLYBEZIER16 ||
                 type == EMR_POLYBEZIERTO16 || type == EMR_POLYLINETO16;
    uint64_t bytes = uint64_t(count) * (small ? 4 : 8);
    if (20 + bytes > length)
        return kErrPictureMalformed;
    if (count == 0)
        return kResultOk;
    bool bezier = type == EMR_POLYBEZIER || type == EMR_POLYBEZIERTO || type == EMR_POLYBEZIER16 ||
                  type == EMR_POLYBEZIERTO16;
    bool fromCurrent = type == EMR_POLYBEZIERTO || type == EMR_POLYLINETO ||
                       type == EMR_POLYBEZIERTO16 || type == EMR_POLYLINETO16;
    bool closed = type == EMR_POLYGON || type == EMR_POLYGON16;
    auto point = [&](uint32_t i, double* x, double* y) {
        *x = small ? S16(p, 20 + 4 * i) : S32(p, 20 + 8 * i);
        *y = small ? S16(p, 22 + 4 * i) : S32(p, 24 + 8 * i);
    };

    std::vector<DPoint> points;
    double lastX = currentPosX, lastY = currentPosY;
    uint32_t first = 0;
    if (fromCurrent) {
        points.push_back(TranslateCoords(lastX, lastY));
    } else if (bezier) {
        point(0, &lastX, &lastY);
        points.push_back(TranslateCoords(lastX, lastY));
        first = 1;
    }
    if (bezier) {
        // Each curve: two control points and an end point, flattened into short lines.
        constexpr int kSteps = 16;
        for (uint32_t i = first; i + 2 < count; i += 3) {
            double x1, y1, x2, y2, x3, y3;
            point(i, &x1, &y1);
            point(i + 1, &x2, &y2);
            point(i + 2, &x3, &y3);
            for (int k = 1; k <= kSteps; ++k) {
                double t = double(k) / kSteps, u = 1 - t;
                double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                points.push_back(TranslateCoords(a * lastX + b * x1 + c * x2 + d * x3,
                                                 a * lastY + b * y1 + c * y2 + d * y3));
            }
            lastX = x3;
            lastY = y3;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            point(i, &lastX, &lastY);
            points.push_back(TranslateCoords(lastX, lastY));
        }
    }
    if (fromCurrent) {
        currentPosX = ClampToInt32(lastX);
        currentPosY = ClampToInt32(lastY);
    }

    if (inPath_) {
        if (fromCurrent) {
            Figure& figure = OpenFigure();
            figure.points.insert(figure.points.end(), points.begin() + 1, points.end());
        } else {
            figures_.emplace_back();
            figures_.back().points = std::move(points);
            figures_.back().closed = closed;
        }
        return kResultOk;
    }
    // The canvas takes 16-bit counts: a longer list draws its first 65,535 points.
    auto n = static_cast<unsigned short>(std::min<size_t>(points.size(), 0xFFFF));
    OSTX_TRY(SetCanvasProperties(canvas));
    if (closed)
        return RenderPolygon(n, points.data(), canvas);
    return canvas->DrawPolyLine(n, points.data());
}

DEMFPlayer::Figure& DEMFPlayer::OpenFigure() {
    if (figures_.empty() || figures_.back().closed) {
        figures_.emplace_back();
        figures_.back().points.push_back(TranslateCoords(currentPosX, currentPosY));
    }
    return figures_.back();
}

ResultCode DEMFPlayer::FillFigures() {
    // All figures as one polygon, each ring joined to the first point by a bridge that is
    // walked there and back, so that rings inside rings stay holes.
    std::vector<DPoint> all;
    for (const Figure& f : figures_) {
        if (f.points.size() < 3)
            continue;
        all.insert(all.end(), f.points.begin(), f.points.end());
        all.push_back(f.points.front());
        if (all.size() != f.points.size() + 1)
            all.push_back(all.front());
    }
    if (all.size() < 3)
        return kResultOk;
    auto n = static_cast<unsigned short>(std::min<size_t>(all.size(), 0xFFFF));
    OSTX_TRY(SetCanvasProperties(canvas));
    DBrush brush;
    DPen pen;
    DRGBValue penColour;
    OSTX_TRY(BeginFill(canvas, true, &brush, &pen, &penColour));
    return canvas->FillPolygon(n, all.data(), polyFillMode == 2 ? kFillWinding : kFillEvenOdd);
}

ResultCode DEMFPlayer::StrokeFigures() {
    OSTX_TRY(SetCanvasProperties(canvas));
    for (Figure& f : figures_) {
        if (f.points.size() < 2)
            continue;
        if (f.closed)
            f.points.push_back(f.points.front());
        auto n = static_cast<unsigned short>(std::min<size_t>(f.points.size(), 0xFFFF));
        OSTX_TRY(canvas->DrawPolyLine(n, f.points.data()));
    }
    return kResultOk;
}

ResultCode DEMFPlayer::PlayPolyPoly(uint32_t type, const uint8_t* p, uint32_t length) {
    // Bounds, the number of polygons, the total number of points, the count of each polygon,
    // then all points. Each polygon is drawn by itself.
    uint32_t polygons = U32(p, 16), total = U32(p, 20);
    bool small = type == EMR_POLYPOLYGON16 || type == EMR_POLYPOLYLINE16;
    uint64_t pointsAt = 24 + uint64_t(polygons) * 4;
    if (pointsAt + uint64_t(total) * (small ? 4 : 8) > length)
        return kErrPictureMalformed;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < polygons; ++i)
        sum += U32(p, 24 + 4 * i);
    if (sum > total)
        return kErrPictureMalformed;
    auto at = uint32_t(pointsAt);
    for (uint32_t i = 0; i < polygons; ++i) {
        uint32_t count = U32(p, 24 + 4 * i);
        uint32_t drawn = std::min<uint32_t>(count, 0xFFFF);
        OSTX_TRY(ReservePoints(std::max(drawn, 1u)));
        for (uint32_t k = 0; k < count; ++k, at += small ? 4 : 8) {
            if (k >= drawn)
                continue;
            points_[k] = small ? TranslateCoords(S16(p, at), S16(p, at + 2))
                               : TranslateCoords(S32(p, at), S32(p, at + 4));
        }
        if (drawn == 0)
            continue;
        OSTX_TRY(SetCanvasProperties(canvas));
        if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
            OSTX_TRY(RenderPolygon(drawn, points_, canvas));
        else
            OSTX_TRY(canvas->DrawPolyLine(static_cast<unsigned short>(drawn), points_));
    }
    return kResultOk;
}

ResultCode DEMFPlayer::PlayText(bool wide, const uint8_t* p, uint32_t length) {
    // EMRTEXT after the bounds, graphics mode and scales: reference point, character count,
    // string offset (from the record's start), options, rectangle, spacing offset.
    DPoint at = TranslateCoords(S32(p, 28), S32(p, 32));
    uint32_t count = U32(p, 36), offString = U32(p, 40);
    uint64_t recordBytes = uint64_t(length) + 8;
    uint64_t unit = wide ? 2 : 1;
    if (count == 0)
        return kResultOk;
    // The string lies inside the record, or the record is damaged.
    if (offString < 8 || offString + uint64_t(count) * unit > recordBytes)
        return kErrPictureMalformed;
    return DrawRecordText(p + (offString - 8), count, wide, at);
}

ResultCode DEMFPlayer::PlayBitmap(const uint8_t* p, uint32_t length, uint32_t offBmi,
                                  uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                                  DRect* destination) {
    uint64_t recordBytes = uint64_t(length) + 8;
    if (offBmi < 8 || uint64_t(offBmi) + cbBmi > recordBytes || cbBmi < 12)
        return kErrPictureMalformed;
    // The bits usually follow the header at once; otherwise the two are joined in a copy.
    const uint8_t* dib = p + (offBmi - 8);
    uint64_t dibBytes = recordBytes - offBmi;
    uint8_t* joined = nullptr;
    if (offBits != offBmi + cbBmi && cbBits != 0) {
        if (offBits < 8 || uint64_t(offBits) + cbBits > recordBytes)
            return kErrPictureMalformed;
        joined = static_cast<uint8_t*>(std::malloc(size_t(cbBmi) + cbBits));
        if (joined == nullptr)
            return kErrPictureNoMemory;
        std::memcpy(joined, dib, cbBmi);
        std::memcpy(joined + cbBmi, p + (offBits - 8), cbBits);
        dib = joined;
        dibBytes = uint64_t(cbBmi) + cbBits;
    }
    ResultCode rc = DrawDIB(dib, unsigned(dibBytes), *destination);
    std::free(joined);
    return rc;
}

ResultCode RenderEMFGraphic(DGraphicParams* params, ICanvas* canvas) {
    return RenderWithPlayer(params, canvas, &MakePlayer<DEMFPlayer>, "RenderEMFGraphic failed");
}
