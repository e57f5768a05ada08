/*
 * Keeps the application's settings in the user-defaults store and reads them back on each call.
 * Single settings pass through SetBool and Write, which also synchronises the store unless told
 * not to. Lists and dictionaries are changed by reading the whole value, editing it in place and
 * writing the whole value back while ListLock is held. Desktops and mail accounts use two levels:
 * an array of ids, and a dictionary stored under each id as a top-level key of its own. Because
 * such ids share one key space with the settings, IsUsableId and IsApplicationKey keep them apart.
 */
#include "appbase/preferences.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/user-defaults.h"
#include "core/vfile.h"

namespace preferences {

/// Every read, change and write of a list in the store runs under this lock: the store is one
/// per process, and screens record documents off the main thread.
std::mutex& ListLock() {
    // A function-local static is created on first use, and the language makes that creation
    // thread-safe. The mutex is not recursive, so a method holding it may call only helpers that
    // do not lock, such as GetDTAccountNames, GetEASAccountIDs and Write; calling a locking method
    // would deadlock.
    static std::mutex m;
    return m;
}

const char* YesNo(bool v) {
    return v ? "YES" : "NO";
}

double SystemClock() {
    using namespace std::chrono;
    // A duration of double keeps the fraction of a second, so documents recorded within the same
    // second can still be ordered by age.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

/// A file worth listing: it exists and is not empty.
bool HasContent(const std::string& path) {
    // Stat goes through VFile's I/O object rather than the system call. A result other than 0
    // counts as no content, so a file that cannot be examined is treated like a missing one.
    struct stat st {};
    return VFile::GetIo()->Stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Exact, case-sensitive search for a string. Elements of other kinds are skipped, so a malformed
// stored list cannot produce a match.
bool ListHolds(const PropertyValue::Array& list, std::string_view text) {
    for (const auto& v : list) {
        if (v.IsString() && v.AsString() == text) {
            return true;
        }
    }
    return false;
}

// Strings are returned as they are, since their JSON form would add quotes and escapes to the log.
std::string ValueText(const PropertyValue& v) {
    return v.IsString() ? v.AsString() : v.ToJson();
}

} // namespace preferences

// Decides by exact match first, then by prefix. The prefix test reserves whole families, so
// "DT_Anything" is refused as an outside id even though no such key is in use. Comparison is
// case-sensitive. A new key that falls under none of the prefixes has to be added to the exact
// list to be protected.
bool IsApplicationKey(std::string_view key) {
    // Keys the application and its screens write directly, beside those of this class.
    static constexpr const char* kKeys[] = {
        "kOSTXStoredTabInformation",
        "kFileUtilsDidTransitionLocalFiles",
        "Local File System Data Source Sort Type",
        "kCloudFileDataSourceSortType",
        "GoogleDocsSortMethod",
        "kPagewellSavedDpi",
        "kWordSuspendedFilePath",
        "kWordSuspendedFileSignature",
        "kWordSuspendedFileFlags",
        "kWordSuspendedFileTopLeftCharacter",
        kPrefAsianCharSet,
        kPrefDeviceIdentifier,
    };
    for (const char* k : kKeys) {
        if (key == k) {
            return true;
        }
    }
    // The families of this class's own keys (and of keys later screens add under them).
    static constexpr const char* kPrefixes[] = {"Common_", "PGW_",  "DT_",  "EAS_",
                                                "Recent_", "kOSTX", "OSTX_"};
    for (const char* p : kPrefixes) {
        // substr shortens its count to the length of the key, so a key shorter than the prefix is
        // simply unequal: "DT" does not match "DT_", while "DT_1" does.
        if (key.substr(0, std::strlen(p)) == p) {
            return true;
        }
    }
    return false;
}

// The store and the file helper are held by reference, so both must outlive this object. The clock
// is injectable, which lets a caller control the dates given to recent documents.
Preferences::Preferences(IUserDefaults& defaults, const FileUtils& files,
                         std::function<double()> clock)
    : m_defaults(defaults), m_files(files), m_clock(std::move(clock)) {
    // Calling an empty std::function throws, so the default is filled in here and
    // AddRecentDocument can call m_clock without a check.
    if (!m_clock) {
        m_clock = preferences::SystemClock;
    }
    // These are the values the getters rely on while a key has not been set, so registration has
    // to come before the first read.
    m_defaults.RegisterDefaults({
        {kPrefDefaultToBinary, "YES"},
        {kPrefShowGettingStarted, "YES"},
        {kPrefCompressTables, "NO"},
        {kPrefOpenInEditMode, "NO"},
        {kPrefAsianCharSet, 0},
        {kPrefMailAccountActive, "NO"},
        {kPrefMailOutboxCount, "NO"},
    });
}

// Set comes before Synchronize so that the synchronisation includes the new value. Write takes no
// lock: a caller that changes a list must already hold ListLock from its read onwards, or a change
// made in between by another thread would be lost.
void Preferences::Write(std::string_view key, const PropertyValue& value, bool sync) {
    m_defaults.Set(key, value);
    if (sync) {
        m_defaults.Synchronize();
    }
}

// Booleans become the text "YES" or "NO" here; the matching getters turn that text back with
// GetBool.
void Preferences::SetBool(std::string_view key, bool value) {
    Write(key, preferences::YesNo(value));
}

void Preferences::SetDefaultFormat(bool binary) {
    SetBool(kPrefDefaultToBinary, binary);
}
bool Preferences::IsDefaultFormatBinary() const {
    return m_defaults.GetBool(kPrefDefaultToBinary);
}
bool Preferences::ShowGettingStartedWizard() const {
    return m_defaults.GetBool(kPrefShowGettingStarted);
}
// Works in one direction: it turns the wizard off, and no method of this class turns it on again.
void Preferences::UpdateShowGettingStartedWizard() {
    SetBool(kPrefShowGettingStarted, false);
}
void Preferences::SetSampleDocumentsInstalled(bool installed) {
    SetBool(kPrefSampleDocumentsInstalled, installed);
}
bool Preferences::SampleDocumentsInstalled() const {
    return m_defaults.GetBool(kPrefSampleDocumentsInstalled);
}
void Preferences::SetShouldCompressTables(bool compress) {
    SetBool(kPrefCompressTables, compress);
}
bool Preferences::ShouldCompressTables() const {
    return m_defaults.GetBool(kPrefCompressTables);
}
void Preferences::SetOpenPGWInEditMode(bool edit) {
    SetBool(kPrefOpenInEditMode, edit);
}
bool Preferences::OpenPGWInEditMode() const {
    return m_defaults.GetBool(kPrefOpenInEditMode);
}
void Preferences::SetEastAsianCharSet(int64_t charSet) {
    // Passing false leaves out the synchronisation, so the value waits for a later one, such as
    // that of the next ordinary Write.
    Write(kPrefAsianCharSet, PropertyValue(charSet), false);
}
int64_t Preferences::EastAsianCharSet() const {
    return m_defaults.GetInt(kPrefAsianCharSet);
}

// Recent documents.

void Preferences::AddRecentDocument(std::string_view absolutePath) {
    if (!FileUtils::IsValidUtf8(absolutePath)) {
        return; // reached by its bytes, never stored
    }
    // The relative form is the dictionary key, so the other recent-document methods must convert
    // their path in the same way to find the entry again.
    const std::string key = m_files.RelativePathFromAbsolutePath(absolutePath);
    PropertyValue::Dict entry{{kPrefRecentDate, PropertyValue::Date(m_clock())},
                              {kPrefRecentPinned, PropertyValue(false)}};
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue stored = m_defaults.Get(kPrefRecentDocuments);
    // Nothing usable is stored yet, so a dictionary holding just this document replaces whatever
    // was there.
    if (!stored.IsDict()) {
        Write(kPrefRecentDocuments, PropertyValue::Dict{{key, PropertyValue(entry)}});
        return;
    }
    PropertyValue::Dict& list = stored.MutableDict();
    auto existing = list.find(key);
    // A listed document only has its entry renewed, so it needs no room even when the list is
    // full. A new one fits while there are fewer than 25 entries: with 24 stored it becomes the
    // 25th, and with 25 stored the branch below has to evict one first.
    if (existing != list.end() || list.size() < kRecentDocumentsLimit) {
        if (existing != list.end()) {
            // Reopening a document renews its date but must not unpin it, so the flag is carried
            // over before insert_or_assign overwrites the old entry. An old entry without a flag
            // counts as unpinned.
            entry[kPrefRecentPinned] = existing->second.Find(kPrefRecentPinned);
            if (entry[kPrefRecentPinned].IsNull()) {
                entry[kPrefRecentPinned] = PropertyValue(false);
            }
        }
        list.insert_or_assign(key, PropertyValue(std::move(entry)));
    } else {
        // Full: the oldest unpinned entry makes room; with every entry pinned the document
        // is not recorded.
        auto oldest = list.end();
        // Linear search for the smallest date among unpinned entries. With dates 100 (pinned), 200
        // and 300, the first is skipped and 200 is chosen. The strict comparison keeps the first
        // one found when dates are equal.
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->second.Find(kPrefRecentPinned).AsBool()) {
                continue;
            }
            if (oldest == list.end() || it->second.Find(kPrefRecentDate).AsDate() <
                                            oldest->second.Find(kPrefRecentDate).AsDate()) {
                oldest = it;
            }
        }
        if (oldest == list.end()) {
            return;
        }
        list.erase(oldest);
        list.insert_or_assign(key, PropertyValue(std::move(entry)));
    }
    Write(kPrefRecentDocuments, stored);
}

