// A module handle with a document open on a workbook made in memory, in a private scratch
// folder, for the tests of the interface calls.
#pragma once

#include "command-session.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace gdwtest {

inline std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

inline const uint16_t* W(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// The name and checksum of the open-file record the tests' documents carry.
constexpr char16_t kDocName[] = u"/docs/book.xlsx";
constexpr uint32_t kDocChecksum = 0x1234ABCD;

struct GdwBook {
    testsupport::ScopedDir dir;
    std::u16string folder;
    gdw_file* h = nullptr;
    gdw_file_signature signature{};

    explicit GdwBook(bool open = true, gdw_read_workbook_fn read = gdw_read_new_workbook,
                     void* context = nullptr) {
        // A private 0700 folder, as the caller's scratch folder is.
        const std::string path = dir / "doc";
        EXPECT_EQ(0, ::mkdir(path.c_str(), 0700));
        folder = Wide(path);
        EXPECT_EQ(kResultOk, gdw_get_file_instance(nullptr, W(folder), &h));
        if (open) {
            EXPECT_EQ(kResultOk, Open(0, read, context));
        }
    }
    ~GdwBook() {
        gdw_close_file(h);
        gdw_release_file_instance(&h);
    }
    GdwBook(const GdwBook&) = delete;
    GdwBook& operator=(const GdwBook&) = delete;

    ResultCode Open(uint32_t journal = 0, gdw_read_workbook_fn read = gdw_read_new_workbook,
                    void* context = nullptr) {
        return gdw_open_document(h, reinterpret_cast<const uint16_t*>(kDocName), kDocChecksum,
                                 nullptr, journal, read, context, &signature);
    }

    std::string Path(const char* base, uint32_t n) const {
        return std::string(folder.begin(), folder.end()) + "/" + base + std::to_string(n);
    }
    xls_sheet_t* Sheet(int wb_index) { return xls_sheet_handle(h->workbook, wb_index); }
    /// Adds a merged range (first row, first column, last row, last column) to a sheet.
    void Merge(int wb_index, cell_rect_t range) {
        xls_array* ranges = gdw_cache_merged_cells(Sheet(wb_index));
        ASSERT_NE(nullptr, ranges);
        ASSERT_EQ(kResultOk, xls_array_insert(ranges, ranges->count, &range));
    }
    std::string Selection() {
        gdw_cell_reference a{}, b{};
        EXPECT_EQ(kResultOk, gdw_get_selection(h, &a, &b));
        return cmdtest::A1(uint32_t(a.column), uint32_t(a.row)) + ":" +
               cmdtest::A1(uint32_t(b.column), uint32_t(b.row));
    }
};

} // namespace gdwtest
