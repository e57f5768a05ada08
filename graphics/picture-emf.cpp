// The enhanced metafile player and its entry point. Record layouts are those of [MS-EMF];
// `p` points at a record's parameters, 8 bytes after its start.
#include "graphics/picture-emf.h"

#include "graphics/picture-emf-imp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/byte-order.h"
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

/// A 32-bit float of a record; what is not a finite number reads as 0.
double F32(const uint8_t* p) {
    uint32_t bits = get_ule32(p);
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
    // A second Init starts on a parser and object table of its own.
    delete parser;
    parser = nullptr;
    objects.Reset();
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

    OSTX_TRY(ReserveRecord(kInitialRecordBuffer));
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
    DPoint a = TranslateCoords(get_le32(p + 0), get_le32(p + 4));
    DPoint b = TranslateCoords(get_le32(p + 8), get_le32(p + 12));
    return RectFromCorners(a, b);
}

ResultCode DEMFPlayer::PlayNextRecord(bool* end) {
    uint32_t type = 0;
    uint32_t length = m_recordSize;
    ResultCode rc = parser->GetNextOperand(&type, m_record, &length);
    if (rc == kErrNoRoom) {
        // The parser has checked the size against the stream: grow and read again.
        OSTX_TRY(ReserveRecord(length));
        rc = parser->GetNextOperand(&type, m_record, &length);
    }
    if (rc == kErrCannotHandle || (rc == kResultOk && type == EMR_EOF)) {
        *end = true;
        // Fewer records than the header counts: the metafile has lost its tail.
        return parser->recordsRead < parser->recordCount ? kErrPictureMalformed : kResultOk;
    }
    OSTX_TRY(rc);
    return PlayRecord(type, m_record, length);
}

ResultCode DEMFPlayer::CreateObject(uint32_t index, const wmfObject_t& object) {
    OSTX_TRY(SetObjectAt(index, object));
    SelectObject(object);
    return kResultOk;
}

