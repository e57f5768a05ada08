// The slides of an opened package and their notes: notes text through the slide interface for
// every kind of notes page (none, no body, empty body, a missing part, no relationships), the
// notes view's flattening agreeing with it, notes edits reaching the working copy, the slide size,
// the layout chain, and the active slide kept in the slide cache. Through the module interface,
// the notes view's text of binary and package decks where some slides have no notes.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/containers.h"
#include "core/scratch.h"
#include "core/vfile.h"
#include "ppt_edit_fuzz.h"
#include "pptx_test_fakes.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/selection.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/sgw.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-notes.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-slide-cache.h"
#include "testsupport/scoped-dir.h"

namespace pptx_notes_test {

namespace bos = Brommel_Ostrane_Stagewell;

// Pasted into the root element of the presentation, master, layout, slide and notes parts, so the
// a:, r: and p: prefixes used in their bodies resolve. The theme part declares its own namespace.
const char* const kNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships\" "
                        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Rels puts a short type after this, so "slide" becomes the full relationship type. The trailing
// slash is needed for that.
const char* const kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds a relationships part. Each inner vector must hold three strings in the order id, short
// type, target, because the loop reads r[0] to r[2] without checking the size. The strings go in
// unescaped, so they must not hold XML special characters. A target is written relative to the
// part that owns the relationships, as in "../theme/theme1.xml" from a master.
std::string Rels(const std::vector<std::vector<std::string>>& rels) {
    std::string out = "<?xml version=\"1.0\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& r : rels)
        out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRelBase + r[1] + "\" Target=\"" +
               r[2] + "\"/>";
    return out + "</Relationships>";
}

// Wraps shapes in the common slide data that slides, layouts, masters and notes pages share. The
// group shape itself takes id 1, which is why the placeholders in this package are numbered from
// 2. An empty string gives a valid tree without shapes.
std::string Tree(const std::string& shapes) {
    return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
           "</p:nvGrpSpPr><p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld>";
}

/// A placeholder shape; `paragraphs` null for one without a text body.
std::string Placeholder(int id, const char* type, const std::vector<std::string>* paragraphs) {
    // The same number serves as shape id and placeholder idx, so two placeholders in one tree need
    // different ids.
    std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
                      "\" name=\"s\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"" + type + "\" idx=\"" +
                      std::to_string(id) + "\"/></p:nvPr></p:nvSpPr><p:spPr/>";
    // Null and empty are different cases: a null pointer leaves out the text body altogether,
    // while a vector holding one empty string gives a body with one empty paragraph.
    if (paragraphs) {
        out += "<p:txBody><a:bodyPr/><a:lstStyle/>";
        // An empty string becomes a paragraph without a run. Any other string becomes exactly one
        // run, which is why paragraph and run lengths coincide in the notes block test. The text
        // is not escaped.
        for (const std::string& p : *paragraphs)
            out += p.empty() ? "<a:p/>"
                             : "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + p + "</a:t></a:r></a:p>";
        out += "</p:txBody>";
    }
    return out + "</p:sp>";
}

/// What each slide's notes page is.
enum class Notes { kText, kNone, kNoBody, kEmptyBody, kMissingPart, kNoRels };

// The paragraphs are read for kText and kNoRels alone; with the other kinds Package ignores them,
// so they are left empty there.
struct SlideSpec {
    Notes notes;
    std::vector<std::string> paragraphs; // of the notes body
};

/// A package with one master, one layout, a theme and the given slides, each titled "Slide N".
std::vector<pptx_test_support::ZipEntrySpec> Package(const std::vector<SlideSpec>& slides) {
    // The order of entries follows the package from its root down: content types, root
    // relationships, presentation, theme, master, layout, then the slides with their notes pages.
    std::vector<pptx_test_support::ZipEntrySpec> files;
    // The presentation part alone has its own content type. Slides, notes pages and the rest fall
    // under the plain XML default, so the parts are reachable by their relationships and not by
    // their content types.
    std::string types =
        "<?xml version=\"1.0\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>";
    files.push_back({"[Content_Types].xml", types});
    files.push_back({"_rels/.rels", Rels({{"rId1", "officeDocument", "ppt/presentation.xml"}})});
    std::string list;
    std::vector<std::vector<std::string>> presRels = {
        {"rId1", "slideMaster", "slideMasters/slideMaster1.xml"},
        {"rId2", "theme", "theme/theme1.xml"}};
    // Slide relationship ids start at rId10 to stay clear of rId1 and rId2, which the master and
    // the theme take. Slide ids start at 256, so slide index 0 has id 256, a value the cache test
    // relies on. File names count from 1: index 0 is slide1.xml.
    for (size_t i = 0; i < slides.size(); ++i) {
        const std::string rid = "rId" + std::to_string(i + 10);
        list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + rid + "\"/>";
        presRels.push_back({rid, "slide", "slides/slide" + std::to_string(i + 1) + ".xml"});
    }
    // The master id 2147483648 and the slide size written here are the numbers
    // SlidesKnowTheirSizeAndLayout expects back, so a change here needs one there.
    files.push_back({"ppt/presentation.xml",
                     std::string("<?xml version=\"1.0\"?><p:presentation ") + kNs +
                         "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                         "</p:sldMasterIdLst><p:sldIdLst>" +
                         list +
                         "</p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\"/>"
                         "<p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"});
    files.push_back({"ppt/_rels/presentation.xml.rels", Rels(presRels)});
    files.push_back({"ppt/theme/theme1.xml",
                     "<?xml version=\"1.0\"?><a:theme "
                     "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                     "name=\"T\"><a:themeElements><a:clrScheme name=\"C\"><a:dk1><a:srgbClr "
                     "val=\"000000\"/></a:dk1></a:clrScheme><a:fontScheme name=\"F\"><a:majorFont>"
                     "<a:latin typeface=\"Georgia\"/></a:majorFont><a:minorFont><a:latin "
                     "typeface=\"Verdana\"/></a:minorFont></a:fontScheme></a:themeElements>"
                     "</a:theme>"});
    // The layout id 2147483649 is what a slide reports as its master slide id, since each slide's
    // relationships lead to this layout. The layout leads on to the master through its own
    // relationships.
    files.push_back({"ppt/slideMasters/slideMaster1.xml",
                     std::string("<?xml version=\"1.0\"?><p:sldMaster ") + kNs + ">" + Tree("") +
                         "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
                         "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" "
                         "accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
                         "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst>"
                         "<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
                         "</p:sldMaster>"});
    files.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                     Rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                           {"rId2", "theme", "../theme/theme1.xml"}})});
    files.push_back(
        {"ppt/slideLayouts/slideLayout1.xml", std::string("<?xml version=\"1.0\"?><p:sldLayout ") +
                                                  kNs + ">" + Tree("") + "</p:sldLayout>"});
    files.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                     Rels({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}})});
    // Slides come in a second pass because the presentation part had to list all of them first.
    // Both passes derive names from the same index, so the targets in the presentation's
    // relationships match the entries added here.
    for (size_t i = 0; i < slides.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const std::vector<std::string> title = {"Slide " + n};
        files.push_back({"ppt/slides/slide" + n + ".xml",
                         std::string("<?xml version=\"1.0\"?><p:sld ") + kNs + ">" +
                             Tree(Placeholder(2, "title", &title)) + "</p:sld>"});
        std::vector<std::vector<std::string>> rels = {
            {"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}};
        // The kinds part ways step by step: kNone has no notes relationship, kMissingPart has one
        // that points at a part which is not written, and the remaining kinds get a real notes
        // part.
        const Notes kind = slides[i].notes;
        if (kind != Notes::kNone)
            rels.push_back({"rId2", "notesSlide", "../notesSlides/notesSlide" + n + ".xml"});
        files.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels", Rels(rels)});
        // Leaves before the notes part is written but after the slide's relationships are, so with
        // kMissingPart the package holds a dangling target.
        if (kind == Notes::kNone || kind == Notes::kMissingPart)
            continue;
        // Each notes page that is written has the slide image placeholder. For kNoBody it is the
        // sole shape, which gives a page with a shape but nowhere to put text.
        std::string shapes = Placeholder(2, "sldImg", nullptr);
        if (kind == Notes::kText || kind == Notes::kNoRels)
            shapes += Placeholder(3, "body", &slides[i].paragraphs);
        // One empty paragraph, as opposed to no body at all. Reading gives the same empty note for
        // both, but typing differs: text goes into this body, while a page without a body takes
        // none.
        if (kind == Notes::kEmptyBody) {
            const std::vector<std::string> empty = {""};
            shapes += Placeholder(3, "body", &empty);
        }
        files.push_back({"ppt/notesSlides/notesSlide" + n + ".xml",
                         std::string("<?xml version=\"1.0\"?><p:notes ") + kNs + ">" +
                             Tree(shapes) + "</p:notes>"});
        // With kNoRels the slide still points at its notes page and just the way back from the
        // page to the slide is absent. The tests expect such a note to be read as usual.
        if (kind != Notes::kNoRels)
            files.push_back({"ppt/notesSlides/_rels/notesSlide" + n + ".xml.rels",
                             Rels({{"rId1", "slide", "../slides/slide" + n + ".xml"}})});
    }
    return files;
}

// One package on disk, opened in a model, with everything the model needs kept alive beside it.
// The destructor body closes and releases the model before the members go, and members go in
// reverse order, so the file and the platform outlive the model and the directory goes last.
struct OpenPackage {
    testsupport::ScopedDir dir;
    std::unique_ptr<pptx_test_support::FakePlatform> platform;
    VFile file;
    // Held by one reference, which the destructor gives back with Release; it must not be deleted
    // directly.
    bos::DXmlPowerPointFile* model = new bos::DXmlPowerPointFile();

    explicit OpenPackage(const std::vector<SlideSpec>& slides) {
        // The scratch directory has to exist before the platform is given its path. It sits beside
        // deck.pptx in the same scoped directory, so both vanish together.
        std::filesystem::create_directory(dir.path() / "scratch");
        platform = std::make_unique<pptx_test_support::FakePlatform>(
            (dir.path() / "scratch").string() + "/");
        const std::string path = (dir.path() / "deck.pptx").string();
        EXPECT_TRUE(pptx_test_support::WriteZip(path, Package(slides)));
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        // The result is stored and not asserted, because a fatal googletest assertion cannot be
        // used in a constructor. Each test therefore checks `opened` before it touches the model.
        opened = model->OpenFile(&file, platform.get(), nullptr, nullptr);
    }
    ~OpenPackage() {
        (void)model->CloseFile();
        model->Release();
    }
    /// Slide `index` with a reference the holder gives back.
    bos::DXmlPowerPointSlide* Slide(uint16_t index) {
        // Goes from index to slide id to slide, since the model hands out slides by id. A failure
        // is recorded as a test failure but does not stop the caller, who may get null and has to
        // check for it. The result belongs in a Held, which gives the reference back.
        uint32_t id = 0;
        EXPECT_EQ(model->GetSlideID(index, &id, false), kResultOk);
        bos::DXmlPowerPointSlide* slide = nullptr;
        EXPECT_EQ(model->GetXmlSlide(id, &slide), kResultOk);
        return slide;
    }
    ResultCode opened = kResultOk;
};

// Owns one slide reference and gives it back at the end of the scope; null is allowed. It must not
// be copied, since both copies would release the same reference. Declare it after the OpenPackage
// it came from, so that the slide is released before the model is closed.
struct Held {
    bos::DXmlPowerPointSlide* slide;
    ~Held() {
        if (slide)
            slide->Release();
    }
};

// Reads a whole note into a string. GetNote hands over an array that is freed here with delete[].
// Both a null text and a zero length come back as an empty string, so the result code goes out
// separately to tell an empty note from a failed read.
std::u16string Note(bos::ISlide* slide, ResultCode* rc) {
    uint16_t* text = nullptr;
    uint32_t length = 0;
    *rc = slide->GetNote(&text, &length);
    // The length decides how much is taken, not a terminator. With null text the length is forced
    // to 0, so a stale length cannot make the copy run past the empty literal.
    std::u16string out(text ? reinterpret_cast<const char16_t*>(text) : u"", text ? length : 0);
    delete[] text;
    return out;
}

// The list holds bare pointers and the caller of a flattener owns the blocks. They are deleted
// first and the list is cleared afterwards, so it keeps no pointers to deleted blocks.
void FreeBlocks(DList<bos::CharacterBlock*>* blocks) {
    for (unsigned i = 0; i < blocks->GetCount(); ++i) {
        bos::CharacterBlock* block = nullptr;
        if (blocks->GetItem(i, &block) == kResultOk)
            delete block;
    }
    blocks->Clear();
}

// One slide of each kind, in the order of the enum, and the tests refer to them by index. Slide
// 0's note is 22 units long: 10 for "First note", 1 for the paragraph mark, 11 for "second line".
// Slide 5's "Lone" is 4. Offsets in the edit tests are counted from these texts, so new kinds
// belong at the end.
const std::vector<SlideSpec> kKinds = {
    {Notes::kText, {"First note", "second line"}},
    {Notes::kNone, {}},
    {Notes::kNoBody, {}},
    {Notes::kEmptyBody, {}},
    {Notes::kMissingPart, {}},
    {Notes::kNoRels, {"Lone"}},
};

TEST(PptxNotes, EveryKindOfNotesPageThroughTheSlide) {
    OpenPackage deck(kKinds);
    ASSERT_EQ(deck.opened, kResultOk);
    // Paragraphs are joined by a carriage return, with none after the last. A page without a body,
    // an empty body and a missing part all read as "no note" with a good result code, not as
    // errors.
    const struct {
        uint16_t slide;
        bool has;
        std::u16string text;
    } cases[] = {
        {0, true, u"First note\rsecond line"},
        {1, false, u""},
        {2, false, u""},
        {3, false, u""},
        {4, false, u""},
        {5, true, u"Lone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slide);
        Held held{deck.Slide(c.slide)};
        ASSERT_NE(held.slide, nullptr);
        // Starts as the opposite of the expected answer, so a call that returns success without
        // writing its result fails the next check.
        bool has = !c.has;
        EXPECT_EQ(held.slide->HasNote(&has), kResultOk);
        EXPECT_EQ(has, c.has);
        ResultCode rc = 0;
        EXPECT_EQ(Note(held.slide, &rc), c.text);
        EXPECT_EQ(rc, kResultOk);
        // Asked without a buffer: the note's length, its final paragraph mark not counted.
        uint32_t copied = 99;
        EXPECT_EQ(held.slide->GetNoteInParts(0, nullptr, 0, &copied), kResultOk);
        EXPECT_EQ(copied, c.text.size());
    }
}

// The notes are text block 0x8000 of the slide interface: text, paragraphs and runs of the notes
// body, with a body's defaults, and "no such run" past the last.
TEST(PptxNotes, NotesBlockThroughTheSlideInterface) {
    OpenPackage deck(kKinds);
    ASSERT_EQ(deck.opened, kResultOk);
    Held held{deck.Slide(0)};
    ASSERT_NE(held.slide, nullptr);
    uint16_t* raw = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(held.slide->GetTextBlockText(bos::kXmlNotesBlock, &raw, &length), kResultOk);
    // The text comes as an array the caller frees, so it is taken over at once and a failing check
    // cannot leak it.
    std::unique_ptr<uint16_t[]> text(raw);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(raw), length),
              u"First note\rsecond line");
    // Run 0 is "First note" with its paragraph mark, 10 + 1 = 11. Run 1 is "second line", also 11,
    // but without a mark. Run 2 is one past the last and must be refused by the paragraph and the
    // character call alike.
    const struct {
        uint16_t run;
        ResultCode rc;
        uint32_t paraLength;
        uint32_t runLength;
    } cases[] = {
        {0, kResultOk, 11, 11},
        {1, kResultOk, 11, 11}, // the final mark is not counted
        {2, bos::kErrPptNoSuchRun, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        uint32_t runLength = 0;
        // Preset to a value other than the expected 0, so that the level check shows the call
        // wrote it.
        uint16_t level = 9;
        bos::PowerPointParaFormat para{};
        EXPECT_EQ(held.slide->GetTextBlockParaFmtRun(bos::kXmlNotesBlock, 0xFFFFFFFF, c.run,
                                                     &runLength, &level, &para),
                  c.rc);
        bos::PowerPointCharFormat chars{};
        uint32_t charLength = 0;
        EXPECT_EQ(held.slide->GetTextBlockCharFmtRun(bos::kXmlNotesBlock, 0xFFFFFFFF, c.run,
                                                     &charLength, &chars),
                  c.rc);
        // After a refused run the outputs mean nothing, so the format checks are skipped.
        if (c.rc != kResultOk)
            continue;
        // Paragraph and character runs have the same lengths here because each paragraph was
        // written with a single run.
        EXPECT_EQ(runLength, c.paraLength);
        EXPECT_EQ(level, 0u);
        EXPECT_EQ(charLength, c.runLength);
        // A body's defaults: 18 points, its text in by one level's indent.
        EXPECT_TRUE(chars.mask & bos::kPptCharSize);
        EXPECT_EQ(chars.size, 18u);
        EXPECT_TRUE(para.mask & bos::kPptParaLeftMargin);
        EXPECT_EQ(para.leftMargin, bos::kXmlDefaultLevelIndent);
    }
    // A slide without notes has no such block.
    Held bare{deck.Slide(1)};
    ASSERT_NE(bare.slide, nullptr);
    // Still points at the array that `text` owns. It is reset so that the null check below tells
    // whether the refused call left the pointer alone.
    raw = nullptr;
    EXPECT_EQ(bare.slide->GetTextBlockText(bos::kXmlNotesBlock, &raw, &length),
              bos::kErrPptxNoTextBlock);
    EXPECT_EQ(raw, nullptr);
}

TEST(PptxNotes, NoteSlicesNeverCountTheFinalMark) {
    OpenPackage deck(kKinds);
    ASSERT_EQ(deck.opened, kResultOk);
    Held held{deck.Slide(0)};
    ASSERT_NE(held.slide, nullptr);
    // The note's offsets run from 0 to 21: "note" is at 6 to 9, the paragraph mark at 10, "line"
    // at 18 to 21. Offset 22 is thus the first one past the text. Reading from there or beyond is
    // a success with nothing copied.
    const struct {
        uint32_t offset;
        uint32_t capacity;
        uint32_t copied;
        std::u16string text;
    } cases[] = {
        {6, 4, 4, u"note"},   // inside
        {18, 10, 4, u"line"}, // to the end: the mark and the terminator are not counted
        {22, 5, 0, u""},      // at the mark
        {40, 5, 0, u""},      // past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // Filled with a value that does not occur in the note, so units the call claims to have
        // copied but did not write fail the comparison.
        std::vector<uint16_t> buffer(c.capacity, 0xFFFF);
        uint32_t copied = 99;
        EXPECT_EQ(held.slide->GetNoteInParts(c.offset, buffer.data(), c.capacity, &copied),
                  kResultOk);
        EXPECT_EQ(copied, c.copied);
        // The comparison covers the expected count of units alone; what the call leaves in the
        // rest of the buffer is not looked at.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), c.copied),
                  c.text);
    }
}

