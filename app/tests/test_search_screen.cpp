// The search screen over a coordinator of three fake sources: sections and headers, the scope,
// quick and full rows, what is kept when the screen comes back, downloads with their overlay,
// and both alerts.
#include "appbase/alerts.h"
#include "appbase/file-search-coordinator.h"
#include "app/files/search-screen.h"
#include "app/ui/reachability.h"
#include "app/ui/screen-factory.h"
#include "app/ui/table-screen.h"
#include "browser-fakes.h"
#include "qt-test-env.h"

#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace search_screen_test {

using browser_fakes::FakeNavigator;
using browser_fakes::FakeScreen;

// Drives one search controller against three in-memory sources that sit behind a shared
// coordinator. Text from the search bar, or handed straight to the controller, reaches each
// source's filesLike, which records the question and returns hits that become the rows of that
// source's section. Choosing a row either pushes a FakeScreen on the navigator or starts a
// download. A download finishes only when a test calls Finish, and Progress and Finish both go
// through the delegate saved by downloadFile, so a row that needs downloading must be chosen
// first.
class FakeSource : public FileSearchDataSource {
public:
    FakeSource(std::string name, std::vector<FileSearchResult> hits)
        : name(std::move(name)), hits(std::move(hits)) {}
    std::vector<FileSearchResult> filesLike(std::string_view text, bool downloadedOnly) override {
        asked.push_back({std::string(text), downloadedOnly});
        std::vector<FileSearchResult> out;
        // The match is a case-sensitive substring of the name: "Rep" finds Report.doc, Reply.doc
        // and Repo.pdf but not Photos.zip. An empty text would match every hit, so a screen that
        // passed it on would show rows.
        for (const auto& hit : hits)
            if (hit.name.find(text) != std::string::npos && (!downloadedOnly || hit.isDownloaded))
                out.push_back(hit);
        return out;
    }
    std::string dataSourceName() const override { return name; }
    FileDetailsRequest detailsViewForResult(const FileSearchResult& result) const override {
        return {"details." + name, result.path};
    }
    // Nothing is transferred here. The hit is copied and the delegate kept, which leaves the
    // download in flight until the test moves it on or the screen cancels it.
    void downloadFile(const FileSearchResult& result,
                      FileSearchDownloadDelegate* delegate) override {
        downloading = result;
        this->delegate = delegate;
    }
    // Only the delegate is dropped; the downloading hit stays readable for the test. Progress and
    // Finish must not be called after this until another downloadFile sets a delegate again.
    void cancelDownload() override {
        ++cancels;
        delegate = nullptr;
    }
    void Progress(int percent) {
        delegate->fileSearchDataSourceDownloadingFile(this, downloading, percent);
    }
    // A success marks the matching hit, by name, before the delegate hears of it, so a delegate
    // that looks at the source during the callback already finds the file downloaded. An error
    // leaves the hit as it was, and choosing it again needs a new download.
    void Finish(bool error) {
        if (!error)
            for (auto& hit : hits)
                if (hit.name == downloading.name)
                    hit.isDownloaded = true;
        FileSearchDownloadDelegate* d = delegate;
        // Cleared before the call and not after it: if the callback started another download on
        // this source, clearing afterwards would wipe out the new delegate.
        delegate = nullptr;
        d->fileSearchDataSourceFinishedDownloadingFile(this, downloading, error);
    }

    std::string name;
    std::vector<FileSearchResult> hits;
    // Text and downloadedOnly of each query in call order. back() is the latest search, and an
    // unchanged size proves that no search ran.
    std::vector<std::pair<std::string, bool>> asked;
    FileSearchResult downloading;
    FileSearchDownloadDelegate* delegate = nullptr;
    int cancels = 0;
};

// The default of 2048 bytes is what the full row's "2 KB" check relies on.
FileSearchResult Hit(const std::string& name, bool downloaded, uint64_t size = 2048) {
    FileSearchResult hit;
    hit.name = name;
    hit.path = "/files/" + name;
    hit.size = size;
    hit.isDownloaded = downloaded;
    return hit;
}

class FixedReachability : public IReachability {
public:
    bool IsReachable() const override { return reachable; }
    // The observer is dropped, so changing the flag notifies nobody. The new value counts from the
    // next IsReachable call.
    void Observe(std::function<void(bool)>) override {}
    bool reachable = true;
};

class SearchScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        local = std::make_shared<FakeSource>(
            "Local & Desktop Files", std::vector{Hit("Report.doc", true), Hit("Budget.xls", true)});
        cloud = std::make_shared<FakeSource>("Dropbox", std::vector{Hit("Photos.zip", false)});
        online = std::make_shared<FakeSource>(
            "Google Docs", std::vector{Hit("Reply.doc", false), Hit("Repo.pdf", true)});
        // The order of this list sets the section numbers used throughout: 0 is local, 1 is
        // Dropbox, 2 is Google Docs.
        coordinator = std::make_shared<FileSearchCoordinator>(
            std::vector<std::shared_ptr<FileSearchDataSource>>{local, cloud, online});
        // Just these two kinds can be built. Tests depend on the gaps: a PDF has no viewer, and
        // only Dropbox has a details screen.
        factory.Add(ScreenKinds::kWordViewer, [](const ScreenArgs& args) {
            return std::make_unique<FakeScreen>(ScreenKinds::kWordViewer, args);
        });
        factory.Add("details.Dropbox", [](const ScreenArgs& args) {
            return std::make_unique<FakeScreen>("details.Dropbox", args);
        });
        SearchScreenServices services;
        services.coordinator = coordinator;
        services.factory = &factory;
        services.alerts = &alerts;
        services.reachability = &reachability;
        screen = std::make_unique<SearchViewController>(services);
        screen->SetNavigator(&navigator);
        screen->resize(320, 460);
    }
    std::vector<int> Rows() const {
        return {screen->RowCount(0), screen->RowCount(1), screen->RowCount(2)};
    }
    std::vector<std::string> Headers() const {
        return {screen->SectionTitle(0), screen->SectionTitle(1), screen->SectionTitle(2)};
    }

    std::shared_ptr<FakeSource> local, cloud, online;
    std::shared_ptr<FileSearchCoordinator> coordinator;
    ScreenFactory factory;
    RecordingAlerts alerts;
    FixedReachability reachability;
    FakeNavigator navigator;
    // Declared last so that it is destroyed first, while the factory, alerts, reachability and
    // navigator whose addresses it was given still exist.
    std::unique_ptr<SearchViewController> screen;
};

