// A window showing the drawn buttons in every style and state and a navigation stack holding a
// table screen: what the gallery test photographs on a real X server and offscreen.
#pragma once

#include "app/ui/device-profile.h"
#include "app/ui/table-source.h"

#include <QWidget>

#include <memory>

namespace app_test {

class Gallery : public QWidget {
public:
    Gallery();
    ~Gallery() override;
    static constexpr int kWidth = 820;
    static constexpr int kHeight = 500;

private:
    FixedDeviceProfile m_phone;
    FixedDeviceProfile m_tablet;
    std::unique_ptr<ITableSource> m_source;
};

} // namespace app_test
