// The package model's document queries on small packages opened whole: the show range and
// auto-run from the presentation properties, font names into short buffers, word bounds,
// slide titles, and picture bytes streamed straight from the package.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "pptx_deck_fixture.h"
#include "pptx_test_fakes.h"
#include "slides/binary/shape-render-data.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-tables.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace pptx_file_queries_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_deck_fixture::DeckSlide;
using pptx_deck_fixture::DeckSpec;
using pptx_deck_fixture::Para;
using pptx_deck_fixture::Placeholder;

/// A deck written from `spec` and opened by the package model on a scratch folder of its own.
struct OpenedDeck {
    // The two folders are declared before the members that use them: platform takes the scratch
    // path when it is built, and members are destroyed in reverse order, so both folders outlast
    // the file and the platform.
    testsupport::ScopedDir dir;
    testsupport::ScopedDir scratch;
    pptx_test_support::FakePlatform platform{scratch.str()};
    VFile file;
    bos::DXmlPowerPointFile* model = new bos::DXmlPowerPointFile();
    // The constructor keeps the open's result here for the test to check, because a fatal ASSERT
    // cannot be used in a constructor. Each test asserts on it before it queries the model.
    ResultCode opened = kErrBadArgument;

    explicit OpenedDeck(const DeckSpec& spec) {
        const std::string path = (dir.path() / "deck.pptx").string();
        EXPECT_TRUE(pptx_deck_fixture::WriteDeck(path, spec));
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        opened = model->OpenFile(&file, &platform, nullptr, nullptr);
    }
    // Close comes first, then the release of the model, then the look at the scratch folder.
    // Members are destroyed after this body, so the folder still exists when it is listed, and
    // what the open or the queries put there must be gone by then.
    ~OpenedDeck() {
        EXPECT_EQ(model->CloseFile(), kResultOk);
        model->Release();
        EXPECT_TRUE(testsupport::ListFolder(scratch.str()).empty());
    }
    // A copy would close and release the same model a second time.
    OpenedDeck(const OpenedDeck&) = delete;
    OpenedDeck& operator=(const OpenedDeck&) = delete;
};

// Slide i gets one title block with the text S followed by i + 1, so three slides are titled S1,
// S2 and S3. The two empty strings are the notes and the extra relationships.
std::vector<DeckSlide> TitledSlides(unsigned count) {
    std::vector<DeckSlide> slides;
    for (unsigned i = 0; i < count; ++i)
        slides.push_back({Placeholder("title", 0, Para("S" + std::to_string(i + 1))), "", ""});
    return slides;
}

TEST(PptxFileQueries, ShowRangeIsClampedToTheSlides) {
    struct Case {
        const char* name;
        bool presProps;
        std::string showPr;
        unsigned slides;
        uint16_t first, last;
    };
    // The numbers in the XML count from 1 and the answers from 0, with both ends included: 2 to 4
    // becomes 1 and 3. A start of 0 must stay at 0 and not wrap round in the unsigned result. 11
    // to 12 in a deck of 3 lands on the last slide at both ends, and a missing end means the last
    // slide, so 3 alone in a deck of 4 gives 2 and 3.
    const Case cases[] = {
        {"no properties", false, "", 10, 0, 9},
        {"every slide", true, "<p:showPr><p:sldAll/></p:showPr>", 10, 0, 9},
        {"2 to 4 of 10", true, "<p:showPr><p:sldRg st=\"2\" end=\"4\"/></p:showPr>", 10, 1, 3},
        {"st 0", true, "<p:showPr><p:sldRg st=\"0\" end=\"4\"/></p:showPr>", 10, 0, 3},
        {"end past the last", true, "<p:showPr><p:sldRg st=\"2\" end=\"15\"/></p:showPr>", 10, 1,
         9},
        {"both past the last", true, "<p:showPr><p:sldRg st=\"11\" end=\"12\"/></p:showPr>", 3, 2,
         2},
        {"only a start", true, "<p:showPr><p:sldRg st=\"3\"/></p:showPr>", 4, 2, 3},
    };
    for (const Case& c : cases) {
        DeckSpec spec;
        spec.slides = TitledSlides(c.slides);
        spec.withPresProps = c.presProps;
        spec.presProps = c.showPr;
        // The deck lives for one turn of the loop, so its destructor checks the close and the
        // empty scratch folder for each case by itself.
        OpenedDeck deck(spec);
        ASSERT_EQ(deck.opened, kResultOk) << c.name;
        // 0xFFFF is no case's answer, so an out value the call leaves unwritten fails the
        // comparison.
        uint16_t first = 0xFFFF, last = 0xFFFF;
        EXPECT_EQ(deck.model->GetSlideshowRange(&first, &last), kResultOk) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
    }
}

