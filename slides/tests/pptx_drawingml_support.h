// What the DrawingML and theme tests and the theme fuzz target share: a part over XML bytes in
// memory whose tokenizer the test walks to an element before handing it to a reader, and a
// theme read from bytes.
#pragma once

#include <cstring>
#include <string>

#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-common-part.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace pptx_drawingml_support {

namespace bos = Brommel_Ostrane_Stagewell;

/// A part over `xml`, its tokenizer at the start.
class BytesPart : public bos::DXmlCommonPart {
public:
    ResultCode Open(const std::string& xml) {
        m_stream.bytes = xml;
        m_stream.position = 0;
        bos::XmlDataLoadParams params;
        params.base.stream = &m_stream;
        OSTX_TRY(Load(&params, &fonts, &pictures));
        return Rewind();
    }
    ResultCode Rewind() { return RestartTokenizerAt(0); }
    /// Moves to the next start or empty tag named `name`; false when there is none.
    bool Find(const char* name, DXMLTokenizerItem* item) {
        for (;;) {
            if (GetTokenizer()->ParseItem(item) != kXMLOk)
                return false;
            if ((item->type == XMLItemStartTag || item->type == XMLItemEmptyTag) &&
                std::strcmp(item->name, name) == 0)
                return true;
        }
    }
    /// Moves to the next start or empty tag of any name; false at the end.
    bool NextTag(DXMLTokenizerItem* item) {
        for (;;) {
            if (GetTokenizer()->ParseItem(item) != kXMLOk)
                return false;
            if (item->type == XMLItemStartTag || item->type == XMLItemEmptyTag)
                return true;
        }
    }

    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;

private:
    pptx_test_support::MemShiftStream m_stream;
};

/// A theme over `xml` (Load only; the caller parses).
struct BytesTheme {
    ResultCode Open(const std::string& xml) {
        stream.bytes = xml;
        stream.position = 0;
        bos::XmlDataLoadParams params;
        params.base.stream = &stream;
        return theme.Load(&params, &fonts, &pictures);
    }

    pptx_test_support::MemShiftStream stream;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlThemePart theme;
};

/// A theme with one colour of each kind, fonts and a format scheme of three lines.
inline const std::string kSampleTheme =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">"
    "<a:themeElements><a:clrScheme name=\"S\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>"
    "<a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
    "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
    "<a:accent3><a:prstClr val=\"yellowGreen\"/></a:accent3>"
    "<a:accent4><a:schemeClr val=\"accent1\"/></a:accent4>"
    "<a:accent5><a:sysClr val=\"window\"/></a:accent5>"
    "<a:accent6><a:srgbClr val=\"F79646\"><a:lumMod val=\"50000\"/></a:srgbClr></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
    "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
    "</a:clrScheme>"
    "<a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Cambria\"/><a:ea typeface=\"\"/>"
    "<a:font script=\"Jpan\" typeface=\"MS Gothic\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Calibri\"/></a:minorFont></a:fontScheme>"
    "<a:fmtScheme name=\"M\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/>"
    "</a:solidFill></a:fillStyleLst><a:lnStyleLst>"
    "<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"><a:shade val=\"50000\"/>"
    "</a:schemeClr></a:solidFill></a:ln>"
    "<a:ln w=\"25400\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
    "<a:ln w=\"38100\"><a:noFill/></a:ln>"
    "</a:lnStyleLst><a:effectStyleLst><a:effectStyle/></a:effectStyleLst>"
    "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
    "</a:bgFillStyleLst></a:fmtScheme></a:themeElements>"
    "<a:objectDefaults><a:spDef><a:spPr><a:ln><a:solidFill><a:srgbClr val=\"123456\"/>"
    "</a:solidFill></a:ln></a:spPr></a:spDef></a:objectDefaults>"
    "<a:extraClrSchemeLst/></a:theme>";

} // namespace pptx_drawingml_support