// Reading has a side effect: dead entries are removed from the store as well as from the result.
// The file checks run under the lock, so a document recorded meanwhile cannot be overwritten by
// the pruned list. When every file is gone the result is an empty dictionary, not null.
PropertyValue Preferences::GetRecentDocumentList() {
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue stored = m_defaults.Get(kPrefRecentDocuments);
    if (!stored.IsDict()) {
        return PropertyValue();
    }
    PropertyValue::Dict& list = stored.MutableDict();
    bool pruned = false;
    for (auto it = list.begin(); it != list.end();) {
        if (preferences::HasContent(m_files.AbsolutePathFromRelativePath(it->first))) {
            ++it;
        } else {
            // erase invalidates the current iterator and returns the next one, so the loop
            // advances in its body rather than in the for header.
            it = list.erase(it);
            pruned = true;
        }
    }
    // The store is written only if something was dropped, which spares a synchronisation on an
    // ordinary read.
    if (pruned) {
        Write(kPrefRecentDocuments, stored);
    }
    return stored;
}

void Preferences::TogglePinRecentDocument(std::string_view absolutePath) {
    const std::string key = m_files.RelativePathFromAbsolutePath(absolutePath);
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue stored = m_defaults.Get(kPrefRecentDocuments);
    if (!stored.IsDict()) {
        return;
    }
    auto it = stored.MutableDict().find(key);
    if (it == stored.MutableDict().end()) {
        return;
    }
    bool pinned = it->second.Find(kPrefRecentPinned).AsBool();
    // Only the flag changes; the date stays, so an unpinned document returns to its old place in
    // the order of eviction.
    it->second.MutableDict()[kPrefRecentPinned] = PropertyValue(!pinned);
    Write(kPrefRecentDocuments, stored);
}

