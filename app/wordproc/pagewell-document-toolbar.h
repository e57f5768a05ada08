// The word screen's popup toolbar: the five group items of normal mode and the three items of
// find mode, the bold/italic/underline and alignment controls kept across popups, the state of
// the popup items from the selection's formats, and the font and colour pickers the character
// items open over the window. The commands themselves are the controller's
// (pagewell-document-view-controller.h); this side only builds the items and forwards.
#pragma once

#include "app/controls/popup-toolbar.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class ColorPickerView;
class DFontManagerQuartz;
class FontPickerView;
class IDeviceProfile;
class IScheduler;
class PagewellDocumentViewController;
class QObject;
class QWidget;

namespace controls {
class SegmentedControl;
}

class PagewellDocumentToolbar {
public:
    /// Items for `controller` on `view`'s toolbar; the pickers open over `overlayHost`'s window.
    /// All must outlive the toolbar. Builds both item arrays and shows the standard one.
    PagewellDocumentToolbar(PagewellDocumentViewController& controller,
                            controls::BMPopupToolbarView& view, IScheduler& scheduler,
                            const IDeviceProfile& device, QWidget* overlayHost);
    ~PagewellDocumentToolbar();
    PagewellDocumentToolbar(const PagewellDocumentToolbar&) = delete;
    PagewellDocumentToolbar& operator=(const PagewellDocumentToolbar&) = delete;

    controls::BMPopupToolbarView& toolbarView() const { return m_view; }
    controls::BMPopupToolbar& toolbar() const { return *m_view.toolbar(); }

    void initializeStandardToolbarItems();
    void initializeFindToolbarItems();
    /// A titled item, or one of the two kept controls for 9 and 14; an id outside 5 to 27 gives
    /// an item with no title, image or action.
    controls::PopupToolbarItemPtr toolbarItemForId(int id);
    /// Null for an id outside 0 to 4.
    std::shared_ptr<controls::BMPopupToolbarGroupItem> groupItemForId(int id);
    const std::vector<controls::PopupToolbarItemPtr>& standardToolbarItems() const {
        return m_standardItems;
    }
    const std::vector<controls::PopupToolbarItemPtr>& findToolbarItems() const {
        return m_findItems;
    }
    /// The toolbar shows find mode's three items, or the five groups again (not animated).
    void showFindToolbarItems(bool find);

    /// Created on first use and kept.
    controls::SegmentedControl* boldItalicUnderlineSelector();
    controls::SegmentedControl* alignmentSelector();

    // The delegate's three calls (the toolbar makes them while opening a group).
    void beginUpdateOfGroupItem(controls::BMPopupToolbarGroupItem* group, void** context);
    void updateStateForItem(controls::BMPopupToolbarItem* item, void* context);
    void endUpdateOfGroupItem(controls::BMPopupToolbarGroupItem* group, void* context);

    // The item actions.
    void charFormattingChoiceSelected(controls::BMPopupToolbarItem* item);
    void boldItalicUnderlineSelected(controls::SegmentedControl* sender);
    void alignmentSelected(controls::SegmentedControl* sender);

    /// The document's font manager, which says which face draws a font name in the font
    /// picker; empty or null: names are drawn in the list's own font.
    std::function<DFontManagerQuartz*()> fontManager;

    /// The picker shown now (each removes itself when it closes), or null.
    FontPickerView* fontPicker() const;
    ColorPickerView* colorPicker() const;

private:
    QWidget* OverlayParent() const;
    void ShowFontPicker();
    void ShowColorPicker(int tag);

    struct Pickers;

    PagewellDocumentViewController& m_controller;
    controls::BMPopupToolbarView& m_view;
    IScheduler& m_scheduler;
    const IDeviceProfile& m_device;
    QWidget* m_overlayHost;
    QObject* m_target; // the items' target: the toolbar's own object
    controls::BMPopupToolbarDelegate m_delegate;
    std::vector<controls::PopupToolbarItemPtr> m_standardItems;
    std::vector<controls::PopupToolbarItemPtr> m_findItems;
    // The items own the two controls (see toolbarItemForId): kept weakly here.
    QPointer<controls::SegmentedControl> m_boldItalicUnderline;
    QPointer<controls::SegmentedControl> m_alignment;
    std::unique_ptr<Pickers> m_pickers;
};