TEST(PptxFileQueries, AutoRunFollowsUseTimingsAsAnXsdBoolean) {
    struct Case {
        const char* name;
        bool presProps;
        std::string showPr;
        bool autoRun;
    };
    // Auto-run is on unless the attribute says otherwise: a missing part, a missing element and a
    // missing attribute all give true, and both spellings of false, the digit and the word, turn
    // it off.
    const Case cases[] = {
        {"no properties part", false, "", true},
        {"no show properties", true, "", true},
        {"no attribute", true, "<p:showPr/>", true},
        {"0", true, "<p:showPr useTimings=\"0\"/>", false},
        {"false", true, "<p:showPr useTimings=\"false\"/>", false},
        {"1", true, "<p:showPr useTimings=\"1\"/>", true},
        {"true", true, "<p:showPr useTimings=\"true\"/>", true},
    };
    for (const Case& c : cases) {
        DeckSpec spec;
        spec.slides = TitledSlides(1);
        spec.withPresProps = c.presProps;
        spec.presProps = c.showPr;
        OpenedDeck deck(spec);
        ASSERT_EQ(deck.opened, kResultOk) << c.name;
        EXPECT_EQ(deck.model->IsAutoRunEnabled(), c.autoRun) << c.name;
    }
}

// Copies up to the first zero unit, so the text must be terminated; the checks below lean on this
// to show that a cut name still ends inside its buffer.
std::u16string Units(const uint16_t* text) {
    std::u16string out;
    for (size_t i = 0; text[i] != 0; ++i)
        out.push_back(char16_t(text[i]));
    return out;
}

TEST(PptxFileQueries, FontNamesAreCutAndTerminatedInShortBuffers) {
    DeckSpec spec;
    spec.slides = TitledSlides(1);
    OpenedDeck deck(spec);
    ASSERT_EQ(deck.opened, kResultOk);
    // Find the theme's body font among the fonts the open read.
    const unsigned count = deck.model->GetFontTable()->GetCount();
    // The loop stops at the first match. The -1 stays if no font matches, and the assertion after
    // the loop catches it before it could be cast to a large unsigned index.
    int verdana = -1;
    for (unsigned i = 0; i < count && verdana < 0; ++i) {
        // The size passed is in bytes, 64 here for 32 units. A name that did not fit with its
        // terminator would give the too-small code and end the test at this call.
        uint16_t name[32] = {};
        ASSERT_EQ(
            deck.model->GetFontInfo(uint16_t(i), nullptr, nullptr, nullptr, name, sizeof name),
            kResultOk);
        if (Units(name) == u"Verdana")
            verdana = int(i);
    }
    ASSERT_GE(verdana, 0);
    struct Case {
        uint16_t bytes;
        ResultCode rc;
        std::u16string name;
    };
    // A unit is two bytes and the terminator counts, so the name's 7 letters need 16 bytes. With 8
    // bytes there are 4 units, three letters and the zero; with 14 there are 7, six letters and
    // the zero. With 3 bytes only one whole unit fits, which the terminator takes. A cut name is
    // still written, but the code says that it was cut.
    const Case cases[] = {
        {2, bos::kErrPptxBufferTooSmall, u""},
        {3, bos::kErrPptxBufferTooSmall, u""},
        {8, bos::kErrPptxBufferTooSmall, u"Ver"},
        {14, bos::kErrPptxBufferTooSmall, u"Verdan"},
        {16, kResultOk, u"Verdana"},
        {40, kResultOk, u"Verdana"},
    };
    for (const Case& c : cases) {
        // 24 units are 48 bytes, more than the largest size passed, which is 40, so there is a
        // filled tail behind the claimed size in every case. A write past that size changes a unit
        // from 0xABAB and is seen.
        uint16_t buffer[24];
        std::memset(buffer, 0xAB, sizeof buffer);
        uint16_t charset = 0xFFFF, pitch = 0xFFFF, family = 0xFFFF;
        EXPECT_EQ(
            deck.model->GetFontInfo(uint16_t(verdana), &charset, &pitch, &family, buffer, c.bytes),
            c.rc)
            << c.bytes;
        EXPECT_EQ(Units(buffer), c.name) << c.bytes;
        // Nothing is written past the buffer's size.
        for (unsigned i = c.bytes / 2u; i < 24; ++i)
            EXPECT_EQ(buffer[i], 0xABAB) << c.bytes << " " << i;
    }
    // A size of 0 has no room even for the terminator, so the call must leave the first unit at 1
    // and only return the code.
    uint16_t name[4] = {1, 1, 1, 1};
    EXPECT_EQ(deck.model->GetFontInfo(uint16_t(verdana), nullptr, nullptr, nullptr, name, 0),
              bos::kErrPptxBufferTooSmall);
    EXPECT_EQ(name[0], 1);
    // The count is one past the last valid index, the smallest index that must be refused.
    EXPECT_EQ(
        deck.model->GetFontInfo(uint16_t(count), nullptr, nullptr, nullptr, name, sizeof name),
        bos::kErrPptxFontIndex);
}

