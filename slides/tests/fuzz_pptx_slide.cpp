// Fuzz target: a slide part of arbitrary bytes parsed as each of the four kinds (slide, master,
// layout, notes), then every shape's drawing properties in document order and the background,
// with a theme and a colour map that resolve scheme colours.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

// The scheme is partial: it has two accents and hlink, with no accent3 to accent6 and no folHlink.
// Of the two lines, the first is 9525 EMU wide (0.75 pt) and takes its colour from phClr, while
// the second is 25400 EMU (2 pt) with no fill.
constexpr const char kTheme[] =
    "<a:theme><a:themeElements><a:clrScheme name=\"f\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>"
    "<a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
    "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
    "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink></a:clrScheme>"
    "<a:fmtScheme><a:lnStyleLst><a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/>"
    "</a:solidFill></a:ln><a:ln w=\"25400\"/></a:lnStyleLst></a:fmtScheme></a:themeElements>"
    "</a:theme>";

// Builds its own stream, tables and part on each call, so the four kinds never see each other's
// state; only the theme is shared. That pointer is null when the fixed theme could not be loaded
// or parsed.
void Exercise(const uint8_t* data, size_t size, uint32_t kind, bos::DXmlThemePart* theme) {
    pptx_test_support::MemShiftStream stream;
    stream.bytes.assign(reinterpret_cast<const char*>(data), size);
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlSlidePart part;
    bos::XmlDataLoadParams params;
    params.base.stream = &stream;
    const int32_t map[13] = {0, 2, 1, 0, 0, 0, 0, 13, 14, 0, 0, 16, 17};
    part.SetColorMap(map);
    if (part.Load(&params, nullptr, &fonts, &pictures, kind) != kResultOk)
        return;
    // A part that fails keeps the shapes read before the failure: they are read as well.
    (void)part.Parse();
    part.SetTheme(theme);
    const uint32_t count = part.GetShapeCount();
    // Slots are indexed by each shape's order value. With orders 2, 0, 1 the shapes are visited
    // second, third, first.
    std::vector<bos::DXmlShape*> byOrder(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        bos::DXmlShape* s = part.GetShape(i);
        // An order outside the vector is dropped instead of written past its end. If two shapes
        // share an order the later one wins, and a slot nobody claims stays null and is skipped
        // below.
        if (s->order < count)
            byOrder[s->order] = s;
    }
    for (bos::DXmlShape* s : byOrder) {
        if (!s)
            continue;
        // Made afresh for each shape, so properties set for one cannot show up in the next.
        bos::ShapeRenderData render{};
        bos::InitializePropSet(render.props);
        (void)part.GetShapeProperties(s, &render);
    }
    bos::ShapeRenderData background{};
    bool filled = false;
    (void)part.FillBackgroundShapeData(&background, filled);
    bos::DXmlShape* found = nullptr;
    (void)part.GetPlaceholderShape(1, bos::kPhTitle, &found);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static because the theme's Load is given its address and the theme outlives this call. It
    // must be declared before the theme, as must the two tables.
    static pptx_test_support::MemShiftStream themeBytes = [] {
        pptx_test_support::MemShiftStream s;
        s.bytes = kTheme;
        return s;
    }();
    static bos::DXmlFontTable fonts;
    static bos::DXmlPicTable pictures;
    // Built on the first input and kept for the whole process. A failure is kept too: the pointer
    // stays null and later inputs do not try again.
    static bos::DXmlThemePart* theme = [] {
        auto* t = new bos::DXmlThemePart;
        bos::XmlDataLoadParams params;
        params.base.stream = &themeBytes;
        if (t->Load(&params, &fonts, &pictures) != kResultOk || t->Parse() != kResultOk) {
            delete t;
            // The cast gives both returns the same type, which the lambda's deduced return type
            // requires.
            return static_cast<bos::DXmlThemePart*>(nullptr);
        }
        return t;
    }();
    for (uint32_t kind = 1; kind <= 4; ++kind)
        Exercise(data, size, kind, theme);
    return 0;
}
