// Spreadsheet templates in the web viewer: one page of the first sheet's top left, the size of
// the view, the same pixels as a tile of that area; a file that is no workbook gives no page.
#include "app/sheet/template-page-renderer.h"
#include "app/ui/page-renderers.h"
#include "gridwell-driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace sheet_template_pages_test {

namespace fs = std::filesystem;

TEST(SheetTemplatePages, TheFirstSheetsTopLeftIsOnePageOfTheViewsSize) {
    const fs::path dir = fs::temp_directory_path() / ("sheet-template-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string xlt = (dir / "plan.xlt").string();
    ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(xlt));
    std::vector<QImage> pages;
    ASSERT_TRUE(RenderSheetTemplatePages(xlt, QSize(320, 200), 50, &pages));
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(QSize(320, 200), pages[0].size());
    int dark = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            dark += qGray(pages[0].pixel(x, y)) < 128;
    EXPECT_GT(dark, 50); // the sample's table text

    struct Case {
        const char* name;
        std::string content;
        size_t maxPages;
    };
    const Case refused[] = {
        {"not a workbook", "hello, world\n", 50},
        {"empty file", "", 50},
        {"no page wanted", "", 0},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "other.xltx").string();
        if (c.maxPages == 0)
            fs::copy_file(xlt, path, fs::copy_options::overwrite_existing);
        else
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_FALSE(RenderSheetTemplatePages(path, QSize(320, 200), c.maxPages, &pages));
        EXPECT_TRUE(pages.empty());
    }

    PageRendererRegistry registry;
    RegisterSheetTemplateRenderers(registry);
    EXPECT_NE(nullptr, registry.FindSized("xlt"));
    EXPECT_NE(nullptr, registry.FindSized("xltx"));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace sheet_template_pages_test
