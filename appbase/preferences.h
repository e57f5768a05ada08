// Preferences: the one place through which the application reads and writes its settings, all
// kept in the user-defaults store. Booleans of its own keys are stored as "YES" and "NO";
// document paths are stored relative (FileUtils). Every write is followed by a
// synchronisation of the store, except the two the key table marks. Nothing caches a value.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "appbase/property-value.h"

class FileUtils;
class IUserDefaults;

inline constexpr char kPrefDefaultToBinary[] = "Common_DefaultToBinary";
inline constexpr char kPrefRecentDocuments[] = "Common_RecentDocuments_Pinning";
inline constexpr char kPrefShowGettingStarted[] = "Common_ShowGettingStartedWizard";
inline constexpr char kPrefSampleDocumentsInstalled[] = "Common_SampleDocumentsInstalled";
inline constexpr char kPrefFileBrowserLocations[] = "Common_FileBrowserLocations";
inline constexpr char kPrefFileBrowserLocationsForSaveAs[] = "Common_FileBrowserLocationsForSaveAs";
inline constexpr char kPrefStoredFileBrowserLocation[] = "Common_StoredFileBrowserLocation";
inline constexpr char kPrefCompressTables[] = "PGW_CompressTables";
inline constexpr char kPrefOpenInEditMode[] = "PGW_OpenInEditMode";
inline constexpr char kPrefAsianCharSet[] = "FontManagerDefaultAsianCharSet";
inline constexpr char kPrefDesktopList[] = "DT_AccountList";
inline constexpr char kPrefDesktopName[] = "DT_Name";
inline constexpr char kPrefDesktopIdentifier[] = "DT_Identifier";
inline constexpr char kPrefMailAccountList[] = "EAS_AccountList";
inline constexpr char kPrefMailAccountDescriptions[] = "EAS_AccountDescription";
inline constexpr char kPrefMailAccountActive[] = "EAS_AccountActive";
inline constexpr char kPrefMailOutboxCount[] = "EAS_OutboxCount";
inline constexpr char kPrefMailCurrentAccount[] = "EAS_CurrentAccountId";
inline constexpr char kPrefMailShowAll[] = "EAS_ShowAllEmails";
inline constexpr char kPrefMailFirstAlertShown[] = "Common_HasShownFirstTimeEmailAlert";
inline constexpr char kPrefRecentDate[] = "Recent_Date";
inline constexpr char kPrefRecentPinned[] = "Recent_Pinned";
/// The random part of the device id that desktop sync publishes.
inline constexpr char kPrefDeviceIdentifier[] = "OSTX_DeviceIdentifier";

/// Entries the recent list holds at most.
constexpr size_t kRecentDocumentsLimit = 25;

/// True for a key that the application writes itself (its settings, stored screens, flags),
/// which no outside name may take over.
bool IsApplicationKey(std::string_view key);

class Preferences {
public:
    /// `clock` gives the wall-clock time in seconds since 1970 (default: the system's).
    Preferences(IUserDefaults& defaults, const FileUtils& files,
                std::function<double()> clock = {});

    // General settings.
    void SetDefaultFormat(bool binary);
    bool IsDefaultFormatBinary() const;
    bool ShowGettingStartedWizard() const;
    void UpdateShowGettingStartedWizard();
    void SetSampleDocumentsInstalled(bool installed);
    bool SampleDocumentsInstalled() const;
    void SetShouldCompressTables(bool compress);
    bool ShouldCompressTables() const;
    void SetOpenPGWInEditMode(bool edit);
    bool OpenPGWInEditMode() const;
    /// Written without synchronisation.
    void SetEastAsianCharSet(int64_t charSet);
    int64_t EastAsianCharSet() const;

    // Recent documents: absolute paths in, relative keys stored. The read, change and write of
    // the list run under one lock, so that documents recorded at once from several threads
    // are all kept.
    /// Records the document now. A path that is not UTF-8 is never stored.
    void AddRecentDocument(std::string_view absolutePath);
    /// The list after dropping entries whose file is gone or empty (the pruned list is
    /// stored); null when none is stored.
    PropertyValue GetRecentDocumentList();
    void TogglePinRecentDocument(std::string_view absolutePath);
    void RemoveRecentDocumentByPath(std::string_view absolutePath);
    void ClearRecentDocuments();

