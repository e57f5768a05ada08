// The symbol and dingbat families (Symbol, Wingdings, Wingdings 2 and 3, Webdings, Zapf
// Dingbats) encode pictures in the 8-bit range, which documents store either as the byte or as
// its private-use copy U+F020..U+F0FF. Drawn with a font that knows Unicode, each such code
// is first turned into the Unicode character it shows.
#pragma once

#include <cstdint>

namespace symbolfonts {

/// The 224 characters (codes 0x20..0xFF) of one symbol family; 0 where the family has none.
struct Charmap;

/// The character map of a symbol family by its name ("Symbol", "Wingdings", "Monotype Sorts",
/// exact and case-sensitive, as families are matched); null for any other family.
const Charmap* CharmapOf(const char* family);

/// The Unicode character that `ch` shows in a family with this map: the codes 0x20..0xFF and
/// U+F020..U+F0FF translate through the map (0 for a code the family leaves empty); any other
/// character is already Unicode and stays itself.
char32_t ToUnicode(const Charmap* map, uint32_t ch);

} // namespace symbolfonts
