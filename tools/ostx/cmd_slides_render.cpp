// ostx slides render and shapes: slides drawn by the engine's renderer into a bitmap, written
// as PNG files or summed as CRC-32s of their pixels, and the shape records a slide hands the
// renderer, one line per call.
#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmd_slides.h"
#include "commands.h"
#include "core/cpu-count.h"
#include "core/safe-save.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "pixel-crc.h"
#include "ppt-shape-printer.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/shape-render-data.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/sgw-engine.h"
#include "slides/engine/sgw-render.h"
#include "slides/ooxml/xml-powerpoint-slide.h"

namespace ostx_slides {

namespace slides_render_cmd {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr char kRenderUsage[] = "slides render";
constexpr char kShapesUsage[] = "slides shapes";
constexpr int kDefaultWidth = 1024;
constexpr int kMaxWidth = 8192;

/// A bitmap canvas of its own fonts, released on every way out.
struct Bitmap {
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvas = nullptr;
    int width = 0, height = 0;

    Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap() { Drop(); }
    void Drop() {
        if (canvas)
            (void)canvas->ReleaseCanvas();
        canvas = nullptr;
        if (fonts)
            (void)fonts->ReleaseFontManager();
        fonts = nullptr;
    }
    ResultCode Create(int w, int h) {
        Drop();
        fonts = new DFontManagerQuartz;
        OSTX_TRY(fonts->Init());
        canvas = new DCanvasQuartzBitmap;
        DRect rect{0, 0, w, h};
        OSTX_TRY(canvas->Init(&rect, DCanvasQuartzBitmap::kDepth32, fonts));
        width = w;
        height = h;
        return kResultOk;
    }
    /// CRC-32 of the pixels as red, green, blue bytes row by row.
    uint32_t PixelCrc() const {
        int rowBytes = 0;
        const void* data = canvas->GetPixels32(&rowBytes);
        return RgbPixelCrc(data, rowBytes, width, height);
    }
    ResultCode SavePng(const std::string& path) {
        SafeSave save;
        OSTX_TRY(save.Begin(path.c_str()));
        OSTX_TRY(canvas->WritePNG(save.File()));
        return save.Commit();
    }
};

/// An encoded picture written through a safe save (as Bitmap::SavePng writes it); `encoded` is
/// the encoder's result, reported after the new file could be begun.
ResultCode SavePngBytes(const std::string& path, ResultCode encoded,
                        const std::vector<uint8_t>& png) {
    SafeSave save;
    OSTX_TRY(save.Begin(path.c_str()));
    OSTX_TRY(encoded);
    if (png.size() > UINT32_MAX)
        return kErrCanvasPlatform;
    unsigned written = 0;
    OSTX_TRY(save.File()->Write(unsigned(png.size()), png.data(), &written));
    if (written != png.size())
        return kErrFileDiskFull;
    return save.Commit();
}

bos::IDataProvider* ModelOf(sgw_file* file) {
    bos::DSGWEngineBase* engine = SgwEngineOf(file);
    bos::DActionManager* actions = engine ? engine->GetActionManager() : nullptr;
    return actions ? actions->GetModel() : nullptr;
}

/// The height of a slide drawn `width` wide, from its proportions.
ResultCode HeightFor(sgw_file* file, int slide, int width, int* height) {
    bos::DSGWEngineBase* engine = SgwEngineOf(file);
    if (!engine)
        return kErrMissingObject;
    uint32_t w = 0, h = 0;
    OSTX_TRY(engine->GetSlideDimensions(uint32_t(slide), &w, &h));
    int64_t out = w ? (int64_t(width) * h + w / 2) / w : width * 3 / 4;
    if (out < 1)
        out = 1;
    if (out > kMaxWidth * 4)
        out = kMaxWidth * 4;
    *height = int(out);
    return kResultOk;
}

struct RenderRequest {
    int slide = 0; // from 1; 0 every slide
    int width = kDefaultWidth;
    std::string png;
    std::string folder;
    bool noWrite = false;
};

std::string SlideFileName(const std::string& folder, int slide) {
    char name[32];
    std::snprintf(name, sizeof name, "slide-%03d.png", slide);
    return (std::filesystem::path(folder) / name).string();
}

/// One slide of --all, drawn and encoded on a worker: what the main thread reports and writes
/// for it, in slide order.
struct DrawnSlide {
    bool ready = false;
    ResultCode drawn = kResultOk; // the size, canvas or drawing
    std::vector<bos::PptShapeLeftOut> leftOut;
    ResultCode encoded = kResultOk;
    std::vector<uint8_t> png;
};

/// Every slide of `path` into `request.folder` on as many threads as the process has processors:
/// each thread draws and encodes the slides it takes on an instance of its own over the file
/// (the engine allows one instance per thread, not one shared); the main thread reports and
/// writes them in slide order, so the files and messages are those of drawing them one after
/// the other. Workers run at most a few slides ahead of the one written next.
int RenderAll(const std::string& path, const RenderRequest& request) {
    std::vector<std::unique_ptr<SlidesEngine>> engines;
    engines.push_back(std::make_unique<SlidesEngine>());
    if (int status = engines[0]->Create())
        return status;
    if (int status = engines[0]->Open(path))
        return status;
    int count = 0;
    if (ResultCode rc = sgw_get_slide_count(engines[0]->Handle(), &count))
        return FailCode(path, rc);
    // The processors this process may run on, not the machine's: pinned to one core it draws
    // on one instance instead of opening a copy of the deck per core it cannot use.
    const int threads = std::max(1, std::min(count, AllowedCpuCount()));
    for (int t = 1; t < threads; ++t)
        engines.push_back(std::make_unique<SlidesEngine>());
    const int window = 2 * threads;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<DrawnSlide> slides(size_t(std::max(count, 0)));
    int claimed = 0;  // slides taken by a worker
    int reported = 0; // slides the main thread has taken back
    bool stop = false;

    auto work = [&](int t) {
        SlidesEngine& engine = *engines[size_t(t)];
        // A further instance that does not open leaves its slides to the others.
        if (t > 0 && engine.CreateAndOpenQuietly(path) != kResultOk)
            return;
        Bitmap bitmap;
        for (;;) {
            int s = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(
                    hold, [&] { return stop || claimed >= count || claimed < reported + window; });
                if (stop || claimed >= count)
                    return;
                s = claimed++;
            }
            DrawnSlide done;
            int height = 0;
            done.drawn = HeightFor(engine.Handle(), s, request.width, &height);
            if (done.drawn == kResultOk &&
                (bitmap.width != request.width || bitmap.height != height))
                done.drawn = bitmap.Create(request.width, height);
            if (done.drawn == kResultOk)
                done.drawn =
                    bos::DrawDocumentSlide(engine.Handle(), s, bitmap.canvas, &done.leftOut);
            if (done.drawn == kResultOk)
                done.encoded = bitmap.canvas->EncodePNG(&done.png);
            done.ready = true;
            std::lock_guard<std::mutex> hold(lock);
            slides[size_t(s)] = std::move(done);
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work, t);

    int status = 0;
    for (int s = 1; s <= count; ++s) {
        DrawnSlide done;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return slides[size_t(s - 1)].ready; });
            done = std::move(slides[size_t(s - 1)]);
            reported = s;
            changed.notify_all();
        }
        if (done.drawn != kResultOk) {
            const std::string step = "slide " + std::to_string(s);
            status |= FailCode(path, done.drawn, nullptr, step.c_str());
            continue;
        }
        // The slide is drawn without them: named on standard error, the exit status kept.
        for (const bos::PptShapeLeftOut& shape : done.leftOut) {
            NoteCode(path,
                     "shape " + std::to_string(shape.shapeId) + " of slide " + std::to_string(s) +
                         " left out",
                     shape.reason);
        }
        const std::string target = SlideFileName(request.folder, s);
        if (ResultCode saved = SavePngBytes(target, done.encoded, done.png)) {
            status |= FailCode(target, saved, nullptr, "cannot write");
            break;
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
        changed.notify_all();
    }
    for (std::thread& worker : workers)
        worker.join();
    return status;
}

