// Creation, opening on a worker, the stored state, closing, suspension and Save As.
#include "app/slides/pdf/pdf-view-controller.h"

#include "appbase/console-log.h"
#include "appbase/file-utils.h"
#include "appbase/scheduler.h"
#include "appbase/sync-services.h"
#include "app/slides/pdf/pdf-saved-pages.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

std::string PdfTitleFromPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    return name;
}

} // namespace

std::unique_ptr<PDFViewController>
PDFViewController::initWithFilePath(const std::string& filePath, uint32_t flags,
                                    const PDFScreenServices& services, Screen& host) {
    if (!services.makeFile || filePath.empty())
        return nullptr;
    std::unique_ptr<PDFViewController> screen(new PDFViewController(services, host));
    screen->m_flags = flags;
    screen->m_openFlags = flags;
    screen->m_file = services.makeFile(filePath);
    if (!screen->m_file)
        return nullptr;
    screen->m_pageRotations.reserve(20);
    screen->SetTitleFromPath();
    return screen;
}

PDFViewController::PDFViewController(const PDFScreenServices& services, Screen& host)
    : m_services(services), m_host(host), m_alive(std::make_shared<bool>(true)) {}

PDFViewController::~PDFViewController() {
    *m_alive = false;
    if (m_services.scheduler != nullptr)
        for (uint64_t id : m_scheduled)
            m_services.scheduler->Cancel(id);
    if (m_services.fieldPrompt != nullptr && m_services.fieldPrompt->Showing())
        m_services.fieldPrompt->Close(false);
    // A screen released without closing (its window went) still lets go of the document; an
    // open still running closes it when its result arrives.
    if (!m_opening && m_file)
        m_file->close();
}

void PDFViewController::viewWillAppear() {
    if (m_services.server) {
        if (IDesktopSyncServer* server = m_services.server(); server != nullptr)
            server->UpdateServerState(ServerState::kDocumentShowing);
    }
}

std::string PDFViewController::filePath() const {
    return m_file->filePath();
}

void PDFViewController::SetTitleFromPath() {
    m_title = PdfTitleFromPath(m_file->filePath());
    if (titleChanged)
        titleChanged(m_title);
}

void PDFViewController::Later(int64_t delayMs, std::function<void()> task) {
    std::weak_ptr<bool> alive = m_alive;
    const uint64_t id = m_services.scheduler->After(delayMs, [alive, task = std::move(task)] {
        if (auto live = alive.lock(); live && *live)
            task();
    });
    m_scheduled.push_back(id);
}

void PDFViewController::Pop() {
    m_finished = true;
    if (INavigator* navigator = m_host.Navigator())
        (void)navigator->Pop(true);
}

// Opening.

void PDFViewController::openDocument() {
    if (m_finished || m_opening)
        return;
    m_state = State::kOpening;
    m_opening = true;
    std::shared_ptr<IPDFScreenFile> file = m_file;
    std::optional<std::string> password = m_currentPassword;
    std::weak_ptr<bool> alive = m_alive;
    PDFViewController* self = this;
    auto post = m_services.postToMain;
    std::thread([file, password, alive, self, post] {
        const int result = file->openWithPassword(password);
        post([file, alive, self, result] {
            auto live = alive.lock();
            if (!live || !*live) {
                // The screen went before its open finished: the document goes with it.
                file->close();
                return;
            }
            self->m_opening = false;
            self->openDidFinish(result);
        });
    }).detach();
}

void PDFViewController::openDidFinish(int result) {
    m_opening = false;
    if (m_finished) {
        // Closed or suspended while the open ran: nothing is stored or shown, and the late
        // result lets go of its document.
        m_file->close();
        return;
    }
    if (result == -2) {
        m_state = State::kAsking;
        if (m_currentPassword)
            showIncorrectPasswordDialog();
        else
            showPasswordDialog();
        return;
    }
    if (result != 0) {
        m_state = State::kFailed;
        showUnexpectedErrorDialog(result);
        return;
    }
    AfterOpen();
}

