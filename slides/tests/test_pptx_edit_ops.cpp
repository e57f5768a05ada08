// Editing operations of the package model: pastes and replacements (paragraph breaks become
// line breaks in titles), indent changes and their limits, the clipboard file's contents, the
// selection rules and the messages the views hear, and what can be done at a selection.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vstring.h"
#include "pptx_edit_support.h"

namespace pptx_edit_ops_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_edit_support::Heard;
using pptx_edit_support::OpenDeck;
using pptx_edit_support::Para;

constexpr uint16_t kTitle = 0;
constexpr uint16_t kBody = 1;
constexpr uint16_t kNotes = bos::kPptNoteBlock;

/// A clipboard file in the deck's folder holding `text` (nothing when empty).
void WriteClip(OpenDeck& deck, VFile* clip, const std::u16string& text) {
    ASSERT_EQ(clip->Init((deck.dir.path() / "clip").string().c_str()), kResultOk);
    ASSERT_EQ(clip->Create(), kResultOk);
    ASSERT_EQ(clip->Open(VFile::kReadWrite), kResultOk);
    if (!text.empty()) {
        ASSERT_EQ(clip->Write(unsigned(text.size() * 2), text.data()), kResultOk);
    }
}

std::u16string ReadClip(VFile* clip) {
    unsigned size = 0;
    EXPECT_EQ(clip->GetFileSize(&size), kResultOk);
    std::u16string out(size / 2, u'\0');
    EXPECT_EQ(clip->Seek(0u), kResultOk);
    unsigned read = 0;
    if (size) {
        EXPECT_EQ(clip->Read(size, out.data(), &read), kResultOk);
    }
    return out;
}

