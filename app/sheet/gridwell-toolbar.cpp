/*
 * Builds the spreadsheet's popup toolbar and turns its presses into calls on the screen, its
 * controller and its commands. Two sets of items are made once and swapped: the groups, and a lone
 * Find Next for searching. A press travels from the item to a handler picked by the range its id
 * falls in, and the handler then switches on the tag. When a group's state is refreshed, the
 * delegate's begin, update and end calls share one format snapshot through `context`. The commands
 * may be null, so code that needs them asks the screen each time and tests the answer.
 */
#include "app/sheet/gridwell-toolbar.h"

#include "app/controls/segmented-control.h"
#include "app/sheet/gridwell-commands.h"
#include "app/sheet/gridwell-document-view-controller.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-entry.h"
#include "app/sheet/gridwell-screen.h"
#include "app/views/color-picker-view.h"
#include "app/ui/localized.h"
#include "app/ui/ui-images.h"
#include "app/ui/ui-utils.h"

#include <cfloat>

namespace gridwell_toolbar {

struct TitledItem {
    int id;
    const char* title;
    const char* image;
};

// One row for each item that is a plain titled button. The three segmented controls and Find Next
// have no row, since toolbarItemForId makes or finds them before it searches here. The titles are
// keys for Localized, and the one for Freeze Panes is replaced whenever updateStateForItem runs on
// it.
constexpr TitledItem kTitledItems[] = {
    {kGridwellSaveItem, "Save", "save_unselected.png"},
    {kGridwellSaveAsItem, "Save As", "saveAs_unselected.png"},
    {kGridwellSendItem, "Send", "send_unselected.png"},
    {kGridwellOpenInItem, "Open In...", "open_with_unselected.png"},
    {kGridwellTextColorItem, "Text Color", "colorText_unselected.png"},
    {kGridwellHighlightColorItem, "Highlight Color", "colorHighlight_unselected.png"},
    {kGridwellFormattingMoreItem, "More...", "more_unselected.png"},
    {kGridwellInsertRowsItem, "Insert Rows", "insertRow_unselected.png"},
    {kGridwellDeleteRowsItem, "Delete Rows", "deleteRow_unselected.png"},
    {kGridwellInsertColumnsItem, "Insert Columns", "insertColumn_unselected.png"},
    {kGridwellDeleteColumnsItem, "Delete Columns", "deleteColumn_unselected.png"},
    {kGridwellFreezePanesItem, "Freeze Panes", "freeze_unselected.png"},
    {kGridwellHideRowsItem, "Hide Rows", "hideRow_unselected.png"},
    {kGridwellUnhideRowsItem, "Unhide Rows", "unhideRow_unselected.png"},
    {kGridwellHideColumnsItem, "Hide Columns", "hideColumn_unselected.png"},
    {kGridwellUnhideColumnsItem, "Unhide Columns", "unhideColumn_unselected.png"},
    {kGridwellFullScreenItem, "Full Screen", "full_screen_unselected.png"},
    {kGridwellSortItem, "Sort", "sort.png"},
    {kGridwellClearCellItem, "Clear Cell", "clearCell_unselected.png"},
    {kGridwellGoToCellItem, "Go To Cell", "goToCell_unselected.png"},
    {kGridwellFindItem, "Find", "findReplace_unselected.png"},
};

struct GroupItem {
    int id;
    const char* image;
    std::vector<int> items;
};

// The order inside each list is the order in which the group shows its items. initToolbarItems
// walks the ids from the file group to the tools group, so every id in that span needs an entry,
// or its group comes out without image and items.
const GroupItem kGroupItems[] = {
    {kGridwellFileGroup,
     "file_unselected.png",
     {kGridwellSaveItem, kGridwellSaveAsItem, kGridwellSendItem, kGridwellOpenInItem}},
    {kGridwellFormattingGroup,
     "cellFormatting_unselected.png",
     {kGridwellCellFormattingItem, kGridwellAlignmentItem, kGridwellBoldItalicUnderlineItem,
      kGridwellTextColorItem, kGridwellHighlightColorItem, kGridwellFormattingMoreItem}},
    {kGridwellInsertDeleteGroup,
     "insert_unselected.png",
     {kGridwellInsertRowsItem, kGridwellDeleteRowsItem, kGridwellInsertColumnsItem,
      kGridwellDeleteColumnsItem}},
    {kGridwellViewGroup,
     "hide_unselected.png",
     {kGridwellFreezePanesItem, kGridwellHideRowsItem, kGridwellUnhideRowsItem,
      kGridwellHideColumnsItem, kGridwellUnhideColumnsItem}},
    // Sort and Find lead the Tools list, ahead of the lower-numbered items.
    {kGridwellToolsGroup,
     "tools_unselected.png",
     {kGridwellSortItem, kGridwellFindItem, kGridwellClearCellItem, kGridwellGoToCellItem,
      kGridwellFullScreenItem}},
};

// Positions are meaningful: the selected index goes straight to the commands'
// cellFormattingSelected, and categorySegment answers in the same numbering. Reordering the images
// alone would make a segment apply another format.
constexpr const char* kCategorySegments[5] = {
    "generalFormat_unselected.png", "numberFormat_unselected.png", "currencyFormat_unselected.png",
    "dateFormat_unselected.png", "timeFormat_unselected.png"};
constexpr const char* kAlignmentSegments[4] = {
    "alignLeft_unselected.png", "alignCenter_unselected.png", "alignRight_unselected.png",
    "alignJustified_unselected.png"};
// Column 0 is the image for off and column 1 for on, so a bool can index the pair directly.
constexpr const char* kCharacterSegments[3][2] = {
    {"bold_unselected.png", "bold_selected.png"},
    {"italic_unselected.png", "italic_selected.png"},
    {"underline_unselected.png", "underline_selected.png"},
};

QString Title(const char* text) {
    return QString::fromStdString(Localized(text));
}

} // namespace gridwell_toolbar

