// Fuzz target: a table styles part of arbitrary bytes, parsed and looked up; then the same bytes
// as a slide part whose tables are finished with those styles (layout, style, one text shape
// per cell, rows fitted to fixed text heights), their offsets moved as an edit would, and a
// chart part's date system read from them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-chart.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-table-style-part.h"
#include "slides/ooxml/xml-tables.h"

namespace fuzz_pptx_table_styles {

namespace bos = Brommel_Ostrane_Stagewell;

class Parent : public bos::IXmlPowerPointParentFile {
public:
    explicit Parent(bos::DXmlTableStylePart* styles) : m_styles(styles) {}
    ResultCode GetTableStyle(const char*, bos::DXmlTableStylePart** part) override {
        *part = m_styles;
        return kResultOk;
    }

private:
    bos::DXmlTableStylePart* m_styles;
};

class Heights : public bos::IXmlTableCellMeasurer {
public:
    ResultCode FillOutShapeDataForPreRender(bos::DXmlShape* shape,
                                            bos::ShapeRenderData* data) override {
        data->shapeId = shape->id;
        return kResultOk;
    }
    ResultCode PreRenderTextblock(bos::ShapeRenderData* data, uint32_t* height) override {
        *height = (data->shapeId * 37u) % 400u;
        return kResultOk;
    }
};

} // namespace fuzz_pptx_table_styles

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace bos = Brommel_Ostrane_Stagewell;
    using namespace fuzz_pptx_table_styles;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;

    pptx_test_support::MemShiftStream styleStream;
    styleStream.bytes = bytes;
    bos::DXmlTableStylePart styles;
    bos::XmlDataLoadParams styleParams;
    styleParams.base.stream = &styleStream;
    if (styles.Load(&styleParams, &fonts, &pictures) != kResultOk)
        return 0;
    // Styles read before a failure stay and are used.
    (void)styles.Parse();
    for (uint32_t i = 0; i < styles.GetStyleCount(); ++i) {
        const bos::XmlTableStyle* style = nullptr;
        if (styles.GetStyleFromGuid(styles.GetStyle(i)->styleId, &style) != 1 || !style)
            __builtin_trap();
    }

    pptx_test_support::MemShiftStream slideStream;
    slideStream.bytes = bytes;
    bos::DXmlSlidePart slide;
    bos::XmlDataLoadParams slideParams;
    slideParams.base.stream = &slideStream;
    if (slide.Load(&slideParams, nullptr, &fonts, &pictures, bos::DXmlSlidePart::kSlide) !=
        kResultOk)
        return 0;
    (void)slide.Parse();
    bos::ResetTableTextblockId();
    Parent parent(&styles);
    if (slide.ProcessTableData(&parent) == kResultOk) {
        Heights heights;
        (void)slide.VerifyTableFormat(&heights);
    }
    for (uint32_t t = 0; t < slide.GetTableCount(); ++t) {
        bos::DXmlTable* table = slide.GetTable(t);
        for (uint32_t i = 0; i < table->GetCellCount(); ++i) {
            bos::PowerPointTableCell* cell = nullptr;
            if (table->GetCell(i, &cell) != kResultOk || cell->startOffset >= size + 1)
                __builtin_trap();
        }
    }
    (void)slide.ApplyUndoRedoShift(unsigned(size / 2), 5);
    (void)slide.ApplyUndoRedoShift(0, -1);
    (void)bos::ReadChartDate1904(bytes.data(), bytes.size());
    return 0;
}
