// The state that Windows and enhanced metafiles build up record by record (colours, modes, the
// selected pen, brush and font, the object table, the window mapping, the world transform and
// the saved states), and the drawing of shapes with it. DWMFPlayer and DEMFPlayer decode the
// records and call this base. Not for use outside the players and their tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/containers.h"
#include "core/rect.h"
#include "core/result.h"
#include "graphics/picture.h"

class VString;

// Object kinds in the table. Kinds the players do not draw (palettes, regions, colour spaces)
// still hold their slot, so that later indices stay those of the metafile.
constexpr uint32_t kObjectFree = 0;
constexpr uint32_t kObjectPen = 1;
constexpr uint32_t kObjectBrush = 2;
constexpr uint32_t kObjectPalette = 3;
constexpr uint32_t kObjectRegion = 4;
constexpr uint32_t kObjectFont = 6;
constexpr uint32_t kObjectOther = 7;

// [MS-WMF] BrushStyle values the players meet.
constexpr uint16_t kBrushSolid = 0;
constexpr uint16_t kBrushNull = 1;
constexpr uint16_t kBrushHatched = 2;
constexpr uint16_t kBrushPattern = 3;
constexpr uint16_t kBrushDibPattern = 5;
// [MS-WMF] PenStyle: the null pen.
constexpr uint16_t kPenNull = 5;

struct wmfPen {
    uint16_t style;
    double width, height; // canvas units
    uint32_t color;       // COLORREF
};

struct wmfBrush {
    uint16_t style, hatch;
    uint32_t color;
};

struct wmfFont {
    int16_t height, width, escapement, orientation, weight;
    uint8_t italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality,
        pitchAndFamily;
    char faceName[32]; // 8-bit characters, NUL-terminated when shorter than 32
};

/// One entry of the object table; `type` says which member holds the object.
struct wmfObject_t {
    uint32_t type;
    wmfPen pen;
    wmfBrush brush;
    wmfFont font;
};

/// A world transform: (x, y) -> (x*eM11 + y*eM21 + eDx, x*eM12 + y*eM22 + eDy).
struct wmfXform_t {
    double eM11, eM12, eM21, eM22, eDx, eDy;
};

/// One state saved by SaveDC: the mapping, not the objects or colours.
struct wmfDC_t {
    int32_t windowOrgX, windowOrgY;
    int32_t windowExtX, windowExtY;
    int32_t currentPosX, currentPosY;
    bool scaled;
    double scaleX, scaleY;
    bool transformed;
    wmfXform_t transform;
    uint32_t mapMode;
    int32_t pageWindowOrgX, pageWindowOrgY, pageWindowExtX, pageWindowExtY;
    int32_t viewportOrgX, viewportOrgY, viewportExtX, viewportExtY;
    double pageScaleX, pageScaleY;
};

/// A canvas brush (0 hollow, 1 solid, 2 hatched) and a canvas pen.
struct DBrush {
    uint16_t style, hatch;
};
struct DPen {
    uint16_t style;
    unsigned width, height;
};

class DMFPlayer : public DRecordPlayer {
public:
    DMFPlayer();
    ~DMFPlayer() override;

    /// The eight one-byte fields of a LOGFONT, italic to pitch and family, from `p`.
    static void ReadFontFlags(const uint8_t* p, wmfFont* f);

    static DRGBValue ConvertColor(uint32_t colorref);
    void ConvertBrush(DBrush* brush, DRGBValue* colour) const;
    void ConvertPen(DPen* pen, DRGBValue* colour) const;
    /// The selected font as a canvas request: name (Windows-1252), kind (the font manager's
    /// family kinds), height in canvas units, bold and italic.
    OSTX_NODISCARD ResultCode ConvertFont(VString* name, int32_t* kind, double* height, bool* bold,
                                          bool* italic) const;
    /// Brush, pen and font of the current state onto the canvas; the first failure returns.
    OSTX_NODISCARD ResultCode SetCanvasProperties(ICanvas* canvas);
    /// A logical width or height in canvas units, signed as the mapping makes it (a window
    /// with a negative extent turns it round); a non-zero result nearer 0 than 1 becomes 1 or
    /// -1, so that a mapped size never vanishes.
    double TranslateWidth(double w) const;
    double TranslateHeight(double h) const;
    /// The magnitude of a mapped width or height, at least 1 when not 0: for pens and fonts,
    /// whose size does not depend on which way the axes point.
    double TranslateWidthMagnitude(double w) const;
    double TranslateHeightMagnitude(double h) const;

