// The tablet screen's sheet tabs without widgets: the strip's geometry (widths, overlaps, the
// add tab, limits applied by a reload only), which tabs have views for a scroll position,
// insertions and deletions keeping the current tab, refused names; then the tablet screen's
// sheet handling over a real workbook: switching with the curl's direction, the add tab, the
// tab menu's insertions (every cached tile dropped), renames and their alerts, deletion while
// locked and the current tab after a deletion, and the sort button's toggle.
#include "appbase/scheduler.h"
#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-tablet-sheets.h"
#include "app/sheet/sheet-names.h"
#include "app/sheet/sheet-tabs-model.h"
#include "app/sheet/tile-cache.h"
#include "gridwell-driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace sheet_tabs_test {

namespace fs = std::filesystem;

/// A name is as wide as its length in points (20 high): names of 60, 80 and 40 units make tabs
/// of 100, 120 and 80 points.
SizeF Measure(const std::u16string& name) {
    return {double(name.size()), 20};
}

// Stands in for both the workbook and the screen. Calls back from the strip land in log as a word
// and an index, so a test can check which callback came and for which tab. The strip is given a
// plain pointer to it, so each test declares it before the strip and it outlives the strip.
struct Names : SheetIndexTabViewDataSource, SheetIndexTabViewDelegate {
    std::vector<std::u16string> names;
    std::vector<std::string> log;
    bool acceptNames = true;
    int numberOfSheetsInTabView(SheetIndexTabs&) override { return int(names.size()); }
    std::u16string nameForSheetAtIndex(SheetIndexTabs&, int i) override { return names[size_t(i)]; }
    void sheetIndexTabViewDidPressAddTab(SheetIndexTabs&) override { log.push_back("add"); }
    void didPressTabAtIndex(SheetIndexTabs&, int i) override {
        log.push_back("press " + std::to_string(i));
    }
    void didLongPressTabAtIndex(SheetIndexTabs&, int i) override {
        log.push_back("hold " + std::to_string(i));
    }
    void didBeginEditingTabNameAtIndex(SheetIndexTabs&, int i) override {
        log.push_back("edit " + std::to_string(i));
    }
    // The proposed name is not stored: names keeps its old entry even when the answer is yes. A
    // later reloadData therefore reads the old name again, which the width test relies on.
    bool shouldTabAtIndexEndEditingWithName(SheetIndexTabs&, int i, const std::u16string&) override {
        log.push_back("name " + std::to_string(i));
        return acceptNames;
    }
};

// Only the length matters to Measure, so Units(60) stands for a tab of 60 + 40 = 100 points.
std::u16string Units(size_t n) {
    return std::u16string(n, u'x');
}

TEST(SheetTabs, WidthsOverlapAndTheAddTabComesLast) {
    Names data;
    data.names = {Units(60), Units(80), Units(40)};
    SheetIndexTabs tabs(&Measure, {20, 20});
    tabs.setDataSource(&data);
    tabs.layout({0, 0, 1024, 44});
    // Each tab starts 10 points before the previous one ends: 0 + 100 - 10 = 90, then 90 + 120 -
    // 10 = 200. The add tab follows the same rule at 200 + 80 - 10 = 270.
    const double starts[] = {0, 90, 200};
    const double widths[] = {100, 120, 80};
    for (int i = 0; i < 3; ++i) {
        const SheetIndexTabs::Tab* tab = tabs.tabAtIndex(i);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->frame, (RectF{starts[i], 0, widths[i], 44}));
        // A tag is 1000 plus the tab's position. The press, long press and name field calls in the
        // tests below take this tag, not the index.
        EXPECT_EQ(tab->tag, 1000 + i);
    }
    // The 20 x 20 size given to the constructor grows by the same 40 points in width as a name
    // does, and by 20 in height. In the strip the add tab keeps the width of 60 but takes the
    // strip's height of 44.
    EXPECT_EQ(tabs.sheetTabAddTabSize(), (SizeF{60, 40}));
    EXPECT_EQ(tabs.addTabFrame(), (RectF{270, 0, 60, 44}));
    EXPECT_EQ(tabs.contentWidth(), 330);
    // Depths: left tabs over right ones, the current over all, the shadow over the others.
    EXPECT_EQ(tabs.tabAtIndex(0)->depth, 5);
    // Tab 0 is current without any setCurrentTab call, so its depth of 5 lies above the shadow's
    // 4. The other two stay below the shadow, falling from left to right so that each covers the
    // start of the next.
    EXPECT_EQ(tabs.tabAtIndex(1)->depth, 2);
    EXPECT_EQ(tabs.tabAtIndex(2)->depth, 1);
    EXPECT_EQ(tabs.topShadowDepth(), 4);
    // The shadow spans the visible width, not the 330 points of content, and lies just above the
    // strip, from -10 to 0.
    EXPECT_EQ(tabs.topShadowFrame(), (RectF{0, -10, 1024, 10}));
}

