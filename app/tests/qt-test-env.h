// The widget tests' surroundings: one QApplication for the whole binary on the offscreen
// platform (unless a display platform was chosen), the Fusion style, the project's fonts, and a
// fixed interface font, so that what the widgets draw is the same on every machine.
#pragma once

class QApplication;

namespace app_test {

/// The application, made at the first call.
QApplication* EnsureQtApp();

} // namespace app_test
