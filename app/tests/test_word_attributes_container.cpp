// The text attributes screen as a whole, with the engine: Done applies exactly the changed
// snapshots in one locked step (character, then paragraph, then list), Cancel and an untouched
// Done leave the document as it was, the pages keep their edits across switches, the list
// page's None and Continue reach the engine, and the screen asks for its popover size.
#include <gtest/gtest.h>

#include "qt-test-env.h"
#include "word-attributes-fixture.h"
#include "app/controls/segmented-control.h"
#include "app/ui/navigation-stack.h"
#include "app/wordproc/list-option-grid.h"
#include "app/wordproc/text-attributes-pages.h"
#include "app/wordproc/text-attributes-view-controller.h"

#include <QApplication>

#include <future>
#include <string>
#include <vector>

namespace test_word_attributes_container {

using word_attributes::AttributesDoc;

/// Counts the apply calls, records their order and whether the lock was held, then lets the
/// engine do them.
struct Recorder {
    // The apply calls are static functions with no object behind them, so what they note has to be
    // static too. Reset() keeps one test's notes out of the next.
    static inline std::vector<std::string> calls;
    static inline std::shared_ptr<PagewellFile> file;
    static inline bool lockFreeDuringApply = false;
    // Kept to compare addresses with. It is not owned and may outlive the format it points to, so
    // it must not be read through.
    static inline pgw_list_format* listFormat = nullptr;
    static inline bool listContinue = false;
    static void NoteLock() {
        // Another thread must not get the lock while Done applies.
        auto f = file;
        // The try has to come from another thread: the applying thread may already own the lock,
        // and trying again from there would prove nothing. get() waits for the answer, so the
        // probe is over before the engine is called.
        const bool free = std::async(std::launch::async, [f] {
                              if (!f->try_lock())
                                  return false;
                              // Given back by the thread that took it, so a successful probe
                              // doesn't block the apply that follows.
                              f->unlock();
                              return true;
                          }).get();
        // Once one call has found the lock free this stays true, so a single check after Done
        // covers all the calls.
        lockFreeDuringApply = lockFreeDuringApply || free;
    }
    static ResultCode Char(pgw_file* e, pgw_char_format* f) {
        // Noted before the engine runs, so a setter the engine refuses still shows up in the
        // order.
        calls.push_back("char");
        NoteLock();
        return pgw_file_set_character_format(e, f);
    }
    static ResultCode Para(pgw_file* e, pgw_para_format* f) {
        calls.push_back("para");
        NoteLock();
        return pgw_file_set_paragraph_format(e, f);
    }
    static ResultCode List(pgw_file* e, pgw_list_format* f, pgw_list_manager* m, bool c) {
        calls.push_back("list");
        NoteLock();
        listFormat = f;
        listContinue = c;
        return pgw_file_set_list_format(e, f, m, c);
    }
    static TextAttributesApplyCalls Calls() {
        TextAttributesApplyCalls c;
        c.setCharacterFormat = &Char;
        c.setParagraphFormat = &Para;
        c.setListFormat = &List;
        return c;
    }
    // Also called with null at the end of a test, which gives up this struct's share of the file
    // so that the static doesn't keep it open.
    static void Reset(std::shared_ptr<PagewellFile> f) {
        calls.clear();
        file = std::move(f);
        lockFreeDuringApply = false;
        listFormat = nullptr;
        listContinue = false;
    }
};

class WordAttributesScreen : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::EnsureQtApp();
        ASSERT_TRUE(doc.ok());
        doc.setParagraphs({u"first paragraph", u"second paragraph"});
        saveAndSelect();
        Recorder::Reset(doc.file);
    }
    void TearDown() override { Recorder::Reset(nullptr); }
    // Filling in the paragraphs is itself an edit. Saving afterwards makes doc.changed() speak
    // only of what the screen did.
    void saveAndSelect() {
        ASSERT_EQ(doc.file->saveFile(), kResultOk);
        doc.selectAll();
    }
    std::unique_ptr<TextAttributesViewController> make(int type) {
        auto screen = std::make_unique<TextAttributesViewController>(doc.file, nullptr, type,
                                                                     phone, Recorder::Calls());
        screen->resize(320, 460);
        // The callback holds the fixture's address, so a screen must not outlive the test. The
        // tests keep theirs in local variables.
        screen->textAttributesViewFinished = [this](TextAttributesViewController*) {
            ++finished;
        };
        return screen;
    }
    // Reads the current selection, which SetUp leaves on the whole text. The value stays false
    // when the read fails.
    bool bold() {
        bool value = false;
        doc.readCharacters([&](pgw_char_format* f) {
            pgw_char_format_get_boolean_value(f, kPgwCharBold, &value);
        });
        return value;
    }
    int32_t indent(pgw_para_format_attribute which) {
        int32_t value = 0;
        doc.readParagraphs([&](pgw_para_format* f) {
            pgw_para_format_get_int_value(f, which, &value);
        });
        return value;
    }
    // The engine answers with a null format when the selection is in no list. A format it does
    // return belongs to the caller and is released here under the same lock.
    bool inList() {
        std::lock_guard<PagewellFile> hold(*doc.file);
        pgw_list_format* format = nullptr;
        pgw_file_get_list_format(doc.engine(), &format, nullptr, nullptr);
        const bool found = format != nullptr;
        pgw_release_list_format(&format);
        return found;
    }
    AttributesDoc doc;
    FixedDeviceProfile phone;
    int finished = 0;
};

