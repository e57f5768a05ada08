// Small .docx packages written by the tests from XML texts: the body of the main part, and
// when given a numbering part, a styles part and further entries (pictures, stored or
// deflated). The named packages are the documents the drawing and peer tests share: formatted
// runs, a table with merged cells, a numbered list, a picture and a page break.
#pragma once

#include <string>
#include <vector>

namespace docxdocs {

/// One package entry; `stored` keeps it uncompressed (ZIP method 0), else it is deflated.
struct Entry {
    std::string name;
    std::string data;
    bool stored = false;
};

/// What goes into a package besides the fixed parts.
struct Parts {
    /// The children of w:body.
    std::string body;
    /// The children of w:numbering ("" for no numbering part).
    std::string numbering;
    /// The children of w:styles ("" for no styles part).
    std::string styles;
    /// Relationships of the main part beyond numbering and styles (Relationship elements).
    std::string relationships;
    std::vector<Entry> extra;
};

/// The namespace declarations of a main part that draws pictures (w, r, wp, a, pic).
extern const char kNamespaces[];

/// Writes the package of `parts` at `path` (core's ZIP writer; the entries in a fixed order).
void Write(const std::string& path, const Parts& parts);

/// A paragraph of runs, and a run of `text` with run properties `rPr` (the element's children).
std::string P(const std::string& runs, const std::string& pPr = "");
std::string R(const std::string& text, const std::string& rPr = "");

/// The documents shared by several tests.
Parts FormattedRuns();
Parts MergedTable();
Parts NumberedList();
/// One inline picture of the PNG `png`, `cx` by `cy` EMUs, stored or deflated in the package.
Parts Picture(const std::string& png, long cx, long cy, bool stored);
Parts PageBreak();

} // namespace docxdocs
