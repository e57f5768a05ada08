// Text edits of binary slides on decks the tests make: runs after typing and deleting, a byte
// text record widened, interactive ranges and slide-number fields moved, indent levels kept in
// range, an animated paragraph deleted, and surrogate pairs deleted whole. After each edit the
// slide's kept positions must equal a fresh parse of the working stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "ppt_edit_support.h"
#include "ppt_reparse_check.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-records.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace ppt_text_edit_test {

using namespace ppt_edit_support;
using bos::DPowerPointFile;
using bos::DPowerPointSlide;

// Holds the model together with its first slide. The slide's reference has to be given back before
// the file is closed, and the model is released last.
struct Opened {
    DPowerPointFile* model = new DPowerPointFile();
    DPowerPointSlide* slide = nullptr;
    ~Opened() {
        if (slide)
            slide->Release();
        EXPECT_EQ(model->CloseFile(), 0u);
        model->Release();
    }
};

// Selects the characters from start up to but not including end, in the first slide. Equal offsets
// make a caret. The offsets count UTF-16 units, so an emoji takes two.
bos::PptSelection Sel(uint16_t block, uint32_t start, uint32_t end) {
    bos::PptSelection s{};
    s.start = {0, block, start};
    s.end = {0, block, end};
    return s;
}

class PptTextEdit : public ::testing::Test {
protected:
    // Leaves the first slide in opened, whose destructor releases it. The function returns void
    // because gtest's ASSERT macros need that.
    void Open(const Deck& deck, Opened* opened) {
        built = Build(deck);
        WriteDeck(dir / "deck.ppt", built);
        VFile file;
        ASSERT_EQ(file.Init((dir / "deck.ppt").c_str()), 0u);
        ASSERT_EQ(opened->model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
        uint32_t id = 0;
        ASSERT_EQ(opened->model->GetSlideID(0, &id, false), 0u);
        ASSERT_EQ(opened->model->GetSlideFromParent(id, &opened->slide), 0u);
    }
    /// A deck whose first slide lists `text` in the slide list.
    void OpenList(const Bytes& text, Opened* opened) {
        Deck deck;
        deck.slides = 2;
        // The second slide's text follows the first's in the slide list, so an edit that changes
        // the first one's size moves it. ExpectConsistent relies on finding exactly "second"
        // there.
        deck.listText = {text, Header(0) + Chars(u"second")};
        Open(deck, opened);
    }
    // The selection is taken by value, so what the slide writes back into it is lost here. A test
    // that wants the changed selection calls SetTextBlockText itself, as the emoji test does.
    static ResultCode Edit(Opened* o, bos::PptSelection sel, const std::u16string& text,
                           uint32_t flags = bos::kPptEditNewChange) {
        return o->slide->SetTextBlockText(&sel, reinterpret_cast<const uint16_t*>(text.data()),
                                          uint32_t(text.size()), flags);
    }
    // Returns the block as it is now. Positions change with each edit, so a block fetched earlier
    // must be fetched again before its positions are used.
    static bos::PptTextBlock Block(Opened* o, uint32_t index) {
        bos::PptTextBlock block{};
        EXPECT_EQ(o->slide->GetTextBlock(index, &block), 0u);
        return block;
    }
    // Reads the data of the record at a position in the working stream. ReadRecordData allocates
    // the array, which is copied into a vector and freed here.
    static std::vector<uint8_t> RecordData(Opened* o, uint32_t position) {
        VFile* stream = nullptr;
        EXPECT_EQ(o->model->GetFilePowerPointStream(&stream), 0u);
        uint8_t* data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(bos::ReadRecordData(stream, position, &data, &length), 0u);
        std::vector<uint8_t> out(data, data + length);
        delete[] data;
        return out;
    }
    // Checks three things after an edit: the edited slide against a fresh parse, the slide behind
    // it, and the model as a whole. The deck needs a second slide that lists "second", so tests
    // with other decks call the single checks instead.
    void ExpectConsistent(Opened* o) {
        ExpectSlideMatchesFreshParse(o->model, 0, o->slide);
        // The second slide's records lie after the first's in the slide list: they moved too.
        uint32_t id = 0;
        ASSERT_EQ(o->model->GetSlideID(1, &id, false), 0u);
        DPowerPointSlide* second = nullptr;
        ASSERT_EQ(o->model->GetSlideFromParent(id, &second), 0u);
        ExpectSlideMatchesFreshParse(o->model, 1, second);
        EXPECT_EQ(TextOf(second, 0), u"second");
        second->Release();
        // The comparison returns a description of the differences, so an empty string means that
        // there are none.
        EXPECT_EQ(ppt_reparse::ReparseAndCompare(o->model, scratch.str()), "");
    }

    testsupport::ScopedDir dir;
    testsupport::ScopedDir scratch;
    TestPlatform platform{scratch.str()};
    Built built;
};

TEST_F(PptTextEdit, TypingAndDeletingKeepRunsOnTheirParagraphs) {
    // "one\rtwo": paragraph runs of 4 (level 0) and 4 (level 1), one character run.
    const Bytes body = Header(1) + Chars(u"one\rtwo") + Style({{4, 0}, {4, 1}}, {8});
    // The expected run lengths must add up to the length of the text plus one, because the runs
    // also cover the closing mark. "oneX\rtwo" has eight characters, and 5 + 4 is 9.
    struct Case {
        const char* name;
        uint32_t start, end;
        std::u16string typed;
        uint32_t flags;
        std::u16string text;
        std::vector<uint32_t> paras;
        std::vector<uint16_t> levels;
    } cases[] = {
        {"typed before the paragraph mark", 3, 3, u"X", 0, u"oneX\rtwo", {5, 4}, {0, 1}},
        {"typed after the paragraph mark", 4, 4, u"X", 0, u"one\rXtwo", {4, 5}, {0, 1}},
        {"the mark deleted", 3, 4, u"", 0, u"onetwo", {7}, {0}},
        {"backspace over the mark", 4, 4, u"", bos::kPptEditDeleteBackward, u"onetwo", {7}, {0}},
        {"a paragraph overwritten keeps its mark", 0, 4, u"Z", 0, u"Z\rtwo", {2, 4}, {0, 1}},
        {"backspace at the start",
         0,
         0,
         u"",
         bos::kPptEditDeleteBackward,
         u"one\rtwo",
         {4, 4},
         {0, 1}},
        {"delete at the end", 7, 7, u"", bos::kPptEditDeleteForward, u"one\rtwo", {4, 4}, {0, 1}},
        {"everything replaced", 0, 7, u"new", 0, u"new", {4}, {0}},
    };
    // Each case opens a deck of its own, so no edit builds on an earlier one. When two paragraphs
    // join, the first one's level is kept; deletions at either end of the text change nothing and
    // still succeed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        OpenList(Header(0) + Chars(u"Title") + body, &o);
        ASSERT_EQ(Edit(&o, Sel(1, c.start, c.end), c.typed, bos::kPptEditNewChange | c.flags), 0u);
        EXPECT_EQ(TextOf(o.slide, 1), c.text);
        const bos::PptRunSections runs = RunsOf(o.model, Block(&o, 1));
        EXPECT_EQ(Counts(runs.para), c.paras);
        std::vector<uint16_t> levels;
        // The body of a paragraph run starts with its 16-bit level; the count is held apart from
        // it.
        for (const auto& r : runs.para)
            levels.push_back(get_ule16(r.body.data()));
        EXPECT_EQ(levels, c.levels);
        ExpectConsistent(&o);
    }
}

