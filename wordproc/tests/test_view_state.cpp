// The view's state kept in the saved-state file across a suspend: written after the model's
// data, read back into a new view with its paginations unclaimed, and checked against the
// document and the file before the view takes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "fixed-canvas.h"
#include "memory-provider.h"
#include "wordproc/layout/pagination.h"
#include "wordproc/layout/pgw-view.h"

namespace test_view_state {

namespace {

constexpr unsigned kModelData = 40; // where the model's own data would end

/// A scratch file holding `words` (little-endian u32) at kModelData.
struct StateFile {
    StateFile() {
        EXPECT_EQ(file.Init(), kResultOk);
        EXPECT_EQ(file.Open(VFile::kReadWrite), kResultOk);
        const std::vector<uint8_t> model(kModelData, 0xAB);
        EXPECT_EQ(file.Write(unsigned(model.size()), model.data()), kResultOk);
    }
    void Put(const std::vector<uint32_t>& words) {
        ASSERT_EQ(file.Seek(kModelData), kResultOk);
        for (uint32_t w : words)
            ASSERT_EQ(file.WriteUInt32(w), kResultOk);
        ASSERT_EQ(file.FlushBuffer(), kResultOk);
    }
    std::vector<uint8_t> Bytes() {
        unsigned size = 0;
        EXPECT_EQ(file.FlushBuffer(), kResultOk);
        EXPECT_EQ(file.GetFileSize(&size), kResultOk);
        std::vector<uint8_t> out(size);
        EXPECT_EQ(file.Seek(0u), kResultOk);
        if (size > 0) {
            EXPECT_EQ(file.Read(size, out.data()), kResultOk);
        }
        return out;
    }
    VFile file;
};

struct ViewRig {
    ViewRig() {
        doc.text = u"One short paragraph.\rAnother one, a little longer than the first.\r";
        EXPECT_EQ(view.Init(&doc, nullptr, &extender), kResultOk);
    }
    MemoryProvider doc;
    LayoutExtender extender;
    DPGWView view;
};

} // namespace

// A view with two laid-out paginations writes them whole; a new view reads them back unclaimed
// and, written again, gives the same bytes: nothing is laid out anew.
TEST(ViewState, PaginationsComeBackUnclaimedAndUnchanged) {
    fixedcanvas::ManagerSetup canvas;
    ASSERT_EQ(canvas.initResult, kResultOk);
    ViewRig before;
    const pgw_pagination_settings portrait{0, 400, 1, 600, 300, 5, 96, 0};
    const pgw_pagination_settings landscape{0, 700, 1, 400, 650, 5, 96, 0};
    for (const auto& settings : {portrait, landscape}) {
        DPagination* pagination = nullptr;
        ASSERT_EQ(before.view.CreateWordWrapPagination(canvas.manager, &settings, 0x7FFF7FFF,
                                                       &before, &pagination),
                  kResultOk);
        uint32_t percent = 0;
        while (before.view.PaginateChunk(pagination, &percent) == kResultOk) {
        }
    }
    StateFile state;
    ASSERT_EQ(before.view.SerializeOut(&state.file, kModelData), kResultOk);
    const auto written = state.Bytes();
    ASSERT_GT(written.size(), kModelData + 36u);
    EXPECT_EQ(get_ule32(written.data() + kModelData + 32), 2u) << "pagination count";
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + kModelData),
              std::vector<uint8_t>(kModelData, 0xAB))
        << "the model's data stays";

    ViewRig after;
    ASSERT_EQ(after.view.SerializeIn(&state.file, kModelData), kResultOk);
    uint32_t unclaimed = 0;
    ASSERT_EQ(after.view.GetNumUnsuspendedPaginations(&unclaimed), kResultOk);
    EXPECT_EQ(unclaimed, 2u);
    pgw_pagination_settings back{};
    DPagination* second = nullptr;
    ASSERT_EQ(after.view.GetPagination(1, &second), kResultOk);
    ASSERT_EQ(after.view.GetPaginationSettings(second, &back), kResultOk);
    EXPECT_EQ(back.wrap_width, 650);
    StateFile again;
    ASSERT_EQ(after.view.SerializeOut(&again.file, kModelData), kResultOk);
    EXPECT_EQ(again.Bytes(), written);
}

