// The sheet picker over a real workbook, without widgets: the strip's layout for a view size,
// the slider and the swipe, insertions and deletions renumbering the thumbnails, the screen's
// renaming rules, deletion's refusals and confirmations, Cancel after a change, insert mode,
// and the thumbnails' renders (resolution, late answers, failures).
#include "app/sheet/sheet-names.h"
#include "app/sheet/sheet-picker-controller.h"
#include "app/sheet/tile-cache.h"
#include "appbase/scheduler.h"
#include "gridwell-driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace sheet_picker_test {

namespace fs = std::filesystem;

// Holds the tasks that thumbnails post for the main thread until runAll is called, so a test
// decides when a render's answer arrives. The mutex lets a task be posted from another thread. The
// closure from poster() keeps a bare pointer to this object, so the object must outlive whatever
// holds that closure.
struct HeldPosts {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
    grid::MainThreadPost poster() {
        return [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    // Takes the whole list under the lock but runs the tasks with the lock released. A task that
    // posts again would otherwise lock a non-recursive mutex twice. Such a new task stays in the
    // list for the next call and is not in the returned count.
    int runAll() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(tasks);
        }
        for (auto& t : now)
            t();
        return int(now.size());
    }
};

struct Delegate : SheetPickerViewControllerDelegate {
    std::vector<std::string> log;
    void sheetPickerDidSelectSheet(SheetPickerViewController&, int sheet) override {
        log.push_back("select " + std::to_string(sheet));
    }
    void sheetPickerCancelled(SheetPickerViewController&) override { log.push_back("cancel"); }
    void sheetPickerDidDeleteSheet(SheetPickerViewController&, int sheet) override {
        log.push_back("delete " + std::to_string(sheet));
    }
};

// Lives for the whole process, so a test that counts has to set it back to zero itself once
// earlier renders have finished.
std::atomic<int> g_renders{0};
// Replaces a thumbnail's calls.renderSheet. It counts the call and then passes it on to the
// engine, so the thumbnail still gets its picture.
ResultCode CountingRender(gdw_file* handle, int32_t screen, int32_t x, int32_t y) {
    ++g_renders;
    return gdw_render_sheet(handle, screen, x, y);
}
std::atomic<int> g_lastDpi{0};
ResultCode RecordingDpi(gdw_file* handle, int32_t dpi) {
    g_lastDpi = dpi;
    return gdw_set_dpi(handle, dpi);
}
// Returns a failure without calling the engine, which leaves the surface as it was before the
// render.
ResultCode FailingRender(gdw_file*, int32_t, int32_t, int32_t) {
    return 0x07370005;
}

