// ostx doc convert: open, save as, close. An unedited document is copied byte for byte; a
// document goes to plain text and back; a target that cannot be written and a damaged input
// are refused with the file, the step and the code, and leave no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_convert_command {

namespace {

using ostxtest::Ostx;

TEST(OstxDocConvertCorpus, CopiesAndRefuses) {
    testsupport::ScopedDir dir;
    const std::string in = testsupport::CorpusPath("poi/document/simple.doc");
    const std::string out = dir / "out.doc";
    const auto run = Ostx({"doc", "convert", in, out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testsupport::ReadAll(out), testsupport::ReadAll(in));
    // Run again: the existing file is replaced.
    EXPECT_EQ(Ostx({"doc", "convert", in, out}).status, 0);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // A compound file's signature and nothing that reads as one (a file of plain text would
    // open as a text document whatever its name).
    testsupport::WriteAll(dir / "bad.doc",
                          std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 damaged", 16));
    const Case cases[] = {
        {"damaged input", {dir / "bad.doc", dir / "x.doc"}, 1, "open:"},
        {"missing folder", {in, dir / "none/x.doc"}, 1, ""},
        {"one file only", {in}, 2, ""},
        {"bad format", {in, dir / "y.doc", "--format", "two"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"doc", "convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.str()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bad.doc", "out.doc"})) << "no stray file";
}

TEST(OstxDocConvertCorpus, ToTextAndBack) {
    testsupport::ScopedDir dir;
    const std::string in = testsupport::CorpusPath("poi/document/test2.doc");
    const std::string text = dir / "out.txt";
    auto run = Ostx({"doc", "convert", in, text, "--format", "8"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bytes = testsupport::ReadAll<std::string>(text);
    ASSERT_GT(bytes.size(), 3u);
    EXPECT_EQ(bytes, "\xEF\xBB\xBF"
                     "This is a simple word document\r\n\r\n"
                     "It has a number of paragraphs in it\r\n\r\n"
                     "Some of them even feature bold, italic and underlined text\r\n\r\n\r\n"
                     "This bit is in a different font and size\r\n\r\n\r\n"
                     "This bit features some red text.\r\n\r\n\r\n"
                     "It is otherwise very very boring.")
        << "UTF-8 with its mark, the platform's CR LF, no line end after the last paragraph";

    // Back to a binary document, and to text again: the same text.
    run = Ostx({"doc", "convert", text, dir / "back.doc", "--format", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = Ostx({"doc", "convert", dir / "back.doc", dir / "again.txt", "--format", "8"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testsupport::ReadAll<std::string>(dir / "again.txt"), bytes);

    // UTF-16 big-endian: the mark and the same text.
    run = Ostx({"doc", "convert", dir / "back.doc", dir / "wide.txt", "--format", "10"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string wide = testsupport::ReadAll<std::string>(dir / "wide.txt");
    ASSERT_EQ(wide.size(), 2 + 2 * (bytes.size() - 3)) << "ASCII text: two bytes a character";
    EXPECT_EQ(wide.substr(0, 2), "\xFE\xFF");
    for (size_t i = 3; i < bytes.size(); ++i)
        ASSERT_EQ(wide.substr(2 * i - 4, 2), std::string(1, '\0') + bytes[i]) << i;

    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.str()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"again.txt", "back.doc", "out.txt", "wide.txt"}));
}

} // namespace

} // namespace test_doc_convert_command
