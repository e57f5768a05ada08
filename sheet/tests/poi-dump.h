// What PoiFormulaDump.java prints, read back: its escaped tab-separated fields, POI's UTF-8
// texts, token bytes in hex, and a binary workbook of this engine laid out as POI lists the
// file's sheets, SUPBOOK and EXTERNSHEET tables and defined names.
#pragma once

#include "formula-fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace poidump {

using formulatest::Book;
using Bytes = std::vector<uint8_t>;

/// The POI helpers beside these tests, compiled into the build tree (cmake/PoiPeer.cmake), and
/// the jars they run on.
inline std::string PoiClassPath() {
    return std::string(OSTX_POI_CLASSES) +
           ":/usr/share/java/poi.jar:/usr/share/java/commons-collections4.jar:"
           "/usr/share/java/commons-io.jar:/usr/share/java/commons-math3.jar:"
           "/usr/share/java/commons-codec.jar";
}

inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            out.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char n = line[++i];
            out.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out.back() += c;
        }
    }
    return out;
}

/// UTF-8 (from POI) to UTF-16, the BMP only.
inline std::u16string Wide(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t u = c;
        size_t n = 1;
        if (c >= 0xF0) {
            n = 4;
            u = '?';
        } else if (c >= 0xE0) {
            n = 3;
            u = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
        } else if (c >= 0xC0) {
            n = 2;
            u = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
        }
        out += char16_t(u);
        i += n;
    }
    return out;
}

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

/// One workbook as POI lists it, loaded into a binary workbook of this engine.
struct PoiBook {
    std::unique_ptr<Book> book;
    std::vector<bool> supbooks; // internal flags
    bool refused = false;
};

inline void AddExternSheet(PoiBook& pb, int supbook, int first, int last) {
    xls_file* wb = pb.book->wb;
    xls_externsheet_entry e{};
    e.supbook = uint16_t(supbook);
    e.extern_first = uint16_t(first);
    e.extern_last = uint16_t(last);
    const bool own = supbook >= 0 && size_t(supbook) < pb.supbooks.size() && pb.supbooks[supbook];
    auto sheetOf = [&](int index) -> xls_sheet_t* {
        if (index == 0xFFFE || index == -2)
            return XLS_SHEET_WORKBOOK;
        if (index < 0 || index >= int(xls_sheet_count(wb)))
            return XLS_SHEET_DELETED;
        return pb.book->sheet(index);
    };
    if (own) {
        e.first = sheetOf(first);
        e.last = sheetOf(last);
    }
    EXPECT_EQ(xls_externsheet_append(wb, &e), 0u);
}

/// Applies a line that lays out the workbook (S, B, X, N); false for any other kind.
inline bool LayOut(PoiBook& pb, const std::vector<std::string>& f) {
    const std::string& kind = f[0];
    if (kind == "S" && f.size() >= 2) {
        pb.book->AddSheet(Wide(f[1]));
    } else if (kind == "B" && f.size() >= 2) {
        pb.supbooks.push_back(f[1] == "1");
        xls_file* wb = pb.book->wb;
        wb->supbook_count = uint16_t(pb.supbooks.size());
        if (f[1] == "1" && !wb->has_own_supbook) {
            wb->has_own_supbook = 1;
            wb->own_supbook = uint16_t(pb.supbooks.size() - 1);
        }
    } else if (kind == "X" && f.size() >= 4) {
        AddExternSheet(pb, std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]));
    } else if (kind == "N" && f.size() >= 3) {
        const int scope = std::stoi(f[1]);
        pb.book->AddName(Wide(f[2]), scope > 0 ? pb.book->sheet(scope - 1) : nullptr);
    } else {
        return false;
    }
    return true;
}

} // namespace poidump
