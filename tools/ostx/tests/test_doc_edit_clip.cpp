// ostx doc edit's clipboard lines on a small table document (wordproc/tests/fixtures/table.doc:
// "Before", two rows "a" "b" / "c" "d", "After"; cell and row marks print as line ends).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_edit_clip {

namespace {

using ostxtest::Ostx;

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. The pattern must not be empty: an empty one matches everywhere, and the loop
// would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(DocEditClipboard, CopyCutAndPasteLinesMoveTextThroughTheFiles) {
    const std::string doc = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/table.doc";
    // Offsets count one position per character and per mark, as in the printed text: "Before" is 0
    // to 6 with its mark at 6, the table fills 7 to 16, "After" is 17 to 22 and the last mark sits
    // at 22. So "select 17 22" takes the word without its mark, and "select 22 22" is the point
    // just before that mark.
    const struct {
        const char* name;
        const char* script; // DIR stands for the test's folder
        const char* text;
        int status;
    } cases[] = {
        {"plain copy pasted after the table",
         "select 0 6\ncopy text DIR/a.txt\nselect 22 22\npaste text DIR/a.txt\n",
         "Before\na\nb\n\nc\nd\n\nAfterBefore\n", 0},
        {"RTF copy of both files pasted at the start",
         "select 0 3\ncopy text DIR/a.txt rtf DIR/a.rtf\nselect 0 0\npaste rtf DIR/a.rtf\n",
         "BefBefore\na\nb\n\nc\nd\n\nAfter\n", 0},
        {"cut", "select 17 22\ncut text DIR/c.txt\n", "Before\na\nb\n\nc\nd\n\n\n", 0},
        {"cut and one undo", "select 17 22\ncut rtf DIR/c.rtf\nundo\n",
         "Before\na\nb\n\nc\nd\n\nAfter\n", 0},
        {"cut then paste back in place", "select 17 22\ncut text DIR/c.txt\npaste text DIR/c.txt\n",
         "Before\na\nb\n\nc\nd\n\nAfter\n", 0},
        {"a selection past the end copies up to the end",
         "select 0 99999\ncopy text DIR/a.txt\nselect 0 0\npaste text DIR/a.txt\n",
         "Before\na\nb\n\nc\nd\n\nAfter\nBefore\na\nb\n\nc\nd\n\nAfter\n", 0},
        {"a paste over a selection past the end keeps the last mark",
         "select 0 6\ncopy rtf DIR/a.rtf\nselect 17 99999\npaste rtf DIR/a.rtf\n",
         "Before\na\nb\n\nc\nd\n\nBefore\n", 0},
        {"a kind the lines do not know", "select 0 6\ncopy html DIR/a.html\n", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps a paste from finding a file that an earlier case wrote.
        testsupport::ScopedDir dir;
        const std::string script = dir / "script.txt";
        // The stream is a temporary, destroyed at the end of this statement, so the script is
        // flushed and closed before the command reads it.
        std::ofstream(script) << Replace(c.script, "DIR", dir.str());
        const auto r = Ostx({"doc", "edit", doc, "--script", script});
        EXPECT_EQ(r.status, c.status) << r.err;
        // The refused case carries an empty text only as a filler; its output is not compared.
        if (c.status == 0) {
            EXPECT_EQ(r.out, c.text);
        }
    }
}

} // namespace

} // namespace test_doc_edit_clip
