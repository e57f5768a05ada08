// The presentation screen's document view as the screen hosts it: the presentation view
// (stagewell-view.h) above the popup toolbar, the slide view's renderer, the notes, the outline's
// scrolling and the navigation bar's controls. It answers the controller (IStagewellDocumentView)
// and runs the navigation commands (StagewellActions) through it.
#pragma once

#include "app/slides/slide-file-renderer.h"
#include "app/slides/stagewell-notes-edit.h"
#include "app/slides/stagewell-outline-input.h"
#include "app/slides/slide-picker-view.h"
#include "app/slides/stagewell-outline-touch-view.h"
#include "app/slides/stagewell-notes.h"
#include "app/slides/stagewell-screen.h"
#include "app/slides/stagewell-toolbar.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointF>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class IDeviceProfile;
class IScheduler;
class IUserDefaults;
class StagewellView;
namespace controls {
class BMPopupToolbarView;
class BMPopupToolbarItem;
struct BMPopupToolbarDelegate;
} // namespace controls

class StagewellDocumentPane : public StagewellDocumentWidget,
                              public StagewellActionsHost,
                              public IStagewellOutlineEditHost,
                              public IStagewellNotesEditHost {
public:
    /// What `scheduler`, `device` and `defaults` point to must outlive the pane; `defaults` may
    /// be null (the notes' state is then not kept).
    StagewellDocumentPane(StagewellScreen& screen, IScheduler& scheduler,
                          const IDeviceProfile& device, IUserDefaults* defaults);
    ~StagewellDocumentPane() override;

    /// The maker RegisterStagewellScreens takes.
    static StagewellDocumentViewMaker Maker(IScheduler& scheduler, const IDeviceProfile& device,
                                            IUserDefaults* defaults);

    // IStagewellDocumentView
    void showDocumentView() override;
    void loadSlide(int index) override;
    void setInOutline(bool inOutline) override;
    bool inOutline() const override;
    uint32_t lastTopLeftCharacter() const override;
    void setLastTopLeftCharacter(uint32_t offset) override;
    void documentWillClose() override;
    void closeToolbarPopup(bool animated) override;
    void updateAfterUndoRedo() override;
    void showUndoneSelection(sgw_view_mode view, int slide, uint32_t end) override;
    void setUndoRedoEnabled(bool canUndo, bool canRedo) override;
    void invalidateOutlineView() override;
    void refreshOutlineText() override;
    void setSpinnerShown(bool shown, bool delayed) override;

    // StagewellDocumentWidget
    /// In the outline, Done (back to the slide of the selection) stands where Back was: without
    /// an on-screen keyboard whose going would bring it, the outline has no other way back.
    std::vector<BarItem> leftBarItems() const override;
    std::vector<BarItem> rightBarItems() const override;

    // StagewellActionsHost
    int numSlides() const override;
    int currentSlideIndex() const override;
    void setCurrentSlideIndex(int index) override;
    ResultCode ensureOutlineSelectionInView() override;
    ResultCode scrollOutlineSelectionOnscreenAndBringToTop(bool toTop) override;
    void showGoToSlideDialog() override;
    ResultCode selectionSlide(int* slide) override;
    bool notesHaveFocus() const override;
    void resignNotesFocus() override;
    void resignOutlineFieldFocus() override;
    bool noteShown() const override;
    void setNoteShown(bool shown, bool animated) override;
    void storeNotesPreference(bool shown) override;
    void handleError(ResultCode code) override;

    // IStagewellOutlineEditHost
    void setOutlineDirty() override;
    void updateUndoRedoControl() override;
    double outlineScrollHeight() const override;
    // IStagewellNotesEditHost
    void showCannotEditNote() override;

    /// The outline's typing and the notes' editing (tests drive them).
    BMPredictiveTextField& outlineField() { return *m_outlineField; }
    StagewellOutlineTextEntry& outlineEntry() { return *m_outlineEntry; }
    StagewellNotesEditor& notesEditor() { return *m_notesEditor; }
    /// Taps, drags and pin drags on the outline, with the loupes.
    StagewellOutlineTouchView& outlineTouch() { return *m_outlineTouch; }
    /// Find mode: the find field in the navigation bar, the options panel, the find items in
    /// the toolbar (Ctrl+F and the toolbar's find item enter it; Done and Escape end it).
    void enterFindMode();
    void exitFindMode();
    QLineEdit* findField() const { return m_findField; }
    QWidget* titleView() const override;
    /// The slide picker (toolbar item 20): a 420 x 480 popover on a tablet, the whole pane on
    /// a phone; null while it is not up.
    void showSlidePicker();
    SlidePickerView* slidePicker() const { return m_picker; }
    /// The outline's edit menu while it is up (null otherwise).
    QMenu* outlineMenu() const { return m_outlineMenu; }
    /// The undo/redo control's segments as last set.
    bool undoEnabled() const { return m_canUndo; }
    bool redoEnabled() const { return m_canRedo; }

    StagewellView* presentationView() const { return m_view; }
    controls::BMPopupToolbarView* toolbarHost() const { return m_host; }
    StagewellActions& actions() { return m_actions; }
    SlideFileRenderer& renderer() { return *m_renderer; }
    /// The one-slide file the slide on show is written to (in the document's scratch folder).
    std::string oneSlidePath() const;
    /// Reads the slide's note into the notes view; the engine's code.
    ResultCode refreshNoteContents();
    const StagewellNote& note() const { return m_note; }
    /// A scroll of the outline ended: the engine scrolls by the same distance.
    void recenterOutlineView();
    QPointF outlineViewOffset() const { return m_outlineViewOffset; }
    /// Device pixels a point of the slide and outline views.
    double viewScale() const override;
    /// The shared zoom view's queries: the screen makes no such view (the slide fits its view,
    /// the outline does not zoom), so they answer 100 % and a zoom's end changes nothing.
    double minZoomPct() const { return 100.0; }
    double maxZoomPct() const { return 100.0; }
    double currentZoomPct() const { return 100.0; }
    void scrollViewDidEndZoomWithScale(double, QPointF) {}

protected:
    void resizeEvent(QResizeEvent* event) override;
    /// Away from the outline, the arrow keys, Page Up and Page Down, Home and End turn the
    /// slides (keys the notes' text takes do not reach here).
    void keyPressEvent(QKeyEvent* event) override;
    /// Away from the outline, each wheel notch turns one slide, down to the next.
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolbar();
    std::shared_ptr<controls::BMPopupToolbarItem> Item(int id);
    void ItemChosen(int tag);
    void ShowToolbarSet(bool outline);
    void SizeRenderer();
    void RefreshBars();
    void WireEditing();
    void WireFind();
    void DismissSlidePicker();
    void ShowOutlineMenu();
    void HideOutlineMenu();

    StagewellScreen& m_screen;
    StagewellDocumentViewController& m_controller;
    IUserDefaults* m_defaults;
    StagewellActions m_actions;
    controls::BMPopupToolbarView* m_host = nullptr;
    StagewellView* m_view = nullptr;
    std::unique_ptr<SlideFileRenderer> m_renderer;
    std::unique_ptr<controls::BMPopupToolbarDelegate> m_toolbarDelegate;
    std::vector<std::shared_ptr<controls::BMPopupToolbarItem>> m_normalItems;
    std::vector<std::shared_ptr<controls::BMPopupToolbarItem>> m_outlineItems;
    std::vector<std::shared_ptr<controls::BMPopupToolbarItem>> m_findItems;
    /// Lives in the navigation bar while find mode lasts; the pane deletes it.
    QPointer<QLineEdit> m_findField;
    QPointer<SlidePickerView> m_picker;
    StagewellNote m_note;
    QPointF m_outlineViewOffset;
    /// Wheel movement not yet a whole notch (touchpads send it in small steps).
    int m_wheelRest = 0;
    bool m_firstPaintSignalled = false;
    std::unique_ptr<StagewellOutlineTextEntry> m_outlineEntry;
    std::unique_ptr<BMPredictiveTextField> m_outlineField;
    std::unique_ptr<StagewellNotesEditor> m_notesEditor;
    std::unique_ptr<StagewellOutlineTouchView> m_outlineTouch;
    QPointer<QMenu> m_outlineMenu;
    /// Where the menu's Select picks the word (the caret, outline points).
    controls::PointF m_outlineMenuPoint;
    bool m_canUndo = false;
    bool m_canRedo = false;
    std::shared_ptr<bool> m_alive;
    IScheduler& m_scheduler;
};