// Cuts each UTF-16 unit down to one char, which is right for ASCII alone. The names in these tests
// are all ASCII; any other text would come out garbled.
std::string Utf8(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// A test calls Open first and then Picker, because the picker is built on m_file. The picker is
// given plain pointers to the fixture's alerts, scheduler and delegate, so it must not outlive the
// fixture. Tests keep it in a local variable for that reason.
class SheetPicker : public ::testing::Test {
protected:
    /// The sample workbook with `sheets` worksheets named S0, S1, ...
    void Open(int sheets) {
        // The process id keeps parallel test processes apart, and the serial keeps apart the
        // workbooks of a test that calls Open in a loop.
        m_dir = fs::temp_directory_path() /
                ("sheet-picker-" + std::to_string(getpid()) + "-" + std::to_string(++m_serial));
        fs::create_directories(m_dir);
        const std::string path = (m_dir / "sample.xls").string();
        ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        ResultCode rc = 0;
        m_file = gridwell_driver::OpenWorkbook(path, &rc);
        ASSERT_TRUE(m_file);
        ASSERT_EQ(kResultOk, rc);
        int count = 0;
        ASSERT_EQ(kResultOk, SheetCount(*m_file, &count));
        // The loop adds sheets and never removes any, so Open(1) relies on the sample workbook
        // having a single sheet. The raw gdw_ call goes past the helpers that take a GridwellFile,
        // so it is made under the file's lock.
        for (; count < sheets; ++count) {
            std::lock_guard<GridwellFile> hold(*m_file);
            ASSERT_EQ(kResultOk, gdw_insert_sheet(m_file->file(), count));
        }
        // Renames in ascending order, so the last sheet's rename is the newest undo step.
        // UnchangedNameMakesNoEngineCall depends on that order.
        for (int i = 0; i < sheets; ++i)
            ASSERT_EQ(kResultOk, CommitSheetName(*m_file, i, u"S" + Name(i)));
    }
    static std::u16string Name(int i) {
        const std::string digits = std::to_string(i);
        return std::u16string(digits.begin(), digits.end());
    }
    // Brings the picker to the state of a screen about to appear: loaded, laid out as a 320 x 416
    // view with pages 270 wide, and allowed to edit. viewDidAppear is left to the test, since in
    // insert mode that call does the insertion.
    std::unique_ptr<SheetPickerViewController> Picker(int sheet, bool insertMode = false) {
        SheetPickerServices services;
        services.alerts = &alerts;
        services.scheduler = &scheduler;
        services.post = posts.poster();
        services.viewScale = 1.0;
        auto picker = insertMode
                          ? SheetPickerViewController::initWithFileInsertSheetAt(m_file, sheet, services)
                          : SheetPickerViewController::initWithFile(m_file, sheet, services);
        EXPECT_TRUE(picker);
        if (!picker)
            return picker;
        picker->setDelegate(&delegate);
        picker->setCanEdit(true);
        EXPECT_TRUE(picker->loadView());
        picker->strip()->layout({320, 416}, 31);
        picker->viewWillAppear();
        return picker;
    }
    // Reads the names from the workbook and not from the strip, so a check on them proves what the
    // engine holds and not merely what the picker shows.
    std::vector<std::string> Names() {
        int count = 0;
        (void)SheetCount(*m_file, &count);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            std::u16string name;
            (void)ReadSheetName(*m_file, i, &name);
            out.push_back(Utf8(name));
        }
        return out;
    }
    // The order matters: a render posts its answer when it ends, so running the posts before the
    // queue has finished would leave answers behind.
    void Drain(SheetPickerStrip& strip) {
        strip.queue().waitUntilAllOperationsAreFinished();
        posts.runAll();
    }
    // Tests that loop over cases call this by hand, and the framework then calls it once more. The
    // second pass finds m_file null and no directory, which the null check and the ignored error
    // code allow for. Posts still held run here after the test's picker is gone, so a posted
    // answer has to cope with its thumbnail having been destroyed.
    void TearDown() override {
        if (m_file)
            (void)m_file->closeFile();
        m_file.reset();
        posts.runAll();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    RecordingAlerts alerts;
    ManualScheduler scheduler;
    HeldPosts posts;
    Delegate delegate;
    std::shared_ptr<GridwellFile> m_file;
    fs::path m_dir;
    int m_serial = 0;
};

TEST_F(SheetPicker, LayoutFollowsTheViewSize) {
    // A 320 x 416 phone view with a 31-point title field, and its landscape form.
    const struct {
        SizeF view;
        double page;
        // Centred across the view and rounded down: (320 - 270) / 2 = 25, and (480 - 329) / 2 =
        // 75.5 gives 75.
        RectF scroll;
        // The width is the page less 20. The height is that width divided by a, the view's width
        // over its height, rounded down: 250 / 0.769 gives 325, and 309 / 1.875 = 164.8 gives 164.
        SizeF thumb;
        double thumbY;
    } cases[] = {
        // T = 41, S = 386: v = 335, a = 0.769..., w = floor(20 + 325 a) = 270.
        {{320, 416}, 270, {25, 51, 270, 335}, {250, 325}, 5},
        // T = 41, S = 226: v = 175, a = 1.875, w = floor(20 + 165 a) = 329.
        {{480, 256}, 329, {75, 51, 329, 175}, {309, 164}, 5},
    };
    for (const auto& t : cases) {
        const SheetPickerLayout l = LayoutSheetPicker(t.view, 31, 4);
        EXPECT_EQ(l.pageWidth, t.page);
        EXPECT_EQ(l.scrollFrame, t.scroll);
        EXPECT_EQ(l.thumbSize, t.thumb);
        ASSERT_EQ(l.thumbRects.size(), 4u);
        // Each thumbnail starts 10 points into its page and is 20 narrower than it, which leaves
        // 20 points between neighbours. With pages of 270, sheet 2 starts at 10 + 540 = 550.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(l.thumbRects[size_t(i)],
                      (RectF{10 + i * t.page, t.thumbY, t.thumb.width, t.thumb.height}));
        EXPECT_EQ(l.contentSize, (SizeF{4 * t.page, t.scroll.height}));
        EXPECT_EQ(l.slider, (RectF{t.view.width / 2 - 100, t.view.height - 30, 200, 20}));
    }
}

