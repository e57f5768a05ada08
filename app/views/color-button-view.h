// A colour swatch with rounded corners, an outline and a glossy highlight: the palette's
// swatches and the colour previews of the formatting screens.
#pragma once

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>

/// The highlight all swatches of one palette share: a radial fade from half to an eighth of
/// white, drawn over the swatch's top.
struct ColorButtonGradient {
    QColor inner{255, 255, 255, 128};
    QColor outer{255, 255, 255, 32};
};

class ColorButtonView : public QWidget {
public:
    /// A standalone swatch: its own highlight, black fill, white outline.
    explicit ColorButtonView(const QRect& frame, QWidget* parent = nullptr);
    /// A swatch sharing `gradient`: white outline, no fill until setButtonColor.
    ColorButtonView(const QRect& frame, std::shared_ptr<const ColorButtonGradient> gradient,
                    QWidget* parent = nullptr);

    const std::optional<QColor>& buttonColor() const { return m_buttonColor; }
    void setButtonColor(const QColor& colour);
    const QColor& outlineColor() const { return m_outlineColor; }
    void setOutlineColor(const QColor& colour);
    const std::shared_ptr<const ColorButtonGradient>& gradient() const { return m_gradient; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_buttonColor;
    QColor m_outlineColor{Qt::white};
    std::shared_ptr<const ColorButtonGradient> m_gradient;
};
