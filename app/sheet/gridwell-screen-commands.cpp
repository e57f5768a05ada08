// The screen's commands, toolbar, edit menu and command keys, made once the grid is built. The
// commands reach the grid through CommandView; the edit menu is the word screen's popup menu
// with Cut, Copy and Paste as the commands allow them.
#include "app/sheet/gridwell-screen.h"

#include "app/controls/popup-toolbar.h"
#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-commands.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-toolbar.h"
#include "app/ui/desktop-keys.h"
#include "app/ui/device-profile.h"
#include "app/views/edit-menu.h"

#include <QContextMenuEvent>
#include <QShortcut>

namespace gridwell_screen_commands {

// Q and G carry rectangles between Qt and the commands' own type. Both sides hold an origin and a
// size, not two corners, so {10, 20, 30, 40} has its right edge at 40 and its bottom edge at 60 on
// either side.
QRectF Q(const GridwellViewRect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}
GridwellViewRect G(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

} // namespace gridwell_screen_commands

using gridwell_screen_commands::G;
using gridwell_screen_commands::Q;

// The grid as the commands see it: the view half, the cell entry's formula bar, and the
// controller's document view for sheet changes (which it records).
class GridwellScreen::CommandView : public IGridwellCommandView {
public:
    explicit CommandView(GridwellScreen& screen) : m_screen(screen) {}

    // Fetches the grid at every call instead of keeping it. The pointer goes untested because
    // MakeCommands makes this object after it has found a grid, and the screen's destructor drops
    // it before DestroyGrid.
    GridwellDocumentView& grid() const { return *m_screen.gridView(); }

    ResultCode getSelection(int32_t* r1, int32_t* c1, int32_t* r2, int32_t* c2) override {
        return grid().getSelectionFromRow(r1, c1, r2, c2);
    }
    ResultCode setSelection(int32_t r1, int32_t c1, int32_t r2, int32_t c2) override {
        return grid().setSelectionFromRow(r1, c1, r2, c2);
    }
    GridwellViewRect selectionRect() const override { return G(grid().selectionRect()); }
    GridwellViewRect activeCell() const override { return G(grid().activeCell()); }
    int sheetNumber() const override { return grid().sheetNumber(); }
    double zoomScale() const override { return grid().zoomScale(); }
    double viewScale() const override { return grid().viewScale(); }
    GridwellPoint contentOffset() const override {
        const QPointF p = grid().sheetView()->contentOffset();
        return {p.x(), p.y()};
    }
    void setContentOffset(GridwellPoint p) override {
        grid().sheetView()->setContentOffset(QPointF(p.x, p.y));
    }
    bool isFreezingPanes() const override { return grid().sheetView()->isFreezingPanes(); }
    gdw_cell_reference frozenExtentCellRef() const override { return grid().frozenExtentCellRef(); }
    void setFrozenExtentCellRef(gdw_cell_reference extent) override {
        grid().setFrozenExtentCellRef(extent);
    }
    // The touch views are attached whatever the result code says, and the grid's own code goes
    // back to the caller unchanged. freezePanesAtContentOffset follows the same order, since the
    // entry can take up panes only once the grid has made them.
    ResultCode refreshFreezePanes() override {
        const ResultCode rc = grid().refreshFreezePanes();
        AttachTouchViews();
        return rc;
    }
    ResultCode freezePanesAtContentOffset(GridwellPoint offset, GridwellPoint extent,
                                          bool save) override {
        const ResultCode rc = grid().freezePanesAtContentOffset(QPointF(offset.x, offset.y),
                                                                QPointF(extent.x, extent.y), save);
        AttachTouchViews();
        return rc;
    }
    ResultCode unfreezePanesAndClearPref(bool clear) override {
        return grid().unfreezePanesAndClearPref(clear);
    }
    // While the controller has a document view the change goes through it, so that its record and
    // the grid stay on the same sheet. Without one the grid is switched directly and its result
    // code is dropped.
    void setSheet(int sheet) override {
        if (m_screen.m_controller->documentView() != nullptr)
            m_screen.m_controller->showSheet(sheet);
        else
            (void)grid().setSheet(sheet);
    }
    int findDisplayableSheetNear(int sheet) override {
        return grid().findDisplayableSheetNear(sheet);
    }
    void scrollCellToVisible(gdw_cell_reference cell, bool animated) override {
        grid().scrollCellToVisible(cell, animated);
    }
    void invalidateRect(GridwellViewRect rect) override { grid().invalidateRect(Q(rect)); }
    void invalidateFullRect() override { grid().invalidateFullRect(); }
    void invalidateLimitedRect() override { grid().invalidateLimitedRect(); }
    void invalidateWorkbook() override { grid().invalidateWorkbook(); }
    void clearLabelInfoCaches() override { grid().clearLabelInfoCaches(); }
    // Without an entry there is no text to reset, and kResultOk lets the calling command carry on.
    ResultCode resetFormulaBarTextAndKeyboard() override {
        GridwellEntry* entry = m_screen.entry();
        return entry != nullptr ? entry->resetFormulaBarTextAndKeyboard(true) : kResultOk;
    }

private:
    // Newly frozen panes take touches like the main grid.
    void AttachTouchViews() {
        if (GridwellEntry* entry = m_screen.entry())
            entry->attachTouchViews();
    }

