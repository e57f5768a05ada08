// A window showing the shared controls: popup lists in their four directions, the popup
// toolbar with an open list in the phone and tablet looks, the info bubble with its arrow down
// and up, a selection list and both grab points, and a toolbar to click on whose delegate calls
// are logged. The gallery test photographs its regions offscreen and on a real X server.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/popup-toolbar.h"
#include "app/ui/device-profile.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace app_test {

class ControlsGallery : public QWidget {
public:
    /// `scheduler` drives the controls' fades and must outlive the gallery; `log` hears each
    /// call of the clickable toolbar's delegate and items.
    ControlsGallery(IScheduler& scheduler, std::function<void(const std::string&)> log);
    ~ControlsGallery() override;

    static constexpr int kWidth = 900;
    static constexpr int kHeight = 560;

    struct Region {
        const char* name; // the golden picture is "controls-<name>.png"
        QRect rect;
    };
    static std::vector<Region> Regions();

    /// Where to click (in the window): the clickable toolbar's group button, its plain button,
    /// and a spot outside the list.
    QPoint GroupButtonPoint() const;
    QPoint PlainButtonPoint() const;
    QPoint OutsidePoint() const;
    /// Logs "list open" and "list closed" as the clickable toolbar's list comes and goes.
    void WatchList();
    /// Opens the shown toolbars' lists: once the window is laid out, as a tap would.
    void OpenToolbarLists();
    /// Closes the lists shown for the pictures, so that presses reach the clickable toolbar.
    void CloseShownLists();

private:
    FixedDeviceProfile m_phone;
    FixedDeviceProfile m_tablet;
    std::function<void(const std::string&)> m_log;
    controls::BMPopupToolbarDelegate m_delegate;
    controls::BMPopupToolbarView* m_clickable = nullptr;
    std::vector<controls::BMPopupToolbarView*> m_shownToolbars;
    std::vector<controls::BMPopupList*> m_shownLists;
    std::vector<controls::PopupToolbarItemPtr> m_keep;
    bool m_listOpen = false;
};

} // namespace app_test
