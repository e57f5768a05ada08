// Creation and destruction of the word screen's controller.
#include "appbase/console-log.h"
#include "appbase/notifications.h"
#include "appbase/scheduler.h"
#include "appbase/user-defaults.h"
#include "app/ui/navigator.h"
#include "app/wordproc/document-alerts.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/pagewell-undo-manager.h"
#include "core/scratch.h"

#include <algorithm>

/// The one-field prompt on the screen's navigator, made when first asked (the screen is on a
/// navigator by then).
class PagewellDocumentViewController::HostPrompt : public IPasswordPrompt {
public:
    HostPrompt(Screen& host, IScheduler& scheduler) : m_host(host), m_scheduler(scheduler) {}
    void Ask(const PasswordPromptRequest& request, Answer answer) override {
        INavigator* navigator = m_host.Navigator();
        if (navigator == nullptr) {
            answer(std::nullopt);
            return;
        }
        if (m_prompt == nullptr || m_navigator != navigator) {
            m_prompt = std::make_unique<NavigatorPasswordPrompt>(*navigator, m_scheduler);
            m_navigator = navigator;
        }
        m_prompt->Ask(request, std::move(answer));
    }
    void Close() override {
        if (m_prompt != nullptr)
            m_prompt->Close();
    }

private:
    Screen& m_host;
    IScheduler& m_scheduler;
    INavigator* m_navigator = nullptr;
    std::unique_ptr<NavigatorPasswordPrompt> m_prompt;
};

PagewellDocumentViewController::PagewellDocumentViewController(const WordScreenServices& services,
                                                               Screen& host)
    : DocumentController(kDocumentOpenReadOnly | kDocumentOpenHandedOver, host),
      m_services(services) {}

std::unique_ptr<PagewellDocumentViewController>
PagewellDocumentViewController::initWithFilePath(const std::string& filePath, uint32_t flags,
                                                 const WordScreenServices& services, Screen& host) {
    if (services.files == nullptr || services.defaults == nullptr || services.alerts == nullptr ||
        services.scheduler == nullptr || !services.postToMain)
        return nullptr;
    std::unique_ptr<PagewellDocumentViewController> screen(
        new PagewellDocumentViewController(services, host));
    if (!screen->SetUp(filePath, flags))
        return nullptr;
    screen->connectFindCommands();
    return screen;
}

bool PagewellDocumentViewController::SetUp(const std::string& filePath, uint32_t flags) {
    PagewellDocumentViewController& s = *this;
    const WordScreenServices& services = m_services;
    Screen& host = m_host;
    s.setOpenFlags(filePath, flags);
    s.m_dpi = wordscreen::ReadSavedDpi(*services.defaults);
    s.m_records =
        std::make_unique<DocumentRecords>(*services.defaults, *services.files, kWordRecordKeys,
                                          std::function<double()>{}, services.scratchRoot);
    IPasswordPrompt* prompt = services.passwordPrompt;
    if (prompt == nullptr) {
        s.m_ownPrompt = std::make_unique<HostPrompt>(host, *services.scheduler);
        prompt = s.m_ownPrompt.get();
    }
    DocumentAlerts::Handlers handlers;
    PagewellDocumentViewController* self = &s;
    handlers.answered = [self](int tag, int, PagewellAlertAction action) {
        self->OnAlertAnswer(tag, action);
    };
    handlers.passwordAccepted = [self](std::string password) {
        self->OnPassword(std::move(password));
    };
    handlers.passwordCancelled = [self] { self->forceCloseDocument(); };
    s.m_alerts = std::make_unique<DocumentAlerts>(*services.alerts, *prompt, services.defaults,
                                                  services.urlOpener, std::move(handlers));

    // A screen made to resume works in its record's folder from the start; any other in a new
    // folder of its own.
    PagewellFile::Options options;
    options.recents = services.preferences;
    options.engine = services.engine;
    if ((s.m_flags & kDocumentOpenResume) != 0) {
        auto record = s.m_records->ForPath(filePath);
        if (record && !ScratchFolderIsHeld(record->folder.c_str()))
            options.folder = record->folder;
    }
    s.m_file = PagewellFile::initWithFile(filePath, options);
    if (s.m_file == nullptr)
        return false;
    if (services.center == nullptr)
        s.m_ownCenter = std::make_unique<NotificationCenter>();
    s.m_undoManager = std::make_unique<PagewellUndoManager>(s.Center());
    s.m_undoManager->setFile(s.m_file);
    s.ObserveUndoManager();
    s.fileManagementChoiceSelected = [this](int tag) { fileCommandSelected(tag); };
    s.toolChoiceSelected = [this](int tag) { toolCommandSelected(tag); };
    s.SetTitleFromPath();
    return true;
}

