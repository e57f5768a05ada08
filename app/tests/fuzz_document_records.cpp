// Feeds suspension records made of arbitrary values (document path, signature, flags, top-left
// character, scratch folder, date, each of any kind) through the record reader and the open
// decision, with a stand-in for the engines' folder locks. No input may crash, and no folder
// that is not a word scratch folder directly under the root may reach the engine; a record
// read back must survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/user-defaults.h"
#include "app/shell/document-records.h"
#include "app/ui/screen-factory.h"

namespace fuzz_document_records {

constexpr char kRoot[] = "/cache/ostrane";

// Splits the input at the byte 0x1F.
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

// The field's first byte picks the kind the value is stored as.
PropertyValue Value(std::string_view field) {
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
        return PropertyValue(static_cast<double>(Number(rest)) / 7.0);
    default:
        return PropertyValue(std::string(kRoot) + "/" + std::string(rest));
    }
}

bool Under(const std::string& folder) {
    const std::string root = std::string(kRoot) + "/pgw_temp-";
    return folder.compare(0, root.size(), root) == 0 &&
           folder.find('/', root.size()) == std::string::npos &&
           folder.find("..") == std::string::npos && folder.size() > root.size() &&
           DocumentRecords::IsRecordFolder(folder, kRoot, "pgw_temp-");
}

} // namespace fuzz_document_records

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fuzz_document_records;
    const std::vector<std::string_view> fields = Fields(data, size);
    // Field 0: the screen's path; 1: its flags and the held folders' pattern; then records of
    // seven fields each: group suffix, path, signature, flags, top left, folder, date.
    const std::string screenPath =
        "/home/u/Documents/" + std::string(fields.size() > 0 ? fields[0] : "");
    const int64_t flags = fields.size() > 1 ? Number(fields[1]) : 0;
    const uint64_t heldMask = fields.size() > 1 ? static_cast<uint64_t>(Number(fields[1])) : 0;

    AppFolders folders = AppFolders::FromLocalFiles("/home/u/Documents");
    FileUtils files{folders};
    MemoryUserDefaults defaults;
    DocumentRecords records(
        defaults, files, kWordRecordKeys, [] { return 5.0; }, kRoot);
    for (size_t at = 2; at + 7 <= fields.size() && at < 2 + 7 * 8; at += 7) {
        PropertyValue::Dict dict;
        const auto put = [&](const char* key, std::string_view field) {
            PropertyValue value = Value(field);
            if (!value.IsNull())
                dict[key] = std::move(value);
        };
        put(kWordRecordKeys.pathKey, fields[at + 1]);
        put(kWordRecordKeys.signatureKey, fields[at + 2]);
        put(kWordRecordKeys.flagsKey, fields[at + 3]);
        put(kWordRecordKeys.topLeftKey, fields[at + 4]);
        put(kSuspendedFolderKey, fields[at + 5]);
        put(kSuspendedDateKey, fields[at + 6]);
        defaults.Set(std::string(kWordRecordKeys.groupPrefix) + std::string(fields[at]),
                     PropertyValue(std::move(dict)));
    }

    const std::vector<DocumentRecord> all = records.All();
    size_t index = 0;
    for (const DocumentRecord& record : all) {
        if (!Under(record.folder))
            std::abort();
        if (index > 0 && all[index - 1].date < record.date)
            std::abort(); // newest first
        ++index;
    }
    const OpenDecision decision =
        DecideOpen(screenPath, flags, all, [&](const std::string& folder) {
            return ((heldMask >> (folder.size() % 64)) & 1) != 0;
        });
    if (decision.record) {
        if (!Under(decision.record->folder))
            std::abort();
        if (decision.step == OpenDecision::Step::kResume &&
            (decision.record->path != screenPath || (flags & kDocumentOpenResume) == 0))
            std::abort();
        if (decision.step == OpenDecision::Step::kOpenAfresh)
            std::abort();
        // Written and read again, the record is the same.
        if (!records.Save(*decision.record))
            std::abort();
        const auto back = records.ForFolder(decision.record->folder);
        if (!back || back->signature != decision.record->signature ||
            back->flags != decision.record->flags ||
            back->topLeftCharacter != decision.record->topLeftCharacter)
            std::abort();
    } else if (decision.step != OpenDecision::Step::kOpenAfresh) {
        std::abort();
    }
    return 0;
}
