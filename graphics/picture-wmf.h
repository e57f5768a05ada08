// The Windows metafile player: plays a metafile ([MS-WMF], with or without its placeable
// header) onto a canvas record by record, on the shared metafile state.
#pragma once

#include <cstdint>

#include "graphics/metafile-player.h"
#include "graphics/metafile.h"

class DWMFPlayer : public DMFPlayer {
public:
    DWMFPlayer() = default;
    ~DWMFPlayer() override;

    /// Reads the header; with a canvas, cuts the destination to the canvas, saves the canvas
    /// state and clips to the destination. Without a canvas only the header is read.
    ResultCode Init(IZuvStream* stream, DRect* destRect, ICanvas* canvas) override;
    /// Always 1, 1 and 8.
    ResultCode GetInfo(unsigned* width, unsigned* height, unsigned* third);

    /// A logical point in canvas units.
    DPoint MapPoint(int16_t x, int16_t y) const;

    DWMFParser* parser = nullptr;
    uint16_t objectCount = 0;

private:
    bool HasParser() const override { return parser != nullptr; }
    ResultCode PlayNextRecord(bool* end) override;
    ResultCode PlayRecord(uint16_t function, const uint8_t* p, uint32_t length);
    ResultCode PlayPolyPolygon(const uint8_t* p, uint32_t length);
    /// Selects the object of `object_` and stores it in the first free slot of the table.
    ResultCode CreateObject();
};
