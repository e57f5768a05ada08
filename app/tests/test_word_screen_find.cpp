// The word screen's find mode and word count over the real engine, without widgets: the
// session's options, the outcome of each step, the zoom held in find mode, continuing past the
// end of the document, a fresh session after each keystroke, one step at a time, replace all
// with its continue dialog and its one undo, and the word count with its failure reported.
#include "app/controls/popup-toolbar.h"
#include "app/ui/localized.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/qt-scheduler.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/document-open-results.h"
#include "app/wordproc/pagewell-document-screen.h"
#include "app/wordproc/pagewell-document-toolbar.h"
#include "app/wordproc/pagewell-find-chrome.h"
#include "app/wordproc/pagewell-undo-manager.h"
#include "app/wordproc/pagewell-view.h"
#include "app/wordproc/word-count-view-controller.h"
#include "qt-test-env.h"
#include "word-screen-driver.h"
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"

namespace word_screen_find_test {

using pagewellfind::FindDialog;
using pagewellfind::FindOutcome;
using pagewellfind::FindStep;
using pagewellfind::FindStepResult;
using word_screen_driver::ScreenDriver;
using word_screen_driver::World;

/// The find-mode widgets as a record of what the controller asked of them.
class FakeChrome : public IPagewellFindChrome {
public:
    std::u16string FindText() const override { return find; }
    std::u16string ReplaceText() const override { return replace; }
    bool CaseSensitive() const override { return caseSensitive; }
    bool WholeWords() const override { return wholeWords; }
    void SetFindBars(bool on) override { bars.push_back(on); }
    void SetFindOptionsViewShown(bool shown, bool) override { panelShown = shown; }
    bool FindOptionsViewOpen() const override { return panelOpen; }
    void SetFindOptionsViewOpen(bool open, bool) override { panelOpen = open; }
    void SetSpinnerViewShown(bool shown, bool, bool delayed) override {
        spinner = shown;
        if (shown)
            delays.push_back(delayed);
    }
    void SetFindFieldFocused(bool focused) override { fieldFocused = focused; }
    void ShowSelection() override { selectionShown++; }

