// Binary slides read from decks the tests make: text blocks from the slide list, the slide
// container and text boxes, the note, slide-number fields, positions after data shifts, the
// slide cache, shapes handed to a recording callback, colours, and damaged records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vfile.h"
#include "core/vstring.h"
#include "ppt_test_deck.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/ppt-records.h"
#include "testsupport/scoped-dir.h"

namespace ppt_slides_test {

using namespace ppt_test_deck;
using bos::DPowerPointFile;
using bos::DPowerPointSlide;

// The type word decides what the text after it becomes: these tests use 0 for a title, 1 for a
// body, 2 for notes and 4 for other text. The header has to come before the text record it
// describes.
Bytes Header(uint32_t type) {
    return Atom(3999, U32(type));
}
// Two bytes go in for each UTF-16 unit, so three letters make six bytes of data. Offsets in the
// tests count these units, not bytes.
Bytes Chars(const std::u16string& text) {
    Bytes data;
    for (char16_t c : text)
        data += U16(uint16_t(c));
    return Atom(4000, data);
}
// The narrow form of a text record holds one byte per character and has its own record type.
// Readers must pick the character width by that type, because the data alone does not show it.
Bytes CharsBytes(const std::string& text) {
    return Atom(4008, text);
}
/// A shape container: its record, and a client text box with `text` when given.
Bytes Shape(uint32_t id, uint16_t type, const std::vector<Bytes>& textbox,
            const std::vector<Bytes>& more = {}) {
    // The shape type is passed as Atom's third argument and not put in the data, which holds only
    // the id and the flags. The callback test reads it back as shapeType 75 for a picture frame.
    std::vector<Bytes> children = {Atom(0xF00A, U32(id) + U32(0xA00), type)};
    for (const Bytes& b : more)
        children.push_back(b);
    // An empty list leaves the client text box out altogether. That differs from a box holding
    // only a header, which the text box test uses to show that no block comes of it.
    if (!textbox.empty())
        children.push_back(Box(0xF00D, textbox));
    return Box(0xF004, children);
}
/// A slide container whose drawing holds `shapes` in its top group.
Bytes Slide(const std::vector<Bytes>& shapes, uint16_t slideFlags = 7, const Bytes& scheme = "") {
    // The atom is 24 bytes long: 4 + 8 + 4 + 4 + 2 + 2. The flags sit at offset 20, and the colour
    // test sets bit 1 there to make a slide follow its master's scheme.
    const Bytes atom = U32(1) + Zeros(8) + U32(0x80000000) + U32(0) + U16(slideFlags) + U16(0);
    // Shape 1024 stands for the group itself and comes before the shapes passed in. Tests that
    // count shapes or callback calls must allow for it: three shapes give four ids.
    std::vector<Bytes> group = {Shape(1024, 0, {})};
    for (const Bytes& s : shapes)
        group.push_back(s);
    // The drawing record holds the same two words whatever shapes are passed, so an expected
    // highest id such as 4003 has to come from the shape records themselves.
    std::vector<Bytes> children = {
        Rec(0x0002, 1007, atom),
        Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(1025)), Box(0xF003, group)})})};
    // The scheme atom is optional. When given, it carries eight colours of four bytes each, 32
    // bytes in all.
    if (!scheme.empty())
        children.push_back(Atom(2032, scheme));
    return Box(1006, children);
}

// Owns one model for the length of a test. Declare it before the SlideRefs that use it: locals are
// destroyed in reverse order, so the slides are released first and the model is closed after them.
struct Opened {
    DPowerPointFile* model = new DPowerPointFile();
    ~Opened() {
        // EXPECT records a failed close and carries on, so the reference below is still given
        // back.
        EXPECT_EQ(model->CloseFile(), 0u);
        model->Release();
    }
};

/// Releases a slide at the end of the scope.
struct SlideRef {
    // Stays null until a lookup fills it, so a test that stops early releases nothing. The struct
    // stands for one reference and must not be copied, or both copies would release it.
    DPowerPointSlide* slide = nullptr;
    ~SlideRef() {
        if (slide)
            slide->Release();
    }
    DPowerPointSlide* operator->() { return slide; }
};

// Copies a block's text into a string and frees the array, which GetTextBlockText hands over to
// its caller. If no array comes back, the empty literal takes its place and the length has to be
// 0. EXPECT is used because gtest's ASSERT macros need a function that returns void.
std::u16string TextOf(DPowerPointSlide* slide, uint32_t block) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(slide->GetTextBlockText(block, &text, &length), 0u);
    std::u16string out(text ? reinterpret_cast<const char16_t*>(text) : u"", length);
    delete[] text;
    return out;
}

class PptSlides : public ::testing::Test {
protected:
    // Returns OpenFile's code instead of checking it, so that the damaged decks can be opened
    // through the same helper and fail there. The VFile ends with this function while the tests go
    // on using the model.
    ResultCode Open(const Deck& deck, Opened* opened) {
        built = Build(deck);
        WriteDeck(dir / "deck.ppt", built);
        VFile file;
        EXPECT_EQ(file.Init((dir / "deck.ppt").c_str()), 0u);
        return opened->model->OpenFile(&file, &platform, nullptr, nullptr);
    }
    // Goes from a zero-based index to a slide id and from the id to the slide. In these decks
    // index 0 has id 256 and index 1 has id 257. The reference obtained is left to the SlideRef to
    // release.
    ResultCode First(Opened* opened, SlideRef* slide, unsigned index = 0) {
        uint32_t id = 0;
        OSTX_TRY(opened->model->GetSlideID(uint16_t(index), &id, false));
        return opened->model->GetSlideFromParent(id, &slide->slide);
    }

