/*
 * Holds the popup toolbar's fixed tables and the navigation rules that act through the host. The
 * tables are looked up by id and combined into the sets for slide, outline and find mode. The
 * commands keep no state of their own: they read the slide index and count from the host at each
 * call, set the new index and then load the slide. Engine failures go to the host's handleError.
 */
#include "app/slides/stagewell-toolbar.h"

#include <array>

namespace stagewell_toolbar {

using Action = StagewellItemAction;

// A null title means the item has none, while an empty image string means no picture; the lookup
// treats the two differently.
struct Row {
    int id;
    const char* title;
    const char* image;
    Action action;
};

// Rows are found by id, so their order here does not affect popups; that order comes from the
// group lists.
constexpr std::array<Row, 20> kItems{{
    {kStagewellItemSave, "Save", "save_unselected.png", Action::kFileManagement},
    {kStagewellItemSaveAs, "Save As", "saveAs_unselected.png", Action::kFileManagement},
    {kStagewellItemSend, "Send", "send_unselected.png", Action::kFileManagement},
    {kStagewellItemOpenIn, "Open In...", "open_with_unselected.png", Action::kFileManagement},
    {kStagewellItemOutlineView, "Outline View", "outline_unselected.png", Action::kGoto},
    {kStagewellItemFirstSlide, "Go to first slide", "thumbHome_unselected.png", Action::kGoto},
    {kStagewellItemLastSlide, "Go to last slide", "thumbEnd_unselected.png", Action::kGoto},
    {kStagewellItemGoToSlide, "Go to slide number", "gotoPage_unselected.png", Action::kGoto},
    {kStagewellItemInsertSlide, "Insert slide", "insertSlide_unselected.png", Action::kSlide},
    {kStagewellItemDuplicateSlide, "Duplicate slide", "duplicateSlide_unselected.png",
     Action::kSlide},
    {kStagewellItemDeleteSlide, "Delete slide", "deleteSlide_unselected.png", Action::kSlide},
    {kStagewellItemFullScreen, "Full Screen", "full_screen_unselected.png", Action::kTool},
    {kStagewellItemSlidePicker, "Slide Picker", "slidepicker.png", Action::kTool},
    {kStagewellItemUndoRedo, nullptr, "", Action::kUndoRedo},
    {kStagewellItemFindReplace, "Find and Replace", "findReplace_unselected.png", Action::kTool},
    {kStagewellItemIncreaseIndent, "Increase Indent", "increaseIndent_unselected.png",
     Action::kIndent},
    {kStagewellItemDecreaseIndent, "Decrease Indent", "decreaseIndent_unselected.png",
     Action::kIndent},
    {kStagewellItemFindNext, "Find Next", "", Action::kFind},
    {kStagewellItemReplace, "Replace", "", Action::kFind},
    {kStagewellItemReplaceAll, "Replace All", "", Action::kFind},
}};

} // namespace stagewell_toolbar

// The id is set before the search, so an unknown id still returns its tag with no title, no image
// and action kNone.
StagewellToolbarItemSpec StagewellToolbarItemForId(int id) {
    StagewellToolbarItemSpec spec;
    spec.id = id;
    for (const stagewell_toolbar::Row& row : stagewell_toolbar::kItems) {
        if (row.id != id)
            continue;
        // A std::string cannot be built from a null pointer, so the title is left unset for such a
        // row.
        if (row.title != nullptr)
            spec.title = row.title;
        spec.image = row.image;
        spec.action = row.action;
    }
    return spec;
}

// Groups that look alike in both modes share a case but keep the id they were asked for, so 0 and
// 4 differ only in their tag. The tools groups differ: 3 offers undo, the slide picker and full
// screen, while 7 offers find and full screen. The numbers are item ids in popup order.
std::optional<StagewellToolbarGroupSpec> StagewellToolbarGroupForId(int id) {
    switch (id) {
    case 0:
    case 4:
        return StagewellToolbarGroupSpec{id, "file_unselected.png", {8, 9, 10, 11}};
    case 1:
        return StagewellToolbarGroupSpec{id, "go_unselected.png", {12, 13, 14, 15}};
    case 2:
    case 6:
        return StagewellToolbarGroupSpec{id, "slide_unselected.png", {16, 17, 18}};
    case 3:
        return StagewellToolbarGroupSpec{id, "tools_unselected.png", {21, 20, 19}};
    case 5:
        return StagewellToolbarGroupSpec{id, "list_unselected.png", {23, 24}};
    case 7:
        return StagewellToolbarGroupSpec{id, "tools_unselected.png", {22, 19}};
    default:
        return std::nullopt;
    }
}

