// The word screen's popup toolbar: its groups and items, the groups a plain-text document
// disables, the segments' state from the selection's formats (phone and tablet images), and
// the items other parts of the screen answer.
#include "appbase/console-log.h"
#include "app/controls/popup-toolbar.h"
#include "app/controls/segmented-control.h"
#include "app/ui/device-profile.h"
#include "app/ui/qt-scheduler.h"
#include "app/ui/ui-images.h"
#include "app/ui/ui-utils.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-document-toolbar.h"
#include "app/wordproc/pagewell-view.h"
#include "qt-test-env.h"
#include "word-screen-driver.h"

#include <QElapsedTimer>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace word_toolbar_test {

namespace fs = std::filesystem;
using word_screen_driver::ScreenDriver;
using word_screen_driver::World;

// Each test calls Open for the kind of document it needs, then drives the toolbar through its
// public calls. The world and the device exist before Open, so a test can change them first.
class WordToolbar : public ::testing::Test {
protected:
    void SetUp() override { app_test::EnsureQtApp(); }

    /// `file` from the blank documents (or a small text file for "txt"), open, with the
    /// text "alpha beta" and "gamma delta" in two paragraphs.
    void Open(const std::string& ext) {
        const std::string path = (fs::path(world.dir / "Documents") / ("t." + ext)).string();
        if (ext == "txt") {
            std::ofstream(path) << "x";
        } else {
            fs::copy_file(std::string(OSTX_SOURCE_DIR "/app/files/resources/blank.") + ext, path);
            // Sets the copy's mode outright, since a copied file may take over a read-only mode
            // from the resource.
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        }
        driver = std::make_unique<ScreenDriver>(world, path, 0);
        ASSERT_TRUE(driver->Open());
        PagewellFile& file = *driver->controller->file();
        // Engine calls on the file are made with it locked. This guard lasts to the end of Open,
        // so the view and the toolbar are built under it too.
        std::lock_guard<PagewellFile> hold(file);
        // Selecting everything first makes the typed text replace what was there, such as the "x"
        // of the text file. The positions the tests use follow from this: "alpha beta" is 0 to 10,
        // the paragraph end sits at 10, and "gamma delta" is 11 to 22.
        ASSERT_EQ(pgw_file_select_all(file.file()), kResultOk);
        ASSERT_EQ(
            pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(u"alpha beta")),
            kResultOk);
        ASSERT_EQ(pgw_file_enter_control_character(file.file(), kPgwControlReturn, false),
                  kResultOk);
        ASSERT_EQ(
            pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(u"gamma delta")),
            kResultOk);
        view = std::make_unique<controls::BMPopupToolbarView>(QRect(0, 0, 320, 480),
                                                              world.scheduler, device);
        toolbar = std::make_unique<PagewellDocumentToolbar>(*driver->controller, *view,
                                                            world.scheduler, device, view.get());
    }
    // Goes against the order of creation, because the toolbar refers to the view and to the
    // driver's controller. Resetting an empty pointer does nothing, so this may also run before
    // the first Open.
    void TearDown() override {
        toolbar.reset();
        view.reset();
        driver.reset();
    }

    PagewellDocumentViewController& controller() { return *driver->controller; }
    // Sets a selection from start up to, but not including, end; equal values place a caret.
    void Select(uint32_t start, uint32_t end) {
        PagewellFile& file = *controller().file();
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, start, end), kResultOk);
    }
    // Reads the format of the range, lets `set` change the copy, then writes it back, so
    // attributes that `set` leaves alone return as they were read.
    void Format(uint32_t start, uint32_t end, const std::function<void(pgw_char_format*)>& set) {
        // Select takes and releases the file's lock itself, so it comes before the guard here.
        Select(start, end);
        PagewellFile& file = *controller().file();
        std::lock_guard<PagewellFile> hold(file);
        pgw_char_format* format = nullptr;
        ASSERT_EQ(pgw_file_get_character_format(file.file(), &format), kResultOk);
        set(format);
        ASSERT_EQ(pgw_file_set_character_format(file.file(), format), kResultOk);
        pgw_release_character_format(&format);
    }
    // A caret is enough, since alignment belongs to the whole paragraph: 0 lies in the first one
    // and 12 in the second, which begins at 11.
    void Align(uint32_t at, uint32_t alignment) {
        Select(at, at);
        PagewellFile& file = *controller().file();
        std::lock_guard<PagewellFile> hold(file);
        pgw_para_format* format = nullptr;
        ASSERT_EQ(pgw_file_get_paragraph_format(file.file(), &format), kResultOk);
        ASSERT_EQ(pgw_para_format_set_uint_value(format, kPgwParaAlignment, alignment), kResultOk);
        ASSERT_EQ(pgw_file_set_paragraph_format(file.file(), format), kResultOk);
        pgw_release_paragraph_format(&format);
    }
    /// Opens the group's popup list as a tap on its bar button does.
    void OpenGroup(int group) {
        // Closes a list left open by an earlier call, without animation, so that each opening
        // starts afresh. The tests rely on the opening to bring the segments up to date with the
        // selection.
        toolbar->toolbar().dismissPopupAnimated(false);
        toolbar->toolbar().baseItemSelected(group);
    }

    World world;
    FixedDeviceProfile device;
    std::unique_ptr<ScreenDriver> driver;
    std::unique_ptr<controls::BMPopupToolbarView> view;
    std::unique_ptr<PagewellDocumentToolbar> toolbar;
};

