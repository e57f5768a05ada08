/*
 * Fills a window with two navigation stacks side by side, the getting-started wizard on the left
 * and a folder picker on the right. The constructor does all the work: it lays out folders in the
 * temporary home, builds the file and preference services over them, then hands pointers to those
 * services to the picker.
 */
#include "pickers-gallery.h"

#include "appbase/preferences.h"
#include "app/files/pickers.h"
#include "app/shell/help-screens.h"
#include "app/ui/local-file-browser.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/screen-factory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace app_test {

namespace pickers_gallery {

namespace fs = std::filesystem;

/// 2026-03-01 12:00 UTC: the folders' dates as the rows show them.
void FixDate(const std::string& path) {
    const struct timespec times[2] = {{1772366400, 0}, {1772366400, 0}};
    (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace pickers_gallery

PickersGallery::PickersGallery() {
    namespace fs = std::filesystem;
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Pickers gallery"));
    const std::string documents = m_home.path().toStdString() + "/Documents";
    for (const char* folder : {"Letters", "Reports", "Reports/2026"}) {
        fs::create_directories(documents + "/" + folder);
    }
    std::ofstream(documents + "/a.doc") << "a";
    // Dated only once everything exists, because creating Reports/2026 changes the modification
    // time of Reports.
    for (const char* folder : {"Letters", "Reports/2026", "Reports"})
        pickers_gallery::FixDate(documents + "/" + folder);
    m_files = std::make_unique<FileUtils>(AppFolders::FromLocalFiles(documents));
    m_preferences = std::make_unique<Preferences>(m_defaults, *m_files);

    auto* wizardStack = new NavigationStack(m_phone, this);
    wizardStack->setGeometry(0, 0, kPaneWidth, kHeight);
    ScreenFactory factory;
    RegisterHelpScreens(factory, HelpServices{});
    wizardStack->Push(factory.Make(kGettingStartedWizardScreenKind, {}), false);

    PickerServices services;
    services.files = m_files.get();
    services.preferences = m_preferences.get();
    LocalBrowserServices local;
    local.files.files = m_files.get();
    local.files.defaults = &m_defaults;
    // `local` is captured by value since the maker can be called after the constructor has
    // returned; the pointers inside it refer to members. Each call fills in its own copy with the
    // browser services it was passed.
    services.makers.local = [local](const FileBrowserServices& browser, const std::string& folder) {
        LocalBrowserServices inPicker = local;
        inPicker.browser = browser;
        return std::make_unique<LocalFileBrowserViewController>(folder, inPicker);
    };
    auto* pickerStack = new NavigationStack(m_phone, this);
    pickerStack->setGeometry(kPaneWidth, 0, kPaneWidth, kHeight);
    pickerStack->Push(
        std::make_unique<FolderPickerViewController>(documents + "/Reports/2026", services), false);
}

// Defined here because unique_ptr needs the complete Preferences type, which the header only
// declares.
PickersGallery::~PickersGallery() = default;

} // namespace app_test