TEST(SheetTabs, WithoutADataSourceOnlyTheAddTab) {
    SheetIndexTabs tabs(&Measure, {20, 20});
    // A reload must cope with having no data source. With no tab before it the add tab starts at
    // 0, and no overlap is taken off the content width.
    tabs.reloadData();
    tabs.layout({0, 0, 300, 44});
    EXPECT_TRUE(tabs.tabs().empty());
    EXPECT_EQ(tabs.addTabFrame().x, 0);
    EXPECT_EQ(tabs.contentWidth(), tabs.sheetTabAddTabSize().width);
}

TEST(SheetTabs, AReloadLimitsWidthsAnInsertionOrRenameDoesNot) {
    Names data;
    data.names = {u"", Units(300)};
    SheetIndexTabs tabs(&Measure, {20, 20});
    tabs.setDataSource(&data);
    tabs.setDelegate(&data);
    tabs.reloadData();
    // The empty name would give 0 + 40 = 40 points and is raised to 44; the long one would give
    // 300 + 40 = 340 and is cut to 250.
    EXPECT_EQ(tabs.sheetNameWidths(), (std::vector<double>{44, 250}));
    // The data source changes before the strip is told. insertTabAtIndex gets only an index, so
    // the new name must already be at that position when the strip asks for it.
    data.names.insert(data.names.begin() + 1, Units(300));
    tabs.insertTabAtIndex(1, false);
    EXPECT_EQ(tabs.sheetNameWidths(), (std::vector<double>{44, 340, 250}));
    // The strip is made wide enough for tab 0 to have a view, since the name field is then
    // addressed by that view's tag, 1000.
    tabs.layout({0, 0, 2000, 44});
    ASSERT_TRUE(tabs.nameFieldShouldEndEditing(1000, Units(400)));
    EXPECT_EQ(tabs.sheetNameWidths()[0], 440);
    EXPECT_EQ(tabs.contentWidth(), 440 - 10 + 340 - 10 + 250 - 10 + 60);
    tabs.reloadData();
    // The first width falls from 440 back to 44 because the data source still holds the empty
    // name; the inserted tab, 340 until now, is cut to 250 as well.
    EXPECT_EQ(tabs.sheetNameWidths(), (std::vector<double>{44, 250, 250}));
}

