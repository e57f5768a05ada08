// The spreadsheet screen's controller, free of the toolkit. It decides what is opened, on which
// thread, and what the user is told: it opens or resumes the workbook on a worker thread of its
// own (each worker holds its own reference to the file object; its result is queued to the main
// thread and dropped once the controller is gone; the workers are joined when the controller
// goes), keeps the document's suspension record, saves, saves under a new name, suspends and
// closes, and shows the screen's alerts, confirmation sheets and one-field dialogs (password,
// go to cell). It reaches the user through the ports of its services and the document view
// (IGridwellDocumentView), which the grid views implement and tests fake.
//
// The methods are split by concern: creation and the shared helpers
// (gridwell-document-view-controller.cpp), the open decision and the workers
// (gridwell-document-open.cpp), the record and suspension (gridwell-document-suspend.cpp),
// saving and closing (gridwell-document-save.cpp), alerts and dialogs
// (gridwell-document-alerts.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appbase/alerts.h"
#include "appbase/notifications.h"
#include "appbase/sync-services.h"
#include "app/controls/control-geometry.h"
#include "app/document/document-controller.h"
#include "app/files/save-as-screen.h"
#include "app/sheet/gridwell-base-dpi.h"
#include "app/sheet/gridwell-file.h"
// kGridwellBaseDPI, the grid's base resolution at zoom 1 and view scale 1.
#include "app/sheet/gridwell-records.h"
#include "app/sheet/tile-operation.h"
#include "app/ui/navigator.h"
#include "app/ui/quit-answer.h"
#include "app/ui/screen.h"
#include "core/result.h"

class FileUtils;
class IDeviceProfile;
class IUserDefaults;
class NotificationCenter;
class Preferences;
class GridwellCommands;
class GridwellUndoManager;

/// Tags of the screen's alerts, sheets and dialogs.
enum GridwellTag : int {
    kGridwellTagPasswordDialog = 1,
    kGridwellTagInvalidPassword = 2,
    kGridwellTagError = 3,
    kGridwellTagReadOnly = 4,
    kGridwellTagDeleteRow = 6,
    kGridwellTagDeleteColumn = 8,
    kGridwellTagDeleteSheet = 10,
    kGridwellTagInsertSheet = 11,
    kGridwellTagGoToCell = 12,
    kGridwellTagNoDataSheet = 13,
    kGridwellTagUnsupportedFormulas = 14,
    kGridwellTagUnsuspensionConflict = 16,
    kGridwellTagBadTempFiles = 17,
    kGridwellTagUnsavedChanges = 18,
    /// The open left cells out (past column IV or row 65,536): the workbook is read-only.
    kGridwellTagCellsLeftOut = 19,
    kGridwellTagOpenFailed = 1000,
    /// UIUtils' unsaved-changes sheet.
    kGridwellTagUnsavedChangesSheet = 3000,
};

/// Open and resume results the screen acts on.
inline constexpr ResultCode kGridwellPasswordNeeded = 0x07371732;
inline constexpr ResultCode kGridwellWriteProtected = 0x07371736;
inline constexpr ResultCode kGridwellJournalDamaged = 0x0737174C;

/// The go-to-cell popover's size on a tablet.
inline constexpr SizeF kGridwellGoToCellPopoverSize{320, 300};

/// The alerts themselves (texts localized), as the screen shows them.
namespace GridwellAlerts {
/// handleError's table: an editing command's failure; formula errors give the "Invalid Formula"
/// alert of formulaParseError, anything unknown the unexpected-error alert (tag 3).
AlertRequest error(ResultCode code);
/// "Invalid Formula" with the code's message (none for a code without one).
AlertRequest formulaParseError(ResultCode code);
/// Whether handleError passes the code on to handleFormulaParseError.
bool isFormulaError(ResultCode code);
/// The open results' table; none for 0 and for the password code (which asks instead).
std::optional<AlertRequest> openFailure(ResultCode code);
AlertRequest unexpectedErrorOnOpen(ResultCode code);
AlertRequest unsupportedPasswordEncryption();
AlertRequest unsupported2007Password();
AlertRequest fileExceedsLimits();
AlertRequest corruptFile();
AlertRequest unsupportedFileType();
AlertRequest badTempFiles();
AlertRequest unsuspensionConflict();
AlertRequest unsavedChanges();
AlertRequest noDataSheet();
AlertRequest unsupportedFormulas();
/// The open left cells out; `where` names them ("columns IW to KY of sheet "One"").
AlertRequest cellsLeftOut(const std::string& where);
AlertRequest invalidPassword();
AlertRequest readOnlyWarning();
AlertRequest nothingToUndo();
AlertRequest cannotSort();
AlertRequest gotoCellNotVisible();
AlertRequest invalidCellRef();
AlertRequest findNotFound();
/// The delete and insert confirmations (action 3 insert sheet, 4 columns, 5 rows, 6 sheet);
/// none for another action.
std::optional<AlertRequest> delayedAction(int action);
/// UIUtils' unsaved-changes sheet (tag 3000) for a new document or not.
AlertRequest unsavedChangesSheet(bool newDocument);
/// The last cell's reference of a sheet, "IV65536".
std::string lastCellReference();
} // namespace GridwellAlerts