    testsupport::ScopedDir dir;
    // Must be declared before the platform: members are initialised in declaration order, and the
    // platform is built from this directory's path.
    testsupport::ScopedDir scratch;
    TestPlatform platform{scratch.str()};
    Built built;
};

// One header and text pair in the slide list gives one block, numbered in stream order. The second
// text is ten characters long, so the field at 5 falls on the w of "two" and the field at 99 falls
// outside.
TEST_F(PptSlides, SlideListBlocksInStreamOrderWithSlideNumbersAsSpaces) {
    Deck deck;
    deck.slides = 2;
    // Block 1's text has a slide-number field at 5; one outside the text changes nothing.
    deck.listText = {Header(0) + Chars(u"Title") + Header(1) + CharsBytes("one\rtwo!\rx") +
                     Atom(4056, U32(5)) + Atom(4056, U32(99))};
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    SlideRef slide;
    ASSERT_EQ(First(&opened, &slide), 0u);
    // The title starts at 9 because the expected answer is 0: a call that left its output alone
    // would otherwise pass.
    uint32_t count = 0, type = 0, title = 9;
    ASSERT_EQ(slide->GetTextBlockCount(&count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(TextOf(slide.slide, 0), u"Title");
    EXPECT_EQ(TextOf(slide.slide, 1), u"one\rt o!\rx");
    ASSERT_EQ(slide->GetTextBlockType(1, &type), 0u);
    EXPECT_EQ(type, 1u);
    ASSERT_EQ(slide->GetTitleTextBlock(&title), 0u);
    EXPECT_EQ(title, 0u);
    // With two blocks, index 2 is the first one past the end. The code expected is the one for the
    // index, although the text pointer is null too.
    EXPECT_EQ(slide->GetTextBlockText(2, nullptr, &count), bos::kErrPptBlockIndex);
    uint32_t start = 0, end = 0;
    // Offset 5 lies in the second paragraph. It starts at 4, after the mark at 3, and ends at 9,
    // one past its own mark at 8, so the bounds include the mark.
    ASSERT_EQ(slide->GetTextBlockParagraphBoundaries(1, 5, &start, &end), 0u);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 9u);
    ASSERT_EQ(slide->GetTextBlockParagraphBoundaries(1, 9, &start, &end), 0u);
    EXPECT_EQ(start, 9u);
    EXPECT_EQ(end, 11u); // the last paragraph reaches one past the text
    VString name;
    // This call takes a slide id, not an index.
    ASSERT_EQ(opened.model->GetSlideTitle(256, &name), 0u);
    EXPECT_EQ(name.GetNumChars(), 5u);
    // The second slide has no text in the list and none in its container.
    ASSERT_EQ(opened.model->GetSlideTitle(257, &name), 0u);
    // The string still held "Title" from the call before, so this also shows that a slide without
    // a title clears the caller's string.
    EXPECT_TRUE(name.IsEmpty());
}

// The slide list has no text here, so the blocks are taken from the shapes in the slide container.
// The title and the first two bodies keep their types; the third body is kept as a block but
// turned into other text.
TEST_F(PptSlides, ContainerTextKeepsOneTitleAndTwoBodies) {
    Deck deck;
    deck.slides = 1;
    deck.containers = {Slide({
        Shape(2001, 1, {Header(0), Chars(u"T")}),
        Shape(2002, 1, {Header(1), Chars(u"B1")}),
        Shape(2003, 1, {Header(1), Chars(u"B2")}),
        Shape(2004, 1, {Header(1), Chars(u"B3")}),
        Shape(2005, 202, {Header(4), Chars(u"box")}),
    })};
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    SlideRef slide;
    ASSERT_EQ(First(&opened, &slide), 0u);
    uint32_t count = 0;
    ASSERT_EQ(slide->GetTextBlockCount(&count), 0u);
    ASSERT_EQ(count, 4u);
    // The text count in the persist atom has to agree with the number of blocks found in the
    // container.
    EXPECT_EQ(slide->GetPersistAtom()->textCount, 4);
    // The fourth entry is the third body: its header says 1, yet it reads back as type 4 with flag
    // 1.
    const uint32_t wantType[] = {0, 1, 1, 4}, wantFlags[] = {0, 0, 0, 1};
    for (uint32_t b = 0; b < 4; ++b) {
        bos::PptTextBlock block{};
        uint32_t type = 0, flags = 0;
        ASSERT_EQ(slide->GetTextBlock(b, &block), 0u);
        ASSERT_EQ(slide->GetTextBlockType(b, &type), 0u);
        ASSERT_EQ(slide->GetTextBlockFlags(b, &flags), 0u);
        // Works because the shape ids run on from 2001 in the same order as the blocks.
        EXPECT_EQ(block.shapeId, 2001 + b) << b;
        EXPECT_EQ(type, wantType[b]) << b;
        EXPECT_EQ(flags, wantFlags[b]) << b;
    }
    // The plain text box comes in with the text boxes, once.
    ASSERT_EQ(slide->AddTextboxesAsTextBlocks(), 0u);
    ASSERT_EQ(slide->AddTextboxesAsTextBlocks(), 0u);
    ASSERT_EQ(slide->GetTextBlockCount(&count), 0u);
    ASSERT_EQ(count, 5u);
    bos::PptTextBlock box{};
    ASSERT_EQ(slide->GetTextBlock(4, &box), 0u);
    // The type and flag alone would not tell this block from the demoted body, which also has type
    // 4 and flag 1. The kind does.
    EXPECT_EQ(box.kind, bos::kPptKindTextbox);
    EXPECT_EQ(box.shapeId, 2005u);
    EXPECT_EQ(box.flags, 1u);
    EXPECT_EQ(TextOf(slide.slide, 4), u"box");
}

// With text in the slide list, the container's text boxes are not counted until
// AddTextboxesAsTextBlocks is called. The count then goes from 1 to 2, not 3: the first box
// becomes a block of type 4 although its header says body, and the second has a header but no
// text.
TEST_F(PptSlides, TextboxesBecomeOtherTextAndAHeaderAloneMakesNoBlock) {
    Deck deck;
    deck.slides = 1;
    deck.listText = {Header(0) + Chars(u"Title")};
    deck.containers = {Slide({
        Shape(3001, 202, {Header(1), Chars(u"typed as body")}),
        Shape(3002, 202, {Header(4)}),
    })};
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    SlideRef slide;
    ASSERT_EQ(First(&opened, &slide), 0u);
    uint32_t count = 0, type = 0, flags = 0;
    ASSERT_EQ(slide->GetTextBlockCount(&count), 0u);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(slide->AddTextboxesAsTextBlocks(), 0u);
    ASSERT_EQ(slide->GetTextBlockCount(&count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(slide->GetTextboxCount(), 1u);
    ASSERT_EQ(slide->GetTextBlockType(1, &type), 0u);
    ASSERT_EQ(slide->GetTextBlockFlags(1, &flags), 0u);
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(flags, 1u);
}

// The notes container names slide 256, so the note belongs to the first slide. Of its two shapes,
// only the one whose header has type 2 supplies the note; the "x" of type 4 must not turn up in
// the text or in the counts.
TEST_F(PptSlides, TheNoteAndItsParagraphs) {
    Deck deck;
    deck.slides = 2;
    deck.notes = true;
    deck.listText = {Header(0) + Chars(u"T")};
    deck.notesContainer = Box(
        1008, {Atom(1009, U32(256) + U32(0)),
               Box(1036, {Box(0xF002, {Box(0xF003, {Shape(5, 1, {Header(2), Chars(u"note text")}),
                                                    Shape(6, 1, {Header(4), Chars(u"x")})})})})});
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    SlideRef slide;
    ASSERT_EQ(First(&opened, &slide), 0u);
    bool has = false;
    ASSERT_EQ(slide->HasNote(&has), 0u);
    ASSERT_TRUE(has);
    uint16_t* text = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(slide->GetNote(&text, &length), 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), length), u"note text");
    delete[] text;
    uint16_t part[4] = {};
    uint32_t copied = 0;
    // Copies from offset 5 of "note text", which is where "text" begins. The four characters fill
    // the buffer with no room for a terminator, so the string below is built with an explicit
    // length.
    ASSERT_EQ(slide->GetNoteInParts(5, part, 4, &copied), 0u);
    EXPECT_EQ(copied, 4u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(part), 4), u"text");
    uint32_t start = 9, end = 9;
    // Block number 0x8000 addresses the note, while 0 is an ordinary block and is refused below.
    // The note is one paragraph of nine characters and a mark, giving bounds 0 to 10; offset 10 is
    // therefore already outside.
    ASSERT_EQ(slide->GetNoteBlockParagraphBounds(0x8000, 3, &start, &end), 0u);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 10u);
    EXPECT_EQ(slide->GetNoteBlockParagraphBounds(0x8000, 10, &start, &end),
              bos::kErrPptNoSuchBlock);
    EXPECT_EQ(slide->GetNoteBlockParagraphBounds(0, 3, &start, &end), bos::kErrPptNotNoteBlock);
    // The notes run: the note's characters and its mark, and one mark for the slide without.
    uint32_t notes = 0;
    ASSERT_EQ(opened.model->GetNoteCharacterCount(&notes), 0u);
    EXPECT_EQ(notes, 10u + 1u);
}

