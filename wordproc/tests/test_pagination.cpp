// The pagination on the in-memory document and the fixed-metric canvas: settings and their
// checks, the chunked first layout and its progress, Repaginate while the first layout is still
// going, lines tiling the text, and the stored pagination read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixed-canvas.h"
#include "memory-provider.h"
#include "core/vfile.h"
#include "wordproc/layout/pagination.h"

namespace test_pagination {

namespace {

// The defaults form a valid set: the wrap width of 200 fits in the table width of 400, and mask
// bit 1 shows the main view. Tests change just the value they are about. The margin of 5 and the
// resolution of 72 come back as the manager's margin and a scale of 1.0 in the settings test.
pgw_pagination_settings Settings(int32_t wrap = 200, int32_t table = 400, int32_t mask = 1) {
    pgw_pagination_settings s{};
    s.kind = 0;
    s.table_width = table;
    s.view_mask = mask;
    s.view_height = 600;
    s.wrap_width = wrap;
    s.margin = 5;
    s.resolution = 72;
    s.picture_cache_limit = 0;
    return s;
}

// Owns everything one pagination works on. The pagination is given pointers to the document, the
// extender and the canvas manager, so it is declared last: members are destroyed in reverse order,
// and its destructor runs while the others still exist. Keep that order when adding members.
struct Layout {
    fixedcanvas::ManagerSetup canvas;
    MemoryProvider doc;
    LayoutExtender extender;
    DPagination pagination;

    explicit Layout(const std::u16string& text) { doc.text = text; }
    // Runs the setup in the order the tests rely on: attach the document, set the chunk size, then
    // apply the settings. The result of the settings step is returned as it is, so a test can
    // compare it with the code for refused settings.
    ResultCode Start(uint32_t chunk, const pgw_pagination_settings& s = Settings()) {
        OSTX_TRY(canvas.initResult);
        OSTX_TRY(pagination.Init(nullptr, &doc, &extender, canvas.manager));
        OSTX_TRY(pagination.SetCharacterRange(chunk));
        return pagination.SetWordWrapLayout(s);
    }
    /// Chunks until complete; the percents seen.
    std::vector<uint32_t> RunToEnd() {
        std::vector<uint32_t> seen;
        // The bound turns a layout that makes no progress into a test failure instead of a hang.
        for (int guard = 0; guard < 10000; ++guard) {
            uint32_t percent = 0;
            ResultCode rc = pagination.PaginateNextChunk(&percent);
            seen.push_back(percent);
            // The end is signalled by an error code, not by kResultOk. The percent of that last
            // call is already in the list, so seen.back() is the value reported on completion.
            if (rc == kErrPgwPaginationComplete)
                return seen;
            EXPECT_EQ(rc, kResultOk);
            // EXPECT_EQ records a failure but carries on, and ASSERT_EQ can't be used in a
            // function that returns a value, so the loop has to be left by hand.
            if (rc != kResultOk)
                return seen;
        }
        ADD_FAILURE() << "layout never completed";
        return seen;
    }
    std::vector<DLineInfo> Lines() {
        std::vector<DLineInfo> out;
        DLineManager* m = pagination.GetLineManager(kPgwViewMain);
        for (uint32_t i = 0; i < m->GetNumLines(); ++i) {
            DLineInfo info{};
            EXPECT_EQ(m->GetLineInfoByIdx(i, &info), kResultOk);
            out.push_back(info);
        }
        return out;
    }
    /// Lines tile [0, size), each non-empty; the view's height is the sum of the line heights.
    void ExpectTiled() {
        auto lines = Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().start, 0u);
        int64_t sum = 0;
        // An empty line would make a CP belong to no line or to two, so each line must end after
        // it starts. The heights are summed in 64 bits and compared below with the view's own
        // figure.
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LT(lines[i].start, lines[i].end) << "line " << i;
            sum += lines[i].height;
        }
        EXPECT_EQ(lines.back().end, doc.Size());
        // Starting at -1 makes a call that succeeds without writing the height show up, since the
        // sum of the lines can't match it.
        int32_t height = -1;
        ASSERT_EQ(pagination.GetViewHeight(kPgwViewMain, &height), kResultOk);
        EXPECT_EQ(height, sum);
    }
};

