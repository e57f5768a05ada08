// Every presentation of the corpus opened through the presentation screen in one process: each
// ends shown (with its slide count read and its first slide asked for) or in one of the open
// alerts, never in a crash or a hang; the screen then closes and leaves no scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "stagewell-driver.h"
#include "testsupport/corpus.h"

namespace test_stagewell_corpus {

namespace fs = std::filesystem;
using State = StagewellDocumentViewController::State;

std::vector<fs::path> CorpusDecks() {
    std::vector<fs::path> decks;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (!entry.is_regular_file())
            continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".ppt" || ext == ".pps" || ext == ".pptx" || ext == ".ppsx")
            decks.push_back(entry.path());
    }
    std::sort(decks.begin(), decks.end());
    return decks;
}

TEST(StagewellScreenCorpus, EveryDeckEndsShownOrInAnAlert) {
    const std::vector<fs::path> decks = CorpusDecks();
    ASSERT_GT(decks.size(), 100u);
    stagewell_driver::World w;
    std::map<std::string, int> outcomes;
    for (const fs::path& deck : decks) {
        SCOPED_TRACE(deck.string());
        // The screen reads a copy, so that nothing it does reaches the corpus.
        const std::string copy = w.home + "/Documents/deck" + deck.extension().string();
        fs::copy_file(deck, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
        w.view = stagewell_driver::FakeDocumentView{};
        auto screen = w.Make(copy);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(w.Open(*screen)) << "no end";
        if (screen->state() == State::kOpen) {
            EXPECT_EQ(w.view.shown, 1);
            ASSERT_EQ(w.view.loaded.size(), 1u);
            EXPECT_EQ(w.view.loaded[0], 0);
            outcomes["shown"]++;
            screen->forceCloseDocument();
        } else {
            const AlertRequest* alert = w.alerts.Last();
            ASSERT_NE(alert, nullptr);
            ASSERT_EQ(alert->tag, 1000) << alert->title;
            outcomes[alert->title]++;
            ASSERT_TRUE(w.alerts.PressTagged(1000, 0));
        }
        EXPECT_EQ(screen->state(), State::kClosed);
        EXPECT_TRUE(stagewell_driver::ScratchFolders(w.scratch).empty());
        EXPECT_TRUE(w.Records().empty());
    }
    for (const auto& [outcome, count] : outcomes)
        std::printf("%s: %d\n", outcome.c_str(), count);
    // Most of the corpus is sound presentations.
    EXPECT_GT(outcomes["shown"], int(decks.size() / 2));
}

} // namespace test_stagewell_corpus
