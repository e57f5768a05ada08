// A workbook file of either form opened through the module handle, with the calls a person's
// edits make (select, type, format, sort, undo, save), the cells read back as a snapshot, and two
// small fixtures of the same cells: a .xls made from records and its .xlsx twin.
#pragma once

#include "command-session.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "xls-book-fixture.h"
#include "xls-layout-records.h"
#include "xlx-fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace edithandle {

using xlsbook::Bytes;

inline std::u16string Wide16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

inline const uint16_t* Units(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

/// One cell as the screen and the file show it: the XF its position shows (its own, else its
/// row's or column's), the formula-bar text and the display text. An empty cell left by undoing
/// a format on an empty position equals no cell: it shows the same.
struct CellState {
    int32_t xf = -1;
    std::string contents;
    std::string shown;
    bool operator==(const CellState& o) const {
        return xf == o.xf && contents == o.contents && shown == o.shown;
    }
};

inline std::string Describe(const CellState& c) {
    return "xf" + std::to_string(c.xf) + " [" + c.contents + "] '" + c.shown + "'";
}

/// A handle over its own private scratch folder.
struct EditHandle {
    testsupport::ScopedDir dir;
    gdw_file* h = nullptr;

    EditHandle() {
        const std::string scratch = dir / "scratch";
        EXPECT_EQ(0, ::mkdir(scratch.c_str(), 0700));
        EXPECT_EQ(kResultOk, gdw_get_file_instance(nullptr, Units(Wide16(scratch)), &h));
    }
    ~EditHandle() {
        gdw_close_file(h);
        gdw_release_file_instance(&h);
    }
    EditHandle(const EditHandle&) = delete;
    EditHandle& operator=(const EditHandle&) = delete;

    ResultCode Open(const std::string& path) {
        return gdw_open_file(h, Units(Wide16(path)), nullptr, nullptr);
    }
    ResultCode Select(const std::string& a1, const std::string& b1 = "") {
        const cell_t a = packagetest::At(a1);
        const cell_t b = packagetest::At(b1.empty() ? a1 : b1);
        const gdw_cell_reference first{int32_t(a.col), int32_t(a.row)};
        const gdw_cell_reference second{int32_t(b.col), int32_t(b.row)};
        return gdw_select_area(h, &first, &second);
    }
    ResultCode Type(const std::string& a1, const std::string& text) {
        OSTX_TRY(Select(a1));
        const std::u16string wide = Wide16(text);
        return gdw_set_cell_contents(h, Units(wide), int32_t(wide.size()), nullptr);
    }
    /// One change of the format panel on the selection: a boolean attribute (GDW_FMT_BOLD...),
    /// or with text a number format.
    ResultCode FormatFlag(uint32_t attribute, bool on) {
        gdw_cell_format* format = nullptr;
        ResultCode rc = gdw_get_cell_format(h, &format);
        if (rc == kResultOk)
            rc = gdw_cell_format_set_boolean_value(format, attribute, on ? 1 : 0);
        if (rc == kResultOk)
            rc = gdw_set_cell_format(h, format);
        (void)gdw_release_cell_format(&format);
        return rc;
    }
    ResultCode Undo() { return gdw_undo(h); }
    ResultCode Save() { return gdw_save_file(h, nullptr); }
    bool Changed() {
        bool changed = true;
        EXPECT_EQ(kResultOk, gdw_file_is_file_changed(h, &changed));
        return changed;
    }

    CellState Cell(const std::string& a1, int sheet = 0) {
        CellState out;
        const cell_t at = packagetest::At(a1);
        xls_read_cell_info info(XLS_READ_ALIGN);
        EXPECT_EQ(kResultOk, xls_read_cell(xls_sheet_handle(h->workbook, sheet), uint32_t(at.col),
                                           uint32_t(at.row), &info, nullptr));
        out.xf = int32_t(info.xf_index);
        EXPECT_EQ(kResultOk, Select(a1));
        uint16_t buffer[256];
        uint16_t length = 255;
        EXPECT_EQ(kResultOk, gdw_get_cell_contents(h, buffer, &length));
        out.contents = cmdtest::Narrow(buffer);
        length = 255;
        EXPECT_EQ(kResultOk, gdw_get_cell_value(h, buffer, &length));
        out.shown = cmdtest::Narrow(buffer);
        return out;
    }
    /// The cells of the rectangle, row by row.
    std::vector<CellState> Cells(const std::string& a1, const std::string& b1) {
        const cell_t a = packagetest::At(a1);
        const cell_t b = packagetest::At(b1);
        std::vector<CellState> out;
        for (int32_t row = a.row; row <= b.row; ++row)
            for (int32_t col = a.col; col <= b.col; ++col)
                out.push_back(Cell(cmdtest::A1(uint32_t(col), uint32_t(row))));
        return out;
    }
};

/// The differences between two snapshots of the same rectangle, one line each; empty when equal.
inline std::string Differences(const std::vector<CellState>& want,
                               const std::vector<CellState>& got) {
    std::string out;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
        if (!(want[i] == got[i]))
            out += "cell " + std::to_string(i) + ": " + Describe(want[i]) + " became " +
                   Describe(got[i]) + "\n";
    if (want.size() != got.size())
        out += "sizes differ\n";
    return out;
}

// ---- The twin fixtures ----

/// The number formats of the fixture's columns A to E, built-in in both forms: 0.00, 0%, a
/// date, #,##0, text.
constexpr uint16_t kTwinFormats[] = {2, 9, 14, 3, 49};

/// Rows 1 and 3: one number a column under the column's format (E: a number under "@"); row 2:
/// numbers under General in A and B, nothing after.
constexpr double kTwinNumbers[3][5] = {
    {1.5, 0.25, 40180, 1234, 7}, {2, 3, 0, 0, 0}, {-4, 1, 40000, 98765, 8}};

inline bool TwinHasCell(int row, int col) {
    return row != 1 || col < 2;
}

/// The .xls: four fonts, the sixteen standard XFs, then XF 16 + i with format kTwinFormats[i].
inline Bytes TwinXls() {
    xlsbook::BookLayout layout = xlsbook::WithFonts(4);
    layout.xfs = false;
    for (int i = 0; i < 16; ++i)
        layout.before.push_back(xlsbook::Xf(i < 15));
    for (uint16_t format : kTwinFormats) {
        Bytes rest(14, 0);
        rest[3] = XLS_XF_USED_FORMAT; // the format is the cell's own, not its style's
        layout.before.push_back(xlsbook::Rec(
            0x00E0,
            xlsbook::Cat({xlsbook::U16(0), xlsbook::U16(format), xlsbook::U16(0x0001), rest})));
    }
    std::vector<Bytes> cells;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            if (!TwinHasCell(row, col))
                continue;
            Bytes data = xlsbook::CellHead(uint32_t(row), uint32_t(col),
                                           row == 1 ? 15u : 16u + uint32_t(col));
            xlsbook::PutDouble(data, kTwinNumbers[row][col]);
            cells.push_back(xlsbook::Rec(0x0203, data));
        }
    layout.cells = {cells};
    return xlsbook::Workbook(xlsbook::Stream(layout));
}

