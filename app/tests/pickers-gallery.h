// A window showing the getting-started wizard as the local browser presents it (with Close, on
// its first page) beside a folder picker opened on a local subfolder (the source list below the
// local files root, Select on the right), over a home made in a temporary folder with fixed
// dates. The pickers' gallery test photographs it on a real X server.
#pragma once

#include "appbase/file-utils.h"
#include "appbase/user-defaults.h"
#include "app/ui/device-profile.h"

#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class Preferences;

namespace app_test {

class PickersGallery : public QWidget {
public:
    PickersGallery();
    ~PickersGallery() override;
    static constexpr int kPaneWidth = 320;
    static constexpr int kWidth = 2 * kPaneWidth;
    static constexpr int kHeight = 480;

private:
    QTemporaryDir m_home;
    std::unique_ptr<FileUtils> m_files;
    MemoryUserDefaults m_defaults;
    std::unique_ptr<Preferences> m_preferences;
    FixedDeviceProfile m_phone;
};

} // namespace app_test
