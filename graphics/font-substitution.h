// The fixed substitution scheme for office font families that the device lacks: each listed
// family is drawn with a target family, stretched by factors that make it take about the room
// of the requested face.
#pragma once

namespace fontsub {

enum List { kSansSerif = 0, kSerif = 1, kFixedPitch = 2, kSymbol = 3 };

struct Entry {
    const char* family;
    double horizontal;
    double vertical;
};

/// The family each list substitutes with.
const char* TargetOf(List list);
/// The 1-based position of `family` in the list (exact, case-sensitive), or 0.
unsigned Find(List list, const char* family);
/// The entry at a 1-based position, or null outside the list.
const Entry* At(List list, unsigned position);
/// The symbol and dingbat families go by the names the device offers them under.
const char* RenameSymbolFamily(const char* family);

} // namespace fontsub
