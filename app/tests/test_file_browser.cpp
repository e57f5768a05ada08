// The browser base on a fake data source and a fake list: the multi-deletion walk, the sort
// sheet, the toolbars, optional operations left out, swipe deletion, taps and the screens
// asked of the factory.
#include "appbase/console-log.h"
#include "appbase/file-search.h"
#include "app/ui/file-browser.h"
#include "app/ui/mailer.h"
#include "app/ui/navigator.h"
#include "app/ui/ui-utils.h"
#include "browser-fakes.h"

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

namespace file_browser_test {

// Drives a FileBrowserViewController subclass over rows held in a vector and checks what it asks
// of its data source, view and services. Fixture connects source, browser and view and lets the
// browser appear; the tests then call the browser as a list or a button would. Results are read
// from the requests the source recorded, the row changes the fake view recorded, and the browser's
// own marks and toolbars. The source classes differ in the optional interfaces they inherit, which
// decides whether deleting, swiping and locking are possible. Sources are declared before the
// browser that points to them and so outlive it.
struct Item {
    std::string name;
    int type = kFileItemFile;
    uint64_t size = 0;
};

/// Answers only the required operations.
class BasicSource : public FileBrowserDataSource {
public:
    explicit BasicSource(std::vector<Item> items) : items(std::move(items)) {}
    int itemCount() const override { return int(items.size()); }
    int itemTypeAtIndex(int i) const override { return items[size_t(i)].type; }
    uint64_t itemSizeAtIndex(int i) const override { return items[size_t(i)].size; }
    std::string itemDisplayNameAtIndex(int i) const override { return items[size_t(i)].name; }
    std::string itemDescriptionAtIndex(int) override { return "Document"; }
    std::string itemIconAtIndex(int) override { return "icon.png"; }
    std::optional<FileDate> itemModifiedDateAtIndex(int) const override { return std::nullopt; }
    std::string localFilePathAtIndex(int i) const override { return "/f/" + items[size_t(i)].name; }
    int sortMethod() const override { return method; }
    // Logs the call before sorting. A test that assigns `method` directly leaves `methods`
    // untouched, so the vector lists just the choices that came through the browser.
    void setSortMethod(int m) override {
        method = m;
        methods.push_back(m);
        // Reversed orders list the items backwards, so that titles move.
        std::sort(items.begin(), items.end(), [m](const Item& a, const Item& b) {
            // Names alone decide the order whatever the method, so choosing Size lists a, b, c
            // just as Filename does; only the reversed half changes the direction.
            return m >= kSortReversed ? b.name < a.name : a.name < b.name;
        });
    }

