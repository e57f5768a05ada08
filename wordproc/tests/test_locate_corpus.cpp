// Hit testing on the corpus documents with tables, laid out as a screen would (1024 pixels at 96
// dpi): every shown character of the main text, located and hit at the middle of its line at its
// x, comes back. Characters not displayed, row marks (placed at the row's edge), text of height 0
// and characters sharing their x with the one before are passed over.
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

namespace test_locate_corpus {

namespace {

std::vector<std::string> CorpusDocs() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(testsupport::CorpusDir(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Minimized fuzzer cases hold rows whose cells contradict their row marks; the layout
        // corpus test covers them (no crash, no hang).
        if (it->is_regular_file() && it->path().extension() == ".doc" &&
            it->path().filename().string().rfind("clusterfuzz", 0) != 0)
            out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Characters checked per document: enough to pass through its first tables.
constexpr uint32_t kMaxCpsPerDocument = 4000;

TEST(LocateCorpus, ShownCharactersOfDocumentsWithTablesComeBackFromTheirLocations) {
    int documents = 0;
    for (const std::string& path : CorpusDocs()) {
        SCOPED_TRACE(path);
        pgw_file* engine = nullptr;
        ASSERT_EQ(pgw_get_file_instance(nullptr, nullptr, &engine), kResultOk);
        const std::u16string wide(path.begin(), path.end());
        pgw_file_signature signature{};
        pgw_file_format_type format{};
        IModel* model = nullptr;
        bool tables = false;
        if (pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                               &signature, &format) == kResultOk &&
            (model = PgwFileModel(engine)) != nullptr && model->ScanForTable(&tables) == 0 &&
            tables) {
            pgw_pagination_settings settings{0, 1024, 1, 768, 1024, 5, 96, 0};
            pgw_pagination* p = nullptr;
            ASSERT_EQ(pgw_file_initialize_word_wrap_pagination(engine, &settings, 5000, &p),
                      kResultOk);
            ResultCode rc = kResultOk;
            uint32_t percent = 0;
            while ((rc = pgw_pagination_process_chunk(p, &percent)) == kResultOk) {
            }
            if (rc == kErrPgwPaginationComplete) {
                ++documents;
                DPagination* pagination = p->pagination;
                uint32_t start = 0, end = 0;
                ASSERT_EQ(model->GetDomainRange(kDomainMain, &start, &end), kResultOk);
                int mismatches = 0;
                for (uint32_t cp = start; cp < std::min(end, start + kMaxCpsPerDocument); ++cp) {
                    uint8_t shown = 0;
                    uint32_t rs = 0, re = 0;
                    if (model->GetDisplayableRange(kDomainMain, cp, &rs, &re, &shown, nullptr) !=
                            kResultOk ||
                        !shown)
                        continue;
                    DLineInfo line{};
                    ASSERT_EQ(pagination->GetLineInfoForChar(kPgwViewMain, cp, &line), kResultOk);
                    if (line.height == 0)
                        continue;
                    int32_t x = 0, top = 0, height = 0, caretHeight = 0;
                    uint32_t level = 0;
                    ASSERT_EQ(pagination->GetLocationOfCharOffset(kPgwViewMain, cp, false, &x, &top,
                                                                  &height, nullptr, &caretHeight,
                                                                  nullptr, &level),
                              kResultOk);
                    if (caretHeight == 0 && height != line.height)
                        continue; // a row mark
                    // A CP at the same x as the one before it on its line (after a character
                    // of no width, or both pushed to the line's right edge) is hit as that one.
                    if (cp > line.start) {
                        int32_t before = 0;
                        if (pagination->GetLocationOfCharOffset(
                                kPgwViewMain, cp - 1, false, &before, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr) == kResultOk &&
                            before == x)
                            continue;
                    }
                    // A cell of no width (damaged boundaries) lies under another cell.
                    if (level > 0) {
                        int32_t cellX = 0, cellWidth = 0;
                        if (pagination->GetCellHorizontalLocationAndWidth(
                                kPgwViewMain, cp, level, &cellX, &cellWidth) != kResultOk ||
                            cellWidth <= 3)
                            continue;
                    }
                    DPagination::SelectionInfo info{};
                    info.mergedRowTop = int32_t(kPaginationNoCp);
                    ASSERT_EQ(pagination->GetCharOffsetAtPoint(kPgwViewMain, x, top + height / 2,
                                                               false, &info),
                              kResultOk);
                    if (info.cp != cp && ++mismatches <= 5)
                        ADD_FAILURE() << "cp " << cp << " at (" << x << ", " << top
                                      << ") hit back as " << info.cp;
                }
                EXPECT_EQ(mismatches, 0);
            }
            (void)pgw_release_pagination(&p);
        }
        if (model)
            (void)pgw_file_close_file(engine);
        pgw_release_file_instance(&engine);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(documents, 5);
}

} // namespace

} // namespace test_locate_corpus
