// A push button that draws itself: a rounded or pill-shaped outline filled with a vertical
// two-colour gradient and a border, with an image and a title side by side on top. It keeps a
// title, title colour, title shadow colour and image per control state and switches them when
// the state changes. RecessedRoundedButton draws a shorter gradient with an inner shadow along
// the top, so that it looks pressed into its bar, and offers three colour styles.
#pragma once

#include "app/ui/button-states.h"

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

class IDeviceProfile;
class QPainterPath;

/// The title of a drawn button: one line of text in a colour with a shadow colour and offset.
class ButtonTitleLabel : public QWidget {
public:
    explicit ButtonTitleLabel(QWidget* parent);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTextColor(const QColor& colour);
    QColor textColor() const { return m_colour; }
    void setShadowColor(const QColor& colour);
    QColor shadowColor() const { return m_shadow; }
    void setShadowOffset(QPointF offset);
    QPointF shadowOffset() const { return m_shadowOffset; }
    /// The text's size in the label's font; nothing for no text.
    QSize contentSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour{Qt::white};
    QColor m_shadow{Qt::transparent};
    QPointF m_shadowOffset{0, 0};
};

/// The image of a drawn button, drawn at the view's alpha.
class ButtonImageView : public QWidget {
public:
    explicit ButtonImageView(QWidget* parent);
    void setImage(const QPixmap& image);
    QPixmap image() const { return m_image; }
    void setAlpha(qreal alpha);
    qreal alpha() const { return m_alpha; }
    /// The image's size in device-independent pixels.
    QSize contentSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    qreal m_alpha = 1;
};

class RoundedCornerButton : public QAbstractButton {
public:
    enum class HorizontalAlignment { Center, Left, Right };
    enum class VerticalAlignment { Center, Top, Bottom };

    explicit RoundedCornerButton(QWidget* parent = nullptr);
    RoundedCornerButton(const QRect& frame, QWidget* parent);

    void setTitleForState(const QString& title, uint32_t state);
    void setTitleColorForState(const QColor& colour, uint32_t state);
    void setTitleShadowColorForState(const QColor& colour, uint32_t state);
    void setImageForState(const QPixmap& image, uint32_t state);
    std::optional<QString> titleForState(uint32_t state) const;
    std::optional<QColor> titleColorForState(uint32_t state) const;
    std::optional<QColor> titleShadowColorForState(uint32_t state) const;
    std::optional<QPixmap> imageForState(uint32_t state) const;

    /// The control state bits: highlighted while held down, disabled, selected while checked.
    uint32_t controlState() const;
    void setHighlighted(bool highlighted);
    void setSelected(bool selected);
    void setEnabledState(bool enabled);
    uint32_t lastState() const { return m_states.lastState(); }
    /// Shows the current state's values when the state changed since the last call.
    void updateState();

    void setAdjustsImageWhenDisabled(bool adjusts);
    bool adjustsImageWhenDisabled() const { return m_states.adjustsImageWhenDisabled(); }

    // Plain setters: they do not repaint by themselves.
    void setBorderColor(const QColor& c) { m_borderColor = c; }
    void setBorderThickness(float t) { m_borderThickness = t; }
    void setCornerRadius(float r) { m_cornerRadius = r; }
    void setHorizontalMargins(float m) { m_horizontalMargins = m; }
    void setVerticalMargins(float m) { m_verticalMargins = m; }
    void setNormalStartColor(const QColor& c) { m_normalStart = c; }
    void setNormalEndColor(const QColor& c) { m_normalEnd = c; }
    void setHighlightedStartColor(const QColor& c) { m_highlightedStart = c; }
    void setHighlightedEndColor(const QColor& c) { m_highlightedEnd = c; }
    void setImageLeftAligned(bool left) { m_imageLeftAligned = left; }
    void setContentHorizontalAlignment(HorizontalAlignment a) { m_hAlign = a; }
    void setContentVerticalAlignment(VerticalAlignment a) { m_vAlign = a; }

    QColor borderColor() const { return m_borderColor; }
    float borderThickness() const { return m_borderThickness; }
    float cornerRadius() const { return m_cornerRadius; }
    float horizontalMargins() const { return m_horizontalMargins; }
    float verticalMargins() const { return m_verticalMargins; }
    QColor normalStartColor() const { return m_normalStart; }
    QColor normalEndColor() const { return m_normalEnd; }
    QColor highlightedStartColor() const { return m_highlightedStart; }
    QColor highlightedEndColor() const { return m_highlightedEnd; }
    bool imageLeftAligned() const { return m_imageLeftAligned; }

    ButtonTitleLabel* titleLabel() const { return m_label; }
    ButtonImageView* imageView() const { return m_imageView; }

    /// Sizes the subviews to their content and the button around them, keeping its origin.
    void sizeToFit();
    /// Places the image and the title by the content alignment and the margins.
    void layoutSubviews();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    /// The outline for a fill area of w x h with corner radius r.
    QPainterPath outline(qreal w, qreal h, qreal r) const;
    /// The gradient's colours for the current state.
    std::pair<QColor, QColor> gradientColors() const;

private:
    void showValues();
    /// The button's size around an image and a title of these sizes.
    QSize FitSize(QSize image, QSize title) const;

    ui::ButtonStates<QPixmap> m_states;
    ButtonTitleLabel* m_label = nullptr;
    ButtonImageView* m_imageView = nullptr;
    QColor m_borderColor{QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1)};
    float m_borderThickness = 2;
    float m_cornerRadius = 7;
    float m_horizontalMargins = 10;
    float m_verticalMargins = 5;
    QColor m_normalStart{QColor::fromRgbF(1, 1, 1, 1)};
    QColor m_normalEnd{QColor::fromRgbF(1, 1, 1, 1)};
    QColor m_highlightedStart{QColor::fromRgbF(0.02f, 0.549f, 0.961f, 1)};
    QColor m_highlightedEnd{QColor::fromRgbF(0.004f, 0.365f, 0.902f, 1)};
    bool m_imageLeftAligned = true;
    HorizontalAlignment m_hAlign = HorizontalAlignment::Center;
    VerticalAlignment m_vAlign = VerticalAlignment::Center;
};

class RecessedRoundedButton : public RoundedCornerButton {
public:
    enum class Style { Plain, DefaultBar, Black, Delete };

    explicit RecessedRoundedButton(QWidget* parent = nullptr);
    RecessedRoundedButton(const QRect& frame, QWidget* parent);
    /// A button in one of the ready-made styles; the default bar style's colours depend on
    /// whether `device` is a tablet.
    static RecessedRoundedButton* create(Style style, const QRect& frame,
                                         const IDeviceProfile& device, QWidget* parent);

    /// The style's gradient colours: normal start, normal end, highlighted start and end.
    static std::array<QColor, 4> styleColors(Style style, bool tablet);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyStyle(Style style, bool tablet);
    /// The shadow offset the inner shadow is drawn with (the system-version rule).
    QPointF m_shadowOffset{0, 1};
};