TEST_F(PptTextEdit, AByteTextRecordBecomesWideBeforeItChanges) {
    Opened o;
    OpenList(Header(0) + CharsBytes("Title") + Header(1) + CharsBytes("body"), &o);
    const bos::PptTextBlock before = Block(&o, 1);
    ASSERT_EQ(Edit(&o, Sel(0, 5, 5), u"\u00E9!"), 0u);
    const bos::PptTextBlock title = Block(&o, 0);
    // The typed U+00E9 would have fitted into one byte, yet the record goes wide, and so it does
    // for the deletion further down. The change itself causes it, not the characters.
    EXPECT_EQ(title.textRecord, bos::kRtTextCharsAtom);
    // Seven characters of two bytes each: the record length counts bytes.
    EXPECT_EQ(title.textLength, 14u);
    EXPECT_EQ(TextOf(o.slide, 0), u"Title\u00E9!");
    // Five bytes widened and two characters typed: the next block moved by 5 + 4.
    EXPECT_EQ(Block(&o, 1).header, before.header + 9);
    // The neighbouring record only moved. It was not edited, so it keeps its narrow form.
    EXPECT_EQ(Block(&o, 1).textRecord, bos::kRtTextBytesAtom);
    ExpectConsistent(&o);
    // A deletion in a byte record widens it too.
    ASSERT_EQ(Edit(&o, Sel(1, 0, 1), u""), 0u);
    EXPECT_EQ(Block(&o, 1).textRecord, bos::kRtTextCharsAtom);
    EXPECT_EQ(TextOf(o.slide, 1), u"ody");
    ExpectConsistent(&o);
}

