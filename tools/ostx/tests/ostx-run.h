// Running the ostx program from its tests: always under a time limit (a command that blocks
// on a FIFO must fail the test, not hang it), with standard output captured or sent where a
// test says (e.g. /dev/full).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/run.h"

namespace ostxtest {

/// Seconds after which a run of ostx is killed; a killed run has status 124 (or 128 + 9).
constexpr int kTimeLimit = 60;

/// Runs ostx with `args`. With `stdoutTo`, standard output goes to that file instead of being
/// captured. `seconds` replaces kTimeLimit for runs whose work is large (a whole long document
/// drawn to pictures on a busy two-core machine).
inline testsupport::RunResult Ostx(const std::vector<std::string>& args,
                                   const std::string& stdoutTo = "", int seconds = kTimeLimit) {
    std::vector<std::string> argv = {"/usr/bin/timeout",      "-k",      "5",
                                     std::to_string(seconds), "/bin/sh", "-c"};
    argv.push_back(stdoutTo.empty() ? "exec \"$0\" \"$@\""
                                    : "exec \"$0\" \"$@\" > '" + stdoutTo + "'");
    argv.push_back(OSTX_OSTX_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv);
}

/// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/// A PNG (or any picture ImageMagick reads) as 8-bit RGBA bytes, with its size; empty when
/// ImageMagick cannot read it.
struct Rgba {
    int width = 0, height = 0;
    std::string pixels;
};
inline Rgba DecodeWithImageMagick(const std::string& path) {
    Rgba out;
    const auto size = testsupport::Run({"/usr/bin/convert", path, "-format", "%w %h", "info:"});
    if (size.status != 0 || std::sscanf(size.out.c_str(), "%d %d", &out.width, &out.height) != 2)
        return {};
    const auto pixels = testsupport::Run({"/usr/bin/convert", path, "-depth", "8", "rgba:-"});
    if (pixels.status != 0)
        return {};
    out.pixels = pixels.out;
    return out;
}

} // namespace ostxtest