void PDFViewController::AfterOpen() {
    m_state = State::kOpen;
    m_numberOfPages = std::max(0, m_file->numberOfPages());
    const int stored = loadStoredInfoForDocument();
    if (static_cast<int>(m_pageRotations.size()) != m_numberOfPages)
        loadDefaultPageRotations();
    m_currentPage = ResolveStoredPage(stored, m_numberOfPages);
    swapOutSpinnerWithPageNumber(m_currentPage);
    if (m_view != nullptr)
        m_view->setNextPreviousControlShown(true, true);
}

int PDFViewController::loadStoredInfoForDocument() {
    const std::string stored = m_services.files->RelativePathFromAbsolutePath(m_file->filePath());
    const std::optional<PDFSavedEntry> entry = LoadPDFSavedEntry(*m_services.defaults, stored);
    if (!entry)
        return 0;
    std::vector<int> own;
    own.reserve(m_numberOfPages);
    for (int i = 0; i < m_numberOfPages; ++i)
        own.push_back(m_file->ownRotation(i));
    m_pageRotations = ResolveRotations(entry->rotations, own);
    // The stored flags speak for a screen restored at launch only; a screen opened afresh
    // keeps the flags it was made with, so a stale sent flag cannot delete a file that merely
    // took a handed-over copy's old path.
    if ((m_openFlags & kDocumentOpenResume) != 0)
        m_flags = static_cast<uint32_t>(entry->flags.value_or(0));
    return static_cast<int>(std::clamp<int64_t>(entry->page, -1, INT32_MAX));
}

void PDFViewController::loadDefaultPageRotations() {
    m_pageRotations.clear();
    for (int i = 0; i < m_numberOfPages; ++i)
        m_pageRotations.push_back(m_file->ownRotation(i));
}

void PDFViewController::storeDocumentInfo() {
    const std::string stored = m_services.files->RelativePathFromAbsolutePath(m_file->filePath());
    StorePDFSavedEntry(*m_services.defaults, stored, m_currentPage, m_pageRotations, m_flags);
}

void PDFViewController::swapOutSpinnerWithPageNumber(int page) {
    if (m_view != nullptr) {
        m_view->showDocumentViews(m_numberOfPages);
        m_view->setToolbarItems(true, false);
    }
    setCurrentPage(page);
}

// Closing and suspension.

void PDFViewController::closeDocument() {
    if (m_finished)
        return;
    m_finished = true;
    // Only a document that opened has a page and rotations worth remembering.
    if (m_state == State::kOpen)
        storeDocumentInfo();
    m_state = State::kClosed;
    m_file->close();
    if (sentDocument())
        (void)::unlink(m_file->filePath().c_str());
}

void PDFViewController::suspendDocument() {
    if (m_finished)
        return;
    m_finished = true;
    if (m_state == State::kOpen)
        storeDocumentInfo();
    m_state = State::kClosed;
    m_file->close();
}

void PDFViewController::exit() {
    closeDocument();
    Pop();
}

// Save As.

void PDFViewController::saveAsViewDismissed(const std::string& path, bool userDidCancel) {
    if (INavigator* navigator = m_host.Navigator())
        navigator->DismissModal(true);
    if (userDidCancel || path.empty())
        return;
    const std::string oldPath = m_file->filePath();
    if (path == oldPath) {
        // The file is already there: nothing to copy, nothing to announce.
        return;
    }
    const ResultCode rc = m_file->saveFileAs(path);
    if (rc != kResultOk) {
        // The copy failed: the destination and the document are as they were, and the user is
        // told; the sent flag and the title stay, since the file was not saved elsewhere.
        ConsoleLog("PDF::Error saving file: 0x%08X", rc);
        showSaveAsFailedDialog(rc);
        return;
    }
    if (sentDocument())
        (void)::unlink(oldPath.c_str());
    m_flags &= ~uint32_t{8};
    SetTitleFromPath();
}
