// ostx doc hit and ostx doc region: the engine's hit test and range rectangles on a laid-out
// view, for checking them against what a screen shows.
#include <charconv>
#include <filesystem>
#include <string>

#include "cmd_doc_locate.h"
#include "core/result-names.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"

namespace {

constexpr const char kHitUsage[] = "doc hit";
constexpr const char kRegionUsage[] = "doc region";

// The defaults hold for any option left out, since ReadOptions writes a field only when its option
// is present or, for the view, writes the same 0.
struct LocateOptions {
    uint32_t width = 1024;
    uint32_t dpi = 96;
    pgw_view_mode view = static_cast<pgw_view_mode>(0);
};

// Reads a whole number between `low` and `high`, both included. `*value` is written only on
// success.
bool ParseUnsigned(const std::string& text, uint32_t low, uint32_t high, uint32_t* value) {
    uint32_t v = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), v);
    // For an unsigned type from_chars takes no sign, so "-1" fails, as does an empty text.
    // Comparing the end pointer refuses trailing characters such as "96dpi".
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// Like ParseUnsigned but with a minus allowed and no limits other than those of int32_t, so a
// point left of or above the origin can be given.
bool ParseSigned(const std::string& text, int32_t* value) {
    int32_t v = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), v);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
        return false;
    *value = v;
    return true;
}

/// The options both verbs share; an empty string when they are good, else what is wrong.
std::string ReadOptions(const Options& options, LocateOptions* out) {
    // A missing option skips the parse, so the default in `out` stays.
    if (options.Has("--width") && !ParseUnsigned(options.Value("--width"), 1, 100000, &out->width))
        return "--width is a number of pixels from 1 to 100000";
    if (options.Has("--dpi") && !ParseUnsigned(options.Value("--dpi"), 1, 2400, &out->dpi))
        return "--dpi is a number from 1 to 2400";
    // Parsed into a plain number first, because the view is an enum; the limit of 4 keeps the cast
    // below within the views that the message lists.
    uint32_t view = 0;
    if (options.Has("--view") && !ParseUnsigned(options.Value("--view"), 0, 4, &view))
        return "--view is 0 (main), 1 (footnotes), 2 (comments), 3 (endnotes) or 4 (text boxes)";
    out->view = static_cast<pgw_view_mode>(view);
    return "";
}

/// The engine with `path` open and one pagination of `options.view` laid out to its end (wrap
/// and table width PX, margin 5, chunks of 5,000 characters); released on the way out.
class LaidOutDocument {
public:
    // Takes things down in the reverse order of Open: the pagination was made from the file, so it
    // goes first, then the document, then the instance.
    ~LaidOutDocument() {
        if (m_pagination)
            (void)pgw_release_pagination(&m_pagination);
        if (m_file)
            (void)pgw_file_close_file(m_file);
        pgw_release_file_instance(&m_file);
    }

    // Meant to be called once per object, because a second call would overwrite the handles. After
    // a failure the destructor still releases what had been obtained by then.
    ResultCode Open(const std::string& path, const LocateOptions& options) {
        OSTX_TRY(pgw_get_file_instance(nullptr, nullptr, &m_file));
        const std::u16string wide = std::filesystem::absolute(path).u16string();
        pgw_file_signature signature{};
        pgw_file_format_type format = kPgwFormatUnknown;
        OSTX_TRY(pgw_file_open_file(m_file, reinterpret_cast<const uint16_t*>(wide.c_str()),
                                    nullptr, &signature, &format));
        pgw_pagination_settings settings{};
        settings.kind = 0;
        settings.table_width = int32_t(options.width);
        // The mask has one bit per view, so view 0 gives 1 and view 2 (comments) gives 4. Only the
        // chosen view is laid out.
        settings.view_mask = int32_t(1u << unsigned(options.view));
        settings.view_height = 768;
        settings.wrap_width = int32_t(options.width);
        settings.margin = 5;
        settings.resolution = int32_t(options.dpi);
        OSTX_TRY(pgw_file_initialize_word_wrap_pagination(m_file, &settings, 5000, &m_pagination));
        // Each call lays out one more chunk. The loop has no other way out than the completion
        // code or an error, and the percentage is not used.
        for (;;) {
            uint32_t percent = 0;
            const ResultCode rc = pgw_pagination_process_chunk(m_pagination, &percent);
            // Completion is reported as an error code, so it must be tested before OSTX_TRY, which
            // would pass it on as a failure.
            if (rc == kErrPgwPaginationComplete)
                return kResultOk;
            OSTX_TRY(rc);
        }
    }
    // Null until Open has made a pagination, so callers must check the result of Open before using
    // it.
    DPagination* Pagination() const { return m_pagination ? m_pagination->pagination : nullptr; }

private:
    pgw_file* m_file = nullptr;
    pgw_pagination* m_pagination = nullptr;
};

} // namespace

