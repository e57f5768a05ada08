// The spreadsheet screen as the navigator shows it: a widget over the controller
// (gridwell-document-view-controller.h). Until the workbook opens it shows a spinner (tag 101),
// then the grid view (gridwell-document-view.h), which fades in. The document view keeps a record
// of what the controller asked (RecordingGridwellView) beside doing it. The back button closes
// the workbook, and the shell suspends it when the application leaves. Alerts, sheets and the
// password dialog go through the shell's ports.
#pragma once

#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-registration.h"
#include "app/ui/navigation-stack.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CellFormattingViewController;
class CellSortingViewController;
class GridwellCommands;
class GridwellDocumentView;
class GridwellEntry;
class GridwellFindChrome;
class GridwellSend;
class IDocumentHandOver;
class IMailer;
struct GridwellDialogCalls;
class GridwellToolbar;
class UnsupportedFormulaCellsViewController;
class IClipboard;
class QMenu;
class QRectF;
class IGridwellCommandView;
namespace pagewell {
class IEditCommands;
class QtEditMenu;
}
class GridwellView;
class GridwellSheetPickerHost;
class IAlerts;
class IScheduler;
class LoadingSpinner;
namespace grid {
class TileJobQueue;
}
class ScreenFactory;
namespace controls {
class BMPopupToolbarView;
}
struct ShellServices;

/// What the Qt screen needs beyond the controller's services.
struct GridwellScreenWidgetServices {
    /// The controller's services; postToMain and fieldPrompt are filled by the screen when
    /// empty (the event loop, the one-field prompt on the screen's navigator).
    GridwellScreenServices controller;
    /// Required: the spinner and the one-field prompt.
    IScheduler* scheduler = nullptr;
    /// Send and Open In; null: no mail program, no hand-over.
    IMailer* mailer = nullptr;
    IDocumentHandOver* handOver = nullptr;
    /// The system clipboard cut and copy fill; null: the screen's own (Qt's).
    IClipboard* clipboard = nullptr;
};

