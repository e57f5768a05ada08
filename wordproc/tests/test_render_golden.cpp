// Small documents drawn with the real canvas and the pinned fonts, compared with golden images
// by ImageMagick's `compare` (a few pixels may differ by more than 10%): formats, the underline
// kinds, selected runs and find results, a table with borders, a nested table, merged cells, a
// selected cell, a picture and page breaks. A document holding one picture draws it as
// ImageMagick decodes the same bytes scaled to the same size.
//
// OSTX_UPDATE_GOLDEN=1 writes the images instead of comparing (look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ref.h"
#include "core/stream-pointer.h"
#include "golden-image.h"
#include "graphics/font-manager-quartz.h"
#include "memory-provider.h"
#include "pixel-render.h"
#include "table-layout-fixture.h"
#include "table-provider.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/canvas-manager-cocoa-touch.h"
#include "wordproc/layout/class-factory-cocoa-touch.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-engine.h"
#include "wordproc/store/selection.h"

namespace test_render_golden {

namespace {

using pixelrender::Picture;
using pixelrender::PixelCanvas;

/// A table document whose pictures hand out a reference of their own (the engine releases
/// what it is given), with a selection and find results of the main story.
class PictureProvider : public TableProvider {
public:
    // Half-open CP ranges in the main story. Left empty, GetSelection falls back to the base
    // class.
    std::vector<DSelection> selections;
    DVector<pgw_find_result> finds;
    ~PictureProvider() override {
        // Gives back the provider's own reference to each picture stream; those handed out by
        // GetGraphic are the engine's to release. The pictures map belongs to the base class and
        // still exists while this destructor runs.
        finds.Reset();
        for (auto& [cp, g] : pictures)
            if (g.dataStream)
                g.dataStream->ReleaseStream();
    }
    ResultCode GetGraphic(DomainType domain, uint32_t cp, bool drawn, GraphicType* g) override {
        // On failure this returns before a reference is added, so a failed call leaves nothing to
        // release.
        OSTX_TRY(TableProvider::GetGraphic(domain, cp, drawn, g));
        if (g->dataStream)
            g->dataStream->AddRefStream();
        return kResultOk;
    }
    ResultCode GetSelection(DomainType domain, uint32_t* count, DSelection** out) override {
        if (selections.empty())
            return TableProvider::GetSelection(domain, count, out);
        *count = domain == kDomainMain ? uint32_t(selections.size()) : 0;
        *out = *count ? selections.data() : nullptr;
        return kResultOk;
    }
    // Hands out the address of the member, so the results stay valid as long as the document, and
    // a test without finds yields an empty list.
    ResultCode GetMultiFindResults(DVector<pgw_find_result>** out) override {
        *out = &finds;
        return kResultOk;
    }
};

/// A pagination over `doc` with the platform's canvas manager and the real fonts, laid out.
class RealLayout {
public:
    // Built from the bottom up: the factory needs the fonts, and the manager needs both the
    // factory and the canvas. The checks are EXPECTs because gtest's fatal assertions cannot be
    // used in a constructor.
    RealLayout() {
        fonts = Ref<DFontManagerQuartz>::Adopt(new DFontManagerQuartz);
        EXPECT_EQ(fonts->Init(), 0u);
        EXPECT_EQ(factory.Init(fonts.get()), 0u);
        // A 1 x 1 canvas is enough, since the pixels that get compared are drawn on the separate
        // canvas made in Render.
        onscreen = new DCanvasQuartz;
        EXPECT_EQ(onscreen->InitAsOnscreenCanvas(DRect{0, 0, 1, 1}, fonts.get()), 0u);
        EXPECT_EQ(onscreen->SetTextAnchorPoint(kAnchorTop), 0u);
        EXPECT_EQ(DCanvasManagerCocoaTouch::Create(onscreen, &factory, &manager), 0u);
    }
    // The pagination goes first because it was given the manager, and the manager before the
    // canvas it was created on. The manager may be null if Create failed.
    ~RealLayout() {
        pagination.reset();
        if (manager)
            (void)manager->Release();
        (void)onscreen->ReleaseCanvas();
    }
    // A copy would release the same manager and canvas a second time.
    RealLayout(const RealLayout&) = delete;
    RealLayout& operator=(const RealLayout&) = delete;

