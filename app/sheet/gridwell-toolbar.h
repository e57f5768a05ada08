// The spreadsheet screen's popup toolbar: the five group buttons of normal mode (File,
// Formatting, Insert/Delete, View, Tools) and find mode's single Find Next item, the three
// segmented controls of the Formatting group (number category, alignment, bold/italic/underline),
// each item's state and look while its group's list opens (from a snapshot of the selection's
// format), and the colour overlay that Text Color and Highlight Color open.
//
// The toolbar only builds items and dispatches: formatting, clipboard and structural commands
// are GridwellCommands' (gridwell-commands.h); save, find, send and full screen are the
// screen's (gridwell-screen.h).
#pragma once

#include "app/controls/popup-toolbar.h"

#include "core/result.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class ColorPickerView;
class GridwellScreen;
class IDeviceProfile;
class IScheduler;
class QObject;
class QWidget;

namespace controls {
class SegmentedControl;
}

/// Item identifiers; each item carries its identifier as its tag.
enum GridwellToolbarItemId : int {
    kGridwellSaveItem = 5,
    kGridwellSaveAsItem = 6,
    kGridwellSendItem = 7,
    kGridwellOpenInItem = 8,
    kGridwellCellFormattingItem = 9,
    kGridwellAlignmentItem = 10,
    kGridwellBoldItalicUnderlineItem = 11,
    kGridwellTextColorItem = 12,
    kGridwellHighlightColorItem = 13,
    kGridwellFormattingMoreItem = 14,
    kGridwellInsertRowsItem = 15,
    kGridwellDeleteRowsItem = 16,
    kGridwellInsertColumnsItem = 17,
    kGridwellDeleteColumnsItem = 18,
    kGridwellFreezePanesItem = 19,
    kGridwellHideRowsItem = 20,
    kGridwellUnhideRowsItem = 21,
    kGridwellHideColumnsItem = 22,
    kGridwellUnhideColumnsItem = 23,
    kGridwellFullScreenItem = 24,
    kGridwellSortItem = 25,
    kGridwellClearCellItem = 26,
    kGridwellGoToCellItem = 27,
    kGridwellFindItem = 28,
    kGridwellFindNextItem = 29,
};

/// Group identifiers (their index in the normal items, and their tag).
enum GridwellToolbarGroupId : int {
    kGridwellFileGroup = 0,
    kGridwellFormattingGroup = 1,
    kGridwellInsertDeleteGroup = 2,
    kGridwellViewGroup = 3,
    kGridwellToolsGroup = 4,
};

/// Tags of the colour overlay: the text colour or the cells' fill.
inline constexpr int kGridwellTextColorPickerTag = 1000;
inline constexpr int kGridwellFillColorPickerTag = 1001;

class GridwellToolbar {
public:
    /// Items for `screen` on `view`'s toolbar; the colour overlay covers `overlayHost`. All must
    /// outlive the toolbar. Builds both item arrays and shows the normal one.
    GridwellToolbar(GridwellScreen& screen, controls::BMPopupToolbarView& view,
                    IScheduler& scheduler, const IDeviceProfile& device, QWidget* overlayHost);
    ~GridwellToolbar();
    GridwellToolbar(const GridwellToolbar&) = delete;
    GridwellToolbar& operator=(const GridwellToolbar&) = delete;

    controls::BMPopupToolbarView& toolbarView() const { return m_view; }
    controls::BMPopupToolbar& toolbar() const { return *m_view.toolbar(); }

    /// Builds the three controls (when missing) and the five groups, once.
    void initToolbarItems();
    /// Builds find mode's Find Next item (bordered), once.
    void initFindToolbarItems();
    /// An item per the item table; an unknown id gives an item with only its tag.
    controls::PopupToolbarItemPtr toolbarItemForId(int id);
    /// A group per the group table; an unknown id gives a group with only its tag.
    std::shared_ptr<controls::BMPopupToolbarGroupItem> groupItemForId(int id);
    const std::vector<controls::PopupToolbarItemPtr>& normalToolbarItems() const {
        return m_normalItems;
    }
    const std::vector<controls::PopupToolbarItemPtr>& findToolbarItems() const {
        return m_findItems;
    }
    /// Find mode shows Find Next alone; leaving it shows the five groups again.
    void showFindToolbarItems(bool find);

    controls::SegmentedControl* cellFormattingSelector() const;
    controls::SegmentedControl* alignmentSelector() const;
    controls::SegmentedControl* boldItalicUnderlineSelector() const;

    // The delegate's calls, made while a group's list opens.
    void beginUpdateOfGroupItem(controls::BMPopupToolbarGroupItem* group, void** context);
    void updateStateForItem(controls::BMPopupToolbarItem* item, void* context);
    void endUpdateOfGroupItem(controls::BMPopupToolbarGroupItem* group, void* context);

    // The five choice handlers (the chosen item as sender).
    void fileManagementChoiceSelected(controls::BMPopupToolbarItem* item);
    /// The file group's command by its item's tag (the item's press and the keys both).
    void fileCommandSelected(int tag);
    void formattingChoiceSelected(controls::BMPopupToolbarItem* item);
    void rowColChoiceSelected(controls::BMPopupToolbarItem* item);
    void viewChoiceSelected(controls::BMPopupToolbarItem* item);
    void toolChoiceSelected(controls::BMPopupToolbarItem* item);

    // The three control actions; each ignores a sender that is not its own control.
    void cellFormattingSelected(controls::SegmentedControl* sender);
    void alignmentSelected(controls::SegmentedControl* sender);
    void boldItalicUnderlineSelected(controls::SegmentedControl* sender);

    /// The colour overlay shown now (it removes itself when it closes), or null.
    ColorPickerView* colorPicker() const;
    /// The File group's bar button in the screen's coordinates (Open In's anchor).
    QRectF fileGroupRect() const;

    /// More... (item 14) and Sort (item 25) open the secondary screens; empty: nothing happens.
    std::function<void()> showCellFormattingView;
    std::function<ResultCode()> sortSelection;

private:
    void BuildControls();
    void ShowColorPicker(int tag);
    void RedrawAndDismiss();
    struct Picker;

    GridwellScreen& m_screen;
    controls::BMPopupToolbarView& m_view;
    IScheduler& m_scheduler;
    const IDeviceProfile& m_device;
    QWidget* m_overlayHost;
    QObject* m_target; // the items' target: the toolbar's own object
    controls::BMPopupToolbarDelegate m_delegate;
    std::vector<controls::PopupToolbarItemPtr> m_normalItems;
    std::vector<controls::PopupToolbarItemPtr> m_findItems;
    // The items own the controls while they are not shown (see toolbarItemForId): kept weakly.
    QPointer<controls::SegmentedControl> m_cellFormatting;
    QPointer<controls::SegmentedControl> m_alignment;
    QPointer<controls::SegmentedControl> m_boldItalicUnderline;
    std::unique_ptr<Picker> m_picker;
};