TEST_F(PptTextEdit, InteractiveRangesAndSlideNumberFieldsFollowTheText) {
    // The link is two records, the action and the range of characters it covers, here 4 to 9. The
    // positions in the range are text offsets and have to be rewritten when the text changes.
    const Bytes link = Box(4082, {Atom(4083, Zeros(16))}) + Atom(4063, U32(4) + U32(9));
    Opened o;
    OpenList(Header(0) + Chars(u"Title") + Header(1) + Chars(u"0123456789abcdef") + link +
                 Atom(4056, U32(13)) + Atom(4056, U32(7)),
             &o);
    // A range [4, 9) cut by [6, 12) keeps [4, 6); the field inside the cut goes, the one after
    // it moves back.
    ASSERT_EQ(Edit(&o, Sel(1, 6, 12), u""), 0u);
    bos::PptTextBlock block = Block(&o, 1);
    ASSERT_TRUE(block.interactive && block.interactive->GetCount() == 1);
    std::vector<uint8_t> range = RecordData(&o, block.interactive->GetData()[0].range);
    EXPECT_EQ(get_ule32(range.data()), 4u);
    EXPECT_EQ(get_ule32(range.data() + 4), 6u);
    ASSERT_TRUE(block.fields && block.fields->GetCount() == 1);
    // The cut took out six characters, so the field at 13 is now at 7. The one that stood at 7 lay
    // between 6 and 12 and its atom is gone.
    EXPECT_EQ(get_ule32(RecordData(&o, block.fields->GetData()[0]).data()), 7u);
    ExpectConsistent(&o);
    // Typing at the range's start goes inside it; the field at the typing place moves on.
    ASSERT_EQ(Edit(&o, Sel(1, 4, 4), u"xy"), 0u);
    block = Block(&o, 1);
    range = RecordData(&o, block.interactive->GetData()[0].range);
    EXPECT_EQ(get_ule32(range.data()), 4u);
    // Two characters were typed at 4: the start stays at 4, the end goes from 6 to 8, and the
    // field goes from 7 to 9.
    EXPECT_EQ(get_ule32(range.data() + 4), 8u);
    EXPECT_EQ(get_ule32(RecordData(&o, block.fields->GetData()[0]).data()), 9u);
    ExpectConsistent(&o);
}

/// The six kinds of field atom, each marking a '*' of "a*b*c*d*e*f*g" (at 1, 3, .. 11): slide
/// number, date/time (format index), generic date, header, footer, RTF date/time (format).
struct FieldKind {
    uint16_t type;
    // What follows the position in the atom's data. It may be empty, and it has to come through an
    // edit unchanged in size for the records behind it to be found.
    Bytes rest;
};
// The order matters: entry k marks the k-th star of the text, and the tests compare the atoms by
// the same index.
const FieldKind kFieldKinds[] = {{4056, ""},          {4087, Bytes{1, 0, 0, 0}},
                                 {4088, ""},          {4089, ""},
                                 {4090, ""},          {4117, Zeros(128)}};
const char16_t kFieldText[] = u"a*b*c*d*e*f*g";

// Writes the body text and then one atom per kind, each starting with its text position 1 + 2 * i,
// so the stars at 1, 3, 5, 7, 9 and 11 are covered.
Bytes FieldBlock() {
    Bytes out = Header(1) + Chars(kFieldText);
    for (uint32_t i = 0; i < 6; ++i)
        out += Atom(kFieldKinds[i].type, U32(1 + 2 * i) + kFieldKinds[i].rest);
    return out;
}

/// The type and text position of each field atom of a block, in stream order.
std::vector<std::pair<uint16_t, uint32_t>> FieldsOf(DPowerPointFile* model,
                                                   const bos::PptTextBlock& block) {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    VFile* stream = nullptr;
    EXPECT_EQ(model->GetFilePowerPointStream(&stream), 0u);
    // A block without fields may have no list at all, which gives an empty result.
    for (unsigned i = 0; block.fields && i < block.fields->GetCount(); ++i) {
        uint16_t type = 0;
        // All six kinds start with the text position, so the first four bytes are enough whatever
        // the rest of the atom holds.
        uint8_t word[4];
        EXPECT_EQ(bos::ReadRecordFlagsIdLen(stream, block.fields->GetData()[i], nullptr, &type,
                                            nullptr),
                  0u);
        EXPECT_EQ(bos::ReadRecordPrefix(stream, block.fields->GetData()[i], word, 4), 0u);
        out.push_back({type, get_ule32(word)});
    }
    return out;
}

