/*
 * Turns a tile's layout id, view mode and rectangle into a text key and back, and keeps rendered
 * canvases either in a newest-first list under such keys or among the spares. A canvas is moved,
 * not copied: canvasForRenderingAtSize hands one out, setCanvas files it under a key, and
 * canvasForKey takes it out again. Entries that are replaced, trimmed or invalidated go to the
 * spares, so that a later render can use their memory. One non-recursive mutex guards both stores
 * and the settings, so the helpers named Locked expect it held and must not take it themselves.
 */
#include "app/wordproc/canvas-cache.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <new>
#include <system_error>

#include "graphics/font-manager-quartz.h"

namespace canvas_cache {

// Numbers and pairs are written without tabs, so splitting a key at this text cannot cut through a
// field.
constexpr std::string_view kSeparator = "\t\t";

void AppendNumber(std::string* out, double value) {
    // The shortest form of a double needs at most 24 characters, as in -1.7976931348623157e+308,
    // so 32 are enough. No terminating zero is written; the length comes from the end pointer.
    char buffer[32];
    // The shortest form that reads back as the same double.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec == std::errc())
        out->append(buffer, end);
    else
        out->append("0");
}

/// "{a, b}"
void AppendPair(std::string* out, double a, double b) {
    out->push_back('{');
    AppendNumber(out, a);
    out->append(", ");
    AppendNumber(out, b);
    out->push_back('}');
}

bool ReadDouble(std::string_view text, double* value) {
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, *value);
    // Comparing with the end refuses trailing text such as 12x, and the finite test refuses inf
    // and nan, which from_chars accepts. The output may already be written when the answer is
    // false.
    return ec == std::errc() && at == end && std::isfinite(*value);
}

bool ReadPair(std::string_view text, double* a, double* b) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return false;
    text = text.substr(1, text.size() - 2);
    const size_t comma = text.find(", ");
    if (comma == std::string_view::npos)
        return false;
    // For {3, 4.5} the stripped text is "3, 4.5": the comma is at 1 and the second number starts
    // at 3. The first output may be written even when the second number fails, so callers should
    // pass temporaries.
    return ReadDouble(text.substr(0, comma), a) && ReadDouble(text.substr(comma + 2), b);
}

template <typename T> bool ReadInteger(std::string_view text, T* value) {
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, *value);
    // A value outside the range of T fails as well: 2147483648 is refused for a 32-bit view mode,
    // and a minus sign for the unsigned layout id.
    return ec == std::errc() && at == end;
}

/// Whether two rectangles share some area (touching edges do not).
bool Meet(const TileRect& a, const TileRect& b) {
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0)
        return false;
    // The comparisons are strict, so a tile at x 0 of width 100 does not meet an area starting at
    // x 100, because 100 < 100 is false.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

} // namespace canvas_cache

ost_rect OstFromCg(const TileRect& rect) {
    double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // A negative extent runs back from the origin: x 10 with width -4 covers 6 to 10 and becomes x
    // 6, width 4. This happens before the conversion to integers, so the corner is computed from
    // the unrounded values.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    return ost_rect{ClampToInt32(x), ClampToInt32(y), ClampToInt32(w), ClampToInt32(h)};
}

