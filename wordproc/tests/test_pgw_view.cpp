// The first cut of the view: it listens to the model's channels while it lives, keeps the
// screen's callbacks, switches broadcasting, and answers every pagination, caret, pointer and
// drawing request with a view code that keeps the document open.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/messages.h"
#include "wordproc/layout/action-manager.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/store/platform-extender.h"

namespace {

class ListeningExtender : public IPlatformExtender {
public:
    DListenerManager listeners;
    ResultCode InitWorkingFile(VFile*, const char*) override { return kErrPlatformNotProvided; }
    bool DoReuseWorkingFiles() override { return false; }
    DListenerManager* GetListenerManager() override { return &listeners; }
};

/// Counts the broadcasts that reach a listener registered beside the view.
class CountingListener : public IListener {
public:
    unsigned seen = 0;
    ResultCode HandleMessage(unsigned, IMessage*) override {
        ++seen;
        return 0;
    }
};

TEST(PGWView, ListensToSelectionAndDataChangesWhileItLives) {
    ListeningExtender ext;
    CountingListener other;
    ASSERT_EQ(ext.listeners.RegisterListener(2004, &other), 0u);
    {
        DPGWView view;
        ASSERT_EQ(view.Init(nullptr, nullptr, &ext), 0u);
        EXPECT_EQ(ext.listeners.GetCount(), 3u);
        // The view answers the model's messages without failing the model's broadcast.
        DMessage* message = new DMessage(13);
        EXPECT_EQ(ext.listeners.BroadcastMessage(2004, message), 0u);
        EXPECT_EQ(ext.listeners.BroadcastMessage(2005, message), 0u);
        message->Release();
        EXPECT_EQ(other.seen, 1u);
    }
    EXPECT_EQ(ext.listeners.GetCount(), 1u) << "only the other listener is left";
}

TEST(PGWView, CallbacksAndBroadcastSwitch) {
    DPGWView view;
    EXPECT_EQ(view.RegisterCallback(static_cast<pgw_callback_type>(3), nullptr, nullptr),
              kErrPgwNoModel);
    for (int type = 0; type <= 2; ++type)
        EXPECT_EQ(view.RegisterCallback(static_cast<pgw_callback_type>(type), nullptr, nullptr),
                  0u);

    EXPECT_TRUE(view.GetBroadcastChanges());
    const bool steps[] = {false, false, true, true, false, true};
    for (bool on : steps) {
        EXPECT_EQ(view.SetBroadcastChanges(on), 0u);
        EXPECT_EQ(view.GetBroadcastChanges(), on);
    }
}

TEST(PGWView, UnbuiltOperationsAnswerAViewCodeTheDocumentSurvives) {
    DPGWView view;
    ost_rect rect{};
    uint32_t u = 0;
    int32_t i = 0;
    bool changed = false;
    pgw_view_mode mode = kPgwViewMain;
    pgw_pagination_settings settings{};
    pgw_click_region region{};
    pgw_click_info info{};
    DPagination* pagination = nullptr;
    DCanvasManager* canvas = nullptr;
    const std::vector<std::function<ResultCode()>> calls = {
        [&] { return view.CreateWordWrapPagination(nullptr, &settings, 10, &view, &pagination); },
        [&] { return view.SetPaginationId(nullptr, nullptr); },
        [&] { return view.SetCanvasManager(nullptr, nullptr); },
        [&] { return view.GetCanvasManager(nullptr, &canvas); },
        [&] { return view.GetPaginationSettings(nullptr, &settings); },
        [&] { return view.GetViewHeight(nullptr, kPgwViewMain, &i); },
        [&] { return view.GetMaxRenderedWidthForVerticalSpan(nullptr, kPgwViewMain, 0, 1, &i); },
        [&] { return view.Render(nullptr, kPgwViewMain, 0, 0, &rect); },
        [&] { return view.GetCharOffsetAtPoint(nullptr, kPgwViewMain, 0, 0, &u); },
        [&] { return view.GetCursorLocation(nullptr, &mode, &rect); },
        [&] { return view.LocateCharacterRange(nullptr, kPgwViewMain, 0, 1, &rect, &u); },
        [&] { return view.SelectAll(); },
        [&] { return view.MoveInsertionPoint(nullptr, kPgwMoveLeft, 0); },
        [&] {
            return view.MouseDown(nullptr, kPgwViewMain, 0, 1, 0, {0, 0}, &changed);
        },
        [&] {
            return view.MouseMove(nullptr, {0, 0}, &changed);
        },
        [&] {
            return view.MouseUp(nullptr, {0, 0}, &changed);
        },
        [&] { return view.GetCurrentClickRegion(nullptr, kPgwViewMain, 0, 0, &region); },
        [&] { return view.GetClickInfo(nullptr, kPgwViewMain, 0, 0, &info); },
        [&] { return view.SerializeOut(nullptr, 0); },
        [&] { return view.SerializeIn(nullptr, 0); },
    };
    for (size_t n = 0; n < calls.size(); ++n) {
        EXPECT_EQ(calls[n](), kErrViewNotBuilt) << "call " << n;
        EXPECT_TRUE(DActionManager::IsRecoverable(kErrViewNotBuilt));
    }
    EXPECT_EQ(pagination, nullptr);
}

TEST(PGWView, PaginationBookkeepingWithoutPaginations) {
    DPGWView view;
    pgw_pagination_settings settings{};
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
    EXPECT_EQ(view.ReleasePagination(&foreign), 0u);
    EXPECT_EQ(foreign, nullptr);
    EXPECT_EQ(view.SetRenderSelections(false), 0u);
    EXPECT_EQ(view.PrepareForSave(), 0u);
    EXPECT_EQ(view.UpdateAfterEdit(nullptr), kErrPgwBadLayoutArgument);
}

} // namespace
