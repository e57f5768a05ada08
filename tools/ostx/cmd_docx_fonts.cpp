// ostx docx fonts: the font table of a package as the model indexes it.
#include <string>

#include "commands.h"
#include "core/result-names.h"
#include "docx-document.h"
#include "wordproc/ooxml/xml-fonts-part.h"

namespace {

constexpr const char kFontsUsage[] = "docx fonts";

// Words are indexed by the family number, 0 to 4; 5 and above fall back to "other", the same word
// as 0.
const char* FamilyWord(uint32_t family) {
    static constexpr const char* kWords[] = {"other", "roman", "swiss", "modern", "script"};
    return family < 5 ? kWords[family] : "other";
}

// Writes one "LABEL INDEX NAME" line. An index with no font behind it still gets its line, with
// "-" for the name, as in "default 3 -".
void AddFontLine(const char* label, unsigned index, const DXmlFontsPart& fonts, std::string* text) {
    const DXmlFontsPart::FontItem* item = fonts.GetFontItem(index);
    *text += label;
    *text += ' ' + std::to_string(index) + ' ';
    *text += item ? item->name : std::string("-");
    *text += '\n';
}

} // namespace

int RunDocxFonts(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}}, &problem))
        return FailUsage(kFontsUsage, problem);
    if (args.size() != 1)
        return FailUsage(kFontsUsage, "give one file");
    const std::string& path = args.front();
    if (const int status = CheckInputFile(path))
        return status;
    // Open gets a null pointer when the option is absent and a pointer to the string when it is
    // given, so an empty password stays distinct from none.
    const std::string password = options.Has("--password") ? options.Value("--password") : "";
    DocxDocument doc;
    if (const ResultCode rc = doc.Open(path, options.Has("--password") ? &password : nullptr))
        return FailCode(path, rc, ResultPlaces::kWordDocument);

    // A reference into the model owned by doc, so doc has to stay alive until the text is built.
    const DXmlFontsPart& fonts = *doc.model.GetFontsPart();
    // All lines are gathered first and written once, after the last lookup.
    std::string text;
    for (unsigned i = 0; i < fonts.GetNumFonts(); ++i) {
        const DXmlFontsPart::FontItem* item = fonts.GetFontItem(i);
        text +=
            "font " + std::to_string(i) + ' ' + FamilyWord(item->family) + ' ' + item->name + '\n';
    }
    AddFontLine("default", fonts.GetDefaultFontIndex(), fonts, &text);
    // A theme that names no font leaves the index at its start value, which means nothing.
    if (doc.model.GetThemeMajorFont().empty())
        text += "major -\n";
    else
        AddFontLine("major", fonts.GetMajorFontIndex(), fonts, &text);
    // The minor font needs the same test on its own, since a theme may name one font and not the
    // other.
    if (doc.model.GetThemeMinorFont().empty())
        text += "minor -\n";
    else
        AddFontLine("minor", fonts.GetMinorFontIndex(), fonts, &text);
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}