    std::u16string find, replace;
    bool caseSensitive = false, wholeWords = false;
    std::vector<bool> bars;
    bool panelShown = false, panelOpen = false, spinner = false, fieldFocused = false;
    std::vector<bool> delays;
    int selectionShown = 0;
};

/// The document view as far as a layout and the zoom need one.
class ZoomView : public IPagewellDocumentView {
public:
    RectF VisibleBounds() const override { return {0, 0, 320, 480}; }
    SizeF ContentSize() const override { return content; }
    void SetContentSize(SizeF s) override { content = s; }
    void SetContentOffset(double, double) override {}
    void SetTileSize(SizeF) override {}
    void ReloadTiles() override {}
    void SetZoomLimits(double minimum, double maximum) override {
        minZoom = minimum;
        maxZoom = maximum;
    }
    std::vector<PagewellVisibleTile> VisibleTiles() const override { return {}; }
    void RefreshTile(const PagewellVisibleTile&, RectF) override {}
    void InvalidateCanvases() override {}
    void DropCanvases(pgw_pagination*, RectF) override {}
    void ShowProgressOverlay(float, bool) override {}
    void SetProgress(float) override {}
    void RemoveProgressOverlay() override {}
    SizeF content;
    double minZoom = 0, maxZoom = 0;
};

std::string WriteText(World& world, const std::string& name, const std::string& text) {
    const std::string path = world.dir / ("Documents/" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

/// One screen on a small text document, in find mode.
class WordScreenFind : public testing::Test {
protected:
    void Open(const std::string& text) {
        screen = std::make_unique<ScreenDriver>(world, WriteText(world, "Find.txt", text), 0);
        ASSERT_TRUE(screen->controller);
        screen->controller->setDocumentView(&view);
        ASSERT_TRUE(screen->Open());
        ASSERT_EQ(screen->controller->state(), ScreenDriver::State::kOpen);
        screen->controller->setFindChrome(&chrome);
        screen->controller->toggleFindMode();
    }
    PagewellDocumentViewController& c() { return *screen->controller; }
    /// Types into the find field as a keystroke does: the text, then the change.
    void TypeFind(const std::u16string& text) {
        chrome.find = text;
        c().findTextDidChange();
        world.scheduler.Advance(pagewellfind::kFindDelayMs);
    }
    /// Serves the main thread until the running step's handler is through.
    bool Finish() {
        return world.PumpUntil([this] { return !c().findStepRunning(); }, 30000);
    }
    std::pair<uint32_t, uint32_t> Selection() {
        std::lock_guard<PagewellFile> hold(*c().file());
        uint32_t start = 0, end = 0;
        EXPECT_EQ(pgw_file_get_selection(c().file()->file(), nullptr, &start, &end, nullptr),
                  kResultOk);
        return {start, end};
    }
    void Select(uint32_t start, uint32_t end) {
        std::lock_guard<PagewellFile> hold(*c().file());
        ASSERT_EQ(pgw_file_set_selection(c().file()->file(), kPgwViewMain, start, end), kResultOk);
    }
    /// The main text with the trailing paragraph marks (read back as spaces) left off.
    std::u16string Text() {
        std::u16string text = screen->Text();
        while (!text.empty() && (text.back() == u' ' || text.back() == u'\r'))
            text.pop_back();
        return text;
    }
    std::string LastMessage() const {
        const AlertRequest* last = world.alerts.Last();
        return last != nullptr ? last->message : std::string();
    }

    World world;
    ZoomView view;
    FakeChrome chrome;
    std::unique_ptr<ScreenDriver> screen;
};

TEST(WordScreenFindSteps, FlagsAlwaysSearchTheMainTextOnly) {
    struct Case {
        bool caseSensitive, wholeWords;
        uint32_t flags;
    };
    for (const Case& k : {Case{false, false, 0x10}, Case{true, false, 0x11},
                          Case{false, true, 0x12}, Case{true, true, 0x13}})
        EXPECT_EQ(pagewellfind::FindReplaceFlags(k.caseSensitive, k.wholeWords), k.flags)
            << k.caseSensitive << k.wholeWords;
}

TEST(WordScreenFindSteps, OutcomeOfEachStatus) {
    struct Case {
        FindStep step;
        ResultCode code;
        uint32_t status, count;
        bool foundBefore;
        bool error, found, show;
        FindDialog dialog;
    };
    const ResultCode busy = kErrPgwReplaceAllRunning;
    const Case cases[] = {
        {FindStep::kFindNext, busy, 0, 0, true, true, false, false, FindDialog::kNone},
        {FindStep::kFindNext, 0, 0, 0, false, false, true, true, FindDialog::kNone},
        {FindStep::kFindNext, 0, 1, 0, false, false, false, false, FindDialog::kPastEndOfSelection},
        {FindStep::kReplace, 0, 2, 0, false, false, false, false, FindDialog::kPastEndOfDocument},
        // The end of the search: "finished" only when this session found something.
        {FindStep::kFindNext, 0, 3, 0, false, false, false, false, FindDialog::kNotFound},
        {FindStep::kFindNext, 0, 4, 0, true, false, false, false, FindDialog::kFinished},
        {FindStep::kReplace, 0, 4, 0, false, false, false, false, FindDialog::kNotFound},
        {FindStep::kReplaceAll, 0, 2, 7, false, false, false, false,
         FindDialog::kPastEndOfDocument},
        // Replace all reports its count and shows the selection only when it replaced.
        {FindStep::kReplaceAll, 0, 4, 7, false, false, false, true,
         FindDialog::kReplaceAllFinished},
        {FindStep::kReplaceAll, 0, 4, 0, true, false, false, false,
         FindDialog::kReplaceAllFinished},
        {FindStep::kReplaceAll, busy, 4, 7, false, true, false, false, FindDialog::kNone},
    };
    for (const Case& k : cases) {
        const FindOutcome o = pagewellfind::OutcomeOf(
            k.step, FindStepResult{k.code, k.status, k.count}, k.foundBefore);
        SCOPED_TRACE(testing::Message()
                     << "step " << int(k.step) << " status " << k.status << " code " << k.code);
        EXPECT_EQ(o.reportError, k.error);
        EXPECT_EQ(o.found, k.found);
        EXPECT_EQ(o.showSelection, k.show);
        EXPECT_EQ(o.dialog, k.dialog);
    }
}

TEST_F(WordScreenFind, FindModeHoldsTheZoomAndDoneRestoresIt) {
    Open("alpha beta gamma\r\n");
    const double dpi = c().dpi();
    EXPECT_TRUE(c().inFindMode());
    EXPECT_EQ(view.minZoom, 1.0);
    EXPECT_EQ(view.maxZoom, 1.0);
    EXPECT_EQ(chrome.bars, std::vector<bool>{true});
    EXPECT_TRUE(chrome.panelShown);
    EXPECT_TRUE(chrome.fieldFocused);
    // A zoom that ends anyway (a pinch the view let through) changes nothing in find mode.
    c().tiledScrollViewDidEndZooming(1.5);
    EXPECT_EQ(c().dpi(), dpi);

    c().didPressDoneButton();
    EXPECT_FALSE(c().inFindMode());
    EXPECT_DOUBLE_EQ(view.minZoom, 72.0 / dpi);
    EXPECT_DOUBLE_EQ(view.maxZoom, 200.0 / dpi);
    EXPECT_EQ(chrome.bars, (std::vector<bool>{true, false}));
    EXPECT_FALSE(chrome.panelShown);
    EXPECT_FALSE(chrome.fieldFocused);
    // Done outside find mode does nothing.
    c().didPressDoneButton();
    EXPECT_FALSE(c().inFindMode());
    EXPECT_EQ(chrome.bars.size(), 2u);
}

TEST_F(WordScreenFind, ToolbarItemsReachTheFindCommands) {
    Open("alpha beta\r\n");
    ASSERT_TRUE(c().searchToolSelected && c().findChoiceSelected);
    c().searchToolSelected(wordscreen::kFindReplaceItem); // leaves
    EXPECT_FALSE(c().inFindMode());
    // The field's text from an earlier visit is searched for without a new keystroke.
    chrome.find = u"beta";
    c().searchToolSelected(wordscreen::kFindReplaceItem); // enters again
    EXPECT_TRUE(c().inFindMode());
    c().findChoiceSelected(wordscreen::kFindNextItem);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Selection(), (std::pair<uint32_t, uint32_t>{6, 10}));
    // The replacement is part of the session: its field's change starts a new one.
    chrome.replace = u"gamma";
    c().findTextDidChange();
    world.scheduler.Advance(pagewellfind::kFindDelayMs);
    c().findChoiceSelected(wordscreen::kFindNextItem);
    ASSERT_TRUE(Finish());
    c().findChoiceSelected(wordscreen::kReplaceItem);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Text(), u"alpha gamma");
}

TEST_F(WordScreenFind, OptionsButtonOpensAndClosesThePanel) {
    Open("alpha\r\n");
    c().toggleFindOptionsView();
    EXPECT_TRUE(chrome.panelOpen);
    c().toggleFindOptionsView();
    EXPECT_FALSE(chrome.panelOpen);
}

TEST_F(WordScreenFind, MatchOnlyBeforeTheCaretIsFoundAfterTheEndOfDocumentYes) {
    Open("alpha beta gamma\r\n");
    Select(11, 11); // after "beta "
    TypeFind(u"alpha");
    c().findNext();
    EXPECT_TRUE(chrome.spinner);
    EXPECT_EQ(chrome.delays, std::vector<bool>{true});
    ASSERT_TRUE(Finish());
    EXPECT_FALSE(chrome.spinner);
    EXPECT_FALSE(c().findFound());
    ASSERT_EQ(screen->OpenTag(), kPagewellTagFindPastEndOfDocument);
    EXPECT_EQ(Selection(), (std::pair<uint32_t, uint32_t>{11, 11}));

    ASSERT_TRUE(world.alerts.PressTagged(kPagewellTagFindPastEndOfDocument, 1)); // "Yes"
    world.scheduler.Advance(pagewellfind::kFindDelayMs);
    ASSERT_TRUE(c().findStepRunning());
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(c().findFound());
    EXPECT_EQ(Selection(), (std::pair<uint32_t, uint32_t>{0, 5}));
    EXPECT_EQ(chrome.selectionShown, 1);

    // The wrap has reached the caret: the session is over, and since it found something the
    // screen says "finished" rather than "not found".
    c().findNext();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(screen->OpenTag(), 0);
    EXPECT_EQ(LastMessage(), Localized("Finished searching the document."));
    ASSERT_TRUE(world.alerts.Press(0));

    // A fresh session from the same place; "No" at the end of the document ends the exchange.
    Select(11, 11);
    c().setupFind();
    c().findNext();
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(world.alerts.PressTagged(kPagewellTagFindPastEndOfDocument, 0));
    world.scheduler.Advance(100);
    EXPECT_FALSE(c().findStepRunning());
    EXPECT_EQ(Selection(), (std::pair<uint32_t, uint32_t>{11, 11}));
}

TEST_F(WordScreenFind, KeystrokeStartsAFreshSession) {
    Open("alpha beta gamma\r\n");
    TypeFind(u"beta");
    c().findNext();
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(c().findFound());
    EXPECT_EQ(Selection(), (std::pair<uint32_t, uint32_t>{6, 10}));

    // One more letter: the hit before it no longer counts, so the end of this search says
    // "not found" rather than "finished".
    TypeFind(u"betax");
    EXPECT_FALSE(c().findFound());
    c().findNext();
    ASSERT_TRUE(Finish());
    ASSERT_EQ(screen->OpenTag(), kPagewellTagFindPastEndOfDocument);
    ASSERT_TRUE(world.alerts.PressTagged(kPagewellTagFindPastEndOfDocument, 1));
    world.scheduler.Advance(pagewellfind::kFindDelayMs);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(LastMessage(), Localized("Finished searching the document.\nText not found."));
    ASSERT_TRUE(world.alerts.Press(0));

    // A switch turned is a fresh session too: case now counts.
    TypeFind(u"BETA");
    chrome.caseSensitive = true;
    c().setupFind();
    Select(0, 0);
    c().findNext();
    ASSERT_TRUE(Finish());
    EXPECT_FALSE(c().findFound());
    EXPECT_EQ(screen->OpenTag(), kPagewellTagFindPastEndOfDocument);
}

TEST_F(WordScreenFind, PressWhileAStepRunsIsIgnored) {
    Open("beta one beta two\r\n");
    TypeFind(u"beta");
    // The worker cannot finish while the main thread holds the lock: both presses land while
    // the first step runs.
    {
        std::lock_guard<PagewellFile> hold(*c().file());
        c().findNext();
        c().findNext();
        c().replaceAll();
        c().toggleFindMode();
    }
    EXPECT_TRUE(c().inFindMode());
    ASSERT_TRUE(Finish());
    world.scheduler.Advance(100);
    (void)world.PumpUntil([] { return false; }, 200); // anything still queued runs
    // One step ran: the first hit is selected, nothing was replaced.
    EXPECT_EQ(Selection(), (std::pair<uint32_t, uint32_t>{0, 4}));
    EXPECT_EQ(Text(), u"beta one beta two");
    EXPECT_EQ(chrome.delays.size(), 1u);
}

TEST_F(WordScreenFind, EmptyFindFieldAsksForTextAndSearchesNothing) {
    Open("alpha\r\n");
    c().findNext();
    EXPECT_FALSE(c().findStepRunning());
    EXPECT_FALSE(chrome.spinner);
    EXPECT_EQ(world.alerts.Last()->title, Localized("Find field is empty."));
    world.alerts.Press(0);
    EXPECT_FALSE(c().textFieldShouldReturn());
    EXPECT_EQ(world.alerts.OpenCount(), 1u);
}

TEST_F(WordScreenFind, ReturnStartsASessionAndAFindNext) {
    Open("alpha beta gamma\r\n");
    chrome.find = u"gamma"; // set without a change: only Return sets the session up
    EXPECT_TRUE(c().textFieldShouldReturn());
    EXPECT_FALSE(chrome.fieldFocused);
    world.scheduler.Advance(pagewellfind::kFindDelayMs);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Selection(), (std::pair<uint32_t, uint32_t>{11, 16}));
}

