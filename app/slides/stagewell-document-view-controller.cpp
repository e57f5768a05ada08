// Creation and destruction of the presentation screen's controller, and the small helpers its
// categories share.
#include "app/slides/stagewell-document-view-controller.h"

#include <algorithm>

#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/slides/stagewell-clipboard.h"
#include "app/slides/stagewell-undo-manager.h"
#include "app/ui/device-profile.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

StagewellDocumentViewController::StagewellDocumentViewController(
    const StagewellScreenServices& services, Screen& host)
    : DocumentController(kStagewellReadOnlyMask, host), m_services(services) {}

std::unique_ptr<StagewellDocumentViewController>
StagewellDocumentViewController::initWithFilePath(const std::string& filePath, uint32_t flags,
                                                  const StagewellScreenServices& services,
                                                  Screen& host) {
    if (services.files == nullptr || services.defaults == nullptr || services.alerts == nullptr ||
        services.scheduler == nullptr || !services.postToMain || services.fieldPrompt == nullptr)
        return nullptr;
    std::unique_ptr<StagewellDocumentViewController> screen(
        new StagewellDocumentViewController(services, host));
    StagewellDocumentViewController& s = *screen;
    s.setOpenFlags(filePath, flags);
    s.m_records = std::make_unique<StagewellRecords>(*services.defaults, *services.files,
                                                     services.scratchRoot);
    StagewellFile::Options options;
    options.recents = services.preferences;
    options.engine = services.engine;
    s.m_file = StagewellFile::initWithFile(filePath, options);
    if (s.m_file == nullptr)
        return nullptr;
    s.SetTitleFromPath();
    // The clipboard file the engine cuts, copies and pastes through; without it those
    // commands are not offered.
    s.m_clipboard =
        StagewellClipboard::create(services.files->UserDocumentsPath(), services.clipboard);
    // The continue dialogs' "Yes" runs the search that reached its end again.
    s.findNext = [&s] { s.startFindNext(); };
    s.replace = [&s] { s.startReplace(); };
    return screen;
}

StagewellDocumentViewController::~StagewellDocumentViewController() {
    // Results of workers still running are dropped from here on.
    *m_alive = false;
    CancelScheduled();
    DropUndoManager();
    WipePassword();
    m_view = nullptr;
    // A worker still opening finishes here (it waits for nothing on this thread: its result
    // is posted, and dropped); the file object then goes with its last holder.
    for (std::thread& worker : m_workers)
        if (worker.joinable())
            worker.join();
}

ResultCode StagewellDocumentViewController::engineFileChanged(bool* changed) {
    return m_file->engine().isFileChanged(m_file->file(), changed);
}

bool StagewellDocumentViewController::tablet() const {
    return m_services.device != nullptr && m_services.device->Idiom() == InterfaceIdiom::Tablet;
}

StagewellRecords& StagewellDocumentViewController::Records() {
    return *m_records;
}

int StagewellDocumentViewController::refreshSlideCount() {
    std::lock_guard<StagewellFile> hold(*m_file);
    int count = 0;
    if (m_file->engine().getSlideCount(m_file->file(), &count) != kResultOk || count < 0)
        count = 0;
    m_numSlides = count;
    return count;
}

void StagewellDocumentViewController::SetTitleFromPath() {
    m_title = TitleOfPath(filePath());
    if (m_view != nullptr)
        m_view->setTitle(m_title);
    if (titleChanged)
        titleChanged(m_title);
}

void StagewellDocumentViewController::Pop() {
    if (m_view != nullptr)
        m_view->documentWillClose();
    if (closed)
        closed();
    // The navigator lets the screen go after this call; nothing here runs after it.
    if (INavigator* navigator = m_host.Navigator(); navigator != nullptr)
        (void)navigator->Pop(true);
}

void StagewellDocumentViewController::Later(std::function<void()> task) {
    LaterBy(kStagewellContinueFindDelayMs, std::move(task));
}

void StagewellDocumentViewController::LaterBy(int64_t delayMs, std::function<void()> task) {
    // Finished tasks' ids are dropped as they run, so the list stays short.
    auto id = std::make_shared<IScheduler::TaskId>(IScheduler::kNoTask);
    *id = m_services.scheduler->After(delayMs, [this, id, task = std::move(task)] {
        m_scheduled.erase(std::remove(m_scheduled.begin(), m_scheduled.end(), *id),
                          m_scheduled.end());
        task();
    });
    m_scheduled.push_back(*id);
}

void StagewellDocumentViewController::CancelScheduled() {
    for (IScheduler::TaskId id : m_scheduled)
        m_services.scheduler->Cancel(id);
    m_scheduled.clear();
    m_keeper.Disarm();
}
