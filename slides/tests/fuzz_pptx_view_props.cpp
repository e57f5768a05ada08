// Fuzz target: a view-properties part of arbitrary bytes beside a fixed presentation part, read
// and asked to drop the outline entry of each slide in turn.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-tables.h"

namespace fuzz_pptx_view_props {

// The three Ids must match the r:id values in kPresentation below. Targets are written relative to
// the "ppt/" folder passed to Load.
constexpr const char kRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"t/slide\" Target=\"slides/slide1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"t/slide\" Target=\"slides/slide2.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"t/slide\" Target=\"slides/slide3.xml\"/>"
    "</Relationships>";

// Lists three slides, which sets the range of indexes that the removal loop has to cover.
constexpr const char kPresentation[] =
    "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/>"
    "<p:sldId id=\"257\" r:id=\"rId2\"/><p:sldId id=\"258\" r:id=\"rId3\"/></p:sldIdLst>"
    "</p:presentation>";

} // namespace fuzz_pptx_view_props

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace f = fuzz_pptx_view_props;
    namespace bos = Brommel_Ostrane_Stagewell;
    // Each part reads from its own stream. The streams are declared before the parts, so they are
    // destroyed after the parts that were given their addresses.
    pptx_test_support::MemShiftStream relsStream, presStream, stream;
    relsStream.bytes = f::kRels;
    presStream.bytes = f::kPresentation;
    stream.bytes.assign(reinterpret_cast<const char*>(data), size);
    bos::XmlDataLoadParams relsParams, presParams, params;
    relsParams.base.stream = &relsStream;
    presParams.base.stream = &presStream;
    params.base.stream = &stream;
    // The loads depend on each other in order: the presentation takes the relationships, and the
    // view properties take both.
    bos::DXmlRelationshipPart rels;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlPresentationPart pres;
    bos::DXmlViewPropsPart view;
    // These bytes never change, so a failure here does not come from the input. Returning quietly
    // would end every run before the view properties were read.
    if (rels.Load(&relsParams, "ppt/") != kResultOk ||
        pres.Load(&presParams, &rels, &fonts, &pictures, nullptr) != kResultOk)
        __builtin_trap(); // the fixed parts must load
    // Arbitrary bytes may well be refused, so this failure just ends the run.
    if (view.Load(&params, &rels, &fonts, &pictures, &pres) != kResultOk)
        return 0;
    // Indexes 0 to 2 each stand for a listed slide and 3 is one past the last. Results are
    // ignored, so a failed removal does not stop the next, and the parse and flush afterwards work
    // on whatever the removals left.
    for (unsigned index = 0; index < 4; ++index)
        (void)view.RemoveSlideEntry(index);
    (void)view.ParseViewProps();
    (void)view.Flush();
    return 0;
}
