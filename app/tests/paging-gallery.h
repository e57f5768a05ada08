// A window of three paging toolbars over coloured child views: one with two pages, one with its
// popup panel open, one showing a tooltip. The gallery test photographs each region offscreen
// and on a real X server, and there clicks beside the bar reach the child behind it.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/paging-toolbar-view.h"
#include "app/ui/device-profile.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app_test {

class PagingGallery : public QWidget {
public:
    /// `scheduler` drives the toolbars' timers and animations and must outlive the gallery;
    /// `log` hears the delegate's presses ("pressed N") and presses on the children ("behind N").
    PagingGallery(IScheduler& scheduler, std::function<void(const std::string&)> log);
    ~PagingGallery() override;

    static constexpr int kHostWidth = 320;
    static constexpr int kHostHeight = 240;
    static constexpr int kWidth = 3 * kHostWidth + 40;
    static constexpr int kHeight = kHostHeight + 20;

    struct Region {
        const char* name; // the golden picture is "paging-<name>.png"
        QRect rect;
    };
    static std::vector<Region> Regions();

    /// Opens the second toolbar's panel and holds a button of the third (its tooltip shows once
    /// the delay has passed).
    void OpenPanelAndHoldTooltip();
    /// Closes the panel and lets the held button go, so that clicks go where they will.
    void Release();
    /// Where to click (in the window): beside the first bar, over its child; on its first
    /// button.
    QPoint OutsidePoint() const;
    QPoint BarButtonPoint() const;

private:
    struct Delegate;
    std::unique_ptr<Delegate> m_delegate;
    FixedDeviceProfile m_phone;
    std::vector<controls::PagingToolbarView*> m_hosts;
};

} // namespace app_test