TEST(SheetTabs, OnlyVisibleTabsHaveViewsAndViewsAreReused) {
    Names data;
    for (int i = 0; i < 10; ++i)
        data.names.push_back(Units(60)); // 100-point tabs starting every 90 points
    SheetIndexTabs tabs(&Measure, {20, 20});
    tabs.setDataSource(&data);
    tabs.layout({0, 0, 300, 44});
    // [0, 300): tabs 0 to 3 (tab 3 spans 270 to 370).
    double start = -1;
    // The pair is the first index and a count, not a first and last index. Tab 4 starts at 360,
    // beyond the right edge at 300, so the range stops after four tabs.
    EXPECT_EQ(tabs.tabRangeFromVisibleBounds({0, 0, 300, 44}, &start), (std::pair<int, int>{0, 4}));
    EXPECT_EQ(tabs.tabs().size(), 4u);
    std::vector<int> ids;
    for (const auto& tab : tabs.tabs())
        ids.push_back(tab.id);
    // The second half: [500, 800) meets tabs 5 (450-550) to 8 (720-820).
    EXPECT_EQ(tabs.tabRangeFromVisibleBounds({500, 0, 300, 44}, &start), (std::pair<int, int>{5, 4}));
    // The out value is the left edge of the first tab in the range. It may lie left of the visible
    // bounds: tab 5 begins at 450 while the bounds begin at 500.
    EXPECT_EQ(start, 450);
    tabs.layout({500, 0, 300, 44});
    ASSERT_EQ(tabs.tabs().size(), 4u);
    // Null here means that the tab has no view at this scroll position, not that the sheet is
    // gone. Callers must check for it before using a tab.
    EXPECT_EQ(tabs.tabAtIndex(0), nullptr);
    ASSERT_NE(tabs.tabAtIndex(5), nullptr);
    EXPECT_EQ(tabs.tabAtIndex(5)->frame.x, 450);
    // No new views: the four that left were taken again.
    for (const auto& tab : tabs.tabs())
        EXPECT_NE(std::find(ids.begin(), ids.end(), tab.id), ids.end());
    EXPECT_EQ(tabs.reusableTabCount(), 0u);
}

TEST(SheetTabs, InsertionAndDeletionKeepTheCurrentTab) {
    // Index is where the change happens, current the tab selected before it, and expected the tab
    // selected after it. A change at a lower position shifts the current tab by one, an insertion
    // at its own position pushes it right, and deleting it leaves -1, meaning no current tab.
    const struct {
        const char* what;
        bool insert;
        int index;
        int current;
        int expected;
    } cases[] = {
        {"insert at the current tab", true, 1, 1, 2},
        {"insert after it", true, 2, 1, 1},
        {"delete before it", false, 0, 2, 1},
        {"delete tab 0 while current", false, 0, 0, -1},
        {"delete after it", false, 2, 1, 1},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        Names data;
        data.names = {Units(60), Units(80), Units(40)};
        SheetIndexTabs tabs(&Measure, {20, 20});
        tabs.setDataSource(&data);
        tabs.layout({0, 0, 1024, 44});
        tabs.setCurrentTab(t.current);
        const SheetIndexTabs::Tab* before = tabs.tabAtIndex(t.current);
        // The id is copied before the change, so the later comparison does not read through a
        // pointer to an entry that may have moved or gone. An equal id shows that the same view
        // followed its sheet to the new position.
        const int id = before->id;
        if (t.insert) {
            data.names.insert(data.names.begin() + t.index, Units(10));
            tabs.insertTabAtIndex(t.index, false);
        } else {
            data.names.erase(data.names.begin() + t.index);
            tabs.deleteTabAtIndex(t.index, false);
        }
        EXPECT_EQ(tabs.currentTab(), t.expected);
        // With -1 there is no current tab left to look up, so only the tags are checked in that
        // case.
        if (t.expected >= 0) {
            const SheetIndexTabs::Tab* now = tabs.tabAtIndex(t.expected);
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(now->id, id);
            EXPECT_TRUE(now->current);
        }
        // Tags stay equal to positions.
        for (const auto& tab : tabs.tabs())
            EXPECT_EQ(data.names[size_t(tab.tag - 1000)], tab.name);
    }
}