// The images sit in a static library: registered by name at the first toolbar (the macro may
// not stand in a namespace).
static void InitGridwellToolbarImages() {
    Q_INIT_RESOURCE(gridwell_toolbar);
    // The items the word screen's toolbar shares (save, send, colours, tools).
    Q_INIT_RESOURCE(word_toolbar);
}

// The colour overlay's delegate: the choice goes to the commands; the overlay removes itself.
struct GridwellToolbar::Picker : public ColorPickerViewDelegate {
    explicit Picker(GridwellToolbar& owner) : toolbar(owner) {}
    void colorPickerViewSetColor(ColorPickerView* picker, const QColor& colour) override {
        // The picker's tag, set in ShowColorPicker, tells the commands whether text or fill is
        // meant. Channels are passed as fractions from 0 to 1, so 255 becomes 1.0 and 0 stays 0.0.
        if (GridwellCommands* commands = toolbar.m_screen.commands())
            commands->colorPickerViewSetColor(picker->tag(), colour.redF(), colour.greenF(),
                                              colour.blueF());
        // Cleared at once instead of waiting for the overlay to be destroyed, so another picker
        // can be opened straight away.
        view = nullptr;
    }
    GridwellToolbar& toolbar;
    // A QPointer, because the overlay belongs to a parent widget and can be destroyed with it
    // without any colour being chosen; the pointer then reads null.
    QPointer<ColorPickerView> view;
};