// The shift messages are sent by hand and the test moves no bytes, so only the positions the slide
// keeps are compared afterwards. The block has a style, a field and an interactive range, which
// gives each kind of kept position something to move.
TEST_F(PptSlides, ADataShiftMovesEveryPositionAtOrAfterItAndNothingBefore) {
    Deck deck;
    deck.slides = 1;
    deck.notes = true;
    deck.listText = {Header(1) + Chars(u"abc") + Atom(4001, Zeros(20)) + Atom(4056, U32(1)) +
                     Atom(4082, Zeros(8)) + Atom(4063, Zeros(8))};
    deck.notesContainer = Box(
        1008,
        {Atom(1009, U32(256) + U32(0)),
         Box(1036, {Box(0xF002, {Shape(5, 1, {Header(2), Chars(u"n"), Atom(4056, U32(0))})})})});
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    SlideRef slide;
    ASSERT_EQ(First(&opened, &slide), 0u);
    bos::PptTextBlock before{};
    ASSERT_EQ(slide->GetTextBlock(0, &before), 0u);
    // A copy is needed because GetNoteBlock returns a pointer to the slide's own block, whose
    // positions change with each shift.
    const bos::PptTextBlock noteBefore = *slide->GetNoteBlock();
    const uint32_t container = slide->GetContainerPosition();
    // The lists are shared with the slide: their values are taken now.
    const uint32_t number = before.fields->GetData()[0];
    const bos::PptInteractiveRange range = before.interactive->GetData()[0];
    const uint32_t noteNumber = noteBefore.fields->GetData()[0];
    // The open's fast-save copy of the document puts the slide list after the notes.
    ASSERT_LT(noteBefore.header, before.header);
    // Together with the check above, this fixes the order as container, note, block. The last
    // shift depends on it: starting at the note, it must reach the block and leave the container
    // alone.
    ASSERT_LT(container, noteBefore.header);
    // After everything: nothing moves.
    ASSERT_EQ(slide->HandleDataShiftMessage(0x7FFFFFF0, 100), 0u);
    bos::PptTextBlock after{};
    ASSERT_EQ(slide->GetTextBlock(0, &after), 0u);
    EXPECT_EQ(after.text, before.text);
    EXPECT_EQ(slide->GetNoteBlock()->text, noteBefore.text);
    // At the block's text record: it and every later position move, its header does not, nor
    // the note before it.
    ASSERT_EQ(slide->HandleDataShiftMessage(before.text, 16), 0u);
    ASSERT_EQ(slide->GetTextBlock(0, &after), 0u);
    EXPECT_EQ(after.header, before.header);
    // The shift starts exactly at this position, so a position equal to the start counts as moved.
    EXPECT_EQ(after.text, before.text + 16);
    EXPECT_EQ(after.style, before.style + 16);
    EXPECT_EQ(after.fields->GetData()[0], number + 16);
    // An interactive entry keeps two positions, one for the info record and one for the range
    // record, and both must move.
    EXPECT_EQ(after.interactive->GetData()[0].info, range.info + 16);
    EXPECT_EQ(after.interactive->GetData()[0].range, range.range + 16);
    EXPECT_EQ(slide->GetNoteBlock()->header, noteBefore.header);
    // At the note: the note and the block move, the slide container does not.
    ASSERT_EQ(slide->HandleDataShiftMessage(noteBefore.header, -8), 0u);
    ASSERT_EQ(slide->GetTextBlock(0, &after), 0u);
    // The header stayed put in the shift before, so it is now 8 below its first value. The text
    // position, which had gained 16, would stand at +8.
    EXPECT_EQ(after.header, before.header - 8);
    EXPECT_EQ(slide->GetContainerPosition(), container);
    const bos::PptTextBlock* note = slide->GetNoteBlock();
    EXPECT_EQ(note->header, noteBefore.header - 8);
    EXPECT_EQ(note->text, noteBefore.text - 8);
    EXPECT_EQ(note->fields->GetData()[0], noteNumber - 8);
}