// Each paragraph is "Start", then words - 1 times " word", then the paragraph mark, so it is 5 *
// words + 1 characters long: 21 for 4 words, 31 for 6 and 151 for 30. The CPs in the tests below
// are built on this.
std::u16string Paragraphs(int count, int words) {
    std::u16string text;
    for (int p = 0; p < count; ++p) {
        for (int w = 0; w < words; ++w)
            text += w ? u" word" : u"Start";
        text += u'\r';
    }
    return text;
}

TEST(PaginationSettings, InvalidSettingsAreRefusedAndZeroed) {
    struct Case {
        const char* name;
        pgw_pagination_settings settings;
        ResultCode want;
    } cases[] = {
        {"valid", Settings(200, 400), kResultOk},
        {"table width below wrap width", Settings(500, 400), 0x07370902},
        {"empty view mask", Settings(200, 400, 0), 0x07370902},
        {"zero wrap width", Settings(0, 400), 0x07370902},
        {"zero table width", Settings(0, 0), 0x07370902},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l(u"abc\r");
        ASSERT_EQ(l.Start(100, c.settings), c.want);
        pgw_pagination_settings back{};
        // Reading the settings back succeeds even after a refusal; what comes back is then zeros
        // and not the rejected values.
        ASSERT_EQ(l.pagination.GetWordWrapLayout(&back), kResultOk);
        if (c.want == kResultOk) {
            EXPECT_EQ(back.wrap_width, c.settings.wrap_width);
            EXPECT_DOUBLE_EQ(l.pagination.GetScale(), 1.0);
            EXPECT_EQ(l.canvas.manager->GetMargin(), 5);
        } else {
            EXPECT_EQ(back.table_width, 0);
            EXPECT_EQ(back.view_mask, 0);
            EXPECT_EQ(back.wrap_width, 0);
            uint32_t percent = 0;
            // With refused settings there is nothing to lay out by, so the chunk call reports a
            // code of its own instead of starting.
            EXPECT_EQ(l.pagination.PaginateNextChunk(&percent), 0x0737090D);
        }
    }
}

TEST(PaginationChunks, NineCharactersWithoutChunkSize) {
    Layout l(u"abcd\refg\r");
    ASSERT_EQ(l.doc.Size(), 9u);
    // kPaginationNoCp leaves the chunk size to the pagination, which settles it by the first chunk
    // call.
    ASSERT_EQ(l.Start(kPaginationNoCp), kResultOk);
    uint32_t percent = 0;
    EXPECT_EQ(l.pagination.PaginateNextChunk(&percent), kResultOk);
    // The whole text is laid out by this call, yet it reports 99 and kResultOk. Only the next call
    // reports 100 with the completion code, and repeating it gives the same answer.
    EXPECT_EQ(percent, 99u);
    EXPECT_EQ(l.pagination.GetChunkSize(), 9u) << "9 / 10 is 0: the whole text";
    EXPECT_TRUE(l.pagination.IsOffsetPaginated(kDomainMain, 8));
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(l.pagination.PaginateNextChunk(&percent), kErrPgwPaginationComplete);
        EXPECT_EQ(percent, 100u);
    }
    l.ExpectTiled();
}

