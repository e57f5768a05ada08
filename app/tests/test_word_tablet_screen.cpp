// The word screen's tablet form: its toolbar's items, the two popovers, the file-options table
// (only "Send" does more than closing) and the view that wraps the document view.
#include "appbase/scheduler.h"
#include "app/ui/document-hand-over.h"
#include "app/ui/mailer.h"
#include "app/ui/ui-utils.h"
#include "app/wordproc/pagewell-document-view-controller-tablet.h"
#include "app/wordproc/pagewell-tablet-view.h"
#include "app/wordproc/pagewell-view.h"
#include "qt-test-env.h"
#include "word-screen-driver.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace word_tablet_screen_test {

using word_screen_driver::World;
using Controller = PagewellDocumentViewControllerTablet;

/// Keeps the popover on top and the navigation bar's state.
class PopoverNavigator : public word_screen_driver::CountingNavigator {
public:
    // Takes ownership of the screen. A popover already there is destroyed by the assignment
    // without counting as dismissed, so a test can tell a replacement from a proper dismissal.
    void PresentPopover(std::unique_ptr<Screen> screen, const RectF&) override {
        popover = std::move(screen);
        presented++;
    }
    // Destroys the screen it held, so pointers got from Popover() are dead afterwards. The count
    // rises even if no popover was up.
    void DismissPopover() override {
        popover.reset();
        dismissed++;
    }
    Screen* Popover() const override { return popover.get(); }
    // Keeps the last value and ignores whether the change was animated.
    void SetNavigationBarHidden(bool hidden, bool) override { barHidden = hidden; }
    std::unique_ptr<Screen> popover;
    int presented = 0, dismissed = 0;
    bool barHidden = false;
};

// A mailer that is available and sends at once: the done callback runs inside Compose, so a test
// can read the count straight after the press without pumping the event loop.
class CountingMailer : public IMailer {
public:
    MailAvailability Availability() const override { return MailAvailability::Available; }
    void Compose(const MailMessage&,
                 std::function<void(MailResult, const std::string&)> done) override {
        composed++;
        done(MailResult::Sent, {});
    }
    int composed = 0;
};

// Accepts whatever it is given and counts it; the options test uses the count to show that "Open
// In" handed nothing over.
class CountingHandOver : public IDocumentHandOver {
public:
    bool HandOver(const std::string&, const std::string&) override {
        handed++;
        return true;
    }
    int handed = 0;
};

// Reads in binary, so the comparison is byte for byte. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// A tablet screen on a small text document, its host on the popover navigator.
struct TabletScreen {
    // The services and the host are given the addresses of this object's own members, so a
    // TabletScreen must stay where it was built and not be copied.
    TabletScreen() {
        app_test::EnsureQtApp();
        path = world.dir / "Documents/Harbour notes.txt";
        std::ofstream(path, std::ios::binary) << "Harbour notes\n";
        device.SetIdiom(InterfaceIdiom::Tablet);
        // The fakes go into the services before the controller is made, because the controller is
        // handed the services at its creation.
        world.services.device = &device;
        world.services.mailer = &mailer;
        world.services.handOver = &handOver;
        host.SetNavigator(&navigator);
        // The result may be null, so each test asserts the controller before using it.
        controller = Controller::initWithFilePath(path, 0, world.services, host);
    }
    // Appearing starts the opening, which finishes later; the world is pumped until the state is
    // kOpen. Tests that need the text call this, the toolbar and popover tests do without.
    bool Open() {
        controller->viewDidAppear();
        return world.PumpUntil(
            [this] { return controller->state() == PagewellDocumentViewController::State::kOpen; });
    }

    World world;
    FixedDeviceProfile device;
    CountingMailer mailer;
    CountingHandOver handOver;
    PopoverNavigator navigator;
    browser_fakes::FakeScreen host{"word", ScreenArgs{}};
    std::string path;
    // Declared last and so destroyed first, while the host, the navigator and the services it was
    // given still exist.
    std::unique_ptr<Controller> controller;
};