    // Paired desktops.
    PropertyValue GetDTAccountNames() const;
    size_t NumberOfDTAccounts() const;
    /// Null when no list is stored or the index is past its end.
    PropertyValue GetDTAccountByIndex(size_t index) const;
    PropertyValue GetDTAccountByName(std::string_view id) const;
    /// The desktop's "DT_Name", or "" (with `found` false).
    std::string GetDTAccountNameFromId(std::string_view id, bool* found = nullptr) const;
    bool IsPathComponentDTId(std::string_view component) const;
    bool DoesDTAccountExist(std::string_view id) const;
    /// False for an id already listed, and for one that cannot name a settings key and a
    /// folder: empty, holding "/" or "\", "." or "..", or a key the application writes.
    bool AddDTAccountName(std::string_view id);
    /// False when no list is stored or the index is past its end.
    bool RemoveDTAccount(size_t index);

    // File-browser locations.
    void StoreFileBrowserLocation(std::string_view path, double x, double y, bool forSaveAs);
    /// (0, 0) when none is stored.
    void GetFileBrowserLocation(std::string_view path, bool forSaveAs, double* x, double* y) const;
    /// Removes, from both dictionaries, the entries of the folder and of every folder inside
    /// it ("/d/A" takes "/d/A/Sub" but not "/d/AB").
    void RemoveFileBrowserLocation(std::string_view path);
    void SetStoredFileBrowserLocation(const PropertyValue& location);
    PropertyValue GetStoredFileBrowserLocation() const;

    // Mail accounts.
    std::string CreateNewEASAccountID();
    PropertyValue GetEASAccountIDs() const;
    size_t NumberOfEASAccounts() const;
    std::string GetEASAccountIDByIndex(size_t index, bool* found = nullptr) const;
    int64_t GetIndexFromEasAccountId(std::string_view id) const;
    bool RemoveEASAccount(std::string_view id);
    PropertyValue GetEASAccountDescriptions() const;
    std::string GetEASAccountDescriptionByIndex(size_t index, bool* found = nullptr) const;
    bool DoesEASAccountDescriptionExist(std::string_view description) const;
    bool AddEASAccountDescription(std::string_view description);
    bool SetEASAccountDescriptionAtIndex(size_t index, std::string_view description);
    bool IsEASAccountActiveForAccount(std::string_view id) const;
    void SetIsEASAccountActive(bool active, std::string_view id);
    void SetNumberOfOutboxItems(uint32_t count, std::string_view id);
    /// 0 when absent or when the stored value is not exactly 4 bytes.
    uint32_t NumberOfOutboxItemsForAccount(std::string_view id) const;
    /// Written without synchronisation.
    void SetCurrentAccountId(std::string_view id);
    std::string GetCurrentAccountId() const;
    bool ShowAllEmails() const;
    void SetShowAllEmails(bool show);
    bool HasShownFirstTimeEmailAlert() const;
    void UpdateHasShownFirstTimeEmailAlert();

    /// Logs every stored key: "Key: <key> for value: <value>" per key.
    void DumpAllDictionaryInConsole() const;
    static void DumpDictionaryInConsole(const PropertyValue::Dict& dictionary);

    /// Text of a point as the store keeps it, "{x, y}", and back ((0, 0) for text that is not
    /// one).
    static std::string PointToText(double x, double y);
    static void TextToPoint(std::string_view text, double* x, double* y);

private:
    void SetBool(std::string_view key, bool value);
    void Write(std::string_view key, const PropertyValue& value, bool sync = true);
    /// Whether a dictionary-valued key can be written for an outside id.
    static bool IsUsableId(std::string_view id);

    IUserDefaults& m_defaults;
    const FileUtils& m_files;
    std::function<double()> m_clock;
};