GridwellToolbar::GridwellToolbar(GridwellScreen& screen, controls::BMPopupToolbarView& view,
                                 IScheduler& scheduler, const IDeviceProfile& device,
                                 QWidget* overlayHost)
    : m_screen(screen), m_view(view), m_scheduler(scheduler), m_device(device),
      m_overlayHost(overlayHost), m_target(view.toolbar()),
      m_picker(std::make_unique<Picker>(*this)) {
    // A function-local static runs its initializer once in the process, so later toolbars skip the
    // registration.
    static const bool registered = (InitGridwellToolbarImages(), true);
    (void)registered;
    // These callbacks capture `this`, so the destructor has to take the delegate off the view
    // again.
    m_delegate.beginUpdateOfGroupItem =
        [this](controls::BMPopupToolbar*, controls::BMPopupToolbarGroupItem* group,
               void** context) { beginUpdateOfGroupItem(group, context); };
    m_delegate.updateStateForItem = [this](controls::BMPopupToolbar*,
                                           controls::BMPopupToolbarItem* item,
                                           void* context) { updateStateForItem(item, context); };
    m_delegate.endUpdateOfGroupItem =
        [this](controls::BMPopupToolbar*, controls::BMPopupToolbarGroupItem* group, void* context) {
            endUpdateOfGroupItem(group, context);
        };
    toolbar().setDelegate(&m_delegate);
    // The keys stay with the grid when a toolbar button is clicked.
    toolbar().setButtonsTakeClickFocus(false);
    // The items are built before setItems hands the normal set to the view; the find set is kept
    // ready for showFindToolbarItems.
    initToolbarItems();
    initFindToolbarItems();
    toolbar().setItems(m_normalItems, false);
}

GridwellToolbar::~GridwellToolbar() {
    // The view is only referenced here and may live on; left in place, m_delegate would be a
    // dangling pointer once this object's members are gone.
    toolbar().setDelegate(nullptr);
    // An open overlay outlives the toolbar only as far as the window goes: it must not call back.
    if (m_picker->view != nullptr)
        m_picker->view->setDelegate(nullptr);
}

// Each control is made only while its pointer is null, so a repeated call adds nothing. The
// category control comes first because the other two take their size from it.
void GridwellToolbar::BuildControls() {
    using namespace gridwell_toolbar;
    if (m_cellFormatting == nullptr) {
        auto* control = new controls::SegmentedControl(5);
        for (int i = 0; i < 5; ++i)
            control->setImageForSegment(i, UiImage(kCategorySegments[i]));
        control->setMomentary(false);
        control->setSelectedSegmentIndex(0);
        control->sizeToFit();
        control->valueChanged = [this](controls::SegmentedControl* sender) {
            cellFormattingSelected(sender);
        };
        m_cellFormatting = control;
    }
    // The other two take the category control's width, in equal segments.
    const int width = m_cellFormatting->width();
    if (m_alignment == nullptr) {
        auto* control = new controls::SegmentedControl(4);
        for (int i = 0; i < 4; ++i)
            control->setImageForSegment(i, UiImage(kAlignmentSegments[i]));
        control->setMomentary(false);
        control->setSelectedSegmentIndex(0);
        // Integer division rounds the width down to a multiple of the segment count, so all
        // segments are equally wide: 250 gives 62 * 4 = 248 here, and 83 * 3 = 249 for the three
        // character segments.
        control->resize((width / 4) * 4, m_cellFormatting->height());
        control->valueChanged = [this](controls::SegmentedControl* sender) {
            alignmentSelected(sender);
        };
        m_alignment = control;
    }
    if (m_boldItalicUnderline == nullptr) {
        auto* control = new controls::SegmentedControl(3);
        for (int i = 0; i < 3; ++i)
            control->setImageForSegment(
                i, UIUtils::controlIconNamed(kCharacterSegments[i][0], m_device).toImage());
        // Momentary, unlike the other two: bold, italic and underline can be on together, so their
        // state is shown by swapped images and not by one selected segment.
        control->setMomentary(true);
        control->resize((width / 3) * 3, m_cellFormatting->height());
        control->valueChanged = [this](controls::SegmentedControl* sender) {
            boldItalicUnderlineSelected(sender);
        };
        m_boldItalicUnderline = control;
    }
}

void GridwellToolbar::initToolbarItems() {
    if (!m_normalItems.empty())
        return;
    // Must come before the groups are made: toolbarItemForId wraps whatever the control pointers
    // hold, and with null pointers the three controls would end up as blank items.
    BuildControls();
    for (int id = kGridwellFileGroup; id <= kGridwellToolsGroup; ++id)
        m_normalItems.push_back(groupItemForId(id));
}

