// ostx docx parts: the listing of one package, the scratch folder kept only when asked for, the
// password, and failures named with file, reason and code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_docx_commands {

namespace {

namespace fs = std::filesystem;
using ostxtest::Lines;
using ostxtest::Ostx;

/// The files of a folder, its own marks (".lock", ".kept") aside.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] != '.')
            names.push_back(e.path().filename().string());
    return names;
}

TEST(OstxDocxPartsCorpus, ListsPartsFilesAndRelationships) {
    testsupport::ScopedDir dir;
    const std::string scratch = dir / "scratch";
    const auto run = Ostx({"docx", "parts", testsupport::CorpusPath("poi/document/SampleDoc.docx"),
                           "--scratch", scratch});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "main\tword/document.xml");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 10),
              (std::vector<std::string>{
                  "part\tmain\tword/document.xml", "part\tfootnotes\t-", "part\tendnotes\t-",
                  "part\tcomments\t-", "part\tstyles\tword/styles.xml",
                  "part\tfonts\tword/fontTable.xml", "part\tnumbering\t-",
                  "part\ttheme\tword/theme/theme1.xml", "part\tsettings\tword/settings.xml"}));
    // A relationship out of the main part's folder is resolved from the package root.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "rel\tXMLMainDocRelPart.xml\trId1\t../customXml/item1.xml\t"
                        "customXml/item1.xml"),
              lines.end())
        << run.out;
    // The folder asked for is kept with the working files in it: the parts, and the main
    // part in its store's archive.
    const auto files = Files(scratch);
    ASSERT_EQ(files.size(), 4u);
    for (const char* name :
         {"XMLMainDocPart.zip", "XMLMainDocRelPart.xml", "XMLStylesPart.xml", "XMLFontsPart.xml"}) {
        const auto it = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
            return f.size() > std::strlen(name) &&
                   f.compare(f.size() - std::strlen(name), std::string::npos, name) == 0;
        });
        ASSERT_NE(it, files.end()) << name;
        EXPECT_GT(fs::file_size(fs::path(scratch) / *it), 0u) << name;
    }
    EXPECT_FALSE(fs::exists(fs::path(scratch) / ".kept"));
}

TEST(OstxDocxPartsCorpus, PasswordsAndRefusals) {
    testsupport::ScopedDir dir;
    const std::string encrypted =
        testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx");
    const std::string plain =
        testsupport::CorpusPath("crypto/outputs/ecma376standard_password_plain.docx");
    const auto opened = Ostx({"docx", "parts", encrypted, "--password", "Password1234_"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, Ostx({"docx", "parts", plain}).out);

    testsupport::WriteAll(dir / "text.docx", std::string("not a package"));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string words; ///< in the message on standard error
    } cases[] = {
        {{"docx", "parts", encrypted}, 1, "(0x07370302)"},
        {{"docx", "parts", encrypted, "--password", "wrong"}, 1, "(0x07370302)"},
        {{"docx", "parts", testsupport::CorpusPath("crypto/inputs/example_password.docx")},
         1,
         "(0x07370331)"},
        {{"docx", "parts", dir / "text.docx"}, 1, "(0x07370301)"},
        {{"docx", "parts", dir / "missing.docx"}, 1, "missing.docx"},
        {{"docx", "parts", dir.str()}, 1, dir.str()},
        {{"docx", "parts"}, 2, "give one file"},
        {{"docx", "parts", plain, plain}, 2, "give one file"},
        {{"docx", "parts", plain, "--bogus"}, 2, "--bogus"},
    };
    for (const auto& c : cases) {
        const auto run = Ostx(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

} // namespace

} // namespace test_docx_commands