TEST_F(WordAttributesScreen, DoneWithoutEditsCallsNoSetterAndChangesNothing) {
    const std::u16string text = doc.text();
    auto screen = make(TextAttributesViewController::kCharacter);
    // Opening the list page loads formats and builds previews. That work must not count as an edit
    // or reach the document.
    screen->switchTextAttributesView(TextAttributesViewController::kList); // builds the grid
    screen->doneAttributesView();
    EXPECT_TRUE(Recorder::calls.empty());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(doc.text(), text);
    EXPECT_FALSE(doc.changed());
}

TEST_F(WordAttributesScreen, EditsOnThreePagesAreAppliedByOneDoneInOrder) {
    auto screen = make(TextAttributesViewController::kList);
    // The grid is created by loadView(), so this comes before the first use of grid().
    screen->listAttributes()->loadView();
    screen->listAttributes()->grid()->categorySelected(1);
    // Option 0 is None, so option 1 is the first format of the chosen category.
    screen->listAttributes()->grid()->didTapListOptionView(1);
    screen->switchTextAttributesView(TextAttributesViewController::kParagraph);
    // The right indent: a list sets the left one itself.
    screen->paragraphAttributes()->model().selectedRow(ParagraphAttributes::kRightIndentTag, 11);
    screen->switchTextAttributesView(TextAttributesViewController::kCharacter);
    screen->characterAttributes()->fontStyleSegControlValueChanged(0);
    EXPECT_FALSE(bold()); // nothing before Done
    screen->doneAttributesView();
    // The edits were made in the order list, paragraph, character. The calls come the other way
    // round, so the order belongs to Done and not to the user's steps.
    EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"char", "para", "list"}));
    EXPECT_FALSE(Recorder::lockFreeDuringApply);
    EXPECT_TRUE(bold());
    EXPECT_EQ(indent(kPgwParaRightIndent), 720);
    EXPECT_TRUE(inList());
    // A format picked from a category starts a new list here, as the selection had none to
    // continue.
    EXPECT_FALSE(Recorder::listContinue);
}

TEST_F(WordAttributesScreen, SwitchingPagesKeepsEdits) {
    auto screen = make(TextAttributesViewController::kCharacter);
    CharacterAttributesViewController* page = screen->characterAttributes();
    page->fontStyleSegControlValueChanged(1); // italic
    // Goes through list, paragraph, character and list, and ends on the character page, so each
    // page is left and shown at least once.
    for (int type : {2, 1, 0, 2, 0}) {
        screen->switchTextAttributesView(type);
        EXPECT_EQ(screen->currentType(), type);
        EXPECT_EQ(screen->segmentedControl()->selectedSegmentIndex(), type);
    }
    QApplication::processEvents(); // the old stacks go
    // The same address after the old stacks are gone shows that the page is moved from stack to
    // stack, neither rebuilt nor destroyed along with one.
    EXPECT_EQ(screen->characterAttributes(), page);
    EXPECT_TRUE(page->charFormatChanged());
    EXPECT_EQ(page->model().imageForBooleanItem(kPgwCharItalic), "big_italic_selected.png");
    screen->doneAttributesView();
    // The paragraph and list pages were shown but not edited, so their setters are not called.
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"char"});
    doc.readCharacters([](pgw_char_format* f) {
        bool italic = false;
        pgw_char_format_get_boolean_value(f, kPgwCharItalic, &italic);
        EXPECT_TRUE(italic);
    });
}