TEST_F(WordScreenFind, ReplaceAllPastTheSelectionCountsBothPartsAndUndoesInOneStep) {
    Open("cat dog cat dog cat\r\n");
    const std::u16string before = Text();
    ASSERT_EQ(before, u"cat dog cat dog cat");
    Select(4, 11); // "dog cat": one hit inside
    chrome.replace = u"cow";
    TypeFind(u"cat");
    c().replaceAll();
    EXPECT_EQ(chrome.delays, std::vector<bool>{false}); // replace all shows the overlay at once
    ASSERT_TRUE(Finish());
    ASSERT_EQ(screen->OpenTag(), kPagewellTagReplaceAllPastEndOfSelection);
    ASSERT_TRUE(world.alerts.PressTagged(kPagewellTagReplaceAllPastEndOfSelection, 1));
    world.scheduler.Advance(pagewellfind::kFindDelayMs);
    ASSERT_TRUE(Finish());
    // Past the selection the rest of the document, then from its start.
    for (int i = 0; i < 3 && screen->OpenTag() != 0; ++i) {
        ASSERT_TRUE(world.alerts.PressTagged(screen->OpenTag(), 1));
        world.scheduler.Advance(pagewellfind::kFindDelayMs);
        ASSERT_TRUE(Finish());
    }
    EXPECT_EQ(LastMessage(), "Made 3 replacements.");
    EXPECT_EQ(Text(), u"cow dog cow dog cow");
    EXPECT_GE(chrome.selectionShown, 1);

    // Leaving find mode ends the engine's session; one undo takes every replacement back.
    c().didPressDoneButton();
    ASSERT_TRUE(c().undoManager()->canUndo());
    c().undo();
    world.PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Text(), before);
}