TEST(SheetTabs, DeleteAnimationRemovesTheViewThenLaysOut) {
    ManualScheduler scheduler;
    Names data;
    data.names = {Units(60), Units(80), Units(40)};
    SheetIndexTabs tabs(&Measure, {20, 20}, &scheduler);
    tabs.setDataSource(&data);
    tabs.layout({0, 0, 1024, 44});
    // Deleting the 120-point tab takes 120 - 10 = 110 points out of the strip, since its overlap
    // goes with it.
    data.names.erase(data.names.begin() + 1);
    tabs.deleteTabAtIndex(1, true);
    // These frames are checked before the scheduler has moved, so the remaining tabs already
    // answer to their new indexes and positions while the animation is pending.
    EXPECT_EQ(tabs.addTabFrame().x, 270 - 110);
    ASSERT_NE(tabs.tabAtIndex(1), nullptr);
    EXPECT_EQ(tabs.tabAtIndex(1)->frame.x, 90); // the 80-point tab moved left
    // Time passes only through this call. After it the deleted tab's view must be gone, leaving
    // two, and the final layout must agree with the frames seen before.
    scheduler.Advance(1000);
    EXPECT_EQ(tabs.tabs().size(), 2u);
    EXPECT_EQ(tabs.tabAtIndex(1)->frame.x, 90);
}

TEST(SheetTabs, RefusedNameKeepsTheFieldEditing) {
    Names data;
    data.names = {Units(60), Units(80)};
    SheetIndexTabs tabs(&Measure, {20, 20});
    tabs.setDataSource(&data);
    tabs.setDelegate(&data);
    tabs.layout({0, 0, 1024, 44});
    tabs.editTabNameAtIndex(1);
    EXPECT_TRUE(tabs.tabAtIndex(1)->nameEditing);
    EXPECT_EQ(data.log.back(), "edit 1");
    // From here the delegate refuses every name. The refused text stays in the tab's view so the
    // user can correct it, while the strip's own list of names and widths keeps the last accepted
    // values, 80 units and 120 points.
    data.acceptNames = false;
    const double content = tabs.contentWidth();
    EXPECT_FALSE(tabs.nameFieldShouldEndEditing(1001, Units(5)));
    EXPECT_TRUE(tabs.tabAtIndex(1)->nameEditing);
    EXPECT_TRUE(tabs.tabAtIndex(1)->nameEnabled);
    EXPECT_EQ(tabs.tabAtIndex(1)->name, Units(5));
    EXPECT_EQ(tabs.sheetNames()[1], Units(80));
    EXPECT_EQ(tabs.sheetNameWidths()[1], 120);
    EXPECT_EQ(tabs.contentWidth(), content);
    // Cancelling is the way out of a refused edit: the view takes its text back from the accepted
    // name.
    tabs.cancelTabNameEditAtIndex(1);
    EXPECT_FALSE(tabs.tabAtIndex(1)->nameEditing);
    EXPECT_EQ(tabs.tabAtIndex(1)->name, Units(80));
}

TEST(SheetTabs, ShapeNarrowsTowardsTheBottom) {
    const auto steps = SheetTabShape(100, 44);
    ASSERT_EQ(steps.size(), 7u);
    // On a tab of 100 x 44, step 2 ends 15 points in from the right edge and 10 above the bottom;
    // step 3 goes on to 25 in and 5 above. Step 5, at 15, is the left side's counterpart of 85.
    EXPECT_EQ(steps[2].x, 85);
    EXPECT_EQ(steps[2].y, 34);
    EXPECT_EQ(steps[3].cx, 80);
    EXPECT_EQ(steps[3].x, 75);
    EXPECT_EQ(steps[3].y, 39);
    EXPECT_EQ(steps[5].x, 15);
}

// ---- The tablet screen's sheets over a workbook ----

