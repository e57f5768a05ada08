// The binary model's editing operations seen from the views: the selection and caret messages,
// what can be done in a selection, what may be edited, the word around a position, and
// replace-all driven by a search object the test plays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "ppt_edit_support.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-messages.h"
#include "testsupport/scoped-dir.h"

namespace ppt_edit_ops_test {

using namespace ppt_edit_support;
using bos::DPowerPointFile;

/// What the views would hear on the selection channel, one line per message.
class Recorder : public IListener {
public:
    ResultCode HandleMessage(unsigned, IMessage* message) override {
        if (message->GetType() == bos::kPptMsgSelectionChange) {
            auto* m = static_cast<bos::DSelectionChangeMessage*>(message);
            lines.push_back("sel " + std::to_string(m->startSlide) + "/" +
                            std::to_string(m->startBlock) + " " + std::to_string(m->startOffset) +
                            "-" + std::to_string(m->endOffset));
        } else if (message->GetType() == bos::kPptMsgCursorChange) {
            auto* m = static_cast<bos::DCursorChangeMessage*>(message);
            lines.push_back("cur" + std::to_string(m->after) + " " + std::to_string(m->slide) +
                            "/" + std::to_string(m->block) + " " + std::to_string(m->offset));
        }
        return kResultOk;
    }
    std::vector<std::string> lines;
};

bos::PptSelection Sel(uint16_t slide, uint16_t block, uint32_t start, uint32_t end) {
    bos::PptSelection s{};
    s.start = {slide, block, start};
    s.end = {slide, block, end};
    return s;
}

class PptEditOps : public ::testing::Test {
protected:
    void SetUp() override {
        Deck deck;
        deck.slides = 2;
        deck.listText = {Header(0) + Chars(u"Title words") + Header(1) +
                             Chars(u"one two\rdeep") + Style({{8, 0}, {5, 4}}, {13}),
                         Header(4) + Chars(u"other")};
        WriteDeck(dir / "deck.ppt", Build(deck));
        VFile file;
        ASSERT_EQ(file.Init((dir / "deck.ppt").c_str()), 0u);
        ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
        ASSERT_EQ(platform.listeners.RegisterListener(bos::kPptSelectionChannel, &recorder), 0u);
    }
    void TearDown() override {
        EXPECT_EQ(platform.listeners.UnregisterListener(bos::kPptSelectionChannel, &recorder), 0u);
        EXPECT_EQ(model->CloseFile(), 0u);
        model->Release();
    }
    uint32_t Actions(const bos::PptSelection& sel) {
        EXPECT_EQ(model->SetSelection(&sel), 0u);
        uint32_t answer = 0;
        EXPECT_EQ(model->GetOptionalDataActions(0xFC000000, &answer), 0u);
        return answer;
    }