/// Typing before each kind of field, and deleting text before it, moves that field's atom and
/// every one after it with its character; a saved and reopened deck finds them there.
TEST_F(PptTextEdit, EveryKindOfFieldFollowsItsCharacter) {
    struct Case {
        const char* name;
        uint32_t start, end;
        std::u16string typed;
        std::u16string text;
    };
    std::vector<Case> cases;
    // Makes two cases for each field, twelve in all. Typing happens at the field's own offset,
    // which must push the field on and not leave it in front of the new text; the deletion takes
    // the letter before the star.
    for (uint32_t k = 0; k < 6; ++k) {
        const uint32_t at = 1 + 2 * k;
        std::u16string typed = kFieldText, cut = kFieldText;
        typed.insert(at, u"XY");
        cut.erase(at - 1, 1);
        cases.push_back({"typed before", at, at, u"XY", typed});
        cases.push_back({"deleted before", at - 1, at, u"", cut});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.start);
        {
            // This model lives in an inner block so that it is saved and closed before the same
            // path is opened again below.
            Opened o;
            OpenList(Header(0) + Chars(u"Title") + FieldBlock(), &o);
            ASSERT_EQ(Edit(&o, Sel(1, c.start, c.end), c.typed), 0u);
            ExpectConsistent(&o);
            ASSERT_EQ(o.model->SaveFile(), 0u);
        }
        Opened o;
        VFile file;
        ASSERT_EQ(file.Init((dir / "deck.ppt").c_str()), 0u);
        ASSERT_EQ(o.model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
        uint32_t id = 0;
        ASSERT_EQ(o.model->GetSlideID(0, &id, false), 0u);
        ASSERT_EQ(o.model->GetSlideFromParent(id, &o.slide), 0u);
        const std::u16string text = TextOf(o.slide, 1);
        // Only the lengths are compared, because the slide number's star reads back as a space and
        // the strings would differ.
        ASSERT_EQ(text.size(), c.text.size());
        const auto fields = FieldsOf(o.model, Block(&o, 1));
        ASSERT_EQ(fields.size(), 6u);
        size_t star = 0;
        for (uint32_t k = 0; k < 6; ++k) {
            // The expected text still has its six stars, so the k-th star gives the place where
            // the k-th field must be. For k = 1 after "XY" typed at offset 1, that is 5.
            star = c.text.find(u'*', k == 0 ? 0 : star + 1);
            EXPECT_EQ(fields[k].first, kFieldKinds[k].type);
            EXPECT_EQ(fields[k].second, star) << "field " << fields[k].first;
            // The slide number's character reads as a space; the others keep their '*'.
            EXPECT_EQ(text[star], k == 0 ? u' ' : u'*') << "field " << k;
        }
    }
}

// Adds nothing but a suite name of its own, by which gtest can select or leave out the test that
// runs other programs.
class PptTextEditPeer : public PptTextEdit {};

/// A drawn rectangle whose text box holds `text`, placed by a small anchor in master units.
Bytes TextShape(uint32_t id, uint16_t top, uint16_t bottom, const Bytes& text) {
    // The shape type, 1 for a rectangle, is packed above the four version bits. The anchor is
    // stored as top, left, right, bottom, and with 576 units to the inch the box runs from 1 to 9
    // inches across.
    return Box(0xF004, {Rec(uint16_t((1 << 4) | 2), 0xF00A, U32(id) + U32(0xA00)),
                        Atom(0xF010, U16(top) + U16(576) + U16(5184) + U16(bottom)),
                        Box(0xF00D, {text})});
}