// Each GetSlide call hands out a reference of its own, even when it returns the same object, so
// the two calls for slide 256 need two releases. Releasing a slide does not take it out of the
// cache; ReleaseMemory does that for slides nobody holds.
TEST_F(PptSlides, TheCacheHandsOutOneSlideAndEmptiesOnlyUnusedEntries) {
    Deck deck;
    deck.slides = 2;
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    bos::ISlide* a = nullptr;
    bos::ISlide* b = nullptr;
    ASSERT_EQ(opened.model->GetSlide(256, &a), 0u);
    ASSERT_EQ(opened.model->GetSlide(256, &b), 0u);
    EXPECT_EQ(a, b);
    b->Release();
    bos::ISlide* other = nullptr;
    ASSERT_EQ(opened.model->GetSlide(257, &other), 0u);
    other->Release();
    EXPECT_EQ(opened.model->GetSlide(999, &b), bos::kErrPptBadSlideIndex);
    // Counted before memory is released, while the entry for slide 257 is still there although its
    // caller has let go of it.
    const unsigned cached = opened.model->GetCachedSlideCount();
    ASSERT_EQ(opened.model->ReleaseMemory(), 0u);
    // The slide still held by the caller stays; the other one's entry is emptied.
    EXPECT_EQ(opened.model->GetCachedSlideCount(), 1u);
    EXPECT_GE(cached, 2u);
    bool freed = false;
    // Looks for an entry that has lost its slide and carries the freed mark. The loop ends at the
    // first index the model refuses, and 64 only keeps it bounded.
    for (unsigned i = 0; i < 64; ++i) {
        bos::PrvSlideCacheEntry entry{};
        if (opened.model->GetCacheEntry(i, &entry) != 0)
            break;
        if (!entry.slide && entry.id == bos::kPptCacheFreed)
            freed = true;
    }
    EXPECT_TRUE(freed);
    // The entry goes although the test still holds the slide. The object lives on through that
    // reference, which is given back last.
    ASSERT_EQ(opened.model->RemoveSlideFromCache(256), 0u);
    EXPECT_EQ(opened.model->GetCachedSlideCount(), 0u);
    a->Release();
}

