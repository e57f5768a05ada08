// How compound-file directories order and match entry names ([MS-CFB] 2.6.4): shorter names
// first, then unit by unit after upper-casing. Every compound-file reader and writer of the
// system uses this one comparison, so that a name found, created or deleted by one is the same
// name for the others (two names that differ only in case are one name).
#pragma once

#include <cstdint>

namespace cfb {

/// The upper-case form of one UTF-16 unit as directory names compare it (Latin-1, Latin
/// Extended-A, Greek, Cyrillic and full-width Latin; other units unchanged).
uint16_t UpperCaseUnit(uint16_t c);
/// Negative, 0 or positive as name a sorts before, equals or sorts after name b.
int CompareNames(const uint16_t* a, uint32_t an, const uint16_t* b, uint32_t bn);

} // namespace cfb
