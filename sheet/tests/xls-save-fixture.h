// Test support for saving binary workbooks: a workbook's cells, names and sheets as one text
// (so that a saved and reopened workbook can be compared with the model before the save), a
// save into memory, and the streams of a compound file.
#pragma once

#include "xls-notes-fixture.h"

#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/workbook-slot.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-save.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace xlssave_test {

using xlsbook::Bytes;

inline std::string Narrow(const uint16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

inline std::string BasicText(const xls_basic_value_t& v) {
    switch (v.kind) {
    case XLS_BASIC_EMPTY:
        return "empty";
    case XLS_BASIC_INTEGER:
        return "n" + std::to_string(double(v.integer));
    case XLS_BASIC_DOUBLE:
        return "n" + std::to_string(v.number);
    case XLS_BASIC_STRING:
        return "s'" + Narrow(v.string) + "'";
    case XLS_BASIC_ERROR:
        return "e" + std::to_string(v.error);
    case XLS_BASIC_BOOL:
        return v.boolean ? "TRUE" : "FALSE";
    default:
        return "?";
    }
}

/// A formula text with the names that stand in for the names of deleted sheets shown as the
/// model shows those: #REF!.
inline std::string DeletedNamesAsRef(std::string text) {
    for (size_t at = text.find("_Deleted"); at != std::string::npos;
         at = text.find("_Deleted", at)) {
        size_t end = at + 8;
        while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '_'))
            ++end;
        text.replace(at, end - at, "#REF!");
    }
    return text;
}

/// Sheets (name, visibility, type), cells (position, XF, value; formulas as text with their
/// result) and names, one line each.
inline std::string Snapshot(xls_file* wb) {
    GdwCurrentWbScope current(wb);
    std::string out;
    for (uint32_t s = 0; s < wb->sheet_info.count; ++s) {
        xls_sheet_t* sheet = wb->sheets[s];
        out += "sheet " + Narrow(sheet->name) + " " + std::to_string(sheet->visibility) + "/" +
               std::to_string(sheet->type) + "\n";
        gdw_cell_cache_it_t it{};
        gdw_cell_cache_init_it(&sheet->cells, &it);
        for (;;) {
            ResultCode err = 0;
            auto_cell_t cell(gdw_cell_cache_next_cell(&it, &err));
            if (!cell)
                break;
            out += " " + std::to_string(cell->row) + "," + std::to_string(cell->col) + " xf" +
                   std::to_string(cell->xf) + " ";
            if (cell->value.kind == XLS_VALUE_FORMULA) {
                uint16_t* text = nullptr;
                if (xls_expr_to_input_str(sheet, int32_t(cell->row), int32_t(cell->col),
                                          &cell->value.formula.expr, &text, nullptr) == 0)
                    out += "=" + DeletedNamesAsRef(Narrow(text));
                std::free(text);
                out += " -> " + BasicText(cell->value.formula.cached);
            } else if (cell->value.kind == XLS_VALUE_PLAIN) {
                out += BasicText(cell->value.basic);
            }
            out += "\n";
        }
    }
    for (uint32_t i = 0; i < wb->name_info.count; ++i) {
        const xls_name_entry& n = wb->names[i];
        // A name whose sheet was deleted is saved as a hidden "_Deleted" name in its place.
        const std::string text = Narrow(n.text);
        const bool deleted = (n.kind == XLS_NAME_PARSED && n.sheet == XLS_SHEET_DELETED) ||
                             ((n.options & 0x0001) && text.rfind("_Deleted", 0) == 0);
        out += "name " + std::to_string(i + 1) + " " + (deleted ? "<deleted>" : text) + "\n";
    }
    return out;
}

/// The destination of a save, in memory.
struct Saved {
    xlsbook::MemStore store;
    ResultCode rc = 0;
};

/// Saves wb into dest (with the switch unless told otherwise).
inline ResultCode SaveTo(xls_file* wb, xlsbook::MemStore& dest,
                         uint32_t flags = XLS_SAVE_SWITCH) {
    return xls_save_as(wb, &dest.io, flags);
}

/// The streams of a compound file by name, with their bytes.
inline std::vector<std::pair<std::string, Bytes>> Streams(const Bytes& file) {
    xlsbook::MemStore store(file);
    CountingMem mem;
    ole_open_params params{store.io, mem.mem, 0};
    ole_file* ole = nullptr;
    ole_storage* root = nullptr;
    std::vector<std::pair<std::string, Bytes>> out;
    if (ole_open(&params, &ole, &root) != 0) {
        ADD_FAILURE() << "not a compound file";
        return out;
    }
    ole_dir_entry entry{};
    for (uint32_t i = 0; ole_get_dir(root, i, &entry) == 0; ++i) {
        if (entry.type != kOleTypeStream)
            continue;
        ole_stream* stream = nullptr;
        EXPECT_EQ(ole_open_stream(root, &entry, &stream), 0u);
        Bytes data(ole_get_stream_size(stream));
        ResultCode err = 0;
        if (!data.empty()) {
            EXPECT_EQ(ole_read_stream(stream, data.data(), uint32_t(data.size()), 0, &err),
                      data.size());
        }
        ole_close_stream(stream);
        out.emplace_back(Narrow(entry.name), std::move(data));
    }
    ole_close_storage(root);
    ole_close(ole);
    return out;
}

/// The "Workbook" stream of a compound file.
inline Bytes WorkbookStream(const Bytes& file) {
    for (auto& [name, data] : Streams(file))
        if (name == "Workbook" || name == "WORKBOOK" || name == "workbook")
            return data;
    ADD_FAILURE() << "no Workbook stream";
    return {};
}

} // namespace xlssave_test
