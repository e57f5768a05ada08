// The engine view with a fake view: what it does with the model's messages while idle and
// while a view operation runs, and the bracket around every forwarded operation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "slides/binary/ppt-messages.h"
#include "slides/binary/view-messages.h"
#include "slides/engine/engine-view.h"
#include "slides/engine/line-manager.h"
#include "slides/engine/platform-services.h"
#include "slides/engine/pres-edit-view.h"
#include "test_model_base_fake.h"
#include "testsupport/scoped-dir.h"

namespace engine_view_test {

namespace bos = Brommel_Ostrane_Stagewell;
using bos::kSgwViewNotes;
using bos::kSgwViewOutline;
using bos::kSgwViewSlide;
using bos::sgw_view_mode;

// The code a press returns in AFailedOperationClosesItsBracket, so that the test can see MouseDown
// hand back the view's own error unchanged.
constexpr ResultCode kViewFailure = 0x07372A09;

// Stands in for the real view and writes a line to a shared log for the calls the tests care
// about; the other calls just succeed and leave their out parameters untouched. Because all
// entries land in one list, comparing it whole checks both which calls arrived and in what order.
// An expected call that is missing and an extra one both fail the comparison.
class FakeView : public bos::IPresEditView {
public:
    // The log is borrowed, so it has to outlive the view. In the fixture it is a member, while the
    // views are locals of the test bodies and go first.
    FakeView(uint32_t type, std::vector<std::string>* log) : m_type(type), m_log(log) {}
    // Runs in the middle of MouseDown, between "press" and "press end". A test can broadcast
    // messages from here to catch the engine view while an operation is open. Left empty, the
    // press succeeds.
    std::function<ResultCode()> onMouseDown;
    int32_t AddRef() override { return ++m_refs; }
    int32_t Release() override {
        // The count is copied to a local because the member is gone once the object has deleted
        // itself.
        const int32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    ResultCode Init(bos::IDataProvider*, const DRect&, bos::IPlatformExtender*,
                    bos::DCanvasManager*, bos::DPowerPointSlideRenderingCache*,
                    bos::FindResultListMgr*, unsigned) override {
        return kResultOk;
    }
    bos::IActiveCursor* GetCursor() override { return nullptr; }
    // Logged so that tests can see the line cache being dropped before a data change or a redraw
    // reaches the view.
    void ClearRenderEngineFullLineCache() override { m_log->push_back("clear"); }
    ResultCode SetOnScreenLocation(const DRect&) override { return kResultOk; }
    ResultCode SetHideToolbarButtonLocation(const DRect&) override { return kResultOk; }
    ResultCode SuspendView(bos::DPresViewState*) override { return kResultOk; }
    ResultCode UnsuspendView(bos::DPresViewState*) override { return kResultOk; }
    uint32_t GetViewType() override { return m_type; }
    unsigned GetCurrentSlideIndex() override { return 0; }
    bool CanScroll(unsigned) override { return false; }
    ResultCode GoToSlide(uint16_t) override { return kResultOk; }
    ResultCode Draw(unsigned) override { return kResultOk; }
    ResultCode Update(DRect*) override { return kResultOk; }
    ResultCode PixelScroll(uint32_t, int32_t, uint32_t, int32_t*) override { return kResultOk; }
    ResultCode LineScroll(uint32_t, uint32_t) override { return kResultOk; }
    ResultCode PageScroll(uint32_t, uint32_t) override { return kResultOk; }
    ResultCode JumpScroll(uint32_t, uint32_t) override { return kResultOk; }
    ResultCode MouseDown(uint32_t, uint32_t, uint32_t, const DPoint&, bool*) override {
        m_log->push_back("press");
        const ResultCode rc = onMouseDown ? onMouseDown() : kResultOk;
        // Marks the end of the view's own work. Entries after this one were made once the
        // forwarded call had finished, which is how a test tells queued messages from ones handled
        // in the middle of a press.
        m_log->push_back("press end");
        return rc;
    }
    ResultCode MouseUp(uint32_t, uint32_t, uint32_t, const DPoint&, bool*) override {
        return kResultOk;
    }
    ResultCode MouseMove(uint32_t, uint32_t, uint32_t, const DPoint&, bool*) override {
        return kResultOk;
    }
    ResultCode MouseOver(const DPoint&) override { return kResultOk; }
    ResultCode RunPageDownTest(bool*) override { return kResultOk; }
    ResultCode RunScrollTest() override { return kResultOk; }
    ResultCode MoveInsertionPoint(uint32_t, uint32_t) override { return kResultOk; }
    ResultCode ShowSelection(const bos::ShowSelectionParams& p) override {
        m_log->push_back("show " + std::to_string(p.end) + "," + std::to_string(p.manner));
        return kResultOk;
    }
    ResultCode ShowCharOffsetSelection(bos::PptCharOffsetSelection,
                                       const bos::ShowSelectionParams&) override {
        return kResultOk;
    }
    ResultCode GetSelectionRegion(DRect**, unsigned*) override { return kResultOk; }
    ResultCode GetCharOffsetSelectionRegion(bos::PptCharOffsetSelection, DRect**,
                                            unsigned*) override {
        return kResultOk;
    }
    ResultCode RedrawDocumentAfterDataChange() override {
        m_log->push_back("redraw");
        return kResultOk;
    }
    ResultCode UpdateAfterDataChange(bos::DPowerPointDataChangeMessage* m) override {
        // Block, rebuild flag and length change are the fields the engine view may alter on the
        // way, so they are the ones logged. The cast prints the length change as signed, so a
        // shrinking text would read as a negative number.
        m_log->push_back("change " + std::to_string(m->block) + " rebuild " +
                         std::to_string(m->second) + " delta " +
                         std::to_string(int32_t(m->lengthChange)));
        return kResultOk;
    }
    ResultCode UpdateAfterSelectionChange(bos::DSelectionChangeMessage* m) override {
        m_log->push_back("selection " + std::to_string(m->startOffset));
        return kResultOk;
    }
    ResultCode UpdateAfterCursorChange(bos::PptOffset p) override {
        m_log->push_back("cursor " + std::to_string(p.offset));
        return kResultOk;
    }
    ResultCode GetViewCharacterRange(uint32_t*, uint32_t*) override { return kResultOk; }

private:
    // Private, so that the object can only go through Release and not by a direct delete.
    ~FakeView() override = default;
    int32_t m_refs = 1;
    uint32_t m_type;
    std::vector<std::string>* m_log;
};

// Overrides the creation hook so that Init ends up with a FakeView, while the rest of the engine
// view under test stays the real one.
class TestEngineView : public bos::DEngineView {
public:
    explicit TestEngineView(std::vector<std::string>* log) : m_log(log) {}
    // A plain pointer beside m_view that holds no reference of its own. It is set during Init and
    // must not be used after the engine view is gone.
    FakeView* fake = nullptr;

protected:
    ResultCode CreateView(sgw_view_mode mode) override {
        fake = new FakeView(uint32_t(mode), m_log);
        m_view = fake;
        return kResultOk;
    }

private:
    std::vector<std::string>* m_log;
};

// Tests make a view, broadcast messages through the real listener manager and compare the log with
// the calls they expect. All views made in one test write to the same log, so a test clears it
// between phases.
class EngineView : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(services.Init(dir.str()), kResultOk); }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed Init
    // is therefore reported, but the view is still returned.
    std::unique_ptr<TestEngineView> Make(sgw_view_mode mode) {
        auto view = std::make_unique<TestEngineView>(&log);
        EXPECT_EQ(view->Init(mode, &model, DRect{0, 0, 320, 480}, services.GetExtender(), nullptr,
                             nullptr, nullptr, 0),
                  kResultOk);
        return view;
    }
    // Takes over the caller's reference: the message is released after the broadcast and must not
    // be touched afterwards. A test that wants to read the message later broadcasts it itself.
    // During a press the release comes before the queued message is handled, so the queue has to
    // keep it alive.
    ResultCode Send(unsigned channel, DMessage* message) {
        const ResultCode rc = services.GetListenerManager().BroadcastMessage(channel, message);
        message->Release();
        return rc;
    }
    // Both ends lie on slide 1. An endBlock of 0xFFFF means "same as block", so that value cannot
    // be passed as a real end block. Offsets are not checked, which lets tests build reversed
    // ranges.
    static bos::DSelectionChangeMessage* Selection(uint16_t block, uint32_t start, uint32_t end,
                                                   uint16_t endBlock = 0xFFFF) {
        auto* m = new bos::DSelectionChangeMessage();
        m->startSlide = m->endSlide = 1;
        m->startBlock = block;
        m->endBlock = endBlock == 0xFFFF ? block : endBlock;
        m->startOffset = start;
        m->endOffset = end;
        return m;
    }
    static bos::DCursorChangeMessage* Cursor(uint16_t block, uint32_t offset) {
        auto* m = new bos::DCursorChangeMessage();
        m->after = 1;
        m->slide = 1;
        m->block = block;
        m->offset = offset;
        return m;
    }
    // Describes one character inserted at offset 0: the old range 0-0 becomes 0-1 and the length
    // grows by 1. Block 0x8000 stands for the slide's notes.
    static bos::DPowerPointDataChangeMessage* Change(uint16_t block, bool rebuild) {
        auto* m = new bos::DPowerPointDataChangeMessage();
        m->slide = 1;
        m->block = block;
        m->oldStart = m->oldEnd = m->newStart = 0;
        m->newEnd = 1;
        m->lengthChange = 1;
        m->second = rebuild;
        return m;
    }