TEST(PaginationChunks, ProgressAndParagraphsStraddlingTheLimit) {
    // 12 paragraphs of 31 characters, chunks of 45: every chunk ends at a paragraph end.
    Layout l(Paragraphs(12, 6));
    const uint32_t paragraph = 31;
    ASSERT_EQ(l.Start(45), kResultOk);
    uint32_t percent = 0;
    ASSERT_EQ(l.pagination.PaginateNextChunk(&percent), kResultOk);
    // The limit of 45 falls inside the second paragraph, [31, 62). Layout goes on to that
    // paragraph's end, so it stands at 62 and CP 61 is the last one done.
    EXPECT_EQ(l.pagination.GetCurrentCp(), 2 * paragraph) << "the straddling paragraph is whole";
    EXPECT_TRUE(l.pagination.IsOffsetPaginated(kDomainMain, 2 * paragraph - 1));
    EXPECT_FALSE(l.pagination.IsOffsetPaginated(kDomainMain, 2 * paragraph));
    // RunToEnd starts with the second chunk here, so the first percent is put in front to check
    // the whole sequence.
    std::vector<uint32_t> seen{percent};
    auto rest = l.RunToEnd();
    seen.insert(seen.end(), rest.begin(), rest.end());
    // The last entry is left out of the loop because it alone may be 100. The others must stay
    // below it and may repeat but not fall.
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_LT(seen[i], 100u) << "call " << i;
        EXPECT_LE(seen[i], seen[i + 1]) << "call " << i;
    }
    EXPECT_EQ(seen.back(), 100u);
    l.ExpectTiled();
    // Every paragraph is one block at the wrap width.
    uint32_t blocks = 0;
    ASSERT_EQ(l.pagination.GetViewBlockListManager(kPgwViewMain)->GetNumBlocks(0, &blocks),
              kResultOk);
    EXPECT_EQ(blocks, 12u);
    int32_t width = 0;
    ASSERT_EQ(l.pagination.GetViewBlockListManager(kPgwViewMain)
                  ->GetBlockInfoForIndex(0, 5, nullptr, nullptr, nullptr, &width, nullptr),
              kResultOk);
    EXPECT_EQ(width, 200);
}

TEST(PaginationChunks, WrappedLinesAndASecondLayoutAgree) {
    // At 200 pixels (less the margins) a 30-word paragraph needs several lines.
    const std::u16string text = Paragraphs(3, 30) + u"tail\r";
    Layout first(text), second(text);
    // Chunks of 50 cut this text of 3 * 151 + 5 = 458 characters many times, while 100000 takes it
    // in at once. Where the chunks end must not influence the lines.
    ASSERT_EQ(first.Start(50), kResultOk);
    ASSERT_EQ(second.Start(100000), kResultOk);
    first.RunToEnd();
    second.RunToEnd();
    first.ExpectTiled();
    auto a = first.Lines(), b = second.Lines();
    // The text has four paragraphs, so more than four lines shows that wrapping took place.
    EXPECT_GT(a.size(), 4u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].start, b[i].start);
        EXPECT_EQ(a[i].height, b[i].height);
    }
}

TEST(PaginationChunks, RepaginateDuringTheFirstLayoutLeavesItGoing) {
    Layout l(Paragraphs(10, 6));
    ASSERT_EQ(l.Start(30), kResultOk);
    uint32_t percent = 0;
    ASSERT_EQ(l.pagination.PaginateNextChunk(&percent), kResultOk);
    const uint32_t stoodAt = l.pagination.GetCurrentCp();
    // An edit relays the first paragraph synchronously.
    ASSERT_EQ(l.pagination.GetViewBlockListManager(kPgwViewMain)
                  ->InvalidateViewBlockHeights(kDomainMain, 0, 30, 300, nullptr, false),
              kResultOk);
    // CPs 0 to 30 are the text of the first paragraph without its mark, which is at CP 30. The
    // heights are invalidated first, then the range is laid out again.
    ASSERT_EQ(l.pagination.Repaginate(kDomainMain, 0, 30), kResultOk);
    EXPECT_FALSE(l.pagination.IsComplete());
    // Laying out an edited range must not move the position of the first layout, or the following
    // chunks would skip text or do it twice.
    EXPECT_EQ(l.pagination.GetCurrentCp(), stoodAt);
    auto rest = l.RunToEnd();
    EXPECT_EQ(rest.back(), 100u);
    l.ExpectTiled();
    EXPECT_EQ(l.pagination.Repaginate(kDomainMain, 5, 5), kResultOk) << "empty range";
    ASSERT_EQ(l.pagination.Repaginate(kDomainMain, 0, 30), kResultOk);
    EXPECT_TRUE(l.pagination.IsComplete()) << "a complete layout stays complete";
}