TEST(PptxEditOps, PastedAndReplacedBreaksInTitlesBecomeLineBreaks) {
    struct Case {
        uint16_t block;
        bool replace;
        std::u16string expected;
    };
    const Case cases[] = {
        {kTitle, false, u"a\vbTitle 1"}, {kBody, false, u"a\rbBody 1"},
        {kNotes, false, u"a\rbNotes 1"}, {kTitle, true, u"x\vy\vz 1"},
        {kBody, true, u"x\ry\rz 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + (c.replace ? " replace" : " paste"));
        OpenDeck deck(pptx_edit_support::Deck(1));
        ASSERT_EQ(deck.opened, kResultOk);
        if (c.replace) {
            // Replaces the first word of the block.
            ASSERT_EQ(deck.Select(0, c.block, 0, c.block == kTitle ? 5 : 4), kResultOk);
            VString text;
            ASSERT_EQ(text.SetString(reinterpret_cast<const uint16_t*>(u"x\ry\rz"), 5,
                                     VString::kEncodeUTF16LE),
                      kResultOk);
            ASSERT_EQ(deck.model->Replace(&text), kResultOk);
        } else {
            ASSERT_EQ(deck.Caret(0, c.block, 0), kResultOk);
            VFile clip;
            WriteClip(deck, &clip, u"a\rb");
            ASSERT_EQ(deck.model->Paste(&clip), kResultOk);
        }
        EXPECT_EQ(deck.Text(0, c.block), c.expected);
        // One undo step, whatever the text held.
        ASSERT_EQ(deck.model->Undo(), kResultOk);
        EXPECT_FALSE(deck.model->GetGenericChange()->CheckUndo());
    }
}

TEST(PptxEditOps, IndentChangesStopAtTheOutermostAndInnermostLevels) {
    struct Case {
        const char* pPr;
        uint32_t level;
        bool promote, demote;
    };
    const Case cases[] = {
        {"", 0, true, false},
        {"<a:pPr lvl=\"3\"/>", 3, true, true},
        {"<a:pPr lvl=\"7\"/>", 7, true, true},
        {"<a:pPr lvl=\"8\"/>", 8, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        OpenDeck deck(pptx_edit_support::Deck(1, Para("item", c.pPr)));
        ASSERT_EQ(deck.opened, kResultOk);
        ASSERT_EQ(deck.Caret(0, kBody, 1), kResultOk);
        uint32_t actions = 0;
        ASSERT_EQ(deck.model->GetOptionalDataActions(0xFFFFFFFFu, &actions), kResultOk);
        EXPECT_EQ((actions & bos::kPptActionPromote) != 0, c.promote);
        EXPECT_EQ((actions & bos::kPptActionDemote) != 0, c.demote);
        auto level = [&deck] {
            bos::DXmlPowerPointSlide* slide = nullptr;
            EXPECT_EQ(deck.model->GetXmlSlide(deck.SlideId(0), &slide), kResultOk);
            uint32_t value = 99;
            EXPECT_EQ(slide->GetIndentLevel(kBody, 1, &value), kResultOk);
            slide->Release();
            return value;
        };
        ASSERT_EQ(deck.model->Promote(), kResultOk);
        EXPECT_EQ(level(), c.promote ? c.level + 1 : c.level);
        if (c.promote) {
            ASSERT_EQ(deck.model->Undo(), kResultOk);
        }
        ASSERT_EQ(deck.model->Demote(), kResultOk);
        EXPECT_EQ(level(), c.demote ? c.level - 1 : c.level);
        // A refused change leaves nothing to undo.
        EXPECT_EQ(deck.model->GetGenericChange()->CheckUndo(), c.demote);
    }
    // Titles and notes have no levels to change.
    OpenDeck deck(pptx_edit_support::Deck(1));
    for (uint16_t block : {kTitle, kNotes}) {
        ASSERT_EQ(deck.Caret(0, block, 1), kResultOk);
        uint32_t actions = 0;
        ASSERT_EQ(deck.model->GetOptionalDataActions(0xFFFFFFFFu, &actions), kResultOk);
        EXPECT_EQ(actions & (bos::kPptActionPromote | bos::kPptActionDemote), 0u);
    }
}

TEST(PptxEditOps, CopyWritesTheRangeOnly) {
    struct Case {
        uint16_t block;
        uint32_t start, end;
        std::u16string expected;
    };
    const Case cases[] = {
        {kTitle, 1, 5, u"itle"},           {kTitle, 5, 1, u"itle"}, // a selection made backwards
        {kNotes, 0, 5, u"Notes"},          {kTitle, 3, 3, u""},     // a caret
        {bos::kPptNoBlockLine, 0, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.size());
        OpenDeck deck(pptx_edit_support::Deck(1));
        ASSERT_EQ(deck.opened, kResultOk);
        ASSERT_EQ(deck.Select(0, c.block, c.start, c.end), kResultOk);
        VFile clip;
        WriteClip(deck, &clip, u"");
        ASSERT_EQ(deck.model->Copy(&clip), kResultOk);
        EXPECT_EQ(ReadClip(&clip), c.expected);
        // Cut takes the same text away.
        WriteClip(deck, &clip, u"");
        ASSERT_EQ(deck.model->Cut(&clip), kResultOk);
        EXPECT_EQ(ReadClip(&clip), c.expected);
        if (c.block == kTitle && !c.expected.empty()) {
            EXPECT_EQ(deck.Text(0, kTitle), u"T 1");
        }
    }
}

TEST(PptxEditOps, TheWholeSlideIsNotEditable) {
    OpenDeck deck(pptx_edit_support::Deck(1));
    ASSERT_EQ(deck.Caret(0, bos::kPptNoBlockLine, 0), kResultOk);
    bool editable = true;
    ASSERT_EQ(deck.model->CheckCanEditInSelection(&editable, false), kResultOk);
    EXPECT_FALSE(editable);
    // Asked to show why, without a resource manager to show it.
    EXPECT_EQ(deck.model->CheckCanEditInSelection(&editable, true), bos::kErrPptxNoMemory);
    EXPECT_EQ(deck.Type(u"x"), kResultOk);
    VFile clip;
    WriteClip(deck, &clip, u"pasted");
    EXPECT_EQ(deck.model->Paste(&clip), kResultOk);
    EXPECT_FALSE(deck.model->GetGenericChange()->CheckUndo());
    EXPECT_EQ(deck.Text(0, kTitle), u"Title 1");
}

TEST(PptxEditOps, SelectionsOutsideTheDeckAreRefused) {
    OpenDeck deck(pptx_edit_support::Deck(2));
    ASSERT_EQ(deck.Caret(1, kBody, 2), kResultOk);
    EXPECT_EQ(deck.Caret(2, kTitle, 0), 0x07372C11u);
    EXPECT_EQ(deck.Caret(0, 7, 0), 0x07372C11u);
    bos::PptSelection s{};
    ASSERT_EQ(deck.model->GetSelection(&s), kResultOk);
    // The refused step cleared the old place first: nothing stale is left selected.
    EXPECT_FALSE(bos::IsValidSelection(s) && s.start.block == 7);
}

// A place past the end of a block's text (or of the notes) is refused where it is set, with
// the selection left where it was: an edit there would fail, and a failed edit closes the
// document. The end of the text itself is a place.
TEST(PptxEditOps, PlacesPastTheTextAreRefusedAndTheSelectionStays) {
    struct Case {
        uint16_t slide;
        uint16_t block;
        uint32_t start;
        uint32_t end;
        bool refused;
    };
    // "Title 1" and "Notes 1" are 7 characters, "Body 1" 6; the second slide has no notes.
    const Case cases[] = {
        {0, kTitle, 7, 7, false}, {0, kTitle, 8, 8, true}, {0, kTitle, 2, 8, true},
        {0, kTitle, 0, 7, false}, {0, kBody, 6, 6, false}, {0, kBody, 7, 7, true},
        {0, kNotes, 7, 7, false}, {0, kNotes, 8, 8, true}, {0, kNotes, 3, 9, true},
        {1, kNotes, 0, 0, false}, {1, kNotes, 1, 1, true}, {1, kTitle, 0xFFFFFFF0u, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slide) + "/" + std::to_string(c.block) + " " +
                     std::to_string(c.start) + "-" + std::to_string(c.end));
        pptx_deck_fixture::DeckSpec spec = pptx_edit_support::Deck(2);
        spec.slides[1].notes.clear();
        OpenDeck deck(spec);
        ASSERT_EQ(deck.opened, kResultOk);
        ASSERT_EQ(deck.Caret(0, kTitle, 5), kResultOk);
        deck.recorder.heard.clear();
        const ResultCode rc = deck.Select(c.slide, c.block, c.start, c.end);
        bos::PptSelection s{};
        ASSERT_EQ(deck.model->GetSelection(&s), kResultOk);
        if (!c.refused) {
            EXPECT_EQ(rc, kResultOk);
            EXPECT_EQ(s.start.offset, c.start);
            continue;
        }
        EXPECT_EQ(rc, 0x07372C11u);
        EXPECT_TRUE(deck.recorder.heard.empty()); // no highlight cleared or drawn
        EXPECT_EQ(s.start.slide, 0);
        EXPECT_EQ(s.start.block, kTitle);
        EXPECT_EQ(s.start.offset, 5u);
        EXPECT_EQ(s.end.offset, 5u);
        // The document goes on: typing lands at the kept caret.
        ASSERT_EQ(deck.Type(u"x"), kResultOk);
        EXPECT_EQ(deck.Text(0, kTitle), u"Titlex 1");
    }
}

// Moving between blocks: the old highlight is cleared, then the new one drawn, with the caret
// messages around a caret.
TEST(PptxEditOps, SelectionMessages) {
    OpenDeck deck(pptx_edit_support::Deck(1));
    ASSERT_EQ(deck.Select(0, kTitle, 0, 3), kResultOk);
    deck.recorder.heard.clear();
    ASSERT_EQ(deck.Select(0, kBody, 1, 2), kResultOk);
    ASSERT_EQ(deck.recorder.heard.size(), 2u);
    EXPECT_EQ(deck.recorder.heard[0].type, bos::kPptMsgSelectionChange);
    EXPECT_EQ(deck.recorder.heard[0].block, kTitle);
    EXPECT_EQ(deck.recorder.heard[0].oldStart, 0u);
    EXPECT_EQ(deck.recorder.heard[0].oldEnd, 3u);
    EXPECT_EQ(deck.recorder.heard[1].block, kBody);
    EXPECT_EQ(deck.recorder.heard[1].oldStart, 1u);
    EXPECT_EQ(deck.recorder.heard[1].oldEnd, 2u);

    ASSERT_EQ(deck.Caret(0, kBody, 4), kResultOk);
    deck.recorder.heard.clear();
    ASSERT_EQ(deck.Caret(0, kTitle, 2), kResultOk);
    ASSERT_EQ(deck.recorder.heard.size(), 2u);
    EXPECT_EQ(deck.recorder.heard[0].type, bos::kPptMsgCursorChange);
    EXPECT_EQ(deck.recorder.heard[0].after, 0u);
    EXPECT_EQ(deck.recorder.heard[0].block, kBody);
    EXPECT_EQ(deck.recorder.heard[0].oldStart, 4u);
    EXPECT_EQ(deck.recorder.heard[1].type, bos::kPptMsgCursorChange);
    EXPECT_EQ(deck.recorder.heard[1].after, 1u);
    EXPECT_EQ(deck.recorder.heard[1].block, kTitle);
    EXPECT_EQ(deck.recorder.heard[1].oldStart, 2u);
}

// What the views hear of an edit: the range it replaced and the caret after it, or the whole
// block when the edit can renumber the paragraphs after it.
TEST(PptxEditOps, DataChangeOfAnEdit) {
    const std::string numbered = "<a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";
    struct Case {
        const char* name;
        uint32_t at;
        std::u16string typed;
        bool whole;
    };
    const Case cases[] = {
        {"a letter in a long item", 2, u"x", false},
        {"a paragraph break", 2, u"\r", true},
        {"two letters at once", 2, u"xy", true},
        {"a letter into the empty item", 6, u"x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDeck deck(pptx_edit_support::Deck(1, Para("first", numbered) + Para("", numbered) +
                                                     Para("third", numbered)));
        ASSERT_EQ(deck.Caret(0, kBody, c.at), kResultOk);
        deck.recorder.heard.clear();
        const std::vector<uint16_t> units(c.typed.begin(), c.typed.end());
        ASSERT_EQ(deck.model->SetText(units.data(), uint32_t(units.size()), 0), kResultOk);
        std::vector<Heard> data;
        for (const Heard& h : deck.recorder.heard)
            if (h.type == bos::kPptMsgDataChange)
                data.push_back(h);
        ASSERT_EQ(data.size(), 1u);
        if (c.whole) {
            EXPECT_EQ(data[0].oldStart, bos::DataChangeInfo::kWhole);
            EXPECT_EQ(data[0].lengthChange, bos::DataChangeInfo::kWhole);
        } else {
            EXPECT_EQ(data[0].oldStart, c.at);
            EXPECT_EQ(data[0].oldEnd, c.at);
            EXPECT_EQ(data[0].newStart, c.at + units.size());
            EXPECT_EQ(int32_t(data[0].lengthChange), int32_t(units.size()));
        }
        bos::PptSelection s{};
        ASSERT_EQ(deck.model->GetSelection(&s), kResultOk);
        EXPECT_EQ(s.start.offset, c.at + units.size());
        EXPECT_EQ(s.end.offset, s.start.offset);
    }
}

