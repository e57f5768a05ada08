// Embedded pictures as the drawing layer receives them: a byte stream plus a rendering request.
// This header holds what every picture decoder and player shares: the kinds of picture and their
// detection, the request record with its stepwise protocol, the row source through which decoded
// raster pictures reach the raster renderer, and the entry points of the vector formats.
#pragma once

#include <cstdint>
#include <new>

#include "core/rect.h"
#include "core/result.h"
#include "graphics/canvas.h"

class DDecodedPictureCache;
class IZuvStream;

// Picture codes (group 0x13).
constexpr ResultCode kErrPictureNoMemory = 0x07371301;
constexpr ResultCode kErrPictureUnsupported = 0x07371303; // pixel or record format
constexpr ResultCode kErrPictureOutsideCanvas = 0x07371305;
constexpr ResultCode kErrPictureUnknownOpcode = 0x0737130A;
constexpr ResultCode kErrPictureMalformed = 0x073713FF;

/// How a picture fills its destination: 0 scaled into it, 1 tiled over it at its own size.
enum RenderMode : uint32_t {
    kRenderScaled = 0,
    kRenderTiled = 1,
};

/// A source of decoded raster rows, reference-counted. Rows come in the order in which the
/// picture stores them; each is a heap block (malloc) of one DRGBValue per pixel that the caller
/// frees. A pixel's first byte is its transparency: 0 opaque, 255 fully transparent.
class IGraphicData {
public:
    virtual IGraphicData* AddRef() = 0;
    /// Drops a reference; at 0 the object deletes itself. Returns the new count.
    virtual int Release() = 0;
    /// Decodes the next row. Pixels whose red, green and blue equal `transparent` (when given)
    /// get transparency 255.
    OSTX_NODISCARD virtual ResultCode GetNextRow(DRGBValue** row, DRGBValue* transparent) = 0;
    /// Moves past `count` rows without converting them.
    OSTX_NODISCARD virtual ResultCode SkipRows(unsigned count) = 0;
    /// Height in rows, width in pixels, and a third value of the decoder's own; each optional.
    OSTX_NODISCARD virtual ResultCode GetSize(unsigned* height, unsigned* width,
                                              unsigned* third) = 0;
    virtual ~IGraphicData() = default;
};

/// What a stepwise rendering keeps in its request between calls (a player, or the raster
/// renderer's state). Owned by the entry point that made it.
class DHeldRendering {
public:
    virtual ~DHeldRendering() = default;
};

/// A request to draw a picture (ICanvas::RenderGraphic). The request owns nothing but the
/// rendering it holds between stepwise calls.
struct DGraphicParams {
    GraphicsType type;           // 0 lets the canvas detect it and store the result here
    IZuvStream* stream;          // the picture's bytes
    DRect* destRect;             // destination in canvas units
    DRect* srcRect;              // part of a raster picture to draw, or null for all
    DRGBValue* transparentColor; // colour of a raster picture to leave undrawn, or null
    RenderMode renderMode;
    bool metafileBitmap;   // a bitmap handed on by a metafile player
    bool stepwise;         // render a little per call
    bool stop;             // set by the caller to abandon a stepwise rendering
    bool playerHeld;       // the entry point keeps `player` between calls
    uint32_t percentDone;  // 0 while work remains, 100 when finished or failed
    uint32_t rowsDone;     // rows drawn so far by a stepwise raster rendering
    uint32_t resumeOffset; // stream position at which the next stepwise call continues
    DHeldRendering* player;
    /// Where a raster picture's decoded image is kept between drawings, under `cacheKey`
    /// (the owner's name for these bytes); none when null or the key is 0.
    DDecodedPictureCache* cache = nullptr;
    uint64_t cacheKey = 0;

    DGraphicParams(GraphicsType type, IZuvStream* stream, DRect* destRect, DRect* srcRect,
                   DRGBValue* transparentColor, RenderMode renderMode, bool metafileBitmap,
                   bool stepwise);
    /// A request dropped in the middle of a stepwise rendering still frees what it holds.
    ~DGraphicParams();
    DGraphicParams(const DGraphicParams&) = delete;
    DGraphicParams& operator=(const DGraphicParams&) = delete;

    /// Deletes the held rendering (if any) and clears `player` and `playerHeld`.
    void DropPlayer();
};

/// The kind of picture in `stream`, from the signatures at its start (0 when none matches).
/// The stream is left where the last read put it.
GraphicsType DetectGraphicType(IZuvStream* stream);

/// Logs "<message>  ($XXXXXXXX)" when `code` is not 0.
void ImpLogIfError(ResultCode code, const char* message);

