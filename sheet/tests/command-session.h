// A package workbook in memory with its journal and command object, for the tests of the range
// commands: selecting, typing, reading formula-bar texts, and a snapshot that a replay of the
// journal onto a fresh workbook must reproduce.
#pragma once

#include "memory-journal.h"
#include "package-book.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/engine/cmd.h"
#include "sheet/formats/xls-sheet-view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace cmdtest {

inline std::string Narrow(const uint16_t* t) {
    std::string out;
    for (; t && *t; ++t)
        out += *t < 0x80 ? char(*t) : '?';
    return out;
}

inline const uint16_t* U16(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

inline std::u16string Wide(int n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

inline std::string A1(uint32_t col, uint32_t row) {
    std::string name;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), char('A' + (c - 1) % 26));
    return name + std::to_string(row + 1);
}

/// Row heights without a view: six fifths of the tallest font among the row's cells (200 twips
/// when none), so that font sizes show in the heights.
inline ResultCode SixFifthsRows(void*, xls_sheet_t* sheet, uint32_t row, uint32_t first,
                                uint32_t last, uint32_t* height) {
    uint32_t tallest = 200;
    if (row != 0xFFFFFFFFu)
        for (uint32_t col = first; col <= last && col <= 255; ++col) {
            xls_read_cell_info info(XLS_READ_FONT);
            OSTX_TRY(xls_read_cell(sheet, col, row, &info, nullptr));
            if (info.font)
                tallest = std::max<uint32_t>(tallest, info.font->height);
        }
    *height = tallest * 6 / 5;
    return kResultOk;
}

struct CmdSession {
    packagetest::PackageBook book;
    MemoryJournal journal;
    xls_cmd* cmd = nullptr;

    explicit CmdSession(bool open = true) {
        if (open)
            Open();
    }
    ~CmdSession() { Close(); }
    CmdSession(const CmdSession&) = delete;
    CmdSession& operator=(const CmdSession&) = delete;

    void Open() {
        journal.Close();
        xls_cmd_params params{};
        params.journal_io = journal.Io();
        params.mem = journal.mem.mem;
        ASSERT_EQ(kResultOk, xls_cmd_open(&params, &cmd, SixFifthsRows, nullptr));
        xls_cmd_connect(cmd, book.wb);
        ASSERT_EQ(kResultOk, xls_do_open_file(cmd, U16(u"/docs/range.xlsx"), 7, true));
    }
    void Close() {
        xls_cmd_close(cmd);
        cmd = nullptr;
        EXPECT_EQ(0, journal.mem.live);
    }

    xls_sheet_t* Sheet(int si = 0) { return book.sheet(si); }

    /// Selects a1 (to b1 when given) on sheet si and makes the sheet active.
    ResultCode Select(const std::string& a1, const std::string& b1 = "", int si = 0) {
        const cell_t a = packagetest::At(a1);
        const cell_t b = packagetest::At(b1.empty() ? a1 : b1);
        OSTX_TRY(xls_set_active_sheet(book.wb, Sheet(si)));
        return xls_sheet_set_sel(Sheet(si), a.col, a.row, b.col, b.row);
    }
    ResultCode SelectRaw(int32_t c0, int32_t r0, int32_t c1, int32_t r1, int si = 0) {
        OSTX_TRY(xls_set_active_sheet(book.wb, Sheet(si)));
        return xls_sheet_set_sel(Sheet(si), c0, r0, c1, r1);
    }
    ResultCode Type(const std::string& a1, const std::u16string& text, int si = 0) {
        OSTX_TRY(Select(a1, "", si));
        return xls_do_edit_cell(cmd, U16(text), int32_t(text.size()), nullptr);
    }
    ResultCode Copy(const std::string& a1, const std::string& b1 = "", int si = 0) {
        OSTX_TRY(Select(a1, b1, si));
        return xls_do_copy(cmd);
    }
    ResultCode Cut(const std::string& a1, const std::string& b1 = "", int si = 0) {
        OSTX_TRY(Select(a1, b1, si));
        return xls_do_cut(cmd);
    }
    ResultCode PasteAt(const std::string& a1, const std::string& b1 = "", int si = 0) {
        OSTX_TRY(Select(a1, b1, si));
        return xls_do_paste(cmd);
    }