    GridwellScreen& m_screen;
};

// The edit menu's commands: Cut, Copy and Paste of the grid's selection.
class GridwellScreen::MenuCommands : public pagewell::IEditCommands {
public:
    explicit MenuCommands(GridwellCommands& commands) : m_commands(commands) {}
    void copy() override { m_commands.copy(); }
    void cut() override { m_commands.cut(); }
    void paste() override { m_commands.paste(); }
    void select() override {}
    void selectAll() override {}
    // The menu and the commands have separate EditAction enums, so the three shared actions are
    // translated one by one. Everything else is refused, which matches the empty select() and
    // selectAll() above.
    bool canPerformAction(pagewell::EditAction action) const override {
        switch (action) {
        case pagewell::EditAction::kCut:
            return m_commands.canPerformAction(GridwellCommands::EditAction::kCut);
        case pagewell::EditAction::kCopy:
            return m_commands.canPerformAction(GridwellCommands::EditAction::kCopy);
        case pagewell::EditAction::kPaste:
            return m_commands.canPerformAction(GridwellCommands::EditAction::kPaste);
        default:
            return false;
        }
    }

private:
    GridwellCommands& m_commands;
};

// Called by View::BuildGrid after MakeEntry; the test of m_commands makes a second call do
// nothing. The objects are made in order of dependence: the commands keep the command view, the
// menu commands keep the commands, and the edit menu keeps the menu commands. The destructor
// releases them the other way round.
void GridwellScreen::MakeCommands() {
    GridwellDocumentView* grid = gridView();
    if (grid == nullptr || m_commands)
        return;
    m_commandView = std::make_unique<CommandView>(*this);
    GridwellCommandServices services;
    services.alerts = m_services.controller.alerts;
    GridwellDocumentViewController* controller = m_controller.get();
    // These functions hold the bare controller pointer. That holds good because the destructor
    // resets m_commands well before m_controller.
    services.handleError = [controller](ResultCode code) { controller->handleError(code); };
    services.locked = [controller] { return controller->editingLocked(); };
    services.showLocked = [controller] { controller->showLockedAlert(); };
    services.clipboard = m_services.clipboard;
    services.undoManager = [controller] { return controller->undoManager(); };
    // The screen's hook is looked up when a sheet changes, not copied here: MakeFind sets it after
    // the commands have been made, and a copy taken now would miss it.
    services.sheetsChanged = [this] {
        if (sheetsChanged)
            sheetsChanged();
    };
    m_commands = std::make_unique<GridwellCommands>(controller->file(), *m_commandView, services);
    // The controller gets a bare pointer and does not own the commands. The destructor has to take
    // it back with setCommands(nullptr) before m_commands goes.
    controller->setCommands(m_commands.get());
    m_menuCommands = std::make_unique<MenuCommands>(*m_commands);
    m_editMenu = std::make_unique<pagewell::QtEditMenu>(grid->sheetView(), *m_menuCommands);

    // Static, because the toolbar is handed a reference to the profile, which must still be valid
    // after this method returns.
    static const FixedDeviceProfile phone;
    const IDeviceProfile& device =
        m_services.controller.device != nullptr ? *m_services.controller.device : phone;
    // The popup toolbar's view can be dereferenced here because BuildGrid creates it before it
    // calls MakeCommands.
    m_toolbar = std::make_unique<GridwellToolbar>(*this, *popupToolbarView(), *m_services.scheduler,
                                                  device, this);
    m_toolbar->showCellFormattingView = [this] { showCellFormattingView(); };
    m_toolbar->sortSelection = [this] { return sortSelection(); };
    MakeCommandKeys();
    // A right click on the grid gives the edit menu.
    grid->sheetView()->installEventFilter(this);
}

// Returning true ends the handling of the right click, so the grid view does not see it as well.
// Every other event goes on to the base class, and so does a right click when no grid is there.
bool GridwellScreen::eventFilter(QObject* watched, QEvent* event) {
    GridwellDocumentView* grid = gridView();
    if (event->type() == QEvent::ContextMenu && grid != nullptr && watched == grid->sheetView()) {
        showCutCopyPasteMenu();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void GridwellScreen::MakeCommandKeys() {
    // Each key acts on the grid only; while a formula-bar editor has the keyboard its own
    // editing keys apply.
    const auto add = [this](const QKeySequence& keys, std::function<void(GridwellCommands&)> run) {
        auto* shortcut = new QShortcut(keys, this);
        // The key works while the keyboard focus is on the screen or on a widget inside it. The
        // default context, the whole window, would let it fire with the focus outside this screen.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The conditions are tested at each press, since the responder changes while the screen is
        // up. The function is captured by value because the parameter ends when add returns. A
        // screen without an entry counts as having the grid in charge.
        QObject::connect(shortcut, &QShortcut::activated, this, [this, run] {
            if (!m_commands || (m_entry && m_entry->responder() != GridwellEntry::Responder::kGrid))
                return;
            run(*m_commands);
        });
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_B),
        [](GridwellCommands& c) { c.boldItalicUnderlineSelected(0); });
    add(QKeySequence(Qt::CTRL | Qt::Key_I),
        [](GridwellCommands& c) { c.boldItalicUnderlineSelected(1); });
    add(QKeySequence(Qt::CTRL | Qt::Key_U),
        [](GridwellCommands& c) { c.boldItalicUnderlineSelected(2); });
    add(QKeySequence(Qt::CTRL | Qt::Key_X), [](GridwellCommands& c) { c.cut(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_C), [](GridwellCommands& c) { c.copy(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_V), [](GridwellCommands& c) { c.paste(); });
    // The segments in the navigation bar are brought up to date right after the step, as they are
    // after a press on the segments themselves.
    add(QKeySequence(Qt::CTRL | Qt::Key_Z), [this](GridwellCommands& c) {
        c.undoKey();
        updateUndoRedoSelector();
    });
    // RedoKeys gives a key sequence for form 0 and another for form 1; each gets its own shortcut
    // with the same action.
    for (int form : {0, 1})
        add(desktop_keys::RedoKeys(form), [this](GridwellCommands& c) {
            c.redoKey();
            updateUndoRedoSelector();
        });
    // Saving takes the toolbar's path, so the key and the toolbar item do the same thing. The
    // commands argument is unused, but the test of the responder in add still applies.
    add(QKeySequence::Save, [this](GridwellCommands&) {
        if (m_toolbar)
            m_toolbar->fileCommandSelected(kGridwellSaveItem);
    });
}

// Describes the main scroll view and the three freeze panes as plain rectangles and leaves the
// choice among them to GridwellEditMenuTarget. The output is written only when true is returned,
// so a caller must not use it after false.
bool GridwellScreen::editMenuTarget(QRectF* out) const {
    GridwellDocumentView* grid = gridView();
    if (grid == nullptr)
        return false;
    GridwellView* view = grid->sheetView();
    const QRectF selection = grid->selectionRect();
    // A pane's frame and the selection converted from its tile container, in the grid view.
    const auto pane = [view, &selection](grid::TiledScrollView* scroll) {
        GridwellMenuPane p;
        // A pane that does not exist or is not in the view tree is returned as constructed,
        // without being marked present. The position is not worked out for it, because mapTo needs
        // the grid view to be an ancestor.
        if (scroll == nullptr || !view->inViewTree(scroll))
            return p;
        p.present = true;
        const QPoint origin = scroll->mapTo(view, QPoint(0, 0));
        p.frame = {double(origin.x()), double(origin.y()), double(scroll->width()),
                   double(scroll->height())};
        // The selection is measured from the tile container, so the container's place in the grid
        // view is added to it. With the container at (-50, -200) and the selection at (80, 300),
        // the target starts at (30, 100); its size stays the same.
        QWidget* container = scroll->tileContainerView();
        const QPointF at = container != nullptr
                               ? QPointF(container->mapTo(view, QPoint(0, 0))) + selection.topLeft()
                               : selection.topLeft();
        p.target = {at.x(), at.y(), selection.width(), selection.height()};
        return p;
    };
    const GridwellMenuPane main = pane(view->gridScrollView());
    const GridwellMenuPane panes[3] = {pane(view->freezePane1GridScrollView()),
                                       pane(view->freezePane2GridScrollView()),
                                       pane(view->freezePane3GridScrollView())};
    GridwellViewRect target;
    if (!GridwellEditMenuTarget(main, view->isFreezingPanes(), panes, &target))
        return false;
    *out = Q(target);
    return true;
}

// Reached from the right click in eventFilter and from the entry's showCutCopyPasteMenu service.
// It does nothing when there is no target to point at.
void GridwellScreen::showCutCopyPasteMenu() {
    if (!m_editMenu || !m_commands)
        return;
    // Only while the grid has the keyboard: a formula-bar editor has a menu of its own.
    if (m_entry && m_entry->responder() != GridwellEntry::Responder::kGrid)
        return;
    QRectF target;
    if (!editMenuTarget(&target))
        return;
    // The actions are asked for at each showing, in the order the menu lists them, so the menu
    // follows the present selection and clipboard rules of the commands.
    std::vector<pagewell::EditAction> actions;
    for (pagewell::EditAction a :
         {pagewell::EditAction::kCut, pagewell::EditAction::kCopy, pagewell::EditAction::kPaste})
        if (m_menuCommands->canPerformAction(a))
            actions.push_back(a);
    // The screen's extra items are added whatever the commands allow; each brings its own title
    // and function.
    std::vector<pagewell::EditMenuItem> extra;
    for (const auto& [title, run] : editMenuExtras)
        extra.push_back({title, run});
    m_editMenu->present({target.x(), target.y(), target.width(), target.height()}, actions, extra);
}

// Null until MakeCommands has made the edit menu, and again once the destructor has dropped it.
QMenu* GridwellScreen::editMenu() const {
    return m_editMenu ? m_editMenu->menu() : nullptr;
}
