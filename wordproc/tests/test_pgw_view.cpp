// The first cut of the view: it listens to the model's channels while it lives, keeps the
// screen's callbacks, switches broadcasting, and answers every pagination, caret, pointer and
// drawing request with a view code that keeps the document open.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/messages.h"
#include "fixed-canvas.h"
#include "memory-provider.h"
#include "wordproc/layout/action-manager.h"
#include "wordproc/layout/canvas-manager.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/store/platform-extender.h"

namespace {

// Gives the view a real listener manager, so a test can count registrations and send the
// broadcasts itself. Both working-file overrides refuse, which is enough here because the view
// that uses this extender is initialised with no document.
class ListeningExtender : public IPlatformExtender {
public:
    // Held by value and handed out by address, so the extender must outlive any view initialised
    // with it: the view takes its listeners off again when it is destroyed.
    DListenerManager listeners;
    ResultCode InitWorkingFile(VFile*, const char*) override { return kErrPlatformNotProvided; }
    bool DoReuseWorkingFiles() override { return false; }
    DListenerManager* GetListenerManager() override { return &listeners; }
};

/// Counts the broadcasts that reach a listener registered beside the view.
class CountingListener : public IListener {
public:
    unsigned seen = 0;
    // Returns 0 so that this listener cannot be the cause of a failed broadcast; only the number
    // of calls matters, not the channel or the message.
    ResultCode HandleMessage(unsigned, IMessage*) override {
        ++seen;
        return 0;
    }
};

TEST(PGWView, ListensToSelectionAndDataChangesWhileItLives) {
    ListeningExtender ext;
    CountingListener other;
    // Registered for 2004 alone and before the view exists, which makes 1 the count to return to
    // once the view is gone.
    ASSERT_EQ(ext.listeners.RegisterListener(2004, &other), 0u);
    {
        DPGWView view;
        ASSERT_EQ(view.Init(nullptr, nullptr, &ext), 0u);
        // One registration is the test's own, so Init added two, and did so even though the
        // document pointer is null.
        EXPECT_EQ(ext.listeners.GetCount(), 3u);
        // The view answers the model's messages without failing the model's broadcast.
        DMessage* message = new DMessage(13);
        // The same message goes out on both channels. The test keeps its own reference until
        // Release, so a listener must not use that reference up during the first broadcast.
        EXPECT_EQ(ext.listeners.BroadcastMessage(2004, message), 0u);
        EXPECT_EQ(ext.listeners.BroadcastMessage(2005, message), 0u);
        message->Release();
        // Stays at 1 after two broadcasts because the one on 2005 must not reach a listener
        // registered for 2004.
        EXPECT_EQ(other.seen, 1u);
    }
    EXPECT_EQ(ext.listeners.GetCount(), 1u) << "only the other listener is left";
}

TEST(PGWView, CallbacksAndBroadcastSwitch) {
    DPGWView view;
    // 3 is the first value past the accepted types 0 to 2. With those, a null callback is
    // accepted, even on a view that was never initialised.
    EXPECT_EQ(view.RegisterCallback(static_cast<pgw_callback_type>(3), nullptr, nullptr),
              kErrPgwNoModel);
    for (int type = 0; type <= 2; ++type)
        EXPECT_EQ(view.RegisterCallback(static_cast<pgw_callback_type>(type), nullptr, nullptr),
                  0u);

    EXPECT_TRUE(view.GetBroadcastChanges());
    // The repeats matter: the switch must store the last value, not nest. A counter would still be
    // off at the third step, after two offs and one on, where true is expected.
    const bool steps[] = {false, false, true, true, false, true};
    for (bool on : steps) {
        EXPECT_EQ(view.SetBroadcastChanges(on), 0u);
        EXPECT_EQ(view.GetBroadcastChanges(), on);
    }
}

TEST(PGWView, CaretAndPointerWithoutAPaginationAnswerAViewCodeTheDocumentSurvives) {
    DPGWView view;
    // Starts as true so that the final check for false proves a call wrote to it.
    bool changed = true;
    pgw_click_region region{};
    pgw_click_info info{};
    struct Call {
        std::function<ResultCode()> run;
        ResultCode expected;
    };
    const std::vector<Call> calls = {
        {[&] { return view.SelectAll(); }, kErrPgwBadLayoutArgument},
        {[&] { return view.MoveInsertionPoint(nullptr, kPgwMoveLeft, 0); },
         kErrPgwBadLayoutArgument},
        {[&] { return view.MouseDown(nullptr, kPgwViewMain, 0, 1, 0, {0, 0}, &changed); },
         kErrPgwBadLayoutArgument},
        {[&] { return view.GetCurrentClickRegion(nullptr, kPgwViewMain, 0, 0, &region); },
         kErrPgwBadLayoutArgument},
        {[&] { return view.GetClickInfo(nullptr, kPgwViewMain, 0, 0, &info); },
         kErrPgwBadLayoutArgument},
        // No press was made: a drag does nothing and says nothing changed.
        {[&] { return view.MouseMove(nullptr, {0, 0}, &changed); }, kResultOk},
    };
    for (size_t n = 0; n < calls.size(); ++n) {
        EXPECT_EQ(calls[n].run(), calls[n].expected) << "call " << n;
        // The success row is left out, since the question of whether the document survives applies
        // to error codes.
        if (calls[n].expected != kResultOk) {
            EXPECT_TRUE(DActionManager::IsRecoverable(calls[n].expected));
        }
    }
    EXPECT_FALSE(changed);
}

TEST(PGWView, ForwardersRefuseANullPagination) {
    MemoryProvider doc;
    // Four characters with the paragraph mark, so 4 is the largest range end the checks below can
    // accept.
    doc.text = u"abc\r";
    DPGWView view;
    ASSERT_EQ(view.Init(&doc, nullptr, nullptr), 0u);
    ost_rect rect{};
    // A non-zero start value shows that the failing call really resets the position.
    uint32_t cp = 7;
    int32_t width = 0;
    pgw_view_mode mode = kPgwViewMain;
    EXPECT_EQ(view.GetMaxRenderedWidthForVerticalSpan(nullptr, kPgwViewMain, 0, 1, &width),
              kErrBadArgument);
    EXPECT_EQ(view.Render(nullptr, kPgwViewMain, 0, 0, &rect), kErrBadArgument);
    EXPECT_EQ(view.GetCharOffsetAtPoint(nullptr, kPgwViewMain, 0, 0, &cp), kErrBadArgument);
    EXPECT_EQ(cp, 0u) << "the CP is 0 on failure";
    EXPECT_EQ(view.GetCursorLocation(nullptr, &mode, &rect), kErrBadArgument);
    // The range is checked against the story first.
    EXPECT_EQ(view.LocateCharacterRange(nullptr, kPgwViewMain, 0, 5, &rect, &cp), kErrViewIndex);
    // Lies inside the story but runs backwards, so it gets the layout code. The next range, 0 to
    // 4, covers the whole story and passes both checks, and only then is the null pagination
    // refused.
    EXPECT_EQ(view.LocateCharacterRange(nullptr, kPgwViewMain, 3, 2, &rect, &cp),
              kErrPgwBadLayoutArgument);
    EXPECT_EQ(view.LocateCharacterRange(nullptr, kPgwViewMain, 0, 4, &rect, &cp), kErrBadArgument);
}

TEST(PGWView, PaginationBookkeepingWithoutPaginations) {
    DPGWView view;
    pgw_pagination_settings settings{};
    // Starts at 99 so that the 0 read below must have been written by the view, which also shows
    // that the refused creation left nothing behind.
    uint32_t count = 99;
    EXPECT_EQ(view.CreateWordWrapPagination(nullptr, &settings, 10, &view, nullptr),
              kErrBadArgument);
    EXPECT_EQ(view.PaginateChunk(nullptr, &count), kErrBadArgument);
    ASSERT_EQ(view.GetNumUnsuspendedPaginations(&count), 0u);
    EXPECT_EQ(count, 0u);
    DPagination* pagination = nullptr;
    EXPECT_EQ(view.GetPagination(0, &pagination), kErrViewIndex);
    // A pagination the view does not hold: success, and the caller's pointer is cleared.
    auto* foreign = reinterpret_cast<DPagination*>(&count);
    // The pointer really addresses a uint32_t, so the view has to settle the matter by comparing
    // addresses and must not read through it.
    EXPECT_EQ(view.ReleasePagination(&foreign), 0u);
    EXPECT_EQ(foreign, nullptr);
    EXPECT_EQ(view.SetRenderSelections(false), 0u);
    EXPECT_EQ(view.PrepareForSave(), 0u);
    EXPECT_EQ(view.UpdateAfterEdit(nullptr), kErrPgwBadLayoutArgument);
}

TEST(PGWView, PaginationsAreMadeLaidOutAndReleased) {
    // Declared first so that it is destroyed last: the view goes before the extender, the document
    // and the canvas manager it was given.
    fixedcanvas::ManagerSetup canvas;
    ASSERT_EQ(canvas.initResult, kResultOk);
    MemoryProvider doc;
    doc.text = u"One short paragraph.\rAnother one.\r";
    LayoutExtender extender;
    DPGWView view;
    ASSERT_EQ(view.Init(&doc, nullptr, &extender), kResultOk);
    pgw_pagination_settings settings{0, 400, 1, 600, 300, 5, 96, 0};
    DPagination* pagination = nullptr;
    {
        SCOPED_TRACE("refused settings keep nothing");
        pgw_pagination_settings bad = settings;
        // The only difference from the settings accepted below, 500 against 300, so the refusal
        // must come from the wrap width.
        bad.wrap_width = 500;
        EXPECT_EQ(view.CreateWordWrapPagination(canvas.manager, &bad, 10, nullptr, &pagination),
                  kErrPgwBadLayoutArgument);
        EXPECT_EQ(pagination, nullptr);
        // A refused creation must also leave no entry in the view's own list, not just a null
        // result.
        EXPECT_EQ(view.GetPagination(0, &pagination), kErrViewIndex);
    }
    ASSERT_EQ(view.CreateWordWrapPagination(canvas.manager, &settings, 10, nullptr, &pagination),
              kResultOk);
    ASSERT_NE(pagination, nullptr);
    DPagination* got = nullptr;
    ASSERT_EQ(view.GetPagination(0, &got), kResultOk);
    EXPECT_EQ(got, pagination);
    uint32_t unclaimed = 0;
    ASSERT_EQ(view.GetNumUnsuspendedPaginations(&unclaimed), kResultOk);
    EXPECT_EQ(unclaimed, 1u) << "made without an id";
    uint32_t percent = 0;
    ResultCode rc = kResultOk;
    int calls = 0;
    // The completion code is the normal way out. The limit of 100 keeps a layout that never
    // finishes from hanging the test; rc would then still be kResultOk and the next check would
    // fail.
    while ((rc = view.PaginateChunk(pagination, &percent)) == kResultOk && calls < 100)
        ++calls;
    EXPECT_EQ(rc, kErrPgwPaginationComplete);
    // The call that reports completion is not counted. The text has 34 characters, so a single
    // chunk of about 10 cannot cover it; the exact number of chunks is left open.
    EXPECT_GE(calls, 2) << "chunks of 10 characters";
    int32_t height = 0;
    ASSERT_EQ(view.GetViewHeight(pagination, kPgwViewMain, &height), kResultOk);
    EXPECT_GT(height, 0);
    pgw_pagination_settings back{};
    ASSERT_EQ(view.GetPaginationSettings(pagination, &back), kResultOk);
    EXPECT_EQ(back.wrap_width, 300);
    DCanvasManager* manager = nullptr;
    ASSERT_EQ(view.GetCanvasManager(pagination, &manager), kResultOk);
    EXPECT_EQ(manager, canvas.manager);
    EXPECT_EQ(view.SetRenderSelections(false), kResultOk);
    // The switch is set on the view without naming a pagination, yet it must arrive at the canvas
    // manager that the held pagination draws with.
    EXPECT_FALSE(canvas.manager->showSelection);
    EXPECT_EQ(view.ReleasePagination(&pagination), kResultOk);
    EXPECT_EQ(pagination, nullptr);
    // Release must drop the entry from the view's list as well as clear the caller's pointer, so
    // index 0 is out of range again.
    EXPECT_EQ(view.GetPagination(0, &got), kErrViewIndex);
}

} // namespace
