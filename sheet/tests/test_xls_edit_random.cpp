// Random edits of corpus workbooks, each followed by a save and a reopen: the reopened workbook
// equals the model before the save (values, formula texts, formats, comments, merged ranges, row
// heights, sheets), the stream checker runs clean after every edit, inserting rows or columns
// keeps every formula's value, and deleting rows, columns or sheets keeps the value of every
// formula that read nothing of what went.
#include "xls-random-edits.h"

#include "sheet/engine/func-library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XlsEditRandomCorpus, EditsSaveAndReopenToTheModel) {
    xls_func_library_install();
    uint32_t edited = 0;
    for (const std::string& path : xlsrandom::SmallCorpusWorkbooks()) {
        SCOPED_TRACE(path);
        xlsrandom::RandomlyEdited run;
        if (xlsrandom::EditAtRandom(path, 6, &run))
            ++edited;
    }
    EXPECT_GT(edited, 50u);
}

} // namespace