TEST_F(WordScreenFind, FailedStepIsReportedAndHidesTheOverlay) {
    Open("alpha\r\n");
    chrome.spinner = true;
    c().findFinished(FindStepResult{kErrPgwReplaceAllRunning, 0, 0});
    EXPECT_FALSE(chrome.spinner);
    EXPECT_FALSE(c().findFound());
    EXPECT_NE(LastMessage().find("a replace-all is in progress"), std::string::npos)
        << LastMessage();
}

/// A count the engine fails.
struct FailingCount {
    static ResultCode Count(pgw_file*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
        return kErrNoMemory;
    }
};

TEST_F(WordScreenFind, WordCountFailureIsReportedAndShowsNoScreen) {
    app_test::EnsureQtApp();
    PagewellEngineCalls calls;
    calls.wordCount = &FailingCount::Count;
    world.services.engine = &calls;
    Open("cat dog cat\r\n");
    EXPECT_EQ(c().showWordCount({}), kErrNoMemory);
    EXPECT_EQ(screen->navigator.modal, nullptr);
    EXPECT_NE(LastMessage().find("out of memory"), std::string::npos) << LastMessage();
    PagewellWordCounts counts;
    EXPECT_EQ(c().countWords(counts), kErrNoMemory);
    EXPECT_EQ(counts.words, 0u);
}

