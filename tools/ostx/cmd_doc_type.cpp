// ostx doc type: typing as a user does, one character a call, each followed by the screen's
// redraw of what the engine names; how long each keystroke takes until it is on the canvas.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "cmd_doc_edit.h"
#include "cmd_doc_shared.h"
#include "commands.h"
#include "core/result-names.h"
#include "doc-screen.h"

namespace doccmd {
namespace {

// Measures how long single keystrokes take to reach the canvas. RunDocType turns the arguments
// into a TypeOptions, and TypeOne opens the document in the engine, attaches a DocScreen, places
// the caret and draws the screen once before any timing. Each pass of its loop then enters one
// character and redraws, adding one duration to a list that is sorted at the end for Percentile.
// The scroll position is worked out once from the caret's starting place and kept for the whole
// run.
constexpr const char kTypeUsage[] = "doc type FILE N [--at CP] [--text T] [--width PX]";
constexpr int32_t kScreenWidth = 1024;
constexpr int32_t kScreenHeight = 768;

// Both bounds are inclusive and the whole string must be digits: "12x" fails because parsing stops
// before the end, and a value too large for 32 bits fails through ec. On failure *out keeps its
// earlier value.
bool ParseCount(const std::string& text, uint32_t low, uint32_t high, uint32_t* out) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || at != end || value < low || value > high)
        return false;
    *out = value;
    return true;
}

struct TypeOptions {
    uint32_t count = 0;
    bool atGiven = false;
    uint32_t at = 0;
    // TypeOne takes a remainder by this text's length, so it must never be empty.
    std::u16string text = u"abcdefghij klmnopqrst uvwxyz ";
    uint32_t width = 1024;
};

/// The value below which `share` of the sorted times lie.
double Percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty())
        return 0;
    // The product is cut down to a whole index: four times with share 0.5 give index 2, the third
    // smallest. Up to 100 times, share 0.99 lands on the largest one. The clamp keeps a share of 1
    // inside the list.
    const size_t index = std::min(sorted.size() - 1, size_t(share * double(sorted.size())));
    return sorted[index];
}

int TypeOne(const std::string& path, const TypeOptions& options, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    // Declared before the screen, so it is destroyed after it, and each early return below still
    // closes the document.
    OpenEngine engine;
    ResultCode rc = pgw_get_file_instance(nullptr, nullptr, &engine.file);
    if (rc != kResultOk)
        return FailCode("engine", rc);
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    IModel* model = nullptr;
    rc = OpenInEngine(engine.file, path, nullptr, &signature, &format, &model);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    DocScreen screen;
    rc = screen.Open(engine.file, options.width, kScreenWidth, kScreenHeight);
    uint32_t first = 0, end = 0;
    if (rc == kResultOk)
        rc = pgw_file_get_character_count(engine.file, kPgwViewMain, &first, &end);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument, "layout");
    // The story's last mark stays last: the caret goes at most before it.
    const uint32_t last = end > first ? end - 1 : first;
    // Without --at the caret goes to the middle of the story: first 0 and last 100 give 50.
    uint32_t cp = options.atGiven ? options.at : first + (last - first) / 2;
    if (cp > last)
        return Fail(path, "--at " + std::to_string(cp) + " lies past the text's end (" +
                              std::to_string(last) + ")");
    // Equal start and end make an insertion point, so no existing text is selected when typing
    // starts.
    rc = pgw_file_set_selection(engine.file, kPgwViewMain, cp, cp);
    // The screen shows the caret's line in its middle.
    ost_rect caret[3] = {}; // a range may need up to three rectangles
    uint32_t rects = 0;
    if (rc == kResultOk)
        rc = pgw_pagination_locate_character_range(screen.Pagination(), kPgwViewMain, cp, cp + 1,
                                                   caret, &rects);
    // A caret at y 1000 gives top 616, half of the 768-pixel screen above it; one at y 200 is
    // clamped to 0, the top of the document. Without a rectangle the screen also starts at 0.
    const int32_t top = rects > 0 ? std::max(0, caret[0].y - kScreenHeight / 2) : 0;
    // The full first drawing happens before the clock starts, so the loop times redraws alone.
    if (rc == kResultOk)
        rc = screen.Render(top);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    (void)screen.Take();
    std::vector<double> times;
    times.reserve(options.count);
    for (uint32_t i = 0; i < options.count; ++i) {
        // One UTF-16 unit and a closing zero. The text repeats as needed: with the 29 default
        // characters, keystroke 30 has i = 29 and types "a" again.
        const uint16_t typed[2] = {uint16_t(options.text[i % options.text.size()]), 0};
        const auto t0 = std::chrono::steady_clock::now();
        rc = pgw_file_enter_text(engine.file, typed);
        if (rc == kResultOk)
            rc = screen.RenderRedraws(top);
        // The clock stops before Take, which keeps that call out of the measured time.
        const auto t1 = std::chrono::steady_clock::now();
        (void)screen.Take();
        if (rc != kResultOk) {
            // Keystrokes are counted from 1 in messages. A failure ends the run without printing
            // the times gathered so far.
            const std::string step = "keystroke " + std::to_string(i + 1);
            return FailCode(path, rc, ResultPlaces::kWordDocument, step.c_str());
        }
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    // Percentile and times.back() both rely on ascending order.
    std::sort(times.begin(), times.end());
    rusage usage{};
    // The peak covers the whole process, so opening and laying out the document count as well as
    // the typing.
    getrusage(RUSAGE_SELF, &usage);
    char text[256];
    std::snprintf(text, sizeof text,
                  "keystrokes %u\nmedian_ms %.3f\np99_ms %.3f\nmax_ms %.3f\npeak_kb %ld\n",
                  options.count, Percentile(times, 0.5), Percentile(times, 0.99),
                  times.empty() ? 0.0 : times.back(), long(usage.ru_maxrss));
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

} // namespace
} // namespace doccmd

using namespace doccmd;

int RunDocType(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--at", true}, {"--text", true}, {"--width", true}}, &problem))
        return FailUsage(kTypeUsage, problem);
    if (args.size() != 2)
        return FailUsage(kTypeUsage, "give the document and the number of characters");
    TypeOptions type;
    // N may be 0: the document is still opened and drawn, and the three times are reported as
    // zero.
    if (!ParseCount(args[1], 0, 10000000, &type.count))
        return FailUsage(kTypeUsage, "N is a number of characters from 0 to 10000000");
    if (options.Has("--at")) {
        type.atGiven = true;
        // The upper bound leaves room for the cp + 1 used to locate the caret. Whether the
        // position exists in this document is checked later, in TypeOne.
        if (!ParseCount(options.Value("--at"), 0, 0x7FFFFFFE, &type.at))
            return FailUsage(kTypeUsage, "--at is a character position");
    }
    if (options.Has("--text")) {
        type.text = Utf16(options.Value("--text"));
        if (type.text.empty())
            return FailUsage(kTypeUsage, "--text needs at least one character");
    }
    if (options.Has("--width") && !ParseCount(options.Value("--width"), 1, 100000, &type.width))
        return FailUsage(kTypeUsage, "--width is a number of pixels from 1 to 100000");
    ByteSink out;
    const int status = TypeOne(args[0], type, &out);
    // A failed sink makes the exit code 1 whatever TypeOne returned.
    return out.Failed() ? 1 : status;
}
