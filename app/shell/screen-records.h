// A document screen's suspension records: the common part that DocumentRecords keeps, and the
// screen's own keys in the same group. A screen gives its record type (with the common part as
// `base`) and a traits class:
//
//   struct Traits {
//       static constexpr const DocumentRecordKeys& kKeys = ...;
//       /// Adds the screen's keys to the group as Save writes it (or erases absent ones).
//       static void Write(const Record& record, PropertyValue::Dict& group);
//       /// Reads them back into `record`; false makes the whole record unusable.
//       static bool Read(const PropertyValue& group, Record& record);
//   };
//
// Values read back are checked by Read before use; what does not parse is never a crash.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appbase/property-value.h"
#include "appbase/user-defaults.h"
#include "app/shell/document-records.h"

class FileUtils;

namespace screen_records {

/// The last component of a folder's path: the name its group is keyed by.
inline std::string_view NameOf(std::string_view folder) {
    const size_t slash = folder.rfind('/');
    return slash == std::string_view::npos ? folder : folder.substr(slash + 1);
}

inline std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

/// The two parts of "{a, b}" (spaces allowed around the braces and the parts, exactly one
/// comma), each trimmed; none for anything else.
inline std::optional<std::pair<std::string_view, std::string_view>>
SplitBracedPair(std::string_view text) {
    text = TrimSpaces(text);
    if (text.size() < 5 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    text = text.substr(1, text.size() - 2);
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
        return std::nullopt;
    return std::pair{TrimSpaces(text.substr(0, comma)), TrimSpaces(text.substr(comma + 1))};
}

} // namespace screen_records

template <class Record, class Traits> class ScreenRecords {
public:
    /// `root`: the scratch root records must lie directly under (empty: ScratchGetRoot()).
    ScreenRecords(IUserDefaults& defaults, const FileUtils& files, std::string root = {})
        : m_defaults(defaults), m_files(files),
          m_common(defaults, files, Traits::kKeys, {}, std::move(root)) {}

    /// Writes the record of `record.base.folder` (replacing any earlier one) and synchronises
    /// the store; false, writing nothing, when the folder is not a scratch folder of this kind
    /// under the root or the path cannot be stored.
    bool Save(const Record& record) {
        // The common part is checked and written by DocumentRecords; the screen's own keys
        // join it in the same group.
        if (!m_common.Save(record.base))
            return false;
        const std::string group = GroupOf(record.base.folder);
        PropertyValue value = m_defaults.Get(group);
        if (!value.IsDict())
            return false;
        Traits::Write(record, value.MutableDict());
        m_defaults.Set(group, std::move(value));
        m_defaults.Synchronize();
        return true;
    }
    /// Removes the record of the folder and synchronises the store.
    void Remove(std::string_view folder) { m_common.Remove(folder); }
    std::optional<Record> ForFolder(std::string_view folder) const {
        if (folder.empty())
            return std::nullopt;
        const std::string group = GroupOf(folder);
        std::optional<Record> record =
            Parse(group, m_defaults.Get(group), m_files, m_common.Root());
        if (record && record->base.folder != folder)
            return std::nullopt;
        return record;
    }
    /// Every usable record, newest first (the common part, for DecideOpen).
    std::vector<DocumentRecord> All() const {
        std::vector<DocumentRecord> records = m_common.All();
        // A group whose own keys do not parse is as unusable as one whose common part does not.
        std::erase_if(records, [this](const DocumentRecord& record) {
            return !Parse(record.group, m_defaults.Get(record.group), m_files, m_common.Root());
        });
        return records;
    }
    /// One group read strictly: the common part, then the screen's own keys.
    static std::optional<Record> Parse(std::string_view group, const PropertyValue& value,
                                       const FileUtils& files, std::string_view root) {
        std::optional<DocumentRecord> base =
            DocumentRecords::Parse(group, value, files, Traits::kKeys, root);
        if (!base)
            return std::nullopt;
        Record record;
        record.base = std::move(*base);
        if (!Traits::Read(value, record))
            return std::nullopt;
        return record;
    }

    DocumentRecords& Common() { return m_common; }

private:
    static std::string GroupOf(std::string_view folder) {
        return std::string(Traits::kKeys.groupPrefix) + std::string(screen_records::NameOf(folder));
    }

    IUserDefaults& m_defaults;
    const FileUtils& m_files;
    DocumentRecords m_common;
};