TEST_F(WordAttributesScreen, CancelAfterEditsLeavesTheDocumentAsItWas) {
    const std::u16string text = doc.text();
    {
        // The block destroys the screen before the document is checked, so the checks cover its
        // destructor as well as Cancel.
        auto screen = make(TextAttributesViewController::kCharacter);
        screen->characterAttributes()->fontStyleSegControlValueChanged(0);
        // The paragraph page is edited without being shown: all three pages exist from the start,
        // whichever one is on the stack.
        screen->paragraphAttributes()->model().selectedRow(ParagraphAttributes::kLeftIndentTag, 12);
        screen->listAttributes()->loadView();
        screen->listAttributes()->grid()->didTapListOptionView(1);
        screen->cancelAttributesView();
        EXPECT_EQ(finished, 1);
    }
    EXPECT_TRUE(Recorder::calls.empty());
    EXPECT_EQ(doc.text(), text);
    EXPECT_FALSE(bold());
    EXPECT_EQ(indent(kPgwParaLeftIndent), 0);
    EXPECT_FALSE(inList());
    EXPECT_FALSE(doc.changed());
}

TEST_F(WordAttributesScreen, StartTypesOpenTheirPages) {
    // Pairs of the start type asked for and the page shown. Types outside 0 to 2 fall back to the
    // character page.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {99, 0}};
    for (const auto& [start, shown] : cases) {
        auto screen = make(start);
        EXPECT_EQ(screen->currentType(), shown) << start;
        ASSERT_NE(screen->stack()->Top(), nullptr);
        QWidget* pages[3] = {screen->characterAttributes(), screen->paragraphAttributes(),
                             screen->listAttributes()};
        EXPECT_EQ(pages[shown]->parentWidget(), dynamic_cast<QWidget*>(screen->stack()->Top()))
            << start;
        // The page's bar: Cancel on the left, Done on the right, the switch as the title.
        const auto* titled = dynamic_cast<const ITitleViewScreen*>(screen->stack()->Top());
        ASSERT_NE(titled, nullptr);
        EXPECT_EQ(titled->TitleView(), screen->segmentedControl());
        EXPECT_EQ(screen->stack()->Top()->LeftBarItems().at(0).title, "Cancel");
        EXPECT_EQ(screen->stack()->Top()->RightBarItems().at(0).title, "Done");
    }
}

TEST_F(WordAttributesScreen, PresentedModallyOnAPhoneAndAsAPopoverOnATablet) {
    for (InterfaceIdiom idiom : {InterfaceIdiom::Phone, InterfaceIdiom::Tablet}) {
        FixedDeviceProfile device;
        device.SetIdiom(idiom);
        NavigationStack host(device);
        host.resize(768, 1004);
        host.show();
        int done = 0;
        PresentTextAttributes(host, device, doc.file, nullptr, 1, RectF{300, 900, 60, 44},
                              [&] { ++done; });
        // The device's idiom decides which slot of the host holds the screen; the other way of
        // presenting would leave this one null.
        auto* screen = dynamic_cast<TextAttributesViewController*>(
            idiom == InterfaceIdiom::Tablet ? host.Popover() : host.Modal());
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->currentType(), 1);
        if (idiom == InterfaceIdiom::Tablet) {
            ASSERT_NE(host.popoverWindow(), nullptr);
            const QWidget* box = dynamic_cast<QWidget*>(screen)->parentWidget();
            // Climbs to the nearest navigation stack around the screen, which is the popover's
            // content. If that were the host itself, its 768 by 1004 would fail the size check.
            while (box != nullptr && dynamic_cast<const NavigationStack*>(box) == nullptr)
                box = box->parentWidget();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->size(), QSize(320, 460));
        }
        // Cancel must both report back once and take the screen down from its slot. The screen
        // pointer is not used after this.
        screen->cancelAttributesView();
        EXPECT_EQ(done, 1);
        EXPECT_EQ(host.Popover(), nullptr);
        EXPECT_EQ(host.Modal(), nullptr);
        QApplication::processEvents();
    }
}