    std::vector<Item> items;
    int method = 0;
    std::vector<int> methods;
};

/// Also deletes (failing for the names in `failing`) and says which items are editable.
class FullSource : public BasicSource,
                   public FileBrowserDeletion,
                   public FileBrowserItemEditability {
public:
    using BasicSource::BasicSource;
    // The index is noted before a refusal is decided, so `asked` also holds attempts that failed.
    // It is the index at the time of the call, after earlier erasures have shifted the rows.
    bool deleteItemAtIndex(int i) override {
        asked.push_back(i);
        if (failing.count(items[size_t(i)].name) != 0)
            return false;
        items.erase(items.begin() + i);
        return true;
    }
    bool itemEditableAtIndex(int i) const override {
        return locked.count(items[size_t(i)].name) == 0;
    }
    std::vector<int> asked;
    std::set<std::string> failing;
    std::set<std::string> locked;
};

/// Deletes but does not say which items are editable.
class DeletingSource : public BasicSource, public FileBrowserDeletion {
public:
    using BasicSource::BasicSource;
    bool deleteItemAtIndex(int i) override {
        items.erase(items.begin() + i);
        return true;
    }
};

using browser_fakes::FakeNavigator;
using browser_fakes::FakeScreen;
using browser_fakes::FakeView;

class TestBrowser : public FileBrowserViewController {
public:
    using FileBrowserViewController::FileBrowserViewController;
    std::string title() const override { return "Files"; }
    bool canSaveHere() const override { return saveHere; }
    std::string localFileSystemPath() const override { return "/f"; }
    // Notes the row in place of opening a file, so an empty `opened` after a tap shows that the
    // browser did not take the tap as a request to open.
    void selectedItemAtIndexPath(int, int row) override { opened.push_back(row); }
    bool saveHere = true;
    std::vector<int> opened;
};

std::vector<Item> ThreeFiles() {
    return {
        {"a.doc", kFileItemFile, 10}, {"b.doc", kFileItemFile, 20}, {"c.doc", kFileItemFile, 30}};
}

// `browser` has to stay declared before `view`: members are built in declaration order, and the
// view's constructor takes the browser.
struct Fixture {
    // The source arrives as a plain FileBrowserDataSource pointer, so the browser has to discover
    // deletion and editability from the object itself at run time.
    explicit Fixture(FileBrowserDataSource* source, FileBrowserServices services = {})
        : browser(std::move(services)), view(browser) {
        browser.setDataSource(source);
        browser.SetView(&view);
        // The browser has its source and its view by the time it appears; the tests read toolbars
        // and rows after this point.
        browser.viewWillAppear();
    }
    // Sends plain taps, which toggle marks only while the browser is editing. A second tap on a
    // marked row unmarks it, and outside edit mode the same call would open the file.
    void Mark(std::initializer_list<int> rows) {
        for (int r : rows)
            browser.didSelectRow(0, r);
    }
    TestBrowser browser;
    FakeView view;
};

// Covers the gap between the indexes the source needs, which move as items vanish, and those the
// view needs, which are the rows as they stood before the deletion.
TEST(FileBrowser, MarkedRowsAreDeletedByShiftingIndexes) {
    FullSource source(ThreeFiles());
    Fixture f(&source);
    f.browser.setEditing(true, true);
    f.Mark({0, 2});
    EXPECT_EQ(f.browser.selectionCount(), 2);
    // Index 1 is the garbage button, which stands between two flexible spaces in the edit toolbar.
    EXPECT_EQ(f.browser.toolbarItems()[1].title, "Delete (2)");
    f.browser.deleteSelectedItems();
    // a.doc goes at index 0, which moves c.doc from row 2 to row 1, so the second request is for
    // 1. Asking for 2 again would run past the two items left.
    EXPECT_EQ(source.asked, (std::vector<int>{0, 1}));
    ASSERT_EQ(f.view.deleted.size(), 1u);
    // The view hears of both rows in one batch and by their old numbers, 0 and 2, not by the
    // shifted 0 and 1.
    EXPECT_EQ(f.view.deleted[0], (std::vector<int>{0, 2}));
    EXPECT_FALSE(f.view.slid[0]); // fading
    EXPECT_EQ(f.view.titles, (std::vector<std::string>{"b.doc"}));
    EXPECT_EQ(f.browser.selectionCount(), 0);
    // The marks keep one entry per remaining item, so after two deletions out of three there is a
    // single false, not an empty vector.
    EXPECT_EQ(f.browser.itemSelection(), (std::vector<bool>{false}));
    EXPECT_EQ(f.browser.toolbarItems()[1].title, "Delete");
    EXPECT_FALSE(f.browser.toolbarItems()[1].enabled);
}

TEST(FileBrowser, AFailedDeletionStaysMarkedAndTheRestGoes) {
    FullSource source(ThreeFiles());
    source.failing = {"a.doc"};
    Fixture f(&source);
    f.browser.setEditing(true, true);
    f.Mark({0, 1});
    f.browser.deleteSelectedItems();
    // A refused deletion shifts nothing: a.doc stays at 0, so b.doc is still found at 1. Only a
    // success moves the later indexes down.
    EXPECT_EQ(source.asked, (std::vector<int>{0, 1}));
    ASSERT_EQ(f.view.deleted.size(), 1u);
    EXPECT_EQ(f.view.deleted[0], (std::vector<int>{1}));
    EXPECT_EQ(f.view.titles, (std::vector<std::string>{"a.doc", "c.doc"}));
    // The entry for b.doc is removed from the marks along with its row, so a.doc keeps its true
    // and c.doc, now row 1, keeps its false.
    EXPECT_EQ(f.browser.itemSelection(), (std::vector<bool>{true, false}));
    EXPECT_EQ(f.browser.selectionCount(), 1);
    EXPECT_EQ(f.browser.toolbarItems()[1].title, "Delete (1)");
    EXPECT_TRUE(f.browser.toolbarItems()[1].enabled);
    // The mark still works: unmarking the failed row empties the selection.
    f.Mark({0});
    EXPECT_EQ(f.browser.toolbarItems()[1].title, "Delete");
}

TEST(FileBrowser, SortSheetFlipsBetweenAMethodAndItsReverse) {
    BasicSource source(ThreeFiles());
    RecordingAlerts alerts;
    FileBrowserServices services;
    services.alerts = &alerts;
    Fixture f(&source, services);
    // The four buttons stand for methods 0, 3, 2 and 1 in sheet order, and a reverse is the method
    // plus 7. Choosing Size from 2 gives 9, and again from 9 gives 2. From 5, which no button
    // yields, Filename gives plain 0.
    struct Step {
        int method; // the source's method before the choice
        int button; // 0 Filename, 1 Last Modified, 2 Size, 3 Type, 4 Cancel
        int want;
    } steps[] = {{0, 2, 2},  {2, 2, 9},  {9, 2, 2}, {8, 3, 1}, {1, 3, 8},
                 {3, 1, 10}, {10, 1, 3}, {5, 0, 0}, {0, 0, 7}};
    for (const Step& s : steps) {
        // Set behind the browser's back so that the steps stay independent: a wrong result in one
        // step does not carry over into the next.
        source.method = s.method;
        f.browser.showSortSheet();
        const AlertRequest* sheet = alerts.Last();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->tag, kSortSheetTag);
        EXPECT_EQ(sheet->style, AlertRequest::Style::kActionSheet);
        EXPECT_EQ(sheet->title, "Choose Sort Method:");
        EXPECT_EQ(sheet->buttons, (std::vector<std::string>{"Filename", "Last Modified", "Size",
                                                            "Type", "Cancel"}));
        ASSERT_TRUE(alerts.PressTagged(kSortSheetTag, s.button));
        EXPECT_EQ(source.method, s.want) << "from " << s.method << " button " << s.button;
    }
    // Cancel and a dismissal change nothing.
    const size_t calls = source.methods.size();
    f.browser.showSortSheet();
    ASSERT_TRUE(alerts.PressTagged(kSortSheetTag, 4));
    f.browser.showSortSheet();
    ASSERT_TRUE(alerts.PressTagged(kSortSheetTag, kAlertDismissed));
    // Comparing the number of calls, not the method, also catches a Cancel that sets the current
    // method a second time.
    EXPECT_EQ(source.methods.size(), calls);
}

