/*
 * Hands a slide chart's XML text to the spreadsheet engine's chart renderer. SetChartData takes a
 * private copy of the bytes and scans it for the date system. Draw then scales the frame, builds
 * the callback context and a read cursor on its own stack, and starts the renderer, which pulls
 * the text through ChartDataReadCallback and asks for colours and the date system through the
 * other callbacks. The engine pool and the last destination rectangle stay in the object between
 * draws, so a single chart must not be drawn from two threads at once.
 */
#include "slides/ooxml/xml-chart.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/xml-tokenizer.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/engine/chart-render.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_chart {

/// The name without its prefix.
const char* LocalName(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// Truncates toward zero instead of rounding: 7 at scale 0.5 gives 3, and -7 gives -3. The product
// is formed in double, so it cannot overflow an int32_t before the clamp.
int32_t Scaled(int32_t value, double scale) {
    return ClampToInt32(std::trunc(double(value) * scale));
}

} // namespace xml_chart

// Reads no further than it must: it stops at the chart element, and an unreadable part gives 0
// just like one without the element, so callers cannot tell the two apart.
int ReadChartDate1904(const char* bytes, size_t size) {
    using xml_chart::LocalName;
    if (!bytes)
        return 0;
    XMLMemorySource source{bytes, size, 0};
    DXMLTokenizer tokenizer;
    if (tokenizer.Initialize(XMLMemoryRead, &source) != kXMLOk)
        return 0;
    DXMLTokenizerItem item{};
    // The root element first.
    for (;;) {
        if (tokenizer.ParseItem(&item) != kXMLOk)
            return 0;
        if (item.type == XMLItemEmptyTag)
            return 0;
        if (item.type == XMLItemStartTag)
            break;
    }
    if (std::strcmp(LocalName(item.name), "chartSpace") != 0)
        return 0;
    // Its children up to the chart itself: the date system comes before it.
    for (;;) {
        // Children opened by a start tag are skipped whole below, so an end tag met here closes
        // the root.
        if (tokenizer.ParseItem(&item) != kXMLOk || item.type == XMLItemEndTag)
            return 0;
        if (item.type != XMLItemStartTag && item.type != XMLItemEmptyTag)
            continue;
        const char* local = LocalName(item.name);
        if (std::strcmp(local, "chart") == 0)
            return 0;
        if (std::strcmp(local, "date1904") == 0) {
            // CT_Boolean: "val" defaults to true.
            const char* value = item.GetXMLAttrValue("val");
            bool on = true;
            // A val that is present but is no boolean counts as off, unlike an absent one.
            if (value && !XMLParseBoolean(value, std::strlen(value), &on))
                on = false;
            return on ? 1 : 0;
        }
        // Skipping the whole subtree keeps a nested "date1904" or "chart" from being taken for a
        // direct child of the root.
        if (item.type == XMLItemStartTag && tokenizer.SkipElement(nullptr, nullptr) != kXMLOk)
            return 0;
    }
}

DXmlChart::DXmlChart() = default;

DXmlChart::~DXmlChart() {
    FreeMemory();
}

// The in-class initialisers run first, so the assignment's FreeMemory finds a null m_data here.
DXmlChart::DXmlChart(DXmlChart&& other) noexcept {
    *this = std::move(other);
}

DXmlChart& DXmlChart::operator=(DXmlChart&& other) noexcept {
    if (this == &other)
        return *this;
    FreeMemory();
    left = other.left;
    top = other.top;
    width = other.width;
    height = other.height;
    group = other.group;
    shapeId = other.shapeId;
    converted = other.converted;
    relationshipId = std::move(other.relationshipId);
    target = std::move(other.target);
    m_data = other.m_data;
    m_length = other.m_length;
    m_date1904 = other.m_date1904;
    m_pool = other.m_pool;
    std::memcpy(m_lastDestination, other.m_lastDestination, sizeof m_lastDestination);
    // The buffer now belongs to this object; if the source kept the pointer, both destructors
    // would free the same block.
    other.m_data = nullptr;
    other.m_length = 0;
    return *this;
}

void DXmlChart::FreeMemory() {
    std::free(m_data);
    m_data = nullptr;
    m_length = 0;
}

// The old data goes before the arguments are checked, so after either error the chart is empty.
// For the same reason `bytes` must not point into this chart's own buffer.
ResultCode DXmlChart::SetChartData(const char* bytes, size_t size) {
    FreeMemory();
    if (!bytes && size)
        return kErrBadArgument;
    // The extra byte also gives an empty part a real block, so HasChartData is true after a
    // successful call with size 0.
    char* copy = static_cast<char*>(std::malloc(size + 1));
    if (!copy)
        return kErrNoMemory;
    if (size)
        std::memcpy(copy, bytes, size);
    copy[size] = 0;
    m_data = copy;
    // The renderer reads up to the terminating zero, as a part's text would end there.
    m_length = std::strlen(copy);
    // Scans up to the first zero byte, the same extent the renderer gets: for five bytes "ab", 0,
    // "cd" that length is 2.
    m_date1904 = ReadChartDate1904(m_data, m_length);
    return kResultOk;
}