ResultCode DEMFPlayer::PlayRecord(uint32_t type, const uint8_t* p, uint32_t length) {
    using Handler = RecordHandler<DEMFPlayer, uint32_t>;
    // Sorted by type; the minimum is the parameter bytes of the record's fixed fields.
    static constexpr Handler kHandlers[] = {
        {EMR_POLYBEZIER, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYGON, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYLINE, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYBEZIERTO, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYLINETO, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYPOLYLINE, 24, &DEMFPlayer::PlayPolyPoly},
        {EMR_POLYPOLYGON, 24, &DEMFPlayer::PlayPolyPoly},
        {EMR_SETWINDOWEXTEX, 8, &DEMFPlayer::PlaySetExtent},
        {EMR_SETWINDOWORGEX, 8, &DEMFPlayer::PlaySetOrigin},
        {EMR_SETVIEWPORTEXTEX, 8, &DEMFPlayer::PlaySetExtent},
        {EMR_SETVIEWPORTORGEX, 8, &DEMFPlayer::PlaySetOrigin},
        {EMR_SETMAPMODE, 4, &DEMFPlayer::PlaySetMapMode},
        {EMR_SETBKMODE, 4, &DEMFPlayer::PlaySetMode},
        {EMR_SETPOLYFILLMODE, 4, &DEMFPlayer::PlaySetMode},
        {EMR_SETTEXTALIGN, 4, &DEMFPlayer::PlaySetTextAlign},
        {EMR_SETTEXTCOLOR, 4, &DEMFPlayer::PlaySetColour},
        {EMR_SETBKCOLOR, 4, &DEMFPlayer::PlaySetColour},
        {EMR_MOVETOEX, 8, &DEMFPlayer::PlayMoveTo},
        {EMR_SAVEDC, 0, &DEMFPlayer::PlaySaveDC},
        {EMR_RESTOREDC, 4, &DEMFPlayer::PlayRestoreDC},
        {EMR_SETWORLDTRANSFORM, 24, &DEMFPlayer::PlayWorldTransform},
        {EMR_MODIFYWORLDTRANSFORM, 28, &DEMFPlayer::PlayWorldTransform},
        {EMR_SELECTOBJECT, 4, &DEMFPlayer::PlaySelectObject},
        {EMR_CREATEPEN, 20, &DEMFPlayer::PlayCreatePen},
        {EMR_CREATEBRUSHINDIRECT, 16, &DEMFPlayer::PlayCreateBrush},
        {EMR_DELETEOBJECT, 4, &DEMFPlayer::PlayDeleteObject},
        {EMR_ELLIPSE, 16, &DEMFPlayer::PlayBox},
        {EMR_RECTANGLE, 16, &DEMFPlayer::PlayBox},
        {EMR_ARC, 32, &DEMFPlayer::PlayArc},
        {EMR_CHORD, 32, &DEMFPlayer::PlayArc},
        {EMR_PIE, 32, &DEMFPlayer::PlayArc},
        {EMR_CREATEPALETTE, 8, &DEMFPlayer::PlayCreatePlaceholder},
        {EMR_LINETO, 8, &DEMFPlayer::PlayLineTo},
        {EMR_BEGINPATH, 0, &DEMFPlayer::PlayBeginPath},
        {EMR_ENDPATH, 0, &DEMFPlayer::PlayEndPath},
        {EMR_CLOSEFIGURE, 0, &DEMFPlayer::PlayCloseFigure},
        {EMR_FILLPATH, 16, &DEMFPlayer::PlayDrawPath},
        {EMR_STROKEANDFILLPATH, 16, &DEMFPlayer::PlayDrawPath},
        {EMR_STROKEPATH, 16, &DEMFPlayer::PlayDrawPath},
        // Clipping to a path is not done: the path is used up.
        {EMR_SELECTCLIPPATH, 0, &DEMFPlayer::PlayDropPath},
        {EMR_ABORTPATH, 0, &DEMFPlayer::PlayDropPath},
        {EMR_BITBLT, 92, &DEMFPlayer::PlayBlt},
        {EMR_STRETCHBLT, 100, &DEMFPlayer::PlayBlt},
        {EMR_STRETCHDIBITS, 72, &DEMFPlayer::PlayStretchDIBits},
        {EMR_EXTCREATEFONTINDIRECTW, 96, &DEMFPlayer::PlayCreateFont},
        // The text's rectangle may be left out.
        {EMR_EXTTEXTOUTA, 52, &DEMFPlayer::PlayText},
        {EMR_EXTTEXTOUTW, 52, &DEMFPlayer::PlayText},
        {EMR_POLYBEZIER16, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYGON16, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYLINE16, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYBEZIERTO16, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYLINETO16, 20, &DEMFPlayer::PlayPoly},
        {EMR_POLYPOLYLINE16, 24, &DEMFPlayer::PlayPolyPoly},
        {EMR_POLYPOLYGON16, 24, &DEMFPlayer::PlayPolyPoly},
        {EMR_CREATEMONOBRUSH, 24, &DEMFPlayer::PlayCreatePlaceholder},
        {EMR_CREATEDIBPATTERNBRUSHPT, 24, &DEMFPlayer::PlayCreatePlaceholder},
        {EMR_EXTCREATEPEN, 44, &DEMFPlayer::PlayExtCreatePen},
        {EMR_CREATECOLORSPACE, 4, &DEMFPlayer::PlayCreatePlaceholder},
        {EMR_CREATECOLORSPACEW, 4, &DEMFPlayer::PlayCreatePlaceholder},
    };
    static_assert(RecordTableIsSorted(kHandlers));
    // [MS-EMF] defines types 1 to 122; anything else, or a record too short for its own
    // fixed fields, is damage. Defined types without a handler are passed over.
    if (type > EMR_CREATECOLORSPACEW)
        return kErrPictureMalformed;
    const Handler* handler = FindRecordHandler(kHandlers, type);
    if (handler == nullptr)
        return kResultOk;
    if (length < handler->minimum)
        return kErrPictureMalformed;
    return (this->*handler->play)(type, p, length);
}

// Paths: figures collected between BEGINPATH and ENDPATH, then filled or stroked.

ResultCode DEMFPlayer::PlayBeginPath(uint32_t, const uint8_t*, uint32_t) {
    m_inPath = true;
    m_figures.clear();
    return kResultOk;
}

ResultCode DEMFPlayer::PlayEndPath(uint32_t, const uint8_t*, uint32_t) {
    m_inPath = false;
    return kResultOk;
}

