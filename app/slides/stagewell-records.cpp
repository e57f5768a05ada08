#include "app/slides/stagewell-records.h"

#include <charconv>

#include "app/base/file-utils.h"
#include "app/base/property-value.h"
#include "app/base/user-defaults.h"
#include "core/scratch.h"

namespace stagewell_records {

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

// A plain decimal 0 .. 2^32 - 1: digits only, no sign.
std::optional<uint32_t> ParseNumber(std::string_view text) {
    text = TrimSpaces(text);
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Slide index and view: non-negative and below 2^31, so that they fit the engine's int.
std::optional<int64_t> SmallCount(const PropertyValue& value) {
    if (value.GetKind() != PropertyValue::Kind::kInt)
        return std::nullopt;
    const int64_t n = value.AsInt();
    if (n < 0 || n > 0x7FFFFFFF)
        return std::nullopt;
    return n;
}

} // namespace stagewell_records

std::string StagewellRangeToString(StagewellRange range) {
    return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

std::optional<StagewellRange> StagewellRangeFromString(std::string_view text) {
    using namespace stagewell_records;
    text = TrimSpaces(text);
    if (text.size() < 5 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    text = text.substr(1, text.size() - 2);
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
        return std::nullopt;
    const std::optional<uint32_t> location = ParseNumber(text.substr(0, comma));
    const std::optional<uint32_t> length = ParseNumber(text.substr(comma + 1));
    if (!location || !length || uint64_t{*location} + *length > 0xFFFFFFFFull)
        return std::nullopt;
    return StagewellRange{*location, *length};
}

StagewellRecords::StagewellRecords(IUserDefaults& defaults, const FileUtils& files,
                                   std::string root)
    : m_defaults(defaults), m_files(files),
      m_common(defaults, files, kSlideshowRecordKeys, {}, std::move(root)) {}

bool StagewellRecords::Save(const StagewellRecord& record) {
    // The common part is checked and written by DocumentRecords; the screen's own keys join
    // it in the same group.
    if (!m_common.Save(record.base))
        return false;
    const std::string group = std::string(kSlideshowRecordKeys.groupPrefix) +
                              std::string(stagewell_records::NameOf(record.base.folder));
    PropertyValue value = m_defaults.Get(group);
    if (!value.IsDict())
        return false;
    PropertyValue::Dict& dict = value.MutableDict();
    dict[kSlideshowSuspendedFileCurrentSlideIndex] = record.currentSlideIndex;
    dict[kSlideshowSuspendedFileCurrentView] = record.currentView;
    if (record.outlineSelection)
        dict[kSlideshowSuspendedFileOutlineSelection] =
            StagewellRangeToString(*record.outlineSelection);
    else
        dict.erase(kSlideshowSuspendedFileOutlineSelection);
    m_defaults.Set(group, std::move(value));
    m_defaults.Synchronize();
    return true;
}

void StagewellRecords::Remove(std::string_view folder) {
    m_common.Remove(folder);
}

std::optional<StagewellRecord> StagewellRecords::Parse(std::string_view group,
                                                       const PropertyValue& value,
                                                       const FileUtils& files,
                                                       std::string_view root) {
    std::optional<DocumentRecord> base =
        DocumentRecords::Parse(group, value, files, kSlideshowRecordKeys, root);
    if (!base)
        return std::nullopt;
    StagewellRecord record;
    record.base = std::move(*base);
    // Absent keys read as 0, as the store answers for a missing integer.
    const PropertyValue& slide = value.Find(kSlideshowSuspendedFileCurrentSlideIndex);
    const PropertyValue& view = value.Find(kSlideshowSuspendedFileCurrentView);
    if (!slide.IsNull()) {
        const std::optional<int64_t> n = stagewell_records::SmallCount(slide);
        if (!n)
            return std::nullopt;
        record.currentSlideIndex = *n;
    }
    if (!view.IsNull()) {
        const std::optional<int64_t> n = stagewell_records::SmallCount(view);
        if (!n)
            return std::nullopt;
        record.currentView = *n;
    }
    const PropertyValue& selection = value.Find(kSlideshowSuspendedFileOutlineSelection);
    if (selection.IsString())
        record.outlineSelection = StagewellRangeFromString(selection.AsString());
    return record;
}

std::optional<StagewellRecord> StagewellRecords::ForFolder(std::string_view folder) const {
    if (folder.empty())
        return std::nullopt;
    const std::string group = std::string(kSlideshowRecordKeys.groupPrefix) +
                              std::string(stagewell_records::NameOf(folder));
    std::optional<StagewellRecord> record =
        Parse(group, m_defaults.Get(group), m_files, m_common.Root());
    if (record && record->base.folder != folder)
        return std::nullopt;
    return record;
}

std::vector<DocumentRecord> StagewellRecords::All() const {
    std::vector<DocumentRecord> records = m_common.All();
    // A group whose own keys do not parse is as unusable as one whose common part does not.
    std::erase_if(records, [this](const DocumentRecord& record) {
        return !Parse(record.group, m_defaults.Get(record.group), m_files, m_common.Root());
    });
    return records;
}
