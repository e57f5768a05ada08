// The spreadsheet screen's side of its header strips: it answers the strips' requests for
// cells from the engine's row and column positions, and refreshes the cells' selection
// backgrounds after the selection moved. The positions are fetched for a window of 10,000
// device pixels around the requested location and cached per axis; the caches belong to the
// zoom and sheet they were filled at, so the screen clears them whenever either changes (and
// at every redraw of a region). The screen owns one of these and makes it the data source of
// its four strips. Main thread only; every engine call under the workbook's lock.
#pragma once

#include "app/sheet/grid/header-strip.h"
#include "core/result.h"
#include "sheet/engine/gdw.h"

#include <QFont>
#include <QRectF>

class QImage;

#include <cstdint>
#include <string>
#include <vector>

/// The engine calls the caches make; tests replace entries to watch or fail them.
struct HeaderEngineCalls {
    decltype(&gdw_set_dpi) setDpi = &gdw_set_dpi;
    decltype(&gdw_get_sheet_dimensions) getSheetDimensions = &gdw_get_sheet_dimensions;
    decltype(&gdw_get_cell_bounds_from_reference) getCellBounds =
        &gdw_get_cell_bounds_from_reference;
    decltype(&gdw_get_column_label_info) getColumnLabelInfo = &gdw_get_column_label_info;
    decltype(&gdw_get_row_label_info) getRowLabelInfo = &gdw_get_row_label_info;
    decltype(&gdw_release_label_info) releaseLabelInfo = &gdw_release_label_info;
};

/// What the caches read of the screen.
class IHeaderLabelHost {
public:
    virtual ~IHeaderLabelHost() = default;
    /// The workbook's recursive lock (GridwellFile's lock and unlock).
    virtual void lockFile() = 0;
    virtual void unlockFile() = 0;
    /// The engine handle; null when no workbook is open (every refill then fails).
    virtual gdw_file* engineHandle() = 0;
    virtual int sheetNumber() const = 0;
    /// The grid view's zoom scale.
    virtual double zoomScale() const = 0;
    /// The selection rectangle in content points.
    virtual QRectF selectionRect() const = 0;
};

class HeaderLabelSource : public HeaderScrollViewDataSource {
public:
    /// Headers per cell.
    static constexpr int kHeadersPerCell = 10;
    /// The width of the window of positions fetched at a time, in device pixels.
    static constexpr int kWindowPixels = 10000;

    /// `host` must outlive the object; `viewScale` is the screen's pixel scale (1 or 2);
    /// `engine` null: the engine's own calls.
    HeaderLabelSource(IHeaderLabelHost& host, double viewScale,
                      const HeaderEngineCalls* engine = nullptr);
    /// Releases both caches (under the lock).
    ~HeaderLabelSource() override;
    HeaderLabelSource(const HeaderLabelSource&) = delete;
    HeaderLabelSource& operator=(const HeaderLabelSource&) = delete;

    // HeaderScrollViewDataSource.
    HeaderLabelPtr cellForPixelLocation(HeaderStrip& strip, float location) override;
    void refreshCell(HeaderStrip& strip, HeaderLabel& cell) override;

    /// Releases both caches; the next request of each axis fills it again.
    void clearLabelInfoCaches();
    /// Fills one axis's cache for the window around `location` (device pixels): 10,000 pixels
    /// centred on it where the sheet allows, shifted back from the sheet's end. The engine's
    /// code; the cache is empty after a failure. Without a workbook or a shown sheet
    /// (kErrNoWorkbook), or with an extent that cannot be read or is empty, the engine is asked
    /// for no labels.
    ResultCode recenterLabelInfoAt(int location, bool column);

    /// The cached records of an axis (what tests and the benchmark read).
    const gdw_label_info* cachedInfo(bool column) const {
        return column ? m_columnInfo : m_rowInfo;
    }
    int cachedInfoCount(bool column) const { return int(column ? m_columnCount : m_rowCount); }
    /// The window of the last refill of an axis, as asked of the engine.
    int lastWindowStart(bool column) const { return column ? m_colWindow[0] : m_rowWindow[0]; }
    int lastWindowEnd(bool column) const { return column ? m_colWindow[1] : m_rowWindow[1]; }
    /// Refills of an axis so far.
    int refillCount(bool column) const { return column ? m_columnRefills : m_rowRefills; }

    /// The backgrounds of selected headers ("colHeaderBackSelected.png",
    /// "rowHeaderBackSelected.png"): loaded at the first use and kept for the process, so a
    /// cell never points at a freed image.
    static const QImage* selectedImage(bool column);
    /// The font of the cells' texts.
    const QFont& font() const { return m_font; }

    /// Whether a header starting at `start` lies in the span [spanStart, spanStart + length):
    /// both differences truncated to unsigned integers as the selection backgrounds need.
    static bool headerSelected(double start, double spanStart, double spanLength);

private:
    void releaseCache(bool column);

    IHeaderLabelHost& m_host;
    double m_viewScale;
    HeaderEngineCalls m_engine;
    QFont m_font;
    uint32_t m_rowCount = 0;
    gdw_label_info* m_rowInfo = nullptr;
    uint32_t m_columnCount = 0;
    gdw_label_info* m_columnInfo = nullptr;
    int m_rowWindow[2] = {0, 0};
    int m_colWindow[2] = {0, 0};
    int m_rowRefills = 0;
    int m_columnRefills = 0;
};