class TabletSheets : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's files.
        m_dir = fs::temp_directory_path() / ("tablet-sheets-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        const std::string path = (m_dir / "sample.xls").string();
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        ResultCode rc = 0;
        file = gridwell_driver::OpenWorkbook(path, &rc);
        ASSERT_EQ(kResultOk, rc);
        // The sample starts with one sheet, so inserting at 1 and 2 makes three. The lock is held
        // only around the direct gdw call and is released at the end of each pass, before
        // CommitSheetName is called.
        for (int i = 1; i < 3; ++i) {
            std::lock_guard<GridwellFile> hold(*file);
            ASSERT_EQ(kResultOk, gdw_insert_sheet(file->file(), i));
        }
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(kResultOk,
                      CommitSheetName(*file, i, std::u16string(u"S") + char16_t(u'0' + i)));
        GridwellTabletPorts ports;
        ports.file = file;
        ports.alerts = &alerts;
        ports.sheetNumber = [this] { return shown; };
        // Plays the screen's part: it records the sheet shown, which sheetNumber then reports, and
        // moves the strip's current tab. Tests can thus compare shown with currentTab after an
        // action.
        ports.setSheet = [this](int sheet) {
            shown = sheet;
            log.push_back("setSheet " + std::to_string(sheet));
            tabs.setCurrentTab(sheet, true);
        };
        // Treats each sheet as displayable, so the sheet asked for is the sheet shown.
        ports.findDisplayableSheetNear = [](int sheet) { return sheet; };
        ports.invalidateFullRect = [this] { log.push_back("invalidateFullRect"); };
        // Clears the real shared cache rather than logging, because the insertion test looks for a
        // cached tile afterwards.
        ports.invalidateAllTiles = [] { TileCache::invalidateAllShared(); };
        ports.locked = [this] { return locked; };
        ports.showLockedFile = [this] { log.push_back("locked"); };
        ports.handleError = [this](ResultCode rc) { errors.push_back(rc); };
        sheets = std::make_unique<GridwellTabletSheets>(tabs, ports);
        sheets->showCannotSort = [this] { log.push_back("cannotSort"); };
        sheets->dismissPopover = [this] { log.push_back("dismiss"); };
        // The strip keeps using this object in both roles, so it must not be called between a
        // TearDown, which destroys the object, and the next SetUp.
        tabs.setDataSource(sheets.get());
        tabs.setDelegate(sheets.get());
        // At 2000 points wide every tab of these short names has a view, so tests can look tabs up
        // without scrolling.
        tabs.layout({0, 0, 2000, 44});
    }
    void TearDown() override {
        sheets.reset();
        if (file)
            (void)file->closeFile();
        // The error code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    // Reads the names from the workbook, while TabNames reads the strip's copy; comparing the two
    // shows whether they are still in step. Both narrow each UTF-16 unit to a char, which suits
    // only ASCII names.
    std::vector<std::string> SheetNames() {
        int count = 0;
        (void)SheetCount(*file, &count);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            std::u16string name;
            (void)ReadSheetName(*file, i, &name);
            out.emplace_back(name.begin(), name.end());
        }
        return out;
    }
    std::vector<std::string> TabNames() {
        std::vector<std::string> out;
        for (const auto& name : tabs.sheetNames())
            out.emplace_back(name.begin(), name.end());
        return out;
    }

    RecordingAlerts alerts;
    SheetIndexTabs tabs{[](const std::u16string& n) { return SizeF{7.0 * n.size(), 20}; },
                        {20, 20}};
    std::shared_ptr<GridwellFile> file;
    std::unique_ptr<GridwellTabletSheets> sheets;
    std::vector<std::string> log;
    std::vector<ResultCode> errors;
    int shown = 1;
    bool locked = false;
    fs::path m_dir;
};

TEST_F(TabletSheets, PressingATabSwitchesWithTheCurlsDirection) {
    tabs.setCurrentTab(1);
    // Pressing the tab that is already current must do nothing: no setSheet and no curl. Going to
    // a lower sheet then curls down, and to a higher one up.
    tabs.tabPress(1001);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(sheets->lastCurl(), GridwellTabletSheets::Curl::kNone);
    tabs.tabPress(1000);
    EXPECT_EQ(sheets->lastCurl(), GridwellTabletSheets::Curl::kDown);
    EXPECT_EQ(shown, 0);
    tabs.tabPress(1002);
    EXPECT_EQ(sheets->lastCurl(), GridwellTabletSheets::Curl::kUp);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(tabs.currentTab(), 2);
}

