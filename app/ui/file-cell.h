// The row of every file list: the file's icon with up to four corner badges, the title, and a
// second line with the date on the left and the size on the right. In a list's edit mode the
// row shows a round selection mark on its left and moves its content right; while the delete
// confirmation shows, the size gives way to it. Label heights are measured once, at creation;
// layout is arithmetic on frames.
#pragma once

#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <string>

class QVariantAnimation;

/// An image view drawn at its own opacity (the selection mark, the badges).
class FadingImageView : public QWidget {
public:
    explicit FadingImageView(QWidget* parent);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    void setHighlightedImage(const QImage& image) { m_highlightedImage = image; }
    void setHighlighted(bool highlighted);
    void setAlpha(double alpha);
    double alpha() const { return m_alpha; }
    /// Resizes to the image's size, keeping the origin.
    void sizeToFit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QImage m_highlightedImage;
    bool m_highlighted = false;
    double m_alpha = 1;
};

/// A label that can be faded out (the size label under the delete confirmation).
class FileCellLabel : public QLabel {
public:
    explicit FileCellLabel(QWidget* parent) : QLabel(parent) {}
    void setAlpha(double alpha);
    double alpha() const { return m_alpha; }
    void setHighlightedTextColor(const QColor& colour) { m_highlightedText = colour; }
    QColor highlightedTextColor() const { return m_highlightedText; }
    void setTextColor(const QColor& colour);
    QColor textColor() const { return m_text; }
    void setBackgroundColor(const QColor& colour);
    QColor backgroundColor() const { return m_background; }
    void setHighlighted(bool highlighted);
    /// Rows below the label's frame that its descenders may reach (the label is that much
    /// taller and draws above the next line's background).
    void setOverhang(int rows) { m_overhang = rows; }
    int overhang() const { return m_overhang; }
    /// Places the label's frame, the overhang added below it.
    void setFrame(const QRect& frame) { setGeometry(frame.adjusted(0, 0, 0, m_overhang)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Apply();
    double m_alpha = 1;
    int m_overhang = 0;
    bool m_highlighted = false;
    QColor m_text{Qt::black};
    QColor m_highlightedText; // invalid: keeps the text colour
    QColor m_background{Qt::transparent};
};

class FileCellView : public QWidget {
public:
    explicit FileCellView(QWidget* parent);

    FileCellLabel* titleLabel() const { return m_title; }
    FileCellLabel* dateLabel() const { return m_date; }
    FileCellLabel* sizeLabel() const { return m_size; }
    FadingImageView* imageView() const { return m_icon; }
    FadingImageView* topLeftBadge() const { return m_badges[0]; }
    FadingImageView* topRightBadge() const { return m_badges[1]; }
    FadingImageView* bottomLeftBadge() const { return m_badges[2]; }
    FadingImageView* bottomRightBadge() const { return m_badges[3]; }
    int titleHeight() const { return m_titleHeight; }
    int dateHeight() const { return m_dateHeight; }

    /// "%i B", "%i KB", "%i MB" or "%i GB" (localized), thresholds exclusive, truncating.
    static std::string SizeText(uint64_t bytes);
    void setSizeLabelWithSize(uint64_t bytes);
    void setDateLabelWithDate(const QDateTime& when);
    /// Places the icon, the labels and the badges in the bounds.
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    FileCellLabel* m_title = nullptr;
    FileCellLabel* m_date = nullptr;
    FileCellLabel* m_size = nullptr;
    FadingImageView* m_icon = nullptr;
    FadingImageView* m_badges[4] = {};
    int m_titleHeight = 0;
    int m_dateHeight = 0;
};

class FileCell : public QWidget {
public:
    /// Editing-state bits: the edit control, the delete confirmation.
    enum StateMask : int { kShowingEditControl = 1, kShowingDeleteConfirmation = 2 };
    enum class Accessory { None, DisclosureIndicator, DetailButton };

    explicit FileCell(QWidget* parent = nullptr);

    FileCellView* fileCellView() const { return m_view; }
    FadingImageView* selectionView() const { return m_mark; }
    QColor normBackgroundColor() const { return m_normBackground; }
    void setNormBackgroundColor(const QColor& colour) { m_normBackground = colour; }
    /// The pale blue of a marked row and of a highlighted row in edit mode.
    static QColor SelectedBackgroundColor();

    bool cellSelected() const { return m_selected; }
    void setCellSelected(bool selected);
    bool cellSelectable() const { return m_selectable; }
    void setCellSelectable(bool selectable) { m_selectable = selectable; }
    int cellStateMask() const { return m_stateMask; }
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated);
    void setHighlighted(bool highlighted);
    void setAccessory(Accessory accessory);
    Accessory accessory() const { return m_accessory; }
    /// The content area (the cell less its accessory).
    QRect contentArea() const;

    void willTransitionToState(int mask);
    void didTransitionToState(int mask);
    void layoutSubviews();
    void prepareForReuse();

    /// Fades run only while animations are on (off in tests and for a reused cell).
    static void SetAnimationsEnabled(bool enabled);
    static bool AnimationsEnabled();
    static constexpr int kAccessoryWidth = 34;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FadeMark(double alpha);

    FileCellView* m_view = nullptr;
    FadingImageView* m_mark = nullptr;
    QVariantAnimation* m_fade = nullptr;
    QColor m_normBackground{Qt::white};
    bool m_selected = false;
    bool m_selectable = true;
    bool m_editing = false;
    bool m_highlighted = false;
    int m_stateMask = 0;
    Accessory m_accessory = Accessory::None;
};

/// The image of an application resource by name; the file-type icons, folders and marks that
/// have no picture of their own are drawn (32 x 32 points, the marks 28 x 28).
QImage FileListImage(const std::string& name);
