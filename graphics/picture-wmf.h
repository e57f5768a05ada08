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
    ResultCode Play(uint32_t* percentDone, bool playAll) override;

    /// A logical point in canvas units.
    DPoint MapPoint(int16_t x, int16_t y) const;

    DWMFParser* parser = nullptr;
    uint16_t objectCount = 0;
    uint32_t textAlign = 0;

private:
    ResultCode PlayRecord(uint16_t function, const uint8_t* p, uint32_t length);
    ResultCode PlayText(const uint8_t* bytes, unsigned count, DPoint at);
    ResultCode PlayBitmap(uint8_t* bitmap, uint32_t bytes, DRect* destination);
    ResultCode PlayPolyPolygon(const uint8_t* p, uint32_t length);

    uint8_t* record_ = nullptr;
    uint32_t recordSize_ = 0;
    wmfObject_t object_ = {};
    bool statePushed_ = false;
    bool finished_ = false;
    DPoint* points_ = nullptr; // scratch for point lists
    unsigned pointCapacity_ = 0;
    ResultCode ReservePoints(unsigned count);
};