// The selection state comes back as written (a nonzero trailing word reads as true), the goal
// column with it; a view without paginations writes nine words and a count of 0.
TEST(ViewState, SelectionStateRoundTrips) {
    ViewRig rig;
    StateFile state;
    state.Put({12, 20, 1, uint32_t(-5), 77, 140, 0, 9, 0});
    ASSERT_EQ(rig.view.SerializeIn(&state.file, kModelData), kResultOk);
    const DPGWView::SelectionState& s = rig.view.GetSelectionState();
    EXPECT_EQ(s.anchor, 12u);
    EXPECT_EQ(s.anchorUnitEnd, 20u);
    EXPECT_EQ(s.clickUnit, 1u);
    EXPECT_EQ(s.pressX, -5);
    EXPECT_EQ(s.pressY, 77);
    EXPECT_EQ(s.goalX, 140);
    EXPECT_TRUE(s.anchorTrailing);
    uint32_t unclaimed = 1;
    ASSERT_EQ(rig.view.GetNumUnsuspendedPaginations(&unclaimed), kResultOk);
    EXPECT_EQ(unclaimed, 0u);
    StateFile out;
    ASSERT_EQ(rig.view.SerializeOut(&out.file, kModelData), kResultOk);
    const auto bytes = out.Bytes();
    ASSERT_EQ(bytes.size(), kModelData + 36u);
    EXPECT_EQ(get_ule32(bytes.data() + kModelData + 28), 1u);
}

