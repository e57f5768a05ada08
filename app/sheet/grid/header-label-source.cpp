#include "app/sheet/grid/header-label-source.h"

#include "appbase/console-log.h"
#include "app/sheet/grid/header-helper.h"
#include "app/ui/no-draw-image.h"
#include "app/ui/ui-images.h"

#include <QImage>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// The grid's resolution at zoom 1 and pixel scale 1 (the screen's kGridwellBaseDPI).
constexpr double kBaseDpi = 96.0;
// The small system font size of the header texts, in points.
constexpr double kHeaderFontPoints = 12.0;

// A float truncated to an unsigned 32-bit integer, as the selection test needs; values outside
// the range saturate instead of being undefined.
uint32_t TruncateUnsigned(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return UINT32_MAX;
    return uint32_t(v);
}

// The lock held for one scope.
class HostLock {
public:
    explicit HostLock(IHeaderLabelHost& host) : m_host(host) { m_host.lockFile(); }
    ~HostLock() { m_host.unlockFile(); }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    IHeaderLabelHost& m_host;
};

} // namespace

// Outside any namespace, as the resource macro needs.
static void InitHeaderImages() {
    Q_INIT_RESOURCE(header_images);
}

HeaderLabelSource::HeaderLabelSource(IHeaderLabelHost& host, double viewScale,
                                     const HeaderEngineCalls* engine)
    : m_host(host), m_viewScale(viewScale > 0 ? viewScale : 1.0),
      m_engine(engine != nullptr ? *engine : HeaderEngineCalls{}) {
    m_font.setPointSizeF(kHeaderFontPoints);
}

HeaderLabelSource::~HeaderLabelSource() {
    clearLabelInfoCaches();
}

const QImage* HeaderLabelSource::selectedImage(bool column) {
    // Kept for the process: cells compare their backgrounds against these by identity.
    static const bool loaded = (InitHeaderImages(), true);
    (void)loaded;
    static const QImage* const colImage = new QImage(UiImage("colHeaderBackSelected.png"));
    static const QImage* const rowImage = new QImage(UiImage("rowHeaderBackSelected.png"));
    return column ? colImage : rowImage;
}

bool HeaderLabelSource::headerSelected(double start, double spanStart, double spanLength) {
    // Unsigned arithmetic: a header before the span wraps round to a huge distance.
    const uint32_t distance = TruncateUnsigned(start) - TruncateUnsigned(spanStart);
    return distance < TruncateUnsigned(spanLength);
}

void HeaderLabelSource::releaseCache(bool column) {
    gdw_label_info*& list = column ? m_columnInfo : m_rowInfo;
    uint32_t& count = column ? m_columnCount : m_rowCount;
    if (list != nullptr) {
        gdw_label_info* doomed = list;
        const ResultCode rc = m_engine.releaseLabelInfo(m_host.engineHandle(), &doomed);
        (void)rc; // The list is gone whatever the engine answers; nothing else to do.
    }
    list = nullptr;
    count = 0;
}

void HeaderLabelSource::clearLabelInfoCaches() {
    if (m_rowInfo == nullptr && m_columnInfo == nullptr) {
        m_rowCount = m_columnCount = 0;
        return;
    }
    HostLock lock(m_host);
    releaseCache(false);
    releaseCache(true);
}

ResultCode HeaderLabelSource::recenterLabelInfoAt(int location, bool column) {
    HostLock lock(m_host);
    gdw_file* handle = m_host.engineHandle();
    const int sheet = m_host.sheetNumber();
    // No workbook open (or resumed) yet, or no sheet shown: nothing to ask the engine.
    if (handle == nullptr || sheet < 0) {
        releaseCache(column);
        return kErrNoWorkbook;
    }
    const double dpi = std::trunc(m_host.zoomScale() * kBaseDpi * m_viewScale);
    int64_t extent = 0;
    ResultCode extentResult =
        m_engine.setDpi(handle, dpi >= 1 && dpi < 2147483647.0 ? int32_t(dpi) : 0);
    {
        gdw_cell_reference max{};
        int32_t x = 0, y = 0, w = 0, h = 0;
        if (extentResult == 0)
            extentResult = m_engine.getSheetDimensions(handle, sheet, nullptr, &max);
        if (extentResult == 0)
            extentResult = m_engine.getCellBounds(handle, sheet, &max, &x, &y, &w, &h);
        if (extentResult == 0)
            extent = column ? int64_t(x) + w : int64_t(y) + h;
    }
    // An unreadable or empty extent leaves no window to ask for: the cache stays empty and
    // the engine's failure (or "past the end") is the answer.
    if (extentResult != 0 || extent <= 0) {
        releaseCache(column);
        const ResultCode rc = extentResult != 0 ? extentResult : kErrIndexPastEnd;
        ConsoleLog("GDW:error reading the sheet's extent for %s headings: 0x%x",
                   column ? "column" : "row", unsigned(rc));
        return rc;
    }
    // The window: 10,000 pixels centred on the location where the sheet allows, shifted back
    // from the sheet's end.
    const int64_t half = kWindowPixels / 2;
    int64_t start =
        int64_t(location) + half < extent ? int64_t(location) - half : extent - (kWindowPixels + 1);
    start = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(start + kWindowPixels, extent - 1);
    const int32_t first = int32_t(std::min<int64_t>(start, INT32_MAX));
    const int32_t last = int32_t(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX));

    releaseCache(column);
    uint32_t count = 0;
    gdw_label_info* list = nullptr;
    const ResultCode rc =
        column ? m_engine.getColumnLabelInfo(handle, sheet, first, last, &count, &list)
               : m_engine.getRowLabelInfo(handle, sheet, first, last, &count, &list);
    (column ? m_colWindow : m_rowWindow)[0] = first;
    (column ? m_colWindow : m_rowWindow)[1] = last;
    ++(column ? m_columnRefills : m_rowRefills);
    if (rc != 0 || list == nullptr || count == 0 || count > uint32_t(INT32_MAX)) {
        if (list != nullptr) {
            const ResultCode released = m_engine.releaseLabelInfo(handle, &list);
            (void)released;
        }
        count = 0;
        list = nullptr;
    }
    (column ? m_columnInfo : m_rowInfo) = list;
    (column ? m_columnCount : m_rowCount) = count;
    if (rc != 0)
        ConsoleLog("GDW:error getting %s heading info (%d, %d): 0x%x", column ? "Column" : "Row",
                   first, last, unsigned(rc));
    return rc;
}

