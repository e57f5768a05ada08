// Every .xlsx and .xlsm of the corpus through xls_open (under the sanitizers in the test build):
// each opens, or is refused with the code listed for it here, and nothing stays held.
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/zuv-io.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"
#include "sheet/formats/xlx-file.h"

#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace test_xlx_corpus {

namespace {

const uint16_t kPassword1234[] = {'P', 'a', 's', 's', 'w', 'o', 'r',
                                  'd', '1', '2', '3', '4', '_', 0};

// Files refused, by name, with why.
const std::map<std::string, ResultCode> kRefused = {
    // Agile encryption (and an encrypted package that is damaged).
    {"example_password.xlsx", 0x07370013},
    {"60320-protected.xlsx", 0x07370013},
    {"protected_sha512.xlsx", 0x07370013},
    {"crash-9bf3cd4bd6f50a8a9339d363c2c7af14b536865c.xlsx", 0x07370013},
    // A compound file that holds no encrypted package.
    {"invalid.xlsx", 0x07370201},
    // Part names with backslashes and no "[Content_Types].xml" (no reader opens it); no
    // workbook part at all.
    {"49609.xlsx", 0x07371769},
    {"clusterfuzz-testcase-minimized-POIFuzzer-5040805309710336.xlsx", 0x07371769},
    // Malformed: row 0 and cells such as A0 (with a shared string of a megabyte repeated in
    // 12,000 cells); a sheet in the namespace of a beta release, whose cells name strings of a
    // part whose items the reader does not know; archives whose directory cannot be read.
    {"poc-shared-strings.xlsx", 0x0737176F},
    {"sample-beta.xlsx", 0x0737176C},
    {"crash-274d6342e4842d61be0fb48eaadad6208ae767ae.xlsx", 0x07373207},
    {"clusterfuzz-testcase-minimized-POIXSSFFuzzer-5089447305609216.xlsx", 0x07373207},
    {"clusterfuzz-testcase-minimized-POIXSSFFuzzer-5185049589579776.xlsx", 0x07373207},
    {"clusterfuzz-testcase-minimized-POIXSSFFuzzer-6123461607817216.xlsx", 0x07373207},
    {"clusterfuzz-testcase-minimized-POIXSSFFuzzer-6419366255919104.xlsx", 0x07373207},
    {"clusterfuzz-testcase-minimized-POIXSSFFuzzer-6448258963341312.xlsx", 0x07373207},
    {"clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-5025401116950528.xlsx", 0x07373207},
    {"clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-5542865479270400.xlsx", 0x07373207},
    {"clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-6594557414080512.xlsx", 0x07373207},
    {"clusterfuzz-testcase-minimized-POIXSSFFuzzer-4828727001088000.xlsx", 0x07371BFF},
    // A chart part whose compressed data is damaged (charts are pre-read at open).
    {"clusterfuzz-testcase-minimized-POIXSSFFuzzer-5265527465181184.xlsx", 0x07371BFF},
    {"clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-6504225896792064.xlsx", 0x07371BFF},
};

ResultCode Open(const std::string& path, const uint16_t* password, uint32_t* sheets,
                const uint16_t* folder = nullptr, int* scratch_while_open = nullptr) {
    VFile file;
    ResultCode rc = file.Init(path.c_str());
    if (rc == kResultOk)
        rc = file.Open(VFile::kRead);
    if (rc != kResultOk)
        return rc;
    xls_pool pool{};
    EXPECT_EQ(kResultOk, gdw_os_get_mem(&pool.mem));
    zuv_io_get_from_vfile(&file, &pool.io);
    pool.temp_folder = folder;
    xls_file* wb = nullptr;
    rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF, password);
    if (scratch_while_open && folder) {
        std::string utf8;
        for (const uint16_t* p = folder; *p; ++p)
            utf8 += char(*p);
        *scratch_while_open = 0;
        for (const auto& e : std::filesystem::directory_iterator(utf8))
            *scratch_while_open += e.path().filename().string().rfind("noenc", 0) == 0;
    }
    if (rc == kResultOk) {
        EXPECT_NE(nullptr, gdw_cache_wb_get(wb)) << path;
        *sheets = gdw_sheet_count(wb);
        // Values past column IV open with what fits, noted as left out; no other file has any.
        const std::string name = std::filesystem::path(path).filename().string();
        const bool wide = name == "50096.xlsx" || name == "53105.xlsx" || name == "58896.xlsx";
        EXPECT_EQ(wide, gdw_wb_left_out_cells(wb)) << path;
        xls_close(wb);
    } else {
        EXPECT_EQ(nullptr, wb) << path;
    }
    (void)file.Close();
    return rc;
}

TEST(XlxOpenCorpus, EveryPackageOpensOrGetsItsCode) {
    namespace fs = std::filesystem;
    int opened = 0, refused = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".xlsx" && ext != ".xlsm"))
            continue;
        const std::string name = entry.path().filename().string();
        uint32_t sheets = 0;
        const ResultCode rc = Open(entry.path().string(), nullptr, &sheets);
        const auto it = kRefused.find(name);
        const ResultCode want = it == kRefused.end() ? kResultOk : it->second;
        EXPECT_EQ(want, rc) << entry.path();
        if (rc == kResultOk) {
            EXPECT_GT(sheets, 0u) << entry.path();
            ++opened;
        } else {
            ++refused;
        }
    }
    EXPECT_EQ(250, opened + refused);
    EXPECT_EQ(int(kRefused.size()), refused);
}

TEST(XlxOpenCorpus, AStandardEncryptedDocumentThatIsNoWorkbook) {
    uint32_t sheets = 0;
    EXPECT_EQ(0x0737174Fu,
              Open(testsupport::CorpusPath("crypto/inputs/ecma376standard_password.docx"),
                   kPassword1234, &sheets));
}

TEST(XlxOpenCorpus, TheDecryptedPackageLivesInTheScratchFolderWhileOpenOnly) {
    testsupport::ScopedDir dir;
    const std::string path = dir.str();
    const std::u16string folder(path.begin(), path.end());
    const auto* f = reinterpret_cast<const uint16_t*>(folder.c_str());
    const std::string book = testsupport::CorpusPath("poi/spreadsheet/58616.xlsx");
    const uint16_t wrong[] = {'x', 0};
    struct Case {
        const uint16_t* password;
        ResultCode want;
        int scratch;
    } cases[] = {{nullptr, kResultOk, 1}, {wrong, 0x07371732, 0}};
    for (const Case& c : cases) {
        uint32_t sheets = 0;
        int scratch = -1;
        EXPECT_EQ(c.want, Open(book, c.password, &sheets, f, &scratch));
        EXPECT_EQ(c.scratch, scratch);
        EXPECT_TRUE(std::filesystem::is_empty(path));
    }
}

} // namespace

} // namespace test_xlx_corpus