int RenderFile(const std::string& path, const RenderRequest& request, ByteSink* out) {
    SlidesEngine engine;
    if (int status = engine.Create())
        return status;
    if (int status = engine.Open(path))
        return status;
    int count = 0;
    if (ResultCode rc = sgw_get_slide_count(engine.Handle(), &count))
        return FailCode(path, rc);
    if (request.slide > count)
        return FailCode(path, kErrBadArgument, nullptr, "the slide is past the last");
    int status = 0;
    Bitmap bitmap;
    std::vector<bos::PptShapeLeftOut> leftOut;
    for (int s = 1; s <= count; ++s) {
        if (request.slide != 0 && s != request.slide)
            continue;
        int height = 0;
        ResultCode rc = HeightFor(engine.Handle(), s - 1, request.width, &height);
        if (rc == kResultOk && (bitmap.width != request.width || bitmap.height != height))
            rc = bitmap.Create(request.width, height);
        if (rc == kResultOk)
            rc = bos::DrawDocumentSlide(engine.Handle(), s - 1, bitmap.canvas, &leftOut);
        if (rc != kResultOk) {
            const std::string step = "slide " + std::to_string(s);
            status |= FailCode(path, rc, nullptr, step.c_str());
            continue;
        }
        // The slide is drawn without them: named on standard error, the exit status kept.
        for (const bos::PptShapeLeftOut& shape : leftOut) {
            NoteCode(path,
                     "shape " + std::to_string(shape.shapeId) + " of slide " + std::to_string(s) +
                         " left out",
                     shape.reason);
        }
        if (request.noWrite) {
            char line[64];
            std::snprintf(line, sizeof line, "%d\t%dx%d\t%08" PRIx32 "\n", s, bitmap.width,
                          bitmap.height, bitmap.PixelCrc());
            if (!out->Write(line))
                return FailStdout(out->Error());
            continue;
        }
        const std::string target =
            request.folder.empty() ? request.png : SlideFileName(request.folder, s);
        if (ResultCode saved = bitmap.SavePng(target))
            return status | FailCode(target, saved, nullptr, "cannot write");
    }
    return status;
}