HeaderLabelPtr HeaderLabelSource::cellForPixelLocation(HeaderStrip& strip, float location) {
    const bool column = strip.horizontal();
    HeaderLabelPtr cell = strip.dequeReusableCell();
    if (cell) {
        cell->resetHeaders();
    } else {
        cell = std::make_shared<HeaderLabel>(QRectF(QPointF(0, 0), strip.boundsSize()));
        cell->setFont(m_font);
        cell->setType(column ? HeaderLabel::kColumnHeaders : HeaderLabel::kRowHeaders);
        cell->setMaxNumHeaders(kHeadersPerCell);
        (void)selectedImage(column);
    }
    const auto endOfStrip = [&] {
        // The strip's layout stops at a cell reaching past the content's end.
        cell->setFrame(QRectF(0, 0, FLT_MAX, FLT_MAX));
        return cell;
    };

    const double l = double(location) * m_viewScale;
    const int64_t truncated =
        std::isfinite(l) ? int64_t(std::clamp(l, -2147483648.0, 2147483647.0)) : 0;
    const gdw_label_info* info = cachedInfo(column);
    const int count = cachedInfoCount(column);
    ResultCode rc = 0;
    if (info == nullptr || count == 0 || info[0].position > l || l >= info[count - 1].position)
        rc = recenterLabelInfoAt(int(truncated), column);
    info = cachedInfo(column);
    const int n = cachedInfoCount(column);
    if (info == nullptr || n == 0) {
        ConsoleLog("Error getting heading info! 0x%x", unsigned(rc));
        return endOfStrip();
    }

    int r = HeaderHelper::headingInfoSearch(info, n, int(truncated));
    if (r < 0)
        r = -r - 2;
    const int first = (r / kHeadersPerCell) * kHeadersPerCell;
    const int last = std::min(first + kHeadersPerCell - 1, n - 2);
    // Past the last header of the sheet there is nothing to show: end the pass there rather
    // than hand back an empty cell the walk would ask about again and again.
    if (first > last)
        return endOfStrip();

    const QRectF selection = m_host.selectionRect();
    const double spanStart = column ? selection.x() : selection.y();
    const double spanLength = column ? selection.width() : selection.height();
    const QImage* selected = selectedImage(column);
    for (int i = first; i <= last; ++i) {
        const double size = double(int64_t(info[i + 1].position) - info[i].position) / m_viewScale;
        const double start = info[i].position / m_viewScale;
        const QImage* background =
            headerSelected(start, spanStart, spanLength) ? selected : kNoDrawImage();
        cell->addHeaderWithIndex(info[i].index, float(size), background);
    }
    const double from = info[first].position / m_viewScale;
    const double to = info[last + 1].position / m_viewScale;
    cell->setFrame(column ? QRectF(from, 0, to - from, 0) : QRectF(0, from, 0, to - from));
    cell->setNeedsDisplay();
    return cell;
}

void HeaderLabelSource::refreshCell(HeaderStrip& strip, HeaderLabel& cell) {
    const bool column = strip.horizontal();
    const double base = column ? cell.frame().x() : cell.frame().y();
    const QImage* selected = selectedImage(column);
    const QRectF selection = m_host.selectionRect();
    const double spanStart = column ? selection.x() : selection.y();
    const double spanLength = column ? selection.width() : selection.height();
    double offset = 0;
    double firstChanged = -1;
    double endChanged = 0;
    for (int i = 0; i < cell.numHeaders(); ++i) {
        float size = 0;
        const QImage* background = nullptr;
        if (!cell.getHeaderAt(i, nullptr, &size, &background))
            break;
        const bool isSelected = headerSelected(offset + base, spanStart, spanLength);
        const QImage* wanted = isSelected ? selected : kNoDrawImage();
        if (background != wanted) {
            cell.setBackgroundImageAtIndex(i, wanted);
            if (firstChanged < 0)
                firstChanged = offset;
            endChanged = offset + size;
        }
        offset += size;
    }
    if (firstChanged < 0)
        return;
    const QRectF f = cell.frame();
    cell.setNeedsDisplayInRect(column
                                   ? QRectF(firstChanged, 0, endChanged - firstChanged, f.height())
                                   : QRectF(0, firstChanged, f.width(), endChanged - firstChanged));
}
