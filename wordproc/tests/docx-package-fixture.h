// Small .docx packages written from XML texts and opened through DXmlWordModel: a body and,
// when given, footnotes, endnotes, comments, settings, numbering and further entries (stored
// or deflated) with the relationships that name them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/scoped-dir.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-word-model.h"

namespace docxfixture {

/// The WordprocessingML namespace declarations the parts' root elements carry.
extern const char kNamespaces[];

/// One more package entry: its name, bytes and whether it is stored (else deflated).
struct ExtraEntry {
    std::string name;
    std::string data;
    bool stored = false;
};

struct Parts {
    std::string body;
    std::string footnotes;
    std::string endnotes;
    std::string comments;
    std::string settings;
    std::string numbering;
    std::string styles;
    /// The content of the w:fonts root of "fontTable.xml".
    std::string fonts;
    /// Relationship elements of the main part besides those of the parts above.
    std::string relationships;
    std::vector<ExtraEntry> entries;
};

/// A package of `parts` at `path`.
void WriteDocx(const std::string& path, const Parts& parts);

/// A relationship element of the officeDocument relationship types (`type` its last segment).
std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                bool external = false);
std::string P(const std::string& content);
/// A run with a w:t of `text`.
std::string T(const std::string& text);

class DocxPackageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    /// Writes "doc.docx" of `parts` and opens it.
    ResultCode Open(const Parts& parts);
    /// The story's text through the model (every character).
    std::u16string Text(DomainType domain);
    std::string PackagePath() const { return dir / "doc.docx"; }

    testsupport::ScopedDir dir;
    DPlatformExtenderCocoaTouch ext{dir / "scratch"};
    DXmlWordModel model;
    bool open = false;
};

} // namespace docxfixture
