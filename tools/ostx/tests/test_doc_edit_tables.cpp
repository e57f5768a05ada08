// ostx doc edit's table lines on a small table (wordproc/tests/fixtures/table.html: "Before",
// two rows "a" "b" / "c" "d", "After"; cell and row marks print as line ends).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ostx-run.h"
#include "testsupport/scoped-dir.h"

namespace test_doc_edit_tables {

namespace {

using ostxtest::Ostx;

// The fixture is opened in place from the source tree and no script has a save line, so each case
// starts from the same table and its edit shows only in the printed text.
TEST(DocEditTables, TableLinesChangeTheRowsTheSelectionTouches) {
    const std::string doc = std::string(OSTX_SOURCE_DIR) + "/wordproc/tests/fixtures/table.doc";
    // Positions count each mark as one: "Before" and its mark take 0 to 6, a is at 7, c at 12, and
    // 15 is the end of d's cell. Tab there has no next cell and so adds a row, while shift-tab
    // from 12 selects b, which y replaces.
    const struct {
        const char* name;
        const char* script;
        const char* text;
    } cases[] = {
        {"a row below", "select 7 7\nrows below\n", "Before\na\nb\n\n\n\n\nc\nd\n\nAfter\n"},
        {"a row above, selected, deleted again", "select 7 7\nrows above\ndelete-rows\n",
         "Before\na\nb\n\nc\nd\n\nAfter\n"},
        {"the whole table", "select 12 12\ndelete-table\n", "Before\nAfter\n"},
        {"tab in the last cell, then typing in the new row", "select 15 15\nkey tab\ntype x\n",
         "Before\na\nb\n\nc\nd\n\nx\n\n\nAfter\n"},
        {"shift-tab to the previous cell, typing over it", "select 12 12\nkey shift-tab\ntype y\n",
         "Before\na\ny\n\nc\nd\n\nAfter\n"},
        {"a new table undone", "select 0 0\ntable 2 3\nundo\n", "Before\na\nb\n\nc\nd\n\nAfter\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        const std::string script = dir / "script.txt";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before the command reads it.
        std::ofstream(script) << c.script;
        const auto r = Ostx({"doc", "edit", doc, "--script", script});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.text);
    }
}

} // namespace

} // namespace test_doc_edit_tables
