// Change runs of the package model: what one undo takes back, what the views hear of it, the
// redo history and the slides whose change files a new edit cuts, replace-all as one step, and
// random edit scripts undone to their start leaving every working copy as the package has it.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vstring.h"
#include "pptx_edit_support.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/powerpoint-file.h"

namespace pptx_undo_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_edit_support::OpenDeck;
using pptx_edit_support::Para;

// Block indices within a slide, as Caret, Select and Text take them. Slide indices start at 0
// while the deck's texts count from 1, so block kTitle of slide 4 reads "Title 5".
constexpr uint16_t kTitle = 0;
constexpr uint16_t kBody = 1;

/// Finds the next occurrence of the text in one block after the selection, and selects it.
class BlockFinder : public bos::IFindEngine {
public:
    // The deck is borrowed, not owned, so it has to outlive the finder.
    BlockFinder(OpenDeck* deck, uint16_t slide, uint16_t block)
        : m_deck(deck), m_slide(slide), m_block(block) {}
    // The finder keeps no position of its own: the model's selection is the search state. A call
    // resumes after whatever is selected at that moment and hands its match back by selecting it,
    // so the caller has to leave the selection at or after the last match for the search to move
    // on. The last argument is ignored.
    ResultCode FindNextMatch(VString* find, bool* noneLeft, bool) override {
        VString wide;
        // The conversion works on a copy, which leaves the caller's search string in its own
        // encoding.
        OSTX_TRY(wide.Copy(*find));
        OSTX_TRY(wide.Convert(VString::kEncodeUTF16LE));
        const auto* units = reinterpret_cast<const char16_t*>(wide.GetWideStringPointer());
        // GetNumBytes counts bytes and the string wants UTF-16 units: "cat" is 6 bytes, so 3
        // units. A null pointer becomes an empty string instead of being read.
        const std::u16string what(units ? units : u"", units ? wide.GetNumBytes() / 2 : 0);
        const std::u16string text = m_deck->Text(m_slide, m_block);
        bos::PptSelection s{};
        OSTX_TRY(m_deck->model->GetSelection(&s));
        // The larger of the two offsets is taken, so a selection whose end lies before its start
        // also resumes behind the match. A selection in another slide or block starts the search
        // at 0.
        const size_t from = s.start.slide == m_slide && s.start.block == m_block
                                ? std::max(s.start.offset, s.end.offset)
                                : 0;
        const size_t at = text.find(what, from);
        *noneLeft = at == std::u16string::npos;
        // Running out of matches is reported through the flag, not as an error, and the selection
        // stays where it was.
        if (*noneLeft)
            return kResultOk;
        return m_deck->Select(m_slide, m_block, uint32_t(at), uint32_t(at + what.size()));
    }

private:
    OpenDeck* m_deck;
    uint16_t m_slide, m_block;
};