void Preferences::RemoveRecentDocumentByPath(std::string_view absolutePath) {
    const std::string key = m_files.RelativePathFromAbsolutePath(absolutePath);
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue stored = m_defaults.Get(kPrefRecentDocuments);
    if (!stored.IsDict()) {
        return;
    }
    auto& list = stored.MutableDict();
    auto it = list.find(key);
    if (it != list.end()) {
        list.erase(it);
    }
    Write(kPrefRecentDocuments, stored);
}

void Preferences::ClearRecentDocuments() {
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    m_defaults.Remove(kPrefRecentDocuments);
    m_defaults.Synchronize();
}

// Paired desktops.

PropertyValue Preferences::GetDTAccountNames() const {
    // A value of another kind is reported as null, so callers need to handle just an array or
    // nothing.
    PropertyValue v = m_defaults.Get(kPrefDesktopList);
    return v.IsArray() ? v : PropertyValue();
}

size_t Preferences::NumberOfDTAccounts() const {
    return GetDTAccountNames().AsArray().size();
}

// Takes two lookups: the index selects an id from the list, and the id is then the store key of
// that desktop's dictionary. Null also results when the element is not a string or no dictionary
// is stored under it.
PropertyValue Preferences::GetDTAccountByIndex(size_t index) const {
    PropertyValue names = GetDTAccountNames();
    if (index >= names.AsArray().size()) {
        return PropertyValue();
    }
    const PropertyValue& id = names.AsArray()[index];
    if (!id.IsString()) {
        return PropertyValue();
    }
    PropertyValue v = m_defaults.Get(id.AsString());
    return v.IsDict() ? v : PropertyValue();
}

PropertyValue Preferences::GetDTAccountByName(std::string_view id) const {
    // The list is checked before the store is read, because the id is used directly as a key.
    // Without this, a name such as "Common_FileBrowserLocations" would return a settings
    // dictionary as if it were a desktop.
    if (!DoesDTAccountExist(id)) {
        return PropertyValue();
    }
    PropertyValue v = m_defaults.Get(id);
    return v.IsDict() ? v : PropertyValue();
}

