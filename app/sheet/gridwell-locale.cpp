/*
 * Sets a file's engine locale from an identifier and then loads a set of built-in English texts
 * over it. The identifier is split into language and country to pick the engine's locale type. The
 * texts are written as an XML resource into the file's folder, because the engine loads them by
 * path, and that path is converted to the engine's text form last. The texts are the same whatever
 * the identifier; only the locale type varies.
 */
#include "app/sheet/gridwell-locale.h"

#include <mutex>
#include <vector>

#include "appbase/engine-text.h"
#include "app/sheet/gridwell-file.h"
#include "core/safe-save.h"
#include "sheet/core/base/xls-locale.h"

namespace {

// The name is fixed, so a later write to the same folder replaces the resource with the same
// constant text.
constexpr char kLocaleResourceName[] = "gdw_locale.xml";

// The engine's English texts: day and month names, the default sheet names, the error and
// boolean texts. Function names, currencies and the pickers' formats are left to the engine's
// built-in tables.
constexpr char kEnglishStrings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<localization component="gdw" locale="en_US">
  <string id="full-sun">Sunday</string><string id="part-sun">Sun</string>
  <string id="full-mon">Monday</string><string id="part-mon">Mon</string>
  <string id="full-tue">Tuesday</string><string id="part-tue">Tue</string>
  <string id="full-wed">Wednesday</string><string id="part-wed">Wed</string>
  <string id="full-thu">Thursday</string><string id="part-thu">Thu</string>
  <string id="full-fri">Friday</string><string id="part-fri">Fri</string>
  <string id="full-sat">Saturday</string><string id="part-sat">Sat</string>
  <string id="full-jan">January</string><string id="part-jan">Jan</string><string id="char-jan">J</string>
  <string id="full-feb">February</string><string id="part-feb">Feb</string><string id="char-feb">F</string>
  <string id="full-mar">March</string><string id="part-mar">Mar</string><string id="char-mar">M</string>
  <string id="full-apr">April</string><string id="part-apr">Apr</string><string id="char-apr">A</string>
  <string id="full-may">May</string><string id="part-may">May</string><string id="char-may">M</string>
  <string id="full-jun">June</string><string id="part-jun">Jun</string><string id="char-jun">J</string>
  <string id="full-jul">July</string><string id="part-jul">Jul</string><string id="char-jul">J</string>
  <string id="full-aug">August</string><string id="part-aug">Aug</string><string id="char-aug">A</string>
  <string id="full-sep">September</string><string id="part-sep">Sep</string><string id="char-sep">S</string>
  <string id="full-oct">October</string><string id="part-oct">Oct</string><string id="char-oct">O</string>
  <string id="full-nov">November</string><string id="part-nov">Nov</string><string id="char-nov">N</string>
  <string id="full-dec">December</string><string id="part-dec">Dec</string><string id="char-dec">D</string>
  <string id="default_new_sheet">Sheet</string>
  <string id="default_new_chart">Chart</string>
  <string id="sheet1">Sheet1</string>
  <string id="sheet2">Sheet2</string>
  <string id="sheet3">Sheet3</string>
  <string id="err-null">#NULL!</string>
  <string id="err-div0">#DIV/0!</string>
  <string id="err-value">#VALUE!</string>
  <string id="err-ref">#REF!</string>
  <string id="err-name">#NAME?</string>
  <string id="err-num">#NUM!</string>
  <string id="err-na">#N/A</string>
  <string id="true">TRUE</string>
  <string id="false">FALSE</string>
</localization>
)";

/// The language and country parts of a locale identifier ("es_MX.UTF-8@euro" gives "es", "MX").
void SplitIdentifier(std::string_view identifier, std::string_view* language,
                     std::string_view* country) {
    // The encoding and modifier go before the underscore is looked for, or an underscore inside a
    // modifier would be taken for the start of a country.
    const size_t end = identifier.find_first_of(".@");
    if (end != std::string_view::npos)
        identifier = identifier.substr(0, end);
    // Without an underscore this is npos, so the whole identifier becomes the language and the
    // country is empty.
    const size_t underscore = identifier.find('_');
    *language = identifier.substr(0, underscore);
    *country = underscore == std::string_view::npos ? std::string_view()
                                                    : identifier.substr(underscore + 1);
    // Only the country's own part: "sr_RS_Latn" has the country "RS".
    const size_t more = country->find('_');
    if (more != std::string_view::npos)
        *country = country->substr(0, more);
}

} // namespace

// The country matters only for English and Spanish: "en_GB" gives the UK type and "es_AR" the
// Spain type, as does plain "es". Matching is exact and only an underscore separates the parts, so
// "en-GB" is read as one unknown language and gets the default.
uint32_t GridwellLocaleTypeForIdentifier(std::string_view identifier) {
    // Both views point into the caller's characters, so they must not outlive `identifier`.
    std::string_view language;
    std::string_view country;
    SplitIdentifier(identifier, &language, &country);
    if (language == "en")
        return country == "GB" ? OST_LOCALE_UK : OST_LOCALE_DEFAULT;
    if (language == "es")
        return country == "MX" ? OST_LOCALE_MEXICO : OST_LOCALE_SPAIN;
    static constexpr struct {
        std::string_view language;
        uint32_t type;
    } kLanguages[] = {{"de", OST_LOCALE_GERMANY}, {"fr", OST_LOCALE_FRANCE},
                      {"it", OST_LOCALE_ITALY},   {"pt", OST_LOCALE_BRAZIL},
                      {"fi", OST_LOCALE_FINLAND}, {"ru", OST_LOCALE_RUSSIA}};
    for (const auto& entry : kLanguages) {
        if (entry.language == language)
            return entry.type;
    }
    // An empty identifier or a language outside the table ends here.
    return OST_LOCALE_DEFAULT;
}

std::string_view GridwellLocaleResource() {
    // The array's size includes the literal's closing null, which must not end up in the XML.
    return std::string_view(kEnglishStrings, sizeof kEnglishStrings - 1);
}

// `path` is assigned only after the commit, so it never names a resource that has not been fully
// written.
ResultCode GridwellWriteLocaleResource(const std::string& folder, std::string* path) {
    if (path == nullptr || folder.empty())
        return kErrBadArgument;
    const std::string target = folder + "/" + kLocaleResourceName;
    // Written whole through a new file, so that a failure never leaves half a resource that a
    // later load would read.
    SafeSave save;
    OSTX_TRY(save.Begin(target.c_str(), SafeSave::kEmpty));
    const std::string_view text = GridwellLocaleResource();
    OSTX_TRY(save.File()->Write(static_cast<unsigned>(text.size()), text.data()));
    OSTX_TRY(save.Commit());
    *path = target;
    return kResultOk;
}

ResultCode GridwellSetEngineLocale(GridwellFile& file, std::string_view identifier) {
    // Held to the end, across the disk write too, so that no other holder of this lock runs
    // between setting the locale and loading the texts that go with it.
    std::lock_guard<GridwellFile> guard(file);
    const GridwellEngineCalls& engine = file.engineCalls();
    // The type is set before the overlay is loaded, and nothing below puts the former type back,
    // so an error from a later step does not mean the locale is unchanged.
    OSTX_TRY(engine.localeSet(file.file(), GridwellLocaleTypeForIdentifier(identifier)));
    std::string path;
    OSTX_TRY(GridwellWriteLocaleResource(file.folder(), &path));
    // Owns the 16-bit path passed to the loader below and is released on return.
    std::vector<uint16_t> wide;
    OSTX_TRY(ToEngineText(path, &wide));
    return engine.localeLoadOverlay(file.file(), wide.data());
}
