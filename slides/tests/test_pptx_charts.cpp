// Charts of slides through the spreadsheet engine's renderer: the bridge's callbacks (reading
// the chart part, indexed and theme colours, the chart's own date system), the drawing's
// rectangle and engine context, and corpus charts drawn onto a recording canvas in the colours
// their slide's theme gives.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/font-manager-quartz.h"
#include "pptx_slide_test_support.h"
#include "slides/ooxml/xml-chart.h"
#include "testsupport/corpus.h"
#include "testsupport/graphics/recording-canvas.h"

namespace pptx_charts_test {

namespace bos = Brommel_Ostrane_Stagewell;
using testsupport::CanvasCall;

/// Maps scheme colour names through a slide part's colour map and theme, as the slide object
/// does, and remembers what it answered.
class SlideMapper : public bos::IThemeColorMapable {
public:
    explicit SlideMapper(bos::DXmlCommonPart* part) : m_part(part) {}
    ResultCode MapThemeColor(const char* name, DRGBValue* colour) override {
        bos::XmlColorData c{};
        c.kind = bos::kXmlColorScheme;
        c.value = bos::XmlSchemeColorTypeOf(name);
        m_part->ProcessColorModifications(&c, true);
        const uint32_t v = c.processedColor;
        *colour =
            DRGBValue{0, uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF), uint8_t((v >> 16) & 0xFF)};
        asked.push_back(name);
        return kResultOk;
    }
    std::vector<std::string> asked;

private:
    bos::DXmlCommonPart* m_part;
};

/// A recording canvas of w x h painted white, with the project's fonts.
struct Canvas {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    testsupport::RecordingCanvas* canvas = new testsupport::RecordingCanvas;
    Canvas(int w, int h) {
        EXPECT_EQ(kResultOk, fonts->Init());
        DRect r{0, 0, w, h};
        EXPECT_EQ(kResultOk, canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts));
        EXPECT_EQ(kResultOk, canvas->Clear(DRGBValue{0, 255, 255, 255}));
        canvas->Forget();
    }
    ~Canvas() {
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
};

