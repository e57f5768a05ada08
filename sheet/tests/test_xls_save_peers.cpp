// Saved binary workbooks read by outside programs (check_xls_saved.py): python3-olefile (the
// same streams, each byte-identical but "Workbook"), python3-xlrd (every cell's value),
// python3-msoffcrypto-tool (an encrypted workbook decrypts with its password) and LibreOffice
// (the texts every sheet shows).
#include "xls-save-fixture.h"

#include "core/safe-save.h"
#include "sheet/core/ucs2-string.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace xlsbook;
using xlssave_test::Snapshot;

std::string Utf8(const uint16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        uint32_t c = *text;
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One expected cell line, or "" for a value the readers show differently (empty, arrays,
// texts that would break the line).
std::string Expected(uint32_t sheet, const xls_cell_t& cell, const xls_basic_value_t& v) {
    char number[64];
    std::string kind, value;
    switch (v.kind) {
    case XLS_BASIC_INTEGER:
        kind = "n";
        value = std::to_string(v.integer);
        break;
    case XLS_BASIC_DOUBLE:
        if (v.number != v.number)
            return "";
        std::snprintf(number, sizeof number, "%.17g", v.number);
        kind = "n";
        value = number;
        break;
    case XLS_BASIC_STRING:
        kind = "s";
        value = Utf8(v.string);
        if (value.find_first_of("\t\r\n") != std::string::npos)
            return "";
        break;
    case XLS_BASIC_BOOL:
        kind = "b";
        value = v.boolean ? "1" : "0";
        break;
    case XLS_BASIC_ERROR: {
        static const uint32_t kCodes[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};
        const bool known = std::find(std::begin(kCodes), std::end(kCodes), v.error) !=
                           std::end(kCodes);
        kind = "e";
        value = std::to_string(known ? v.error : 0x2A);
        break;
    }
    default:
        return "";
    }
    return std::to_string(sheet) + "\t" + std::to_string(cell.row) + "\t" +
           std::to_string(cell.col) + "\t" + kind + "\t" + value + "\n";
}

// What xlrd should read: every worksheet's cells, numbered among the worksheets (xlrd lists
// no other kind of sheet).
std::string ExpectedCells(xls_file* wb) {
    std::string out;
    uint32_t index = 0;
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        if (sheet->type != XLS_SHEET_WORKSHEET)
            continue;
        gdw_cell_cache_it_t it{};
        gdw_cell_cache_init_it(&sheet->cells, &it);
        for (;;) {
            ResultCode err = 0;
            auto_cell_t cell(gdw_cell_cache_next_cell(&it, &err));
            if (!cell)
                break;
            if (cell->value.kind == XLS_VALUE_PLAIN)
                out += Expected(index, *cell.get(), cell->value.basic);
            else if (cell->value.kind == XLS_VALUE_FORMULA)
                out += Expected(index, *cell.get(), cell->value.formula.cached);
        }
        ++index;
    }
    return out;
}

void NeedRow(xls_sheet_t* sheet, uint32_t row) {
    xls_file* wb = sheet->workbook;
    xls_book_t* book = wb->book;
    ASSERT_EQ(xls_write_ROW_v2(&wb->pool, book->rec[0], book->rec[1], book->io,
                               sheet->book->index_pos, row, nullptr, xls_shift_offsets, wb),
              0u);
}

// A number into B2 and a text into C3 of the first worksheet, as a user's edits.
void Edit(xls_file* wb) {
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        if (sheet->type != XLS_SHEET_WORKSHEET || !sheet->book || !sheet->book->index_pos)
            continue;
        NeedRow(sheet, 1);
        NeedRow(sheet, 2);
        xls_value_t number{};
        xls_value_double(&number, 4321.25);
        ASSERT_EQ(xls_sheet_store_cell(sheet, 1, 1, kXlsDefaultXf, &number), 0u);
        xls_value_t text{};
        xls_value_string(&text, ucs2_dup(reinterpret_cast<const uint16_t*>(u"edited \u00e9")));
        ASSERT_EQ(xls_sheet_store_cell(sheet, 2, 2, kXlsDefaultXf, &text), 0u);
        return;
    }
}

struct Case {
    std::string original;
    const char16_t* password;
    bool libreoffice;
};

// Opens original, edits it, saves it through SafeSave into the folder and writes the expected
// cells; gives the line of the cases file, or "" when the workbook is not one to save.
std::string SaveCase(const Case& c, const testsupport::ScopedDir& dir, int n) {
    Opened book(testsupport::ReadAll(c.original), c.password);
    if (book.rc != 0)
        return "";
    uint32_t unsupported = 0;
    (void)xls_unsupported_cells(book.wb, &unsupported);
    if (unsupported)
        return "";
    Edit(book.wb);
    const std::string saved = dir / ("saved" + std::to_string(n) + ".xls");
    const std::string expected = dir / ("expected" + std::to_string(n) + ".tsv");
    testsupport::WriteAll(saved, Bytes{});
    SafeSave save;
    EXPECT_EQ(save.Begin(saved.c_str()), 0u);
    zuv_io out{};
    zuv_io_get_from_vfile(save.File(), &out);
    EXPECT_EQ(xls_save_as(book.wb, &out, 0), 0u) << c.original;
    EXPECT_EQ(save.Commit(), 0u);
    std::ofstream(expected, std::ios::binary) << ExpectedCells(book.wb);
    return c.original + "\t" + saved + "\t" + expected + "\t" +
           (c.password ? "password" : "") + "\t" + (c.libreoffice ? "1" : "0") + "\n";
}

void CheckWithPeers(const std::vector<Case>& cases, int timeout) {
    testsupport::ScopedDir dir;
    std::string list;
    int n = 0;
    for (const Case& c : cases)
        list += SaveCase(c, dir, n++);
    ASSERT_FALSE(list.empty());
    const std::string listPath = dir / "cases.tsv";
    testsupport::WriteAll(listPath, std::vector<char>(list.begin(), list.end()));
    const auto run = testsupport::Run(
        {"/usr/bin/python3", std::string(OSTX_SHEET_TESTS_DIR) + "/check_xls_saved.py", listPath},
        timeout);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST(XlsSaveCorpusPeer, XlrdAndOlefileReadEverySavedWorkbook) {
    std::vector<Case> cases;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(testsupport::CorpusDir()))
        if (entry.is_regular_file() && entry.path().extension() == ".xls")
            cases.push_back({entry.path().string(), nullptr, false});
    std::sort(cases.begin(), cases.end(),
              [](const Case& a, const Case& b) { return a.original < b.original; });
    CheckWithPeers(cases, 600);
}

TEST(XlsSaveCorpusPeer, EncryptedWorkbookDecryptsWithItsPassword) {
    CheckWithPeers({{testsupport::CorpusPath("poi/spreadsheet/password.xls"), u"password", false}},
                   120);
}

TEST(XlsSaveCorpusPeer, LibreOfficeShowsTheEditedTexts) {
    CheckWithPeers({{testsupport::CorpusPath("poi/spreadsheet/SimpleMultiCell.xls"), nullptr, true},
                    {testsupport::CorpusPath("poi/spreadsheet/27349-vlookupAcrossSheets.xls"),
                     nullptr, true}},
                   600);
}

} // namespace
