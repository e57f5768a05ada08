// The geometry of the paging toolbar, its popup panel and its container, free of the toolkit:
// the walk that cuts the items into pages, the places of the bar, the strip, the page indicator,
// the full-screen button and its divider, the panel's row and outline, the tooltip's frame and
// the container's child. The widgets ask these and set what they answer. Units are points, y
// grows downwards.
#pragma once

#include "app/controls/control-geometry.h"

#include <optional>
#include <vector>

namespace controls {

inline constexpr char kPagingNoRoomMessage[] =
    "***Not enough room to fit items in toolbar with specified minimum width!";
inline constexpr char kPopupNoRoomMessage[] = "***Couldn't fit all popup toolbar items!";

/// The margins and the least spacing of a bar or a panel.
struct PagingSpacing {
    double horizontalMargins = 20;
    double verticalMargins = 5;
    double minItemSpacing = 30;
};

/// A control as the walks see it: its fitted size (for a button, with zero content insets) and
/// its kind. An icon button is a button without a title.
struct PagingControl {
    SizeF size;
    bool isButton = true;
    bool hasTitle = false;
    bool IconButton() const { return isButton && !hasTitle; }
};

/// A control's place: its frame in its page (or panel) and, for a button, its content insets.
struct PlacedControl {
    RectF frame;
    double leftInset = 0, rightInset = 0;
};

struct PagingPage {
    size_t start = 0, end = 0; // the controls [start, end)
    double spacing = 0;        // rounded down
    RectF frame;               // in the strip's content
    std::vector<PlacedControl> controls;
};

struct PagingPages {
    std::vector<PagingPage> pages;
    /// A page could not take a single control: the pages before it stay, the walk ended there.
    bool noRoom = false;
};

/// Cuts `controls` into pages of a strip `stripSize` large (its width is the width available
/// to pages), `maxHeight` being the tallest control. A page whose drops leave it one control
/// keeps the least spacing, as a page that starts with one control does.
PagingPages MakePages(const std::vector<PagingControl>& controls, SizeF stripSize, double maxHeight,
                      const PagingSpacing& spacing);

/// Everything of a full layout but the pages.
struct PagingBarLayout {
    RectF bar;       // the background: m + 2·vM + 7 high along the bottom
    RectF strip;     // the paged strip, as wide as the pages' room
    RectF indicator; // the page indicator, 320 by 15 on the bottom's centre
    std::optional<RectF> hideButton, divider;
};

/// The bar's frames in bounds of `bounds` size; the full-screen button of `buttonSize` and the
/// divider of `dividerSize` take their room at the right end only when given and `itemCount`
/// is at least one.
PagingBarLayout LayOutPagingBar(SizeF bounds, double maxHeight, const PagingSpacing& spacing,
                                size_t itemCount, std::optional<SizeF> buttonSize,
                                SizeF dividerSize);

/// The popup panel's row: the controls that fit (the first `fitted`) and their places.
struct PopupRowLayout {
    size_t fitted = 0;
    double total = 0; // the fitted widths and the spacings between them
    std::vector<PlacedControl> controls;
    bool logged = false; // not every control fitted
};

/// The panel's measures; its height splits at `BodyBottom` into the body and the tab below.
struct PopupPanelSpacing {
    double horizontalMargins = 10;
    double verticalMargins = 8;
    double minItemSpacing = 30;
    double separationFromAnchor = 8;
};

double PopupBodyBottom(double panelHeight, double tabControlHeight,
                       const PopupPanelSpacing& spacing);
/// The panel's fitting height: 0 without a popup item (no `tabControlHeight`).
double PopupPanelHeight(const std::vector<SizeF>& controls, std::optional<double> tabControlHeight,
                        const PopupPanelSpacing& spacing);
/// The row centred over `anchor` as far as the width `panel` allows.
PopupRowLayout LayOutPopupRow(const std::vector<PagingControl>& controls, SizeF panel,
                              const RectF& anchor, double tabControlHeight,
                              const PopupPanelSpacing& spacing);
/// The panel's outline: the body around `subviews` (every subview's frame, the tab's control
/// included) and the tab around `anchor`, corners 8 deep.
std::vector<PathStep> PopupPanelOutline(SizeF panel, const std::vector<RectF>& subviews,
                                        const RectF& anchor, double bodyBottom,
                                        const PopupPanelSpacing& spacing);

/// The tooltip's frame: `start` where it fades in from (at `top`) and `target` where it ends.
struct TooltipFrames {
    RectF start, target;
};
/// `fitted` is the label's fitting size in (bounds width, bounds height - top); `control` the
/// held control in the toolbar's coordinates; `top` the panel's top while it is shown, else the
/// strip's.
TooltipFrames PlaceTooltip(SizeF bounds, SizeF fitted, const RectF& control, double top);

/// The container's child height: the whole height while the bar is hidden (or reported so)
/// or the toolbar is hidden or transparent, else less the bar.
double PagingChildHeight(double boundsHeight, double barHeight, bool flagHidden,
                         bool toolbarHiddenOrTransparent);

} // namespace controls
