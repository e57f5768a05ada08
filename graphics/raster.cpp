// Raster rendering: cropping, point sampling, separable filtering, keying, compositing and
// tiling over a canvas's scan lines.
#include "graphics/raster-imp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/log.h"
#include "core/stream.h"

namespace {

// Paints a decoded picture onto a canvas by taking source rows strictly forwards and blending them
// into canvas lines that are read, changed and written back. RenderGraphic crops the source, works
// out the sampling, then picks tiling, a one-to-one copy or the filtered DRasterGraphic. In the
// filtered path each source row is sampled, keyed and filtered sideways into a ring of rows, and a
// destination row is a vertical blend of that ring. crop_init must run before sample_init, and
// both before Init, whose object borrows the sample maps. A stepwise drawing keeps all of this in
// a RasterBundle held by the request.
constexpr ResultCode kErrRowOutsideCanvas = kErrIndexPastEnd; // 0x07370005

// Clamps before shifting, because the cubic filter's negative weights can push a sum below 0 or
// past 255. The shift drops the fraction, so 100.9 in fixed point gives 100.
uint8_t FixedToByte(int64_t sum) {
    if (sum < 0)
        return 0;
    if (sum >= (int64_t(255) << kWeightBits))
        return 255;
    return static_cast<uint8_t>(sum >> kWeightBits);
}

// Scales by 2^18 and cuts towards zero: 0.375 becomes 98304.
int32_t ToFixed(float weight) {
    return static_cast<int32_t>(weight * float(1 << kWeightBits));
}

/// The part of a destination row that lies on the canvas, and a buffer for its pixels.
class CanvasRow {
public:
    // Clips in 64 bits so that dest.x + dest.width cannot overflow. With dest.x = -10, width 100
    // and a canvas 50 wide, canvas columns 0 to 49 are covered, giving First() 10 and End() 60.
    ResultCode Init(ICanvas* canvas, const DRect& dest) {
        m_canvas = canvas;
        m_dest = dest;
        DRect size = {};
        OSTX_TRY(canvas->GetCanvasSize(&size));
        m_canvasHeight = size.height;
        int64_t x0 = std::max<int64_t>(dest.x, 0);
        int64_t x1 = std::min<int64_t>(int64_t(dest.x) + dest.width, size.width);
        // With no column on the canvas no buffer is made; Read then refuses every row, so the null
        // buffer is never touched.
        if (x1 <= x0) {
            m_first = m_end = 0;
            return kResultOk;
        }
        m_first = static_cast<uint32_t>(x0 - dest.x);
        m_end = static_cast<uint32_t>(x1 - dest.x);
        m_pixels.reset(new (std::nothrow) DRGBValue[m_end - m_first]);
        return m_pixels != nullptr ? kResultOk : kErrNoMemory;
    }
    /// Destination columns on the canvas: [First(), End()).
    uint32_t First() const { return m_first; }
    uint32_t End() const { return m_end; }
    /// The pixel under destination column j (First() <= j < End()).
    DRGBValue& At(uint32_t j) { return m_pixels[j - m_first]; }

    /// Reads the canvas under destination row index k; kErrRowOutsideCanvas when that row is
    /// not on the canvas.
    ResultCode Read(int64_t k) {
        int64_t y = int64_t(m_dest.y) + k;
        if (y < 0 || y >= m_canvasHeight || m_end == m_first)
            return kErrRowOutsideCanvas;
        // Kept for Write, which puts the pixels back on the row last read; a successful Read must
        // therefore come first.
        m_y = static_cast<uint32_t>(y);
        // Cleared first, so a pixel the canvas does not fill in counts as opaque black instead of
        // holding the previous row's data.
        std::memset(m_pixels.get(), 0, sizeof(DRGBValue) * (m_end - m_first));
        unsigned count = m_end - m_first;
        return m_canvas->GetHorizontalScanLine(m_y, uint32_t(m_dest.x + int64_t(m_first)), &count,
                                               m_pixels.get());
    }
    ResultCode Write() {
        return m_canvas->SetHorizontalScanLine(m_y, uint32_t(m_dest.x + int64_t(m_first)),
                                               m_end - m_first, m_pixels.get());
    }

private:
    ICanvas* m_canvas = nullptr;
    DRect m_dest = {};
    int32_t m_canvasHeight = 0;
    uint32_t m_first = 0, m_end = 0;
    uint32_t m_y = 0;
    std::unique_ptr<DRGBValue[]> m_pixels;
};

// Source rows are malloc blocks, so they must go through free and not delete.
struct RowDeleter {
    void operator()(DRGBValue* row) const { std::free(row); }
};
using SourceRow = std::unique_ptr<DRGBValue, RowDeleter>;

} // namespace

