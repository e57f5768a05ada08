// The spreadsheet engine's locale for the screen: the type each locale identifier selects, the
// "gdw_locale" resource's strings as the engine's loader reads them, and the locale set on an
// open workbook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "appbase/engine-text.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-locale.h"
#include "core/scratch.h"
#include "gridwell-driver.h"
#include "sheet/core/base/localization-loader.h"
#include "testsupport/scoped-dir.h"

namespace test_gridwell_file_locale {

namespace fs = std::filesystem;

class ScratchRoot {
public:
    explicit ScratchRoot(const std::string& root) { ScratchSetRoot(root.c_str()); }
    ~ScratchRoot() { ScratchSetRoot(nullptr); }
};

TEST(GridwellLocale, TypeByLanguageAndCountry) {
    const struct {
        const char* identifier;
        uint32_t type;
    } cases[] = {
        {"es_MX", 9}, {"es_ES", 2},       {"en_GB", 1},      {"en_US", 0}, {"de_AT", 3},
        {"ja_JP", 0}, {"es", 2},          {"es_AR", 2},      {"en", 0},    {"en_AU", 0},
        {"de_DE", 3}, {"fr_CA", 4},       {"it_IT", 5},      {"pt_PT", 6}, {"fi_FI", 7},
        {"ru_RU", 8}, {"es_MX.UTF-8", 9}, {"en_GB@euro", 1}, {"EN_GB", 0}, {"en_gb", 0},
        {"", 0},      {"_MX", 0},         {"es_MXX", 2},     {"C", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GridwellLocaleTypeForIdentifier(c.identifier), c.type) << c.identifier;
}

// The resource is a spreadsheet localization file whose texts are the engine's English ones.
TEST(GridwellLocale, ResourceHoldsTheEnglishStrings) {
    testsupport::ScopedDir dir;
    std::string path;
    ASSERT_EQ(kResultOk, GridwellWriteLocaleResource(dir.str(), &path));
    EXPECT_EQ(path, dir / "gdw_locale.xml");
    std::vector<uint16_t> wide;
    ASSERT_EQ(kResultOk, ToEngineText(path, &wide));
    DXmlLocalizationLoader loader;
    ASSERT_EQ(kResultOk, loader.Init(wide.data()));
    EXPECT_EQ(loader.GetComponent(), uint32_t{LOCALIZATION_SPREADSHEET});
    const struct {
        const char* id;
        const char* text;
    } cases[] = {
        {"full-sun", "Sunday"}, {"part-sat", "Sat"},  {"full-sep", "September"},
        {"char-dec", "D"},      {"sheet3", "Sheet3"}, {"err-div0", "#DIV/0!"},
        {"err-na", "#N/A"},     {"true", "TRUE"},     {"default_new_chart", "Chart"},
    };
    for (const auto& c : cases) {
        char* text = nullptr;
        ASSERT_EQ(kResultOk, loader.AllocLocalizedStringForId(c.id, &text)) << c.id;
        ASSERT_NE(text, nullptr) << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
        std::free(text);
    }
    // Written again over itself, whole.
    ASSERT_EQ(kResultOk, GridwellWriteLocaleResource(dir.str(), &path));
    EXPECT_EQ(fs::file_size(path), GridwellLocaleResource().size());
}

// On an open workbook: the type's separators (German's decimal comma makes ";" the argument
// separator), the resource in the workbook's own folder, and booleans shown in the resource's
// words.
TEST(GridwellLocale, SetOnAnOpenWorkbook) {
    testsupport::ScopedDir dir;
    ScratchRoot root(dir / "scratch");
    const std::string path = dir / "book.xls";
    ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
    const struct {
        const char* identifier;
        std::u16string delimiter;
    } cases[] = {{"en_US", u","}, {"de_AT", u";"}, {"es_MX", u","}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        ResultCode rc = 0;
        auto file = gridwell_driver::OpenWorkbook(path, &rc);
        ASSERT_EQ(kResultOk, rc);
        ASSERT_EQ(kResultOk, GridwellSetEngineLocale(*file, c.identifier));
        EXPECT_TRUE(fs::exists(file->folder() + "/gdw_locale.xml"));
        uint16_t buffer[4] = {};
        uint16_t length = 4;
        {
            std::lock_guard<GridwellFile> guard(*file);
            ASSERT_EQ(kResultOk, gdw_get_function_param_delimiter(file->file(), buffer, &length));
        }
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer), length), c.delimiter);
        ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "K40", "=1=1"));
        std::string text;
        ASSERT_EQ(kResultOk, gridwell_driver::CellValue(*file, "K40", &text));
        EXPECT_EQ(text, "TRUE");
    }
    // Without an engine instance the engine's code comes back.
    GridwellFile::Options options;
    options.folder = dir / "not-a-scratch-folder";
    auto refused = GridwellFile::initWithFile(path, options);
    EXPECT_NE(GridwellSetEngineLocale(*refused, "en_US"), kResultOk);
}

} // namespace test_gridwell_file_locale
