/*
 * Decides what happens to a workbook's sheets when the tab strip, its menu or the sort button is
 * used, and leaves the visible work to ports. An edit goes to the engine first; once it succeeds,
 * cached tiles are dropped, the strip gains or loses its tab and the grid is sent to a sheet that
 * still exists. The tab menu answers later through a callback, so the pressed index waits in
 * m_delayedActionArgument. A locked workbook gives kResultOk with nothing changed, which is why a
 * deletion is judged by comparing sheet counts as well as by its code.
 */
#include "app/sheet/gridwell-tablet-sheets.h"

#include <QString>

#include <algorithm>
#include <mutex>

#include "appbase/console-log.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/sheet-names.h"
#include "app/ui/localized.h"
#include "sheet/engine/gdw.h"

// Of the ports, `file` and `alerts` are used without a test and must be set; the others are
// checked before each call. The strip is held by reference and has to outlive this object.
GridwellTabletSheets::GridwellTabletSheets(SheetIndexTabs& tabs, GridwellTabletPorts ports)
    : m_tabs(tabs), m_ports(std::move(ports)), m_alive(std::make_shared<bool>(true)) {}

GridwellTabletSheets::~GridwellTabletSheets() = default;

std::optional<GridwellTabletToolbarItem>
GridwellTabletSheets::toolbarItemForId(int id, const std::string& title) const {
    GridwellTabletToolbarItem item;
    item.tag = id;
    switch (id) {
    case 0:
        item.image = "backArrow.png";
        item.title = Localized("Back");
        return item;
    case 1:
        item.kind = GridwellTabletToolbarItem::Kind::kTitle;
        item.title = title;
        item.bordered = false;
        return item;
    case 2:
        item.kind = GridwellTabletToolbarItem::Kind::kUndoRedo;
        return item;
    case 3:
        item.image = "sort.png";
        item.title = Localized("Sort");
        return item;
    default:
        return std::nullopt;
    }
}

std::vector<GridwellTabletToolbarItem>
GridwellTabletSheets::defaultTabletToolbarItems(const std::string& title) const {
    GridwellTabletToolbarItem space;
    space.kind = GridwellTabletToolbarItem::Kind::kFlexibleSpace;
    // The dereferences rely on toolbarItemForId answering ids 0 to 3. The title sits between two
    // flexible spaces, so it floats in the room the buttons leave.
    return {*toolbarItemForId(0, title), *toolbarItemForId(2, title), *toolbarItemForId(3, title),
            space, *toolbarItemForId(1, title), space};
}

// ---- The strip's data source and delegate ----

int GridwellTabletSheets::numberOfSheetsInTabView(SheetIndexTabs&) {
    int count = 0;
    // A count that cannot be read becomes 0, so the strip shows no tabs.
    return SheetCount(*m_ports.file, &count) == kResultOk ? count : 0;
}

std::u16string GridwellTabletSheets::nameForSheetAtIndex(SheetIndexTabs&, int index) {
    std::u16string name;
    const ResultCode rc = ReadSheetName(*m_ports.file, index, &name);
    if (rc != kResultOk)
        ConsoleLog("Error retreiving sheet name! (0x%lx", static_cast<unsigned long>(rc));
    return name;
}

void GridwellTabletSheets::didPressTabAtIndex(SheetIndexTabs&, int index) {
    // Without a sheetNumber port the current sheet is -1, which matches no tab: the press goes
    // through and counts as a curl up.
    const int current = m_ports.sheetNumber ? m_ports.sheetNumber() : -1;
    if (index == current)
        return;
    // Curl down to an earlier sheet, up to a later one.
    m_lastCurl = index < current ? Curl::kDown : Curl::kUp;
    // From sheet 3, tab 1 gives 1 < 3 and curls down; tab 5 curls up. The direction is recorded
    // even when only the plain setSheet runs.
    if (m_ports.curlToSheet)
        m_ports.curlToSheet(index, m_lastCurl == Curl::kDown);
    else if (m_ports.setSheet)
        m_ports.setSheet(index);
}

void GridwellTabletSheets::didLongPressTabAtIndex(SheetIndexTabs&, int index) {
    showSheetPopup(index);
}

void GridwellTabletSheets::sheetIndexTabViewDidPressAddTab(SheetIndexTabs&) {
    // With three sheets at 0 to 2 the count is 3, the position just past the last, so the new
    // sheet is appended.
    int count = 0;
    (void)SheetCount(*m_ports.file, &count);
    (void)insertSheet(count);
}

