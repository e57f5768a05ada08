// The metafile players' shared state and its drawing through the canvas.
#include "graphics/metafile-player-imp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream-pointer.h"
#include "core/vstring.h"
#include "graphics/font-manager.h"

// Turns the state that metafile records leave behind into canvas calls: colours, brush, pen and
// font are converted first, then shapes, text and bitmaps are drawn with them. The canvas has one
// foreground colour for both filling and outlining, so the drawing methods set it to the brush
// colour, fill, set it to the pen colour, and only then draw the outline. The object table hands
// out slots, and selecting an entry copies its values into the current state, so later changes to
// the table do not alter what is selected. Lengths run through the world transform, the page scale
// and the window before they reach the canvas, and the mapping part of the state can be pushed and
// popped.
DRect RectFromCorners(DPoint a, DPoint b) {
    // The corners are widened to 64 bits before the subtraction: x from -2000000000 to 2000000000
    // spans 4000000000, more than an int32_t holds, so the size goes through ClampToInt32.
    int64_t left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    int64_t top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    return DRect{int32_t(left), int32_t(top), ClampToInt32(double(right - left)),
                 ClampToInt32(double(bottom - top))};
}

wmfFont DMFPlayer::DefaultFont() {
    wmfFont f = {};
    f.height = 12;
    f.width = 12;
    // The name takes 15 of the 32 bytes and strncpy fills the rest with zeros, so the name ends in
    // a NUL.
    std::strncpy(f.faceName, "Times New Roman", sizeof f.faceName);
    return f;
}

DMFPlayer::DMFPlayer() : font(DefaultFont()) {}

// free accepts null, so a player that never reserved a record or point buffer is destroyed the
// same way.
DMFPlayer::~DMFPlayer() {
    savedStates.Empty();
    objects.Reset();
    std::free(m_record);
    std::free(m_points);
}

// The caller must have 8 readable bytes at `p`; nothing here checks the length.
void DMFPlayer::ReadFontFlags(const uint8_t* p, wmfFont* f) {
    f->italic = p[0];
    f->underline = p[1];
    f->strikeOut = p[2];
    f->charSet = p[3];
    f->outPrecision = p[4];
    f->clipPrecision = p[5];
    f->quality = p[6];
    f->pitchAndFamily = p[7];
}

// Without a canvas this succeeds and does nothing. The clip is set after BeginDrawing has saved
// the canvas state, so it belongs to the part that is undone when that state comes back.
ResultCode DMFPlayer::BeginMetafile() {
    if (canvas == nullptr)
        return kResultOk;
    OSTX_TRY(BeginDrawing(kAnchorTop));
    return canvas->SetClipRect(&dest);
}

// The old contents are not carried over. The size is set to 0 before the allocation, so a failure
// leaves a null buffer with size 0 and not a stale size.
ResultCode DMFPlayer::ReserveRecord(uint32_t bytes) {
    std::free(m_record);
    m_recordSize = 0;
    // malloc(0) may return null, which would look like a lack of memory; asking for at least 1
    // byte keeps an empty request a success.
    m_record = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(bytes, 1)));
    if (m_record == nullptr)
        return kErrPictureNoMemory;
    m_recordSize = bytes;
    return kResultOk;
}

// The buffer only grows, so a later, shorter list reuses it. The first call passes null to
// realloc, which then acts as malloc.
ResultCode DMFPlayer::ReservePoints(unsigned count) {
    if (count <= m_pointCapacity)
        return kResultOk;
    // The result goes to a temporary first: when realloc fails the old block is still valid, and
    // m_points and its capacity go on describing it.
    void* grown = std::realloc(m_points, sizeof(DPoint) * size_t(count));
    if (grown == nullptr)
        return kErrPictureNoMemory;
    m_points = static_cast<DPoint*>(grown);
    m_pointCapacity = count;
    return kResultOk;
}

// A COLORREF holds red in its lowest byte, then green, then blue; the top byte goes into the first
// field. For example 0x00FF8000 gives 0x00, red 0x00, green 0x80, blue 0xFF.
DRGBValue DMFPlayer::ConvertColor(uint32_t colorref) {
    return DRGBValue{uint8_t(colorref >> 24), uint8_t(colorref), uint8_t(colorref >> 8),
                     uint8_t(colorref >> 16)};
}

