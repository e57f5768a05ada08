// Text at the edge of the ostx sheet verbs: the spreadsheet engine works in UCS-2 units, the
// command line in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Well-formed UTF-8 of the Basic Multilingual Plane as zero-terminated units; false for
/// anything else (a malformed sequence, a character beyond U+FFFF, an overlong form).
bool SheetTextUnits(const std::string& text, std::vector<uint16_t>* units);
/// Zero-terminated units as UTF-8; null gives the empty text.
std::string SheetTextUtf8(const uint16_t* units);