TEST(PptxNotes, NotesViewFlatteningAgreesWithTheSlides) {
    OpenPackage deck(kKinds);
    ASSERT_EQ(deck.opened, kResultOk);
    DList<bos::CharacterBlock*> blocks;
    ASSERT_EQ(deck.model->FlattenNoteText(&blocks), kResultOk);
    // One entry per slide, each as long as its note and the closing mark.
    ASSERT_EQ(blocks.GetCount(), kKinds.size());
    // Slides without a note have an entry too, so the list index and the slide index are the same
    // number.
    for (uint16_t i = 0; i < kKinds.size(); ++i) {
        SCOPED_TRACE(i);
        bos::CharacterBlock* block = nullptr;
        ASSERT_EQ(blocks.GetItem(i, &block), kResultOk);
        EXPECT_EQ(block->slide, i);
        Held held{deck.Slide(i)};
        ResultCode rc = 0;
        // For slide 0 this is 22 + 1 = 23; for a slide without a note it is 0 + 1 = 1.
        EXPECT_EQ(block->length, Note(held.slide, &rc).size() + 1);
    }
    // The flattener's blocks belong to the caller.
    FreeBlocks(&blocks);
}

TEST(PptxNotes, NotesEditReachesTheNotesView) {
    OpenPackage deck(kKinds);
    ASSERT_EQ(deck.opened, kResultOk);
    Held held{deck.Slide(0)};
    ASSERT_NE(held.slide, nullptr);
    bos::PptSelection selection{};
    // Offsets 6 to 10 enclose the second word, "note"; the end offset is exclusive.
    selection.start = {0, bos::kPptNoteBlock, 6};
    selection.end = {0, bos::kPptNoteBlock, 10};
    const uint16_t text[] = {'t', 'e', 'x', 't'};
    int32_t change = 0;
    // Starts as true so that the check below shows the call cleared it: text in the notes is not a
    // title.
    bool isTitle = true;
    // No StartTextChange and EndTextChange surround this edit; it asks for its own undo step by
    // flag. The later edits that pass 0 as flags run inside a step opened by the test.
    ASSERT_EQ(held.slide->SetTextBlockText(&selection, text, 4, bos::kXmlEditNewUndoStep, &change,
                                           &isTitle),
              kResultOk);
    EXPECT_FALSE(isTitle);
    ResultCode rc = 0;
    EXPECT_EQ(Note(held.slide, &rc), u"First text\rsecond line");
    // The view reads the working copy, which the edit reached through the flush.
    DList<bos::CharacterBlock*> blocks;
    ASSERT_EQ(deck.model->FlattenNoteText(&blocks), kResultOk);
    bos::CharacterBlock* first = nullptr;
    ASSERT_EQ(blocks.GetItem(0, &first), kResultOk);
    // Four units replaced four, so the note is still 10 + 1 + 11 = 22 units, and the closing mark
    // makes 23.
    EXPECT_EQ(first->length, 23u);
    FreeBlocks(&blocks);

    // Backspace at the start of the notes changes nothing.
    selection.start = {0, bos::kPptNoteBlock, 0};
    // An empty selection at offset 0 leaves a backward delete nothing before it to remove. That is
    // a success with a change of 0, not an error.
    selection.end = selection.start;
    EXPECT_EQ(held.slide->SetTextBlockText(&selection, nullptr, 0, bos::kXmlEditBackwardDelete,
                                           &change, &isTitle),
              kResultOk);
    EXPECT_EQ(change, 0);
    EXPECT_EQ(Note(held.slide, &rc), u"First text\rsecond line");
}