TEST(PptxFileQueries, WordBoundsKeepTheApostropheInTheWord) {
    DeckSpec spec;
    spec.slides = {{Placeholder("body", 1, Para("say don't stop")), "", ""}};
    OpenedDeck deck(spec);
    ASSERT_EQ(deck.opened, kResultOk);
    struct Case {
        uint16_t block;
        uint32_t offset;
        bool trailing;
        uint32_t start, end;
    };
    // In the text, the word with the apostrophe fills offsets 4 to 8 and the space after it is 9.
    // The end is one past the last unit, so the word is 4 to 9, or 4 to 10 with its trailing
    // space. The last word is 10 to 14 with or without trailing, as the text ends at 14. For block
    // 0x4000 the answer is the one unit at the offset, and trailing adds nothing.
    const Case cases[] = {
        {0, 8, false, 4, 9},      // the final t of don't
        {0, 8, true, 4, 10},      // with the space after it
        {0, 4, false, 4, 9},      // its first letter
        {0, 0, false, 0, 3},      // the text's start
        {0, 12, true, 10, 14},    // the last word, nothing after it
        {0x4000, 5, false, 5, 6}, // the slide as a whole has no text
        {0x4000, 0, true, 0, 1},
    };
    for (const Case& c : cases) {
        // 99 lies beyond the 14 units of the text, so it cannot pass for an answer.
        uint32_t start = 99, end = 99;
        EXPECT_EQ(deck.model->GetVisibleWordBounds(0, c.block, c.offset, c.trailing, &start, &end),
                  kResultOk)
            << c.block << "@" << c.offset;
        EXPECT_EQ(start, c.start) << c.block << "@" << c.offset;
        EXPECT_EQ(end, c.end) << c.block << "@" << c.offset;
    }
    // Either out may be left out.
    uint32_t end = 0;
    EXPECT_EQ(deck.model->GetVisibleWordBounds(0, 0, 8, false, nullptr, &end), kResultOk);
    EXPECT_EQ(end, 9u);
}

// Each unit is cut to one char, which is right only for ASCII text such as these titles. A null
// pointer gives an empty string.
std::string Narrow(const VString& text) {
    std::string out;
    const uint16_t* units = text.GetWideStringPointer();
    for (unsigned i = 0; units && units[i]; ++i)
        out.push_back(char(units[i]));
    return out;
}

TEST(PptxFileQueries, TitlesLeaveOutTheParagraphMark) {
    DeckSpec spec;
    spec.slides = {
        {Placeholder("title", 0, Para("Word")) + Placeholder("body", 1, Para("text")), "", ""},
        {Placeholder("body", 1, Para("no title block")), "", ""},
        {Placeholder("title", 0, Para("")), "", ""},
        {Placeholder("ctrTitle", 0, Para("Two") + Para("lines")), "", ""},
    };
    OpenedDeck deck(spec);
    ASSERT_EQ(deck.opened, kResultOk);
    // Only the last paragraph's mark is dropped: the mark between two paragraphs stays as a
    // carriage return. A slide without a title block and one with an empty title both succeed with
    // an empty string, and a ctrTitle block counts as a title.
    const char* const titles[] = {"Word", "", "", "Two\rlines"};
    for (uint16_t i = 0; i < 4; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(deck.model->GetSlideID(i, &id, false), kResultOk);
        VString title;
        EXPECT_EQ(deck.model->GetSlideTitle(id, &title), kResultOk) << i;
        EXPECT_EQ(Narrow(title), titles[i]) << i;
    }
}

