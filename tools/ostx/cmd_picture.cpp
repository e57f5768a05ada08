// ostx picture: an embedded-picture file drawn through the canvas into a PNG file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "core/result-names.h"
#include "core/stream-pointer.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "graphics/picture-bmp.h"
#include "graphics/picture.h"

namespace {

// Draws a picture file, scaled, onto a canvas and saves that canvas as a PNG. The canvas size
// comes from --size, else from the picture itself, else from a default square. The whole file is
// read into a vector, and one pointer stream over those bytes serves type detection, the size
// query and the rendering in turn, so the vector has to outlive the stream.
constexpr const char kPictureUsage[] = "picture";
// Pictures that carry no size of their own are drawn at this size.
constexpr int kDefaultSide = 512;
// Refuses a larger --size, but clamps a picture's own size, each side separately: 20000 by 10000
// becomes 16384 by 10000.
constexpr int kMaxSide = 16384;

/// Releases the picture's stream on scope exit.
struct StreamHolder {
    DPointerStream* stream = nullptr;
    ~StreamHolder() {
        if (stream != nullptr)
            stream->ReleaseStream();
    }
};

/// WxH, each side from 1 to kMaxSide; false with `problem` saying what is wrong.
bool ParseSize(const std::string& text, int* width, int* height, std::string* problem) {
    const size_t x = text.find('x');
    const char* begin = text.data();
    int w = 0, h = 0;
    // The full int range is let through here so that a well-formed but unusable size such as 0x480
    // gets the range message below, not the one about the format.
    const bool numbers = x != std::string::npos &&
                         ParseNumber(begin, begin + x, INT32_MIN, INT32_MAX, &w) &&
                         ParseNumber(begin + x + 1, begin + text.size(), INT32_MIN, INT32_MAX, &h);
    if (!numbers) {
        *problem = "--size " + text + ": give the size as WIDTHxHEIGHT, e.g. 640x480";
        return false;
    }
    if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) {
        *problem = "--size " + text + ": width and height must be 1 to " + std::to_string(kMaxSide);
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

/// The picture's own size in canvas units, when it has one.
bool PictureSize(ICanvas* canvas, GraphicsType type, IZuvStream* stream, int* width, int* height) {
    unsigned w = 0, h = 0;
    if (type == kGraphicBMP || type == kGraphicDIB) {
        // GetSize runs only when the header was read, and it takes the height before the width.
        // The object is released on both outcomes, before the result is looked at.
        auto* bmp = new DBMPGraphicData;
        bool ok =
            bmp->InitHeader(stream, type == kGraphicBMP) == 0 && bmp->GetSize(&h, &w, nullptr) == 0;
        bmp->Release();
        if (!ok)
            return false;
    } else if (canvas->GetGraphicInfo(type, stream, &w, &h, nullptr) != 0 || w <= 1 || h <= 1) {
        // A side of 0 or 1 counts as no size, and the outputs stay untouched so the caller can
        // apply its default.
        return false;
    }
    *width = int(std::min<unsigned>(w, kMaxSide));
    *height = int(std::min<unsigned>(h, kMaxSide));
    return true;
}

} // namespace

int RunPicture(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--size", true}}, &problem))
        return FailUsage(kPictureUsage, problem);
    if (args.size() != 2)
        return FailUsage(kPictureUsage, "give the picture file and the output file");
    int width = 0, height = 0;
    if (options.Has("--size") && !ParseSize(options.Value("--size"), &width, &height, &problem))
        return FailUsage(kPictureUsage, problem);
    const std::string& in = args[0];
    const std::string& out = args[1];

    // Both ends are checked before the picture is read or drawn.
    if (int status = CheckInputFile(in, nullptr, kMaxPictureBytes))
        return status;
    if (int status = CheckOutputFile(out, {in}))
        return status;
    std::vector<uint8_t> data;
    if (int status = ReadInputFile(in, kMaxPictureBytes, &data))
        return status;
    if (data.empty())
        return Fail(in, "empty file (" + ResultCodeHex(kErrPictureMalformed) + ")");

    // Declared after the data, so it is destroyed first: the stream is released while the bytes it
    // was set up with still exist.
    StreamHolder held;
    held.stream = new DPointerStream;
    DPointerStream* stream = held.stream;
    ResultCode rc = stream->Init(data.data(), unsigned(data.size()));
    if (rc != 0)
        return FailCode(in, rc);
    FontCanvas own;
    if (int status = own.Create())
        return status;

    GraphicsType type = DetectGraphicType(stream);
    if (type == kGraphicUnknown)
        return Fail(in,
                    "not a picture of a known kind (BMP, DIB, GIF, JPEG, PNG, WMF, EMF, PICT) (" +
                        ResultCodeHex(kErrPictureUnsupported) + ")");
    // Zero can stand for "no --size" because ParseSize refuses sides below 1.
    if (width == 0 && !PictureSize(own.canvas, type, stream, &width, &height))
        width = height = kDefaultSide;

    DRect area{0, 0, width, height};
    if ((rc = own.canvas->SetCanvasSize(&area)) != 0)
        return FailCode(in, rc, nullptr, "cannot size the canvas");
    DGraphicParams params(type, stream, &area, nullptr, nullptr, kRenderScaled, false, false);
    if ((rc = own.canvas->RenderGraphic(&params)) != 0)
        return FailCode(in, rc);
    return own.SavePNG(out);
}