// Puts an item on one line so that a whole toolbar compares as a list of strings. A button shows
// its image, or its title in quotes if it has no image: tag 3 gives "3 'Harbour notes' plain", tag
// 1 gives "1 new.png bordered".
std::string Describe(const TabletToolbarItem& item) {
    switch (item.kind) {
    case TabletToolbarItem::Kind::kFlexibleSpace:
        return "space";
    case TabletToolbarItem::Kind::kUndoRedo:
        return std::to_string(item.tag) + " undo/redo";
    case TabletToolbarItem::Kind::kButton:
        break;
    }
    return std::to_string(item.tag) + " " +
           (item.image.empty() ? "'" + item.title + "'" : item.image) +
           (item.style == TabletToolbarItem::Style::kBordered ? " bordered" : " plain") +
           (item.enabled ? "" : " disabled");
}

// Items 0 to 6 with their tags, images and styles, in the toolbar's order with the title
// between two flexible spaces; built once.
TEST(WordTabletScreen, ToolbarItemsInOrderWithTheirTags) {
    TabletScreen t;
    ASSERT_TRUE(t.controller);
    t.controller->initToolbarItems();
    // The second call must add nothing: if it appended again, the list below would have eighteen
    // entries instead of nine.
    t.controller->initToolbarItems();
    std::vector<std::string> items;
    for (const TabletToolbarItem& item : t.controller->defaultTabletToolbarItems())
        items.push_back(Describe(item));
    EXPECT_EQ(items, (std::vector<std::string>{
                         "0 backArrow.png bordered", "1 new.png bordered", "2 undo/redo", "space",
                         "3 'Harbour notes' plain", "space", "4 fileInfo_unselected.png bordered",
                         "5 gears.png bordered", "6 fullscreenEnteriPad.png bordered"}));
    // Ids just outside 0 to 6 on both sides find no item.
    EXPECT_FALSE(t.controller->toolbarItemForId(7));
    EXPECT_FALSE(t.controller->toolbarItemForId(-1));
    ASSERT_TRUE(t.controller->undoRedoButtons());
    EXPECT_EQ(t.controller->undoRedoButtons()->images,
              (std::array<std::string, 2>{"undo_unselected.png", "redo_unselected.png"}));
    EXPECT_TRUE(t.controller->undoRedoButtons()->momentary);
}

// The file-options item opens the four-row table in a 320-point popover; the title opens the
// details in its place; items 4, 5 and 6 do nothing.
TEST(WordTabletScreen, PopoversReplaceEachOtherAndOtherItemsDoNothing) {
    TabletScreen t;
    ASSERT_TRUE(t.controller);
    // 2 is the undo/redo entry and 99 belongs to no item; like 4, 5 and 6 they must neither
    // present a popover nor pop the screen.
    for (const int tag : {4, 5, 6, 2, 99})
        t.controller->toolbarItemPressed(tag);
    EXPECT_EQ(t.navigator.presented, 0);
    EXPECT_EQ(t.navigator.pops, 0);

    t.controller->toolbarItemPressed(Controller::kNew);
    ASSERT_NE(t.controller->currentPopover(), nullptr);
    // Four rows of 44 points make a height of 176.
    EXPECT_EQ(t.controller->currentPopover()->PopoverContentSize(),
              (std::pair<double, double>{320, 4 * 44}));
    // Kept for its address alone: the next press destroys this screen, so it must not be
    // dereferenced after that.
    Screen* options = t.controller->currentPopover();

    t.controller->toolbarItemPressed(Controller::kTitle);
    EXPECT_EQ(t.navigator.dismissed, 1) << "the options popover went first";
    ASSERT_NE(t.controller->currentPopover(), nullptr);
    EXPECT_NE(t.controller->currentPopover(), options);
    EXPECT_EQ(t.navigator.presented, 2);

    // Leaving the screen closes the popover the title opened and leaves the navigation bar shown;
    // appearing again hides the bar.
    t.controller->viewWillDisappear(false);
    EXPECT_EQ(t.controller->currentPopover(), nullptr);
    EXPECT_FALSE(t.navigator.barHidden);
    t.controller->viewWillAppear(false);
    EXPECT_TRUE(t.navigator.barHidden);
}

