// A driver for the spreadsheet screen's tests, with no fakes: a sample workbook written where a
// test wants it, the workbook opened through GridwellFile, and cells typed and read through the
// engine's gdw_ calls under the file lock, as the screen does.
//
//     gridwell_driver::WriteSampleWorkbook(path);
//     ResultCode rc = 0;
//     auto file = gridwell_driver::OpenWorkbook(path, &rc);
//     ASSERT_EQ(kResultOk, gridwell_driver::TypeIntoCell(*file, "B2", "42"));
//     std::string text;
//     gridwell_driver::CellValue(*file, "B2", &text); // "42"
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/engine-text.h"
#include "appbase/sample-documents.h"
#include "app/sheet/gridwell-file.h"
#include "core/result.h"
#include "sheet/engine/gdw.h"

namespace gridwell_driver {

/// The sample workbook of a first start (one worksheet with a small table), written to `path`;
/// false when it cannot be written.
inline bool WriteSampleWorkbook(const std::string& path) {
    for (const SampleDocument& sample : SampleDocuments()) {
        if (std::string_view(sample.name).ends_with(".xls")) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(sample.data),
                      static_cast<std::streamsize>(sample.size));
            return bool(out.flush());
        }
    }
    return false;
}

/// A GridwellFile made for `path` and opened (with `password` when given); *rc gets the open's
/// result (or the instance's, when the engine could not be made). Null only when the object
/// could not be made.
inline std::shared_ptr<GridwellFile> OpenWorkbook(const std::string& path, ResultCode* rc,
                                                  const std::string* password = nullptr,
                                                  const GridwellFile::Options& options = {}) {
    std::shared_ptr<GridwellFile> file = GridwellFile::initWithFile(path, options);
    if (!file) {
        *rc = kErrNoMemory;
        return nullptr;
    }
    *rc = file->instanceResult() != kResultOk ? file->instanceResult() : file->openFile(password);
    return file;
}

/// "B2" as the engine's reference (column 1, row 1); false for anything that is not a column of
/// letters and a row number within the workbook format's limits.
inline bool ParseCell(std::string_view name, gdw_cell_reference* out) {
    size_t i = 0;
    int64_t column = 0;
    while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z' &&
           column <= GridwellFile::maxColumns)
        column = column * 26 + (name[i++] - 'A' + 1);
    int64_t row = 0;
    const size_t digits = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && row <= GridwellFile::maxRows)
        row = row * 10 + (name[i++] - '0');
    if (digits == 0 || i == digits || i != name.size() || column > GridwellFile::maxColumns ||
        row < 1 || row > GridwellFile::maxRows)
        return false;
    out->column = static_cast<int32_t>(column - 1);
    out->row = static_cast<int32_t>(row - 1);
    return true;
}

/// Selects the cell of the active sheet and enters `text` as typed (a number, a formula, text),
/// under the file lock. kErrBadArgument for a bad cell name; the engine's codes.
inline ResultCode TypeIntoCell(GridwellFile& file, std::string_view cell, std::string_view text) {
    gdw_cell_reference ref{};
    if (!ParseCell(cell, &ref))
        return kErrBadArgument;
    std::vector<uint16_t> wide;
    OSTX_TRY(ToEngineText(std::string(text), &wide));
    std::lock_guard<GridwellFile> guard(file);
    OSTX_TRY(gdw_select_cell(file.file(), &ref));
    return gdw_set_cell_contents(file.file(), wide.data(), static_cast<int32_t>(wide.size() - 1),
                                 nullptr);
}

/// The display text of the cell of the active sheet in UTF-8 (the cell becomes the selection),
/// under the file lock. kErrBadArgument for a bad cell name; the engine's codes.
inline ResultCode CellValue(GridwellFile& file, std::string_view cell, std::string* out) {
    gdw_cell_reference ref{};
    if (!ParseCell(cell, &ref))
        return kErrBadArgument;
    std::lock_guard<GridwellFile> guard(file);
    OSTX_TRY(gdw_select_cell(file.file(), &ref));
    std::vector<uint16_t> buffer(1024);
    uint16_t length = static_cast<uint16_t>(buffer.size());
    OSTX_TRY(gdw_get_cell_value(file.file(), buffer.data(), &length));
    out->clear();
    for (size_t i = 0; i < length && i + 1 < buffer.size(); ++i) {
        uint32_t c = buffer[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && buffer[i + 1] >= 0xDC00 &&
            buffer[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (buffer[++i] - 0xDC00);
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return kResultOk;
}

} // namespace gridwell_driver