/// The .xlsx twin: cell XF 1 + i with format kTwinFormats[i].
inline xlxtest::Parts TwinXlsx() {
    std::string xfs = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    for (uint16_t format : kTwinFormats)
        xfs += "<xf numFmtId=\"" + std::to_string(format) +
               "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    const std::string styles =
        "<fonts count=\"1\"><font><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
        "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"6\">" +
        xfs + "</cellXfs>";
    std::string data;
    for (int row = 0; row < 3; ++row) {
        data += "<row r=\"" + std::to_string(row + 1) + "\">";
        for (int col = 0; col < 5; ++col) {
            if (!TwinHasCell(row, col))
                continue;
            char number[32];
            std::snprintf(number, sizeof number, "%.17g", kTwinNumbers[row][col]);
            data += "<c r=\"" + cmdtest::A1(uint32_t(col), uint32_t(row)) + "\"" +
                    (row == 1 ? std::string() : " s=\"" + std::to_string(col + 1) + "\"") + "><v>" +
                    number + "</v></c>";
        }
        data += "</row>";
    }
    xlxtest::Parts parts = xlxtest::Book(data);
    parts["xl/styles.xml"] = xlxtest::Styles(styles);
    return parts;
}

/// Writes the twin of the form (".xls" or ".xlsx") into folder; answers its path.
inline std::string WriteTwin(const std::string& folder, const std::string& extension) {
    const std::string path = folder + "/twin" + extension;
    if (extension == ".xls")
        testsupport::WriteAll(path, TwinXls());
    else
        xlxtest::WriteZip(path, TwinXlsx());
    return path;
}

} // namespace edithandle
