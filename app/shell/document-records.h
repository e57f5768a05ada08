// Suspension records of the document screens: one per document that is suspended, or open and
// not yet closed, kept in the settings as a group (a dictionary under one key) named after the
// document's scratch folder. A record names the document (stored path), the signature of its
// working files, the screen's open flags, the character at the top left of the view, and the
// scratch folder that holds the working files.
//
// A record is trusted only as far as it is checked: its folder must be a folder of the screen's
// kind ("pgw_temp-..." for the word screen) directly under the scratch root, since the engine
// is handed that folder to resume from and the start-up sweep judges only the root's direct
// folders. Anything else in a group makes the record unusable, never a crash.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/property-value.h"

class FileUtils;
class IUserDefaults;

/// The names one kind of document screen keeps its records under.
struct DocumentRecordKeys {
    /// The groups' keys: this prefix, then the scratch folder's name.
    const char* groupPrefix;
    /// The name every scratch folder of this kind starts with.
    const char* folderPrefix;
    const char* pathKey;
    const char* signatureKey;
    const char* flagsKey;
    const char* topLeftKey;
};

/// Keys inside every group beside the four of its kind.
inline constexpr char kSuspendedFolderKey[] = "kSuspendedFolder";
/// When the record was written (seconds since 1970): records are offered newest first.
inline constexpr char kSuspendedDateKey[] = "kSuspendedDate";

inline constexpr DocumentRecordKeys kWordRecordKeys{
    "kOSTXSuspendedWord.",     "pgw_temp-",
    "kWordSuspendedFilePath",  "kWordSuspendedFileSignature",
    "kWordSuspendedFileFlags", "kWordSuspendedFileTopLeftCharacter"};

struct DocumentRecord {
    /// The settings key of the record's group (set when read; derived from `folder` on write).
    std::string group;
    /// The document's absolute path (stored in the relative form of FileUtils).
    std::string path;
    /// The engine's signature of the working files as it lies in memory: two 32-bit words,
    /// each little-endian. All zero when the record holds none.
    std::array<uint8_t, 8> signature{};
    int64_t flags = 0;
    int64_t topLeftCharacter = 0;
    /// Absolute path of the scratch folder.
    std::string folder;
    double date = 0;
};

class DocumentRecords {
public:
    /// `clock` gives the wall clock in seconds since 1970 (default: the system's). The scratch
    /// root is read from ScratchGetRoot() at each call unless `root` is given (tests).
    DocumentRecords(IUserDefaults& defaults, const FileUtils& files,
                    const DocumentRecordKeys& keys = kWordRecordKeys,
                    std::function<double()> clock = {}, std::string root = {});

    /// Whether `folder` may hold a record's working files: an absolute path whose parent is
    /// exactly `root` and whose name starts with `prefix` and is a plain name (no "/", not
    /// "." or ".."), with nothing more after the prefix than letters, digits, "-" and "_".
    static bool IsRecordFolder(std::string_view folder, std::string_view root,
                               std::string_view prefix);

    /// Writes the record of `record.folder` (replacing any earlier one) with the current date,
    /// and synchronises the store. False, writing nothing, when the folder is not one of this
    /// kind under the root or the path names the documents folder itself.
    bool Save(const DocumentRecord& record);
    /// Removes the record of the folder and synchronises the store; nothing when none exists.
    void Remove(std::string_view folder);
    /// The record of a folder, if a usable one is stored.
    std::optional<DocumentRecord> ForFolder(std::string_view folder) const;
    /// Every usable record, newest first (equal dates: by group key).
    std::vector<DocumentRecord> All() const;
    /// The newest usable record of the document at `absolutePath`.
    std::optional<DocumentRecord> ForPath(std::string_view absolutePath) const;
    /// Usable records whose folder no live engine holds (ScratchFolderIsHeld), newest first.
    std::vector<DocumentRecord> Unheld() const;

    /// Reads one group strictly: null when a key is missing or of the wrong kind, the
    /// signature is not exactly 8 bytes, a number is negative or the folder is not usable.
    static std::optional<DocumentRecord> Parse(std::string_view group, const PropertyValue& value,
                                               const FileUtils& files,
                                               const DocumentRecordKeys& keys,
                                               std::string_view root);
    /// The group's value as Save writes it.
    static PropertyValue ToValue(const DocumentRecord& record, const FileUtils& files,
                                 const DocumentRecordKeys& keys);

    std::string Root() const;
    const DocumentRecordKeys& Keys() const { return m_keys; }

private:
    IUserDefaults& m_defaults;
    const FileUtils& m_files;
    DocumentRecordKeys m_keys;
    std::function<double()> m_clock;
    std::string m_root;
};

/// What a document screen does when asked to open its document.
struct OpenDecision {
    enum class Step {
        /// Open the file afresh, in a new scratch folder.
        kOpenAfresh,
        /// Resume (or recover, or abandon) the screen's own document from `record`.
        kResume,
        /// Ask whether to reopen the document of `record` (the word screen's tag 7).
        kAsk,
    };
    Step step = Step::kOpenAfresh;
    std::optional<DocumentRecord> record;
};

/// The decision, free of the screen: `records` newest first (as All() gives them), `isHeld`
/// tells whether a live engine holds a folder. A record whose folder is held belongs to a
/// document open elsewhere and is never used. The screen's own record (same absolute path)
/// comes first: resumed with kDocumentOpenResume, otherwise asked about; without one, the newest
/// record of another document is asked about, except by a new document (kDocumentOpenNew);
/// without any, the file opens afresh. In an unattended run nothing is asked: the screen's
/// own record is resumed and another document's left for a later run.
OpenDecision DecideOpen(std::string_view absolutePath, int64_t flags,
                        const std::vector<DocumentRecord>& records,
                        const std::function<bool(const std::string& folder)>& isHeld);

/// Whether the program runs with nobody to answer (a measuring run that quits by itself): set
/// once at the start, before any document opens. DecideOpen then never asks.
void SetDocumentOpenUnattended(bool unattended);
