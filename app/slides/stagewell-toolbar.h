// The presentation screen's popup toolbar: the item and group tables, the three item sets (a
// slide on show, the outline, find mode), the state each item shows before a popup opens, and
// the navigation commands (go to, next and previous, Done, the notes tab). No toolkit: the
// screen's views implement StagewellActionsHost, and tests fake it.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// Ids of the toolbar's items (also their tags).
enum StagewellToolbarItemId : int {
    kStagewellItemSave = 8,
    kStagewellItemSaveAs = 9,
    kStagewellItemSend = 10,
    kStagewellItemOpenIn = 11,
    kStagewellItemOutlineView = 12,
    kStagewellItemFirstSlide = 13,
    kStagewellItemLastSlide = 14,
    kStagewellItemGoToSlide = 15,
    kStagewellItemInsertSlide = 16,
    kStagewellItemDuplicateSlide = 17,
    kStagewellItemDeleteSlide = 18,
    kStagewellItemFullScreen = 19,
    kStagewellItemSlidePicker = 20,
    kStagewellItemUndoRedo = 21,
    kStagewellItemFindReplace = 22,
    kStagewellItemIncreaseIndent = 23,
    kStagewellItemDecreaseIndent = 24,
    kStagewellItemFindNext = 25,
    kStagewellItemReplace = 26,
    kStagewellItemReplaceAll = 27,
};

/// The command family an item's choice goes to.
enum class StagewellItemAction {
    kNone,
    kFileManagement,
    kGoto,
    kSlide,
    kTool,
    kUndoRedo,
    kIndent,
    kFind,
};

/// One row of the item table.
struct StagewellToolbarItemSpec {
    int id = 0;
    /// The untranslated title (looked up among the localized texts); none for item 21 and
    /// for ids the table does not know.
    std::optional<std::string> title;
    /// The image's resource name; empty for none.
    std::string image;
    StagewellItemAction action = StagewellItemAction::kNone;
};

/// The item `id` as the table gives it; an id it does not know is an empty item carrying only
/// its tag.
StagewellToolbarItemSpec StagewellToolbarItemForId(int id);

/// One group: its image and its items in popup order; none for ids above 7.
struct StagewellToolbarGroupSpec {
    int id = 0;
    std::string image;
    std::vector<int> items;
};
std::optional<StagewellToolbarGroupSpec> StagewellToolbarGroupForId(int id);

/// The three item sets: groups 0 to 3 with a slide, 4 to 7 with the outline, and the find
/// items 25 to 27 (drawn bordered).
struct StagewellToolbarSets {
    std::vector<StagewellToolbarGroupSpec> normal;
    std::vector<StagewellToolbarGroupSpec> outline;
    std::vector<StagewellToolbarItemSpec> find;
};
StagewellToolbarSets StagewellInitializeToolbarItems();

/// Item states before a popup shows: 0 normal, 1 selected, 2 disabled.
enum StagewellItemState : int {
    kStagewellItemNormal = 0,
    kStagewellItemSelected = 1,
    kStagewellItemDisabled = 2
};

/// What the navigation commands need of the screen.
class StagewellActionsHost {
public:
    virtual ~StagewellActionsHost() = default;
    virtual int numSlides() const = 0;
    virtual int currentSlideIndex() const = 0;
    virtual void setCurrentSlideIndex(int index) = 0;
    /// Shows slide `index` with its notes.
    virtual void loadSlide(int index) = 0;
    virtual bool inOutline() const = 0;
    virtual void setInOutline(bool inOutline) = 0;
    /// Scrolls the engine's outline so that its selection shows; an engine code.
    virtual ResultCode ensureOutlineSelectionInView() = 0;
    virtual ResultCode scrollOutlineSelectionOnscreenAndBringToTop(bool toTop) = 0;
    virtual void showGoToSlideDialog() = 0;
    /// The slide of the engine's selection (under the file's lock), or the engine's code.
    virtual ResultCode selectionSlide(int* slide) = 0;
    virtual bool notesHaveFocus() const = 0;
    /// The notes give up the focus and the screen takes it.
    virtual void resignNotesFocus() = 0;
    /// The outline's hidden text field gives up the focus when it has it.
    virtual void resignOutlineFieldFocus() = 0;
    virtual bool noteShown() const = 0;
    virtual void setNoteShown(bool shown, bool animated) = 0;
    /// Stores the notes' state as the user-defaults boolean kSlideshowNotesViewPreference.
    virtual void storeNotesPreference(bool shown) = 0;
    virtual void handleError(ResultCode code) = 0;
};

/// The user-defaults key of the notes' open or closed state.
inline constexpr char kSlideshowNotesViewPreference[] = "kSlideshowNotesViewPreference";

/// The navigation commands over a host.
class StagewellActions {
public:
    explicit StagewellActions(StagewellActionsHost& host) : m_host(host) {}

    /// The state of an item of the go-to group (13 to 15); every other item is normal.
    /// (Item 21's two segments follow the undo manager and are set by the screen.)
    int stateForItem(int id) const;
    /// Items 12 to 15.
    void gotoChoiceSelected(int id);
    /// The previous (0) and next (1) segments of the navigation bar's control.
    void nextPreviousPress(int segment);
    /// Which of the two segments may be pressed on the slide on show.
    bool previousEnabled() const;
    bool nextEnabled() const;
    /// The Done button outside find mode.
    void didPressDoneButton();
    /// The notes tab: opens or closes the notes and stores the state.
    void toggleNotesView();

private:
    StagewellActionsHost& m_host;
};