// Weighs the source by its opacity and the destination by what the source lets through times its
// own opacity. `out` may be the same pixel as `dst`, which is how the row loops call it.
void AlphaComposite(DRGBValue* out, const DRGBValue* src, unsigned ts, const DRGBValue* dst,
                    unsigned td) {
    if (ts == 0) {
        *out = *src;
        out->extra = 0;
        return;
    }
    if (ts >= 255) {
        *out = *dst;
        out->extra = static_cast<uint8_t>(td);
        return;
    }
    unsigned s = 255 - ts;
    // Destination weight scaled by 255: with ts = 127 over an opaque pixel, s is 128 and c is 127
    // * 255 = 32385. Source 200 over 100 then gives (25600 + 127 + 12700) / 255 = 150. The largest
    // product, 255 * 255 * 255, fits in 32 bits.
    unsigned c = ts * (255 - std::min(td, 255u));
    auto mix = [&](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>((a * s + 127 + (b * c) / 255) / 255);
    };
    // Built apart from `out`, since writing `out` directly would change `dst` when the two are one
    // pixel.
    DRGBValue result;
    result.red = mix(src->red, dst->red);
    result.green = mix(src->green, dst->green);
    result.blue = mix(src->blue, dst->blue);
    // An opaque destination stays opaque: c is then ts * 255, so the sum is s + ts = 255 and the
    // result is 0.
    result.extra = static_cast<uint8_t>(255 - (s + (c + 127) / 255));
    *out = result;
}

// Intersects srcRect with the source and copies the destination without clipping it. A srcRect
// that misses the source gives a width or height of 0, which the caller has to check for.
void crop_init(struct crop* c, uint32_t width, uint32_t height, const DRect* dest,
               const DRect* srcRect) {
    if (srcRect != nullptr) {
        int64_t x = std::max<int64_t>(srcRect->x, 0);
        int64_t y = std::max<int64_t>(srcRect->y, 0);
        int64_t right = std::min<int64_t>(int64_t(srcRect->x) + srcRect->width, width);
        int64_t bottom = std::min<int64_t>(int64_t(srcRect->y) + srcRect->height, height);
        // Keeps the origin inside or just at the end of the source. For a source 10 wide, a
        // rectangle at x = 12 gives x = 10 and width 0; one at x = -5 with width 20 gives x = 0
        // and width 10.
        c->x = static_cast<int32_t>(std::min<int64_t>(x, width));
        c->y = static_cast<int32_t>(std::min<int64_t>(y, height));
        c->width = static_cast<int32_t>(std::max<int64_t>(right - x, 0));
        c->height = static_cast<int32_t>(std::max<int64_t>(bottom - y, 0));
    } else {
        c->x = c->y = 0;
        c->width = static_cast<int32_t>(width);
        c->height = static_cast<int32_t>(height);
    }
    c->destX = dest->x;
    c->destY = dest->y;
    c->destWidth = dest->width;
    c->destHeight = dest->height;
}

// Treats the two axes separately, so a source may be sampled in columns and not in rows. A map is
// made only for a sampled axis and is null otherwise. The record points at `c`, which must outlive
// that use.
ResultCode sample_init(struct sample* s, struct crop* c) {
    *s = {};
    s->crop = c;
    s->width = uint32_t(c->width);
    s->height = uint32_t(c->height);
    // Sources more than twice the destination are point-sampled down to twice its size
    // before filtering, which bounds the filter's work by the destination.
    uint64_t destWidth2 = 2 * uint64_t(std::max(c->destWidth, 0));
    uint64_t destHeight2 = 2 * uint64_t(std::max(c->destHeight, 0));
    if (destWidth2 < uint64_t(c->width)) {
        s->flags |= kSampleColumns;
        s->width = uint32_t(destWidth2);
        // The extra byte keeps the request above zero when the destination width is 0, where
        // malloc could return null without being out of memory.
        s->columnMap = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * s->width + 1));
        if (s->columnMap == nullptr) {
            sample_free(s);
            return kErrNoMemory;
        }
        // 1000 columns into a destination of 100 give a sampled width of 200 and entries 0, 5, 10
        // up to 995. Entries strictly increase because the source is larger than the sampled size;
        // the row map below needs this, as source rows cannot be fetched again.
        for (uint32_t i = 0; i < s->width; ++i)
            s->columnMap[i] = uint32_t(uint64_t(i) * uint32_t(c->width) / destWidth2);
    }
    if (destHeight2 < uint64_t(c->height)) {
        s->flags |= kSampleRows;
        s->height = uint32_t(destHeight2);
        s->rowMap = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * s->height + 1));
        if (s->rowMap == nullptr) {
            sample_free(s);
            return kErrNoMemory;
        }
        for (uint32_t i = 0; i < s->height; ++i)
            s->rowMap[i] = uint32_t(uint64_t(i) * uint32_t(c->height) / destHeight2);
    }
    return kResultOk;
}