// "No" to going on with a replace-all ends it: edits, new layouts and the count work again.
TEST_F(WordScreenFind, NoToGoingOnEndsTheReplaceAll) {
    app_test::EnsureQtApp();
    Open("cat dog cat dog\r\n");
    chrome.replace = u"cow";
    Select(0, 7); // "cat dog": a range (a single selected word would be the search text)
    TypeFind(u"cat");
    c().replaceAll();
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(world.alerts.PressTagged(kPagewellTagReplaceAllPastEndOfSelection, 0));
    EXPECT_EQ(Text(), u"cow dog cat dog");
    Select(0, 0);
    PagewellWordCounts counts;
    EXPECT_EQ(c().countWords(counts), kResultOk);
    EXPECT_EQ(counts.words, 4u);
    EXPECT_EQ(screen->Type(u"A "), kResultOk);
    c().startPagination();
    EXPECT_TRUE(world.PumpUntil([this] { return c().activePagination() != nullptr; }));
}

// The engine refused to release a layout while a replace-all waited at its dialog, yet freed
// its handle: the screen's close then wrote through it (ASan shows it).
TEST_F(WordScreenFind, ScreenClosesCleanlyWhileAReplaceAllWaitsAtItsDialog) {
    Open("cat dog cat dog\r\n");
    ASSERT_NE(c().activePagination(), nullptr);
    chrome.replace = u"cow";
    Select(0, 7);
    TypeFind(u"cat");
    c().replaceAll();
    ASSERT_TRUE(Finish());
    ASSERT_EQ(screen->OpenTag(), kPagewellTagReplaceAllPastEndOfSelection);
    screen.reset();
}

// A show-selection request left over from typing came due while a replace-all waited at its
// continue dialog: the caret tracking asked the engine, which refused, and an error alert came
// up between the question and the count.
TEST_F(WordScreenFind, SelectionShownWhileAReplaceAllWaitsAsksNothingOfTheEngine) {
    app_test::EnsureQtApp();
    Open("cat dog cat dog\r\n");
    ASSERT_NE(c().activePagination(), nullptr);
    CaretTracking caret(c(), world.scheduler, CaretTrackingViews{}, nullptr);
    auto errors = [this] {
        int n = 0;
        for (const auto& shown : world.alerts.Alerts())
            n += shown.request.title == "Error";
        return n;
    };
    chrome.replace = u"cow";
    Select(0, 7);
    TypeFind(u"cat");
    c().replaceAll();
    EXPECT_TRUE(c().replaceAllPending());
    ASSERT_TRUE(Finish());
    ASSERT_EQ(screen->OpenTag(), kPagewellTagReplaceAllPastEndOfSelection);
    EXPECT_TRUE(c().replaceAllPending());
    caret.showSelectionRequest(std::nullopt, std::nullopt);
    EXPECT_EQ(errors(), 0) << LastMessage();

    // "Yes" to the end of the document and from its start; the count ends the replace-all.
    // Between a "Yes" and its step no dialog is open, so a refusal would be shown.
    for (int i = 0; i < 3 && screen->OpenTag() != 0; ++i) {
        ASSERT_TRUE(world.alerts.PressTagged(screen->OpenTag(), 1));
        caret.showSelectionRequest(std::nullopt, std::nullopt);
        world.scheduler.Advance(pagewellfind::kFindDelayMs);
        ASSERT_TRUE(Finish());
    }
    EXPECT_EQ(LastMessage(), "Made 2 replacements.");
    EXPECT_FALSE(c().replaceAllPending());
    EXPECT_EQ(errors(), 0) << LastMessage();
    ASSERT_TRUE(world.alerts.Press(0));

    // "No" at the dialog ends it as well.
    Select(0, 7);
    chrome.replace = u"cat";
    TypeFind(u"cow");
    c().replaceAll();
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(world.alerts.PressTagged(kPagewellTagReplaceAllPastEndOfSelection, 0));
    EXPECT_FALSE(c().replaceAllPending());
    caret.showSelectionRequest(std::nullopt, std::nullopt);
    EXPECT_EQ(errors(), 0) << LastMessage();
}