/// Reads the drawing properties of every shape of `slide` and of its layout and master, as
/// drawing does: the pictures they name enter the model's picture table.
void ReadPictures(bos::DXmlPowerPointSlide* slide) {
    // The slide comes first, then its parents until there are none, with shapes in index order.
    // The picture test relies on this order when it expects the slide's three pictures at numbers
    // 0, 1 and 2.
    for (bos::DXmlPowerPointSlide* s = slide; s; s = s->GetParent()) {
        bos::DXmlSlidePart* part = s->GetPart();
        for (uint32_t i = 0; part && i < part->GetShapeCount(); ++i) {
            // Every shape gets a new record with its property set initialised before the read, so
            // nothing carries over from the shape before.
            bos::ShapeRenderData data{};
            bos::InitializePropSet(data.props);
            EXPECT_EQ(part->GetShapeProperties(part->GetShape(i), &data), kResultOk);
        }
    }
}

// Reads until a call fails or gives no bytes. A failure looks like the end of the stream here, and
// shows up in the caller as content that is too short.
std::string ReadAll(IZuvStream* stream) {
    std::string out;
    char buffer[4096];
    for (;;) {
        unsigned got = 0;
        if (stream->Read(sizeof buffer, buffer, &got) != kResultOk || got == 0)
            break;
        // Appended by count, so zero bytes in a picture are kept and a short read adds only what
        // it got.
        out.append(buffer, got);
    }
    return out;
}

std::string Pic(const char* rid, unsigned id) {
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) +
           "\" name=\"P\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" + rid +
           "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" "
           "y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/>"
           "</p:spPr></p:pic>";
}

TEST(PptxFileQueries, PicturesStreamTheEntrysBytesStoredOrDeflated) {
    // Bytes that are no deflate stream: a stored entry must come back as it is, not inflated.
    std::string stored = "\x89PNG\r\n\x1a\n";
    // The bytes run through all 256 values, because 7919 is odd: the first is 0, the second 239.
    // With the 8 bytes before them the entry has 3008, zeros included.
    for (int i = 0; i < 3000; ++i)
        stored += char((i * 7919) & 0xFF);
    // 5000 bytes are more than the 4096 that one read can return, so the content has to come back
    // correctly over several reads.
    const std::string deflated(5000, 'z');
    DeckSpec spec;
    spec.slides = {{Pic("rId5", 10) + Pic("rId6", 11) + Pic("rId7", 12), "",
                    pptx_deck_fixture::Rel("rId5", "image", "../media/image1.png") +
                        pptx_deck_fixture::Rel("rId6", "image", "../media/image2.png") +
                        pptx_deck_fixture::Rel("rId7", "image", "../media/image3.png")}};
    // The third value of an entry is its zip compression method: 8 is deflate, 0 is stored.
    spec.extraEntries = {{"ppt/media/image1.png", "first picture", 8},
                         {"ppt/media/image2.png", stored, 0},
                         {"ppt/media/image3.png", deflated, 8}};
    OpenedDeck deck(spec);
    ASSERT_EQ(deck.opened, kResultOk);
    uint32_t id = 0;
    ASSERT_EQ(deck.model->GetSlideID(0, &id, false), kResultOk);
    bos::DXmlPowerPointSlide* slide = nullptr;
    ASSERT_EQ(deck.model->GetXmlSlide(id, &slide), kResultOk);
    ASSERT_NE(slide, nullptr);
    ReadPictures(slide);
    // The slide can go before the table is used: the pictures are the model's, and the streams
    // below are asked for by number alone.
    slide->Release();
    const bos::DXmlPicTable* table = deck.model->GetPicTable();
    ASSERT_EQ(table->GetCount(), 3u);
    // Picture numbers are the table's index: the first picture is number 0.
    const struct {
        uint32_t number;
        std::string bytes;
    } cases[] = {{0, "first picture"}, {1, stored}, {2, deflated}};
    for (const auto& c : cases) {
        IZuvStream* stream = nullptr;
        uint16_t kind = 9;
        ASSERT_EQ(deck.model->GetPictureInfo(c.number, &kind, &stream), kResultOk) << c.number;
        ASSERT_NE(stream, nullptr) << c.number;
        EXPECT_EQ(ReadAll(stream), c.bytes) << c.number;
        // The caller releases each stream, and does so before the deck's destructor closes the
        // model.
        stream->ReleaseStream();
    }
    // Number 3 equals the count and is the first one out of range; the other is the largest value
    // there is. Pictures share the font table's index code, and the stream pointer must stay null
    // on refusal.
    IZuvStream* stream = nullptr;
    EXPECT_EQ(deck.model->GetPictureInfo(3, nullptr, &stream), bos::kErrPptxFontIndex);
    EXPECT_EQ(deck.model->GetPictureInfo(0xFFFFFFFFu, nullptr, &stream), bos::kErrPptxFontIndex);
    EXPECT_EQ(stream, nullptr);
}