/// LibreOffice reads the saved deck with a character typed before every field: each field
/// shows its value, none of them a typed character followed by its bare '*'. The text lies in
/// the slide's own shapes, where LibreOffice draws it without placeholders of the master.
TEST_F(PptTextEditPeer, LibreOfficeShowsEveryFieldAfterTyping) {
    const Bytes slideAtom = U32(1) + Zeros(8) + U32(0x80000000) + U32(0) + U16(7) + U16(0);
    // The group's own shape must come first in the group. Its flags, 5, mark it as a group and as
    // the topmost one.
    const Bytes patriarch =
        Box(0xF004, {Rec(0x0001, 0xF009, Zeros(16)), Rec(0x0002, 0xF00A, U32(1024) + U32(5))});
    Deck deck;
    deck.containers = {Box(
        1006, {Rec(0x0002, 1007, slideAtom),
               Box(1036, {Box(0xF002, {Atom(0xF008, U32(3) + U32(1026)),
                                       Box(0xF003, {patriarch,
                                                    TextShape(1025, 288, 1152,
                                                              Header(0) + Chars(u"Title")),
                                                    TextShape(1026, 1440, 3600,
                                                              FieldBlock())})})})})};
    {
        Opened o;
        Open(deck, &o);
        ASSERT_EQ(TextOf(o.slide, 1).substr(0, 4), u"a b*"); // the slide number reads as a space
        // Works from the last field back to the first, so a typed character never moves an offset
        // that is still to be used.
        for (uint32_t k = 6; k-- > 0;)
            ASSERT_EQ(Edit(&o, Sel(1, 1 + 2 * k, 1 + 2 * k), u"X"), 0u);
        const auto fields = FieldsOf(o.model, Block(&o, 1));
        ASSERT_EQ(fields.size(), 6u);
        // Field k started at 1 + 2 * k and has k + 1 typed characters before it or at its place,
        // which makes 2 + 3 * k: the last one goes from 11 to 17.
        for (uint32_t k = 0; k < 6; ++k)
            EXPECT_EQ(fields[k].second, 2 + 3 * k) << "field " << fields[k].first;
        // ExpectConsistent does not fit here, since this deck lists no second slide with the text
        // it looks for.
        ExpectSlideMatchesFreshParse(o.model, 0, o.slide);
        ASSERT_EQ(o.model->SaveFile(), 0u);
    }
    const std::string pdfs = dir / "pdf";
    std::filesystem::create_directory(pdfs);
    const testsupport::RunResult converted =
        testsupport::SofficeConvert(scratch.str(), "pdf", pdfs, {dir / "deck.ppt"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The dash makes pdftotext write to its standard output, where the result is picked up.
    const testsupport::RunResult text =
        testsupport::Run({"/usr/bin/pdftotext", pdfs + "/deck.pdf", "-"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Title"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("aX"), std::string::npos) << text.out;
    // A star left in the output would mean that a field atom no longer matched its character, so
    // the bare placeholder was drawn.
    EXPECT_EQ(text.out.find('*'), std::string::npos) << text.out;
}

TEST_F(PptTextEdit, IndentLevelsStayBetweenZeroAndFour) {
    struct Case {
        uint16_t level;
        int32_t delta;
        uint16_t expected;
    } cases[] = {{4, +1, 4}, {0, -1, 0}, {1, +1, 2}, {3, +1, 4}, {2, -1, 1}};
    // A step past either limit is no error: the call returns 0 and the level stays at 0 or 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " delta " << c.delta);
        Opened o;
        OpenList(Header(0) + Chars(u"T") + Header(1) + Chars(u"ab\rcd\ref") +
                     Style({{3, 0}, {3, c.level}, {3, 2}}, {9}),
                 &o);
        // A caret at 4 lies inside "cd", the second paragraph, so the first and the third must
        // keep their levels.
        const bos::PptSelection sel = Sel(1, 4, 4);
        ASSERT_EQ(o.slide->AdjustIndent(&sel, c.delta, false), 0u);
        const bos::PptRunSections runs = RunsOf(o.model, Block(&o, 1));
        std::vector<uint16_t> levels;
        for (const auto& r : runs.para)
            levels.push_back(get_ule16(r.body.data()));
        // Three levels are expected even when neighbours are equal, as in 0, 2, 2 for the third
        // case, so paragraph runs with the same level are not joined.
        EXPECT_EQ(levels, (std::vector<uint16_t>{0, c.expected, 2}));
        ExpectConsistent(&o);
    }
}

TEST_F(PptTextEdit, ABlockWithoutRunsGetsThemForAnIndentChange) {
    Opened o;
    OpenList(Header(0) + Chars(u"T") + Header(1) + Chars(u"ab\rcd"), &o);
    // The selection ends inside the second paragraph, which is enough for the whole paragraph to
    // be indented.
    bos::PptSelection sel = Sel(1, 0, 4);
    ASSERT_EQ(o.slide->AdjustIndent(&sel, +1, false), 0u);
    const bos::PptRunSections runs = RunsOf(o.model, Block(&o, 1));
    // One run over both paragraphs (and the end), moved a level in.
    ASSERT_EQ(Counts(runs.para), (std::vector<uint32_t>{6}));
    // A block with no style record counts as level 0, so one step in gives 1.
    EXPECT_EQ(get_ule16(runs.para[0].body.data()), 1u);
    EXPECT_EQ(Counts(runs.chars), (std::vector<uint32_t>{6}));
    ExpectConsistent(&o);
}

// In the slide list a header without a text record does make a block, which has to be editable.
// Its only run covers just the closing mark, count 1; after three typed characters the run counts
// 4.
TEST_F(PptTextEdit, AnEmptyBodyIsIndentedAndTypedInto) {
    Opened o;
    OpenList(Header(0) + Chars(u"T") + Header(1), &o);
    bos::PptSelection sel = Sel(1, 0, 0);
    ASSERT_EQ(o.slide->AdjustIndent(&sel, +1, false), 0u);
    bos::PptRunSections runs = RunsOf(o.model, Block(&o, 1));
    ASSERT_EQ(Counts(runs.para), (std::vector<uint32_t>{1}));
    EXPECT_EQ(get_ule16(runs.para[0].body.data()), 1u);
    ExpectConsistent(&o);
    ASSERT_EQ(Edit(&o, Sel(1, 0, 0), u"new"), 0u);
    EXPECT_EQ(TextOf(o.slide, 1), u"new");
    runs = RunsOf(o.model, Block(&o, 1));
    EXPECT_EQ(Counts(runs.para), (std::vector<uint32_t>{4}));
    ExpectConsistent(&o);
}

TEST_F(PptTextEdit, AnEmojiIsDeletedWhole) {
    // The emoji is the surrogate pair at offsets 2 and 3, so the text has five units and c stands
    // at 4. The character runs below, 2 and 4, start a new run right at the emoji.
    const std::u16string text = u"ab\U0001F600c";
    struct Case {
        const char* name;
        uint32_t at;
        uint32_t flags;
        std::u16string left;
    } cases[] = {
        {"backspace after it", 4, bos::kPptEditDeleteBackward, u"abc"},
        {"delete before it", 2, bos::kPptEditDeleteForward, u"abc"},
        {"backspace with the caret inside it", 3, bos::kPptEditDeleteBackward, u"abc"},
        {"backspace after the last character", 5, bos::kPptEditDeleteBackward, u"ab\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        OpenList(Header(0) + Chars(u"T") + Header(1) + Chars(text) + Style({{6, 0}}, {2, 4}), &o);
        bos::PptSelection sel = Sel(1, c.at, c.at);
        // With a caret and no text, the flag alone says in which direction to delete. The edit may
        // not split the pair, even when the caret stands at 3 between its halves.
        ASSERT_EQ(o.slide->SetTextBlockText(&sel, nullptr, 0, bos::kPptEditNewChange | c.flags),
                  0u);
        EXPECT_EQ(TextOf(o.slide, 1), c.left);
        // The slide widens the caller's selection to what was really deleted: 5 - 3 = 2 units for
        // the emoji and 5 - 4 = 1 for the c.
        EXPECT_EQ(sel.end.offset - sel.start.offset, text.size() - c.left.size());
        ExpectConsistent(&o);
    }
}

// Each refusal has its own code: text of type 4, an end at 9 in a title of five characters, and a
// block number that does not exist. A refused edit must leave the text and the kept positions as
// they were.
TEST_F(PptTextEdit, OtherTextAndSelectionsPastTheTextAreRefused) {
    Opened o;
    OpenList(Header(0) + Chars(u"Title") + Header(4) + Chars(u"other"), &o);
    EXPECT_EQ(Edit(&o, Sel(1, 0, 0), u"x"), bos::kErrPptBlockNotEditable);
    EXPECT_EQ(Edit(&o, Sel(0, 3, 9), u"x"), bos::kErrPptSelectionRange);
    EXPECT_EQ(Edit(&o, Sel(7, 0, 0), u"x"), bos::kErrPptBlockIndex);
    EXPECT_EQ(TextOf(o.slide, 0), u"Title");
    ExpectConsistent(&o);
}

/// A slide container whose drawing has a shape (id 2000) holding the body's outline text, and
/// whose time nodes animate the body's characters [begin, end).
Bytes AnimatedSlide(uint32_t begin, uint32_t end) {
    const Bytes atom = U32(1) + Zeros(8) + U32(0x80000000) + U32(0) + U16(7) + U16(0);
    // The shape holds no text of its own. Its text box refers by index 1 to the second text in the
    // slide list, which is the body.
    const Bytes shape =
        Box(0xF004, {Atom(0xF00A, U32(2000) + U32(0xA00)), Box(0xF00D, {Atom(3998, U32(1))})});
    // The data is five 32-bit words, so the begin and end of the animated range lie at offsets 12
    // and 16, where the typing test reads them back.
    const Bytes visual = Atom(11003, U32(0) + U32(2) + U32(2000) + U32(begin) + U32(end));
    // Time nodes nest, and the animated range sits in the innermost of four. The slide keeps the
    // position of an outer click node as well as that of the range.
    const Bytes nodes = Box(0xF144, {Box(0xF144, {Box(0xF144, {Box(0xF144, {visual})})})});
    // The tag name is stored as two bytes per character.
    Bytes tag;
    for (char c : std::string("___PPT10"))
        tag += U16(uint16_t(c));
    return Box(1006,
               {Rec(0x0002, 1007, atom),
                Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(2000)), Box(0xF003, {shape})})}),
                Box(5000, {Box(5002, {Atom(4026, tag), Box(5003, {nodes})})})});
}

