// The spreadsheet find mode's widgets offscreen, over a real workbook: the options panel hidden
// above the grid until toggled, sliding in 0.25 s, flush with a 320-point grid's right edge, its
// switches and scope stored before the find hears of them; find mode's field, toolbar item,
// panel and grid buttons, and their return; a match in frozen rows scrolled in its pane only; a
// match on another sheet shown with that sheet's frozen panes; and the keys.
#include "appbase/alerts.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/controls/fade.h"
#include "app/sheet/find-options-panel.h"
#include "app/sheet/find-options-preferences.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/views/tile-job-queue.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-find-chrome.h"
#include "app/ui/device-profile.h"
#include "app/ui/screen.h"
#include "gridwell-driver.h"
#include "qt-test-env.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace test_gridwell_find_screen {

namespace fs = std::filesystem;

class Host : public QWidget, public Screen {
public:
    std::string ScreenTitle() const override { return "find"; }
};

class Delegate : public GDWFindOptionsDelegate {
public:
    explicit Delegate(IUserDefaults& store) : m_store(store) {}
    void optionsChanged() override {
        // What the find reads when it hears of the change.
        seen.push_back({GDWFindPreferences::getCaseSensitiveSearch(m_store),
                        GDWFindPreferences::getSearchEntireCell(m_store),
                        GDWFindPreferences::getFindWithin(m_store)});
    }
    struct Seen {
        bool caseSensitive, entireCell;
        int64_t within;
    };
    std::vector<Seen> seen;

private:
    IUserDefaults& m_store;
};

TEST(GridwellFindOptionsPanel, HiddenUntilToggledAndFlushRight) {
    app_test::EnsureQtApp();
    ManualScheduler scheduler;
    MemoryUserDefaults store;
    GDWFindPreferences::initialize(store);
    QWidget grid;
    grid.resize(320, 400);
    GDWFindOptionsView panel(store, scheduler, nullptr, &grid);
    panel.layoutSubviews();
    const int h = panel.height();
    ASSERT_GT(h, 0);
    EXPECT_EQ(panel.geometry(), QRect(0, -h, 320, h));
    EXPECT_FALSE(panel.isShowing());
    EXPECT_EQ(controls::WidgetAlpha(panel.containerView()), 0);
    GDWFindOptionsContainerView* content = panel.containerView();
    EXPECT_EQ(content->width(), 320);
    for (QWidget* control :
         {static_cast<QWidget*>(content->caseSensitiveSwitch()),
          static_cast<QWidget*>(content->searchEntireCellSwitch()), content->searchWhereControl()})
        EXPECT_EQ(control->geometry().right() + 1, 320);
    EXPECT_EQ(content->caseSensitiveLabel()->text(), "Case Sensitive");
    EXPECT_EQ(content->searchWhereSegment(0)->text(), "Workbook");
    EXPECT_EQ(content->searchWhereSelectedSegment(), 1);
    // The height: both switches, the scope label, the gaps.
    EXPECT_EQ(h, content->caseSensitiveSwitch()->height() + 5 +
                     content->searchEntireCellSwitch()->height() + 5 +
                     content->searchWhereLabel()->height() + 15);

    // Shown: the slide takes 0.25 s down to the grid's top, the content opaque.
    panel.toggleDetails();
    EXPECT_TRUE(panel.isShowing());
    EXPECT_TRUE(panel.sliding());
    scheduler.Advance(120);
    EXPECT_GT(panel.y(), -h);
    EXPECT_LT(panel.y(), 0);
    scheduler.Advance(200);
    EXPECT_FALSE(panel.sliding());
    EXPECT_EQ(panel.y(), 0);
    EXPECT_EQ(controls::WidgetAlpha(panel.containerView()), 1);
    // Twice in quick succession: back where it started, transparent again.
    panel.toggleDetails();
    scheduler.Advance(50);
    panel.toggleDetails();
    scheduler.Advance(50);
    panel.toggleDetails();
    scheduler.Advance(400);
    EXPECT_FALSE(panel.isShowing());
    EXPECT_EQ(panel.y(), -h);
    EXPECT_EQ(controls::WidgetAlpha(panel.containerView()), 0);
}

// Each control stores its value before the delegate hears of it.
TEST(GridwellFindOptionsPanel, ChangesAreStoredBeforeTheyAreReported) {
    app_test::EnsureQtApp();
    ManualScheduler scheduler;
    MemoryUserDefaults store;
    GDWFindPreferences::initialize(store);
    Delegate delegate(store);
    GDWFindOptionsView panel(store, scheduler, nullptr);
    panel.setDelegate(&delegate);
    GDWFindOptionsContainerView* content = panel.containerView();
    content->searchEntireCellSwitch()->click();
    content->caseSensitiveSwitch()->click();
    content->searchWhereSegment(0)->click();
    ASSERT_EQ(delegate.seen.size(), 3u);
    EXPECT_TRUE(delegate.seen[0].entireCell);
    EXPECT_FALSE(delegate.seen[0].caseSensitive);
    EXPECT_TRUE(delegate.seen[1].caseSensitive);
    EXPECT_EQ(delegate.seen[2].within, 0);
    EXPECT_EQ(store.Get(kGDWFindSearchEntireCell).GetKind(), PropertyValue::Kind::kBool);
    // A panel made now shows what is stored.
    GDWFindOptionsView again(store, scheduler, nullptr);
    EXPECT_TRUE(again.containerView()->caseSensitiveSwitch()->isChecked());
    EXPECT_EQ(again.containerView()->searchWhereSelectedSegment(), 0);
}

