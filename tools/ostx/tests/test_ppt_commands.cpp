// ostx ppt info and picture over presentations made by the tests: what is listed, the
// several-file form, refusals with their codes, and where the working files go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../slides/tests/ppt_test_deck.h"
#include "ostx-run.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace ppt_commands_test {

using namespace ppt_test_deck;
using ostxtest::Ostx;
using testsupport::ScopedDir;

bool Has(const std::string& out, const std::string& line) {
    return out.find(line + "\n") != std::string::npos;
}

TEST(OstxPpt, InfoListsEditsListsFontsAndPictures) {
    ScopedDir dir;
    Deck deck;
    deck.fastSaved = true;
    deck.fonts = {FontEntity(u"Arial", 0, 0x22)};
    deck.pictures = {{0x6E0, "png bytes"}};
    const Built built = Build(deck);
    WriteDeck(dir / "a.ppt", built);
    const auto r = Ostx({"ppt", "info", dir / "a.ppt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "current\t" + std::to_string(built.lastEdit))) << r.out;
    EXPECT_TRUE(Has(r.out, "persist\t3\t" + std::to_string(built.slideOffsets[0]))) << r.out;
    EXPECT_TRUE(Has(r.out, "slide\t256\t3")) << r.out;
    EXPECT_TRUE(Has(r.out, "slide\t257\t4")) << r.out;
    EXPECT_TRUE(Has(r.out, "master\t2147483648\t2")) << r.out;
    EXPECT_TRUE(Has(r.out, "font\t0\t0041007200690061006C\t0\t34")) << r.out;
    EXPECT_NE(r.out.find("picture\t0\t0\t4\t9\t"), std::string::npos) << r.out;
    // The newest edit comes first.
    EXPECT_LT(r.out.find("edit\t" + std::to_string(built.lastEdit)), r.out.rfind("edit\t"));

    const auto picture = Ostx({"ppt", "picture", dir / "a.ppt", "0", dir / "p.png"});
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "p.png"), "png bytes");
}