/// A one-field dialog: the password (tag 1) and go-to-cell (tag 12) dialogs.
struct GridwellFieldRequest {
    int tag = 0;
    std::string title;
    std::string prompt;
    std::string placeholder;
    bool secure = false;
    /// Capitalise every character (cell references).
    bool allCaps = false;
    /// Shown in a popover pointing at `anchor` (window points) with `popoverSize`; otherwise
    /// modally, in `modalStyle`.
    bool popover = false;
    RectF anchor;
    SizeF popoverSize;
    ModalPresentationStyle modalStyle = ModalPresentationStyle::FullScreen;
};

/// Shows the one-field dialogs; the Qt form is the one-field prompt (TextEntryViewController).
class IGridwellFieldPrompt {
public:
    using Accept = std::function<void(const std::string& text)>;
    using Cancel = std::function<void()>;
    virtual ~IGridwellFieldPrompt() = default;
    /// Shows the dialog; `accept` gets the text on Done, `cancel` runs on Cancel; the dialog
    /// stays up until Close. Neither runs inside Show.
    virtual void Show(const GridwellFieldRequest& request, Accept accept, Cancel cancel) = 0;
    virtual void Close(bool animated) = 0;
    virtual bool Showing() const = 0;
};

/// What the controller asks of the grid views. Main thread only; calls marked so are made with
/// the file lock held.
class IGridwellDocumentView {
public:
    virtual ~IGridwellDocumentView() = default;
    /// The open succeeded: the grid replaces the spinner.
    virtual void replaceSpinnerWithGridwellView() = 0;
    /// Shows sheet `index` (file locked).
    virtual void setSheet(int index) = 0;
    /// Sets the frozen panes from the workbook (file locked); the engine's result.
    virtual ResultCode restoreFreezePaneInfo() = 0;
    virtual double zoomScale() const = 0;
    virtual GridwellPoint contentOffset() const = 0;
    virtual void setContentOffset(GridwellPoint offset) = 0;
    virtual void setSelection(int firstRow, int firstColumn, int secondRow, int secondColumn) = 0;
    virtual void clearLabelInfoCaches() = 0;
    virtual void updateAfterUndoRedo() = 0;
    /// The open's recalculation ended after the sheet showed: results shown may have changed.
    virtual void workbookRecalculated() = 0;
    /// The list of cells whose formulas use unsupported functions.
    virtual void showUnsupportedFormulasView() = 0;
    virtual void setTitle(const std::string& title) = 0;
};

/// The view as it stands until the grid views come: it records what it was asked.
class RecordingGridwellView : public IGridwellDocumentView {
public:
    void replaceSpinnerWithGridwellView() override { log.push_back("replaceSpinner"); }
    void setSheet(int index) override {
        sheet = index;
        log.push_back("setSheet " + std::to_string(index));
    }
    ResultCode restoreFreezePaneInfo() override {
        log.push_back("restoreFreezePaneInfo");
        return freezeResult;
    }
    double zoomScale() const override { return zoom; }
    GridwellPoint contentOffset() const override { return offset; }
    void setContentOffset(GridwellPoint point) override {
        offset = point;
        log.push_back("setContentOffset");
    }
    void setSelection(int r1, int c1, int r2, int c2) override {
        selection = {r1, c1, r2, c2};
        log.push_back("setSelection");
    }
    void clearLabelInfoCaches() override { log.push_back("clearLabelInfoCaches"); }
    void updateAfterUndoRedo() override { log.push_back("updateAfterUndoRedo"); }
    void workbookRecalculated() override { log.push_back("workbookRecalculated"); }
    void showUnsupportedFormulasView() override { log.push_back("showUnsupportedFormulasView"); }
    void setTitle(const std::string& text) override { title = text; }

    std::vector<std::string> log;
    int sheet = -1;
    double zoom = 1.0;
    GridwellPoint offset;
    std::optional<std::array<int, 4>> selection;
    ResultCode freezeResult = 0;
    std::string title;
};

/// Hands a task to the main thread from any thread, without waiting for it.
using GridwellMainThreadPoster = DocumentMainThreadPoster;

