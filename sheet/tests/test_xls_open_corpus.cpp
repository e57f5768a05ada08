// Every .xls file of the corpus opens, or fails with the code that says why: an older-format
// stream, no compound file, an encryption other than RC4, a password, or damage. Nothing
// crashes, hangs or leaks (the suite runs under the sanitizers).
#include "sheet/core/io/io-enc.h"
#include "sheet/core/io/ole-file.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-globals.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"
#include "xls-book-fixture.h"

#include "testsupport/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace test_xls_open_corpus {

namespace {

struct FileBook {
    CountingMem mem;
    VFile file;
    xls_pool pool{};
    xls_file* wb = nullptr;
    ResultCode rc = 0;
    FileBook(const std::string& path, const char16_t* password = nullptr) {
        mem.available = 256u << 20;
        rc = file.Init(path.c_str());
        if (rc == 0)
            rc = file.Open(VFile::kRead);
        if (rc != 0)
            return;
        pool.mem = mem.mem;
        zuv_io_get_from_vfile(&file, &pool.io);
        rc = xls_open(&pool, &wb, XLS_OPEN_READ_SHEETS, nullptr, GDW_FORMAT_BIFF,
                      reinterpret_cast<const uint16_t*>(password));
    }
    ~FileBook() {
        xls_close(wb);
        EXPECT_EQ(mem.live, 0);
        (void)file.Close(); // read only
    }
};

/// Files that do not open, by name, with their codes.
const std::map<std::string, ResultCode>& Refused() {
    static const std::map<std::string, ResultCode> refused = {
        // Excel 5 and 95 workbooks.
        {"testEXCEL_5.xls", kErrXlsBiff5Only},
        {"testEXCEL_95.xls", kErrXlsBiff5Only},
        {"59074.xls", kErrXlsBiff5Only},
        {"60284.xls", kErrXlsBiff5Only},
        // Excel 3 and 4 files are no compound files but bare worksheet streams.
        {"testEXCEL_3.xls", kErrXlsOldWorksheet},
        {"testEXCEL_4.xls", kErrXlsOldWorksheet},
        // CryptoAPI RC4 and XOR obfuscation.
        {"rc4cryptoapi_password.xls", kErrXlsNotRc4},
        {"35897-type4.xls", kErrXlsNotRc4},
        {"xor_password_123456789012345.xls", kErrXlsNotRc4},
        {"xor-encryption-abc.xls", kErrXlsNotRc4},
        // A user password, not given.
        {"password.xls", kErrXlsWrongPassword},
        {"51832.xls", kErrXlsWrongPassword},
        // Damaged: a FORMAT whose text runs one byte past its record.
        {"61045_govdocs1_626534.xls", kErrXlsDamaged},
        // Damaged: the globals run past the end of the stream (and a summary stream says it
        // holds 4,076,863,688 bytes, which no chain of the file can).
        {"61300.xls", kErrXlsDamaged},
        // Fuzzed files.
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-4651309315719168.xls", kErrFileEnd},
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-4819588401201152.xls",
         kErrOleNotCompoundFile},
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-5175219985448960.xls", kErrXlsDamaged},
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-5436547081830400.xls", kErrXlsDamaged},
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-5786329142919168.xls",
         kErrOleNotCompoundFile},
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-5889658057523200.xls",
         kErrOleNotCompoundFile},
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-6137883240824832.xls",
         kErrOleNotCompoundFile},
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-6322470200934400.xls",
         kErrOleNotCompoundFile},
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-6483562584932352.xls", kErrXlsDamaged},
        {"clusterfuzz-testcase-minimized-POIHSSFFuzzer-6537773940867072.xls",
         kErrOleNotCompoundFile},
    };
    return refused;
}

TEST(XlsOpenCorpus, EveryWorkbookOpensOrFailsWithItsCode) {
    xls_func_library_install();
    namespace fs = std::filesystem;
    uint32_t files = 0, opened = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::CorpusDir())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xls")
            continue;
        ++files;
        const std::string name = entry.path().filename().string();
        auto it = Refused().find(name);
        const ResultCode want = it == Refused().end() ? 0 : it->second;
        FileBook book(entry.path().string());
        EXPECT_EQ(book.rc, want) << entry.path();
        if (book.rc == 0) {
            ++opened;
            ASSERT_NE(book.wb->book, nullptr);
            EXPECT_GT(book.wb->sheet_info.count, 0u) << entry.path();
            EXPECT_NE(book.wb->book->window1_pos, 0u) << entry.path();
            // Every position kept agrees with the stream, rows rebuilt or not.
            EXPECT_EQ(xlsbook::StreamProblem(book.wb), "") << entry.path();
        }
    }
    EXPECT_EQ(files, 272u);
    EXPECT_EQ(opened, files - Refused().size());
}

TEST(XlsOpenCorpus, PasswordsOpenTheirWorkbooks) {
    const std::string password = testsupport::CorpusPath("poi/spreadsheet/password.xls");
    {
        FileBook book(password, u"password");
        ASSERT_EQ(book.rc, 0u);
        EXPECT_TRUE(book.wb->book->encrypted);
        EXPECT_GT(book.wb->sheet_info.count, 0u);
    }
    {
        FileBook book(password, u"Password");
        EXPECT_EQ(book.rc, kErrXlsWrongPassword);
    }
    // Encrypted without a user password: the format's default one opens it.
    FileBook book(testsupport::CorpusPath("poi/spreadsheet/50833.xls"));
    ASSERT_EQ(book.rc, 0u);
    EXPECT_TRUE(book.wb->book->encrypted);
}

} // namespace

} // namespace test_xls_open_corpus
