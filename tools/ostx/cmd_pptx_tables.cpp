// ostx pptx tables FILE [PART...]: the tables and charts of slide parts (every slide of the
// package when no part is named) as the slide part reads and finishes them: each table's frame,
// flags, style and grid, then its cells (place, spans, rectangle in master units, fill, borders
// and text colour after the table style, colours 0x00BBGGRR resolved through the slide's
// layout, master and theme), then each chart's frame and part.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "pptx-package.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-chart.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-table-style-part.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace pptx_tables_cmd {

namespace bos = Brommel_Ostrane_Stagewell;

// Builds a text listing of slide tables and charts and writes it to standard output in one go.
// RunPptxTables opens the package, settles the list of slide parts and calls DumpPart for each.
// DumpPart follows the relationships from slide to layout to master to theme, gives the slide that
// theme and the master's colour map, then loads, parses and finishes it. The font table, the
// picture table and one PackageStyles object are shared by all the slides, so the table styles
// part is parsed at most once. A part that fails ends the command, and nothing of the listing is
// printed then.
constexpr const char kUsage[] = "pptx tables";
constexpr const char kRelBase[] = "http://schemas.openxmlformats.org/officeDocument/2006/"
                                  "relationships/";

using Package = ostx_pptx::PptxPackage;

// Owns a string that a bos call hands back through an out pointer, so early returns need no
// clean-up. The string has to come from malloc or its kin, since std::free releases it.
struct Text {
    char* text = nullptr;
    ~Text() { std::free(text); }
};

ResultCode LoadRels(Package* package, const std::string& part, bos::DXmlRelationshipPart* rels) {
    Text relsName, base;
    ResultCode rc = bos::GetRelationshipPartName(part.c_str(), &relsName.text);
    if (rc == kResultOk)
        rc = bos::GetRelationshipPartBasePath(relsName.text, &base.text);
    bos::XmlDataLoadParams params;
    bos::DXmlReadOnlyStream* stream = nullptr;
    // A relationship part that cannot be opened is not an error at this point: params keeps its
    // default stream, Load still runs, and its result decides the outcome.
    if (rc == kResultOk && package->Stream(relsName.text, &stream) == kResultOk)
        params.base.stream = stream;
    if (rc == kResultOk)
        rc = rels->Load(&params, base.text);
    return rc;
}

/// The part a relationship of that type leads to, "" when there is none.
std::string Related(bos::DXmlRelationshipPart* rels, const char* type) {
    Text path;
    // The short type is appended to kRelBase, so "theme" asks for the full type ending in /theme.
    // A failed lookup and a null path both come back as "", so callers treat both as a missing
    // link.
    if (rels->GetRelationshipPathByType((std::string(kRelBase) + type).c_str(), &path.text, true) !=
            kResultOk ||
        !path.text)
        return std::string();
    return path.text;
}

/// The package's table styles part, read on the first request.
class PackageStyles : public bos::IXmlPowerPointParentFile {
public:
    // The three pointers are borrowed and used later, on the first request, so the package and
    // both tables must outlive this object. An empty name stands for a package without a table
    // styles part.
    PackageStyles(Package* package, std::string name, bos::DXmlFontTable* fonts,
                  bos::DXmlPicTable* pictures)
        : m_package(package), m_name(std::move(name)), m_fonts(fonts), m_pictures(pictures) {}
    // The first argument is ignored: whichever style is asked for, the caller gets the whole part
    // and has to find the style in it.
    ResultCode GetTableStyle(const char*, bos::DXmlTableStylePart** part) override {
        *part = nullptr;
        // Having no styles part is a success with a null part, so a caller must check the pointer
        // as well as the code.
        if (m_name.empty())
            return kResultOk;
        if (!m_loaded) {
            m_loaded = true;
            bos::XmlDataLoadParams params;
            bos::DXmlReadOnlyStream* stream = nullptr;
            OSTX_TRY(m_package->Stream(m_name, &stream));
            params.base.stream = stream;
            params.partName = m_name.c_str();
            OSTX_TRY(m_part.Load(&params, m_fonts, m_pictures));
            // The parse result is kept, so later requests repeat it without reading the part
            // again.
            m_result = m_part.Parse();
        }
        OSTX_TRY(m_result);
        *part = &m_part;
        return kResultOk;
    }

private:
    Package* m_package;
    std::string m_name;
    bos::DXmlFontTable* m_fonts;
    bos::DXmlPicTable* m_pictures;
    // Held by value, so the pointer given out by GetTableStyle stays good for as long as this
    // object lives, across all the slides of a run.
    bos::DXmlTableStylePart m_part;
    bool m_loaded = false;
    ResultCode m_result = kResultOk;
};

// Pads to six digits, so 0xFF prints as 0x0000FF. A value above 24 bits prints up to eight digits,
// which still fits the buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

