// The presentation screen as the shell makes it: the viewer selector and the restore type give
// it for every presentation extension, it opens on the event loop with the spinner up, hands
// over to the document view the view side makes, and its back button closes the deck.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>

#include "app/slides/stagewell-screen.h"
#include "app/ui/document-viewer-selector.h"
#include "app/ui/screen-factory.h"
#include "qt-test-env.h"
#include "stagewell-driver.h"
#include "testsupport/corpus.h"

namespace test_stagewell_screen {

namespace fs = std::filesystem;
using State = StagewellDocumentViewController::State;

/// A document view that notes what the screen asks of it.
class NotingView : public StagewellDocumentWidget {
public:
    void showDocumentView() override {
        shown++;
        show();
    }
    void loadSlide(int index) override { loaded.push_back(index); }
    void setInOutline(bool on) override { outline = on; }
    bool inOutline() const override { return outline; }
    uint32_t lastTopLeftCharacter() const override { return 0; }
    void setLastTopLeftCharacter(uint32_t) override {}
    int shown = 0;
    std::vector<int> loaded;
    bool outline = false;
};

TEST(StagewellScreenCorpus, MadeForEveryPresentationKindAndOpens) {
    app_test::EnsureQtApp();
    stagewell_driver::World w;
    StagewellScreenWidgetServices services;
    services.controller = w.services;
    services.controller.postToMain = nullptr;  // the event loop's
    services.controller.fieldPrompt = nullptr; // the screen's own prompt
    NotingView* made = nullptr;
    services.makeDocumentView = [&made](StagewellScreen&) {
        auto view = std::make_unique<NotingView>();
        made = view.get();
        return view;
    };
    ScreenFactory factory;
    RegisterStagewellScreens(factory, services);
    EXPECT_TRUE(factory.Has(ScreenKinds::Restored(2)));

    for (const char* ext : {"ppt", "pps", "pptx", "ppsx", "PPT"}) {
        SCOPED_TRACE(ext);
        const bool xml = std::string(ext).size() > 3 && std::string(ext) != "PPT";
        const std::string deck = w.home + "/Documents/Show." + ext;
        fs::copy_file(testsupport::CorpusPath(xml ? "poi/slideshow/SampleShow.pptx"
                                                  : "poi/slideshow/SampleShow.ppt"),
                      deck, fs::copy_options::overwrite_existing);
        fs::permissions(deck, fs::perms::owner_read | fs::perms::owner_write);
        std::unique_ptr<Screen> screen = DocumentViewerSelector::getViewerForFile(factory, deck, 0);
        auto* stagewell = dynamic_cast<StagewellScreen*>(screen.get());
        ASSERT_NE(stagewell, nullptr);
        EXPECT_EQ(stagewell->ScreenRestoreType(), RestoreType::kSlidesDocument);
        EXPECT_EQ(stagewell->FilePath(), deck);
        ASSERT_EQ(stagewell->documentWidget(), made);
        EXPECT_TRUE(stagewell->loading());
        EXPECT_FALSE(made->isVisibleTo(stagewell));
        screen->SetNavigator(&w.navigator);
        screen->DidAppear();
        for (int i = 0; i < 6000 && stagewell->loading(); ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(stagewell->loading());
        EXPECT_EQ(made->shown, 1);
        EXPECT_EQ(made->loaded, std::vector<int>{0});
        EXPECT_TRUE(made->isVisibleTo(stagewell));
        EXPECT_EQ(stagewell->ScreenTitle(), "Show");
        // The back button closes the unchanged deck at once.
        const std::vector<BarItem> left = stagewell->LeftBarItems();
        ASSERT_EQ(left.size(), 1u);
        const int popsBefore = w.navigator.pops;
        left[0].action();
        EXPECT_EQ(w.navigator.pops, popsBefore + 1);
        EXPECT_EQ(stagewell->controller().state(), State::kClosed);
        EXPECT_TRUE(stagewell_driver::ScratchFolders(w.scratch).empty());
    }
}

} // namespace test_stagewell_screen
