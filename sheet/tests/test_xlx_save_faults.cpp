// Package saves that fail part way (each native call of a save failing in turn) and saves of
// encrypted packages: the old file stays whole, the package stays on its old archive, the code
// comes back and the next save succeeds; an encrypted package is saved under its own key, read
// back by msoffcrypto-tool and openpyxl, and leaves no decrypted copy behind.
#include "core/crypt-ooxml.h"
#include "core/safe-save.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/formats/xlx-file.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "xls-book-fixture.h"
#include "xlx-fixture.h"
#include "xlx-save-fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_xlx_save_faults {

namespace xlx_save_faults_test {

using Bytes = std::vector<uint8_t>;

const uint16_t* Units(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

ResultCode PutText(xls_file* wb, uint32_t col, uint32_t row, const char16_t* text) {
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    xls_value_string(&info.value, ucs2_dup(reinterpret_cast<const uint16_t*>(text)));
    const ResultCode rc = gdw_write_cell(gdw_sheet_handle(wb, 0), col, row, &info, nullptr);
    xls_free_value(&info.value);
    return rc;
}

// The text of a cell as the model holds it ("" when it holds none).
std::u16string TextAt(xls_file* wb, uint32_t col, uint32_t row) {
    xls_read_cell_info info{};
    info.flags = XLS_READ_VALUE;
    std::u16string out;
    if (gdw_read_cell(gdw_sheet_handle(wb, 0), col, row, &info) != kResultOk)
        return out;
    const xls_value_t* v = info.value.value();
    if (v && v->kind == XLS_VALUE_PLAIN && v->basic.kind == XLS_BASIC_STRING && v->basic.string)
        out = reinterpret_cast<const char16_t*>(v->basic.string);
    return out;
}

void EncryptFile(const std::string& plainPath, const std::string& outPath,
                 const std::string& password) {
    DXMLEncryption encryption;
    VFile target, plain, scratch;
    ASSERT_EQ(kResultOk, target.Init(outPath.c_str()));
    ASSERT_EQ(kResultOk, plain.Init(plainPath.c_str()));
    ASSERT_EQ(kResultOk, scratch.Init((outPath + ".scratch").c_str()));
    VString pw;
    ASSERT_EQ(kResultOk,
              pw.SetString(password.c_str(), unsigned(password.size()), VString::kEncodeUTF8));
    ASSERT_EQ(kResultOk, encryption.CreateEncryption(&target, &pw, nullptr));
    ASSERT_EQ(kResultOk,
              encryption.EncryptXMLFile(&plain, &scratch, DXMLEncryption::kDefaultChunkSize));
    std::filesystem::remove(outPath + ".scratch");
}

// A workbook opened from a file (under a password when one is given), with its scratch folder.
struct OpenedFile {
    VFile in;
    std::u16string folder;
    xls_pool pool{};
    xls_file* wb = nullptr;
    ResultCode rc = kErrFailed;

    OpenedFile(const std::string& path, const std::string& scratch, const char16_t* password) {
        folder = std::u16string(scratch.begin(), scratch.end());
        rc = in.Init(path.c_str());
        if (rc == kResultOk)
            rc = in.Open(VFile::kRead);
        if (rc != kResultOk)
            return;
        (void)gdw_os_get_mem(&pool.mem);
        pool.temp_folder = Units(folder);
        zuv_io_get_from_vfile(&in, &pool.io);
        rc = password ? gdw_xlx_open_with_passwd(&pool, nullptr,
                                                 reinterpret_cast<const uint16_t*>(password), &wb)
                      : gdw_xlx_open(&pool, nullptr, &wb);
    }
    ~OpenedFile() {
        gdw_xlx_close(&wb);
        (void)in.Close();
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
};

// Saves the workbook over path through SafeSave (the new file replaces the old one only when
// everything was written).
ResultCode SaveOver(xls_file* wb, const std::string& path) {
    SafeSave save;
    OSTX_TRY(save.Begin(path.c_str(), SafeSave::kEmpty));
    zuv_io out{};
    zuv_io_get_from_vfile(save.File(), &out);
    OSTX_TRY(gdw_save_as(wb, &out));
    return save.Commit();
}

// Each failing call of a save: the old file whole, the package on its old archive (its
// calculation chain, which a save drops, still there), the code returned, the next save fine.
void ExpectSaveFailuresHarmless(const Bytes& document, const char16_t* password) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "book.xlsx";
    // Decrypted scratch copies live apart: a removal that an injected failure refuses leaves
    // its file there (the start-up sweep takes such files); every run starts with none.
    testsupport::ScopedDir scratch_dir;
    const std::string scratch = scratch_dir.str();
    testsupport::WriteAll(path, document);
    int failures = 0;
    auto op = [&]() -> ResultCode {
        for (const auto& e : std::filesystem::directory_iterator(scratch))
            std::filesystem::remove(e.path());
        // The new file outlives the workbook that reads it after the save.
        SafeSave save;
        OSTX_TRY(save.Begin(path.c_str(), SafeSave::kEmpty));
        ResultCode rc = kResultOk;
        {
            OpenedFile book(path, scratch, password);
            OSTX_TRY(book.rc);
            OSTX_TRY(PutText(book.wb, 3, 0, u"typed"));
            zuv_io out{};
            zuv_io_get_from_vfile(save.File(), &out);
            rc = gdw_save_as(book.wb, &out);
            if (rc != kResultOk) {
                ++failures;
                EXPECT_TRUE(gdw_xlx_has_part(gdw_xlx_package(book.wb), "xl/calcChain.xml"));
                EXPECT_EQ(u"typed", TextAt(book.wb, 3, 0));
                xlsbook::MemStore again;
                EXPECT_EQ(kResultOk, gdw_save_as(book.wb, &again.io));
            }
        }
        return rc != kResultOk ? rc : save.Commit();
    };
    auto saved = [&] {
        OpenedFile book(path, scratch, password);
        ASSERT_EQ(kResultOk, book.rc);
        EXPECT_EQ(u"typed", TextAt(book.wb, 3, 0));
        EXPECT_FALSE(gdw_xlx_has_part(gdw_xlx_package(book.wb), "xl/calcChain.xml"));
    };
    const int points =
        testsupport::ExpectFailuresLeaveFileIntact(path, op, {dir.str()}, saved);
    EXPECT_GT(points, 10);
    EXPECT_GT(failures, 0);
}

Bytes PlainPackage(const testsupport::ScopedDir& dir) {
    const std::string path = dir / "plain.xlsx";
    xlxtest::WriteZip(path, xlxsavetest::ThreeSheets());
    return testsupport::ReadAll(path);
}

TEST(XlxSaveFaults, EachFailingCallLeavesTheFileAndThePackage) {
    testsupport::ScopedDir dir;
    ExpectSaveFailuresHarmless(PlainPackage(dir), nullptr);
}

TEST(XlxSaveFaults, EachFailingCallOfAnEncryptedSave) {
    testsupport::ScopedDir dir;
    (void)PlainPackage(dir);
    EncryptFile(dir / "plain.xlsx", dir / "enc.xlsx", "pw");
    ExpectSaveFailuresHarmless(testsupport::ReadAll(dir / "enc.xlsx"), u"pw");
}

// Entries of a folder (none left behind by a closed encrypted workbook).
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(XlxSaveEncryptedPeer, EditedPackageDecryptsAndReadsBack) {
    testsupport::ScopedDir dir;
    (void)PlainPackage(dir);
    const std::string enc = dir / "enc.xlsx";
    EncryptFile(dir / "plain.xlsx", enc, "s3cret");
    const std::string scratch = dir / "scratch";
    std::filesystem::create_directory(scratch);
    {
        OpenedFile book(enc, scratch, u"s3cret");
        ASSERT_EQ(kResultOk, book.rc);
        ASSERT_EQ(kResultOk, PutText(book.wb, 3, 0, u"edited & saved"));
        ASSERT_EQ(kResultOk, SaveOver(book.wb, enc));
        // The package now reads the saved one.
        EXPECT_FALSE(gdw_xlx_has_part(gdw_xlx_package(book.wb), "xl/calcChain.xml"));
    }
    EXPECT_TRUE(Listing(scratch).empty()) << "no decrypted copy remains";
    // Only the password opens it.
    {
        OpenedFile wrong(enc, scratch, u"other");
        EXPECT_EQ(kErrXlsWrongPassword, wrong.rc);
        OpenedFile book(enc, scratch, u"s3cret");
        ASSERT_EQ(kResultOk, book.rc);
        EXPECT_EQ(u"edited & saved", TextAt(book.wb, 3, 0));
    }
    EXPECT_TRUE(Listing(scratch).empty());
    // msoffcrypto-tool decrypts it; openpyxl reads the edit.
    const std::string plain = dir / "decrypted.xlsx";
    const testsupport::RunResult decrypt =
        testsupport::Run({"/usr/bin/python3", "-c",
                          "import msoffcrypto,sys\n"
                          "f=msoffcrypto.OfficeFile(open(sys.argv[1],'rb'))\n"
                          "f.load_key(password='s3cret')\n"
                          "f.decrypt(open(sys.argv[2],'wb'))\n",
                          enc, plain},
                         60);
    ASSERT_EQ(0, decrypt.status) << decrypt.err;
    const testsupport::RunResult read = testsupport::Run({"/usr/bin/python3", "-c",
                                                          "import openpyxl,sys\n"
                                                          "wb=openpyxl.load_workbook(sys.argv[1])\n"
                                                          "print(wb.sheetnames)\n"
                                                          "print(wb.worksheets[0]['D1'].value)\n",
                                                          plain},
                                                         60);
    ASSERT_EQ(0, read.status) << read.err;
    EXPECT_EQ("['One', 'Two', 'Three']\nedited & saved\n", read.out);
}

} // namespace xlx_save_faults_test

} // namespace test_xlx_save_faults
