// The outline of an open presentation: the titles and body text of every slide as one text,
// laid out, scrolled and drawn by the engine's outline view (view 1). The view gives the engine
// an off-screen canvas as large as itself in device pixels (at 118 dots per inch per point of
// device pixel ratio), asks it to draw when something changed, and copies the canvas to the
// screen; over the text it places the blinking caret (two device pixels wide), the two
// selection pins and the hidden text field through which the keyboard reaches the outline.
//
// Every engine call is made under the file object's lock; drawing holds the lock from the size
// check to the copy, so that no worker changes the canvas while it is copied.
#pragma once

#include "app/controls/caret-views.h"
#include "app/slides/stagewell-file.h"

#include <QColor>
#include <QImage>
#include <QLineEdit>

#include <functional>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class DFontManagerQuartz;
class OutlineCanvas;
class PinView;

class BMPredictiveTextField;

/// The hidden outline field the keyboard types into: never drawn, never hit by the mouse, with
/// no edit menu or clipboard of its own. Its text changes (keys, input-method commits and their
/// corrections) go to the field's logic (BMPredictiveTextField), Return ends the paragraph, the
/// navigation keys reach the outline as the hardware keys' characters (U+F700 on), and the
/// edit keys (cut, copy, paste, select all, undo, redo) go to the screen.
class LazyTextField : public QLineEdit {
public:
    enum class Command { kCut, kCopy, kPaste, kSelectAll, kUndo, kRedo };

    explicit LazyTextField(QWidget* parent = nullptr);

    /// The logic the field's changes go to (not owned); null: the field types nothing.
    void setPredictiveField(BMPredictiveTextField* field);
    BMPredictiveTextField* predictiveField() const { return m_field; }
    /// The edit keys; empty: they do nothing.
    std::function<void(Command command)> commandRequested;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    /// The caret stays at the end: the field's text is what lies before the outline's caret.
    void KeepCaretAtEnd();

    BMPredictiveTextField* m_field = nullptr;
};

class OutlineView : public controls::TouchDetectingView {
public:
    /// The engine's resolution for one device pixel a point.
    static constexpr int kBaseDpi = 118;
    /// The pins' touch area reaches this far beyond each pin's bar.
    static constexpr double kPinSlopX = 15;
    static constexpr double kPinSlopY = 10;
    static constexpr int kStartPinTag = 100;
    static constexpr int kEndPinTag = 101;
    /// The pins' colour.
    static QColor PinColor() { return QColor::fromRgbF(0.25f, 0.42f, 0.949f, 1.0f); }

    /// `scheduler` (the caret's blink, the taps) must outlive the view.
    OutlineView(const QRect& frame, IScheduler& scheduler, QWidget* parent = nullptr);
    ~OutlineView() override;

    /// False when the canvas could not be made: the outline is then unavailable.
    bool valid() const { return m_canvas != nullptr; }
    void setFile(std::shared_ptr<StagewellFile> file);
    const std::shared_ptr<StagewellFile>& file() const { return m_file; }

    void setIsDirty();
    bool dirty() const { return m_dirty; }
    /// Also marks the view dirty: the caret blinks only while interaction is on.
    void setUserInteractionEnabled(bool enabled);
    bool userInteractionEnabled() const { return m_interaction; }

    /// Puts the caret into the outline when the engine's active view is another one.
    void ensureSelectionInView();
    /// Scrolls the outline so that the range shows; a range already in view stays put.
    void scrollToRangeStart(uint32_t start, uint32_t end);
    void scrollToSlideNumber(int slide);
    /// Swaps the pins' roles (a drag turned the selection round); tags stay 100 and 101.
    void flipPinsAnimated(bool animated);
    /// Where a touch at `point` goes: a visible pin within its widened area, else the view.
    QWidget* hitTestPoint(QPointF point) const;

    uint32_t lastTopLeftCharacter() const { return m_lastTopLeftCharacter; }
    void setLastTopLeftCharacter(uint32_t offset) { m_lastTopLeftCharacter = offset; }

    controls::Cursor* cursor() const { return m_cursor; }
    LazyTextField* textField() const { return m_textField; }
    PinView* startPin() const { return m_startPin; }
    PinView* endPin() const { return m_endPin; }
    static bool PinShown(const PinView* pin);

    /// Device pixels per point: the window's ratio unless set (tests).
    double contentsScale() const;
    void setContentsScale(double scale) { m_scale = scale; }
    /// The drawing pass without the copy to the screen: rebuilds the canvas when the size in
    /// device pixels changed and lets the engine draw when dirty.
    void updateCanvas();
    /// The canvas as drawn (device pixels), null before the first pass.
    QImage canvasImage() const;
    /// The resolution last given to the engine (0 before).
    int engineDpi() const { return m_dpi; }

protected:
    void paintEvent(QPaintEvent* event) override;
    /// A press within a shown pin's area drags that pin until the release; any other goes to
    /// the touch handling.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ResultCode RebuildCanvas(int width, int height, double scale);
    void DrawSelection(double scale);
    /// Where the end pin of a selection ending at `end` stands, in device pixels, given the
    /// engine's rectangle of the selection's last character.
    double EndPinX(uint32_t end, const ost_rect& lastCharacter);
    ResultCode Region(uint32_t start, uint32_t end, std::vector<ost_rect>* rects);
    void ShowPin(PinView* pin, const ost_rect& rect, double x, double scale, bool flipped);
    static void HidePin(PinView* pin);

    IScheduler& m_scheduler;
    std::shared_ptr<StagewellFile> m_file;
    DFontManagerQuartz* m_fonts = nullptr;
    OutlineCanvas* m_canvas = nullptr;
    int m_canvasWidth = 0;
    int m_canvasHeight = 0;
    bool m_dirty = true;
    bool m_interaction = true;
    double m_scale = 0;
    int m_dpi = 0;
    uint32_t m_lastTopLeftCharacter = 0;
    controls::Cursor* m_cursor = nullptr;
    LazyTextField* m_textField = nullptr;
    PinView* m_startPin = nullptr;
    PinView* m_endPin = nullptr;
    QPointer<PinView> m_draggedPin;
};

/// A container that casts a drop shadow behind its children (the notes panel).
class ShadowView : public QWidget {
public:
    explicit ShadowView(QWidget* parent = nullptr);
    void setShadowColor(const QColor& colour) { m_colour = colour; update(); }
    QColor shadowColor() const { return m_colour; }
    void setShadowOffset(QSizeF offset) { m_offset = offset; update(); }
    QSizeF shadowOffset() const { return m_offset; }
    void setShadowBlur(double blur) { m_blur = blur; update(); }
    double shadowBlur() const { return m_blur; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour{0, 0, 0, 128};
    QSizeF m_offset{0, -5};
    double m_blur = 5;
};