void GridwellToolbar::initFindToolbarItems() {
    // Makes the call repeatable, which toolbarItemForId relies on when it is asked for Find Next.
    if (!m_findItems.empty())
        return;
    auto item = std::make_shared<controls::BMPopupToolbarItem>(
        gridwell_toolbar::Title("Find Next"), QImage(), m_target,
        [this](controls::BMPopupToolbarItem*) { m_screen.doFindNext(); });
    item->setTag(kGridwellFindNextItem);
    item->setBordered(true);
    m_findItems.push_back(item);
}

// Tries four sources in turn: a segmented control to wrap, the shared Find Next item, a row of
// kTitledItems, and last a blank item that carries only the id as its tag. The result is therefore
// never null.
controls::PopupToolbarItemPtr GridwellToolbar::toolbarItemForId(int id) {
    controls::SegmentedControl* control = nullptr;
    if (id == kGridwellCellFormattingItem)
        control = m_cellFormatting;
    else if (id == kGridwellAlignmentItem)
        control = m_alignment;
    else if (id == kGridwellBoldItalicUnderlineItem)
        control = m_boldItalicUnderline;
    if (control != nullptr) {
        auto item = std::make_shared<controls::BMPopupToolbarItem>(control);
        item->setTag(id);
        return item;
    }
    if (id == kGridwellFindNextItem) {
        initFindToolbarItems();
        // The set is not empty after the call above, so front() is valid; the same shared item is
        // returned each time, not a copy.
        return m_findItems.front();
    }
    for (const auto& titled : gridwell_toolbar::kTitledItems) {
        if (titled.id != id)
            continue;
        void (GridwellToolbar::*handler)(controls::BMPopupToolbarItem*) = nullptr;
        // The tests work by numeric order, each taking what the ones before it left. Insert Rows
        // fails the first two and is caught by the Delete Columns bound. A new item therefore
        // needs an id inside the range of the handler that should receive it.
        if (id <= kGridwellOpenInItem)
            handler = &GridwellToolbar::fileManagementChoiceSelected;
        else if (id <= kGridwellFormattingMoreItem)
            handler = &GridwellToolbar::formattingChoiceSelected;
        else if (id <= kGridwellDeleteColumnsItem)
            handler = &GridwellToolbar::rowColChoiceSelected;
        else if (id <= kGridwellUnhideColumnsItem)
            handler = &GridwellToolbar::viewChoiceSelected;
        else
            handler = &GridwellToolbar::toolChoiceSelected;
        // The handler pointer is captured by value, so each button keeps the method chosen for it
        // after this call returns.
        auto item = std::make_shared<controls::BMPopupToolbarItem>(
            gridwell_toolbar::Title(titled.title), UiImage(titled.image), m_target,
            [this, handler](controls::BMPopupToolbarItem* chosen) { (this->*handler)(chosen); });
        item->setTag(id);
        return item;
    }
    auto item =
        std::make_shared<controls::BMPopupToolbarItem>(std::nullopt, QImage(), nullptr, nullptr);
    item->setTag(id);
    return item;
}

std::shared_ptr<controls::BMPopupToolbarGroupItem> GridwellToolbar::groupItemForId(int id) {
    auto group = std::make_shared<controls::BMPopupToolbarGroupItem>();
    group->setTag(id);
    for (const auto& entry : gridwell_toolbar::kGroupItems) {
        if (entry.id != id)
            continue;
        // Image and items are set only on a match; an id without a table entry gives a group that
        // has nothing but its tag.
        group->setImage(UiImage(entry.image));
        std::vector<controls::PopupToolbarItemPtr> items;
        for (int sub : entry.items)
            items.push_back(toolbarItemForId(sub));
        group->setItems(items);
    }
    return group;
}

void GridwellToolbar::showFindToolbarItems(bool find) {
    // An open popup belongs to the set about to be replaced, so it is closed first, without
    // animation.
    toolbar().dismissPopupAnimated(false);
    toolbar().setItems(find ? m_findItems : m_normalItems, false);
    // Brings the new items up to date at once; Find Next, for one, depends on whether the find
    // field has text.
    toolbar().refreshItemsState();
}

// ---- The delegate ----

