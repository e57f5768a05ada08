// The presentation view's frames as tables: both devices in both orientations, notes open and
// closed, the keyboard up, full screen and the find panel; the phone's share of 1 - 0.33 taken
// in double and rounded as a float (300 points give 201, not 200).
#include "app/slides/stagewell-view-layout.h"

#include <gtest/gtest.h>

#include <ostream>

// Frames print as numbers when a case fails (found beside RectF, in the global namespace).
void PrintTo(const RectF& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace stagewell_view_layout_test {

/// A state with 60 x 30 tabs (30 x 60 on their side) and a 44-point lower-keyboard button.
StagewellLayoutState State(bool tablet, double width, double height) {
    StagewellLayoutState s;
    s.bounds = {0, 0, width, height};
    s.tablet = tablet;
    s.portraitTab = {60, 30};
    s.landscapeTab = {30, 60};
    s.lowerKeyboardButtonHeight = tablet ? 0 : 44;
    s.findOptionsSize = {width, 120};
    s.findOptionsButtonHeight = 28;
    return s;
}

struct FrameCase {
    const char* name;
    StagewellLayoutState state;
    int view;
    RectF frame;
};

StagewellLayoutState With(StagewellLayoutState s, void (*change)(StagewellLayoutState&)) {
    change(s);
    return s;
}

void Closed(StagewellLayoutState& s) {
    s.noteShown = false;
}
void ClosedFullScreen(StagewellLayoutState& s) {
    s.noteShown = false;
    s.toolbarHidden = true;
}
void Keyboard(StagewellLayoutState& s) {
    s.keyboardShown = true;
    s.keyboardHeight = 216;
}
void FindShown(StagewellLayoutState& s) {
    s.findOptionsViewShown = true;
}
void FindOpen(StagewellLayoutState& s) {
    s.findOptionsViewShown = true;
    s.findOptionsViewOpen = true;
}

TEST(StagewellViewLayout, FramesOfEveryViewAndState) {
    const StagewellLayoutState phone = State(false, 320, 416);
    const StagewellLayoutState phoneWide = State(false, 480, 268);
    const StagewellLayoutState tablet = State(true, 768, 960);
    const StagewellLayoutState tabletWide = State(true, 1024, 704);
    const FrameCase cases[] = {
        // The slide beside open notes: 1 - 0.33 on the phone, 0.64 and 0.7 on the tablet.
        {"phone slide", phone, 1000, {0, 0, 320, 278}},
        {"phone slide wide", phoneWide, 1000, {0, 0, 321, 268}},
        {"tablet slide", tablet, 1000, {0, 0, 768, 614}},
        {"tablet slide wide", tabletWide, 1000, {0, 0, 716, 704}},
        {"slide notes closed", With(phone, Closed), 1000, {0, 0, 320, 416}},
        // The share in double is 200.99999999999997; as a float it is 201.
        {"phone 300 high", State(false, 280, 300), 1000, {0, 0, 280, 201}},
        {"phone 600 wide", State(false, 600, 300), 1000, {0, 0, 402, 300}},
        // The notes text, in the panel, under (portrait) or beside (landscape) the tab.
        {"phone notes", phone, 1002, {0, 40, 320, 138}},
        {"phone notes wide", phoneWide, 1002, {40, 0, 159, 268}},
        {"tablet notes", tablet, 1002, {0, 40, 768, 346}},
        {"tablet notes wide", tabletWide, 1002, {40, 0, 308, 704}},
        {"notes keyboard", With(phone, Keyboard), 1002, {0, 0, 320, 200}},
        // The panel: open it shows whole, closed only its tab (and the lower-keyboard button's
        // height more in full screen on the phone).
        {"phone panel", phone, 1006, {0, 238, 320, 178}},
        {"phone panel closed", With(phone, Closed), 1006, {0, 376, 320, 178}},
        {"phone panel closed full", With(phone, ClosedFullScreen), 1006, {0, 332, 320, 178}},
        {"tablet panel closed full", With(tablet, ClosedFullScreen), 1006, {0, 920, 768, 386}},
        {"phone panel wide", phoneWide, 1006, {281, 0, 199, 268}},
        {"phone panel wide closed", With(phoneWide, Closed), 1006, {440, 0, 199, 268}},
        {"tablet panel wide", tabletWide, 1006, {676, 0, 348, 704}},
        {"panel keyboard", With(tablet, Keyboard), 1006, {0, 0, 768, 744}},
        // The tab in the panel; above it or left of it while the keyboard shows.
        {"tab", phone, 1007, {250, 10, 60, 30}},
        {"tab wide", phoneWide, 1007, {10, 10, 30, 60}},
        {"tab keyboard", With(phone, Keyboard), 1007, {250, -30, 60, 30}},
        {"tab keyboard wide", With(phoneWide, Keyboard), 1007, {-30, 10, 30, 60}},
        // The overlay and the outline's scroll view end at the keyboard's top.
        {"spinner", tablet, 1004, {0, 0, 768, 960}},
        {"spinner keyboard", With(tablet, Keyboard), 1004, {0, 0, 768, 744}},
        {"outline scroll", phone, 1005, {0, 0, 320, 416}},
        {"outline scroll keyboard", With(phone, Keyboard), 1005, {0, 0, 320, 200}},
        // The outline view is twice the view's height, keyboard or not.
        {"outline view", With(phone, Keyboard), 1009, {0, 0, 320, 832}},
        // The find panel: above the view, its button only, or whole.
        {"find hidden", tablet, 1010, {0, -120, 768, 120}},
        {"find button", With(tablet, FindShown), 1010, {0, -92, 768, 120}},
        {"find open", With(tablet, FindOpen), 1010, {0, 0, 768, 120}},
        {"unknown view", tablet, 1003, {0, 0, 0, 0}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StagewellViewRect(c.state, c.view), c.frame);
    }
}

} // namespace stagewell_view_layout_test