std::string Preferences::GetDTAccountNameFromId(std::string_view id, bool* found) const {
    PropertyValue desktop = GetDTAccountByName(id);
    const PropertyValue& name = desktop.Find(kPrefDesktopName);
    if (found != nullptr) {
        *found = name.IsString();
    }
    return name.AsString();
}

bool Preferences::IsPathComponentDTId(std::string_view component) const {
    return !GetDTAccountByName(component).IsNull();
}

bool Preferences::DoesDTAccountExist(std::string_view id) const {
    return preferences::ListHolds(GetDTAccountNames().AsArray(), id);
}

bool Preferences::IsUsableId(std::string_view id) {
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of("/\\") == std::string_view::npos && FileUtils::IsValidUtf8(id) &&
           !IsApplicationKey(id);
}

bool Preferences::AddDTAccountName(std::string_view id) {
    // The id comes from the desktop peer and becomes a settings key and a folder name.
    if (!IsUsableId(id)) {
        return false;
    }
    // The lock covers both duplicate checks and the append, so two threads adding the same id
    // cannot both succeed. Only the list is written here, not a dictionary for the id.
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue names = GetDTAccountNames();
    if (preferences::ListHolds(names.AsArray(), id)) {
        return false;
    }
    // Nor may it take over a mail account's key.
    if (preferences::ListHolds(m_defaults.Get(kPrefMailAccountList).AsArray(), id)) {
        return false;
    }
    names.MutableArray().emplace_back(id);
    Write(kPrefDesktopList, names);
    return true;
}

bool Preferences::RemoveDTAccount(size_t index) {
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue names = GetDTAccountNames();
    if (names.IsNull() || index >= names.AsArray().size()) {
        return false;
    }
    auto& list = names.MutableArray();
    // Later desktops move down by one: removing index 1 of three makes the former index 2 the new
    // index 1. Indices obtained earlier must not be reused.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    Write(kPrefDesktopList, names);
    return true;
}

// File-browser locations.

std::string Preferences::PointToText(double x, double y) {
    auto number = [](double v) {
        // to_chars writes the shortest text that reads back as the same double, at most 24
        // characters, so 32 are enough. It ignores the locale, so the decimal mark stays a point
        // and cannot be confused with the comma between the numbers. It adds no terminating zero,
        // hence the string is built from r.ptr.
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, r.ptr);
    };
    return "{" + number(x) + ", " + number(y) + "}";
}

void Preferences::TextToPoint(std::string_view text, double* x, double* y) {
    *x = 0;
    *y = 0;
    size_t open = text.find('{');
    // The search for the comma starts at the brace, so a comma in front of it is not taken for the
    // separator.
    size_t comma = text.find(',', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || comma == std::string_view::npos) {
        return;
    }
    // from_chars does not skip leading spaces itself, so the space that PointToText puts after the
    // comma has to be passed over. The bound stops the scan at the end of the text.
    auto skip = [&](size_t at) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        return at;
    };
    size_t a = skip(open + 1);
    size_t b = skip(comma + 1);
    double vx = 0, vy = 0;
    // For "{12.5, 40}" the brace is at 0 and the comma at 5, so parsing starts at 1 and 7 and
    // gives 12.5 and 40. from_chars stops at the first character that does not belong to the
    // number and leaves its target unchanged on failure, so an unreadable coordinate stays 0 while
    // the other is still used.
    std::from_chars(text.data() + a, text.data() + text.size(), vx);
    std::from_chars(text.data() + b, text.data() + text.size(), vy);
    *x = vx;
    *y = vy;
}

void Preferences::StoreFileBrowserLocation(std::string_view path, double x, double y,
                                           bool forSaveAs) {
    const char* key = forSaveAs ? kPrefFileBrowserLocationsForSaveAs : kPrefFileBrowserLocations;
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue stored = m_defaults.Get(key);
    // Each path has one location per dictionary, so a newer one replaces the older. Folders
    // browsed for saving are kept apart from the others by the choice of key.
    stored.MutableDict().insert_or_assign(std::string(path), PointToText(x, y));
    Write(key, stored);
}

void Preferences::GetFileBrowserLocation(std::string_view path, bool forSaveAs, double* x,
                                         double* y) const {
    const char* key = forSaveAs ? kPrefFileBrowserLocationsForSaveAs : kPrefFileBrowserLocations;
    TextToPoint(m_defaults.Get(key).Find(path).AsString(), x, y);
}

