// The navigation stack as the screens' logic sees it: push, pop, pop to the root, modal and
// popover screens, the top. The navigator owns every screen handed to it and releases a screen
// when it leaves.
#pragma once

#include "app/ui/device-profile.h"
#include "app/ui/screen.h"

#include <cstddef>
#include <memory>
#include <utility>

/// How a modal screen covers what it is presented over: the whole navigator, a sheet as wide as
/// the portrait screen at full height, or a sheet centred over the navigator with what lies
/// around it dimmed. The numbers are the toolkit's.
enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2 };

/// Where the navigation bar stands, for the content frame under it.
struct NavigationBarInfo {
    bool hidden = false;
    double x = 0;
    double height = 44;
};

class INavigator {
public:
    virtual ~INavigator() = default;
    virtual void Push(std::unique_ptr<Screen> screen, bool animated) = 0;
    /// Pops the top screen unless it is the root; false when there was nothing to pop.
    virtual bool Pop(bool animated) = 0;
    virtual void PopToRoot(bool animated) = 0;
    virtual void PresentModal(std::unique_ptr<Screen> screen, bool animated) = 0;
    /// As PresentModal, in `style`; a navigator that shows only one kind of modal screen shows
    /// it that way.
    virtual void PresentModalWithStyle(std::unique_ptr<Screen> screen, ModalPresentationStyle style,
                                       bool animated) {
        (void)style;
        PresentModal(std::move(screen), animated);
    }
    virtual void DismissModal(bool animated) = 0;
    /// Shows the screen in a popover pointing at `anchor` (in the navigator's coordinates).
    virtual void PresentPopover(std::unique_ptr<Screen> screen, const RectF& anchor) = 0;
    virtual void DismissPopover() = 0;

    /// The top of the stack (modal and popover screens are not on it), or none.
    virtual Screen* Top() const = 0;
    virtual Screen* Modal() const = 0;
    virtual Screen* Popover() const = 0;
    virtual size_t Depth() const = 0;

    /// The screen's bar items changed: show them again when it is on top.
    virtual void RefreshBars(Screen* screen) = 0;
    virtual void SetToolbarHidden(bool hidden, bool animated) = 0;
    virtual void SetNavigationBarHidden(bool hidden, bool animated) = 0;
    virtual NavigationBarInfo NavigationBar() const = 0;
};
