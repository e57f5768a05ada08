// Cell entry on the spreadsheet screen: the formula bar's text entry over the grid view's two
// editors, the grid keyboard (typing over cells starts an edit, keys move the selection),
// references picked on the grid and functions inserted while a formula is typed, the function
// callout, the function catalogue, and the touch gestures over the grid panes and headers
// (selection by touch or mouse, autoscroll near the edges, resizing rows and columns from a
// header boundary). It sits between the grid view and the screen's view half: it is the grid
// view's delegate (passing every report on to the view half) and the delegate of every touch
// view over the grid.
//
// The methods are split by concern: the formula bar (gridwell-entry-text.cpp), references,
// functions and the callout (gridwell-entry-formula.cpp), the grid keyboard
// (gridwell-entry-keyboard.cpp), gestures and autoscroll (gridwell-entry-gestures.cpp).
// Main thread only; every engine call under the file's lock.
#pragma once

#include "app/controls/caret-views.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-entry-references.h"
#include "app/sheet/gridwell-gestures.h"
#include "app/sheet/gridwell-keyboard.h"
#include "core/result.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FunctionCalloutView;
class FunctionCatalogueView;
class GridwellDocumentView;
class GridwellFile;
class IDeviceProfile;
class IScheduler;

class QKeyEvent;

struct GridwellEntryServices {
    /// Required: deferred editor switches, the callout's animations, autoscroll ticks.
    IScheduler* scheduler = nullptr;
    /// Null: a phone without an on-screen keyboard.
    const IDeviceProfile* device = nullptr;
    /// Failures of editing commands (the screen's handleError).
    std::function<void(ResultCode)> handleError;
    /// The workbook takes no edits (formulas with unsupported functions, cells left out as it
    /// opened): no edit starts.
    std::function<bool()> locked;
    /// The alert that says why the workbook is locked.
    std::function<void()> showLockedFile;
    /// The find bar is up: taps and drags on the grid do nothing.
    std::function<bool()> inFindMode;
    /// The tap on the one selected cell and the end of a range drag (comes with the edit menu).
    std::function<void()> showCutCopyPasteMenu;
    /// The navigation bar's items changed (Cancel and Done while editing).
    std::function<void()> barsChanged;
    /// Suspends and resumes the tile queue.
    std::function<void(bool suspended)> setTileQueueSuspended;
    /// The view the keyboard's rectangle is taken in (the screen's root view); null: the grid
    /// view.
    QWidget* keyboardRoot = nullptr;
    /// The root view's toolbar hides while the keyboard covers part of the screen, and in
    /// full-screen mode.
    std::function<void(bool hidden)> setToolbarHidden;
    /// False: the keyboard's coming and going change nothing (the grid keeps its size, the
    /// toolbar stays).
    bool followsKeyboard = true;
    std::function<bool()> inFullScreenMode;
    /// Where the callout goes and the navigation bar's frame there; null: the grid view, with
    /// the formula bar's frame.
    QWidget* calloutHost = nullptr;
    std::function<QRectF()> navigationBarFrame;
    /// The application's localized strings for the catalogue; empty: the English texts.
    std::function<std::string(const std::string&)> localize;
};

class GridwellEntry : public QObject, public GridwellViewDelegate {
public:
    /// Who takes the keyboard: the grid (the screen itself), one of the bar's editors, or
    /// nothing (another control, or the screen is not shown).
    enum class Responder { kNone, kGrid, kField, kView };

    /// Ties itself to `view`'s grid view and editors; `view` and what `services` points to
    /// must outlive it.
    GridwellEntry(GridwellDocumentView& view, std::shared_ptr<GridwellFile> file,
                  const GridwellEntryServices& services);
    ~GridwellEntry() override;

    GridwellView& sheetView() const;
    GridwellDocumentView& documentView() const { return m_view; }
    Responder responder() const { return m_responder; }
    /// The grid takes the keyboard (after Done, Cancel, when the screen appears).
    void becomeFirstResponder();
    /// The screen is left: an edit in progress is cancelled.
    void resignFirstResponder();