uint64_t NewDocLayoutId() {
    static std::atomic<uint64_t> next{1};
    // The old value is returned, so the first id is 1. Relaxed order is enough because only the
    // uniqueness of the number matters; it publishes no other data.
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::string DocTileKey(uint64_t layoutId, int32_t viewMode, TilePoint offset, TileSize size) {
    std::string key = std::to_string(layoutId);
    key.append(canvas_cache::kSeparator);
    key.append(std::to_string(viewMode));
    key.append(canvas_cache::kSeparator);
    // Layout 7 in view mode 1 with a tile at (0, 256) of 256 by 256 gives the fields 7, 1, {0,
    // 256} and {256, 256}. Lookup compares the text exactly, so any difference in offset or size
    // makes another key.
    canvas_cache::AppendPair(&key, offset.x, offset.y);
    key.append(canvas_cache::kSeparator);
    canvas_cache::AppendPair(&key, size.width, size.height);
    return key;
}

bool DocTileKeyParse(std::string_view key, TileRect* rect, uint64_t* layoutId, int32_t* viewMode) {
    std::string_view parts[4];
    size_t count = 0;
    for (;;) {
        const size_t at = key.find(canvas_cache::kSeparator);
        // Tested before the store below, so a fifth field never writes past the array. A key that
        // ends in a separator also fails here, through its empty fifth field.
        if (count == 4)
            return false; // more than four fields
        parts[count++] = key.substr(0, at);
        if (at == std::string_view::npos)
            break;
        key.remove_prefix(at + canvas_cache::kSeparator.size());
    }
    if (count != 4)
        return false;
    // Everything is read into locals first, so that a failure in a late field leaves the caller's
    // outputs untouched.
    uint64_t id = 0;
    int32_t view = 0;
    TileRect r;
    if (!canvas_cache::ReadInteger(parts[0], &id) || !canvas_cache::ReadInteger(parts[1], &view) ||
        !canvas_cache::ReadPair(parts[2], &r.x, &r.y) ||
        !canvas_cache::ReadPair(parts[3], &r.width, &r.height))
        return false;
    if (rect)
        *rect = r;
    if (layoutId)
        *layoutId = id;
    if (viewMode)
        *viewMode = view;
    return true;
}

// --- CanvasContainer ----------------------------------------------------------------------------

CanvasContainer::~CanvasContainer() {
    if (m_canvas)
        (void)m_canvas->ReleaseCanvas();
}

std::unique_ptr<CanvasContainer> CanvasContainer::containerForCanvas(TileCanvas* canvas) {
    auto container = std::make_unique<CanvasContainer>();
    container->setPCanvas(canvas);
    return container;
}

void CanvasContainer::setPCanvas(TileCanvas* canvas) {
    // The new reference is taken before the old one is given back; in the other order, setting the
    // same canvas again could free it in between.
    if (canvas)
        (void)canvas->AddRefCanvas();
    if (m_canvas)
        (void)m_canvas->ReleaseCanvas();
    m_canvas = canvas;
}

// --- Canvases -----------------------------------------------------------------------------------

TileCanvas* NewTileCanvas(int32_t width, int32_t height, DFontManagerQuartz* fonts) {
    if (width <= 0 || height <= 0)
        return nullptr;
    auto* canvas = new (std::nothrow) TileCanvas;
    if (canvas == nullptr)
        return nullptr;
    ResultCode rc = canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, width, height}, fonts);
    if (rc == kResultOk)
        rc = canvas->SetTextAnchorPoint(kAnchorTop);
    // A new canvas starts with one reference, which belongs to the caller on success. On failure
    // it is given back here, which also disposes of a partly set up canvas.
    if (rc != kResultOk) {
        (void)canvas->ReleaseCanvas();
        return nullptr;
    }
    return canvas;
}

ResultCode ClearTileCanvas(TileCanvas* canvas) {
    if (canvas == nullptr)
        return kErrBadArgument;
    DRect whole{};
    OSTX_TRY(canvas->GetCanvasSize(&whole));
    // The clip is widened before clearing because a reused canvas still carries the one its last
    // render set.
    OSTX_TRY(canvas->SetClipRect(&whole));
    return canvas->Clear(DRGBValue{0, 255, 255, 255});
}

// --- CanvasCache --------------------------------------------------------------------------------

CanvasCache::CanvasCache() : m_maker(&NewTileCanvas) {
    m_fontManager = new DFontManagerQuartz;
    (void)m_fontManager->Init();
}

CanvasCache::~CanvasCache() {
    // The canvases hold their own references on the font manager.
    m_cache.clear();
    m_reusable.clear();
    (void)m_fontManager->ReleaseFontManager();
}

std::unique_ptr<CanvasContainer> CanvasCache::canvasForKey(const std::string& key) {
    std::lock_guard<std::mutex> hold(m_lock);
    // setCanvas keeps one entry per key, so the first match is the only one.
    const auto it = std::find_if(m_cache.begin(), m_cache.end(),
                                 [&](const Entry& entry) { return entry.key == key; });
    if (it == m_cache.end())
        return nullptr;
    // The entry leaves the list together with its canvas, so a second lookup of the key finds
    // nothing until setCanvas stores it again. A caller that just drops the result gives up the
    // container's reference instead of making a spare.
    std::unique_ptr<CanvasContainer> canvas = std::move(it->canvas);
    m_cache.erase(it);
    return canvas;
}

void CanvasCache::setCanvas(std::unique_ptr<CanvasContainer> canvas, const std::string& key) {
    // Refusing null keeps every stored entry's container non-null, which forEachEntry relies on
    // when it dereferences it. An entry already under the key stays as it is.
    if (!canvas)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    RemoveKeyLocked(key);
    m_cache.push_front(Entry{key, std::move(canvas)});
    TrimLocked();
}

void CanvasCache::TrimLocked() {
    // A negative limit counts as 0; cast directly to size_t it would become huge and nothing would
    // be trimmed. The list is newest first, so the back holds the oldest: with a limit of 6, a
    // seventh store moves the first one stored to the spares.
    while (m_cache.size() > size_t(std::max(m_cacheLimit, 0))) {
        m_reusable.push_back(std::move(m_cache.back().canvas));
        m_cache.pop_back();
    }
}

