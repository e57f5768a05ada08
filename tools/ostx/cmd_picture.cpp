// ostx picture: an embedded-picture file drawn through the canvas into a PNG file.
#include <algorithm>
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

/// Releases the picture's stream on scope exit.
struct StreamHolder {
    DPointerStream* stream = nullptr;
    ~StreamHolder() {
        if (stream != nullptr)
            stream->ReleaseStream();
    }
};

/// WxH, each side from 1 to kMaxSide.
bool ParseSize(const std::string& text, int* width, int* height) {
    size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    const char* begin = text.data();
    return ParseNumber(begin, begin + x, 1, kMaxSide, width) &&
           ParseNumber(begin + x + 1, begin + text.size(), 1, kMaxSide, height);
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

    StreamHolder held;
    held.stream = new DPointerStream;
    DPointerStream* stream = held.stream;
    ResultCode rc = stream->Init(data.data(), unsigned(data.size()));
    if (rc != 0)
        return ReportFailure("reading the picture", rc);
    FontCanvas own;
    if (int status = own.Create())
        return status;

    GraphicsType type = DetectGraphicType(stream);
    if (type == kGraphicUnknown)
        return ReportFailure("detecting the picture type", kErrNotImplemented);
    if (width == 0 && !PictureSize(own.canvas, type, stream, &width, &height))
        width = height = kDefaultSide;

    DRect area{0, 0, width, height};
    if ((rc = own.canvas->SetCanvasSize(&area)) != 0)
        return ReportFailure("sizing the canvas", rc);
    DGraphicParams params(type, stream, &area, nullptr, nullptr, kRenderScaled, false, false);
    if ((rc = own.canvas->RenderGraphic(&params)) != 0)
        return ReportFailure("drawing the picture", rc);

    if (!own.WritePNG(args[1], width, height))
        return ReportFailure("writing the PNG file", kErrFailed);
    return 0;
}
