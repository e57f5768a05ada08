// ostx doc edit and doc type on .docx and .docm packages: the .doc script grammar edits them,
// the edits save, and typing is timed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_edit_docx_command {

namespace {

using ostxtest::Ostx;

// Checks that the script lines used on binary documents also edit Word packages, and that a saved
// edit survives reopening. Each package is copied into a scratch folder first, because the save
// writes to the document it opened. The unedited text is read through the same command and every
// expected result is built from it, so the edit cases must run before the save changes the copy.
std::string Script(const testsupport::ScopedDir& dir, const std::string& text) {
    const std::string path = dir / "script.txt";
    std::ofstream(path) << text;
    return path;
}

/// A copy of corpus document `name` in `dir`.
std::string Copy(const testsupport::ScopedDir& dir, const char* name) {
    // Only the file name is kept, so "poi/document/sample.docx" lands directly in the folder as
    // "sample.docx" and no subfolders are needed.
    const std::string source = testsupport::CorpusPath(name);
    const std::string target = dir / std::filesystem::path(name).filename().string();
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

TEST(DocEditDocxCommandCorpus, ScriptsEditPackagesAsTheyEditBinaryDocuments) {
    for (const char* name : {"poi/document/sample.docx", "poi/document/SimpleMacro.docm"}) {
        SCOPED_TRACE(name);
        testsupport::ScopedDir dir;
        const std::string doc = Copy(dir, name);
        const auto before = Ostx({"doc", "edit", doc, "--script", Script(dir, "")});
        ASSERT_EQ(before.status, 0) << before.err;
        // The emoji is four bytes in UTF-8 and a surrogate pair in UTF-16, yet one Backspace must
        // remove it whole and leave just the x. In the last case Backspace at the start of the
        // second paragraph must join it to the empty one that Return made.
        const struct {
            const char* script;
            std::string text;
        } cases[] = {
            {"select 0 0\ntype Hi \n", "Hi " + before.out},
            {"select 0 0\ntype ab\nkey backspace\nkey backspace\n", before.out},
            {"select 0 0\ntype x\xF0\x9F\x98\x80\nkey backspace\n", "x" + before.out},
            {"select 0 0\ntype ab\nundo\nredo\nundo\n", before.out},
            {"select 0 0\nkey return\nkey backspace\n", before.out},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.script);
            const auto r = Ostx({"doc", "edit", doc, "--script", Script(dir, c.script)});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, c.text);
        }
        // Saved, the edit is there when the package is opened again.
        const auto saved =
            Ostx({"doc", "edit", doc, "--script", Script(dir, "select 0 0\ntype Saved \nsave\n")});
        ASSERT_EQ(saved.status, 0) << saved.err;
        const auto again = Ostx({"doc", "edit", doc, "--script", Script(dir, "")});
        EXPECT_EQ(again.out, "Saved " + before.out);
    }
}

TEST(DocEditDocxCommandCorpus, TypeTimesKeystrokesIntoAPackage) {
    testsupport::ScopedDir dir;
    const std::string doc = Copy(dir, "poi/document/sample.docx");
    const auto r = Ostx({"doc", "type", doc, "50"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The count is compared exactly, but the timing is checked by its label alone, since its value
    // changes from run to run.
    EXPECT_NE(r.out.find("keystrokes 50\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("p99_ms "), std::string::npos) << r.out;
}

} // namespace

} // namespace test_doc_edit_docx_command
