// Deciding how the spreadsheet screen opens its workbook, the two workers that open and resume
// it off the main thread, and what their results do on the main thread.
#include "app/sheet/find-options-preferences.h"
#include "app/sheet/gridwell-document-view-controller.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "appbase/console-log.h"
#include "appbase/notifications.h"
#include "app/sheet/grid/header-helper.h"
#include "app/sheet/gridwell-entry-references.h"
#include "app/sheet/gridwell-locale.h"
#include "app/sheet/gridwell-undo-manager.h"
#include "app/sheet/sheet-names.h"
#include "app/shell/undo-manager.h"
#include "app/ui/screen-factory.h"
#include "core/scratch.h"

namespace gridwell_open {

std::string LocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "en_US";
}

std::string CellsLeftOut(GridwellFile& file) {
    std::lock_guard<GridwellFile> hold(file);
    uint32_t count = 0;
    if (gdw_get_sheet_count(file.file(), &count) != kResultOk)
        return {};
    const auto span = [](const char* one, const char* many, const std::string& first,
                         const std::string& last) {
        return first == last ? std::string(one) + " " + first
                             : std::string(many) + " " + first + " to " + last;
    };
    std::vector<std::string> parts;
    for (uint32_t sheet = 0; sheet < count && sheet < 0x7FFFFFFF; ++sheet) {
        gdw_left_out out{};
        if (gdw_file_left_out(file.file(), static_cast<int32_t>(sheet), &out) != kResultOk ||
            (out.col_cells == 0 && out.row_cells == 0))
            continue;
        std::string part;
        if (out.col_cells > 0)
            part = span("column", "columns",
                        HeaderHelper::columnLabel(static_cast<int>(out.first_col)),
                        HeaderHelper::columnLabel(static_cast<int>(out.last_col)));
        if (out.row_cells > 0)
            part += (part.empty() ? "" : " and ") +
                    span("row", "rows", std::to_string(uint64_t(out.first_row) + 1),
                         std::to_string(uint64_t(out.last_row) + 1));
        std::u16string name;
        (void)ReadSheetName(file, static_cast<int>(sheet), &name);
        parts.push_back(part + " of sheet \u201C" + gridwell_entry::toUtf8(name) + "\u201D");
    }
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

} // namespace gridwell_open

void GridwellDocumentViewController::DropGoneRecords() {
    // A record whose folder is gone (an encrypted workbook's, swept after a crash) has nothing
    // left to resume: it goes without a word.
    for (const DocumentRecord& record : Records().All()) {
        std::error_code error;
        if (!std::filesystem::is_directory(record.folder, error))
            Records().Remove(record.folder);
    }
}

void GridwellDocumentViewController::viewWillAppear() {
    announceDocumentShowing(m_services);
}

void GridwellDocumentViewController::openDocument() {
    if (m_state == State::kClosed)
        return;
    DropGoneRecords();
    // A record another live owner holds is not ours to use.
    const OpenDecision decision = decideOpen(Records().All());
    m_record.reset();
    if (decision.record)
        m_record = Records().ForFolder(decision.record->folder);
    if (decision.step == OpenDecision::Step::kAsk && m_record) {
        m_state = State::kAsking;
        ShowAlert(GridwellAlerts::unsavedChanges());
        return;
    }
    if (decision.step != OpenDecision::Step::kResume || !m_record) {
        StartWorker(Worker::kOpen, {});
        return;
    }
    if (m_record->base.folder != m_file->folder() &&
        !ReplaceFile(m_record->base.path, m_record->base.folder)) {
        // The recorded folder cannot be taken (another owner holds it): open afresh.
        m_record.reset();
        StartWorker(Worker::kOpen, {});
        return;
    }
    StartWorker(Worker::kResume, GridwellSignatureFromBytes(m_record->base.signature));
}

bool GridwellDocumentViewController::ReplaceFile(const std::string& path,
                                                 const std::string& folder) {
    GridwellFile::Options options;
    options.recents = m_services.preferences;
    options.engine = m_services.engine;
    options.folder = folder;
    std::shared_ptr<GridwellFile> replaced = GridwellFile::initWithFile(path, options);
    if (replaced == nullptr || (!folder.empty() && replaced->folder() != folder))
        return false;
    // The object that never opened lets its engine and its folder go with it.
    m_file = std::move(replaced);
    return true;
}

void GridwellDocumentViewController::ReopenRecorded() {
    if (!m_record) {
        openDocument();
        return;
    }
    const GridwellRecord record = *m_record;
    if (!ReplaceFile(record.base.path, record.base.folder)) {
        Records().Remove(record.base.folder);
        m_record.reset();
        openDocument();
        return;
    }
    // The recorded workbook comes with its own flags (new, handed over, read-only), not with
    // the ones of the document this screen was made for: a screen made for a new file would
    // otherwise delete the user's real file at close.
    m_flags = static_cast<uint32_t>(record.base.flags) | kDocumentOpenResume;
    SetTitleFromPath();
    openDocument();
}