    OSTX_NODISCARD ResultCode RenderRect(DRect* rect, ICanvas* canvas);
    OSTX_NODISCARD ResultCode RenderEllipse(DRect* rect, ICanvas* canvas);
    OSTX_NODISCARD ResultCode RenderPolygon(unsigned count, DPoint* points, ICanvas* canvas);
    OSTX_NODISCARD ResultCode RenderPie(DRect* rect, DPoint* start, DPoint* end, ICanvas* canvas);
    OSTX_NODISCARD ResultCode RenderChord(DRect* rect, DPoint* start, DPoint* end, ICanvas* canvas);
    OSTX_NODISCARD ResultCode RenderArc(DRect* rect, DPoint* start, DPoint* end, ICanvas* canvas);
    /// Draws text in the text colour at `at`, aligned by `textAlign`: `count` characters of
    /// the Windows code page, or (`wide`) UTF-16LE units.
    OSTX_NODISCARD ResultCode DrawRecordText(const uint8_t* chars, unsigned count, bool wide,
                                             DPoint at);
    /// Hands a device-independent bitmap (info header, colours and bits) to the canvas, drawn
    /// into `destination`.
    OSTX_NODISCARD ResultCode DrawDIB(const uint8_t* dib, unsigned bytes, const DRect& destination);

    /// Stores the object in the first free slot, or appends it while the table is below its
    /// limit; kErrPictureMalformed when the table is full.
    OSTX_NODISCARD ResultCode AddToObjectList(wmfObject_t* object, unsigned* index);
    /// Stores the object at `index`, growing the table with free slots up to its limit;
    /// kErrPictureMalformed for an index at or past the limit.
    OSTX_NODISCARD ResultCode SetObjectAt(unsigned index, const wmfObject_t& object);
    /// Makes the table entry at `index` the selected pen, brush or font. A free slot or an
    /// object that is not drawn changes nothing; an index at or past the table's limit gives
    /// kErrPictureMalformed.
    OSTX_NODISCARD ResultCode SelectTableObject(unsigned index);
    /// Frees the slot at `index`; kErrPictureMalformed at or past the table's limit.
    OSTX_NODISCARD ResultCode DeleteTableObject(unsigned index);
    /// Selects a pen, brush or font object without storing it.
    void SelectObject(const wmfObject_t& object);
    static void ModifyWorldTransform(wmfXform_t* current, const wmfXform_t* given, unsigned mode);
    /// Cuts `rect` to the canvas's bounds.
    OSTX_NODISCARD ResultCode MassageDestRect(DRect* rect, ICanvas* canvas);
    /// The canvas text anchor for a text-alignment value.
    static CanvasTextAnchorPoint AnchorForAlignment(uint32_t align);
    /// Moves a text's reference point left by its width (TA_RIGHT) or half of it
    /// (TA_CENTER) on the canvas's current font.
    OSTX_NODISCARD ResultCode AlignText(VString* text, uint32_t align, DPoint* at, ICanvas* canvas);
    /// Points per logical unit of the map mode, for pen widths.
    double PenWidthFactor() const;
    /// Pushes the mapping state; RestoreState pops it (an empty stack changes nothing).
    OSTX_NODISCARD ResultCode SaveState();
    void RestoreState();
    /// The state a new player starts from, also the font's default.
    static wmfFont DefaultFont();

