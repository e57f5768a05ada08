// Fuzz target: a VML drawing of arbitrary bytes with fixed relationships, asked for the
// pictures of a few shape ids.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-drawing-part.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-tables.h"

namespace fuzz_pptx_vml {

// Resolved against the base folder ppt/drawings/ given to the load below, the targets cover three
// cases. rId1 climbs one level to ppt/media/image1.png, rId2 is rooted at the package, and rId3
// climbs three levels from a folder only two deep, so it points above the root.
constexpr const char kRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"t/image\" Target=\"../media/image1.png\"/>"
    "<Relationship Id=\"rId2\" Type=\"t/image\" Target=\"/ppt/media/image2.emf\"/>"
    "<Relationship Id=\"rId3\" Type=\"t/image\" Target=\"../../../x.png\"/>"
    "</Relationships>";

} // namespace fuzz_pptx_vml

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace f = fuzz_pptx_vml;
    namespace bos = Brommel_Ostrane_Stagewell;
    pptx_test_support::MemShiftStream relsStream, stream;
    relsStream.bytes = f::kRels;
    // The explicit size keeps zero bytes inside the input, where a C string assignment would stop
    // at the first one.
    stream.bytes.assign(reinterpret_cast<const char*>(data), size);
    bos::XmlDataLoadParams relsParams, params;
    relsParams.base.stream = &relsStream;
    params.base.stream = &stream;
    bos::DXmlRelationshipPart rels;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlDrawingPart drawing;
    // The relationships go first because the drawing's load takes them. A refused drawing is an
    // ordinary outcome and just ends the run.
    if (rels.Load(&relsParams, "ppt/drawings/") != kResultOk ||
        drawing.Load(&params, &rels, &fonts, &pictures) != kResultOk)
        return 0;
    for (const char* id : {"_x0000_s1025", "_x0000_s1026", "_x0000_s584709", "_x0000_s1038"}) {
        unsigned index = 0;
        (void)drawing.FindShapeImage(id, &index);
    }
    return 0;
}
