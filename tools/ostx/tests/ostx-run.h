// Running the ostx program from its tests: always under a time limit (a command that blocks
// on a FIFO must fail the test, not hang it), with standard output captured or sent where a
// test says (e.g. /dev/full).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/run.h"
#include "tools/ostx/commands.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTX_RUN_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OSTX_RUN_SANITIZED 1
#endif
#ifdef OSTX_RUN_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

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

/// Runs `ostx ARGS` in this process (the commands are linked into the tests) and gives what Ostx
/// gives: the status the program would exit with and both outputs. It spares a start of the
/// sanitized program and its leak check at exit, half a second of CPU a run, more than drawing a
/// short document. A crash ends the whole test, its report on the test's own standard error; a
/// run still going after `seconds` ends it too, naming the command. Leaks show at the test's end.
inline testsupport::RunResult InProcessOstx(const std::vector<std::string>& args,
                                            int seconds = kTimeLimit) {
    // Standard error as the test got it: where a sanitizer's report and the time limit's
    // message go while the command's own standard error is captured.
    static const int console = ::dup(2);
    static char running[4096];
#ifdef OSTX_RUN_SANITIZED
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(console)));
#endif
    std::string line = "\nstill running after " + std::to_string(seconds) + " s: ostx";
    for (const std::string& arg : args)
        line += " " + arg;
    std::snprintf(running, sizeof running, "%s\n", line.c_str());
    std::signal(SIGALRM, [](int) {
        (void)!::write(console, running, std::strlen(running));
        ::_exit(124);
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ::alarm(unsigned(seconds));
    Args rest = args;
    testsupport::RunResult result;
    result.status = RunOstx(rest);
    ::alarm(0);
    // What the program's own end does but closing standard output, which the test goes on using.
    if (std::fflush(stdout) != 0 && result.status == 0)
        result.status = 1;
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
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
/// The picture's 8-bit RGBA bytes alone (one run of ImageMagick, where the size takes another);
/// empty when ImageMagick cannot read it.
inline std::string RgbaBytesWithImageMagick(const std::string& path) {
    const auto pixels = testsupport::Run({"/usr/bin/convert", path, "-depth", "8", "rgba:-"});
    return pixels.status == 0 ? pixels.out : std::string();
}
inline Rgba DecodeWithImageMagick(const std::string& path) {
    Rgba out;
    const auto size = testsupport::Run({"/usr/bin/convert", path, "-format", "%w %h", "info:"});
    if (size.status != 0 || std::sscanf(size.out.c_str(), "%d %d", &out.width, &out.height) != 2)
        return {};
    out.pixels = RgbaBytesWithImageMagick(path);
    if (out.pixels.empty())
        return {};
    return out;
}

} // namespace ostxtest
