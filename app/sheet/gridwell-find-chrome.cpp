/*
 * Puts find mode on the spreadsheet screen: a text field, a set of shortcuts and an options panel
 * that exists only while the mode lasts. Typing, keys and bar buttons are forwarded to the
 * GridwellFind owned here, which calls back into this object for the field's text, the mode switch
 * and what it needs from the grid. setFindMode alone changes the mode flag, and brings toolbar,
 * panel, grid buttons, keys and bars into line with it.
 */
#include "app/sheet/gridwell-find-chrome.h"

#include "app/sheet/grid/gridwell-view.h"
#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/ui/localized.h"
#include "app/ui/navigator.h"

#include <QKeySequence>
#include <QShortcut>

// Copies the services but not what they point to, so the screen, grid, store and the rest must
// outlive this object. The find receives *this twice, once as chrome and once as grid.
GridwellFindChrome::GridwellFindChrome(std::shared_ptr<GridwellFile> file,
                                       const GridwellFindChromeServices& services)
    : m_services(services) {
    // The field lives in the navigation bar while find mode lasts (the bar takes it over when it
    // shows it); until then it waits hidden on the screen. The chrome deletes it.
    m_field = new QLineEdit(services.screen);
    m_field->setObjectName(QStringLiteral("findField"));
    SetGridwellTag(m_field, kFindTextFieldTag);
    m_field->setPlaceholderText(QString::fromStdString(Localized("Find What")));
    m_field->setClearButtonEnabled(true);
    m_field->setFixedHeight(30);
    m_field->hide();
    m_find = std::make_unique<GridwellFind>(std::move(file), *services.store, *services.alerts,
                                            *this, *this, services.engine);
    GridwellFind* find = m_find.get();
    // The find hears of the change before the toolbar is asked again, since findNextItemState goes
    // from 0 to 2 when the field becomes empty.
    QObject::connect(m_field, &QLineEdit::textChanged, m_field, [this, find](const QString&) {
        find->findTextDidChange();
        RefreshToolbar();
    });
    QObject::connect(m_field, &QLineEdit::returnPressed, m_field,
                     [find] { find->findFieldDidReturn(); });

    QWidget* screen = services.screen;
    // Shortcuts are kept in the order they are made, and index 0 must be Ctrl+F: the loops that
    // switch the keys on and off start at 1.
    const auto key = [this, screen](const QKeySequence& sequence, std::function<void()> action) {
        auto* shortcut = new QShortcut(sequence, screen);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, screen, std::move(action));
        m_keys.push_back(shortcut);
    };
    key(QKeySequence::Find, [this, find] {
        if (!find->inFindMode())
            find->showFindView();
        else if (m_field != nullptr)
            m_field->setFocus(Qt::ShortcutFocusReason);
    });
    key(QKeySequence(Qt::Key_F3), [find] { find->doFindNext(); });
    // m_keys.back() below means this shortcut, so no other key may be registered between the two
    // lines.
    key(QKeySequence(Qt::Key_Escape), [find] { find->hideFindView(); });
    // The field stands in the navigation bar, outside the screen: Escape leaves from there too.
    m_keys.back()->setContext(Qt::WindowShortcut);
    // With the focus in the field, Enter sends the text to the engine before searching; elsewhere
    // on the screen it only searches on.
    for (const int enter : {int(Qt::Key_Return), int(Qt::Key_Enter)})
        key(QKeySequence(enter), [this, find] {
            if (m_field != nullptr && m_field->hasFocus())
                find->findFieldDidReturn();
            else
                find->doFindNext();
        });
    // Outside find mode the keys belong to the grid (Escape, Enter), except Ctrl+F.
    for (size_t i = 1; i < m_keys.size(); ++i)
        m_keys[i]->setEnabled(false);
}

// The shortcuts and the field's connections hold the raw find pointer, so they are deleted here
// with the find rather than left to Qt parents that may live longer. The shortcut pointers are
// plain ones, so the screen must still exist at this point.
GridwellFindChrome::~GridwellFindChrome() {
    m_find.reset();
    for (QShortcut* shortcut : m_keys)
        delete shortcut;
    // Both are QPointers: if a Qt parent has deleted the widget already, the pointer is null and
    // the delete does nothing.
    delete m_panel.data();
    delete m_field.data();
}

std::string GridwellFindChrome::findText() const {
    return m_field != nullptr ? m_field->text().toStdString() : std::string();
}