/// Prints each call the slide makes, with where the record comes from.
class PrintingCallback final : public bos::IPowerPointModelDrawCallback {
public:
    PrintingCallback(bos::ISlide* shown, bool package, ICanvas* canvas)
        : m_shown(shown), m_package(package), m_canvas(canvas) {}
    ResultCode DrawShape(bos::ISlide* slide, bos::ShapeRenderData* parent,
                         bos::ShapeRenderData* shape) override {
        ostx_ppt::PutShapeRecord("shape", parent, shape, Origin(slide));
        return kResultOk;
    }
    ResultCode DrawContentForPlaceholder(bos::ISlide* slide, bos::ShapeRenderData* parent,
                                         bos::ShapeRenderData* shape) override {
        ostx_ppt::PutShapeRecord("placeholder", parent, shape, Origin(slide));
        return kResultOk;
    }
    ResultCode PreRenderTextblock(bos::ISlide*, bos::ShapeRenderData*) override {
        return kResultOk;
    }
    ICanvas* GetICanvas() override { return m_canvas; }
    IZuvFontManager* GetIZuvFontManager() override { return nullptr; }

private:
    const char* Origin(bos::ISlide* slide) const {
        if (slide == m_shown)
            return "slide";
        if (!m_package)
            return "master";
        switch (static_cast<bos::DXmlPowerPointSlide*>(slide)->GetKind()) {
        case bos::DXmlPowerPointSlide::kLayout:
            return "layout";
        case bos::DXmlPowerPointSlide::kMaster:
            return "master";
        default:
            return "slide";
        }
    }
    bos::ISlide* m_shown;
    bool m_package;
    ICanvas* m_canvas;
};

/// The charts of a package slide and the rectangle each was last handed to the chart renderer.
void PutCharts(bos::DXmlPowerPointSlide* slide) {
    bos::DXmlSlidePart* part = slide->GetPart();
    for (uint32_t i = 0; part && i < part->GetChartCount(); ++i) {
        bos::DXmlChart* chart = nullptr;
        if (part->GetChart(i, &chart) != kResultOk)
            continue;
        int32_t drawn[4] = {};
        chart->GetLastDestination(drawn);
        std::printf("chart\t%" PRIu32 "\t%d,%d,%d,%d\t%s\t%d,%d,%d,%d\n", i, chart->left,
                    chart->top, chart->width, chart->height, chart->converted ? "master" : "emu",
                    drawn[0], drawn[1], drawn[2], drawn[3]);
    }
}