TEST(PptxEditOps, NotesThatAppearAskForARebuild) {
    pptx_deck_fixture::DeckSpec spec = pptx_edit_support::Deck(1);
    spec.slides[0].notes = Para("");
    OpenDeck deck(spec);
    ASSERT_EQ(deck.Caret(0, kNotes, 0), kResultOk);
    deck.recorder.heard.clear();
    ASSERT_EQ(deck.Type(u"n"), kResultOk);
    ASSERT_FALSE(deck.recorder.heard.empty());
    EXPECT_TRUE(deck.recorder.heard.back().rebuild);
    deck.recorder.heard.clear();
    ASSERT_EQ(deck.Type(u"m"), kResultOk);
    EXPECT_FALSE(deck.recorder.heard.back().rebuild);
    EXPECT_EQ(deck.Text(0, kNotes), u"nm");
}

TEST(PptxEditOps, OptionalActions) {
    OpenDeck deck(pptx_edit_support::Deck(2));
    uint32_t actions = 0;
    ASSERT_EQ(deck.Select(0, kTitle, 1, 3), kResultOk);
    ASSERT_EQ(deck.model->GetOptionalDataActions(0xFFFFFFFFu, &actions), kResultOk);
    EXPECT_EQ(actions, bos::kPptActionDeleteSlide | bos::kPptActionCopy);
    // Bits asked for only; bits already set stay set.
    actions = 0x1;
    ASSERT_EQ(deck.model->GetOptionalDataActions(bos::kPptActionCopy, &actions), kResultOk);
    EXPECT_EQ(actions, bos::kPptActionCopy | 0x1u);
    // An open run can be undone before it is closed; nothing can be redone meanwhile.
    ASSERT_EQ(deck.Caret(0, kTitle, 0), kResultOk);
    ASSERT_EQ(deck.Type(u"a"), kResultOk);
    actions = 0;
    ASSERT_EQ(deck.model->GetOptionalDataActions(0xFFFFFFFFu, &actions), kResultOk);
    EXPECT_EQ(actions & (bos::kPptActionUndo | bos::kPptActionRedo), bos::kPptActionUndo);
    ASSERT_EQ(deck.model->Undo(), kResultOk);
    actions = 0;
    ASSERT_EQ(deck.model->GetOptionalDataActions(0xFFFFFFFFu, &actions), kResultOk);
    EXPECT_EQ(actions & (bos::kPptActionUndo | bos::kPptActionRedo), bos::kPptActionRedo);
    // One slide left: deleting is not offered.
    OpenDeck single(pptx_edit_support::Deck(1));
    actions = 0;
    ASSERT_EQ(single.model->GetOptionalDataActions(0xFFFFFFFFu, &actions), kResultOk);
    EXPECT_EQ(actions & bos::kPptActionDeleteSlide, 0u);
}

// The title list follows edits of a title, and undo, whole to its last character.
TEST(PptxEditOps, TitlesFollowTheirEdits) {
    OpenDeck deck(pptx_edit_support::Deck(2));
    auto title = [&deck](uint16_t slide) {
        VString text;
        EXPECT_EQ(deck.model->GetSlideTitle(deck.SlideId(slide), &text), kResultOk);
        EXPECT_EQ(text.Convert(VString::kEncodeUTF16LE), kResultOk);
        const auto* units = reinterpret_cast<const char16_t*>(text.GetWideStringPointer());
        return std::u16string(units ? units : u"", units ? text.GetNumBytes() / 2 : 0);
    };
    ASSERT_EQ(deck.Caret(1, kTitle, 0), kResultOk);
    ASSERT_EQ(deck.Type(u"New "), kResultOk);
    EXPECT_EQ(title(1), u"New Title 2");
    ASSERT_EQ(deck.model->Undo(), kResultOk);
    EXPECT_EQ(title(1), u"Title 2");
    EXPECT_EQ(title(0), u"Title 1");
}

} // namespace pptx_edit_ops_test
