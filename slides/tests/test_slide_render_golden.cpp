// Golden pictures of the slide renderer: drawing.pptx (slides/tests/data/render, written by
// make_fixtures.py there) holds one feature per slide; each slide is drawn 480 x 360 through the
// drawing entry with the pinned fonts and checked against its picture. OSTX_UPDATE_GOLDEN=1
// rewrites the pictures; look at each before keeping it.
//
// When the pictures were made, each was compared with LibreOffice's rendering of the same slide
// (make_fixtures.py --measure: one soffice batch to PDF, pdftoppm at 480 x 360, ImageMagick
// `compare -metric RMSE`, normalised). Those figures are the `libreOffice` column below; the
// check render_vs_libreoffice keeps them within bounds at every run. The large ones say where
// we draw otherwise: gradients at 0 degrees run top to bottom here, left to right there; a
// three-stop (mirrored) gradient draws its end colours only; centre gradients are drawn as
// diagonal ones; a tiled picture background is stretched over the slide; the chart's fonts and
// frame differ.
//
// drawing.ppt is the same deck saved once by LibreOffice as a binary presentation: where both
// models carry a feature the two draw alike, within the `binary` bound of each slide (measured
// with the pictures, plus room for anti-aliasing). Where the binary copy draws otherwise: the
// group's rounded rectangle is missing, outlines come out light, and the auto-numbers show as
// bullets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/stream-pointer.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/picture.h"
#include "slides/engine/sgw-render.h"
#include "slides/engine/sgw.h"
#include "testsupport/graphics/golden-png.h"
#include "testsupport/pixels.h"

namespace slide_render_golden_test {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr int kWidth = 480;
constexpr int kHeight = 360;

std::string DataDir() {
    return std::string(OSTX_SOURCE_DIR) + "/slides/tests/data/render";
}

struct Fixture {
    const char* name;
    double libreOffice; // normalised RMSE against LibreOffice's page when the picture was made
    double binary;      // bound of the normalised RMSE between the .pptx and .ppt drawings
};

// In slide order.
const Fixture kFixtures[] = {
    {"background-layout", 0.098, 0.11},
    {"background-master", 0.098, 0.11},
    {"background-slide", 0.051, 0.08},
    {"scaled-group", 0.076, 0.18},
    {"bordered-table", 0.082, 0.10},
    {"cropped-picture", 0.066, 0.08},
    {"whole-picture", 0.045, 0.02},
    {"linear-gradients", 0.157, 0.08},
    {"mirrored-gradient", 0.305, 0.13},
    {"centre-gradients", 0.132, 0.08},
    {"arrow-heads", 0.067, 0.07},
    {"bullets-numbers", 0.095, 0.12},
    {"anchoring", 0.159, 0.16},
    {"alignment", 0.137, 0.14},
    {"tabs", 0.076, 0.10},
    {"underlines", 0.101, 0.13},
    {"bar-chart", 0.221, 0.25},
    {"picture-fill", 0.079, 0.10},
    {"picture-background", 0.418, 0.08},
};
constexpr int kFixtureCount = int(std::size(kFixtures));

/// A document open through the module interface with a bitmap canvas of the golden size.
class Deck {
  public:
    explicit Deck(const std::string& path) {
        DRect r{0, 0, kWidth, kHeight};
        fonts_ = new DFontManagerQuartz;
        canvas_ = new DCanvasQuartzBitmap;
        const std::u16string wide(path.begin(), path.end());
        ok_ = fonts_->Init() == 0 &&
              canvas_->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts_) == 0 &&
              sgw_get_file_instance(nullptr, nullptr, &file_) == 0 &&
              sgw_file_open_file(file_, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                                 nullptr, nullptr) == 0;
        opened_ = ok_;
    }
    ~Deck() {
        if (opened_)
            sgw_file_close_file(file_);
        if (file_ != nullptr)
            sgw_release_file_instance(&file_);
        (void)canvas_->ReleaseCanvas();
        (void)fonts_->ReleaseFontManager();
    }
    Deck(const Deck&) = delete;
    Deck& operator=(const Deck&) = delete;

