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
OSTX_NODISCARD ResultCode sample_init(struct sample* s, struct crop* c);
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

    OSTX_NODISCARD ResultCode Init(ICanvas* canvas, IGraphicData* source, const DRect* destRect,
                                   const graphicFilter* filter, const struct sample* s,
                                   const struct crop* c, const DRGBValue* transparent);
    /// Renders the next destination row; 0 also when all rows are done.
    OSTX_NODISCARD ResultCode RenderNextRow();
    bool Done() const { return m_nextRow >= uint32_t(m_crop.destHeight); }
    uint32_t RowsDone() const { return m_nextRow; }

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
        int32_t* weights; // into m_weightStore
    };
    OSTX_NODISCARD ResultCode ReadSourceRow();
    /// Contributors of one output position along an axis: at most `maxCount` of the source
    /// positions below `limit`.
    void ComputeContributors(float centre, float halfWidth, float argScale, uint32_t limit,
                             uint32_t maxCount, uint32_t* first, uint32_t* count,
                             int32_t* weights) const;

    ICanvas* m_canvas = nullptr;
    IGraphicData* m_source = nullptr;
    DRGBValue* m_transparent = nullptr;
    KeyRanges m_keys = {};
    uint32_t m_nextRow = 0;
    struct sample m_sample = {};
    struct crop m_crop = {};
    DRect m_dest = {};
    graphicFilter m_filter = {};
    float m_scaleX = 1, m_scaleY = 1;
    float m_argScaleX = 1, m_argScaleY = 1;
    float m_halfWidthX = 0, m_halfWidthY = 0;
    uint32_t m_capacity = 0; // contributors a column can have
    uint32_t m_ringRows = 0;
    Contributors* m_columns = nullptr; // for each destination column on the canvas
    int32_t* m_weightStore = nullptr;
    int32_t* m_rowWeights = nullptr; // the vertical contributors of the current row
    float (*m_filterFn)(float) = nullptr;
    float m_support = 1;
    DRGBValue** m_ring = nullptr;   // m_ringRows rows of destination width
    uint32_t m_rowsRead = 0;        // sampled source rows read so far
    uint32_t m_sourceRowsTaken = 0; // cropped source rows consumed (read or skipped)
    // Destination columns that land on the canvas: [m_visibleFirst, m_visibleEnd).
    uint32_t m_visibleFirst = 0, m_visibleEnd = 0;
    const uint32_t* m_columnMap = nullptr; // the sample record's maps (owned by the caller)
    const uint32_t* m_rowMap = nullptr;
    DRGBValue* m_sampled = nullptr; // one cropped, sampled source row
};

/// Draws the source at one source pixel per destination pixel.
OSTX_NODISCARD ResultCode RenderUnscaledGraphic(ICanvas* canvas, IGraphicData* source,
                                                const DRect* destRect, const graphicFilter* filter,
                                                const struct sample* s, const struct crop* c,
                                                const DRGBValue* transparent);

/// Repeats the picture at its own size over the rectangle, starting at its origin.
OSTX_NODISCARD ResultCode TileRectWithGraphic(ICanvas* canvas, IGraphicData* source,
                                              const DRect* destRect, const graphicFilter* filter,
                                              const DRGBValue* transparent);

/// Draws `source` into the request's destRect: cropped by srcRect, keyed by
/// transparentColor, tiled for render mode 1, one row per call when stepwise.
OSTX_NODISCARD ResultCode RenderGraphic(DGraphicParams* params, ICanvas* canvas,
                                        IGraphicData* source, graphicFilter* filter);