TEST_F(SheetPicker, VisibleWindowIsAsWideAsTheView) {
    // Pages of 270 in a 320-point view: the window reaches 25 points into each neighbour.
    const SheetPickerLayout l = LayoutSheetPicker({320, 416}, 31, 6);
    const struct {
        double middle;
        int location, length;
    } cases[] = {
        {135, 0, 2},       // first page: window [-25, 295): sheet 0 and its right neighbour
        {270 * 2 + 135, 1, 3}, // third page: both neighbours
        {270 * 5 + 135, 4, 2}, // last page
    };
    // The window is half the view's width to each side of the middle. For the third page the
    // middle is 675 and the window [515, 835). Sheet 1 spans 280 to 530 and sheet 3 spans 820 to
    // 1070, so both show by a 15-point edge, giving location 1 and length 3.
    for (const auto& t : cases) {
        const auto range = SheetThumbRange(l.thumbRects, t.middle - 160, t.middle + 160);
        EXPECT_EQ(range.first, t.location) << t.middle;
        EXPECT_EQ(range.second, t.length) << t.middle;
    }
}

TEST_F(SheetPicker, OnlyTheWindowsThumbnailsExistWithTagsEqualToPositions) {
    Open(6);
    auto picker = Picker(2);
    SheetPickerStrip& strip = *picker->strip();
    ASSERT_EQ(strip.thumbs().size(), 3u);
    // A thumbnail's tag is 1000 plus its sheet's position and its delete button's tag is 2000 plus
    // the same position. sheetPress and deleteSheet are given these tags, so they must follow
    // every renumbering.
    for (int k = 1; k <= 3; ++k) {
        const SheetPickerStrip::Thumb* thumb = strip.thumbWithTag(1000 + k);
        ASSERT_NE(thumb, nullptr) << k;
        EXPECT_EQ(thumb->view->sheetNumber(), k);
        EXPECT_EQ(thumb->buttonTag, 2000 + k);
        EXPECT_EQ(thumb->alpha, k == 2 ? 1.0 : 0.5);
    }
    EXPECT_EQ(Utf8(picker->titleText()), "S2");
    EXPECT_TRUE(strip.sliderEnabled());
    // The slider counts from one and sheets count from zero, so sheet 2 of six stands at 3 out of
    // 6.
    EXPECT_EQ(strip.sliderValue(), 3);
    EXPECT_EQ(strip.sliderMaximum(), 6);
}

TEST_F(SheetPicker, OneSheetDisablesTheSlider) {
    Open(1);
    auto picker = Picker(0);
    EXPECT_FALSE(picker->strip()->sliderEnabled());
    EXPECT_EQ(picker->strip()->thumbs().size(), 1u);
    EXPECT_EQ(picker->strip()->frames().contentSize.width, picker->strip()->frames().pageWidth);
}

