// What the formatting pages of the text attributes screen ask their widgets to do when a row is
// tapped or a choice is picked: open a pick list, go back one level or back to the page. The
// pages' logic stays free of the toolkit; the widgets turn these into selection lists and
// navigation steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// A pick-one list to open: its tag, title, choices and checked row (-1: none).
struct AttributePickList {
    int tag = 0;
    std::string title;
    std::vector<std::string> choices;
    int selected = -1;
};

/// What follows a pick.
struct AttributePickStep {
    enum class Kind { Stay, Back, BackToPage, Push };
    Kind kind = Kind::Stay;
    /// For Push: the list to open over the current one.
    std::optional<AttributePickList> next;
    /// For Push: the row the current list shows checked afterwards (-1 leaves it).
    int currentSelection = -1;
};

/// An opaque colour as the pages store it: whole bytes.
struct AttributeColor {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const AttributeColor&) const = default;
};

/// Components from 0 to 1 as stored bytes: each truncated after scaling by 255, so 0.5 gives
/// 127 and a component read back as byte / 255 gives the same byte again.
AttributeColor AttributeColorFromComponents(double red, double green, double blue);

/// UTF-16 units (up to a terminator or `count`) as UTF-8; a lone surrogate becomes U+FFFD.
std::string AttributeUtf16ToUtf8(const uint16_t* units, size_t count);
