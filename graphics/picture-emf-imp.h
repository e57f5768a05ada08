// The enhanced metafile player: plays an enhanced metafile ([MS-EMF]) onto a canvas record by
// record, on the shared metafile state. Not for use outside the player and its tests; users
// call RenderEMFGraphic (picture-emf.h).
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/metafile-imp.h"
#include "graphics/metafile-player-imp.h"

class DEMFPlayer : public DMFPlayer {
public:
    DEMFPlayer() = default;
    ~DEMFPlayer() override;

    /// Reads the header and sets the mapping from its frame; with a canvas, saves the canvas
    /// state and clips to the destination. A frame of zero width or height is refused with
    /// kErrPictureMalformed. A player may be initialised again: it then drops the parser,
    /// buffer and objects of the earlier stream.
    OSTX_NODISCARD ResultCode Init(IZuvStream* stream, DRect* destRect, ICanvas* canvas) override;

    /// A logical point (32-bit) in canvas units.
    DPoint TranslateCoords(int32_t x, int32_t y) const;
    DPoint TranslateCoords(double x, double y) const;

    DEMFParser* parser = nullptr;

private:
    bool HasParser() const override { return parser != nullptr; }
    OSTX_NODISCARD ResultCode PlayNextRecord(bool* end) override;
    /// Plays one record through the dispatch table: a type past those [MS-EMF] defines, or
    /// a record too short for its fixed fields, gives kErrPictureMalformed; defined types
    /// without a handler are passed over.
    OSTX_NODISCARD ResultCode PlayRecord(uint32_t type, const uint8_t* p, uint32_t length);

    // Record handlers: `p` holds the record's `length` parameter bytes (after its type and
    // size), at least as many as the table's minimum for the type.
    OSTX_NODISCARD ResultCode PlayPoly(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayPolyPoly(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayBeginPath(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayEndPath(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayCloseFigure(uint32_t, const uint8_t* p, uint32_t length);
    /// Fills, strokes, or fills and strokes the path; it is used up either way.
    OSTX_NODISCARD ResultCode PlayDrawPath(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayDropPath(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetOrigin(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetExtent(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetMapMode(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetMode(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetTextAlign(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetColour(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayMoveTo(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySaveDC(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayRestoreDC(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayWorldTransform(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySelectObject(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayCreatePen(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayExtCreatePen(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayCreateBrush(uint32_t, const uint8_t* p, uint32_t length);
    /// Objects that are not drawn (pattern brushes, palettes, colour spaces) but take a slot.
    OSTX_NODISCARD ResultCode PlayCreatePlaceholder(uint32_t type, const uint8_t* p,
                                                    uint32_t length);
    OSTX_NODISCARD ResultCode PlayDeleteObject(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayCreateFont(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayBox(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayArc(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayLineTo(uint32_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayText(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayBlt(uint32_t type, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayStretchDIBits(uint32_t, const uint8_t* p, uint32_t length);
    /// One figure of the path being built, in canvas units.
    struct Figure {
        std::vector<DPoint> points;
        bool closed = false;
    };
    /// The figure that drawing in a path adds to: the last one while it is open, else a new
    /// one starting at the current position.
    Figure& OpenFigure();
    OSTX_NODISCARD ResultCode FillFigures();
    OSTX_NODISCARD ResultCode StrokeFigures();
    /// Hands the device-independent bitmap of a record (its info header and colours at
    /// `offBmi`, its bits at `offBits`, offsets from the record's start) to the canvas.
    OSTX_NODISCARD ResultCode PlayBitmap(const uint8_t* p, uint32_t length, uint32_t offBmi,
                                         uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                                         DRect* destination);
    OSTX_NODISCARD ResultCode CreateObject(uint32_t index, const wmfObject_t& object);
    /// Device units per logical unit from the map mode, the window and the viewport.
    void UpdatePageScale();
    DRect MapDestination(int32_t x, int32_t y, int32_t cx, int32_t cy) const;
    DRect MapBox(const uint8_t* p) const;

    bool m_inPath = false;
    std::vector<Figure> m_figures;
};
