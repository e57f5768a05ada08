#include "qt-test-env.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>

#include <cstdlib>

namespace app_test {

QApplication* EnsureQtApp() {
    static QApplication* app = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (std::getenv("FONTCONFIG_FILE") == nullptr)
            setenv("FONTCONFIG_FILE", OSTX_SOURCE_DIR "/platform/fonts/fonts.conf", 1);
        // No desktop settings or scaling may change what is drawn; a test that checks a
        // display of more device pixels a point asks for it by OSTX_TEST_SCALE_FACTOR.
        const char* scale = std::getenv("OSTX_TEST_SCALE_FACTOR");
        setenv("QT_SCALE_FACTOR", scale != nullptr && *scale != '\0' ? scale : "1", 1);
        unsetenv("QT_SCREEN_SCALE_FACTORS");
        unsetenv("QT_FONT_DPI");
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        // Made once and kept: Qt must outlive every widget the tests leave behind.
        auto* made = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(14);
        font.setHintingPreference(QFont::PreferNoHinting);
        QApplication::setFont(font);
        return made;
    }();
    return app;
}

} // namespace app_test