// Undo and redo reach the notes through the slide, which passes the model's commands on.
TEST(PptxNotes, UndoAndRedoOfANotesEdit) {
    OpenPackage deck(kKinds);
    ASSERT_EQ(deck.opened, kResultOk);
    Held held{deck.Slide(0)};
    ASSERT_NE(held.slide, nullptr);
    bos::PptSelection selection{};
    // Offsets 0 to 6 cover "First " with its space, so replacing them by "A" joins it to the next
    // word: "Anote".
    selection.start = {0, bos::kPptNoteBlock, 0};
    selection.end = {0, bos::kPptNoteBlock, 6};
    const uint16_t text[] = {'A'};
    ASSERT_EQ(deck.model->StartTextChange(), kResultOk);
    // The last two outputs, the change in length and the title flag, may be null when the caller
    // does not want them.
    ASSERT_EQ(held.slide->SetTextBlockText(&selection, text, 1, 0, nullptr, nullptr), kResultOk);
    ASSERT_EQ(deck.model->EndTextChange(), kResultOk);
    ResultCode rc = 0;
    EXPECT_EQ(Note(held.slide, &rc), u"Anote\rsecond line");

    // The log is the model's own and is not released here.
    bos::DXmlGenericChange* log = deck.model->GetGenericChange();
    ASSERT_NE(log, nullptr);
    // Undo by hand takes three steps in this order: load the previous change, broadcast it so that
    // the slides apply it, then clear what was loaded. The held slide is not fetched again, so it
    // must have taken the change through the broadcast. Later tests use the model's Undo and Redo
    // instead.
    ASSERT_EQ(log->LoadPreviousChange(), kResultOk);
    ASSERT_EQ(deck.model->BroadcastModelChange(bos::kXmlUndoChange), kResultOk);
    ASSERT_EQ(log->ClearLoadedChange(), kResultOk);
    EXPECT_EQ(Note(held.slide, &rc), u"First note\rsecond line");

    // Redo is the same sequence with the next change loaded and the redo command broadcast.
    ASSERT_EQ(log->LoadNextChange(), kResultOk);
    ASSERT_EQ(deck.model->BroadcastModelChange(bos::kXmlRedoChange), kResultOk);
    ASSERT_EQ(log->ClearLoadedChange(), kResultOk);
    EXPECT_EQ(Note(held.slide, &rc), u"Anote\rsecond line");
}

