// A binary workbook made in memory for formula tests: sheets and defined names by text, with
// UTF-8 <-> UCS-2 helpers.
#pragma once

#include "sheet/core/ucs2-string.h"
#include "sheet/core/xls-expr.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace formulatest {

inline std::vector<uint16_t> U(const std::u16string& s) {
    std::vector<uint16_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

inline std::u16string S(const uint16_t* s) {
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string(u"<null>");
}

/// UTF-16 as UTF-8 for messages (BMP only).
inline std::string N(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// A workbook with the given sheets and workbook-level names (each name's expression empty).
struct Book {
    xls_pool pool{};
    xls_file* wb = nullptr;

    explicit Book(std::initializer_list<std::u16string> sheets,
                  std::initializer_list<std::u16string> names = {}) {
        (void)gdw_os_get_mem(&pool.mem); // always succeeds
        EXPECT_EQ(kResultOk, xls_wb_create(&pool, &wb));
        for (const auto& s : sheets)
            AddSheet(s);
        for (const auto& n : names)
            AddName(n);
    }
    ~Book() { xls_close(wb); }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    xls_sheet_t* AddSheet(const std::u16string& name) {
        xls_sheet_t* sheet = nullptr;
        EXPECT_EQ(kResultOk, xls_wb_add_sheet(wb, U(name).data(), &sheet));
        return sheet;
    }
    void AddName(const std::u16string& name, xls_sheet_t* scope = nullptr) {
        xls_name_entry entry{};
        entry.kind = XLS_NAME_PARSED;
        entry.sheet = scope;
        size_t bytes = (name.size() + 1) * 2;
        entry.text = static_cast<uint16_t*>(pool.mem.alloc(pool.mem.mem_ident, bytes));
        std::memcpy(entry.text, U(name).data(), bytes);
        EXPECT_EQ(kResultOk, xls_wb_add_name(wb, &entry));
    }
    xls_sheet_t* sheet(int i) { return xls_sheet_handle(wb, i); }
};

} // namespace formulatest