    // Members are destroyed in reverse order, so the services go before the directory they were
    // initialised with.
    testsupport::ScopedDir dir;
    bos::DPresPlatformServices services;
    slides_fake::FakeModel model;
    std::vector<std::string> log;
};

TEST_F(EngineView, MessagesDuringAPressWaitForItInOrderAndDataChangesAreDropped) {
    auto view = Make(kSgwViewOutline);
    view->fake->onMouseDown = [&] {
        // The model answers the press with its selection and caret messages, and a data change.
        EXPECT_EQ(Send(bos::kPptSelectionChannel, Selection(0, 3, 5)), kResultOk);
        // Succeeds like the others although the change is dropped, so the sender cannot tell from
        // the result; only the log shows it.
        EXPECT_EQ(Send(bos::kPptDataChannel, Change(0, false)), kResultOk);
        EXPECT_EQ(Send(bos::kPptSelectionChannel, Cursor(0, 5)), kResultOk);
        EXPECT_EQ(Send(bos::kPptSelectionChannel, new bos::DShowSelectionMessage(4)), kResultOk);
        EXPECT_EQ(view->GetBusyDepth(), 1);
        return kResultOk;
    };
    model.selection = bos::PptSelection{{1, 0, 3}, {1, 0, 5}};
    bool handled = false;
    ASSERT_EQ(view->MouseDown(0, 1, 4, DPoint{1, 1}, &handled), kResultOk);
    // The three kept messages follow "press end" in the order they were sent, and are handled
    // before MouseDown returns. The data change leaves neither "clear" nor "change".
    EXPECT_EQ(log, (std::vector<std::string>{"press", "press end", "selection 3", "cursor 5",
                                             "show 2,2"}));
    EXPECT_EQ(view->GetBusyDepth(), 0);
    // Idle again: the next data change is handled at once.
    log.clear();
    ASSERT_EQ(Send(bos::kPptDataChannel, Change(0, false)), kResultOk);
    EXPECT_EQ(log, (std::vector<std::string>{"clear", "change 0 rebuild 0 delta 1"}));
}

