// The colour picker: a dimmed full-window overlay over which a 225-point palette of 16 swatches
// pops up; one tap ends it, reporting the swatch's colour after the overlay has faded out, or
// nothing when the tap was beside the swatches.
#pragma once

#include "app/controls/fade.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class ColorButtonView;
class ColorPickerView;
struct ColorButtonGradient;

class ColorPickerViewDelegate {
public:
    virtual ~ColorPickerViewDelegate() = default;
    virtual void colorPickerViewSetColor(ColorPickerView* picker, const QColor& colour) = 0;
};

/// The palette's 16 colours in order, row by row (red, green, blue from 0 to 1, alpha 1).
const std::vector<QColor>& ColorPickerPaletteColors();

class ColorPickerPalletteView : public QWidget {
public:
    static constexpr int kSide = 225;
    /// Always 225 by 225 at the origin, whatever `frame` says.
    explicit ColorPickerPalletteView(const QRect& frame, QWidget* parent = nullptr);

    const std::vector<ColorButtonView*>& colorViewArray() const { return m_colorViews; }
    const std::optional<QColor>& colorPicked() const { return m_colorPicked; }
    void setColorPicked(std::optional<QColor> colour) { m_colorPicked = std::move(colour); }
    bool colorWasPicked() const { return m_colorWasPicked; }
    void setColorWasPicked(bool picked) { m_colorWasPicked = picked; }
    /// The swatch at `point` (palette coordinates), which becomes the picked colour; null
    /// beside the swatches.
    ColorButtonView* hitTest(QPointF point);
    void layoutSubviews();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addColorViewsToArray();

    std::vector<ColorButtonView*> m_colorViews;
    std::optional<QColor> m_colorPicked;
    bool m_colorWasPicked = false;
    std::shared_ptr<const ColorButtonGradient> m_gradient;
};

class ColorPickerView : public QWidget {
public:
    /// Pop-up and fade durations, in milliseconds.
    static constexpr int64_t kPopDurationMs = 400;
    static constexpr int64_t kFadeDurationMs = 200;

    /// Covers `frame` of `parent` and starts the palette's pop-up. `scheduler` must outlive it.
    ColorPickerView(const QRect& frame, IScheduler& scheduler, QWidget* parent = nullptr);
    ~ColorPickerView() override;

    ColorPickerViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ColorPickerViewDelegate* delegate) { m_delegate = delegate; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    ColorPickerPalletteView* palletteView() const { return m_palette; }
    /// The palette's pop-up scale now (1.5, 0.7, then 1 over the pop-up).
    double paletteScale() const { return m_scale; }
    bool fadingOut() const { return m_fadingOut; }

    void layoutSubviews();
    /// A touch at `point` (overlay coordinates): a swatch there is picked; then the fade-out.
    void touchAt(QPointF point);
    /// Fades the overlay out; at its end the delegate hears of a picked colour and the overlay
    /// deletes itself.
    void touchesEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void animationDidStop();

    ColorPickerViewDelegate* m_delegate = nullptr;
    int m_tag = 0;
    ColorPickerPalletteView* m_palette = nullptr;
    double m_scale = 1.0;
    bool m_fadingOut = false;
    controls::ScheduledAnimation m_pop;
    controls::ScheduledAnimation m_fade;
};
