// The text form of the settings file: an INI file that python3's configparser reads (with
// interpolation off and keys kept as written) and that the application's QSettings form
// writes through its own format functions.
//
// Keys: each key is kept exactly; the characters that INI readers take for structure ("%",
// "/", "\", "=", ":", "#", ";", "[", "]", control characters, and blanks at either end) are
// written as %XX. Values: a text is written as it is, unless it would read back as something
// else (it parses as JSON, holds a line break or control character, or starts or ends with a
// blank), when it is written as a JSON string; every other value is written as JSON (see
// PropertyValue::ToJson). A reader takes a value that parses as JSON as that value, and any
// other value as text.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "appbase/property-value.h"

/// The one section of the file.
inline constexpr char kSettingsSection[] = "ostrane";

std::string EscapeSettingsKey(std::string_view key);
/// False for text that is not an escaped key (a bad %XX).
bool UnescapeSettingsKey(std::string_view text, std::string* key);

std::string EncodeSettingsValue(const PropertyValue& value);
PropertyValue DecodeSettingsValue(std::string_view text);

/// Escaped key to encoded value, as the file holds them.
using SettingsLines = std::map<std::string, std::string, std::less<>>;

/// "[ostrane]" then "key = value" per entry, in key order.
std::string WriteSettingsText(const SettingsLines& lines);
/// Reads what WriteSettingsText writes (and hand edits of it: blank lines, "#" and ";"
/// comments, "key=value" without blanks, other sections ignored). False for a line that is
/// neither.
bool ReadSettingsText(std::string_view text, SettingsLines* lines);
