/*
 * Stores and checks the records from which suspended documents are resumed, and decides what
 * opening a document does with them. Save writes a record as a settings group through ToValue;
 * Parse is the checked way back, and both ForFolder and All read through it. ForPath and Unheld
 * narrow down the sorted list from All. DecideOpen reads no settings: it works on the list it is
 * given, whose order it relies on, and on the process-wide unattended flag.
 */
#include "app/shell/document-records.h"

#include <algorithm>
#include <chrono>

#include "appbase/file-utils.h"
#include "appbase/user-defaults.h"
#include "app/ui/screen-factory.h"
#include "core/scratch.h"

namespace document_records {

double SystemClock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Compares plain ASCII ranges, so the answer does not change with the locale as that of isalnum
// could. Dots and slashes fail, which keeps ".." out of folder names.
bool IsUnitChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// "/scratch/pgw_temp-A1" gives "pgw_temp-A1"; a name without a slash comes back whole, and a path
// that ends in a slash gives an empty name.
std::string_view NameOf(std::string_view folder) {
    const size_t slash = folder.rfind('/');
    return slash == std::string_view::npos ? folder : folder.substr(slash + 1);
}

// std::sort needs a consistent order, which a NaN date would break; Parse turns such a date into
// 0. The group decides between equal dates, so the list comes out the same each time.
bool NewerFirst(const DocumentRecord& a, const DocumentRecord& b) {
    if (a.date != b.date)
        return a.date > b.date;
    return a.group < b.group;
}

} // namespace document_records

// The settings and the file helper are held by reference and must outlive this object; the keys
// are copied.
DocumentRecords::DocumentRecords(IUserDefaults& defaults, const FileUtils& files,
                                 const DocumentRecordKeys& keys, std::function<double()> clock,
                                 std::string root)
    : m_defaults(defaults), m_files(files), m_keys(keys),
      m_clock(clock ? std::move(clock) : document_records::SystemClock), m_root(std::move(root)) {}

std::string DocumentRecords::Root() const {
    return m_root.empty() ? ScratchGetRoot() : m_root;
}

bool DocumentRecords::IsRecordFolder(std::string_view folder, std::string_view root,
                                     std::string_view prefix) {
    if (root.empty() || root.front() != '/' || prefix.empty())
        return false;
    // "/scratch/" and "/scratch" must accept the same folders, so trailing slashes go before the
    // comparison.
    while (root.size() > 1 && root.back() == '/')
        root.remove_suffix(1);
    // Exactly root + "/" + name: the parent is the root itself, not a folder inside it.
    if (folder.size() <= root.size() + 1 || folder.substr(0, root.size()) != root ||
        folder[root.size()] != '/')
        return false;
    const std::string_view name = folder.substr(root.size() + 1);
    // At least one character must follow the prefix. With root "/scratch" and prefix "pgw_temp-",
    // the folder "/scratch/pgw_temp-A1" leaves "A1" and passes, while "/scratch/pgw_temp-A1/x"
    // leaves "A1/x" and fails on the slash.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return false;
    const std::string_view unique = name.substr(prefix.size());
    return std::all_of(unique.begin(), unique.end(), document_records::IsUnitChar);
}

