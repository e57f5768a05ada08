// The tablet spreadsheet screen's sheet handling, free of the toolkit: the data source and
// delegate of its strip of sheet tabs (names read whole, renames checked as the picker checks
// them), switching sheets from a tab with the curl's direction, inserting through the add tab
// and the tab menu (every cached tile dropped, since an insertion shifts the positions tiles
// are cached under), deleting through the tab menu, the sort popover's state and the toolbar's
// items. The widgets (gridwell-tablet-screen.h) carry out what it decides through its ports.
//
// Main thread only; engine calls under the file object's lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appbase/alerts.h"
#include "app/sheet/sheet-tabs-model.h"
#include "core/result.h"

class GridwellFile;

/// The tags of the tablet screen's views and its tab menu.
inline constexpr int kGridwellTabletSheetViewTag = 10001;
inline constexpr int kGridwellTabletToolbarViewTag = 10002;
inline constexpr int kGridwellTabMenuTag = 1001;
/// The sort dialog's popover.
inline constexpr double kGridwellSortPopoverSide = 320;
/// The sheet switch's curl.
inline constexpr int64_t kGridwellSwitchSheetMs = 500;

/// One item of the tablet toolbar.
struct GridwellTabletToolbarItem {
    enum class Kind { kButton, kUndoRedo, kTitle, kFlexibleSpace };
    Kind kind = Kind::kButton;
    int tag = -1;
    std::string image;
    std::string title;
    bool bordered = true;
    bool enabled = true;
};

struct GridwellTabletPorts {
    /// Required.
    std::shared_ptr<GridwellFile> file;
    /// Required: the rename alerts and the tab menu.
    IAlerts* alerts = nullptr;
    /// The sheet the grid shows.
    std::function<int()> sheetNumber;
    /// Shows a sheet (the phone screen's setSheet).
    std::function<void(int sheet)> setSheet;
    /// Shows a sheet chosen by its tab with the curl's transition (down to an earlier sheet,
    /// up to a later one); empty: setSheet.
    std::function<void(int sheet, bool curlDown)> curlToSheet;
    /// The displayable sheet nearest to one.
    std::function<int(int sheet)> findDisplayableSheetNear;
    std::function<void()> invalidateFullRect;
    /// Drops every cached tile of every sheet.
    std::function<void()> invalidateAllTiles;
    /// The workbook takes no edits (the controller's editingLocked).
    std::function<bool()> locked;
    /// The phone screen's alert that says why it is locked.
    std::function<void()> showLockedFile;
    std::function<void(ResultCode code)> handleError;
    std::function<void()> refreshToolbar;
    /// Where the tab menu points: tab `index`'s frame in window points.
    std::function<RectF(int index)> tabAnchor;
    /// The sheet deletion of the phone screen's commands; empty: the built-in one.
    std::function<ResultCode(int index)> deleteSheet;
};

class GridwellTabletSheets : public SheetIndexTabViewDataSource, public SheetIndexTabViewDelegate {
public:
    enum class Curl { kNone, kDown, kUp };

    GridwellTabletSheets(SheetIndexTabs& tabs, GridwellTabletPorts ports);
    ~GridwellTabletSheets() override;

    // The toolbar: back (0), undo and redo (2), sort (3), title (1).
    std::optional<GridwellTabletToolbarItem> toolbarItemForId(int id,
                                                              const std::string& title) const;
    std::vector<GridwellTabletToolbarItem> defaultTabletToolbarItems(const std::string& title) const;

    // Sheets.
    /// Inserts a sheet at `index` and shows it; the engine's code (nothing changes on failure).
    ResultCode insertSheet(int index);
    /// Deletes sheet `index` and removes its tab; the deletion's code (0 for a locked workbook,
    /// whose alert shows instead).
    ResultCode deleteSheet(int index);
    /// The tab menu of tab `index` (tag 1001).
    void showSheetPopup(int index);
    int delayedActionArgument() const { return m_delayedActionArgument; }
    /// The curl of the last switch.
    Curl lastCurl() const { return m_lastCurl; }

    // The sort popover: toggled by its button.
    enum class PopoverType { kNone = 0, kSort = 1 };
    /// The sort button: closes an open popover (and stops there when it was the sort dialog),
    /// otherwise answers whether the dialog may open (a selection of more than one row in an
    /// unlocked workbook; the phone's alerts otherwise).
    bool sortButtonPressed();
    void sortPopoverShown() { m_popover = PopoverType::kSort; }
    /// The dialog finished, was cancelled, or the user tapped outside.
    void popoverClosed() { m_popover = PopoverType::kNone; }
    PopoverType currentPopoverType() const { return m_popover; }
    /// Closes the open popover (the widgets).
    std::function<void()> dismissPopover;
    /// The phone screen's cannot-sort alert.
    std::function<void()> showCannotSort;

    /// The edit menu's own items.
    static std::vector<std::string> editMenuItems() { return {"Format", "Clear"}; }
    /// Every orientation on a tablet; on another device all but upside-down portrait.
    static bool shouldAutorotate(bool tablet, bool upsideDownPortrait) {
        return tablet || !upsideDownPortrait;
    }

    // SheetIndexTabViewDataSource
    int numberOfSheetsInTabView(SheetIndexTabs& tabs) override;
    std::u16string nameForSheetAtIndex(SheetIndexTabs& tabs, int index) override;
    // SheetIndexTabViewDelegate
    void sheetIndexTabViewDidPressAddTab(SheetIndexTabs& tabs) override;
    void didPressTabAtIndex(SheetIndexTabs& tabs, int index) override;
    void didLongPressTabAtIndex(SheetIndexTabs& tabs, int index) override;
    void didBeginEditingTabNameAtIndex(SheetIndexTabs&, int index) override;
    bool shouldTabAtIndexEndEditingWithName(SheetIndexTabs& tabs, int index,
                                            const std::u16string& name) override;

private:
    void TabMenuAnswered(int buttonIndex);
    ResultCode DeleteBuiltIn(int index);
    /// Says why and answers true while the workbook takes no edits.
    bool RefuseWhenLocked();

    SheetIndexTabs& m_tabs;
    GridwellTabletPorts m_ports;
    std::shared_ptr<bool> m_alive;
    int m_delayedActionArgument = -1;
    Curl m_lastCurl = Curl::kNone;
    PopoverType m_popover = PopoverType::kNone;
};
