// A session of the whole application offscreen: a picture and a .docx renamed .zip are handed
// over, the archive is saved under a new name through Save As (its entries, as unzip lists
// them, are the same), and the Search tab finds the new file.
#include "appbase/home.h"
#include "appbase/user-defaults.h"
#include "app/files/save-as-screen.h"
#include "app/files/search-screen.h"
#include "app/shell/app-delegate.h"
#include "app/shell/tab-bar.h"
#include "app/shell/web-view-viewer.h"
#include "app/ui/navigation-stack.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

namespace ostrane_session_test {

namespace fs = std::filesystem;

bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

std::string Entries(const std::string& zip) {
    const auto run = testsupport::Run({"unzip", "-Z1", zip}, 30);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

TEST(OstraneHandOverSessionCorpusPeer, HandOverSaveAsAndFindItInSearch) {
    app_test::EnsureQtApp();
    testsupport::ScopedDir dir;
    AppHome home;
    ASSERT_EQ(ResolveAppHome((dir / "home").c_str(), &home), kResultOk);
    fs::create_directories(home.documents);
    fs::create_directories(dir / "mine");
    const std::string picture = dir / "mine/simple_image.png";
    const std::string archive = dir / "mine/letter.zip";
    fs::copy_file(testsupport::CorpusPath("poi/document/simple_image.png"), picture);
    fs::copy_file(testsupport::CorpusPath("poi/document/sample.docx"), archive);

    AppDelegateOptions options;
    options.home = home;
    options.defaults = std::make_shared<MemoryUserDefaults>();
    OstraneAppDelegate delegate(std::move(options));
    ASSERT_TRUE(delegate.DidFinishLaunching({picture}));
    delegate.DidBecomeActive();
    TabBarController* tabs = delegate.RootViewController();
    NavigationStack* stack = tabs->SelectedStack();
    auto* pictureViewer = dynamic_cast<WebViewDocumentViewController*>(stack->Top());
    ASSERT_NE(pictureViewer, nullptr);
    EXPECT_EQ(pictureViewer->filePath(), picture); // the file itself, not a copy
    EXPECT_TRUE(tabs->TabBarHidden()); // the viewer hides the bottom bar

    ASSERT_TRUE(delegate.HandleOpenFile(archive));
    auto* viewer = dynamic_cast<WebViewDocumentViewController*>(stack->Top());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(PumpUntil([viewer] { return !viewer->isLoading(); }));

    viewer->doSaveAs();
    auto* saveAs = dynamic_cast<SaveAsViewController*>(stack->Top());
    ASSERT_NE(saveAs, nullptr);
    // The file itself was handed over, so Save As proposes its own folder; the copy goes into
    // the local files, where the search index looks.
    EXPECT_EQ(saveAs->locationPath(), dir / "mine");
    saveAs->updateLocationForPath(home.documents);
    saveAs->filenameTextField()->setText(QStringLiteral("Renamed letter"));
    const std::string target = saveAs->locationPath() + "/Renamed letter.zip";
    saveAs->doSaveAs();
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(target) && stack->Top() == viewer; })) << target;
    EXPECT_EQ(Entries(target), Entries(archive));
    EXPECT_FALSE(Entries(target).empty());

    // The Search tab finds the new file by a part of its name.
    int searchTab = -1;
    for (int i = 0; i < tabs->Count(); ++i)
        if (tabs->TagAt(i) == kTabSearch)
            searchTab = i;
    ASSERT_GE(searchTab, 0);
    tabs->SetSelectedIndex(searchTab);
    auto* search = dynamic_cast<SearchViewController*>(tabs->SelectedStack()->Top());
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search->searchView()->searchBar(), "renamed");
    search->searchBarSearchButtonClicked();
    ASSERT_TRUE(PumpUntil([search, &target] {
        for (const auto& section : search->results())
            for (const FileSearchResult& hit : section)
                if (hit.path == target)
                    return true;
        return false;
    })) << "no hit for "
        << target;
    delegate.WillTerminate();
}

} // namespace ostrane_session_test