void DMFPlayer::ConvertBrush(DBrush* brush, DRGBValue* colour) const {
    // [MS-WMF] HatchStyle to the canvas's hatch kinds: the two diagonals are the other way
    // round.
    static const uint16_t kHatch[] = {0, 1, 3, 2, 4, 5};
    switch (brushStyle) {
    case kBrushSolid:
        brush->style = 1;
        brush->hatch = 0;
        *colour = ConvertColor(brushColor);
        break;
    case kBrushHatched:
        brush->style = 2;
        // A hatch number past the table's six entries becomes 0 instead of reading beyond the
        // array.
        brush->hatch = brushHatch < 6 ? kHatch[brushHatch] : 0;
        *colour = ConvertColor(brushColor);
        break;
    // Null, pattern and any other styles become a hollow brush, paired with the background colour.
    default:
        brush->style = 0;
        brush->hatch = 0;
        *colour = ConvertColor(backColor);
        break;
    }
}

void DMFPlayer::ConvertPen(DPen* pen, DRGBValue* colour) const {
    // The low four bits hold the line style; the bits above carry end caps, joins and the pen
    // type, which are ignored. So 0x0205 is still the null pen, style 5.
    switch (penStyle & 0x0F) {
    case 1:
        pen->style = 2;
        break;
    case 2:
    case 8:
        pen->style = 3;
        break;
    case 3:
    case 4:
        pen->style = 4;
        break;
    case 5:
        pen->style = 0;
        break;
    // Solid pens, and the styles without a case of their own, are drawn solid.
    default:
        pen->style = 1;
        break;
    }
    // Converting a double that is out of range to unsigned is undefined, so both ends are cut
    // first. The negated test also sends NaN to 0. Fractions are dropped: 2.7 gives 2.
    auto cut = [](double v) -> unsigned {
        if (!(v > 0))
            return 0;
        return v >= 4294967295.0 ? 0xFFFFFFFFu : unsigned(v);
    };
    pen->width = cut(penWidth);
    pen->height = cut(penHeight);
    // A pen that is cut to 0 in either direction is hidden, like the null pen: a width of 0.5
    // becomes 0 and so style 0.
    if (pen->width == 0 || pen->height == 0)
        pen->style = 0;
    *colour = ConvertColor(penColor);
}

// Each output may be null, and is then skipped, so a caller can ask for just the parts it needs.
ResultCode DMFPlayer::ConvertFont(VString* name, int32_t* kind, double* height, bool* bold,
                                  bool* italic) const {
    // A face name that fills all 32 bytes has no NUL, so the search for its end is bounded by the
    // array.
    size_t length = strnlen(font.faceName, sizeof font.faceName);
    if (name != nullptr)
        OSTX_TRY(name->SetString(font.faceName, unsigned(length), VString::kEncodeWindows1252));
    if (kind != nullptr) {
        // The high four bits name the family and the low ones the pitch: 0x12 is a roman face of
        // variable pitch and gives kind 2. Swiss, script and unspecified families fall to kind 3.
        switch (font.pitchAndFamily & 0xF0) {
        case 0x10: // roman
            *kind = 2;
            break;
        case 0x30: // modern
            *kind = 1;
            break;
        case 0x50: // decorative
            *kind = 4;
            break;
        default:
            *kind = 3;
            break;
        }
    }
    if (height != nullptr)
        *height = TranslateHeightMagnitude(double(uint16_t(font.height)));
    // The usual weight of 400, and 0 for no preference, are not bold; medium, 500, already counts
    // as bold.
    if (bold != nullptr)
        *bold = font.weight >= 500;
    if (italic != nullptr)
        *italic = font.italic != 0;
    return kResultOk;
}