    // Sets up the pagination, then asks for chunks until it reports completion. Completion arrives
    // as an error code of its own, so it is tested before OSTX_TRY, which would return it as a
    // failure.
    ResultCode LayOut(IDataProvider* doc, int32_t width = 480, int32_t dpi = 96) {
        OSTX_TRY(pagination->Init(nullptr, doc, &extender, manager));
        OSTX_TRY(pagination->SetCharacterRange(5000));
        pgw_pagination_settings s = tablelayout::Settings(width, width, dpi);
        OSTX_TRY(pagination->SetWordWrapLayout(s));
        // Bounds the loop, so a pagination that keeps succeeding without completing ends in
        // kErrFailed rather than hanging the test.
        for (int guard = 0; guard < 100000; ++guard) {
            const ResultCode rc = pagination->PaginateNextChunk(nullptr);
            if (rc == kErrPgwPaginationComplete)
                return kResultOk;
            OSTX_TRY(rc);
        }
        return kErrFailed;
    }
    int32_t Height() {
        int32_t h = 0;
        EXPECT_EQ(pagination->GetViewHeight(kPgwViewMain, &h), 0u);
        return h;
    }
    // Draws the view from x, y into a fresh offscreen canvas and copies the pixels out. The canvas
    // is the manager's render target between InitRenderCanvas and UnInitRenderCanvas, and is
    // released after the copy because data points into it.
    Picture Render(int32_t x, int32_t y, int w, int h) {
        Picture out{w, h, {}};
        auto* canvas = new PixelCanvas;
        EXPECT_EQ(canvas->InitAsOffscreenCanvas(nullptr, DRect{0, 0, w, h}, fonts.get()), 0u);
        // The same anchor as on the onscreen canvas, so text is placed from its top here too.
        EXPECT_EQ(canvas->SetTextAnchorPoint(kAnchorTop), 0u);
        EXPECT_EQ(manager->InitRenderCanvas(canvas), 0u);
        const ost_rect clip{0, 0, w, h};
        EXPECT_EQ(pagination->Render(kPgwViewMain, x, y, &clip), 0u);
        EXPECT_EQ(manager->UnInitRenderCanvas(), 0u);
        int rowBytes = 0;
        const auto* data = static_cast<const uint8_t*>(canvas->GetPixels32(&rowBytes));
        // resize fills with zeros, so if no pixel data comes back the picture stays black and the
        // comparison fails instead of reading through null.
        out.pixels.resize(size_t(w) * size_t(h));
        for (int row = 0; data && row < h; ++row) {
            // Rows are stepped in bytes by rowBytes, which may be more than w * 4 when rows are
            // padded. The mask below drops the top byte, so white is 0xFFFFFF.
            const auto* px = reinterpret_cast<const uint32_t*>(data + size_t(row) * rowBytes);
            for (int col = 0; col < w; ++col)
                out.pixels[size_t(row) * size_t(w) + size_t(col)] = px[col] & 0xFFFFFF;
        }
        (void)canvas->ReleaseCanvas();
        return out;
    }

