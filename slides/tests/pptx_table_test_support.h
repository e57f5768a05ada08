// What the table tests share: slide XML with one table frame, a table styles part over bytes in
// memory handed out as the package model would, a theme of known colours, and a measurer that
// answers fixed text heights for row fitting.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pptx_slide_test_support.h"
#include "slides/ooxml/xml-table-style-part.h"
#include "slides/ooxml/xml-table.h"
#include "slides/ooxml/xml-theme-part.h"

namespace pptx_table_test_support {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_slide_test_support::MemShiftStream;

/// EMU that convert to a whole number of master units: n master units.
inline std::string Emu(int64_t master) {
    return std::to_string(master * 15875 / 10);
}

/// A graphic frame at (x, y) master units, cy high, holding "a:tbl" with `inside`.
inline std::string TableFrame(const std::string& inside, int64_t x = 576, int64_t y = 1000,
                              int64_t cy = 300) {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"T\"/>"
           "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"" +
           Emu(x) + "\" y=\"" + Emu(y) + "\"/><a:ext cx=\"" + Emu(1000) + "\" cy=\"" + Emu(cy) +
           "\"/></p:xfrm><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>" +
           inside + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

/// A grid of columns of `width` master units each.
inline std::string Grid(unsigned columns, int64_t width = 100) {
    std::string grid = "<a:tblGrid>";
    for (unsigned i = 0; i < columns; ++i)
        grid += "<a:gridCol w=\"" + Emu(width) + "\"/>";
    return grid + "</a:tblGrid>";
}

/// A cell with the text `text`, attributes `attrs` and "a:tcPr" content `props`.
inline std::string Tc(const std::string& text, const std::string& attrs = "",
                      const std::string& props = "") {
    return "<a:tc" + (attrs.empty() ? "" : " " + attrs) +
           "><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text +
           "</a:t></a:r></a:p></a:txBody><a:tcPr>" + props + "</a:tcPr></a:tc>";
}

inline std::string Tr(const std::string& cells, int64_t height = 100) {
    return "<a:tr h=\"" + Emu(height) + "\">" + cells + "</a:tr>";
}

/// A rows x columns table of cells named "rRcC".
inline std::string Rows(unsigned rows, unsigned columns) {
    std::string text;
    for (unsigned r = 0; r < rows; ++r) {
        std::string cells;
        for (unsigned c = 0; c < columns; ++c)
            cells += Tc("r" + std::to_string(r) + "c" + std::to_string(c));
        text += Tr(cells);
    }
    return text;
}

inline std::string Srgb(const char* rgb) {
    return std::string("<a:solidFill><a:srgbClr val=\"") + rgb + "\"/></a:solidFill>";
}

/// A theme of known colours: dk1 000000, lt1 FFFFFF, dk2 1F497D, lt2 EEECE1, accent1 to 6
/// 4F81BD C0504D 9BBB59 8064A2 4BACC6 F79646.
inline std::string ThemeXml() {
    const char* names[] = {"dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                           "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
    const char* values[] = {"000000", "FFFFFF", "1F497D", "EEECE1", "4F81BD", "C0504D",
                            "9BBB59", "8064A2", "4BACC6", "F79646", "0000FF", "800080"};
    std::string xml = "<a:theme xmlns:a=\"a\"><a:themeElements><a:clrScheme name=\"t\">";
    for (int i = 0; i < 12; ++i)
        xml += std::string("<a:") + names[i] + "><a:srgbClr val=\"" + values[i] +
               "\"/></a:" + names[i] + ">";
    return xml + "</a:clrScheme></a:themeElements></a:theme>";
}

/// A part of bytes in memory, loaded.
template <class Part> struct MemoryOf {
    MemShiftStream stream;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    Part part;
    ResultCode loaded = kResultOk;
    explicit MemoryOf(const std::string& xml) {
        stream.bytes = xml;
        bos::XmlDataLoadParams params;
        params.base.stream = &stream;
        params.partName = "ppt/part.xml";
        loaded = part.Load(&params, &fonts, &pictures);
    }
};

/// The package model as the slide part sees it: a table styles part read from `xml` on the
/// first request (none for an empty text).
class FakeParent : public bos::IXmlPowerPointParentFile {
public:
    explicit FakeParent(std::string xml) : m_xml(std::move(xml)) {}
    ResultCode GetTableStyle(const char*, bos::DXmlTableStylePart** part) override {
        ++requests;
        *part = nullptr;
        if (m_xml.empty())
            return kResultOk;
        if (!m_styles) {
            m_styles = std::make_unique<MemoryOf<bos::DXmlTableStylePart>>(m_xml);
            OSTX_TRY(m_styles->loaded);
            OSTX_TRY(m_styles->part.Parse());
        }
        *part = &m_styles->part;
        return kResultOk;
    }
    bos::DXmlTableStylePart* Styles() { return m_styles ? &m_styles->part : nullptr; }
    int requests = 0;

private:
    std::string m_xml;
    std::unique_ptr<MemoryOf<bos::DXmlTableStylePart>> m_styles;
};

/// Answers a fixed text height per cell shape (by the shape's id; 0 for the others).
class FixedHeights : public bos::IXmlTableCellMeasurer {
public:
    std::map<uint32_t, uint32_t> heights;
    ResultCode failWith = kResultOk;
    ResultCode FillOutShapeDataForPreRender(bos::DXmlShape* shape,
                                            bos::ShapeRenderData* data) override {
        data->shapeId = shape->id;
        return kResultOk;
    }
    ResultCode PreRenderTextblock(bos::ShapeRenderData* data, uint32_t* height) override {
        if (failWith != kResultOk)
            return failWith;
        const auto found = heights.find(data->shapeId);
        *height = found == heights.end() ? 0 : found->second;
        return kResultOk;
    }
};

/// 0x00BBGGRR of an "RRGGBB" text.
inline uint32_t Bgr(uint32_t rgb) {
    return bos::XmlSwapRedBlue(rgb);
}

} // namespace pptx_table_test_support