// The foreground is set twice, for the brush and then for the pen, so the pen colour is the one
// left on the canvas. Callers that need another colour must set it after this call.
ResultCode DMFPlayer::SetCanvasProperties(ICanvas* c) {
    if (c == nullptr)
        return kErrBadArgument;
    DBrush brush;
    DRGBValue colour;
    ConvertBrush(&brush, &colour);
    OSTX_TRY(c->SetBrush(&brush.style, &brush.hatch));
    OSTX_TRY(c->SetForegroundColor(&colour));
    DPen pen;
    ConvertPen(&pen, &colour);
    OSTX_TRY(c->SetPen(&pen.style, pen.width, pen.height));
    OSTX_TRY(c->SetForegroundColor(&colour));
    // With an empty face name the canvas keeps the font it already has.
    if (font.faceName[0] != '\0') {
        VString name;
        int32_t kind = 3;
        double height = 0;
        bool bold = false, italic = false;
        OSTX_TRY(ConvertFont(&name, &kind, &height, &bold, &italic));
        // Sizes beyond any page are cut; a size of 0 would leave no font at all.
        uint32_t size = uint32_t(std::clamp(height, 1.0, 16384.0));
        // The spec points at the local `name`, which lives until the end of this block and so
        // outlasts the SetFont call.
        DFontSpec spec{&name, IZuvFontManager::kWestern, kind, size, bold, italic, 1.0f};
        bool exact = false;
        OSTX_TRY(c->SetFont(spec, &exact));
    }
    return kResultOk;
}

namespace {

/// A length along one axis from device units to canvas units: the frame's window onto the
/// destination, then the viewport scale. A non-zero result nearer 0 than 1 keeps its sign and
/// becomes 1 or -1.
double DeviceToCanvas(double device, int32_t destSize, int32_t windowExt, double scale) {
    // A 1024-unit window on a destination 512 wide halves a length: 100 becomes 50. A negative
    // window extent makes the result negative.
    double r = double(destSize) * device / double(windowExt);
    r *= scale;
    // With a destination of 300 and a window of 1000, a length of 1 gives 0.3 and becomes 1; with
    // a window of -1000 it becomes -1. An exact 0 stays 0.
    if (std::fabs(r) < 1 && r != 0)
        r = std::copysign(1.0, r);
    return r;
}

bool BrushIsSolid(const DBrush& b) {
    return b.style == 1;
}

} // namespace

// A length takes the transform's scale but not its offset, which moves points without changing
// sizes. The page scale counts by magnitude only, so the sign of the result comes from the length
// itself, the transform, the destination, the window extent and the extra scale.
double DMFPlayer::TranslateWidth(double w) const {
    if (transformed)
        w *= transform.eM11;
    w *= std::fabs(pageScaleX);
    return DeviceToCanvas(w * pixelWidth, dest.width, windowExtX, scaled ? scaleX : 1.0);
}

double DMFPlayer::TranslateHeight(double h) const {
    if (transformed)
        h *= transform.eM22;
    h *= std::fabs(pageScaleY);
    return DeviceToCanvas(h * pixelHeight, dest.height, windowExtY, scaled ? scaleY : 1.0);
}

double DMFPlayer::TranslateWidthMagnitude(double w) const {
    return std::fabs(TranslateWidth(w));
}

double DMFPlayer::TranslateHeightMagnitude(double h) const {
    return std::fabs(TranslateHeight(h));
}

// Sets colours only: the converted styles go back to the caller, while the canvas's own brush and
// pen stay as they were last set, for instance by SetCanvasProperties. The pen colour is returned
// because the caller needs it once the fill is done.
ResultCode DMFPlayer::BeginFill(ICanvas* c, bool withBackground, DBrush* brush, DPen* pen,
                                DRGBValue* penColour) {
    DRGBValue brushColour;
    ConvertBrush(brush, &brushColour);
    ConvertPen(pen, penColour);
    if (withBackground && !BrushIsSolid(*brush)) {
        DRGBValue back = ConvertColor(backColor);
        OSTX_TRY(c->SetBackgroundColor(&back));
    }
    return c->SetForegroundColor(&brushColour);
}