// Gives "-" for a colour that was not set and "?" for one that cannot be resolved, so a single bad
// colour shows in the listing without ending it.
std::string Colour(bos::DXmlSlidePart* slide, const bos::XmlColorData& colour) {
    if (colour.kind == 0)
        return "-";
    // The resolver takes a pointer to non-const data; working on a copy leaves the cell's own
    // colour as it was.
    bos::XmlColorData copy = colour;
    uint32_t value = 0;
    if (slide->GetProcessedColorFromXmlColorData(&copy, &value) != kResultOk)
        return "?";
    return Hex(value);
}

// Joins width and colour with a colon: width 8 and pure red give "8:0x0000FF", while a border that
// is present but has no colour gives "8:-".
std::string Border(bos::DXmlSlidePart* slide, const bos::XmlTableBorder& border) {
    if (!border.present)
        return "-";
    return std::to_string(border.width) + ":" + Colour(slide, border.color);
}

/// One slide part: its tables and charts appended to `text`.
int DumpPart(Package* package, const std::string& path, const std::string& part,
             bos::IXmlPowerPointParentFile* styles, bos::DXmlFontTable* fonts,
             bos::DXmlPicTable* pictures, std::string* text) {
    bos::DXmlRelationshipPart rels, layoutRels, masterRels;
    ResultCode rc = LoadRels(package, part, &rels);
    if (rc != kResultOk)
        return FailCode(path + ": " + EscapeName(part), rc, nullptr, "relationships");
    // Colours resolve through the master's map and theme (the slide's override read with it).
    const std::string layout = Related(&rels, "slideLayout");
    // A break anywhere in the chain leaves the later names empty and is not reported; the steps
    // that depend on them are then skipped. The layout is used just for its relationships and is
    // never parsed.
    std::string master, themeName;
    if (!layout.empty() && LoadRels(package, layout, &layoutRels) == kResultOk)
        master = Related(&layoutRels, "slideMaster");
    if (!master.empty() && LoadRels(package, master, &masterRels) == kResultOk)
        themeName = Related(&masterRels, "theme");
    // The slide is given a pointer to this theme and still resolves colours while the cells are
    // printed. Declaring the theme first means it is destroyed after the slide.
    bos::DXmlThemePart theme;
    bos::DXmlSlidePart slide, masterPart;
    if (!themeName.empty()) {
        bos::XmlDataLoadParams params;
        bos::DXmlReadOnlyStream* stream = nullptr;
        rc = package->Stream(themeName, &stream);
        params.base.stream = stream;
        params.partName = themeName.c_str();
        if (rc == kResultOk)
            rc = theme.Load(&params, fonts, pictures);
        if (rc == kResultOk)
            rc = theme.Parse();
        // A missing link is tolerated, but a theme that is named and cannot be read ends the
        // command. The master below is treated the same way.
        if (rc != kResultOk)
            return FailCode(path + ": " + EscapeName(themeName), rc);
        slide.SetTheme(&theme);
    }
    if (!master.empty()) {
        bos::XmlDataLoadParams params;
        bos::DXmlReadOnlyStream* stream = nullptr;
        rc = package->Stream(master, &stream);
        params.base.stream = stream;
        params.partName = master.c_str();
        if (rc == kResultOk)
            rc = masterPart.Load(&params, nullptr, fonts, pictures, bos::DXmlSlidePart::kMaster);
        if (rc == kResultOk)
            rc = masterPart.Parse();
        if (rc != kResultOk)
            return FailCode(path + ": " + EscapeName(master), rc);
        // Theme and colour map are both in place before the slide is loaded, parsed and finished.
        slide.SetColorMap(masterPart.GetColorMap());
    }
    bos::XmlDataLoadParams params;
    bos::DXmlReadOnlyStream* stream = nullptr;
    rc = package->Stream(part, &stream);
    params.base.stream = stream;
    params.partName = part.c_str();
    if (rc == kResultOk)
        rc = slide.Load(&params, &rels, fonts, pictures, bos::DXmlSlidePart::kSlide);
    if (rc == kResultOk)
        rc = slide.Parse();
    // Runs after Parse and before any table is read: this step gets the table styles through
    // `styles`, and the cell values printed below are the finished ones.
    if (rc == kResultOk)
        rc = slide.ProcessTableData(styles);
    if (rc != kResultOk)
        return FailCode(path + ": " + EscapeName(part), rc);

    *text += "PART\t" + EscapeName(part) + '\n';
    for (uint32_t t = 0; t < slide.GetTableCount(); ++t) {
        bos::DXmlTable* table = slide.GetTable(t);
        const char* guid = nullptr;
        std::string columns, rows;
        for (uint32_t i = 0; i < table->GetColumnCount(); ++i) {
            // The comma goes before every entry but the first, so widths 100 and 200 give
            // "100,200". An empty list is printed as "-" further down.
            if (i)
                columns += ',';
            columns += std::to_string(table->GetColumnWidth(i));
        }
        for (uint32_t i = 0; i < table->GetRowCount(); ++i) {
            if (i)
                rows += ',';
            rows += std::to_string(table->GetRowHeight(i));
        }
        // Six digits in a fixed order: first row, first column, last row, last column, banded
        // rows, banded columns. With firstRow and bandRow at 1 and the rest at 0 this reads
        // 100010.
        const std::string flags = std::to_string(table->firstRow) +
                                  std::to_string(table->firstCol) + std::to_string(table->lastRow) +
                                  std::to_string(table->lastCol) + std::to_string(table->bandRow) +
                                  std::to_string(table->bandCol);
        *text += "TABLE\t" + std::to_string(t) + "\tat=" + std::to_string(table->GetLeft()) + "," +
                 std::to_string(table->GetTop()) +
                 "\theight=" + std::to_string(table->GetTableHeight()) +
                 "\tstyle=" + (table->GetStyleGuid(&guid) ? EscapeName(guid) : std::string("-")) +
                 "\tflags=" + flags + "\tcolumns=" + (columns.empty() ? "-" : columns) +
                 "\trows=" + (rows.empty() ? "-" : rows) + '\n';
        // Cells are fetched by a running index, not by row times column, so the place printed is
        // the one stored in the cell itself.
        for (uint32_t i = 0; i < table->GetCellCount(); ++i) {
            bos::PowerPointTableCell* c = nullptr;
            if ((rc = table->GetCell(i, &c)))
                return FailCode(path + ": " + EscapeName(part), rc);
            *text += "CELL\t" + std::to_string(c->row) + "\t" + std::to_string(c->column) +
                     "\tspan=" + std::to_string(c->rowSpan) + "," + std::to_string(c->columnSpan) +
                     "\trect=" + std::to_string(c->left) + "," + std::to_string(c->top) + "," +
                     std::to_string(c->right) + "," + std::to_string(c->bottom) +
                     "\tfill=" + (c->fill.present ? Colour(&slide, c->fill.color) : "-") +
                     "\tborders=" + Border(&slide, c->leftBorder) + "," +
                     Border(&slide, c->rightBorder) + "," + Border(&slide, c->topBorder) + "," +
                     Border(&slide, c->bottomBorder) +
                     "\ttext=" + (c->textColorPresent ? Colour(&slide, c->textColor) : "-") +
                     "\tbold=" + std::to_string(c->bold) + "\titalic=" + std::to_string(c->italic) +
                     "\tshape=" + (c->shape ? std::to_string(c->shape->id) : "-") + '\n';
        }
    }
    for (uint32_t i = 0; i < slide.GetChartCount(); ++i) {
        bos::DXmlChart* chart = nullptr;
        if ((rc = slide.GetChart(i, &chart)))
            return FailCode(path + ": " + EscapeName(part), rc);
        *text += "CHART\t" + std::to_string(i) + "\tframe=" + std::to_string(chart->left) + "," +
                 std::to_string(chart->top) + "," + std::to_string(chart->width) + "," +
                 std::to_string(chart->height) + "\tgroup=" + std::to_string(chart->group) +
                 "\tid=" + (chart->relationshipId ? EscapeName(chart->relationshipId.get()) : "-") +
                 "\tpart=" + (chart->target ? EscapeName(chart->target.get()) : "-") + '\n';
    }
    return 0;
}

} // namespace pptx_tables_cmd

