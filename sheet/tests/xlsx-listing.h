// What list_xlsx_formulas.py (openpyxl) lists of .xlsx files: one run of the script for any
// number of files and folders, and its tab-separated records read back.
#pragma once

#include "sheet/core/base/utf8.h"
#include "testsupport/run.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace xlsxlisting {

/// A field as the script wrote it, with \t, \n, \r and \\ turned back into what they stand for.
inline std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

/// The fields of one record, unescaped.
inline std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(Unescape(field));
    return fields;
}

inline std::u16string Wide(const std::string& utf8) {
    std::vector<uint16_t> units(utf8.size() + 1);
    utf8_to_ucs2(units.data(), utf8.c_str());
    return std::u16string(reinterpret_cast<const char16_t*>(units.data()));
}

/// Runs the script once over `paths` (files or folders, none quoted specially: corpus paths
/// hold no shell characters), with every constant cell too when `values`; false when it could
/// not be started.
inline bool ListXlsx(const std::vector<std::string>& paths, bool values, std::string* out) {
    std::string command = std::string("/usr/bin/python3 ") + OSTX_SHEET_TESTS_DIR +
                          "/list_xlsx_formulas.py" + (values ? " --values" : "");
    for (const std::string& p : paths)
        command += " '" + p + "'";
    return testsupport::CommandOutput(command, out);
}

} // namespace xlsxlisting
