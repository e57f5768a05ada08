// The per-state values of the drawn buttons (title, title colour, title shadow colour, image)
// and the rules that pick what the button shows in each control state. Plain logic, free of the
// toolkit: the button widget keeps one of these and copies `shown()` onto its label and image.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ui {

/// Control state bits, as the toolkit's buttons combine them.
enum ControlState : uint32_t {
    kControlStateNormal = 0,
    kControlStateHighlighted = 1,
    kControlStateDisabled = 2,
    kControlStateSelected = 4,
};

/// A colour with components from 0 to 1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba&) const = default;
};

enum class StateSlot { Normal, Highlighted, Selected, Disabled };
enum class StateValueKind { Title, TitleColor, TitleShadowColor, Image };

/// The slot a state's value is read from; none from state 7 upwards.
inline std::optional<StateSlot> ReadSlotForState(uint32_t state) {
    switch (state) {
    case 0:
        return StateSlot::Normal;
    case 1:
    case 5:
        return StateSlot::Highlighted;
    case 2:
    case 3:
    case 6:
        return StateSlot::Disabled;
    case 4:
        return StateSlot::Selected;
    default:
        return std::nullopt;
    }
}

/// The slot a value set for a state is stored under: mixed states store as normal.
inline StateSlot StoreSlotForState(uint32_t state) {
    switch (state) {
    case 1:
        return StateSlot::Highlighted;
    case 2:
        return StateSlot::Disabled;
    case 4:
        return StateSlot::Selected;
    default:
        return StateSlot::Normal;
    }
}

/// The dictionary key of a kind of value in a slot ("kTitleNormal", "kImageDisabled", ...).
inline std::string StateKey(StateValueKind kind, StateSlot slot) {
    static constexpr const char* kinds[] = {"kTitle", "kTitleColor", "kTitleShadowColor", "kImage"};
    static constexpr const char* slotNames[] = {"Normal", "Highlighted", "Selected", "Disabled"};
    return std::string(kinds[int(kind)]) + slotNames[int(slot)];
}

/// What the label and the image view show.
template <class Image> struct ShownButtonValues {
    std::optional<std::string> title;
    std::optional<Rgba> titleColor;
    std::optional<Rgba> titleShadowColor;
    std::optional<Image> image;
    float imageAlpha = 1;
};

/// The store and the state rules. `Image` is whatever the toolkit's image type is (tests use
/// a string). Each operation returns whether the shown values changed, i.e. whether to redraw
/// the subviews.
template <class Image> class ButtonStates {
public:
    void setTitle(const std::string& title, uint32_t state, uint32_t current) {
        store(m_titles, StateValueKind::Title, title, state, current, m_shown.title);
    }
    void setTitleColor(const Rgba& colour, uint32_t state, uint32_t current) {
        store(m_colours, StateValueKind::TitleColor, colour, state, current, m_shown.titleColor);
    }
    void setTitleShadowColor(const Rgba& colour, uint32_t state, uint32_t current) {
        store(m_colours, StateValueKind::TitleShadowColor, colour, state, current,
              m_shown.titleShadowColor);
    }
    void setImage(const Image& image, uint32_t state, uint32_t current) {
        store(m_images, StateValueKind::Image, image, state, current, m_shown.image);
    }

    std::optional<std::string> titleForState(uint32_t state) const {
        return read(m_titles, StateValueKind::Title, state);
    }
    std::optional<Rgba> titleColorForState(uint32_t state) const {
        return read(m_colours, StateValueKind::TitleColor, state);
    }
    std::optional<Rgba> titleShadowColorForState(uint32_t state) const {
        return read(m_colours, StateValueKind::TitleShadowColor, state);
    }
    std::optional<Image> imageForState(uint32_t state) const {
        return read(m_images, StateValueKind::Image, state);
    }

    /// After a state change or a touch: false when the state is the one already shown.
    bool updateState(uint32_t current) {
        if (current == m_lastState)
            return false;
        auto title = titleForState(current);
        auto colour = titleColorForState(current);
        auto shadow = titleShadowColorForState(current);
        auto image = imageForState(current);
        if (current != kControlStateNormal) {
            if (!title)
                title = titleForState(kControlStateNormal);
            if (!colour)
                colour = titleColorForState(kControlStateNormal);
            if (!shadow)
                shadow = titleShadowColorForState(kControlStateNormal);
            if (!image)
                image = imageForState(kControlStateNormal);
        }
        m_lastState = current;
        m_shown.title = title;
        m_shown.titleColor = colour.value_or(Rgba{1, 1, 1, 1});
        m_shown.titleShadowColor = shadow.value_or(Rgba{0, 0, 0, 0});
        m_shown.image = image;
        if (m_adjustsImageWhenDisabled)
            m_shown.imageAlpha = current == kControlStateDisabled ? 0.5f : 1.0f;
        return true;
    }

    void setAdjustsImageWhenDisabled(bool adjusts, uint32_t current) {
        if (adjusts && current == kControlStateDisabled)
            m_shown.imageAlpha = 0.5f;
        else if (!adjusts && m_adjustsImageWhenDisabled)
            m_shown.imageAlpha = 1.0f;
        m_adjustsImageWhenDisabled = adjusts;
    }

    bool adjustsImageWhenDisabled() const { return m_adjustsImageWhenDisabled; }
    uint32_t lastState() const { return m_lastState; }
    const ShownButtonValues<Image>& shown() const { return m_shown; }

private:
    template <class T>
    void store(std::map<std::string, T>& values, StateValueKind kind, const T& value,
               uint32_t state, uint32_t current, std::optional<T>& shown) {
        values[StateKey(kind, StoreSlotForState(state))] = value;
        if (state == current)
            shown = value;
        else if (state == kControlStateNormal && !read(values, kind, current))
            shown = value;
    }

    template <class T>
    static std::optional<T> read(const std::map<std::string, T>& values, StateValueKind kind,
                                 uint32_t state) {
        const auto slot = ReadSlotForState(state);
        if (!slot)
            return std::nullopt;
        const auto it = values.find(StateKey(kind, *slot));
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }

    std::map<std::string, std::string> m_titles;
    std::map<std::string, Rgba> m_colours;
    std::map<std::string, Image> m_images;
    ShownButtonValues<Image> m_shown;
    bool m_adjustsImageWhenDisabled = true;
    uint32_t m_lastState = 0;
};

} // namespace ui
