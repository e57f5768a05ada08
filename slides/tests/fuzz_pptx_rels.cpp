// Fuzz target: a relationships part and a content-types part of arbitrary bytes, read, looked up
// and extended by one entry each, as tracked edits that are then undone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "pptx_test_fakes.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-relationship-part.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

// Runs one part type through load, lookup, additions and flush. The stream and the part are local,
// so edits made for one type never reach the other.
template <class Part> void Exercise(const uint8_t* data, size_t size) {
    pptx_test_support::MemShiftStream stream;
    // Pointer and length are given together so that zero bytes inside the input are kept.
    stream.bytes.assign(reinterpret_cast<const char*>(data), size);
    Part part;
    bos::XmlDataLoadParams params;
    params.base.stream = &stream;
    ResultCode rc;
    // The two Load methods take different arguments. The branch not chosen is discarded at
    // instantiation, so each type needs only the calls in its own branch.
    if constexpr (std::is_same_v<Part, bos::DXmlRelationshipPart>)
        rc = part.Load(&params, "ppt/slides/");
    else
        rc = part.Load(&params);
    if (rc != kResultOk)
        return;
    if constexpr (std::is_same_v<Part, bos::DXmlRelationshipPart>) {
        for (size_t i = 0; i < part.GetCount(); ++i) {
            // On success the path belongs to this loop and is released with free; on failure it is
            // left alone.
            char* path = nullptr;
            if (part.GetRelationshipPath(part.GetRel(i).id, &path, true) == kResultOk)
                std::free(path);
        }
        // This id is a pointer to const and is not freed here, unlike newId below.
        const char* id = nullptr;
        (void)part.GetRelationshipIdByPath("ppt/slideLayouts/slideLayout1.xml", &id);
        char* newId = nullptr;
        // The target holds an ampersand and a double quote, characters that cannot stand unescaped
        // in a double-quoted XML attribute.
        if (part.CreateRelationship("ppt/media/a&b\".png", "type", &newId) == kResultOk)
            std::free(newId);
        (void)part.ReadRelationships();
    } else {
        (void)part.CreateContentType("ppt/a&b.xml", "text/<x>");
        (void)part.DuplicateContentType("ppt/slides/slide1.xml", "ppt/slides/slide9.xml");
    }
    (void)part.Flush();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Exercise<bos::DXmlRelationshipPart>(data, size);
    Exercise<bos::DXmlContentTypesPart>(data, size);
    return 0;
}