void GridwellDocumentViewController::DropRecordAndOpen() {
    if (m_record) {
        const GridwellRecord record = *m_record;
        m_record.reset();
        Records().Remove(record.base.folder);
        const gdw_file_signature signature = GridwellSignatureFromBytes(record.base.signature);
        if (record.base.folder == m_file->folder()) {
            // The object works in the dropped folder: its edits are given up with it, and a
            // fresh object opens the saved workbook.
            const std::string path = filePath();
            (void)m_file->discardSuspended(signature);
            (void)ReplaceFile(path, "");
        } else {
            GridwellFile::Options options;
            options.engine = m_services.engine;
            options.folder = record.base.folder;
            if (std::shared_ptr<GridwellFile> other =
                    GridwellFile::initWithFile(record.base.path, options);
                other != nullptr && other->folder() == record.base.folder)
                (void)other->discardSuspended(signature);
        }
    } else {
        resetSuspensionPrefs();
    }
    m_flags &= ~uint32_t(kDocumentOpenResume);
    openDocument();
}

void GridwellDocumentViewController::StartWorker(Worker worker,
                                                 const gdw_file_signature& signature) {
    if (worker == Worker::kFinish) {
        // The sheet shows meanwhile; input reaches the engine under the file's lock, so it
        // waits for the recalculation, or (coming first) has the engine finish the open itself.
        std::shared_ptr<GridwellFile> file = m_file;
        std::weak_ptr<bool> alive = m_alive;
        GridwellMainThreadPoster post = m_services.postToMain;
        m_workers.emplace_back([this, file, alive, post]() {
            bool recalculated = false;
            const ResultCode result = file->finishOpen(&recalculated);
            post([this, file, alive, result, recalculated] {
                if (alive.expired() || file != m_file)
                    return;
                recalculationDidFinish(result, recalculated);
            });
        });
        return;
    }
    m_state = State::kLoading;
    std::shared_ptr<GridwellFile> file = m_file;
    IUserDefaults* defaults = m_services.defaults;
    m_workers.emplace_back(documentWorker(
        file, m_services.postToMain,
        [worker, file, signature, defaults](const std::string* typed) {
            // A workbook opened afresh starts with the find options' defaults; a resumed one
            // keeps what the user chose (the store is safe to use from this thread).
            if (worker == Worker::kOpen)
                GDWFindPreferences::setDefaultPreferences(*defaults);
            return worker == Worker::kOpen ? file->openFile(typed)
                                           : file->unsuspendFile(signature, typed);
        },
        [this, worker](ResultCode result) {
            if (worker == Worker::kOpen)
                openDidFinish(result);
            else
                unsuspendDidFinish(result);
        }));
}

ResultCode GridwellDocumentViewController::setEngineLocale() {
    const std::string identifier = m_services.localeIdentifier.empty()
                                       ? gridwell_open::LocaleFromEnvironment()
                                       : m_services.localeIdentifier;
    return GridwellSetEngineLocale(*m_file, identifier);
}