ResultCode DMFPlayer::RenderRect(DRect* rect, ICanvas* c) {
    DBrush brush;
    DPen pen;
    DRGBValue penColour;
    // The background colour is set only in opaque mode (2); in transparent mode the canvas keeps
    // the one it has.
    OSTX_TRY(BeginFill(c, backMode == 2, &brush, &pen, &penColour));
    OSTX_TRY(c->FillRect(rect, 0));
    OSTX_TRY(c->SetForegroundColor(&penColour));
    return c->DrawRect(rect, 0);
}

ResultCode DMFPlayer::RenderEllipse(DRect* rect, ICanvas* c) {
    DBrush brush;
    DPen pen;
    DRGBValue penColour;
    OSTX_TRY(BeginFill(c, true, &brush, &pen, &penColour));
    OSTX_TRY(c->FillEllipse(rect));
    OSTX_TRY(c->SetForegroundColor(&penColour));
    return c->DrawEllipse(rect);
}

ResultCode DMFPlayer::RenderPolygon(unsigned count, DPoint* points, ICanvas* c) {
    // An empty list is not an error: it draws nothing and reports success.
    if (count == 0 || points == nullptr)
        return kResultOk;
    // The canvas takes 16-bit counts: a longer list draws its first 65,535 points.
    auto n = static_cast<unsigned short>(std::min(count, 0xFFFFu));
    DBrush brush;
    DPen pen;
    DRGBValue penColour;
    OSTX_TRY(BeginFill(c, true, &brush, &pen, &penColour));
    // Fill mode 2 is the winding rule; any other value uses even-odd.
    OSTX_TRY(c->FillPolygon(n, points, polyFillMode == 2 ? kFillWinding : kFillEvenOdd));
    // The pen style is 0 for the null pen and also for a pen whose width or height was cut to 0.
    if (BrushIsSolid(brush) && pen.style == 0) {
        // A filled polygon without outline gets its edge in the brush colour, so that
        // neighbouring polygons meet without a hairline gap between them.
        unsigned short oldStyle = 0;
        unsigned oldWidth = 1, oldHeight = 1;
        // The foreground still holds the brush colour from BeginFill, so only the pen style has to
        // change. The old style is put back afterwards, so that the next shape does not get an
        // outline it did not ask for.
        OSTX_TRY(c->GetPen(&oldStyle, &oldWidth, &oldHeight));
        unsigned short solid = 1;
        OSTX_TRY(c->SetPen(&solid, oldWidth, oldHeight));
        OSTX_TRY(c->DrawPolygon(n, points));
        return c->SetPen(&oldStyle, oldWidth, oldHeight);
    }
    OSTX_TRY(c->SetForegroundColor(&penColour));
    return c->DrawPolygon(n, points);
}

ResultCode DMFPlayer::RenderPie(DRect* rect, DPoint* start, DPoint* end, ICanvas* c) {
    DBrush brush;
    DPen pen;
    DRGBValue penColour;
    OSTX_TRY(BeginFill(c, true, &brush, &pen, &penColour));
    OSTX_TRY(c->FillPie(rect, start, end));
    OSTX_TRY(c->SetForegroundColor(&penColour));
    return c->DrawPie(rect, start, end);
}

ResultCode DMFPlayer::RenderChord(DRect* rect, DPoint* start, DPoint* end, ICanvas* c) {
    DBrush brush;
    DPen pen;
    DRGBValue penColour;
    OSTX_TRY(BeginFill(c, false, &brush, &pen, &penColour));
    OSTX_TRY(c->FillChord(rect, start, end));
    OSTX_TRY(c->SetForegroundColor(&penColour));
    return c->DrawChord(rect, start, end);
}

// An arc has no interior, so the brush and the background colour are not touched; only the pen's
// colour is applied.
ResultCode DMFPlayer::RenderArc(DRect* rect, DPoint* start, DPoint* end, ICanvas* c) {
    DPen pen;
    DRGBValue penColourValue;
    ConvertPen(&pen, &penColourValue);
    OSTX_TRY(c->SetForegroundColor(&penColourValue));
    return c->DrawArc(rect, start, end);
}

