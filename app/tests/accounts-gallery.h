// A window showing the online accounts screens over fake stores: the online tab's account
// list, a cloud folder whose rows carry every badge, and a sync results screen. The gallery
// test photographs it offscreen and on a real X server.
#pragma once

#include "app/ui/device-profile.h"

#include <QWidget>

#include <memory>

namespace app_test {

class AccountsGallery : public QWidget {
public:
    AccountsGallery();
    ~AccountsGallery() override;
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 420;

private:
    struct Stores;
    FixedDeviceProfile m_phone;
    std::unique_ptr<Stores> m_stores;
};

} // namespace app_test
