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

#include <algorithm>
#include <cstdio>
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
    /// Line styles top, bottom, left, right, as digits.
    std::string borders;
    bool operator==(const CellState& o) const { return xf == o.xf && Looks() == o.Looks(); }
    /// What the cell shows, whatever the XF's number (which differs between the forms).
    std::string Looks() const { return "[" + contents + "] '" + shown + "' " + borders; }
};

inline std::string Describe(const CellState& c) {
    return "xf" + std::to_string(c.xf) + " " + c.Looks();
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
    /// Sorts the rectangle by one column (absolute), without a header row.
    ResultCode Sort(const std::string& a1, const std::string& b1, int16_t key, bool ascending) {
        OSTX_TRY(Select(a1, b1));
        return gdw_sort_selection(h, key, ascending ? 1 : 0, -1, 1, -1, 1, 0);
    }
    /// One change of each kind the format panel makes: attribute GDW_FMT_* with a number (flags,
    /// underline, size, alignment, colour as 0xBBGGRR) or a text (font name, number format).
    ResultCode Format(uint32_t attribute, uint32_t number, const std::string& text = "") {
        gdw_cell_format* format = nullptr;
        ResultCode rc = gdw_get_cell_format(h, &format);
        const std::u16string wide = Wide16(text);
        if (rc == kResultOk) {
            switch (attribute) {
            case GDW_FMT_BOLD:
            case GDW_FMT_ITALIC:
            case GDW_FMT_LOCKED:
            case GDW_FMT_WRAP:
                rc = gdw_cell_format_set_boolean_value(format, attribute, uint8_t(number != 0));
                break;
            case GDW_FMT_TEXT_COLOR:
            case GDW_FMT_FILL_COLOR:
                rc = gdw_cell_format_set_rgb_value(format, attribute, number);
                break;
            case GDW_FMT_FONT_NAME:
            case GDW_FMT_NUMBER_FORMAT:
                rc = gdw_cell_format_set_string_value(format, attribute, Units(wide),
                                                      uint16_t(wide.size()));
                break;
            default:
                rc = gdw_cell_format_set_uint_value(format, attribute, number);
            }
        }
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
        for (uint8_t line : info.borders)
            out.borders += char('0' + std::min<uint8_t>(line, 9));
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
    /// The cell's value as "n:NUMBER" (15 digits), "s:TEXT" or "" for none; a formula's cached
    /// result.
    std::string Raw(const std::string& a1, int sheet = 0) {
        const cell_t at = packagetest::At(a1);
        auto_value_t cell;
        EXPECT_EQ(kResultOk, xls_get_cell_value(xls_sheet_handle(h->workbook, sheet),
                                                uint32_t(at.col), uint32_t(at.row), &cell));
        const xls_basic_value_t* basic = nullptr;
        if (!cell || xls_basic_value(cell.value(), &basic) != kResultOk || !basic)
            return "";
        char number[40];
        switch (basic->kind) {
        case XLS_BASIC_INTEGER:
            return "n:" + std::to_string(basic->integer);
        case XLS_BASIC_DOUBLE:
            std::snprintf(number, sizeof number, "%.15g", basic->number);
            return std::string("n:") + number;
        case XLS_BASIC_STRING:
            return basic->string && basic->string[0] ? "s:" + cmdtest::Narrow(basic->string) : "";
        case XLS_BASIC_BOOL:
            return "b:" + std::to_string(int(basic->boolean));
        case XLS_BASIC_ERROR:
            return "e:" + std::to_string(basic->error);
        default:
            return "";
        }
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
/// numbers under General in A, under a bottom border in B, a blank cell with that border in D.
constexpr double kTwinNumbers[3][5] = {
    {1.5, 0.25, 40180, 1234, 7}, {2, 3, 0, 0, 0}, {-4, 1, 40000, 98765, 8}};

/// The style of the thin bottom border.
constexpr int kTwinBorder = 6;

/// A fixture cell's style: -1 no cell, 0 General, 1 + i format kTwinFormats[i], kTwinBorder.
inline int TwinStyle(int row, int col) {
    if (row != 1)
        return 1 + col;
    static const int kRow2[5] = {0, kTwinBorder, -1, kTwinBorder, -1};
    return kRow2[col];
}

inline bool TwinBlank(int row, int col) {
    return row == 1 && col == 3;
}

/// The .xls: four fonts, the sixteen standard XFs, then XF 15 + style.
inline Bytes TwinXls() {
    xlsbook::BookLayout layout = xlsbook::WithFonts(4);
    layout.xfs = false;
    for (int i = 0; i < 16; ++i)
        layout.before.push_back(xlsbook::Xf(i < 15));
    for (int style = 1; style <= kTwinBorder; ++style) {
        const uint16_t format = style < kTwinBorder ? kTwinFormats[style - 1] : 0;
        Bytes rest(14, 0);
        // The format (the border) is the cell's own, not its style's.
        rest[3] = style < kTwinBorder ? XLS_XF_USED_FORMAT : XLS_XF_USED_BORDER;
        if (style == kTwinBorder)
            rest[5] = 0x10; // bottom line style 1, thin
        layout.before.push_back(xlsbook::Rec(
            0x00E0,
            xlsbook::Cat({xlsbook::U16(0), xlsbook::U16(format), xlsbook::U16(0x0001), rest})));
    }
    std::vector<Bytes> cells;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            const int style = TwinStyle(row, col);
            if (style < 0)
                continue;
            Bytes data = xlsbook::CellHead(uint32_t(row), uint32_t(col), 15u + uint32_t(style));
            if (TwinBlank(row, col)) {
                cells.push_back(xlsbook::Rec(0x0201, data));
                continue;
            }
            xlsbook::PutDouble(data, kTwinNumbers[row][col]);
            cells.push_back(xlsbook::Rec(0x0203, data));
        }
    layout.cells = {cells};
    return xlsbook::Workbook(xlsbook::Stream(layout));
}

/// The .xlsx twin: cell XF style.
inline xlxtest::Parts TwinXlsx() {
    std::string xfs = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    for (uint16_t format : kTwinFormats)
        xfs += "<xf numFmtId=\"" + std::to_string(format) +
               "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    xfs += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" "
           "applyBorder=\"1\"/>";
    const std::string styles =
        "<fonts count=\"1\"><font><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
        "<border><left/><right/><top/><bottom style=\"thin\"/><diagonal/></border>"
        "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"7\">" +
        xfs + "</cellXfs>";
    std::string data;
    for (int row = 0; row < 3; ++row) {
        data += "<row r=\"" + std::to_string(row + 1) + "\">";
        for (int col = 0; col < 5; ++col) {
            const int style = TwinStyle(row, col);
            if (style < 0)
                continue;
            char number[32];
            std::snprintf(number, sizeof number, "%.17g", kTwinNumbers[row][col]);
            data += "<c r=\"" + cmdtest::A1(uint32_t(col), uint32_t(row)) + "\"" +
                    (style ? " s=\"" + std::to_string(style) + "\"" : std::string()) +
                    (TwinBlank(row, col) ? std::string("/>")
                                         : std::string("><v>") + number + "</v></c>");
        }
        data += "</row>";
    }
    xlxtest::Parts parts = xlxtest::BookSheet(data, "<dimension ref=\"A1:E3\"/>");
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