int RunPptxTables(Args& args) {
    using namespace pptx_tables_cmd;
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "give a file and any number of part names");
    const std::string& path = args[0];
    std::vector<std::string> parts;
    // Names are decoded before the package is opened, so a badly escaped one is reported as a
    // usage error.
    for (size_t i = 1; i < args.size(); ++i) {
        std::string part, error;
        if (!UnescapeName(args[i], &part, &error))
            return FailUsage(kUsage, args[i] + ": " + error);
        parts.push_back(part);
    }
    Package package;
    if (const int status = package.Open(path))
        return status;
    bos::DXmlRelationshipPart presentationRels;
    if (const ResultCode rc = LoadRels(&package, "ppt/presentation.xml", &presentationRels))
        return FailCode(path + ": ppt/presentation.xml", rc, nullptr, "relationships");
    // Slides are taken in the order in which the relationships are stored, which need not be the
    // order of the show.
    if (parts.empty()) {
        const std::string slideType = std::string(kRelBase) + "slide";
        for (size_t i = 0; i < presentationRels.GetCount(); ++i) {
            const auto& rel = presentationRels.GetRel(i);
            // The whole type is compared, so types that merely start the same way, such as
            // slideLayout and slideMaster, do not match.
            if (slideType != rel.type)
                continue;
            Text resolved;
            // A slide relationship whose path cannot be resolved is left out of the list without a
            // message.
            if (presentationRels.GetRelationshipPath(rel.id, &resolved.text, true) == kResultOk &&
                resolved.text)
                parts.push_back(resolved.text);
        }
    }
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    PackageStyles styles(&package, Related(&presentationRels, "tableStyles"), &fonts, &pictures);
    bos::ResetTableTextblockId();
    // Collects the output of all the parts and is written once after the loop, so a failure on the
    // third part also holds back the first two.
    std::string text;
    for (const std::string& part : parts) {
        if (const int status = DumpPart(&package, path, part, &styles, &fonts, &pictures, &text))
            return status;
    }
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}