// A model that cannot say where the visible paragraph lies at some CPs (a damaged paragraph run).
class DamagedParagraphs : public MemoryProvider {
public:
    uint32_t failAt = 0;
    ResultCode GetVisibleParagraphBounds(DomainType domain, uint32_t cp, uint32_t* start,
                                         uint32_t* end) override {
        // Just a query at exactly this CP fails; others go to the real document.
        if (cp == failAt)
            return 0x0737030E;
        return MemoryProvider::GetVisibleParagraphBounds(domain, cp, start, end);
    }
};

TEST(PaginationChunks, AParagraphWithoutVisibleBoundsIsLaidOutAsItsBlock) {
    // Layout holds a plain MemoryProvider by value, so the parts are set up by hand here, again
    // with the pagination declared last.
    fixedcanvas::ManagerSetup canvas;
    ASSERT_EQ(canvas.initResult, kResultOk);
    DamagedParagraphs doc;
    doc.text = Paragraphs(3, 4);
    // Paragraphs of 4 words have 21 characters, so the second one starts at CP 21.
    doc.failAt = 21; // the second paragraph
    LayoutExtender extender;
    DPagination pagination;
    ASSERT_EQ(pagination.Init(nullptr, &doc, &extender, canvas.manager), kResultOk);
    ASSERT_EQ(pagination.SetCharacterRange(1000), kResultOk);
    ASSERT_EQ(pagination.SetWordWrapLayout(Settings()), kResultOk);
    uint32_t percent = 0;
    EXPECT_EQ(pagination.PaginateNextChunk(&percent), kResultOk);
    EXPECT_EQ(pagination.PaginateNextChunk(&percent), kErrPgwPaginationComplete);
    DLineManager* lines = pagination.GetLineManager(kPgwViewMain);
    DLineInfo last{};
    ASSERT_EQ(lines->GetLineInfoByIdx(lines->GetNumLines() - 1, &last), kResultOk);
    EXPECT_EQ(last.end, doc.Size()) << "the paragraphs after it are laid out too";
    uint32_t blocks = 0;
    ASSERT_EQ(pagination.GetViewBlockListManager(kPgwViewMain)->GetNumBlocks(0, &blocks),
              kResultOk);
    EXPECT_EQ(blocks, 3u);
}

TEST(PaginationViews, EmptyAndUnshownViews) {
    // The destructor clears the handle's two words; it outlives the pagination.
    void* record[2] = {&record, &record};
    Layout l(u"abc\r");
    // Mask bits 1 and 2 show the main text and the footnotes, but not the comments. A shown view
    // with an empty story has height 0 and its own validity code, while a view outside the mask is
    // refused by both calls.
    ASSERT_EQ(l.Start(100, Settings(200, 400, 1 | 2)), kResultOk);
    int32_t height = -1;
    EXPECT_EQ(l.pagination.GetViewHeight(kPgwViewFootnotes, &height), kResultOk);
    EXPECT_EQ(height, 0) << "empty story";
    EXPECT_EQ(l.pagination.IsViewValid(kPgwViewFootnotes), 0x0737090F);
    EXPECT_EQ(l.pagination.IsViewValid(kPgwViewComments), 0x0737090E);
    EXPECT_EQ(l.pagination.GetViewHeight(kPgwViewComments, &height), 0x0737090E);
    l.RunToEnd();
    l.ExpectTiled();
    // Start passed no handle to Init, so one can still be set here. The second call is refused
    // although the handle is the same.
    EXPECT_EQ(l.pagination.SetPaginationId(record), kResultOk);
    EXPECT_EQ(l.pagination.SetPaginationId(record), 0x07370911);
}

