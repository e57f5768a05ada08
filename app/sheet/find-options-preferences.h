// The spreadsheet screen's find options and its last find text, kept in the settings store under
// keys of their own. They are written with the store's typed values (a native boolean and
// integers, not the "YES" and "NO" strings of Preferences), written with their defaults the first
// time they are used, and reset to those defaults each time a workbook is opened afresh (not
// when a suspended one resumes), so that every workbook starts with a plain search of its
// current sheet. The store is safe to use from any thread: the reset runs on the opening worker.
#pragma once

#include <cstdint>
#include <string>

class IUserDefaults;

inline constexpr char kGDWFindString[] = "GDWFind_String";
inline constexpr char kGDWFindWithin[] = "GDWFind_FindWithin";
inline constexpr char kGDWFindLookIn[] = "GDWFind_LookIn";
inline constexpr char kGDWFindSearchEntireCell[] = "GDWFind_SearchEntireCell";
inline constexpr char kGDWFindCaseSensitive[] = "GDWFind_CaseSensitive";
/// Set once the defaults have been written (no exported name).
inline constexpr char kGDWFindPrefsSet[] = "GDWFind_PrefsSet";

/// Find within: the whole workbook, or the current sheet only.
inline constexpr int64_t kGDWFindWithinWorkbook = 0;
inline constexpr int64_t kGDWFindWithinSheet = 1;

/// Class operations only. A key that is absent reads as "", 0 or false.
class GDWFindPreferences {
public:
    GDWFindPreferences() = delete;

    static std::string getFindString(const IUserDefaults& store);
    static void setFindString(IUserDefaults& store, const std::string& text);
    /// 0 the whole workbook, 1 the current sheet.
    static int64_t getFindWithin(const IUserDefaults& store);
    static void setFindWithin(IUserDefaults& store, int64_t within);
    /// Written with the defaults; nothing offers or reads it.
    static int64_t getLookIn(const IUserDefaults& store);
    static void setLookIn(IUserDefaults& store, int64_t lookIn);
    static bool getSearchEntireCell(const IUserDefaults& store);
    static void setSearchEntireCell(IUserDefaults& store, bool on);
    static bool getCaseSensitiveSearch(const IUserDefaults& store);
    static void setCaseSensitiveSearch(IUserDefaults& store, bool on);
    static bool getPrefsSet(const IUserDefaults& store);
    static void setPrefsSet(IUserDefaults& store, bool set);

    /// Case sensitive off, entire cell off, look in 1, find within 1 (the sheet), text "".
    static void setDefaultPreferences(IUserDefaults& store);
    /// The first use: the defaults are written unless they were written before.
    static void initialize(IUserDefaults& store);
};
