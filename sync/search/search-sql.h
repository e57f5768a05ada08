// Name searches over the stores' SQLite tables: a search text matches anywhere in a name,
// without regard to case (Unicode case folding, not only ASCII), and literally: "%", "_", "*"
// and "?" are no wildcards. The text goes into the statement as a bound parameter only.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

/// The SQL function the condition calls: `ost_fold(text)`, the text case-folded (UTF-8 in and
/// out; NULL stays NULL).
inline constexpr char kFoldFunction[] = "ost_fold";

/// Registers `ost_fold` and `ost_contains` on a connection; false when SQLite refuses.
bool RegisterSearchFunctions(sqlite3* db);
/// Registers the functions on a connection that does not have them yet (a connection opened
/// by a store that knows nothing of searches); false when SQLite refuses.
bool EnsureSearchFunctions(sqlite3* db);

/// `text` case-folded as Unicode's simple folding says (one character for one: "É" to "é";
/// "ß" stays); invalid UTF-8 bytes become U+FFFD.
std::string FoldCase(std::string_view text);

/// The SQL function the condition calls: `ost_contains(name, text)`, 1 when the case-folded
/// name holds `text` (folded already) anywhere, byte for byte: no character is a wildcard.
/// NULL when either is NULL.
inline constexpr char kContainsFunction[] = "ost_contains";

/// What a ContainsCondition's parameter is bound to for finding `text`: the text folded.
std::string ContainsParameter(std::string_view text);

/// The condition for `column` (a trusted column name of the caller's own) with the folded text
/// as parameter `?index`: "ost_contains(column, ?index)".
std::string ContainsCondition(std::string_view column, int index);