TEST_F(WordToolbar, GroupsHoldTheirItemsInOrderWithTitlesAndImages) {
    Open("docx");
    // The ids of each group's entries in display order. The last group is not in numeric order: 22
    // comes after 23 and 24.
    const std::vector<std::vector<int>> groups = {
        {5, 6, 7, 8}, {9, 10, 11, 12, 13}, {14, 15, 16, 17}, {18, 19, 20, 21}, {23, 24, 22}};
    const auto& items = toolbar->standardToolbarItems();
    ASSERT_EQ(items.size(), 5u);
    // The items are held by pointer, so this asks for the same objects in the bar, not merely
    // similar ones.
    EXPECT_EQ(toolbar->toolbar().items(), items);
    for (size_t g = 0; g < items.size(); ++g) {
        SCOPED_TRACE(g);
        ASSERT_TRUE(items[g]->isGroup());
        // A group's tag equals its place in the bar, 0 to 4, which is why the entries' own ids
        // begin at 5.
        EXPECT_EQ(items[g]->tag(), int(g));
        EXPECT_FALSE(items[g]->image().isNull());
        // The cast is sound because isGroup() was asserted just above.
        const auto subs = static_cast<controls::BMPopupToolbarGroupItem&>(*items[g]).items();
        ASSERT_EQ(subs.size(), groups[g].size());
        for (size_t k = 0; k < subs.size(); ++k) {
            EXPECT_EQ(subs[k]->tag(), groups[g][k]);
            // Entries that carry a control are not held to the title and picture checks below.
            if (subs[k]->customView() != nullptr)
                continue;
            // Every titled item has its picture: a missing resource shows as a null image.
            EXPECT_TRUE(subs[k]->title().has_value());
            EXPECT_FALSE(subs[k]->image().isNull()) << subs[k]->tag();
        }
    }
    EXPECT_EQ(*toolbar->toolbarItemForId(13)->title(), QStringLiteral("More..."));
    EXPECT_EQ(*toolbar->toolbarItemForId(23)->title(), QStringLiteral("Find and Replace"));
    // The two controls are made once and shared by every item of their id.
    EXPECT_EQ(toolbar->toolbarItemForId(9)->customView(), toolbar->boldItalicUnderlineSelector());
    EXPECT_EQ(toolbar->alignmentSelector()->numberOfSegments(), 5);
    // An unknown id still gives an item, one without a title, whereas asking for a group by an
    // entry's id gives null.
    EXPECT_EQ(toolbar->toolbarItemForId(40)->title(), std::nullopt);
    EXPECT_EQ(toolbar->groupItemForId(5), nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(toolbar->alignmentSelector()->imageForSegment(i).isNull()) << i;
}

TEST_F(WordToolbar, PlainTextDisablesTheFormattingGroupsOnly) {
    for (const std::string ext : {"txt", "docx", "doc"}) {
        SCOPED_TRACE(ext);
        // Drops the previous pass's screen and toolbar before Open makes new ones; in the first
        // pass there is nothing to drop.
        TearDown();
        Open(ext);
        std::vector<int> states;
        for (const auto& item : toolbar->standardToolbarItems())
            states.push_back(item->state());
        const bool plain = ext == "txt";
        // 2 is the disabled state. The text file gives 0, 2, 2, 2, 0, leaving the file and tools
        // groups usable; the other two kinds give five zeros.
        EXPECT_EQ(states, (std::vector<int>{0, plain ? 2 : 0, plain ? 2 : 0, plain ? 2 : 0, 0}));
        // The toolbar's own refresh keeps them so.
        toolbar->toolbar().refreshItemsState();
        EXPECT_EQ(toolbar->standardToolbarItems()[1]->state(), plain ? 2 : 0);
    }
}

TEST_F(WordToolbar, SegmentsShowTheSelectionsCharacterFormat) {
    Open("docx");
    // `given` formats the document before the selection is made. The rows share one document and
    // formats carry over, so their order matters: the plain row has to come first.
    struct Row {
        const char* what;
        std::function<void()> given;
        uint32_t start, end;
        bool bold, italic, underline;
    };
    const Row rows[] = {
        {"plain", nullptr, 0, 10, false, false, false},
        {"partly bold",
         [&] {
             // Makes "alpha" bold but not " beta", so over 0 to 10 the bold is mixed and its
             // segment must show as off.
             Format(0, 5,
                    [](auto* f) { pgw_char_format_set_boolean_value(f, kPgwCharBold, true); });
         },
         0, 10, false, false, false},
        {"bold and italic throughout",
         [&] {
             // Covers the whole first paragraph, including the part the row before made bold, so
             // both attributes now hold throughout.
             Format(0, 10, [](auto* f) {
                 pgw_char_format_set_boolean_value(f, kPgwCharBold, true);
                 pgw_char_format_set_boolean_value(f, kPgwCharItalic, true);
             });
         },
         0, 10, true, true, false},
        {"double underline",
         [&] {
             // Works on the second paragraph, which no earlier row formatted. The underline is a
             // number, not a flag, and the double one must light the segment as well. The
             // selection 12 to 20 lies inside the formatted 11 to 22.
             Format(11, 22,
                    [](auto* f) { pgw_char_format_set_uint_value(f, kPgwCharUnderline, 3); });
         },
         12, 20, false, false, true},
    };
    // In the order of the segments, so the index serves for the segment, the picture's name and
    // the expected state.
    const char* names[3] = {"bold", "italic", "underline"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // An empty function tests false, which lets the plain row leave the document alone.
        if (row.given)
            row.given();
        Select(row.start, row.end);
        OpenGroup(wordscreen::kCharacterGroup);
        controls::SegmentedControl* control = toolbar->boldItalicUnderlineSelector();
        const bool on[3] = {row.bold, row.italic, row.underline};
        for (int i = 0; i < 3; ++i) {
            // For example, segment 0 over bold text expects "bold_selected.png", and over partly
            // bold text "bold_unselected.png".
            const std::string image =
                std::string(names[i]) + (on[i] ? "_selected.png" : "_unselected.png");
            EXPECT_EQ(control->imageForSegment(i),
                      UIUtils::controlIconNamed(image, device).toImage())
                << image;
        }
        // The state is shown by the pictures alone. Bold, italic and underline can hold together,
        // which one selected index could not express.
        EXPECT_EQ(control->selectedSegmentIndex(), -1);
    }
}

TEST_F(WordToolbar, TabletSegmentsAreTinted) {
    // Set before Open, so the toolbar is built for a tablet from the start.
    device.SetIdiom(InterfaceIdiom::Tablet);
    Open("docx");
    Select(0, 3);
    OpenGroup(wordscreen::kCharacterGroup);
    const QImage shown = toolbar->boldItalicUnderlineSelector()->imageForSegment(0);
    // Comparing QImages also compares their formats, so the untinted picture is first brought to
    // the format of the shown one; the format alone then cannot make them differ.
    EXPECT_NE(shown, UiImage("bold_unselected.png").convertToFormat(shown.format()));
    EXPECT_EQ(shown, UIUtils::controlIconNamed("bold_unselected.png", device).toImage());
}

TEST_F(WordToolbar, AlignmentSegmentShowsTheAlignmentOrNoneWhenMixed) {
    Open("docx");
    // `segment` is the index expected to be selected, or -1 for none.
    struct Row {
        uint32_t first, second; // the two paragraphs' alignments
        uint32_t start, end;
        int segment;
    };
    // 0 to 15 reaches into both paragraphs, so alignments 1 and 2 give -1 there, while 1 and 1
    // give 1. 2 to 4 stays in the first paragraph and shows its 2 despite the other's 0; 13 to 15
    // stays in the second and shows its 4.
    const Row rows[] = {
        {0, 0, 0, 15, 0}, {1, 1, 0, 15, 1}, {2, 0, 2, 4, 2}, {1, 2, 0, 15, -1}, {3, 4, 13, 15, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.segment);
        // Both paragraphs are set in each row, so nothing carries over from the row before.
        Align(0, row.first);
        Align(12, row.second);
        Select(row.start, row.end);
        OpenGroup(wordscreen::kParagraphGroup);
        EXPECT_EQ(toolbar->alignmentSelector()->selectedSegmentIndex(), row.segment);
    }
}

TEST_F(WordToolbar, OtherGroupsItemsAndFindItemsReachTheirHandlersByTag) {
    Open("docx");
    std::vector<std::pair<std::string, int>> calls;
    // The controller's handlers are swapped for recorders, so a press is noted with its tag
    // instead of being carried out.
    controller().fileManagementChoiceSelected = [&](int tag) { calls.push_back({"file", tag}); };
    controller().toolChoiceSelected = [&](int tag) { calls.push_back({"tool", tag}); };
    controller().findChoiceSelected = [&](int tag) { calls.push_back({"find", tag}); };
    // A press names the entry by its place in the list, but the handler gets its tag: entry 0 of
    // the file group arrives as 5, entry 2 of the tools group as 22.
    for (int entry = 0; entry < 4; ++entry) {
        OpenGroup(wordscreen::kFileGroup);
        toolbar->toolbar().popupItemPressed(entry);
    }
    for (int entry = 0; entry < 3; ++entry) {
        OpenGroup(wordscreen::kToolsGroup);
        toolbar->toolbar().popupItemPressed(entry);
    }
    // Puts the find items in the bar in place of the groups. They are plain buttons, so choosing
    // place 0, 1 or 2 calls the find handler directly with 25, 26 or 27.
    toolbar->showFindToolbarItems(true);
    ASSERT_EQ(toolbar->toolbar().items(), toolbar->findToolbarItems());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(toolbar->findToolbarItems()[size_t(i)]->bordered());
        toolbar->toolbar().baseItemSelected(i);
    }
    toolbar->showFindToolbarItems(false);
    EXPECT_EQ(toolbar->toolbar().items(), toolbar->standardToolbarItems());
    const std::vector<std::pair<std::string, int>> expected = {
        {"file", 5},  {"file", 6},  {"file", 7},  {"file", 8},  {"tool", 23},
        {"tool", 24}, {"tool", 22}, {"find", 25}, {"find", 26}, {"find", 27}};
    EXPECT_EQ(calls, expected);

    // The three "More..." items open the text attributes screen on their page, anchored at
    // their group, and edit nothing themselves.
    std::vector<std::pair<int, int>> opened;
    controller().showTextAttributes = [&](int type, int group) { opened.push_back({type, group}); };
    // Taken before the presses, so that an edit made by any of them would show.
    const uint64_t edits = controller().editCount();
    // Pairs of group and entry place, naming the last entry of each list: ids 13, 17 and 21. The
    // page asked for is one less than the group, so group 1 opens page 0.
    for (const auto& [group, entry] : {std::pair{1, 4}, {2, 3}, {3, 3}}) {
        OpenGroup(group);
        toolbar->toolbar().popupItemPressed(entry);
    }
    EXPECT_EQ(opened, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(controller().editCount(), edits);
}

} // namespace word_toolbar_test

