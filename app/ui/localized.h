// The application's string table: every text the user sees is looked up by its English text,
// which is also the answer when the table has no entry for it.
#pragma once

#include <map>
#include <string>

/// The text in the user's language.
std::string Localized(const std::string& text);

/// Replaces the table (English text to shown text); an empty table shows the English texts.
/// Called once at start, before any screen is made.
void SetLocalizedTable(std::map<std::string, std::string> table);