// `chars` must hold `count` bytes, or twice as many when `wide`. `at` is a copy, so aligning the
// text does not move the caller's point.
ResultCode DMFPlayer::DrawRecordText(const uint8_t* chars, unsigned count, bool wide, DPoint at) {
    // UTF-16 throughout, so that every character, surrogate pairs included, reaches the canvas
    // as itself; single-byte text is in the Windows code page.
    auto* units = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * count));
    if (units == nullptr)
        return kErrPictureNoMemory;
    for (unsigned i = 0; i < count; ++i) {
        // Bytes below 0x80 are the same in ASCII and Unicode; only the upper half needs the code
        // page conversion.
        if (wide)
            units[i] = get_ule16(chars + 2 * i);
        else
            units[i] =
                chars[i] < 0x80
                    ? chars[i]
                    : VString::ConvertCharWinToUnicode(chars[i], VString::kEncodeWindows1252);
    }
    VString text;
    ResultCode rc = text.SetString(units, count, VString::kEncodeUTF16LE);
    // The units are freed before `rc` is tested, so a failed SetString does not leak them.
    std::free(units);
    OSTX_TRY(rc);
    // This comes first because it leaves the pen colour and the selected brush on the canvas,
    // which the text colour and solid brush below replace. It also sets the font that AlignText
    // measures with.
    OSTX_TRY(SetCanvasProperties(canvas));
    DRGBValue colour = ConvertColor(textColor);
    OSTX_TRY(canvas->SetForegroundColor(&colour));
    // Glyphs are filled with the brush: text shows in its colour whatever brush is selected.
    unsigned short solid = 1, noHatch = 0;
    OSTX_TRY(canvas->SetBrush(&solid, &noHatch));
    OSTX_TRY(AlignText(&text, textAlign, &at, canvas));
    return canvas->DrawCharsAt(&text, 0, text.GetNumChars(), &at);
}

ResultCode DMFPlayer::DrawDIB(const uint8_t* dib, unsigned bytes, const DRect& destination) {
    // A destination given with a negative size draws the bitmap unmirrored into the same area.
    DRect r = destination;
    // A width of -40 at x 100 becomes x 60 and width 40. The arithmetic is done in doubles because
    // negating the smallest int32_t would overflow.
    if (r.width < 0) {
        r.x = ClampToInt32(double(r.x) + r.width);
        r.width = ClampToInt32(-double(r.width));
    }
    if (r.height < 0) {
        r.y = ClampToInt32(double(r.y) + r.height);
        r.height = ClampToInt32(-double(r.height));
    }
    auto* stream = new (std::nothrow) DPointerStream;
    if (stream == nullptr)
        return kErrPictureNoMemory;
    ResultCode rc = stream->Init(const_cast<uint8_t*>(dib), bytes);
    if (rc == kResultOk) {
        DGraphicParams params(kGraphicDIB, stream, &r, nullptr, nullptr, kRenderScaled, true,
                              false);
        rc = canvas->RenderGraphic(&params);
    }
    // Reached whether or not Init and drawing succeeded, so this method's reference to the stream
    // is given up on either path.
    stream->ReleaseStream();
    return rc;
}

ResultCode DMFPlayer::AddToObjectList(wmfObject_t* object, unsigned* index) {
    if (object == nullptr || index == nullptr)
        return kErrBadArgument;
    unsigned count = objects.GetCount();
    wmfObject_t* items = objects.GetData();
    // The lowest free slot must win: Windows metafile records refer to objects by the index this
    // rule gives them, so another choice would make later selections pick the wrong object.
    for (unsigned i = 0; i < count; ++i) {
        if (items[i].type == kObjectFree) {
            items[i] = *object;
            *index = i;
            return kResultOk;
        }
    }
    if (count >= objectLimit)
        return kErrPictureMalformed;
    OSTX_TRY(objects.AddItem(*object));
    *index = count;
    return kResultOk;
}

ResultCode DMFPlayer::SetObjectAt(unsigned index, const wmfObject_t& object) {
    // Testing the limit before the table grows keeps a huge index in a record from allocating
    // slots up to it.
    if (index >= objectLimit)
        return kErrPictureMalformed;
    wmfObject_t freeSlot = {};
    // A zeroed object has type kObjectFree, so the gap reads as free slots. With 3 entries and
    // index 5, three are added and the last of them is then overwritten.
    while (objects.GetCount() <= index)
        OSTX_TRY(objects.AddItem(freeSlot));
    objects.GetData()[index] = object;
    return kResultOk;
}

