// ostx pptx theme FILE PART: what the theme part reader keeps of a theme or theme override:
// its twelve colours (0x00BBGGRR, red in the low byte), its major and minor Latin typefaces
// and the byte offsets of the four lists of its format scheme.
#include <cstdio>
#include <string>

#include "commands.h"
#include "core/vstring.h"
#include "pptx-package.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace cmd_pptx_theme {

namespace bos = Brommel_Ostrane_Stagewell;

// Reads one theme part and prints its colours, fonts and list offsets as tab-separated lines.
// RunPptxTheme opens the package, points a stream at the named part, then loads and parses it, in
// that order, before asking for any value. Fonts come back from the theme as indexes into the font
// table that was given to Load, and FontName turns them into text. Output is gathered first and
// written once, so a failed read prints no lines.
constexpr const char kUsage[] = "pptx theme";

using Package = ostx_pptx::PptxPackage;

// Ties the stream to the scope of the command, so that each early return after Init or Parse
// releases it.
struct Stream {
    bos::DXmlReadOnlyStream* stream = new bos::DXmlReadOnlyStream;
    ~Stream() { stream->ReleaseStream(); }
};

/// The typeface at `index` of the table as UTF-8, "-" for none.
std::string FontName(const bos::DXmlFontTable& fonts, uint32_t index) {
    const uint16_t* name = nullptr;
    unsigned length = 0;
    // A failed lookup means that there is no font at this index, and it is shown as "-" instead of
    // ending the command.
    if (fonts.GetFont(index, &name, &length, nullptr, nullptr, nullptr) != kResultOk)
        return "-";
    VString text;
    if (text.SetString(name, length, VString::kEncodeUTF16LE) != kResultOk ||
        text.Convert(VString::kEncodeUTF8) != kResultOk)
        return "-";
    // Built from pointer and byte count, so the result does not depend on a terminator.
    return EscapeName(std::string(text.GetNarrowStringPointer(), text.GetNumBytes()));
}

// kXmlNotGiven marks a list the theme does not have; an offset of 0 would still print as a number.
std::string Offset(uint32_t offset) {
    return offset == bos::kXmlNotGiven ? std::string("-") : std::to_string(offset);
}

} // namespace cmd_pptx_theme

int RunPptxTheme(Args& args) {
    using namespace cmd_pptx_theme;
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kUsage, problem);
    if (args.size() != 2)
        return FailUsage(kUsage, "give a file and a theme part name");
    const std::string& path = args[0];
    std::string part, error;
    if (!UnescapeName(args[1], &part, &error))
        return FailUsage(kUsage, args[1] + ": " + error);
    Package package;
    if (const int status = package.Open(path))
        return status;
    const std::string subject = path + ": " + args[1];
    Stream holder;
    if (const ResultCode rc =
            holder.stream->Init(nullptr, package.archive, &package.file, part.c_str()))
        return FailCode(subject, rc);
    // The same table must go to Load and to FontName, because the indexes from GetMajorFont and
    // GetMinorFont have meaning only in it.
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlThemePart theme;
    bos::XmlDataLoadParams params;
    params.base.stream = holder.stream;
    if (const ResultCode rc = theme.Load(&params, &fonts, &pictures))
        return FailCode(subject, rc);
    if (const ResultCode rc = theme.Parse()) {
        // The two codes of the theme reader, in words of their own.
        if (rc == bos::kErrPptxMissingElement)
            return Fail(subject, "not a theme: no a:theme or a:themeOverride element (0x07372C01)");
        if (rc == bos::kErrPptxMalformedXml)
            return Fail(subject, "the theme's XML is damaged or cut short (0x07372C41)");
        return FailCode(subject, rc, nullptr, "cannot read the theme");
    }
    std::string text;
    char colour[16];
    // The slot number selects both the name and the colour, so the name table must keep the
    // reader's slot order.
    for (unsigned slot = 0; slot < bos::kXmlThemeColors; ++slot) {
        // Eight digits, with red lowest: pure red prints as 0x000000FF. That is ten characters and
        // the terminator, within the 16 bytes.
        std::snprintf(colour, sizeof colour, "0x%08X", theme.GetColor(slot));
        text += std::string(bos::kXmlThemeColorNames[slot]) + '\t' + colour + '\n';
    }
    text += "majorFont\t" + FontName(fonts, theme.GetMajorFont()) + '\n';
    text += "minorFont\t" + FontName(fonts, theme.GetMinorFont()) + '\n';
    text += "bgFillStyleLst\t" + Offset(theme.GetBgFillStyleList()) + '\n';
    text += "effectStyleLst\t" + Offset(theme.GetEffectStyleList()) + '\n';
    text += "fillStyleLst\t" + Offset(theme.GetFillStyleList()) + '\n';
    text += "lnStyleLst\t" + Offset(theme.GetLineStyleList()) + '\n';
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}