TEST_F(WordScreenFind, WordCountIsModalWithDoneOnAPhoneAndAPopoverOnATablet) {
    app_test::EnsureQtApp();
    Open("one two three four\r\nfive\r\n");
    ASSERT_EQ(c().showWordCount({}), kResultOk);
    auto* shown = dynamic_cast<PagewellWordCountViewController*>(screen->navigator.modal.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->hasDoneButton());
    ASSERT_EQ(shown->RightBarItems().size(), 1u);
    EXPECT_EQ(shown->ScreenTitle(), "Word Count");
    PagewellWordCounts counts;
    ASSERT_EQ(c().countWords(counts), kResultOk);
    EXPECT_EQ(shown->counts().words, counts.words);
    EXPECT_EQ(counts.words, 5u);
    EXPECT_EQ(counts.paragraphs, 2u);
    shown->RightBarItems()[0].action(); // Done
    EXPECT_EQ(screen->navigator.modal, nullptr);
    EXPECT_EQ(screen->navigator.dismissals, std::vector<bool>{true});

    // The tablet: a popover of 320 x 400 without a Done button.
    struct PopoverNavigator : word_screen_driver::CountingNavigator {
        void PresentPopover(std::unique_ptr<Screen> s, const RectF& a) override {
            popover = std::move(s);
            anchor = a;
        }
        std::unique_ptr<Screen> popover;
        RectF anchor;
    } tabletNavigator;
    FixedDeviceProfile tablet;
    tablet.SetIdiom(InterfaceIdiom::Tablet);
    world.services.device = &tablet;
    ScreenDriver onTablet(world, WriteText(world, "Tablet.txt", "one two\r\n"), 0);
    onTablet.host.SetNavigator(&tabletNavigator);
    ASSERT_TRUE(onTablet.Open());
    ASSERT_EQ(onTablet.controller->showWordCount({10, 400, 60, 44}), kResultOk);
    auto* pop = dynamic_cast<PagewellWordCountViewController*>(tabletNavigator.popover.get());
    ASSERT_NE(pop, nullptr);
    EXPECT_FALSE(pop->hasDoneButton());
    EXPECT_TRUE(pop->RightBarItems().empty());
    EXPECT_EQ(pop->PopoverContentSize(), (std::pair<double, double>{320, 400}));
    EXPECT_EQ(tabletNavigator.anchor.y, 400);
    EXPECT_EQ(tabletNavigator.modal, nullptr);
    world.services.device = nullptr;
}

// With text selected the engine counts only it, and the screen says so in its header; with a
// caret it counts the document under the plain header.
TEST_F(WordScreenFind, WordCountOfASelectionSaysItIsOfTheSelection) {
    app_test::EnsureQtApp();
    Open("one two three four\r\nfive\r\n");
    struct Case {
        uint32_t start, end;
        uint32_t words;
        bool selection;
    };
    for (const Case& k : {Case{0, 7, 2, true}, Case{3, 3, 5, false}, Case{0, 0, 5, false}}) {
        SCOPED_TRACE(testing::Message() << k.start << ".." << k.end);
        Select(k.start, k.end);
        PagewellWordCounts counts;
        ASSERT_EQ(c().countWords(counts), kResultOk);
        EXPECT_EQ(counts.words, k.words);
        EXPECT_EQ(counts.selection, k.selection);
    }
    EXPECT_EQ(PagewellWordCountViewController::sectionTitle(true),
              "Word Count Info: Selected Text");
}

// Escape closes the counts as Done does, wherever the focus is in the screen's window.
TEST(WordCountScreen, EscapeClosesIt) {
    app_test::EnsureQtApp();
    QWidget window;
    window.resize(320, 480);
    auto* screen = new PagewellWordCountViewController(PagewellWordCounts{}, &window);
    screen->resize(320, 480);
    int closes = 0;
    screen->onClose = [&closes] { closes++; };
    window.show();
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(closes, 0);
    QTest::keyClick(screen, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    screen->hide();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(closes, 1) << "a hidden screen takes no key";
}

TEST(WordCountScreen, RowsArePlainDecimalsInTableOrder) {
    app_test::EnsureQtApp();
    PagewellWordCounts counts;
    counts.words = 12000;
    counts.characters = 1234567;
    counts.charactersWithSpaces = 4294967295u;
    counts.paragraphs = 0;
    PagewellWordCountViewController screen(counts);
    const std::vector<WordCountRow> expected = {
        {"Words", "12000"},
        {"Characters", "1234567"},
        {"Characters with Spaces", "4294967295"},
        {"Paragraphs", "0"},
    };
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(screen.rowAt(row).label, expected[size_t(row)].label);
        EXPECT_EQ(screen.rowAt(row).value, expected[size_t(row)].value);
    }
    EXPECT_TRUE(screen.rowAt(4).label.empty());
    EXPECT_TRUE(screen.rowAt(-1).value.empty());
    EXPECT_EQ(PagewellWordCountViewController::sectionTitle(), "Word Count Info");
}

// ---------------------------------------------------------------------------------------------
// Corpus documents against LibreOffice's text conversion (one soffice run for the batch): the
// screen's replace-all, continued through its dialogs to the end, replaces as many hits as the
// converted text holds, and one undo takes them all back.

