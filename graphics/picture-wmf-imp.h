// The Windows metafile player: plays a metafile ([MS-WMF], with or without its placeable
// header) onto a canvas record by record, on the shared metafile state. Not for use outside
// the player and its tests; users call RenderWMFGraphic (picture-wmf.h).
#pragma once

#include <cstdint>

#include "graphics/metafile-imp.h"
#include "graphics/metafile-player-imp.h"

class DWMFPlayer : public DMFPlayer {
public:
    DWMFPlayer() = default;
    ~DWMFPlayer() override;

    /// Reads the header; with a canvas, cuts the destination to the canvas, saves the canvas
    /// state and clips to the destination. Without a canvas only the header is read. A player
    /// may be initialised again: it then drops the parser and buffer of the earlier stream.
    OSTX_NODISCARD ResultCode Init(IZuvStream* stream, DRect* destRect, ICanvas* canvas) override;
    /// Always 1, 1 and 8.
    OSTX_NODISCARD ResultCode GetInfo(unsigned* width, unsigned* height, unsigned* third);

    /// A logical point in canvas units.
    DPoint MapPoint(int16_t x, int16_t y) const;

    DWMFParser* parser = nullptr;
    uint16_t objectCount = 0;

private:
    bool HasParser() const override { return parser != nullptr; }
    OSTX_NODISCARD ResultCode PlayNextRecord(bool* end) override;
    /// Plays one record through the dispatch table. Records too short for their fixed fields
    /// are passed over, as are functions the table does not name.
    OSTX_NODISCARD ResultCode PlayRecord(uint16_t function, const uint8_t* p, uint32_t length);
    /// Selects the object of `m_object` and stores it in the first free slot of the table.
    OSTX_NODISCARD ResultCode CreateObject();

    // Record handlers: `p` holds the record's `length` parameter bytes, at least as many as
    // the table's minimum for the function.
    OSTX_NODISCARD ResultCode PlaySaveDC(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayRestoreDC(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetMode(uint16_t function, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetColour(uint16_t function, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySelectObject(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayDeleteObject(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetTextAlign(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetWindowOrg(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlaySetWindowExt(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayScaleViewportExt(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayMoveTo(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayLineTo(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayCreatePen(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayCreateFont(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayCreateBrush(uint16_t, const uint8_t* p, uint32_t length);
    /// Objects that are not drawn (pattern brushes, palettes, regions) but take a slot.
    OSTX_NODISCARD ResultCode PlayCreatePlaceholder(uint16_t function, const uint8_t* p,
                                                    uint32_t length);
    OSTX_NODISCARD ResultCode PlayPoly(uint16_t function, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayPolyPolygon(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayBox(uint16_t function, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayArc(uint16_t function, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayTextOut(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayExtTextOut(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayDibStretchBlt(uint16_t, const uint8_t* p, uint32_t length);
    OSTX_NODISCARD ResultCode PlayStretchDib(uint16_t, const uint8_t* p, uint32_t length);
};