void DXmlChart::GetLastDestination(int32_t out[4]) const {
    std::memcpy(out, m_lastDestination, sizeof m_lastDestination);
}

ResultCode DXmlChart::Draw(IThemeColorMapable* mapper, ICanvas* canvas, IZuvFontManager* fonts,
                           DRatio ratio) {
    using xml_chart::Scaled;
    if (!m_data)
        return kResultOk;
    // The casts matter: 1/2 must give 0.5, not the 0 of integer division. A zero denominator draws
    // unscaled.
    const double scale =
        ratio.denominator != 0 ? double(ratio.numerator) / double(ratio.denominator) : 1.0;
    // The mapper travels in the callbacks' own context for this one drawing: no state outside
    // the call, so charts of documents on other threads draw at the same time.
    CallbackContext context{mapper, m_date1904};
    gdw_chart_draw_params params{};
    params.callbacks.context = &context;
    params.callbacks.get_theme_color = GetThemeColor;
    params.callbacks.get_index_color = GetIndexColor;
    params.callbacks.use_xls_1904_dates = UseXls1904Dates;
    params.zoom = 100;
    params.min_zoom = 100;
    params.vertical_dpi = 72;
    params.x = Scaled(left, scale);
    params.y = Scaled(top, scale);
    params.width = Scaled(width, scale);
    params.height = Scaled(height, scale);
    params.font_manager = fonts;
    m_lastDestination[0] = params.x;
    m_lastDestination[1] = params.y;
    m_lastDestination[2] = params.width;
    m_lastDestination[3] = params.height;
    // A fresh cursor for this call makes a repeated Draw read the text from its start again.
    ReadContext read{m_data, 0, m_length};
    // A null alloc pointer marks a pool that is not set up yet; later draws must not reset it, or
    // what the engine keeps in it would be lost.
    if (!m_pool.mem.alloc) {
        m_pool = xls_pool{};
        m_pool.mem.alloc = MemAlloc;
        m_pool.mem.free = MemFree;
        m_pool.mem.realloc = MemRealloc;
        m_pool.mem.available = MemAvailable;
    }
    (void)gdw_xlx_render_chart(canvas, ChartDataReadCallback, &read, &m_pool, &params);
    return kResultOk;
}

ResultCode DXmlChart::GetThemeColor(void* context, const char* name, DRGBValue* colour) {
    auto* c = static_cast<CallbackContext*>(context);
    if (c && c->mapper && name && colour)
        (void)c->mapper->MapThemeColor(name, colour);
    return kResultOk;
}

// Index 10 is entry 2 of the default palette, since the first 8 indices are the fixed colours. The
// first byte of the table entry is ignored and set to 0xFF; an index above 65 gives all zeros
// instead.
ResultCode DXmlChart::GetIndexColor(void*, uint32_t index, DRGBValue* colour) {
    if (!colour)
        return kResultOk;
    const uint8_t* entry = nullptr;
    static constexpr uint8_t kBlack[4] = {0xFF, 0x00, 0x00, 0x00};
    static constexpr uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (index < 8)
        entry = kGdwFixedColors[index];
    else if (index < 64)
        entry = kGdwDefaultPalette[index - 8];
    else if (index == 64)
        entry = kBlack; // the system's window text
    else if (index == 65)
        entry = kWhite; // the system's window background
    if (!entry) {
        *colour = DRGBValue{0, 0, 0, 0};
        return kResultOk;
    }
    *colour = DRGBValue{0xFF, entry[1], entry[2], entry[3]};
    return kResultOk;
}

int DXmlChart::UseXls1904Dates(void* context) {
    const auto* c = static_cast<const CallbackContext*>(context);
    return c ? c->date1904 : 0;
}

// Copies the smaller of what is left and what is asked: with 10 bytes, position 8 and size 4 it
// gives 2, then 0 on the next call. The return value is 0 in every case, so the count alone shows
// the end.
unsigned DXmlChart::ChartDataReadCallback(void* context, unsigned size, char* buffer,
                                          unsigned* read) {
    auto* c = static_cast<ReadContext*>(context);
    size_t n = 0;
    if (c && c->data && c->position < c->length) {
        n = c->length - c->position;
        if (n > size)
            n = size;
        std::memcpy(buffer, c->data + c->position, n);
        c->position += n;
    }
    if (read)
        *read = unsigned(n);
    return 0;
}

void* DXmlChart::MemAlloc(void*, size_t size) {
    return std::malloc(size);
}

void DXmlChart::MemFree(void*, void* block) {
    if (block)
        std::free(block);
}

void* DXmlChart::MemRealloc(void*, void* block, size_t size) {
    return std::realloc(block, size);
}

size_t DXmlChart::MemAvailable(void*) {
    return 0xFFFFFFFFu;
}

} // namespace Brommel_Ostrane_Stagewell