/// Every relationship of `entries` written with start and end tags instead of the empty element.
void WithEndTags(std::vector<pptx_test_support::ZipEntrySpec>* entries) {
    for (pptx_test_support::ZipEntrySpec& e : *entries) {
        if (e.name.find(".rels") == std::string::npos)
            continue;
        // The search can resume at the same place because the replacement no longer contains the
        // quote, slash and bracket it looks for. In a relationships part the elements that end
        // this way are relationships, so one fixed end tag suits them all.
        for (size_t at = e.data.find("\"/>"); at != std::string::npos; at = e.data.find("\"/>", at))
            e.data.replace(at, 3, "\"></Relationship>");
    }
}

TEST(PptxFileQueries, PackagesOpenWithAbsoluteTargetsAndEndTags) {
    DeckSpec spec;
    spec.slides = {{Placeholder("title", 0, Para("Opened")), Para("n"), ""}};
    struct Case {
        const char* name;
        bool absolute;
        bool endTags;
    };
    const Case cases[] = {
        {"absolute officeDocument target", true, false},
        {"start and end tags", false, true},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        // The entries are made anew for each case, so a rewrite for one case does not reach the
        // next.
        std::vector<pptx_test_support::ZipEntrySpec> entries = pptx_deck_fixture::DeckEntries(spec);
        // The text replaced is 12 characters long, and the new one differs only by the slash that
        // makes the target absolute.
        for (pptx_test_support::ZipEntrySpec& e : entries)
            if (c.absolute && e.name == "_rels/.rels")
                e.data.replace(e.data.find("Target=\"ppt/"), 12, "Target=\"/ppt/");
        if (c.endTags)
            WithEndTags(&entries);
        // OpenedDeck writes its package straight from a spec, so these altered entries need the
        // same steps done by hand: write, open, query, close, release, then look at the scratch
        // folder.
        testsupport::ScopedDir dir, scratch;
        const std::string path = (dir.path() / "deck.pptx").string();
        ASSERT_TRUE(pptx_test_support::WriteZip(path, entries)) << c.name;
        pptx_test_support::FakePlatform platform(scratch.str());
        auto* model = new bos::DXmlPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), kResultOk);
        ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), kResultOk) << c.name;
        uint32_t id = 0;
        ASSERT_EQ(model->GetSlideID(0, &id, false), kResultOk) << c.name;
        VString title;
        EXPECT_EQ(model->GetSlideTitle(id, &title), kResultOk) << c.name;
        EXPECT_EQ(Narrow(title), "Opened") << c.name;
        // The notes are reached through the slide's own relationships, so this count shows that
        // those were read too, and not just the package's first part.
        uint32_t notes = 0;
        EXPECT_EQ(model->GetNoteCharacterCount(&notes), kResultOk) << c.name;
        EXPECT_EQ(notes, 2u) << c.name; // "n" and its mark
        EXPECT_EQ(model->CloseFile(), kResultOk);
        model->Release();
        EXPECT_TRUE(testsupport::ListFolder(scratch.str()).empty()) << c.name;
    }
}

} // namespace pptx_file_queries_test