// Clears the pointers, so a second call does nothing. That happens when sample_init fails and the
// RasterBundle holding the record is deleted afterwards.
void sample_free(struct sample* s) {
    std::free(s->columnMap);
    std::free(s->rowMap);
    s->columnMap = nullptr;
    s->rowMap = nullptr;
}

// The clamping matters near the ends of the range: a channel of 5 gives 0 to 14, and 250 gives 241
// to 255.
KeyRanges MakeKeyRanges(const DRGBValue& colour) {
    KeyRanges k;
    const uint8_t channels[3] = {colour.red, colour.green, colour.blue};
    for (int i = 0; i < 3; ++i) {
        k.low[i] = static_cast<uint8_t>(std::max(int(channels[i]) - 9, 0));
        k.high[i] = static_cast<uint8_t>(std::min(int(channels[i]) + 9, 255));
    }
    return k;
}

// Both ends of a range count as inside, and all three channels must match. Other pixels keep the
// transparency they came with.
void KeyRow(DRGBValue* row, uint32_t count, const KeyRanges& k) {
    for (uint32_t i = 0; i < count; ++i) {
        DRGBValue& p = row[i];
        if (p.red >= k.low[0] && p.red <= k.high[0] && p.green >= k.low[1] &&
            p.green <= k.high[1] && p.blue >= k.low[2] && p.blue <= k.high[2])
            p.extra = 255;
    }
}

// --- DRasterGraphic ----------------------------------------------------------------------------

float DRasterGraphic::Triangle(float x) {
    x = std::fabs(x);
    return x < 1.0f ? 1.0f - x : 0.0f;
}

// The two pieces meet at x = 1 with the value 1/18 and the curve reaches 0 at x = 2, hence the
// support of 2 in Init. Between them it dips below zero, to about -0.035 at x = 1.5.
float DRasterGraphic::Mitchell(float x) {
    // Mitchell-Netravali with B = C = 1/3.
    x = std::fabs(x);
    float x2 = x * x;
    float x3 = x2 * x;
    if (x < 1.0f)
        return (7.0f / 6.0f) * x3 - 2.0f * x2 + 8.0f / 9.0f;
    if (x < 2.0f)
        return -(7.0f / 18.0f) * x3 + 2.0f * x2 - (10.0f / 3.0f) * x + 16.0f / 9.0f;
    return 0.0f;
}

// Copes with an Init that stopped at any step: what was not reached is still null, including
// unfilled ring entries, which are zeroed on allocation.
DRasterGraphic::~DRasterGraphic() {
    if (m_ring != nullptr) {
        for (uint32_t i = 0; i < m_ringRows; ++i)
            delete[] m_ring[i];
        delete[] m_ring;
    }
    delete[] m_columns;
    delete[] m_weightStore;
    delete[] m_rowWeights;
    delete[] m_transparent;
    delete[] m_sampled;
    if (m_source != nullptr)
        m_source->Release();
    if (m_canvas != nullptr)
        (void)m_canvas->ReleaseCanvas(); // dropping a reference cannot fail
}

// `centre` and `halfWidth` are in source pixels, and source pixel n has its centre at n + 0.5.
// Halving with the triangle, column 3 has centre 7, half width 2 and argScale 0.5: pixels 5 to 8
// get 0.25, 0.75, 0.75, 0.25, which normalise to 0.125, 0.375, 0.375, 0.125. `maxCount` must not
// exceed the room in `weights`.
void DRasterGraphic::ComputeContributors(float centre, float halfWidth, float argScale,
                                         uint32_t limit, uint32_t maxCount, uint32_t* first,
                                         uint32_t* count, int32_t* weights) const {
    int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(centre - halfWidth + 0.5f));
    int64_t hi = std::min<int64_t>(limit, static_cast<int64_t>(centre + halfWidth + 0.5f));
    uint32_t n = hi > lo ? uint32_t(hi - lo) : 0;
    n = std::min(n, maxCount);
    float sum = 0.0f;
    for (uint32_t k = 0; k < n; ++k)
        sum += m_filterFn((float(lo + k) - centre + 0.5f) * argScale);
    // Dividing by the sum makes the weights add up to about 1 even where the range is cut off at
    // the picture's edge; without it, edge pixels would come out too dark. A sum of 0 is left
    // alone to avoid dividing by it.
    for (uint32_t k = 0; k < n; ++k) {
        float w = m_filterFn((float(lo + k) - centre + 0.5f) * argScale);
        weights[k] = ToFixed((sum != 0.0f && sum != 1.0f) ? w / sum : w);
    }
    *first = uint32_t(lo);
    *count = n;
}

