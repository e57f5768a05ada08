// Golden images of the drawing tests: a drawn picture written as a PNG through ImageMagick, and
// compared with the golden image of its name by ImageMagick's `compare`.
// OSTX_UPDATE_GOLDEN=1 writes the images instead of comparing (look at them before committing).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pixel-render.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace golden {

inline const std::string kGoldenDir = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/golden/";

/// Writes the picture as a PNG through ImageMagick (from raw RGB bytes).
inline void WritePng(const pixelrender::Picture& p, const std::string& path) {
    std::vector<uint8_t> rgb;
    rgb.reserve(p.pixels.size() * 3);
    for (uint32_t c : p.pixels) {
        rgb.push_back(uint8_t(c >> 16));
        rgb.push_back(uint8_t(c >> 8));
        rgb.push_back(uint8_t(c));
    }
    const std::string raw = path + ".rgb";
    testsupport::WriteAll(raw, rgb);
    const auto run = testsupport::Run({"/usr/bin/convert", "-size",
                                       std::to_string(p.width) + "x" + std::to_string(p.height),
                                       "-depth", "8", "rgb:" + raw, path});
    ASSERT_EQ(run.status, 0) << run.err;
    std::filesystem::remove(raw);
}

/// Compares with the golden image of that name: at most `allowed` pixels may differ by more
/// than 10%. A failing comparison keeps the drawn image in /tmp.
inline void ExpectGolden(const pixelrender::Picture& p, const std::string& name, int allowed = 40) {
    const std::string golden = kGoldenDir + name + ".png";
    if (std::getenv("OSTX_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(kGoldenDir);
        WritePng(p, golden);
        return;
    }
    testsupport::ScopedDir dir;
    const std::string drawn = dir / (name + ".png");
    WritePng(p, drawn);
    const auto run = testsupport::Run(
        {"/usr/bin/compare", "-metric", "AE", "-fuzz", "10%", golden, drawn, "null:"});
    // compare prints the count on standard error; status 0 same, 1 different, 2 failed.
    ASSERT_NE(run.status, 2) << run.err;
    const long differing = std::strtol(run.err.c_str(), nullptr, 10);
    EXPECT_LE(differing, allowed) << name << ": " << run.err << " pixels differ (drawn kept in "
                                  << "/tmp/" << name << ".drawn.png)";
    if (differing > allowed)
        std::filesystem::copy_file(drawn, "/tmp/" + name + ".drawn.png",
                                   std::filesystem::copy_options::overwrite_existing);
}

} // namespace golden