TEST_F(SheetPicker, SliderDragMovesPageByPageAndRendersOnlyAfterRelease) {
    Open(9);
    auto picker = Picker(0);
    SheetPickerStrip& strip = *picker->strip();
    // The thumbnails already on show are rendered and their answers delivered first. With the
    // counter then set to zero, what it counts later comes from the drag alone.
    for (const SheetPickerStrip::Thumb& thumb : strip.thumbs()) {
        thumb.view->calls.renderSheet = &CountingRender;
        (void)thumb.view->draw();
    }
    Drain(strip);
    g_renders = 0;
    const double page = strip.frames().pageWidth;
    for (int value = 2; value <= 9; ++value) {
        strip.sliderChangedValue(value, true);
        EXPECT_EQ(strip.sheetNumber(), value - 1);
        EXPECT_EQ(strip.contentOffsetX(), (value - 1) * page - 0) << value;
        EXPECT_EQ(Utf8(picker->titleText()), "S" + std::to_string(value - 1));
        // The widget draws what shows: new thumbnails ask for renders, which wait.
        for (const SheetPickerStrip::Thumb& thumb : strip.thumbs()) {
            // The strip creates thumbnails as the window moves, so the counting call has to be put
            // in at each step, before draw() queues the render.
            thumb.view->calls.renderSheet = &CountingRender;
            (void)thumb.view->draw();
        }
        EXPECT_TRUE(strip.queue().isSuspended());
    }
    // Thumbnails passed out of the window meanwhile: at most the window's three remain.
    EXPECT_LE(strip.thumbs().size(), 3u);
    // Gives a wrongly running queue time to start a render. Without the pause a count of zero
    // could just mean that nothing had begun yet.
    usleep(20000);
    EXPECT_EQ(g_renders.load(), 0);
    // A release between two stops goes to the nearest one: 8.6 becomes 9, which is sheet 8.
    strip.sliderStopped(8.6);
    EXPECT_FALSE(strip.queue().isSuspended());
    EXPECT_EQ(strip.sliderValue(), 9);
    Drain(strip);
    // Only the thumbnails still shown rendered.
    EXPECT_GT(g_renders.load(), 0);
    // At the last page the window holds sheets 7 and 8. Renders queued for thumbnails that left
    // the window during the drag must not run, or the count would go above two.
    EXPECT_LE(g_renders.load(), 2);
}

TEST_F(SheetPicker, SwipeMakesTheMiddlePageCurrent) {
    Open(4);
    auto picker = Picker(0);
    SheetPickerStrip& strip = *picker->strip();
    const double page = strip.frames().pageWidth;
    const struct {
        double offset;
        int sheet;
    } cases[] = {{page * 0.4, 0}, {page * 0.6, 1}, {page * 2.5, 3}, {page * 9, 3}};
    // The current sheet is the page under the window's middle, half a page past the offset. An
    // offset of 0.4 pages puts the middle at 0.9, still sheet 0, while 0.6 puts it at 1.1, sheet
    // 1. An offset of 2.5 lands exactly on the start of sheet 3, and 9 is held to the last sheet.
    for (const auto& t : cases) {
        strip.scrollViewDidScroll(t.offset, true);
        EXPECT_EQ(strip.sheetNumber(), t.sheet) << t.offset;
        EXPECT_EQ(strip.sliderValue(), t.sheet + 1);
    }
    strip.scrollViewDidScroll(page * 1.3, true);
    // Letting go snaps the strip to the current page. At 1.3 pages the middle is at 1.8, so sheet
    // 1 is current and the offset goes back to exactly one page.
    strip.scrollViewDidEndDragging();
    EXPECT_EQ(strip.contentOffsetX(), page);
    EXPECT_EQ(strip.sheetNumber(), 1);
}

TEST_F(SheetPicker, InsertBeforeTheCurrentSheetRenumbersTheLaterOnes) {
    Open(4);
    auto picker = Picker(1);
    SheetPickerStrip& strip = *picker->strip();
    picker->edit();
    const SheetPickerStrip::Thumb* moved = strip.thumbWithTag(1001);
    ASSERT_NE(moved, nullptr);
    // The view's address and its x are noted before the insertion, to show afterwards that the
    // same thumbnail was moved and renumbered and not built anew.
    const SheetPickerThumbnail* movedView = moved->view.get();
    const double x = moved->frame.x;
    picker->insertSheet();
    ASSERT_EQ(alerts.Last()->tag, kSheetPickerInsertSheetTag);
    ASSERT_TRUE(alerts.PressTagged(kSheetPickerInsertSheetTag, 1)); // Before
    // The engine picks the new sheet's name, so that entry is compared with itself. The check is
    // about the order and names of the four old sheets around it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", Names()[1], "S1", "S2", "S3"}));
    EXPECT_FALSE(strip.interactionEnabled());
    // The old current thumbnail moved one page right and took the next number.
    const SheetPickerStrip::Thumb* after = strip.thumbWithTag(1002);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->view.get(), movedView);
    EXPECT_EQ(after->view->sheetNumber(), 2);
    EXPECT_EQ(after->frame.x, x + strip.frames().pageWidth);
    EXPECT_EQ(strip.sheetNumber(), 1);
    EXPECT_EQ(strip.numSheets(), 5);
    // The strip's number and count change at once, but touches stay blocked until the animation's
    // time has passed on the manual scheduler.
    scheduler.Advance(kSheetPickerAnimationMs);
    EXPECT_TRUE(strip.interactionEnabled());
    EXPECT_EQ(Utf8(picker->titleText()), Names()[1]);
    EXPECT_TRUE(picker->changedSheetCount());
    picker->cancel();
    EXPECT_EQ(delegate.log.back(), "select 1");
}