// The sliding alert starts 320 points to the right and passes 160, -160, 60 and -30 on its way
// home, in 0.65 s.
TEST(GridwellFindOptionsPanel, AlertSlidesInSideways) {
    app_test::EnsureQtApp();
    QWidget alert;
    alert.move(10, 20);
    QVariantAnimation* slide = showBySlidingIn(&alert);
    EXPECT_EQ(slide->objectName(), "transform");
    EXPECT_EQ(slide->duration(), 650);
    EXPECT_EQ(alert.pos(), QPoint(330, 20));
    const double keys[] = {320, 160, -160, 60, -30, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(slide->keyValueAt(i / 5.0).toDouble(), keys[i]);
    slide->setCurrentTime(650);
    EXPECT_EQ(alert.pos(), QPoint(10, 20));
}

/// A workbook of three sheets with "zebra" far right in row 2 of the first (frozen rows 1 to 3)
/// and in B5 of the third (frozen at C4); the grid's view half, a toolbar and the chrome.
class GridwellFindScreen : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        m_owner = std::make_unique<Host>();
        m_dir = fs::temp_directory_path() / ("gridwell-find-screen-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        const std::string path = (m_dir / "find.xls").string();
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        ResultCode rc = 0;
        m_file = gridwell_driver::OpenWorkbook(path, &rc);
        ASSERT_EQ(kResultOk, rc);
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            ASSERT_EQ(kResultOk, gdw_insert_sheet(m_file->file(), 1));
            ASSERT_EQ(kResultOk, gdw_insert_sheet(m_file->file(), 2));
            ASSERT_EQ(kResultOk, gdw_set_active_sheet(m_file->file(), 2));
            ASSERT_EQ(kResultOk, gdw_freeze_pane(m_file->file(), 0, 0, 2, 3));
            ASSERT_EQ(kResultOk, gdw_set_active_sheet(m_file->file(), 0));
        }
        ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*m_file, "AN2", "zebra"));
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            ASSERT_EQ(kResultOk, gdw_set_active_sheet(m_file->file(), 2));
        }
        ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*m_file, "B5", "zebra stripes"));
        {
            std::lock_guard<GridwellFile> hold(*m_file);
            ASSERT_EQ(kResultOk, gdw_set_active_sheet(m_file->file(), 0));
            const gdw_cell_reference a1{0, 0};
            ASSERT_EQ(kResultOk, gdw_select_cell(m_file->file(), &a1));
        }
        GDWFindPreferences::initialize(m_store);
        GridwellDocumentViewServices services;
        services.scheduler = &m_scheduler;
        services.defaults = &m_store;
        services.tileQueue = &m_queue;
        m_grid = std::make_unique<GridwellDocumentView>(m_file, services);
        host().resize(320, 460);
        m_view = m_grid->newGridwellView(QRect(0, 0, 320, 416), &host());
        host().show();
        ASSERT_EQ(kResultOk, m_grid->setSheet(0));
        GridwellFindChromeServices chrome;
        chrome.screen = &host();
        chrome.screenOnStack = &host();
        chrome.grid = m_grid.get();
        chrome.showFindToolbarItems = [this](bool find) { m_swaps.push_back(find); };
        chrome.refreshToolbarState = [this] { ++m_refreshes; };
        chrome.store = &m_store;
        chrome.alerts = &m_alerts;
        chrome.scheduler = &m_scheduler;
        m_chrome = std::make_unique<GridwellFindChrome>(m_file, chrome);
    }
    void TearDown() override {
        m_chrome.reset();
        m_queue.cancelAllOperations();
        m_queue.waitUntilAllOperationsAreFinished();
        m_grid.reset();
        delete m_view;
        m_owner.reset();
        if (m_file)
            (void)m_file->closeFile();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    Host& host() { return *m_owner; }
    void Type(const QString& text) { m_chrome->findField()->setText(text); }

    fs::path m_dir;
    ManualScheduler m_scheduler;
    FixedDeviceProfile m_device;
    MemoryUserDefaults m_store;
    RecordingAlerts m_alerts;
    grid::TileJobQueue m_queue{[](std::function<void()>) {}};
    std::shared_ptr<GridwellFile> m_file;
    std::unique_ptr<GridwellDocumentView> m_grid;
    std::unique_ptr<Host> m_owner;
    GridwellView* m_view = nullptr;
    std::vector<bool> m_swaps;
    int m_refreshes = 0;
    std::unique_ptr<GridwellFindChrome> m_chrome;
};

