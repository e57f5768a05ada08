// A gallery's picture, or a region of it, against its golden PNG in app/tests/data; what was
// drawn is written beside the build's test output for a look.
#pragma once

#include "testsupport/graphics/golden-png.h"

#include <QImage>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace app_test {

/// `picture` against "<name>.png", allowing `tolerance` differing pixels in every 500.
inline void ExpectGalleryGolden(const QImage& picture, const std::string& name, int tolerance) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const testsupport::GoldenResult result = testsupport::CompareWithGolden(
        testsupport::PixelView(reinterpret_cast<const uint32_t*>(rgb.constBits()), rgb.width(),
                               rgb.height(), size_t(rgb.bytesPerLine() / 4)),
        std::string(OSTX_SOURCE_DIR) + "/app/tests/data/" + name + ".png",
        (std::filesystem::current_path() / "app-golden-out").string());
    ASSERT_TRUE(result.found) << name << ": " << result.written;
    ASSERT_TRUE(result.sameSize) << name;
    EXPECT_LE(result.differences, tolerance * rgb.width() * rgb.height() / 500)
        << name << ": first at " << result.firstX << "," << result.firstY
        << "; drawn: " << result.written;
}

} // namespace app_test
