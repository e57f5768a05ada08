#include "app/sheet/gridwell-records.h"

#include <charconv>
#include <cmath>

#include "app/base/file-utils.h"
#include "app/base/property-value.h"
#include "app/base/user-defaults.h"

namespace gridwell_records {

std::string_view NameOf(std::string_view folder) {
    const size_t slash = folder.rfind('/');
    return slash == std::string_view::npos ? folder : folder.substr(slash + 1);
}

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::optional<double> ParseReal(std::string_view text) {
    text = TrimSpaces(text);
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string RealText(double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

void PutLittleEndian(uint32_t value, uint8_t* out) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t{in[i]} << (8 * i);
    return value;
}

} // namespace gridwell_records

std::string GridwellPointToString(GridwellPoint point) {
    using gridwell_records::RealText;
    return "{" + RealText(point.x) + ", " + RealText(point.y) + "}";
}

std::optional<GridwellPoint> GridwellPointFromString(std::string_view text) {
    using namespace gridwell_records;
    text = TrimSpaces(text);
    if (text.size() < 5 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    text = text.substr(1, text.size() - 2);
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
        return std::nullopt;
    const std::optional<double> x = ParseReal(text.substr(0, comma));
    const std::optional<double> y = ParseReal(text.substr(comma + 1));
    if (!x || !y)
        return std::nullopt;
    return GridwellPoint{*x, *y};
}

std::array<uint8_t, 8> GridwellSignatureToBytes(const gdw_file_signature& signature) {
    std::array<uint8_t, 8> bytes{};
    gridwell_records::PutLittleEndian(signature.uniqueID, bytes.data());
    gridwell_records::PutLittleEndian(signature.checksum, bytes.data() + 4);
    return bytes;
}

gdw_file_signature GridwellSignatureFromBytes(const std::array<uint8_t, 8>& bytes) {
    gdw_file_signature signature{};
    signature.uniqueID = gridwell_records::GetLittleEndian(bytes.data());
    signature.checksum = gridwell_records::GetLittleEndian(bytes.data() + 4);
    return signature;
}

GridwellRecords::GridwellRecords(IUserDefaults& defaults, const FileUtils& files, std::string root)
    : m_defaults(defaults), m_files(files),
      m_common(defaults, files, kSheetRecordKeys, {}, std::move(root)) {}

bool GridwellRecords::Save(const GridwellRecord& record) {
    if (!m_common.Save(record.base))
        return false;
    const std::string group = std::string(kSheetRecordKeys.groupPrefix) +
                              std::string(gridwell_records::NameOf(record.base.folder));
    PropertyValue value = m_defaults.Get(group);
    if (!value.IsDict())
        return false;
    PropertyValue::Dict& dict = value.MutableDict();
    if (record.scrollPosition)
        dict[kSheetSuspendedScrollPosition] = GridwellPointToString(*record.scrollPosition);
    else
        dict.erase(kSheetSuspendedScrollPosition);
    if (record.selection) {
        PropertyValue::Array numbers;
        for (const int32_t n : *record.selection)
            numbers.emplace_back(int64_t{n});
        dict[kSheetSuspendedSelection] = PropertyValue(std::move(numbers));
    } else {
        dict.erase(kSheetSuspendedSelection);
    }
    m_defaults.Set(group, std::move(value));
    m_defaults.Synchronize();
    return true;
}

void GridwellRecords::Remove(std::string_view folder) {
    m_common.Remove(folder);
}

std::optional<GridwellRecord> GridwellRecords::Parse(std::string_view group,
                                                     const PropertyValue& value,
                                                     const FileUtils& files,
                                                     std::string_view root) {
    std::optional<DocumentRecord> base =
        DocumentRecords::Parse(group, value, files, kSheetRecordKeys, root);
    if (!base || base->topLeftCharacter > 0x7FFFFFFF)
        return std::nullopt;
    GridwellRecord record;
    record.base = std::move(*base);
    const PropertyValue& scroll = value.Find(kSheetSuspendedScrollPosition);
    if (scroll.IsString())
        record.scrollPosition = GridwellPointFromString(scroll.AsString());
    const PropertyValue& selection = value.Find(kSheetSuspendedSelection);
    if (selection.IsArray() && selection.AsArray().size() == 4) {
        std::array<int32_t, 4> numbers{};
        bool usable = true;
        for (size_t i = 0; i < 4 && usable; ++i) {
            const PropertyValue& n = selection.AsArray()[i];
            usable = n.GetKind() == PropertyValue::Kind::kInt && n.AsInt() >= 0 &&
                     n.AsInt() <= 0x7FFFFFFF;
            if (usable)
                numbers[i] = static_cast<int32_t>(n.AsInt());
        }
        if (usable)
            record.selection = numbers;
    }
    return record;
}

std::optional<GridwellRecord> GridwellRecords::ForFolder(std::string_view folder) const {
    if (folder.empty())
        return std::nullopt;
    const std::string group =
        std::string(kSheetRecordKeys.groupPrefix) + std::string(gridwell_records::NameOf(folder));
    std::optional<GridwellRecord> record =
        Parse(group, m_defaults.Get(group), m_files, m_common.Root());
    if (record && record->base.folder != folder)
        return std::nullopt;
    return record;
}

std::vector<DocumentRecord> GridwellRecords::All() const {
    std::vector<DocumentRecord> records = m_common.All();
    std::erase_if(records, [this](const DocumentRecord& record) {
        return !Parse(record.group, m_defaults.Get(record.group), m_files, m_common.Root());
    });
    return records;
}