namespace word_toolbar_test {

TEST_F(WordToolbar, CommandsThatCannotApplyReportOnceAndLeaveTheDocument) {
    Open("docx");
    Select(0, 5);
    // The selection's bold, colour and alignment as the engine answers.
    auto state = [&] {
        // The lock is taken for each reading and released on return, so it is not held while the
        // commands below run.
        PagewellFile& file = *controller().file();
        std::lock_guard<PagewellFile> hold(file);
        pgw_char_format* chars = nullptr;
        pgw_para_format* para = nullptr;
        bool bold = false;
        ost_rgb_value colour{};
        // Starts outside the 0 to 4 of the alignment segments, so a value that was not filled in
        // cannot pass for a real alignment.
        uint32_t alignment = 99;
        EXPECT_EQ(pgw_file_get_character_format(file.file(), &chars), kResultOk);
        (void)pgw_char_format_get_boolean_value(chars, kPgwCharBold, &bold);
        (void)pgw_char_format_get_rgb_value(chars, kPgwCharTextColor, &colour);
        EXPECT_EQ(pgw_file_get_paragraph_format(file.file(), &para), kResultOk);
        (void)pgw_para_format_get_uint_value(para, kPgwParaAlignment, &alignment);
        pgw_release_character_format(&chars);
        pgw_release_paragraph_format(&para);
        return std::make_tuple(bold, colour.red, colour.green, colour.blue, alignment);
    };
    const auto before = state();
    // Alerts are counted from here on, so any raised while opening do not matter.
    const size_t alerts = world.alerts.Alerts().size();
    // An attribute the toggle does not know is refused, and reported once.
    EXPECT_NE(controller().toggleCharFormatAttribute(kPgwCharFontSize), kResultOk);
    EXPECT_EQ(world.alerts.Alerts().size(), alerts + 1);
    // A colour of two components and segments out of range do nothing at all.
    const float two[2] = {1, 0};
    controller().colorPickerViewSetColor(wordscreen::kTextColorPickerTag, two, 2);
    // The valid segments are 0 to 2 for the character control and 0 to 4 for alignment, so 3 and 5
    // are the first values past the end. The alignment call still returns success.
    controller().boldItalicUnderlineSelected(3);
    EXPECT_EQ(controller().alignmentSelected(5), kResultOk);
    EXPECT_EQ(state(), before);
    // Still one more than at the start: unlike the refused toggle, these three calls raise no
    // alert.
    EXPECT_EQ(world.alerts.Alerts().size(), alerts + 1);
    // The same reading sees an applied command.
    const float red[3] = {1, 0, 0};
    controller().colorPickerViewSetColor(wordscreen::kTextColorPickerTag, red, 3);
    // The selection was not bold, so the toggle turns bold on.
    EXPECT_EQ(controller().toggleCharFormatAttribute(kPgwCharBold), kResultOk);
    // The colour's 1.0 is read back as 255, and the alignment stays as it was. This shows that the
    // unchanged readings above were not just a blind reader.
    EXPECT_EQ(state(),
              std::make_tuple(true, uint8_t(255), uint8_t(0), uint8_t(0), std::get<4>(before)));
}

} // namespace word_toolbar_test