// One undo step is one run: what ends a run decides how much an undo takes back.
TEST(PptxUndo, OneUndoTakesBackOneRun) {
    // afterEachUndo holds the title after the first undo, the second and so on. Its length is
    // thereby the number of runs the edit must have made. An ASSERT that fails inside an edit
    // lambda leaves just the lambda; the test body goes on.
    struct Case {
        const char* name;
        void (*edit)(OpenDeck&);
        std::vector<std::u16string> afterEachUndo;
    };
    const Case cases[] = {
        {"typing then a caret move",
         [](OpenDeck& d) {
             // Offset 7 is the end of "Title 1". The three letters make one run, and the later
             // caret move must not add a step that undo would stop at.
             ASSERT_EQ(d.Caret(0, kTitle, 7), kResultOk);
             ASSERT_EQ(d.Type(u"abc"), kResultOk);
             ASSERT_EQ(d.Caret(0, kTitle, 0), kResultOk);
         },
         {u"Title 1"}},
        {"a paragraph break ends the run",
         [](OpenDeck& d) {
             ASSERT_EQ(d.Caret(0, kTitle, 7), kResultOk);
             // The break belongs to the run it ends: the runs are "ab\r" and "c", so the first
             // undo takes back the "c" alone and leaves "Title 1ab\r".
             ASSERT_EQ(d.Type(u"ab\rc"), kResultOk);
         },
         {u"Title 1ab\r", u"Title 1"}},
        {"a lone paragraph break is its own step",
         [](OpenDeck& d) {
             ASSERT_EQ(d.Caret(0, kTitle, 5), kResultOk);
             ASSERT_EQ(d.Type(u"x"), kResultOk);
             ASSERT_EQ(d.Caret(0, kTitle, 3), kResultOk);
             // The title goes from "Title 1" to "Titlex 1" to "Tit\rlex 1". The caret move closed
             // the run of the "x", so the break is undone without it.
             ASSERT_EQ(d.Type(u"\r"), kResultOk);
         },
         {u"Titlex 1", u"Title 1"}},
        {"backspaces in one run",
         [](OpenDeck& d) {
             ASSERT_EQ(d.Caret(0, kTitle, 7), kResultOk);
             // Null text of length 0 makes SetText a pure deletion. From offset 7 the three calls
             // remove "1", the space and "e", and a single undo has to restore them together.
             for (int i = 0; i < 3; ++i)
                 ASSERT_EQ(d.model->SetText(nullptr, 0, bos::kXmlEditBackwardDelete), kResultOk);
             ASSERT_EQ(d.Text(0, kTitle), u"Titl");
         },
         {u"Title 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new deck per case starts with an empty history, so the CheckUndo below counts this
        // case's runs alone.
        OpenDeck deck(pptx_edit_support::Deck(2));
        ASSERT_EQ(deck.opened, kResultOk);
        c.edit(deck);
        for (const std::u16string& expected : c.afterEachUndo) {
            ASSERT_EQ(deck.model->Undo(), kResultOk);
            EXPECT_EQ(deck.Text(0, kTitle), expected);
        }
        // Were there one run more than listed, for instance from a caret move, undo would still be
        // possible here.
        EXPECT_FALSE(deck.model->GetGenericChange()->CheckUndo());
        // Everything comes back with redo, run by run.
        for (size_t i = 0; i < c.afterEachUndo.size(); ++i)
            ASSERT_EQ(deck.model->Redo(), kResultOk);
        EXPECT_FALSE(deck.model->GetGenericChange()->CheckRedo());
    }
}

TEST(PptxUndo, UndoWithNothingToUndoSaysNothing) {
    OpenDeck deck(pptx_edit_support::Deck(1));
    ASSERT_EQ(deck.opened, kResultOk);
    // Emptied after opening, so that anything heard below comes from Undo or Redo.
    deck.recorder.heard.clear();
    EXPECT_EQ(deck.model->Undo(), kResultOk);
    EXPECT_EQ(deck.model->Redo(), kResultOk);
    EXPECT_TRUE(deck.recorder.heard.empty());
    uint32_t actions = 0;
    ASSERT_EQ(deck.model->GetOptionalDataActions(0xFFFFFFFFu, &actions), kResultOk);
    // Both action bits must be clear, in agreement with the two calls above that succeeded without
    // doing anything.
    EXPECT_EQ(actions & (bos::kPptActionUndo | bos::kPptActionRedo), 0u);
}

// A run of one text change redraws its block; a longer run redraws everything.
TEST(PptxUndo, WhatTheViewsHearOfAnUndo) {
    struct Case {
        const char* name;
        void (*edit)(OpenDeck&);
        uint32_t message;
    };
    const Case cases[] = {
        {"typing",
         [](OpenDeck& d) {
             ASSERT_EQ(d.Caret(0, kBody, 2), kResultOk);
             ASSERT_EQ(d.Type(u"zz"), kResultOk);
         },
         bos::kPptMsgDataChange},
        {"an indent change",
         [](OpenDeck& d) {
             ASSERT_EQ(d.Caret(0, kBody, 2), kResultOk);
             ASSERT_EQ(d.model->Promote(), kResultOk);
         },
         bos::kPptMsgDataChange},
        {"a cut (two changes in its run)",
         [](OpenDeck& d) {
             // Offsets 0 to 4 cover "Body", which leaves " 1" in the block.
             ASSERT_EQ(d.Select(0, kBody, 0, 4), kResultOk);
             VFile clip;
             ASSERT_EQ(clip.Init((d.dir.path() / "clip").string().c_str()), kResultOk);
             ASSERT_EQ(clip.Create(), kResultOk);
             ASSERT_EQ(clip.Open(VFile::kReadWrite), kResultOk);
             ASSERT_EQ(d.model->Cut(&clip), kResultOk);
             (void)clip.Close();
             ASSERT_EQ(d.Text(0, kBody), u" 1");
         },
         bos::kPptMsgRedraw},
        {"a slide insertion",
         [](OpenDeck& d) {
             ASSERT_EQ(d.Caret(0, kBody, 1), kResultOk);
             ASSERT_EQ(d.model->InsertSlide(), kResultOk);
             uint16_t count = 0;
             ASSERT_EQ(d.model->GetSlideCount(&count, false), kResultOk);
             // Confirms that the insertion took place; otherwise the count of 1 checked after the
             // undo would prove nothing.
             ASSERT_EQ(count, 2);
         },
         bos::kPptMsgRedraw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDeck deck(pptx_edit_support::Deck(1));
        ASSERT_EQ(deck.opened, kResultOk);
        c.edit(deck);
        // Drops the messages of the edit itself, leaving those of the undo.
        deck.recorder.heard.clear();
        ASSERT_EQ(deck.model->Undo(), kResultOk);
        EXPECT_EQ(deck.Text(0, kBody), u"Body 1");
        // Compares the whole list, so a second message fails as well as a wrong one.
        EXPECT_EQ(deck.recorder.DataTypes(), std::vector<uint32_t>{c.message});
        for (const auto& h : deck.recorder.heard) {
            if (h.type != bos::kPptMsgDataChange)
                continue;
            // The whole block, and the selection back where the change found it.
            EXPECT_EQ(h.oldStart, bos::DataChangeInfo::kWhole);
            EXPECT_TRUE(h.rebuild);
            EXPECT_EQ(h.block, kBody);
        }
        bos::PptSelection s{};
        ASSERT_EQ(deck.model->GetSelection(&s), kResultOk);
        EXPECT_EQ(s.start.block, kBody);
        uint16_t count = 0;
        ASSERT_EQ(deck.model->GetSlideCount(&count, false), kResultOk);
        EXPECT_EQ(count, 1);
    }
}

TEST(PptxUndo, UndoneSlidesAreCountedUntilRedoneOrCut) {
    OpenDeck deck(pptx_edit_support::Deck(6));
    ASSERT_EQ(deck.opened, kResultOk);
    // Truncations name a slide by its id, not its index, so the id of the fifth slide is fetched
    // for the comparison.
    const uint32_t five = deck.SlideId(4);
    ASSERT_EQ(deck.Caret(4, kTitle, 0), kResultOk);
    ASSERT_EQ(deck.Type(u"a"), kResultOk);
    ASSERT_EQ(deck.Caret(4, kBody, 0), kResultOk);
    ASSERT_EQ(deck.Type(u"b"), kResultOk);
    ASSERT_EQ(deck.model->Undo(), kResultOk);
    ASSERT_EQ(deck.model->Undo(), kResultOk);
    ASSERT_EQ(deck.model->Redo(), kResultOk);
    // Two runs undone and one redone leave a single entry for the slide with a count of 1. The
    // next redo brings the count to nothing, and the entry itself must go.
    ASSERT_EQ(deck.model->GetTruncations().size(), 1u);
    EXPECT_EQ(deck.model->GetTruncations()[0].slideId, five);
    EXPECT_EQ(deck.model->GetTruncations()[0].count, 1u);
    ASSERT_EQ(deck.model->Redo(), kResultOk);
    EXPECT_TRUE(deck.model->GetTruncations().empty());
    EXPECT_EQ(deck.Text(4, kTitle), u"aTitle 5");
    EXPECT_EQ(deck.Text(4, kBody), u"bBody 5");
}

// Two undos on two slides, then a new edit: the redo history goes, and each undone slide's
// change files lose the undone tail, also when the slide has left the cache meanwhile.
TEST(PptxUndo, ANewEditDropsTheRedoHistory) {
    OpenDeck deck(pptx_edit_support::Deck(20));
    ASSERT_EQ(deck.opened, kResultOk);
    ASSERT_EQ(deck.Caret(0, kTitle, 0), kResultOk);
    ASSERT_EQ(deck.Type(u"one"), kResultOk);
    ASSERT_EQ(deck.Caret(1, kTitle, 0), kResultOk);
    ASSERT_EQ(deck.Type(u"two"), kResultOk);
    ASSERT_EQ(deck.model->Undo(), kResultOk);
    ASSERT_EQ(deck.model->Undo(), kResultOk);
    EXPECT_EQ(deck.model->GetTruncations().size(), 2u);
    // Reading every other slide pushes the first two out of the cache.
    for (uint16_t i = 2; i < 20; ++i)
        (void)deck.Text(i, kTitle);
    // The new edit is on a slide other than the two undone ones, so dropping the history has to
    // reach slides the edit does not touch.
    ASSERT_EQ(deck.Caret(5, kBody, 0), kResultOk);
    ASSERT_EQ(deck.Type(u"new"), kResultOk);
    EXPECT_FALSE(deck.model->GetGenericChange()->CheckRedo());
    EXPECT_TRUE(deck.model->GetTruncations().empty());
    // Redo still succeeds with its history gone; the two titles below show that it brought nothing
    // back.
    EXPECT_EQ(deck.model->Redo(), kResultOk);
    EXPECT_EQ(deck.Text(0, kTitle), u"Title 1");
    EXPECT_EQ(deck.Text(1, kTitle), u"Title 2");
    // The cut files replay to the package's text: undoing the new edit leaves the deck as it
    // came, and the undone edits cannot come back through any later step.
    ASSERT_EQ(deck.model->Undo(), kResultOk);
    EXPECT_FALSE(deck.model->GetGenericChange()->CheckUndo());
    const auto copies = pptx_edit_support::WorkingCopies(deck.model);
    const auto entries = pptx_edit_support::PackageEntries(deck.path);
    for (const auto& [part, bytes] : copies)
        EXPECT_EQ(bytes, entries.at(part)) << part;
}

TEST(PptxUndo, ReplaceAllIsOneStep) {
    // The body reads "cat and cat\ra cat", with matches at offsets 0, 8 and 14. The last is in the
    // second paragraph, so the search has to cross the break.
    OpenDeck deck(pptx_edit_support::Deck(1, Para("cat and cat") + Para("a cat")));
    ASSERT_EQ(deck.opened, kResultOk);
    ASSERT_EQ(deck.Caret(0, kBody, 0), kResultOk);
    BlockFinder finder(&deck, 0, kBody);
    VString find, replace;
    // The length is given in UTF-16 units, not bytes.
    ASSERT_EQ(find.SetString(reinterpret_cast<const uint16_t*>(u"cat"), 3, VString::kEncodeUTF16LE),
              kResultOk);
    ASSERT_EQ(
        replace.SetString(reinterpret_cast<const uint16_t*>(u"dog"), 3, VString::kEncodeUTF16LE),
        kResultOk);
    uint16_t count = 0;
    ASSERT_EQ(deck.model->ReplaceAll(&finder, &find, &replace, &count), kResultOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(deck.Text(0, kBody), u"dog and dog\ra dog");
    ASSERT_EQ(deck.model->Undo(), kResultOk);
    EXPECT_EQ(deck.Text(0, kBody), u"cat and cat\ra cat");
    // A single undo took back all three replacements, so no step may remain.
    EXPECT_FALSE(deck.model->GetGenericChange()->CheckUndo());
    ASSERT_EQ(deck.model->Redo(), kResultOk);
    EXPECT_EQ(deck.Text(0, kBody), u"dog and dog\ra dog");
}

// Random scripts of typing, deleting, pastes, indent changes and caret moves over titles,
// bodies and notes, undone to their start: every working copy equals its package entry.
TEST(PptxUndo, RandomScriptsUndoneToTheirStart) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // The second paragraph starts one level in, so an indent change has room in either
        // direction there.
        OpenDeck deck(pptx_edit_support::Deck(3, Para("one") + Para("two", "<a:pPr lvl=\"1\"/>")));
        ASSERT_EQ(deck.opened, kResultOk);
        // The standard fixes the output of mt19937, and the draws use plain remainders rather than
        // library distributions, whose results may differ between implementations. A seed named in
        // a failure therefore repeats its script. Adding or reordering draws changes every script.
        std::mt19937 random(seed);
        VFile clip;
        ASSERT_EQ(clip.Init((deck.dir.path() / "clip").string().c_str()), kResultOk);
        const uint16_t blocks[] = {kTitle, kBody, bos::kPptNoteBlock};
        for (int step = 0; step < 60; ++step) {
            const uint16_t slide = uint16_t(random() % 3);
            const uint16_t block = blocks[random() % 3];
            const uint32_t length = uint32_t(deck.Text(slide, block).size());
            // The remainder is taken by length + 1 so that the end of the text can be drawn too,
            // and so that an empty block gives 0 instead of a division by zero.
            const uint32_t a = uint32_t(random() % (length + 1));
            const uint32_t b = uint32_t(random() % (length + 1));
            // Only cases 0 to 2 use the slide, block and offsets drawn above. The others act on
            // whatever selection the earlier steps left, which may be a bare caret or lie at the
            // edge of a block, and must still succeed.
            switch (random() % 8) {
            case 0:
                ASSERT_EQ(deck.Select(slide, block, std::min(a, b), std::max(a, b)), kResultOk);
                break;
            case 1:
            case 2:
                ASSERT_EQ(deck.Caret(slide, block, a), kResultOk);
                ASSERT_EQ(deck.Type(random() % 4 ? u"xy" : u"\r"), kResultOk);
                break;
            case 3:
                ASSERT_EQ(deck.model->SetText(nullptr, 0,
                                              random() % 2 ? bos::kXmlEditBackwardDelete
                                                           : bos::kXmlEditForwardDelete),
                          kResultOk);
                break;
            case 4: {
                ASSERT_EQ(clip.Create(), kResultOk);
                ASSERT_EQ(clip.Open(VFile::kReadWrite), kResultOk);
                // Unit 13 is the carriage return, the paragraph break of the model's text, so this
                // paste splits a paragraph.
                const uint16_t units[] = {'p', 13, 'q'};
                ASSERT_EQ(clip.Write(sizeof units, units), kResultOk);
                ASSERT_EQ(deck.model->Paste(&clip), kResultOk);
                (void)clip.Close();
                break;
            }
            case 5:
                ASSERT_EQ(clip.Create(), kResultOk);
                ASSERT_EQ(clip.Open(VFile::kReadWrite), kResultOk);
                ASSERT_EQ(deck.model->Cut(&clip), kResultOk);
                (void)clip.Close();
                break;
            case 6:
                ASSERT_EQ(deck.model->Promote(), kResultOk);
                break;
            default:
                ASSERT_EQ(deck.model->Demote(), kResultOk);
                break;
            }
            if (random() % 5 == 0) {
                ASSERT_EQ(deck.model->Undo(), kResultOk);
            }
            // This can directly follow an undo and bring a run back, or find no redo history at
            // all; either way it must return success.
            if (random() % 7 == 0) {
                ASSERT_EQ(deck.model->Redo(), kResultOk);
            }
        }
        // The guard keeps the loop finite should CheckUndo never turn false.
        for (int guard = 0; deck.model->GetGenericChange()->CheckUndo() && guard < 1000; ++guard)
            ASSERT_EQ(deck.model->Undo(), kResultOk);
        const auto copies = pptx_edit_support::WorkingCopies(deck.model);
        const auto entries = pptx_edit_support::PackageEntries(deck.path);
        // Without a working copy the loop below would compare nothing and pass.
        EXPECT_FALSE(copies.empty());
        for (const auto& [part, bytes] : copies) {
            // Checked before the lookup, since a working copy of a part the package does not hold
            // is a failure in itself.
            ASSERT_TRUE(entries.count(part)) << part;
            EXPECT_EQ(bytes, entries.at(part)) << part;
        }
        // The bytes above cover the files; this reads the text back through the model. The title's
        // digit is built as one character, which holds for up to nine slides.
        for (uint16_t i = 0; i < 3; ++i) {
            EXPECT_EQ(deck.Text(i, kTitle), u"Title " + std::u16string(1, char16_t('1' + i)));
            EXPECT_EQ(deck.Text(i, kBody), u"one\rtwo");
        }
    }
}

} // namespace pptx_undo_test
