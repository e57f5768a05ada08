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

} // namespace ppt_commands_test
