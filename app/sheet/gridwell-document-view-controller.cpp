// Creation and destruction of the spreadsheet screen's controller, and the small helpers its
// categories share.
#include "app/sheet/gridwell-document-view-controller.h"

#include <algorithm>

#include "appbase/notifications.h"
#include "app/sheet/gridwell-undo-manager.h"
#include "app/ui/device-profile.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

GridwellDocumentViewController::GridwellDocumentViewController(
    const GridwellScreenServices& services, Screen& host)
    : DocumentController(kGridwellReadOnlyMask, host), m_services(services) {}

std::unique_ptr<GridwellDocumentViewController>
GridwellDocumentViewController::initWithFilePath(const std::string& filePath, uint32_t flags,
                                                 const GridwellScreenServices& services,
                                                 Screen& host) {
    if (services.files == nullptr || services.defaults == nullptr || services.alerts == nullptr ||
        !services.postToMain || services.fieldPrompt == nullptr)
        return nullptr;
    std::unique_ptr<GridwellDocumentViewController> screen(
        new GridwellDocumentViewController(services, host));
    GridwellDocumentViewController& s = *screen;
    s.setOpenFlags(filePath, flags);
    s.m_records = std::make_unique<GridwellRecords>(*services.defaults, *services.files,
                                                    services.scratchRoot);
    GridwellFile::Options options;
    options.recents = services.preferences;
    options.engine = services.engine;
    s.m_file = GridwellFile::initWithFile(filePath, options);
    if (s.m_file == nullptr)
        return nullptr;
    s.SetTitleFromPath();
    return screen;
}

GridwellDocumentViewController::~GridwellDocumentViewController() {
    // Results of workers still running are dropped from here on.
    *m_alive = false;
    // A program that waited for this screen's answer is not left waiting.
    m_quitAnswer.Give(false);
    WipePassword();
    m_view = nullptr;
    if (m_services.center != nullptr)
        for (const NotificationCenter::ObserverId id : m_observers)
            m_services.center->RemoveObserver(id);
    m_undoManager.reset();
    // A worker still opening finishes here (it waits for nothing on this thread: its result is
    // posted, and dropped); the file object then goes with its last holder.
    for (std::thread& worker : m_workers)
        if (worker.joinable())
            worker.join();
}

ResultCode GridwellDocumentViewController::engineFileChanged(bool* changed) {
    return m_file->engineCalls().isFileChanged(m_file->file(), changed);
}

bool GridwellDocumentViewController::tablet() const {
    return m_services.device != nullptr && m_services.device->Idiom() == InterfaceIdiom::Tablet;
}

void GridwellDocumentViewController::SetTitleFromPath() {
    m_title = TitleOfPath(filePath());
    if (m_view != nullptr)
        m_view->setTitle(m_title);
}

void GridwellDocumentViewController::PostSaved(const std::string& path,
                                               std::optional<bool> wasNew) {
    postFileSaved(m_services.center, this, path, wasNew);
}

void GridwellDocumentViewController::Pop() {
    if (closed)
        closed();
    // The navigator lets the screen go after this call; nothing here runs after it.
    if (INavigator* navigator = m_host.Navigator(); navigator != nullptr)
        (void)navigator->Pop(true);
}

int GridwellDocumentViewController::findDisplayableSheetNear(int sheet) {
    std::lock_guard<GridwellFile> hold(*m_file);
    gdw_file* engine = m_file->file();
    uint32_t count = 0;
    if (gdw_get_sheet_count(engine, &count) != kResultOk)
        return -1;
    const auto displayable = [engine](int index) {
        bool chart = false;
        // Only the flag counts: a failed query leaves it false.
        (void)gdw_chart_is_chart_sheet(engine, index, &chart);
        return !chart;
    };
    const int last = static_cast<int>(std::min<uint32_t>(count, 0x7FFFFFFF)) - 1;
    for (int i = std::max(sheet, 0); i <= last; ++i)
        if (displayable(i))
            return i;
    for (int i = std::min(sheet, last + 1) - 1; i >= 0; --i)
        if (displayable(i))
            return i;
    return -1;
}