std::optional<DocumentRecord>
DocumentRecords::Parse(std::string_view group, const PropertyValue& value, const FileUtils& files,
                       const DocumentRecordKeys& keys, std::string_view root) {
    if (!value.IsDict())
        return std::nullopt;
    const PropertyValue& path = value.Find(keys.pathKey);
    const PropertyValue& signature = value.Find(keys.signatureKey);
    const PropertyValue& flags = value.Find(keys.flagsKey);
    const PropertyValue& topLeft = value.Find(keys.topLeftKey);
    const PropertyValue& folder = value.Find(kSuspendedFolderKey);
    const PropertyValue& date = value.Find(kSuspendedDateKey);
    if (!path.IsString() || path.AsString().empty() || !folder.IsString())
        return std::nullopt;
    if (signature.GetKind() != PropertyValue::Kind::kData || signature.AsData().size() != 8)
        return std::nullopt;
    if (flags.GetKind() != PropertyValue::Kind::kInt ||
        topLeft.GetKind() != PropertyValue::Kind::kInt)
        return std::nullopt;
    // Flags must fit in 16 bits and the position in 32 bits, both unsigned: flags of 0xFFFF pass,
    // 0x10000 makes the record unusable.
    if (flags.AsInt() < 0 || flags.AsInt() > 0xFFFF || topLeft.AsInt() < 0 ||
        topLeft.AsInt() > int64_t{0xFFFFFFFF})
        return std::nullopt;
    // The group must be the one its folder names, so that one folder has one record.
    const std::string& folderPath = folder.AsString();
    // For the word screen, the folder "/scratch/pgw_temp-A1" is accepted only under the key
    // "kOSTXSuspendedWord.pgw_temp-A1".
    if (!IsRecordFolder(folderPath, root, keys.folderPrefix) ||
        group != std::string(keys.groupPrefix) + std::string(document_records::NameOf(folderPath)))
        return std::nullopt;
    DocumentRecord record;
    record.group = std::string(group);
    // The path becomes absolute here because ForPath and DecideOpen compare it with absolute
    // paths.
    record.path = files.AbsolutePathFromRelativePath(path.AsString());
    // A stored path of slashes alone names the documents folder itself, which a write could
    // not store again: no document.
    if (files.RelativePathFromAbsolutePath(record.path).empty())
        return std::nullopt;
    std::copy_n(signature.AsData().begin(), 8, record.signature.begin());
    record.flags = flags.AsInt();
    record.topLeftCharacter = topLeft.AsInt();
    record.folder = folderPath;
    // The date is the one optional value: without a usable one the record keeps 0 and sorts behind
    // those with a later date.
    const PropertyValue::Kind dateKind = date.GetKind();
    if (dateKind == PropertyValue::Kind::kDate || dateKind == PropertyValue::Kind::kReal ||
        dateKind == PropertyValue::Kind::kInt)
        record.date = date.AsReal();
    if (!(record.date == record.date)) // NaN sorts nowhere
        record.date = 0;
    return record;
}

// Makes no checks of its own; Save does that first. The group is left out of the value because the
// settings key carries it.
PropertyValue DocumentRecords::ToValue(const DocumentRecord& record, const FileUtils& files,
                                       const DocumentRecordKeys& keys) {
    PropertyValue::Dict dict;
    dict[keys.pathKey] = files.RelativePathFromAbsolutePath(record.path);
    // The explicit length of 8 keeps zero bytes inside the signature, where a plain C string would
    // end.
    dict[keys.signatureKey] =
        PropertyValue::Data(std::string(reinterpret_cast<const char*>(record.signature.data()), 8));
    dict[keys.flagsKey] = record.flags;
    dict[keys.topLeftKey] = record.topLeftCharacter;
    dict[kSuspendedFolderKey] = record.folder;
    dict[kSuspendedDateKey] = PropertyValue::Date(record.date);
    return PropertyValue(std::move(dict));
}

bool DocumentRecords::Save(const DocumentRecord& record) {
    // The folder and path meet the same tests as in Parse. The flags and position are not tested
    // here, so the caller must keep them within the ranges Parse accepts, or the stored record
    // will not be read back.
    if (!IsRecordFolder(record.folder, Root(), m_keys.folderPrefix) ||
        m_files.RelativePathFromAbsolutePath(record.path).empty())
        return false;
    // The date is set on a copy: the caller's record stays as it was, and any date in it is
    // ignored.
    DocumentRecord stored = record;
    stored.date = m_clock();
    m_defaults.Set(m_keys.groupPrefix + std::string(document_records::NameOf(record.folder)),
                   ToValue(stored, m_files, m_keys));
    m_defaults.Synchronize();
    return true;
}