void GridwellToolbar::beginUpdateOfGroupItem(controls::BMPopupToolbarGroupItem* group,
                                             void** context) {
    // Only the formatting group has items that read the cell format, so for other groups `context`
    // is left as the caller set it.
    if (group == nullptr || context == nullptr || group->tag() != kGridwellFormattingGroup)
        return;
    // One snapshot serves the whole refresh, so the category, alignment and character items need
    // not each start their own. endUpdateOfGroupItem gives it back.
    if (GridwellCommands* commands = m_screen.commands())
        *context = commands->beginFormatSnapshot();
}

void GridwellToolbar::updateStateForItem(controls::BMPopupToolbarItem* item, void* context) {
    if (item == nullptr)
        return;
    // The cast holds for the three control cases below, which use the snapshot and sit only in the
    // formatting group, where beginUpdateOfGroupItem stored it. The other cases do not touch it.
    auto* snapshot = static_cast<GridwellCommands::FormatSnapshot*>(context);
    GridwellCommands* commands = m_screen.commands();
    switch (item->tag()) {
    case kGridwellCellFormattingItem:
        if (commands != nullptr && m_cellFormatting != nullptr)
            m_cellFormatting->setSelectedSegmentIndex(commands->categorySegment(snapshot));
        return;
    case kGridwellAlignmentItem:
        if (commands != nullptr && m_alignment != nullptr)
            m_alignment->setSelectedSegmentIndex(commands->alignmentSegment(snapshot));
        return;
    case kGridwellBoldItalicUnderlineItem: {
        if (commands == nullptr || m_boldItalicUnderline == nullptr)
            return;
        const GridwellCommands::CharacterState state = commands->characterState(snapshot);
        // Same order as kCharacterSegments. With bold on and the others off, on[0] picks
        // "bold_selected.png" while italic and underline take column 0.
        const bool on[3] = {state.bold, state.italic, state.underline};
        for (int i = 0; i < 3; ++i)
            m_boldItalicUnderline->setImageForSegment(
                i,
                UIUtils::controlIconNamed(gridwell_toolbar::kCharacterSegments[i][on[i]], m_device)
                    .toImage());
        return;
    }
    case kGridwellFreezePanesItem: {
        GridwellDocumentView* grid = m_screen.gridView();
        // Without a grid the sheet counts as not frozen, so the item offers Freeze Panes. Title
        // and image change together, because the one button both freezes and unfreezes.
        const bool frozen = grid != nullptr && grid->sheetView()->isFreezingPanes();
        item->setTitle(gridwell_toolbar::Title(frozen ? "Unfreeze Panes" : "Freeze Panes"));
        item->setImage(UiImage(frozen ? "unfreeze_selected.png" : "freeze_unselected.png"));
        return;
    }
    case kGridwellFindNextItem:
        item->setState(m_screen.findFieldHasText()
                           ? controls::BMPopupToolbarItem::kStateNormal
                           : controls::BMPopupToolbarItem::kStateUnavailable);
        return;
    default:
        // Nothing is disabled for a read-only or locked workbook: the commands refuse instead.
        item->setState(controls::BMPopupToolbarItem::kStateNormal);
        return;
    }
}

void GridwellToolbar::endUpdateOfGroupItem(controls::BMPopupToolbarGroupItem* group,
                                           void* context) {
    // The same group test as in beginUpdateOfGroupItem, so that only a refresh that could have
    // started a snapshot ends one.
    if (group == nullptr || group->tag() != kGridwellFormattingGroup)
        return;
    if (GridwellCommands* commands = m_screen.commands())
        commands->endFormatSnapshot(static_cast<GridwellCommands::FormatSnapshot*>(context));
}

// ---- The choice handlers ----

void GridwellToolbar::fileManagementChoiceSelected(controls::BMPopupToolbarItem* item) {
    if (item != nullptr)
        fileCommandSelected(item->tag());
}