namespace word_toolbar_test {

/// The toolbar as the screen shows it: at the foot of the window, the document above it; the
/// bold segment applies to the selection and closes the popup list it sits in.
TEST(WordToolbarScreen, SitsUnderTheDocumentAndItsSegmentClosesThePopup) {
    app_test::EnsureQtApp();
    World world;
    // Declared before the screen and so destroyed after it; the screen's services point to it.
    QtScheduler scheduler;
    world.services.scheduler = &scheduler;
    // Queues the task on the application object, so it runs from the event loop and not inside the
    // caller. It therefore needs events to be processed, as the waiting loop below does.
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    const std::string doc = world.dir / "Documents/Bar.docx";
    fs::copy_file(OSTX_SOURCE_DIR "/app/files/resources/blank.docx", doc);
    fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write);
    auto screen = PagewellDocumentScreen::Make(doc, 0, world.services);
    ASSERT_NE(screen, nullptr);
    screen->resize(320, 480);
    screen->show();
    screen->DidAppear();
    QElapsedTimer wait;
    wait.start();
    // Gives the screen up to 30 seconds to settle. qWait keeps processing events between looks,
    // without which the queued tasks would not run.
    while (!screen->settled() && wait.elapsed() < 30000)
        QTest::qWait(10);
    ASSERT_TRUE(screen->settled());
    controls::BMPopupToolbar& bar = screen->toolbar().toolbar();
    const QRect barFrame = bar.geometry();
    // QRect::bottom() is the last row inside the rectangle, so one more is the edge: the bar ends
    // exactly at the window's height of 480.
    EXPECT_EQ(barFrame.bottom() + 1, 480);
    EXPECT_GT(barFrame.height(), 0);
    // The document view ends where the bar begins, with neither a gap nor an overlap.
    EXPECT_EQ(screen->pagewellView().geometry().bottom() + 1, barFrame.top());

