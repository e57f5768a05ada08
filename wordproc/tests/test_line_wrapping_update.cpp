// Relaying a paragraph in place after an edit: which lines are composed again, what is stored
// afterwards, the height change and the strip to redraw. The document is in memory and every
// character is 10 pixels wide, so a 100-pixel line holds ten characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "fixed-canvas.h"
#include "memory-provider.h"
#include "wordproc/layout/line-manager.h"
#include "wordproc/layout/pagination.h"

namespace {

struct StoredLine {
    uint32_t start, end;
    int32_t height;
    bool operator==(const StoredLine&) const = default;
};

class WrapUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(setup.initResult, 0); }

    /// Lays the whole main story out at 100 pixels, no margin.
    void LayOut() {
        pagination = std::make_unique<DPagination>();
        ASSERT_EQ(pagination->Init(nullptr, &doc, &extender, setup.manager), 0);
        pgw_pagination_settings s{};
        s.table_width = 100;
        s.view_mask = 1;
        s.view_height = 768;
        s.wrap_width = 100;
        s.margin = 0;
        s.resolution = 72;
        ASSERT_EQ(pagination->SetWordWrapLayout(s), 0);
        ASSERT_EQ(pagination->SetCharacterRange(1000), 0);
        ResultCode rc = 0;
        for (int i = 0; i < 100 && rc == 0; ++i)
            rc = pagination->PaginateNextChunk(nullptr);
        ASSERT_EQ(rc, kErrPgwPaginationComplete);
    }

    std::vector<StoredLine> Stored() {
        std::vector<StoredLine> out;
        DLineManager* lines = pagination->GetLineManager(static_cast<pgw_view_mode>(0));
        for (uint32_t i = 0; lines && i < lines->GetNumLines(); ++i) {
            DLineInfo info{};
            EXPECT_EQ(lines->GetLineInfoByIdx(i, &info), 0);
            out.push_back({info.start, info.end, info.height});
        }
        return out;
    }

    /// The CPs at which text was read since the last call: the lines composed.
    std::set<uint32_t> ComposedSince() {
        std::set<uint32_t> starts;
        for (const auto& r : doc.textReads)
            starts.insert(r.first);
        doc.textReads.clear();
        return starts;
    }

    struct Result {
        ost_rect redraw{0, 0, 100, 0};
        int32_t heightChange = 0;
        bool changed = false;
        int32_t height = 0;
    };

    Result Update(uint32_t editStart, uint32_t editEnd) {
        Result r;
        pagination->GetMeasuringEngine()->ResetMemberVars();
        doc.textReads.clear();
        EXPECT_EQ(pagination->UpdateLineWrappingParagraph(kDomainMain, 0, doc.Size(), editStart,
                                                          editEnd, 100, 0, &r.redraw,
                                                          &r.heightChange, &r.changed, &r.height),
                  0);
        return r;
    }

    fixedcanvas::ManagerSetup setup;
    MemoryProvider doc;
    LayoutExtender extender;
    std::unique_ptr<DPagination> pagination;
};

TEST_F(WrapUpdateTest, EditInsideTheThirdLineRecomposesFromTheSecond) {
    doc.text = u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj\r";
    LayOut();
    const std::vector<StoredLine> before = Stored();
    ASSERT_EQ(before.size(), 5u);
    // Nothing moved: the edit (a character replaced by one as wide) lies in [20, 30).
    const Result r = Update(22, 23);
    EXPECT_EQ(Stored(), before);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.heightChange, 0);
    EXPECT_EQ(r.height, 50);
    // The first line is taken as stored, the second and the edited one are composed, then the
    // one after; the last comes from the store once a line came out as stored past the edit.
    EXPECT_EQ(ComposedSince(), (std::set<uint32_t>{10, 20, 30}));
    EXPECT_EQ(r.redraw.y, 20);
    EXPECT_EQ(r.redraw.height, 30);
}

TEST_F(WrapUpdateTest, LinesThatMoveAreRewrittenAndTheRestReplaced) {
    doc.text = u"aaaa bbbb cccc dddd eeee\r";
    LayOut();
    EXPECT_EQ(Stored(), (std::vector<StoredLine>{{0, 10, 10}, {10, 20, 10}, {20, 25, 10}}));
    // Two characters typed into the second line; the line store is shifted as an edit does.
    doc.text = u"aaaa bbbb ccxxcc dddd eeee\r";
    int32_t shifted = 0;
    DLineManager* lines = pagination->GetLineManager(static_cast<pgw_view_mode>(0));
    ASSERT_EQ(lines->ApplyCharacterDelta(12, 2, &shifted), 0);
    const Result r = Update(12, 14);
    EXPECT_EQ(Stored(), (std::vector<StoredLine>{{0, 10, 10}, {10, 17, 10}, {17, 27, 10}}));
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.heightChange, 0);
    EXPECT_EQ(r.redraw.y, 10);
    EXPECT_EQ(r.redraw.height, 20);
}

TEST_F(WrapUpdateTest, AWrapThatAddsALineReportsItsHeight) {
    doc.text = u"aaaa bbbb cccc\r";
    LayOut();
    ASSERT_EQ(Stored().size(), 2u);
    doc.text = u"aaaa bbbb cccc dddddddd\r";
    int32_t shifted = 0;
    DLineManager* lines = pagination->GetLineManager(static_cast<pgw_view_mode>(0));
    ASSERT_EQ(lines->ApplyCharacterDelta(14, 9, &shifted), 0);
    const Result r = Update(14, 23);
    EXPECT_EQ(Stored(), (std::vector<StoredLine>{{0, 10, 10}, {10, 15, 10}, {15, 24, 10}}));
    EXPECT_EQ(r.heightChange, 10);
    EXPECT_EQ(r.height, 30);
}

TEST_F(WrapUpdateTest, ALineOpenedByAPageBreakIsComposedEvenWhenUnchanged) {
    struct Case {
        const char* name;
        std::u16string text;
        uint32_t nextLine; // the line after the one the edit ends in
        bool composed;
    };
    // Lines: "aaaa bbbb ", "cccc" and a line break, then a line of one character.
    const Case cases[] = {
        {"after a page break recomposition goes on", u"aaaa bbbb cccc\v\fdddd\r", 16, true},
        {"after an ordinary line it stops", u"aaaa bbbb cccc\vx\vdddd\r", 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.text = c.text;
        LayOut();
        Update(12, 16);
        EXPECT_EQ(ComposedSince().count(c.nextLine) != 0, c.composed);
    }
}

TEST_F(WrapUpdateTest, MissingOutputsAreRefused) {
    doc.text = u"ab\r";
    LayOut();
    ost_rect redraw{};
    int32_t change = 0;
    EXPECT_EQ(pagination->UpdateLineWrappingParagraph(kDomainMain, 0, 3, 0, 1, 100, 0, nullptr,
                                                      &change, nullptr, nullptr),
              kErrBadArgument);
    bool changed = false;
    EXPECT_EQ(pagination->UpdateLineWrappingParagraph(kDomainMain, 0, 3, 0, 1, 100, 0, &redraw,
                                                      &change, &changed, nullptr),
              0);
}

} // namespace