// Prepares everything that does not change from row to row and leaves the source at the first
// cropped row. Call it once per object, as it overwrites its pointers without freeing them.
// References are taken before the later checks, and the destructor gives them back if one of those
// fails.
ResultCode DRasterGraphic::Init(ICanvas* canvas, IGraphicData* source, const DRect* destRect,
                                const graphicFilter* filter, const struct sample* s,
                                const struct crop* c, const DRGBValue* transparent) {
    if (canvas == nullptr || source == nullptr || destRect == nullptr || s == nullptr ||
        c == nullptr)
        return kErrBadArgument;
    m_sample = *s;
    m_sample.columnMap = nullptr; // the maps stay with the caller's record
    m_sample.rowMap = nullptr;
    m_crop = *c;
    m_dest = *destRect;
    m_filter = filter != nullptr ? *filter : graphicFilter{0, 0};
    m_columnMap = s->columnMap;
    m_rowMap = s->rowMap;
    m_source = source;
    m_source->AddRef();
    m_canvas = canvas;
    (void)m_canvas->AddRefCanvas(); // taking a reference cannot fail
    if (transparent != nullptr) {
        m_transparent = new (std::nothrow) DRGBValue[1];
        if (m_transparent == nullptr)
            return kErrNoMemory;
        *m_transparent = *transparent;
        m_keys = MakeKeyRanges(*transparent);
    }
    if (m_sample.width == 0 || m_sample.height == 0 || m_dest.width <= 0 || m_dest.height <= 0)
        return kErrBadArgument;

    m_scaleX = float(m_dest.width) / float(m_sample.width);
    m_scaleY = float(m_dest.height) / float(m_sample.height);
    // One filter serves both axes: if either grows, both use the cubic. A 200 x 50 source drawn at
    // 100 x 100 is reduced sideways with Mitchell too.
    bool enlarge =
        uint32_t(m_dest.width) > m_sample.width || uint32_t(m_dest.height) > m_sample.height;
    m_filterFn = enlarge ? &Mitchell : &Triangle;
    m_support = enlarge ? 2.0f : 1.0f;

    // Reducing stretches the filter over more source pixels and argScale shrinks distances back to
    // filter units. At scale 0.5 the triangle gets half width 2 and argScale 0.5; when enlarging,
    // Mitchell keeps half width 2 and argScale 1.
    auto axis = [&](float scale, float* halfWidth, float* argScale) {
        float w = 1.0f / scale > 1.0f ? 1.0f / scale : 1.0f;
        *halfWidth = w * m_support;
        if (*halfWidth < 0.5f) {
            *halfWidth = 0.5f;
            *argScale = 1.0f;
        } else {
            *argScale = 1.0f / w;
        }
    };
    axis(m_scaleX, &m_halfWidthX, &m_argScaleX);
    axis(m_scaleY, &m_halfWidthY, &m_argScaleY);
    // Upper bound on the contributors of one position, with room for rounding: a half width of 2
    // gives 7. With sample_init holding the source to twice the destination, the half width is at
    // most 4 and the bound 11.
    m_capacity = static_cast<uint32_t>(2.0f * m_halfWidthX + 3.0f);
    m_ringRows = static_cast<uint32_t>(2.0f * m_halfWidthY + 3.0f);

    // Only the destination columns that land on the canvas are ever computed.
    CanvasRow probe;
    OSTX_TRY(probe.Init(m_canvas, m_dest));
    uint32_t destWidth = uint32_t(m_dest.width);
    // Columns are numbered in source order, before mirroring. With a destination 100 wide and
    // canvas columns 10 to 59 visible, the mirrored range is 40 to 89, because column 89 lands on
    // 10 and column 40 on 59.
    if (m_filter.mirror) {
        m_visibleFirst = destWidth - probe.End();
        m_visibleEnd = destWidth - probe.First();
    } else {
        m_visibleFirst = probe.First();
        m_visibleEnd = probe.End();
    }
    uint32_t visible = m_visibleEnd - m_visibleFirst;

    m_columns = new (std::nothrow) Contributors[visible + 1];
    m_weightStore = new (std::nothrow) int32_t[size_t(visible) * m_capacity + 1];
    m_rowWeights = new (std::nothrow) int32_t[m_ringRows + m_capacity + 1];
    m_ring = new (std::nothrow) DRGBValue*[m_ringRows]();
    m_sampled = new (std::nothrow) DRGBValue[m_sample.width];
    if (m_columns == nullptr || m_weightStore == nullptr || m_rowWeights == nullptr ||
        m_ring == nullptr || m_sampled == nullptr)
        return kErrNoMemory;
    for (uint32_t i = 0; i < m_ringRows; ++i) {
        m_ring[i] = new (std::nothrow) DRGBValue[visible + 1]();
        if (m_ring[i] == nullptr)
            return kErrNoMemory;
    }

    // Horizontal weights are the same for every source row, so they are worked out once. Each
    // column owns a fixed slice of m_capacity entries, and `weights` points into it.
    for (uint32_t i = 0; i < visible; ++i) {
        uint32_t column = m_visibleFirst + i;
        uint32_t first = 0, count = 0;
        int32_t* weights = m_weightStore + size_t(i) * m_capacity;
        ComputeContributors((float(column) + 0.5f) / m_scaleX, m_halfWidthX, m_argScaleX,
                            m_sample.width, m_capacity, &first, &count, weights);
        m_columns[i] = Contributors{first, count, weights};
    }
    // From here m_sourceRowsTaken counts from the crop's top row, not from the top of the source.
    return m_source->SkipRows(uint32_t(m_crop.y));
}