TEST(WordAttributesListsCorpus, NoneRemovesTheListAndContinueReappliesIt) {
    app_test::EnsureQtApp();
    struct Case {
        const char* name;
        bool tapNone;
        bool tapContinue;
    };
    for (const Case& c : {Case{"None removes the list", true, false},
                          Case{"Continue re-applies the selection's list", false, true}}) {
        SCOPED_TRACE(c.name);
        // Each case opens the document anew, so the list removed by the first is there again for
        // the second.
        AttributesDoc doc("poi/document/simple-list.doc");
        ASSERT_TRUE(doc.ok());
        uint32_t at = 0;
        {
            // The lock is held for the search alone. It has to be free again before the screen is
            // used, since Done takes it itself.
            std::lock_guard<PagewellFile> hold(*doc.file);
            uint32_t start = 0, end = 0;
            pgw_file_get_character_count(doc.engine(), kPgwViewMain, &start, &end);
            // Moves a caret forward until the engine reports a list there. The selection stays at
            // that place for the screen to open on, and `at` is kept for the check at the end; it
            // equals `end` if no list was found.
            for (at = start; at < end; ++at) {
                pgw_file_set_selection(doc.engine(), kPgwViewMain, at, at);
                pgw_list_format* f = nullptr;
                pgw_file_get_list_format(doc.engine(), &f, nullptr, nullptr);
                const bool found = f != nullptr;
                pgw_release_list_format(&f);
                if (found)
                    break;
            }
            ASSERT_LT(at, end);
        }
        Recorder::Reset(doc.file);
        FixedDeviceProfile phone;
        {
            TextAttributesViewController screen(doc.file, nullptr, 2, phone, Recorder::Calls());
            screen.resize(320, 460);
            ListAttributesViewController* page = screen.listAttributes();
            page->loadView();
            EXPECT_EQ(page->grid()->category(), ListAttributes::kInUseCategory);
            EXPECT_FALSE(page->grid()->switchesHidden());
            // Segment 1 is Continue and 0 is Restart, and the control starts on what the engine
            // recommends for this selection.
            EXPECT_EQ(page->grid()->continueRestartControl()->selectedSegmentIndex(),
                      page->model().continueRecommended() ? 1 : 0);
            if (c.tapNone)
                page->grid()->didTapListOptionView(0);
            // No format is tapped in this case, so the Continue tap alone has to mark the list
            // format as changed.
            if (c.tapContinue)
                page->grid()->restartContinueSelected(1);
            EXPECT_TRUE(page->listFormatChanged());
            // Fetched before Done so that the check can show that the setter got the selection's
            // own format and not another one that looks alike.
            pgw_list_format* own = page->model().selectionListFormat();
            screen.doneAttributesView();
            ASSERT_EQ(Recorder::calls, std::vector<std::string>{"list"});
            if (c.tapNone) {
                // None reaches the engine as a null format, and that is what takes the list away.
                EXPECT_EQ(Recorder::listFormat, nullptr);
            } else {
                EXPECT_EQ(Recorder::listFormat, own);
                EXPECT_TRUE(Recorder::listContinue);
            }
        }
        std::lock_guard<PagewellFile> hold(*doc.file);
        // The screen is gone by now. The caret is put back at the place found earlier and the
        // format is read afresh, so the answer comes from the document and not from the page.
        pgw_file_set_selection(doc.engine(), kPgwViewMain, at, at);
        pgw_list_format* f = nullptr;
        pgw_file_get_list_format(doc.engine(), &f, nullptr, nullptr);
        EXPECT_EQ(f != nullptr, !c.tapNone);
        pgw_release_list_format(&f);
        // The recorder drops its share while `hold` still has the file locked. That works because
        // `doc` keeps its own pointer and, being declared earlier, is destroyed after `hold`.
        Recorder::Reset(nullptr);
    }
}

} // namespace test_word_attributes_container