void GridwellTabletSheets::didBeginEditingTabNameAtIndex(SheetIndexTabs&, int index) {
    // A rename is an edit: the name field closes again while the workbook is locked.
    if (RefuseWhenLocked())
        m_tabs.cancelTabNameEditAtIndex(index);
}

bool GridwellTabletSheets::shouldTabAtIndexEndEditingWithName(SheetIndexTabs&, int index,
                                                              const std::u16string& name) {
    // The answer tells the strip whether the edit may end: true only once the name is stored,
    // false after the alert that explains the refusal.
    const ResultCode rc = CommitSheetName(*m_ports.file, index, name);
    if (rc == kResultOk) {
        if (m_ports.refreshToolbar)
            m_ports.refreshToolbar();
        return true;
    }
    m_ports.alerts->Show(InvalidSheetTitleAlert(rc), {});
    return false;
}

// ---- The tab menu ----

void GridwellTabletSheets::showSheetPopup(int index) {
    std::u16string name;
    (void)ReadSheetName(*m_ports.file, index, &name);
    AlertRequest menu;
    menu.style = AlertRequest::Style::kActionSheet;
    menu.tag = kGridwellTabMenuTag;
    menu.title = QString::fromStdU16String(name).toStdString() + "\n" +
                 Localized("Deletion of worksheets cannot be undone.");
    // The order of these buttons is the contract with TabMenuAnswered, whose cases are their
    // positions; destructiveIndex and cancelIndex below count the same way.
    menu.buttons = {Localized("Delete Sheet"), Localized("Rename Sheet"),
                    Localized("Insert Sheet After"), Localized("Insert Sheet Before"),
                    Localized("Cancel")};
    menu.destructiveIndex = 0;
    menu.cancelIndex = 4;
    if (m_ports.tabAnchor) {
        const RectF anchor = m_ports.tabAnchor(index);
        menu.anchorX = anchor.x;
        menu.anchorY = anchor.y;
        menu.anchorWidth = anchor.width;
        menu.anchorHeight = anchor.height;
    }
    // Stored before Show, so that the index is in place however soon the answer comes.
    m_delayedActionArgument = index;
    // m_alive is the only strong reference, so the token expires with this object and a menu
    // answered after that does nothing.
    std::weak_ptr<bool> alive = m_alive;
    m_ports.alerts->Show(menu, [this, alive](int, int button) {
        if (!alive.expired())
            TabMenuAnswered(button);
    });
}

void GridwellTabletSheets::TabMenuAnswered(int buttonIndex) {
    const int index = m_delayedActionArgument;
    // The index is used up before acting: a second answer finds -1 and stops at the test below.
    m_delayedActionArgument = -1;
    if (index < 0)
        return;
    ResultCode rc = kResultOk;
    switch (buttonIndex) {
    case 0:
        rc = deleteSheet(index);
        break;
    case 1:
        m_tabs.editTabNameAtIndex(index);
        break;
    case 2:
        // For tab 2, "after" inserts at 3, while "before" inserts at 2 and pushes the old sheet to
        // 3.
        rc = insertSheet(index + 1);
        break;
    case 3:
        rc = insertSheet(index);
        break;
    default:
        break;
    }
    // A refused insertion or deletion is told, as the phone screen tells its commands'.
    if (rc != kResultOk && m_ports.handleError)
        m_ports.handleError(rc);
}

// ---- Inserting and deleting ----

bool GridwellTabletSheets::RefuseWhenLocked() {
    if (!m_ports.locked || !m_ports.locked())
        return false;
    if (m_ports.showLockedFile)
        m_ports.showLockedFile();
    return true;
}