TEST(PptxNotes, TypingIntoMissingNotesMakesANotesPage) {
    OpenPackage deck(kKinds);
    ASSERT_EQ(deck.opened, kResultOk);
    const struct {
        uint16_t slide;
        bool made;
    } cases[] = {
        {1, true},  // no notes page: one is made for the text
        {2, false}, // a page without a body takes no text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slide);
        {
            // This scope ends before the caches are cleared, so the test holds no reference to the
            // edited slide when it is fetched again.
            Held held{deck.Slide(c.slide)};
            ASSERT_NE(held.slide, nullptr);
            bos::PptSelection selection{};
            selection.start = {c.slide, bos::kPptNoteBlock, 0};
            selection.end = selection.start;
            const uint16_t text[] = {'x'};
            int32_t change = 5;
            ASSERT_EQ(deck.model->StartTextChange(), kResultOk);
            // Both cases return success, even where the page takes no text. The difference shows
            // in HasNote and in the text read back, not in the result code.
            EXPECT_EQ(held.slide->SetTextBlockText(&selection, text, 1, 0, &change, nullptr),
                      kResultOk);
            ASSERT_EQ(deck.model->EndTextChange(), kResultOk);
            bool has = !c.made;
            EXPECT_EQ(held.slide->HasNote(&has), kResultOk);
            EXPECT_EQ(has, c.made);
            // A selection past the notes is refused.
            selection.end.offset = 3;
            EXPECT_NE(held.slide->SetTextBlockText(&selection, text, 1, 0, &change, nullptr),
                      kResultOk);
        }
        // Read again from the working copies, the slide finds its notes through its
        // relationships.
        ASSERT_EQ(deck.model->Flush(), kResultOk);
        // Has to come after the flush, which puts the edit into the working copies. Slide(),
        // called next, then has to build the slide from those parts and not from memory.
        deck.model->ClearSlideCaches();
        Held again{deck.Slide(c.slide)};
        ASSERT_NE(again.slide, nullptr);
        ResultCode rc = 0;
        EXPECT_EQ(Note(again.slide, &rc), c.made ? u"x" : u"");
        EXPECT_EQ(rc, kResultOk);
    }
}

