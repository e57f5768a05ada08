// Every binary Word document of the corpus that opens is laid out as a screen would (every view,
// chunks of 5,000 characters, 1024 pixels at 96 dpi) through the module interface: it completes
// without crash or hang, its lines start at 0 and reach each story's end with no empty line,
// the view's height is the sum of the heights of its lines outside tables and of its table rows
// (each at least as tall as its tallest line), a second layout gives the same lines, no
// line's visible content passes the wrap width unless it is one character wider than the line,
// and the chunks lay the stories out one after the other in story order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/corpus.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"

namespace test_layout_corpus {

namespace {

std::vector<std::string> CorpusDocs() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(testsupport::CorpusDir(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".doc")
            out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct ViewLines {
    std::vector<DLineInfo> lines;
    /// Top-level table rows: the row's range and height (cells side by side, borders).
    std::vector<DLineInfo> rows;
    int32_t height = 0;
};

/// Composes every stored line of `view` again with the settings the layout used and reports in
/// `problem` a line whose visible content ends past the wrap width (the width less the right
/// margin) or that holds more than fits, unless the line is a single character.
void CheckLineWidths(DPagination* pagination, pgw_view_mode view,
                     const std::vector<DLineInfo>& lines, std::string* problem) {
    DRenderEngine* engine = pagination->GetMeasuringEngine();
    pgw_pagination_settings layout{};
    if (!engine || pagination->GetWordWrapLayout(&layout) != kResultOk) {
        *problem += "no measuring engine";
        return;
    }
    for (const DLineInfo& line : lines) {
        DRenderEngine::RenderSettings settings{};
        if (pagination->InitRenderParams(&settings, MapViewModeToDomain(view), false, line.start,
                                         line.end, layout.wrap_width) != kResultOk) {
            *problem += "no render settings";
            return;
        }
        engine->ResetMemberVars();
        uint32_t end = 0;
        if (engine->RenderLineOfText(settings, &end, nullptr, nullptr) != kResultOk)
            continue; // a damaged range: the tiling checks cover it
        const int32_t limit = settings.width - settings.rightMargin;
        const int32_t right = engine->CharInfo(engine->VisibleCount()).x;
        if (line.end - line.start > 1 && engine->CharCount() > 1 &&
            (right > limit || end < line.end))
            *problem += "view " + std::to_string(int(view)) + " line at CP " +
                        std::to_string(line.start) + " to " + std::to_string(line.end) +
                        " reaches x " + std::to_string(right) + " of " + std::to_string(limit) +
                        " (composed to " + std::to_string(end) + ")\n";
    }
}

/// Lays `engine`'s open document out; per view its lines and height. With `checkWidths`, also
/// composes each line again to measure it.
ResultCode LayOut(pgw_file* engine, std::vector<ViewLines>* views, std::string* problem,
                  bool checkWidths = false) {
    pgw_pagination_settings settings{0, 1024, 0x1F, 768, 1024, 5, 96, 0};
    pgw_pagination* p = nullptr;
    OSTX_TRY(pgw_file_initialize_word_wrap_pagination(engine, &settings, 5000, &p));
    ResultCode rc = kResultOk;
    uint32_t percent = 0, last = 0;
    int calls = 0;
    // Per view the first and the last chunk that added lines: the stories are laid out one after
    // the other, main text first, so no view grows once a later one has.
    int firstGrowth[5] = {-1, -1, -1, -1, -1}, lastGrowth[5] = {-1, -1, -1, -1, -1};
    uint32_t counts[5] = {};
    const auto noteGrowth = [&](int chunk) {
        for (int v = 0; v < 5; ++v) {
            const uint32_t n = p->pagination->GetLineManager(pgw_view_mode(v))->GetNumLines();
            if (n != counts[v]) {
                if (firstGrowth[v] < 0)
                    firstGrowth[v] = chunk;
                lastGrowth[v] = chunk;
                counts[v] = n;
            }
        }
    };
    while ((rc = pgw_pagination_process_chunk(p, &percent)) == kResultOk) {
        noteGrowth(calls);
        if (percent < last || percent >= 100)
            *problem += "percent " + std::to_string(percent) + " after " + std::to_string(last);
        last = percent;
        if (++calls > 1000000) {
            *problem += "no end of layout";
            break;
        }
    }
    if (rc == kErrPgwPaginationComplete) {
        rc = kResultOk;
        noteGrowth(calls);
        int last = -1, lastView = -1;
        for (int v = 0; v < 5; ++v) {
            if (firstGrowth[v] < 0)
                continue;
            if (firstGrowth[v] < last)
                *problem += "view " + std::to_string(v) + " began in chunk " +
                            std::to_string(firstGrowth[v]) + " before view " +
                            std::to_string(lastView) + " ended in chunk " + std::to_string(last);
            last = lastGrowth[v];
            lastView = v;
        }
    }
    views->assign(5, {});
    for (int v = 0; rc == kResultOk && v < 5; ++v) {
        DLineManager* lines = p->pagination->GetLineManager(pgw_view_mode(v));
        for (uint32_t i = 0; i < lines->GetNumLines(); ++i) {
            DLineInfo info{};
            rc = lines->GetLineInfoByIdx(i, &info);
            (*views)[v].lines.push_back(info);
        }
        DViewBlockListManager* blocks = p->pagination->GetViewBlockListManager(pgw_view_mode(v));
        DViewBlockList* top = blocks ? blocks->GetList(0) : nullptr;
        for (uint32_t i = 0; rc == kResultOk && top && i < top->GetNumBlocks(); ++i) {
            DLineInfo row{};
            ViewBlockType type = kViewBlockFiller;
            rc = top->GetBlockInfoForIndex(i, &row.start, &row.end, &row.height, nullptr, &type);
            if (type == kViewBlockTableRow)
                (*views)[v].rows.push_back(row);
        }
        if (rc == kResultOk && checkWidths)
            CheckLineWidths(p->pagination, pgw_view_mode(v), (*views)[v].lines, problem);
        if (rc == kResultOk)
            rc = pgw_pagination_get_view_height(p, pgw_view_mode(v), &(*views)[v].height);
    }
    (void)pgw_release_pagination(&p);
    return rc;
}

TEST(LayoutCorpus, EveryDocumentLaysOutAndItsLinesTileEachStory) {
    const auto docs = CorpusDocs();
    ASSERT_FALSE(docs.empty());
    int laidOut = 0;
    std::vector<std::string> stopped;
    for (const std::string& path : docs) {
        SCOPED_TRACE(path);
        pgw_file* engine = nullptr;
        ASSERT_EQ(pgw_get_file_instance(nullptr, nullptr, &engine), kResultOk);
        const std::u16string wide(path.begin(), path.end());
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        if (pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                               &signature, &format) != kResultOk) {
            pgw_release_file_instance(&engine);
            continue; // refused documents have their own tests
        }
        IModel* model = PgwFileModel(engine);
        ASSERT_NE(model, nullptr);
        std::vector<ViewLines> first, second;
        std::string problem;
        const ResultCode rc = LayOut(engine, &first, &problem, true);
        EXPECT_EQ(problem, "");
        if (rc == kResultOk) {
            ++laidOut;
            ASSERT_EQ(LayOut(engine, &second, &problem), kResultOk);
            for (int v = 0; v < 5; ++v) {
                SCOPED_TRACE("view " + std::to_string(v));
                uint32_t start = 0, end = 0;
                ASSERT_EQ(
                    model->GetDomainRange(MapViewModeToDomain(pgw_view_mode(v)), &start, &end),
                    kResultOk);
                const auto& lines = first[v].lines;
                // The view's height: lines outside tables one below the other, and each table
                // row at its own height, which holds at least its tallest line.
                int64_t sum = 0;
                size_t r = 0;
                const auto& rows = first[v].rows;
                for (size_t i = 0; i < lines.size(); ++i) {
                    EXPECT_LT(lines[i].start, lines[i].end) << "line " << i;
                    while (r < rows.size() && rows[r].end <= lines[i].start)
                        ++r;
                    const bool inRow = r < rows.size() && rows[r].start <= lines[i].start;
                    if (!inRow) {
                        sum += lines[i].height;
                    } else if (rows[r].height > 0) {
                        EXPECT_GE(rows[r].height, lines[i].height) << "line " << i;
                    }
                }
                for (const DLineInfo& row : rows)
                    sum += row.height;
                if (end > start) {
                    ASSERT_FALSE(lines.empty());
                    EXPECT_EQ(lines.front().start, start);
                    EXPECT_EQ(lines.back().end, end);
                }
                EXPECT_EQ(first[v].height, sum);
                ASSERT_EQ(second[v].lines.size(), lines.size());
                for (size_t i = 0; i < lines.size(); ++i) {
                    EXPECT_EQ(second[v].lines[i].start, lines[i].start);
                    EXPECT_EQ(second[v].lines[i].height, lines[i].height);
                }
            }
        } else {
            // A damaged document may stop its layout with a code (never a crash or a hang);
            // the same code comes back at the same place.
            std::vector<ViewLines> again;
            EXPECT_EQ(LayOut(engine, &again, &problem), rc);
            stopped.push_back(path);
        }
        (void)pgw_file_close_file(engine);
        pgw_release_file_instance(&engine);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(laidOut, 80);
    // Text no character page covers takes the default properties, so every document that opens
    // lays out to its end.
    EXPECT_TRUE(stopped.empty()) << "documents whose layout stopped with a code";
    for (const std::string& path : stopped)
        std::printf("layout stopped with a code: %s\n", path.c_str());
}

} // namespace

} // namespace test_layout_corpus
