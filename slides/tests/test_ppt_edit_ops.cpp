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
#include "ppt_reparse_check.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-messages.h"
#include "testsupport/files.h"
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
    void SetUp() override { Reopen(nullptr); }
    void Reopen(const Deck* given) {
        Deck deck;
        deck.slides = 2;
        deck.listText = {Header(0) + Chars(u"Title words") + Header(1) + Chars(u"one two\rdeep") +
                             Style({{8, 0}, {5, 4}}, {13}),
                         Header(4) + Chars(u"other")};
        CloseModel();
        WriteDeck(dir / "deck.ppt", Build(given ? *given : deck));
        OpenDeckFile();
    }
    /// Opens the deck's file as it is on disk now (after a save) in a fresh model.
    void ReopenSaved() {
        CloseModel();
        OpenDeckFile();
    }
    void CloseModel() {
        if (!model->GetDocStream())
            return;
        EXPECT_EQ(platform.listeners.UnregisterListener(bos::kPptSelectionChannel, &recorder), 0u);
        EXPECT_EQ(model->CloseFile(), 0u);
        model->Release();
        model = new DPowerPointFile();
    }
    void OpenDeckFile() {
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
    std::u16string Text(uint16_t slide, uint16_t block) {
        uint32_t id = 0;
        EXPECT_EQ(model->GetSlideID(slide, &id, false), 0u);
        bos::DPowerPointSlide* s = nullptr;
        EXPECT_EQ(model->GetSlideFromParent(id, &s), 0u);
        if (!s)
            return u"(no slide)";
        const std::u16string out = TextOf(s, block);
        s->Release();
        return out;
    }
    ResultCode Type(const std::u16string& text, uint32_t flags = 0) {
        return model->SetText(reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()),
                              flags);
    }
    /// Runs a clipboard operation over a file holding `content`; answers the file's content.
    std::u16string Clip(ResultCode (DPowerPointFile::*op)(VFile*), const std::u16string& content,
                        ResultCode* rc) {
        const std::string path = scratch / "clipboard";
        std::string bytes;
        for (char16_t c : content)
            bytes += std::string{char(c & 0xFF), char(c >> 8)};
        testsupport::WriteAll(path, bytes);
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), 0u);
        EXPECT_EQ(file.Open(VFile::kReadWrite), 0u);
        *rc = (model->*op)(&file);
        EXPECT_EQ(file.Close(), 0u);
        const std::string after = testsupport::ReadAll<std::string>(path);
        std::u16string out;
        for (size_t i = 0; i + 1 < after.size(); i += 2)
            out.push_back(char16_t(uint8_t(after[i]) | (uint8_t(after[i + 1]) << 8)));
        return out;
    }
    std::string Reparse() { return ppt_reparse::ReparseAndCompare(model, scratch.str()); }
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