/// What a fresh open of a copy of the deck as it stands says of each slide's note.
std::vector<bool> FreshAnswers(OpenPackage& deck) {
    // Numbers the copies across calls, so that each call writes a new file and does not reopen or
    // overwrite an earlier one.
    static int copies = 0;
    const std::string copy = (deck.dir.path() / ("copy" + std::to_string(++copies) + ".pptx"));
    VFile target;
    EXPECT_EQ(target.Init(copy.c_str()), kResultOk);
    EXPECT_EQ(deck.model->CopyFileAs(&target), kResultOk);
    // The reopened model gets its own scratch directory and platform, so it shares no working
    // files with the deck under test and its answers come from the saved copy alone.
    testsupport::ScopedDir scratch;
    pptx_test_support::FakePlatform platform(scratch.str() + "/");
    auto* reopened = new bos::DXmlPowerPointFile();
    VFile file;
    EXPECT_EQ(file.Init(copy.c_str()), kResultOk);
    EXPECT_EQ(reopened->OpenFile(&file, &platform, nullptr, nullptr), kResultOk);
    std::vector<bool> out;
    for (uint16_t i = 0; i < kKinds.size(); ++i) {
        uint32_t id = 0;
        EXPECT_EQ(reopened->GetSlideID(i, &id, false), kResultOk);
        bos::DXmlPowerPointSlide* slide = nullptr;
        EXPECT_EQ(reopened->GetXmlSlide(id, &slide), kResultOk);
        Held held{slide};
        bool has = false;
        // A slide that could not be fetched counts as a failed check but still adds an answer, so
        // the vector keeps one entry per slide and can be compared by index.
        EXPECT_EQ(slide ? slide->HasNote(&has) : kErrBadArgument, kResultOk);
        out.push_back(has);
    }
    EXPECT_EQ(reopened->CloseFile(), kResultOk);
    reopened->Release();
    return out;
}

/// The model's answers, its slides unloaded first (unless a change step is open) so that none
/// can answer for itself.
std::vector<bool> ModelAnswers(OpenPackage& deck, bool unload = true) {
    // The flush comes first so that pending edits are in the working copies before the slides are
    // dropped. Pass false inside an open change step, or to ask the model exactly as the last step
    // left it.
    if (unload) {
        EXPECT_EQ(deck.model->Flush(), kResultOk);
        deck.model->ClearSlideCaches();
    }
    std::vector<bool> out;
    for (uint16_t i = 0; i < kKinds.size(); ++i) {
        bool has = false;
        // Asks the model by index and not the slide, which is the path under test: the model keeps
        // its own answers and they must stay in step with edits.
        EXPECT_EQ(deck.model->SlideHasNote(i, &has), kResultOk);
        out.push_back(has);
    }
    return out;
}

/// Replaces [start, end) of slide `slide`'s note with `text`.
ResultCode EditNote(OpenPackage& deck, uint16_t slide, uint32_t start, uint32_t end,
                    const std::u16string& text, uint32_t flags) {
    // The slide is held just for this edit. Start and end count units in the note as it stands, so
    // a caller making several edits has to allow for the ones before. The caller also opens and
    // closes the change step.
    Held held{deck.Slide(slide)};
    if (!held.slide)
        return kErrBadArgument;
    bos::PptSelection selection{};
    selection.start = {slide, bos::kPptNoteBlock, start};
    selection.end = {slide, bos::kPptNoteBlock, end};
    // Undo and redo go back to the step's selections, which the model's selection gives.
    (void)deck.model->SetSelection(&selection);
    OSTX_TRY(held.slide->SetTextBlockText(&selection,
                                          reinterpret_cast<const uint16_t*>(text.data()),
                                          uint32_t(text.size()), flags, nullptr, nullptr));
    // Moves the selection to a caret behind the new text, as typing would. "x" typed at 0 leaves
    // it at 1; emptying 0 to 22 leaves it at 0.
    selection.start.offset += uint32_t(text.size());
    selection.end = selection.start;
    return deck.model->SetSelection(&selection);
}