/// What the spreadsheet screen uses of the application besides what every document screen does
/// (without a center it has no undo manager either). Pointers that may be null say so.
struct GridwellScreenServices : DocumentScreenServices {
    /// Required: the password and go-to-cell dialogs.
    IGridwellFieldPrompt* fieldPrompt = nullptr;
    /// Drops every cached tile (the tile cache's invalidateAll); empty: nothing cached.
    std::function<void()> invalidateTiles;
    /// The current locale identifier ("es_MX"); empty: LC_ALL, LC_MESSAGES or LANG.
    std::string localeIdentifier;
    /// The screen's pixel scale (1 or 2).
    double viewScale = 1.0;
    /// The engine's calls as the file objects make them; null: the engine's own.
    const GridwellEngineCalls* engine = nullptr;
};

/// The flags that make a document read-only in effect: read-only, new, handed over.
inline constexpr uint32_t kGridwellReadOnlyMask = 0xB;

class GridwellDocumentViewController : public DocumentController {
public:
    enum class State { kCreated, kAsking, kLoading, kOpen, kSuspended, kClosed };

    /// The controller of `host` for the workbook at `filePath` (absolute) opened with `flags`;
    /// bit 1 is added when the file is not writable. Null when the file object cannot be made
    /// or a required service is missing. What `services` points to must outlive it.
    static std::unique_ptr<GridwellDocumentViewController>
    initWithFilePath(const std::string& filePath, uint32_t flags,
                     const GridwellScreenServices& services, Screen& host);
    ~GridwellDocumentViewController() override;

    void setDocumentView(IGridwellDocumentView* view) { m_view = view; }
    IGridwellDocumentView* documentView() const { return m_view; }

    /// The screen is about to show (again): the sync server hears that a document shows.
    void viewWillAppear();

    // Opening (gridwell-document-open.cpp).
    /// Decides between opening, resuming and asking, and starts it.
    void openDocument();
    void openDidFinish(ResultCode result);
    void unsuspendDidFinish(ResultCode result);
    /// The finishing worker's result: results shown are drawn again, or the failure reported.
    void recalculationDidFinish(ResultCode result, bool recalculated);
    /// Sets the engine's locale and its strings (file locked by the caller).
    ResultCode setEngineLocale();
    /// The nearest sheet at or after `sheet` (else before it) that is not a chart sheet; -1
    /// when every sheet is one.
    int findDisplayableSheetNear(int sheet);

    // The record and suspension (gridwell-document-suspend.cpp).
    void restoreSuspendedState();
    void saveSuspensionPrefs() override;
    /// Drops the record of the screen's folder.
    void resetSuspensionPrefs();
    /// Writes the record, then suspends the engine; 0x07370009 when nothing is open.
    ResultCode suspendDocument();
    /// The program ends with a password-protected workbook open: it is closed instead of
    /// suspended, so that nothing of it outlives the program in the clear (the journal of its
    /// edits holds the typed cells as they stand). Unsaved edits are first saved into the file,
    /// encrypted, when that needs no question (a writable workbook that has its file and
    /// nothing left out); otherwise they go with it. Its record goes too: the screen, restored
    /// at the next start, opens the file afresh and asks for the password again. 0x07370009
    /// when nothing is open.
    ResultCode closeProtectedDocument();
    /// Ending the program would lose this workbook's edits (a password-protected workbook with
    /// unsaved changes is closed, not suspended), so the user is asked first.
    bool quitLosesEdits();
    /// The back button's close for a program about to end: the unsaved-changes sheet (Save the
    /// default). `done` gets true once the workbook is closed (saved or discarded), false when
    /// it stays open (Cancel, a failed or cancelled save).
    void askBeforeQuit(std::function<void(bool closed)> done);

    // Saving and closing (gridwell-document-save.cpp).
    ResultCode saveDocument();
    void saveDocumentAs() override;
    void closeDocument();
    void forceCloseDocument() override;

    // Alerts and dialogs (gridwell-document-alerts.cpp).
    void handleError(ResultCode code);
    /// A failed save's answer: as handleError, but a full disk is told as the save that did not
    /// fit (the workbook stays open with its edits).
    void handleSaveError(ResultCode code);
    void handleFormulaParseError(ResultCode code);
    void showPasswordDialog();
    void showGoToCellDialog();
    void showReadOnlyWarning() override;
    void showDelayedActionAlert(int action);
    /// The same confirmation as an action sheet pointing at `anchor` (window points); the
    /// answers go where the plain one's go. An unknown action is logged and gets a sheet with
    /// only "Cancel" (no tag).
    void showDelayedActionAlert(int action, const RectF& anchor);
    /// Every answer of the screen's alerts and sheets, by tag.
    void alertAnswered(int tag, int buttonIndex);