TEST_F(SheetPicker, InsertChoicesPickThePosition) {
    const struct {
        int current;
        int button;
        int position;
    } cases[] = {
        {1, 0, 3}, // End: the sheet count
        {1, 1, 1}, // Before
        {1, 2, 2}, // After
        {2, 2, 3}, // After on the last sheet: at the end
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.button);
        Open(3);
        auto picker = Picker(t.current);
        picker->edit();
        picker->insertSheet();
        ASSERT_TRUE(alerts.PressTagged(kSheetPickerInsertSheetTag, t.button));
        std::vector<std::string> names = Names();
        ASSERT_EQ(names.size(), 4u);
        // Taking out the entry at the expected position must leave the three old names in order.
        // This proves where the new sheet went without knowing its name.
        names.erase(names.begin() + t.position);
        EXPECT_EQ(names, (std::vector<std::string>{"S0", "S1", "S2"}));
        EXPECT_EQ(picker->strip()->sheetNumber(), t.position);
        // The picker is destroyed before its workbook is closed, and the directory is cleared
        // before the next case opens a new one.
        picker.reset();
        TearDown();
    }
}

TEST_F(SheetPicker, DeletingTheRightmostSheetMakesItsLeftNeighbourCurrent) {
    Open(3);
    auto picker = Picker(2);
    SheetPickerStrip& strip = *picker->strip();
    picker->edit();
    strip.deleteSheet(2002);
    ASSERT_EQ(alerts.Last()->tag, kSheetPickerDeleteSheetTag);
    // Button 0 confirms the deletion and button 1 backs out. The delegate hears the position the
    // sheet had before it went, here 2, though the strip has by then moved to sheet 1.
    ASSERT_TRUE(alerts.PressTagged(kSheetPickerDeleteSheetTag, 0));
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "S1"}));
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"delete 2"}));
    EXPECT_EQ(strip.sheetNumber(), 1);
    scheduler.Advance(kSheetPickerAnimationMs);
    EXPECT_EQ(strip.contentOffsetX(), strip.frames().pageWidth);
    EXPECT_EQ(Utf8(picker->titleText()), "S1");
    EXPECT_EQ(strip.sliderMaximum(), 2);
}

TEST_F(SheetPicker, DeletingAnInnerSheetKeepsThePositionWhichNamesTheNextSheet) {
    Open(4);
    auto picker = Picker(1);
    SheetPickerStrip& strip = *picker->strip();
    picker->edit();
    strip.deleteSheet(2001);
    ASSERT_TRUE(alerts.PressTagged(kSheetPickerDeleteSheetTag, 0));
    // The number stays 1 while its meaning changes: S1 is gone, S2 has moved down from position 2,
    // and its thumbnail now carries tag 1001.
    EXPECT_EQ(strip.sheetNumber(), 1);
    const SheetPickerStrip::Thumb* next = strip.thumbWithTag(1001);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->view->sheetNumber(), 1);
    scheduler.Advance(kSheetPickerAnimationMs);
    EXPECT_EQ(Utf8(picker->titleText()), "S2");
    // Cancel after a change reports the strip's current sheet.
    picker->cancel();
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"delete 1", "select 1"}));
}

TEST_F(SheetPicker, TheOnlyWorksheetCannotBeDeleted) {
    Open(1);
    auto picker = Picker(0);
    picker->edit();
    // The refusal comes before any confirmation: a plain alert is shown, the workbook keeps its
    // sheet and the delegate hears nothing.
    picker->strip()->deleteSheet(2000);
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "Cannot Delete Sheet");
    EXPECT_EQ(alerts.Last()->style, AlertRequest::Style::kAlert);
    EXPECT_TRUE(delegate.log.empty());
    EXPECT_EQ(Names().size(), 1u);
}