TEST(PaginationViews, DestructionClearsTheHandle) {
    void* record[2] = {&record, &record};
    {
        // The inner scope ends the pagination before the words are checked. They start non-null so
        // that the clearing can be seen, and Init without any layout is enough for it.
        Layout l(u"abc\r");
        ASSERT_EQ(l.pagination.Init(record, &l.doc, &l.extender, l.canvas.manager), kResultOk);
    }
    EXPECT_EQ(record[0], nullptr);
    EXPECT_EQ(record[1], nullptr);
}

TEST(PaginationStore, ReadBackGivesTheSameLayout) {
    Layout l(Paragraphs(4, 20));
    ASSERT_EQ(l.Start(1000), kResultOk);
    l.RunToEnd();
    VFile f;
    ASSERT_EQ(f.OpenTemp(), kResultOk);
    ASSERT_EQ(l.pagination.SerializeOut(&f), kResultOk);
    {
        SCOPED_TRACE("view 0 only: eight settings words, one block store, one line store");
        DViewBlockListManager* blocks = l.pagination.GetViewBlockListManager(kPgwViewMain);
        // The size is built up from the counts in memory. For example, a level of 4 blocks adds 8
        // + 16 * 4 = 72 bytes.
        unsigned want = 8 * 4 + 4;
        for (uint32_t level = 0; level < blocks->GetNumLevels(); ++level)
            want += 8 + 16 * blocks->GetList(level)->GetNumBlocks();
        want += 8 + 8 * l.pagination.GetLineManager(kPgwViewMain)->GetNumLines();
        unsigned size = 0;
        ASSERT_EQ(f.GetFileSize(&size), kResultOk);
        EXPECT_EQ(size, want);
    }
    ASSERT_EQ(f.Seek(0u), kResultOk);
    uint32_t kind = 99;
    // The kind is read on its own first, then the remaining settings. That leaves the file at the
    // stored blocks, where SerializeIn has to begin, so these reads can't be reordered.
    ASSERT_EQ(f.ReadUInt32(&kind), kResultOk);
    EXPECT_EQ(kind, 0u);
    pgw_pagination_settings settings{};
    ASSERT_EQ(DPagination::SerializeInPaginationSettings(&f, &settings), kResultOk);
    EXPECT_EQ(settings.wrap_width, 200);
    EXPECT_EQ(settings.table_width, 400);
    EXPECT_EQ(settings.view_mask, 1);
    EXPECT_EQ(settings.resolution, 72);
    Layout back(l.doc.text);
    // The settings read from the file are applied before SerializeIn. The lines are then compared
    // before any chunk is run, so they come from the store and not from a new layout.
    ASSERT_EQ(back.Start(kPaginationNoCp, settings), kResultOk);
    ASSERT_EQ(back.pagination.SerializeIn(&f), kResultOk);
    auto a = l.Lines(), b = back.Lines();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].start, b[i].start);
        EXPECT_EQ(a[i].end, b[i].end);
        EXPECT_EQ(a[i].height, b[i].height);
    }
    int32_t ha = 0, hb = 0;
    ASSERT_EQ(l.pagination.GetViewHeight(kPgwViewMain, &ha), kResultOk);
    ASSERT_EQ(back.pagination.GetViewHeight(kPgwViewMain, &hb), kResultOk);
    EXPECT_EQ(ha, hb);
    // The restored pagination lays out again over its stored blocks and keeps them.
    back.RunToEnd();
    back.ExpectTiled();
    ASSERT_EQ(back.pagination.GetViewHeight(kPgwViewMain, &hb), kResultOk);
    EXPECT_EQ(ha, hb);
}

} // namespace

} // namespace test_pagination
