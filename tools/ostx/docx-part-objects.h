// The document-wide part objects of a .docx package (font table, styles, numbering), loaded by
// ostx itself over the working files that opening unpacks. The model does not yet load its part
// objects when it opens a package; until it does, the commands that show these parts load them
// here, the same way the model will (fonts first, then styles with the fonts, then numbering
// with both).
#pragma once

#include <memory>
#include <string>

#include "commands.h"
#include "core/ref.h"
#include "core/result.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/pgw-locale.h"

class DPlatformExtenderCocoaTouch;
class DStream;

class DocxPartObjects {
    // The scratch folder, the binding and the model go first: the parts go before them.
    CommandFolder m_folder;
    std::unique_ptr<DPlatformExtenderCocoaTouch> m_extender;
    DXmlWordModel m_model;
    Ref<DStream> m_streams[3];
    XmlDataLoadParams m_params[3];

public:
    DocxPartObjects();
    ~DocxPartObjects();
    DocxPartObjects(const DocxPartObjects&) = delete;
    DocxPartObjects& operator=(const DocxPartObjects&) = delete;

    /// Opens the package at `path` (with `password` unless null) in a scratch folder of its
    /// own, reads the theme's major and minor Latin fonts and loads the three parts (a part the
    /// package lacks loads empty). The result code of the first failure.
    OSTX_NODISCARD ResultCode Open(const std::string& path, const std::string* password);

    /// The theme's Latin fonts ("" when the package has no theme or the theme names none).
    std::string majorFont;
    std::string minorFont;
    /// The engine's built-in style names (SetUpLocale's).
    PGWLocale locale;
    DXmlFontsPart fonts;
    DXmlStylesPart styles;
    DXmlNumbersPart numbers;
};

/// Reads the major and minor Latin typefaces of a theme part's text ("" when absent).
void ReadThemeFonts(const std::string& themeXml, std::string* major, std::string* minor);