// The options table: Save, Save As, Send and Open In; only Send does more than close the
// popover (with the edit unsaved it asks for a save first); tables of other tags are empty.
TEST(WordTabletScreen, OnlySendDoesMoreThanClosing) {
    TabletScreen t;
    ASSERT_TRUE(t.controller);
    ASSERT_TRUE(t.Open());
    // Leaves an unsaved edit, so a Save that really wrote would change the file on disk.
    ASSERT_EQ(word_screen_driver::TypeInto(*t.controller, u"Tide "), kResultOk);
    // Read after the typing, so it holds the file as it stands while the edit is still in memory.
    const std::string before = ReadAll(t.path);

    EXPECT_EQ(t.controller->numberOfRowsInTable(999), 0);
    ASSERT_EQ(t.controller->numberOfRowsInTable(Controller::kFileOptionsTableTag), 4);
    std::vector<std::string> rows;
    for (int row = 0; row < 4; ++row) {
        const TableCell cell = t.controller->cellForRow(Controller::kFileOptionsTableTag, row);
        rows.push_back(cell.text + " " + cell.image);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Save save_unselected.png", "Save As saveAs_unselected.png",
                        "Send send_unselected.png", "Open In send_unselected.png"}));

    // Save, Save As and Open In. The popover is opened anew in each pass because choosing a row
    // closes it.
    for (const int row : {0, 1, 3}) {
        t.controller->toolbarItemPressed(Controller::kNew);
        ASSERT_NE(t.controller->currentPopover(), nullptr);
        t.controller->didSelectRow(Controller::kFileOptionsTableTag, row);
        EXPECT_EQ(t.controller->currentPopover(), nullptr) << row;
    }
    EXPECT_EQ(ReadAll(t.path), before) << "Save only closed the popover";
    EXPECT_TRUE(t.world.saveAsShown.empty());
    EXPECT_EQ(t.handOver.handed, 0);
    EXPECT_TRUE(t.world.alerts.Alerts().empty());

    // Send with the edit still unsaved closes the popover and raises the save-first warning. The
    // mailer is not reached, as the total of one at the end shows.
    t.controller->toolbarItemPressed(Controller::kNew);
    t.controller->didSelectRow(Controller::kFileOptionsTableTag, 2);
    EXPECT_EQ(t.controller->currentPopover(), nullptr);
    ASSERT_EQ(t.world.alerts.Alerts().size(), 1u);
    EXPECT_EQ(t.world.alerts.Alerts()[0].request.title, UIUtils::saveBeforeSendWarning().title);
    // With the edit saved, the same row goes on to the mailer.
    ASSERT_EQ(t.controller->saveDocument(), kResultOk);
    t.controller->toolbarItemPressed(Controller::kNew);
    t.controller->didSelectRow(Controller::kFileOptionsTableTag, 2);
    EXPECT_EQ(t.mailer.composed, 1);
}

// Every orientation on a tablet; on a phone all but upside down.
TEST(WordTabletScreen, Autorotation) {
    TabletScreen t;
    ASSERT_TRUE(t.controller);
    const InterfaceOrientation all[] = {
        InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown,
        InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight};
    for (const InterfaceOrientation o : all)
        EXPECT_TRUE(t.controller->shouldAutorotateToInterfaceOrientation(o));
    // The idiom changes under the same controller, so its answer has to follow the device profile
    // at the time of the call, not at creation.
    t.device.SetIdiom(InterfaceIdiom::Phone);
    for (const InterfaceOrientation o : all)
        EXPECT_EQ(t.controller->shouldAutorotateToInterfaceOrientation(o),
                  o != InterfaceOrientation::PortraitUpsideDown);
}

// The wrapped document view covers the wrapper's bounds, also after a resize.
TEST(WordTabletScreen, TabletViewKeepsTheDocumentViewCoveringIt) {
    app_test::EnsureQtApp();
    ManualScheduler scheduler;
    // The wrapper's offset of 10,20 must not show up in the child: a child's geometry is in its
    // parent's coordinates and starts at 0,0.
    PagewellTabletView tablet(QRect(10, 20, 768, 1004));
    // Qt holds back the resize event of a hidden widget until it is shown, so the wrapper has to
    // be visible for the resize below to reach it at once.
    tablet.show();
    // Starts at 100 by 100, so the expected size can come from the wrapper alone. Once
    // setPagewellView has made the wrapper its parent, Qt deletes the view with it.
    auto* view = new PagewellView(QRect(0, 0, 100, 100), scheduler);
    tablet.setPagewellView(view);
    EXPECT_EQ(view->parentWidget(), &tablet);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 768, 1004));
    tablet.resize(1024, 748);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 1024, 748));
}

} // namespace word_tablet_screen_test