TEST_F(SheetPicker, CancellingTheConfirmationChangesNothing) {
    Open(2);
    auto picker = Picker(0);
    picker->edit();
    picker->strip()->deleteSheet(2000);
    ASSERT_TRUE(alerts.PressTagged(kSheetPickerDeleteSheetTag, 1));
    EXPECT_EQ(Names().size(), 2u);
    EXPECT_TRUE(delegate.log.empty());
    // With the sheet count unchanged, cancel() reports a cancellation. After an insertion or
    // deletion it reports a selection instead, as the tests above show.
    picker->cancel();
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"cancel"}));
}

TEST_F(SheetPicker, CommitNameChecksBeforeTheEngine) {
    const std::u16string name31(31, u'n');
    const struct {
        // The cases cover both sides of the length limit (31 accepted, 32 and 0 refused), the
        // sheet's own name, which is not taken for a duplicate, another sheet's name, and a
        // forbidden character, which gets the same message as a bad length.
        std::u16string text;
        bool accepted;
        const char* message; // a fragment of the alert's message, or none
        std::string after;
    } cases[] = {
        {name31, true, nullptr, std::string(31, 'n')},
        {name31 + u"n", false, "between 1 and 31", "S1"},
        {u"", false, "between 1 and 31", "S1"},
        {u"S1", true, nullptr, "S1"},
        {u"S0", false, "already exists", "S1"},
        {u"Bad[name", false, "between 1 and 31", "S1"},
        {u"Q3 Results", true, nullptr, "Q3 Results"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(Utf8(t.text));
        Open(2);
        auto picker = Picker(1);
        picker->edit();
        picker->setTitleFieldEditing(true);
        picker->setTitleText(t.text);
        // Clears the alerts so that Last() gives null for an accepted name.
        alerts.Clear();
        EXPECT_EQ(picker->textFieldShouldEndEditing(), t.accepted);
        EXPECT_EQ(Names()[1], t.after);
        if (t.message == nullptr) {
            EXPECT_EQ(alerts.Last(), nullptr);
        } else {
            ASSERT_NE(alerts.Last(), nullptr);
            EXPECT_EQ(alerts.Last()->title, "Invalid Sheet Title");
            EXPECT_NE(alerts.Last()->message.find(t.message), std::string::npos);
            // Done keeps editing mode while the name is refused.
            picker->edit();
            EXPECT_TRUE(picker->editing());
            EXPECT_EQ(picker->titleText(), t.text);
        }
        picker.reset();
        TearDown();
    }
}

TEST_F(SheetPicker, UnchangedNameMakesNoEngineCall) {
    Open(2);
    // The fixture's last step renamed sheet 1 to "S1". Were the unchanged name sent again, the
    // newest undo step would be that second rename and one undo would leave "S1" in place.
    EXPECT_EQ(kResultOk, CommitSheetName(*m_file, 1, u"S1"));
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        ASSERT_EQ(kResultOk, gdw_undo(m_file->file()));
    }
    // The undo took back the fixture's rename, so the sheet again has the name it had before.
    EXPECT_NE(Names()[1], "S1");
}

TEST_F(SheetPicker, InsertModeInsertsOnAppearingAndEditsLater) {
    Open(3);
    // Past the last sheet: the last sheet is current and the insertion goes to the end.
    auto picker = Picker(7, true);
    // Position 7 is past the end of three sheets, so the current sheet is held to 2, the last one.
    EXPECT_EQ(picker->strip()->sheetNumber(), 2);
    picker->viewDidAppear();
    EXPECT_EQ(Names().size(), 4u);
    EXPECT_EQ(Names()[3].rfind("Sheet", 0), 0u) << Names()[3];
    EXPECT_EQ(picker->strip()->sheetNumber(), 3);
    EXPECT_TRUE(picker->changedSheetCount());
    EXPECT_FALSE(picker->editing());
    scheduler.Advance(kSheetPickerEditDelayMs);
    EXPECT_TRUE(picker->editing());
    EXPECT_EQ(picker->leftButton(), SheetPickerViewController::LeftButton::kDone);
    EXPECT_EQ(picker->rightButton(), SheetPickerViewController::RightButton::kInsert);
    // Appearing a second time, as when another screen closes over this one, must not insert a
    // second sheet.
    picker->viewDidAppear();
    EXPECT_EQ(Names().size(), 4u);
}