TEST_F(PptEditOps, PastedParagraphMarksBecomeLineBreaksInATitleOnly) {
    struct Case {
        const char* name;
        bos::PptSelection sel;
        std::u16string pasted, text;
    } cases[] = {
        {"title", Sel(0, 0, 5, 11), u"a\rb\r", u"Titlea\vb\v"},
        {"body", Sel(0, 1, 0, 3), u"a\rb", u"a\rb two\rdeep"},
        // The body is "a\rb two\rdeep" by now.
        {"body over a paragraph mark", Sel(0, 1, 4, 8), u"x\ry", u"a\rb x\ry\rdeep"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(model->SetSelection(&c.sel), 0u) << c.name;
        ResultCode rc = 1;
        Clip(&DPowerPointFile::Paste, c.pasted, &rc);
        ASSERT_EQ(rc, 0u) << c.name;
        EXPECT_EQ(Text(0, c.sel.start.block), c.text) << c.name;
        bos::PptSelection caret{};
        ASSERT_EQ(model->GetSelection(&caret), 0u);
        EXPECT_EQ(caret.start.offset, c.sel.start.offset + c.pasted.size()) << c.name;
        EXPECT_TRUE(bos::IsSelectionInsertionPoint(caret)) << c.name;
        EXPECT_EQ(Reparse(), "") << c.name;
    }
}

TEST_F(PptEditOps, CutAndCopyWriteTheSelectedCharactersOnly) {
    ResultCode rc = 1;
    bos::PptSelection sel = Sel(0, 1, 4, 8);
    ASSERT_EQ(model->SetSelection(&sel), 0u);
    EXPECT_EQ(Clip(&DPowerPointFile::Copy, u"", &rc), u"two\r");
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(Clip(&DPowerPointFile::Cut, u"", &rc), u"two\r");
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(Text(0, 1), u"one deep");
    EXPECT_EQ(Reparse(), "");
    // Nothing from a caret, the empty title line or other text.
    const bos::PptSelection none[] = {Sel(0, 1, 2, 2), Sel(0, bos::kPptNoBlockLine, 0, 0),
                                      Sel(1, 0, 0, 3)};
    for (const bos::PptSelection& s : none) {
        ASSERT_EQ(model->SetSelection(&s), 0u);
        EXPECT_EQ(Clip(&DPowerPointFile::Copy, u"", &rc), u"");
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(Clip(&DPowerPointFile::Cut, u"", &rc), u"");
        EXPECT_EQ(Clip(&DPowerPointFile::Paste, u"zz", &rc), u"zz");
        EXPECT_EQ(rc, 0u);
    }
    EXPECT_EQ(Text(1, 0), u"other");
}

TEST_F(PptEditOps, KeystrokesUndoTogetherUntilAReturn) {
    bos::PptSelection sel = Sel(0, 1, 3, 3);
    ASSERT_EQ(model->SetSelection(&sel), 0u);
    for (const char16_t* key : {u"a", u"b", u"c"})
        ASSERT_EQ(Type(key), 0u);
    EXPECT_EQ(Text(0, 1), u"oneabc two\rdeep");
    ASSERT_EQ(Type(u"\r"), 0u);
    // After the Return a new run: "d", an emoji typed and taken back whole.
    ASSERT_EQ(Type(u"d"), 0u);
    ASSERT_EQ(Type(u"\U0001F600"), 0u);
    EXPECT_EQ(Text(0, 1), u"oneabc\rd\U0001F600 two\rdeep");
    ASSERT_EQ(model->SetText(nullptr, 0, bos::kPptEditDeleteBackward), 0u);
    EXPECT_EQ(Text(0, 1), u"oneabc\rd two\rdeep");
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Text(0, 1), u"oneabc\r two\rdeep");
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Text(0, 1), u"one two\rdeep");
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Redo(), 0u);
    EXPECT_EQ(Text(0, 1), u"oneabc\r two\rdeep");
    EXPECT_EQ(Reparse(), "");
}

TEST_F(PptEditOps, TypingIntoANoteWorksOnACopyOfItsPage) {
    Deck deck;
    deck.slides = 1;
    deck.notes = true;
    deck.listText = {Header(0) + Chars(u"T")};
    const Bytes shape = Box(
        0xF004, {Atom(0xF00A, U32(3000) + U32(0xA00)), Box(0xF00D, {Header(2), Chars(u"old")})});
    deck.notesContainer = Box(
        1008, {Atom(1009, U32(256) + U32(0)),
               Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(3000)), Box(0xF003, {shape})})})});
    Reopen(&deck);
    EXPECT_EQ(Text(0, bos::kPptNoteBlock), u"old");
    bos::PptSelection sel = Sel(0, bos::kPptNoteBlock, 3, 3);
    ASSERT_EQ(model->SetSelection(&sel), 0u);
    ASSERT_EQ(Type(u" note"), 0u);
    EXPECT_EQ(Text(0, bos::kPptNoteBlock), u"old note");
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Text(0, bos::kPptNoteBlock), u"old");
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Redo(), 0u);
    EXPECT_EQ(Text(0, bos::kPptNoteBlock), u"old note");
    EXPECT_EQ(Reparse(), "");
}

