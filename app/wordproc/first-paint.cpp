#include "app/wordproc/first-paint.h"

#include <utility>

namespace first_paint {

std::function<void()>& Hook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace first_paint

void SetWordFirstPaintHook(std::function<void()> hook) {
    first_paint::Hook() = std::move(hook);
}

void NotifyWordFirstPaint() {
    // Taken out first: the hook may quit the event loop or install another.
    std::function<void()> hook = std::move(first_paint::Hook());
    first_paint::Hook() = nullptr;
    if (hook)
        hook();
}