ResultCode DEMFPlayer::PlayCloseFigure(uint32_t, const uint8_t*, uint32_t) {
    if (!m_figures.empty())
        m_figures.back().closed = true;
    return kResultOk;
}

ResultCode DEMFPlayer::PlayDrawPath(uint32_t type, const uint8_t*, uint32_t) {
    ResultCode rc = kResultOk;
    if (type != EMR_STROKEPATH)
        rc = FillFigures();
    if (rc == kResultOk && type != EMR_FILLPATH)
        rc = StrokeFigures();
    m_figures.clear();
    m_inPath = false;
    return rc;
}

ResultCode DEMFPlayer::PlayDropPath(uint32_t, const uint8_t*, uint32_t) {
    m_figures.clear();
    m_inPath = false;
    return kResultOk;
}

// The page mapping: logical window onto the device viewport. The frame's mapping of device
// units onto the destination stays as the header set it.

ResultCode DEMFPlayer::PlaySetOrigin(uint32_t type, const uint8_t* p, uint32_t) {
    int32_t x = get_le32(p), y = get_le32(p + 4);
    if (type == EMR_SETWINDOWORGEX) {
        pageWindowOrgX = x;
        pageWindowOrgY = y;
    } else {
        viewportOrgX = x;
        viewportOrgY = y;
    }
    return kResultOk;
}

ResultCode DEMFPlayer::PlaySetExtent(uint32_t type, const uint8_t* p, uint32_t) {
    int32_t x = get_le32(p), y = get_le32(p + 4);
    // A zero extent cannot map anything: it is ignored.
    if (x == 0 || y == 0)
        return kResultOk;
    if (type == EMR_SETWINDOWEXTEX) {
        pageWindowExtX = x;
        pageWindowExtY = y;
    } else {
        viewportExtX = x;
        viewportExtY = y;
    }
    UpdatePageScale();
    return kResultOk;
}

ResultCode DEMFPlayer::PlaySetMapMode(uint32_t, const uint8_t* p, uint32_t) {
    mapMode = get_ule32(p);
    UpdatePageScale();
    return kResultOk;
}

ResultCode DEMFPlayer::PlaySetMode(uint32_t type, const uint8_t* p, uint32_t) {
    uint32_t mode = get_ule32(p);
    if (type == EMR_SETBKMODE)
        backMode = mode == 1 ? 1 : 2;
    else
        polyFillMode = uint16_t(mode);
    return kResultOk;
}

ResultCode DEMFPlayer::PlaySetTextAlign(uint32_t, const uint8_t* p, uint32_t) {
    textAlign = get_ule32(p);
    return canvas->SetTextAnchorPoint(AnchorForAlignment(textAlign));
}

ResultCode DEMFPlayer::PlaySetColour(uint32_t type, const uint8_t* p, uint32_t) {
    (type == EMR_SETTEXTCOLOR ? textColor : backColor) = get_ule32(p);
    return kResultOk;
}

ResultCode DEMFPlayer::PlayMoveTo(uint32_t, const uint8_t* p, uint32_t) {
    currentPosX = get_le32(p);
    currentPosY = get_le32(p + 4);
    if (m_inPath) {
        m_figures.emplace_back();
        m_figures.back().points.push_back(TranslateCoords(currentPosX, currentPosY));
    }
    return kResultOk;
}

ResultCode DEMFPlayer::PlaySaveDC(uint32_t, const uint8_t*, uint32_t) {
    return SaveState();
}

ResultCode DEMFPlayer::PlayRestoreDC(uint32_t, const uint8_t* p, uint32_t) {
    // A negative index names the state that many saves back; others change nothing.
    int32_t relative = get_le32(p);
    for (int64_t i = relative; i < 0 && savedStates.GetCount() > 0; ++i)
        RestoreState();
    UpdatePageScale();
    return kResultOk;
}

ResultCode DEMFPlayer::PlayWorldTransform(uint32_t type, const uint8_t* p, uint32_t) {
    // Six floats (eM11, eM12, eM21, eM22, eDx, eDy); a modification adds its mode.
    wmfXform_t given{F32(p), F32(p + 4), F32(p + 8), F32(p + 12), F32(p + 16), F32(p + 20)};
    if (type == EMR_SETWORLDTRANSFORM)
        transform = given;
    else
        ModifyWorldTransform(&transform, &given, get_ule32(p + 24));
    transformed = true;
    return kResultOk;
}