// `column` is in the order before mirroring. The weights returned belong to this object and go
// away with it.
bool DRasterGraphic::GetColumnWeights(uint32_t column, uint32_t* first, uint32_t* count,
                                      const int32_t** weights) const {
    if (column < m_visibleFirst || column >= m_visibleEnd || m_columns == nullptr)
        return false;
    uint32_t i = column - m_visibleFirst;
    *first = m_columns[i].first;
    *count = m_columns[i].count;
    *weights = m_columns[i].weights;
    return true;
}

// Turns the next sampled source row into one ring row that is already at destination width.
// RenderNextRow calls it until the ring holds every row it needs.
ResultCode DRasterGraphic::ReadSourceRow() {
    if (m_rowsRead >= m_sample.height) {
        LogMessage("sample_s->next_y >= sample_s->height in sample_get_row");
        return kErrFailed;
    }
    uint32_t wanted = (m_sample.flags & kSampleRows) ? m_rowMap[m_rowsRead] : m_rowsRead;
    // With a row map of 0, 5, 10, one row has been taken after the first read, so 4 are skipped to
    // reach row 5.
    if (wanted > m_sourceRowsTaken) {
        OSTX_TRY(m_source->SkipRows(wanted - m_sourceRowsTaken));
        m_sourceRowsTaken = wanted;
    }
    DRGBValue* raw = nullptr;
    ResultCode rc = m_source->GetNextRow(&raw, m_transparent);
    // Takes ownership before the result is looked at, so a row handed over together with an error
    // is freed too.
    SourceRow row(raw);
    ++m_sourceRowsTaken;
    if (rc != kResultOk)
        return rc;
    if (raw == nullptr)
        return kErrFailed;

    // Crop, then sample the columns.
    const DRGBValue* cropped = raw + m_crop.x;
    DRGBValue* out = m_sampled;
    if (m_sample.flags & kSampleColumns) {
        for (uint32_t i = 0; i < m_sample.width; ++i)
            out[i] = cropped[m_columnMap[i]];
    } else {
        std::memcpy(out, cropped, sizeof(DRGBValue) * m_sample.width);
    }
    // The source has only been given the exact colour; this adds the tolerance. It has to come
    // before filtering, which mixes the key colour with its neighbours and would leave pixels
    // outside the ranges.
    if (m_transparent != nullptr)
        KeyRow(out, m_sample.width, m_keys);

    // Filter horizontally into the ring.
    DRGBValue* target = m_ring[m_rowsRead % m_ringRows];
    uint32_t visible = m_visibleEnd - m_visibleFirst;
    for (uint32_t i = 0; i < visible; ++i) {
        const Contributors& c = m_columns[i];
        uint32_t first = c.first;
        // Transparency is filtered as a fourth channel and sits at index 0, because it is the
        // first byte of a DRGBValue.
        int64_t sums[4] = {};
        for (uint32_t k = 0; k < c.count; ++k) {
            const DRGBValue& p = out[first + k];
            int64_t w = c.weights[k];
            sums[0] += w * p.extra;
            sums[1] += w * p.red;
            sums[2] += w * p.green;
            sums[3] += w * p.blue;
        }
        target[i] = DRGBValue{FixedToByte(sums[0]), FixedToByte(sums[1]), FixedToByte(sums[2]),
                              FixedToByte(sums[3])};
    }
    ++m_rowsRead;
    return kResultOk;
}