// The open's answers cost no slide load, and every edit that adds, empties or removes a note,
// its undo and its redo, leaves the model answering as the slides read afresh do. The answers
// are asked after every step, so a step that leaves an old answer standing shows.
TEST(PptxNotes, WhetherASlideHasANoteFollowsEditsUndoAndRedo) {
    OpenPackage deck(kKinds);
    ASSERT_EQ(deck.opened, kResultOk);
    deck.model->ClearSlideCaches();
    EXPECT_EQ(ModelAnswers(deck), (std::vector<bool>{true, false, false, false, false, true}));
    // ModelAnswers cleared the caches before asking, so a non-null entry at this point could come
    // only from answering.
    for (uint32_t i = 0; i < deck.model->GetSlideCache()->GetCount(); ++i)
        EXPECT_EQ(deck.model->GetSlideCache()->GetEntry(i), nullptr) << "slide loaded to answer";

    enum Action { kEdit, kUndo, kRedo };
    // The steps build on each other and share one undo history, so their order matters. The first
    // three edits change the answers of slides 1, 3 and 0, giving undo and redo something to turn
    // back. The 22 and the 4 are the full lengths of the notes on slides 0 and 5.
    const struct {
        const char* name;
        Action action;
        uint16_t slide;
        uint32_t start, end;
        std::u16string text;
        int has; // the edited slide's answer afterwards; -1 where only the agreement counts
    } steps[] = {
        {"typed into a slide without a notes page", kEdit, 1, 0, 0, u"x", 1},
        {"typed into an empty body", kEdit, 3, 0, 0, u"y", 1},
        {"a note emptied", kEdit, 0, 0, 22, u"", 0},
        {"an undo", kUndo, 0, 0, 0, u"", -1},
        {"a redo", kRedo, 0, 0, 0, u"", -1},
        {"two undos", kUndo, 0, 0, 0, u"", -1},
        {"", kUndo, 0, 0, 0, u"", -1},
        {"a redo after them", kRedo, 0, 0, 0, u"", -1},
        {"the other note emptied", kEdit, 5, 0, 4, u"", 0},
    };
    std::vector<bool> before = ModelAnswers(deck);
    unsigned undoRedoChanges = 0; // steps of undo or redo that changed an answer
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.action == kEdit) {
            ASSERT_EQ(deck.model->StartTextChange(), kResultOk);
            ASSERT_EQ(EditNote(deck, step.slide, step.start, step.end, step.text, 0), kResultOk);
            ASSERT_EQ(deck.model->EndTextChange(), kResultOk);
        } else {
            ASSERT_EQ(step.action == kUndo ? deck.model->Undo() : deck.model->Redo(), kResultOk);
        }
        // The saved copy is the yardstick: the model's own answers are compared with it after each
        // step, without unloading anything in between.
        const std::vector<bool> fresh = FreshAnswers(deck);
        if (step.has >= 0)
            EXPECT_EQ(fresh[step.slide], step.has == 1);
        EXPECT_EQ(ModelAnswers(deck, false), fresh);
        // Counts an undo or redo only if some slide's answer differs from the one after the step
        // before.
        undoRedoChanges += step.action != kEdit && fresh != before ? 1 : 0;
        before = fresh;
    }

    // Without this, undo and redo that did nothing would pass, since model and copy would still
    // agree. Five of the steps are undo or redo, and at least two of them must change an answer.
    EXPECT_GE(undoRedoChanges, 2u);

    // Typing goes on inside one open step: no step starts or ends between the two edits.
    ASSERT_EQ(deck.model->StartTextChange(), kResultOk);
    // Slide 1 still holds the "x" typed in the first step, so the caret at 1 is at its end and the
    // note becomes "xz".
    ASSERT_EQ(EditNote(deck, 1, 1, 1, u"z", 0), kResultOk);
    std::vector<bool> answers = ModelAnswers(deck, false);
    EXPECT_TRUE(answers[1]);
    // Offsets 0 to 2 cover both letters of "xz", which empties the note while the step is still
    // open. The model's answer has to follow at once and not wait for the step to end.
    ASSERT_EQ(EditNote(deck, 1, 0, 2, u"", 0), kResultOk);
    answers = ModelAnswers(deck, false);
    EXPECT_FALSE(answers[1]);
    ASSERT_EQ(deck.model->EndTextChange(), kResultOk);
    // These answers were taken before the step ended, so ending it must not change what is saved.
    EXPECT_EQ(answers, FreshAnswers(deck));

}

/// What a fresh open of a copy of the deck as it stands reads as slide `index`'s note.
std::u16string SavedNote(OpenPackage& deck, uint16_t index) {
    // A separate counter and file prefix from FreshAnswers, so the two kinds of copy cannot
    // collide in the same directory.
    static int copies = 0;
    const std::string copy = (deck.dir.path() / ("saved" + std::to_string(++copies) + ".pptx"));
    VFile target;
    EXPECT_EQ(target.Init(copy.c_str()), kResultOk);
    EXPECT_EQ(deck.model->CopyFileAs(&target), kResultOk);
    testsupport::ScopedDir scratch;
    pptx_test_support::FakePlatform platform(scratch.str() + "/");
    auto* reopened = new bos::DXmlPowerPointFile();
    VFile file;
    EXPECT_EQ(file.Init(copy.c_str()), kResultOk);
    EXPECT_EQ(reopened->OpenFile(&file, &platform, nullptr, nullptr), kResultOk);
    // Stays in place if the slide cannot be read, so a failure is not mistaken for an empty note,
    // which several cases expect.
    std::u16string out = u"<unread>";
    uint32_t id = 0;
    bos::DXmlPowerPointSlide* slide = nullptr;
    if (reopened->GetSlideID(index, &id, false) == kResultOk &&
        reopened->GetXmlSlide(id, &slide) == kResultOk && slide) {
        // Released at the end of this block, before the model is closed.
        Held held{slide};
        ResultCode rc = 0;
        out = Note(slide, &rc);
        EXPECT_EQ(rc, kResultOk);
    }
    EXPECT_EQ(reopened->CloseFile(), kResultOk);
    reopened->Release();
    return out;
}

