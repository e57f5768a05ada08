// ostx picture: an embedded-picture file drawn through the canvas into a PNG file.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "core/stream-pointer.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/picture-bmp.h"
#include "graphics/picture.h"

namespace {

constexpr const char kPictureUsage[] = "picture FILE OUT.png [--size WxH]";
// Pictures that carry no size of their own are drawn at this size.
constexpr int kDefaultSide = 512;
constexpr int kMaxSide = 16384;

/// Releases what the command made on scope exit.
struct Owned {
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvas = nullptr;
    DPointerStream* stream = nullptr;
    ~Owned() {
        if (canvas != nullptr)
            canvas->ReleaseCanvas();
        if (fonts != nullptr)
            fonts->ReleaseFontManager();
        if (stream != nullptr)
            stream->ReleaseStream();
    }
};

bool ParseSize(const std::string& text, int* width, int* height) {
    size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    const char* begin = text.data();
    auto [endW, ecW] = std::from_chars(begin, begin + x, *width);
    auto [endH, ecH] = std::from_chars(begin + x + 1, begin + text.size(), *height);
    return ecW == std::errc() && ecH == std::errc() && endW == begin + x &&
           endH == begin + text.size() && *width > 0 && *height > 0 && *width <= kMaxSide &&
           *height <= kMaxSide;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data->insert(data->end(), buffer, buffer + got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

/// The picture's own size in canvas units, when it has one.
bool PictureSize(ICanvas* canvas, GraphicsType type, IZuvStream* stream, int* width, int* height) {
    unsigned w = 0, h = 0;
    if (type == kGraphicBMP || type == kGraphicDIB) {
        auto* bmp = new DBMPGraphicData;
        bool ok =
            bmp->InitHeader(stream, type == kGraphicBMP) == 0 && bmp->GetSize(&h, &w, nullptr) == 0;
        bmp->Release();
        if (!ok)
            return false;
    } else if (canvas->GetGraphicInfo(type, stream, &w, &h, nullptr) != 0 || w <= 1 || h <= 1) {
        return false;
    }
    *width = int(std::min<unsigned>(w, kMaxSide));
    *height = int(std::min<unsigned>(h, kMaxSide));
    return true;
}

} // namespace

int RunPicture(Args& args) {
    std::string sizeText = TakeOption(args, "--size");
    if (args.size() != 2)
        return ReportUsage(kPictureUsage);
    int width = 0, height = 0;
    if (!sizeText.empty() && !ParseSize(sizeText, &width, &height))
        return ReportUsage(kPictureUsage);

    std::vector<uint8_t> data;
    if (!ReadWholeFile(args[0], &data) || data.empty())
        return ReportFailure("reading the picture", kErrBadArgument);

    Owned own;
    own.stream = new DPointerStream;
    ResultCode rc = own.stream->Init(data.data(), unsigned(data.size()));
    if (rc != 0)
        return ReportFailure("reading the picture", rc);
    own.fonts = new DFontManagerQuartz;
    if ((rc = own.fonts->Init()) != 0)
        return ReportFailure("loading fonts", rc);
    own.canvas = new DCanvasQuartzBitmap;
    DRect scratch{0, 0, 1, 1};
    if ((rc = own.canvas->Init(&scratch, DCanvasQuartzBitmap::kDepth32, own.fonts)) != 0)
        return ReportFailure("creating the canvas", rc);

    GraphicsType type = DetectGraphicType(own.stream);
    if (type == kGraphicUnknown)
        return ReportFailure("detecting the picture type", kErrNotImplemented);
    if (width == 0 && !PictureSize(own.canvas, type, own.stream, &width, &height))
        width = height = kDefaultSide;

    DRect area{0, 0, width, height};
    if ((rc = own.canvas->SetCanvasSize(&area)) != 0)
        return ReportFailure("sizing the canvas", rc);
    DGraphicParams params(type, own.stream, &area, nullptr, nullptr, kRenderScaled, false, false);
    if ((rc = own.canvas->RenderGraphic(&params)) != 0)
        return ReportFailure("drawing the picture", rc);

    void* pixels = nullptr;
    unsigned rowBytes = 0;
    own.canvas->GetCanvasData(&pixels, &rowBytes);
    if (!pf::WritePNG(args[1].c_str(), pixels, width, height, int(rowBytes)))
        return ReportFailure("writing the PNG file", kErrFailed);
    return 0;
}