TEST_F(EngineView, AFailedOperationClosesItsBracket) {
    auto view = Make(kSgwViewOutline);
    view->fake->onMouseDown = [&] {
        EXPECT_EQ(Send(bos::kPptSelectionChannel, Selection(0, 1, 2)), kResultOk);
        return kViewFailure;
    };
    bool handled = false;
    EXPECT_EQ(view->MouseDown(0, 1, 4, DPoint{1, 1}, &handled), kViewFailure);
    EXPECT_EQ(view->GetBusyDepth(), 0);
    // What the failing press queued was still handled, and later messages are not queued.
    log.clear();
    // Were the bracket still open, this redraw would not be handled at once and the log would stay
    // empty.
    ASSERT_EQ(Send(bos::kPptDataChannel, new bos::DPowerPointDataRedrawMessage()), kResultOk);
    EXPECT_EQ(log, (std::vector<std::string>{"clear", "redraw"}));
}

TEST_F(EngineView, NotesEditsReachTheOutlineOnlyWhenNotesAppearOrGo) {
    auto outline = Make(kSgwViewOutline);
    auto* plain = Change(0x8000, false);
    ASSERT_EQ(services.GetListenerManager().BroadcastMessage(bos::kPptDataChannel, plain),
              kResultOk);
    plain->Release();
    EXPECT_TRUE(log.empty());
    // Broadcast without Send because the message is read again afterwards. The view is expected to
    // get other values than those sent: block 2147450879, which is 0x7FFF7FFF, instead of 0x8000,
    // and delta 0 instead of 1.
    auto* rebuild = Change(0x8000, true);
    ASSERT_EQ(services.GetListenerManager().BroadcastMessage(bos::kPptDataChannel, rebuild),
              kResultOk);
    // The slide's entry is redrawn: no block, no length change, rebuild set.
    EXPECT_EQ(log, (std::vector<std::string>{"clear", "change 2147450879 rebuild 1 delta 0"}));
    EXPECT_TRUE(rebuild->second); // the shared message is handed on as it came
    rebuild->Release();
}

// The reverse of the outline's rule: a change to block 0 is skipped without even a "clear", while
// one to 0x8000 (32768 in the log) arrives with its length change intact.
TEST_F(EngineView, TheNotesViewTakesNotesChangesOnly) {
    auto notes = Make(kSgwViewNotes);
    ASSERT_EQ(Send(bos::kPptDataChannel, Change(0, false)), kResultOk);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(Send(bos::kPptDataChannel, Change(0x8000, true)), kResultOk);
    // The shared message reaches the view with its rebuild flag cleared, as the views expect.
    EXPECT_EQ(log, (std::vector<std::string>{"clear", "change 32768 rebuild 0 delta 1"}));
}