// The values are copied into the state, so the object may be deleted or its slot reused while it
// stays selected.
void DMFPlayer::SelectObject(const wmfObject_t& object) {
    switch (object.type) {
    case kObjectPen:
        penStyle = object.pen.style;
        penWidth = object.pen.width;
        penHeight = object.pen.height;
        penColor = object.pen.color;
        break;
    case kObjectBrush:
        brushStyle = object.brush.style;
        brushHatch = object.brush.hatch;
        brushColor = object.brush.color;
        break;
    case kObjectFont:
        font = object.font;
        break;
    default:
        break;
    }
}

ResultCode DMFPlayer::SelectTableObject(unsigned index) {
    if (index >= objectLimit)
        return kErrPictureMalformed;
    if (index < objects.GetCount()) // a slot never filled is free
        SelectObject(objects.GetData()[index]);
    return kResultOk;
}

ResultCode DMFPlayer::DeleteTableObject(unsigned index) {
    if (index >= objectLimit)
        return kErrPictureMalformed;
    // Only the type is reset and the table does not shrink, so the other indices stay valid and
    // AddToObjectList can reuse the slot.
    if (index < objects.GetCount())
        objects.GetData()[index].type = kObjectFree;
    return kResultOk;
}

void DMFPlayer::ModifyWorldTransform(wmfXform_t* current, const wmfXform_t* given, unsigned mode) {
    if (current == nullptr)
        return;
    // The product applies `a` first and then `b`. It is built in a separate result, so `current`
    // may be an operand and the target at once.
    auto multiply = [](const wmfXform_t& a, const wmfXform_t& b) {
        wmfXform_t r;
        r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
        r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
        r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
        r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
        r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
        r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
        return r;
    };
    switch (mode) {
    case 1:
        *current = wmfXform_t{1, 0, 0, 1, 0, 0};
        break;
    // Mode 2 applies the given transform before the current one, mode 3 after it. With a current
    // shift of 10 and a given scale of 2, x = 5 maps to 5 * 2 + 10 = 20 in mode 2 and to (5 + 10)
    // * 2 = 30 in mode 3.
    case 2:
        if (given != nullptr)
            *current = multiply(*given, *current);
        break;
    case 3:
        if (given != nullptr)
            *current = multiply(*current, *given);
        break;
    default:
        break;
    }
}

ResultCode DMFPlayer::MassageDestRect(DRect* rect, ICanvas* c) {
    if (rect == nullptr || c == nullptr)
        return kErrBadArgument;
    DRect bounds = {};
    OSTX_TRY(c->GetCanvasSize(&bounds));
    // The edges are computed in 64 bits, since x plus width can pass the int32_t range. On a
    // canvas from 0 to 100, a rectangle at -10 with width 50 becomes 0 with width 40.
    int64_t left = std::max<int64_t>(rect->x, bounds.x);
    int64_t top = std::max<int64_t>(rect->y, bounds.y);
    int64_t right =
        std::min<int64_t>(int64_t(rect->x) + rect->width, int64_t(bounds.x) + bounds.width);
    int64_t bottom =
        std::min<int64_t>(int64_t(rect->y) + rect->height, int64_t(bounds.y) + bounds.height);
    rect->x = int32_t(left);
    rect->y = int32_t(top);
    // A rectangle wholly outside the canvas would get a negative size here; it becomes 0 instead.
    rect->width = int32_t(std::max<int64_t>(right - left, 0));
    rect->height = int32_t(std::max<int64_t>(bottom - top, 0));
    return kResultOk;
}

CanvasTextAnchorPoint DMFPlayer::AnchorForAlignment(uint32_t align) {
    // Baseline alignment (0x18) contains the bottom bit (0x08), so it has to be tested first or it
    // would be taken for bottom.
    if ((align & 0x18) == 0x18)
        return kAnchorBaseline;
    if ((align & 0x08) != 0)
        return kAnchorBottom;
    return kAnchorTop;
}

