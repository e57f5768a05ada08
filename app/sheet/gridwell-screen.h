// The spreadsheet screen as the navigator shows it: a widget over the controller
// (gridwell-document-view-controller.h). Until the workbook opens it shows a spinner (tag 101),
// then the grid view (gridwell-document-view.h), which fades in. The document view keeps a record
// of what the controller asked (RecordingGridwellView) beside doing it. The back button closes
// the workbook, and the shell suspends it when the application leaves. Alerts, sheets and the
// password dialog go through the shell's ports.
#pragma once

#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-registration.h"
#include "app/ui/restorable-screen.h"
#include "app/ui/screen.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class GridwellDocumentView;
class GridwellEntry;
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
};

class GridwellScreen : public QWidget,
                       public Screen,
                       public IRestorableScreen,
                       public IDocumentScreen {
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
    /// Shows the popup toolbar and the navigation bar again and hides the grid's exit button.
    void exitFullscreenMode();
    bool inFullScreenMode() const { return m_inFullScreenMode; }
    /// Hides the bars and shows the grid's exit button (the toolbar's full-screen command).
    void enterFullscreenMode();
    /// Cell entry over the grid once the workbook is open, else null.
    GridwellEntry* entry() const { return m_entry.get(); }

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
    ResultCode SuspendDocument() override { return m_controller->suspendDocument(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit GridwellScreen(const GridwellScreenWidgetServices& services);
    /// Cell entry over the grid, made once the grid is built.
    void MakeEntry();
    class FieldPrompt;
    class View;

    GridwellScreenWidgetServices m_services;
    std::unique_ptr<FieldPrompt> m_prompt;
    std::unique_ptr<View> m_view;
    std::unique_ptr<GridwellDocumentViewController> m_controller;
    std::unique_ptr<LoadingSpinner> m_spinner;
    std::unique_ptr<grid::TileJobQueue> m_tileQueue;
    std::unique_ptr<GridwellEntry> m_entry;
    std::unique_ptr<GridwellSheetPickerHost> m_pickerHost;
    bool m_opened = false;
    bool m_undoEnabled = false;
    bool m_redoEnabled = false;
    bool m_inFullScreenMode = false;
};

/// The screen's services out of the shell's: results posted through the event loop, the
/// application's save-as screen, the shared tile cache, the screen's pixel scale.
GridwellScreenWidgetServices GridwellScreenServicesFrom(const ShellServices& shell);

/// As the shell's form, with services made already (tests give fakes).
void RegisterGridwellScreens(ScreenFactory& factory, const GridwellScreenWidgetServices& services);