// Damage may be noticed while opening or only when the slide is read, so both places are accepted.
// What matters is that a failure gives kErrPptDamaged and no other code.
TEST_F(PptSlides, DamagedTextRecordsGiveACodeFromTheSlide) {
    struct Case {
        const char* name;
        Bytes text;
    };
    // The first case keeps the four leading bytes of a record header, which are the flags and the
    // type, and puts a huge length after them with no data behind it. The second gives a header
    // atom two bytes of data where four are usual.
    const Case cases[] = {
        // A text atom that claims bytes past the stream.
        {"text past the stream", Header(0) + Rec(0, 4000, U16('a')).substr(0, 4) + U32(0x7FFFFF)},
        // A header whose data is too short for its text type is read as far as it goes.
        {"short header", Atom(3999, U16(0)) + Chars(u"a")},
    };
    for (const Case& c : cases) {
        Deck deck;
        deck.slides = 1;
        deck.listText = {c.text};
        Opened opened;
        const ResultCode rc = Open(deck, &opened);
        if (rc != 0) {
            EXPECT_EQ(rc, bos::kErrPptDamaged) << c.name;
            // Leaving the loop body still runs the destructor of Opened, so closing must succeed
            // even after an open that failed.
            continue;
        }
        SlideRef slide;
        const ResultCode got = First(&opened, &slide);
        EXPECT_TRUE(got == 0 || got == bos::kErrPptDamaged) << c.name;
    }
}

/// Keeps each shape the slide hands over, with its parent's id.
class Recorder : public bos::IPowerPointModelDrawCallback {
public:
    // The shape is copied whole, so a test can read it once rendering has returned. A parent id of
    // 0 means that no parent was passed.
    struct Call {
        bool placeholder;
        uint32_t parent;
        bos::ShapeRenderData shape;
    };
    ResultCode DrawShape(bos::ISlide*, bos::ShapeRenderData* parent,
                         bos::ShapeRenderData* shape) override {
        calls.push_back({false, parent ? parent->shapeId : 0, *shape});
        return 0;
    }
    ResultCode DrawContentForPlaceholder(bos::ISlide*, bos::ShapeRenderData* parent,
                                         bos::ShapeRenderData* shape) override {
        calls.push_back({true, parent ? parent->shapeId : 0, *shape});
        return 0;
    }
    ResultCode PreRenderTextblock(bos::ISlide*, bos::ShapeRenderData*) override {
        ADD_FAILURE() << "the binary slide never asks for this";
        return 0;
    }
    // This callback only records data, so it offers neither a canvas nor a font manager.
    ICanvas* GetICanvas() override { return nullptr; }
    IZuvFontManager* GetIZuvFontManager() override { return nullptr; }
    std::vector<Call> calls;
};

// Builds a property table of six-byte entries, a 16-bit id and a 32-bit value. The number of
// entries goes in as Atom's third argument. Bit 0x4000 of an id marks the value as a picture
// reference, as in 0x4104.
Bytes Opt(const std::vector<std::pair<uint16_t, uint32_t>>& entries) {
    Bytes data;
    for (const auto& [id, value] : entries)
        data += U16(id) + U32(value);
    return Atom(0xF00B, data, uint16_t(entries.size()));
}

TEST_F(PptSlides, ShapesReachTheCallbackWithTheirProperties) {
    Deck deck;
    deck.slides = 1;
    // The placeholder record sits in the shape's client data. Its type byte, 13, is what the
    // callback should receive, and it sends the shape to DrawContentForPlaceholder instead of
    // DrawShape.
    const Bytes placeholder = Box(0xF011, {Atom(3011, U32(0) + Bytes{13, 0} + U16(0))});
    deck.containers = {Slide({
        // A picture frame: pib with its BLIP bit, a fill colour.
        Shape(4001, 75, {}, {Opt({{0x4104, 7}, {0x0181, 0x123456}})}),
        // Fill booleans: the use bit of fFilled set, its value clear.
        Shape(4002, 1, {}, {Opt({{0x01BF, 0x00100000}})}),
        // Takes the picture frame's properties, then its own fill colour.
        Shape(4003, 1, {}, {Opt({{0x0301, 4001}, {0x0181, 0x654321}})}),
        Shape(4004, 1, {}, {Opt({{0x0301, 9999}})}),
        Shape(4005, 1, {}, {placeholder, Atom(0xF010, U16(1) + U16(2) + U16(3) + U16(4))}),
    })};
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    SlideRef slide;
    ASSERT_EQ(First(&opened, &slide), 0u);
    Recorder recorder;
    ASSERT_EQ(slide->RenderSlideObjects(&recorder, false), 0u);
    // The group's shape and the five listed ones make six calls, so calls[n] is shape 4000 + n for
    // n from 1 to 5.
    ASSERT_EQ(recorder.calls.size(), 6u); // the group's own shape first
    const bos::ShapeRenderData& picture = recorder.calls[1].shape;
    EXPECT_EQ(recorder.calls[1].parent, 1024u);
    EXPECT_EQ(picture.shapeType, 75u);
    EXPECT_EQ(picture.props[0].value, 7u);
    EXPECT_EQ(picture.props[0].flags, bos::kPptPropSet | bos::kPptPropBlip);
    EXPECT_EQ(picture.props[5].value, 0x123456u);
    // The frame has no fill boolean entry of its own, so these are the default values the next
    // shape is compared with.
    EXPECT_EQ(picture.props[13].value, 0x1Cu);
    EXPECT_EQ(picture.props[13].flags, 0x09);
    const bos::ShapeRenderData& filled = recorder.calls[2].shape;
    // The entry's high half says which bits are in use and its low half gives their values. Bit 4
    // is in use with value 0, so the default 0x1C loses 0x10 and becomes 0x0C.
    EXPECT_EQ(filled.props[13].value & 0xFFFF, 0x0Cu); // fFilled (bit 4) cleared
    EXPECT_EQ(filled.props[13].value >> 16, 0x10u);
    const bos::ShapeRenderData& inherits = recorder.calls[3].shape;
    // Property 0x0301 names another shape to take properties from. The picture comes from shape
    // 4001, and the shape's own fill colour wins over the inherited one.
    EXPECT_EQ(inherits.props[0].value, 7u);
    EXPECT_EQ(inherits.props[5].value, 0x654321u);
    const bos::ShapeRenderData& orphan = recorder.calls[4].shape;
    // Shape 9999 does not exist. The shape is still handed over, with its defaults, and rendering
    // reports no failure.
    EXPECT_EQ(orphan.props[0].flags, 0);
    EXPECT_EQ(orphan.props[5].value, 0xFFFFFFu);
    EXPECT_TRUE(recorder.calls[5].placeholder);
    EXPECT_EQ(recorder.calls[5].shape.placeholderType, 13);
    EXPECT_EQ(recorder.calls[5].shape.anchor.top, 1);
    EXPECT_EQ(recorder.calls[5].shape.anchor.bottom, 4);
    EXPECT_FALSE(recorder.calls[4].placeholder);
    // Walking again leaves one entry per shape.
    const unsigned shapes = slide->GetShapeCount();
    // With true as the second argument the walk makes no calls, so the recorder stays at six. The
    // shape list must not grow either, though the same shapes are met again.
    ASSERT_EQ(slide->RenderSlideObjects(&recorder, true), 0u);
    EXPECT_EQ(slide->GetShapeCount(), shapes);
    EXPECT_EQ(recorder.calls.size(), 6u);
}

