// Editing operations through the model interface against a plain model of the texts: typing,
// deleting, Return and paste in slide text and notes, promote, demote and slide insertion,
// duplication, deletion and reordering chosen at random, then undone to the start and redone to the end. After every
// step the texts agree with the plain model and the model with a fresh parse of its streams;
// undone to the start the working stream is the one after the open, redone the final one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/vfile.h"
#include "ppt_edit_support.h"
#include "ppt_reparse_check.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace ppt_edit_undo_test {

using namespace ppt_edit_support;
using bos::DPowerPointFile;

/// Each slide's blocks' texts and its note, as the model shows them.
struct PlainSlide {
    uint32_t id = 0;
    std::vector<std::u16string> blocks;
    std::vector<uint32_t> types;
    std::u16string note;
};
using PlainDeck = std::vector<PlainSlide>;

bool SameTexts(const PlainDeck& a, const PlainDeck& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].blocks != b[i].blocks || a[i].note != b[i].note)
            return false;
    return true;
}

std::string Show(const PlainDeck& deck) {
    std::string out;
    for (const PlainSlide& s : deck) {
        out += "[";
        for (const std::u16string& b : s.blocks) {
            for (char16_t c : b)
                out += c == u'\r' ? '|' : c == u'\v' ? '/' : c < 128 ? char(c) : '?';
            out += ";";
        }
        out += "note:";
        for (char16_t c : s.note)
            out += c == u'\r' ? '|' : c == u'\v' ? '/' : c < 128 ? char(c) : '?';
        out += "]";
    }
    return out;
}

class PptEditUndo : public ::testing::Test {
protected:
    void SetUp() override {
        Deck deck;
        deck.slides = 3;
        deck.listText = {Header(0) + Chars(u"First") + Header(1) + Chars(u"one\rtwo") +
                             Style({{4, 0}, {4, 1}}, {8}),
                         Header(0) + CharsBytes("Second") + Header(1) + CharsBytes("body"),
                         Header(0) + Chars(u"Third") + Header(4) + Chars(u"other")};
        // The first slide has a note; the others get one when something is typed there.
        deck.notes = true;
        const Bytes shape =
            Box(0xF004, {Atom(0xF00A, U32(3000) + U32(0xA00)),
                         Box(0xF00D, {Header(2), Chars(u"a note")})});
        deck.notesContainer =
            Box(1008, {Atom(1009, U32(256) + U32(0)),
                       Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(3000)),
                                               Box(0xF003, {shape})})})});
        WriteDeck(dir / "deck.ppt", Build(deck));
        clipboard = scratch / "clipboard";
    }
    void Reopen() {
        if (model) {
            (void)model->CloseFile();
            model->Release();
        }
        model = new DPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init((dir / "deck.ppt").c_str()), 0u);
        ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
        ASSERT_EQ(model->GetPowerPointChangeEngine(&change), 0u);
        logPosition = 0;
    }
    void TearDown() override {
        if (model) {
            (void)model->CloseFile();
            model->Release();
        }
    }

    PlainDeck Actual() {
        PlainDeck deck;
        uint16_t count = 0;
        EXPECT_EQ(model->GetSlideCount(&count, false), 0u);
        for (uint16_t i = 0; i < count; ++i) {
            PlainSlide slide;
            EXPECT_EQ(model->GetSlideID(i, &slide.id, false), 0u);
            bos::DPowerPointSlide* s = nullptr;
            EXPECT_EQ(model->GetSlideFromParent(slide.id, &s), 0u);
            if (!s)
                return deck;
            uint32_t blocks = 0;
            EXPECT_EQ(s->GetTextBlockCount(&blocks), 0u);
            for (uint32_t b = 0; b < blocks; ++b) {
                slide.blocks.push_back(TextOf(s, b));
                uint32_t type = 0;
                EXPECT_EQ(s->GetTextBlockType(b, &type), 0u);
                slide.types.push_back(type);
            }
            bool hasNote = false;
            EXPECT_EQ(s->HasNote(&hasNote), 0u);
            if (hasNote)
                slide.note = TextOf(s, bos::kPptNoteBlock);
            s->Release();
            deck.push_back(slide);
        }
        return deck;
    }
    std::string Stream() {
        EXPECT_EQ(model->FlushWatchedContainers(), 0u);
        EXPECT_EQ(model->GetDocStream()->FlushBuffer(), 0u);
        return testsupport::ReadAll<std::string>(model->GetDocStream()->GetPath());
    }
    /// Ends the run in progress by storing the selection again; true when it left a change.
    bool CloseRun() {
        bos::PptSelection sel{};
        EXPECT_EQ(model->GetSelection(&sel), 0u);
        if (bos::IsValidSelection(sel))
            EXPECT_EQ(model->SetSelection(&sel), 0u);
        else
            EXPECT_EQ(change->BreakChangesRun(), 0u);
        const uint32_t now = change->GetLogPosition();
        const bool recorded = now > logPosition;
        logPosition = now;
        return recorded;
    }
    ResultCode Select(uint16_t slide, uint16_t block, uint32_t start, uint32_t end) {
        bos::PptSelection sel{};
        sel.start = {slide, block, start};
        sel.end = {slide, block, end};
        return model->SetSelection(&sel);
    }
    ResultCode Type(const std::u16string& text) {
        return model->SetText(reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()),
                              0);
    }
    ResultCode Paste(const std::u16string& text) {
        std::string bytes;
        for (char16_t c : text) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
        testsupport::WriteAll(clipboard, bytes);
        VFile file;
        OSTX_TRY(file.Init(clipboard.c_str()));
        OSTX_TRY(file.Open(VFile::kRead));
        const ResultCode rc = model->Paste(&file);
        (void)file.Close(); // read only
        return rc;
    }

    testsupport::ScopedDir dir;
    testsupport::ScopedDir scratch;
    TestPlatform platform{scratch.str()};
    DPowerPointFile* model = nullptr;
    bos::DPowerPointChange* change = nullptr;
    uint32_t logPosition = 0;
    std::string clipboard;
};

