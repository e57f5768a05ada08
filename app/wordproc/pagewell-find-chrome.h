// The widgets of the word screen's find mode: the find field that stands in the navigation
// bar's title, the options panel's replace field, switches and show/hide button wired to the
// controller, the busy overlay, and the swap of the bars. The controller decides; this only
// shows and forwards.
#pragma once

#include "app/wordproc/pagewell-document-view-controller.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>

class CaretTracking;
class PagewellView;
class QWidget;

class PagewellFindChrome : public IPagewellFindChrome {
public:
    /// The find field's height in portrait and in landscape.
    static constexpr int kFindFieldHeightInPortraitMode = 32;
    static constexpr int kFindFieldHeightInLandscapeMode = 25;

    /// `screen` is the widget on the navigation stack (its bars follow find mode); nothing is
    /// owned but the find field.
    PagewellFindChrome(QWidget& screen, Screen& screenOnStack,
                       PagewellDocumentViewController& controller, PagewellView& view,
                       CaretTracking& caret);
    ~PagewellFindChrome() override;
    PagewellFindChrome(const PagewellFindChrome&) = delete;
    PagewellFindChrome& operator=(const PagewellFindChrome&) = delete;

    QLineEdit* findField() const { return m_findField; }
    /// The toolbar's items for the mode (on: the three find items); filled by the toolbar.
    std::function<void(bool findMode)> swapToolbarItems;
    /// The field's height follows the window's orientation.
    void layoutFindField();

    // IPagewellFindChrome
    std::u16string FindText() const override;
    std::u16string ReplaceText() const override;
    bool CaseSensitive() const override;
    bool WholeWords() const override;
    void SetFindBars(bool findMode) override;
    void SetFindOptionsViewShown(bool shown, bool animated) override;
    bool FindOptionsViewOpen() const override;
    void SetFindOptionsViewOpen(bool open, bool animated) override;
    void SetSpinnerViewShown(bool shown, bool animated, bool delayed) override;
    void SetFindFieldFocused(bool focused) override;
    void ShowSelection() override;

private:
    QWidget& m_screen;
    Screen& m_screenOnStack;
    PagewellDocumentViewController& m_controller;
    PagewellView& m_view;
    CaretTracking& m_caret;
    QPointer<QLineEdit> m_findField;
};