void Preferences::RemoveFileBrowserLocation(std::string_view path) {
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    for (const char* key : {kPrefFileBrowserLocations, kPrefFileBrowserLocationsForSaveAs}) {
        PropertyValue stored = m_defaults.Get(key);
        if (!stored.IsDict()) {
            continue;
        }
        auto& dict = stored.MutableDict();
        for (auto it = dict.begin(); it != dict.end();) {
            // erase already yields the next entry, while a kept entry is stepped over with
            // std::next; incrementing an erased iterator would be undefined.
            it = FileUtils::PathIsInside(it->first, path) ? dict.erase(it) : std::next(it);
        }
        Write(key, stored);
    }
}

void Preferences::SetStoredFileBrowserLocation(const PropertyValue& location) {
    Write(kPrefStoredFileBrowserLocation, location);
}

PropertyValue Preferences::GetStoredFileBrowserLocation() const {
    return m_defaults.Get(kPrefStoredFileBrowserLocation);
}

// Mail accounts.

std::string Preferences::CreateNewEASAccountID() {
    std::random_device device;
    std::mt19937 random(device());
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue list = m_defaults.Get(kPrefMailAccountList);
    if (!list.IsArray()) {
        list = PropertyValue(PropertyValue::Array{});
    }
    std::string id;
    do {
        // The mask keeps 31 bits, so the id is a decimal number from 0 to 2147483647. Text made
        // only of digits cannot equal an application key, so just the two id lists need checking.
        // Desktop ids matter because they are top-level keys in the same store.
        id = std::to_string(random() & 0x7FFFFFFF);
    } while (preferences::ListHolds(list.AsArray(), id) ||
             preferences::ListHolds(GetDTAccountNames().AsArray(), id));
    list.MutableArray().emplace_back(id);
    Write(kPrefMailAccountList, list);
    return id;
}

PropertyValue Preferences::GetEASAccountIDs() const {
    PropertyValue v = m_defaults.Get(kPrefMailAccountList);
    return v.IsArray() ? v : PropertyValue();
}

size_t Preferences::NumberOfEASAccounts() const {
    return GetEASAccountIDs().AsArray().size();
}

std::string Preferences::GetEASAccountIDByIndex(size_t index, bool* found) const {
    PropertyValue ids = GetEASAccountIDs();
    // An absent list has size 0 here, so every index is out of range and the result is an empty
    // string with found set to false.
    bool ok = index < ids.AsArray().size();
    if (found != nullptr) {
        *found = ok;
    }
    return ok ? ids.AsArray()[index].AsString() : std::string();
}

int64_t Preferences::GetIndexFromEasAccountId(std::string_view id) const {
    PropertyValue ids = GetEASAccountIDs();
    const auto& list = ids.AsArray();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].IsString() && list[i].AsString() == id) {
            return static_cast<int64_t>(i);
        }
    }
    // No position is negative, so -1 is unambiguous; callers must test for it before using the
    // result as an index.
    return -1;
}

bool Preferences::RemoveEASAccount(std::string_view id) {
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue ids = GetEASAccountIDs();
    auto& list = ids.MutableArray();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->IsString() && it->AsString() == id) {
            list.erase(it);
            // Set is used directly instead of Write so that the list and the account's own key are
            // both changed before the single synchronisation below.
            m_defaults.Set(kPrefMailAccountList, ids);
            // The id is about to be removed as a top-level key. If the stored list holds a name
            // that belongs to the application, the list entry goes but the setting under that name
            // stays.
            if (IsUsableId(id)) {
                m_defaults.Remove(id);
            }
            m_defaults.Synchronize();
            return true;
        }
    }
    return false;
}

PropertyValue Preferences::GetEASAccountDescriptions() const {
    PropertyValue v = m_defaults.Get(kPrefMailAccountDescriptions);
    return v.IsArray() ? v : PropertyValue();
}

std::string Preferences::GetEASAccountDescriptionByIndex(size_t index, bool* found) const {
    PropertyValue list = GetEASAccountDescriptions();
    bool ok = index < list.AsArray().size();
    if (found != nullptr) {
        *found = ok;
    }
    return ok ? list.AsArray()[index].AsString() : std::string();
}

bool Preferences::DoesEASAccountDescriptionExist(std::string_view description) const {
    return preferences::ListHolds(GetEASAccountDescriptions().AsArray(), description);
}