// Goes by the folder's name alone and does not parse the group, so a record that Parse would
// refuse can still be removed.
void DocumentRecords::Remove(std::string_view folder) {
    const std::string group = m_keys.groupPrefix + std::string(document_records::NameOf(folder));
    if (folder.empty() || !m_defaults.Has(group))
        return;
    m_defaults.Remove(group);
    m_defaults.Synchronize();
}

std::optional<DocumentRecord> DocumentRecords::ForFolder(std::string_view folder) const {
    const std::string group = m_keys.groupPrefix + std::string(document_records::NameOf(folder));
    std::optional<DocumentRecord> record =
        Parse(group, m_defaults.Get(group), m_files, m_keys, Root());
    // The key holds only the last part of the path, so "/other/pgw_temp-A1" would find the record
    // of "/scratch/pgw_temp-A1"; comparing the full paths rules that out.
    if (record && record->folder != folder)
        return std::nullopt;
    return record;
}

std::vector<DocumentRecord> DocumentRecords::All() const {
    // Read once, so that the whole list is judged against the same root.
    const std::string root = Root();
    const std::string_view prefix = m_keys.groupPrefix;
    std::vector<DocumentRecord> records;
    for (const std::string& key : m_defaults.Keys()) {
        if (key.compare(0, prefix.size(), prefix) != 0)
            continue;
        // An unusable group is passed over and stays in the settings.
        if (auto record = Parse(key, m_defaults.Get(key), m_files, m_keys, root))
            records.push_back(std::move(*record));
    }
    std::sort(records.begin(), records.end(), document_records::NewerFirst);
    return records;
}

// All gives the newest first, so the first match is the newest. Its list lives until the loop
// ends, which allows the match to be moved out.
std::optional<DocumentRecord> DocumentRecords::ForPath(std::string_view absolutePath) const {
    for (DocumentRecord& record : All()) {
        if (record.path == absolutePath)
            return std::move(record);
    }
    return std::nullopt;
}

std::vector<DocumentRecord> DocumentRecords::Unheld() const {
    std::vector<DocumentRecord> records = All();
    std::erase_if(records, [](const DocumentRecord& record) {
        return ScratchFolderIsHeld(record.folder.c_str());
    });
    return records;
}

namespace document_records {

/// Set once at the program's start, before any screen opens a document.
bool g_unattended = false;

} // namespace document_records

void SetDocumentOpenUnattended(bool unattended) {
    document_records::g_unattended = unattended;
}

// If the list holds B and then A, and A is opened without flags, B is only remembered and the
// search goes on to A, which is the one asked about. B would be offered only if A had no usable,
// unheld record.
OpenDecision DecideOpen(std::string_view absolutePath, int64_t flags,
                        const std::vector<DocumentRecord>& records,
                        const std::function<bool(const std::string& folder)>& isHeld) {
    OpenDecision decision;
    const bool unattended = document_records::g_unattended;
    const DocumentRecord* other = nullptr;
    for (const DocumentRecord& record : records) {
        // With an empty isHeld no record counts as held.
        if (isHeld && isHeld(record.folder))
            continue; // open in a live engine, here or in another process
        if (record.path == absolutePath) {
            // Nobody is there to answer: the document comes back with its edits.
            decision.step = (flags & kDocumentOpenResume) != 0 || unattended
                                ? OpenDecision::Step::kResume
                                : OpenDecision::Step::kAsk;
            decision.record = record;
            return decision;
        }
        // The list is newest first, so the first one kept is the newest of the other documents.
        if (other == nullptr)
            other = &record;
    }
    // A new document is not where another document's edits come back: offered there, they
    // would replace the new one and leave it behind empty. They stay recorded for the next
    // document opened.
    if (other != nullptr && !unattended && (flags & kDocumentOpenNew) == 0) {
        decision.step = OpenDecision::Step::kAsk;
        decision.record = *other;
    }
    return decision;
}