    // The state, as the records leave it.
    uint32_t backColor = 0x00FFFFFF;
    uint32_t mapMode = 8;
    uint16_t polyFillMode = 1;
    uint32_t backMode = 2;
    uint32_t textColor = 0;
    uint16_t brushStyle = kBrushNull, brushHatch = 0;
    uint32_t brushColor = 0;
    uint16_t penStyle = 0;
    double penWidth = 1.0, penHeight = 1.0;
    uint32_t penColor = 0;
    wmfFont font;
    double pixelWidth = 1.0, pixelHeight = 1.0;
    DVector<wmfObject_t> objects;
    unsigned objectLimit = 0; // most slots the table may hold
    int32_t windowOrgX = 0, windowOrgY = 0;
    int32_t windowExtX = 1024, windowExtY = 1024;
    int32_t currentPosX = 0, currentPosY = 0;
    bool scaled = false;
    double scaleX = 1.0, scaleY = 1.0;
    bool transformed = false;
    wmfXform_t transform = {1, 0, 0, 1, 0, 0};
    DStack<wmfDC_t> savedStates;
    // The page mapping of enhanced metafiles, from logical to device units: the logical
    // window and the device viewport, and the device units per logical unit that the map
    // mode and the two give (1 in Windows metafiles, whose window maps straight onto the
    // destination).
    int32_t pageWindowOrgX = 0, pageWindowOrgY = 0, pageWindowExtX = 1, pageWindowExtY = 1;
    int32_t viewportOrgX = 0, viewportOrgY = 0, viewportExtX = 1, viewportExtY = 1;
    double pageScaleX = 1.0, pageScaleY = 1.0;
    uint32_t textAlign = 0;

protected:
    /// With a canvas: saves its state, anchors text at the top and clips to the destination.
    OSTX_NODISCARD ResultCode BeginMetafile();
    /// Grows the point scratch to hold at least `count` points.
    OSTX_NODISCARD ResultCode ReservePoints(unsigned count);
    /// The brush and pen of the state in canvas terms, made ready to fill: the background
    /// colour set for a brush that is not solid (when `withBackground`), and the brush colour
    /// as the foreground.
    OSTX_NODISCARD ResultCode BeginFill(ICanvas* c, bool withBackground, DBrush* brush, DPen* pen,
                                        DRGBValue* penColour);

    /// Replaces the record buffer with one of `bytes`; the old one is freed first, so that a
    /// player initialised twice, or a buffer grown for a large record, leaks nothing.
    OSTX_NODISCARD ResultCode ReserveRecord(uint32_t bytes);

    uint8_t* m_record = nullptr; // the record being played
    uint32_t m_recordSize = 0;
    wmfObject_t m_object = {};  // the object a record creates
    DPoint* m_points = nullptr; // scratch for point lists
    unsigned m_pointCapacity = 0;
};

/// One entry of a player's dispatch table: a record type, the fewest parameter bytes that its
/// fixed fields take, and the member function that plays it. Every record type's size rule
/// and handler stand together in one line of the table.
template <class Player, class Type> struct RecordHandler {
    Type type;
    uint32_t minimum;
    ResultCode (Player::*play)(Type type, const uint8_t* params, uint32_t length);
};

/// Whether a dispatch table is sorted by type without repeats, as FindRecordHandler needs.
template <class Entry, size_t N> constexpr bool RecordTableIsSorted(const Entry (&table)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (!(table[i - 1].type < table[i].type))
            return false;
    return true;
}

/// The entry of `type` in a sorted dispatch table, or null when the table has none.
template <class Entry, size_t N, class Type>
const Entry* FindRecordHandler(const Entry (&table)[N], Type type) {
    const Entry* end = table + N;
    const Entry* it =
        std::lower_bound(table, end, type, [](const Entry& e, Type t) { return e.type < t; });
    return it != end && it->type == type ? it : nullptr;
}

/// A rectangle from two corners, with a positive size.
DRect RectFromCorners(DPoint a, DPoint b);
