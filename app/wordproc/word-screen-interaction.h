// The word screen's touch and clipboard side as the widgets carry it: the gestures over the
// tile container (a selection pin under the finger first), the edit commands over the shared
// clip files, and the edit menu, answered from the caret tracking, the selection view and the
// document's scroll view. The tile container is the text-entry view: its keyboard focus is the
// keyboard's shown state.
#pragma once

#include "app/wordproc/edit-menu.h"
#include "app/wordproc/gesture-events.h"
#include "app/wordproc/gestures.h"
#include "app/wordproc/text-selection-view.h"

#include <functional>
#include <memory>
#include <string>

class CaretTracking;
class IClipboard;
class IScheduler;
class PagewellDocumentViewController;
class QWidget;
namespace grid {
class TileContainer;
class TiledScrollView;
} // namespace grid

class WordScreenInteraction : public pagewell::IGestureHost,
                              public pagewell::IEditHost,
                              public TextSelectionViewDelegate {
public:
    struct Parts {
        PagewellDocumentViewController* controller = nullptr;
        CaretTracking* caret = nullptr;
        /// The tile container, which takes the keyboard focus.
        grid::TileContainer* entry = nullptr;
        grid::TiledScrollView* scroll = nullptr;
        /// The screen's root widget: autoscroll's coordinates, the menu's parent.
        QWidget* root = nullptr;
        IScheduler* scheduler = nullptr;
        /// Null: the system's.
        IClipboard* clipboard = nullptr;
        /// Where the clip folder lives.
        std::string userDocuments;
    };
    /// The input method hears of selection changes the gestures made; empty: nobody.
    std::function<void()> selectionChanged;
    /// Everything in `parts` must outlive the object.
    explicit WordScreenInteraction(const Parts& parts);
    ~WordScreenInteraction() override;

    pagewell::Gestures& gestures() { return *m_gestures; }
    /// Null when the clip files could not be made (no clipboard then).
    pagewell::EditCommands* commands() { return m_commands.get(); }
    pagewell::QtEditMenu* menu() { return m_menu.get(); }

    // IGestureHost and IEditHost.
    double screenScale() const override;
    uint32_t selectionStart() const override;
    uint32_t selectionEnd() const override;
    bool textEntryIsFirstResponder() const override;
    bool keyboardUp() const override;
    bool inFindMode() const override;
    void becomeFirstResponder() override;
    void selectionDidChange() override;
    void addLoupeView() override;
    void removeLoupeView() override;
    void moveLoupeViewToPoint(pagewell::PointF p) override;
    void addSelectionLoupeView() override;
    void removeSelectionLoupeView() override;
    void setSelectionLoupeAtStart(bool atStart) override;
    void captureTopLeftCharacter() override;
    void updateScrollableWidthAndHeight() override;
    void showMenuController() override;
    void handleClickedOnDocumentItem(const pgw_click_info& info, pagewell::PointF pixels) override;
    RectF scrollViewFrame() const override;
    pagewell::PointF contentOffset() const override;
    SizeF contentSize() const override;
    void setContentOffset(pagewell::PointF offset) override;
    pagewell::PointF tileContainerToRoot(pagewell::PointF p) const override;
    pagewell::PointF rootToTileContainer(pagewell::PointF p) const override;
    bool isStartPin(pagewell::PinHandle pin) const override;
    pagewell::PointF selectionTopLeft() const override;
    pagewell::PointF selectionBottomRightInclusive() const override;

    pgw_pagination* activePagination() const override;
    RectF caretFrame() const override;
    RectF selectionFrame() const override;
    RectF visibleBounds() const override;
    // keyboardUp() answers both interfaces: the caret tracking's shown keyboard.
    void textChangedOutside() override;
    void handleError(ResultCode code) override;
    void showSelection() override;
    void presentMenu(RectF target, const std::vector<pagewell::EditAction>& actions) override;
    void hideMenu() override;

    // TextSelectionViewDelegate.
    void textSelectionViewDidBeginDraggingPin(TextSelectionView* view, PinView* pin) override;
    void textSelectionViewDidDragSelectionPin(TextSelectionView* view, PinView* pin,
                                              QPointF pointInSuperview) override;
    void textSelectionViewDidEndDraggingPin(TextSelectionView* view) override;

private:
    Parts m_parts;
    std::unique_ptr<IClipboard> m_ownClipboard;
    std::unique_ptr<pagewell::IPointerEngine> m_engine;
    std::unique_ptr<pagewell::Gestures> m_gestures;
    pagewell::GestureEventFilter* m_filter = nullptr;
    std::unique_ptr<pagewell::ClipboardFiles> m_clips;
    std::unique_ptr<pagewell::EditCommands> m_commands;
    std::unique_ptr<pagewell::QtEditMenu> m_menu;
    PinView* m_pinDown = nullptr;
};