// Adding a description also switches off the show-all setting. A duplicate is refused before
// either value changes.
bool Preferences::AddEASAccountDescription(std::string_view description) {
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue list = GetEASAccountDescriptions();
    if (preferences::ListHolds(list.AsArray(), description)) {
        return false;
    }
    list.MutableArray().emplace_back(description);
    // This first change is not synchronised on its own; the Write that follows synchronises the
    // store after both.
    m_defaults.Set(kPrefMailAccountDescriptions, list);
    Write(kPrefMailShowAll, PropertyValue(false));
    return true;
}

bool Preferences::SetEASAccountDescriptionAtIndex(size_t index, std::string_view description) {
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue list = GetEASAccountDescriptions();
    if (index >= list.AsArray().size()) {
        return false;
    }
    list.MutableArray()[index] = PropertyValue(description);
    Write(kPrefMailAccountDescriptions, list);
    return true;
}

bool Preferences::IsEASAccountActiveForAccount(std::string_view id) const {
    // The id serves directly as a store key, so one that names an application setting is refused
    // before the lookup.
    if (!IsUsableId(id)) {
        return false;
    }
    return m_defaults.Get(id).Find(kPrefMailAccountActive).AsBool();
}

void Preferences::SetIsEASAccountActive(bool active, std::string_view id) {
    if (!IsUsableId(id)) {
        return;
    }
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue account = m_defaults.Get(id);
    // The flag is changed only inside an existing account dictionary; an id without one is
    // ignored, so no partial account appears.
    if (!account.IsDict()) {
        return;
    }
    account.MutableDict()[kPrefMailAccountActive] = preferences::YesNo(active);
    Write(id, account);
}

void Preferences::SetNumberOfOutboxItems(uint32_t count, std::string_view id) {
    if (!IsUsableId(id)) {
        return;
    }
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // The count is stored as four bytes, lowest first, whatever the byte order of the machine.
        // For 300, which is 0x12C, the bytes are 2C 01 00 00.
        bytes[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    }
    std::lock_guard<std::mutex> lock(preferences::ListLock());
    PropertyValue account = m_defaults.Get(id);
    account.MutableDict()[kPrefMailOutboxCount] = PropertyValue::Data(std::move(bytes));
    Write(id, account);
}

uint32_t Preferences::NumberOfOutboxItemsForAccount(std::string_view id) const {
    if (!IsUsableId(id)) {
        return 0;
    }
    const PropertyValue account = m_defaults.Get(id);
    const PropertyValue& count = account.Find(kPrefMailOutboxCount);
    if (count.GetKind() != PropertyValue::Kind::kData || count.AsData().size() != 4) {
        return 0;
    }
    const std::string& b = count.AsData();
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        // Rebuilds the number from the highest byte down: 2C 01 00 00 gives 0, 0, 1 and then 1 *
        // 256 + 44 = 300. The cast to uint8_t matters because char may be signed, and a byte of
        // 0x80 or more would otherwise fill the upper bits with ones.
        v = (v << 8) | static_cast<uint8_t>(b[i]);
    }
    return v;
}

void Preferences::SetCurrentAccountId(std::string_view id) {
    Write(kPrefMailCurrentAccount, PropertyValue(id), false);
}

std::string Preferences::GetCurrentAccountId() const {
    return m_defaults.GetString(kPrefMailCurrentAccount);
}

bool Preferences::ShowAllEmails() const {
    return m_defaults.GetBool(kPrefMailShowAll);
}
void Preferences::SetShowAllEmails(bool show) {
    // Stored as a real boolean, unlike the settings written through SetBool.
    Write(kPrefMailShowAll, PropertyValue(show));
}
bool Preferences::HasShownFirstTimeEmailAlert() const {
    return m_defaults.GetBool(kPrefMailFirstAlertShown);
}
void Preferences::UpdateHasShownFirstTimeEmailAlert() {
    Write(kPrefMailFirstAlertShown, "YES");
}

// Gathers every key into one dictionary first, so that DumpDictionaryInConsole does the formatting
// for the whole store as it does for a single dictionary. Values are logged in full.
void Preferences::DumpAllDictionaryInConsole() const {
    PropertyValue::Dict all;
    for (const std::string& key : m_defaults.Keys()) {
        all.emplace(key, m_defaults.Get(key));
    }
    DumpDictionaryInConsole(all);
}

void Preferences::DumpDictionaryInConsole(const PropertyValue::Dict& dictionary) {
    for (const auto& [key, value] : dictionary) {
        ConsoleLog("Key: %s for value: %s", key.c_str(), preferences::ValueText(value).c_str());
    }
}