int ShapesOfSlide(sgw_file* file, bool package, int number) {
    bos::IDataProvider* model = ModelOf(file);
    if (!model)
        return FailCode("shapes", bos::kErrPptActionNoDocument);
    uint32_t id = 0;
    bos::ISlide* slide = nullptr;
    ResultCode rc = model->GetSlideID(uint16_t(number - 1), &id, true);
    if (rc == kResultOk)
        rc = model->GetSlide(id, &slide);
    // Charts draw into a small bitmap so that they reach the chart renderer.
    Bitmap bitmap;
    if (rc == kResultOk)
        rc = bitmap.Create(320, 240);
    PrintingCallback callback(slide, package, bitmap.canvas);
    if (rc == kResultOk) {
        std::printf("slide\t%d\nbackground\n", number);
        rc = slide->RenderSlideBackground(&callback);
    }
    if (rc == kResultOk) {
        std::printf("objects\n");
        rc = slide->RenderSlideObjects(&callback, false);
    }
    if (rc == kResultOk && package)
        PutCharts(static_cast<bos::DXmlPowerPointSlide*>(slide));
    if (slide)
        slide->Release();
    return rc == kResultOk ? 0 : FailCode("slide " + std::to_string(number), rc, nullptr, "shapes");
}

bool SlideNumber(const Options& options, const char* usage, int* slide, int* status) {
    if (!options.Has("--slide"))
        return true;
    const std::string value = options.Value("--slide");
    if (!ParseNumber(value.data(), value.data() + value.size(), 1, 65535, slide)) {
        *status = FailUsage(usage, "the slide is a number from 1");
        return false;
    }
    return true;
}

} // namespace slides_render_cmd

int RunSlidesRender(Args& args) {
    using namespace slides_render_cmd;
    Options options;
    std::string problem;
    if (!options.Parse(
            args, {{"--slide", true}, {"--width", true}, {"--all", true}, {"--no-write", false}},
            &problem))
        return FailUsage(kRenderUsage, problem);
    RenderRequest request;
    int status = 0;
    if (!SlideNumber(options, kRenderUsage, &request.slide, &status))
        return status;
    if (options.Has("--width")) {
        const std::string value = options.Value("--width");
        if (!ParseNumber(value.data(), value.data() + value.size(), 1, kMaxWidth, &request.width))
            return FailUsage(kRenderUsage, "the width is a number of pixels from 1 to " +
                                               std::to_string(kMaxWidth));
    }
    request.noWrite = options.Has("--no-write");
    const bool all = options.Has("--all");
    if (int(request.noWrite) + int(all) > 1)
        return FailUsage(kRenderUsage, "give one of OUT.png, --all DIR and --no-write");
    if (request.noWrite) {
        if (args.empty())
            return FailUsage(kRenderUsage, "give one presentation or more");
        ByteSink out;
        status = ForEachFile(
            args, &out, [&](const std::string& path) { return RenderFile(path, request, &out); });
        return out.Failed() ? 1 : status;
    }
    ByteSink out;
    if (all) {
        if (args.size() != 1)
            return FailUsage(kRenderUsage, "give one presentation with --all");
        request.folder = options.Value("--all");
        std::error_code ec;
        std::filesystem::create_directories(request.folder, ec);
        if (ec || !std::filesystem::is_directory(request.folder))
            return Fail(request.folder,
                        "cannot create the folder" + (ec ? ": " + ec.message() : std::string()));
        // One slide into the folder is drawn as a single slide is.
        if (request.slide != 0)
            return RenderFile(args[0], request, &out);
        return RenderAll(args[0], request);
    }
    if (args.size() != 2)
        return FailUsage(kRenderUsage, "give the presentation and the output file");
    if (int checked = CheckOutputFile(args[1], {args[0]}))
        return checked;
    request.png = args[1];
    if (request.slide == 0)
        request.slide = 1;
    return RenderFile(args[0], request, &out);
}

int RunSlidesShapes(Args& args) {
    using namespace slides_render_cmd;
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--slide", true}}, &problem))
        return FailUsage(kShapesUsage, problem);
    if (args.size() != 1)
        return FailUsage(kShapesUsage, "give one presentation");
    int number = 0, status = 0;
    if (!SlideNumber(options, kShapesUsage, &number, &status))
        return status;
    SlidesEngine engine;
    if (int failed = engine.Create())
        return failed;
    sgw_file_format_type format = kSgwFormatUnknown;
    if (int failed = engine.Open(args[0], &format))
        return failed;
    int count = 0;
    if (ResultCode rc = sgw_get_slide_count(engine.Handle(), &count))
        return FailCode(args[0], rc);
    if (number > count)
        return FailCode(args[0], kErrBadArgument, nullptr, "the slide is past the last");
    const bool package = format == kSgwFormatOpenXml;
    for (int s = 1; s <= count; ++s) {
        if (number != 0 && s != number)
            continue;
        status |= ShapesOfSlide(engine.Handle(), package, s);
    }
    return status;
}

} // namespace ostx_slides