// Locked returns kResultOk because the alert has already been shown; an error code would make
// TabMenuAnswered report it a second time.
ResultCode GridwellTabletSheets::insertSheet(int index) {
    if (RefuseWhenLocked())
        return kResultOk;
    {
        std::lock_guard<GridwellFile> hold(*m_ports.file);
        const ResultCode rc = gdw_insert_sheet(m_ports.file->file(), index);
        if (rc != kResultOk)
            return rc;
    }
    int count = 0;
    (void)SheetCount(*m_ports.file, &count);
    // The count now includes the new sheet: asking for position 7 in a workbook that now has 4
    // sheets gives 3, the last one.
    index = std::min(index, count - 1);
    // Tiles are cached under sheet positions: every sheet from `index` on moved one place, so
    // every cached picture may show another sheet now.
    if (m_ports.invalidateAllTiles)
        m_ports.invalidateAllTiles();
    if (m_ports.invalidateFullRect)
        m_ports.invalidateFullRect();
    // The tab has to exist before setCurrentTab can select it below.
    m_tabs.insertTabAtIndex(index, true);
    if (m_ports.setSheet)
        m_ports.setSheet(index);
    m_tabs.setCurrentTab(index, true);
    return kResultOk;
}

ResultCode GridwellTabletSheets::deleteSheet(int index) {
    const int before = numberOfSheetsInTabView(m_tabs);
    const ResultCode rc = m_ports.deleteSheet ? m_ports.deleteSheet(index) : DeleteBuiltIn(index);
    // kResultOk alone does not prove a deletion, since a locked workbook gives it too. With 4
    // sheets before and 4 after, the tab stays.
    if (rc != kResultOk || numberOfSheetsInTabView(m_tabs) == before)
        return rc;
    m_tabs.deleteTabAtIndex(index, true);
    // The strip's current tab ends on the sheet the grid shows.
    if (m_ports.sheetNumber)
        m_tabs.setCurrentTab(m_ports.sheetNumber(), true);
    return kResultOk;
}

ResultCode GridwellTabletSheets::DeleteBuiltIn(int index) {
    if (RefuseWhenLocked())
        return kResultOk;
    GridwellFile& file = *m_ports.file;
    int count = 0;
    int worksheets = 0;
    ResultCode rc = SheetCount(file, &count);
    if (rc != kResultOk)
        return rc;
    // Chart sheets do not count towards the last-worksheet rule: with one worksheet and two
    // charts, either chart may go but the worksheet may not.
    for (int i = 0; i < count; ++i) {
        bool chart = false;
        if (IsChartSheet(file, i, &chart) == kResultOk && !chart)
            ++worksheets;
    }
    bool chart = false;
    (void)IsChartSheet(file, index, &chart);
    if (!chart && worksheets < 2)
        return kErrLastVisibleWorksheet;
    {
        std::lock_guard<GridwellFile> hold(file);
        rc = gdw_delete_sheet(file.file(), index);
    }
    if (rc != kResultOk)
        return rc;
    // The shown sheet keeps showing when it stays; positions after the deleted one moved.
    int shown = m_ports.sheetNumber ? m_ports.sheetNumber() : 0;
    if (index < shown)
        --shown;
    // `count` was read before the deletion, so count - 2 is the new last position. Deleting the
    // shown sheet 3 of 4 gives min(3, 2) = 2; deleting sheet 1 while 3 is shown has already made
    // it 2.
    shown = std::min(shown, count - 2);
    if (m_ports.findDisplayableSheetNear)
        shown = m_ports.findDisplayableSheetNear(shown);
    // Tiles go before setSheet, so the sheet shown next cannot be drawn from pictures cached under
    // the old positions.
    if (m_ports.invalidateAllTiles)
        m_ports.invalidateAllTiles();
    if (m_ports.setSheet && shown >= 0)
        m_ports.setSheet(shown);
    if (m_ports.invalidateFullRect)
        m_ports.invalidateFullRect();
    return kResultOk;
}

// ---- Sort ----

bool GridwellTabletSheets::sortButtonPressed() {
    if (m_popover != PopoverType::kNone) {
        const PopoverType was = m_popover;
        // This only closes: after a true answer the caller opens the dialog and reports it with
        // sortPopoverShown, without which the next press would not find it open.
        m_popover = PopoverType::kNone;
        if (dismissPopover)
            dismissPopover();
        if (was == PopoverType::kSort)
            return false;
    }
    if (RefuseWhenLocked())
        return false;
    gdw_cell_reference first{}, second{};
    {
        std::lock_guard<GridwellFile> hold(*m_ports.file);
        if (gdw_get_selection(m_ports.file->file(), &first, &second) != kResultOk)
            return false;
    }
    // Rows are what gets sorted, so a selection such as B2:D2 is refused with the alert, while
    // B2:B5 passes.
    if (first.row == second.row) {
        if (showCannotSort)
            showCannotSort();
        return false;
    }
    return true;
}
