/*
 * Works out the frame of one numbered subview from a layout state, without touching a widget or
 * keeping anything between calls. The entry point picks a helper by tag, and the helpers share the
 * two extent functions, which split the height (portrait) or the width (landscape) between slide
 * and notes. With the keyboard up, the notes panel takes the whole area above it, and the slide
 * keeps the frame it had.
 */
#include "app/slides/stagewell-view-layout.h"

#include <cmath>

namespace stagewell_view_layout {

/// Dimensions are single-precision on the device: a share computed in double is brought back
/// to float before it is rounded, which is what makes 1 - 0.33 of 100 points 67, not 66.
double FloatOf(double value) {
    return static_cast<double>(static_cast<float>(value));
}

/// The slide's share of the dimension beside open notes.
double SlideExtent(const StagewellLayoutState& s, double dimension) {
    // Rounding down here and up in NotesExtent makes the two shares fill the dimension: on a phone
    // 480 points high, 321.6 gives 321 and 158.4 gives 159, together 480.
    if (!s.tablet)
        return std::floor(FloatOf(dimension * kPhoneSlideShare));
    return std::floor(FloatOf(dimension * (s.landscape() ? 0.7 : 0.64)));
}

/// The notes text's share of the dimension.
double NotesExtent(const StagewellLayoutState& s, double dimension) {
    if (!s.tablet)
        return std::ceil(FloatOf(dimension * kPhoneNotesShare));
    return std::ceil(FloatOf(dimension * (s.landscape() ? 0.3 : 0.36)));
}

RectF KeyboardClipped(const StagewellLayoutState& s) {
    const RectF& b = s.bounds;
    return {b.x, b.y, b.width, b.height - s.keyboardHeight};
}

RectF NotesPanel(const StagewellLayoutState& s) {
    const RectF& b = s.bounds;
    const SizeF& tab = s.tab();
    if (s.keyboardShown)
        return KeyboardClipped(s);
    if (!s.landscape()) {
        // A closed panel keeps its full height and hangs below the bottom edge. On a phone 480
        // points high with a tab 30 high, it is 159 + 10 + 30 = 199 high: open it starts at 281,
        // closed at 440 with 40 points showing.
        const double height = NotesExtent(s, b.height) + 10 + tab.height;
        double visible = height;
        if (!s.noteShown)
            visible = tab.height + 10 + (s.toolbarHidden ? s.lowerKeyboardButtonHeight : 0);
        return {0, b.y + b.height - visible, b.width, height};
    }
    const double width = NotesExtent(s, b.width) + 10 + tab.width;
    const double visible = s.noteShown ? width : tab.width + 10;
    return {b.x + b.width - visible, 0, width, b.height};
}

RectF NotesButton(const StagewellLayoutState& s) {
    const RectF& b = s.bounds;
    const SizeF& tab = s.tab();
    const bool landscape = s.landscape();
    // The panel fills the view above the keyboard, so a negative origin puts the tab just outside
    // the panel's edge.
    if (s.keyboardShown) {
        if (landscape)
            return {-tab.width, 10, tab.width, tab.height};
        return {b.x + b.width - tab.width - 10, -tab.height, tab.width, tab.height};
    }
    if (landscape)
        return {10, 10, tab.width, tab.height};
    return {b.x + b.width - tab.width - 10, 10, tab.width, tab.height};
}

RectF NotesView(const StagewellLayoutState& s) {
    const RectF& b = s.bounds;
    const SizeF& tab = s.tab();
    if (s.keyboardShown)
        return KeyboardClipped(s);
    if (!s.landscape())
        return {0, tab.height + 10, b.width, NotesExtent(s, b.height)};
    return {tab.width + 10, 0, NotesExtent(s, b.width), b.height};
}

RectF SlideView(const StagewellLayoutState& s) {
    const RectF& b = s.bounds;
    if (!s.noteShown)
        return b;
    if (!s.landscape())
        return {0, 0, b.width, SlideExtent(s, b.height)};
    return {0, 0, SlideExtent(s, b.width), b.height};
}

RectF FindOptions(const StagewellLayoutState& s) {
    const SizeF& size = s.findOptionsSize;
    double y = -size.height;
    // For a panel 200 high with a button 30 high, y is -200 when hidden, -170 when shown but
    // closed, so that the bottom 30 points stay in view, and 0 when open.
    if (s.findOptionsViewShown)
        y = s.findOptionsViewOpen ? 0 : s.findOptionsButtonHeight - size.height;
    return {0, y, size.width, size.height};
}

} // namespace stagewell_view_layout

namespace svl = stagewell_view_layout;

RectF StagewellViewRect(const StagewellLayoutState& state, int view) {
    switch (view) {
    case kStagewellSlideViewTag:
        return svl::SlideView(state);
    case kStagewellNotesViewTag:
        return svl::NotesView(state);
    case kStagewellSpinnerViewTag:
    case kOutlineScrollViewTag:
        return state.keyboardShown ? svl::KeyboardClipped(state) : state.bounds;
    case kStagewellNotesPanelTag:
        return svl::NotesPanel(state);
    case kStagewellNotesButtonTag:
        return svl::NotesButton(state);
    case kStagewellOutlineViewTag:
        return {state.bounds.x, state.bounds.y, state.bounds.width,
                std::floor(2 * state.bounds.height)};
    case kStagewellFindOptionsViewTag:
        return svl::FindOptions(state);
    default:
        return {};
    }
}
