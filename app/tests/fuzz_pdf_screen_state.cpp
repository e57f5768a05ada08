// Feeds the PDF screen's remembered pages and its view arithmetic with arbitrary input: the
// first bytes choose a page count, view size, page boxes and zooms; the rest, read as JSON, is
// the stored list under "kPDFSavedPageNumbers" (any kinds, any sizes). Reading an entry,
// resolving its page and rotations, writing it back, the zoom model, the thumbnail layout and
// its search must not crash, and what they give must stay in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appbase/property-value.h"
#include "appbase/user-defaults.h"
#include "app/slides/pdf/pdf-saved-pages.h"
#include "app/slides/pdf/pdf-view-layout.h"
#include "app/slides/pdf/thumbnail-layout.h"

namespace fuzz_pdf_screen_state {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | (at < size ? data[at++] : 0);
        return v;
    }
    /// A length or a size: sometimes zero, negative, huge or not a number.
    double Size() {
        const uint32_t v = U32();
        switch (v % 8) {
        case 0:
            return 0;
        case 1:
            return -double(v >> 3);
        case 2:
            return double(v);
        case 3:
            return std::nan("");
        default:
            return double(v >> 3) / 16.0;
        }
    }
};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace fuzz_pdf_screen_state

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fuzz_pdf_screen_state;
    Reader in{data, size};
    const int pages = int(in.U32() % 40);
    const SizeF view{in.Size(), in.Size()};
    std::vector<SizeF> boxes;
    std::vector<int> own;
    for (int i = 0; i < pages; ++i) {
        boxes.push_back({in.Size(), in.Size()});
        own.push_back(int(in.U32() % 4) * 90);
    }
    const double pinch = in.Size();

    MemoryUserDefaults defaults;
    PropertyValue stored;
    const std::string json(reinterpret_cast<const char*>(data) + std::min(in.at, size),
                           size - std::min(in.at, size));
    if (PropertyValue::FromJson(json, &stored))
        defaults.Set(kPDFSavedPageNumbersKey, stored);
    const std::string path = "../doc.pdf";
    const auto entry = LoadPDFSavedEntry(defaults, path);
    int page = 0;
    std::vector<int> rotations = own;
    if (entry) {
        page = ResolveStoredPage(entry->page, pages);
        rotations = ResolveRotations(entry->rotations, own);
        // A found entry is at the front.
        Check(!PDFSavedPaths(defaults).empty() && PDFSavedPaths(defaults)[0] == path);
    }
    Check(page >= 0 && (pages == 0 ? page == 0 : page < pages));
    Check(rotations.size() == own.size());
    for (int r : rotations)
        Check(r == 0 || r == 90 || r == 180 || r == 270);
    StorePDFSavedEntry(defaults, path, page, rotations, 4);
    const auto paths = PDFSavedPaths(defaults);
    Check(paths.size() <= kPDFSavedEntriesLimit && paths[0] == path);
    const auto again = LoadPDFSavedEntry(defaults, path);
    Check(again && again->page == page && again->flags == 4);

    pdfview::ZoomModel zoom;
    zoom.setViewSize(view);
    for (const SizeF& box : boxes) {
        zoom.setFullPageNativeSize(box);
        zoom.didEndZooming(pinch);
        Check(std::isfinite(zoom.zoomScale()) && std::isfinite(zoom.minScale()));
        Check(zoom.zoomScale() <= pdfview::kMaxScale || zoom.zoomScale() <= zoom.minScale());
        Check(std::isfinite(zoom.fitToWidth()) && std::isfinite(zoom.actualSize()));
    }

    thumbs::Metrics metrics;
    metrics.labelFontHeight = 16;
    const thumbs::Layout layout = thumbs::LayOut(boxes, view, metrics);
    Check(layout.itemRects.size() == boxes.size());
    for (size_t i = 0; i < layout.itemRects.size(); ++i) {
        const RectF& r = layout.itemRects[i];
        Check(r.height >= 0 && r.width >= 0);
        if (r.height > 0 && std::isfinite(r.y))
            Check(thumbs::ItemIndexForYPosition(layout.itemRects, r.y + r.height / 2) == int(i));
    }
    const thumbs::Range range =
        thumbs::VisibleRange(layout.itemRects, {0, pinch, view.width, view.height});
    Check(range.first >= 0 && range.last < int(boxes.size()));
    return 0;
}