TEST_F(SheetPicker, InsertModeBeforeTheFirstLayoutNamesTheNewSheet) {
    // A screen may appear before its view has a size: the new sheet is still the current one.
    Open(3);
    // Built by hand because Picker() lays out the strip, and this test needs viewDidAppear to come
    // before the first layout.
    SheetPickerServices services;
    services.alerts = &alerts;
    services.scheduler = &scheduler;
    services.post = posts.poster();
    auto picker = SheetPickerViewController::initWithFileInsertSheetAt(m_file, 1, services);
    ASSERT_TRUE(picker && picker->loadView());
    picker->viewDidAppear();
    EXPECT_EQ(picker->strip()->sheetNumber(), 1);
    // The first layout has to pick up the sheet chosen earlier: thumbnail 1001 exists and the
    // offset is one page, as if the strip had had its size all along.
    picker->strip()->layout({320, 416}, 31);
    ASSERT_NE(picker->strip()->thumbWithTag(1001), nullptr);
    EXPECT_EQ(picker->strip()->contentOffsetX(), picker->strip()->frames().pageWidth);
    scheduler.Advance(kSheetPickerAnimationMs);
    picker->setTitleText(u"Fresh");
    ASSERT_TRUE(picker->commitName());
    EXPECT_EQ(Names(), (std::vector<std::string>{"S0", "Fresh", "S1", "S2"}));
}

TEST_F(SheetPicker, LeavingEditingShowsEditEvenWithoutCanEdit) {
    Open(2);
    auto picker = Picker(0);
    picker->setCanEdit(false);
    picker->viewWillAppear();
    EXPECT_EQ(picker->rightButton(), SheetPickerViewController::RightButton::kNone);
    // Editing can be entered this way even with canEdit off. The thumbnail then stops taking taps
    // and its delete button shows; edit() acts as a toggle and leaves the mode again.
    picker->setEditing(true, false);
    EXPECT_FALSE(picker->strip()->thumbWithTag(1000)->enabled);
    EXPECT_EQ(picker->strip()->thumbWithTag(1000)->buttonAlpha, 1);
    picker->edit();
    EXPECT_FALSE(picker->editing());
    EXPECT_EQ(picker->rightButton(), SheetPickerViewController::RightButton::kEdit);
    EXPECT_EQ(picker->strip()->thumbWithTag(1000)->buttonAlpha, 0);
}

TEST_F(SheetPicker, TappedWorksheetIsSelectedButNotWhileEditing) {
    Open(3);
    auto picker = Picker(0);
    picker->strip()->sheetPress(1001);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"select 1"}));
    picker->setEditing(true, false);
    picker->strip()->sheetPress(1000);
    EXPECT_EQ(delegate.log.size(), 1u);
}

// ---- Thumbnails ----

TEST_F(SheetPicker, ThumbnailRendersAt72DpiTimesTheScale) {
    Open(2);
    grid::TileJobQueue queue(posts.poster());
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        SheetPickerThumbnail thumb(m_file, 0, scale);
        thumb.setOperationQueue(&queue);
        // The picture is 10 points smaller than the bounds each way, then scaled: 110 x 90 gives
        // 100 x 80 at 72 dpi for scale 1, and 200 x 160 at 144 dpi for scale 2.
        thumb.setBoundsSize({110, 90});
        thumb.calls.setDpi = &RecordingDpi;
        // The first draw shows the placeholder and queues a render. The picture can appear once
        // the queue has finished and the posted answer has run, so both steps come before the next
        // draw.
        EXPECT_EQ(thumb.draw(), SheetPickerThumbnail::Look::kPlaceholder);
        EXPECT_EQ(thumb.rendersQueued(), 1);
        queue.waitUntilAllOperationsAreFinished();
        posts.runAll();
        EXPECT_EQ(g_lastDpi.load(), int(72 * scale));
        ASSERT_EQ(thumb.draw(), SheetPickerThumbnail::Look::kPicture);
        EXPECT_EQ(thumb.picture()->width, int(100 * scale));
        EXPECT_EQ(thumb.picture()->height, int(80 * scale));
        EXPECT_EQ(thumb.picture()->dpi, int(72 * scale));
        // Drawn again without the engine.
        EXPECT_EQ(thumb.rendersQueued(), 1);
        // Another size renders anew.
        thumb.setBoundsSize({130, 90});
        EXPECT_EQ(thumb.draw(), SheetPickerThumbnail::Look::kPlaceholder);
        EXPECT_EQ(thumb.rendersQueued(), 2);
        // The queue is shared by both scales, so this thumbnail's second render is finished and
        // delivered before the thumbnail goes out of scope.
        queue.waitUntilAllOperationsAreFinished();
        posts.runAll();
    }
}