// Blends the ring rows that contribute to this row and composites the result over the canvas.
// Source rows are read before the canvas position is checked, so a row off the canvas still moves
// the source on.
ResultCode DRasterGraphic::RenderNextRow() {
    if (Done() || m_columns == nullptr)
        return kResultOk;
    uint32_t r = m_nextRow;
    uint32_t first = 0, count = 0;
    ComputeContributors((float(r) + 0.5f) / m_scaleY, m_halfWidthY, m_argScaleY, m_sample.height,
                        m_ringRows, &first, &count, m_rowWeights);
    // The last row needed never moves back from one destination row to the next, so each source
    // row is read once. The ring is at least as long as the contributor count, so no row still
    // needed is overwritten.
    while (m_rowsRead < first + count)
        OSTX_TRY(ReadSourceRow());

    bool flipped = m_filter.mirror || m_filter.flip;
    // The source runs only forwards, so flipping picks the canvas row instead: with a height of
    // 100, the first row rendered goes to row 99.
    int64_t k = flipped ? int64_t(m_dest.height) - r - 1 : r;
    CanvasRow row;
    OSTX_TRY(row.Init(m_canvas, m_dest));
    ResultCode rc = row.Read(k);
    // A row above or below the canvas counts as done; otherwise a picture partly off the canvas
    // would never finish.
    if (rc == kErrRowOutsideCanvas) {
        ++m_nextRow;
        return kResultOk;
    }
    OSTX_TRY(rc);

    uint32_t destWidth = uint32_t(m_dest.width);
    uint32_t visible = m_visibleEnd - m_visibleFirst;
    for (uint32_t i = 0; i < visible; ++i) {
        int64_t sums[4] = {};
        for (uint32_t v = 0; v < count; ++v) {
            const DRGBValue& p = m_ring[(first + v) % m_ringRows][i];
            int64_t w = m_rowWeights[v];
            sums[0] += w * p.extra;
            sums[1] += w * p.red;
            sums[2] += w * p.green;
            sums[3] += w * p.blue;
        }
        DRGBValue px{FixedToByte(sums[0]), FixedToByte(sums[1]), FixedToByte(sums[2]),
                     FixedToByte(sums[3])};
        // Fully transparent pixels leave the canvas value that was read, which Write puts back
        // unchanged.
        if (px.extra == 255)
            continue;
        uint32_t column = m_visibleFirst + i;
        uint32_t j = m_filter.mirror ? destWidth - column - 1 : column;
        DRGBValue& under = row.At(j);
        AlphaComposite(&under, &px, px.extra, &under, under.extra);
    }
    rc = row.Write();
    ++m_nextRow;
    return rc == kErrRowOutsideCanvas ? kResultOk : rc;
}

// --- Unscaled and tiled ------------------------------------------------------------------------

ResultCode RenderUnscaledGraphic(ICanvas* canvas, IGraphicData* source, const DRect* destRect,
                                 const graphicFilter* filter, const struct sample* s,
                                 const struct crop* c, const DRGBValue* transparent) {
    if (canvas == nullptr || source == nullptr || destRect == nullptr || s == nullptr ||
        c == nullptr)
        return kErrBadArgument;
    graphicFilter f = filter != nullptr ? *filter : graphicFilter{0, 0};
    // Mirroring turns the picture by half a turn, so it reverses the rows as well as the columns.
    bool flipped = f.mirror || f.flip;
    KeyRanges keys = {};
    DRGBValue key = {};
    if (transparent != nullptr) {
        keys = MakeKeyRanges(*transparent);
        key = *transparent;
    }
    DRGBValue* keyArg = transparent != nullptr ? &key : nullptr;
    OSTX_TRY(source->SkipRows(uint32_t(c->y)));

    CanvasRow row;
    OSTX_TRY(row.Init(canvas, *destRect));
    // The sample maps are not consulted, so this suits only a source that was not sampled down.
    // RenderGraphic ensures it by requiring the sampled size to equal the destination size, since
    // a sampled axis would be twice as large.
    uint32_t width = s->width;
    for (uint32_t i = 0; i < s->height; ++i) {
        DRGBValue* raw = nullptr;
        ResultCode rc = source->GetNextRow(&raw, keyArg);
        SourceRow owned(raw);
        OSTX_TRY(rc);
        if (raw == nullptr)
            return kErrFailed;
        DRGBValue* pixels = raw + c->x;
        if (transparent != nullptr)
            KeyRow(pixels, width, keys);
        int64_t k = flipped ? int64_t(s->height) - i - 1 : i;
        rc = row.Read(k);
        if (rc == kErrRowOutsideCanvas)
            continue;
        OSTX_TRY(rc);
        for (uint32_t x = 0; x < width; ++x) {
            const DRGBValue& px = pixels[x];
            if (px.extra == 255)
                continue;
            uint32_t j = f.mirror ? width - x - 1 : x;
            // CanvasRow holds just the columns on the canvas, so At must not be called for the
            // others.
            if (j < row.First() || j >= row.End())
                continue;
            DRGBValue& under = row.At(j);
            AlphaComposite(&under, &px, px.extra, &under, under.extra);
        }
        rc = row.Write();
        if (rc != kResultOk && rc != kErrRowOutsideCanvas)
            return rc;
    }
    return kResultOk;
}

