// The font sheet: a toolbar (Cancel, Done) and two wheels, font name and size, that slide up
// from the bottom over a dimmed window. Each wheel is a list with a selection band across its
// middle; the row under the band is the wheel's choice. The delegate hears of Done or Cancel
// only once the sheet has slid out again; then the sheet deletes itself.
#pragma once

#include "app/controls/fade.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <optional>

class FontPickerView;
class QListWidget;
class QToolBar;

class FontPickerViewDelegate {
public:
    virtual ~FontPickerViewDelegate() = default;
    virtual void fontPickerDone(FontPickerView* picker) = 0;
    virtual void fontPickerCancelled(FontPickerView* picker) = 0;
    /// The font a name row is drawn in; empty: the label's own.
    virtual std::optional<QFont> fontPickerFontForRow(FontPickerView* picker, int row) {
        (void)picker;
        (void)row;
        return std::nullopt;
    }
};

class FontPickerView : public QWidget {
public:
    static constexpr int kToolbarTag = 1000;
    static constexpr int kDimmingTag = 1001;
    static constexpr int kPickerTag = 1002;
    static constexpr int kNameWidth = 230;
    static constexpr int kSizeWidth = 50;
    static constexpr int kRowHeight = 40;
    static constexpr int kVisibleRows = 5;
    static constexpr int64_t kSlideDurationMs = 300;

    /// Covers `frame` of `parent`; the sheet starts below it and slides in.
    FontPickerView(const QRect& frame, IScheduler& scheduler, QWidget* parent = nullptr);
    ~FontPickerView() override;

    FontPickerViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(FontPickerViewDelegate* delegate) { m_delegate = delegate; }
    const QStringList& fontNameArray() const { return m_names; }
    void setFontNameArray(const QStringList& names);
    const QStringList& fontSizeArray() const { return m_sizes; }
    void setFontSizeArray(const QStringList& sizes);
    int selectedNameIndex() const { return m_selectedName; }
    void setSelectedNameIndex(int row);
    int selectedSizeIndex() const { return m_selectedSize; }
    void setSelectedSizeIndex(int row);
    void initialSelectionFontName(int nameRow, int sizeRow);
    /// Whether the user turned the name wheel, the size wheel.
    bool nameTurned() const { return m_nameTurned; }
    bool sizeTurned() const { return m_sizeTurned; }
    bool commitChanges() const { return m_commitChanges; }

    /// The user turned `component` (0 names, 1 sizes) to `row`.
    void pickerViewDidSelectRow(int row, int component);
    void cancel();
    void done();
    /// The two wheels (for tests and pictures).
    QListWidget* nameWheel() const { return m_nameWheel; }
    QListWidget* sizeWheel() const { return m_sizeWheel; }
    QWidget* sheet() const { return m_sheet; }
    bool sliding() const { return m_slide.Running(); }

    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void closeView();
    void animationDidStop();
    void FillWheel(QListWidget* wheel, const QStringList& rows, int component);
    void SetSlide(double t);

    FontPickerViewDelegate* m_delegate = nullptr;
    QStringList m_names;
    QStringList m_sizes;
    int m_selectedName = 0;
    int m_selectedSize = 0;
    bool m_nameTurned = false;
    bool m_sizeTurned = false;
    bool m_commitChanges = false;
    bool m_closing = false;
    QWidget* m_dimming = nullptr;
    QWidget* m_sheet = nullptr; // the toolbar and the wheels, sliding together
    QToolBar* m_toolbar = nullptr;
    QWidget* m_picker = nullptr;
    QListWidget* m_nameWheel = nullptr;
    QListWidget* m_sizeWheel = nullptr;
    double m_slideT = 0; // 0 below the frame, 1 shown
    controls::ScheduledAnimation m_slide;
};
