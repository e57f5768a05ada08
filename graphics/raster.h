// The raster renderer: draws a decoded raster picture, delivered row by row by an IGraphicData,
// into a destination rectangle of a canvas through the canvas's scan-line operations. It crops
// the source, point-samples very large sources down to twice the destination size, scales with
// a separable filter (triangle when reducing, Mitchell-Netravali cubic when enlarging) in
// 18-bit fixed point, keys out a transparent colour with a tolerance, composites each pixel
// over the canvas by its transparency byte, can flip and mirror, can tile, and can work one
// destination row per call.
#pragma once

#include <cstdint>

#include "core/rect.h"
#include "core/result.h"
#include "graphics/picture.h"

/// Orientation flags. Either flag writes the rows bottom-up; mirror also writes each row right
/// to left (a half turn).
struct graphicFilter {
    uint32_t mirror;
    uint32_t flip;
};

/// The part of the source drawn, and where.
struct crop {
    int32_t width, height; // cropped source size
    int32_t x, y;          // the crop's origin in the source
    int32_t destX, destY, destWidth, destHeight;
};

constexpr uint32_t kSampleColumns = 1;
constexpr uint32_t kSampleRows = 2;

/// Point sampling of the cropped source down to at most twice the destination size.
struct sample {
    uint32_t width, height; // sampled size
    struct crop* crop;
    uint32_t flags;      // kSampleColumns, kSampleRows
    uint32_t* columnMap; // sampled column -> cropped source column (owned)
    uint32_t* rowMap;    // sampled row -> cropped source row (owned)
    uint32_t nextY;      // next sampled row to deliver
};

/// Fixed point of the filter weights: signed, so that the cubic filter's negative lobes
/// sharpen as they should (sums below 0 give 0, above 255 give 255).
constexpr int kWeightBits = 18;

/// One pixel over another: the source with transparency `srcTransparency` over the destination
/// with `dstTransparency` (0 opaque, 255 transparent).
void AlphaComposite(DRGBValue* out, const DRGBValue* src, unsigned srcTransparency,
                    const DRGBValue* dst, unsigned dstTransparency);

/// `width` x `height` source cropped by `srcRect` (null: all of it) for drawing into `dest`.
void crop_init(struct crop* c, uint32_t width, uint32_t height, const DRect* dest,
               const DRect* srcRect);
ResultCode sample_init(struct sample* s, struct crop* c);
void sample_free(struct sample* s);

/// Key ranges of a transparent colour: red, green and blue each +-9, clamped to 0..255.
struct KeyRanges {
    uint8_t low[3], high[3];
};
KeyRanges MakeKeyRanges(const DRGBValue& colour);
/// Sets the transparency of every pixel inside the ranges to 255.
void KeyRow(DRGBValue* row, uint32_t count, const KeyRanges& ranges);

/// The scaled rendering, one destination row per call.
class DRasterGraphic {
public:
    DRasterGraphic() = default;
    ~DRasterGraphic();
    DRasterGraphic(const DRasterGraphic&) = delete;
    DRasterGraphic& operator=(const DRasterGraphic&) = delete;

    ResultCode Init(ICanvas* canvas, IGraphicData* source, const DRect* destRect,
                    const graphicFilter* filter, const struct sample* s, const struct crop* c,
                    const DRGBValue* transparent);
    /// Renders the next destination row; 0 also when all rows are done.
    ResultCode RenderNextRow();
    bool Done() const { return nextRow_ >= uint32_t(crop_.destHeight); }
    uint32_t RowsDone() const { return nextRow_; }

    // The filters, for x in filter units.
    static float Triangle(float x);
    static float Mitchell(float x);

    /// The horizontal contributors of destination column `column` (for tests): first source
    /// column and weights in fixed point; false when the column is not on the canvas.
    bool GetColumnWeights(uint32_t column, uint32_t* first, uint32_t* count,
                          const int32_t** weights) const;

private:
    struct Contributors {
        uint32_t first;
        uint32_t count;
        int32_t* weights; // into weightStore_
    };
    ResultCode ReadSourceRow();
    /// Contributors of one output position along an axis: at most `maxCount` of the source
    /// positions below `limit`.
    void ComputeContributors(float centre, float halfWidth, float argScale, uint32_t limit,
                             uint32_t maxCount, uint32_t* first, uint32_t* count,
                             int32_t* weights) const;

    ICanvas* canvas_ = nullptr;
    IGraphicData* source_ = nullptr;
    DRGBValue* transparent_ = nullptr;
    KeyRanges keys_ = {};
    uint32_t nextRow_ = 0;
    struct sample sample_ = {};
    struct crop crop_ = {};
    DRect dest_ = {};
    graphicFilter filter_ = {};
    float scaleX_ = 1, scaleY_ = 1;
    float argScaleX_ = 1, argScaleY_ = 1;
    float halfWidthX_ = 0, halfWidthY_ = 0;
    uint32_t capacity_ = 0; // contributors a column can have
    uint32_t ringRows_ = 0;
    Contributors* columns_ = nullptr; // for each destination column on the canvas
    int32_t* weightStore_ = nullptr;
    int32_t* rowWeights_ = nullptr; // the vertical contributors of the current row
    float (*filterFn_)(float) = nullptr;
    float support_ = 1;
    DRGBValue** ring_ = nullptr;   // ringRows_ rows of destination width
    uint32_t rowsRead_ = 0;        // sampled source rows read so far
    uint32_t sourceRowsTaken_ = 0; // cropped source rows consumed (read or skipped)
    // Destination columns that land on the canvas: [visibleFirst_, visibleEnd_).
    uint32_t visibleFirst_ = 0, visibleEnd_ = 0;
    const uint32_t* columnMap_ = nullptr; // the sample record's maps (owned by the caller)
    const uint32_t* rowMap_ = nullptr;
    DRGBValue* sampled_ = nullptr; // one cropped, sampled source row
};

/// Draws the source at one source pixel per destination pixel.
ResultCode RenderUnscaledGraphic(ICanvas* canvas, IGraphicData* source, const DRect* destRect,
                                 const graphicFilter* filter, const struct sample* s,
                                 const struct crop* c, const DRGBValue* transparent);

/// Repeats the picture at its own size over the rectangle, starting at its origin.
ResultCode TileRectWithGraphic(ICanvas* canvas, IGraphicData* source, const DRect* destRect,
                               const graphicFilter* filter, const DRGBValue* transparent);

/// Draws `source` into the request's destRect: cropped by srcRect, keyed by
/// transparentColor, tiled for render mode 1, one row per call when stepwise.
ResultCode RenderGraphic(DGraphicParams* params, ICanvas* canvas, IGraphicData* source,
                         graphicFilter* filter);