// An edit of a note the deck already had is one undo step whichever comes first, the step or
// the move of the selection to the note, and also when the selection is set again inside the
// step (which closes it before the edit); undo brings the old text back in the slide, in the
// model's selection and in the saved package, and redo the new text. A title edit beside them
// shows the slide's own text taking the same way.
TEST(PptxNotes, EditsOfAnExistingNoteAreUndoneAndRedone) {
    enum Order { kStepFirst, kSelectionFirst, kSelectionAgain };
    // Start and end are offsets into `before`. For the insertion, 4 to 4 is the end of "Lone", so
    // "ly" gives "Lonely". For the title, 0 to 5 covers "Slide" and leaves " 1", giving "Page 1".
    // Block 0 is the title, the sole shape on these slides.
    const struct {
        const char* name;
        uint16_t slide;
        uint32_t block;
        uint32_t start, end;
        std::u16string text;
        std::u16string before, after;
    } edits[] = {
        {"deletion", 0, bos::kPptNoteBlock, 0, 6, u"", u"First note\rsecond line",
         u"note\rsecond line"},
        {"replacement", 0, bos::kPptNoteBlock, 6, 10, u"text", u"First note\rsecond line",
         u"First text\rsecond line"},
        {"insertion", 5, bos::kPptNoteBlock, 4, 4, u"ly", u"Lone", u"Lonely"},
        {"deletion of a whole note", 5, bos::kPptNoteBlock, 0, 4, u"", u"Lone", u""},
        {"typing into an empty body", 3, bos::kPptNoteBlock, 0, 0, u"y", u"", u"y"},
        {"typing into a slide without notes", 1, bos::kPptNoteBlock, 0, 0, u"x", u"", u"x"},
        {"title replacement", 0, 0, 0, 5, u"Page", u"Slide 1", u"Page 1"},
    };
    // Reads a note or another text block through the slide as the model hands it out now. Failures
    // come back as marker texts that match no expected value, so they show up in the comparison.
    auto read = [](OpenPackage& deck, uint16_t index, uint32_t block) {
        Held held{deck.Slide(index)};
        if (!held.slide)
            return std::u16string(u"<no slide>");
        if (block == bos::kPptNoteBlock) {
            ResultCode rc = 0;
            return Note(held.slide, &rc);
        }
        uint16_t* raw = nullptr;
        uint32_t length = 0;
        if (held.slide->GetTextBlockText(block, &raw, &length) != kResultOk)
            return std::u16string(u"<no block>");
        std::unique_ptr<uint16_t[]> text(raw);
        std::u16string out(reinterpret_cast<const char16_t*>(raw), length);
        // The expected texts are written without a closing paragraph mark, so one is dropped here
        // if the block's text ends with it.
        if (!out.empty() && out.back() == u'\r')
            out.pop_back();
        return out;
    };
    for (const auto& e : edits) {
        // Each pairing of edit and order gets a fresh deck, so no undo history carries over from
        // one to the next.
        for (const Order order : {kStepFirst, kSelectionFirst, kSelectionAgain}) {
            // Indexed by the enum's value, so the entries must stay in the order of Order.
            const char* const orders[] = {", step first", ", selection first",
                                          ", selection set again in the step"};
            SCOPED_TRACE(std::string(e.name) + orders[order]);
            OpenPackage deck(kKinds);
            ASSERT_EQ(deck.opened, kResultOk);
            // The edited slide is held throughout, as a view showing it would.
            Held held{deck.Slide(e.slide)};
            ASSERT_NE(held.slide, nullptr);
            bos::PptSelection selection{};
            selection.start = {e.slide, uint16_t(e.block), e.start};
            selection.end = {e.slide, uint16_t(e.block), e.end};
            // The two conditions together give the three orders: kStepFirst sets the selection
            // only inside the step, kSelectionFirst only before it, and kSelectionAgain both
            // times.
            if (order != kStepFirst)
                ASSERT_EQ(deck.model->SetSelection(&selection), kResultOk);
            ASSERT_EQ(deck.model->StartTextChange(), kResultOk);
            if (order != kSelectionFirst)
                ASSERT_EQ(deck.model->SetSelection(&selection), kResultOk);
            ASSERT_EQ(held.slide->SetTextBlockText(&selection,
                                                   reinterpret_cast<const uint16_t*>(e.text.data()),
                                                   uint32_t(e.text.size()), 0, nullptr, nullptr),
                      kResultOk);
            // The caret moves behind the new text while the step is still open, so the step also
            // covers the selection after the edit. For "ly" at 4 it ends up at 6.
            selection.start.offset += uint32_t(e.text.size());
            selection.end = selection.start;
            ASSERT_EQ(deck.model->SetSelection(&selection), kResultOk);
            ASSERT_EQ(deck.model->EndTextChange(), kResultOk);
            // Fatal, because the undo and redo checks below say nothing if the edit itself did not
            // take.
            ASSERT_EQ(read(deck, e.slide, e.block), e.after);

            EXPECT_EQ(deck.model->Undo(), kResultOk);
            EXPECT_EQ(read(deck, e.slide, e.block), e.before);
            // The selection goes back to where the edit found it.
            bos::PptSelection now{};
            // The slide and the block are compared, not the offset.
            ASSERT_EQ(deck.model->GetSelection(&now), kResultOk);
            EXPECT_EQ(now.start.slide, e.slide);
            EXPECT_EQ(now.start.block, e.block);
            // SavedNote reads notes, so the title edit is checked through the slide alone.
            if (e.block == bos::kPptNoteBlock)
                EXPECT_EQ(SavedNote(deck, e.slide), e.before);

            EXPECT_EQ(deck.model->Redo(), kResultOk);
            EXPECT_EQ(read(deck, e.slide, e.block), e.after);
            if (e.block == bos::kPptNoteBlock)
                EXPECT_EQ(SavedNote(deck, e.slide), e.after);
            // One step: a second undo finds nothing more of this edit to take back.
            EXPECT_EQ(deck.model->Undo(), kResultOk);
            // An undo with nothing left to take back still returns success and leaves the text as
            // it was.
            EXPECT_EQ(deck.model->Undo(), kResultOk);
            EXPECT_EQ(read(deck, e.slide, e.block), e.before);
        }
    }
}