ResultCode DEMFPlayer::PlaySelectObject(uint32_t, const uint8_t* p, uint32_t) {
    uint32_t index = get_ule32(p);
    if ((index & kStockObject) != 0) {
        bool known = false;
        wmfObject_t stock = StockObject(index & 0xFF, &known);
        if (known)
            SelectObject(stock);
        return kResultOk;
    }
    return SelectTableObject(index);
}

// Object records start with the table index; a negative one names no slot and is passed over.

ResultCode DEMFPlayer::PlayCreatePen(uint32_t, const uint8_t* p, uint32_t) {
    ByteReader r(p, 20);
    int32_t index = r.I32LE();
    if (index < 0)
        return kResultOk;
    m_object = {};
    m_object.type = kObjectPen;
    m_object.pen.style = uint16_t(r.U32LE());
    int32_t width = r.I32LE(), height = r.I32LE();
    m_object.pen.color = r.U32LE();
    // Widths are logical units, which the page scale turns into device units; a pen is as
    // wide whichever way the axes point.
    m_object.pen.width = TranslateWidthMagnitude(std::max<int32_t>(width, 1));
    m_object.pen.height = TranslateHeightMagnitude(std::max<int32_t>(height, 1));
    return CreateObject(uint32_t(index), m_object);
}

ResultCode DEMFPlayer::PlayExtCreatePen(uint32_t, const uint8_t* p, uint32_t) {
    // The extended pen as a plain pen of its style, width and colour; the brush and style
    // array are not drawn. Index, bitmap offset and size, bits offset and size, then the pen.
    ByteReader r(p, 40);
    int32_t index = r.I32LE();
    if (index < 0)
        return kResultOk;
    r.Skip(16);
    uint32_t style = r.U32LE();
    int32_t width = r.I32LE();
    uint32_t brushStyle = r.U32LE();
    uint32_t colour = r.U32LE();
    m_object = {};
    m_object.type = kObjectPen;
    m_object.pen.style = brushStyle == kBrushNull ? kPenNull : uint16_t(style & 0x0F);
    // A cosmetic pen (type bits 0) is one pixel whatever its width says.
    int32_t drawn = (style & 0x000F0000) != 0 ? std::max<int32_t>(width, 1) : 1;
    m_object.pen.width = TranslateWidthMagnitude(drawn);
    m_object.pen.height = TranslateHeightMagnitude(drawn);
    m_object.pen.color = colour;
    return CreateObject(uint32_t(index), m_object);
}

ResultCode DEMFPlayer::PlayCreateBrush(uint32_t, const uint8_t* p, uint32_t) {
    ByteReader r(p, 16);
    int32_t index = r.I32LE();
    if (index < 0)
        return kResultOk;
    m_object = {};
    m_object.type = kObjectBrush;
    m_object.brush.style = uint16_t(r.U32LE());
    m_object.brush.color = r.U32LE();
    m_object.brush.hatch = uint16_t(r.U32LE());
    return CreateObject(uint32_t(index), m_object);
}

ResultCode DEMFPlayer::PlayCreatePlaceholder(uint32_t type, const uint8_t* p, uint32_t) {
    // Pattern brushes are not drawn (a hollow brush); palettes and colour spaces are not
    // used. Each takes its slot all the same.
    int32_t index = get_le32(p);
    if (index < 0)
        return kResultOk;
    m_object = {};
    switch (type) {
    case EMR_CREATEMONOBRUSH:
        m_object.type = kObjectBrush;
        m_object.brush.style = kBrushPattern;
        break;
    case EMR_CREATEDIBPATTERNBRUSHPT:
        m_object.type = kObjectBrush;
        m_object.brush.style = kBrushDibPattern;
        break;
    case EMR_CREATEPALETTE:
        m_object.type = kObjectPalette;
        break;
    default:
        m_object.type = kObjectOther;
        break;
    }
    return SetObjectAt(uint32_t(index), m_object);
}