TEST_F(PptEditOps, ANoteTypedWhereThereWasNone) {
    bos::PptSelection sel = Sel(0, bos::kPptNoteBlock, 0, 0);
    ASSERT_EQ(model->SetSelection(&sel), 0u);
    ASSERT_EQ(Type(u"note"), 0u);
    EXPECT_EQ(Text(0, bos::kPptNoteBlock), u"note");
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(Type(u"s"), 0u);
    EXPECT_EQ(Text(0, bos::kPptNoteBlock), u"notes");
    EXPECT_EQ(Reparse(), "");
}

TEST_F(PptEditOps, DeletingTheLastSlideSelectsTheOneBeforeAndTheLastIsKept) {
    bos::PptSelection sel = Sel(1, 0, 0, 0);
    ASSERT_EQ(model->SetSelection(&sel), 0u);
    ASSERT_EQ(model->DeleteSlide(), 0u);
    uint16_t count = 0;
    ASSERT_EQ(model->GetSlideCount(&count, false), 0u);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(model->GetSelection(&sel), 0u);
    EXPECT_EQ(sel.start.slide, 0u);
    EXPECT_EQ(sel.start.block, 0u);
    EXPECT_EQ(Reparse(), "");
    // One slide left: the deletion is not offered and does nothing.
    ASSERT_EQ(model->DeleteSlide(), 0u);
    ASSERT_EQ(model->GetSlideCount(&count, false), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Text(0, 0), u"Title words");
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->GetSlideCount(&count, false), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Text(1, 0), u"other");
    EXPECT_EQ(Reparse(), "");
    EXPECT_EQ(model->InsertSlideAtIndex(3), bos::kErrPptSlideIndexRange);
    EXPECT_EQ(model->InsertSlideAtIndex(-1), bos::kErrPptSlideIndexRange);
    const uint32_t twice[] = {256, 256};
    EXPECT_EQ(model->SetSlideOrder(twice), kErrBadArgument);
}

TEST_F(PptEditOps, ReplaceAllReplacesEachMatchAndUndoesAsOne) {
    VString find, replacement;
    ASSERT_EQ(find.Copy("o", VString::kEncodeUTF8), 0u);
    ASSERT_EQ(replacement.Copy("0\r", VString::kEncodeUTF8), 0u);
    ASSERT_EQ(model->SetReplaceAllMode(true), 0u);
    // "one two\rdeep": the o of one, then (after it grew by one) the o of two; and the title's.
    ScriptedFind engine(model, {Sel(0, 1, 0, 1), Sel(0, 1, 7, 8), Sel(0, 0, 7, 8)});
    uint16_t count = 0;
    ASSERT_EQ(model->ReplaceAll(&engine, &find, &replacement, &count), 0u);
    ASSERT_EQ(model->SetReplaceAllMode(false), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Text(0, 1), u"0\rne tw0\r\rdeep");
    EXPECT_EQ(Text(0, 0), u"Title w0\vrds");
    EXPECT_EQ(Reparse(), "");
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Text(0, 1), u"one two\rdeep");
    EXPECT_EQ(Text(0, 0), u"Title words");
    EXPECT_EQ(Reparse(), "");
}

