// Every workbook of the corpus through the spreadsheet screen in one process: each ends open,
// in the password dialog, or in one of the open alerts (tag 1000, or "No Valid Sheets"), never
// in a crash or a hang, and a close leaves no record and no scratch folder behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gridwell-screen-world.h"
#include "testsupport/corpus.h"

namespace test_gridwell_lifecycle_corpus {

namespace fs = std::filesystem;
using State = GridwellDocumentViewController::State;

std::vector<std::string> Workbooks() {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (!entry.is_regular_file())
            continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".xls" || ext == ".xlsx" || ext == ".xlt" || ext == ".xltx" || ext == ".xlsm")
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(GridwellSweepCorpus, EveryWorkbookEndsOpenOrInAnAlert) {
    gridwell_world::World w;
    const std::vector<std::string> paths = Workbooks();
    ASSERT_GT(paths.size(), 100u);
    std::map<std::string, int> outcomes;
    for (const std::string& source : paths) {
        SCOPED_TRACE(source);
        const std::string path = w.home + "/Documents/book" + fs::path(source).extension().string();
        fs::copy_file(source, path, fs::copy_options::overwrite_existing);
        auto c = w.Make(path);
        ASSERT_TRUE(c);
        w.alerts.Clear();
        w.prompt.shown.clear();
        ASSERT_TRUE(w.Open(*c)) << "no answer within a minute";
        std::string outcome;
        if (c->state() == State::kOpen) {
            outcome = "open";
            c->forceCloseDocument();
        } else if (!w.prompt.shown.empty()) {
            outcome = "password";
            ASSERT_TRUE(w.prompt.CancelIt());
        } else {
            const AlertRequest* alert = w.Waiting(1000);
            if (alert == nullptr)
                alert = w.Waiting(13);
            ASSERT_NE(alert, nullptr) << "neither open nor an open alert";
            outcome = alert->title;
            ASSERT_TRUE(w.alerts.PressTagged(alert->tag, 0));
        }
        outcomes[outcome]++;
        EXPECT_TRUE(w.Records().empty()) << outcome;
        c.reset();
        EXPECT_TRUE(w.Folders().empty()) << outcome;
        fs::remove(path);
    }
    for (const auto& [outcome, count] : outcomes)
        std::printf("%-28s %d\n", outcome.c_str(), count);
    EXPECT_GT(outcomes["open"], int(paths.size() / 2));
}

} // namespace test_gridwell_lifecycle_corpus