ResultCode DEMFPlayer::PlayDeleteObject(uint32_t, const uint8_t* p, uint32_t) {
    int32_t index = get_le32(p);
    if (index < 0)
        return kResultOk;
    return DeleteTableObject(uint32_t(index));
}

ResultCode DEMFPlayer::PlayBox(uint32_t type, const uint8_t* p, uint32_t) {
    DRect box = MapBox(p);
    OSTX_TRY(SetCanvasProperties(canvas));
    return type == EMR_ELLIPSE ? RenderEllipse(&box, canvas) : RenderRect(&box, canvas);
}

ResultCode DEMFPlayer::PlayArc(uint32_t type, const uint8_t* p, uint32_t) {
    // The box, then the start and end points.
    DRect box = MapBox(p);
    DPoint start = TranslateCoords(get_le32(p + 16), get_le32(p + 20));
    DPoint end = TranslateCoords(get_le32(p + 24), get_le32(p + 28));
    OSTX_TRY(SetCanvasProperties(canvas));
    // The metafile goes from start to end counter-clockwise; the canvas the other way round.
    if (type == EMR_ARC)
        return RenderArc(&box, &end, &start, canvas);
    if (type == EMR_CHORD)
        return RenderChord(&box, &end, &start, canvas);
    return RenderPie(&box, &end, &start, canvas);
}

ResultCode DEMFPlayer::PlayLineTo(uint32_t, const uint8_t* p, uint32_t) {
    int32_t x = get_le32(p), y = get_le32(p + 4);
    if (m_inPath) {
        Figure& figure = OpenFigure();
        currentPosX = x;
        currentPosY = y;
        figure.points.push_back(TranslateCoords(currentPosX, currentPosY));
        return kResultOk;
    }
    OSTX_TRY(SetCanvasProperties(canvas));
    DPoint from = TranslateCoords(currentPosX, currentPosY);
    currentPosX = x;
    currentPosY = y;
    DPoint to = TranslateCoords(currentPosX, currentPosY);
    return canvas->DrawLine(&from, &to);
}

ResultCode DEMFPlayer::PlayBlt(uint32_t type, const uint8_t* p, uint32_t length) {
    // Bounds, destination x, y, width and height, raster operation, ..., then the bitmap's
    // info header and bits as offsets and sizes from the record's start.
    uint32_t rop = get_ule32(p + 32);
    if (type == EMR_BITBLT && rop == kDestinationUnchanged)
        return kResultOk;
    DRect box =
        MapDestination(get_le32(p + 16), get_le32(p + 20), get_le32(p + 24), get_le32(p + 28));
    ByteReader r(p + 76, 16);
    uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
    if (offBmi != 0 && cbBmi != 0) {
        // A bitmap that does not decode leaves its area empty; the rest of the metafile plays.
        (void)PlayBitmap(p, length, offBmi, cbBmi, offBits, cbBits, &box);
        return kResultOk;
    }
    // No source bitmap: a pattern fill of the destination.
    if (type == EMR_BITBLT) {
        OSTX_TRY(SetCanvasProperties(canvas));
        return RenderRect(&box, canvas);
    }
    if (backMode != 2)
        return kResultOk;
    DRGBValue colour = ConvertColor(brushStyle == kBrushSolid ? brushColor : backColor);
    unsigned short solid = 1, hatch = 0;
    OSTX_TRY(canvas->SetBrush(&solid, &hatch));
    OSTX_TRY(canvas->SetForegroundColor(&colour));
    return canvas->FillRect(&box, 0);
}

ResultCode DEMFPlayer::PlayStretchDIBits(uint32_t, const uint8_t* p, uint32_t length) {
    ByteReader r(p + 40, 16);
    uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
    if (offBmi == 0)
        return kResultOk;
    DRect box =
        MapDestination(get_le32(p + 16), get_le32(p + 20), get_le32(p + 64), get_le32(p + 68));
    // A bitmap that does not decode leaves its area empty; the rest of the metafile plays.
    (void)PlayBitmap(p, length, offBmi, cbBmi, offBits, cbBits, &box);
    return kResultOk;
}