    // Declared before the factory, which was initialised with it, and so destroyed after it.
    Ref<DFontManagerQuartz> fonts;
    DClassFactoryCocoaTouch factory;
    DCanvasQuartz* onscreen = nullptr;
    DCanvasManager* manager = nullptr;
    LayoutExtender extender;
    std::unique_ptr<DPagination> pagination = std::make_unique<DPagination>();
};

using golden::ExpectGolden;
using golden::WritePng;

// hps counts half-points: the default 24 is 12-point text and 40 is 20-point.
wdSmallCHP Chp(uint16_t flags = 0, uint16_t kul = 0, uint16_t hps = 24) {
    wdSmallCHP chp{};
    chp.flags = flags;
    chp.kul = kul;
    chp.hps = hps;
    return chp;
}

TEST(RenderGoldenPeer, FormatsSelectionsAndFindResults) {
    PictureProvider doc;
    doc.Text(u"Plain bold italic large red marked struck\r"
             u"Super x2 and sub H2O, SMALL CAPS.\r"
             u"Selected words and a found word here.\r");
    doc.defaultChp = Chp();
    // Gives the first occurrence, matching case, so a word to be formatted must not appear earlier
    // in the text, even inside another word.
    auto at = [&](const std::u16string& s) { return uint32_t(doc.text.find(s)); };
    auto run = [&](const std::u16string& s, wdSmallCHP chp) {
        doc.formats.push_back({at(s), at(s) + uint32_t(s.size()), chp});
    };
    run(u"bold", Chp(ChpFlags::kBold));
    run(u"italic", Chp(ChpFlags::kItalic));
    run(u"large", Chp(0, 0, 40));
    wdSmallCHP red = Chp();
    red.cv = 0xC00000;
    run(u"red", red);
    wdSmallCHP marked = Chp();
    // With ipat left at 0 the background colour is the one shown, here yellow.
    marked.cvBack = 0xFFFF00;
    run(u"marked", marked);
    run(u"struck", Chp(ChpFlags::kStrike));
    wdSmallCHP super = Chp();
    super.issIco = 1;
    // Starts one past the x and ends one later, so the 2 alone is raised; the H2O run below picks
    // out its 2 in the same way.
    doc.formats.push_back({at(u"x2") + 1, at(u"x2") + 2, super});
    wdSmallCHP sub = Chp();
    sub.issIco = 2;
    doc.formats.push_back({at(u"H2O") + 1, at(u"H2O") + 2, sub});
    doc.selections = {{at(u"Selected"), at(u"words") + 5}};
    ASSERT_EQ(doc.finds.AddItem(pgw_find_result{pgw_view_mode(0), at(u"found"), at(u"found") + 5}),
              0u);
    RealLayout l;
    ASSERT_EQ(l.LayOut(&doc), 0u);
    ExpectGolden(l.Render(0, 0, 480, l.Height()), "formats");
}

TEST(RenderGoldenPeer, UnderlineKinds) {
    PictureProvider doc;
    doc.defaultChp = Chp();
    // The codes that have an underline kind, the same seventeen that
    // UnderlineCodesGiveKindsAndDepths expects to be non-zero.
    const uint16_t kinds[] = {1, 2, 3, 4, 6, 7, 9, 10, 11, 20, 23, 25, 26, 27, 39, 43, 55};
    for (uint16_t kul : kinds) {
        // Read before the paragraph is appended, so it is the position where the label will begin.
        // The run ends with the label and leaves the paragraph mark without an underline.
        const uint32_t start = doc.Size();
        // The letter varies the lines but does not identify the code: 1 and 27 both give B.
        const std::u16string label =
            u"Underline " + std::u16string(1, char16_t(u'A' + (kul % 26))) + u" words here";
        doc.Text(label + u"\r");
        doc.formats.push_back({start, start + uint32_t(label.size()), Chp(0, kul)});
    }
    RealLayout l;
    ASSERT_EQ(l.LayOut(&doc), 0u);
    ExpectGolden(l.Render(0, 0, 320, l.Height()), "underlines");
}

TEST(RenderGoldenPeer, Tables) {
    struct Case {
        const char* name;
        void (*make)(TableProvider&, int32_t);
    } cases[] = {{"table", tablelayout::PlainTable},
                 {"nested-table", tablelayout::NestedTable},
                 {"merged-cells", tablelayout::MergedTable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureProvider doc;
        doc.defaultChp = Chp();
        // The table builders need the number of twips per pixel, which is read from a manager
        // after a layout. This one lays out a one-letter document and serves no other purpose.
        RealLayout probe;
        {
            PictureProvider empty;
            empty.Text(u"x\r");
            ASSERT_EQ(probe.LayOut(&empty), 0u);
        }
        c.make(doc, probe.manager->metrics.pictureTwipsPerPixel);
        if (std::string(c.name) == "table") {
            // The cell "b2" is selected.
            const uint32_t b2 = uint32_t(doc.text.find(u"b2"));
            // Three characters: the two letters and the one that follows them.
            doc.selections = {{b2, b2 + 3}};
        }
        RealLayout l;
        ASSERT_EQ(l.LayOut(&doc), 0u);
        ExpectGolden(l.Render(0, 0, 400, l.Height()), c.name);
    }
}

TEST(RenderGoldenPeer, PageBreaks) {
    PictureProvider doc;
    doc.defaultChp = Chp();
    // Two ways to break: the form feed character in the text, and the paragraph property set below
    // for the third paragraph.
    doc.Text(u"Before the break\r\fAfter a page break\rA paragraph with a break before\r");
    wdSmallPAP pap{};
    pap.fPageBreakBefore = 1;
    // Paragraph properties are keyed by the position of the paragraph's first character.
    doc.paragraphs[uint32_t(doc.text.find(u"A paragraph"))] = pap;
    RealLayout l;
    ASSERT_EQ(l.LayOut(&doc), 0u);
    ExpectGolden(l.Render(0, 0, 320, l.Height()), "page-breaks");
}

/// A document holding one picture (the corpus's GaiaTestImg.png, 290 x 151) at `scale` of its
/// size; the drawing and ImageMagick's decode scaled to the drawn size.
void PictureMatchesImageMagick(double scale, int tolerance) {
    const std::string source = testsupport::CorpusPath("poi/document/GaiaTestImg.png");
    // Declared before doc and therefore destroyed after it, so the buffer outlives the stream
    // reference that doc holds.
    std::vector<uint8_t> bytes = testsupport::ReadAll(source);
    PictureProvider doc;
    doc.defaultChp = Chp();
    // Character 1 is the picture's placeholder; it stands at position 0, the key used in
    // doc.pictures below.
    doc.Text(u"\x01\r");
    RealLayout probe;
    {
        PictureProvider empty;
        empty.Text(u"x\r");
        ASSERT_EQ(probe.LayOut(&empty), 0u);
    }
    const int32_t t = probe.manager->metrics.pictureTwipsPerPixel;
    // Cut to whole pixels: at scale 0.5 the size is 145 x 75, not 75.5 high. ImageMagick is given
    // the same numbers, so both images have equal dimensions.
    const int w = int(290 * scale), h = int(151 * scale);
    // The reference created here passes to doc, whose destructor releases it.
    auto* stream = new DPointerStream;
    ASSERT_EQ(stream->Init(bytes.data(), unsigned(bytes.size())), 0u);
    doc.pictures[0] = GraphicType{1, 5, w * t, h * t, stream};
    RealLayout l;
    ASSERT_EQ(l.LayOut(&doc), 0u);
    const Picture drawn = l.Render(0, 0, 400, l.Height());
    // The picture stands at the line's left edge (the margin) on top of the line.
    DRenderEngine* engine = l.pagination->GetMeasuringEngine();
    DRenderEngine::RenderSettings settings{};
    ASSERT_EQ(l.pagination->InitRenderParams(&settings, kDomainMain, false, 0, 3, 400), 0u);
    // Lays out the line again in the measuring engine, because the position of the picture is read
    // from that engine's character data and ascent.
    ASSERT_EQ(engine->RenderLineOfText(settings, nullptr, nullptr, nullptr), 0);
    const int x0 = engine->CharInfo(0).x;
    // Space above plus ascent is the baseline; the picture stands on it, so its top is h higher.
    const int y0 = engine->SpaceAbove() + engine->MaxAscent() - h;

    testsupport::ScopedDir dir;
    // The "!" forces the exact size even where the proportions differ slightly, and flattening on
    // white makes transparent parts match the white page. The output is bare bytes, three per
    // pixel, without a header.
    const auto run = testsupport::Run(
        {"/usr/bin/convert", source, "-resize", std::to_string(w) + "x" + std::to_string(h) + "!",
         "-background", "white", "-flatten", "-depth", "8", "rgb:" + (dir / "ref.rgb")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> ref = testsupport::ReadAll(dir / "ref.rgb");
    // Must hold before the loop, which indexes ref by w and h.
    ASSERT_EQ(ref.size(), size_t(w) * size_t(h) * 3);
    int64_t total = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = drawn.At(x0 + x, y0 + y);
            const uint8_t* r = &ref[(size_t(y) * size_t(w) + size_t(x)) * 3];
            total += std::abs(int((c >> 16) & 0xFF) - r[0]) +
                     std::abs(int((c >> 8) & 0xFF) - r[1]) + std::abs(int(c & 0xFF) - r[2]);
        }
    // Averaged over pixels and channels: at 145 x 75 there are 32625 samples, so a tolerance of 6
    // allows a total difference of 195750.
    const double mean = double(total) / (double(w) * h * 3);
    EXPECT_LE(mean, tolerance) << "mean difference per channel at scale " << scale;
    // Outside the picture the line is white.
    EXPECT_EQ(drawn.At(x0 + w + 3, y0 + h / 2), 0xFFFFFFu);
}

TEST(RenderPictureCorpusPeer, APictureDrawsAsImageMagickDecodesIt) {
    PictureMatchesImageMagick(1.0, 1);
    // At half size both sides have to resample and their filters may differ, hence the wider
    // tolerance than at full size.
    PictureMatchesImageMagick(0.5, 6);
}

TEST(RenderPictureCorpusPeer, APictureGolden) {
    const std::string source = testsupport::CorpusPath("poi/document/GaiaTestImg.png");
    std::vector<uint8_t> bytes = testsupport::ReadAll(source);
    PictureProvider doc;
    doc.defaultChp = Chp();
    doc.Text(u"Text then \x01 and text after.\r");
    RealLayout probe;
    {
        PictureProvider empty;
        empty.Text(u"x\r");
        ASSERT_EQ(probe.LayOut(&empty), 0u);
    }
    const int32_t t = probe.manager->metrics.pictureTwipsPerPixel;
    auto* stream = new DPointerStream;
    ASSERT_EQ(stream->Init(bytes.data(), unsigned(bytes.size())), 0u);
    // The placeholder is looked up in the text, here at position 10, since the picture must be
    // keyed by its exact CP. 145 x 75 pixels is the half size, converted to twips.
    doc.pictures[uint32_t(doc.text.find(u"\x01"))] = GraphicType{1, 5, 145 * t, 75 * t, stream};
    RealLayout l;
    ASSERT_EQ(l.LayOut(&doc), 0u);
    ExpectGolden(l.Render(0, 0, 480, l.Height()), "picture");
}

} // namespace

} // namespace test_render_golden