TEST_F(TabletSheets, AddTabInsertsAfterTheLastSheet) {
    tabs.addTabPress();
    const std::vector<std::string> names = SheetNames();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"S0", "S1", "S2"}));
    EXPECT_EQ(TabNames(), names);
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(tabs.currentTab(), 3);
}

TEST_F(TabletSheets, InsertingBeforeAnotherSheetDropsItsCachedTiles) {
    // A tile of sheet 2 (S2) is cached; "Insert Sheet Before" on S1 (not the sheet shown) moves
    // S2 to position 3 and gives position 2 to S1: the cached picture must not be shown for it.
    shown = 0;
    // The strip is set along with shown because assigning shown directly bypasses the setSheet
    // port that normally moves both.
    tabs.setCurrentTab(0);
    std::shared_ptr<TileCache> cache = TileCache::tileCache();
    {
        SurfaceRef surface = cache->getDrawingSurface({16, 16});
        ASSERT_TRUE(surface);
        cache->cacheTileDrawing(surface.get(), 2, {0, 0}, 1.0f);
    }
    tabs.tabLongPress(1001);
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->tag, kGridwellTabMenuTag);
    EXPECT_EQ(alerts.Last()->buttons,
              (std::vector<std::string>{"Delete Sheet", "Rename Sheet", "Insert Sheet After",
                                        "Insert Sheet Before", "Cancel"}));
    EXPECT_EQ(alerts.Last()->title.substr(0, 3), "S1\n");
    // The menu remembers which tab it was opened for until a button is pressed, then goes back to
    // -1.
    EXPECT_EQ(sheets->delayedActionArgument(), 1);
    // Button 3 is "Insert Sheet Before" in the list above. The order becomes S0, the new sheet,
    // S1, S2, and the new sheet at position 1 is shown.
    ASSERT_TRUE(alerts.PressTagged(kGridwellTabMenuTag, 3));
    EXPECT_EQ(sheets->delayedActionArgument(), -1);
    EXPECT_EQ(SheetNames()[2], "S1");
    EXPECT_FALSE(cache->findCachedTileForSheet(2, {0, 0}, 1.0f));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(TabNames(), SheetNames());
}

TEST_F(TabletSheets, RenamesThroughTheTabs) {
    // The first name is one character over the limit of 31 and the second belongs to another
    // sheet. Giving S1 its own name again is accepted, so the duplicate check must leave out the
    // sheet being renamed. The cases run in order on one workbook, and the last one changes it.
    const struct {
        std::u16string name;
        bool accepted;
        const char* message;
        const char* after;
    } cases[] = {
        {std::u16string(32, u'q'), false, "Sheet titles must have between 1 and 31 characters", "S1"},
        {u"S0", false, "A sheet with this name already exists.  Please", "S1"},
        {u"S1", true, nullptr, "S1"},
        {u"Q3 Results", true, nullptr, "Q3 Results"},
    };
    for (const auto& t : cases) {
        alerts.Clear();
        tabs.editTabNameAtIndex(1);
        EXPECT_EQ(tabs.nameFieldShouldEndEditing(1001, t.name), t.accepted);
        EXPECT_EQ(SheetNames()[1], t.after);
        if (t.message != nullptr) {
            ASSERT_NE(alerts.Last(), nullptr);
            EXPECT_EQ(alerts.Last()->title, "Invalid Sheet Title");
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(alerts.Last()->message.rfind(t.message, 0), 0u) << alerts.Last()->message;
            EXPECT_TRUE(tabs.tabAtIndex(1)->nameEditing);
            tabs.cancelTabNameEditAtIndex(1);
        } else {
            EXPECT_EQ(alerts.Last(), nullptr);
            EXPECT_EQ(TabNames()[1], t.after);
        }
    }
}