ResultCode DEMFPlayer::PlayCreateFont(uint32_t, const uint8_t* p, uint32_t) {
    // The index, then a LOGFONTW: five 32-bit fields, eight bytes of flags and 32 UTF-16
    // units of face name.
    ByteReader r(p, 4 + 28 + 64);
    int32_t index = r.I32LE();
    if (index < 0)
        return kResultOk;
    m_object = {};
    m_object.type = kObjectFont;
    wmfFont& f = m_object.font;
    auto abs16 = [](int32_t v) {
        int64_t a = v < 0 ? -int64_t(v) : v;
        return int16_t(std::min<int64_t>(a, 32767));
    };
    f.height = abs16(r.I32LE());
    f.width = abs16(r.I32LE());
    f.escapement = int16_t(r.I32LE());
    f.orientation = int16_t(r.I32LE());
    f.weight = int16_t(r.I32LE());
    ReadFontFlags(r.Take(8), &f);
    for (unsigned i = 0; i < 32; ++i) {
        uint16_t unit = r.U16LE();
        if (unit == 0)
            break;
        f.faceName[i] = char(unit & 0xFF);
    }
    return CreateObject(uint32_t(index), m_object);
}

ResultCode DEMFPlayer::PlayPoly(uint32_t type, const uint8_t* p, uint32_t length) {
    uint32_t count = get_ule32(p + 16);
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
        *x = small ? get_le16(p + 20 + 4 * i) : get_le32(p + 20 + 8 * i);
        *y = small ? get_le16(p + 22 + 4 * i) : get_le32(p + 24 + 8 * i);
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

    if (m_inPath) {
        if (fromCurrent) {
            Figure& figure = OpenFigure();
            figure.points.insert(figure.points.end(), points.begin() + 1, points.end());
        } else {
            m_figures.emplace_back();
            m_figures.back().points = std::move(points);
            m_figures.back().closed = closed;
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
    if (m_figures.empty() || m_figures.back().closed) {
        m_figures.emplace_back();
        m_figures.back().points.push_back(TranslateCoords(currentPosX, currentPosY));
    }
    return m_figures.back();
}

ResultCode DEMFPlayer::FillFigures() {
    // All figures as one polygon, each ring joined to the first point by a bridge that is
    // walked there and back, so that rings inside rings stay holes.
    std::vector<DPoint> all;
    for (const Figure& f : m_figures) {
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
    for (Figure& f : m_figures) {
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
    uint32_t polygons = get_ule32(p + 16), total = get_ule32(p + 20);
    bool small = type == EMR_POLYPOLYGON16 || type == EMR_POLYPOLYLINE16;
    uint64_t pointsAt = 24 + uint64_t(polygons) * 4;
    if (pointsAt + uint64_t(total) * (small ? 4 : 8) > length)
        return kErrPictureMalformed;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < polygons; ++i)
        sum += get_ule32(p + 24 + 4 * i);
    if (sum > total)
        return kErrPictureMalformed;
    auto at = uint32_t(pointsAt);
    for (uint32_t i = 0; i < polygons; ++i) {
        uint32_t count = get_ule32(p + 24 + 4 * i);
        uint32_t drawn = std::min<uint32_t>(count, 0xFFFF);
        OSTX_TRY(ReservePoints(std::max(drawn, 1u)));
        for (uint32_t k = 0; k < count; ++k, at += small ? 4 : 8) {
            if (k >= drawn)
                continue;
            m_points[k] = small ? TranslateCoords(get_le16(p + at), get_le16(p + at + 2))
                                : TranslateCoords(get_le32(p + at), get_le32(p + at + 4));
        }
        if (drawn == 0)
            continue;
        OSTX_TRY(SetCanvasProperties(canvas));
        if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
            OSTX_TRY(RenderPolygon(drawn, m_points, canvas));
        else
            OSTX_TRY(canvas->DrawPolyLine(static_cast<unsigned short>(drawn), m_points));
    }
    return kResultOk;
}

ResultCode DEMFPlayer::PlayText(uint32_t type, const uint8_t* p, uint32_t length) {
    bool wide = type == EMR_EXTTEXTOUTW;
    // EMRTEXT after the bounds, graphics mode and scales: reference point, character count,
    // string offset (from the record's start), options, rectangle, spacing offset.
    DPoint at = TranslateCoords(get_le32(p + 28), get_le32(p + 32));
    uint32_t count = get_ule32(p + 36), offString = get_ule32(p + 40);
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
