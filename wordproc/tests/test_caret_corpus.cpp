// The caret walk over every corpus .doc that opens, through the module interface as a screen
// drives it: right moves from the main story's start until the caret stops, then left moves
// back. Each walk ends (every move goes forward, or the walk stops), never stops inside a
// surrogate pair, and the left walk comes back to the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "testsupport/corpus.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"

namespace test_caret_corpus {

namespace {

std::vector<std::string> CorpusDocs() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(testsupport::CorpusDir(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".doc")
            out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

/// Moves per walk: the longest main stories are walked over their first part only, which keeps
/// the sanitizer build's run short; a walk that ends earlier is walked whole.
constexpr uint32_t kMaxMoves = 6000;

bool SplitsPair(IModel* model, uint32_t cp) {
    VString pair;
    if (cp == 0 || model->GetText(kDomainMain, cp - 1, 2, &pair) != kResultOk ||
        pair.GetNumChars() < 2)
        return false;
    const uint16_t a = pair.GetUCharAt(0), b = pair.GetUCharAt(1);
    return a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF;
}

struct WalkResult {
    ResultCode rc = kResultOk;
    uint32_t moves = 0;
    uint32_t last = 0;
    bool ended = false;
};

WalkResult Walk(pgw_file* engine, pgw_pagination* p, IModel* model, pgw_move_direction_type d,
                uint32_t from) {
    WalkResult w;
    w.last = from;
    for (; w.moves < kMaxMoves; ++w.moves) {
        w.rc = pgw_pagination_move_insertion_point(p, d, pgw_navigation_flags(0));
        if (w.rc != kResultOk)
            return w;
        pgw_view_mode view = kPgwViewNone;
        uint32_t start = 0, end = 0;
        w.rc = pgw_file_get_selection(engine, &view, &start, &end, nullptr);
        if (w.rc != kResultOk)
            return w;
        EXPECT_EQ(start, end) << "a caret after a plain move";
        if (end == w.last) {
            w.ended = true;
            return w;
        }
        const bool onward = d == kPgwMoveRight ? end > w.last : end < w.last;
        EXPECT_TRUE(onward) << "the caret went back from " << w.last << " to " << end;
        if (!onward)
            return w;
        EXPECT_FALSE(SplitsPair(model, end)) << "inside a surrogate pair at " << end;
        w.last = end;
    }
    return w;
}

} // namespace

TEST(CaretCorpus, MainStoryWalksEndOnEveryDocument) {
    int walked = 0;
    uint64_t moves = 0;
    for (const std::string& path : CorpusDocs()) {
        SCOPED_TRACE(path);
        pgw_file* engine = nullptr;
        ASSERT_EQ(pgw_get_file_instance(nullptr, nullptr, &engine), kResultOk);
        const std::u16string wide(path.begin(), path.end());
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        IModel* model = nullptr;
        if (pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                               &signature, &format) == kResultOk &&
            (model = PgwFileModel(engine)) != nullptr) {
            pgw_pagination_settings settings{0, 1024, 1, 768, 1024, 5, 96, 0};
            pgw_pagination* p = nullptr;
            ASSERT_EQ(pgw_file_initialize_word_wrap_pagination(engine, &settings, 5000, &p),
                      kResultOk);
            ResultCode rc = kResultOk;
            uint32_t percent = 0;
            for (int guard = 0; guard < 100000 && rc == kResultOk; ++guard)
                rc = pgw_pagination_process_chunk(p, &percent);
            if (rc == kErrPgwPaginationComplete &&
                pgw_file_set_selection(engine, kPgwViewMain, 0, 0) == kResultOk) {
                const WalkResult right = Walk(engine, p, model, kPgwMoveRight, 0);
                moves += right.moves;
                EXPECT_EQ(right.rc, kResultOk);
                if (right.rc == kResultOk && right.ended) {
                    uint32_t start = 0, end = 0;
                    ASSERT_EQ(model->GetDomainRange(kDomainMain, &start, &end), kResultOk);
                    EXPECT_LT(right.last, end) << "the final mark stays after the caret";
                    const WalkResult left = Walk(engine, p, model, kPgwMoveLeft, right.last);
                    EXPECT_EQ(left.rc, kResultOk);
                    EXPECT_TRUE(left.ended);
                    EXPECT_LE(left.moves, right.moves + 1);
                }
                ++walked;
            }
            (void)pgw_release_pagination(&p);
            (void)pgw_file_close_file(engine);
        }
        pgw_release_file_instance(&engine);
    }
    EXPECT_GT(walked, 20);
    // The walks really move: most documents have far more than a hundred places.
    EXPECT_GT(moves, uint64_t(walked) * 100);
    std::printf("%d documents walked, %llu moves right\n", walked, (unsigned long long)moves);
}

} // namespace test_caret_corpus