TEST_F(PptTextEdit, DeletingAnAnimatedParagraphTakesItsTimeNodeOut) {
    Deck deck;
    deck.slides = 2;
    deck.listText = {Header(0) + Chars(u"T") + Header(1) + Chars(u"one\rtwo\rsix"),
                     Header(0) + Chars(u"second")};
    deck.containers = {AnimatedSlide(4, 8)};
    Opened o;
    Open(deck, &o);
    ASSERT_EQ(o.slide->GetAnimationRuns().GetCount(), 1u);
    // Kept relative to the container, because the first edit moves the container and an absolute
    // position would then point at old data.
    const uint32_t clickInContainer =
        o.slide->GetAnimationRuns().GetData()[0].clickNode - o.slide->GetContainerPosition();
    // The characters 4 to 8 are "two" and its mark, exactly the range that is animated, so nothing
    // is left for the time node to act on.
    ASSERT_EQ(Edit(&o, Sel(1, 4, 8), u""), 0u);
    // The edit works on a copy of the container made for the fast save.
    const uint32_t click = o.slide->GetContainerPosition() + clickInContainer;
    EXPECT_EQ(TextOf(o.slide, 1), u"one\rsix");
    VFile* stream = nullptr;
    ASSERT_EQ(o.model->GetFilePowerPointStream(&stream), 0u);
    uint16_t type = 0;
    uint32_t length = 0;
    ASSERT_EQ(bos::ReadRecordFlagsIdLen(stream, click, nullptr, &type, &length), 0u);
    // The click node is not cut out of the container. Its place is taken by a record of type 8888
    // whose data is zero, so the containers around it still add up.
    EXPECT_EQ(type, 8888u);
    const std::vector<uint8_t> data = RecordData(&o, click);
    EXPECT_EQ(data, std::vector<uint8_t>(length, 0));
    EXPECT_EQ(o.slide->GetAnimationRuns().GetCount(), 0u);
    ExpectConsistent(&o);
}