    bool ok() const { return ok_; }
    int SlideCount() {
        int count = 0;
        return sgw_get_slide_count(file_, &count) == 0 ? count : -1;
    }
    ResultCode Draw(int slide) { return bos::DrawDocumentSlide(file_, slide, canvas_); }
    DCanvasQuartzBitmap* canvas() { return canvas_; }
    /// The pixels drawn last, copied.
    std::vector<uint32_t> Pixels() {
        int rowBytes = 0;
        const auto* p = static_cast<const uint32_t*>(canvas_->GetPixels32(&rowBytes));
        std::vector<uint32_t> out;
        out.reserve(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out.push_back(p[size_t(y) * (size_t(rowBytes) / 4) + size_t(x)] & 0xFFFFFF);
        return out;
    }

  private:
    DFontManagerQuartz* fonts_ = nullptr;
    DCanvasQuartzBitmap* canvas_ = nullptr;
    sgw_file* file_ = nullptr;
    bool ok_ = false;
    bool opened_ = false;
};

/// Root mean square of the channel differences, 0 same to 1 opposite (ImageMagick's normalised
/// RMSE over red, green and blue).
double NormalisedRmse(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 1.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift : {16, 8, 0}) {
            const double d = (double((a[i] >> shift) & 0xFF) - double((b[i] >> shift) & 0xFF)) /
                             255.0;
            sum += d * d;
        }
    }
    return std::sqrt(sum / (3.0 * double(a.size())));
}

TEST(SlideRenderGolden, EverySlideDrawsItsPicture) {
    Deck deck(DataDir() + "/drawing.pptx");
    ASSERT_TRUE(deck.ok());
    ASSERT_EQ(deck.SlideCount(), kFixtureCount);
    const std::string out = (std::filesystem::current_path() / "slide-golden-out").string();
    for (int s = 0; s < kFixtureCount; ++s) {
        SCOPED_TRACE(kFixtures[s].name);
        ASSERT_EQ(deck.Draw(s), kResultOk);
        const std::string golden = DataDir() + "/golden/" + kFixtures[s].name + ".png";
        const testsupport::GoldenResult r =
            testsupport::CompareWithGolden(deck.canvas(), golden, out);
        EXPECT_TRUE(r.found) << golden;
        EXPECT_TRUE(r.sameSize) << golden;
        EXPECT_EQ(r.differences, 0)
            << "first at " << r.firstX << "," << r.firstY << "; drawn: " << r.written;
    }
}

TEST(SlideRenderGolden, BinaryCopyDrawsAlike) {
    Deck xml(DataDir() + "/drawing.pptx");
    Deck binary(DataDir() + "/drawing.ppt");
    ASSERT_TRUE(xml.ok());
    ASSERT_TRUE(binary.ok());
    ASSERT_EQ(binary.SlideCount(), kFixtureCount);
    for (int s = 0; s < kFixtureCount; ++s) {
        SCOPED_TRACE(kFixtures[s].name);
        ASSERT_EQ(xml.Draw(s), kResultOk);
        ASSERT_EQ(binary.Draw(s), kResultOk);
        const double rmse = NormalisedRmse(xml.Pixels(), binary.Pixels());
        EXPECT_LE(rmse, kFixtures[s].binary);
    }
}

// A picture over the whole slide draws as `ostx picture --size 480x360` draws its bytes: the
// canvas's picture operation scaled into the whole canvas.
TEST(SlideRenderGolden, WholeSlidePictureDrawsAsThePictureAlone) {
    Deck deck(DataDir() + "/drawing.pptx");
    ASSERT_TRUE(deck.ok());
    int slide = -1;
    for (int s = 0; s < kFixtureCount; ++s)
        if (std::string(kFixtures[s].name) == "whole-picture")
            slide = s;
    ASSERT_GE(slide, 0);
    ASSERT_EQ(deck.Draw(slide), kResultOk);
    const std::vector<uint32_t> drawn = deck.Pixels();

    std::ifstream in(DataDir() + "/picture.png", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    auto* stream = new DPointerStream;
    ASSERT_EQ(stream->Init(bytes.data(), unsigned(bytes.size())), kResultOk);
    const GraphicsType type = DetectGraphicType(stream);
    ASSERT_EQ(type, kGraphicPNG);
    DRect area{0, 0, kWidth, kHeight};
    DGraphicParams params(type, stream, &area, nullptr, nullptr, kRenderScaled, false, false);
    ASSERT_EQ(deck.canvas()->RenderGraphic(&params), kResultOk);
    stream->ReleaseStream();
    const std::vector<uint32_t> alone = deck.Pixels();

    const testsupport::PixelView a(drawn.data(), kWidth, kHeight);
    const testsupport::PixelView b(alone.data(), kWidth, kHeight);
    int x = -1, y = -1;
    EXPECT_EQ(testsupport::CountDifferences(a, b, &x, &y), 0) << "first at " << x << "," << y;
}

} // namespace slide_render_golden_test