// Both slides carry the same scheme of their own, so only the flag decides which scheme a colour
// index uses.
TEST_F(PptSlides, ColoursResolveThroughTheRightScheme) {
    Deck deck;
    deck.slides = 2;
    Bytes own;
    // Entry i has three equal bytes of i + 1, so index 2 gives 3, 3, 3. The master's entries set
    // only the high byte: index 2 is 0x300000, which reads as blue 0x30 because red is the lowest
    // byte.
    for (uint32_t i = 0; i < 8; ++i)
        own += U32(0x010101 * (i + 1));
    // Slide 1 follows its master's scheme (flag bit 1), slide 2 does not.
    deck.containers = {Slide({}, 0x2, own), Slide({}, 0x0, own)};
    Bytes masterScheme;
    for (uint32_t i = 0; i < 8; ++i)
        masterScheme += U32(0x100000 * (i + 1));
    deck.master = Box(1016, {Rec(0x0002, 1007, Zeros(24)), Atom(2032, masterScheme),
                             Atom(4003, U16(0), 0), Atom(4003, U16(0), 1)});
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    SlideRef follows, own2;
    ASSERT_EQ(First(&opened, &follows, 0), 0u);
    ASSERT_EQ(First(&opened, &own2, 1), 0u);
    struct Case {
        DPowerPointSlide* slide;
        uint32_t colour;
        uint8_t flag, r, g, b;
    };
    // Top byte 0x08 looks up a scheme entry, and 0xFE gives the colour directly. Top byte 0x02
    // with zeros below picks entry 2, but with other bytes set it comes back as flag 2 with those
    // bytes unchanged.
    const Case cases[] = {
        {follows.slide, 0x08000002, 0, 0x00, 0x00, 0x30},
        {own2.slide, 0x08000002, 0, 0x03, 0x03, 0x03},
        {own2.slide, 0xFE112233, 0, 0x33, 0x22, 0x11},
        {own2.slide, 0x02000000, 0, 0x03, 0x03, 0x03},
        {own2.slide, 0x02000001, 2, 0x01, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        // None of the cases expects a 9, so an output the call did not write shows up as a
        // failure.
        uint8_t flag = 9, r = 9, g = 9, b = 9;
        ASSERT_EQ(c.slide->GetRGB(c.colour, &flag, &r, &g, &b), 0u);
        EXPECT_EQ(flag, c.flag) << std::hex << c.colour;
        EXPECT_EQ(r, c.r) << std::hex << c.colour;
        EXPECT_EQ(g, c.g) << std::hex << c.colour;
        EXPECT_EQ(b, c.b) << std::hex << c.colour;
    }
}

// The first slide gives two outline blocks: its first title and its body. The second title and the
// notes text are left out. The second slide has no text but still takes one line, so the total is
// 3.
TEST_F(PptSlides, OutlineShowsTheFirstTitleOrAnEmptyTitleLine) {
    Deck deck;
    deck.slides = 2;
    deck.listText = {Header(0) + Chars(u"T") + Header(0) + Chars(u"second title") + Header(1) +
                     Chars(u"a\rb") + Header(2) + Chars(u"notes type")};
    deck.containers = {"", Slide({})};
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    auto* outline =
        static_cast<bos::DCharacterBlockFlattener*>(opened.model->GetOutlineViewFlattener());
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(outline->GetBlockCount(), 3u);
    bos::CharacterBlock b{};
    ASSERT_EQ(outline->GetBlock(0, &b), 0u);
    EXPECT_EQ(b.block, 0u);
    // Lengths count the closing mark: 2 for "T", 4 for "a\rb" and 1 for the empty title line, 7
    // characters in all.
    EXPECT_EQ(b.length, 2u);
    ASSERT_EQ(outline->GetBlock(1, &b), 0u);
    EXPECT_EQ(b.block, 2u);
    ASSERT_EQ(outline->GetBlock(2, &b), 0u);
    EXPECT_EQ(b.block, bos::kPptEmptyTitleBlock);
    EXPECT_EQ(b.slide, 1u);
    EXPECT_EQ(b.length, 1u);
    bos::SlideOutlineData* lines = nullptr;
    int32_t count = 0;
    ASSERT_EQ(opened.model->GetSlideOutline(0, &lines, &count), 0u);
    // The body is split into one line per paragraph, without the marks. Titles have level -1 and
    // body paragraphs start at level 0.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(lines[0].level, -1);
    EXPECT_EQ(lines[1].text->GetNumChars(), 1u);
    EXPECT_EQ(lines[2].level, 0);
    // The array belongs to the caller until it is given back through this call, which also sets
    // the pointer to null.
    ASSERT_EQ(opened.model->ReleaseSlideOutline(&lines), 0u);
    EXPECT_EQ(lines, nullptr);
    ASSERT_EQ(opened.model->GetSlideOutline(1, &lines, &count), 0u);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(lines[0].level, -1);
    ASSERT_EQ(opened.model->ReleaseSlideOutline(&lines), 0u);
    uint16_t slide = 0, block = 0;
    uint32_t number = 0;
    // Offset 2 is the first character after "T" and its mark, so it falls in block 2. Offset 7
    // equals the total length and belongs to no block.
    ASSERT_EQ(outline->MapCharOffsetToSlideId(2, &slide, &block, &number), 0u);
    EXPECT_EQ(block, 2u);
    EXPECT_EQ(outline->MapCharOffsetToSlideId(7, &slide, &block, &number),
              bos::kErrPptFlattenerNoSuchText);
}

// The last record in the group is a connector rule that refers to shapes by id, so ids are stored
// there as well as in the shape records.
TEST_F(PptSlides, ShapeIdsOfACopiedContainerAreRenumberedAndPicturesCounted) {
    Deck deck;
    deck.slides = 1;
    deck.containers = {Slide({
        Shape(4001, 75, {}, {Opt({{0x4104, 3}})}),
        Shape(4002, 75, {}, {Opt({{0x4186, 3}})}),
        Shape(4003, 1, {}),
        Box(0xF005, {Atom(0xF012, U32(1) + U32(4001) + U32(4003) + U32(4002))}),
    })};
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    SlideRef slide;
    ASSERT_EQ(First(&opened, &slide), 0u);
    const uint32_t at = slide->GetContainerPosition();
    // With false as the last argument this pass only collects ids. It has to come first, since the
    // new numbers are made for the ids it finds.
    ASSERT_EQ(slide->ParseSlideContainerForShapeInfo(at, bos::kPptRangeFirstRecord, false), 0u);
    uint32_t highest = 0;
    ASSERT_EQ(slide->GetMaxShapeID(&highest), 0u);
    EXPECT_EQ(highest, 4003u);
    EXPECT_EQ(slide->GetShapeIds().GetCount(), 4u); // 1024 and the three shapes, once each
    // Gives the four collected ids new numbers from 5000 on, so the highest becomes 5003. The pass
    // below, with true, then writes them into the container.
    ASSERT_EQ(slide->CreateNewShapeIDArray(5000), 0u);
    ASSERT_EQ(slide->ParseSlideContainerForShapeInfo(at, bos::kPptRangeFirstRecord, true), 0u);
    ASSERT_EQ(slide->UpdateShapeList(), 0u);
    ASSERT_EQ(slide->GetMaxShapeID(&highest), 0u);
    EXPECT_EQ(highest, 5003u);
    // The picture and the picture fill both refer to 3, so they share one entry with two uses. The
    // stored number counts from one and the reported index from zero, hence 2.
    ASSERT_EQ(slide->GetPicBlipCount(), 1u);
    uint32_t blip = 0, uses = 0;
    ASSERT_EQ(slide->GetPicBlipInfo(0, &blip, &uses), 0u);
    EXPECT_EQ(blip, 2u);
    EXPECT_EQ(uses, 2u);
    // Every stored id was rewritten: a second collection finds only new ids.
    ASSERT_EQ(slide->ParseSlideContainerForShapeInfo(at, bos::kPptRangeFirstRecord, false), 0u);
    for (unsigned i = 0; i < slide->GetShapeIds().GetCount(); ++i)
        EXPECT_GE(slide->GetShapeIds().GetData()[i].oldId, 5000u);
}

// A run is a length, a level and a mask that announces the fields after it. Mask 0x81 announces
// two words, the bullet flags and the bullet character; a mask of 0 must have nothing after it.
Bytes ParaRun(uint32_t length, uint16_t level, bool bullet) {
    return bullet ? U32(length) + U16(level) + U32(0x81) + U16(1) + U16('*')
                  : U32(length) + U16(level) + U32(0);
}
// The style index starts at bit 10 of the mask, so 15 gives 0x3C00. A nonzero index also announces
// a word, which must follow; index 0 leaves the mask empty and has none.
Bytes CharRun(uint32_t length, uint32_t styleIndex) {
    return styleIndex == 0 ? U32(length) + U32(0) : U32(length) + U32(styleIndex << 10) + U16(0);
}

TEST_F(PptSlides, RunsOverTheMastersStylesAndNumbers) {
    Deck deck;
    deck.slides = 1;
    deck.listText = {
        // No StyleTextPropAtom: one run of the whole text for any number; a title's size.
        Header(0) + Chars(u"Title") +
        // Paragraph runs of 5 and 1 over five characters; style indices 15, 0, 1.
        Header(1) + Chars(u"abcde") +
        Atom(4001, ParaRun(5, 0, false) + ParaRun(1, 1, false) + CharRun(2, 15) + CharRun(2, 0) +
                       CharRun(2, 1)) +
        Header(1) + Chars(u"body")};
    // Numbered paragraphs at levels 0, 0, 1, 0 with their numbering in the shape's tags.
    const Bytes numbering = Atom(4012, U32(0x3000000) + U32(0x00030001) + U16(1) + Zeros(8));
    const Bytes tags =
        Box(0xF011, {Box(5000, {Box(5002, {Atom(4026, "___PPT9"), Box(5003, {numbering})})})});
    // Four runs of 2 cover the seven characters and the closing mark. One character run of 8 with
    // index 0 points all four paragraphs at the same numbering entry.
    const Bytes style = Atom(4001, ParaRun(2, 0, true) + ParaRun(2, 0, true) + ParaRun(2, 1, true) +
                                       ParaRun(2, 0, true) + CharRun(8, 0));
    deck.containers = {Slide({Shape(6001, 202, {Header(4), Chars(u"a\rb\rc\rd"), style}, {tags})})};
    Opened opened;
    ASSERT_EQ(Open(deck, &opened), 0u);
    SlideRef slide;
    ASSERT_EQ(First(&opened, &slide), 0u);
    // Without a style record the run number is not checked against a count, so 0 and 3 give the
    // same answer. The size 42 is reported with 0xFFFFFFFF as second argument and missing with 1.
    for (uint16_t run : {0, 3}) {
        uint32_t length = 0;
        uint16_t level = 9;
        bos::PowerPointParaFormat para{};
        ASSERT_EQ(slide->GetTextBlockParaFmtRun(0, 0xFFFFFFFF, run, &length, &level, &para), 0u);
        EXPECT_EQ(length, 5u);
        EXPECT_EQ(level, 0u);
        bos::PowerPointCharFormat chars{};
        ASSERT_EQ(slide->GetTextBlockCharFmtRun(0, 0xFFFFFFFF, run, &length, &chars), 0u);
        EXPECT_EQ(chars.size, 42u);
        ASSERT_EQ(slide->GetTextBlockCharFmtRun(0, 1, run, &length, &chars), 0u);
        EXPECT_FALSE(chars.mask & bos::kPptCharSize);
    }
    const uint32_t lengths[] = {5, 1};
    for (uint16_t run = 0; run < 2; ++run) {
        uint32_t length = 0;
        uint16_t level = 9;
        bos::PowerPointParaFormat para{};
        ASSERT_EQ(slide->GetTextBlockParaFmtRun(1, 0xFFFFFFFF, run, &length, &level, &para), 0u);
        EXPECT_EQ(length, lengths[run]);
        EXPECT_EQ(level, run);
    }
    uint32_t length = 0;
    uint16_t level = 0;
    bos::PowerPointParaFormat para{};
    EXPECT_EQ(slide->GetTextBlockParaFmtRun(1, 0xFFFFFFFF, 2, &length, &level, &para),
              bos::kErrPptNoSuchRun);
    // The stored index has only four bits, so it wraps. A 0 that follows 15 means 16 and the next
    // 1 means 17, which is why the runs have to be read in order.
    const uint32_t indices[] = {15, 16, 17};
    for (uint16_t run = 0; run < 3; ++run) {
        bos::PowerPointCharFormat chars{};
        ASSERT_EQ(slide->GetTextBlockCharFmtRun(1, 0xFFFFFFFF, run, &length, &chars), 0u);
        EXPECT_EQ(length, 2u);
        EXPECT_EQ(chars.extParaIndex, indices[run]);
    }
    // The list gave blocks 0 to 2, so the text box becomes block 3.
    ASSERT_EQ(slide->AddTextboxesAsTextBlocks(), 0u);
    const struct {
        uint32_t offset;
        const char* want;
    } numbers[] = {{0, "1."}, {2, "2."}, {4, "1."}, {6, "3."}};
    // The offsets are the first characters of the four paragraphs. The paragraph at level 1 starts
    // a count of its own and does not break the outer one, so the last paragraph is 3.
    for (const auto& n : numbers) {
        VString text;
        // Set to true beforehand so that the call has to clear it: a numbered paragraph shows its
        // number in place of a bullet.
        bool bullet = true;
        ASSERT_EQ(slide->GetTextBlockAutoNumber(3, 0xFFFFFFFF, n.offset, &text, &bullet), 0u);
        EXPECT_FALSE(bullet);
        EXPECT_EQ(std::string(text.GetNarrowStringPointer(), text.GetNumBytes()), n.want)
            << n.offset;
    }
    // The body without a bullet has no number.
    VString none;
    bool bullet = true;
    ASSERT_EQ(slide->GetTextBlockAutoNumber(2, 0xFFFFFFFF, 0, &none, &bullet), 0u);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(bullet);
}

} // namespace ppt_slides_test