TEST_F(PptTextEdit, AnimatedTextKeepsItsRangeAcrossTyping) {
    Deck deck;
    deck.slides = 2;
    deck.listText = {Header(0) + Chars(u"T") + Header(1) + Chars(u"one\rtwo\rsix"),
                     Header(0) + Chars(u"second")};
    deck.containers = {AnimatedSlide(4, 8)};
    Opened o;
    Open(deck, &o);
    bos::PptSelection at = Sel(1, 0, 0);
    ASSERT_EQ(o.model->SetSelection(&at), 0u); // undo reloads the slide it names
    ASSERT_EQ(Edit(&o, Sel(1, 0, 0), u"++"), 0u);
    ASSERT_EQ(o.slide->GetAnimationRuns().GetCount(), 1u);
    const std::vector<uint8_t> visual =
        RecordData(&o, o.slide->GetAnimationRuns().GetData()[0].visualShape);
    // Two characters typed before the range move it from 4 to 8 to 6 to 10, which is still "two"
    // and its mark.
    EXPECT_EQ(get_ule32(visual.data() + 12), 6u);
    EXPECT_EQ(get_ule32(visual.data() + 16), 10u);
    ExpectConsistent(&o);
    bos::DPowerPointChange* change = nullptr;
    ASSERT_EQ(o.model->GetPowerPointChangeEngine(&change), 0u);
    ASSERT_EQ(change->BreakChangesRun(), 0u);
    // Undo reloads the slide, so the object in o.slide is not used for checking afterwards; the
    // comparison goes through the model.
    ASSERT_EQ(o.model->Undo(), 0u);
    EXPECT_EQ(ppt_reparse::ReparseAndCompare(o.model, scratch.str()), "");
}

