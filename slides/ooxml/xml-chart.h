// DXmlChart: a chart of a slide (a graphic frame whose "c:chart" leads to a chart part). The
// presentation does not model charts: it hands the chart part's bytes to the spreadsheet
// engine's chart renderer and answers the renderer's questions (theme colours, indexed
// colours, the date system) through the callbacks below.
#pragma once

#include <cstdint>
#include <memory>

#include "core/rect.h"
#include "core/result.h"
#include "sheet/core/workbook/workbook-records.h"

class ICanvas;
class IZuvFontManager;

namespace Brommel_Ostrane_Stagewell {

/// Maps a scheme colour name ("accent1", "tx1" ...) to a colour; the slide object being drawn.
class IThemeColorMapable {
public:
    OSTX_NODISCARD virtual ResultCode MapThemeColor(const char* name, DRGBValue* colour) = 0;
    virtual ~IThemeColorMapable() = default;
};

/// Lengths the chart record keeps of its relationship id and part name; longer values are
/// kept whole (they are not cut).
constexpr unsigned kXmlChartIdLength = 29;

class DXmlChart {
public:
    DXmlChart();
    ~DXmlChart();
    DXmlChart(const DXmlChart&) = delete;
    DXmlChart& operator=(const DXmlChart&) = delete;
    DXmlChart(DXmlChart&& other) noexcept;
    DXmlChart& operator=(DXmlChart&& other) noexcept;

    /// Frees the chart data.
    void FreeMemory();
    /// Takes a copy of the chart part's bytes (a zero byte is added) and reads its date system.
    /// kErrNoMemory.
    OSTX_NODISCARD ResultCode SetChartData(const char* bytes, size_t size);
    bool HasChartData() const { return m_data != nullptr; }
    /// 1 when the chart part's "c:date1904" says so (xsd:boolean; absent: the 1900 system).
    int GetDate1904() const { return m_date1904; }

    /// Draws the chart into its frame scaled by `ratio`; nothing without chart data. Result 0
    /// whatever the renderer reports (a damaged chart draws what it can).
    OSTX_NODISCARD ResultCode Draw(IThemeColorMapable* mapper, ICanvas* canvas,
                                   IZuvFontManager* fonts, DRatio ratio);

    // ---- The frame (EMU as read; master units once converted) ----
    int32_t left = 0, top = 0, width = 0, height = 0;
    /// Id of the group that holds the frame, 0 when none.
    int32_t group = 0;
    /// The graphic frame's shape id (named when the chart cannot be drawn).
    uint32_t shapeId = 0;
    uint8_t converted = 0;
    /// "r:id" of "c:chart" and the chart part it leads to.
    std::unique_ptr<char[]> relationshipId;
    std::unique_ptr<char[]> target;

    // ---- The bridge to the chart renderer ----
    /// What the chart callbacks are given as their context: they run within one Draw.
    struct CallbackContext {
        IThemeColorMapable* mapper;
        int date1904;
    };
    static ResultCode GetThemeColor(void* context, const char* name, DRGBValue* colour);
    static ResultCode GetIndexColor(void* context, uint32_t index, DRGBValue* colour);
    static int UseXls1904Dates(void* context);
    /// Read context of ChartDataReadCallback.
    struct ReadContext {
        const char* data;
        size_t position;
        size_t length;
    };
    static unsigned ChartDataReadCallback(void* context, unsigned size, char* buffer,
                                          unsigned* read);
    /// The engine context's memory callbacks (the identity is not used).
    static void* MemAlloc(void* identity, size_t size);
    static void MemFree(void* identity, void* block);
    static void* MemRealloc(void* identity, void* block, size_t size);
    static size_t MemAvailable(void* identity);

    /// The engine context (its memory callbacks set on the first Draw).
    const xls_pool& GetEngineContext() const { return m_pool; }
    /// The rectangle the last Draw handed the renderer (x, y, width, height).
    void GetLastDestination(int32_t out[4]) const;

private:
    char* m_data = nullptr;
    size_t m_length = 0;
    int m_date1904 = 0;
    xls_pool m_pool{};
    int32_t m_lastDestination[4] = {};
};

/// The chart part's own date system: its "c:date1904" before "c:chart" (an xsd:boolean whose
/// attribute defaults to true); 0 when absent or unreadable.
int ReadChartDate1904(const char* bytes, size_t size);

} // namespace Brommel_Ostrane_Stagewell