TEST(FileBrowser, SortingReplacesTheRowsWhoseTitleMoved) {
    BasicSource source(ThreeFiles());
    Fixture f(&source);
    // Calls the handler directly because this fixture has no alert service to show a sheet. The
    // source starts at method 0, so choosing Filename again gives 0 + 7 = 7.
    f.browser.actionSheetDidDismiss(kSortSheetTag, 0, 4); // name again: reversed
    EXPECT_EQ(source.method, 7);
    // a b c became c b a: rows 0 and 2 changed, row 1 kept its title.
    EXPECT_EQ(f.view.replaced, (std::vector<int>{0, 2}));
    EXPECT_EQ(f.view.titles, (std::vector<std::string>{"c.doc", "b.doc", "a.doc"}));
}

TEST(FileBrowser, AnotherSheetIsLoggedAndIgnored) {
    BasicSource source(ThreeFiles());
    Fixture f(&source);
    ConsoleCapture capture;
    // Button 0 would reverse the order if the tag were ignored, so the empty `methods` shows that
    // the tag is checked before the choice is used.
    f.browser.actionSheetDidDismiss(7, 0, 4);
    EXPECT_TRUE(source.methods.empty());
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                   "Unrecognized action sheet in FileBrowserViewController!"}));
    // A choice beyond the sheet's buttons falls back to 0, while 5 is passed through unchanged.
    EXPECT_EQ(FileBrowserViewController::SortMethodForSheetChoice(9), 0);
    EXPECT_EQ(FileBrowserViewController::SortMethodForSheetChoice(5), 5);
}

// Reduces a toolbar to its image names and spaces, so that comparisons of layout do not depend on
// titles or on whether a button is enabled.
std::vector<std::string> Shape(const std::vector<BarItem>& items) {
    std::vector<std::string> out;
    for (const BarItem& item : items)
        out.push_back(item.kind == BarItem::Kind::FlexibleSpace ? "space" : item.image);
    return out;
}