namespace word_screen_find_corpus {

/// Hits of an ASCII `word` in UTF-8 `text`, ignoring ASCII case.
size_t CountIgnoringCase(std::string text, std::string word) {
    auto lower = [](std::string& s) {
        for (char& ch : s)
            if (ch >= 'A' && ch <= 'Z')
                ch = char(ch - 'A' + 'a');
    };
    lower(text);
    lower(word);
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

struct Document {
    const char* corpus; // below the corpus folder
    const char* word;
};

/// Main text only, with no field, header or note text that LibreOffice would show otherwise.
const Document kDocuments[] = {
    {"poi/document/ThreeColHead.doc", "e"}, {"poi/document/simple.doc", "e"},
    {"poi/document/simple-list.doc", "e"},  {"poi/document/60329.docx", "the"},
    {"poi/document/heading123.docx", "e"},  {"poi/document/sample.docx", "et"},
};

TEST(WordScreenFindCorpusPeer, ReplaceAllCountMatchesLibreOfficeTextAndUndoesInOneStep) {
    app_test::EnsureQtApp();
    World world;
    std::vector<std::string> inputs;
    std::map<std::string, size_t> replaced;
    for (const Document& d : kDocuments) {
        const std::filesystem::path source = testsupport::CorpusPath(d.corpus);
        const std::string copy = world.dir / ("Documents/" + source.filename().string());
        const std::string pristine = world.dir / ("in/" + source.filename().string());
        std::filesystem::create_directories(world.dir / "in");
        std::filesystem::copy_file(source, copy);
        std::filesystem::copy_file(source, pristine);
        inputs.push_back(pristine);
        SCOPED_TRACE(d.corpus);

        ScreenDriver screen(world, copy, 0);
        ASSERT_TRUE(screen.controller);
        ASSERT_TRUE(screen.Open());
        ASSERT_EQ(screen.controller->state(), ScreenDriver::State::kOpen)
            << "alert " << screen.OpenTag() << ": "
            << (world.alerts.Last() ? world.alerts.Last()->message : std::string());
        PagewellDocumentViewController& c = *screen.controller;
        FakeChrome chrome;
        c.setFindChrome(&chrome);
        const std::u16string before = screen.Text(1 << 20);
        {
            std::lock_guard<PagewellFile> hold(*c.file());
            ASSERT_EQ(pgw_file_set_selection(c.file()->file(), kPgwViewMain, 0, 0), kResultOk);
        }
        c.toggleFindMode();
        chrome.find = std::u16string(d.word, d.word + std::strlen(d.word));
        chrome.replace = u"#";
        c.setupFind();
        c.replaceAll();
        // Through the continue dialogs to the end.
        for (int step = 0; step < 4; ++step) {
            ASSERT_TRUE(world.PumpUntil([&] { return !c.findStepRunning(); }, 60000));
            const int tag = screen.OpenTag();
            if (tag != kPagewellTagReplaceAllPastEndOfSelection &&
                tag != kPagewellTagReplaceAllPastEndOfDocument)
                break;
            ASSERT_TRUE(world.alerts.PressTagged(tag, 1));
            world.scheduler.Advance(pagewellfind::kFindDelayMs);
        }
        const std::string message = world.alerts.Last()->message;
        size_t count = 0;
        ASSERT_EQ(std::sscanf(message.c_str(), "Made %zu replacements.", &count), 1) << message;
        replaced[source.stem().string()] = count;
        world.alerts.Press(0);
        const std::u16string after = screen.Text(1 << 20);
        EXPECT_EQ(after.find(chrome.find), std::u16string::npos);

        c.didPressDoneButton();
        c.undo();
        (void)world.PumpUntil([] { return false; }, 50);
        EXPECT_EQ(screen.Text(1 << 20), before) << "one undo takes every replacement back";
        EXPECT_FALSE(c.undoManager()->canUndo());
        c.forceCloseDocument();
    }

    const auto run = testsupport::SofficeConvert(world.dir.str(), "txt:Text (encoded):UTF8",
                                                 world.dir / "txt", inputs);
    ASSERT_EQ(run.status, 0) << "soffice (libreoffice-writer-nogui) is needed: " << run.err;
    for (const Document& d : kDocuments) {
        const std::string stem = std::filesystem::path(d.corpus).stem().string();
        const std::string txt = world.dir / ("txt/" + stem + ".txt");
        ASSERT_TRUE(std::filesystem::exists(txt)) << stem;
        const size_t expected = CountIgnoringCase(testsupport::ReadAll<std::string>(txt), d.word);
        EXPECT_GT(expected, 0u) << stem;
        EXPECT_EQ(replaced[stem], expected) << stem;
    }
}

TEST(WordScreenFindCorpus, WordCountRowsEqualOstxDocCount) {
    app_test::EnsureQtApp();
    World world;
    const char* documents[] = {"poi/document/footnote.doc", "poi/document/testComment.docx",
                               "poi/document/Bug47731.doc", "poi/document/sample.docx"};
    std::vector<std::string> paths;
    for (const char* d : documents) {
        const std::filesystem::path source = testsupport::CorpusPath(d);
        paths.push_back(world.dir / ("Documents/" + source.filename().string()));
        std::filesystem::copy_file(source, paths.back());
    }
    paths.push_back(WriteText(world, "Plain.txt", "Twelve words\r\nand a few more here.\r\n"));
    // Each file's four rows as ostx prints them, in order (one ostx for the batch).
    std::vector<std::string> args = {OSTX_OSTX, "doc", "count"};
    args.insert(args.end(), paths.begin(), paths.end());
    const auto run = testsupport::Run(args, 120);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> expected;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            expected.push_back(line.substr(tab + 1));
    }
    ASSERT_EQ(expected.size(), 4 * paths.size()) << run.out;

    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        ScreenDriver screen(world, paths[i], 0);
        ASSERT_TRUE(screen.Open());
        ASSERT_EQ(screen.controller->state(), ScreenDriver::State::kOpen);
        ASSERT_EQ(screen.controller->showWordCount({}), kResultOk);
        auto* shown = dynamic_cast<PagewellWordCountViewController*>(screen.navigator.modal.get());
        ASSERT_NE(shown, nullptr);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(shown->rowAt(row).value, expected[4 * i + size_t(row)]) << "row " << row;
        screen.controller->forceCloseDocument();
    }
}

} // namespace word_screen_find_corpus

} // namespace word_screen_find_test