    PagewellFile& file = *screen->controller().file();
    {
        // Held in a block of its own, so the file is free again before the segment is pressed.
        std::lock_guard<PagewellFile> hold(file);
        ASSERT_EQ(pgw_file_enter_text(file.file(), reinterpret_cast<const uint16_t*>(u"bold me")),
                  kResultOk);
        // Selects the word "bold", the first four of the seven characters typed.
        ASSERT_EQ(pgw_file_set_selection(file.file(), kPgwViewMain, 0, 4), kResultOk);
    }
    bar.baseItemSelected(wordscreen::kCharacterGroup);
    // The segment sits in this list, so the list must be open before the press for its closing to
    // prove anything.
    ASSERT_NE(bar.popupList(), nullptr);
    // Segment 0 is bold. The press goes through the control, so the toolbar's own wiring to the
    // document is tested too.
    screen->toolbar().boldItalicUnderlineSelector()->pressSegment(0);
    EXPECT_EQ(bar.popupList(), nullptr);
    std::lock_guard<PagewellFile> hold(file);
    pgw_char_format* format = nullptr;
    ASSERT_EQ(pgw_file_get_character_format(file.file(), &format), kResultOk);
    // Starts false, so the true expected below has to come from the document.
    bool bold = false;
    EXPECT_EQ(pgw_char_format_get_boolean_value(format, kPgwCharBold, &bold), kResultOk);
    EXPECT_TRUE(bold);
    pgw_release_character_format(&format);
}

} // namespace word_toolbar_test