    // ---- Text entry (gridwell-entry-text.cpp) ----
    ResultCode commitEditing();
    void doneEditing();
    void cancelEditing();
    ResultCode resetFormulaBarTextAndKeyboard(bool setKeyboard);
    /// The selection moved or the cells changed from elsewhere (find, a restored state, undo):
    /// the bar shows the active cell's contents, unless one of its editors is in use.
    void showActiveCell();
    bool handleReturn();
    bool handleTab();
    bool isFormulaBarFirstResponder() const;
    bool isFormulaBarInFormulaMode() const;
    void setTextEditingToView();
    void setTextEditingToField();
    bool textWillFitInOneLine(const QString& text) const;
    /// Whether the bar shows Cancel and Done in the navigation bar.
    bool editingButtonsShown() const { return m_editingButtons; }
    void setNavigationButtonsForFormulaEditing(bool editing);
    bool textFieldShouldBeginEditing() const;
    /// The keyboard reactions. They follow the focus: an editor of the bar taking it shows the
    /// device profile's keyboard rectangle (none on a desktop: nothing covered), the focus
    /// leaving both hides it. `endFrameInWindow` is in the window's coordinates.
    void keyboardDidShow(const QRectF& endFrameInWindow);
    void keyboardWillHide();
    /// The part of the root view the keyboard covers (its coordinates); empty when none.
    QRectF keyboardRect() const { return m_keyboardRect; }
    bool keyboardUp() const { return m_keyboardUp; }
    /// The keyboard type last chosen for each editor (0 default, 2 numbers and punctuation).
    int fieldKeyboardType() const { return m_fieldKeyboard; }
    int viewKeyboardType() const { return m_viewKeyboard; }
    /// The collapsed field's size, recorded at every layout.
    QSizeF textFieldSize() const { return m_textFieldSize; }
    /// The find field's delegate operations; the find bar itself is GridwellFind's
    /// (gridwell-find.h), which keeps its own record of a changed find text.
    bool findTextChanged() const { return m_findTextChanged; }
    void findFieldChanged() { m_findTextChanged = true; }
    std::function<void()> dismissFindKeyboard;

    // ---- References, functions and the callout (gridwell-entry-formula.cpp) ----
    gridwell_entry::TextRange insertCellReference(const QRectF& rect);
    void removeTapCellReference();
    void insertFunctionText(const std::string& signature);
    void updateFunctionPopup();
    void hideFunctionPopup();
    FunctionCalloutView* functionPopup() const;
    gridwell_entry::TextRange tapCellReference() const { return m_tapCellReference; }
    /// Lower-case name to signature, from the catalogue's "All" list (built on first use).
    const std::map<std::string, std::string>& functionDefinitions();

    // ---- The catalogue ----
    void gridwellViewDidPressInsertFunction(GridwellView& view) override;
    void insertFunctionCategoryViewController(const std::string& signature);
    void insertFunctionCategoryViewControllerCancelled();
    FunctionCatalogueView* functionCatalogue() const;
    QDialog* functionCatalogueDialog() const { return m_catalogueDialog; }
    gridwell_entry::TextRange insertFunctionSelection() const { return m_insertFunctionSelection; }

    // ---- The grid keyboard (gridwell-entry-keyboard.cpp) ----
    SheetTextExtent extent() const;
    void insertText(const QString& text);
    void deleteBackward();
    /// The Delete key: the selection's contents cleared as the toolbar's Clear Cell clears them.
    void clearSelectedCells();
    SheetTextRange selectedTextRange();
    void setSelectedTextRange(const SheetTextRange& range);
    SheetTextPosition closestPositionToPoint(const QPointF& point);
    /// A key typed while the grid has the keyboard; whether it was taken.
    bool gridKeyPress(QKeyEvent* event);

