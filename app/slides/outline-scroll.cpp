#include "app/slides/outline-scroll.h"

#include <cmath>
#include <mutex>

ResultCode StagewellScrollOutlineBy(StagewellFile& file, double storedY, double y,
                                    double outlineHeight, double viewScale, double* newY) {
    using Brommel_Ostrane_Stagewell::kSgwViewOutline;
    *newY = y;
    const double d = y - storedY;
    const double distance = std::fabs(d);
    if (distance == 0 || viewScale <= 0)
        return kResultOk;
    std::lock_guard<StagewellFile> lock(file);
    const StagewellEngineCalls& engine = file.engine();
    sgw_file* handle = file.file();
    uint32_t bottomRight = 0, count = 0;
    ResultCode rc = engine.getBottomRightCharacter(handle, kSgwViewOutline, &bottomRight);
    if (rc == kResultOk)
        rc = engine.getCharacterCount(handle, kSgwViewOutline, &count);
    double scrolled = 0;
    while (rc == kResultOk && scrolled < distance) {
        // Each step stays below the outline view's height: the engine scrolls within what it
        // has laid out for the canvas.
        const double points = std::trunc(std::min(distance - scrolled, outlineHeight - 1));
        const int pixels = int(std::trunc(points * viewScale));
        if (pixels <= 0)
            break;
        int moved = 0;
        rc = d > 0 ? engine.scrollDown(handle, kSgwViewOutline, pixels, &moved)
                   : engine.scrollUp(handle, kSgwViewOutline, pixels, &moved);
        if (rc != kResultOk || moved == 0)
            break;
        scrolled += moved / viewScale;
    }
    if (scrolled != distance) {
        // The engine reached the top or the end: the content goes back by the shortfall.
        const double shortfall = distance - scrolled;
        *newY = d > 0 ? y - shortfall : y + shortfall;
    }
    return rc;
}