// The group lookups are dereferenced without a test, which holds because ids 0 to 7 each have a
// case; dropping one would make this undefined behaviour.
StagewellToolbarSets StagewellInitializeToolbarItems() {
    StagewellToolbarSets sets;
    for (int id : {0, 1, 2, 3})
        sets.normal.push_back(*StagewellToolbarGroupForId(id));
    for (int id : {4, 5, 6, 7})
        sets.outline.push_back(*StagewellToolbarGroupForId(id));
    for (int id : {kStagewellItemFindNext, kStagewellItemReplace, kStagewellItemReplaceAll})
        sets.find.push_back(StagewellToolbarItemForId(id));
    return sets;
}

// In a one-slide deck at index 0, first, last and go-to are all disabled. With 5 slides, index 4
// disables only the last-slide item, since 4 + 1 equals 5.
int StagewellActions::stateForItem(int id) const {
    const int slides = m_host.numSlides();
    const int current = m_host.currentSlideIndex();
    switch (id) {
    case kStagewellItemFirstSlide:
        return current == 0 ? kStagewellItemDisabled : kStagewellItemNormal;
    case kStagewellItemLastSlide:
        return current + 1 == slides ? kStagewellItemDisabled : kStagewellItemNormal;
    case kStagewellItemGoToSlide:
        return slides <= 1 ? kStagewellItemDisabled : kStagewellItemNormal;
    default:
        return kStagewellItemNormal;
    }
}

void StagewellActions::gotoChoiceSelected(int id) {
    switch (id) {
    case kStagewellItemOutlineView: {
        // Outline mode is entered before scrolling and is kept even if a scroll step fails; the
        // second step runs only when the first succeeded.
        m_host.setInOutline(true);
        ResultCode rc = m_host.ensureOutlineSelectionInView();
        if (rc == kResultOk)
            rc = m_host.scrollOutlineSelectionOnscreenAndBringToTop(true);
        if (rc != kResultOk)
            m_host.handleError(rc);
        return;
    }
    case kStagewellItemFirstSlide:
        // Nothing is reloaded when the first slide is already current.
        if (m_host.currentSlideIndex() != 0) {
            m_host.setCurrentSlideIndex(0);
            m_host.loadSlide(0);
        }
        return;
    case kStagewellItemLastSlide: {
        const int last = m_host.numSlides() - 1;
        // An empty deck gives last = -1, which the first test rejects.
        if (last >= 0 && m_host.currentSlideIndex() != last) {
            m_host.setCurrentSlideIndex(last);
            m_host.loadSlide(last);
        }
        return;
    }
    case kStagewellItemGoToSlide:
        m_host.showGoToSlideDialog();
        return;
    default:
        return;
    }
}

bool StagewellActions::previousEnabled() const {
    return m_host.currentSlideIndex() > 0;
}

// With 5 slides, index 3 passes (3 < 4) and index 4 does not. With none the limit is -1, so index
// 0 fails too.
bool StagewellActions::nextEnabled() const {
    return m_host.currentSlideIndex() < m_host.numSlides() - 1;
}

// A disabled segment, or a number other than 0 and 1, leaves the target unchanged and nothing is
// loaded.
void StagewellActions::nextPreviousPress(int segment) {
    const int current = m_host.currentSlideIndex();
    int target = current;
    if (segment == 0 && previousEnabled())
        target = current - 1;
    else if (segment == 1 && nextEnabled())
        target = current + 1;
    if (target == current)
        return;
    m_host.setCurrentSlideIndex(target);
    m_host.loadSlide(target);
}

// One press closes one thing: focused notes only lose the focus, and a second press is needed to
// leave the outline.
void StagewellActions::didPressDoneButton() {
    if (m_host.notesHaveFocus()) {
        m_host.resignNotesFocus();
        return;
    }
    if (!m_host.inOutline())
        return;
    int slide = 0;
    // The selection is read before the outline gives up its focus and mode, so it still reflects
    // where the user was working.
    const ResultCode rc = m_host.selectionSlide(&slide);
    if (rc == kResultOk)
        m_host.setCurrentSlideIndex(slide);
    m_host.resignOutlineFieldFocus();
    m_host.setInOutline(false);
    // The outline has been left by now even on failure; the current index is then unchanged, the
    // error is reported and no slide is loaded.
    if (rc != kResultOk) {
        m_host.handleError(rc);
        return;
    }
    // An index outside the deck is not loaded.
    if (slide >= 0 && slide < m_host.numSlides())
        m_host.loadSlide(slide);
}

// The new state is computed once, so the view and the stored preference receive the same value.
void StagewellActions::toggleNotesView() {
    const bool shown = !m_host.noteShown();
    m_host.setNoteShown(shown, true);
    m_host.storeNotesPreference(shown);
}