// ---------------------------------------------------------------------------------------------
// The real screen on a navigation stack, offscreen: the tools group's item puts the find field
// in the bar's title with Done on the right and no back button, and the find items on the
// toolbar; typing and Return select the hit; Done brings the standard bars back.

namespace word_screen_find_widgets_test {

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

/// The bar's button titled `title`, or none.
QAbstractButton* BarButton(NavigationStack& stack, const QString& title) {
    for (QAbstractButton* b : stack.bar()->findChildren<QAbstractButton*>())
        if (b->text() == title && b->isVisible())
            return b;
    return nullptr;
}

TEST(WordScreenFindWidgets, FindModeTakesTheBarsAndDoneGivesThemBack) {
    app_test::EnsureQtApp();
    word_screen_driver::World world;
    QtScheduler scheduler;
    world.services.scheduler = &scheduler;
    world.services.postToMain = [](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    };
    FixedDeviceProfile phone;
    NavigationStack stack(phone);
    stack.resize(320, 480);
    stack.show();
    stack.Push(std::make_unique<browser_fakes::FakeScreen>("Documents", ScreenArgs{}), false);
    auto made = PagewellDocumentScreen::Make(
        word_screen_find_test::WriteText(world, "Find.txt", "alpha beta gamma\r\n"), 0,
        world.services);
    ASSERT_NE(made, nullptr);
    PagewellDocumentScreen* screen = made.get();
    stack.Push(std::move(made), false);
    screen->DidAppear();
    PagewellDocumentViewController& c = screen->controller();
    ASSERT_TRUE(WaitFor([&] { return c.state() == PagewellDocumentViewController::State::kOpen; }));
    ASSERT_TRUE(WaitFor([&] { return screen->settled(); }, 30000));
    const size_t standardItems = screen->toolbar().toolbar().items().size();

    c.searchToolSelected(wordscreen::kFindReplaceItem);
    QLineEdit* field = screen->findChrome().findField();
    EXPECT_EQ(stack.bar()->titleView(), field);
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(stack.bar()->backButton()->isVisible());
    QTest::qWait(20); // the bar shows its new buttons from the event loop
    EXPECT_EQ(BarButton(stack, "Back"), nullptr);
    EXPECT_NE(BarButton(stack, "Done"), nullptr);
    const auto items = screen->toolbar().toolbar().items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->title().value_or(QString()), "Find Next");
    EXPECT_TRUE(screen->pagewellView().findOptionsViewShown());

    field->setFocus();
    QTest::keyClicks(field, "beta");
    QTest::qWait(30); // the session follows the last keystroke
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !c.findStepRunning() && c.findFound(); }, 30000));
    {
        std::lock_guard<PagewellFile> hold(*c.file());
        uint32_t start = 0, end = 0;
        ASSERT_EQ(pgw_file_get_selection(c.file()->file(), nullptr, &start, &end, nullptr),
                  kResultOk);
        EXPECT_EQ(start, 6u);
        EXPECT_EQ(end, 10u);
    }

    QAbstractButton* done = BarButton(stack, "Done");
    ASSERT_NE(done, nullptr);
    done->click();
    EXPECT_FALSE(c.inFindMode());
    EXPECT_EQ(stack.bar()->titleView(), nullptr);
    EXPECT_TRUE(stack.bar()->titleLabel()->isVisible());
    QTest::qWait(20);
    EXPECT_NE(BarButton(stack, "Back"), nullptr);
    EXPECT_EQ(screen->toolbar().toolbar().items().size(), standardItems);
    EXPECT_FALSE(screen->pagewellView().findOptionsViewShown());
    stack.PopToRoot(false);
}

} // namespace word_screen_find_widgets_test