// The canvas must already have the text's font, because the width is measured with it. For a width
// of 40 at x 100, right alignment gives 60 and centring 80; left alignment returns without
// measuring.
ResultCode DMFPlayer::AlignText(VString* text, uint32_t align, DPoint* at, ICanvas* c) {
    uint32_t horizontal = align & 0x06; // TA_LEFT 0, TA_RIGHT 2, TA_CENTER 6
    if (horizontal != 2 && horizontal != 6)
        return kResultOk;
    unsigned width = 0;
    OSTX_TRY(c->GetTextCharsBounds(text, 0, text->GetNumChars(), &width));
    at->x = ClampToInt32(double(at->x) - (horizontal == 6 ? width / 2.0 : double(width)));
    return kResultOk;
}

// A point is 1/72 inch: 0.1 mm is 72 / 254 points, 0.01 inch is 0.72, and a twip, a twentieth of a
// point, is 0.05. Other map modes leave pen widths unscaled.
double DMFPlayer::PenWidthFactor() const {
    switch (mapMode) {
    case 2: // MM_LOMETRIC
        return 0.2834645669291339;
    case 3: // MM_HIMETRIC
        return 0.02834645669291339;
    case 4: // MM_LOENGLISH
        return 0.72;
    case 5: // MM_HIENGLISH
        return 0.07200000000000001;
    case 6: // MM_TWIPS
        return 0.05;
    default:
        return 1.0;
    }
}

// The fields copied here and those in RestoreState must stay the same set: one saved but not
// restored would leak its value out of the saved section.
ResultCode DMFPlayer::SaveState() {
    wmfDC_t dc = {};
    dc.windowOrgX = windowOrgX;
    dc.windowOrgY = windowOrgY;
    dc.windowExtX = windowExtX;
    dc.windowExtY = windowExtY;
    dc.currentPosX = currentPosX;
    dc.currentPosY = currentPosY;
    dc.scaled = scaled;
    dc.scaleX = scaleX;
    dc.scaleY = scaleY;
    dc.transformed = transformed;
    dc.transform = transform;
    dc.mapMode = mapMode;
    dc.pageWindowOrgX = pageWindowOrgX;
    dc.pageWindowOrgY = pageWindowOrgY;
    dc.pageWindowExtX = pageWindowExtX;
    dc.pageWindowExtY = pageWindowExtY;
    dc.viewportOrgX = viewportOrgX;
    dc.viewportOrgY = viewportOrgY;
    dc.viewportExtX = viewportExtX;
    dc.viewportExtY = viewportExtY;
    dc.pageScaleX = pageScaleX;
    dc.pageScaleY = pageScaleY;
    return savedStates.Push(dc);
}

void DMFPlayer::RestoreState() {
    // Nothing saved: an empty stack would hand back a zero window extent.
    if (savedStates.GetCount() == 0)
        return;
    // States come back in reverse order of saving, each pop undoing the latest SaveState. The
    // selected pen, brush, font and colours keep their present values.
    wmfDC_t dc = savedStates.Pop();
    windowOrgX = dc.windowOrgX;
    windowOrgY = dc.windowOrgY;
    windowExtX = dc.windowExtX;
    windowExtY = dc.windowExtY;
    currentPosX = dc.currentPosX;
    currentPosY = dc.currentPosY;
    scaled = dc.scaled;
    scaleX = dc.scaleX;
    scaleY = dc.scaleY;
    transformed = dc.transformed;
    transform = dc.transform;
    mapMode = dc.mapMode;
    pageWindowOrgX = dc.pageWindowOrgX;
    pageWindowOrgY = dc.pageWindowOrgY;
    pageWindowExtX = dc.pageWindowExtX;
    pageWindowExtY = dc.pageWindowExtY;
    viewportOrgX = dc.viewportOrgX;
    viewportOrgY = dc.viewportOrgY;
    viewportExtX = dc.viewportExtX;
    viewportExtY = dc.viewportExtY;
    pageScaleX = dc.pageScaleX;
    pageScaleY = dc.pageScaleY;
}
