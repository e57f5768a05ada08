// Fuzz target: the drawing-record readers over arbitrary bytes, read as the OfficeArtContent of
// a table stream, then every question the shape manager asks, for every shape id found and a
// few that are not there.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drawing-fixture.h"
#include "wordproc/store/drawing-records.h"
#include "wordproc/store/stream-buffer.h"

namespace {

void Ask(DEscherLayer* layer, uint32_t spid) {
    DShapeType kind;
    bool reported = false;
    (void)layer->GetShapeKind(spid, &kind, &reported); // damage only has to give a code
    uint32_t index = 0, offset = 0;
    if (layer->GetAPOGraphicIndex(spid, &index) == kResultOk)
        (void)layer->GetAPOGraphicOffset(index, &offset);
    wdSPA spa;
    spa.lid = int32_t(spid);
    spa.xaLeft = INT32_MIN;
    spa.xaRight = INT32_MAX;
    DRect rect;
    (void)layer->GetAPOGraphicDimensions(spa, &rect);
    DCommonContainer* container = nullptr;
    if (layer->GetContainerById(spid, &container) == kResultOk && container) {
        uint32_t id = 0;
        bool single = false;
        (void)container->GetTextboxId(&id);
        (void)container->ContainsSingleTextbox(&single);
        (void)container->GetAPOGraphicDimensions(&rect);
    }
}

void CollectSpids(DContainer* container, std::vector<uint32_t>* out, unsigned depth) {
    if (depth > 8)
        std::abort(); // the readers promise a shallow tree
    for (unsigned i = 0; i < container->GetChildCount(); ++i) {
        DShape* child = container->GetChild(i);
        if (child->GetShapeType() == kDrawingSpContainer) {
            uint32_t spid = 0;
            if (static_cast<DSpContainer*>(child)->GetSpid(&spid) == kResultOk)
                out->push_back(spid);
        }
        switch (child->GetShapeType()) {
        case kDrawingDggContainer:
        case kDrawingBStoreContainer:
        case kDrawingDgContainer:
        case kDrawingSpgrContainer:
        case kDrawingSpContainer:
            CollectSpids(static_cast<DContainer*>(child), out, depth + 1);
            break;
        default:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    drawtest::MemoryStream stream(drawtest::Bytes(data, data + size));
    DStreamBuffer buffer;
    if (buffer.Load(&stream, nullptr, 93, 0, unsigned(size)) != kResultOk)
        return 0;
    DEscherLayer layer;
    (void)layer.Load(&buffer, unsigned(size)); // what was read before damage stays usable
    std::vector<uint32_t> spids;
    CollectSpids(&layer, &spids, 0);
    for (uint32_t spid : spids)
        Ask(&layer, spid);
    Ask(&layer, 0);
    Ask(&layer, kDrawingNone);
    for (uint32_t index = 0; index < 4; ++index) {
        uint32_t offset = 0;
        (void)layer.GetAPOGraphicOffset(index, &offset);
    }
    uint32_t word = 0;
    (void)layer.GetBlipHeader(&word);
    return 0;
}