/// What typing over [start, end) leaves: the paragraph mark at the end survives an overwrite.
void Overwrite(std::u16string* text, uint32_t start, uint32_t end, const std::u16string& typed) {
    if (!typed.empty() && end > start && (*text)[end - 1] == u'\r' &&
        (end - start == 1 || (*text)[end - 2] != u'\r'))
        --end;
    text->replace(start, end - start, typed);
}

bool InsidePair(const std::u16string& t, uint32_t at) {
    return at > 0 && at < t.size() && t[at - 1] >= 0xD800 && t[at - 1] < 0xDC00 &&
           t[at] >= 0xDC00 && t[at] < 0xE000;
}

TEST_F(PptEditUndo, RandomEditsUndoAndRedoAgreeWithThePlainModel) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Reopen();
        const std::string opened = Stream();
        std::mt19937 random(seed);
        auto pick = [&](uint32_t n) { return n == 0 ? 0u : uint32_t(random() % n); };
        PlainDeck plain = Actual();
        std::vector<PlainDeck> history = {plain};
        size_t at = 0;
        const char16_t* words[] = {u"a", u"xy", u"\U0001F600", u"word ", u"\u00E9t\u00E9"};
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step << " " << Show(plain));
            const uint32_t op = pick(12);
            ResultCode rc = 0;
            const uint16_t s = uint16_t(pick(uint32_t(plain.size())));
            // An editable block of the slide (other text is not).
            std::vector<uint16_t> editable;
            for (uint16_t b = 0; b < plain[s].blocks.size(); ++b)
                if (plain[s].types[b] != 4)
                    editable.push_back(b);
            // A typing step goes to the slide's note one time in three.
            const bool inNote = op <= 6 && pick(3) == 0;
            const bool canEdit = inNote || !editable.empty();
            const uint16_t b = inNote    ? bos::kPptNoteBlock
                               : canEdit ? editable[pick(uint32_t(editable.size()))]
                                         : 0;
            std::u16string* text =
                inNote ? &plain[s].note : canEdit ? &plain[s].blocks[b] : nullptr;
            auto offset = [&]() {
                uint32_t o = pick(uint32_t(text->size()) + 1);
                return InsidePair(*text, o) ? o - 1 : o;
            };
            if (op <= 3 && canEdit) { // type over a caret or a range
                uint32_t x = offset(), y = op == 3 ? offset() : x;
                if (y < x)
                    std::swap(x, y);
                const std::u16string typed = words[pick(5)];
                ASSERT_EQ(Select(s, b, x, y), 0u);
                rc = Type(typed);
                Overwrite(text, x, y, typed);
            } else if (op == 4 && canEdit) { // Backspace or Delete
                const uint32_t x = offset();
                const bool forward = pick(2) == 1;
                ASSERT_EQ(Select(s, b, x, x), 0u);
                rc = model->SetText(
                    nullptr, 0, forward ? bos::kPptEditDeleteForward : bos::kPptEditDeleteBackward);
                uint32_t from = x, to = x;
                bos::CreateBackspaceSelection(reinterpret_cast<const uint16_t*>(text->data()),
                                              uint32_t(text->size()), forward, &from, &to);
                text->erase(from, to - from);
            } else if (op == 5 && canEdit) { // Return
                const uint32_t x = offset();
                ASSERT_EQ(Select(s, b, x, x), 0u);
                rc = Type(u"\r");
                text->insert(x, u"\r");
            } else if (op == 6 && canEdit) { // paste, paragraph marks and all
                uint32_t x = offset(), y = offset();
                if (y < x)
                    std::swap(x, y);
                std::u16string pasted = u"p\rq";
                ASSERT_EQ(Select(s, b, x, y), 0u);
                rc = Paste(pasted);
                if (!inNote && (plain[s].types[b] == 0 || plain[s].types[b] == 6))
                    pasted = u"p\vq";
                Overwrite(text, x, y, pasted);
            } else if (op == 7 && canEdit) { // promote or demote: runs change, texts do not
                const uint32_t x = offset();
                ASSERT_EQ(Select(s, b, x, x), 0u);
                rc = pick(2) ? model->Promote() : model->Demote();
            } else if (op == 8) { // a new slide
                const uint32_t index = pick(uint32_t(plain.size()) + 1);
                rc = model->InsertSlideAtIndex(int32_t(index));
                PlainSlide fresh;
                fresh.blocks = {u"", u""};
                fresh.types = {0, 1};
                plain.insert(plain.begin() + index, fresh);
            } else if (op == 9) { // a copy of a slide
                ASSERT_EQ(Select(s, 0, 0, 0) == 0 || Select(s, bos::kPptNoBlockLine, 0, 0) == 0,
                          true);
                rc = model->DuplicateSlide();
                plain.insert(plain.begin() + s + 1, plain[s]);
                plain[s + 1].note.clear(); // a binary slide's copy starts without notes
            } else if (op == 10 && plain.size() > 1) { // a slide deleted
                ASSERT_EQ(Select(s, bos::kPptNoBlockLine, 0, 0), 0u);
                rc = model->DeleteSlide();
                plain.erase(plain.begin() + s);
            } else if (op == 11 && plain.size() > 1) { // slides reordered
                PlainDeck order = Actual();
                std::shuffle(order.begin(), order.end(), random);
                std::vector<uint32_t> ids;
                for (const PlainSlide& p : order)
                    ids.push_back(p.id);
                rc = model->SetSlideOrder(ids.data());
                PlainDeck moved;
                for (const PlainSlide& p : order)
                    for (const PlainSlide& q : plain)
                        if (q.id == p.id)
                            moved.push_back(q);
                plain = moved;
            } else {
                continue;
            }
            ASSERT_EQ(rc, 0u) << "operation " << op;
            if (CloseRun()) {
                history.resize(at + 1);
                history.push_back(plain);
                ++at;
            }
            PlainDeck actual = Actual();
            // Slide ids are the model's to choose: take them over for new slides.
            ASSERT_EQ(actual.size(), plain.size()) << Show(actual);
            for (size_t i = 0; i < plain.size(); ++i)
                plain[i].id = actual[i].id;
            history[at] = plain;
            ASSERT_TRUE(SameTexts(actual, plain)) << "model " << Show(actual);
            ASSERT_EQ(ppt_reparse::ReparseAndCompare(model, scratch.str()), "");
            // Now and then an undo and a redo straight away.
            if (pick(8) == 0 && at > 0) {
                ASSERT_EQ(model->Undo(), 0u);
                logPosition = change->GetLogPosition();
                ASSERT_TRUE(SameTexts(Actual(), history[at - 1])) << Show(Actual());
                ASSERT_EQ(model->Redo(), 0u);
                logPosition = change->GetLogPosition();
                ASSERT_TRUE(SameTexts(Actual(), history[at])) << Show(Actual());
            }
        }
        const std::string final = Stream();
        // Everything undone: the texts of each step back, and the stream after the open.
        while (at > 0) {
            ASSERT_EQ(model->Undo(), 0u);
            --at;
            ASSERT_TRUE(SameTexts(Actual(), history[at]))
                << "undo to " << at << ": " << Show(Actual()) << " want " << Show(history[at]);
            ASSERT_EQ(ppt_reparse::ReparseAndCompare(model, scratch.str()), "");
        }
        uint32_t answer = 0;
        ASSERT_EQ(model->GetOptionalDataActions(bos::kPptActionUndo, &answer), 0u);
        EXPECT_EQ(answer & bos::kPptActionUndo, 0u);
        EXPECT_TRUE(Stream() == opened) << "the stream after undoing everything";
        // Everything redone: the final texts and stream.
        for (size_t i = 1; i < history.size(); ++i) {
            ASSERT_EQ(model->Redo(), 0u);
            ASSERT_TRUE(SameTexts(Actual(), history[i])) << "redo to " << i;
        }
        EXPECT_TRUE(Stream() == final) << "the stream after redoing everything";
        ASSERT_EQ(ppt_reparse::ReparseAndCompare(model, scratch.str()), "");
    }
}

} // namespace ppt_edit_undo_test
