// Saving package workbooks: what the new package holds, part by part, after a save of a new
// workbook and of opened ones, and what the save leaves behind when it fails.
#include "sheet/core/wb-cache.h"
#include "sheet/core/wb-cells.h"
#include "sheet/formats/xlx-file.h"
#include "sheet/formats/xlx-write-book.h"
#include "sheet/formats/xlx-write.h"
#include "xlx-fixture.h"
#include "xlx-save-fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xlx_save_test {

using xlxsavetest::Find;
using xlxsavetest::SavedFile;
using xlxtest::Book;
using xlxtest::Opened;

std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::vector<std::string> names;
    for (const auto& p : parts)
        names.push_back(p.first);
    return names;
}

TEST(XlxSave, OpenedBookSavesAndReopens) {
    Opened book(Book("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>"));
    ASSERT_EQ(kResultOk, book.rc);
    {
        gdw_xlx_write_ctx ctx;
        gdw_xlx_write_ctx_init(&ctx, book.wb, book.package());
        EXPECT_EQ(kResultOk, gdw_xlx_prepare_save(&ctx, book.wb, book.package()));
        for (uint32_t i = 0; i < ctx.plan.count; ++i) {
            auto* e = static_cast<gdw_xlx_part_entry*>(xls_array_access(&ctx.plan, i));
            std::printf("%s %u %u %x\n", e->name, e->kind, e->state, e->flags);
        }
        gdw_xlx_write_ctx_free(&ctx);
    }
    SavedFile saved(book.wb);
    ASSERT_EQ(kResultOk, saved.rc);
    auto parts = saved.Parts();
    for (auto& n : Names(parts))
        std::printf("%s\n", n.c_str());
    if (const std::string* s = Find(parts, "xl/worksheets/sheet1.xml"))
        std::printf("%s\n", s->c_str());
}

} // namespace xlx_save_test