void GridwellToolbar::fileCommandSelected(int tag) {
    GridwellDocumentViewController& controller = m_screen.controller();
    switch (tag) {
    case kGridwellSaveItem:
        // The order decides: a new document goes to Save As even if it is read-only too, a
        // read-only one gets the warning, and only what remains is saved in place.
        if (controller.newDocument())
            controller.saveDocumentAs();
        else if (controller.readOnly())
            controller.showReadOnlyWarning();
        else if (const ResultCode result = controller.saveDocument(); result != kResultOk)
            controller.handleSaveError(result); // the workbook stays open with its edits
        break;
    case kGridwellSaveAsItem:
        controller.saveDocumentAs();
        break;
    case kGridwellSendItem:
        m_screen.sendDocument();
        break;
    case kGridwellOpenInItem:
        // Passes the file group's place on the screen, so that what opens can point at the button
        // the choice came from.
        m_screen.openIn(fileGroupRect());
        break;
    default:
        break;
    }
}

void GridwellToolbar::formattingChoiceSelected(controls::BMPopupToolbarItem* item) {
    GridwellCommands* commands = m_screen.commands();
    if (item == nullptr || commands == nullptr)
        return;
    switch (item->tag()) {
    case kGridwellTextColorItem:
    case kGridwellHighlightColorItem:
        // The lock is tested before the overlay opens, so the user is not asked for a colour that
        // could not be applied.
        if (commands->refuseWhenLocked())
            return;
        ShowColorPicker(item->tag() == kGridwellTextColorItem ? kGridwellTextColorPickerTag
                                                              : kGridwellFillColorPickerTag);
        break;
    case kGridwellFormattingMoreItem:
        if (showCellFormattingView)
            showCellFormattingView();
        break;
    default:
        break;
    }
}

void GridwellToolbar::rowColChoiceSelected(controls::BMPopupToolbarItem* item) {
    GridwellCommands* commands = m_screen.commands();
    // The lock test stands last in the condition: with no item or no commands it is not reached,
    // and past it the workbook takes edits.
    if (item == nullptr || commands == nullptr || commands->refuseWhenLocked())
        return;
    switch (item->tag()) {
    case kGridwellInsertRowsItem:
        commands->insertRows();
        break;
    case kGridwellInsertColumnsItem:
        commands->insertColumns();
        break;
    case kGridwellDeleteRowsItem:
        // Deletions are only asked about here; the controller's alert carries the action on.
        // Insertions above run at once.
        m_screen.controller().showDelayedActionAlert(kGridwellDelayedDeleteRow);
        break;
    case kGridwellDeleteColumnsItem:
        m_screen.controller().showDelayedActionAlert(kGridwellDelayedDeleteColumn);
        break;
    default:
        break;
    }
    // Runs for every tag that passed the guard, so labels cached for the old row and column
    // positions are not reused after an insertion.
    commands->view().clearLabelInfoCaches();
}

void GridwellToolbar::viewChoiceSelected(controls::BMPopupToolbarItem* item) {
    GridwellCommands* commands = m_screen.commands();
    if (item == nullptr || commands == nullptr)
        return;
    // Freeze Panes has a command of its own; the four hide and unhide items share one that tells
    // them apart by tag, so the tag is passed on unchanged.
    if (item->tag() == kGridwellFreezePanesItem)
        commands->toggleFreezePanes();
    else
        commands->hideUnhide(item->tag());
}

