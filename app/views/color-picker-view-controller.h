// The colour picker screen of the formatting pages: the 16 palette colours as a scrolling grid
// of swatches that fits its width (70-point swatches upright, 100-point ones on their side),
// the current colour marked by a white glow, and a tap that marks a swatch with a short pulse
// and tells the delegate. The word screen's character page and the spreadsheet's dialogs push
// it; the screen never closes itself.
#pragma once

#include "app/ui/screen.h"
#include "app/views/attribute-grid-layout.h"

#include <QColor>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class ColorButtonView;
class ColorPickerViewController;

/// Told of a tapped swatch; the picker's selectedColor() is the tapped colour.
struct ColorPickerDelegate {
    std::function<void(ColorPickerViewController* picker, bool changed)> changedSelection;
};

class ColorPickerGridView : public QScrollArea {
public:
    explicit ColorPickerGridView(QWidget* parent = nullptr);

    void setColorArray(const std::vector<QColor>& colours);
    const std::vector<QColor>& colorArray() const { return m_colours; }
    /// What a tap on a swatch reports (the swatch's index).
    void setColorButtonAction(std::function<void(int index)> action) {
        m_action = std::move(action);
    }
    int selectedColorIndex() const { return m_selected; }
    void setSelectedColorIndex(int index);
    /// With `animated`, the marked swatch pulses to 1.2 and back over 0.3 s.
    void setSelectedColorIndex(int index, bool animated);

    const std::vector<ColorButtonView*>& colorButtons() const { return m_buttons; }
    /// The swatches' placement (content coordinates) and the content size.
    const AttributeGridLayout& layout() const { return m_layout; }
    /// Whether a swatch shows the selection glow.
    static bool isGlowing(const ColorButtonView* swatch);
    /// A tap on swatch `index`, as the pointer makes it.
    void colorButtonTapped(int index);
    void layoutSubviews();

    static constexpr double kGlowRadius = 10;
    static constexpr int kPulseMs = 300;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setGlow(int index, bool on);

    std::vector<QColor> m_colours;
    std::vector<ColorButtonView*> m_buttons;
    int m_selected = -1;
    QSize m_lastLayout{-1, -1};
    AttributeGridLayout m_layout;
    std::function<void(int)> m_action;
    QWidget* m_content = nullptr;
};

class ColorPickerViewController : public QWidget, public Screen {
public:
    explicit ColorPickerViewController(QWidget* parent = nullptr);

    /// Before the view loads; a colour outside the palette marks nothing.
    void setSelectedColor(const QColor& colour) { m_selectedColor = colour; }
    const QColor& selectedColor() const { return m_selectedColor; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    /// Not owned; must outlive the screen.
    void setDelegate(ColorPickerDelegate* delegate) { m_delegate = delegate; }
    void setTitle(std::string title) { m_title = std::move(title); }

    /// Builds the palette and the grid (the first appearance does it).
    void loadView();
    ColorPickerGridView* grid() const { return m_grid; }
    /// A tapped swatch: marked with the pulse, stored, reported.
    void colorTapped(int index);
    /// The palette index of a colour by equality of its bytes, or -1.
    static int paletteIndexOf(const QColor& colour);

    // Screen
    std::string ScreenTitle() const override { return m_title; }
    void WillAppear() override { loadView(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor m_selectedColor{Qt::black};
    int m_tag = 0;
    ColorPickerDelegate* m_delegate = nullptr;
    std::string m_title;
    std::vector<QColor> m_colours;
    ColorPickerGridView* m_grid = nullptr;
};