// The text is used only on entry; leaving keeps what the field holds. GridwellFind still has
// m_inFindMode false while this runs, on entry as well as on leaving.
void GridwellFindChrome::setFindMode(bool on, const std::string& text) {
    if (on == m_findMode)
        return;
    // Set before the refreshes below, because TitleView offers the field, and RefreshToolbar acts,
    // only while this flag is true.
    m_findMode = on;
    GridwellView* view = m_services.grid->sheetView();
    if (on) {
        // Setting the text marks it changed; the search of a fresh find mode starts with it.
        const QSignalBlocker quiet(m_field.data());
        m_field->setText(QString::fromStdString(text));
    }
    if (m_services.showFindToolbarItems)
        m_services.showFindToolbarItems(on);
    if (on) {
        m_panel = new GDWFindOptionsView(*m_services.store, *m_services.scheduler,
                                         m_services.device, view);
        m_panel->setObjectName(QStringLiteral("findOptionsView"));
        SetGridwellTag(m_panel, kFindOptionsViewTag);
        m_panel->setDelegate(this);
        m_panel->layoutSubviews();
        m_panel->QWidget::show();
        m_panel->raise();
    } else {
        // Deleting the panel clears the QPointer, which makes toggleOptions answer false from then
        // on.
        delete m_panel.data();
    }
    view->setSheetButtonHidden(on, true);
    view->setFormulaButtonHidden(on, true);
    if (view->formulaTextField() != nullptr)
        view->formulaTextField()->setEnabled(!on);
    for (size_t i = 1; i < m_keys.size(); ++i)
        m_keys[i]->setEnabled(on);
    RefreshToolbar();
    RefreshBars();
    // Shown and focused only after RefreshBars: the bar may have taken the field over by then, and
    // Qt hides a widget that gets a new parent.
    if (on) {
        m_field->show();
        m_field->setFocus(Qt::OtherFocusReason);
    } else {
        m_field->hide();
        focusGrid();
    }
}

// The bars are refreshed after the toggle, since LeftBarItems picks the arrow image from the
// panel's new state.
bool GridwellFindChrome::toggleOptions() {
    if (m_panel == nullptr)
        return false;
    m_panel->toggleDetails();
    RefreshBars();
    return m_panel->isShowing();
}

void GridwellFindChrome::focusGrid() {
    m_services.screen->setFocus(Qt::OtherFocusReason);
}

void GridwellFindChrome::RefreshToolbar() {
    if (m_findMode && m_services.refreshToolbarState)
        m_services.refreshToolbarState();
}

void GridwellFindChrome::RefreshBars() {
    if (INavigator* navigator = m_services.screenOnStack->Navigator(); navigator != nullptr)
        navigator->RefreshBars(m_services.screenOnStack);
}

// The items are built anew on each call and capture the raw find pointer, so a bar must not keep
// them beyond this object's life.
std::vector<BarItem> GridwellFindChrome::LeftBarItems() const {
    GridwellFind* find = m_find.get();
    BarItem toggle =
        BarItem::Button(Localized("Options"), [find] { find->toggleFindOptionsView(); });
    toggle.image = m_panel != nullptr && m_panel->isShowing() ? "arrowUp.png" : "arrowDown.png";
    return {toggle};
}

std::vector<BarItem> GridwellFindChrome::RightBarItems() const {
    GridwellFind* find = m_find.get();
    return {BarItem::Button(Localized("Done"), [find] { find->hideFindView(); })};
}

QWidget* GridwellFindChrome::TitleView() const {
    return m_findMode ? m_field.data() : nullptr;
}

// ---- The grid, as find sees it ----

int GridwellFindChrome::sheetNumber() const {
    return m_services.grid->sheetNumber();
}

double GridwellFindChrome::zoomScale() const {
    return m_services.grid->sheetView()->zoomScale();
}

double GridwellFindChrome::viewScale() const {
    return m_services.grid->viewScale();
}

// A failed read becomes false, and the find then starts from row 0, column 0.
bool GridwellFindChrome::selectionStart(int32_t* row, int32_t* column) {
    return m_services.grid->getSelectionFromRow(row, column, nullptr, nullptr) == kResultOk;
}

// Called before showMatch when a match lies on another sheet, so that the sheet and its freeze
// panes are in place before the grid scrolls. Results are dropped: a failed switch does not hold
// the match back.
void GridwellFindChrome::showSheet(int sheet) {
    // Through the controller's view, which keeps its record of the shown sheet.
    IGridwellDocumentView* view = m_services.documentView;
    if (view == nullptr) {
        (void)m_services.grid->setSheet(sheet);
        (void)m_services.grid->restoreFreezePaneInfo();
        return;
    }
    if (m_services.showSheet)
        m_services.showSheet(sheet);
    else
        view->setSheet(sheet);
    (void)view->restoreFreezePaneInfo();
}

// The rectangle is in pixels at the DPI that doFindNext worked out from this grid's zoomScale and
// viewScale, so it fits only while those stay the same.
void GridwellFindChrome::showMatch(const GridwellPixelRect& rect, gdw_cell_reference cell) {
    (void)m_services.grid->setSelectionAtXYWH(rect.x, rect.y, rect.width, rect.height);
    // The frozen panes decide which of the grid's views scrolls.
    m_services.grid->scrollCellToVisible(cell, true);
}

int GridwellFindChrome::findDisplayableSheetNear(int sheet) {
    return m_services.grid->findDisplayableSheetNear(sheet);
}

int GridwellFindChrome::findDisplayableSheetAfterWrapped(int sheet) {
    return m_services.grid->findDisplayableSheetAfterWrapped(sheet);
}

void GridwellFindChrome::optionsChanged() {
    m_find->optionsChanged();
}
