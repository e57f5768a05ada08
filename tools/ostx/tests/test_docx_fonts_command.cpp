// ostx docx fonts: the font table of one package as the model indexes it, the password, and
// failures named with file, reason and code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_docx_fonts_command {

namespace {

using ostxtest::Lines;
using ostxtest::Ostx;

// Runs the built command as a child process and judges it by exit status, standard output and
// standard error. One test compares the complete listing of a known document, the other compares
// an encrypted package with its decrypted copy and then walks a table of refusals. In that table
// status 1 goes with files or output that fail and status 2 with a malformed command line.
TEST(OstxDocxFontsCorpus, ListsFontsInByteOrderWithTheAddedOnes) {
    const auto run =
        Ostx({"docx", "fonts", testsupport::CorpusPath("poi/document/SampleDoc.docx")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The table lists Calibri, Times New Roman, Cambria and Arial Black; the theme names
    // Cambria and Calibri.
    const std::vector<std::string> expected = {"font 0 swiss Arial",
                                               "font 1 swiss Arial Black",
                                               "font 2 swiss Calibri",
                                               "font 3 roman Cambria",
                                               "font 4 modern Courier New",
                                               "font 5 roman Symbol",
                                               "font 6 roman Times New Roman",
                                               "font 7 other Wingdings",
                                               "default 2 Calibri",
                                               "major 3 Cambria",
                                               "minor 2 Calibri"};
    // The whole output is compared, so the indexes are fixed too: "default 2 Calibri" points at
    // the row "font 2 swiss Calibri". One more font sorting before Calibri would move both rows to
    // 3.
    EXPECT_EQ(Lines(run.out), expected);
}

TEST(OstxDocxFontsCorpus, PasswordsAndRefusals) {
    testsupport::ScopedDir dir;
    const std::string encrypted =
        testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx");
    const std::string plain =
        testsupport::CorpusPath("crypto/outputs/ecma376standard_password_plain.docx");
    const auto opened = Ostx({"docx", "fonts", encrypted, "--password", "Password1234_"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, Ostx({"docx", "fonts", plain}).out);
    // Two failed runs with empty output would also compare equal above, so this makes the
    // comparison mean something.
    EXPECT_FALSE(opened.out.empty());

    // This file exists but has the wrong content, whereas missing.docx is never written, so the
    // two rows below reach different failures.
    testsupport::WriteAll(dir / "text.docx", std::string("not a package"));
    const struct {
        std::vector<std::string> args;
        // Set in the last row alone: /dev/full accepts the open but fails writes with no space
        // left.
        std::string stdoutTo;
        int status;
        std::string words; ///< in the message on standard error
    } cases[] = {
        {{"docx", "fonts", encrypted}, "", 1, "(0x07370302)"},
        {{"docx", "fonts", encrypted, "--password", "wrong"}, "", 1, "(0x07370302)"},
        {{"docx", "fonts", dir / "text.docx"}, "", 1, "(0x07370301)"},
        {{"docx", "fonts", dir / "missing.docx"}, "", 1, "missing.docx"},
        {{"docx", "fonts", dir.str()}, "", 1, dir.str()},
        {{"docx", "fonts"}, "", 2, "give one file"},
        {{"docx", "fonts", plain, "--resolve"}, "", 2, "--resolve"},
        // Output that cannot be delivered is a failure.
        {{"docx", "fonts", plain}, "/dev/full", 1, "(0x07370107)"},
    };
    for (const auto& c : cases) {
        const auto run = Ostx(c.args, c.stdoutTo);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        // A refusal must not leave part of a table on standard output, where a caller could take
        // it for a result.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

} // namespace

} // namespace test_docx_fonts_command
