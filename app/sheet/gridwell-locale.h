// The spreadsheet engine's locale for the screen: the locale type chosen by the current
// locale's language and country, and the "gdw_locale" resource, the localization file whose
// strings overlay the engine's own (English for now; translations come as further files).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

class GridwellFile;

/// The engine's locale type (0-9) for a locale identifier: the language before the first "_",
/// the country after it (anything from "." or "@" on is ignored). en_GB 1, es_MX 9, es with any
/// other country 2, de 3, fr 4, it 5, pt 6, fi 7, ru 8; en elsewhere and every other language 0.
uint32_t GridwellLocaleTypeForIdentifier(std::string_view identifier);

/// The text of the "gdw_locale" resource (UTF-8 XML for the engine's localization loader).
std::string_view GridwellLocaleResource();

/// Writes the resource as "gdw_locale.xml" into the folder (a document's scratch folder), whole
/// or not at all, and gives its path. The file layer's codes.
ResultCode GridwellWriteLocaleResource(const std::string& folder, std::string* path);

/// Sets the engine's locale for the identifier and overlays the resource's strings, in the
/// file object's folder. The caller holds the file lock. The engine's codes, stopping at the
/// first failure.
ResultCode GridwellSetEngineLocale(GridwellFile& file, std::string_view identifier);