    /// Formula-bar text of a cell ("none" when it holds nothing).
    std::string Bar(const std::string& a1, int si = 0) { return BarOf(book.wb, a1, si); }
    static std::string BarOf(xls_file* wb, const std::string& a1, int si = 0) {
        const cell_t at = packagetest::At(a1);
        xls_sheet_t* sheet = xls_sheet_handle(wb, si);
        xls_read_cell_info info(XLS_READ_VALUE | XLS_READ_FORMAT);
        EXPECT_EQ(kResultOk, xls_read_cell(sheet, at.col, at.row, &info, nullptr));
        if (!info.value || (info.value.value()->kind == XLS_VALUE_PLAIN &&
                            info.value.value()->basic.kind == XLS_BASIC_EMPTY))
            return "none";
        xls_formula_bar_params b{};
        b.sheet = sheet;
        b.row = int32_t(at.row);
        b.col = int32_t(at.col);
        b.value = info.value.value();
        b.format = info.format_text;
        EXPECT_EQ(kResultOk, xls_create_formula_bar_str(&b, false));
        std::string out = Narrow(b.text);
        std::free(b.text);
        return out;
    }
    /// The texts of a column's cells from first to last row, joined by ",".
    std::string Column(const std::string& col, int first, int last, int si = 0) {
        std::string out;
        for (int r = first; r <= last; ++r)
            out += (r > first ? "," : "") + Bar(col + std::to_string(r), si);
        return out;
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        std::string line;
        for (char16_t u : journal.Text()) {
            if (u == u'\n') {
                out.push_back(line);
                line.clear();
            } else {
                line += u < 0x80 ? char(u) : '?';
            }
        }
        return out;
    }
};

/// What a replay must bring back: per sheet its name, panes, hidden rows and columns, heights
/// set by hand and column widths in the first 40, and cell by cell the formula-bar text, number
/// format, XF's font height and bold flag, for every cell that shows something.
inline std::string Snapshot(xls_file* wb) {
    std::string out;
    for (uint32_t si = 0; si < xls_sheet_count(wb); ++si) {
        xls_sheet_t* sheet = xls_sheet_handle(wb, int32_t(si));
        out += "[" + Narrow(xls_sheet_name(sheet)) + "]";
        biff_pane pane{};
        biff_window2 window{};
        EXPECT_EQ(kResultOk, xls_sheet_get_pane(sheet, &pane));
        EXPECT_EQ(kResultOk, xls_sheet_get_WINDOW2(sheet, &window));
        out += " pane " + std::to_string(pane.x) + "," + std::to_string(pane.y) + "," +
               std::to_string(window.options & BIFF_WINDOW2_FROZEN);
        for (uint32_t i = 0; i < 40; ++i) {
            bool hidden = false;
            uint32_t height = 0;
            bool hard = false;
            EXPECT_EQ(kResultOk, xls_is_row_hidden(sheet, i, &hidden));
            EXPECT_EQ(kResultOk, xls_row_height_is_hard(sheet, i, &hard));
            // Fitted heights follow the contents; only heights the user set are state.
            if (hard) {
                EXPECT_EQ(kResultOk, xls_get_row_height(sheet, i, &height, nullptr));
            }
            out += " r" + std::to_string(i) + (hidden ? "h" : "") + std::to_string(height);
            double width = 0;
            EXPECT_EQ(kResultOk, xls_is_col_hidden(sheet, i, &hidden));
            EXPECT_EQ(kResultOk, xls_get_col_width(sheet, i, &width, nullptr, nullptr));
            out += " c" + std::to_string(i) + (hidden ? "h" : "") + std::to_string(int(width));
        }
        // A fixed area: the used range also counts cells emptied since, which a replay that
        // never wrote them does not have.
        for (uint32_t r = 0; r < 24; ++r)
            for (uint32_t c = 0; c < 10; ++c) {
                const std::string a1 = A1(c, r);
                const std::string bar = CmdSession::BarOf(wb, a1, int(si));
                xls_read_cell_info info(XLS_READ_FORMAT | XLS_READ_FONT);
                EXPECT_EQ(kResultOk, xls_read_cell(sheet, c, r, &info, nullptr));
                const std::string fmt = Narrow(info.format_text);
                const uint32_t height = info.font ? info.font->height : 0;
                const bool bold = info.font && info.font->weight >= 700;
                if (bar != "none" || fmt != "General" || height != 220 || bold)
                    out += " " + a1 + "=" + bar + "|" + fmt + "|" + std::to_string(height) +
                           (bold ? "b" : "");
            }
    }
    return out;
}

/// The snapshot of a fresh workbook after replaying the journal's bytes onto it.
inline std::string ReplayOntoFreshBook(const MemoryJournal& journal) {
    CmdSession fresh(false);
    fresh.journal.bytes = journal.bytes;
    fresh.Open();
    return Snapshot(fresh.book.wb);
}

} // namespace cmdtest