TEST_F(EngineView, UnusableSelectionsAreRefused) {
    auto view = Make(kSgwViewOutline);
    struct Case {
        uint16_t startBlock, endBlock;
        uint32_t start, end;
        ResultCode want;
    } cases[] = {
        {0, 0, 2, 4, kResultOk},
        {0, 0, 4, 4, kResultOk},
        {0, 1, 2, 4, bos::kErrSlideViewBadArgument}, // two blocks
        {0, 0, 4, 2, bos::kErrSlideViewBadArgument}, // reversed
    };
    // One view serves all cases, so a bracket left open by a refused selection would show up in
    // the depth check. An empty range such as 4-4 is accepted.
    for (const Case& c : cases) {
        EXPECT_EQ(
            Send(bos::kPptSelectionChannel, Selection(c.startBlock, c.start, c.end, c.endBlock)),
            c.want)
            << c.startBlock << "-" << c.endBlock << " " << c.start << "-" << c.end;
        EXPECT_EQ(view->GetBusyDepth(), 0);
    }
}

TEST_F(EngineView, TheSlideViewIgnoresSelectionCaretAndShowSelection) {
    auto view = Make(kSgwViewSlide);
    model.selection = bos::PptSelection{{1, 0, 3}, {1, 0, 5}};
    // Reversed on purpose: the outline refuses 4-2 with an error, so success here shows that the
    // slide view ignores the message before checking its range.
    EXPECT_EQ(Send(bos::kPptSelectionChannel, Selection(0, 4, 2)), kResultOk);
    EXPECT_EQ(Send(bos::kPptSelectionChannel, Cursor(0, 2)), kResultOk);
    EXPECT_EQ(Send(bos::kPptSelectionChannel, new bos::DShowSelectionMessage(1)), kResultOk);
    EXPECT_TRUE(log.empty());
}

TEST_F(EngineView, ShowSelectionReasonsAndQueueChannels) {
    auto view = Make(kSgwViewNotes);
    model.selection = bos::PptSelection{{1, 0x8000, 3}, {1, 0x8000, 5}};
    // The view is idle, so each message is handled within its Send and the log holds one entry per
    // reason, in order. Only reason 2 gives manner 0, and only 4 and 5 give end 2.
    for (int32_t reason : {1, 2, 3, 4, 5})
        ASSERT_EQ(Send(bos::kPptSelectionChannel, new bos::DShowSelectionMessage(reason)),
                  kResultOk);
    EXPECT_EQ(log, (std::vector<std::string>{"show 0,2", "show 0,0", "show 0,2", "show 2,2",
                                             "show 2,2"}));
    struct Case {
        sgw_view_mode mode;
        unsigned channel;
    } cases[] = {{kSgwViewOutline, 2004}, {kSgwViewSlide, 2005}, {kSgwViewNotes, 2006}};
    for (const Case& c : cases) {
        auto v = Make(c.mode);
        unsigned channel = 0;
        ASSERT_EQ(v->GetMessageQueueListenerType(&channel), kResultOk);
        EXPECT_EQ(channel, c.channel);
    }
}

TEST_F(EngineView, TheCreationPointMakesStandInViews) {
    for (sgw_view_mode mode : {kSgwViewSlide, kSgwViewOutline, kSgwViewNotes}) {
        bos::DEngineView* view = bos::CreateEngineView(mode);
        ASSERT_NE(view, nullptr);
        // The last argument is the starting slide, read back below as index 3.
        ASSERT_EQ(view->Init(mode, &model, DRect{0, 0, 10, 10}, services.GetExtender(), nullptr,
                             nullptr, nullptr, 3),
                  kResultOk);
        EXPECT_EQ(view->GetCurrentSlideIndex(), 3u);
        // The slide view draws through its canvas manager, which this one lacks.
        EXPECT_EQ(view->GoToSlide(5), mode == kSgwViewSlide ? 0x07370003u : kResultOk);
        // The index moves to 5 in every mode, even for the slide view, whose GoToSlide has just
        // returned an error.
        EXPECT_EQ(view->GetCurrentSlideIndex(), 5u);
        // Must come before the listener count is checked, since the views' registrations last as
        // long as they do.
        delete view;
    }
    // A mode outside the three known ones yields null rather than a default view.
    EXPECT_EQ(bos::CreateEngineView(sgw_view_mode(7)), nullptr);
    // Every registration went with its view.
    EXPECT_EQ(services.GetListenerManager().GetCount(), 0u);
}

} // namespace engine_view_test
