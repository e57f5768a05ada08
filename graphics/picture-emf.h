// The enhanced metafile player: plays an enhanced metafile ([MS-EMF]) onto a canvas record by
// record, on the shared metafile state.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/metafile-player.h"
#include "graphics/metafile.h"

class DEMFPlayer : public DMFPlayer {
public:
    DEMFPlayer() = default;
    ~DEMFPlayer() override;

    /// Reads the header and sets the mapping from its frame; with a canvas, saves the canvas
    /// state and clips to the destination. A frame of zero width or height is refused with
    /// 0x073713FF.
    ResultCode Init(IZuvStream* stream, DRect* destRect, ICanvas* canvas) override;

    /// A logical point (32-bit) in canvas units.
    DPoint TranslateCoords(int32_t x, int32_t y) const;
    DPoint TranslateCoords(double x, double y) const;

    DEMFParser* parser = nullptr;

private:
    bool HasParser() const override { return parser != nullptr; }
    ResultCode PlayNextRecord(bool* end) override;
    ResultCode PlayRecord(uint32_t type, const uint8_t* p, uint32_t length);
    ResultCode PlayPoly(uint32_t type, const uint8_t* p, uint32_t length);
    /// One figure of the path being built, in canvas units.
    struct Figure {
        std::vector<DPoint> points;
        bool closed = false;
    };
    /// The figure that drawing in a path adds to: the last one while it is open, else a new
    /// one starting at the current position.
    Figure& OpenFigure();
    ResultCode FillFigures();
    ResultCode StrokeFigures();
    ResultCode PlayPolyPoly(uint32_t type, const uint8_t* p, uint32_t length);
    ResultCode PlayText(bool wide, const uint8_t* p, uint32_t length);
    /// Hands the device-independent bitmap of a record (its info header and colours at
    /// `offBmi`, its bits at `offBits`, offsets from the record's start) to the canvas.
    ResultCode PlayBitmap(const uint8_t* p, uint32_t length, uint32_t offBmi, uint32_t cbBmi,
                          uint32_t offBits, uint32_t cbBits, DRect* destination);
    ResultCode CreateObject(uint32_t index, const wmfObject_t& object);
    /// Device units per logical unit from the map mode, the window and the viewport.
    void UpdatePageScale();
    DRect MapDestination(int32_t x, int32_t y, int32_t cx, int32_t cy) const;
    DRect MapBox(const uint8_t* p) const;

    bool inPath_ = false;
    std::vector<Figure> figures_;
};
