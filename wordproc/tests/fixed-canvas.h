// A canvas with fixed metrics for layout tests: every character has a set width (a default and
// per-character overrides), every font the same ascent and descent, all scaled linearly by the
// point size from their values at 10 points. It records what is drawn, keeps a plain pixel
// buffer for the scan-line operations, and comes with a font manager that knows a set list of
// families, a class factory making more such canvases, and a canvas manager over all three.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/rect.h"
#include "core/vstring.h"
#include "graphics/canvas.h"
#include "graphics/class-factory.h"
#include "graphics/font-manager.h"
#include "graphics/picture.h"
#include "wordproc/layout/canvas-manager.h"

namespace fixedcanvas {

/// Metrics at 10 points; a font of size s has each of them times s / 10 (integer).
struct Metrics {
    // Used for each unit that has no entry in widths and is not a low surrogate. Tests usually
    // think in these numbers, so with a 10-point font a plain string is as wide as ten times its
    // length.
    int charWidth = 10;
    /// Widths of particular UTF-16 units. The low half of a surrogate pair measures 0, so a pair
    /// measures as its high half (the default width unless overridden).
    std::map<uint16_t, int> widths;
    // The line height is the sum of the scaled ascent and the scaled descent; there is no separate
    // leading.
    int ascent = 8;
    int descent = 2;
};

/// The UTF-16 units of a string (narrow text converted from its encoding).
inline std::u16string Units(const VString& text) {
    std::u16string out;
    // The result has one entry for each index of the string, so the start and count arguments of
    // the canvas calls can be applied to it directly.
    const unsigned n = text.GetNumChars();
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        out.push_back(char16_t(text.GetUCharAt(i)));
    return out;
}

/// UTF-8 (ASCII in tests) of UTF-16 units, for readable expectations; other units as "?".
inline std::string Narrow(const std::u16string& units) {
    // One byte comes out for each unit, so lengths and offsets are kept; a surrogate pair becomes
    // two question marks.
    std::string out;
    for (char16_t c : units)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

/// One recorded drawing operation.
struct Op {
    enum Kind { kText, kLine, kRect, kFill, kCopy, kPicture } kind;
    std::u16string text; // kText: the characters drawn
    // The meaning depends on the kind. A line has its two end points, a rectangle or fill its
    // corner and corner plus size, text its position with x2 and y2 at 0, and a picture four
    // zeros. A copy has its destination in x and y but its source origin in x2 and y2.
    int x = 0, y = 0, x2 = 0, y2 = 0;
    DRGBValue colour{};   // the foreground colour at the time
    std::string font;     // kText: the face name
    uint32_t size = 0;    // kText: the point size
};

// Drawing goes to the operation list and does not touch the pixel buffer: after FillRect, GetPixel
// still gives the old value. Within the class, the buffer changes after construction through
// SetHorizontalScanLine alone. Measuring and drawing share one current font, so a width is that of
// the last successful SetFont.
class FixedCanvas : public ICanvas {
public:
    explicit FixedCanvas(Metrics metrics = {}, int width = 0, int height = 0)
        : metrics(std::move(metrics)), m_width(width), m_height(height) {
        // A width or height of zero or less gives an empty buffer. The products are taken in
        // size_t so that a large canvas does not overflow int. The fill is the same value as the
        // initial background colour.
        pixels.assign(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0),
                      DRGBValue{0, 255, 255, 255});
    }

    Metrics metrics;
    std::vector<Op> ops;
    std::vector<DRGBValue> pixels; // row by row, width x height
    std::string fontName;          // the last font set
    // The last accepted request, with its face name pointer cleared; the name itself is in
    // fontName. The size here drives Scaled and so all the metrics.
    DFontSpec font{nullptr, IZuvFontManager::kWestern, 0, 10, false, false, 1.0f};
    int setFontCalls = 0;
    int renderGraphicCalls = 0;
    // Set by a test to make RenderGraphic fail; the call is still counted and recorded.
    ResultCode renderGraphicResult = kResultOk;
    // Set by a test to make SetFont fail; the call is counted but the current font stays.
    ResultCode setFontResult = kResultOk;
    bool scanLines = true; // false: the scan-line operations are refused
    // Stored for GetClipRect and not applied: an operation outside the clip is recorded in full.
    DRect clip{0, 0, 0x7FFFFFF, 0x7FFFFFF};
    DRGBValue fore{0, 0, 0, 0};
    DRGBValue back{0, 255, 255, 255};
    // Stored for GetTextAnchorPoint and not applied: recorded text positions are the points the
    // caller passed, whatever the anchor.
    CanvasTextAnchorPoint anchor = kAnchorBaseline;
    // Starts at 1 for the creator, who gives that reference back with ReleaseCanvas.
    int refs = 1;

    /// Width of one UTF-16 unit in the current font.
    int UnitWidth(uint16_t ch) const {
        // The low half adds nothing even if widths has an entry for it, because this test comes
        // before the lookup.
        if (ch >= 0xDC00 && ch <= 0xDFFF)
            return 0;
        auto it = metrics.widths.find(ch);
        const int w = it == metrics.widths.end() ? metrics.charWidth : it->second;
        return Scaled(w);
    }
    // Multiplies in 64 bits and then truncates: a width of 5 at 9 points is 45 / 10 = 4. Each
    // value is truncated alone, so ten such characters measure 40, not 45.
    int Scaled(int v) const { return int(int64_t(v) * font.size / 10); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Has no range check; the caller must keep x and y inside the canvas. GetPixel and
    // GetHorizontalScanLine check before they come here.
    DRGBValue Pixel(int x, int y) const { return pixels[size_t(y) * size_t(m_width) + size_t(x)]; }

    ResultCode AddRefCanvas() override { return ++refs, kResultOk; }
    ResultCode ReleaseCanvas() override {
        // The last release deletes the object, so a canvas whose count can reach 0 must have been
        // made with new, and it must not be touched after that call.
        if (--refs == 0)
            delete this;
        return kResultOk;
    }
    ResultCode SaveToCache(ICanvasCacheItem*) override { return kErrCanvasNotImplemented; }
    ResultCode LoadFromCache(ICanvasCacheItem*) override { return kErrCanvasNotImplemented; }
    // Nothing is stacked: a font, colour or clip set between PushState and PopState is still in
    // force afterwards.
    ResultCode PushState() override { return kResultOk; }
    ResultCode PopState() override { return kResultOk; }
    ResultCode GetCanvasType(CanvasType* type) override {
        *type = kCanvasOffscreen;
        return kResultOk;
    }
    ResultCode GetCanvasSize(DRect* rect) override {
        *rect = DRect{0, 0, m_width, m_height};
        return kResultOk;
    }
    ResultCode SetCanvasSize(DRect*) override { return kErrCanvasNotImplemented; }
    ResultCode GetBitDepth(short* depth) override {
        *depth = 32;
        return kResultOk;
    }
    ResultCode SetRotation(short) override { return kResultOk; }
    ResultCode GetRotation(short* r) override {
        *r = 0;
        return kResultOk;
    }
    ResultCode SetScaling(DRatio) override { return kResultOk; }
    ResultCode GetScaling(DRatio*) override { return kErrCanvasNotImplemented; }
    ResultCode SetClipRect(DRect* rect) override {
        clip = *rect;
        return kResultOk;
    }
    ResultCode GetClipRect(DRect* rect) override {
        *rect = clip;
        return kResultOk;
    }
    ResultCode SetForegroundColor(DRGBValue* c) override {
        fore = *c;
        return kResultOk;
    }
    ResultCode GetForegroundColor(DRGBValue* c) override {
        *c = fore;
        return kResultOk;
    }
    ResultCode SetBackgroundColor(DRGBValue* c) override {
        back = *c;
        return kResultOk;
    }
    ResultCode GetBackgroundColor(DRGBValue* c) override {
        *c = back;
        return kResultOk;
    }
    ResultCode ReleaseFont() override { return kResultOk; }
    ResultCode GetPixel(DPoint* at, DRGBValue* c) override { return GetPixel(at->x, at->y, c); }
    ResultCode GetPixel(int x, int y, DRGBValue* c) override {
        // Outside the canvas the call fails and the caller's colour is left as it was.
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return kErrBadArgument;
        *c = Pixel(x, y);
        return kResultOk;
    }
    ResultCode DrawPixel(DPoint*) override { return kResultOk; }
    ResultCode DrawPixel(int, int) override { return kResultOk; }
    ResultCode DrawLine(DPoint* a, DPoint* b) override { return DrawLine(a->x, a->y, b->x, b->y); }
    ResultCode DrawLine(int x1, int y1, int x2, int y2) override {
        Record(Op::kLine, x1, y1, x2, y2);
        return kResultOk;
    }
    ResultCode DrawRect(DRect* r, unsigned short) override {
        // The far corner is the position plus the size, thus one past the last pixel: x 5 with
        // width 10 is recorded as 5 and 15.
        Record(Op::kRect, r->x, r->y, r->x + r->width, r->y + r->height);
        return kResultOk;
    }
    ResultCode FillRect(DRect* r, unsigned short) override {
        Record(Op::kFill, r->x, r->y, r->x + r->width, r->y + r->height);
        return kResultOk;
    }
    ResultCode CopyRect(ICanvas*, DRect* source, DPoint* to) override {
        // The source canvas is not recorded, and the size goes too, since the far corner written
        // here is replaced just below. Copying a 10 x 10 area from (3, 4) to (20, 30) leaves x 20,
        // y 30, x2 3, y2 4.
        Record(Op::kCopy, to->x, to->y, to->x + source->width, to->y + source->height);
        ops.back().x2 = source->x; // where in the source the copy starts
        ops.back().y2 = source->y;
        return kResultOk;
    }
    ResultCode DrawPolyLine(unsigned short, DPoint*) override { return kResultOk; }
    ResultCode DrawPolygon(unsigned short, DPoint*) override { return kResultOk; }
    ResultCode FillPolygon(unsigned short, DPoint*, DFillMode) override { return kResultOk; }
    ResultCode DrawCubicBezierCurve(DPoint*, DPoint*, DPoint*, DPoint*) override {
        return kResultOk;
    }
    ResultCode FillGradient(DGradientInfo*) override { return kResultOk; }
    ResultCode GetHorizontalScanLine(unsigned y, unsigned x, unsigned* count,
                                     DRGBValue* out) override {
        if (!scanLines)
            return kErrCanvasNotImplemented;
        // A start equal to the width is accepted and yields a count of 0. A larger one must be
        // refused here, or the unsigned subtraction below would wrap to a huge count.
        if (y >= unsigned(m_height) || x > unsigned(m_width))
            return kErrBadArgument;
        *count = std::min(*count, unsigned(m_width) - x);
        for (unsigned i = 0; i < *count; ++i)
            out[i] = Pixel(int(x + i), int(y));
        return kResultOk;
    }
    ResultCode SetHorizontalScanLine(unsigned y, unsigned x, unsigned count,
                                     DRGBValue* in) override {
        if (!scanLines)
            return kErrCanvasNotImplemented;
        // Unlike reading, writing does not shorten the run: on a canvas 8 wide, 4 pixels from x 5
        // are refused and nothing is stored. The count is compared with the room left, not added
        // to x, so that the sum cannot wrap.
        if (y >= unsigned(m_height) || x > unsigned(m_width) || count > unsigned(m_width) - x)
            return kErrBadArgument;
        for (unsigned i = 0; i < count; ++i)
            pixels[size_t(y) * size_t(m_width) + x + i] = in[i];
        return kResultOk;
    }
    ResultCode DrawCharsAt(VString* text, unsigned start, unsigned count, DPoint* at) override {
        Record(Op::kText, at->x, at->y, 0, 0);
        // A count past the end is cut to the characters there are. The start must not exceed the
        // length, since substr throws std::out_of_range for that.
        ops.back().text = Units(*text).substr(start, count);
        ops.back().font = fontName;
        ops.back().size = font.size;
        return kResultOk;
    }
    ResultCode SetTextAnchorPoint(CanvasTextAnchorPoint a) override {
        anchor = a;
        return kResultOk;
    }
    ResultCode GetTextAnchorPoint(CanvasTextAnchorPoint* a) override {
        *a = anchor;
        return kResultOk;
    }
    ResultCode GetCharsInWidth(VString* text, unsigned start, unsigned width,
                               unsigned* count) override {
        const std::u16string u = Units(*text);
        unsigned used = 0, n = 0;
        // Counts the units from start that fit whole; an exact fit counts. With units 10 wide, a
        // width of 35 gives 3 and a width of 30 also gives 3. A low surrogate adds 0, so it is
        // counted along with a high half that fits. A start past the end gives 0.
        for (size_t i = start; i < u.size(); ++i, ++n) {
            used += unsigned(UnitWidth(u[i]));
            if (used > width)
                break;
        }
        *count = n;
        return kResultOk;
    }
    ResultCode GetTextCharsBounds(VString* text, unsigned start, unsigned count,
                                  unsigned* width) override {
        const std::u16string u = Units(*text);
        // The start is tested first so that the subtraction cannot wrap. A range beyond the text
        // is an error here, and the caller's width is left alone.
        if (start > u.size() || count > u.size() - start)
            return kErrBadArgument;
        unsigned w = 0;
        // Adds the same per-unit widths as GetCharsInWidth, so the two calls agree on where a line
        // breaks.
        for (unsigned i = start; i < start + count; ++i)
            w += unsigned(UnitWidth(u[i]));
        *width = w;
        return kResultOk;
    }
    ResultCode DrawUCharAt(unsigned short ch, DPoint* at) override {
        // The font name and size of this operation stay empty and 0, unlike those from
        // DrawCharsAt; a test must not look for them here.
        Record(Op::kText, at->x, at->y, 0, 0);
        ops.back().text = std::u16string(1, char16_t(ch));
        return kResultOk;
    }
    ResultCode GetUCharPixWidth(unsigned short ch, unsigned* width) override {
        *width = unsigned(UnitWidth(ch));
        return kResultOk;
    }
    ResultCode RenderGraphic(DGraphicParams* params) override {
        ++renderGraphicCalls;
        // Progress is set to 100 on success alone; on a forced failure the caller's value stays.
        // Null parameters are accepted.
        if (renderGraphicResult == kResultOk && params != nullptr)
            params->percentDone = 100;
        Record(Op::kPicture, 0, 0, 0, 0);
        return renderGraphicResult;
    }
    ResultCode GetGraphicInfo(GraphicsType, IZuvStream*, unsigned*, unsigned*,
                              unsigned*) override {
        return kErrCanvasNotImplemented;
    }
    ResultCode SetBrush(unsigned short*, unsigned short*) override { return kResultOk; }
    ResultCode GetBrush(unsigned short*, unsigned short*) override { return kResultOk; }
    ResultCode SetPen(unsigned short*, unsigned, unsigned) override { return kResultOk; }
    ResultCode GetPen(unsigned short*, unsigned*, unsigned*) override { return kResultOk; }
    ResultCode DrawEllipse(DRect*) override { return kResultOk; }
    ResultCode DrawArc(DRect*, DPoint*, DPoint*) override { return kResultOk; }
    ResultCode DrawArc(DRect*, double, double) override { return kResultOk; }
    ResultCode DrawPie(DRect*, DPoint*, DPoint*) override { return kResultOk; }
    ResultCode DrawChord(DRect*, DPoint*, DPoint*) override { return kResultOk; }
    ResultCode FillEllipse(DRect*) override { return kResultOk; }
    ResultCode FillPie(DRect*, DPoint*, DPoint*) override { return kResultOk; }
    ResultCode DrawPie(DRect*, double, double) override { return kResultOk; }
    ResultCode FillPie(DRect*, double, double) override { return kResultOk; }
    ResultCode FillChord(DRect*, DPoint*, DPoint*) override { return kResultOk; }
    ResultCode SetFont(const DFontSpec& request, bool* exact) override {
        // Counted before the forced failure is looked at, so refused requests are in the total as
        // well.
        ++setFontCalls;
        if (setFontResult != kResultOk)
            return setFontResult;
        font = request;
        // The pointer belongs to the caller and may not outlive this call, so the canvas keeps a
        // copy of the text instead. A null name is kept as an empty one.
        font.faceName = nullptr;
        fontName = request.faceName != nullptr ? Narrow(Units(*request.faceName)) : "";
        if (exact != nullptr)
            *exact = true;
        return kResultOk;
    }
    ResultCode SetFontInTwips(const DFontSpec& request, bool* exact) override {
        DFontSpec points = request;
        // A twip is a twentieth of a point: 240 becomes 12 points, and 250 also becomes 12 by
        // truncation. The request then counts as a normal SetFont call.
        points.size = request.size / 20;
        return SetFont(points, exact);
    }
    ResultCode GetCurrentFontProperties(DFontSpec* request, unsigned short* ascent,
                                        unsigned short* descent, unsigned short* height,
                                        bool* scalable) override {
        // Each output is optional. The face name in the returned request is null, as SetFont
        // cleared it.
        if (request != nullptr)
            *request = font;
        if (ascent != nullptr)
            *ascent = (unsigned short)Scaled(metrics.ascent);
        if (descent != nullptr)
            *descent = (unsigned short)Scaled(metrics.descent);
        if (height != nullptr)
            *height = (unsigned short)(Scaled(metrics.ascent) + Scaled(metrics.descent));
        if (scalable != nullptr)
            *scalable = true;
        return kResultOk;
    }
    ResultCode GetCurrentFontPropertiesInTwips(DFontSpec*, unsigned short*, unsigned short*,
                                               unsigned short*, bool*) override {
        return kErrCanvasNotImplemented;
    }
    ResultCode DrawGlyph(unsigned short, DPoint*, unsigned*) override { return kResultOk; }
    ResultCode GetGlyphPixWidth(unsigned short ch, unsigned* width) override {
        // A glyph number is measured as if it were a UTF-16 unit, so entries in widths apply to it
        // too.
        return GetUCharPixWidth(ch, width);
    }
    // Leaves the current font alone, so metrics and recorded names still come from the last
    // SetFont.
    ResultCode SetFontAndAttributes(unsigned, unsigned char, bool, bool) override {
        return kResultOk;
    }
    ResultCode NativeDrawUChar(unsigned short ch, DPoint* at) override { return DrawUCharAt(ch, at); }
    ResultCode NativeGetUCharPixWidth(unsigned short ch, unsigned* width) override {
        return GetUCharPixWidth(ch, width);
    }
    ResultCode SetUseGlyphCache(bool) override { return kResultOk; }

private:
    // Copies the foreground colour at this moment, so later colour changes do not alter the entry.
    // Text, font and size start empty; callers that need them fill them in through ops.back()
    // straight afterwards, before anything else is recorded.
    void Record(Op::Kind kind, int x, int y, int x2, int y2) {
        Op op{kind, {}, x, y, x2, y2, fore, {}, 0};
        ops.push_back(std::move(op));
    }

    int m_width, m_height;
};

/// Knows the families in `available` (any other is absent); the character set of a unit is
/// Japanese for kana, simplified Chinese for the unified ideographs, else western.
class FixedFontManager : public IZuvFontManager {
public:
    // A sorted set, which makes the order of the names the order of the indexes MapFont gives. A
    // test that adds a family can shift the indexes of those after it.
    std::set<std::string> available{"Times New Roman", "Arial", "Courier New", "Symbol"};
    int refs = 1;

    ResultCode Init() override { return kResultOk; }
    ResultCode AddRefFontManager() override { return ++refs, kResultOk; }
    ResultCode ReleaseFontManager() override {
        if (--refs == 0)
            delete this;
        return kResultOk;
    }
    ResultCode GetFamilyCount(unsigned* count) override {
        *count = unsigned(available.size());
        return kResultOk;
    }
    ResultCode MapFont(const DFontSpec& request, unsigned* index, bool* exact) override {
        const std::string name =
            request.faceName != nullptr ? Narrow(Units(*request.faceName)) : "";
        // An unknown family is not an error: the call succeeds, and the caller learns of it from
        // the exact flag or the index. With the initial set, Arial has index 0 and Times New Roman
        // 3, while an unknown name gets 0x10000, far beyond them.
        const bool known = available.count(name) != 0;
        if (index != nullptr)
            *index = known ? unsigned(std::distance(available.begin(), available.find(name)))
                           : 0x10000u;
        if (exact != nullptr)
            *exact = known;
        return kResultOk;
    }
    ResultCode LoadFontFamily(unsigned, IZuvFont**) override { return kErrCanvasNotImplemented; }
    ResultCode LoadFontFamily(IZuvStream*, IZuvFont**) override {
        return kErrCanvasNotImplemented;
    }
    // Judges a single unit, so a character outside the basic plane arrives as surrogate halves and
    // counts as western.
    CharacterSet GetCharacterSet(unsigned short ch) override {
        if (ch >= 0x3040 && ch <= 0x30FF)
            return kJapanese;
        if (ch >= 0x4E00 && ch <= 0x9FFF)
            return kSimplifiedChinese;
        return kWestern;
    }
};

/// Hands out the font manager ("fntm", with a reference) and off-screen FixedCanvases with the
/// metrics given; remembers how many canvases it made.
class FixedClassFactory : public IZuvClassFactory {
public:
    explicit FixedClassFactory(Metrics m = {}) : metrics(std::move(m)) {}
    // Gives back the factory's own reference; the font manager lives on if someone still holds one
    // from GetInstance.
    ~FixedClassFactory() override { (void)fonts->ReleaseFontManager(); }
    // A copy would share the font manager pointer without a reference of its own, and both
    // destructors would release it.
    FixedClassFactory(const FixedClassFactory&) = delete;
    FixedClassFactory& operator=(const FixedClassFactory&) = delete;

    Metrics metrics;
    FixedFontManager* fonts = new FixedFontManager;
    int canvasesMade = 0;
    // Set by a test to make GetInstance fail as it does for an unknown id.
    bool noFontManager = false;

    ResultCode GetInstance(uint32_t id, void** out) override {
        *out = nullptr;
        if (id != ZuvClassId("fntm") || noFontManager)
            return 0x07370002;
        (void)fonts->AddRefFontManager();
        *out = static_cast<IZuvFontManager*>(fonts);
        return kResultOk;
    }
    ResultCode GetCanvasInstance(ICanvas** out, CanvasType, const DRect& rect, uint16_t, void*,
                                 DRGBValue*) override {
        *out = new FixedCanvas(metrics, rect.width, rect.height);
        ++canvasesMade;
        return kResultOk;
    }
    uint16_t GetOffscreenCanvasBitDepth() override { return 32; }
};

/// A canvas manager drawing UTF-16LE text, with icons of 16 x 16 pixels (drawn as a recorded
/// rectangle), over a FixedClassFactory.
class FixedCanvasManager : public DCanvasManager {
public:
    // The factory is borrowed: it is not released here and must outlive the manager.
    explicit FixedCanvasManager(IZuvClassFactory* factory) : m_factory(factory) {}

    IZuvClassFactory* GetClassFactory() override { return m_factory; }
    ResultCode GetDeviceEncoding(VString::EncodeType* out) override {
        if (out == nullptr)
            return kErrBadArgument;
        *out = VString::kEncodeUTF16LE;
        return kResultOk;
    }
    ResultCode GetIconDimensions(IconID, int* w, int* h) override {
        if (w != nullptr)
            *w = 16;
        if (h != nullptr)
            *h = 16;
        return kResultOk;
    }
    ResultCode DrawIconImage(IconID, const DPoint& at) override {
        // Without a render canvas there is nothing to record on, so the call fails. Otherwise an
        // icon at (5, 7) appears as a rectangle from (5, 7) to (21, 23).
        if (GetRenderCanvas() == nullptr)
            return kErrBadArgument;
        DRect r{at.x, at.y, 16, 16};
        return GetRenderCanvas()->DrawRect(&r, 0);
    }

private:
    IZuvClassFactory* m_factory;
};

/// A ready canvas manager on a fixed base canvas: Init done, metrics set for a screen of
/// width x height. The test holds the factory, the canvas and the manager; all go together.
struct ManagerSetup {
    // The base canvas and the factory get the same metrics, so text measures alike on the base
    // canvas and on those the factory makes.
    explicit ManagerSetup(Metrics m = {}, int width = 1024, int height = 768)
        : factory(m), canvas(new FixedCanvas(m, 1, 1)), manager(new FixedCanvasManager(&factory)) {
        initResult = manager->Init(canvas);
        // The second step runs only after a successful Init, so initResult keeps the first
        // failure; a test should check it before using the manager.
        if (initResult == kResultOk)
            initResult = manager->RunResolutionDiagnostics(width, height);
    }
    // The manager goes first, while the canvas and the factory it was given still exist. The
    // factory, a member, is destroyed after this body has run.
    ~ManagerSetup() {
        (void)manager->Release();
        (void)canvas->ReleaseCanvas();
    }
    ManagerSetup(const ManagerSetup&) = delete;
    ManagerSetup& operator=(const ManagerSetup&) = delete;

    // Must stay declared before the manager: members are built in this order, and the manager is
    // given the factory's address.
    FixedClassFactory factory;
    FixedCanvas* canvas;
    FixedCanvasManager* manager;
    ResultCode initResult = kResultOk;
};

} // namespace fixedcanvas