void GridwellToolbar::toolChoiceSelected(controls::BMPopupToolbarItem* item) {
    GridwellCommands* commands = m_screen.commands();
    if (item == nullptr || commands == nullptr)
        return;
    // Filled in by fromSelection alone. Full Screen, Go To Cell and Find leave it as constructed,
    // and the size test at the end keeps an empty rectangle from being invalidated.
    GridwellViewRect redraw;
    const auto fromSelection = [&](ResultCode rc) {
        // The formula bar is reset only after the command succeeded, and a failure of that reset
        // is reported like one of the command. The redraw area is set in either case.
        if (rc == kResultOk)
            rc = commands->view().resetFormulaBarTextAndKeyboard();
        const GridwellViewRect s = commands->view().selectionRect();
        // Starts at the selection's corner and is unbounded to the right and downwards: a
        // selection at x 120, y 40 gives {120, 40, FLT_MAX, FLT_MAX}, leaving what lies above or
        // to the left alone.
        redraw = {s.x, s.y, FLT_MAX, FLT_MAX};
        if (rc != kResultOk)
            m_screen.controller().handleError(rc);
    };
    switch (item->tag()) {
    case kGridwellFullScreenItem:
        m_screen.enterFullscreenMode();
        break;
    case kGridwellSortItem:
        // An empty hook makes Sort do nothing: no error is reported and no redraw is asked for.
        if (sortSelection)
            fromSelection(sortSelection());
        break;
    case kGridwellClearCellItem:
        fromSelection(commands->clearCells());
        break;
    case kGridwellGoToCellItem:
        m_screen.controller().showGoToCellDialog();
        break;
    case kGridwellFindItem:
        m_screen.showFind();
        break;
    default:
        break;
    }
    if (redraw.width > 0 && redraw.height > 0)
        commands->view().invalidateRect(redraw);
}

// ---- The controls ----

void GridwellToolbar::RedrawAndDismiss() {
    // Closes the popup only; no repaint is requested here.
    toolbar().dismissPopupAnimated(true);
}

void GridwellToolbar::cellFormattingSelected(controls::SegmentedControl* sender) {
    // A sender other than the control this toolbar holds is ignored, and the popup then stays
    // open.
    if (sender == nullptr || sender != m_cellFormatting)
        return;
    if (GridwellCommands* commands = m_screen.commands())
        commands->cellFormattingSelected(sender->selectedSegmentIndex());
    RedrawAndDismiss();
}

void GridwellToolbar::alignmentSelected(controls::SegmentedControl* sender) {
    if (sender == nullptr || sender != m_alignment)
        return;
    if (GridwellCommands* commands = m_screen.commands())
        commands->alignmentSelected(sender->selectedSegmentIndex());
    RedrawAndDismiss();
}

void GridwellToolbar::boldItalicUnderlineSelected(controls::SegmentedControl* sender) {
    if (sender == nullptr || sender != m_boldItalicUnderline)
        return;
    // Reads pressedSegment instead of the selected index the other two handlers use, because this
    // control is momentary: what counts is which segment was pressed just now.
    if (GridwellCommands* commands = m_screen.commands())
        commands->boldItalicUnderlineSelected(sender->pressedSegment());
    RedrawAndDismiss();
}

controls::SegmentedControl* GridwellToolbar::cellFormattingSelector() const {
    return m_cellFormatting;
}

controls::SegmentedControl* GridwellToolbar::alignmentSelector() const {
    return m_alignment;
}

controls::SegmentedControl* GridwellToolbar::boldItalicUnderlineSelector() const {
    return m_boldItalicUnderline;
}

// ---- The colour overlay ----

ColorPickerView* GridwellToolbar::colorPicker() const {
    return m_picker->view;
}

void GridwellToolbar::ShowColorPicker(int tag) {
    toolbar().dismissPopupAnimated(false);
    // One overlay at a time: while a picker is open, a second request closes the popup and leaves
    // that picker, with its tag, as it is.
    if (m_picker->view != nullptr)
        return;
    // Without an overlay host the toolbar's own window is covered. The overlay takes the parent's
    // whole rectangle and becomes its child, so Qt destroys it with the parent if it has not gone
    // earlier.
    QWidget* parent = m_overlayHost != nullptr ? m_overlayHost : m_view.window();
    auto* picker = new ColorPickerView(parent->rect(), m_scheduler, parent);
    picker->setDelegate(m_picker.get());
    // The delegate and tag are set before the overlay is shown, so a choice always finds a
    // receiver and the right target.
    picker->setTag(tag);
    picker->show();
    picker->raise();
    m_picker->view = picker;
}

QRectF GridwellToolbar::fileGroupRect() const {
    if (m_normalItems.empty())
        return {};
    // The group id is used as an index. initToolbarItems pushes the groups in id order beginning
    // with this one, so the two agree only while the file group's id is 0.
    return toolbar().popupToolbarItemRectInView(*m_normalItems[kGridwellFileGroup], &m_screen);
}