TEST(PptxNotes, SlidesKnowTheirSizeAndLayout) {
    OpenPackage deck(kKinds);
    ASSERT_EQ(deck.opened, kResultOk);
    // A slide without notes is used, so the size and the layout chain do not depend on a notes
    // page.
    Held held{deck.Slide(1)};
    ASSERT_NE(held.slide, nullptr);
    uint32_t width = 0, height = 0;
    ASSERT_EQ(held.slide->GetDimensions(&width, &height), kResultOk);
    // 12,192,000 by 6,858,000 EMU in master units (576 to the inch).
    EXPECT_EQ(width, 7680u);
    EXPECT_EQ(height, 4320u);
    // The slide hangs from its layout, read from the slide's own relationships.
    uint32_t layout = 0;
    ASSERT_EQ(held.slide->GetMasterSlideID(&layout), kResultOk);
    // The id the master's layout list gives the layout. For a slide the "master slide" is its
    // layout, and for the layout it is the real master, as the next checks show.
    EXPECT_EQ(layout, 2147483649u);
    // The parent is borrowed: unlike a slide from Slide(), it is not released here.
    ASSERT_NE(held.slide->GetParent(), nullptr);
    uint32_t master = 0;
    ASSERT_EQ(held.slide->GetParent()->GetMasterSlideID(&master), kResultOk);
    EXPECT_EQ(master, 2147483648u);
}

TEST(PptxNotes, TheActiveSlideStaysInTheCache) {
    // Two more slides than the 15 expected to stay in the cache, so loading them all has to push
    // some out.
    std::vector<SlideSpec> slides(17, SlideSpec{Notes::kNone, {}});
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active);
        OpenPackage deck(slides);
        ASSERT_EQ(deck.opened, kResultOk);
        if (active) {
            // Slide 0 is made active since it is loaded first. The run without a selection shows
            // that it would otherwise be dropped.
            bos::PptSelection selection{};
            selection.start = {0, 0, 0};
            selection.end = selection.start;
            ASSERT_EQ(deck.model->SetSelection(&selection), kResultOk);
        }
        // Each slide is released before the next is loaded, so it is not a reference held by the
        // test that keeps slide 0 in the cache.
        for (uint16_t i = 0; i < 17; ++i) {
            Held held{deck.Slide(i)};
            ASSERT_NE(held.slide, nullptr);
            EXPECT_EQ(held.slide->IsActive(), active && i == 0);
        }
        bos::DXmlPowerPointSlideCache* cache = deck.model->GetSlideCache();
        ASSERT_NE(cache, nullptr);
        bool firstKept = false;
        uint32_t held = 0;
        // Entries may be null and are skipped. Those that are not null are borrowed from the cache
        // and are not released here.
        for (uint32_t e = 0; e < cache->GetCount(); ++e) {
            bos::DXmlPowerPointSlide* entry = cache->GetEntry(e);
            uint32_t id = 0;
            if (entry && entry->GetSlideID(&id) == kResultOk) {
                ++held;
                // 256 is the id Package gives the first slide.
                firstKept = firstKept || id == 256;
            }
        }
        // The number kept is the same in both runs. Keeping the active slide costs another slide
        // its place and does not make the cache grow.
        EXPECT_EQ(held, 15u);
        EXPECT_EQ(firstKept, active);
    }
}

/// The notes view's whole text as the module interface hands it out, piece by piece.
std::u16string NotesViewText(const std::string& path, ResultCode* rc) {
    // Each call below runs only if the ones before it succeeded, so the caller receives the first
    // failure. The text gathered up to then is returned with it.
    std::u16string out;
    sgw_file* file = nullptr;
    *rc = sgw_get_file_instance(nullptr, nullptr, &file);
    // Widens byte by byte, so the path has to be plain ASCII.
    const std::u16string wide(path.begin(), path.end());
    sgw_file_format_type format = kSgwFormatUnknown;
    if (*rc == kResultOk)
        *rc = sgw_file_open_file(file, reinterpret_cast<const uint16_t*>(wide.c_str()), nullptr,
                                 nullptr, &format);
    uint32_t count = 0;
    if (*rc == kResultOk)
        *rc = sgw_file_get_character_count(file, bos::kSgwViewNotes, &count);
    // Deliberately small compared with the text, so that reading in pieces is exercised: the 26
    // units of the package deck need at least four calls.
    uint16_t buffer[7];
    // The length gathered so far is the next offset, so pieces follow each other without gaps or
    // overlap.
    while (*rc == kResultOk && out.size() < count) {
        uint32_t copied = 0;
        *rc = sgw_file_get_plain_text(file, bos::kSgwViewNotes, uint32_t(out.size()), buffer, 7,
                                      &copied);
        // Zero copied would make the loop run forever, and more than 7 would read past the buffer.
        // Leaving early keeps the result code but returns a short text, which the caller's
        // comparison catches.
        if (copied == 0 || copied > 7)
            break;
        out.append(reinterpret_cast<const char16_t*>(buffer), copied);
    }
    // Also runs after a failed open, since the instance exists by then.
    if (file)
        sgw_release_file_instance(&file);
    return out;
}

TEST(SlidesNotesView, SlidesWithoutNotesReadAsEmptyNotes) {
    testsupport::ScopedDir dir;
    // Scratch files go below the test's own directory. The root is put back at the end, before
    // that directory goes out of scope.
    ScratchSetRoot((dir.path() / "root").c_str());
    // Three binary slides, the first with a note.
    const std::string ppt = (dir.path() / "deck.ppt").string();
    ppt_edit_fuzz::WriteDeck(ppt);
    // Packages: a note, none, a notes relationship to a missing part, an empty body.
    const std::string pptx = (dir.path() / "deck.pptx").string();
    // The packaged slides are picked by index from kKinds, in the order 0, 1, 4, 3. The empty
    // notes thus follow the real one and show up as bare marks at the end.
    ASSERT_TRUE(
        pptx_test_support::WriteZip(pptx, Package({kKinds[0], kKinds[1], kKinds[4], kKinds[3]})));
    // Each slide adds its note and a closing mark, so an empty note is a single mark. The binary
    // deck gives "note" and one mark, then two marks for the other slides. The package has four
    // slides, so four marks follow "second line": its own and three for the empty ones.
    const struct {
        std::string path;
        std::u16string text;
    } cases[] = {
        {ppt, u"note\r\r\r"},
        {pptx, u"First note\rsecond line\r\r\r\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ResultCode rc = 0;
        EXPECT_EQ(NotesViewText(c.path, &rc), c.text);
        EXPECT_EQ(rc, kResultOk);
    }
    ScratchSetRoot(nullptr);
}

} // namespace pptx_notes_test