TEST(OstxPpt, SeveralFilesRefusalsAndScratch) {
    ScopedDir dir, scratch;
    WriteDeck(dir / "a.ppt", Build(Deck{}));
    Deck locked;
    locked.token = 0xF3D1C4DF;
    WriteDeck(dir / "locked.ppt", Build(locked));
    const auto r =
        Ostx({"ppt", "info", dir / "a.ppt", dir / "locked.ppt", "--scratch", scratch.str()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("==> " + dir / "a.ppt" + " <=="), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(dir / "locked.ppt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(0x07372C34)"), std::string::npos) << r.err;
    // Each document had a folder of its own there, gone with it.
    EXPECT_TRUE(testsupport::ListFolder(scratch.str()).empty());

    // A current user of an unknown version is said to be one, never a property-set fault.
    Deck other;
    other.token = 0x12345678;
    WriteDeck(dir / "other.ppt", Build(other));
    for (const char* verb : {"ppt", "slides"}) {
        const auto refused = Ostx({verb, "info", dir / "other.ppt"});
        EXPECT_EQ(refused.status, 1) << verb;
        EXPECT_NE(refused.err.find("current-user record"), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.find("property set"), std::string::npos) << refused.err;
    }

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } const cases[] = {
        {{"ppt", "info"}, 2, "give one presentation"},
        {{"ppt", "picture", dir / "a.ppt", "x", dir / "o"}, 2, "index"},
        {{"ppt", "picture", dir / "a.ppt", "0", dir / "o"}, 1, "(0x07372C04)"},
        {{"ppt", "info", dir.str()}, 1, dir.str()},
    };
    for (const Case& c : cases) {
        const auto run = Ostx(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

Bytes TextAtom(const std::string& text) {
    Bytes data;
    for (char c : text)
        data += U16(uint16_t(uint8_t(c)));
    return Atom(4000, data);
}

TEST(OstxPpt, TextRunsShapesAndFind) {
    ScopedDir dir;
    Deck deck;
    deck.slides = 2;
    deck.listText = {Atom(3999, U32(0)) + TextAtom("Hello") + Atom(3999, U32(1)) +
                     TextAtom("one\rtwo")};
    WriteDeck(dir / "a.ppt", Build(deck));
    const auto blocks = Ostx({"ppt", "text", dir / "a.ppt"});
    ASSERT_EQ(blocks.status, 0) << blocks.err;
    EXPECT_TRUE(Has(blocks.out, "slide\t1\t256\t2")) << blocks.out;
    EXPECT_TRUE(Has(blocks.out, "block\t1\t1\t0\t7\none\ntwo")) << blocks.out;
    const auto outline = Ostx({"ppt", "text", "--outline", dir / "a.ppt"});
    ASSERT_EQ(outline.status, 0) << outline.err;
    EXPECT_TRUE(Has(outline.out, "-1\t-\tHello")) << outline.out;
    EXPECT_TRUE(Has(outline.out, "0\t-\ttwo")) << outline.out;
    const auto runs = Ostx({"ppt", "runs", dir / "a.ppt", "--slide", "1", "--block", "0"});
    ASSERT_EQ(runs.status, 0) << runs.err;
    // No StyleTextPropAtom: one run of the whole text, a title's size.
    EXPECT_NE(runs.out.find("para\t0\t5\t0\t"), std::string::npos) << runs.out;
    EXPECT_NE(runs.out.find("char\t0\t5\t0x0002\t-\t42\t"), std::string::npos) << runs.out;
    const auto shapes = Ostx({"ppt", "shapes", dir / "a.ppt", "--slide", "1"});
    ASSERT_EQ(shapes.status, 0) << shapes.err;
    EXPECT_NE(shapes.out.find("shape\t1025\t"), std::string::npos) << shapes.out;
    const auto find = Ostx({"ppt", "find", dir / "a.ppt", "two", "--view", "outline"});
    ASSERT_EQ(find.status, 0) << find.err;
    // "two" lies after the title's 5 characters and mark and "one" with its mark.
    EXPECT_TRUE(Has(find.out, "0\t1\t10\t13\t0\t0\t1\t4\t7")) << find.out;
    EXPECT_NE(find.out.find("\n5\t"), std::string::npos) << find.out;
    EXPECT_EQ(Ostx({"ppt", "runs", dir / "a.ppt", "--slide", "9"}).status, 1);
    EXPECT_EQ(Ostx({"ppt", "text", "--outline", "--notes", dir / "a.ppt"}).status, 2);
}

/// A string of a headers-and-footers container: instance 0 the fixed date, 1 the header, 2
/// the footer.
Bytes HfString(uint16_t instance, const std::u16string& text) {
    Bytes data;
    for (const char16_t c : text)
        data += U16(uint16_t(c));
    return Atom(4026, data, instance);
}

/// A headers-and-footers container with its flags (date 0x1, user date 0x4, header 0x10,
/// footer 0x20) and strings.
Bytes HeadersFooters(uint16_t instance, uint16_t flags, const std::vector<Bytes>& strings) {
    std::vector<Bytes> children = {Atom(4058, U16(0) + U16(flags))};
    children.insert(children.end(), strings.begin(), strings.end());
    return Box(4057, children, instance);
}

/// The part of `out` from the heading of slide `n` to the next slide's.
std::string SlidePart(const std::string& out, int n) {
    const size_t at = out.find("slide\t" + std::to_string(n) + "\t");
    if (at == std::string::npos)
        return "";
    const size_t next = out.find("\nslide\t", at);
    return out.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
}

// The date, header and footer texts come from the slide's own container where it has one,
// else from the document's (slides and notes pages apart), and only those its flags show: a
// slide never shows a header.
TEST(OstxPpt, TextGivesTheHeadersAndFootersEachPageShows) {
    ScopedDir dir;
    Deck deck;
    deck.slides = 3;
    deck.notes = true; // slide 1 has a notes page
    deck.documentExtra = {
        HeadersFooters(3, 0x0025, {HfString(0, u"1 May"), HfString(2, u"Deck footer")}),
        // The notes pages show their header; their footer is switched off.
        HeadersFooters(4, 0x0010, {HfString(1, u"Notes head"), HfString(2, u"Notes foot")}),
    };
    // Slide 2 keeps its own settings: its footer, and a header a slide cannot show.
    deck.containers = {
        Bytes(),
        SlideContainer(
            0, HeadersFooters(0, 0x0030, {HfString(1, u"Slide head"), HfString(2, u"Own footer")})),
        // Slide 3 has its own settings with everything off.
        SlideContainer(0, HeadersFooters(0, 0x0000, {HfString(2, u"Hidden footer")}))};
    WriteDeck(dir / "a.ppt", Build(deck));
    const auto r = Ostx({"ppt", "text", dir / "a.ppt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const struct {
        int slide;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    } cases[] = {
        {1,
         {"date\t0\n1 May", "footer\t0\nDeck footer", "header\t1\nNotes head"},
         {"Notes foot", "Own footer"}},
        {2, {"footer\t0\nOwn footer"}, {"Deck footer", "1 May", "Slide head", "Notes head"}},
        {3, {}, {"Hidden footer", "Deck footer", "1 May", "Notes head"}},
    };
    for (const auto& c : cases) {
        const std::string part = SlidePart(r.out, c.slide);
        ASSERT_FALSE(part.empty()) << r.out;
        for (const std::string& line : c.shown)
            EXPECT_TRUE(Has(part, line)) << "slide " << c.slide << ": " << line << "\n" << part;
        for (const std::string& text : c.hidden)
            EXPECT_EQ(part.find(text), std::string::npos)
                << "slide " << c.slide << ": " << text << "\n"
                << part;
    }
}

// A string that runs past its container is a damaged file: the slide fails with words, the
// program does not read past the record.
TEST(OstxPpt, TextRefusesADamagedHeadersAndFootersContainer) {
    ScopedDir dir;
    Deck deck;
    deck.slides = 1;
    Bytes damaged = HeadersFooters(0, 0x0020, {HfString(2, u"Footer")});
    // The string's length says 200 bytes where 12 follow.
    damaged.replace(8 + 12 + 4, 4, U32(200));
    deck.containers = {SlideContainer(0, damaged)};
    WriteDeck(dir / "a.ppt", Build(deck));
    const auto r = Ostx({"ppt", "text", dir / "a.ppt"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("slide 1"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Footer"), std::string::npos) << r.out;
}

} // namespace ppt_commands_test