    // ---- Gestures (gridwell-entry-gestures.cpp) ----
    /// The delegate every touch view over the grid reports to.
    controls::TouchDetectingViewDelegate* touchDelegate() { return &m_touch; }
    /// A tap's point in the content coordinates of `view`'s pane or header.
    void singleTap(QWidget* view, QPointF point);
    void doubleTap(QWidget* view, QPointF point);
    /// A drag's points as `view` (a touch view over the visible area) reports them: what
    /// selects or resizes is taken into the content, the autoscroll zones use the screen.
    void tapDrag(QWidget* view, QPointF from, QPointF to);
    void hoverDrag(QWidget* view, QPointF from, QPointF to);
    void didStopDragging(QWidget* view);
    void didSetNewTransform(QWidget* view);
    void autoscrollTimerFired();
    bool autoscrolling() const { return m_autoscrollTimer != 0; }
    gridwell_gestures::Vec autoscrollAmount() const { return m_autoscrollAmount; }
    bool inResizeMode() const { return m_inResizeMode; }
    int labelIndexResizing() const { return m_resize.labelIndex; }
    /// The grid's touch view with `tag`: a pane's tile container's or a header's, or null.
    controls::TouchDetectingView* touchViewWithTag(int tag) const;
    /// Makes this object the delegate of every touch view of the grid (again after panes are
    /// frozen or unfrozen).
    void attachTouchViews();

    // GridwellViewDelegate: passed on to the view half, with the entry's own part.
    void gridwellViewDidZoom(GridwellView& view) override;
    void gridwellViewDidPressSwitchSheet(GridwellView& view) override;
    void gridwellViewDidEndScrolling(GridwellView& view) override;
    void gridwellViewDidBeginScrolling(GridwellView& view) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Text entry.
    QString EditorText(Responder which) const;
    void SetBothTexts(const QString& text);
    void SetViewText(const QString& text, int caret);
    void Focus(Responder which);
    bool EditorKey(Responder which, QKeyEvent* event);
    void EditorChanged(Responder which);
    void EditorFocusOut(Responder which, int reason);
    bool HandleReturnOrTab(bool tab);
    void SetResponder(Responder which);
    void KeyboardFollowsResponder();
    ResultCode ReadCellText(std::u16string* out);
    void CollapseSelectionTo(const QRectF& cell);
    void DeferUpdatePopup(int64_t ms);
    // Gestures.
    int TagOf(QWidget* view) const;
    std::vector<controls::TouchDetectingView*> TouchViews() const;
    void StopAutoscroll();
    void SelectDrag(QPointF from, QPointF to);
    bool StartResize(int tag, QPointF from);
    void FinishResize();
    bool MouseFilter(QWidget* touch, QEvent* event);

    GridwellDocumentView& m_view;
    std::shared_ptr<GridwellFile> m_file;
    GridwellEntryServices m_services;
    std::shared_ptr<bool> m_alive;
    Responder m_responder = Responder::kNone;
    int m_updating = 0; // programmatic text changes in progress
    bool m_ignoreTextViewCancelEditing = false;
    bool m_editingButtons = false;
    bool m_keyboardUp = false;
    bool m_keyboardShown = false; // shown for an editor's focus, hidden since
    QRectF m_keyboardRect;
    QSizeF m_textFieldSize;
    bool m_findTextChanged = false;
    int m_fieldKeyboard = 0;
    int m_viewKeyboard = 0;
    QString m_lastFieldText, m_lastViewText;
    int m_lastViewCaret = 0;
    gridwell_entry::TextRange m_tapCellReference;
    gridwell_entry::TextRange m_insertFunctionSelection;
    std::map<std::string, std::string> m_functionDefinitions;
    QPointer<FunctionCalloutView> m_callout;
    QPointer<QDialog> m_catalogueDialog;
    FunctionCatalogueView* m_catalogue = nullptr;
    uint64_t m_popupTask = 0;
    // Gestures.
    controls::TouchDetectingViewDelegate m_touch;
    uint64_t m_autoscrollTimer = 0;
    gridwell_gestures::Vec m_autoscrollAmount;
    QPointF m_autoscrollLocation, m_autoscrollAnchor; // content coordinates
    bool m_inResizeMode = false;
    bool m_isResizingRow = false;
    bool m_tapDragging = false;
    gridwell_gestures::ResizeStart m_resize;
    double m_resizeDelta = 0;
    QPointF m_mousePress;
    bool m_mousePressed = false, m_mouseDragging = false;
};