int RunDocHit(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--width", true}, {"--dpi", true}, {"--view", true}}, &problem))
        return FailUsage(kHitUsage, problem);
    if (args.size() != 3)
        return FailUsage(kHitUsage, "give a file and the point's X and Y");
    // X and Y are in pixels and may be negative.
    int32_t x = 0, y = 0;
    if (!ParseSigned(args[1], &x) || !ParseSigned(args[2], &y))
        return FailUsage(kHitUsage, "X and Y are whole numbers of pixels");
    LocateOptions locate;
    // `problem` is used again here, and an empty string means that the options are good.
    problem = ReadOptions(options, &locate);
    if (!problem.empty())
        return FailUsage(kHitUsage, problem);
    const std::string& path = args[0];
    if (const int status = CheckInputFile(path))
        return status;
    // Stays alive to the end of the function, so the layout is still there while the query runs.
    LaidOutDocument doc;
    DPagination::SelectionInfo info{};
    // The zeroed struct would have 0 here, which is not the same as the value for no position.
    info.mergedRowTop = int32_t(kPaginationNoCp);
    ResultCode rc = doc.Open(path, locate);
    // The pagination is touched only if Open succeeded; after a failure the pointer may be null.
    // One check below then reports a failure of either step.
    if (rc == kResultOk)
        rc = doc.Pagination()->GetCharOffsetAtPoint(locate.view, x, y, false, &info);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    ByteSink out;
    // One line of three columns: position, level and a trailing flag. A hit at position 120 on
    // level 0 with the flag set prints 120, 0, 1. With no character at the point the first column
    // is "none".
    const std::string line =
        (info.cp == kPaginationNoCp ? std::string("none") : std::to_string(info.cp)) + '\t' +
        std::to_string(info.level) + '\t' + (info.trailing ? "1" : "0") + '\n';
    if (!out.Write(line))
        return FailStdout(out.Error());
    // The sink is asked once more after a write that succeeded, so an error it has recorded still
    // gives exit status 1.
    return out.Failed() ? 1 : 0;
}

int RunDocRegion(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--width", true}, {"--dpi", true}, {"--view", true}}, &problem))
        return FailUsage(kRegionUsage, problem);
    if (args.size() != 3)
        return FailUsage(kRegionUsage, "give a file and the range's START and END");
    uint32_t start = 0, end = 0;
    // Both ends are limited to 0x7FFFFFFE, one below the largest signed 32-bit number, and a minus
    // sign is refused.
    if (!ParseUnsigned(args[1], 0, 0x7FFFFFFE, &start) ||
        !ParseUnsigned(args[2], 0, 0x7FFFFFFE, &end))
        return FailUsage(kRegionUsage, "START and END are character positions");
    LocateOptions locate;
    problem = ReadOptions(options, &locate);
    if (!problem.empty())
        return FailUsage(kRegionUsage, problem);
    const std::string& path = args[0];
    if (const int status = CheckInputFile(path))
        return status;
    LaidOutDocument doc;
    // A fixed array of the most rectangles the pagination gives for one region; `count` says how
    // many of them were filled.
    ost_rect rects[DPagination::kRegionMaxRects] = {};
    uint32_t count = 0;
    ResultCode rc = doc.Open(path, locate);
    if (rc == kResultOk)
        rc = doc.Pagination()->GetRegionForCharacterRange(locate.view, start, end, true, rects,
                                                          &count);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    std::string text;
    // One line per rectangle: X, Y, width, height. With a count of 0 the text stays empty and the
    // command still succeeds.
    for (uint32_t i = 0; i < count; ++i)
        text += std::to_string(rects[i].x) + '\t' + std::to_string(rects[i].y) + '\t' +
                std::to_string(rects[i].width) + '\t' + std::to_string(rects[i].height) + '\n';
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    // The same closing check of the sink as in RunDocHit.
    return out.Failed() ? 1 : 0;
}