/// A player of a vector picture (WMF, EMF, PICT) drawn record by record.
class DPicturePlayer : public DHeldRendering {
public:
    /// Reads the picture's header from `stream`, saves the canvas state and sets the canvas up
    /// for drawing into `destRect`. The player restores the canvas state when it is deleted.
    OSTX_NODISCARD virtual ResultCode Init(IZuvStream* stream, DRect* destRect,
                                           ICanvas* canvas) = 0;
    /// Plays all records (`playAll`) or the next one, and reports progress in percent.
    OSTX_NODISCARD virtual ResultCode Play(uint32_t* percentDone, bool playAll) = 0;
};

/// What the WMF, EMF and PICT players share: the canvas they hold a reference on, the
/// destination, the canvas state saved for the drawing, and the stepwise loop over records.
class DRecordPlayer : public DPicturePlayer {
public:
    /// Restores the canvas state saved by BeginDrawing and drops the canvas.
    ~DRecordPlayer() override;
    /// Plays the next record, or all of them; at the end of the picture reports 100 and plays
    /// nothing more.
    OSTX_NODISCARD ResultCode Play(uint32_t* percentDone, bool playAll) final;

    ICanvas* canvas = nullptr;
    DRect dest = {0, 0, 0, 0};

protected:
    /// The start of Init: takes the destination and a reference on the canvas (when given).
    /// A null stream gives 0x07370004.
    OSTX_NODISCARD ResultCode Attach(IZuvStream* stream, DRect* destRect, ICanvas* c);
    /// Makes and initialises the format's parser on `stream`.
    template <class Parser>
    OSTX_NODISCARD static ResultCode OpenParser(Parser** parser, IZuvStream* stream) {
        *parser = new (std::nothrow) Parser;
        if (*parser == nullptr)
            return kErrPictureNoMemory;
        return (*parser)->Init(stream);
    }
    /// Saves the canvas state (restored on deletion) and sets the text anchor.
    OSTX_NODISCARD ResultCode BeginDrawing(CanvasTextAnchorPoint anchor);
    /// Whether Init got as far as making the parser.
    virtual bool HasParser() const = 0;
    /// Reads and draws one record. At the end of the picture sets `end` and returns the
    /// outcome of the whole picture.
    OSTX_NODISCARD virtual ResultCode PlayNextRecord(bool* end) = 0;

private:
    bool m_statePushed = false;
    bool m_finished = false;
};

/// The render entry point shared by the vector formats: makes a player with `makePlayer` (null
/// when out of memory), plays the picture in one call or one record per call, and keeps the
/// player in the request between stepwise calls. Failures are logged with `failMessage`.
OSTX_NODISCARD ResultCode RenderWithPlayer(DGraphicParams* params, ICanvas* canvas,
                                           DPicturePlayer* (*makePlayer)(),
                                           const char* failMessage);

/// A player of the given kind, for RenderWithPlayer; null when out of memory.
template <class Player> DPicturePlayer* MakePlayer() {
    return new (std::nothrow) Player;
}

/// The info entry point shared by the vector formats: reads the picture's header without a
/// canvas and asks the player for its size. Failures are logged with `failMessage`.
template <class Player>
OSTX_NODISCARD ResultCode GetPlayerInfo(IZuvStream* stream, unsigned* width, unsigned* height,
                                        unsigned* third, const char* failMessage) {
    auto* player = new (std::nothrow) Player;
    ResultCode rc =
        player == nullptr ? kErrPictureNoMemory : player->Init(stream, nullptr, nullptr);
    if (rc == kResultOk)
        rc = player->GetInfo(width, height, third);
    delete player;
    ImpLogIfError(rc, failMessage);
    return rc;
}

// The vector formats' entry points.
OSTX_NODISCARD ResultCode RenderPICTGraphic(DGraphicParams* params, ICanvas* canvas);
OSTX_NODISCARD ResultCode RenderWMFGraphic(DGraphicParams* params, ICanvas* canvas);
OSTX_NODISCARD ResultCode RenderEMFGraphic(DGraphicParams* params, ICanvas* canvas);
/// The picture frame's size in picture units; `third` is 0.
OSTX_NODISCARD ResultCode GetPICTGraphicInfo(IZuvStream* stream, unsigned* width, unsigned* height,
                                             unsigned* third);
/// Width 1, height 1 and 8 for any metafile whose header reads.
OSTX_NODISCARD ResultCode GetWMFGraphicInfo(IZuvStream* stream, unsigned* width, unsigned* height,
                                            unsigned* third);