    testsupport::ScopedDir dir;
    testsupport::ScopedDir scratch;
    TestPlatform platform{scratch.str()};
    DPowerPointFile* model = new DPowerPointFile();
    Recorder recorder;
};

TEST_F(PptEditOps, SelectionMovesTellTheViewsWhatToRedraw) {
    struct Step {
        bos::PptSelection to;
        std::vector<std::string> heard;
    } steps[] = {
        // From nothing to a caret: only the caret after the move.
        {Sel(0, 1, 2, 2), {"cur1 0/1 2"}},
        // Caret to a range: the caret before, the new range.
        {Sel(0, 1, 2, 5), {"cur0 0/1 2", "sel 0/1 2-5"}},
        {Sel(0, 1, 2, 8), {"sel 0/1 5-8"}},
        {Sel(0, 1, 1, 8), {"sel 0/1 1-8"}},
        {Sel(0, 1, 1, 8), {}},
        // Into another block: the old range, then the new one.
        {Sel(0, 0, 0, 5), {"sel 0/1 1-8", "sel 0/0 0-5"}},
        // A range to a caret redraws the range.
        {Sel(0, 0, 3, 3), {"sel 0/0 0-5", "cur1 0/0 3"}},
    };
    for (const Step& step : steps) {
        recorder.lines.clear();
        ASSERT_EQ(model->SetSelection(&step.to), 0u);
        EXPECT_EQ(recorder.lines, step.heard);
    }
    // A selection that names no block of the slide, or runs past the text, is not stored.
    bos::PptSelection kept{};
    const bos::PptSelection bad[] = {Sel(0, 5, 0, 0), Sel(0, 0, 0, 12), Sel(9, 0, 0, 0)};
    for (const bos::PptSelection& s : bad) {
        EXPECT_EQ(model->SetSelection(&s), bos::kErrPptBlockNotEditable);
        ASSERT_EQ(model->GetSelection(&kept), 0u);
        EXPECT_EQ(kept.start.offset, 3u);
    }
}

TEST_F(PptEditOps, OptionalActionsFollowTheSelectionAndTheLevels) {
    using namespace bos;
    struct Case {
        const char* name;
        PptSelection sel;
        uint32_t answer;
    } cases[] = {
        {"caret in the first body paragraph", Sel(0, 1, 2, 2),
         kPptActionDeleteSlide | kPptActionPromote},
        {"range in the level-4 paragraph", Sel(0, 1, 9, 11),
         kPptActionDeleteSlide | kPptActionDemote | kPptActionCopy},
        {"the title offers no indent", Sel(0, 0, 0, 3), kPptActionDeleteSlide | kPptActionCopy},
        {"other text neither", Sel(1, 0, 0, 0), kPptActionDeleteSlide},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Actions(c.sel), c.answer) << c.name;
}

TEST_F(PptEditOps, OnlyTextTheModelEditsIsEditable) {
    struct Case {
        const char* name;
        bos::PptSelection sel;
        bool editable;
        std::vector<bos::MessageID> shown;
    } cases[] = {
        {"a body", Sel(0, 1, 0, 0), true, {}},
        {"the empty title line", Sel(0, bos::kPptNoBlockLine, 0, 0), false, {11}},
        {"other text", Sel(1, 0, 0, 0), false, {11}},
        {"no selection", Sel(bos::kPptUnset16, bos::kPptUnset16, 0, 0), false, {}},
    };
    for (const Case& c : cases) {
        platform.resources.shown.clear();
        bool editable = !c.editable;
        EXPECT_EQ(model->CheckEditable(&c.sel, &editable, true), 0u) << c.name;
        EXPECT_EQ(editable, c.editable) << c.name;
        EXPECT_EQ(platform.resources.shown, c.shown) << c.name;
    }
}

TEST_F(PptEditOps, CheckSelectionWantsOneBlock) {
    bos::PptSelection across = Sel(0, 0, 0, 2);
    across.end.block = 1;
    EXPECT_EQ(model->CheckSelection(&across), bos::kErrPptSelectionRange);
    bos::PptSelection slides = Sel(0, 0, 0, 2);
    slides.end.slide = 1;
    EXPECT_EQ(model->CheckSelection(&slides), bos::kErrPptSelectionRange);
    const bos::PptSelection fine = Sel(0, 1, 3, 1);
    EXPECT_EQ(model->CheckSelection(&fine), 0u);
}

TEST_F(PptEditOps, WordBoundsThroughTheModel) {
    uint32_t start = 0, end = 0;
    ASSERT_EQ(model->GetVisibleWordBounds(0, 0, 7, false, &start, &end), 0u);
    EXPECT_EQ(start, 6u);
    EXPECT_EQ(end, 11u);
    ASSERT_EQ(model->GetVisibleWordBounds(0, 0, 5, true, &start, &end), 0u);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 6u);
    ASSERT_EQ(model->GetVisibleWordBounds(0, bos::kPptNoBlockLine, 4, true, &start, &end), 0u);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(model->GetVisibleWordBounds(7, 0, 0, false, &start, &end), bos::kErrPptNoMemory);
}

TEST_F(PptEditOps, DefaultSelectionPrefersTheFirstEditableBlock) {
    bos::PptSelection s{};
    s.start = {1, 0, 3};
    ASSERT_EQ(model->GetLegalDefaultSelection(&s), 0u);
    EXPECT_EQ(s.start.block, bos::kPptNoBlockLine); // the second slide has other text only
    EXPECT_EQ(s.end.slide, 1u);
    s.start = {0, 1, 3};
    ASSERT_EQ(model->GetLegalDefaultSelection(&s), 0u);
    EXPECT_EQ(s.start.block, 0u);
    EXPECT_EQ(s.start.offset, 0u);
    s.start = {0, bos::kPptNoteBlock, 3};
    ASSERT_EQ(model->GetLegalDefaultSelection(&s), 0u);
    EXPECT_EQ(s.end.block, bos::kPptNoteBlock);
}

/// The search object replace-all drives: it answers a fixed list of matches, selecting each.
class ScriptedFind : public bos::IFindEngine {
public:
    ScriptedFind(DPowerPointFile* model, std::vector<bos::PptSelection> matches)
        : m_model(model), m_matches(std::move(matches)) {}
    ResultCode FindNextMatch(VString*, bool* noneLeft, bool) override {
        ++calls;
        *noneLeft = m_next >= m_matches.size();
        if (*noneLeft)
            return kResultOk;
        return m_model->SetSelection(&m_matches[m_next++]);
    }
    unsigned calls = 0;

private:
    DPowerPointFile* m_model;
    std::vector<bos::PptSelection> m_matches;
    size_t m_next = 0;
};

TEST_F(PptEditOps, ReplaceAllStopsWhenTheEngineFailsOrRunsDry) {
    VString find, replacement;
    ASSERT_EQ(find.Copy("o", VString::kEncodeUTF8), 0u);
    ASSERT_EQ(replacement.Copy("0", VString::kEncodeUTF8), 0u);
    // An engine failure comes back at once.
    class Failing : public bos::IFindEngine {
    public:
        ResultCode FindNextMatch(VString*, bool*, bool) override { return 0x07370999; }
    } failing;
    uint16_t count = 7;
    EXPECT_EQ(model->ReplaceAll(&failing, &find, &replacement, &count), 0x07370999u);
    EXPECT_EQ(count, 0u);
    // No match: nothing changes and the count is 0.
    ScriptedFind none(model, {});
    ASSERT_EQ(model->ReplaceAll(&none, &find, &replacement, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(none.calls, 1u);
}

} // namespace ppt_edit_ops_test