    /// The commands that go to cell and delete rows, columns and sheets once confirmed; null
    /// (before the grid is built): nothing happens.
    void setCommands(GridwellCommands* commands) { m_commands = commands; }
    /// Moves the selection to a typed reference; 0 when done.
    ResultCode goToCell(const std::string& reference);
    void performCurrentDelayedAction(int action);
    /// Where a confirmed action goes first; true: done there (the tablet form deletes a sheet
    /// through its tabs). Empty: the commands.
    std::function<bool(int action)> delayedActionHandler;
    /// A new sheet at `index`, named by the user: through insertSheetHandler (the sheet picker
    /// in insert mode, or the tablet's tabs); a locked workbook says why instead.
    void insertSheet(int index);
    /// The list of the cells whose formulas lock the workbook, through the view.
    void showUnsupportedFormulasView();

    // What the tests and the views read.
    State state() const { return m_state; }
    const std::shared_ptr<GridwellFile>& file() const { return m_file; }
    GridwellUndoManager* undoManager() const { return m_undoManager.get(); }
    int sheetNumber() const { return m_sheetNumber; }
    bool hasUnsupportedFormulas() const { return m_hasUnsupportedFormulas; }
    /// Whether the workbook takes no edits: functions the engine cannot compute lock it, or it
    /// left cells out as it opened (no save can keep them, so an edit could only be lost).
    bool editingLocked() const { return m_hasUnsupportedFormulas || !m_cellsLeftOut.empty(); }
    /// Says why an edit was refused: "Locked File", or "Read Only" naming what was left out.
    void showLockedAlert();
    /// What the open left out, in words (empty: nothing).
    const std::string& cellsLeftOut() const { return m_cellsLeftOut; }
    bool tablet() const;
    GridwellRecords& Records() { return *m_records; }
    /// The sheet the grid shows changed outside the controller (the sheet picker, the tabs).
    void setSheetNumber(int sheet) { m_sheetNumber = sheet; }
    /// Shows `sheet` (negative: nothing happens). Every switch after the open goes through
    /// here (find, a deletion, the unsupported-formula list, the picker and the tabs), so the
    /// sheet a suspension records is the one on screen.
    void showSheet(int sheet);
    /// Where insertSheet goes: the screen's sheet picker in insert mode (the tablet inserts
    /// through its tabs); empty: nothing.
    std::function<void(int index)> insertSheetHandler;

private:
    GridwellDocumentViewController(const GridwellScreenServices& services, Screen& host);

    /// kFinish: the rest of an open (dependency list and recalculation) once the sheet shows.
    enum class Worker { kOpen, kResume, kFinish };
    void StartWorker(Worker worker, const gdw_file_signature& signature);
    bool ReplaceFile(const std::string& path, const std::string& folder);
    void ReopenRecorded();
    void DropRecordAndOpen();
    void DropGoneRecords();
    void ShowAlert(const AlertRequest& request);
    void AcceptPassword(const std::string& text);
    void AcceptGoToCell(const std::string& text);
    void CloseGoToCell();
    ClosingSave saveBeforeClosing() override;
    void InsertSheetAnswered(int buttonIndex);
    void SetTitleFromPath() override;
    ResultCode saveUnder(const std::string& path) override;
    void saveAsNotDone(ResultCode failure) override;
    NotificationCenter* savedCenter() override { return m_services.center; }
    void PostSaved(const std::string& path, std::optional<bool> wasNew);
    void Pop();

    DocumentFile& document() const override { return *m_file; }
    ResultCode engineFileChanged(bool* changed) override;
    /// A locked workbook (editingLocked) has no unsaved changes.
    bool editsRefused() const override { return editingLocked(); }

    GridwellScreenServices m_services;
    IGridwellDocumentView* m_view = nullptr;
    std::unique_ptr<GridwellRecords> m_records;
    std::shared_ptr<GridwellFile> m_file;
    /// Open and resume workers, joined when the screen goes: a worker holding the last file
    /// object must not release it after the process has begun to exit.
    std::vector<std::thread> m_workers;
    /// The record the last open decision resumed or asked about.
    std::optional<GridwellRecord> m_record;
    std::unique_ptr<GridwellUndoManager> m_undoManager;
    GridwellCommands* m_commands = nullptr;
    std::vector<NotificationCenter::ObserverId> m_observers;
    int m_sheetNumber = -1;
    bool m_hasUnsupportedFormulas = false;
    std::string m_cellsLeftOut;
    State m_state = State::kCreated;
};
