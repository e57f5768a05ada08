// The widgets the word screen's file commands and document items reach: the info bubble's
// layer over the screen, the exit button of full screen, the popup toolbar and the input method
// around undo and redo.
#pragma once

#include "app/controls/info-bubble.h"
#include "app/wordproc/pagewell-document-view-controller.h"

#include <functional>
#include <memory>

class CaretTracking;
class IScheduler;
class PagewellView;
class QWidget;
class TextEntryView;
namespace grid {
class TileContainer;
}

class PagewellCommandsWidgets : public IPagewellCommandsView, public controls::InfoBubbleDelegate {
public:
    struct Parts {
        PagewellDocumentViewController* controller = nullptr;
        CaretTracking* caret = nullptr;
        PagewellView* view = nullptr;
        /// The tile container (the text-entry view); bubble points are its content points.
        grid::TileContainer* container = nullptr;
        TextEntryView* entry = nullptr;
        /// The screen's root widget, which the bubble's layer covers.
        QWidget* root = nullptr;
        IScheduler* scheduler = nullptr;
        /// Hides or shows the popup toolbar at the screen's foot; empty: the screen has none.
        std::function<void(bool hidden, bool animated)> setToolbarHidden;
    };
    /// Everything in `parts` must outlive the object; it connects itself to the controller
    /// and the exit button, and disconnects on destruction.
    explicit PagewellCommandsWidgets(const Parts& parts);
    ~PagewellCommandsWidgets() override;

    controls::InfoBubbleLayerView* infoBubbleLayerView() const { return m_layer; }

    // IPagewellCommandsView
    void SetToolbarHidden(bool hidden, bool animated) override;
    void SetExitFullScreenButtonHidden(bool hidden, bool animated) override;
    void ShowInfoBubble(const std::string& title, const std::string& message,
                        const std::string& actionText, controls::PointF focus) override;
    void DismissInfoBubble() override;
    void ShowSelection(bool bottomBias, bool animated) override;
    void TextDidChange() override;

    // InfoBubbleDelegate
    void actionSelected() override;

private:
    Parts m_parts;
    controls::InfoBubbleLayerView* m_layer = nullptr;
};
