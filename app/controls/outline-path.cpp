/*
 * Replays the steps in order into a QPainterPath, each starting at the point where the one before
 * ended; an empty list gives an empty path, and Close joins back to the subpath's start.
 */
#include "app/controls/outline-path.h"

namespace controls {

QPainterPath PainterPathFromSteps(const std::vector<PathStep>& steps) {
    QPainterPath path;
    for (const PathStep& step : steps) {
        switch (step.kind) {
        case PathStep::Kind::Move:
            path.moveTo(step.to.x, step.to.y);
            break;
        case PathStep::Kind::Line:
            path.lineTo(step.to.x, step.to.y);
            break;
        case PathStep::Kind::Quad:
            path.quadTo(step.control.x, step.control.y, step.to.x, step.to.y);
            break;
        case PathStep::Kind::Close:
            path.closeSubpath();
            break;
        }
    }
    return path;
}

} // namespace controls
