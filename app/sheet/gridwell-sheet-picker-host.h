// The spreadsheet screen's side of the sheet picker: it presents the picker modally (frozen
// panes taken down while it shows, the stored frozen-pane preference kept), or in insert mode,
// and acts on its answers: a chosen sheet is shown (the displayable sheet nearest to it), every
// cached tile dropped when the sheet count changed, the frozen panes and the sheet's saved
// scroll position restored; a cancel keeps the exact position; a deletion while the picker
// stays open reshows or resizes the grid.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "app/sheet/sheet-picker-controller.h"

class GridwellScreen;
namespace controls {
class ScheduledAnimation;
}

/// The picker's flip: the window's old picture narrows to nothing about its middle, then the
/// new one widens from it (a card turned about its vertical axis). Shown from the right when
/// the picker comes, from the left when it goes; every press lands on it and goes nowhere.
class SheetPickerFlipOverlay : public QWidget {
public:
    SheetPickerFlipOverlay(const QPixmap& from, const QPixmap& to, bool fromRight, QWidget* parent);
    bool fromRight() const { return m_fromRight; }
    double progress() const { return m_progress; }
    void setProgress(double t);
    /// The width the shown picture is drawn at now.
    int shownWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap m_from;
    QPixmap m_to;
    bool m_fromRight;
    double m_progress = 0;
};

/// The flip's length.
inline constexpr int64_t kSheetPickerFlipMs = 600;

class GridwellSheetPickerHost : public SheetPickerViewControllerDelegate {
public:
    /// Ctrl+Page Down and Ctrl+Page Up on the screen show the next and the previous sheet
    /// that the grid can show.
    explicit GridwellSheetPickerHost(GridwellScreen& screen);
    /// The next (+1) or previous (-1) displayable sheet, wrapping; nothing while a picker shows.
    void stepSheet(int direction);

    /// The picker in normal mode; false when it cannot show (no grid yet, no navigator).
    bool showSheetPicker();
    /// The picker in insert mode at `index`.
    bool insertSheet(int index);

    // SheetPickerViewControllerDelegate
    void sheetPickerDidSelectSheet(SheetPickerViewController& picker, int sheet) override;
    void sheetPickerCancelled(SheetPickerViewController& picker) override;
    void sheetPickerDidDeleteSheet(SheetPickerViewController& picker, int sheet) override;

    /// Shows `sheet` in the grid and tells the controller.
    void switchToSheet(int sheet);
    /// Scrolls the grid to the sheet's saved top-left cell; failures are silent.
    void restoreSheetScrollPosition();
    /// The picker on the navigator, or null.
    SheetPickerViewController* picker() const;
    /// The flip while it runs, else null.
    SheetPickerFlipOverlay* flipOverlay() const { return m_flip; }

    ~GridwellSheetPickerHost() override;

private:
    bool Present(std::unique_ptr<SheetPickerViewController> picker);
    void Dismiss();
    /// The flip over the navigator's widget from `from` to what it shows now.
    void Flip(const QPixmap& from, bool fromRight);

    GridwellScreen& m_screen;
    QPointer<SheetPickerFlipOverlay> m_flip;
    std::unique_ptr<controls::ScheduledAnimation> m_flipAnimation;
    /// Expires with the host: a dismissal still queued then does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