PagewellDocumentViewController::~PagewellDocumentViewController() {
    // Results of workers still running are dropped from here on.
    *m_alive = false;
    CancelScheduled();
    // A program that waited for this screen's answer is not left waiting.
    AnswerQuit(false);
    // A worker still opening or searching finishes here: it waits for nothing on this thread
    // (its result is posted, and dropped), and the file object is then closed below as any
    // other, instead of going with the worker after the process may have begun to exit.
    m_workers.JoinAll();
    m_alerts.reset();
    // The typed password goes with the screen.
    WipePassword();
    ForgetUndoManager();
    m_undoManager.reset();
    m_view = nullptr;
    if (m_file != nullptr) {
        // The engine outlives nothing of ours, but its callbacks must not reach a controller
        // that is gone.
        if (m_callbacksFor != nullptr && m_callbacksFor == m_file->file()) {
            std::lock_guard<PagewellFile> hold(*m_file);
            (void)pgw_file_register_callback(m_callbacksFor, kPgwCallbackUpdateCommands, nullptr,
                                             nullptr);
            (void)pgw_file_register_callback(m_callbacksFor, kPgwCallbackCursorChange, nullptr,
                                             nullptr);
        }
        // Layouts exist only once the document is open; without them the lock is not taken.
        if (m_portrait != nullptr || m_landscape != nullptr) {
            std::lock_guard<PagewellFile> hold(*m_file);
            ReleasePaginations();
        }
        // An open document closes (its folder and record go); a suspended one, or one whose
        // resume failed, keeps both for the next screen.
        if (m_file->fileOpen()) {
            (void)m_file->closeFile();
            // Its working files went with the close: nothing is left to offer.
            resetSuspensionPrefs();
        }
        m_file.reset();
    }
}

void PagewellDocumentViewController::undo() {
    m_undoManager->undo();
}

void PagewellDocumentViewController::redo() {
    m_undoManager->redo();
}

NotificationCenter& PagewellDocumentViewController::Center() {
    return m_services.center != nullptr ? *m_services.center : *m_ownCenter;
}

DocumentRecords& PagewellDocumentViewController::Records() {
    return *m_records;
}

std::string PagewellDocumentViewController::GetExtensionString() {
    const std::string path = filePath();
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return path.substr(dot + 1);
}

void PagewellDocumentViewController::SetTitleFromPath() {
    m_title = TitleOfPath(filePath());
    if (titleChanged)
        titleChanged(m_title);
}

void PagewellDocumentViewController::Later(std::function<void()> task) {
    LaterBy(10, std::move(task));
}

void PagewellDocumentViewController::LaterBy(int64_t delayMs, std::function<void()> task) {
    // Finished tasks' ids are dropped as they run, so the list stays short.
    auto id = std::make_shared<IScheduler::TaskId>(IScheduler::kNoTask);
    *id = m_services.scheduler->After(delayMs, [this, id, task = std::move(task)] {
        m_scheduled.erase(std::remove(m_scheduled.begin(), m_scheduled.end(), *id),
                          m_scheduled.end());
        task();
    });
    m_scheduled.push_back(*id);
}

void PagewellDocumentViewController::LaterWaiting(std::function<void()> task) {
    auto id = std::make_shared<IScheduler::TaskId>(IScheduler::kNoTask);
    *id = m_services.scheduler->AfterWaiting([this, id, task = std::move(task)] {
        m_scheduled.erase(std::remove(m_scheduled.begin(), m_scheduled.end(), *id),
                          m_scheduled.end());
        task();
    });
    m_scheduled.push_back(*id);
}

void PagewellDocumentViewController::CancelScheduled() {
    for (IScheduler::TaskId id : m_scheduled)
        m_services.scheduler->Cancel(id);
    m_scheduled.clear();
    m_keeper.Disarm();
}

void PagewellDocumentViewController::ReleasePaginations() {
    // Nothing may reach the layouts once they go: no active one, no canvas drawn from them.
    m_active = nullptr;
    m_portraitId = 0;
    m_landscapeId = 0;
    if (m_view != nullptr && (m_portrait != nullptr || m_landscape != nullptr))
        m_view->InvalidateCanvases();
    if (m_portrait != nullptr)
        (void)pgw_release_pagination(&m_portrait);
    if (m_landscape != nullptr)
        (void)pgw_release_pagination(&m_landscape);
}