bool SameColour(const DRGBValue& a, const DRGBValue& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

/// A small bar chart part with one series of three values.
const std::string kBarChart =
    "<?xml version=\"1.0\"?><c:chartSpace xmlns:c=\"c\" xmlns:a=\"a\"><c:date1904 val=\"0\"/>"
    "<c:chart><c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
    "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:spPr><a:solidFill><a:schemeClr "
    "val=\"accent2\"/></a:solidFill></c:spPr><c:val><c:numRef><c:f>S!$B$1:$B$3</c:f>"
    "<c:numCache><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\">"
    "<c:v>2</c:v></c:pt><c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numCache></c:numRef></c:val>"
    "</c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/>"
    "<c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:crossAx val=\"1\"/>"
    "</c:valAx></c:plotArea></c:chart></c:chartSpace>";

TEST(PptxChart, ReadCallbackHandsOutWhatIsLeft) {
    const std::string data(150, 'x');
    bos::DXmlChart::ReadContext context{data.data(), 50, data.size()};
    std::vector<char> buffer(4096);
    unsigned read = 7;
    EXPECT_EQ(bos::DXmlChart::ChartDataReadCallback(&context, 4096, buffer.data(), &read), 0u);
    EXPECT_EQ(read, 100u);
    EXPECT_EQ(bos::DXmlChart::ChartDataReadCallback(&context, 4096, buffer.data(), &read), 0u);
    EXPECT_EQ(read, 0u);
    context.position = 0;
    EXPECT_EQ(bos::DXmlChart::ChartDataReadCallback(&context, 60, buffer.data(), &read), 0u);
    EXPECT_EQ(read, 60u);
    EXPECT_EQ(context.position, 60u);
}

TEST(PptxChart, IndexColours) {
    struct Case {
        uint32_t index;
        DRGBValue colour;
    };
    const Case cases[] = {
        {0, {0xFF, 0, 0, 0}},  {2, {0xFF, 0xFF, 0, 0}},        {7, {0xFF, 0, 0xFF, 0xFF}},
        {8, {0xFF, 0, 0, 0}},  {10, {0xFF, 0xFF, 0, 0}},       {63, {0xFF, 0x33, 0x33, 0x33}},
        {64, {0xFF, 0, 0, 0}}, {65, {0xFF, 0xFF, 0xFF, 0xFF}}, {66, {0, 0, 0, 0}},
        {100, {0, 0, 0, 0}},   {0xFFFFFFFF, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        DRGBValue out{1, 2, 3, 4};
        EXPECT_EQ(bos::DXmlChart::GetIndexColor(nullptr, c.index, &out), kResultOk);
        EXPECT_EQ(out.extra, c.colour.extra) << c.index;
        EXPECT_TRUE(SameColour(out, c.colour)) << c.index;
    }
}

TEST(PptxChart, DateSystemIsTheChartsOwn) {
    struct Case {
        const char* xml;
        int date1904;
    };
    const Case cases[] = {
        {"<c:chartSpace xmlns:c=\"c\"><c:date1904 val=\"1\"/><c:chart/></c:chartSpace>", 1},
        {"<c:chartSpace xmlns:c=\"c\"><c:date1904 val=\"true\"/><c:chart/></c:chartSpace>", 1},
        {"<c:chartSpace xmlns:c=\"c\"><c:date1904 val=\"0\"/><c:chart/></c:chartSpace>", 0},
        {"<c:chartSpace xmlns:c=\"c\"><c:date1904 val=\"false\"/></c:chartSpace>", 0},
        // The attribute's default is true.
        {"<c:chartSpace xmlns:c=\"c\"><c:date1904/><c:chart/></c:chartSpace>", 1},
        {"<?xml version=\"1.0\"?><x:chartSpace xmlns:x=\"c\"><x:lang val=\"en\"/>"
         "<x:date1904 val=\"1\"/></x:chartSpace>",
         1},
        // Absent: the 1900 system.
        {"<c:chartSpace xmlns:c=\"c\"><c:lang val=\"en\"/><c:chart/></c:chartSpace>", 0},
        // Only the chart space's own: one inside the chart is not it.
        {"<c:chartSpace xmlns:c=\"c\"><c:chart><c:date1904 val=\"1\"/></c:chart></c:chartSpace>",
         0},
        {"<c:chartSpace xmlns:c=\"c\"><c:date1904 val=\"maybe\"/></c:chartSpace>", 0},
        {"<c:chartSpace xmlns:c=\"c\"><c:date1904 val=\"1", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        bos::DXmlChart chart;
        ASSERT_EQ(chart.SetChartData(c.xml, std::strlen(c.xml)), kResultOk);
        EXPECT_EQ(chart.GetDate1904(), c.date1904) << c.xml;
        bos::DXmlChart::CallbackContext context{nullptr, chart.GetDate1904()};
        EXPECT_EQ(bos::DXmlChart::UseXls1904Dates(&context), c.date1904) << c.xml;
    }
}

TEST(PptxChart, ThemeColoursThroughTheMapperOfTheDrawing) {
    // Without a mapper the colour stays as the renderer passed it in.
    bos::DXmlChart::CallbackContext none{nullptr, 0};
    DRGBValue colour{9, 8, 7, 6};
    EXPECT_EQ(bos::DXmlChart::GetThemeColor(&none, "accent1", &colour), kResultOk);
    EXPECT_EQ(colour.extra, 9);
    EXPECT_EQ(colour.red, 8);
    EXPECT_EQ(colour.blue, 6);
    EXPECT_EQ(bos::DXmlChart::GetThemeColor(nullptr, "accent1", &colour), kResultOk);
    EXPECT_EQ(colour.red, 8);
}

TEST(PptxChart, DrawsIntoItsScaledFrameReusingItsEngine) {
    pptx_slide_test_support::MemoryPart slide(pptx_slide_test_support::Sld(""));
    SlideMapper mapper(&slide.part);
    Canvas c(800, 600);
    bos::DXmlChart chart;
    chart.left = 101;
    chart.top = 51;
    chart.width = 1001;
    chart.height = 801;
    // Without chart data nothing is drawn and no engine is set up.
    EXPECT_EQ(chart.Draw(&mapper, c.canvas, c.fonts, DRatio{1, 2}), kResultOk);
    EXPECT_EQ(c.canvas->calls.size(), 0u);
    EXPECT_EQ(chart.GetEngineContext().mem.alloc, nullptr);

    ASSERT_EQ(chart.SetChartData(kBarChart.data(), kBarChart.size()), kResultOk);
    EXPECT_EQ(chart.Draw(&mapper, c.canvas, c.fonts, DRatio{1, 2}), kResultOk);
    int32_t destination[4];
    chart.GetLastDestination(destination);
    EXPECT_EQ(destination[0], 50);
    EXPECT_EQ(destination[1], 25);
    EXPECT_EQ(destination[2], 500);
    EXPECT_EQ(destination[3], 400);
    const xls_pool first = chart.GetEngineContext();
    ASSERT_NE(first.mem.alloc, nullptr);
    EXPECT_NE(first.mem.free, nullptr);
    EXPECT_NE(first.mem.realloc, nullptr);
    ASSERT_NE(first.mem.available, nullptr);
    EXPECT_EQ(first.mem.available(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(first.io.read, nullptr);
    // The series was asked for by its scheme colour and filled with what the slide gave.
    EXPECT_NE(std::find(mapper.asked.begin(), mapper.asked.end(), "accent2"), mapper.asked.end());
    const size_t drawn = c.canvas->calls.size();
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(chart.Draw(&mapper, c.canvas, c.fonts, DRatio{1, 1}), kResultOk);
    EXPECT_EQ(chart.GetEngineContext().mem.alloc, first.mem.alloc);
    chart.GetLastDestination(destination);
    EXPECT_EQ(destination[2], 1001);
    EXPECT_GT(c.canvas->calls.size(), drawn);
}

// ---- Corpus charts ----

struct CorpusChart {
    const char* deck;
    bool seriesDrawn;
    /// Texts drawn as often as listed: the automatic title (the one series' name) and the
    /// legend's entries.
    std::vector<std::pair<std::u16string, size_t>> texts;
};

/// Everything the canvas was asked to fill or draw lines with, as colours.
std::vector<DRGBValue> PaintColours(const testsupport::RecordingCanvas& canvas) {
    std::vector<DRGBValue> colours;
    for (const CanvasCall& call : canvas.calls) {
        if (call.kind == CanvasCall::FillRect || call.kind == CanvasCall::FillPoly ||
            call.kind == CanvasCall::Line || call.kind == CanvasCall::Polygon)
            colours.push_back(call.colour);
    }
    return colours;
}

TEST(PptxChartCorpus, ChartsDrawInTheirSlidesThemeColours) {
    // The one-series decks title the chart with the series' name and list it in the legend;
    // the three series of chart-slide-bg.pptx get no automatic title, a legend below.
    const CorpusChart decks[] = {
        {"bar-chart.pptx", true, {{u"Sales", 2}}},
        {"line-chart.pptx", true, {{u"Sales", 2}}},
        {"chart-slide-bg.pptx", true, {{u"Series 1", 1}, {u"Series 2", 1}, {u"Series 3", 1}}},
        {"radar-chart.pptx", false, {{u"Sales", 2}}}};
    for (const CorpusChart& deck : decks) {
        SCOPED_TRACE(deck.deck);
        pptx_slide_test_support::PackageParts package(
            testsupport::CorpusPath(std::string("poi/slideshow/") + deck.deck));
        std::unique_ptr<bos::DXmlSlidePart> slide;
        ASSERT_EQ(package.ShownSlide("ppt/slides/slide1.xml", bos::DXmlSlidePart::kSlide, &slide),
                  kResultOk);
        ASSERT_EQ(slide->GetChartCount(), 1u);
        bos::DXmlChart* chart = nullptr;
        ASSERT_EQ(slide->GetChart(0, &chart), kResultOk);
        ASSERT_TRUE(chart->target);
        bos::DXmlReadOnlyStream* stream = package.Stream(chart->target.get());
        ASSERT_NE(stream, nullptr);
        std::string bytes;
        char buffer[4096];
        for (;;) {
            unsigned n = 0;
            ASSERT_EQ(stream->Read(sizeof buffer, buffer, &n), kResultOk);
            if (n == 0)
                break;
            bytes.append(buffer, n);
        }
        ASSERT_EQ(chart->SetChartData(bytes.data(), bytes.size()), kResultOk);
        EXPECT_EQ(chart->GetDate1904(), 0);
        // Into slide coordinates (master units) as the slide object does, drawn at a quarter.
        chart->left = bos::XmlEmuToMaster(chart->left);
        chart->top = bos::XmlEmuToMaster(chart->top);
        chart->width = bos::XmlEmuToMaster(chart->width);
        chart->height = bos::XmlEmuToMaster(chart->height);
        chart->converted = 1;
        Canvas c(1440, 1080);
        SlideMapper mapper(slide.get());
        ASSERT_EQ(chart->Draw(&mapper, c.canvas, c.fonts, DRatio{1, 4}), kResultOk);
        ASSERT_GT(c.canvas->calls.size(), 0u);
        // Charts with axes label them; the renderer draws no radar series, only the frame (and
        // a title when the chart gives one's text).
        if (deck.seriesDrawn)
            EXPECT_GT(c.canvas->Count(CanvasCall::Text), 0u);

        for (const auto& [text, times] : deck.texts)
            EXPECT_EQ(size_t(std::count(c.canvas->texts.begin(), c.canvas->texts.end(), text)),
                      times)
                << std::string(text.begin(), text.end());

        // The theme's accents as the slide maps them.
        DRGBValue accent1{}, accent2{};
        ASSERT_EQ(mapper.MapThemeColor("accent1", &accent1), kResultOk);
        ASSERT_EQ(mapper.MapThemeColor("accent2", &accent2), kResultOk);
        const std::vector<DRGBValue> colours = PaintColours(*c.canvas);
        const auto used = [&](const DRGBValue& want) {
            for (const DRGBValue& have : colours) {
                if (SameColour(have, want))
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(used(accent1));
        if (!deck.seriesDrawn) {
            // Radar series are not drawn: their colour shows in the legend's key alone.
            size_t painted = 0;
            for (const CanvasCall& call : c.canvas->calls)
                if (SameColour(call.colour, accent1) &&
                    (call.kind == CanvasCall::FillPoly || call.kind == CanvasCall::Line ||
                     call.kind == CanvasCall::Polygon ||
                     (call.kind == CanvasCall::FillRect && call.rect.width > 20)))
                    ++painted;
            EXPECT_EQ(painted, 0u);
        }
        if (std::string(deck.deck) == "chart-slide-bg.pptx")
            EXPECT_TRUE(used(accent2));
    }
}

} // namespace pptx_charts_test
