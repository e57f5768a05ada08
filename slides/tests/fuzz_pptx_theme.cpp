// Fuzz target: a theme part of arbitrary bytes, parsed, asked for every scheme colour and for
// the first lines of its style list; then the same bytes as any part whose DrawingML elements
// go to their readers (colours, fills, lines, text properties, list levels) with that theme.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pptx_drawingml_support.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

void ReadElements(pptx_drawingml_support::BytesPart& part) {
    std::vector<unsigned> lists;
    DXMLTokenizerItem item{};
    // Every reader consumes at least its own tag, so the walk ends with the input.
    while (part.NextTag(&item)) {
        bos::ShapeRenderData shape{};
        bos::InitializePropSet(shape.props);
        bos::XmlColorData colour{};
        bos::PowerPointCharFormat character{};
        bos::PowerPointParaFormat paragraph{};
        const std::string name = item.name;
        ResultCode rc = kResultOk;
        if (name == "a:solidFill")
            rc = part.ParseSolidFill(&item, &shape, &colour);
        else if (name == "a:gradFill")
            rc = part.ParseGradientFill(&item, &shape, &colour, nullptr);
        else if (name == "a:ln")
            rc = part.ParseLine(&item, &shape);
        else if (name == "a:rPr" || name == "a:defRPr" || name == "a:endParaRPr")
            rc = part.ParseCharacterProperties(&item, name.c_str(), &character);
        else if (name == "a:pPr" || name.rfind("a:lvl", 0) == 0)
            rc = part.ParseParagraphProperties(&item, name.c_str(), &paragraph, &character);
        else if (name == "a:buClr" || name == "a:fgClr" || name == "a:bgClr")
            rc = part.ParseColorData(&item, &colour);
        else if ((name == "a:lstStyle" || name == "p:bodyStyle") && lists.size() < 4)
            lists.push_back(item.start);
        if (rc != kResultOk)
            break;
        part.ProcessColorModifications(&colour, true);
    }
    for (unsigned offset : lists) {
        for (unsigned level = 0; level <= bos::kXmlListLevels; ++level) {
            bos::PowerPointCharFormat character{};
            bos::PowerPointParaFormat paragraph{};
            (void)part.ParseStyleSheet(level, offset, "a:lstStyle", &paragraph, &character);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    pptx_drawingml_support::BytesTheme theme;
    if (theme.Open(bytes) != kResultOk)
        return 0;
    (void)theme.theme.Parse();
    for (int32_t type = -1; type <= 18; ++type)
        (void)theme.theme.GetSchemeColor(type);
    for (unsigned index = 0; index <= 4; ++index) {
        bos::ShapeRenderData shape{};
        (void)theme.theme.ProcessLineRef(index, &shape);
    }
    pptx_drawingml_support::BytesPart part;
    if (part.Open(bytes) != kResultOk)
        return 0;
    part.SetTheme(&theme.theme);
    part.SetColorMapEntry(bos::kXmlSchemeBg1, bos::kXmlSchemeDk2);
    ReadElements(part);
    return 0;
}