/// A character run that points at extended paragraph style `index`.
Bytes CharRunWithStyle(uint32_t count, uint32_t index) {
    // A mask that announces nothing has no font style word.
    return U32(count) + U32(index << 10) + (index ? U16(uint16_t(index << 10)) : Bytes());
}

/// An extended paragraph style numbered with `scheme`.
Bytes NumberedEntry(uint32_t scheme) {
    // Each entry takes 16 bytes, with the scheme in the high half of its second word. In a record
    // of several entries, the scheme of entry n is therefore found at offset 16 * n + 4.
    return U32(0x1000000) + U32((scheme << 16) | 1) + Zeros(8);
}

TEST_F(PptTextEdit, MergedParagraphsKeepTheFirstNumberingAndUnusedStylesGo) {
    // The body lives in the slide container: its shape carries its own StyleTextProp9Atom.
    const Bytes style =
        Atom(4001, U32(2) + U16(0) + U32(0) + U32(2) + U16(0) + U32(0) + U32(2) + U16(0) + U32(0) +
                       CharRunWithStyle(2, 0) + CharRunWithStyle(2, 1) + CharRunWithStyle(2, 2));
    Bytes tag;
    for (char c : std::string("___PPT9"))
        tag += U16(uint16_t(c));
    // Style n has scheme 3 + n, so a scheme read back later tells which of the three entries it
    // came from.
    const Bytes ext = Atom(4012, NumberedEntry(3) + NumberedEntry(4) + NumberedEntry(5));
    const Bytes shape =
        Box(0xF004, {Atom(0xF00A, U32(2000) + U32(0xA00)),
                     Box(0xF011, {Box(5000, {Box(5002, {Atom(4026, tag), Box(5003, {ext})})})}),
                     Box(0xF00D, {Header(1), Chars(u"a\rb\rc"), style})});
    const Bytes atom = U32(1) + Zeros(8) + U32(0x80000000) + U32(0) + U16(7) + U16(0);
    Deck deck;
    deck.slides = 2;
    deck.listText = {"", Header(0) + Chars(u"second")};
    deck.containers = {
        Box(1006,
            {Rec(0x0002, 1007, atom),
             Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(2000)), Box(0xF003, {shape})})})})};
    Opened o;
    Open(deck, &o);
    // The empty list entry leaves the container as the only source of text. The test is about
    // styles stored with the shape, so it stops if the text came from elsewhere.
    ASSERT_TRUE(o.slide->IsTextInContainer());
    ASSERT_EQ(TextOf(o.slide, 0), u"a\rb\rc");
    // "\rb" goes: "b" joins the first paragraph and takes its numbering; style 1 is used by
    // nothing any more and goes, and the last paragraph's style moves down to index 1.
    ASSERT_EQ(Edit(&o, Sel(0, 1, 3), u""), 0u);
    EXPECT_EQ(TextOf(o.slide, 0), u"a\rc");
    const bos::PptTextBlock block = Block(&o, 0);
    ASSERT_NE(block.extPara, 0u);
    const std::vector<uint8_t> entries = RecordData(&o, block.extPara);
    // Two entries of 16 bytes are left of three. Schemes 3 and 5 remain, and 4 is gone.
    ASSERT_EQ(entries.size(), 32u);
    EXPECT_EQ(get_ule32(entries.data() + 4) >> 16, 3u);
    EXPECT_EQ(get_ule32(entries.data() + 20) >> 16, 5u);
    const bos::PptRunSections runs = RunsOf(o.model, block);
    EXPECT_EQ(Counts(runs.para), (std::vector<uint32_t>{2, 2}));
    std::vector<uint32_t> indices;
    for (const auto& r : runs.chars)
        indices.push_back(bos::CharRunExtParaIndex(r));
    // The first run keeps a, the second keeps only the mark after b, and the third is whole. The
    // mark's run takes over index 0 but is not joined with the run before it.
    EXPECT_EQ(Counts(runs.chars), (std::vector<uint32_t>{1, 1, 2}));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 1}));
    bos::PowerPointExtendedParaFormat format{};
    ASSERT_EQ(o.slide->GetTextBlockExtendedParaFmtFromCharOffset(0, 0xFFFFFFFF, 0, 1, &format), 0u);
    EXPECT_EQ(format.numbering >> 16, 3u);
    ASSERT_EQ(o.slide->GetTextBlockExtendedParaFmtFromCharOffset(0, 0xFFFFFFFF, 0, 2, &format), 0u);
    EXPECT_EQ(format.numbering >> 16, 5u);
    EXPECT_EQ(ppt_reparse::ReparseAndCompare(o.model, scratch.str()), "");
}

} // namespace ppt_text_edit_test
