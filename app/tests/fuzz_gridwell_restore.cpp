// Feeds fuzzed spreadsheet suspension records (signature bytes, flags, active sheet, scroll
// point string, selection array, each of any stored kind) through the record reader: no input
// may crash; a record that reads has values within their ranges; and what reads is written back
// and reads again the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/property-value.h"
#include "appbase/user-defaults.h"
#include "app/sheet/gridwell-commands.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-records.h"
#include "core/scratch.h"

namespace fuzz_gridwell_restore {

std::vector<std::string_view> Fields(const uint8_t* data, size_t size) {
    std::vector<std::string_view> fields;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0x1F) {
            fields.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return fields;
}

int64_t Number(std::string_view text) {
    int64_t value = 0;
    for (size_t i = 0; i < text.size() && i < 8; ++i)
        value = static_cast<int64_t>((static_cast<uint64_t>(value) << 8) | uint8_t(text[i]));
    return value;
}

// The field's first byte picks the kind the value is stored as; absent fields stay absent.
PropertyValue Value(std::string_view field, int depth = 0) {
    if (field.empty())
        return PropertyValue();
    const std::string_view rest = field.substr(1);
    switch (uint8_t(field[0]) % 6) {
    case 0:
        return PropertyValue();
    case 1:
        return PropertyValue(std::string(rest));
    case 2:
        return PropertyValue::Data(std::string(rest));
    case 3:
        return PropertyValue(Number(rest));
    case 4:
        return PropertyValue(static_cast<double>(Number(rest)) / 3.0);
    default: {
        // An array: each following run of up to 3 bytes one element.
        PropertyValue::Array items;
        for (size_t i = 0; i < rest.size() && depth < 2; i += 3)
            items.push_back(Value(rest.substr(i, 3), depth + 1));
        return PropertyValue(std::move(items));
    }
    }
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_gridwell_restore: %s\n", what);
        std::abort();
    }
}

struct World {
    World() {
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(root + "/Documents");
    }
    std::string root =
        (std::filesystem::temp_directory_path() / ("fuzz-gridwell-" + std::to_string(::getpid())))
            .string();
    std::string scratch = root + "/scratch";
    std::string folder = scratch + "/gdw_fuzz";
    FileUtils files{AppFolders::FromLocalFiles(root + "/Documents")};
    MemoryUserDefaults defaults;
};

} // namespace fuzz_gridwell_restore

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fuzz_gridwell_restore;
    static World world;
    for (const std::string& key : world.defaults.Keys())
        world.defaults.Remove(key);
    const std::vector<std::string_view> f = Fields(data, size);
    auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
    const std::string book = world.root + "/Documents/Book.xls";
    const std::string group = std::string(kSheetRecordKeys.groupPrefix) + "gdw_fuzz";
    PropertyValue::Dict dict;
    dict[kSheetSuspendedFilePath] = world.files.RelativePathFromAbsolutePath(book);
    // The signature as stored bytes of any length, or another kind.
    dict[kSheetSuspendedFileSignature] =
        field(0).empty() ? PropertyValue::Data(std::string(8, '\1')) : Value(field(0));
    dict[kSheetSuspendedFileFlags] = Value(field(1));
    dict[kSheetSuspendedActiveSheet] = Value(field(2));
    dict[kSheetSuspendedScrollPosition] = Value(field(3));
    dict[kSheetSuspendedSelection] = Value(field(4));
    dict[kSuspendedFolderKey] = field(5).empty() ? PropertyValue(world.folder) : Value(field(5));
    world.defaults.Set(group, PropertyValue(std::move(dict)));

    GridwellRecords records(world.defaults, world.files, world.scratch);
    const std::optional<GridwellRecord> record = records.ForFolder(world.folder);
    (void)records.All();
    // The point parser on the raw text as well.
    (void)GridwellPointFromString(field(3));
    int32_t column = 0, row = 0;
    if (GridwellCommands::parseCellReference(std::string(field(6)), &column, &row))
        Check(column >= 1 && column <= GridwellFile::maxColumns && row >= 1 &&
                  row <= GridwellFile::maxRows,
              "reference outside the sheet");
    if (!record)
        return 0;
    Check(record->activeSheet() >= 0 && record->activeSheet() <= 0x7FFFFFFF, "sheet range");
    if (record->selection)
        for (const int32_t n : *record->selection)
            Check(n >= 0, "negative selection");
    // What reads is written back and reads again the same.
    Check(records.Save(*record), "record does not write back");
    const std::optional<GridwellRecord> again = records.ForFolder(world.folder);
    Check(again.has_value(), "written record does not read");
    Check(again->base.signature == record->base.signature, "signature changed");
    Check(again->base.flags == record->base.flags, "flags changed");
    Check(again->activeSheet() == record->activeSheet(), "sheet changed");
    Check(again->scrollPosition == record->scrollPosition, "scroll position changed");
    Check(again->selection == record->selection, "selection changed");
    return 0;
}