void CanvasCache::removeCanvasForKey(const std::string& key) {
    std::lock_guard<std::mutex> hold(m_lock);
    RemoveKeyLocked(key);
}

void CanvasCache::RemoveKeyLocked(const std::string& key) {
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->key == key) {
            m_reusable.push_back(std::move(it->canvas));
            // Erasing from a deque invalidates iterators, so the walk continues from the one erase
            // returns.
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

size_t CanvasCache::removeCanvasesIntersecting(uint64_t layoutId, int32_t viewMode,
                                               const TileRect& area) {
    std::lock_guard<std::mutex> hold(m_lock);
    size_t dropped = 0;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        TileRect r;
        uint64_t id = 0;
        int32_t view = 0;
        // The id and view are compared only after the key has parsed. A key in another form is
        // never stale here and keeps its canvas.
        const bool stale = DocTileKeyParse(it->key, &r, &id, &view) && id == layoutId &&
                           view == viewMode && canvas_cache::Meet(r, area);
        if (stale) {
            m_reusable.push_back(std::move(it->canvas));
            it = m_cache.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

void CanvasCache::invalidateCache() {
    std::lock_guard<std::mutex> hold(m_lock);
    for (Entry& entry : m_cache)
        m_reusable.push_back(std::move(entry.canvas));
    m_cache.clear();
}

void CanvasCache::surrenderCanvasForReuse(std::unique_ptr<CanvasContainer> canvas) {
    if (!canvas)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_reusable.push_back(std::move(canvas));
}

std::unique_ptr<CanvasContainer>
CanvasCache::canvasForRenderingAtSize(int32_t width, int32_t height, ResultCode* rc) {
    if (rc)
        *rc = kResultOk;
    std::unique_ptr<CanvasContainer> canvas;
    CanvasMaker maker;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Spares go first because taking one loses no stored tile. Without spares and with a limit
        // of 6, five stored canvases are left alone and a new one is made, while with six the
        // oldest is taken.
        if (!m_reusable.empty()) {
            canvas = std::move(m_reusable.back());
            m_reusable.pop_back();
        } else if (!m_cache.empty() && m_cache.size() >= size_t(std::max(m_cacheLimit, 0))) {
            canvas = std::move(m_cache.back().canvas);
            m_cache.pop_back();
        }
        // Copied under the lock, since setCanvasMaker may replace it while this thread is making a
        // canvas.
        maker = m_maker;
    }
    // Resizing and making happen outside the cache's lock: the canvas is the caller's now.
    if (canvas && canvas->pCanvas()) {
        DRect size{};
        ResultCode got = canvas->pCanvas()->GetCanvasSize(&size);
        // A canvas that already has the right size is returned with its old pixels.
        if (got == kResultOk && (size.width != width || size.height != height)) {
            DRect wanted{size.x, size.y, width, height};
            got = canvas->pCanvas()->SetCanvasSize(&wanted);
        }
        if (got == kResultOk)
            return canvas;
        // A canvas that failed to resize has no usable layer: let it go and make another.
        canvas.reset();
    }
    // Also reached with a container that holds no canvas. A failed resize is not reported if this
    // succeeds: the result code stays at the success set on entry.
    TileCanvas* made = maker ? maker(width, height, m_fontManager) : nullptr;
    if (made == nullptr) {
        if (rc)
            *rc = kErrCanvasPlatform;
        return nullptr;
    }
    canvas = CanvasContainer::containerForCanvas(made);
    (void)made->ReleaseCanvas(); // the container's reference is the only one
    return canvas;
}

std::vector<std::string> CanvasCache::keys() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> out;
    out.reserve(m_cache.size());
    for (const Entry& entry : m_cache)
        out.push_back(entry.key);
    return out;
}

void CanvasCache::forEachEntry(
    const std::function<void(const std::string& key, const CanvasContainer& canvas)>& visit) const {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_cache)
        visit(entry.key, *entry.canvas);
}

size_t CanvasCache::count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cache.size();
}

size_t CanvasCache::reusableCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_reusable.size();
}

int CanvasCache::cacheLimit() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_cacheLimit;
}

void CanvasCache::setCacheLimit(int limit) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Lowering the limit takes effect at once: going from 6 to 2 with five stored turns the three
    // oldest into spares. Raising it brings none back.
    m_cacheLimit = limit;
    TrimLocked();
}

void CanvasCache::setCanvasMaker(CanvasMaker maker) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only canvases made from now on are affected. An empty maker is allowed and makes each
    // creation fail.
    m_maker = std::move(maker);
}