TEST_F(SheetPicker, LateAnswerForAnotherSheetIsDropped) {
    Open(3);
    grid::TileJobQueue queue(posts.poster());
    SheetPickerThumbnail thumb(m_file, 0, 1.0);
    thumb.setOperationQueue(&queue);
    thumb.setBoundsSize({110, 90});
    (void)thumb.draw();
    // Sheet 0's render is complete at this point, but its answer is still held in posts. That is
    // the gap in which the sheet number changes.
    queue.waitUntilAllOperationsAreFinished();
    // The thumbnail is given sheet 2 before sheet 0's answer arrives.
    thumb.setSheetNumber(2);
    posts.runAll();
    EXPECT_EQ(thumb.picture(), nullptr);
    auto stale = std::make_shared<SheetThumbPicture>();
    stale->width = 100;
    stale->height = 80;
    stale->pixels.assign(8000, 0xFF0000);
    // Hands over an answer for sheet 0 directly, so that didRenderSheet's own check of the sheet
    // number is tested apart from the posted path.
    thumb.didRenderSheet(0, stale);
    EXPECT_EQ(thumb.picture(), nullptr);
    EXPECT_EQ(thumb.draw(), SheetPickerThumbnail::Look::kPlaceholder);
    queue.waitUntilAllOperationsAreFinished();
    posts.runAll();
    ASSERT_EQ(thumb.draw(), SheetPickerThumbnail::Look::kPicture);
    EXPECT_EQ(thumb.picture()->sheet, 2);
}

TEST_F(SheetPicker, FailedRenderKeepsThePlaceholder) {
    Open(1);
    grid::TileJobQueue queue(posts.poster());
    // A recycled surface that still shows another picture must not appear.
    std::shared_ptr<TileCache> cache = TileCache::tileCache();
    SheetPickerThumbnail thumb(m_file, 0, 1.0);
    thumb.setOperationQueue(&queue);
    thumb.setBoundsSize({110, 90});
    thumb.calls.renderSheet = &FailingRender;
    EXPECT_EQ(thumb.draw(), SheetPickerThumbnail::Look::kPlaceholder);
    queue.waitUntilAllOperationsAreFinished();
    posts.runAll();
    EXPECT_TRUE(thumb.renderFailed());
    EXPECT_EQ(thumb.picture(), nullptr);
    EXPECT_EQ(thumb.draw(), SheetPickerThumbnail::Look::kPlaceholder);
    // No render loop: the failure is not retried until the sheet or the size changes.
    EXPECT_EQ(thumb.rendersQueued(), 1);
}

TEST_F(SheetPicker, SurfaceGoesBackToTheCache) {
    Open(1);
    grid::TileJobQueue queue(posts.poster());
    std::shared_ptr<TileCache> cache = TileCache::tileCache();
    cache->invalidateAll();
    // The cache is shared, so surfaces left by earlier tests may already be spare. Their number is
    // the baseline for the last check.
    const int spares = cache->invalidTileCount();
    SheetPickerThumbnail thumb(m_file, 0, 1.0);
    thumb.setOperationQueue(&queue);
    thumb.setBoundsSize({110, 90});
    (void)thumb.draw();
    queue.waitUntilAllOperationsAreFinished();
    posts.runAll();
    ASSERT_NE(thumb.picture(), nullptr);
    std::lock_guard<std::recursive_mutex> hold(cache->monitor());
    // The render either borrows a spare and gives it back, leaving the count as it was, or has
    // none to borrow and leaves a new one behind. With no spares at the start at least one is
    // expected, and with three at least three.
    EXPECT_GE(cache->invalidTileCount(), std::max(1, spares));
}

} // namespace sheet_picker_test
