// Golden pictures through the platform's PNG encoder and decoder.
#include "testsupport/graphics/golden-png.h"

#include "graphics/canvas-bitmap.h"
#include "platform/draw-image.h"
#include "testsupport/pixels.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace testsupport {

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

GoldenResult CompareWithGolden(DCanvasQuartzBitmap* canvas, const std::string& golden,
                               const std::string& outputFolder) {
    GoldenResult result;
    DRect size{};
    void* pixels = nullptr;
    std::vector<uint8_t> png;
    if (canvas->GetCanvasSize(&size) != 0 || canvas->GetCanvasData(&pixels, nullptr) != 0 ||
        canvas->EncodePNG(&png) != 0)
        return result;
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    result.written = outputFolder + "/" + std::filesystem::path(golden).filename().string();
    WriteBytes(result.written, png);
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
    pf::ReleaseImage(image);
    if (!copied || w != size.width || h != size.height)
        return result;
    result.sameSize = true;
    std::vector<uint32_t> expected;
    expected.reserve(size_t(w) * size_t(h));
    for (size_t i = 0; i < rgba.size(); i += 4)
        expected.push_back(Rgb(rgba[i], rgba[i + 1], rgba[i + 2]));
    result.differences = CountDifferences(PixelView(expected.data(), w, h),
                                          PixelView(static_cast<const uint32_t*>(pixels), w, h),
                                          &result.firstX, &result.firstY);
    return result;
}

} // namespace testsupport