TEST_F(SearchScreenTest, OnlySourcesWithHitsShowHeadersAndRows) {
    EXPECT_EQ(screen->SectionCount(), 3);
    EXPECT_EQ(screen->tableAlpha(), 0.1);

    // One letter counts as text, so the table turns opaque, but it is too short to search: no
    // source is asked and all sections stay empty.
    QTest::keyClicks(screen->searchView()->searchBar(), "R");
    EXPECT_EQ(Rows(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Headers(), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(local->asked.empty());
    EXPECT_EQ(screen->tableAlpha(), 1.0);

    // The bar now holds "Rep". Dropbox has no hit but keeps its section with an empty title, so
    // section numbers keep matching source positions; dropping empty sections would shift Google
    // Docs from 2 to 1.
    QTest::keyClicks(screen->searchView()->searchBar(), "ep");
    EXPECT_EQ(Rows(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(Headers(), (std::vector<std::string>{"Local & Desktop Files", "", "Google Docs"}));
    EXPECT_EQ(screen->SectionCount(), 3);

    screen->searchBarTextDidChange("");
    EXPECT_EQ(Rows(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(screen->tableAlpha(), 0.1);
}

TEST_F(SearchScreenTest, TheScopeSearchesAgainWithDownloadedOnly) {
    screen->searchBarTextDidChange("Rep");
    ASSERT_EQ(local->asked.back(), (std::pair<std::string, bool>{"Rep", false}));
    // Changing the tab alone repeats the search with the same text. Reply.doc is not downloaded,
    // so Google Docs goes from two rows to one, leaving Repo.pdf.
    screen->searchView()->scopeBar()->setCurrentIndex(1);
    EXPECT_EQ(local->asked.back(), (std::pair<std::string, bool>{"Rep", true}));
    EXPECT_EQ(online->asked.back(), (std::pair<std::string, bool>{"Rep", true}));
    EXPECT_EQ(Rows(), (std::vector<int>{1, 0, 1}));
}

TEST_F(SearchScreenTest, TheSearchButtonShowsFullRowsAndEditingQuickOnesAgain) {
    screen->searchBarTextDidChange("Rep");
    EXPECT_EQ(screen->mode(), SearchViewController::kQuickMode);
    EXPECT_EQ(screen->Cell({0, 0}).text, "Report.doc");
    EXPECT_EQ(screen->Cell({0, 0}).accessory, TableCell::Accessory::DisclosureIndicator);
    EXPECT_EQ(screen->Cell({0, 0}).detail, "");
    // Taken before the button is pressed, so that the later comparison shows the mode change
    // reuses the results already held.
    const size_t asked = local->asked.size();

    screen->searchBarSearchButtonClicked();
    EXPECT_EQ(screen->mode(), SearchViewController::kFullMode);
    EXPECT_EQ(local->asked.size(), asked); // no new search
    const TableCell full = screen->Cell({2, 0});
    EXPECT_EQ(full.text, "Reply.doc");
    EXPECT_EQ(full.accessory, TableCell::Accessory::DetailDisclosureButton);
    EXPECT_NE(full.detail.find("2 KB"), std::string::npos) << full.detail;
    EXPECT_EQ(screen->RowHeight({2, 0}), 50);

    screen->searchBarTextDidBeginEditing();
    EXPECT_EQ(screen->mode(), SearchViewController::kQuickMode);
}

TEST_F(SearchScreenTest, TextAndResultsOutliveALeaveAndReturn) {
    screen->searchBarTextDidChange("Rep");
    screen->searchBarSearchButtonClicked();
    // This changes the text in the widget without going through the controller's text handler. The
    // kept search is still "Rep", and WillAppear has to write it back over the stray text.
    screen->searchView()->searchBar()->setText("something else");
    screen->WillAppear();
    EXPECT_EQ(screen->searchView()->searchBar()->text(), "Rep");
    EXPECT_EQ(Rows(), (std::vector<int>{1, 0, 2}));
    ASSERT_TRUE(screen->searchText());
    EXPECT_EQ(*screen->searchText(), "Rep");
}

TEST_F(SearchScreenTest, AHitOnThisMachineOpensAndTheDetailButtonPushesItsSourcesDetails) {
    screen->searchBarTextDidChange("Rep");
    screen->DidSelect({0, 0});
    ASSERT_EQ(navigator.pushed.size(), 1u);
    // The cast holds because both factory entries in the fixture build a FakeScreen.
    auto* viewer = static_cast<FakeScreen*>(navigator.pushed[0].get());
    EXPECT_EQ(viewer->kind, ScreenKinds::kWordViewer);
    EXPECT_EQ(viewer->args.path, "/files/Report.doc");
    EXPECT_EQ(viewer->args.flags, 0u);

    // A PDF has no viewer registered here: nothing opens.
    screen->DidSelect({2, 1});
    EXPECT_EQ(navigator.pushed.size(), 1u);

    screen->searchBarTextDidChange("Photo");
    screen->accessoryButtonTappedForRow({1, 0}); // quick rows carry no detail button
    EXPECT_EQ(navigator.pushed.size(), 1u);
    // The same tap is ignored in quick mode and pushes in full mode. The kind and path of the
    // pushed screen come from the source's detailsViewForResult, here "details." plus "Dropbox".
    screen->searchBarSearchButtonClicked();
    screen->accessoryButtonTappedForRow({1, 0});
    ASSERT_EQ(navigator.pushed.size(), 2u);
    EXPECT_EQ(static_cast<FakeScreen*>(navigator.pushed[1].get())->kind, "details.Dropbox");
    EXPECT_EQ(static_cast<FakeScreen*>(navigator.pushed[1].get())->args.path, "/files/Photos.zip");
}

TEST_F(SearchScreenTest, DownloadProgressShowsTheBarOnlyForAKnownPercentage) {
    screen->searchBarTextDidChange("Rep");
    screen->DidSelect({2, 0});
    ASSERT_TRUE(screen->overlayShown());
    ASSERT_NE(online->delegate, nullptr);
    EXPECT_EQ(online->downloading.name, "Reply.doc");

    struct Step {
        int percent;
        bool bar;
        double value;
    };
    // Both -1 and 0 count as no known percentage and keep the bar hidden at value 0. From 45 on
    // the bar shows the hundredth part, 0.45.
    const Step steps[] = {{-1, false, 0}, {0, false, 0}, {45, true, 0.45}, {100, true, 1.0}};
    for (const Step& s : steps) {
        online->Progress(s.percent);
        EXPECT_EQ(screen->overlayText(), "Downloading file \"Reply.doc\"...");
        EXPECT_EQ(screen->progressBarVisible(), s.bar) << s.percent;
        EXPECT_DOUBLE_EQ(screen->progressValue(), s.value) << s.percent;
    }
    online->Finish(false);
    EXPECT_FALSE(screen->overlayShown());
    EXPECT_FALSE(screen->progressBarVisible());
    EXPECT_EQ(alerts.OpenCount(), 0u);
    // The hit now counts as downloaded, and choosing it opens it.
    screen->DidSelect({2, 0});
    ASSERT_EQ(navigator.pushed.size(), 1u);
    EXPECT_EQ(static_cast<FakeScreen*>(navigator.pushed[0].get())->args.path, "/files/Reply.doc");
}

TEST_F(SearchScreenTest, AFailedDownloadAndAMissingNetworkEachAlert) {
    screen->searchBarTextDidChange("Photo");
    screen->DidSelect({1, 0});
    cloud->Progress(-1);
    EXPECT_FALSE(screen->progressBarVisible());
    cloud->Finish(true);
    EXPECT_FALSE(screen->overlayShown());
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "Download Failed");
    EXPECT_EQ(alerts.Last()->message,
              "There was a problem communicating with the server, please try again.");
    EXPECT_EQ(screen->RowCount(1), 1);

    reachability.reachable = false;
    // Emptied because it still holds Photos.zip from the failed download. Only then does an empty
    // name below prove that downloadFile was not called without a network.
    cloud->downloading = {};
    screen->DidSelect({1, 0});
    EXPECT_FALSE(screen->overlayShown());
    EXPECT_EQ(cloud->downloading.name, "");
    EXPECT_EQ(alerts.Last()->title, "Network Unavailable");
    EXPECT_EQ(alerts.Last()->buttons, std::vector<std::string>{"OK"});
}

TEST_F(SearchScreenTest, CancelTakesTheOverlayDownAtOnce) {
    screen->searchBarTextDidChange("Photo");
    screen->DidSelect({1, 0});
    cloud->Progress(45);
    // Saved before the cancel, since cancelDownload clears the source's own pointer. The late
    // report is sent as an error because that is the outcome that would open an alert if it were
    // heard.
    FileSearchDownloadDelegate* late = cloud->delegate;
    screen->cancelAction();
    EXPECT_FALSE(screen->overlayShown());
    EXPECT_FALSE(screen->progressBarVisible());
    EXPECT_EQ(cloud->cancels, 1);
    // A source that reports after all is not heard.
    late->fileSearchDataSourceFinishedDownloadingFile(cloud.get(), cloud->downloading, true);
    EXPECT_EQ(alerts.OpenCount(), 0u);

    // A new download after the cancel runs as usual.
    screen->DidSelect({1, 0});
    EXPECT_TRUE(screen->overlayShown());
    cloud->Finish(false);
    EXPECT_FALSE(screen->overlayShown());
}

TEST_F(SearchScreenTest, AClickOnAFullRowsRightEndIsItsDetailButton) {
    // The click needs a laid-out table, so the screen is shown here, unlike in the tests that call
    // the controller directly.
    screen->show();
    QTest::keyClicks(screen->searchView()->searchBar(), "Photo");
    QTest::keyClick(screen->searchView()->searchBar(), Qt::Key_Return);
    ASSERT_EQ(screen->mode(), SearchViewController::kFullMode);
    TableScreen* table = screen->searchView()->tableView();
    // The rectangle is used as viewport coordinates. Ten pixels in from its right end falls on the
    // detail button, while x 40 falls on the row proper.
    const QRect row = table->RowRect({1, 0});
    ASSERT_FALSE(row.isEmpty());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      QPoint(row.right() - 10, row.center().y()));
    ASSERT_EQ(navigator.pushed.size(), 1u);
    EXPECT_EQ(static_cast<FakeScreen*>(navigator.pushed[0].get())->kind, "details.Dropbox");
    EXPECT_FALSE(screen->overlayShown());

    // The rest of the row chooses the hit, which is downloaded first.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(40, row.center().y()));
    EXPECT_TRUE(screen->overlayShown());
    EXPECT_EQ(cloud->downloading.name, "Photos.zip");
}

} // namespace search_screen_test