// What the file says is checked before the view takes it: a damaged state fails with its code
// and leaves the selection state as it was; a file cut short gives the file's code.
TEST(ViewState, DamagedStateIsRefused) {
    const uint32_t none = 0x7FFF7FFF;
    const struct {
        const char* what;
        std::vector<uint32_t> words;
        ResultCode rc;
    } cases[] = {
        {"anchor past the story", {1000, none, 0, 0, 0, 0, 0, 0, 0}, kErrViewStateDamaged},
        {"unit end past the story", {0, 5000, 0, 0, 0, 0, 0, 0, 0}, kErrViewStateDamaged},
        {"click unit 3", {none, none, 3, 0, 0, 0, 0, 0, 0}, kErrViewStateDamaged},
        {"table level 256", {none, none, 0, 0, 0, 0, 256, 0, 0}, kErrViewStateDamaged},
        {"more paginations than the file holds",
         {none, none, 0, 0, 0, 0, 0, 0, 0x40000000},
         kErrViewStateDamaged},
        {"a layout kind never written",
         {none, none, 0, 0, 0, 0, 0, 0, 1, 1, 400, 600, 300, 5, 96, 1, 0},
         kErrViewStateDamaged},
        {"settings the view refuses",
         {none, none, 0, 0, 0, 0, 0, 0, 1, 0, 400, 600, 500, 5, 96, 1, 0},
         kErrPgwBadLayoutArgument},
        {"cut inside the selection state", {none, none, 0}, kErrFileEnd},
        {"no record after the count",
         {none, none, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         kErrViewStateDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewRig rig;
        StateFile state;
        state.Put(c.words);
        EXPECT_EQ(rig.view.SerializeIn(&state.file, kModelData), c.rc);
        if (c.rc == kErrViewStateDamaged && c.words.size() == 9) {
            const DPGWView::SelectionState& kept = rig.view.GetSelectionState();
            const ViewRig other;
            const DPGWView::SelectionState& fresh = other.view.GetSelectionState();
            EXPECT_EQ(kept.clickUnit, fresh.clickUnit);
            EXPECT_EQ(kept.anchor, fresh.anchor);
            EXPECT_EQ(kept.anchorTableLevel, fresh.anchorTableLevel);
        }
    }
    ViewRig rig;
    EXPECT_EQ(rig.view.SerializeIn(nullptr, 0), kErrBadArgument);
    EXPECT_EQ(rig.view.SerializeOut(nullptr, 0), kErrBadArgument);
}

/// A layout of a 60-paragraph document at the restored chunk size (a tenth of the text), run
/// `steps` chunks (or to the end for -1); the bytes of its view state.
struct ProgressRig {
    explicit ProgressRig(int steps) {
        std::u16string text;
        for (int p = 0; p < 60; ++p)
            text += u"Paragraph of the long document that wraps over a few lines here.\r";
        view.doc.text = text;
        EXPECT_EQ(canvas.initResult, kResultOk);
        EXPECT_EQ(view.view.CreateWordWrapPagination(canvas.manager, &settings, 0x7FFF7FFF, &view,
                                                     &pagination),
                  kResultOk);
        for (int i = 0; steps < 0 || i < steps; ++i) {
            const ResultCode rc = view.view.PaginateChunk(pagination, &percent);
            if (rc == kErrPgwPaginationComplete)
                break;
            EXPECT_EQ(rc, kResultOk);
        }
        EXPECT_EQ(view.view.SerializeOut(&state.file, kModelData), kResultOk);
    }
    /// Chunks of `p` until the layout completes: how many calls that took (the last included).
    int Finish(DPagination* p, uint32_t* first) {
        for (int calls = 1; calls < 1000; ++calls) {
            uint32_t shown = 0;
            const ResultCode rc = view.view.PaginateChunk(p, &shown);
            if (calls == 1)
                *first = shown;
            if (rc != kResultOk)
                return rc == kErrPgwPaginationComplete ? calls : -1;
        }
        return -1;
    }
    const pgw_pagination_settings settings{0, 400, 1, 600, 300, 5, 96, 0};
    fixedcanvas::ManagerSetup canvas;
    ViewRig view;
    DPagination* pagination = nullptr;
    uint32_t percent = 0;
    StateFile state;
};

/// A new view over the same document reading `bytes`; its one restored pagination.
struct Resumed {
    Resumed(const std::u16string& text, const std::vector<uint8_t>& bytes) {
        rig.doc.text = text;
        EXPECT_EQ(file.Init(), kResultOk);
        EXPECT_EQ(file.Open(VFile::kReadWrite), kResultOk);
        EXPECT_EQ(file.Write(unsigned(bytes.size()), bytes.data()), kResultOk);
        EXPECT_EQ(file.FlushBuffer(), kResultOk);
        read = rig.view.SerializeIn(&file, kModelData);
        if (read == kResultOk) {
            EXPECT_EQ(rig.view.GetPagination(0, &pagination), kResultOk);
            // As the engine does when the screen claims it.
            EXPECT_EQ(rig.view.SetCanvasManager(pagination, canvas.manager), kResultOk);
        }
    }
    fixedcanvas::ManagerSetup canvas;
    ViewRig rig;
    VFile file;
    ResultCode read = kResultOk;
    DPagination* pagination = nullptr;
};

// A layout suspended where it stood goes on from there: a finished one answers "complete" at
// its first chunk, one stopped midway needs only the chunks it had left and ends with the same
// layout as one never suspended; one never started starts.
TEST(ViewState, LayoutProgressComesBack) {
    ProgressRig whole(-1);
    const auto finished = whole.state.Bytes();
    int total = 0;
    {
        ProgressRig fresh(0);
        uint32_t first = 0;
        total = fresh.Finish(fresh.pagination, &first);
        ASSERT_GT(total, 5);
    }
    for (int steps : {0, 1, 4, total - 1, total}) {
        SCOPED_TRACE("suspended after " + std::to_string(steps) + " of " + std::to_string(total));
        ProgressRig before(steps);
        Resumed after(before.view.doc.text, before.state.Bytes());
        ASSERT_EQ(after.read, kResultOk);
        ASSERT_NE(after.pagination, nullptr);
        uint32_t first = 0;
        int calls = -1;
        for (int i = 1; i < 1000; ++i) {
            uint32_t shown = 0;
            const ResultCode rc = after.rig.view.PaginateChunk(after.pagination, &shown);
            if (i == 1)
                first = shown;
            if (rc != kResultOk) {
                EXPECT_EQ(rc, kErrPgwPaginationComplete);
                calls = i;
                break;
            }
        }
        EXPECT_EQ(calls, steps >= total ? 1 : total - steps);
        if (steps > 0)
            EXPECT_GE(first, before.percent) << "the bar does not fall back";
        if (steps >= total)
            EXPECT_EQ(first, 100u);
        StateFile again;
        ASSERT_EQ(after.rig.view.SerializeOut(&again.file, kModelData), kResultOk);
        EXPECT_EQ(again.Bytes(), finished) << "the same layout, the same progress";
    }
}

// The progress words follow the pagination records. A state written without them (or whose
// words do not fit the document and the stored layout) still reads: the layout starts again.
TEST(ViewState, MissingOrUnfittingProgressStartsTheLayoutAgain) {
    ProgressRig mid(3);
    const auto bytes = mid.state.Bytes();
    const size_t tail = bytes.size() - 8 - 16; // tag, count, one record
    ASSERT_EQ(get_ule32(bytes.data() + tail + 4), 1u);
    const uint32_t cp = get_ule32(bytes.data() + tail + 16);
    ASSERT_GT(cp, 0u);
    const struct {
        const char* what;
        size_t keep; // bytes kept
        int at;      // offset from the tag of the word changed, -1: none
        uint32_t value;
    } cases[] = {
        {"written before progress was kept", tail, -1, 0},
        {"cut inside the progress", tail + 12, -1, 0},
        {"another tag", bytes.size(), 0, 0x12345678},
        {"count of two", bytes.size(), 4, 2},
        {"complete word 2", bytes.size(), 8, 2},
        {"a story not shown, midway", bytes.size(), 12, 1},
        {"past the story's end", bytes.size(), 16, 100000},
        {"short of the laid-out end", bytes.size(), 16, cp - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> changed(bytes.begin(), bytes.begin() + long(c.keep));
        if (c.at >= 0)
            put_le32(c.value, changed.data() + tail + size_t(c.at));
        Resumed after(mid.view.doc.text, changed);
        ASSERT_EQ(after.read, kResultOk);
        ASSERT_NE(after.pagination, nullptr);
        uint32_t shown = 0;
        ASSERT_EQ(after.rig.view.PaginateChunk(after.pagination, &shown), kResultOk);
        EXPECT_LT(shown, mid.percent) << "laid out from the top again";
    }
}

} // namespace test_view_state