class GridwellScreen : public QWidget,
                       public Screen,
                       public IRestorableScreen,
                       public IDocumentScreen,
                       public ITitleViewScreen {
public:
    /// Null when the controller cannot be made. What `services` points to must outlive the
    /// screen. The workbook opens (or resumes) when the screen first appears.
    static std::unique_ptr<GridwellScreen> Make(const std::string& path, uint32_t flags,
                                                const GridwellScreenWidgetServices& services);
    ~GridwellScreen() override;

    GridwellDocumentViewController& controller() const { return *m_controller; }
    /// What the controller asked of the document view so far.
    const RecordingGridwellView& documentView() const;
    /// Whether the spinner still shows (the grid has not replaced it).
    bool loading() const;
    /// The grid's view half once the workbook is open, else null.
    GridwellDocumentView* gridView() const;
    /// The view holding the grid above the popup toolbar once the workbook is open, else null.
    controls::BMPopupToolbarView* popupToolbarView() const;

    /// The bar's undo and redo segments take their enabled state from the undo manager. Run
    /// whenever the engine's history may have changed (an edit, an undo or a redo, appearing).
    void updateUndoRedoSelector();
    bool undoEnabled() const { return m_undoEnabled; }
    bool redoEnabled() const { return m_redoEnabled; }
    /// A press on the undo (0) or redo (1) segment.
    void undoRedoPress(int segment);
    /// The undo or redo segment's state changed (the tablet form's own segments follow).
    std::function<void()> undoRedoChanged;
    /// Shows the popup toolbar and the navigation bar again and hides the grid's exit button.
    void exitFullscreenMode();
    bool inFullScreenMode() const { return m_inFullScreenMode; }
    /// Hides the bars and shows the grid's exit button (the toolbar's full-screen command).
    void enterFullscreenMode();
    /// Cell entry over the grid once the workbook is open, else null.
    GridwellEntry* entry() const { return m_entry.get(); }
    /// Find mode once the workbook is open, else null.
    GridwellFindChrome* findChrome() const { return m_find.get(); }
    /// Send and Open In.
    GridwellSend& send() const { return *m_send; }

    // ITitleViewScreen: the find field while find mode lasts.
    QWidget* TitleView() const override;

    // ---- Secondary screens (gridwell-screen-dialogs.cpp) ----
    // Modal on a phone; on a tablet a popover of the dialog's size pointing down at its
    // toolbar button, one at a time. A dialog never closes itself: it reports to the screen,
    // which closes it and shows any error.
    /// The cell formatting dialog over the selection; "Locked File" while unsupported functions
    /// lock the workbook; handleError when the selection's format cannot be read.
    void showCellFormattingView();
    /// The sort dialog over the selection; "Locked File" (0) while locked, "Cannot Sort" for a
    /// single row; the result of reading the selection.
    ResultCode sortSelection();
    /// The list of cells whose formulas use unsupported functions (modal).
    void showUnsupportedFormulasView();
    // The dialogs' results.
    void cellFormattingDone(CellFormattingViewController& dialog, gdw_cell_format* cellFormat,
                            bool cellFormatIsDirty, gdw_number_format* numberFormat,
                            bool numberFormatIsDirty);
    void cellFormattingCancelled(CellFormattingViewController& dialog);
    void cellSortingFinished(CellSortingViewController& dialog, ResultCode code);
    void cellSortingCancelled(CellSortingViewController& dialog);
    void unsupportedFormulaCellsDidSelect(UnsupportedFormulaCellsViewController& list, int sheet,
                                          int row, int column);
    void unsupportedFormulaCellsDone(UnsupportedFormulaCellsViewController& list);
    /// The dialog shown now (modal or popover), else null.
    Screen* dialogScreen() const;
    /// The engine calls the dialogs make; null: the engine's own (tests fail one on purpose).
    void setDialogCalls(const GridwellDialogCalls* calls) { m_dialogCalls = calls; }
    /// The dialogs' engine calls; null: the engine's own.
    const GridwellDialogCalls* dialogCalls() const { return m_dialogCalls; }

    // ---- Toolbar and commands (gridwell-screen-commands.cpp) ----
    /// The popup toolbar's items once the workbook is open, else null.
    GridwellToolbar* toolbar() const { return m_toolbar.get(); }
    /// The formatting, clipboard, row, column, pane and sheet commands once the workbook is
    /// open, else null.
    GridwellCommands* commands() const { return m_commands.get(); }
    /// The edit menu at the selection with Cut, Copy and Paste as the commands allow them;
    /// nothing while the selection is out of sight or a formula-bar editor has the keyboard.
    void showCutCopyPasteMenu();
    /// Where the edit menu points (grid view points); false while the selection is out of
    /// sight.
    bool editMenuTarget(QRectF* out) const;
    QMenu* editMenu() const;
    /// Items the edit menu offers after Cut, Copy and Paste (the tablet form's Format and
    /// Clear): localized titles and their actions. With any, the menu shows even when none of
    /// the commands may run.
    std::vector<std::pair<std::string, std::function<void()>>> editMenuExtras;
    /// A sheet was inserted or deleted (the engine's search has ended); empty: nothing.
    std::function<void()> sheetsChanged;

    // ---- Find and send (gridwell-screen-find.cpp): the toolbar's items call these ----
    /// Find (item 28): find mode starts.
    void showFind();
    /// Find Next (item 29, find mode's one item).
    void doFindNext();
    /// Whether find mode's search field holds text: item 29 is enabled only then.
    bool findFieldHasText() const;
    /// Send (item 7).
    void sendDocument();
    /// Open In... (item 8), anchored on `anchor`: the File group's button in the screen's
    /// coordinates.
    void openIn(const QRectF& anchor);

    // The sheet picker (gridwell-sheet-picker-host.cpp).
    /// Shows the picker modally over the screen; the frozen panes come down while it shows.
    void showSheetPicker();
    /// Shows the picker in insert mode: a sheet is inserted at `index` as it appears. 0.
    int insertSheet(int index);
    /// The picker's results and the grid's part in them.
    GridwellSheetPickerHost& sheetPickerHost();
    IScheduler* scheduler() const { return m_services.scheduler; }
    IAlerts* alerts() const { return m_services.controller.alerts; }
    /// What the popup toolbar holds around the new grid view; empty: the grid view itself.
    std::function<QWidget*(GridwellView* grid, const QRect& frame)> wrapGridView;
    /// The grid was built.
    std::function<void()> gridBuilt;
    /// The grid shows another sheet (the tablet's tabs follow).
    std::function<void(int sheet)> sheetShown;
    /// Before the window turns (its size crosses the diagonal); empty: the phone screen's own
    /// preparations (the function popup hidden, a dialog's popover and the popup toolbar's
    /// group closed).
    std::function<void()> willRotate;
    /// The phone screen's preparations for a rotation.
    void prepareForRotation();
    /// Whether the grid shrinks to what the keyboard leaves (and the popup toolbar hides
    /// meanwhile); set before the workbook opens. The tablet form leaves both as they are.
    bool gridFollowsKeyboard = true;

    // Screen
    std::string ScreenTitle() const override { return m_controller->title(); }
    std::vector<BarItem> LeftBarItems() const override;
    std::vector<BarItem> RightBarItems() const override;
    bool HidesBottomBarWhenPushed() const override { return true; }
    void DidAppear() override;

    // IRestorableScreen, IDocumentScreen
    RestoreType ScreenRestoreType() const override { return RestoreType::kSheetDocument; }
    std::string RestoreString() const override { return FilePath(); }
    std::string FilePath() const override { return m_controller->filePath(); }
    /// The program suspends its screens only when it ends: a password-protected workbook is
    /// closed instead (see GridwellDocumentViewController::closeProtectedDocument).
    ResultCode SuspendDocument() override {
        return m_controller->hasPassword() ? m_controller->closeProtectedDocument()
                                           : m_controller->suspendDocument();
    }
    /// Its unsaved edits are asked about first.
    bool QuitLosesEdits() override { return m_controller->quitLosesEdits(); }
    void AskBeforeQuit(std::function<void(bool closed)> done) override {
        m_controller->askBeforeQuit(std::move(done));
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit GridwellScreen(const GridwellScreenWidgetServices& services);
    /// Cell entry over the grid, made once the grid is built.
    void MakeEntry();
    /// Find mode over the grid, made once the grid is built.
    void MakeFind();
    /// Presents a dialog: a popover at `anchor` (screen points) on a tablet, else modal.
    void PresentDialog(std::unique_ptr<Screen> dialog, const RectF& anchor);
    void DismissDialog();
    /// The frame of the popup toolbar's item `index` in the screen, or the toolbar's middle.
    RectF ToolbarItemRect(int index) const;
    /// The commands and the toolbar's items, made once the grid is built.
    void MakeCommands();
    void MakeCommandKeys();
    class CommandView;
    class MenuCommands;
    class FieldPrompt;
    class View;

    GridwellScreenWidgetServices m_services;
    std::unique_ptr<FieldPrompt> m_prompt;
    std::unique_ptr<View> m_view;
    std::unique_ptr<GridwellDocumentViewController> m_controller;
    std::unique_ptr<LoadingSpinner> m_spinner;
    std::unique_ptr<grid::TileJobQueue> m_tileQueue;
    std::unique_ptr<GridwellEntry> m_entry;
    std::unique_ptr<GridwellFindChrome> m_find;
    std::unique_ptr<GridwellSend> m_send;
    std::unique_ptr<IClipboard> m_ownClipboard;
    std::unique_ptr<IGridwellCommandView> m_commandView;
    std::unique_ptr<GridwellCommands> m_commands;
    std::unique_ptr<pagewell::IEditCommands> m_menuCommands;
    std::unique_ptr<pagewell::QtEditMenu> m_editMenu;
    std::unique_ptr<GridwellToolbar> m_toolbar;
    std::unique_ptr<GridwellSheetPickerHost> m_pickerHost;
    bool m_opened = false;
    bool m_undoEnabled = false;
    bool m_redoEnabled = false;
    bool m_inFullScreenMode = false;
    const GridwellDialogCalls* m_dialogCalls = nullptr;
    /// Whether the dialog shown is the one popover (else modal).
    bool m_dialogPopover = false;
};

/// The screen's services out of the shell's: results posted through the event loop, the
/// application's save-as screen, the shared tile cache, the screen's pixel scale.
GridwellScreenWidgetServices GridwellScreenServicesFrom(const ShellServices& shell);

/// As the shell's form, with services made already (tests give fakes).
void RegisterGridwellScreens(ScreenFactory& factory, const GridwellScreenWidgetServices& services);
