/*
 * Keeps a short most-recently-used list of documents in the user defaults; reading a document's
 * entry or storing one moves it to the front. Both work on a copy of the whole array, write it
 * back under one key and synchronise, and nothing is held between calls. The remaining functions
 * fit what was read, which may not match the document as it is now, to its real page count and
 * rotations.
 */
#include "app/slides/pdf/pdf-saved-pages.h"

#include "appbase/property-value.h"
#include "appbase/user-defaults.h"

#include <limits>

namespace {

const std::string& SavedEntryPath(const PropertyValue& entry) {
    return entry.Find(kPDFSavedDocumentPathKey).AsString();
}

// The type checks come first, so an entry of another shape counts as no match instead of having
// its path read.
bool IsSavedEntryOf(const PropertyValue& entry, const std::string& storedPath) {
    return entry.IsDict() && entry.Find(kPDFSavedDocumentPathKey).IsString() &&
           SavedEntryPath(entry) == storedPath;
}

} // namespace

std::optional<PDFSavedEntry> LoadPDFSavedEntry(IUserDefaults& defaults,
                                               const std::string& storedPath) {
    const PropertyValue stored = defaults.Get(kPDFSavedPageNumbersKey);
    if (!stored.IsArray())
        return std::nullopt;
    PropertyValue::Array list = stored.AsArray();
    std::optional<PDFSavedEntry> found;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!IsSavedEntryOf(list[i], storedPath))
            continue;
        PDFSavedEntry entry;
        const PropertyValue& entryValue = list[i];
        entry.page = entryValue.Find(kPDFSavedDocumentPageKey).AsInt();
        for (const PropertyValue& angle : entryValue.Find(kPDFSavedPageRotationsKey).AsArray())
            entry.rotations.push_back(angle.AsInt());
        const PropertyValue& flags = entryValue.Find(kPDFSavedFlagsKey);
        if (!flags.IsNull())
            entry.flags = flags.AsInt();
        found = std::move(entry);
        // Copied before the erase destroys the element; entryValue refers to that element and must
        // not be read from here on. With A, B, C stored, looking up B leaves B, A, C.
        PropertyValue moved = list[i];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        list.insert(list.begin(), std::move(moved));
        break;
    }
    defaults.Set(kPDFSavedPageNumbersKey, PropertyValue(std::move(list)));
    (void)defaults.Synchronize();
    return found;
}

void StorePDFSavedEntry(IUserDefaults& defaults, const std::string& storedPath, int64_t page,
                        const std::vector<int>& rotations, uint32_t flags) {
    PropertyValue::Array angles;
    angles.reserve(rotations.size());
    for (int angle : rotations)
        angles.emplace_back(angle);
    PropertyValue::Dict entry;
    entry[kPDFSavedDocumentPageKey] = PropertyValue(page);
    entry[kPDFSavedDocumentPathKey] = PropertyValue(storedPath);
    entry[kPDFSavedPageRotationsKey] = PropertyValue(std::move(angles));
    entry[kPDFSavedFlagsKey] = PropertyValue(static_cast<int64_t>(flags));
    PropertyValue::Array list;
    list.emplace_back(std::move(entry));
    const PropertyValue stored = defaults.Get(kPDFSavedPageNumbersKey);
    for (const PropertyValue& other : stored.AsArray()) {
        // The new entry is already counted: with ten other documents stored, nine are copied and
        // the last, least recently used, drops out.
        if (list.size() >= kPDFSavedEntriesLimit)
            break;
        if (IsSavedEntryOf(other, storedPath))
            continue;
        list.push_back(other);
    }
    defaults.Set(kPDFSavedPageNumbersKey, PropertyValue(std::move(list)));
    (void)defaults.Synchronize();
}

std::vector<std::string> PDFSavedPaths(const IUserDefaults& defaults) {
    std::vector<std::string> paths;
    const PropertyValue stored = defaults.Get(kPDFSavedPageNumbersKey);
    for (const PropertyValue& entry : stored.AsArray())
        paths.push_back(SavedEntryPath(entry));
    return paths;
}

// Pages count from 0: of 5 pages, a stored 7 gives 4. The range is checked in 64 bits, so the
// final cast cannot overflow.
int ResolveStoredPage(int64_t stored, int numberOfPages) {
    if (numberOfPages <= 0 || stored < 0)
        return 0;
    if (stored >= numberOfPages)
        return numberOfPages - 1;
    return static_cast<int>(stored);
}

std::optional<int> NormalizedRotation(int64_t angle) {
    if (angle % 90 != 0)
        return std::nullopt;
    // The remainder keeps the sign of the angle: -90 stays -90 and becomes 270, while 450 gives
    // 90.
    int64_t turned = angle % 360;
    if (turned < 0)
        turned += 360;
    return static_cast<int>(turned);
}

std::vector<int> ResolveRotations(const std::vector<int64_t>& stored,
                                  const std::vector<int>& ownRotations) {
    // Angles belong to pages by position only, so a differing count makes the whole list useless.
    if (stored.size() != ownRotations.size())
        return ownRotations;
    std::vector<int> rotations(ownRotations.size());
    // Each angle falls back by itself: stored 90, 45 over own 0, 180 gives 90, 180.
    for (size_t i = 0; i < stored.size(); ++i)
        rotations[i] = NormalizedRotation(stored[i]).value_or(ownRotations[i]);
    return rotations;
}