// Renders the picture once, at the rectangle's origin, and fills the rest by copying that tile
// within the canvas. The source is therefore decoded a single time. An empty picture or rectangle
// succeeds and draws nothing.
ResultCode TileRectWithGraphic(ICanvas* canvas, IGraphicData* source, const DRect* destRect,
                               const graphicFilter* filter, const DRGBValue* transparent) {
    if (canvas == nullptr || source == nullptr || destRect == nullptr)
        return kErrBadArgument;
    unsigned height = 0, width = 0;
    OSTX_TRY(source->GetSize(&height, &width, nullptr));
    if (width == 0 || height == 0 || destRect->width <= 0 || destRect->height <= 0)
        return kResultOk;

    // The first tile, cut to the destination so that nothing lands outside it.
    int32_t tileWidth = int32_t(std::min<int64_t>(width, destRect->width));
    int32_t tileHeight = int32_t(std::min<int64_t>(height, destRect->height));
    DRect tile = {destRect->x, destRect->y, tileWidth, tileHeight};
    DRect part = {0, 0, tileWidth, tileHeight};
    struct crop c;
    crop_init(&c, width, height, &tile, &part);
    struct sample s;
    OSTX_TRY(sample_init(&s, &c));
    ResultCode rc = RenderUnscaledGraphic(canvas, source, &tile, filter, &s, &c, transparent);
    // Freed before the result is checked, so a failed rendering takes the same path.
    sample_free(&s);
    OSTX_TRY(rc);

    int64_t right = int64_t(destRect->x) + destRect->width;
    int64_t bottom = int64_t(destRect->y) + destRect->height;
    // Counts in 64 bits, as stepping past the right or bottom edge could overflow 32. A tile 100
    // wide in a rectangle 250 wide is placed at offsets 0, 100 and 200, the last copy cut to 50.
    for (int64_t y = destRect->y; y < bottom; y += tileHeight) {
        int32_t h = int32_t(std::min<int64_t>(tileHeight, bottom - y));
        for (int64_t x = destRect->x; x < right; x += tileWidth) {
            if (x == destRect->x && y == destRect->y)
                continue;
            int32_t w = int32_t(std::min<int64_t>(tileWidth, right - x));
            DRect from = {destRect->x, destRect->y, w, h};
            DPoint to = {int32_t(x), int32_t(y)};
            OSTX_TRY(canvas->CopyRect(canvas, &from, &to));
        }
    }
    return kResultOk;
}

// --- Entry point -------------------------------------------------------------------------------

namespace {

/// What a stepwise raster rendering keeps in its request between calls.
struct RasterBundle final : DHeldRendering {
    struct crop c = {};
    struct sample s = {};
    DRasterGraphic graphic;
    // The maps go before `graphic`, which borrows them; its destructor does not use them.
    ~RasterBundle() override { sample_free(&s); }
};

} // namespace

