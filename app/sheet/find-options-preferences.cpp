/*
 * Maps each find option to one key of the settings store and keeps no state of its own. Values
 * pass through unchecked both ways. The defaults can be written again at any time, while a marker
 * key limits the first-use write to one.
 */
#include "app/sheet/find-options-preferences.h"

#include "appbase/user-defaults.h"

std::string GDWFindPreferences::getFindString(const IUserDefaults& store) {
    return store.GetString(kGDWFindString);
}

void GDWFindPreferences::setFindString(IUserDefaults& store, const std::string& text) {
    store.Set(kGDWFindString, PropertyValue(text));
}

int64_t GDWFindPreferences::getFindWithin(const IUserDefaults& store) {
    return store.GetInt(kGDWFindWithin);
}

// Any integer is stored as given; the options panel selects no segment for values other than 0 and
// 1.
void GDWFindPreferences::setFindWithin(IUserDefaults& store, int64_t within) {
    store.Set(kGDWFindWithin, PropertyValue(within));
}

int64_t GDWFindPreferences::getLookIn(const IUserDefaults& store) {
    return store.GetInt(kGDWFindLookIn);
}

void GDWFindPreferences::setLookIn(IUserDefaults& store, int64_t lookIn) {
    store.Set(kGDWFindLookIn, PropertyValue(lookIn));
}

bool GDWFindPreferences::getSearchEntireCell(const IUserDefaults& store) {
    return store.GetBool(kGDWFindSearchEntireCell);
}

void GDWFindPreferences::setSearchEntireCell(IUserDefaults& store, bool on) {
    store.Set(kGDWFindSearchEntireCell, PropertyValue(on));
}

bool GDWFindPreferences::getCaseSensitiveSearch(const IUserDefaults& store) {
    return store.GetBool(kGDWFindCaseSensitive);
}

void GDWFindPreferences::setCaseSensitiveSearch(IUserDefaults& store, bool on) {
    store.Set(kGDWFindCaseSensitive, PropertyValue(on));
}

bool GDWFindPreferences::getPrefsSet(const IUserDefaults& store) {
    return store.GetBool(kGDWFindPrefsSet);
}

void GDWFindPreferences::setPrefsSet(IUserDefaults& store, bool set) {
    store.Set(kGDWFindPrefsSet, PropertyValue(set));
}

// Also clears the last find text, but leaves the marker key as it is.
void GDWFindPreferences::setDefaultPreferences(IUserDefaults& store) {
    setCaseSensitiveSearch(store, false);
    setSearchEntireCell(store, false);
    setLookIn(store, 1);
    // Must be written out: an absent key reads as 0, which means the whole workbook.
    setFindWithin(store, kGDWFindWithinSheet);
    setFindString(store, std::string());
}

void GDWFindPreferences::initialize(IUserDefaults& store) {
    if (getPrefsSet(store))
        return;
    setDefaultPreferences(store);
    // Written last, so that if the defaults were cut short the next call writes them again.
    setPrefsSet(store, true);
}
