// Golden pictures through the platform's PNG encoder and decoder.
#include "testsupport/graphics/golden-png.h"

#include "graphics/canvas-bitmap.h"
#include "platform/context.h"
#include "platform/draw-image.h"
#include "testsupport/pixels.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace testsupport {

namespace {

// Writes the pixels a test drew to the output folder as a PNG, then decodes the golden PNG and
// counts the pixels that differ. The canvas form only fetches the size and buffer and hands them
// to the form that takes a view. Each early return gives back the result as filled so far, so
// found and then sameSize must be true before differences means anything.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

GoldenResult CompareWithGolden(DCanvasQuartzBitmap* canvas, const std::string& golden,
                               const std::string& outputFolder) {
    DRect size{};
    void* pixels = nullptr;
    // Either call giving a non-zero result ends the comparison with a default result: found stays
    // false and written stays empty.
    if (canvas->GetCanvasSize(&size) != 0 || canvas->GetCanvasData(&pixels, nullptr) != 0)
        return GoldenResult{};
    return CompareWithGolden(
        PixelView(static_cast<const uint32_t*>(pixels), int(size.width), int(size.height)), golden,
        outputFolder);
}

GoldenResult CompareWithGolden(const PixelView& view, const std::string& golden,
                               const std::string& outputFolder) {
    GoldenResult result;
    if (view.pixels == nullptr || view.width <= 0 || view.height <= 0)
        return result;
    // The encoder reads alpha from the top byte; the buffer's may be anything, so an opaque
    // copy is encoded.
    std::vector<uint32_t> opaque(size_t(view.width) * size_t(view.height));
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
            opaque[size_t(y) * size_t(view.width) + size_t(x)] = 0xFF000000u | view.At(x, y);
    std::vector<uint8_t> png;
    if (!pf::EncodePNG(opaque.data(), view.width, view.height, view.width * 4, &png))
        return result;
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    result.written = outputFolder + "/" + std::filesystem::path(golden).filename().string();
    WriteBytes(result.written, png);
    // The golden is rewritten before it is read below, so an updating run goes on to decode and
    // compare what it has just written.
    if (std::getenv("OSTX_UPDATE_GOLDEN") != nullptr)
        WriteBytes(golden, png);

    pf::Image* image = pf::CreateImageFromFile(golden.c_str());
    if (image == nullptr)
        return result;
    result.found = true;
    int w = 0, h = 0;
    pf::GetImageSize(image, &w, &h);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    const bool copied = pf::CopyImageRGBA(image, rgba.data());
    // Released before the size check, so that none of the returns below can leak the image.
    pf::ReleaseImage(image);
    if (!copied || w != view.width || h != view.height)
        return result;
    result.sameSize = true;
    std::vector<uint32_t> expected;
    expected.reserve(size_t(w) * size_t(h));
    // Four bytes make one pixel; the fourth, alpha, is dropped.
    for (size_t i = 0; i < rgba.size(); i += 4)
        expected.push_back(Rgb(rgba[i], rgba[i + 1], rgba[i + 2]));
    result.differences =
        CountDifferences(PixelView(expected.data(), w, h), view, &result.firstX, &result.firstY);
    return result;
}

} // namespace testsupport
