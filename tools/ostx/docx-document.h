// A .docx package opened through the model, as the engine opens it, in a scratch folder of its
// own, for the commands that show what the model made of it (fonts, styles, numbering, the
// position tables).
#pragma once

#include <memory>
#include <string>

#include "commands.h"
#include "core/result.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/pgw-locale.h"

class DPlatformExtenderCocoaTouch;

class DocxDocument {
    // The scratch folder and the binding go first: the model goes before them.
    CommandFolder m_folder;
    std::unique_ptr<DPlatformExtenderCocoaTouch> m_extender;
    /// The engine's built-in style names (SetUpLocale's), lent to the model.
    PGWLocale m_locale;

public:
    DocxDocument();
    ~DocxDocument();
    DocxDocument(const DocxDocument&) = delete;
    DocxDocument& operator=(const DocxDocument&) = delete;

    /// Opens the package at `path` (with `password` unless null). The open's result code.
    OSTX_NODISCARD ResultCode Open(const std::string& path, const std::string* password);

    DXmlWordModel model;
};