TEST_F(TabletSheets, DeletingWhileLockedKeepsEveryTab) {
    locked = true;
    // The result is kResultOk although nothing was deleted: the user has already been told through
    // showLockedFile, so a caller cannot take this code as proof of a deletion.
    EXPECT_EQ(sheets->deleteSheet(1), kResultOk);
    EXPECT_EQ(log, (std::vector<std::string>{"locked"}));
    EXPECT_EQ(SheetNames().size(), 3u);
    EXPECT_EQ(tabs.sheetNames().size(), 3u);
}

TEST_F(TabletSheets, AfterADeletionTheCurrentTabIsTheSheetShown) {
    // Deleting sheet 0 moves the shown S1 from 1 to 0. Deleting the shown sheet 1 leaves the
    // position, now held by S2. Deleting the last sheet while it is shown falls back to position
    // 1.
    const struct {
        int shownBefore;
        int deleted;
        int shownAfter;
        const char* name;
    } cases[] = {{1, 0, 0, "S1"}, {1, 1, 1, "S2"}, {2, 2, 1, "S1"}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.deleted);
        // Each case needs three fresh sheets. The calls stay paired with the framework's own SetUp
        // before the loop and TearDown after it. The fixture's errors and log are not cleared, so
        // the check for no errors covers the earlier cases too.
        TearDown();
        SetUp();
        shown = t.shownBefore;
        tabs.setCurrentTab(shown);
        tabs.tabLongPress(1000 + t.deleted);
        ASSERT_TRUE(alerts.PressTagged(kGridwellTabMenuTag, 0));
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(shown, t.shownAfter);
        EXPECT_EQ(tabs.currentTab(), t.shownAfter);
        EXPECT_EQ(SheetNames()[size_t(shown)], t.name);
        EXPECT_EQ(TabNames(), SheetNames());
    }
}

TEST_F(TabletSheets, TheLastWorksheetIsRefusedThroughHandleError) {
    ASSERT_EQ(sheets->deleteSheet(2), kResultOk);
    ASSERT_EQ(sheets->deleteSheet(1), kResultOk);
    // The third deletion goes through the menu, where no caller receives a result code, so the
    // refusal has to arrive through the handleError port.
    tabs.tabLongPress(1000);
    ASSERT_TRUE(alerts.PressTagged(kGridwellTabMenuTag, 0));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(GridwellAlerts::error(errors[0]).title, "Cannot Delete Sheet");
    EXPECT_EQ(tabs.sheetNames().size(), 1u);
}

TEST_F(TabletSheets, SortButtonTogglesThePopover) {
    {
        // A selection of two rows.
        std::lock_guard<GridwellFile> hold(*file);
        gdw_cell_reference a{0, 0}, b{0, 3};
        ASSERT_EQ(kResultOk, gdw_select_area(file->file(), &a, &b));
    }
    // True asks the caller to show the popover, and sortPopoverShown reports that it is up. Only
    // then does the next press dismiss it and return false.
    EXPECT_TRUE(sheets->sortButtonPressed());
    sheets->sortPopoverShown();
    EXPECT_FALSE(sheets->sortButtonPressed());
    EXPECT_EQ(log, (std::vector<std::string>{"dismiss"}));
    EXPECT_EQ(sheets->currentPopoverType(), GridwellTabletSheets::PopoverType::kNone);
    EXPECT_TRUE(sheets->sortButtonPressed());
    {
        std::lock_guard<GridwellFile> hold(*file);
        // The second member is now 2 at both corners, where the first selection ran from 0 to 3.
        // No sortPopoverShown followed the last press, so the next one is not taken as a dismissal
        // and reaches the refusal.
        gdw_cell_reference a{1, 2}, b{4, 2};
        ASSERT_EQ(kResultOk, gdw_select_area(file->file(), &a, &b));
    }
    EXPECT_FALSE(sheets->sortButtonPressed());
    EXPECT_EQ(log.back(), "cannotSort");
    EXPECT_EQ(GridwellTabletSheets::editMenuItems(), (std::vector<std::string>{"Format", "Clear"}));
}

} // namespace sheet_tabs_test