void GridwellDocumentViewController::openDidFinish(ResultCode result) {
    if (m_state == State::kClosed)
        return;
    if (result != kResultOk) {
        ConsoleLog("OSTX: %s  ($%08lX)", "Opening the workbook failed",
                   static_cast<unsigned long>(result));
        if (result == kGridwellPasswordNeeded) {
            if (!m_currentPassword)
                showPasswordDialog();
            else
                ShowAlert(GridwellAlerts::invalidPassword());
            return;
        }
        m_state = State::kAsking;
        if (const std::optional<AlertRequest> alert = GridwellAlerts::openFailure(result))
            ShowAlert(*alert);
        return;
    }
    if (!m_file->fileOpen())
        return;
    m_state = State::kOpen;
    if (m_services.invalidateTiles)
        m_services.invalidateTiles();
    bool noDataSheet = false;
    {
        std::lock_guard<GridwellFile> hold(*m_file);
        gdw_file* engine = m_file->file();
        (void)setEngineLocale();
        bool locked = false;
        if (gdw_locked_by_unsupported_feature(engine, &locked) == kGridwellWriteProtected)
            m_flags |= kDocumentOpenReadOnly;
        m_hasUnsupportedFormulas = locked;
        m_cellsLeftOut = gridwell_open::CellsLeftOut(*m_file);
        if (m_hasUnsupportedFormulas)
            showUnsupportedFormulasView();
        uint32_t active = 0;
        (void)gdw_get_active_sheet(engine, &active);
        const int sheet =
            findDisplayableSheetNear(static_cast<int>(std::min<uint32_t>(active, 0x7FFFFFFF)));
        if (sheet < 0) {
            noDataSheet = true;
        } else {
            m_sheetNumber = sheet;
            if (m_view != nullptr) {
                m_view->replaceSpinnerWithGridwellView();
                m_view->setSheet(sheet);
            }
            if (m_services.center != nullptr) {
                m_undoManager = std::make_unique<GridwellUndoManager>(*m_services.center, m_file);
            }
        }
        const ResultCode freeze = m_view != nullptr ? m_view->restoreFreezePaneInfo() : kResultOk;
        if (!noDataSheet && freeze == kResultOk) {
            const double zoom = m_view != nullptr ? m_view->zoomScale() : 1.0;
            const double scale = m_services.viewScale > 0 ? m_services.viewScale : 1.0;
            gdw_cell_reference cell{};
            int32_t x = 0;
            int32_t y = 0;
            if (gdw_set_dpi(engine, static_cast<int32_t>(zoom * kGridwellBaseDPI * scale)) ==
                    kResultOk &&
                gdw_get_saved_sheet_view_offset(engine, m_sheetNumber, &cell) == kResultOk &&
                gdw_get_cell_bounds_from_reference(engine, m_sheetNumber, &cell, &x, &y, nullptr,
                                                   nullptr) == kResultOk &&
                m_view != nullptr)
                m_view->setContentOffset({x / scale, y / scale});
        }
    }
    if (noDataSheet) {
        // Only chart sheets: nothing to show, and the alert's OK closes the screen.
        m_state = State::kAsking;
        ShowAlert(GridwellAlerts::noDataSheet());
        return;
    }
    if (!m_cellsLeftOut.empty())
        ShowAlert(GridwellAlerts::cellsLeftOut(m_cellsLeftOut));
    if (m_undoManager != nullptr && m_services.center != nullptr) {
        GridwellUndoManager* manager = m_undoManager.get();
        std::weak_ptr<bool> alive = m_alive;
        for (const char* name :
             {kUndoManagerDidUndoChangeNotification, kUndoManagerDidRedoChangeNotification}) {
            m_observers.push_back(
                m_services.center->AddObserver(name, manager, [this, alive](const Notification& n) {
                    if (alive.expired())
                        return;
                    // A failed step changes nothing on screen: it is only reported.
                    auto code = n.userInfo.find(kUndoRedoErrorKey);
                    if (code != n.userInfo.end() && code->second.AsInt() != 0) {
                        handleError(static_cast<ResultCode>(code->second.AsInt()));
                        return;
                    }
                    if (m_view != nullptr)
                        m_view->updateAfterUndoRedo();
                }));
        }
    }
    restoreSuspendedState();
    saveSuspensionPrefs();
    SetTitleFromPath();
    // The dependency list and the recalculation once the first screen is drawn: the task is
    // posted behind the paint the sheet asked for.
    if (!m_services.postToMain)
        return;
    std::weak_ptr<bool> alive = m_alive;
    std::shared_ptr<GridwellFile> file = m_file;
    m_services.postToMain([this, alive, file] {
        if (alive.expired() || file != m_file || m_state != State::kOpen)
            return;
        StartWorker(Worker::kFinish, {});
    });
}

void GridwellDocumentViewController::recalculationDidFinish(ResultCode result, bool recalculated) {
    if (m_state == State::kClosed)
        return;
    if (result != kResultOk) {
        handleError(result);
        return;
    }
    if (recalculated && m_view != nullptr)
        m_view->workbookRecalculated();
}

void GridwellDocumentViewController::unsuspendDidFinish(ResultCode result) {
    if (m_state == State::kClosed)
        return;
    if (result == kGridwellPasswordNeeded) {
        // Bit 4 stays, so that the entered password retries the resumption.
        if (!m_currentPassword)
            showPasswordDialog();
        else
            ShowAlert(GridwellAlerts::invalidPassword());
        return;
    }
    m_flags &= ~uint32_t(kDocumentOpenResume);
    switch (result) {
    case kResultOk:
        // The suspended document's flags replace the bare 4 the restored screen was made with.
        if (m_record)
            m_flags = static_cast<uint32_t>(m_record->base.flags) & ~uint32_t(kDocumentOpenResume);
        openDidFinish(kResultOk);
        return;
    case kErrGdwJournalMissing:
    case kGridwellJournalDamaged:
        m_state = State::kAsking;
        ShowAlert(GridwellAlerts::badTempFiles());
        return;
    case kErrGdwFileChanged:
        m_state = State::kAsking;
        ShowAlert(GridwellAlerts::unsuspensionConflict());
        return;
    default:
        handleError(result);
        return;
    }
}