// The first call checks the request, picks a way to draw and sets up the state; later stepwise
// calls go straight to the row loop. Those use the canvas and source that DRasterGraphic kept, not
// the arguments passed again. Once percentDone is 100 the state is gone, and another call would
// start the picture over.
ResultCode RenderGraphic(DGraphicParams* p, ICanvas* canvas, IGraphicData* source,
                         graphicFilter* filter) {
    if (p == nullptr)
        return kErrBadArgument;
    RasterBundle* bundle = nullptr;
    std::unique_ptr<RasterBundle> owned; // a bundle not kept in the request
    ResultCode rc = kResultOk;

    // Ends the drawing on success and failure alike. It may delete the bundle, so nothing may use
    // `bundle` or its graphic afterwards. The comparison spares a held rendering that is not this
    // one.
    auto finish = [&](ResultCode result) {
        p->percentDone = 100;
        if (p->playerHeld && p->player == bundle)
            p->DropPlayer();
        return result;
    };

    if (p->stepwise && p->playerHeld)
        bundle = dynamic_cast<RasterBundle*>(p->player);
    if (bundle != nullptr) {
        // `stop` is looked at only here, when a bundle is already held; the first call does not
        // check it.
        if (p->stop || p->destRect == nullptr || p->destRect->height <= 0)
            return finish(kResultOk);
    } else {
        if (p->stepwise)
            p->DropPlayer(); // something of another kind: start afresh
        // Nothing to draw counts as finished, not as an error.
        if (p->destRect == nullptr || p->destRect->width <= 0 || p->destRect->height <= 0 ||
            source == nullptr || filter == nullptr || canvas == nullptr) {
            p->percentDone = 100;
            return kResultOk;
        }
        owned.reset(new (std::nothrow) RasterBundle);
        bundle = owned.get();
        if (bundle == nullptr) {
            p->percentDone = 100;
            return kErrPictureNoMemory;
        }
        DRect canvasRect = {};
        rc = canvas->GetCanvasSize(&canvasRect);
        unsigned height = 0, width = 0;
        if (rc == kResultOk)
            rc = source->GetSize(&height, &width, nullptr);
        if (rc != kResultOk)
            return finish(rc);

        const DRect& d = *p->destRect;
        crop_init(&bundle->c, width, height, &d, p->srcRect);
        if (bundle->c.width == 0 || bundle->c.height == 0)
            return finish(kResultOk);
        rc = sample_init(&bundle->s, &bundle->c);
        if (rc != kResultOk)
            return finish(rc);
        // The sums are taken in 64 bits. A rectangle at y = -10 with height 10 ends just above the
        // canvas and is refused; with height 11 it reaches row 0 and is drawn.
        if (int64_t(d.y) + d.height < 1 || int64_t(d.x) + d.width < 1 || d.y >= canvasRect.height ||
            d.x >= canvasRect.width)
            return finish(kErrPictureOutsideCanvas);

        // Tiling finishes within this call even when stepwise is set, and it repeats the whole
        // picture: srcRect matters only for the empty check above.
        if (p->renderMode == kRenderTiled)
            return finish(TileRectWithGraphic(canvas, source, &d, filter, p->transparentColor));
        // Stepwise requests are kept out because the one-to-one drawing does all its rows in a
        // single call.
        if (bundle->s.width == uint32_t(d.width) && bundle->s.height == uint32_t(d.height) &&
            !p->stepwise)
            return finish(RenderUnscaledGraphic(canvas, source, &d, filter, &bundle->s, &bundle->c,
                                                p->transparentColor));

        // The request takes the bundle over before Init runs, so a failed Init is cleaned up by
        // `finish` through DropPlayer.
        if (p->stepwise) {
            p->player = owned.release();
            p->playerHeld = true;
            p->rowsDone = 0;
        }
        rc = bundle->graphic.Init(canvas, source, &d, filter, &bundle->s, &bundle->c,
                                  p->transparentColor);
        if (rc != kResultOk)
            return finish(rc);
        // Noted after Init, which has already moved the source past the rows above the crop.
        if (p->stepwise && p->stream != nullptr) {
            unsigned position = 0;
            if (p->stream->Tell(&position) == kResultOk)
                p->resumeOffset = position;
        }
    }

    // The stream may have been moved since the last call, so it is put back where the source
    // stopped reading.
    if (p->stepwise && p->stream != nullptr) {
        rc = p->stream->Seek(p->resumeOffset, IZuvStream::kFromStart);
        if (rc != kResultOk)
            return finish(rc);
    }
    DRasterGraphic& g = bundle->graphic;
    while (!g.Done()) {
        rc = g.RenderNextRow();
        if (rc != kResultOk)
            return finish(rc);
        if (p->stepwise) {
            p->rowsDone = g.RowsDone();
            uint32_t height = uint32_t(p->destRect->height);
            // Rounds down, so 100 appears only after the last row: with 200 rows, row 1 gives 0,
            // row 2 gives 1 and row 199 gives 99.
            p->percentDone = uint32_t(uint64_t(g.RowsDone()) * 100 / height);
            if (p->stream != nullptr) {
                unsigned position = 0;
                if (p->stream->Tell(&position) == kResultOk)
                    p->resumeOffset = position;
            }
            if (p->percentDone < 100)
                return kResultOk;
            break;
        }
    }
    return finish(kResultOk);
}
