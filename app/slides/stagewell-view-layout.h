// Where the presentation view puts its subviews: a pure function of the view's bounds, the kind
// of device, the keyboard, the notes panel, the find panel and the toolbar, so that every frame
// can be checked without a widget. Landscape means the bounds are wider than high.
#pragma once

#include "app/ui/device-profile.h"

/// The presentation view's subview numbers (their view tags).
enum StagewellViewTag : int {
    kStagewellViewTag = 102,
    kStagewellSlideViewTag = 1000,
    kStagewellNotesViewTag = 1002,
    kStagewellSpinnerViewTag = 1004,
    kOutlineScrollViewTag = 1005,
    kStagewellNotesPanelTag = 1006,
    kStagewellNotesButtonTag = 1007,
    kStagewellOutlineViewTag = 1009,
    kStagewellFindOptionsViewTag = 1010,
};

/// Everything the frames depend on, in points.
struct StagewellLayoutState {
    RectF bounds;
    bool tablet = false;
    bool keyboardShown = false;
    /// The keyboard's height from the last keyboard change (used only while it shows).
    double keyboardHeight = 0;
    bool noteShown = true;
    /// Full screen: the toolbar is hidden and the exit button shows.
    bool toolbarHidden = false;
    bool findOptionsViewShown = false;
    bool findOptionsViewOpen = false;
    /// The notes tab image's size in each orientation.
    SizeF portraitTab;
    SizeF landscapeTab;
    /// The phone's lower-keyboard button (0 on the tablet, which has none).
    double lowerKeyboardButtonHeight = 0;
    /// The find panel's fitted size for the bounds, and its show/hide button's height.
    SizeF findOptionsSize;
    double findOptionsButtonHeight = 0;

    bool landscape() const { return bounds.width > bounds.height; }
    const SizeF& tab() const { return landscape() ? landscapeTab : portraitTab; }
};

/// The share of the view the slide keeps beside open notes on the phone: 1 - 0.33 computed in
/// double (0.6699999999999999), as the layout has always used it.
inline constexpr double kPhoneSlideShare = 1.0 - 0.33;
inline constexpr double kPhoneNotesShare = 0.33;

/// The frame of subview `view` (one of the tags above; the notes view and the notes button in
/// the notes panel's coordinates). Any other number gives the empty rectangle at the origin.
RectF StagewellViewRect(const StagewellLayoutState& state, int view);

/// The outline view's content: this tall, and shown from the middle, so that the user can
/// always scroll both ways.
inline constexpr double kOutlineContentHeight = 2000000;
inline constexpr double kOutlineContentOffset = 1000000;