// The engine's replace-all over text that lives in a text box of the slide's own drawing: each
// replacement changes the drawing's length, and the next search walks that drawing again for
// its text boxes (a walk bounded by the length parsed before the first edit read past the
// container and stopped the replace-all with a damaged-file error after its first change).
TEST_F(PptEditOps, ReplaceAllInATextBoxOfTheSlidesDrawing) {
    const struct {
        const char16_t* text;
        const char* find;
        const char* replacement;
        const char16_t* after;
        uint32_t count;
    } cases[] = {
        {u"cat and cat\rcat", "cat", "tiger", u"tiger and tiger\rtiger", 3}, // grows each time
        {u"tiger, tiger", "tiger", "cat", u"cat, cat", 2},                   // shrinks
        {u"a\rb\rc", "b", "one\rtwo", u"a\rone\rtwo\rc", 1},                 // a paragraph more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.find);
        const Bytes shape = Box(0xF004, {Atom(0xF00A, U32(2000) + U32(0xA00)),
                                         Box(0xF00D, {Header(1), Chars(c.text)})});
        const Bytes atom = U32(1) + Zeros(8) + U32(0x80000000) + U32(0) + U16(7) + U16(0);
        Deck deck;
        deck.slides = 2;
        deck.listText = {"", Header(0) + Chars(u"second")};
        deck.containers = {Box(
            1006,
            {Rec(0x0002, 1007, atom),
             Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(2000)), Box(0xF003, {shape})})})})};
        Reopen(&deck);
        ASSERT_EQ(Text(0, 0), c.text);
        VString find, replacement;
        ASSERT_EQ(find.Copy(c.find, VString::kEncodeUTF8), 0u);
        ASSERT_EQ(replacement.Copy(c.replacement, VString::kEncodeUTF8), 0u);
        ASSERT_EQ(model->InitializeFindReplace(bos::kSgwViewSlide, 0, 0), 0u);
        ASSERT_EQ(model->SetFindReplaceParameters(&find, &replacement, bos::kSgwFindMatchCase), 0u);
        bos::sgw_find_status status = bos::kSgwFindFound;
        uint32_t count = 0;
        ASSERT_EQ(model->DoReplaceAll(&status, &count), 0u);
        ASSERT_EQ(model->EndFindReplace(), 0u);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(Text(0, 0), c.after);
        EXPECT_EQ(Text(1, 0), u"second");
        EXPECT_EQ(Reparse(), "");
        ASSERT_EQ(model->Undo(), 0u);
        EXPECT_EQ(Text(0, 0), c.text);
        EXPECT_EQ(Reparse(), "");
    }
}

// Typing into a text box of the slide's own drawing works on a copy of the slide's container
// made by the first change; undoing that change takes the copy away. A later change must copy
// the container again: one typed into the saved container in place moved the records of the
// saved edit behind it, and the save then refused the working stream as damaged.
TEST_F(PptEditOps, EditsInTheSlidesDrawingAcrossUndoAndRedoSave) {
    // Each step types its text, or is an undo ('-') or a redo ('+'); an undo or redo ends the
    // run of keystrokes, so the typing after one is a change of its own.
    const struct {
        std::vector<std::u16string> steps;
        std::u16string saved;
    } cases[] = {
        {{u"X", u"-", u"Y"}, u"YBox"},
        {{u"X", u"-", u"Y", u"-", u"Z"}, u"ZBox"},
        {{u"X", u"-", u"+", u"Y"}, u"XYBox"},
        {{u"X", u"-", u"-", u"Y", u"-", u"+"}, u"YBox"},
        {{u"X", u"-"}, u"Box"},
        {{u"X", u"Y"}, u"XYBox"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::u16string& step : c.steps)
            trace += std::string(1, char(step[0])) + " ";
        SCOPED_TRACE(trace);
        const Bytes shape = Box(0xF004, {Atom(0xF00A, U32(2000) + U32(0xA00)),
                                         Box(0xF00D, {Header(1), Chars(u"Box")})});
        const Bytes atom = U32(1) + Zeros(8) + U32(0x80000000) + U32(0) + U16(7) + U16(0);
        Deck deck;
        deck.slides = 2;
        deck.listText = {"", Header(0) + Chars(u"second")};
        deck.containers = {Box(
            1006,
            {Rec(0x0002, 1007, atom),
             Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(2000)), Box(0xF003, {shape})})})})};
        Reopen(&deck);
        ASSERT_EQ(Text(0, 0), u"Box");
        const bos::PptSelection caret = Sel(0, 0, 0, 0);
        ASSERT_EQ(model->SetSelection(&caret), 0u);
        for (const std::u16string& step : c.steps) {
            if (step == u"-") {
                ASSERT_EQ(model->Undo(), 0u);
            } else if (step == u"+") {
                ASSERT_EQ(model->Redo(), 0u);
            } else {
                ASSERT_EQ(Type(step), 0u);
            }
        }
        EXPECT_EQ(Text(0, 0), c.saved);
        EXPECT_EQ(Reparse(), "");
        ASSERT_EQ(model->SaveFile(), 0u);
        ReopenSaved();
        EXPECT_EQ(Text(0, 0), c.saved);
        EXPECT_EQ(Text(1, 0), u"second");
    }
}

} // namespace ppt_edit_ops_test
