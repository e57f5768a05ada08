// Random edits of corpus workbooks, each followed by a save and a reopen: the reopened workbook
// equals the model before the save (values, formula texts, formats, comments, merged ranges, row
// heights, sheets), the stream checker runs clean after every edit, inserting rows or columns
// keeps every formula's value, and deleting rows, columns or sheets keeps the value of every
// formula that read nothing of what went.
#include "xls-random-edits.h"

#include "sheet/engine/func-library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// In three shards (every third workbook by name), which CTest runs side by side: the whole took
// over a minute on two cores.
constexpr unsigned kEditShards = 3;
class XlsEditRandomCorpus : public testing::TestWithParam<unsigned> {};

TEST_P(XlsEditRandomCorpus, EditsSaveAndReopenToTheModel) {
    xls_func_library_install();
    uint32_t edited = 0;
    const std::vector<std::string> all = xlsrandom::SmallCorpusWorkbooks();
    for (size_t i = GetParam(); i < all.size(); i += kEditShards) {
        const std::string& path = all[i];
        SCOPED_TRACE(path);
        xlsrandom::RandomlyEdited run;
        if (xlsrandom::EditAtRandom(path, 6, &run))
            ++edited;
    }
    // Over fifty in all; a shard holds about its share of them.
    EXPECT_GT(edited * kEditShards, 50u);
}
INSTANTIATE_TEST_SUITE_P(Shards, XlsEditRandomCorpus, testing::Range(0u, kEditShards));

} // namespace