// Find mode: the field with the stored text, the toolbar swapped to Find Next (disabled while
// the field is empty), the panel over the grid, the grid's buttons hidden and its formula field
// off; Done puts everything back and stores the text.
TEST_F(GridwellFindScreen, FindModeSwapsTheChromeAndBack) {
    GDWFindPreferences::setFindString(m_store, "zeb");
    GridwellFind& find = m_chrome->find();
    find.showFindView();
    ASSERT_NE(m_chrome->TitleView(), nullptr);
    EXPECT_EQ(GridwellTagOf(m_chrome->findField()), kFindTextFieldTag);
    EXPECT_EQ(m_chrome->findField()->text(), "zeb");
    EXPECT_EQ(m_chrome->findField()->placeholderText(), "Find What");
    EXPECT_EQ(m_swaps, std::vector<bool>{true});
    EXPECT_EQ(find.findNextItemState(), 0);
    const int refreshes = m_refreshes;
    Type("");
    EXPECT_EQ(find.findNextItemState(), 2);
    EXPECT_GT(m_refreshes, refreshes);
    ASSERT_NE(m_chrome->optionsView(), nullptr);
    EXPECT_EQ(m_chrome->optionsView()->parentWidget(), m_view);
    EXPECT_EQ(GridwellTagOf(m_chrome->optionsView()), kFindOptionsViewTag);
    EXPECT_FALSE(m_view->formulaTextField()->isEnabled());
    EXPECT_EQ(m_chrome->RightBarItems().at(0).title, "Done");
    EXPECT_EQ(m_chrome->LeftBarItems().at(0).image, "arrowDown.png");
    find.toggleFindOptionsView();
    EXPECT_EQ(m_chrome->LeftBarItems().at(0).image, "arrowUp.png");

    Type("zebra");
    m_chrome->RightBarItems().at(0).action();
    EXPECT_FALSE(find.inFindMode());
    EXPECT_EQ(m_chrome->TitleView(), nullptr);
    EXPECT_EQ(m_chrome->optionsView(), nullptr);
    EXPECT_EQ(m_swaps, (std::vector<bool>{true, false}));
    EXPECT_TRUE(m_view->formulaTextField()->isEnabled());
    EXPECT_EQ(GDWFindPreferences::getFindString(m_store), "zebra");
}

// A match in the frozen rows far right scrolls that pane sideways only; a match on another
// sheet switches to it and brings its frozen panes back.
TEST_F(GridwellFindScreen, MatchesInFrozenRowsAndOnAnotherSheet) {
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        ASSERT_EQ(kResultOk, gdw_freeze_pane(m_file->file(), 0, 0, 0, 3));
    }
    ASSERT_EQ(kResultOk, m_grid->restoreFreezePaneInfo());
    ASSERT_TRUE(m_view->isFreezingPanes());
    GDWFindPreferences::setFindWithin(m_store, kGDWFindWithinWorkbook);
    GridwellFind& find = m_chrome->find();
    find.showFindView();
    Type("zebra");
    find.doFindNext();
    EXPECT_EQ(find.currentFindSelection(), (find_selection{0, 1, 39}));
    m_scheduler.Advance(1000);
    grid::TiledScrollView* pane2 = m_view->freezePane2GridScrollView();
    EXPECT_GT(pane2->contentOffset().x(), 0);
    EXPECT_EQ(pane2->contentOffset().y(), 0);
    EXPECT_EQ(m_view->contentOffset().y(), 0);

    find.doFindNext();
    m_scheduler.Advance(1000);
    EXPECT_EQ(m_grid->sheetNumber(), 2);
    EXPECT_EQ(find.currentFindSelection(), (find_selection{2, 4, 1}));
    EXPECT_TRUE(m_view->isFreezingPanes());
    EXPECT_EQ(m_grid->frozenExtentCellRef().row, 3);
    EXPECT_EQ(m_grid->frozenExtentCellRef().column, 2);
    EXPECT_TRUE(m_alerts.Alerts().empty());
}

// Ctrl+F opens find mode, Enter in the field finds, F3 finds again, Escape leaves.
TEST_F(GridwellFindScreen, Keys) {
    host().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host()));
    host().setFocus();
    QTest::keyClick(&host(), Qt::Key_F, Qt::ControlModifier);
    GridwellFind& find = m_chrome->find();
    ASSERT_TRUE(find.inFindMode());
    Type("zebra");
    QTest::keyClick(m_chrome->findField(), Qt::Key_Return);
    EXPECT_EQ(find.currentFindSelection(), (find_selection{0, 1, 39}));
    QTest::keyClick(&host(), Qt::Key_F3);
    EXPECT_EQ(find.currentFindSelection(), (find_selection{0, 1, 39}));
    EXPECT_TRUE(m_alerts.Alerts().empty());
    QTest::keyClick(&host(), Qt::Key_Escape);
    EXPECT_FALSE(find.inFindMode());
    // Escape in the field leaves as well.
    QTest::keyClick(&host(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(find.inFindMode());
    m_chrome->findField()->setFocus();
    QTest::keyClick(m_chrome->findField(), Qt::Key_Escape);
    EXPECT_FALSE(find.inFindMode());
}

} // namespace test_gridwell_find_screen