TEST(FileBrowser, ToolbarsFollowEditableAndCanSaveHere) {
    // The two flags act separately: `editable` decides the toolbar's presence, the Edit button and
    // whether rows can be marked, while `saveHere` decides only whether a space and the new button
    // follow the sort button.
    const struct {
        bool editable;
        bool saveHere;
        std::vector<std::string> items;
        bool toolbar;
        bool editButton;
    } cases[] = {
        {true, true, {"sort.png", "space", "new.png"}, true, true},
        {true, false, {"sort.png"}, true, true},
        {false, true, {"sort.png", "space", "new.png"}, false, false},
        {false, false, {"sort.png"}, false, false},
    };
    for (const auto& c : cases) {
        FullSource source(ThreeFiles());
        // This browser gets no view at all, so the loop also requires appearing and building
        // toolbars to work without one.
        TestBrowser browser{FileBrowserServices{}};
        browser.saveHere = c.saveHere;
        browser.setEditable(c.editable);
        browser.setDataSource(&source);
        browser.viewWillAppear();
        EXPECT_EQ(Shape(browser.toolbarItems()), c.items);
        EXPECT_EQ(browser.wantsToolbar(), c.toolbar);
        EXPECT_EQ(browser.rightBarItems().size(), c.editButton ? 1u : 0u);
        EXPECT_EQ(browser.canEditRow(0, 0), c.editable);
        EXPECT_EQ(browser.rowAt(0).markable, c.editable);
    }
    FullSource source(ThreeFiles());
    Fixture f(&source);
    ASSERT_EQ(f.browser.rightBarItems()[0].title, "Edit");
    // Runs the button's own callback, as a tap on Edit would, so the wiring is tested along with
    // the mode change.
    f.browser.rightBarItems()[0].action();
    EXPECT_TRUE(f.browser.isEditing());
    EXPECT_EQ(f.browser.rightBarItems()[0].title, "Done");
    const auto& edit = f.browser.toolbarItems();
    ASSERT_EQ(Shape(edit), (std::vector<std::string>{"space", "garbage.png", "space"}));
    EXPECT_TRUE(edit[1].deleteStyle);
    EXPECT_EQ(edit[1].title, "Delete");
    EXPECT_FALSE(edit[1].enabled);
    // A freshly built edit toolbar carries the count even at zero, whereas the one on show drops
    // it and reads plain Delete when nothing is marked.
    const auto fresh = f.browser.editToolbarItems();
    EXPECT_EQ(fresh[1].title, "Delete (0)");
    f.Mark({1});
    f.browser.rightBarItems()[0].action(); // Done: marks cleared, default toolbar again
    EXPECT_FALSE(f.browser.isEditing());
    // Leaving edit mode resets the marks to false but keeps one entry for each of the three rows.
    EXPECT_EQ(f.browser.itemSelection(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(f.view.marks.empty());
    EXPECT_EQ(Shape(f.browser.toolbarItems()),
              (std::vector<std::string>{"sort.png", "space", "new.png"}));
}

TEST(FileBrowser, OptionalOperationsLeftOut) {
    // Without the editability question no row swipes, but rows still mark.
    DeletingSource deleting(ThreeFiles());
    // DeletingSource can delete but has no editability interface, and swiping needs both. Marking
    // assumes that a row is allowed when the source cannot be asked.
    Fixture f(&deleting);
    EXPECT_FALSE(f.browser.canEditRow(0, 0));
    // The commit has to make the same check as canEditRow, because a view could call it without
    // asking first; all three items must survive.
    f.browser.commitDeleteRow(0, 0);
    EXPECT_EQ(deleting.items.size(), 3u);
    f.browser.setEditing(true, true);
    f.Mark({0, 2});
    EXPECT_EQ(f.browser.selectionCount(), 2);
    f.browser.deleteSelectedItems();
    // Only b.doc is left, since rows 0 and 2 were marked.
    EXPECT_EQ(deleting.items.size(), 1u);

    // Without deletion the delete button and the swipe do nothing.
    BasicSource basic(ThreeFiles());
    Fixture g(&basic);
    g.browser.setEditing(true, true);
    g.Mark({0});
    g.browser.deleteSelectedItems();
    EXPECT_EQ(basic.items.size(), 3u);
    EXPECT_TRUE(g.view.deleted.empty());
    // With no deletion interface the call reports failure, and the mark on row 0 stays because its
    // item was not removed.
    EXPECT_FALSE(g.browser.deleteItemAtIndexPath(0));
    EXPECT_EQ(g.browser.selectionCount(), 1);
}

TEST(FileBrowser, LockedItemsNeitherMarkNorSwipe) {
    FullSource source(ThreeFiles());
    source.locked = {"b.doc"};
    Fixture f(&source);
    EXPECT_FALSE(f.browser.canEditRow(0, 1));
    EXPECT_TRUE(f.browser.canEditRow(0, 2));
    EXPECT_FALSE(f.browser.canEditRow(1, 2)); // not the files section
    f.browser.setEditing(true, true);
    // Row 1 is b.doc, the locked one. The tap has to do nothing at all: no mark, and no falling
    // back to opening the file.
    f.Mark({1});
    EXPECT_EQ(f.browser.selectionCount(), 0);
    EXPECT_TRUE(f.browser.opened.empty()); // in edit mode a tap never opens
}

TEST(FileBrowser, SwipeDeletionKeepsTheToolbarAndLeavesNoMarks) {
    FullSource source(ThreeFiles());
    Fixture f(&source);
    // Taken before the swipe as the reference for both later comparisons. A swipe also turns on
    // editing in the view, and must not bring in the garbage toolbar as the Edit button does.
    const auto before = Shape(f.browser.toolbarItems());
    // A swipe runs as begin, commit, end. Swipe mode lasts until didEndEditingRow, so the commit
    // still finds the browser in it.
    f.browser.willBeginEditingRow(0, 1);
    EXPECT_TRUE(f.browser.inSwipeEditMode());
    EXPECT_TRUE(f.view.editing);
    EXPECT_EQ(Shape(f.browser.toolbarItems()), before);
    f.browser.commitDeleteRow(0, 1);
    EXPECT_EQ(source.asked, (std::vector<int>{1}));
    ASSERT_EQ(f.view.deleted.size(), 1u);
    EXPECT_EQ(f.view.deleted[0], (std::vector<int>{1}));
    // A swiped row slides out, while the rows of a multi-deletion fade.
    EXPECT_TRUE(f.view.slid[0]);
    f.browser.didEndEditingRow(0, 1);
    EXPECT_FALSE(f.browser.inSwipeEditMode());
    EXPECT_FALSE(f.browser.isEditing());
    EXPECT_EQ(Shape(f.browser.toolbarItems()), before);
    // Two entries for the two remaining items, both false: the swiped row was never marked, and
    // its entry left with it.
    EXPECT_EQ(f.browser.itemSelection(), (std::vector<bool>{false, false}));
    EXPECT_TRUE(f.view.marks.empty());
}

TEST(FileBrowser, RowsShowSizeAndAccessoryByType) {
    BasicSource source(
        {{"Folder", kFileItemFolder, 4096}, {"a.doc", kFileItemFile, 1025}, {"odd", 7, 5}});
    Fixture f(&source);
    // The folder's 4096 bytes are withheld even though the source reports them. Type 7 is neither
    // file nor folder: it shows its size as a file does but gets a folder's disclosure indicator.
    const FileRow folder = f.browser.rowAt(0), file = f.browser.rowAt(1), odd = f.browser.rowAt(2);
    EXPECT_FALSE(folder.size.has_value());
    EXPECT_EQ(folder.accessory, FileRowAccessory::DisclosureIndicator);
    EXPECT_EQ(file.size, std::optional<uint64_t>(1025));
    EXPECT_EQ(file.accessory, FileRowAccessory::DetailButton);
    EXPECT_EQ(odd.size, std::optional<uint64_t>(5));
    EXPECT_EQ(odd.accessory, FileRowAccessory::DisclosureIndicator);
    // The files fill section 0 alone.
    EXPECT_EQ(f.browser.numberOfRows(1), 0);
    f.browser.didSelectRow(0, 1);
    EXPECT_EQ(f.browser.opened, (std::vector<int>{1}));
}

TEST(FileBrowser, ScreensComeFromTheFactoryAndUnregisteredKindsMakeNothing) {
    BasicSource source({{"Folder", kFileItemFolder}, {"a.doc"}, {"b.doc"}});
    ScreenFactory factory;
    RecordingAlerts alerts;
    FileBrowserServices services;
    services.factory = &factory;
    services.alerts = &alerts;
    Fixture f(&source, services);
    // Nothing registered: nothing shows.
    f.browser.detailButtonTapped(1);
    // Asking for an unregistered screen has to be harmless: no push, no modal.
    f.browser.createNew();
    f.browser.search();
    f.browser.launchNew("/f/new.doc");
    EXPECT_TRUE(f.view.navigator.pushed.empty());
    EXPECT_EQ(f.view.navigator.modal, nullptr);

    // Registered after the fixture was built, which works because the services hold a pointer to
    // the factory and it is consulted at each request. The lambda keeps its own string, so the
    // kind does not depend on the loop variable.
    for (const char* kind : {kDocumentDetailsScreenKind, kCreateNewScreenKind, kSearchScreenKind,
                             ScreenKinds::kWordViewer})
        factory.Add(kind, [kind = std::string(kind)](const ScreenArgs& args) {
            return std::make_unique<FakeScreen>(kind, args);
        });
    f.browser.detailButtonTapped(0); // a folder row has no details
    f.browser.detailButtonTapped(2);
    ASSERT_EQ(f.view.navigator.pushed.size(), 1u);
    // The cast is valid because every kind registered here makes a FakeScreen. Item 2 is b.doc,
    // and its full path is what the screen receives.
    auto* details = static_cast<FakeScreen*>(f.view.navigator.pushed[0].get());
    EXPECT_EQ(details->kind, kDocumentDetailsScreenKind);
    EXPECT_EQ(details->args.path, "/f/b.doc");

    f.browser.createNew();
    ASSERT_NE(f.view.navigator.modal, nullptr);
    EXPECT_EQ(static_cast<FakeScreen*>(f.view.navigator.modal.get())->args.path, "/f");
    // A created file closes the modal and then opens in the viewer, with the flag that marks it as
    // new. The dismissal is recorded as false here and as true for a cancel, so the two ways out
    // can be told apart.
    f.browser.createNewViewDidCreateFileAtPath("/f/new.doc");
    EXPECT_EQ(f.view.navigator.dismissals, (std::vector<bool>{false}));
    ASSERT_EQ(f.view.navigator.pushed.size(), 2u);
    auto* viewer = static_cast<FakeScreen*>(f.view.navigator.pushed[1].get());
    EXPECT_EQ(viewer->kind, ScreenKinds::kWordViewer);
    EXPECT_EQ(viewer->args.flags, uint32_t(kDocumentOpenNew));
    f.browser.createNew();
    f.browser.createNewViewDidCancel();
    EXPECT_EQ(f.view.navigator.dismissals, (std::vector<bool>{false, true}));
    f.browser.search();
    EXPECT_EQ(static_cast<FakeScreen*>(f.view.navigator.Top())->kind, kSearchScreenKind);
}

// Reports that no account is set up. Compose drops the message and does not run its callback, so
// the alert can only come from the availability check.
class NoAccountMailer : public IMailer {
public:
    MailAvailability Availability() const override { return MailAvailability::NoAccount; }
    void Compose(const MailMessage&, std::function<void(MailResult, const std::string&)>) override {
    }
};

TEST(FileBrowser, NewMailWithoutAnAccountShowsTheAlertOnly) {
    BasicSource source(ThreeFiles());
    ScreenFactory factory;
    // The attachments list is registered on purpose: with a screen available, the missing modal
    // shows that the lack of an account stopped the browser, not the lack of a screen.
    factory.Add(kAttachmentsListScreenKind, [](const ScreenArgs& args) {
        return std::make_unique<FakeScreen>(kAttachmentsListScreenKind, args);
    });
    RecordingAlerts alerts;
    NoAccountMailer mailer;
    FileBrowserServices services;
    services.factory = &factory;
    services.alerts = &alerts;
    services.mailer = &mailer;
    Fixture f(&source, services);
    f.browser.createNewViewDidSelectNewEmail();
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "No Email Setup");
    EXPECT_EQ(f.view.navigator.modal, nullptr);
}

// Inherits both the delegate and the optional gate, and notes each path so that the test can see
// that it was consulted.
class Gate : public FileBrowserDelegate, public FileBrowserOpenGate {
public:
    bool fileBrowserShouldOpenFileAtPath(FileBrowserViewController&,
                                         const std::string& path) override {
        asked.push_back(path);
        return answer;
    }
    bool answer = true;
    std::vector<std::string> asked;
};

TEST(FileBrowser, DelegateGate) {
    TestBrowser browser{FileBrowserServices{}};
    EXPECT_TRUE(FileBrowserMayOpenFile(nullptr, browser, "/a"));
    // A delegate without the gate interface refuses the file, whereas no delegate at all allows
    // it. With a gate, its answer decides.
    FileBrowserDelegate silent;
    EXPECT_FALSE(FileBrowserMayOpenFile(&silent, browser, "/a"));
    Gate gate;
    EXPECT_TRUE(FileBrowserMayOpenFile(&gate, browser, "/a"));
    gate.answer = false;
    EXPECT_FALSE(FileBrowserMayOpenFile(&gate, browser, "/b"));
    // One entry per question shows that the gate is asked once each time and that a refusal is not
    // remembered or retried.
    EXPECT_EQ(gate.asked, (std::vector<std::string>{"/a", "/b"}));
}

} // namespace file_browser_test
