// ostrane on an X server of its own, photographed from the display: the window tests' one way
// to start the real program and grab what it shows.
#pragma once

#include "testsupport/run.h"

#include <string>
#include <vector>

namespace app_test {

/// Starts ostrane on `home` with `files` handed over at start (dates, zone, language and fonts
/// fixed; settings under `work`), waits `settleSeconds` after its window shows and grabs the
/// window into `shot` with ImageMagick's import. Status 0 when the picture was taken and the
/// program was still running; the program's standard error is in the result's err otherwise.
testsupport::RunResult ShootOstraneWindow(const std::string& home, const std::string& work,
                                          const std::string& shot,
                                          const std::vector<std::string>& files,
                                          int settleSeconds);

/// One more picture of the same run: `actions` (shell lines, xdotool and sleep, with the
/// window's id in $id) are done first, then the window is grabbed into `shot`. With
/// `withPopups` the grab reads the screen over the window, so a menu that pops up over it is
/// in the picture too.
struct WindowStep {
    std::string actions;
    std::string shot;
    bool withPopups = false;
};

/// As ShootOstraneWindow, then each of `steps` in turn in the same program on the same X
/// server: one start for several pictures.
testsupport::RunResult ShootOstraneWindowSteps(const std::string& home, const std::string& work,
                                               const std::string& shot,
                                               const std::vector<std::string>& files,
                                               int settleSeconds,
                                               const std::vector<WindowStep>& steps);

} // namespace app_test
