// The drawn buttons' per-state store and state rules, without widgets.
#include "app/ui/button-states.h"

#include <gtest/gtest.h>

namespace button_states_test {

using ui::ButtonStates;
using ui::StateKey;
using ui::StateSlot;
using ui::StateValueKind;

// Reading and storing treat combined states differently. A read of 3 or 6 takes the disabled slot
// and 5 the highlighted one, yet a store to any of them goes to normal. States 7 and 8 read
// nothing but still store under normal.
TEST(ButtonStateKeys, ReadAndStoreSlotsPerState) {
    struct Case {
        uint32_t state;
        std::optional<StateSlot> read;
        StateSlot store;
    };
    const Case cases[] = {
        {0, StateSlot::Normal, StateSlot::Normal},
        {1, StateSlot::Highlighted, StateSlot::Highlighted},
        {2, StateSlot::Disabled, StateSlot::Disabled},
        {3, StateSlot::Disabled, StateSlot::Normal},
        {4, StateSlot::Selected, StateSlot::Selected},
        {5, StateSlot::Highlighted, StateSlot::Normal},
        {6, StateSlot::Disabled, StateSlot::Normal},
        {7, std::nullopt, StateSlot::Normal},
        {8, std::nullopt, StateSlot::Normal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::ReadSlotForState(c.state), c.read) << c.state;
        EXPECT_EQ(ui::StoreSlotForState(c.state), c.store) << c.state;
    }
}

// A key is "k", then the kind, then the slot.
TEST(ButtonStateKeys, KeyNames) {
    EXPECT_EQ(StateKey(StateValueKind::Title, StateSlot::Normal), "kTitleNormal");
    EXPECT_EQ(StateKey(StateValueKind::TitleColor, StateSlot::Highlighted),
              "kTitleColorHighlighted");
    EXPECT_EQ(StateKey(StateValueKind::TitleShadowColor, StateSlot::Selected),
              "kTitleShadowColorSelected");
    EXPECT_EQ(StateKey(StateValueKind::Image, StateSlot::Disabled), "kImageDisabled");
}

TEST(ButtonStates, StoredValueReadBackPerState) {
    // A value set for a mixed state lands under normal; state 7 reads nothing.
    ButtonStates<std::string> b;
    // The last argument is the state the button is in now, which decides whether the new value
    // shows at once; the one before it is the state the value is stored for.
    b.setTitle("mixed", 5, 0);
    EXPECT_EQ(b.titleForState(0), "mixed");
    EXPECT_EQ(b.titleForState(5), std::nullopt); // reads the highlighted slot
    b.setTitle("down", 1, 0);
    EXPECT_EQ(b.titleForState(5), "down");
    EXPECT_EQ(b.titleForState(7), std::nullopt);
    b.setTitle("off", 2, 0);
    // States 3 and 6 both contain 2 and read the disabled slot, so one stored title answers for
    // both.
    EXPECT_EQ(b.titleForState(3), "off");
    EXPECT_EQ(b.titleForState(6), "off");
}

TEST(ButtonStates, NormalTitleShowsInEveryStateAndHighlightedOnlyWhileDown) {
    ButtonStates<std::string> b;
    b.setTitle("Go", 0, 0);
    EXPECT_EQ(b.shown().title, "Go");
    // A highlighted title set while normal shows nothing new.
    b.setTitle("Going", 1, 0);
    EXPECT_EQ(b.shown().title, "Go");
    // None of these states has a title of its own, so each falls back to the normal one. Each
    // differs from the state before it, which is why updateState returns true.
    for (uint32_t state : {4u, 2u, 6u}) {
        EXPECT_TRUE(b.updateState(state));
        EXPECT_EQ(b.shown().title, "Go") << state;
    }
    EXPECT_TRUE(b.updateState(1));
    EXPECT_EQ(b.shown().title, "Going");
    EXPECT_TRUE(b.updateState(0));
    EXPECT_EQ(b.shown().title, "Go");
    EXPECT_FALSE(b.updateState(0)); // unchanged state: nothing to do
}

TEST(ButtonStates, StoringShowsAtOnceOnlyForTheCurrentStateOrAnUnsetFallback) {
    ButtonStates<std::string> b;
    // The setters are told the current state separately, so the 4 passed below has to match the
    // state set here.
    b.updateState(4);
    b.setTitle("sel", 4, 4);
    EXPECT_EQ(b.shown().title, "sel");
    // Normal does not override the selected state's own title...
    b.setTitle("plain", 0, 4);
    EXPECT_EQ(b.shown().title, "sel");
    // ...but shows at once for a kind the current state lacks.
    b.setImage("pic", 0, 4);
    EXPECT_EQ(b.shown().image, "pic");
}

TEST(ButtonStates, MissingColoursBecomeWhiteAndClear) {
    ButtonStates<std::string> b;
    EXPECT_TRUE(b.updateState(1));
    // The extra parentheses keep the commas inside the braces from being taken as macro argument
    // separators.
    EXPECT_EQ(b.shown().titleColor, (ui::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(b.shown().titleShadowColor, (ui::Rgba{0, 0, 0, 0}));
    b.setTitleColor(ui::Rgba{1, 0, 0, 1}, 0, 1);
    // Selected has no colour of its own, so the red stored under normal shows in place of the
    // default white.
    b.updateState(4);
    EXPECT_EQ(b.shown().titleColor, (ui::Rgba{1, 0, 0, 1}));
}

TEST(ButtonStates, ImageAtHalfOpacityOnlyInStateTwo) {
    struct Case {
        uint32_t state;
        float alpha;
    };
    // Dimming depends on the whole state being 2: states 3 and 6 also contain that bit but keep
    // full opacity. Going from 2 straight to 6 also shows that the alpha is restored.
    const Case cases[] = {{2, 0.5f}, {6, 1}, {3, 1}, {1, 1}, {4, 1}, {0, 1}};
    ButtonStates<std::string> b;
    b.setImage("pic", 0, 0);
    for (const Case& c : cases) {
        b.updateState(c.state);
        EXPECT_EQ(b.shown().imageAlpha, c.alpha) << c.state;
    }
}

TEST(ButtonStates, AdjustsImageWhenDisabledSwitch) {
    ButtonStates<std::string> b;
    b.updateState(2);
    EXPECT_EQ(b.shown().imageAlpha, 0.5f);
    // Takes effect at once because the current state passed in is 2; no updateState is needed.
    b.setAdjustsImageWhenDisabled(false, 2);
    EXPECT_EQ(b.shown().imageAlpha, 1.0f);
    // Leaves state 2 and returns, since updateState does nothing when the state is unchanged.
    b.updateState(0);
    b.updateState(2);
    EXPECT_EQ(b.shown().imageAlpha, 1.0f); // no longer dimmed
    b.setAdjustsImageWhenDisabled(true, 2);
    EXPECT_EQ(b.shown().imageAlpha, 0.5f);
}

} // namespace button_states_test
