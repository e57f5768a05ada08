// A screen as the navigator sees it, free of the toolkit: its title, the buttons of its bars,
// and the moments it appears and disappears. The Qt screens are widgets that are also Screens;
// controllers and their tests deal in Screens only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class INavigator;

/// One item of a navigation bar or a bottom toolbar.
struct BarItem {
    enum class Kind { Button, FlexibleSpace, FixedSpace };
    Kind kind = Kind::Button;
    std::string title; // shown as it stands (already localized)
    std::string image; // a resource image's name, or empty
    bool enabled = true;
    /// Drawn as the red delete-style recessed button (image and title side by side).
    bool deleteStyle = false;
    int tag = 0;
    std::function<void()> action;

    static BarItem Button(std::string title, std::function<void()> action, int tag = 0) {
        BarItem item;
        item.title = std::move(title);
        item.action = std::move(action);
        item.tag = tag;
        return item;
    }
    static BarItem FlexibleSpace() {
        BarItem item;
        item.kind = Kind::FlexibleSpace;
        return item;
    }
};

class Screen {
public:
    virtual ~Screen() = default;
    virtual std::string ScreenTitle() const = 0;
    virtual std::vector<BarItem> LeftBarItems() const { return {}; }
    virtual std::vector<BarItem> RightBarItems() const { return {}; }
    virtual std::vector<BarItem> ToolbarItems() const { return {}; }
    /// Whether the bottom toolbar shows while this screen is on top.
    virtual bool WantsToolbar() const { return !ToolbarItems().empty(); }
    /// The content size the screen asks for in a popover (width, height); zero for the
    /// navigator's own size.
    virtual std::pair<double, double> PopoverContentSize() const { return {0, 0}; }
    /// Whether the tab bar hides while this screen is on its tab's stack.
    virtual bool HidesBottomBarWhenPushed() const { return false; }

    virtual void WillAppear() {}
    virtual void DidAppear() {}
    virtual void WillDisappear() {}
    virtual void DidDisappear() {}

    /// The navigator the screen is on, or none; set by the navigator, not owned.
    INavigator* Navigator() const { return m_navigator; }
    void SetNavigator(INavigator* navigator) { m_navigator = navigator; }

private:
    INavigator* m_navigator = nullptr;
};
